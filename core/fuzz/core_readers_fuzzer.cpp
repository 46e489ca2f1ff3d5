// libFuzzer entry for the readers of outside text in core: the JSON reader, amounts typed by the
// user, dates from the service and deep links. Any bytes must be read without crashing, hanging
// or tripping the sanitizers, and what the JSON reader accepts must write and read back equal.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/src/format/amount_input.h"
#include "core/src/text/deep_link.h"
#include "core/src/time/dates.h"
#include "core/src/util/json.h"

using namespace tobrix::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto json = parseJson(bytes)) {
        const auto again = parseJson(writeJson(*json));
        if (!again || writeJson(*again) != writeJson(*json)) {
            std::abort();
        }
    }
    const QString text = QString::fromUtf8(bytes);
    normalizeAmountInput(text);
    parseAmountToCents(text);
    parseJsDate(text);
    webLinkLocation(text);
    customSchemeLocation(text);
    return 0;
}
