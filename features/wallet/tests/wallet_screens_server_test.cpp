// The wallet sheets and the wallet list in a window, against the real stand-in server over
// loopback: the user's outbox, query cache and writes over a real database file.

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "core/src/util/async.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "data/src/outbox/pending_rows.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "data/src/query/query_key.h"
#include "data/src/sync/sync_coordinator.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/dashboard/public/trend_line.h"
#include "features/expense/public/text_controller.h"
#include "features/invite/public/invite_sheet.h"
#include "features/offline/public/offline.h"
#include "features/statement/public/statement_service.h"
#include "features/wallet/public/wallet_detail_screen.h"
#include "features/wallet/public/wallet_model.h"
#include "features/wallet/public/wallet_providers.h"
#include "features/wallet/public/wallet_queries.h"
#include "features/wallet/public/wallet_screen.h"
#include "features/wallet/public/wallet_tx_form.h"
#include "features/wallet/src/state/wallet_detail_state.h"
#include "features/wallet/src/state/wallet_screen_state.h"
#include "features/wallet/src/ui/wallet_sheet_views.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/engine/bidi.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/clickable.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/small_components.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::wallet;
using test::runTask;
using test::waitUntil;
namespace shots = tobrix::ui::shots;

namespace {

using WalletAccount = data::testsupport::ServerAccount;
using WalletSession = data::testsupport::SignedInSession;

// The account as the wallet screens see it: it has chosen its currencies.
std::unique_ptr<WalletAccount> walletSignUp(const QString& origin, const QString& name) {
    // The user is shared as const, so it is replaced by a copy with the currencies and not changed
    // in place. This happens before the account is signed in to the stores, so the session starts
    // with the full user. The order "EUR,USD" is the one the currency choices of the entry sheet
    // are compared with.
    auto account = data::testsupport::signUp(origin, name);
    account->user = std::make_shared<const api::AuthUser>(account->user->withCurrencies("EUR,USD"));
    return account;
}

// One translator is built on the first call and shared by the whole run. The fixture's own
// strings_ and the scope of the window both use it, so a toast can be compared with the text the
// test looks up.
std::shared_ptr<const l10n::Translator> walletEnglish() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// Ana on the real stand-in server. Her side of the app (outbox, query cache, writes) keeps its data
// in a real database file; the sheets and the screen open in a window with her texts and toasts.
class WalletScreensServerTest : public ::testing::Test {
  protected:
    // The order matters. The server must run before anyone can sign up at its origin, and signing
    // in must come before the next lines, which dereference the session and the outbox held by
    // stores_.
    WalletScreensServerTest() : strings_(walletEnglish()) {
        server_.start();
        ana_ = walletSignUp(server_.origin(), QStringLiteral("Ana"));
        stores_.signIn(*ana_);
        items_ = std::make_unique<offline::OutboxItems>(*session_, *outbox_);
        // The container takes shared pointers, but the cache belongs to stores_ and the api to
        // ana_. The empty deleters keep the container from deleting what it does not own; with the
        // default deleter both would be destroyed twice.
        container_ =
            std::make_unique<platform::ProviderContainer>(std::vector<platform::ProviderContainer::Override>{
                platform::ProviderContainer::overrideWith(
                    data::queryClientProvider, std::shared_ptr<data::QueryClient>(&cache_, [](auto*) {})),
                platform::ProviderContainer::overrideWith(
                    data::apiProvider, std::shared_ptr<api::TobrixApi>(ana_->api.get(), [](auto*) {}))});
        // The services hold plain pointers to members of this fixture, so a sheet or screen that
        // uses them depends on the fixture being alive. Tests for a second account copy this
        // bundle and swap the parts that belong to a person.
        services_.container = container_.get();
        services_.outbox = outbox_.get();
        services_.online = &online_.value();
        services_.clock = &core::SystemClock::instance();
        services_.session = session_.get();
        services_.prefs = std::make_shared<platform::MemoryPreferencesStore>();
        services_.drafts = std::make_shared<ui::FormDraftStore>();
        // A write reports what it changed as a cache event, and applying it here is how the cache
        // learns of a change made through the sheets and screens. Requests sent with the client
        // directly take another way and leave the cache as it was.
        services_.writes = std::make_shared<WalletWrites>(
            *ana_->api, [this](data::CacheEvent event) { return cache_.apply(event); });

        window_.resize(720, 800);
        new l10n::StringsScope(walletEnglish(), &window_);
        page_ = new QWidget(&window_);
        page_->resize(window_.size());
        new ui::ToastHost(&window_, &toasts_);
        window_.show();
    }
    ~WalletScreensServerTest() override {
        // The coordinator was built over the session, the outbox and the cache, so it goes before
        // the stores they live in are closed.
        sync_.reset();
        stores_.close();
    }

    void setOnline(bool online) { stores_.setOnline(online); }

    // Entries queued offline are sent through this coordinator. Tests that look at queued rows
    // first read them and then call this, and after that go online.
    void startSync() {
        sync_ = std::make_unique<data::SyncCoordinator>(monitor_, *session_, *outbox_, cache_);
        sync_->start();
    }

    QList<data::OutboxItem> rows() { return stores_.rows(); }

    // Sends the request straight to the server, past the outbox, the writes and the cache. A list
    // that is already cached does not hear of the wallet, so tests create their wallets before
    // they load a screen, or refresh afterwards. The amounts are in cents, and a starting amount
    // becomes a stored entry of its own.
    void createWallet(const QString& id, const QString& name, const QString& kind,
                      std::optional<qint64> target = std::nullopt, std::optional<qint64> start = std::nullopt,
                      const QString& currency = QStringLiteral("EUR")) {
        runTask(ana_->client->request(QStringLiteral("POST"), QStringLiteral("/wallets"),
                                      {.body = api::WalletCreate({.id = id,
                                                                  .name = name,
                                                                  .kind = kind,
                                                                  .currency = currency,
                                                                  .targetAmountCents = target,
                                                                  .startingAmountCents = start})
                                                   .toJson()}));
    }

    // Asks the server and not the cache, so it tells what is really stored, whatever a screen
    // shows at the moment.
    api::WalletDetail detailOf(const QString& id) { return runTask(ana_->api->walletDetail(id)); }

    // The newest visible widget of that kind in the window, once it is there; never `other`.
    template <typename Body>
    Body* waitFor(const QPointer<Body>& other = {}) {
        // The loop runs on after a match, so the last fitting widget in the order of findChildren
        // is returned. Closed sheets can still be in the tree, which is why a test that opens a
        // second sheet passes the first body as `other`. When the wait runs out the result is
        // null, so callers assert it before use.
        Body* found = nullptr;
        waitUntil([&] {
            for (Body* body : window_.findChildren<Body*>()) {
                if (body != other.data() && body->isVisible()) {
                    found = body;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // Waits until no visible widget of this kind sits in a sheet; one outside a sheet does not
    // count. It gives false when the wait runs out. If nothing is open it succeeds at once, so a
    // test that wants to show that no sheet appears has to wait a little before asking.
    template <typename Body>
    bool gone() {
        return waitUntil([&] {
            for (Body* body : window_.findChildren<Body*>()) {
                if (body->isVisible() && ui::AdaptiveSheetScope::maybeOf(body)) {
                    return false;
                }
            }
            return true;
        });
    }

    // The footer of the sheet the body sits in (closed sheets may linger a while).
    template <typename Footer, typename Body>
    static Footer* footerOf(Body* body) {
        // A null body, or one outside a sheet, gives null and not a crash. The search starts at
        // the body's own sheet, so the footer of another sheet that is still closing is not picked
        // up.
        ui::AdaptiveSheet* sheet = body ? ui::AdaptiveSheetScope::maybeOf(body) : nullptr;
        return sheet ? sheet->findChild<Footer*>() : nullptr;
    }

    QString toastText() const { return toasts_.current() ? toasts_.current()->text : QString(); }
    // Without a toast this reads info, so a wait for an error cannot succeed before an error toast
    // is really shown.
    ui::ToastKind toastKind() const {
        return toasts_.current() ? toasts_.current()->kind : ui::ToastKind::info;
    }

    // Opening a wallet is recorded in opened_ and does not navigate, so tests can count how often
    // it was asked for. The ghost rows are those of the key of the wallet list; a detail page gets
    // its own for its wallet's key.
    WalletScreenInputs screenInputs() {
        WalletScreenInputs inputs;
        inputs.services = services_;
        inputs.ghosts = std::make_shared<offline::GhostRows>(*items_, data::QueryKeys::wallets());
        inputs.editors = {walletTxOutboxEditor(*container_)};
        inputs.openWallet = [this](const QString& id) { opened_.append(id); };
        return inputs;
    }

    l10n::Strings strings_;
    test::ServerProcess server_;
    std::unique_ptr<WalletAccount> ana_;
    data::testsupport::LocalStores stores_;
    // These references are short names for parts of stores_, which therefore has to be declared
    // before them. The session and the outbox are bound as references to their unique_ptr, not to
    // the objects, so they show what signing in puts there later.
    QTemporaryDir& dir_ = stores_.dir;
    data::QueryClient& cache_ = stores_.cache;
    data::IsOnline& online_ = stores_.online;
    data::OnlineMonitor& monitor_ = stores_.monitor;
    std::unique_ptr<data::testsupport::SignedInSession>& session_ = stores_.session;
    std::unique_ptr<data::Outbox>& outbox_ = stores_.outbox;
    std::unique_ptr<offline::OutboxItems> items_;
    std::unique_ptr<data::SyncCoordinator> sync_;
    std::unique_ptr<platform::ProviderContainer> container_;
    WalletSheetServices services_;
    // Stands before window_ on purpose: members are destroyed in reverse order, so the window and
    // the toast host in it go while this controller still exists.
    ui::ToastController toasts_;
    QWidget window_;
    QWidget* page_ = nullptr;
    QStringList opened_;
};

}  // namespace

// Online, a personal wallet with a starting amount is created once however often the button is
// pressed, the app moves to it once the service has it, and it carries that balance.
TEST_F(WalletScreensServerTest, APersonalWalletCreatedOnlineOpensWithItsStartingBalance) {
    auto* screen = new WalletScreen(screenInputs(), page_);
    screen->resize(page_->size());
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->state().body == WalletListBody::content; }));
    EXPECT_TRUE(screen->state().empty);
    EXPECT_TRUE(screen->scaffold()->refreshCommandEnabled());
    // The command follows the connection directly, so it is checked right after the switch without
    // waiting.
    setOnline(false);
    EXPECT_FALSE(screen->scaffold()->refreshCommandEnabled());
    setOnline(true);

    screen->newWalletButton()->activate();
    NewWalletBody* body = waitFor<NewWalletBody>();
    ASSERT_NE(body, nullptr);
    auto* footer = footerOf<NewWalletFooter>(body);
    ASSERT_NE(footer, nullptr);
    EXPECT_FALSE(footer->button()->button()->isButtonActive());
    QTest::keyClicks(body->nameField()->editor(), "Pocket money");
    QTest::keyClicks(body->amountField()->field()->editor(), "25");
    // Switching the kind makes a new field that keeps the text.
    body->savings()->activate();
    // The object name ends in the savings flag, so the name proves that the field was really
    // exchanged. As the old field is replaced, the test asks the body for it again each time and
    // keeps no pointer.
    ASSERT_NE(body->findChild<ui::AmountField*>("wallet-amount-true"), nullptr);
    EXPECT_EQ(body->amountField()->text(), "25");
    body->personal()->activate();
    EXPECT_EQ(body->amountField()->objectName(), "wallet-amount-false");
    EXPECT_EQ(body->amountField()->text(), "25");
    ASSERT_TRUE(footer->button()->button()->isButtonActive());

    // The first press may close the sheet and delete the footer, so the second goes through a
    // QPointer, which is null by then. Two presses in a row are the case under test: they must
    // create one wallet.
    const QPointer<NewWalletFooter> press = footer;
    press->press();
    if (press) {
        press->press();
    }
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.walletCreated(); }))
        << toastText().toStdString();
    ASSERT_TRUE(gone<NewWalletBody>());
    ASSERT_TRUE(waitUntil([&] { return opened_.size() == 1; }));
    const QString id = opened_.first();
    EXPECT_EQ(detailOf(id).wallet().kind(), "personal");
    // "25" was typed in whole units and is stored as 2500 cents.
    EXPECT_EQ(detailOf(id).balanceCents(), 2500);

    // The list hears of the creation and shows the wallet with its balance.
    ASSERT_TRUE(waitUntil([&] { return screen->cardOf(id) != nullptr; }));
    ASSERT_EQ(screen->state().totals.size(), 1);
    EXPECT_EQ(screen->state().totals.first().cents(), 2500);
    // Sent online, the creation leaves nothing waiting in the outbox.
    EXPECT_TRUE(rows().isEmpty());
    // Asked once more at the end, when a second creation would have had time to open its wallet
    // too.
    EXPECT_EQ(opened_.size(), 1);
}

