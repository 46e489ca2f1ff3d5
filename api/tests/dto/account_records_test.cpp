/*
 * Pins down how account and letterhead records are read from JSON and written back. Each test
 * starts from a small valid object, changes a key or two, decodes it, and checks either the
 * fields, the rewritten JSON or the key named by the decoding error. Much of it concerns the
 * difference between a missing key and a null one, which matters for onboarding and is lost again
 * on writing.
 */
#include <gtest/gtest.h>

#include "api/src/dto/account_records.h"
#include "api/src/dto/settings_records.h"
#include "api/tests/dto/record_test_support.h"

namespace tobrix::api {
namespace {

using test::decodingFailure;
using test::json;

// Holds neither onboarding key, and lists its keys in the order the writer uses, because tests
// compare written output with it directly. A change of order or an added optional key here breaks
// those comparisons.
core::Json userJson() {
    return json(R"({"id":"u1","name":"Ana","email":"ana@example.com","image":null,"role":"user",
        "locale":"de","currencies":"EUR,USD","theme":"dark","hiddenNavItems":"","pdfBgKey":null,
        "pdfPadTop":12,"pdfPadBottom":8,"hasPassword":true,"googleLinked":false,"appleLinked":null,
        "deletionScheduledAt":null,"aiConsentAt":null})");
}

// A boolean onboardedKnown decides by itself. Without one, or with null, the mere presence of
// onboardedAt counts, even when its value is null: null gives true, no key gives false.
TEST(AuthUserTest, OnboardingIsKnownWhenTheAnswerSaysAnythingAboutIt) {
    struct Case {
        const char* what;
        const char* onboardedAt;     // JSON text, nullptr for a missing key
        const char* onboardedKnown;  // JSON text, nullptr for a missing key
        bool known;
    };
    const Case cases[] = {
        {"onboardedAt null", "null", nullptr, true},
        {"onboardedAt set", R"("2024-01-01T10:00:00Z")", nullptr, true},
        {"no onboardedAt", nullptr, nullptr, false},
        {"explicit false wins over a date", R"("2024-01-01T10:00:00Z")", "false", false},
        {"explicit true without onboardedAt", nullptr, "true", true},
        {"onboardedKnown null falls back to the key", "null", "null", true},
    };
    for (const Case& c : cases) {
        // Names the table row in a failure message, as the expectation line is shared by all rows.
        SCOPED_TRACE(c.what);
        core::Json object = userJson();
        if (c.onboardedAt != nullptr) {
            object["onboardedAt"] = json(c.onboardedAt);
        }
        if (c.onboardedKnown != nullptr) {
            object["onboardedKnown"] = json(c.onboardedKnown);
        }
        EXPECT_EQ(AuthUser::fromJson(object).onboardedKnown(), c.known);
    }

    // Null falls back to the other key, but a value of the wrong type is an error and not treated
    // as absent.
    core::Json wrongType = userJson();
    wrongType["onboardedKnown"] = "yes";
    EXPECT_EQ(decodingFailure(AuthUser::fromJson, wrongType).key(), "onboardedKnown");
}

// Writing is lossy here: a null onboardedAt reads as known, the writer drops the key, and reading
// the result back gives unknown. A set date survives the round trip.
TEST(AuthUserTest, WriterLeavesOutOnboardingUnlessADateIsSet) {
    core::Json object = userJson();
    object["onboardedAt"] = nullptr;
    const auto user = AuthUser::fromJson(object);
    ASSERT_TRUE(user.onboardedKnown());

    const core::Json written = user.toJson();
    EXPECT_EQ(written, userJson());  // same keys, same order, no "onboardedAt", no "onboardedKnown"
    EXPECT_FALSE(AuthUser::fromJson(written).onboardedKnown());

    const auto onboarded = user.withOnboardedAt(QStringLiteral("2024-02-03T04:05:06Z"));
    const core::Json withDate = onboarded.toJson();
    // The date goes behind all other keys, so the output without a date stays a plain prefix of
    // the output with one.
    EXPECT_EQ(withDate.back(), "2024-02-03T04:05:06Z");
    EXPECT_EQ(std::prev(withDate.end()).key(), "onboardedAt");
    EXPECT_TRUE(AuthUser::fromJson(withDate).onboardedKnown());
}

TEST(AuthUserTest, ReadsNumbersLooselyAndEverythingElseStrictly) {
    core::Json object = userJson();
    // The fraction is cut off, not rounded: 12.7 gives 12, where rounding would give 13.
    object["pdfPadTop"] = 12.7;
    EXPECT_EQ(AuthUser::fromJson(object).pdfPadTop(), 12);

    object = userJson();
    // A missing required key and one of the wrong type are both reported under that key's name.
    object.erase("email");
    EXPECT_EQ(decodingFailure(AuthUser::fromJson, object).key(), "email");
    object["email"] = 42;
    EXPECT_EQ(decodingFailure(AuthUser::fromJson, object).key(), "email");
}

// The with-methods return a changed copy and leave the source alone. Setting the locale to "en"
// and back to "de" gives a record equal to the original, since equality compares values.
TEST(AuthUserTest, CopyReplacesOneFieldAndCanClearOptionalOnes) {
    const auto user = AuthUser::fromJson(userJson());
    const auto german = user.withLocale(QStringLiteral("en"));
    EXPECT_EQ(german.locale(), "en");
    EXPECT_EQ(user.locale(), "de");
    EXPECT_EQ(german.withLocale(QStringLiteral("de")), user);

    // Passing nullopt clears the field; it does not mean "leave as it is".
    const auto unnamed = user.withName(std::nullopt);
    EXPECT_FALSE(unnamed.name().has_value());
    EXPECT_EQ(unnamed.email(), user.email());
    EXPECT_NE(unnamed, user);
}

TEST(AuthResponseTest, WritesTheUserThroughItsOwnWriter) {
    core::Json object = json(R"({"accessToken":"a","refreshToken":"r","expiresIn":900.5,"role":"user"})");
    object["user"] = userJson();
    // The null makes onboarding known after reading, yet it must vanish from the nested user when
    // written, just as it does for a user written alone.
    object["user"]["onboardedAt"] = nullptr;
    const auto response = AuthResponse::fromJson(object);
    EXPECT_EQ(response.expiresIn(), 900);
    EXPECT_TRUE(response.user().onboardedKnown());

    const core::Json written = response.toJson();
    EXPECT_EQ(written["user"], userJson());
    EXPECT_EQ(written.begin().key(), "accessToken");

    // A string in place of the nested object is reported against the outer key.
    object["user"] = "u1";
    EXPECT_EQ(decodingFailure(AuthResponse::fromJson, object).key(), "user");
}

// Unlike a user's onboardedAt, an absent background is written as an explicit null.
TEST(LetterheadRecordsTest, BackgroundIsWrittenEvenWhenNone) {
    const auto none = PdfBackground::fromJson(json("{}"));
    EXPECT_FALSE(none.background().has_value());
    EXPECT_EQ(none.toJson().dump(), R"({"background":null})");

    // The input has "key" first and the output has "ok" first: key order comes from the writer,
    // not from what was read.
    const auto saved = SavedPdfBackground::fromJson(json(R"({"key":"bg/7","ok":true})"));
    EXPECT_EQ(saved.toJson().dump(), R"({"ok":true,"key":"bg/7"})");
    EXPECT_EQ(decodingFailure(SavedPdfBackground::fromJson, json(R"({"ok":true})")).key(), "key");
}

}  // namespace
}  // namespace tobrix::api
