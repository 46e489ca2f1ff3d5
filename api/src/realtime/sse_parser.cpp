#include "api/src/realtime/sse_parser.h"

#include <QStringDecoder>

namespace tobrix::api {

namespace {

// Where a trailing, not yet complete UTF-8 sequence starts; size() when there is none.
qsizetype incompleteTail(const QByteArray& bytes) {
    qsizetype i = bytes.size();
    int continuations = 0;
    while (continuations < 3 && i > 0 && (static_cast<uchar>(bytes[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuations;
    }
    if (i == 0) {
        return bytes.size();
    }
    const auto lead = static_cast<uchar>(bytes[i - 1]);
    if ((lead & 0xC0) != 0xC0) {
        return bytes.size();
    }
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return continuations + 1 < length ? i - 1 : bytes.size();
}

}  // namespace

// Whole sequences only, each chunk on its own: Qt's streaming decoder loses the byte after a
// sequence cut at a chunk's end, so a split would change the text.
QString SseParser::decode(const QByteArray& chunk) {
    QByteArray bytes = incomplete_ + chunk;
    const qsizetype cut = incompleteTail(bytes);
    incomplete_ = bytes.mid(cut);
    bytes.truncate(cut);
    // Stateless, and keeping a byte order mark: onLine drops the stream's first one only.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QList<SseEvent> SseParser::feed(const QByteArray& chunk) {
    const QString text = decode(chunk);
    if (text.isEmpty()) {
        return {};  // an empty chunk changes nothing, not even a pending "\r"
    }
    qsizetype start = 0;
    if (lastWasCr_ && !text.isEmpty() && text.front() == QLatin1Char('\n')) {
        start = 1;  // the second half of a "\r\n" split across chunks
    }
    lastWasCr_ = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) {
            continue;
        }
        pending_.append(QStringView(text).mid(start, i - start));
        if (discardingLine_) {
            discardingLine_ = false;  // the end of an over-long line, not a blank line
        } else {
            onLine(pending_);
        }
        pending_.clear();
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size()) {
                if (text.at(i + 1) == QLatin1Char('\n')) {
                    ++i;
                }
            } else {
                lastWasCr_ = true;
            }
        }
        start = i + 1;
    }
    if (!discardingLine_) {
        pending_.append(QStringView(text).mid(start));
    }
    if (pending_.size() > kMaxEventChars) {
        // The line is over the limit already, as onLine would find it once complete.
        pending_.clear();
        firstLine_ = false;
        dropEvent();
        discardingLine_ = true;
    }
    return std::exchange(out_, {});
}

void SseParser::dropEvent() {
    dataLines_.clear();
    dataChars_ = 0;
    oversized_ = true;
}

void SseParser::finish() {
    incomplete_.clear();
    pending_.clear();
    dataLines_.clear();
    dataChars_ = 0;
    eventName_.clear();
    oversized_ = false;
    discardingLine_ = false;
}

void SseParser::onLine(QStringView line) {
    if (line.size() > kMaxEventChars) {
        firstLine_ = false;
        dropEvent();  // any field: the same rule as for a line still arriving
        return;
    }
    if (firstLine_) {
        firstLine_ = false;
        if (line.startsWith(QChar(0xFEFF))) {
            line = line.mid(1);
        }
    }
    if (line.isEmpty()) {
        if (!oversized_ && !dataLines_.isEmpty()) {
            out_.append(SseEvent{eventName_.isEmpty() ? QStringLiteral("message") : eventName_,
                                 dataLines_.join(QLatin1Char('\n'))});
        }
        dataLines_.clear();
        dataChars_ = 0;
        eventName_.clear();
        oversized_ = false;
        return;
    }
    if (oversized_ || line.startsWith(QLatin1Char(':'))) {
        return;
    }
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    const QStringView field = colon < 0 ? line : line.left(colon);
    QStringView value = colon < 0 ? QStringView() : line.mid(colon + 1);
    if (value.startsWith(QLatin1Char(' '))) {
        value = value.mid(1);
    }
    if (field == QLatin1String("event")) {
        eventName_ = value.toString();
    } else if (field == QLatin1String("data")) {
        dataChars_ += value.size() + 1;
        if (dataChars_ > kMaxEventChars) {
            dropEvent();
            return;
        }
        dataLines_.append(value.toString());
    }
}

}  // namespace tobrix::api
