// Tried as a person would, against the stand-in server: a friend's statement opened online is the
// server's copy; opened again offline it is the device's copy with its chip, and it can be saved;
// a letterhead dropped on the letterhead screen is under the next statement.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/query/query_client.h"
#include "data/tests/server_account.h"
#include "features/people/public/friend_view.h"
#include "features/statement/public/pdf_settings_repository.h"
#include "features/statement/public/statement_service.h"
#include "features/statement/src/ui/letterhead_screen.h"
#include "features/statement/src/ui/statement_preview.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/heic.h"
#include "platform/files/receipt_files.h"
#include "platform/pdf/pdf_platform.h"
#include "platform/preferences/preferences_store.h"
#include "statement_fakes.h"
#include "statement_samples.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/overlays/toast.h"

using namespace tobrix;
using namespace tobrix::statement;
using namespace tobrix::statement::testing;
using test::runTask;
using test::waitUntil;

namespace {

using PreviewAccount = data::testsupport::ServerAccount;
using SignedInUser = data::testsupport::SignedInSession;
constexpr auto signUpAt = &data::testsupport::signUp;

// Goes through the account's raw client rather than its typed interface, and blocks until the
// request is done, so the next step can count on it.
void postAs(PreviewAccount& account, const QString& path, const core::Json& body) {
    runTask(account.client->request(QStringLiteral("POST"), path, {.body = body}));
}

// The monitor's probe has one answer, which leaves the fake link as the thing a test switches.
QCoro::Task<bool> serverAnswers() {
    co_return true;
}

// Refuses every conversion. The one file dropped in this journey is a PNG.
class JourneyHeic final : public platform::HeicConverter {
  public:
    QCoro::Task<QByteArray> toJpeg(QByteArray) override { throw platform::HeicNotSupported(); }
};

// Two accounts live on one local server process, and the first of them is the person at the
// device. The database, the query cache and the monitor are the real classes; the network link is
// faked, so a test can go offline while the server keeps running.
class PreviewJourneyTest : public ::testing::Test {
  protected:
    PreviewJourneyTest()
        : db_(dir_.filePath(QStringLiteral("tobrix.sqlite"))),
          link_(true),
          monitor_(true, link_, [] { return serverAnswers(); }),
          cache_(
              std::make_shared<data::QueryClient>(QStringLiteral("1:test@http://127.0.0.1"), db_, monitor_)) {
        // The server has to be up before the sign-ups, which need its origin.
        server_.start();
        ana_ = signUpAt(server_.origin(), QStringLiteral("Ana"));
        bo_ = signUpAt(server_.origin(), QStringLiteral("Bo"));
        runTask(ana_->api->addFriend(
            api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));
        // The id is read back from the friend list. Taking the first entry works because the
        // account is new and has exactly this one friend.
        friendId_ = runTask(ana_->api->friends()).friends().at(0).id();
        // The shares add up to the amount, 1000 + 1500 = 2500. The payer's own share is 1000, so
        // the friend owes the other 1500.
        postAs(
            *ana_, QStringLiteral("/expenses"),
            api::ExpenseCreate({.id = QStringLiteral("e-dinner"),
                                .groupId = std::nullopt,
                                .friendId = friendId_,
                                .description = QStringLiteral("Dinner"),
                                .amountCents = 2500,
                                .currency = QStringLiteral("EUR"),
                                .category = QStringLiteral("food"),
                                .paidById = ana_->user->id(),
                                .note = std::nullopt,
                                .occurredAt = QStringLiteral("2026-03-01T19:00:00.000Z"),
                                .splits =
                                    QList<api::SplitInput>{
                                        api::SplitInput({.userId = ana_->user->id(), .amountCents = 1000}),
                                        api::SplitInput({.userId = bo_->user->id(), .amountCents = 1500})}})
                .toJson());
        // The settings go to the real server, while the device's own copies stay in memory and
        // start empty for each test.
        repository_ = std::make_shared<PdfSettingsRepository>(
            std::make_shared<TobrixPdfSettingsApi>(ana_->api), std::make_shared<MemoryLetterheadStore>(),
            std::make_shared<platform::MemoryPreferencesStore>());
        // Loading finishes here, before the first statement is built from this repository.
        runTask(repository_->load());
        sources_ = StatementSources{cache_, ana_->api, std::make_shared<SignedInUser>(ana_->user)};
        // This and the toast host are children of the window, which deletes them. They come before
        // the preview screens, which look them up from inside it.
        new l10n::StringsScope(translatorFor(QStringLiteral("en")), &window_);
        new ui::ToastHost(&window_);
        layout_ = new QVBoxLayout(&window_);
        window_.resize(720, 900);
        window_.show();
    }
    // sources_ holds a share of the cache, so it is emptied first; then the cache goes, and only
    // then is the database under it closed. The folder with the database file is removed last,
    // because dir_ is the first member.
    ~PreviewJourneyTest() override {
        sources_ = {};
        cache_.reset();
        runTask(db_.close());
    }

