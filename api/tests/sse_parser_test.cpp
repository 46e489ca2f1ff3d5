#include <gtest/gtest.h>

#include "api/src/realtime/realtime_message.h"
#include "api/src/realtime/sse_parser.h"

using namespace tobrix::api;

namespace {

// Feeds the stream in chunks of the given size (0: all at once).
QList<SseEvent> parse(const QByteArray& stream, int chunk = 0) {
    SseParser parser;
    QList<SseEvent> events;
    if (chunk <= 0) {
        events = parser.feed(stream);
    } else {
        for (qsizetype i = 0; i < stream.size(); i += chunk) {
            events += parser.feed(stream.mid(i, chunk));
        }
    }
    parser.finish();
    return events;
}

SseEvent message(const QString& data) {
    return SseEvent{QStringLiteral("message"), data};
}

}  // namespace

TEST(SseParserTest, EventTable) {
    struct Case {
        const char* name;
        QByteArray stream;
        QList<SseEvent> events;
    };
    const QList<Case> cases = {
        {"two data lines", "data: a\ndata: b\n\n", {message("a\nb")}},
        {"name without data is dropped and does not stick", "event: ping\n\ndata: x\n\n", {message("x")}},
        {"named event", "event: update\ndata: x\n\n", {SseEvent{"update", "x"}}},
        {"space after colon is optional", "data:x\n\ndata: x\n\n", {message("x"), message("x")}},
        {"only one leading space dropped", "data:  x\n\n", {message(" x")}},
        {"comments, id and retry produce nothing", ": keep-alive\nid: 5\nretry: 100\n\n", {}},
        {"CRLF line ends", "data: a\r\ndata: b\r\n\r\n", {message("a\nb")}},
        {"lone CR line ends", "data: a\rdata: b\r\r", {message("a\nb")}},
        {"byte order mark before the first field",
         "\xEF\xBB\xBF"
         "data: x\n\n",
         {message("x")}},
        {"empty data line appends an empty line", "data\ndata: y\n\n", {message("\ny")}},
        {"unterminated event at the end is dropped", "data: a\n\ndata: b\n", {message("a")}},
        {"malformed UTF-8 becomes U+FFFD",
         "data: a\xFF"
         "b\n\n",
         {message(QStringLiteral("a\uFFFDb"))}},
        {"field without colon", "data\n\n", {message("")}},
    };
    for (const auto& c : cases) {
        for (const int chunk : {0, 1, 2, 3, 7}) {
            EXPECT_EQ(parse(c.stream, chunk), c.events) << c.name << " (chunk " << chunk << ")";
        }
    }
}

TEST(SseParserTest, MultiByteCharacterSplitAcrossChunks) {
    const QByteArray stream = QStringLiteral("data: د\n\n").toUtf8();
    EXPECT_EQ(parse(stream, 1), QList<SseEvent>{message(QStringLiteral("د"))});
}

TEST(SseParserTest, CrAtChunkEndFollowedByLfIsOneLineEnd) {
    SseParser parser;
    EXPECT_TRUE(parser.feed("data: a\r").isEmpty());
    // "\n" completes the "\r\n" of the line above; the next "\r\n" is the blank line.
    EXPECT_EQ(parser.feed("\n\r\n"), QList<SseEvent>{message("a")});
}

TEST(SseParserTest, OversizedEventIsDroppedAndParsingResynchronises) {
    const QByteArray big(SseParser::kMaxEventChars + 10, 'x');
    for (const int chunk : {0, 4096}) {
        // One huge line, then many lines that together pass the cap.
        const QByteArray huge = "data: " + big + "\ndata: tail\n\ndata: next\n\n";
        EXPECT_EQ(parse(huge, chunk), QList<SseEvent>{message("next")}) << chunk;

        QByteArray many;
        const QByteArray line = "data: " + QByteArray(1000, 'y') + "\n";
        for (int i = 0; i < 1100; ++i) {
            many += line;
        }
        many += "\ndata: after\n\n";
        EXPECT_EQ(parse(many, chunk), QList<SseEvent>{message("after")}) << chunk;
    }
}

TEST(RealtimeMessageTest, ParseTable) {
    struct Case {
        QString data;
        std::optional<RealtimeMessage> expected;
    };
    const QList<Case> cases = {
        {R"({"type":"expense.created","groupId":"g1","actorId":"u2","entityKind":"expense","entityId":"e9"})",
         RealtimeMessage{"expense.created", "g1", std::nullopt, "u2", "expense", "e9"}},
        {R"({"type":"x","groupId":5,"walletId":""})", RealtimeMessage{"x"}},
        {R"({"type":""})", std::nullopt},
        {R"({"groupId":"g"})", std::nullopt},
        {R"(["type"])", std::nullopt},
        {"not json", std::nullopt},
        {R"({"type":"friend.added","extra":{"a":1}})", RealtimeMessage{"friend.added"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RealtimeMessage::tryParse(c.data), c.expected) << c.data.toStdString();
    }
}
