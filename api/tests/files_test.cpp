/*
 * Checks the addresses built for files and statements, and the rules a multipart upload applies to
 * media types, file names and file contents. The address tests build their URLs from one shared
 * configuration and compare whole strings, so escaping and the order of query parameters count as
 * part of the result. The multipart tests first cover the two helper functions alone, then show
 * that a bad part surfaces as an exception from toFormData().
 */
#include <gtest/gtest.h>

#include "api/src/files.h"
#include "api/src/multipart.h"

using namespace tobrix;

namespace {
// The trailing slash is deliberate input: the expected addresses below hold a single slash after
// the host, so each of them also depends on its removal.
const api::ApiConfig kConfig{QStringLiteral("https://pay.example/")};
}

TEST(FileUrlsTest, Addresses) {
    const api::FileUrls urls(kConfig);
    struct Case {
        QString url;
        const char* expected;
    };
    // Ids are escaped as one path segment: "r/1" becomes "r%2F1", so its slash cannot start a new
    // segment. The thumbnail flag comes before the version, and an empty version leaves "v" out
    // altogether.
    const Case cases[] = {
        {urls.receipt(QStringLiteral("a b")), "https://pay.example/api/files/a%20b"},
        {urls.receipt(QStringLiteral("r/1"), true), "https://pay.example/api/files/r%2F1?thumb=1"},
        {urls.attachment(api::AttachmentOwner::walletTx, QStringLiteral("7"), 3, true),
         "https://pay.example/api/files/wallet-tx/7?thumb=1&v=3"},
        {urls.attachment(api::AttachmentOwner::expense, QStringLiteral("e1"), std::nullopt),
         "https://pay.example/api/files/expense/e1"},
        {urls.attachment(api::AttachmentOwner::settlement, QStringLiteral("s1"), 12),
         "https://pay.example/api/files/settlement/s1?v=12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.url, QString::fromLatin1(c.expected));
    }
}

TEST(StatementUrlsTest, Addresses) {
    const api::StatementUrls urls(kConfig);
    struct Case {
        QString url;
        const char* expected;
    };
    // The flag of friendStatement picks the filter: false gives "since", true gives "all". A space
    // is written as "%20" in the path but as "+" in the query. The wallet's "from" and "to" appear
    // when dates are passed and are left out otherwise.
    const Case cases[] = {
        {urls.group(QStringLiteral("g"), QStringLiteral("ckb")),
         "https://pay.example/api/groups/g/pdf?locale=ckb"},
        {urls.friendStatement(QStringLiteral("f 1"), false, QStringLiteral("de")),
         "https://pay.example/api/friends/f%201/pdf?locale=de&filter=since"},
        {urls.friendStatement(QStringLiteral("f"), true, QStringLiteral("en")),
         "https://pay.example/api/friends/f/pdf?locale=en&filter=all"},
        {urls.wallet(QStringLiteral("w"), QStringLiteral("en"), QStringLiteral("last month")),
         "https://pay.example/api/wallets/w/pdf?locale=en&range=last+month"},
        {urls.wallet(QStringLiteral("w"), QStringLiteral("en"), QStringLiteral("custom"),
                     QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31")),
         "https://pay.example/api/wallets/w/pdf?locale=en&range=custom&from=2024-01-01&to=2024-01-31"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.url, QString::fromLatin1(c.expected));
    }
}

TEST(MultipartTest, MediaTypes) {
    struct Case {
        const char* type;
        bool valid;
    };
    // Both type and subtype must be present, and a parameter needs a value: "charset" alone is
    // refused. A space is accepted inside a quoted value but not inside the subtype. The line
    // break case matters because the rest of that text would otherwise become a header of its own.
    const Case cases[] = {
        {"image/jpeg", true},
        {"application/pdf", true},
        {"audio/m4a", true},
        {"text/plain; charset=utf-8", true},
        {"text/plain; name=\"a b\"", true},
        {"jpeg", false},
        {"", false},
        {"image/", false},
        {"image/jp eg", false},
        {"image/jpeg\r\nX-A: b", false},
        {"text/plain; charset", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(api::isValidMediaType(QString::fromUtf8(c.type)), c.valid) << c.type;
    }
}

TEST(MultipartTest, FileNamesCannotBreakThePartHeader) {
    struct Case {
        QString name;
        QByteArray written;
    };
    // CR and LF are dropped, while quotes and backslashes get a backslash in front, so the name
    // cannot end its quoted string early. Other text is written as UTF-8: the "ü" becomes the two
    // bytes C3 BC.
    const Case cases[] = {
        {QStringLiteral("receipt.jpg"), "receipt.jpg"},
        {QStringLiteral("a\r\nContent-Type: text/html.jpg"), "aContent-Type: text/html.jpg"},
        {QStringLiteral("say \"hi\".m4a"), "say \\\"hi\\\".m4a"},
        {QStringLiteral("back\\slash.pdf"), "back\\\\slash.pdf"},
        {QStringLiteral("Beleg-ü.jpg"), "Beleg-\xC3\xBC.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(api::dispositionParameter(c.name), c.written);
    }
}

TEST(MultipartTest, BadPartsFailWhileBuildingTheForm) {
    api::MultipartBody badType;
    // The content is given as bytes here, so the type "jpeg", which has no slash, is the one thing
    // that can fail.
    badType.files.append({QStringLiteral("file"), {QByteArray("x"), std::nullopt, "a.jpg", "jpeg"}});
    EXPECT_THROW(badType.toFormData(), std::invalid_argument);

    api::MultipartBody missing;
    // Now the type is valid and the content comes from a path that does not exist. The exception
    // differs from the one above: std::invalid_argument is not a std::runtime_error, so a type
    // failure could not satisfy this expectation.
    missing.files.append(
        {QStringLiteral("file"),
         {std::nullopt, QStringLiteral("/nonexistent/file.pdf"), "a.pdf", "application/pdf"}});
    EXPECT_THROW(missing.toFormData(), std::runtime_error);
}
