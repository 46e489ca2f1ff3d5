// libFuzzer entry for stored query keys: any text either reads as a key or fails with a
// FormatError, and a key read back from its own storage text is the same key.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/src/query/query_key.h"

using namespace tobrix::data;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QueryKey key = QueryKey::fromStorage(text);
        if (QueryKey::fromStorage(key.storageKey()) != key) {
            std::abort();
        }
    } catch (const FormatError&) {
    }
    return 0;
}