    // Wires the real StatementService to the test's account, settings and monitor. The build
    // function shares ownership of the service, so it lives as long as a screen holds the inputs.
    // The raw client pointer stays valid because window_, with its screens, is destroyed before
    // ana_.
    StatementPreviewInputs previewInputs() {
        api::ApiClient* client = ana_->client.get();
        auto service = std::make_shared<StatementService>(
            client->config, [client](QString url) { return client->download(std::move(url)); }, repository_,
            [this] { return monitor_.isOnline(); }, [] { return QDateTime::currentDateTimeUtc(); });
        StatementPreviewInputs inputs;
        inputs.build = [service](StatementJob job, std::shared_ptr<const l10n::Translator> translator) {
            return service->build(std::move(job), std::move(translator));
        };
        const QString savePath = dir_.filePath(QStringLiteral("saved.pdf"));
        // Only the dialog is replaced: it notes the proposed name and answers with a fixed path.
        // Writing the file is left to the platform class.
        auto files = std::make_shared<platform::DeviceReceiptFiles>(
            nullptr, platform::DeviceReceiptFiles::OpenFile(),
            [this, savePath](QString proposed) -> QCoro::Task<std::optional<QString>> {
                proposedSave_ = proposed;
                return core::ready(std::optional<QString>(savePath));
            });
        inputs.save = [files](QByteArray bytes, QString name) {
            return files->save(std::move(bytes), QStringLiteral("application/pdf"), std::move(name));
        };
        inputs.print = [](QByteArray, QString) { return core::ready(false); };
        return inputs;
    }

    // Opens the friend's statement the way the pill does and waits until it is shown.
    StatementPreviewScreen* openStatement() {
        // On the first call this deletes a null pointer, which does nothing. Later the old page
        // goes before the new one is made, so pointers from an earlier call must not be used
        // again.
        delete screen_;
        auto job = friendStatementJob(
            sources_, FriendStatementRequest{friendId_, QStringLiteral("Bo"), StatementFilter::all});
        screen_ = new StatementPreviewScreen(
            job, previewInputs(), false, [] {}, &window_);
        layout_->addWidget(screen_);
        screen_->show();
        // An EXPECT, because an ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(waitUntil([this] { return !screen_->state().loading; }, std::chrono::seconds(60)));
        return screen_;
    }

    // The monitor follows the link with a delay, so this waits until it agrees. A statement opened
    // sooner could still take the other path.
    void setOnline(bool online) {
        link_.setUp(online);
        ASSERT_TRUE(waitUntil([&] { return monitor_.isOnline() == online; }));
    }