// Offline a creation waits as a queued card above the empty state; nothing opens, and the
// wallet reaches the service when the connection returns.
TEST_F(WalletScreensServerTest, AWalletCreatedOfflineWaitsAndIsSentLater) {
    auto* screen = new WalletScreen(screenInputs(), page_);
    screen->resize(page_->size());
    screen->show();
    // The list is loaded while there is still a connection, so the empty state seen later is a
    // real answer and not a failed load.
    ASSERT_TRUE(waitUntil([&] { return screen->state().body == WalletListBody::content; }));
    setOnline(false);
    // The task is spawned and not run to its end, because the sheet stays open until the test has
    // filled it in; waiting for it here would never reach the next line.
    core::spawn(showNewWalletSheet(page_, services_, [this](const QString& id) { opened_.append(id); }));
    NewWalletBody* body = waitFor<NewWalletBody>();
    ASSERT_NE(body, nullptr);
    body->form()->name().setText("Jar");
    body->form()->setSavings(true);
    // A text that is no amount keeps the button inactive, and the footer shows the reason.
    body->form()->amount().setText("abc");
    auto* footer = footerOf<NewWalletFooter>(body);
    EXPECT_FALSE(footer->button()->button()->isButtonActive());
    EXPECT_TRUE(footer->button()->reasonShown());
    body->form()->amount().setText("300");
    footer->press();
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaOfflineQueued(); }))
        << toastText().toStdString();
    ASSERT_TRUE(gone<NewWalletBody>());

    ASSERT_TRUE(waitUntil([&] { return screen->state().showGhosts; }));
    EXPECT_TRUE(screen->state().empty);
    const QList<data::OutboxItem> queued = rows();
    ASSERT_EQ(queued.size(), 1);
    // For a savings wallet the one amount field means the target: "300" becomes a target of 30000
    // cents, and the starting amount is sent as null. For a personal wallet the same field gives
    // the starting balance.
    EXPECT_EQ(queued.first().request.body()["targetAmountCents"], 30000);
    EXPECT_TRUE(queued.first().request.body()["startingAmountCents"].is_null());
    // The waiting card is named after the id of the request. The same id is the wallet's id on the
    // server later, so nothing has to be renamed once it is sent.
    EXPECT_NE(screen->findChild<QWidget*>("ghost-" + queued.first().request.id()), nullptr);

    // Started after the queued row has been read, since sending removes it.
    startSync();
    setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }));
    EXPECT_EQ(detailOf(queued.first().request.id()).wallet().targetAmountCents(), 30000);
    // Both flags are awaited together, because the queued card has to go and the stored wallet has
    // to appear before the list has settled.
    ASSERT_TRUE(waitUntil([&] { return !screen->state().empty && !screen->state().showGhosts; }));
    // Only a creation that the service has answered opens its wallet, so sending this one later
    // must not pull the user away from where they are.
    EXPECT_TRUE(opened_.isEmpty());
}

// Money taken out offline is queued with the category "general", shows as pending in the
// wallet's list and is sent when the connection returns.
TEST_F(WalletScreensServerTest, MoneyAddedOfflineIsPendingAndSentOnReconnect) {
    // The wallet has no starting amount, so its balance at the end is exactly what this one
    // expense makes it.
    createWallet("w-home", "Home", "personal");
    setOnline(false);
    WalletTxSheetOptions options;
    options.direction = QStringLiteral("expense");
    core::spawn(showWalletTxSheet(page_, services_, false, "EUR", "w-home", options));
    QPointer<WalletTxBody> body = waitFor<WalletTxBody>();
    ASSERT_NE(body, nullptr);
    // A personal wallet with a given direction has nothing to choose: neither the direction
    // control nor the categories are built, so both getters are null.
    EXPECT_EQ(body->direction(), nullptr);
    EXPECT_EQ(body->categories(), nullptr);
    EXPECT_EQ(body->currencyChoices(), (QStringList{"EUR", "USD"}));
    auto* footer = footerOf<WalletTxFooter>(body.data());
    EXPECT_EQ(footer->state().label, strings_.walletTakeMoney());
    // With no amount typed the footer is disabled and says that one is required, not that the
    // connection is missing, because a new entry can be made offline.
    EXPECT_FALSE(footer->state().enabled);
    EXPECT_EQ(footer->state().reason, strings_.commonRequired());

    QTest::keyClicks(body->amountField()->field()->editor(), "12.5");
    body->form()->setCategory(QStringLiteral("food"));  // a personal wallet sends "general" whatever
    // Pressed twice through a guarded pointer, as the first press may take the footer away. The
    // single row checked below shows that the second press queued nothing.
    const QPointer<WalletTxFooter> press = footer;
    press->press();
    if (press) {
        press->press();
    }
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaOfflineQueued(); }))
        << toastText().toStdString();
    ASSERT_TRUE(gone<WalletTxBody>());
    const QList<data::OutboxItem> queued = rows();
    ASSERT_EQ(queued.size(), 1);
    const core::Json& sent = queued.first().request.body();
    EXPECT_EQ(sent["category"], "general");
    EXPECT_EQ(sent["direction"], "expense");
    // "12.5" is read as 12 units and 50 hundredths, so 1250 cents are sent.
    EXPECT_EQ(sent["amountCents"], 1250);
    // The last choice is remembered for the wallet.
    ASSERT_TRUE(waitUntil([&] { return lastWalletTx(*services_.prefs, "w-home").has_value(); }));
    // The choice is stored under the wallet's id as direction and currency, without the amount.
    // The wait before it is needed because storing goes on after the sheet has closed.
    EXPECT_EQ(*lastWalletTx(*services_.prefs, "w-home"), (LastWalletTx{"expense", "EUR"}));

    // Pending in the wallet's own list.
    const QList<data::GhostEntry> pending = data::ghostsFor(data::QueryKeys::wallet("w-home"), queued);
    // ghostsFor picks from the queued rows those that concern the given key, so this one row
    // answers for the wallet it belongs to.
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().amountCents, 1250);

    startSync();
    setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }));
    const api::WalletDetail detail = detailOf("w-home");
    ASSERT_EQ(detail.transactions().size(), 1);
    EXPECT_EQ(detail.transactions().first().amountCents(), 1250);
    // Nothing was there before and 12.50 was taken out, so the balance is -1250 cents; a wallet
    // may go below zero.
    EXPECT_EQ(detail.balanceCents(), -1250);
}

// A queued entry reopened from the outbox is corrected under its own id; once sent, a correction
// changes nothing and says the entry was already sent.
TEST_F(WalletScreensServerTest, AQueuedEntryIsCorrectedUntilItIsSent) {
    createWallet("w-jar", "Jar", "savings_group", 100000);
    // The list is cached, so the editor knows the wallet's kind without fetching.
    platform::Subscription watch = walletsProvider(*container_, &window_, [](const auto&) {});
    // peek looks at what the cache holds and fetches nothing itself, so it is the subscription
    // above that brings the list in. This has to happen before the connection is cut.
    ASSERT_TRUE(waitUntil([&] { return cache_.peek(walletsQuery(*ana_->api)).hasData; }));
    setOnline(false);
    core::spawn(showWalletTxSheet(page_, services_, true, "EUR", "w-jar"));
    QPointer<WalletTxBody> body = waitFor<WalletTxBody>();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->direction(), nullptr);
    ASSERT_NE(body->categories(), nullptr);
    // The second segment is the expense. A savings wallet opens on income, so the change proves
    // that the control reaches the form.
    body->direction()->segments()[1]->activate();
    EXPECT_EQ(body->form()->direction(), "expense");
    body->form()->setCategory(QStringLiteral("food"));
    body->form()->amount().setText("4");
    footerOf<WalletTxFooter>(body.data())->press();
    ASSERT_TRUE(gone<WalletTxBody>());
    ASSERT_EQ(rows().size(), 1);
    // A copy, because it is used twice: first while its row still waits, and again after sending,
    // when the outbox has no such row any more.
    const data::OutboxItem item = rows().first();

    // The closed sheet's body may linger, so it is remembered and passed to waitFor, which would
    // otherwise be free to return it.
    QPointer<WalletTxBody> previous = body;
    core::spawn(editQueuedWalletTx(page_, services_, item));
    body = waitFor<WalletTxBody>(previous);
    ASSERT_NE(body, nullptr);
    previous = body;
    EXPECT_EQ(body->form()->direction(), "expense");
    EXPECT_EQ(body->form()->category(), QStringLiteral("food"));
    // "4" was typed, but the field shows "4.00": the text is built from the 400 cents in the
    // queued request and not from what was typed.
    EXPECT_EQ(body->form()->amount().text(), "4.00");
    // A correction starts from its own values and offers no draft.
    EXPECT_FALSE(body->offer());
    body->form()->amount().setText("7");
    footerOf<WalletTxFooter>(body.data())->press();
    // The list is tested for being empty before first() is used, because first() on an empty list
    // is not allowed and the row may be missing for a moment while it is replaced.
    ASSERT_TRUE(
        waitUntil([&] { return !rows().isEmpty() && rows().first().request.body()["amountCents"] == 700; }));
    ASSERT_EQ(rows().size(), 1);
    // Same id and still one row: the correction replaced the waiting entry. With a new id the
    // server would later store two entries.
    EXPECT_EQ(rows().first().request.id(), item.request.id());
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaOfflineQueued(); }));

    startSync();
    setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }));
    // Clears the toast of the earlier save before the next sheet is opened.
    toasts_.dismiss();
    core::spawn(editQueuedWalletTx(page_, services_, item));
    body = waitFor<WalletTxBody>(previous);
    ASSERT_NE(body, nullptr);
    body->form()->amount().setText("9");
    footerOf<WalletTxFooter>(body.data())->press();
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaAlreadySent(); }));
    EXPECT_TRUE(rows().isEmpty());
    const api::WalletDetail detail = detailOf("w-jar");
    ASSERT_EQ(detail.transactions().size(), 1);
    // The amount is still the 700 cents that were sent. The 900 of the late correction reached
    // neither the server nor the outbox.
    EXPECT_EQ(detail.transactions().first().amountCents(), 700);
}

