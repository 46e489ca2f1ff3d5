#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tobrix::api {

struct SseEvent {
    QString event;  // "message" when the event had no name
    QString data;   // data lines joined with "\n"

    bool operator==(const SseEvent&) const = default;
    QString toString() const { return QStringLiteral("SseEvent(%1, %2)").arg(event, data); }
};

// Turns the byte chunks of an event stream into events as soon as each one is complete. It keeps
// only the event being collected, so a stream can stay open for days without growing.
class SseParser {
  public:
    // One event may hold at most this many characters of data lines, and no line of it may be
    // longer; a larger one is dropped and parsing resumes after the next blank line. The rule is
    // the same however the stream is split into chunks.
    static constexpr qsizetype kMaxEventChars = 1024 * 1024;

    // Feeds one chunk; returns the events it completed, in order.
    QList<SseEvent> feed(const QByteArray& chunk);
    // The stream ended: an event without its closing blank line is dropped.
    void finish();

  private:
    void onLine(QStringView line);
    void dropEvent();
    QString decode(const QByteArray& chunk);

    // The UTF-8 sequence a chunk's end cut off: decoding resumes with it, byte by byte, so the
    // text is the same however the stream is split.
    char32_t codePoint_ = 0;
    int bytesNeeded_ = 0;
    uchar lowerBoundary_ = 0x80;
    uchar upperBoundary_ = 0xBF;
    QString pending_;         // text after the last line end
    bool lastWasCr_ = false;  // a "\r" ended the last chunk: a leading "\n" belongs to it
    bool firstLine_ = true;
    bool oversized_ = false;       // skipping the rest of an over-long event
    bool discardingLine_ = false;  // inside an over-long line whose start was dropped
    QStringList dataLines_;
    qsizetype dataChars_ = 0;
    QString eventName_;
    QList<SseEvent> out_;
};

}  // namespace tobrix::api
