/*
 * Checks the desktop adapters: reading a region from language tags, building web page addresses,
 * opening links and sharing text. The opener and the share service take callbacks in place of the
 * browser, the clipboard and the notice, so the tests record what would have been opened or
 * copied. Mostly these are tables of cases run in a loop, with the input or case name printed on
 * failure.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "platform/desktop/link_opener.h"
#include "platform/desktop/service_origin.h"
#include "platform/desktop/share_service.h"
#include "platform/desktop/system_locale.h"
#include "testing/run_task.h"

using namespace tobrix;
using platform::regionOf;

namespace {

TEST(SystemLocaleTest, TheRegionComesFromTheFirstPreferredLanguage) {
    struct Case {
        QStringList tags;
        std::optional<QString> region;
    };
    // The cases cover both separators, a script before the region, a three-digit region, an
    // encoding suffix and a tag of blanks, which trimming leaves empty.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"de-DE", "en-US"}, "DE"},
        {{"en", "de-DE"}, std::nullopt},  // the first has none; later ones do not count
        {{"de-DD"}, "DE"},
        {{"my-BU"}, "MM"},
        {{"fr-FX"}, "FR"},
        {{"pt-TP"}, "TL"},
        {{"ar-YD"}, "YE"},
        {{"fr-ZR"}, "CD"},
        {{"zh-Hans-CN"}, "CN"},
        {{"sr_Latn_RS"}, "RS"},
        {{"es-419"}, "419"},
        {{"en_gb.UTF-8"}, "GB"},
        {{"ckb-IQ"}, "IQ"},
        {{"ku-Arab"}, std::nullopt},
        {{"  "}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regionOf(c.tags), c.region) << c.tags.join(',').toStdString();
    }
}

TEST(WebPageTest, OriginLocaleAndPageJoinWithSingleSlashes) {
    struct Case {
        QString origin;
        QString expected;
    };
    // With and without a trailing slash the origin gives the same address, and a port is kept.
    for (const Case& c : {Case{"https://tobrix.example/", "https://tobrix.example/de/privacy"},
                          Case{"https://tobrix.example", "https://tobrix.example/de/privacy"},
                          Case{"http://127.0.0.1:8787", "http://127.0.0.1:8787/de/privacy"}}) {
        EXPECT_EQ(platform::webPage(c.origin, "de", "privacy"), QUrl(c.expected)) << c.origin.toStdString();
    }
}

TEST(LinkOpenerTest, OnlyWebAddressesAreHandedToTheBrowser) {
    QList<QUrl> opened;
    // The callback captures this flag by reference, so changing it further down makes the same
    // opener's browser fail.
    bool browserWorks = true;
    platform::SystemLinkOpener opener([&](const QUrl& url) {
        opened.append(url);
        return browserWorks;
    });
    struct Case {
        const char* address;
        bool result;
    };
    for (const Case& c :
         {Case{"https://tobrix.example/de/privacy", true}, Case{"HTTP://tobrix.example/", true},
          Case{"mailto:team@tobrix.example", false}, Case{"file:///etc/passwd", false},
          Case{"tobrix://invite/abc", false}, Case{"javascript:alert(1)", false},
          Case{"https:///no-host", false}, Case{"", false}}) {
        EXPECT_EQ(opener.openInApp(QUrl(c.address)), c.result) << c.address;
    }
    // Two of the eight addresses reached the callback; a false result alone would not show that
    // the others were held back.
    EXPECT_EQ(opened.size(), 2);
    browserWorks = false;
    EXPECT_FALSE(opener.openInApp(QUrl("https://tobrix.example/")));
    // An exception from the browser callback has to come back as false rather than reach the
    // caller.
    platform::SystemLinkOpener throwing([](const QUrl&) -> bool { throw std::runtime_error("no browser"); });
    EXPECT_FALSE(throwing.openInApp(QUrl("https://tobrix.example/")));
}

// Sharing puts the text on the clipboard and says so; a text with a web link can go on as an
// e-mail whose body is the whole text, escaped so that it adds no fields of its own.
TEST(ShareServiceTest, TheTextGoesToTheClipboardAndALinkCanBeMailed) {
    struct Case {
        const char* name;
        QString text;
        bool mailable;
    };
    const Case cases[] = {
        {"invitation",
         QStringLiteral(
             "Join me on Tobrix Wallet: https://tobrix.example/invite/abc?x=1&cc=a@b \u0628\u06CC\u0627"),
         true},
        {"details without a link", QStringLiteral("GET /groups failed: 500"), false},
    };
    // The first text holds "&cc=a@b" inside its link, which would become a field of its own in the
    // mail address if it were not escaped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString clipboard;
        QList<QUrl> opened;
        int notices = 0;
        // Filled by the notice callback; it stays empty when the text has no link to mail.
        platform::SendByMail mail;
        platform::SystemShareService share(
            [&](platform::SendByMail sendByMail) {
                ++notices;
                mail = std::move(sendByMail);
            },
            [&](const QString& text) { clipboard = text; },
            [&](const QUrl& url) {
                opened.append(url);
                return true;
            });
        test::runTask(share.shareText(c.text));
        EXPECT_EQ(clipboard, c.text);
        EXPECT_EQ(notices, 1);
        // Sharing by itself opens nothing; the mail address is opened once mail() is called below.
        EXPECT_TRUE(opened.isEmpty());
        // This must stop the test on a mismatch, since calling an empty function below would
        // throw.
        ASSERT_EQ(static_cast<bool>(mail), c.mailable);
        if (!c.mailable) {
            continue;
        }
        EXPECT_TRUE(mail());
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first().scheme(), QStringLiteral("mailto"));
        EXPECT_TRUE(opened.first().path().isEmpty());
        const QUrlQuery fields(opened.first());
        // One field means that the "&" of the text was escaped; otherwise "cc" would count as a
        // second.
        EXPECT_EQ(fields.queryItems(QUrl::FullyDecoded).size(), 1);
        EXPECT_EQ(fields.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), c.text);
    }
}

}  // namespace
