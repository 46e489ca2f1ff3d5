/*
 * Pins down the exact bytes canonicalJson writes and the values it refuses, since a signature
 * holds only if both sides produce the same bytes. One table pairs JSON texts with their canonical
 * form, a second pairs them with the expected error. Two single tests hand over strings with
 * ill-formed UTF-8, built directly instead of going through parse.
 */
#include <gtest/gtest.h>

#include "platform/updater/canonical_json.h"
#include "platform/updater/format_error.h"

namespace tobrix::updater {
namespace {

// A text that does not parse is recorded as a failure, and the test goes on with a null value
// instead of reading an empty optional.
core::Json parse(const char* text) {
    const auto json = core::parseJson(QByteArray(text));
    EXPECT_TRUE(json.has_value()) << text;
    return json.value_or(core::Json());
}

// The name becomes part of the test name, so it must be unique in its table and use only letters,
// digits and underscores.
struct CanonicalCase {
    const char* name;
    const char* input;
    const char* expected;
};

class CanonicalJsonWrites : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalJsonWrites, AsTheSignerDid) {
    EXPECT_EQ(canonicalJson(parse(GetParam().input)), std::string(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalJsonWrites,
    ::testing::Values(
        CanonicalCase{"members_sorted_no_whitespace", R"({ "b" : 1, "a" : [ true, null, "x" ] })",
                      R"({"a":[true,null,"x"],"b":1})"},
        CanonicalCase{"upper_case_before_lower", R"({"a":1,"B":2})", R"({"B":2,"a":1})"},
        CanonicalCase{"nested_objects_sorted", R"({"z":{"d":false,"c":{}},"y":[]})",
                      R"({"y":[],"z":{"c":{},"d":false}})"},
        CanonicalCase{"short_escapes", R"({"s":"q\" b\\ \b\t\n\f\r"})", R"({"s":"q\" b\\ \b\t\n\f\r"})"},
        CanonicalCase{"other_controls_as_hex", R"({"s":"\u001f\u0000\u000b"})",
                      R"({"s":"\u001f\u0000\u000b"})"},
        CanonicalCase{"slash_and_letters_unescaped", R"({"s":"a\/b \u00e9 \u20ac \ud83d\ude00"})",
                      "{\"s\":\"a/b \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"}"},
        CanonicalCase{"largest_safe_integers",
                      R"({"max":9007199254740991,"min":-9007199254740991,"zero":-0})",
                      R"({"max":9007199254740991,"min":-9007199254740991,"zero":0})"},
        // U+FF61 is one code unit, U+1F600 a surrogate pair starting 0xD83D: by UTF-16 units the pair
        // sorts first, by UTF-8 bytes (EF.. before F0..) it would sort last.
        CanonicalCase{"keys_by_utf16_units", "{\"\xEF\xBD\xA1\":1,\"\xF0\x9F\x98\x80\":2}",
                      "{\"\xF0\x9F\x98\x80\":2,\"\xEF\xBD\xA1\":1}"}),
    [](const auto& info) { return std::string(info.param.name); });

// The source is the offending number as written back after parsing, not its input text: 1e3 is
// reported as "1000.0".
struct RefusedCase {
    const char* name;
    const char* input;
    const char* message;
    const char* source;
};

class CanonicalJsonRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CanonicalJsonRefuses, WithTheFormatError) {
    // Caught by hand because the message and source are compared too, which EXPECT_THROW alone
    // would not do.
    try {
        canonicalJson(parse(GetParam().input));
        FAIL() << "no error";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), QString::fromUtf8(GetParam().message));
        EXPECT_EQ(error.source(), QString::fromUtf8(GetParam().source));
    }
}

// The number's type decides, not its value: 2.0 is refused though it equals 2. The first case sits
// in an array inside an object, so nested values must be checked as well.
INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalJsonRefuses,
    ::testing::Values(RefusedCase{"fraction", R"({"a":{"b":[1.5]}})", "not canonical JSON", "1.5"},
                      RefusedCase{"exponent", R"({"a":1e3})", "not canonical JSON", "1000.0"},
                      RefusedCase{"integral_fraction", R"({"a":2.0})", "not canonical JSON", "2.0"},
                      RefusedCase{"two_to_the_53", R"({"a":9007199254740992})", "not a safe integer",
                                  "9007199254740992"},
                      RefusedCase{"negative_past_safe", R"({"a":-9007199254740992})", "not a safe integer",
                                  "-9007199254740992"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CanonicalJson, WritesALoneSurrogateAsAnEscape) {
    core::Json value = core::Json::object();
    value["s"] = std::string("a\xED\xA0\x80");  // U+D800 on its own
    EXPECT_EQ(canonicalJson(value), R"({"s":"a\ud800"})");
}

// 0xC3 opens a two-byte sequence that never continues. Unlike the lone surrogate above, it stands
// for no code unit that could be escaped, so it must throw.
TEST(CanonicalJson, RefusesMalformedUtf8) {
    core::Json value = core::Json::object();
    value["s"] = std::string("\xC3");
    EXPECT_THROW(canonicalJson(value), FormatError);
}

}  // namespace
}  // namespace tobrix::updater
