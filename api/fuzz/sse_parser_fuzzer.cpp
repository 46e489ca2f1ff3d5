// libFuzzer entry for the event-stream parser: the first byte chooses how the rest is cut into
// chunks; the events must be the same as when the bytes come in one piece.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "api/src/realtime/realtime_message.h"
#include "api/src/realtime/sse_parser.h"

using namespace tobrix::api;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int step = data[0] % 17;  // 0: empty chunks between single bytes
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    SseParser whole;
    const QList<SseEvent> expected = whole.feed(stream);
    SseParser cut;
    QList<SseEvent> events;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype length = step == 0 ? 1 : step;
        events += cut.feed(stream.mid(at, length));
        if (step == 0) {
            events += cut.feed(QByteArray());
        }
        at += length;
    }
    if (events != expected) {
        std::abort();
    }
    for (const SseEvent& event : events) {
        RealtimeMessage::tryParse(event.data);
    }
    return 0;
}