// An edit goes straight to the service and needs the connection; a refused one keeps the sheet
// open with the user's values.
TEST_F(WalletScreensServerTest, EditingAStoredEntryOnline) {
    createWallet("w-edit", "Edit", "personal");
    // Stored directly on the server, so that there is an entry to edit that did not pass through
    // the outbox. Its currency is deliberately none of the user's two.
    runTask(ana_->client->request(QStringLiteral("POST"), QStringLiteral("/wallets/w-edit/transactions"),
                                  {.body = api::WalletTxCreate({.id = "t-1",
                                                                .walletId = "w-edit",
                                                                .direction = "income",
                                                                .amountCents = 1000,
                                                                .currency = "GBP",
                                                                .category = "general",
                                                                .note = QStringLiteral("gift"),
                                                                .occurredAt = "2026-02-27T09:00:00.000Z"})
                                               .toJson()}));
    const api::WalletTx stored = detailOf("w-edit").transactions().first();
    WalletTxSheetOptions options;
    options.editing = stored;
    core::spawn(showWalletTxSheet(page_, services_, false, "EUR", "w-edit", options));
    QPointer<WalletTxBody> body = waitFor<WalletTxBody>();
    ASSERT_NE(body, nullptr);
    // Quick amounts belong to new entries; an edit has an amount already.
    EXPECT_EQ(body->quickAmounts(), nullptr);
    // The entry's own currency is not the user's: it comes first.
    EXPECT_EQ(body->currencyChoices(), (QStringList{"GBP", "EUR", "USD"}));
    auto* footer = footerOf<WalletTxFooter>(body.data());
    EXPECT_EQ(footer->state().label, strings_.commonSave());
    setOnline(false);
    // Unlike a new entry, an edit is not queued, so without a connection the button is off and
    // gives that as its reason.
    EXPECT_FALSE(footer->state().enabled);
    EXPECT_EQ(footer->state().reason, strings_.commonNeedsInternet());
    setOnline(true);
    ASSERT_TRUE(footer->state().enabled);
    body->form()->amount().setText("15");
    // A note of blanks alone is sent as no note, which is how the stored "gift" is removed; see
    // the check of the note below.
    body->form()->note().setText(" ");
    footer->press();
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.walletTransactionUpdated(); }));
    ASSERT_TRUE(gone<WalletTxBody>());
    const api::WalletTx edited = detailOf("w-edit").transactions().first();
    EXPECT_EQ(edited.amountCents(), 1500);
    EXPECT_EQ(edited.direction(), "income");
    EXPECT_FALSE(edited.note().has_value());
    // Only the day is compared. The sheet edits the entry without moving it to another day, and
    // the time of day is left open by this test.
    EXPECT_EQ(edited.occurredAt().left(10), "2026-02-27");

    // A refused edit: the entry is gone on the service.
    QPointer<WalletTxBody> previous = body;
    WalletTxSheetOptions missing;
    // An id the server does not know, built by hand, so the sheet opens normally and the refusal
    // comes when it is saved.
    missing.editing = api::WalletTx({.id = "t-missing",
                                     .userId = ana_->id,
                                     .direction = "expense",
                                     .amountCents = 100,
                                     .currency = "EUR",
                                     .category = "general",
                                     .note = std::nullopt,
                                     .occurredAt = "2026-02-27T09:00:00.000Z",
                                     .archived = std::nullopt});
    core::spawn(showWalletTxSheet(page_, services_, false, "EUR", "w-edit", missing));
    body = waitFor<WalletTxBody>(previous);
    ASSERT_NE(body, nullptr);
    body->form()->amount().setText("11");
    footerOf<WalletTxFooter>(body.data())->press();
    // The success toast of the first edit may still be showing, so the wait asks for the kind as
    // well as for a text.
    ASSERT_TRUE(waitUntil([&] { return toastKind() == ui::ToastKind::error && !toastText().isEmpty(); }));
    // Saving has ended although the sheet is still open, so the user can correct the values and
    // press again.
    EXPECT_FALSE(body->form()->saving());
    EXPECT_TRUE(body->isVisible());
    EXPECT_EQ(body->amountField()->text(), "11");
}

// A fresh sheet closed with an amount keeps it as the draft of its wallet only.
TEST_F(WalletScreensServerTest, DraftsAreOfferedForTheSameWallet) {
    core::spawn(
        showWalletTxSheet(page_, services_, false, "EUR", "w-a", {.direction = QStringLiteral("income")}));
    QPointer<WalletTxBody> body = waitFor<WalletTxBody>();
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->offer());
    body->form()->amount().setText("42");
    // Closes the sheet without a result, as a dismissal does, so what was typed is not saved as an
    // entry.
    ui::AdaptiveSheetScope::maybeOf(body)->closeNow(std::nullopt);
    ASSERT_TRUE(gone<WalletTxBody>());
    // The body settles the draft as it goes.
    ASSERT_TRUE(waitUntil([&] { return offeredWalletTxDraft(*services_.drafts, "w-a").has_value(); }));

    QPointer<WalletTxBody> previous = body;
    core::spawn(
        showWalletTxSheet(page_, services_, false, "EUR", "w-b", {.direction = QStringLiteral("income")}));
    body = waitFor<WalletTxBody>(previous);
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->offer());
    // This sheet is closed without an amount. It must not replace the draft of the other wallet,
    // since one key holds the draft and the next sheet still expects it.
    ui::AdaptiveSheetScope::maybeOf(body)->closeNow(std::nullopt);
    ASSERT_TRUE(gone<WalletTxBody>());

    previous = body;
    core::spawn(
        showWalletTxSheet(page_, services_, false, "EUR", "w-a", {.direction = QStringLiteral("income")}));
    body = waitFor<WalletTxBody>(previous);
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->offer());
    body->continueDraft();
    EXPECT_EQ(body->form()->amount().text(), "42");
    EXPECT_EQ(body->amountField()->text(), "42");
    // Continuing takes the draft out of the store as it goes into the form, so it cannot be
    // offered a second time.
    EXPECT_FALSE(services_.drafts->contains(kWalletTxDraftKey));
    // Saving leaves no draft behind.
    footerOf<WalletTxFooter>(body.data())->press();
    ASSERT_TRUE(gone<WalletTxBody>());
    EXPECT_FALSE(services_.drafts->contains(kWalletTxDraftKey));
}

// The list: a tap selects on wide windows and opens the page on narrow ones; archiving offers
// one undo; offline the archive entry waits for the connection; "?new=1" opens the sheet once.
TEST_F(WalletScreensServerTest, TheWalletList) {
    createWallet("w-1", "Groceries", "personal", std::nullopt, 10000);
    // The savings wallet has a target but holds nothing yet, which matters for the totals below.
    createWallet("w-2", "Bike", "savings_group", 40000, std::nullopt, "USD");
    QString location = QStringLiteral("/wallet?new=1");
    WalletScreenInputs inputs = screenInputs();
    int detailPanes = 0;
    // The pane builder only counts its calls and returns no widget, so the list can be tested
    // without a detail page.
    inputs.detailPane = [&detailPanes](const QString&, QWidget*) -> QWidget* {
        ++detailPanes;
        return nullptr;
    };
    // Reading the flag also removes it, as a screen that takes it from its address would. A second
    // question therefore answers false, which keeps the sheet from opening again.
    inputs.takeNewFlag = [&location] {
        if (!location.contains("new=1")) {
            return false;
        }
        location = QStringLiteral("/wallet");
        return true;
    };
    window_.resize(1000, 800);
    page_->resize(window_.size());
    auto* screen = new WalletScreen(inputs, page_);
    screen->resize(page_->size());
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->state().body == WalletListBody::content; }));

    // The flag opened the sheet once and left the location without it.
    const QPointer<NewWalletBody> sheet = waitFor<NewWalletBody>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(location, "/wallet");
    ui::AdaptiveSheetScope::maybeOf(sheet)->closeNow(std::nullopt);
    ASSERT_TRUE(gone<NewWalletBody>());
    screen->checkNewFlag();
    // Gives a sheet opened by mistake time to appear, because gone() would be satisfied at once.
    QTest::qWait(50);
    EXPECT_TRUE(gone<NewWalletBody>());

    ASSERT_EQ(screen->state().rows.size(), 2);
    // Two wallets but one total: the dollar wallet is empty and adds no line of its own, so only
    // the euros are shown.
    ASSERT_EQ(screen->state().totals.size(), 1);
    EXPECT_EQ(screen->state().totals.first().currency(), "EUR");
    EXPECT_FALSE(screen->state().showSwitch);

    ASSERT_NE(screen->cardOf("w-1"), nullptr);
    screen->cardOf("w-1")->activate();
    EXPECT_EQ(screen->selectedWalletId(), QStringLiteral("w-1"));
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_TRUE(screen->listDetail()->showsDetailPane());
    EXPECT_EQ(detailPanes, 1);
    // The card is looked up again after the tap, since selecting may rebuild the list and leave an
    // older pointer behind.
    ASSERT_NE(screen->cardOf("w-1"), nullptr);
    EXPECT_NE(screen->cardOf("w-1")->findChild<QWidget*>("wallet-selected"), nullptr);

    window_.resize(700, 800);
    page_->resize(window_.size());
    screen->resize(page_->size());
    ASSERT_TRUE(waitUntil([&] { return !screen->listDetail()->showsDetailPane(); }));
    screen->cardOf("w-2")->activate();
    EXPECT_EQ(opened_, QStringList{"w-2"});
    // On a narrow window a tap opens the page and leaves the selection as it was, so the wallet
    // chosen on the wide window is still selected.
    EXPECT_EQ(screen->selectedWalletId(), QStringLiteral("w-1"));

    // Archive, then undo.
    runTask(screen->archive("w-1", true));
    EXPECT_EQ(toastText(), strings_.walletArchivedToast());
    EXPECT_EQ(toasts_.current()->actionLabel, strings_.assistantUndo());
    // The switch between active and archived wallets exists only while something is archived.
    ASSERT_TRUE(waitUntil([&] { return screen->state().showSwitch; }));
    // The only active wallet holds nothing: the hero shows 0 at home.
    ASSERT_EQ(screen->state().totals.size(), 1);
    EXPECT_EQ(screen->state().totals.first().currency(), "EUR");
    EXPECT_EQ(screen->state().totals.first().cents(), 0);
    ASSERT_NE(screen->archivedSwitch(), nullptr);
    screen->archivedSwitch()->segments()[1]->activate();
    ASSERT_TRUE(waitUntil([&] { return screen->state().showingArchived; }));
    ASSERT_EQ(screen->state().rows.size(), 1);
    EXPECT_EQ(screen->state().rows.first().id(), "w-1");
    EXPECT_TRUE(detailOf("w-1").wallet().archived());
    // Calls what the toast's button calls, so the undo is tested along the path a user takes.
    toasts_.current()->onAction();
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.walletRestoredToast(); }));
    EXPECT_TRUE(toasts_.current()->actionLabel.isEmpty());
    // The last archived wallet is back: the active list shows and the switch goes.
    ASSERT_TRUE(waitUntil([&] { return !screen->state().showSwitch; }));
    EXPECT_FALSE(screen->state().showingArchived);
    // showArchived() keeps what the user picked, while the state says what is shown. With no
    // archived wallet left the two differ: the wish stays true and the active list is shown.
    EXPECT_TRUE(screen->showArchived());
    EXPECT_FALSE(detailOf("w-1").wallet().archived());

    // Offline, the menu's archive entry says why it waits.
    setOnline(false);
    // The false stands for the missing connection. The entry stays in the menu and is disabled
    // with a reason, so the user can see why it does not work.
    const QList<WalletMenuEntry> menu = walletCardMenu(screen->state().rows.first(), false, strings_);
    EXPECT_EQ(menu[1].disabledReason, strings_.commonNeedsInternet());
}

namespace {

// A page of the picture's window that opens a sheet over itself once it is shown.
shots::ContentBuilder walletSheetOver(std::function<void(QWidget*)> open) {
    return [open]() -> QWidget* {
        auto* page = new QWidget();
        // The zero timer lets the page get into its window first, as the sheet opens over that
        // window. The page is the timer's context, so nothing runs if the page is deleted before
        // its turn. `open` is copied, because one builder can make several pages.
        QTimer::singleShot(0, page, [page, open] { open(page); });
        return page;
    };
}

// The standard sizes and a window tall enough for the whole page, lists included.
QList<shots::ShotSize> walletPageSizes() {
    QList<shots::ShotSize> sizes = shots::standardSizes();
    sizes.append({QStringLiteral("long"), QSize(720, 2000)});
    return sizes;
}

// The check is that the picture was written. No pixels are compared, so a change in looks does not
// fail here.
void expectWalletPicture(const QString& sheet) {
    EXPECT_TRUE(QFile::exists(sheet)) << sheet.toStdString();
}

}  // namespace

