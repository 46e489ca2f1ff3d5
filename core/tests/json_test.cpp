#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Objects past the few members searched directly are found through an index; whatever changes
// them, they read as an ordered map would: first position kept, last duplicate value wins.
TEST(JsonTest, LargeObjectsKeepOrderAndFindEveryMember) {
    QByteArray text = "{";
    for (int i = 40; i > 0; --i) {
        text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    }
    text += "\"k7\":700,\"k40\":4000}";
    Json value = *parseJson(text);
    ASSERT_EQ(value.size(), 40u);
    EXPECT_EQ(value.begin().key(), "k40");
    EXPECT_EQ(value["k40"], 4000);
    EXPECT_EQ(value.at("k7"), 700);
    EXPECT_EQ(value.count("k41"), 0u);
    EXPECT_FALSE(value.contains("k0"));

    value.erase("k40");
    value.erase("k3");
    EXPECT_EQ(value.begin().key(), "k39");
    EXPECT_EQ(value.find("k3"), value.end());
    EXPECT_EQ(value.at("k2"), 2);
    value["k3"] = "back";
    value["new"] = true;
    EXPECT_EQ(value.size(), 40u);
    EXPECT_EQ(std::prev(value.end()).key(), "new");
    EXPECT_EQ(std::prev(value.end(), 2).value(), "back");

    Json copy = value;
    copy["k1"] = -1;
    copy.update(Json{{"k2", -2}, {"later", 1}});
    EXPECT_EQ(value.at("k1"), 1);
    EXPECT_EQ(copy.at("k1"), -1);
    EXPECT_EQ(copy.at("k2"), -2);
    EXPECT_EQ(copy.size(), 41u);
    const Json constant = copy;
    EXPECT_EQ(constant["later"], 1);
    copy.clear();
    copy["only"] = 1;
    EXPECT_EQ(writeJson(copy), QByteArray(R"({"only":1})"));
}

// An object's storage grows while it is read: the values already read (long texts, nested objects
// and lists) come through whole, in order.
TEST(JsonTest, GrowingObjectsKeepTheValuesAlreadyRead) {
    QByteArray text = "{";
    for (int i = 0; i < 20; ++i) {
        text += "\"member-with-a-long-name-" + QByteArray::number(i) + "\":";
        text += i % 3 == 0 ? "{\"nested\":[1,\"two\",{\"three\":3}],\"k\":\"a text longer than a short one\"}"
                : i % 3 == 1 ? "\"a text longer than the short string buffer " + QByteArray::number(i) + "\""
                             : "[" + QByteArray::number(i) + ",null,true]";
        text += i < 19 ? "," : "}";
    }
    EXPECT_EQ(writeJson(*parseJson(text)), text);
}

// Names picked so that the standard library's fixed hash puts every one of them in the first slot
// of the index: each is still placed and found in a few probes, not after all the others.
TEST(JsonTest, NamesPiledOntoOneSlotOfAFixedHashCostWhatAnyNamesCost) {
    constexpr std::size_t kMembers = 1000;
    constexpr std::size_t kSlotMask = 2047;  // the index holds 2048 slots for that many members
    QByteArray text = "{";
    std::vector<std::string> names;
    for (std::uint64_t i = 0; names.size() < kMembers; ++i) {
        std::string name = "n" + std::to_string(i);
        if ((std::hash<std::string_view>{}(name)&kSlotMask) == 0) {
            text += (names.empty() ? "\"" : ",\"") + QByteArray::fromStdString(name) + "\":1";
            names.push_back(std::move(name));
        }
    }
    text += "}";
    const Json value = *parseJson(text);
    ASSERT_EQ(value.size(), kMembers);
    const auto& members = value.get_ref<const Json::object_t&>();
    // Placing n names one after another in one pile visits n²/2 slots; spread, a few per name.
    EXPECT_LT(members.probes(), 16 * kMembers);
    for (const std::string& name : names) {
        ASSERT_EQ(value.at(name), 1) << name;
    }
    EXPECT_LT(members.probes(), 32 * kMembers);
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

// Valid text is parsed without the repair step: for every kind of sequence the result must be the
// same as with the repair.
TEST(JsonTest, TextParsedInPlaceReadsAsTheRepairedText) {
    const char* const strings[] = {
        "plain",
        "caf\xc3\xa9 \xd9\x85\xd8\xb7\xd8\xb9\xd9\x85",  // two-byte sequences
        "\xe2\x82\xac \xf0\x9f\x98\x80",                 // three and four bytes
        "\xef\xbb\xbf"
        "bom",                       // a byte order mark inside
        "\xef\xbf\xbe\xef\xbf\xbf",  // noncharacters U+FFFE, U+FFFF
        "\xc0\xaf",                  // overlong '/'
        "\xe0\x80\xaf",              // overlong in three bytes
        "\xed\xa0\x80",              // a UTF-16 surrogate
        "\xf4\x90\x80\x80",          // above U+10FFFF
        "\xf8\x88\x80\x80\x80",      // five bytes
        "\x80 lone continuation",
        "\xe2\x82 truncated",
    };
    for (const char* text : strings) {
        const QByteArray bytes = QByteArray("{\"s\":\"") + text + "\"}";
        const auto read = parseJson(bytes);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, Json::parse(repairUtf8(bytes))) << text;
    }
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