    // The order of these members matters. The database needs the folder, the monitor the link, and
    // the cache both the database and the monitor; destruction runs the other way round.
    QTemporaryDir dir_;
    data::TobrixDatabase db_;
    data::FakeNetworkLink link_;
    data::OnlineMonitor monitor_;
    std::shared_ptr<data::QueryClient> cache_;
    test::ServerProcess server_;
    std::unique_ptr<PreviewAccount> ana_;
    std::unique_ptr<PreviewAccount> bo_;
    QString friendId_;
    std::shared_ptr<PdfSettingsRepository> repository_;
    StatementSources sources_;
    QWidget window_;
    QVBoxLayout* layout_;
    StatementPreviewScreen* screen_ = nullptr;
    QString proposedSave_;
};

QImage firstPage(const QByteArray& pdf) {
    // The buffer is declared before the document that reads from it, so it is destroyed after it.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // At 210 by 297 pixels an A4 page has one pixel per millimetre.
    return document.render(0, QSize(210, 297)).convertToFormat(QImage::Format_RGB32);
}

// The steps build on each other: the offline copy needs the friend in the cache, and the last
// statement needs the letterhead from the step before.
TEST_F(PreviewJourneyTest, OnlineThenOfflineThenSavedThenUnderANewLetterhead) {
    // Online: the server's copy, no chip.
    openStatement();
    ASSERT_TRUE(screen_->state().result.has_value());
    EXPECT_FALSE(screen_->state().result->offline);
    // The chip exists in both cases and is only hidden here. isVisibleTo asks about hiding up to
    // the window, whether or not that is on a screen.
    EXPECT_FALSE(screen_->findChild<QWidget*>(QStringLiteral("preview-offline-chip"))->isVisibleTo(&window_));

    // The friend screen has put the detail in the cache; then the connection goes.
    runTask(cache_->read(people::friendQuery(*ana_->api, friendId_)));
    // The read above has to be finished by now, since nothing more can be fetched once the link is
    // down.
    setOnline(false);
    openStatement();
    ASSERT_TRUE(screen_->state().result.has_value());
    EXPECT_TRUE(screen_->state().result->offline);
    EXPECT_TRUE(screen_->findChild<QWidget*>(QStringLiteral("preview-offline-chip"))->isVisibleTo(&window_));
    // Kept as the picture before the letterhead, for the comparison at the end.
    const QImage plain = firstPage(screen_->state().result->bytes);

    screen_->save();
    // Saving runs on after save() returns; the file is complete once busy is cleared.
    ASSERT_TRUE(waitUntil([this] { return !screen_->state().busy; }));
    QFile saved(dir_.filePath(QStringLiteral("saved.pdf")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("%PDF"));
    EXPECT_TRUE(proposedSave_.endsWith(QStringLiteral("tobrix-Bo.pdf"))) << proposedSave_.toStdString();

    // Back online, a letterhead dropped on the letterhead screen goes to the server.
    setOnline(true);
    auto notifier = std::make_shared<PdfSettingsNotifier>(repository_);
    LetterheadScreenInputs inputs;
    inputs.panel.services.repository = repository_;
    inputs.panel.services.heic = std::make_shared<JourneyHeic>();
    inputs.panel.services.pdf = std::make_shared<platform::PrintingPdfPlatform>();
    // This shared pointer points at the settings inside the notifier but owns the notifier, so the
    // value cannot disappear while the panel watches it.
    inputs.panel.settings =
        std::shared_ptr<const platform::Watched<PdfSettings>>(notifier, &notifier->settings());
    // A fixed value, not tied to the monitor.
    inputs.panel.online = std::make_shared<platform::Watched<bool>>(true);
    auto* letterheads = new LetterheadScreen(inputs, &window_);
    // One plain colour over the whole page, so a single pixel tells whether the letterhead was
    // drawn.
    QImage head(420, 594, QImage::Format_RGB32);
    head.fill(QColor(200, 30, 30));
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    head.save(&out, "PNG");
    // A dropped file is handed over as a name and a function that reads it. The function holds its
    // own copy of the bytes.
    letterheads->drop(
        {platform::DroppedFile{QStringLiteral("head.png"), [png] { return core::ready(QByteArray(png)); }}});
    ASSERT_TRUE(waitUntil([this] { return repository_->current().background.has_value(); },
                          std::chrono::seconds(60)));
    // A fresh object asks the server itself, so the answer cannot come from the repository's own
    // state.
    TobrixPdfSettingsApi serverSettings(ana_->api);
    EXPECT_TRUE(runTask(serverSettings.background()).has_value());
    delete letterheads;

    // The next offline statement is drawn on it.
    setOnline(false);
    openStatement();
    ASSERT_TRUE(screen_->state().result.has_value());
    EXPECT_TRUE(screen_->state().result->offline);
    const QImage onLetterhead = firstPage(screen_->state().result->bytes);
    // Three millimetres in from the corner, where the statement has no text. The limits leave room
    // around the fill's 200, 30, 30 for small colour shifts.
    const QColor corner = onLetterhead.pixelColor(3, 3);
    EXPECT_GT(corner.red(), 150);
    EXPECT_LT(corner.green(), 80);
    // Green tells the two apart: 255 on white paper, 30 on the letterhead.
    EXPECT_GT(plain.pixelColor(3, 3).green(), 200);  // white before
}

}  // namespace
