#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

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
    for (const Case& c : {Case{"https://tobrix.example/", "https://tobrix.example/de/privacy"},
                          Case{"https://tobrix.example", "https://tobrix.example/de/privacy"},
                          Case{"http://127.0.0.1:8787", "http://127.0.0.1:8787/de/privacy"}}) {
        EXPECT_EQ(platform::webPage(c.origin, "de", "privacy"), QUrl(c.expected)) << c.origin.toStdString();
    }
}

TEST(LinkOpenerTest, OnlyWebAddressesAreHandedToTheBrowser) {
    QList<QUrl> opened;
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
    EXPECT_EQ(opened.size(), 2);
    browserWorks = false;
    EXPECT_FALSE(opener.openInApp(QUrl("https://tobrix.example/")));
    platform::SystemLinkOpener throwing([](const QUrl&) -> bool { throw std::runtime_error("no browser"); });
    EXPECT_FALSE(throwing.openInApp(QUrl("https://tobrix.example/")));
}

class ShareServiceTest : public ::testing::Test {
  protected:
    QTemporaryDir dir_;
    QList<QUrl> folders_;
};

TEST_F(ShareServiceTest, TheTextIsSavedWhereTheUserSaysAndItsFolderOpens) {
    const QString path = dir_.filePath("invite.txt");
    QString suggested;
    platform::SystemShareService share(
        [&](QString s) -> QCoro::Task<std::optional<QString>> {
            suggested = s;
            co_return path;
        },
        [&](const QUrl& folder) { folders_.append(folder); });
    const QString text =
        QStringLiteral("Join me on Tobrix Wallet: https://tobrix.example/invite/abc \u0628\u06CC\u0627");
    test::runTask(share.shareText(text));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), text);
    EXPECT_EQ(folders_, QList<QUrl>{QUrl::fromLocalFile(dir_.path())});
    EXPECT_TRUE(suggested.endsWith("/Tobrix Wallet.txt"));
}

TEST_F(ShareServiceTest, CancellingSavesNothingAndAFailedSaveThrows) {
    std::optional<QString> answer;
    platform::SystemShareService share(
        [&](QString) -> QCoro::Task<std::optional<QString>> { co_return answer; },
        [&](const QUrl& folder) { folders_.append(folder); });
    test::runTask(share.shareText("x"));
    EXPECT_TRUE(folders_.isEmpty());

    answer = dir_.filePath("missing-folder/invite.txt");
    QFile blocker(dir_.filePath("missing-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder would be
    blocker.close();
    EXPECT_THROW(test::runTask(share.shareText("x")), platform::ShareError);
    EXPECT_TRUE(folders_.isEmpty());
}

TEST_F(ShareServiceTest, TheDefaultAsksWithASaveDialog) {
    platform::SystemShareService share({}, [&](const QUrl& folder) { folders_.append(folder); });
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        auto sharing = share.shareText("from the dialog");
        co_await std::move(sharing);
        done = true;
    };
    run();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                dialog = d;
            }
        }
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    const QString path = dir_.filePath("chosen.txt");
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("from the dialog"));
    EXPECT_EQ(folders_.size(), 1);
}

}  // namespace
