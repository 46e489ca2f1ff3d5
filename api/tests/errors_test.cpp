/*
 * Pins down how API failures are described and classified, how times are written as text, and how
 * addresses are derived from a base address. Several tests walk a table of inputs and expected
 * results, so a new case is one more row. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "api/src/api_config.h"
#include "api/src/errors.h"

using namespace tobrix;

TEST(ApiErrorTest, FieldsAndTextForms) {
    const api::ApiError withMessage(QStringLiteral("notOwn"), 403, QStringLiteral("Not yours"));
    EXPECT_EQ(withMessage.message(), QStringLiteral("Not yours"));
    EXPECT_EQ(withMessage.toString(), QStringLiteral("ApiError(403 notOwn)"));
    EXPECT_STREQ(withMessage.what(), "ApiError(403 notOwn)");

    // Without a message, message() falls back on the code, so callers still get some text.
    const api::ApiError withoutMessage(QStringLiteral("generic"), 500);
    EXPECT_EQ(withoutMessage.message(), QStringLiteral("generic"));

    // Status 0 stands for a failure without an HTTP status. The text form shows the message in
    // place of status and code, and a message passed in replaces the default one.
    const api::OfflineError offline;
    EXPECT_EQ(offline.code(), QStringLiteral("offline"));
    EXPECT_EQ(offline.status(), 0);
    EXPECT_EQ(offline.message(), QStringLiteral("No network connection"));
    EXPECT_EQ(offline.toString(), QStringLiteral("OfflineError(No network connection)"));
    EXPECT_EQ(api::OfflineError(QStringLiteral("Connection refused")).message(),
              QStringLiteral("Connection refused"));

    // The last two values, an empty optional and "t", do not appear in the text form.
    const api::ApiFailure failure{"GET", "/groups?x=1", 500, "generic", std::nullopt, "t"};
    EXPECT_EQ(failure.toString(), QStringLiteral("ApiFailure(GET /groups?x=1 500 generic)"));
}

TEST(ApiErrorTest, ExpectedFailures) {
    struct Case {
        qint64 status;
        const char* code;
        bool expected;
    };
    // Status 0 is expected even with the code "generic", and the code "offline" is expected even
    // with status 500. The pair 500 and "generic" meets neither condition and so counts as
    // unexpected.
    const Case cases[] = {
        {401, "unauthorized", true}, {0, "generic", true},    {500, "offline", true},
        {403, "forbidden", false},   {304, "generic", false}, {500, "generic", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(api::isExpectedFailure(c.status, QString::fromLatin1(c.code)), c.expected)
            << c.status << c.code;
    }
}

TEST(ApiErrorTest, IsoMillis) {
    struct Case {
        QDateTime time;
        const char* text;
    };
    // Times are converted to UTC before printing: 01:00 on 5 March at an offset of 7200 seconds
    // becomes 23:00 on 4 March. Milliseconds are padded to three digits (45 gives 045) and years
    // to four (987 gives 0987).
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 45), Qt::UTC), "2024-03-05T09:07:03.045Z"},
        {QDateTime(QDate(2024, 3, 5), QTime(1, 0, 0, 0), QTimeZone(7200)), "2024-03-04T23:00:00.000Z"},
        {QDateTime(QDate(987, 12, 31), QTime(23, 59, 59, 999), Qt::UTC), "0987-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(api::isoMillis(c.time), QString::fromLatin1(c.text));
    }
}

TEST(ApiErrorTest, InvitationTokensAreRedactedFromFailurePaths) {
    struct Case {
        const char* path;
        const char* redacted;
    };
    // The segment after "/invites/" is replaced, while a following path or query is kept. A bare
    // "/invites" holds no token and stays as it is.
    const Case cases[] = {
        {"/invites/s3cr3t", "/invites/[redacted]"},
        {"/invites/s3cr3t/accept", "/invites/[redacted]/accept"},
        {"/invites/s3cr3t?x=1", "/invites/[redacted]?x=1"},
        {"/groups/g1", "/groups/g1"},
        {"/invites", "/invites"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(api::redactFailurePath(QString::fromLatin1(c.path)), QString::fromLatin1(c.redacted));
    }
}

TEST(ApiConfigTest, DerivedAddressesIgnoreOneTrailingSlash) {
    for (const char* base : {"https://pay.example", "https://pay.example/"}) {
        const api::ApiConfig config{QString::fromLatin1(base)};
        EXPECT_EQ(config.apiV1(), QStringLiteral("https://pay.example/api/v1"));
        EXPECT_EQ(config.apiRoot(), QStringLiteral("https://pay.example/api"));
        EXPECT_EQ(config.files(), QStringLiteral("https://pay.example/api/files"));
        EXPECT_EQ(config.stream(), QUrl(QStringLiteral("https://pay.example/api/v1/stream")));
    }
    // Only one slash is removed.
    EXPECT_EQ(api::ApiConfig{QStringLiteral("https://pay.example//")}.apiV1(),
              QStringLiteral("https://pay.example//api/v1"));
}
