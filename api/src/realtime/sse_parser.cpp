#include "api/src/realtime/sse_parser.h"

#include <utility>

namespace tobrix::api {

// A streaming UTF-8 decoder: each maximal ill-formed subsequence becomes one U+FFFD and the byte
// that ended it is read again. Its only state is the sequence in progress, so no chunk boundary
// can change the text (Qt's decoders lose or keep bytes at chunk ends).
QString SseParser::decode(const QByteArray& chunk) {
    QString text;
    text.reserve(chunk.size() + 1);
    const auto append = [&text](char32_t c) {
        if (c > 0xFFFF) {
            text.append(QChar::highSurrogate(c));
            text.append(QChar::lowSurrogate(c));
        } else {
            text.append(QChar(char16_t(c)));
        }
    };
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const auto byte = static_cast<uchar>(chunk[i]);
        if (bytesNeeded_ == 0) {
            if (byte < 0x80) {
                text.append(QLatin1Char(char(byte)));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytesNeeded_ = 1;
                codePoint_ = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                lowerBoundary_ = byte == 0xE0 ? 0xA0 : 0x80;
                upperBoundary_ = byte == 0xED ? 0x9F : 0xBF;
                bytesNeeded_ = 2;
                codePoint_ = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                lowerBoundary_ = byte == 0xF0 ? 0x90 : 0x80;
                upperBoundary_ = byte == 0xF4 ? 0x8F : 0xBF;
                bytesNeeded_ = 3;
                codePoint_ = byte & 0x07;
            } else {
                append(QChar::ReplacementCharacter);
            }
            continue;
        }
        if (byte < lowerBoundary_ || byte > upperBoundary_) {
            bytesNeeded_ = 0;
            codePoint_ = 0;
            lowerBoundary_ = 0x80;
            upperBoundary_ = 0xBF;
            append(QChar::ReplacementCharacter);
            --i;  // the byte may start the next sequence
            continue;
        }
        lowerBoundary_ = 0x80;
        upperBoundary_ = 0xBF;
        codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
        if (--bytesNeeded_ == 0) {
            append(std::exchange(codePoint_, 0));
        }
    }
    return text;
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
    codePoint_ = 0;
    bytesNeeded_ = 0;
    lowerBoundary_ = 0x80;
    upperBoundary_ = 0xBF;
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
