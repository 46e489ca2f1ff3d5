/*
 * Tests the parser that turns the bytes of an event stream into events, and the reading of one
 * event's data as a realtime message. The main rule is that the events depend only on the bytes
 * and not on how they were cut into chunks, so the same streams are fed whole, in fixed sizes, cut
 * at each position and in random pieces. Fixed tables give the expected events, and the random
 * test uses an uncut run as its reference. Size limits, line ends and broken UTF-8 get the closest
 * attention, because there a cut can fall in the middle of something.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "api/src/realtime/realtime_message.h"
#include "api/src/realtime/sse_parser.h"

using namespace tobrix::api;

namespace {

// Feeds the stream in chunks of the given size (0: all at once).
QList<SseEvent> parse(const QByteArray& stream, int chunk = 0) {
    SseParser parser;
    QList<SseEvent> events;
    // Size 0 makes a single feed call, which gives the uncut result that the chunked runs are held
    // against.
    if (chunk <= 0) {
        events = parser.feed(stream);
    } else {
        for (qsizetype i = 0; i < stream.size(); i += chunk) {
            // mid() stops at the end of the array, so the last piece may be shorter than the
            // others.
            events += parser.feed(stream.mid(i, chunk));
        }
    }
    // Ends the stream after the events were collected. An event without its closing blank line is
    // therefore not in the result.
    parser.finish();
    return events;
}

// An event without an event: line gets the name "message", so this is the expected form for plain
// data lines.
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
    // Some literals are split after a hex escape because \x takes in each hex digit that follows,
    // and the b in "\xFF" "b" would be read as part of the number. For broken UTF-8 a valid but
    // cut-off start gives one U+FFFD, as F0 9F 98 does. Bytes that can't start or continue a
    // sequence count singly: E0 80 gives two and ED A0 80 three, hence the five in that row.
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
        {"invalid lead byte before a byte order mark",
         "data:\xEF\xEF\xBB\xBF\n\n",
         {message(QStringLiteral("\uFFFD\uFEFF"))}},
        {"truncated sequences before a line end",
         "data:\xF0\x9F\x98\ndata:\xE2\x82\n\n",
         {message(QStringLiteral("\uFFFD\n\uFFFD"))}},
        {"overlong form and surrogate",
         "data:\xE0\x80\xED\xA0\x80x\n\n",
         {message(QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDx"))}},
        {"four-byte character", "data:\xF0\x9F\x98\x80\n\n", {message(QStringLiteral("\U0001F600"))}},
        {"lead byte cut by a carriage return",
         "data:\xC3\r\ndata:\xF4\x90\r\r",
         {message(QStringLiteral("\uFFFD\n\uFFFD\uFFFD"))}},
    };
    for (const auto& c : cases) {
        for (const int chunk : {0, 1, 2, 3, 7}) {
            EXPECT_EQ(parse(c.stream, chunk), c.events) << c.name << " (chunk " << chunk << ")";
        }
        // Cut once at every byte, and cut into three at every pair of bytes.
        for (qsizetype first = 0; first <= c.stream.size(); ++first) {
            // Starting at first makes the middle piece empty once per round, so empty chunks are
            // covered too. The six bytes of "data\n\n" give 28 pairs.
            for (qsizetype second = first; second <= c.stream.size(); ++second) {
                SseParser parser;
                QList<SseEvent> events = parser.feed(c.stream.left(first));
                events += parser.feed(c.stream.mid(first, second - first));
                events += parser.feed(c.stream.mid(second));
                EXPECT_EQ(events, c.events) << c.name << " (cut at " << first << ", " << second << ")";
            }
        }
    }
}

TEST(SseParserTest, MultiByteCharacterSplitAcrossChunks) {
    // The letter takes two bytes in UTF-8, so one-byte chunks are sure to cut it in half.
    const QByteArray stream = QStringLiteral("data: د\n\n").toUtf8();
    EXPECT_EQ(parse(stream, 1), QList<SseEvent>{message(QStringLiteral("د"))});
}

TEST(SseParserTest, CrAtChunkEndFollowedByLfIsOneLineEnd) {
    SseParser parser;
    // The "\r" ends the line, but the blank line that completes the event has not come yet.
    EXPECT_TRUE(parser.feed("data: a\r").isEmpty());
    // "\n" completes the "\r\n" of the line above; the next "\r\n" is the blank line.
    EXPECT_EQ(parser.feed("\n\r\n"), QList<SseEvent>{message("a")});
}

TEST(SseParserTest, OversizedEventIsDroppedAndParsingResynchronises) {
    // Ten more than the cap, so the line is too long whatever value the constant has.
    const QByteArray big(SseParser::kMaxEventChars + 10, 'x');
    for (const int chunk : {0, 4096}) {
        // One huge line, then many lines that together pass the cap.
        const QByteArray huge = "data: " + big + "\ndata: tail\n\ndata: next\n\n";
        EXPECT_EQ(parse(huge, chunk), QList<SseEvent>{message("next")}) << chunk;

        QByteArray many;
        const QByteArray line = "data: " + QByteArray(1000, 'y') + "\n";
        // 1100 lines of 1000 characters make 1.1 million, which has to stay above the cap. If the
        // cap is raised beyond that, this loop needs more lines.
        for (int i = 0; i < 1100; ++i) {
            many += line;
        }
        // The first "\n" is the blank line that closes the oversized event. Parsing must start
        // afresh right after it.
        many += "\ndata: after\n\n";
        EXPECT_EQ(parse(many, chunk), QList<SseEvent>{message("after")}) << chunk;
    }
}

// Faults found by fuzzing: where the chunks split must never change the events.
TEST(SseParserTest, SplitsFoundByFuzzing) {
    SseParser cut;
    // C3 opens a two-byte character, so the parser has to wait. The line end in the next chunk
    // shows that nothing more is coming, and the lone byte becomes U+FFFD.
    QList<SseEvent> events = cut.feed("data:\xC3");
    events += cut.feed("\n\ndata:y\n\n");
    EXPECT_EQ(events, (QList<SseEvent>{message(QStringLiteral("\uFFFD")), message("y")}));

    SseParser crlf;
    events = crlf.feed("data: a\r");
    events += crlf.feed("");
    events += crlf.feed("\n\r\n");
    EXPECT_EQ(events, QList<SseEvent>{message("a")});  // an empty chunk keeps the pending "\r"

    // Only the stream's first byte order mark is dropped: a second one belongs to the field name.
    EXPECT_EQ(parse("\xEF\xBB\xBF\xEF\xBB\xBF"
                    "data: x\n\ndata: y\n\n"),
              QList<SseEvent>{message("y")});

    // A line just over the limit, of any field, drops its event both whole and cut.
    const qsizetype cap = SseParser::kMaxEventChars;
    const QByteArray atCap = "data:" + QByteArray(cap - 1, 'x') + "\n\n";  // line of cap + 4 chars
    for (const QByteArray& head :
         {QByteArray("data:"), QByteArray("event:"), QByteArray("id:"), QByteArray(":")}) {
        // The filler is shortened by the length of the field name, so each line has cap + 1
        // characters. A chunk of cap + 2 then ends right after the line's "\n", with the blank
        // line in the next chunk.
        const QByteArray line = head + QByteArray(cap + 1 - head.size(), 'x') + "\n\ndata: next\n\n";
        for (const int chunk : {0, 4096, static_cast<int>(cap + 2)}) {
            EXPECT_EQ(parse(line, chunk), QList<SseEvent>{message("next")}) << head.constData() << chunk;
        }
    }
    // Compares the two runs only with each other; the result itself is not fixed here.
    EXPECT_EQ(parse(atCap), parse(atCap, static_cast<int>(cap + 2)));
}

TEST(SseParserTest, TheSameBytesGiveTheSameEventsHoweverSplit) {
    const qsizetype cap = SseParser::kMaxEventChars;
    QByteArray stream = "\xEF\xBB\xBF: hello\r\ndata: first\r\n\r\n";
    stream += "data: caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n\n";     // whole sequences
    stream += "data: cut \xC3\n\ndata: bad \xFF\xFE \xE2\x82\n\n";       // broken ones
    stream += "event: " + QByteArray(cap, 'e') + "\ndata: dropped\n\n";  // over-long name
    stream += "data:" + QByteArray(cap - 2, 'x') + "\n\n";               // just under
    stream += "data:" + QByteArray(cap, 'x') + "\r\n\r\n";               // just over
    stream += ": " + QByteArray(cap + 5, 'c') + "\rdata: after comment\r\r";
    stream += "data: a\rdata: b\r\ndata: c\n\n";
    stream += "data: last\n\n";

    const QList<SseEvent> whole = parse(stream);
    // Guards the reference: if the uncut run returned nothing, the rounds below could agree with
    // it and prove little. Six short events stand apart from the long lines: first, the accented
    // line, cut, bad, a to c, and last.
    ASSERT_GE(whole.size(), 6);
    const quint32 seed = QRandomGenerator::global()->generate();
    // Prints the seed when a check fails. Putting that number in place of the generated one
    // repeats the same cuts.
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);
    for (int round = 0; round < 40; ++round) {
        SseParser parser;
        QList<SseEvent> events;
        qsizetype at = 0;
        while (at < stream.size()) {
            // Small pieces (empty ones included) and larger ones, at random.
            const qsizetype size = random.bounded(10) < 6 ? random.bounded(6) : random.bounded(65536);
            // A size of 0 feeds an empty piece and leaves the position where it is; the loop goes
            // on until larger draws reach the end.
            events += parser.feed(stream.mid(at, size));
            at += size;
        }
        parser.finish();
        ASSERT_EQ(events, whole) << "round " << round;
    }
}

TEST(RealtimeMessageTest, ParseTable) {
    struct Case {
        QString data;
        std::optional<RealtimeMessage> expected;
    };
    // Only a non-empty type is required. A value of the wrong kind, such as the number 5 for
    // groupId, or an empty one counts as unset and does not reject the message, and unknown keys
    // are ignored.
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
