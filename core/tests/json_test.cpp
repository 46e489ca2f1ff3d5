#include <gtest/gtest.h>

#include "core/src/util/json.h"

using namespace tobrix::core;

TEST(JsonTest, KeyOrderKeptOnWriteAndRead) {
    Json body = Json::object();
    body["zeta"] = 1;
    body["alpha"] = "a";
    body["mid"] = nullptr;
    EXPECT_EQ(writeJson(body), QByteArray(R"({"zeta":1,"alpha":"a","mid":null})"));

    const auto read = parseJson(R"({"b":1,"a":{"y":2,"x":3}})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(writeJson(*read), QByteArray(R"({"b":1,"a":{"y":2,"x":3}})"));
}

TEST(JsonTest, MalformedUtf8IsRepairedBeforeParsing) {
    // "\xff" is never valid UTF-8; "\xc3" alone is a truncated sequence.
    const QByteArray bytes(
        "{\"name\":\"a\xff"
        "b\xc3\"}");
    const auto read = parseJson(bytes);
    ASSERT_TRUE(read.has_value());
    const QString name = toQString((*read)["name"].get<std::string>());
    EXPECT_EQ(name, QStringLiteral("a\uFFFDb\uFFFD"));
}

TEST(JsonTest, EmptyAndInvalidTextGiveNothing) {
    EXPECT_FALSE(parseJson("").has_value());
    EXPECT_FALSE(parseJson("<html>").has_value());
    EXPECT_FALSE(parseJson("{\"a\":").has_value());
}

TEST(JsonTest, TooDeepNestingAndHugeNumbersAreFormatErrors) {
    constexpr int kMaxJsonDepth = 512;  // the reader's limit
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    EXPECT_TRUE(parseJson(nested(kMaxJsonDepth)).has_value());
    EXPECT_FALSE(parseJson(nested(kMaxJsonDepth + 1)).has_value());
    EXPECT_FALSE(parseJson(nested(70'000)).has_value());  // once enough to exhaust the stack
    EXPECT_FALSE(parseJson(QByteArray(70'000, '{')).has_value());
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(parseJson("[\"" + QByteArray(70'000, '[') + "\\\"\"]").has_value());
    EXPECT_FALSE(parseJson("[1e400]").has_value());
    EXPECT_FALSE(parseJson("-1e400").has_value());
}

TEST(JsonTest, LargeIntegersStayExact) {
    const auto read = parseJson("9007199254740993");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->get<std::int64_t>(), 9007199254740993LL);
}

TEST(JsonTest, WritingInvalidUtf8DoesNotThrow) {
    Json value = std::string("bad\xff");
    EXPECT_EQ(writeJson(value), QByteArray("\"bad\xEF\xBF\xBD\""));
}