// Every sheet and the list at the three window sizes, light and dark, English and Arabic.
TEST_F(WalletScreensServerTest, Pictures) {
    // A copy for the builders to hold by value, so that they do not reach into the fixture through
    // `this`.
    const WalletSheetServices services = services_;
    expectWalletPicture(shots::renderMatrix(
        "wallet", "wallet-tx-personal", walletSheetOver([services](QWidget* page) {
            WalletTxSheetOptions options;
            options.direction = QStringLiteral("expense");
            options.scope = {{.amountCents = 1250, .currency = "EUR", .atMs = 1, .mine = true},
                             {.amountCents = 4000, .currency = "EUR", .atMs = 2, .mine = true}};
            core::spawn(showWalletTxSheet(page, services, false, "EUR", "w-p", options));
        })));
    expectWalletPicture(
        shots::renderMatrix("wallet", "wallet-tx-savings", walletSheetOver([services](QWidget* page) {
                                core::spawn(showWalletTxSheet(page, services, true, "EUR", "w-s",
                                                              {.direction = QStringLiteral("income")}));
                                // The body does not have to exist as soon as the sheet has been
                                // asked for, so it is filled a turn later. If it is not found the
                                // picture simply shows an empty form.
                                QTimer::singleShot(0, page, [page] {
                                    if (auto* body = page->window()->findChild<WalletTxBody*>()) {
                                        body->form()->amount().setText(QStringLiteral("1234.5"));
                                        body->form()->setCategory(QStringLiteral("salary"));
                                    }
                                });
                            })));
    expectWalletPicture(shots::renderMatrix(
        "wallet", "wallet-tx-edit", walletSheetOver([services](QWidget* page) {
            WalletTxSheetOptions options;
            options.editing = api::WalletTx({.id = "t1",
                                             .userId = QStringLiteral("me"),
                                             .direction = "expense",
                                             .amountCents = 123456,
                                             .currency = "JPY",
                                             .category = "food",
                                             .note = QStringLiteral("Dinner with the neighbours"),
                                             .occurredAt = "2026-02-27T09:00:00.000Z",
                                             .archived = std::nullopt});
            core::spawn(showWalletTxSheet(page, services, true, "EUR", "w-s", options));
        })));
    expectWalletPicture(shots::renderMatrix(
        "wallet", "new-wallet", walletSheetOver([services](QWidget* page) {
            core::spawn(showNewWalletSheet(page, services, {}));
            QTimer::singleShot(0, page, [page] {
                if (auto* body = page->window()->findChild<NewWalletBody*>()) {
                    body->form()->name().setText(QStringLiteral("Summer trip to the coast"));
                    body->form()->setSavings(true);
                    body->form()->amount().setText(QStringLiteral("1500"));
                }
            });
        })));

    // The list: empty, then a queued creation, then wallets active and archived.
    auto listShot = [this](const QString& name, bool archived) {
        // The screen gets no parent here; the picture's own window takes it over. The archived
        // view is chosen before the screen is returned, so it is in place when the picture is
        // taken.
        expectWalletPicture(shots::renderMatrix("wallet", name, [this, archived]() -> QWidget* {
            auto* screen = new WalletScreen(screenInputs());
            if (archived) {
                screen->setShowArchived(true);
            }
            return screen;
        }));
    };
    // Brings the wallet list into the cache before the first picture, so that the screens find an
    // answer there and not a loading state.
    platform::Subscription watch = walletsProvider(*container_, &window_, [](const auto&) {});
    ASSERT_TRUE(waitUntil([&] { return cache_.peek(walletsQuery(*ana_->api)).hasData; }));
    listShot("wallet-list-empty", false);
    // Offline before the creation is queued, and with no coordinator started, so the entry stays
    // queued for as long as the picture needs it.
    setOnline(false);
    runTask(outbox_->enqueue(
        data::OutboxRequest::createWallet(walletCreateBody(5000, "EUR", "queued-1", "Rainy day", false))));
    ASSERT_TRUE(waitUntil([&] { return items_->items().value().size() == 1; }));
    listShot("wallet-list-queued", false);
    // Clears the queued creation before going online, so the later pictures show stored wallets
    // alone.
    runTask(outbox_->clear());
    setOnline(true);
    createWallet("w-1", "Groceries and household", "personal", std::nullopt, 12345);
    createWallet("w-2", "Bike", "savings_group", 40000, 10000, "USD");
    createWallet("w-3", QStringLiteral("صندوق العائلة للطوارئ والسفر"), "savings_group", 500000, 250000);
    createWallet("w-4", "Old flat", "personal", std::nullopt, 9900);
    runTask(ana_->api->updateWallet("w-4", api::WalletUpdate({.archived = true})));
    // The wallets above were created past the cache, so the list has to be fetched again before it
    // can be pictured.
    runTask(refreshWallets(*container_));
    listShot("wallet-list", false);
    listShot("wallet-list-archived", true);
}

namespace {

// The range controller is passed as a plain pointer and not owned. The picture tests hold theirs
// in a shared_ptr that the builders capture, so it lives as long as they may be called.
WalletDetailInputs detailInputs(const WalletSheetServices& services, WalletRangeController* range) {
    WalletDetailInputs inputs;
    inputs.services = services;
    inputs.range = range;
    return inputs;
}

}  // namespace

// One wallet on its own page and in the pane: 45 entries revealed 20 at a time, an entry archived
// and brought back with its undo, and the back link only on the page.
TEST_F(WalletScreensServerTest, TheWalletDetail) {
    createWallet("w-d", "Household", "personal", std::nullopt, 10000);
    startSync();
    // The 45 entries are queued while offline, so that they are sent together once the connection
    // is back. They run from 1 January to 14 February 2026 with amounts from 100 to 144 cents, and
    // the first of each three is income.
    setOnline(false);
    for (int i = 0; i < 45; ++i) {
        const QString day = QDate(2026, 1, 1).addDays(i).toString(Qt::ISODate);
        runTask(outbox_->enqueue(data::OutboxRequest::addWalletTx(walletTxBody(
            100 + i, std::nullopt, "EUR", day, i % 3 == 0 ? "income" : "expense",
            QStringLiteral("tx-%1").arg(i), QString(), core::SystemClock::instance(), false, "w-d"))));
    }
    setOnline(true);
    // The wait is longer than usual because 45 entries have to reach the server.
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }, std::chrono::seconds(30)));
    WalletRangeController range(services_.prefs);

    auto* screen = new WalletDetailScreen("w-d", false, detailInputs(services_, &range), page_);
    screen->resize(page_->size());
    screen->show();
    // The starting balance is an entry too, so 45 sent entries make 46 rows.
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->filtered().size() == 46; }));
    EXPECT_EQ(screen->objectName(), "screen.wallet-detail");
    EXPECT_TRUE(screen->scaffold()->showsBack());
    // Collects the number of rows after each step: 20, 40, and then 46, as the last page is not
    // full. The loop ends when the "load more" row is gone.
    std::vector<int> shown{screen->visibleRows()};
    while (screen->findChild<ui::LoadMoreRow*>("wallet-load-more")) {
        screen->showMore();
        // Lets the page rebuild, so that the search for the row in the loop's condition sees the
        // new content.
        QTest::qWait(20);
        shown.push_back(screen->visibleRows());
        // Ends the test after a few rounds should the row stay, so that the loop cannot run
        // forever.
        ASSERT_LT(shown.size(), 5u);
    }
    EXPECT_EQ(shown, (std::vector<int>{20, 40, 46}));
    // The balance trend is drawn in the accent, as the dashboard's is.
    auto* trend = screen->findChild<dashboard::TrendCanvas*>(QStringLiteral("wallet-trend"));
    ASSERT_NE(trend, nullptr);
    EXPECT_EQ(trend->painter().color(), ui::TobrixTokens::of(trend).accent);
    ASSERT_NE(screen->findChild<QWidget*>("wallet-footer"), nullptr);
    // The footer sits in the header and is wide enough for its buttons.
    ASSERT_TRUE(waitUntil([&] {
        auto* footer = screen->findChild<QWidget*>("wallet-footer");
        return footer && footer->isVisible() && footer->width() >= 88;
    })) << screen->findChild<QWidget*>("wallet-footer")->width();

    // A range change shows the first page again.
    runTask(range.choose({.range = WalletRange::year}));
    ASSERT_TRUE(
        waitUntil([&] { return screen->view() && screen->view()->choice().range == WalletRange::year; }));
    // How many entries fall into this year depends on the day of the run, so the number of rows is
    // bounded and not fixed.
    EXPECT_LE(screen->visibleRows(), 20);
    runTask(range.choose({.range = WalletRange::all}));
    ASSERT_TRUE(
        waitUntil([&] { return screen->view() && screen->view()->choice().range == WalletRange::all; }));

    // A copy, since the view is replaced when the wallet changes, and the entry is needed for
    // several steps after that.
    const api::WalletTx first = screen->view()->filtered().first();
    runTask(screen->setTxArchived(first, true));
    EXPECT_EQ(toastText(), strings_.walletTxArchived());
    ASSERT_EQ(toasts_.current()->actionLabel, strings_.assistantUndo());
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->archivedInPeriod().size() == 1; }));
    EXPECT_NE(screen->findChild<QWidget*>("wallet-archived-tx"), nullptr);
    // Opening the archived entries keeps the rows revealed so far.
    screen->showMore();
    // The range change had gone back to 20 rows, so one more page gives 40. This number is what
    // opening the archived entries must not reset.
    ASSERT_TRUE(waitUntil([&] { return screen->visibleRows() == 40; }));
    auto* archivedToggle = screen->findChild<ui::Clickable*>("archived-tx");
    ASSERT_NE(archivedToggle, nullptr);
    archivedToggle->activate();
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<ui::ListRow*>("archived-tx-" + first.id()); }));
    EXPECT_EQ(screen->visibleRows(), 40);
    toasts_.current()->onAction();
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.walletTxRestored(); }));
    // The toast that confirms an undo offers no undo itself.
    EXPECT_TRUE(toasts_.current()->actionLabel.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->archivedInPeriod().isEmpty(); }));

    // Offline an archive asks for the connection and sends nothing.
    setOnline(false);
    runTask(screen->setTxArchived(first, true));
    // The text is there as soon as the task has ended. Nothing was sent, which the server is asked
    // about further down.
    EXPECT_EQ(toastText(), strings_.commonNeedsInternet());
    setOnline(true);
    EXPECT_FALSE(detailOf("w-d").transactions().first().archived().value_or(false));

    // An undo pressed offline says so and leaves the entry archived.
    runTask(screen->setTxArchived(first, true));
    ASSERT_EQ(toastText(), strings_.walletTxArchived());
    // Copied out of the toast before it is called, because the undo shows another toast, and that
    // takes the place of the one holding this function.
    const std::function<void()> undo = toasts_.current()->onAction;
    setOnline(false);
    undo();
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.commonNeedsInternet(); }));
    setOnline(true);
    // Looks the entry up by its id, so the order in the server's answer does not matter. The
    // detail is kept in a variable so that it outlives the loop over its entries. An unknown id
    // reads as not archived.
    const auto archivedOnServer = [&](const QString& id) {
        const api::WalletDetail stored = detailOf("w-d");
        for (const api::WalletTx& entry : stored.transactions()) {
            if (entry.id() == id) {
                return entry.archived().value_or(false);
            }
        }
        return false;
    };
    // The failed undo must not have changed anything: the entry is still archived on the server.
    EXPECT_TRUE(archivedOnServer(first.id()));
    runTask(screen->setTxArchived(first, false, false));
    EXPECT_FALSE(archivedOnServer(first.id()));

    // Archiving the wallet takes its footer away; its undo brings it back.
    runTask(screen->setArchived(true));
    EXPECT_EQ(toastText(), strings_.walletArchivedToast());
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<QWidget*>("wallet-footer"); }));
    toasts_.current()->onAction();
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<QWidget*>("wallet-footer") != nullptr; }));

    // The second argument makes the same class a pane: it is named after its wallet and has no
    // back link, as the list stays visible beside it.
    auto* pane = new WalletDetailScreen("w-d", true, detailInputs(services_, &range), page_);
    EXPECT_EQ(pane->objectName(), "pane-wallet-w-d");
    EXPECT_FALSE(pane->scaffold()->showsBack());

    // Without an id there is nothing to load.
    auto* none = new WalletDetailScreen(QString(), false, detailInputs(services_, &range), page_);
    // The error is there straight after construction, so there is no wait for an answer.
    EXPECT_NE(none->findChild<QWidget*>("wallet-detail-error"), nullptr);
}

