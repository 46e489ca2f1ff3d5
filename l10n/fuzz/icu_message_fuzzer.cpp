// libFuzzer entry for the message parser and formatter: any bytes, read as UTF-16 and as UTF-8,
// must parse and render without crashing, hanging or tripping the sanitizers, and a malformed
// message must render as its own source.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "l10n/src/engine/icu_message.h"

using tobrix::l10n::IcuArgs;
using tobrix::l10n::IcuMessage;

namespace {

void exercise(const QString& text) {
    static const IcuArgs args{{"n", 3}, {"count", -1234.5}, {"name", "Anna"}, {"g", "a"}};
    const IcuMessage message = IcuMessage::parse(text);
    const bool malformed = IcuMessage::check(text).has_value();
    for (const char* locale : {"en", "de", "ar", "ckb"}) {
        const QString out = message.format(args, true, true, QString::fromLatin1(locale));
        if (malformed && out != text) {
            std::abort();
        }
    }
    message.format({}, false, false, QStringLiteral("ar"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    exercise(QString(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2)));
    return 0;
}
