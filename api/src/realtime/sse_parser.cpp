#include "api/src/realtime/sse_parser.h"

namespace tobrix::api {

QList<SseEvent> SseParser::feed(const QByteArray& chunk) {
    QString text = decoder_.decode(chunk);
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
    pending_.append(QStringView(text).mid(start));
    if (pending_.size() > kMaxEventChars) {
        // A line this long can only belong to an oversized event: drop what is collected.
        pending_.clear();
        dataLines_.clear();
        dataChars_ = 0;
        oversized_ = true;
        discardingLine_ = true;
    }
    return std::exchange(out_, {});
}

void SseParser::finish() {
    pending_.clear();
    dataLines_.clear();
    dataChars_ = 0;
    eventName_.clear();
    oversized_ = false;
    discardingLine_ = false;
}

void SseParser::onLine(QStringView line) {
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
            dataLines_.clear();
            dataChars_ = 0;
            oversized_ = true;
            return;
        }
        dataLines_.append(value.toString());
    }
}

}  // namespace tobrix::api