// The detail of a personal and of a savings wallet at every size, light and dark, both languages.
TEST_F(WalletScreensServerTest, DetailPictures) {
    createWallet("w-p", "Household", "personal", std::nullopt, 10000);
    createWallet("w-s", "Bike", "savings_group", 40000, 5000);
    startSync();
    setOnline(false);
    int n = 0;
    for (const QString& wallet : {QStringLiteral("w-p"), QStringLiteral("w-s")}) {
        for (int i = 0; i < 6; ++i) {
            // The days are counted back from today in steps of three, 0 to 15, so that all six
            // entries fall into the 30 days chosen below whenever the test runs.
            const QString day = QDate::currentDate().addDays(-3 * i).toString(Qt::ISODate);
            // The counter runs on over both wallets, so the ids go from "pic-1" to "pic-12" and
            // none is used twice. One entry per wallet carries a category and one a note, so the
            // pictures show rows of different make.
            runTask(outbox_->enqueue(data::OutboxRequest::addWalletTx(
                walletTxBody(1500 + 700 * i, i == 2 ? std::optional<QString>("food") : std::nullopt, "EUR",
                             day, i % 2 == 0 ? "income" : "expense", QStringLiteral("pic-%1").arg(++n),
                             i == 1 ? QStringLiteral("Groceries for the week") : QString(),
                             core::SystemClock::instance(), wallet == "w-s", wallet))));
        }
    }
    setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }, std::chrono::seconds(30)));
    auto range = std::make_shared<WalletRangeController>(services_.prefs);
    runTask(range->choose({.range = WalletRange::days30}));
    for (const QString& wallet : {QStringLiteral("w-p"), QStringLiteral("w-s")}) {
        platform::Subscription watch =
            walletDetailProvider(*container_, wallet, &window_, [](const auto&) {});
        // The detail is in the cache before the picture is taken. The subscription belongs to this
        // turn of the loop and ends with it.
        ASSERT_TRUE(waitUntil([&] { return cache_.peek(walletQuery(*ana_->api, wallet)).hasData; }));
        const WalletSheetServices services = services_;
        expectWalletPicture(shots::renderMatrix(
            "wallet", wallet == "w-p" ? "wallet-detail-personal" : "wallet-detail-savings",
            [services, range, wallet]() -> QWidget* {
                return new WalletDetailScreen(wallet, false, detailInputs(services, range.get()));
            }));
    }
    // The compact pair of the personal footer, on a window too narrow for two buttons.
    const WalletSheetServices services = services_;
    expectWalletPicture(shots::renderMatrix("wallet", "wallet-detail-narrow-footer",
                                            [services, range]() -> QWidget* {
                                                return new WalletDetailScreen(
                                                    "w-p", false, detailInputs(services, range.get()));
                                            },
                                            {shots::ShotSize{QStringLiteral("narrow"), QSize(320, 640)}}));

    // Archived: no footer, no new entries; its archived entry listed with the restore button.
    const api::WalletTx archivedEntry = detailOf("w-p").transactions().first();
    // The entry is archived as well as the wallet, so that the picture has something to list under
    // the archived entries.
    runTask(services_.writes->setTxArchived("w-p", archivedEntry.id(), true));
    runTask(services_.writes->setArchived("w-p", true));
    {
        platform::Subscription watch = walletDetailProvider(*container_, "w-p", &window_, [](const auto&) {});
        // Waiting for any data would not be enough, since the cache already has the wallet from
        // before. The wait is for the copy that says archived.
        ASSERT_TRUE(waitUntil([&] {
            const auto state = cache_.peek(walletQuery(*ana_->api, "w-p"));
            return state.hasData && state.data->wallet().archived();
        }));
    }
    expectWalletPicture(shots::renderMatrix(
        "wallet", "wallet-detail-archived",
        [services, range]() -> QWidget* {
            auto* screen = new WalletDetailScreen("w-p", false, detailInputs(services, range.get()));
            // Opens the archived entries, which are closed at first, so that the restore button is
            // in the picture.
            screen->toggleArchivedTx();
            return screen;
        },
        walletPageSizes()));
}

namespace {

// Another account's side of the app over the same server: its own cache in its own database file.
struct MemberSide {
    // Takes over the services of the base and replaces what belongs to a person: the container,
    // the session and the writes. The connection, the clock, the preferences, the drafts and the
    // outbox stay those of the base, so switching the fixture offline reaches this account too.
    // The empty deleters are there because the cache is a member here and the api belongs to the
    // account.
    MemberSide(const QString& path, data::OnlineMonitor& monitor, const WalletSheetServices& base,
               data::testsupport::ServerAccount& account)
        : db(path),
          cache(QStringLiteral("1:member@http://127.0.0.1"), db, monitor),
          session(account.user),
          container(std::vector<platform::ProviderContainer::Override>{
              platform::ProviderContainer::overrideWith(
                  data::queryClientProvider, std::shared_ptr<data::QueryClient>(&cache, [](auto*) {})),
              platform::ProviderContainer::overrideWith(
                  data::apiProvider, std::shared_ptr<api::TobrixApi>(account.api.get(), [](auto*) {}))}) {
        services = base;
        services.container = &container;
        services.session = &session;
        services.writes = std::make_shared<WalletWrites>(
            *account.api, [this](data::CacheEvent event) { return cache.apply(event); });
    }
    // Closing is run to its end while the members still exist; they are destroyed after this body.
    ~MemberSide() { runTask(db.close()); }

    // The order of these members is the order in which they are built: the cache needs the open
    // database, and the container points at the cache. Destruction runs the other way round.
    data::TobrixDatabase db;
    data::QueryClient cache;
    WalletSession session;
    platform::ProviderContainer container;
    WalletSheetServices services;
};

}  // namespace

namespace {

// A member's entry in a wallet they share, sent straight to the server.
void addEntryAs(data::testsupport::ServerAccount& account, const QString& walletId, const QString& id,
                qint64 cents, const QString& direction) {
    // Uses the account's own client, so the server books the entry to that member. It is dated
    // today and passes by the caches of both sides, which is why tests add it before they load a
    // page.
    runTask(account.client->request(
        QStringLiteral("POST"), QStringLiteral("/wallets/") + walletId + QStringLiteral("/transactions"),
        {.body = walletTxBody(cents, std::nullopt, "EUR", QDate::currentDate().toString(Qt::ISODate),
                              direction, id, QString(), core::SystemClock::instance(), false, walletId)
                     .toJson()}));
}

}  // namespace

// Ana owns a wallet she shares with Bo and Cy and has invited Dee. Ana archives Bo and revokes
// Dee's invitation from their rows, and cannot leave her own wallet; Cy leaves it, from the pane
// (which stays) and from its own page (which goes back to the wallet list).
TEST_F(WalletScreensServerTest, MembersAndInvitations) {
    createWallet("w-m", "Flat", "personal", std::nullopt, 10000);
    auto bo = walletSignUp(server_.origin(), QStringLiteral("Bo"));
    auto cy = walletSignUp(server_.origin(), QStringLiteral("Cy"));
    // An invitation is used up by one member, so each gets their own. Once accepted they see all
    // entries.
    for (WalletAccount* joining : {bo.get(), cy.get()}) {
        const api::CreatedInvite invite = runTask(ana_->api->createInvite(
            api::InviteCreate({.walletId = QStringLiteral("w-m"), .viewScope = QStringLiteral("all")})));
        runTask(joining->api->acceptInvite(invite.token()));
    }
    // Not accepted by anyone, so it stays in the list of pending invitations.
    runTask(ana_->api->createInvite(api::InviteCreate({.walletId = QStringLiteral("w-m"),
                                                       .viewScope = QStringLiteral("mine"),
                                                       .inviteeName = QStringLiteral("Dee")})));
    startSync();
    WalletRangeController range(services_.prefs);
    QStringList wentToWallets;
    WalletDetailInputs inputs = detailInputs(services_, &range);
    inputs.goToWallets = [&] { wentToWallets.append(QStringLiteral("ana")); };
    auto* screen = new WalletDetailScreen("w-m", false, inputs, page_);
    screen->resize(page_->size());
    screen->show();
    // The owner counts as a member, so two accepted invitations make three.
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->activeMembers().size() == 3; }));
    ASSERT_EQ(screen->view()->pendingInvites().size(), 1);
    const api::PendingWalletInvite dee = screen->view()->pendingInvites().first();
    EXPECT_EQ(inviteName(strings_, dee), "Dee");

    // The owner's own row: named with "(You)", no inline action and no more button.
    auto* own = screen->findChild<ui::ListRow*>("member-" + ana_->id);
    ASSERT_NE(own, nullptr);
    // The name is wrapped so that names in another writing direction do not disturb the brackets,
    // and the expected text has to be built with the same call.
    EXPECT_EQ(own->titleText()->text(),
              l10n::isolate(QStringLiteral("Ana")) + " (" + strings_.commonYou() + ")");
    EXPECT_FALSE(own->deleteAction().has_value());
    auto* boRow = screen->findChild<ui::ListRow*>("member-" + bo->id);
    ASSERT_NE(boRow, nullptr);
    ASSERT_TRUE(boRow->deleteAction().has_value());
    EXPECT_EQ(boRow->deleteAction()->label, strings_.walletArchiveMember());
    // While nobody is archived the section for archived members does not exist.
    EXPECT_EQ(screen->findChild<QWidget*>("archived-members"), nullptr);

    QPointer<ui::ConfirmDialog> previous;
    // Answers the next dialog and remembers it, because a dialog that was answered may still be
    // found for a while. An ASSERT in a lambda leaves the lambda and not the test, so the checks
    // after each call have to notice a dialog that never came.
    const auto answer = [&](bool confirm) {
        ui::ConfirmDialog* dialog = waitFor<ui::ConfirmDialog>(previous);
        ASSERT_NE(dialog, nullptr);
        previous = dialog;
        dialog->answer(confirm);
    };

    // Declining sends nothing; offline nothing is asked.
    boRow->deleteAction()->onTap();
    answer(false);
    // A request sent in spite of the refusal would need a moment to arrive; without this pause the
    // next line could pass too early.
    QTest::qWait(100);
    EXPECT_FALSE(detailOf("w-m").members()[1].archived());
    setOnline(false);
    // The row is searched again and `boRow` is not reused, since the page may have rebuilt its
    // rows in the meantime.
    screen->findChild<ui::ListRow*>("member-" + bo->id)->deleteAction()->onTap();
    EXPECT_EQ(toastText(), strings_.commonNeedsInternet());
    setOnline(true);

    screen->findChild<ui::ListRow*>("member-" + bo->id)->deleteAction()->onTap();
    answer(true);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.walletMemberArchived(); }));
    // The toast and the page change on separate paths, so each has its own wait.
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->archivedMembers().size() == 1; }));
    auto* toggle = screen->findChild<ui::Clickable*>("archived-members");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->checked(), false);
    toggle->activate();
    // The rows of archived members are built when the section is opened, under names of their own.
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<ui::ListRow*>("archived-member-" + bo->id); }));

    // The invitation is revoked from its row.
    auto* deeRow = screen->findChild<ui::ListRow*>("invite-" + dee.id());
    ASSERT_NE(deeRow, nullptr);
    ASSERT_TRUE(deeRow->deleteAction().has_value());
    deeRow->deleteAction()->onTap();
    answer(true);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.walletInviteRevoked(); }));
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->pendingInvites().isEmpty(); }));
    // The page no longer shows the invitation, and the server has to agree.
    EXPECT_TRUE(detailOf("w-m").pendingInvites().isEmpty());

    // The owner's leave, called directly, is refused by the server and stays on the page.
    core::spawn(screen->leave(), QStringLiteral("owner leaves"));
    // leave() asks first, so it was spawned to keep the test free to give the answer.
    answer(true);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.walletOwnerCantLeave(); }));
    EXPECT_EQ(toastKind(), ui::ToastKind::error);
    EXPECT_TRUE(wentToWallets.isEmpty());

    // Cy sees Ana's row without actions and may leave through her own row.
    MemberSide side(dir_.filePath(QStringLiteral("cy.sqlite")), monitor_, services_, *cy);
    QStringList cyWent;
    WalletDetailInputs cyInputs = detailInputs(side.services, &range);
    cyInputs.goToWallets = [&] { cyWent.append(QStringLiteral("page")); };
    auto* pane = new WalletDetailScreen("w-m", true, cyInputs, page_);
    pane->resize(page_->size());
    pane->show();
    // The member's page reads from a cache of its own, so it has to load the wallet itself even
    // though the owner's page has it already.
    ASSERT_TRUE(waitUntil([&] { return pane->view() && pane->view()->meActive(); }));
    auto* anaRow = pane->findChild<ui::ListRow*>("member-" + ana_->id);
    ASSERT_NE(anaRow, nullptr);
    EXPECT_FALSE(anaRow->deleteAction().has_value());
    EXPECT_EQ(anaRow->moreButton(), nullptr);
    auto* cyRow = pane->findChild<ui::ListRow*>("member-" + cy->id);
    ASSERT_NE(cyRow, nullptr);
    ASSERT_TRUE(cyRow->deleteAction().has_value());
    EXPECT_EQ(cyRow->deleteAction()->label, strings_.walletLeaveWallet());
    cyRow->deleteAction()->onTap();
    answer(true);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.walletMemberRemoved(); }));
    // In the pane there is nowhere to go back to, so goToWallets is not called. The pane also
    // stays where it was, as the next line checks.
    EXPECT_TRUE(cyWent.isEmpty());
    EXPECT_EQ(pane->parentWidget(), page_);

    // Back in, then leaving from the wallet's own page goes to the list.
    const api::CreatedInvite again = runTask(ana_->api->createInvite(
        api::InviteCreate({.walletId = QStringLiteral("w-m"), .viewScope = QStringLiteral("all")})));
    // Having left, the member needs a new invitation to get back in.
    runTask(cy->api->acceptInvite(again.token()));
    auto* cyPage = new WalletDetailScreen("w-m", false, cyInputs, page_);
    cyPage->resize(page_->size());
    cyPage->show();
    // The invitation was accepted through the api alone, so this side's cache may still hold the
    // answer from before. Without the refresh the page could go on treating her as someone who has
    // left.
    runTask(refreshWallet(side.container, QStringLiteral("w-m")));
    ASSERT_TRUE(waitUntil([&] { return cyPage->view() && cyPage->view()->meActive(); }));
    core::spawn(cyPage->leave(), QStringLiteral("member leaves"));
    answer(true);
    ASSERT_TRUE(waitUntil([&] { return cyWent == QStringList{QStringLiteral("page")}; }));
    // Someone who left may still be listed as archived. Both forms count as having left, so the
    // loop looks for an entry that is hers and not archived.
    bool stillMember = false;
    const api::WalletDetail afterLeaving = detailOf("w-m");
    for (const api::WalletMember& member : afterLeaving.members()) {
        stillMember = stillMember || (member.userId() == cy->id && !member.archived());
    }
    EXPECT_FALSE(stillMember);
}

// The members of a shared wallet as its owner and as a member sees them, with a pending
// invitation and an archived member.
TEST_F(WalletScreensServerTest, MembersPictures) {
    createWallet("w-mp", "Flat share", "personal", std::nullopt, 25000);
    auto bo = walletSignUp(server_.origin(), QStringLiteral("Bodil"));
    auto cy = walletSignUp(server_.origin(), QStringLiteral("Cyrus"));
    for (WalletAccount* joining : {bo.get(), cy.get()}) {
        const api::CreatedInvite invite = runTask(ana_->api->createInvite(
            api::InviteCreate({.walletId = QStringLiteral("w-mp"), .viewScope = QStringLiteral("all")})));
        runTask(joining->api->acceptInvite(invite.token()));
    }
    runTask(ana_->api->createInvite(api::InviteCreate({.walletId = QStringLiteral("w-mp"),
                                                       .viewScope = QStringLiteral("mine"),
                                                       .inviteeName = QStringLiteral("Dee")})));
    addEntryAs(*cy, "w-mp", "cy-groceries", 4280, "expense");
    runTask(services_.writes->setMemberArchived("w-mp", bo->id, true));
    auto range = std::make_shared<WalletRangeController>(services_.prefs);
    // Shared like the range, so that a builder's services, which point into it, stay valid through
    // both rounds of the loop.
    auto side = std::make_shared<MemberSide>(dir_.filePath(QStringLiteral("cy-shots.sqlite")), monitor_,
                                             services_, *cy);
    // What one round needs: the services for the screen, and the cache and the api of the same
    // account, to see when the data has arrived.
    struct Viewer {
        const char* name;
        WalletSheetServices services;
        data::QueryClient* cache;
        api::TobrixApi* api;
    };
    for (const Viewer& viewer :
         {Viewer{"wallet-members-owner", services_, &cache_, ana_->api.get()},
          Viewer{"wallet-members-member", side->services, &side->cache, cy->api.get()}}) {
        platform::Subscription watch =
            walletDetailProvider(*viewer.services.container, "w-mp", &window_, [](const auto&) {});
        ASSERT_TRUE(waitUntil([&] { return viewer.cache->peek(walletQuery(*viewer.api, "w-mp")).hasData; }));
        const WalletSheetServices services = viewer.services;
        expectWalletPicture(shots::renderMatrix(
            "wallet", viewer.name,
            [services, range]() -> QWidget* {
                WalletDetailInputs inputs = detailInputs(services, range.get());
                // Offers "add member"; the invite sheet itself has pictures of its own.
                inputs.inviteSheet = [](QWidget*, QString, invite::InviteSheetCallbacks) {
                    return core::ready();
                };
                auto* screen = new WalletDetailScreen("w-mp", false, inputs);
                // Opens the section of archived members, so that the removed member is in the
                // picture.
                screen->toggleArchivedMembers();
                return screen;
            },
            walletPageSizes()));
    }
}

// The custom preset asks for its days: dismissing keeps the range, reversed days cannot be
// confirmed, and confirmed days become the shared choice with a chip that edits them again. The
// statement pill is offered only while the range has entries.
TEST_F(WalletScreensServerTest, TheCustomRangeAndTheStatementPill) {
    createWallet("w-r", "Travel", "personal", std::nullopt, 10000);
    WalletRangeController range(services_.prefs);
    QList<QString> exported;
    WalletDetailInputs inputs = detailInputs(services_, &range);
    // Records the request as range, first and last day with bars between, and finishes at once. A
    // missing day becomes an empty text, so the string shows whether days were passed.
    inputs.exporter = [&](QWidget*, statement::WalletStatementRequest request) {
        exported.append(request.range + "|" + request.from.value_or("") + "|" + request.to.value_or(""));
        return core::ready();
    };
    auto* screen = new WalletDetailScreen("w-r", false, inputs, page_);
    screen->resize(page_->size());
    screen->show();
    // The starting balance of today is the wallet's one entry. The ranges below are chosen to
    // contain it or to leave it out.
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->filtered().size() == 1; }));
    auto* pdf = screen->findChild<QWidget*>("wallet-pdf");
    ASSERT_NE(pdf, nullptr);
    EXPECT_TRUE(pdf->isVisible());
    EXPECT_EQ(screen->findChild<QWidget*>("custom-days"), nullptr);

    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // Choosing the custom preset opens the sheet and leaves the current range in force until days
    // are confirmed.
    screen->chooseRange(WalletRange::custom);
    CustomRangeBody* body = waitFor<CustomRangeBody>();
    ASSERT_NE(body, nullptr);
    // Watched from before the sheet closes, so that the next wait can tell the new body from this
    // one even if this one has been deleted.
    QPointer<CustomRangeBody> first(body);
    EXPECT_EQ(body->from(), today);
    EXPECT_EQ(body->to(), today);
    ui::AdaptiveSheetScope::closeWith(body);
    ASSERT_TRUE(gone<CustomRangeBody>());
    // A range set by mistake would arrive a little later, so the test waits before it checks that
    // nothing changed.
    QTest::qWait(50);
    EXPECT_EQ(range.choice().range, WalletRange::all);

    screen->chooseRange(WalletRange::custom);
    body = waitFor<CustomRangeBody>(first);
    ASSERT_NE(body, nullptr);
    body->setDays("2020-02-10", "2020-02-01");
    // Reversed days turn the button off with a reason, so they cannot become the shared range from
    // this sheet.
    EXPECT_FALSE(body->submitButton()->button()->isButtonActive());
    EXPECT_TRUE(body->submitButton()->reasonShown());
    body->setDays("2020-02-01", "2020-02-10");
    ASSERT_TRUE(body->submitButton()->button()->isButtonActive());
    body->submitButton()->button()->activate();
    ASSERT_TRUE(waitUntil([&] { return range.choice().range == WalletRange::custom; }));
    EXPECT_EQ(range.choice().from, QStringLiteral("2020-02-01"));
    EXPECT_EQ(range.choice().to, QStringLiteral("2020-02-10"));
    // The wallet's entry is dated today and the range lies in February 2020, so the list is empty
    // although the wallet is not.
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->filtered().isEmpty(); }));
    auto* chip = screen->findChild<QWidget*>("custom-days");
    ASSERT_NE(chip, nullptr);
    // Nothing in those days: no statement to offer.
    EXPECT_FALSE(screen->findChild<QWidget*>("wallet-pdf")->isVisible());

    // Moving the end to today brings the entry back, since the last day belongs to the range as a
    // whole.
    runTask(range.choose({.range = WalletRange::custom, .from = "2020-02-01", .to = today}));
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->filtered().size() == 1; }));
    EXPECT_TRUE(screen->findChild<QWidget*>("wallet-pdf")->isVisible());
    runTask(screen->exportStatement());
    EXPECT_EQ(exported, QList<QString>{"custom|2020-02-01|" + today});
    runTask(range.choose({.range = WalletRange::month}));
    ASSERT_TRUE(
        waitUntil([&] { return screen->view() && screen->view()->choice().range == WalletRange::month; }));
    runTask(screen->exportStatement());
    // A preset is exported by its name alone. The custom days chosen before do not go with it, so
    // both day fields are empty.
    EXPECT_EQ(exported.last(), "month||");
}

// The custom range sheet, light and dark, both languages.
TEST_F(WalletScreensServerTest, CustomRangePictures) {
    expectWalletPicture(shots::renderMatrix(
        "wallet", "wallet-custom-range", walletSheetOver([](QWidget* page) {
            // Fixed days in place of the current date, so the pictures do not change from one day
            // to the next.
            core::spawn(showCustomRangeSheet(page, "2026-11-01", "2026-11-30", "2026-11-30"));
        })));
}

// A shared wallet lets each member choose whose entries they see: "mine" reaches the server and
// leaves the others' entries out, offline nothing is sent and the control keeps the server's
// choice, and a member the owner shares only their own entries with is refused "all". A wallet
// of one has no such control.
TEST_F(WalletScreensServerTest, TheViewScope) {
    createWallet("w-v", "Flat", "personal", std::nullopt, 10000);
    createWallet("w-solo", "Solo", "personal", std::nullopt, 500);
    auto bo = walletSignUp(server_.origin(), QStringLiteral("Bo"));
    auto cy = walletSignUp(server_.origin(), QStringLiteral("Cy"));
    // The scope is set by the owner in the invitation: one member may see all entries, the other
    // only their own.
    for (const auto& [joining, scope] :
         {std::pair{bo.get(), QStringLiteral("all")}, std::pair{cy.get(), QStringLiteral("mine")}}) {
        const api::CreatedInvite invite = runTask(ana_->api->createInvite(
            api::InviteCreate({.walletId = QStringLiteral("w-v"), .viewScope = scope})));
        runTask(joining->api->acceptInvite(invite.token()));
    }
    addEntryAs(*bo, "w-v", "bo-entry", 2500, "expense");
    WalletRangeController range(services_.prefs);

    auto* solo = new WalletDetailScreen("w-solo", false, detailInputs(services_, &range), page_);
    solo->show();
    ASSERT_TRUE(waitUntil([&] { return solo->view() != nullptr; }));
    EXPECT_EQ(solo->findChild<QWidget*>("wallet-view-scope"), nullptr);
    // Removed before the shared wallet is opened, so only that page is left to answer to the
    // changes below.
    delete solo;

    auto* screen = new WalletDetailScreen("w-v", false, detailInputs(services_, &range), page_);
    screen->resize(page_->size());
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->activeMembers().size() == 3; }));
    // A function and not a pointer, because the control may be rebuilt whenever the page takes new
    // data.
    const auto control = [&] { return screen->findChild<ui::SegmentedControl*>("wallet-view-scope"); };
    ASSERT_NE(control(), nullptr);
    EXPECT_EQ(control()->selectedIndex(), 0);
    // The starting balance is the owner's entry and the other is the member's, so "all" shows two
    // and "mine" will show one.
    EXPECT_EQ(screen->view()->filtered().size(), 2);

    // Offline: the control tells why and goes back to the server's choice.
    setOnline(false);
    control()->segments()[1]->activate();
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.commonNeedsInternet(); }));
    // The tap had moved the control at once, so the test waits for it to return to index 0, the
    // server's "all".
    ASSERT_TRUE(waitUntil([&] { return control() && control()->selectedIndex() == 0; }));
    setOnline(true);
    EXPECT_EQ(detailOf("w-v").viewScope(), "all");

    // Only her own entries: Bo's goes from her list, and the choice is the server's now.
    toasts_.dismiss();
    control()->segments()[1]->activate();
    // The detail on the page comes from the server's answer, so this wait ends when the choice has
    // been accepted and not when the segment was tapped.
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->detail().viewScope() == "mine"; }));
    ASSERT_TRUE(waitUntil([&] { return control() && control()->selectedIndex() == 1; }));
    EXPECT_EQ(screen->view()->filtered().size(), 1);
    EXPECT_EQ(detailOf("w-v").viewScope(), "mine");
    // No toast for a choice the page shows by itself.
    EXPECT_TRUE(toastText().isEmpty()) << toastText().toStdString();
    // Back to "all", called directly. Both entries have to return, which shows that nothing was
    // lost by leaving one out.
    runTask(screen->setViewScope(QStringLiteral("all")));
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->filtered().size() == 2; }));

    // Cy was given only her own entries: "all" is refused and her control stays on "mine".
    MemberSide side(dir_.filePath(QStringLiteral("cy-scope.sqlite")), monitor_, services_, *cy);
    auto* cyPage = new WalletDetailScreen("w-v", false, detailInputs(side.services, &range), page_);
    cyPage->resize(page_->size());
    cyPage->show();
    ASSERT_TRUE(waitUntil([&] { return cyPage->view() && cyPage->view()->meActive(); }));
    auto* cyControl = cyPage->findChild<ui::SegmentedControl*>("wallet-view-scope");
    ASSERT_NE(cyControl, nullptr);
    // The second segment is selected from the start, because the invitation allowed only the
    // member's own entries.
    EXPECT_EQ(cyControl->selectedIndex(), 1);
    cyControl->segments()[0]->activate();
    ASSERT_TRUE(waitUntil([&] { return toastKind() == ui::ToastKind::error && !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), strings_.translator().t(QStringLiteral("errors.notOwn")));
    // The refused choice may show for a moment before the control returns, so it is looked up
    // again on each try.
    ASSERT_TRUE(waitUntil([&] {
        auto* now = cyPage->findChild<ui::SegmentedControl*>("wallet-view-scope");
        return now && now->selectedIndex() == 1;
    }));
    // Asked with the member's own api, as the scope is kept for each member and the owner's answer
    // would say nothing about hers.
    EXPECT_EQ(runTask(cy->api->walletDetail("w-v")).viewScope(), "mine");
}

// The page's desktop commands: the statement only while the range holds entries, a new entry only
// for a wallet in use, on the wallet's own page and in the list's pane alike.
TEST_F(WalletScreensServerTest, ThePageCommands) {
    createWallet("w-c", "Household", "personal", std::nullopt, 10000);
    createWallet("w-c2", "Holidays", "savings_group", 50000, 2000);
    ui::ScreenCommands registry;
    // The registry is attached to page_ before any screen is made beneath it, so that the screens
    // have somewhere to register their commands.
    new ui::ScreenCommandScope(&registry, page_);
    WalletRangeController range(services_.prefs);
    QList<QString> exported;
    WalletDetailInputs inputs = detailInputs(services_, &range);
    inputs.exporter = [&](QWidget*, statement::WalletStatementRequest request) {
        exported.append(request.walletId + "|" + request.range);
        return core::ready();
    };
    const auto canRun = [&](ui::ScreenCommand command) { return registry.canRun(command); };

    auto* screen = new WalletDetailScreen("w-c", false, inputs, page_);
    screen->resize(page_->size());
    // A page that has not been shown offers no commands yet.
    EXPECT_FALSE(canRun(ui::ScreenCommand::exportPdf));
    screen->show();
    ASSERT_TRUE(waitUntil(
        [&] { return canRun(ui::ScreenCommand::exportPdf) && canRun(ui::ScreenCommand::newWalletEntry); }));
    ASSERT_TRUE(registry.run(ui::ScreenCommand::exportPdf));
    // run() says that the command was started. The export itself follows later, so its effect is
    // awaited.
    ASSERT_TRUE(waitUntil([&] { return exported == QList<QString>{"w-c|all"}; }));
    ASSERT_TRUE(registry.run(ui::ScreenCommand::newWalletEntry));
    WalletTxBody* sheet = waitFor<WalletTxBody>();
    ASSERT_NE(sheet, nullptr);
    ui::AdaptiveSheetScope::maybeOf(sheet)->closeNow(std::nullopt);
    ASSERT_TRUE(gone<WalletTxBody>());

    // A range without entries has no statement, though the wallet has entries before it.
    runTask(range.choose({.range = WalletRange::custom, .from = "2020-01-01", .to = "2020-01-31"}));
    // The range in 2020 holds nothing, so the export goes while the new entry stays, as that
    // depends on the wallet and not on the range.
    ASSERT_TRUE(waitUntil([&] { return !canRun(ui::ScreenCommand::exportPdf); }));
    EXPECT_TRUE(canRun(ui::ScreenCommand::newWalletEntry));
    // Tells an empty range from an empty wallet: this wallet does have an entry, just not in these
    // days.
    EXPECT_FALSE(screen->view()->hasNoTransactions());
    runTask(range.choose({.range = WalletRange::all}));

    // An archived wallet takes no new entries.
    runTask(screen->setArchived(true, false));
    ASSERT_TRUE(waitUntil([&] { return !canRun(ui::ScreenCommand::newWalletEntry); }));
    // The two commands are independent. Archiving stops new entries, but the entries that exist
    // can still be exported.
    EXPECT_TRUE(canRun(ui::ScreenCommand::exportPdf));
    runTask(screen->setArchived(false, false));
    ASSERT_TRUE(waitUntil([&] { return canRun(ui::ScreenCommand::newWalletEntry); }));
    // Gone with the page.
    delete screen;
    // With the page deleted nobody stands behind the commands, and they must not be left runnable.
    ASSERT_TRUE(waitUntil([&] { return !canRun(ui::ScreenCommand::newWalletEntry); }));

    // The list's pane on a wide window carries the commands of the wallet it shows.
    window_.resize(1100, 800);
    page_->resize(window_.size());
    WalletScreenInputs listInputs = screenInputs();
    // The inputs are captured by value, so each pane starts from the same set and records its
    // exports in the same list.
    listInputs.detailPane = [inputs](const QString& id, QWidget* parent) -> QWidget* {
        return new WalletDetailScreen(id, true, inputs, parent);
    };
    auto* list = new WalletScreen(listInputs, page_);
    list->resize(page_->size());
    list->show();
    ASSERT_TRUE(waitUntil([&] { return list->cardOf("w-c2") != nullptr; }));
    list->cardOf("w-c2")->activate();
    // The pane is looked up by name on each try, because it is made after the tap. The commands
    // count only once its data is there too.
    ASSERT_TRUE(waitUntil([&] {
        auto* pane = list->findChild<WalletDetailScreen*>("pane-wallet-w-c2");
        return pane && pane->view() && canRun(ui::ScreenCommand::newWalletEntry) &&
               canRun(ui::ScreenCommand::exportPdf);
    }));
    EXPECT_TRUE(opened_.isEmpty());
    ASSERT_TRUE(registry.run(ui::ScreenCommand::exportPdf));
    ASSERT_TRUE(waitUntil([&] { return exported.size() == 2; }));
    // The export names the wallet in the pane, which shows that the command went to the pane and
    // not to the list around it.
    EXPECT_EQ(exported.last(), "w-c2|all");
    ASSERT_TRUE(registry.run(ui::ScreenCommand::newWalletEntry));
    sheet = waitFor<WalletTxBody>();
    ASSERT_NE(sheet, nullptr);
    // Watched before it closes: a closed sheet's body may be deleted by the time the next one shows.
    const QPointer<WalletTxBody> closed(sheet);
    ui::AdaptiveSheetScope::maybeOf(sheet)->closeNow(std::nullopt);
    ASSERT_TRUE(gone<WalletTxBody>());

    // A savings wallet's sheet picks its own direction: "take money" presets none.
    auto* pane = list->findChild<WalletDetailScreen*>("pane-wallet-w-c2");
    ASSERT_NE(pane, nullptr);
    // Passes "expense" on purpose. The sheet still opens on "income", because a savings wallet
    // shows the direction control and ignores the preset.
    pane->addTx(QStringLiteral("expense"));
    sheet = waitFor<WalletTxBody>(closed);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->direction(), nullptr);
    EXPECT_EQ(sheet->form()->direction(), QStringLiteral("income"));
    ui::AdaptiveSheetScope::maybeOf(sheet)->closeNow(std::nullopt);
    ASSERT_TRUE(gone<WalletTxBody>());
}

namespace {

// Runs the rename or the target prompt and marks when it has finished.
QCoro::Task<> promptThenMark(WalletDetailScreen* screen, bool target, bool* finished) {
    // A step that sends nothing leaves no trace to wait for, so the end of the prompt is marked.
    // The arguments are pointers and plain values, because a coroutine that took references could
    // outlive what they refer to.
    QCoro::Task<> prompt = target ? screen->editTarget() : screen->rename();
    co_await std::move(prompt);
    *finished = true;
}

}  // namespace

// Renaming and the savings target through their prompts: the same name sends nothing, a name is
// sent trimmed, a target that does not read as an amount keeps the old one, and 0 clears it.
TEST_F(WalletScreensServerTest, RenameAndTargetPrompts) {
    createWallet("w-t", "Bike", "savings_group", 40000, 5000);
    WalletRangeController range(services_.prefs);
    auto* screen = new WalletDetailScreen("w-t", false, detailInputs(services_, &range), page_);
    screen->resize(page_->size());
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->view() != nullptr; }));

    QPointer<ui::AppTextField> previous;
    // Types into the open prompt (or keeps what it shows) and saves it.
    const auto answer = [&](const std::optional<QString>& text) {
        ui::AppTextField* field = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The prompts share one object name, so the field of the previous prompt is skipped
            // and only a visible one is taken.
            for (auto* f : window_.findChildren<ui::AppTextField*>("promptField")) {
                if (f != previous.data() && f->isVisible()) {
                    field = f;
                }
            }
            return field != nullptr;
        }));
        previous = field;
        // No text means the prompt is confirmed with the value it came up with.
        if (text) {
            field->setText(*text);
        }
        QTest::keyClick(field->editor(), Qt::Key_Return);
    };
    struct Step {
        const char* name;
        bool target;
        std::optional<QString> typed;
        QString toast;
        QString storedName;
        std::optional<qint64> targetCents;
    };
    // The steps run in this order on one wallet, and each starts from what the one before left, so
    // they cannot be reordered freely. "  Bike " is the old name once trimmed, and nothing is
    // sent. "650.5" becomes 65050 cents. "." is no amount and keeps the 40000. "0" removes the
    // target, which is stored as none and not as zero.
    const Step steps[] = {
        {"same name", false, "  Bike ", QString(), "Bike", 40000},
        {"new name, trimmed", false, "  New bike  ", strings_.walletRenamed(), "New bike", 40000},
        {"target as shown", true, std::nullopt, QString(), "New bike", 40000},
        {"unreadable target", true, ".", strings_.expensesEnterAmount(), "New bike", 40000},
        {"new target", true, "650.5", strings_.walletTargetUpdated(), "New bike", 65050},
        {"zero clears", true, "0", strings_.walletTargetUpdated(), "New bike", std::nullopt},
    };
    for (const Step& step : steps) {
        // Without this a toast of the step before could still be showing, and the steps that
        // expect no toast would fail.
        toasts_.dismiss();
        bool done = false;
        core::spawn(promptThenMark(screen, step.target, &done));
        answer(step.typed);
        ASSERT_TRUE(waitUntil([&] { return done; })) << step.name;
        EXPECT_EQ(toastText(), step.toast) << step.name;
        const api::WalletDetail stored = detailOf("w-t");
        EXPECT_EQ(stored.wallet().name(), step.storedName) << step.name;
        EXPECT_EQ(stored.wallet().targetAmountCents(), step.targetCents) << step.name;
        // The next prompt is filled from what the page shows, so the page has to have caught up
        // with the server before the next step starts.
        ASSERT_TRUE(waitUntil([&] {
            return screen->view() && screen->view()->name() == step.storedName &&
                   screen->view()->detail().wallet().targetAmountCents() == step.targetCents;
        })) << step.name;
    }
}

// Another member's entries: opened and copied like any row, but without the more button or the
// inline edit and archive that the user's own rows carry.
TEST_F(WalletScreensServerTest, OtherMembersEntries) {
    createWallet("w-o", "Flat", "personal", std::nullopt, 10000);
    auto bo = walletSignUp(server_.origin(), QStringLiteral("Bo"));
    const api::CreatedInvite invite = runTask(ana_->api->createInvite(
        api::InviteCreate({.walletId = QStringLiteral("w-o"), .viewScope = QStringLiteral("all")})));
    runTask(bo->api->acceptInvite(invite.token()));
    // Added before the page is opened, so the page loads with the entry already in place.
    addEntryAs(*bo, "w-o", "bo-entry", 2500, "expense");
    WalletRangeController range(services_.prefs);
    QStringList openedTx;
    WalletDetailInputs inputs = detailInputs(services_, &range);
    inputs.openTx = [&](const QString& id) { openedTx.append(id); };
    auto* screen = new WalletDetailScreen("w-o", false, inputs, page_);
    screen->resize(page_->size());
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->filtered().size() == 2; }));
    // The other entry is the starting balance, whose id this test did not choose. It is found as
    // the one that is not "bo-entry".
    QString ownId;
    for (const api::WalletTx& entry : screen->view()->filtered()) {
        if (entry.id() != "bo-entry") {
            ownId = entry.id();
        }
    }
    auto* theirs = screen->findChild<ui::ListRow*>("tx-bo-entry");
    auto* own = screen->findChild<ui::ListRow*>("tx-" + ownId);
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(own, nullptr);
    // No inline actions here, against two on the user's own row below; the names read to assistive
    // tools follow the same split.
    EXPECT_TRUE(theirs->allActions().empty());
    EXPECT_EQ(theirs->assistiveActionNames(), QStringList());
    EXPECT_EQ(own->allActions().size(), 2u);
    EXPECT_TRUE(own->assistiveActionNames().contains(strings_.l10nMoreButtonTooltip()));
    // The row reads its title, day and signed amount as one.
    EXPECT_TRUE(theirs->spokenLabel().startsWith(strings_.walletAddExpense() + ", "))
        << theirs->spokenLabel().toStdString();
    // 2500 cents are spoken as a whole amount, without empty decimals. The end of the label is
    // checked alone, as the day in the middle changes with each run.
    EXPECT_TRUE(theirs->spokenLabel().endsWith(QStringLiteral("€25"))) << theirs->spokenLabel().toStdString();
    theirs->activate();
    EXPECT_EQ(openedTx, QStringList{"bo-entry"});
    // The edit of another member's entry opens nothing.
    for (const api::WalletTx& entry : screen->view()->filtered()) {
        if (entry.id() == "bo-entry") {
            screen->editTx(entry);
        }
    }
    // Time for a sheet that should not open; asking at once would prove nothing.
    QTest::qWait(50);
    EXPECT_TRUE(gone<WalletTxBody>());
}

namespace {

// The shown widget of that name under `root` (replaced content lingers hidden for a turn).
QWidget* shownChild(QWidget* root, const QString& name) {
    // Going by visibility matters here, because findChild alone could return the hidden widget
    // that is about to be deleted.
    for (QWidget* child : root->findChildren<QWidget*>(name)) {
        if (child->isVisible()) {
            return child;
        }
    }
    return nullptr;
}

// The name of the shown card the widget of that name sits in, or none.
QString cardAround(QWidget* root, const QString& name) {
    // Climbs from the shown widget through its parents and stops at the first of the two card
    // names, or at `root`. If the widget is not shown the loop does not start, and the result is
    // empty as well.
    for (QWidget* w = shownChild(root, name); w && w != root; w = w->parentWidget()) {
        if (w->objectName() == "wallet-tx-card" || w->objectName() == "wallet-pending") {
            return w->objectName();
        }
    }
    return QString();
}

}  // namespace

// Entries waiting to be sent stand first in the card of the range, above "none in range" or the
// stored entries; a wallet with nothing stored shows them in a card of their own over the empty
// state. Once sent they are ordinary rows.
TEST_F(WalletScreensServerTest, QueuedEntriesStandFirstInTheRangesCard) {
    createWallet("w-q", "Kitchen", "personal", std::nullopt, 10000);
    createWallet("w-q0", "Fresh", "personal");
    WalletRangeController range(services_.prefs);
    // Neither the starting balance of today nor the queued entries fall into January 2020, so the
    // page has nothing stored to show in its range.
    runTask(range.choose({.range = WalletRange::custom, .from = "2020-01-01", .to = "2020-01-31"}));
    // Each page gets ghost rows for its own wallet's key, so an entry queued for one wallet does
    // not turn up on the page of the other.
    const auto screenFor = [&](const QString& id) {
        WalletDetailInputs inputs = detailInputs(services_, &range);
        inputs.ghosts = std::make_shared<offline::GhostRows>(*items_, data::QueryKeys::wallet(id));
        inputs.editors = {walletTxOutboxEditor(*container_)};
        auto* screen = new WalletDetailScreen(id, false, inputs, page_);
        screen->resize(page_->size());
        screen->show();
        return screen;
    };
    auto* stored = screenFor("w-q");
    auto* fresh = screenFor("w-q0");
    // Both pages are loaded before the connection is cut, since they could not fetch their wallets
    // afterwards.
    ASSERT_TRUE(waitUntil([&] { return stored->view() && fresh->view(); }));
    setOnline(false);
    for (const QString& wallet : {QStringLiteral("w-q"), QStringLiteral("w-q0")}) {
        runTask(outbox_->enqueue(data::OutboxRequest::addWalletTx(
            walletTxBody(990, std::nullopt, "EUR", QDate::currentDate().toString(Qt::ISODate), "expense",
                         "queued-" + wallet, QString(), core::SystemClock::instance(), false, wallet))));
    }

    ASSERT_TRUE(waitUntil([&] { return shownChild(stored, "ghost-queued-w-q") != nullptr; }));
    // The queued entry is dated today and still shows in a range of January 2020: waiting entries
    // are not filtered by the range, so they cannot be overlooked.
    EXPECT_EQ(cardAround(stored, "ghost-queued-w-q"), "wallet-tx-card");
    EXPECT_EQ(cardAround(stored, "none-in-range"), "wallet-tx-card");
    EXPECT_EQ(shownChild(stored, "wallet-pending"), nullptr);

    ASSERT_TRUE(waitUntil([&] { return shownChild(fresh, "ghost-queued-w-q0") != nullptr; }));
    // With nothing stored there is no card of the range to stand in, so the entry gets the pending
    // card, and the empty state stays below it.
    EXPECT_EQ(cardAround(fresh, "ghost-queued-w-q0"), "wallet-pending");
    EXPECT_NE(shownChild(fresh, "wallet-no-transactions"), nullptr);

    // The whole history: the queued entry first, then the stored one, in one card.
    runTask(range.choose({.range = WalletRange::all}));
    ASSERT_TRUE(waitUntil([&] { return stored->view() && !stored->view()->filtered().isEmpty(); }));
    // The starting balance, the one stored entry of this wallet. Its row has to end up in the same
    // card as the queued one.
    const api::WalletTx start = stored->view()->filtered().first();
    ASSERT_TRUE(waitUntil([&] { return cardAround(stored, "tx-" + start.id()) == "wallet-tx-card"; }));
    EXPECT_EQ(cardAround(stored, "ghost-queued-w-q"), "wallet-tx-card");
    EXPECT_EQ(shownChild(stored, "none-in-range"), nullptr);

    startSync();
    setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }, std::chrono::seconds(30)));
    // Both conditions belong to one wait: the stored row has to be there and the waiting one gone,
    // so a page that showed the entry twice would not pass.
    ASSERT_TRUE(waitUntil(
        [&] { return shownChild(stored, "tx-queued-w-q") && !shownChild(stored, "ghost-queued-w-q"); }));
    // The first stored entry also ends the empty state, so this page has to lose its pending card
    // and its empty notice together.
    ASSERT_TRUE(waitUntil([&] {
        return shownChild(fresh, "tx-queued-w-q0") && !shownChild(fresh, "wallet-pending") &&
               !shownChild(fresh, "wallet-no-transactions");
    }));
}

// Entries waiting for the connection above the stored ones, at every size, light and dark, both
// languages.
TEST_F(WalletScreensServerTest, QueuedEntriesPictures) {
    createWallet("w-qp", "Groceries", "personal", std::nullopt, 20000);
    auto range = std::make_shared<WalletRangeController>(services_.prefs);
    {
        // The subscription is needed just to fill the cache while online, and ends with this
        // block. The pictures later read the wallet from there.
        platform::Subscription watch =
            walletDetailProvider(*container_, "w-qp", &window_, [](const auto&) {});
        ASSERT_TRUE(waitUntil([&] { return cache_.peek(walletQuery(*ana_->api, "w-qp")).hasData; }));
    }
    setOnline(false);
    int n = 0;
    // One entry with a note and one without, so the picture shows how a waiting row is titled in
    // either case. The counter gives them different ids.
    for (const auto& [cents, note] : {std::pair{1890, QStringLiteral("Market")}, std::pair{650, QString()}}) {
        runTask(outbox_->enqueue(data::OutboxRequest::addWalletTx(walletTxBody(
            cents, std::nullopt, "EUR", QDate::currentDate().toString(Qt::ISODate), "expense",
            QStringLiteral("queued-pic-%1").arg(++n), note, core::SystemClock::instance(), false, "w-qp"))));
    }
    // The ghost rows are built from these items, so both must have arrived before a picture is
    // taken.
    ASSERT_TRUE(waitUntil([&] { return items_->items().value().size() == 2; }));
    const WalletSheetServices services = services_;
    expectWalletPicture(shots::renderMatrix(
        "wallet", "wallet-detail-queued",
        [this, services, range]() -> QWidget* {
            // Each picture gets new inputs with ghost rows of its own, while the range and the
            // outbox items behind them are shared.
            WalletDetailInputs inputs = detailInputs(services, range.get());
            inputs.ghosts = std::make_shared<offline::GhostRows>(*items_, data::QueryKeys::wallet("w-qp"));
            inputs.editors = {walletTxOutboxEditor(*container_)};
            return new WalletDetailScreen("w-qp", false, inputs);
        },
        walletPageSizes()));
}
