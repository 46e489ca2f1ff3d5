// The entry detail screens and the comment thread in a window, against the real stand-in server
// over loopback: Ana's outbox and query cache over a real database file, her friend Bo on his own
// client, and the realtime stream that tells Ana's app about Bo's changes.

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "data/src/realtime/realtime_coordinator.h"
#include "data/src/sync/sync_coordinator.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/entry/public/comment_thread.h"
#include "features/entry/public/entry_providers.h"
#include "features/entry/public/entry_queries.h"
#include "features/entry/public/entry_screens.h"
#include "features/entry/src/state/comment_thread_state.h"
#include "features/offline/public/offline.h"
#include "features/people/public/people_writes.h"
#include "features/receipts/public/pending_receipts.h"
#include "features/receipts/public/receipt_section.h"
#include "features/wallet/public/wallet_providers.h"
#include "features/wallet/public/wallet_queries.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/category_icon.h"
#include "ui/src/widgets/entry_details.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::entry;
using test::runTask;
using test::waitUntil;
namespace shots = tobrix::ui::shots;

namespace {

using EntryAccount = data::testsupport::ServerAccount;

// Built on the first call and shared for the rest of the process. The fixture's expected texts and
// the window's shown texts come from this same translator, so a comparison with strings_ tests the
// screen and not the wording of a catalogue.
std::shared_ptr<const l10n::Translator> entryEnglish() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// Counts the realtime messages Ana's app hears.
class HeardMessages final : public data::RealtimeListener {
  public:
    // Both arguments are ignored: a message of whatever kind raises the count. startRealtime only
    // needs to know that the count has left zero.
    void onMessage(const api::RealtimeMessage&, bool) override { ++count; }
    int count = 0;
};

// Ana and her friend Bo (both with accounts) on the real stand-in server. Ana's side of the app
// keeps its data in a real database file and shows the screens in a window with her texts and
// toasts; a back navigator above the window records where a screen leaves to.
class EntryServerTest : public ::testing::Test {
  protected:
    EntryServerTest() : strings_(entryEnglish()) {
        // The accounts are created on the running server, so it starts first. Bo exists before Ana
        // adds him, and the screens later rely on that friendship: an expense between the two
        // leads back to Bo's page.
        server_.start();
        ana_ = data::testsupport::signUp(server_.origin(), QStringLiteral("Ana"));
        bo_ = data::testsupport::signUp(server_.origin(), QStringLiteral("Bo"));
        runTask(ana_->api->addFriend(
            api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));

        // Signing in comes before the container is built, because the overrides below dereference
        // session_ and outbox_.
        stores_.signIn(*ana_);
        // The cache and the API belong to stores_ and ana_, so they are passed as shared pointers
        // with a deleter that does nothing; an ordinary deleter would free them a second time. In
        // return they must outlive the container, which holds because container_ is declared after
        // both and is destroyed before them.
        container_ =
            std::make_unique<platform::ProviderContainer>(std::vector<platform::ProviderContainer::Override>{
                platform::ProviderContainer::overrideWith(
                    data::queryClientProvider, std::shared_ptr<data::QueryClient>(&cache_, [](auto*) {})),
                platform::ProviderContainer::overrideWith(
                    data::apiProvider, std::shared_ptr<api::TobrixApi>(ana_->api.get(), [](auto*) {})),
                platform::ProviderContainer::overrideWith(
                    offline::outboxItemsProvider,
                    std::make_shared<offline::OutboxItems>(*session_, *outbox_))});
        // Receipt jobs without any uploading: the uploader factory gives an empty pointer and the
        // attach callback is finished as soon as it is called. Tests in this fixture can show
        // receipt cards but cannot expect a receipt to reach the service.
        jobs_ = std::make_unique<receipts::PendingReceipts>(
            nullptr, [] { return std::shared_ptr<receipts::ReceiptUploader>(); },
            [](receipts::AttachmentTarget, api::TxAttachment) { return core::ready(); });

        // The scope, toast host and navigator created next have the window as parent, so Qt
        // deletes them with it and nobody keeps their pointers. Screens join the same window in
        // show() and find the three above them.
        window_.resize(720, 900);
        new l10n::StringsScope(entryEnglish(), &window_);
        new ui::ToastHost(&window_, &toasts_);
        // A pop is recorded as "pop" and a move to a page as its path. canPop_ stays false
        // throughout these tests, so they expect paths, such as "/friends/" followed by Bo's id.
        new ui::BackNavigator([this] { return canPop_; }, [this] { left_ << QStringLiteral("pop"); },
                              [this](const QString& to) { left_ << to; }, &window_);
        window_.show();
    }
    ~EntryServerTest() override {
        // Screens go first, since they hold plain pointers into the container, the outbox and the
        // online state. A screen the test has already deleted left a null QPointer behind, and
        // deleting null does nothing.
        for (QPointer<QWidget>& screen : screens_) {
            delete screen.data();
        }
        // The two coordinators work on the session, outbox and cache inside stores_, so they are
        // torn down before the stores close.
        realtime_.reset();
        sync_.reset();
        stores_.close();
    }

    void setOnline(bool online) { stores_.setOnline(online); }

    // Not part of the constructor, so a test opts in. The composer test calls this before it
    // queues a comment offline and expects the comment to go out after setOnline(true).
    void startSync() {
        sync_ = std::make_unique<data::SyncCoordinator>(monitor_, *session_, *outbox_, cache_);
        sync_->start();
    }

    // Ana's app hears the service's change events.
    void startRealtime() {
        // The coordinator only borrows the session, the client and the cache. They must stay alive
        // until realtime_ is reset, which the destructor does before closing the stores.
        data::RealtimeCoordinator::Dependencies deps;
        deps.session = session_.get();
        deps.client = ana_->client.get();
        deps.queries = &cache_;
        // A local copy lets the listener factory own a share of the counter instead of capturing
        // the fixture.
        std::shared_ptr<HeardMessages> heard = heard_;
        deps.listeners = [heard] { return data::RealtimeListeners{heard}; };
        realtime_ = std::make_unique<data::RealtimeCoordinator>(std::move(deps));
        realtime_->start();
        // An ASSERT returns from this helper only, and is allowed here because the helper returns
        // void. The calling test carries on afterwards, so a failed start shows up as this failure
        // plus later ones.
        ASSERT_TRUE(waitUntil([&] { return realtime_->isConnected(); }));
        // The client runs before its stream is open: Bo's changes count once Ana hears one.
        const QString warmUp = postExpense(*bo_, QStringLiteral("Warm-up"));
        // A comment posted before the stream opens may go unheard, so waiting longer for one
        // comment would not help; each round posts a new one. With 20 rounds of up to 3 seconds
        // the waiting ends after about a minute at worst. The pings go to an expense of their own,
        // so the threads under test stay empty.
        bool open = false;
        for (int attempt = 0; attempt < 20 && !open; ++attempt) {
            postComment(*bo_, {api::CommentEntity::expense, warmUp}, QStringLiteral("ping"));
            open = waitUntil([&] { return heard_->count > 0; }, std::chrono::seconds(3));
        }
        ASSERT_TRUE(open);
    }

    // Used for a thread on its own and, through screenServices, for the thread inside each detail
    // screen, so both delete comments the same way. The plain pointers refer to fixture members
    // and are valid only while the fixture lives.
    CommentServices commentServices() {
        CommentServices services;
        services.container = container_.get();
        services.outbox = outbox_.get();
        services.online = &online_.value();
        services.clock = &core::SystemClock::instance();
        services.session = session_.get();
        std::shared_ptr<api::TobrixApi> api = ana_->api;
        data::QueryClient* cache = &cache_;
        // held_ is read when a deletion starts, not when the services are built, so a test can set
        // or clear the gate between deletions on one thread. The lambda is not a coroutine itself:
        // it hands everything by value to deleteThen, whose frame keeps the values alive while it
        // is suspended, even if the lambda has gone.
        services.deleteComment = [this, api, cache](QString id, data::CommentTarget target) -> QCoro::Task<> {
            return deleteThen(api, cache, std::move(id), std::move(target), held_);
        };
        return services;
    }

    // The event carries the target as well as the comment's id, so the cache is told which entry's
    // thread the change belongs to.
    static data::CacheEvent changedComment(const QString& id, const data::CommentTarget& target) {
        return data::EntityChanged{data::ChangedKind::comment, id, std::nullopt, target};
    }

    // A deletion that waits for `gate` (when set) before it calls the service.
    static QCoro::Task<> deleteThen(std::shared_ptr<api::TobrixApi> api, data::QueryClient* cache, QString id,
                                    data::CommentTarget target, std::shared_ptr<core::Wakeup> gate) {
        // A null gate means the deletion goes straight to the service. With a gate it stays
        // suspended until the test notifies, which is how two deletions are kept in flight
        // together.
        if (gate) {
            co_await gate->wait();
        }
        auto call = api->deleteComment(id);
        // The cache hears of the change only after the service has accepted it. If the call fails,
        // the exception leaves the coroutine here and no change event is applied.
        co_await std::move(call);
        const data::CacheEvent event = changedComment(id, target);
        co_await cache->apply(event);
    }

    // The part that the three kinds of detail screen have in common; each open method adds its own
    // inputs to it. A new value is built per screen, but it points at the same fixture state.
    EntryScreenServices screenServices() {
        EntryScreenServices services;
        services.container = container_.get();
        services.online = &online_.value();
        services.comments = commentServices();
        // The receipt factory captures these pointers rather than the fixture, so it depends on
        // just the three things a receipt section needs.
        const platform::Watched<bool>* online = &online_.value();
        receipts::PendingReceipts* jobs = jobs_.get();
        const receipts::AttachmentVersions* versions = &versions_;
        services.receiptSection = [online, jobs, versions](receipts::AttachmentTarget target,
                                                           api::AttachmentInfo attachment, bool editable,
                                                           QWidget* parent) {
            receipts::ReceiptSectionServices receipt;
            receipt.views.online = online;
            receipt.views.versions = versions;
            receipt.jobs = jobs;
            // The section is created under the parent the screen passes in, and Qt's parent
            // ownership deletes it; nothing here keeps it.
            return new receipts::ReceiptSection(std::move(target), std::move(attachment), editable, receipt,
                                                parent);
        };
        // Reading the flag also clears it: with editFlag_ true the first call returns true and the
        // second false. The counter tells apart a screen that asked and got false from one that
        // did not ask at all.
        services.takeEditFlag = [this] {
            ++flagChecks_;
            return std::exchange(editFlag_, false);
        };
        return services;
    }

    // Takes a screen just made with new and gives it to the window. setParent hides a widget, so
    // show() has to come after it. The screen is sized by hand because the window has no layout,
    // and screens opened later simply lie over earlier ones. The QPointer in screens_ lets a test
    // delete its screen early.
    template <typename Screen>
    Screen* show(Screen* screen) {
        screen->setParent(&window_);
        screen->resize(window_.size());
        screen->show();
        screens_.append(screen);
        return screen;
    }

    // Returns once loading has ended, whether in content or in the error view, so callers check
    // body() themselves. A value-returning function cannot use ASSERT, hence the EXPECT: after a
    // timeout the caller still gets the screen. Leaving out the editor opens the screen without an
    // edit button.
    ExpenseDetailScreen* openExpense(const QString& id, ExpenseEditor editor = {}) {
        ExpenseDetailInputs inputs;
        inputs.services = screenServices();
        inputs.writes = container_->read(people::friendWritesProvider);
        inputs.editExpense = std::move(editor);
        auto* screen = show(new ExpenseDetailScreen(id, std::move(inputs)));
        EXPECT_TRUE(waitUntil([&] { return screen->body() != EntryDetailFrame::Body::skeleton; }));
        return screen;
    }

    // The payment edit sheet opened from this screen works with the same outbox, session and
    // online state as the rest of Ana's app, so setOnline affects both.
    SettlementDetailScreen* openSettlement(const QString& id) {
        SettlementDetailInputs inputs;
        inputs.services = screenServices();
        inputs.settle.container = container_.get();
        inputs.settle.outbox = outbox_.get();
        inputs.settle.online = &online_.value();
        inputs.settle.clock = &core::SystemClock::instance();
        inputs.settle.session = session_.get();
        inputs.settle.friendWrites = container_->read(people::friendWritesProvider);
        auto* screen = show(new SettlementDetailScreen(id, std::move(inputs)));
        EXPECT_TRUE(waitUntil([&] { return screen->body() != EntryDetailFrame::Body::skeleton; }));
        return screen;
    }

    WalletTxDetailScreen* openWalletTx(const QString& id) {
        WalletTxDetailInputs inputs;
        inputs.services = screenServices();
        inputs.wallet.container = container_.get();
        inputs.wallet.outbox = outbox_.get();
        inputs.wallet.online = &online_.value();
        inputs.wallet.clock = &core::SystemClock::instance();
        inputs.wallet.session = session_.get();
        // Preferences and form drafts are new and in memory for each screen, so nothing typed or
        // chosen on one wallet screen carries over to the next.
        inputs.wallet.prefs = std::make_shared<platform::MemoryPreferencesStore>();
        inputs.wallet.drafts = std::make_shared<ui::FormDraftStore>();
        inputs.wallet.writes = container_->read(wallet::walletWritesProvider);
        auto* screen = show(new WalletTxDetailScreen(id, std::move(inputs)));
        EXPECT_TRUE(waitUntil([&] { return screen->body() != EntryDetailFrame::Body::skeleton; }));
        return screen;
    }

    // Unlike the screen openers this does not wait for loading. Callers wait on state()
    // themselves, because some want an empty thread, others a number of bubbles, and one a target
    // that does not exist.
    CommentThread* openThread(data::CommentTarget target) {
        auto* thread = show(new CommentThread(std::move(target), commentServices()));
        return thread;
    }

    // A friend expense between Ana and Bo, paid by the author; gives its id.
    QString postExpense(EntryAccount& author, const QString& description = QStringLiteral("Dinner"),
                        const QString& category = QStringLiteral("food")) {
        // Compares the addresses of the accounts, so `author` must be the object held by ana_ or
        // bo_ and not a copy. With Bo as author the other side is Ana, and the expense names her
        // as the friend.
        EntryAccount& other = &author == ana_.get() ? *bo_ : *ana_;
        // The id is chosen here and sent along, so it can be returned without reading the
        // service's answer.
        const QString id = data::newClientId();
        QList<api::SplitInput> splits;
        // In the "exact" mode the shares are given as amounts and here add up to the total: 0 for
        // the payer and 1250 for the other, together the 1250 cents (12.50 euros) of the expense.
        // Changing the amount below means changing the second share with it.
        splits.append(api::SplitInput({.userId = author.id, .inviteEmail = std::nullopt, .amountCents = 0}));
        splits.append(
            api::SplitInput({.userId = other.id, .inviteEmail = std::nullopt, .amountCents = 1250}));
        // The spaces around the note are deliberate: the detail row is expected to show "Table by
        // the window" without them.
        const api::ExpenseCreate body({.id = id,
                                       .groupId = std::nullopt,
                                       .friendId = other.id,
                                       .description = description,
                                       .amountCents = 1250,
                                       .currency = QStringLiteral("EUR"),
                                       .category = category,
                                       .paidById = author.id,
                                       .splitMode = QStringLiteral("exact"),
                                       .note = QStringLiteral("  Table by the window  "),
                                       .occurredAt = QStringLiteral("2026-03-01T10:00:00.000Z"),
                                       .splits = splits});
        // Sent through the author's own client, past Ana's outbox and cache. Her app therefore
        // learns of the expense only by fetching it or through the event stream, as with a change
        // made on another device.
        runTask(author.client->request(QStringLiteral("POST"), QStringLiteral("/expenses"),
                                       {.body = body.toJson()}));
        return id;
    }

    // Bo pays Ana, recorded by `author`.
    QString postPayment(EntryAccount& author, const std::optional<QString>& note = std::nullopt) {
        const QString id = data::newClientId();
        // The money goes from Bo to Ana whoever the author is. Two payments by different authors
        // thus differ in who recorded them, which is what decides whether Ana is offered delete.
        const api::SettlementCreate body({.id = id,
                                          .groupId = std::nullopt,
                                          .fromUserId = bo_->id,
                                          .toUserId = ana_->id,
                                          .amountCents = 2000,
                                          .currency = QStringLiteral("EUR"),
                                          .note = note,
                                          .occurredAt = QStringLiteral("2026-03-02T10:00:00.000Z")});
        runTask(author.client->request(QStringLiteral("POST"), QStringLiteral("/settlements"),
                                       {.body = body.toJson()}));
        return id;
    }

    // One wallet of Ana's with one expense entry; gives (wallet id, entry id).
    std::pair<QString, QString> postWalletTx(const std::optional<QString>& note = std::nullopt) {
        // The wallet has to exist first, since its id is part of the path the entry is posted to.
        // Each call makes a new wallet, so entries from two calls do not share one.
        const QString wallet = data::newClientId();
        runTask(ana_->client->request(QStringLiteral("POST"), QStringLiteral("/wallets"),
                                      {.body = api::WalletCreate({.id = wallet,
                                                                  .name = QStringLiteral("Home"),
                                                                  .kind = QStringLiteral("personal"),
                                                                  .currency = QStringLiteral("EUR"),
                                                                  .targetAmountCents = std::nullopt,
                                                                  .startingAmountCents = std::nullopt})
                                                   .toJson()}));
        const QString tx = data::newClientId();
        // Without a note the entry has no title of its own, and the screen falls back to the
        // wallet's name, "Home". Tests pass a note when they want it as the title.
        runTask(ana_->client->request(QStringLiteral("POST"),
                                      QStringLiteral("/wallets/") + wallet + "/transactions",
                                      {.body = api::WalletTxCreate({.id = tx,
                                                                    .walletId = wallet,
                                                                    .direction = QStringLiteral("expense"),
                                                                    .amountCents = 870,
                                                                    .currency = QStringLiteral("EUR"),
                                                                    .category = QStringLiteral("groceries"),
                                                                    .note = note,
                                                                    .occurredAt = "2026-03-03T10:00:00.000Z"})
                                                   .toJson()}));
        return {wallet, tx};
    }

    // Asks the service directly and not the cache. An entry missing from the list and one without
    // an archived value both count as false, so only true proves that the entry was found.
    bool txArchivedOnServer(const QString& wallet, const QString& tx) {
        for (const api::WalletTx& row : runTask(ana_->api->walletDetail(wallet)).transactions()) {
            if (row.id() == tx) {
                return row.archived().value_or(false);
            }
        }
        return false;
    }

    void postComment(EntryAccount& author, const data::CommentTarget& target, const QString& text) {
        // The request is built by the same class the outbox uses, so path and body have the app's
        // own form, but it is posted at once and leaves no row in Ana's outbox.
        const data::OutboxRequest request =
            data::OutboxRequest::addComment(text, target.first, target.second, data::newClientId());
        runTask(author.client->request(QStringLiteral("POST"), request.path(), {.body = request.body()}));
    }

    // Reads with Ana's API past the query cache, so the answer is what the service holds now and
    // not what a thread happens to show.
    QList<api::TxComment> serverComments(const data::CommentTarget& target) {
        return runTask(ana_->api->comments(target.first, target.second));
    }

    QList<data::OutboxItem> rows() { return stores_.rows(); }

    template <typename W>
    W* find(QWidget* in, const QString& name) {
        // findChild searches the whole tree below `in` and gives null when nothing matches.
        // Passing one screen keeps other open screens with equally named parts out of the search.
        return in->findChild<W*>(name);
    }

    // The question asked now; one answered before may still be closing.
    ui::ConfirmDialog* dialog() {
        // Skips the dialogs already handed out, so a test that asks twice does not answer the
        // first question again. If no new one appears in time the result is null, which is why
        // callers assert on it before answering.
        ui::ConfirmDialog* found = nullptr;
        waitUntil([&] {
            for (ui::ConfirmDialog* each : window_.findChildren<ui::ConfirmDialog*>()) {
                if (!asked_.contains(each)) {
                    found = each;
                }
            }
            return found != nullptr;
        });
        // Kept as a QPointer, which turns null when the dialog is destroyed. A later dialog at the
        // same address is then not mistaken for one already answered.
        asked_.append(found);
        return found;
    }

    // The thread at the top of a page, as tall as its content.
    static QWidget* threadPage(CommentThread* thread) {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(thread);
        // The stretch takes the spare height below; without it the layout would give that height
        // to the thread.
        column->addStretch(1);
        return page;
    }

    // Gives an empty string when no toast is up, so a wait for a certain text simply goes on until
    // the toast appears.
    QString toastText() const { return toasts_.current() ? toasts_.current()->text : QString(); }
    ui::ToastKind toastKind() const {
        return toasts_.current() ? toasts_.current()->kind : ui::ToastKind::info;
    }

    l10n::Strings strings_;
    // Declared before the accounts and the stores, so that those are destroyed while the server is
    // still running. Members are destroyed in reverse order, and several below depend on it.
    test::ServerProcess server_;
    std::unique_ptr<EntryAccount> ana_;
    std::unique_ptr<EntryAccount> bo_;
    data::testsupport::LocalStores stores_;
    // These references are short names for parts of stores_ and must be declared after it.
    data::QueryClient& cache_ = stores_.cache;
    data::IsOnline& online_ = stores_.online;
    data::OnlineMonitor& monitor_ = stores_.monitor;
    // Refers to the unique_ptr itself and not to the session in it, so it shows whatever signIn
    // puts there later. outbox_ works the same way.
    std::unique_ptr<data::testsupport::SignedInSession>& session_ = stores_.session;
    std::unique_ptr<data::Outbox>& outbox_ = stores_.outbox;
    std::unique_ptr<data::SyncCoordinator> sync_;
    std::unique_ptr<data::RealtimeCoordinator> realtime_;
    std::shared_ptr<HeardMessages> heard_ = std::make_shared<HeardMessages>();
    std::unique_ptr<platform::ProviderContainer> container_;
    std::unique_ptr<receipts::PendingReceipts> jobs_;
    receipts::AttachmentVersions versions_;
    // The gate for comment deletions. Null, as it is by default, lets them run without waiting.
    std::shared_ptr<core::Wakeup> held_;
    // Stands for "?edit=1" on the page's address. It is set before a screen is opened and cleared
    // by the first takeEditFlag call.
    bool editFlag_ = false;
    int flagChecks_ = 0;
    bool canPop_ = false;
    // Where screens went, in order. Tests that expect a second departure clear it first, and
    // comparing the whole list also catches a screen that leaves twice.
    QStringList left_;
    ui::ToastController toasts_;
    // Declared after the toasts and the container, so the window and the widgets left in it are
    // destroyed before the things they point to.
    QWidget window_;
    QList<QPointer<QWidget>> screens_;
    QList<QPointer<ui::ConfirmDialog>> asked_;
};

}  // namespace

// An expense of Ana's: its title, caption, details, no split for a friend expense, delete offered;
// one of Bo's offers only what everybody may do.
TEST_F(EntryServerTest, ExpenseShowsItsDetailsAndOffersDeleteToItsCreatorOnly) {
    struct Case {
        const char* what;
        bool byAna;
        QString caption;
        bool deletable;
    };
    const Case cases[] = {
        {"Ana's", true, strings_.expensesPaidByYou(), true},
        {"Bo's", false, strings_.expensesPaidByLabel(QStringLiteral("Bo")), false},
    };
    for (const Case& c : cases) {
        const QString id = postExpense(c.byAna ? *ana_ : *bo_);
        // The editor here does nothing but finish. Binding one is enough for the edit button, the
        // footer's primary one, to appear.
        ExpenseDetailScreen* screen =
            openExpense(id, [](QWidget*, api::ExpenseDetail) { return core::ready(); });
        ASSERT_EQ(screen->body(), EntryDetailFrame::Body::content) << c.what;
        QWidget* hero = find<QWidget>(screen, QStringLiteral("expense-hero"));
        ASSERT_NE(hero, nullptr) << c.what;
        EXPECT_NE(hero->findChild<ui::UserText*>(), nullptr);
        EXPECT_EQ(hero->findChild<ui::UserText*>()->text(), c.caption) << c.what;
        auto* note = find<ui::DetailRow>(screen, QStringLiteral("detail-note"));
        ASSERT_NE(note, nullptr);
        // The accessible name joins label and value with a colon. The value is the trimmed note,
        // although the expense was posted with spaces around it.
        EXPECT_EQ(note->accessibleName(), strings_.commonNote() + ": Table by the window");
        EXPECT_NE(find<ui::DetailRow>(screen, QStringLiteral("detail-category")), nullptr);
        // The posted expense has no address, and a detail without a value gets no row at all.
        EXPECT_EQ(find<ui::DetailRow>(screen, QStringLiteral("detail-address")), nullptr);
        // A friend expense shows no split, even though the detail lists both shares.
        EXPECT_EQ(find<QWidget>(screen, QStringLiteral("expense-split")), nullptr) << c.what;
        // Either way the friend is the viewer's counterpart.
        EXPECT_EQ(screen->backHref(), QStringLiteral("/friends/") + bo_->id) << c.what;
        ASSERT_NE(screen->footer()->primary(), nullptr);
        // The footer's secondary button is delete. It is missing, not merely disabled, for Bo's
        // expense.
        EXPECT_EQ(screen->footer()->secondary() != nullptr, c.deletable) << c.what;
        EXPECT_NE(find<receipts::ReceiptSection>(screen, QStringLiteral("receipt-expense/") + id), nullptr);
        EXPECT_NE(find<CommentThread>(screen, QStringLiteral("comments-expense")), nullptr);
    }
}

// Delete asks only online; cancelling sends nothing; a refusal clears busy and keeps the screen;
// a confirmed delete says so and leaves to the friend's page.
TEST_F(EntryServerTest, ExpenseDeleteFlows) {
    const QString id = postExpense(*ana_);
    ExpenseDetailScreen* screen = openExpense(id);
    // No editor bound: no edit button, delete alone.
    EXPECT_EQ(screen->footer()->primary(), nullptr);
    ASSERT_NE(screen->footer()->secondary(), nullptr);

    setOnline(false);
    // The toast is checked right after spawn without waiting, so the offline check has to happen
    // before deleteExpense first suspends. Nothing is asked in that case.
    core::spawn(screen->deleteExpense());
    EXPECT_EQ(toastText(), strings_.commonNeedsInternet());
    EXPECT_EQ(window_.findChild<ui::ConfirmDialog*>(), nullptr);
    setOnline(true);

    core::spawn(screen->deleteExpense());
    ui::ConfirmDialog* ask = dialog();
    ASSERT_NE(ask, nullptr);
    ask->answer(false);
    // Gives the answered question time to finish. Only then do the cleared busy state and the
    // expense still on the service show that cancelling changed nothing.
    QTest::qWait(50);
    EXPECT_FALSE(screen->busy());
    EXPECT_NO_THROW(runTask(ana_->api->expenseDetail(id)));

    // Deleted elsewhere meanwhile: the service refuses, the screen says the entry was deleted and
    // leaves once.
    runTask(ana_->api->deleteExpense(id));
    core::spawn(screen->deleteExpense());
    ask = dialog();
    ASSERT_NE(ask, nullptr);
    ask->answer(true);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.errorsEntryDeleted(); }));
    EXPECT_EQ(left_, QStringList{QStringLiteral("/friends/") + bo_->id});
    // Emptied so that the next check sees only where the second screen leaves to.
    left_.clear();

    const QString second = postExpense(*ana_, QStringLiteral("Taxi"));
    ExpenseDetailScreen* other = openExpense(second);
    core::spawn(other->deleteExpense());
    ask = dialog();
    ASSERT_NE(ask, nullptr);
    ask->answer(true);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.expensesDeleted(); }));
    EXPECT_EQ(left_, QStringList{QStringLiteral("/friends/") + bo_->id});
    // Busy stays set after a successful delete, in contrast to the cancelled one above: the screen
    // is on its way out and its buttons must not start something else.
    EXPECT_TRUE(other->busy());
    // The service no longer knows the expense, so reading it throws.
    EXPECT_ANY_THROW(runTask(ana_->api->expenseDetail(second)));
}

// "?edit=1" opens the editor once, after the detail has loaded; without an editor the flag stays.
TEST_F(EntryServerTest, EditFlagOpensTheEditorOnceAfterLoading) {
    const QString id = postExpense(*ana_);
    // Set before the screen is opened, because the screen asks for the flag by itself once the
    // detail is there.
    editFlag_ = true;
    QStringList opened;
    ExpenseDetailScreen* screen = openExpense(id, [&opened](QWidget*, api::ExpenseDetail detail) {
        opened << detail.id();
        return core::ready();
    });
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{id});
    // Later builds find no flag.
    editFlag_ = false;
    // A refresh delivers the detail again. The short wait gives a second opening the chance to
    // happen, and the count must still be one.
    core::spawn(screen->refresh());
    QTest::qWait(100);
    EXPECT_EQ(opened.size(), 1);

    // The first screen is removed so that only the next one can change the counter, which is then
    // set back to zero.
    delete screen;
    flagChecks_ = 0;
    editFlag_ = true;
    openExpense(id);
    QTest::qWait(100);
    // Zero calls means that the screen did not even ask. Asking would have cleared the flag, and
    // an edit request would be lost without an editor to serve it.
    EXPECT_EQ(flagChecks_, 0);
    EXPECT_TRUE(editFlag_);
}

// An empty id leads to the error view instead of an endless skeleton. Without a detail no
// counterpart is known, so back goes to the list of friends, and the footer with its actions is
// hidden.
TEST_F(EntryServerTest, MissingIdShowsTheErrorView) {
    ExpenseDetailScreen* screen = openExpense(QString());
    EXPECT_EQ(screen->body(), EntryDetailFrame::Body::error);
    EXPECT_NE(find<ui::ErrorState>(screen, QStringLiteral("entry-error")), nullptr);
    EXPECT_EQ(screen->backHref(), "/friends");
    EXPECT_FALSE(screen->footer()->isVisibleTo(screen));
}

// A payment Bo recorded: both names in the caption, no note row for a blank note, edit alone over
// the full width, back to Bo's page; the edit flag opens the payment edit sheet.
TEST_F(EntryServerTest, PaymentByAnotherOffersOnlyEdit) {
    const QString id = postPayment(*bo_, QStringLiteral("   "));
    editFlag_ = true;
    SettlementDetailScreen* screen = openSettlement(id);
    ASSERT_EQ(screen->body(), EntryDetailFrame::Body::content);
    QWidget* hero = find<QWidget>(screen, QStringLiteral("settlement-hero"));
    ASSERT_NE(hero, nullptr);
    // The caption is written from Ana's side: Bo paid and the receiver is "you", not Ana's name.
    EXPECT_EQ(hero->findChild<ui::UserText*>()->text(),
              strings_.groupsTransferLine(QStringLiteral("Bo"), strings_.commonYou()));
    EXPECT_EQ(find<ui::DetailRow>(screen, QStringLiteral("detail-note")), nullptr);
    EXPECT_NE(find<ui::DetailRow>(screen, QStringLiteral("detail-date")), nullptr);
    EXPECT_EQ(screen->footer()->secondary(), nullptr);
    EXPECT_EQ(screen->backHref(), QStringLiteral("/friends/") + bo_->id);
    // Searched from the window and not from the screen, so the sheet is found wherever in the
    // window it is placed.
    ASSERT_TRUE(
        waitUntil([&] { return window_.findChild<QWidget*>(QStringLiteral("settlement-edit-body")); }));

    // The same transfer, now recorded by Ana and with a real note: delete is offered and the note
    // row appears, the reverse of the first half.
    const QString mine = postPayment(*ana_, QStringLiteral("Cash"));
    SettlementDetailScreen* own = openSettlement(mine);
    EXPECT_NE(own->footer()->secondary(), nullptr);
    EXPECT_NE(find<ui::DetailRow>(own, QStringLiteral("detail-note")), nullptr);
}

// A confirmed delete of one's own payment removes it on the service, says so and leaves to the
// friend's page.
TEST_F(EntryServerTest, PaymentDeleteRemovesItAndLeaves) {
    const QString id = postPayment(*ana_, QStringLiteral("Cash"));
    SettlementDetailScreen* screen = openSettlement(id);
    ASSERT_NE(screen->footer()->secondary(), nullptr);
    core::spawn(screen->deleteSettlement());
    ui::ConfirmDialog* ask = dialog();
    ASSERT_NE(ask, nullptr);
    ask->answer(true);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.commonDeleted(); }));
    EXPECT_EQ(left_, QStringList{QStringLiteral("/friends/") + bo_->id});
    // Reading the payment throws once it is gone, which shows that the toast and the departure
    // were not just local effects.
    EXPECT_ANY_THROW(runTask(ana_->api->settlementDetail(id)));
}

// Archiving leaves for the wallet and offers one undo, which restores after the screen is gone;
// restoring from the screen stays, and its undo archives again.
TEST_F(EntryServerTest, WalletEntryArchiveLeavesAndUndoRestores) {
    const auto [wallet, tx] = postWalletTx();
    WalletTxDetailScreen* screen = openWalletTx(tx);
    ASSERT_EQ(screen->body(), EntryDetailFrame::Body::content);
    // The wallet is loaded separately from the entry, and its name is needed for the title checked
    // next.
    ASSERT_TRUE(waitUntil([&] { return screen->walletDetail().has_value(); }));
    // No note: titled with the wallet's name.
    EXPECT_EQ(screen->scaffold()->findChild<ui::BidiText*>(QStringLiteral("scaffoldTitle"))->text(), "Home");
    ASSERT_NE(screen->footer()->secondary(), nullptr);
    EXPECT_TRUE(screen->footer()->primary()->isButtonActive());

    // runTask returns when archiving has finished, so toast, departure and service state can be
    // checked without waiting.
    runTask(screen->setArchived(true));
    EXPECT_EQ(toastText(), strings_.walletTxArchived());
    ASSERT_FALSE(toasts_.current()->actionLabel.isEmpty());
    EXPECT_EQ(left_, QStringList{QStringLiteral("/wallet/") + wallet});
    EXPECT_TRUE(txArchivedOnServer(wallet, tx));

    // The undo is pressed with the screen already destroyed, as happens after leaving it. The
    // toast's action therefore must not use the screen.
    delete screen;
    toasts_.current()->onAction();
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.walletTxRestored(); }));
    // The toast that confirms an undo has no action of its own, so undoing does not lead to an
    // endless chain of undos.
    EXPECT_TRUE(toasts_.current()->actionLabel.isEmpty());
    EXPECT_FALSE(txArchivedOnServer(wallet, tx));

    // Archived past the cache, on the service only. The new screen may begin with the detail
    // remembered from before, hence the wait until it reports the entry as archived.
    runTask(ana_->api->setWalletTransactionArchived(tx, true));
    left_.clear();
    WalletTxDetailScreen* archived = openWalletTx(tx);
    ASSERT_TRUE(waitUntil([&] { return archived->archived(); }));
    EXPECT_TRUE(
        waitUntil([&] { return find<QWidget>(archived, QStringLiteral("wallet-tx-archived")) != nullptr; }));
    // An archived entry shows its banner and loses the archive button.
    EXPECT_EQ(archived->footer()->secondary(), nullptr);
    runTask(archived->setArchived(false));
    EXPECT_EQ(toastText(), strings_.walletTxRestored());
    EXPECT_TRUE(left_.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !archived->archived(); }));
    // This undo belongs to a restore, so it archives again. The screen is still open and must not
    // leave: left_ stays empty, unlike after archiving from the screen itself.
    toasts_.current()->onAction();
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.walletTxArchived(); }));
    EXPECT_TRUE(txArchivedOnServer(wallet, tx));
    EXPECT_TRUE(left_.isEmpty());
}

TEST_F(EntryServerTest, WalletEntryOfflineArchiveOnlyTells) {
    // The note wins over the wallet's name as title and is shown trimmed: "  Market  " becomes
    // "Market". Offline, archiving then ends with a toast, without staying busy and without
    // reaching the service.
    const auto [wallet, tx] = postWalletTx(QStringLiteral("  Market  "));
    WalletTxDetailScreen* screen = openWalletTx(tx);
    EXPECT_EQ(screen->scaffold()->findChild<ui::BidiText*>(QStringLiteral("scaffoldTitle"))->text(),
              "Market");
    setOnline(false);
    runTask(screen->setArchived(true));
    EXPECT_EQ(toastText(), strings_.commonNeedsInternet());
    EXPECT_FALSE(screen->busy());
    EXPECT_FALSE(txArchivedOnServer(wallet, tx));
    // Offline both buttons are off and the note says why.
    EXPECT_TRUE(waitUntil([&] { return screen->footer()->note() != nullptr; }));
    EXPECT_FALSE(screen->footer()->primary()->isButtonActive());
}

// A comment Bo writes reaches Ana's open thread through the event stream; only Ana's own comments
// offer delete, and a deletion removes the comment on the service and from the thread.
TEST_F(EntryServerTest, CommentsOfAnotherArriveLiveAndOnlyOwnOnesDelete) {
    startRealtime();
    const QString id = postExpense(*ana_);
    const data::CommentTarget target{api::CommentEntity::expense, id};
    CommentThread* thread = openThread(target);
    // The thread has to be loaded and empty before Bo writes. Otherwise his comment could arrive
    // with the first load and would prove nothing about the stream.
    ASSERT_TRUE(waitUntil([&] { return thread->state().body == CommentBody::empty; }));

    postComment(*bo_, target, QStringLiteral("Thanks!"));
    ASSERT_TRUE(waitUntil([&] { return thread->state().bubbles.size() == 1; }));
    const CommentBubble bos = thread->state().bubbles[0];
    EXPECT_EQ(bos.name, "Bo");
    EXPECT_FALSE(bos.deletable);
    // The delete control's name contains the comment's id, so this asks about exactly Bo's bubble.
    EXPECT_EQ(thread->findChild<QWidget*>(QStringLiteral("comment-delete-") + bos.commentId), nullptr);

    QTest::keyClicks(thread->input()->editor(), "You're welcome");
    // Ctrl+Enter sends. The composer is empty right away, before the service has answered.
    QTest::keyClick(thread->input()->editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(thread->input()->text().isEmpty());
    ASSERT_TRUE(
        waitUntil([&] { return thread->state().bubbles.size() == 2 && !thread->state().bubbles[1].queued; }));
    const CommentBubble mine = thread->state().bubbles[1];
    EXPECT_TRUE(mine.deletable);
    EXPECT_EQ(thread->state().badge, 2);
    // Looked up only once the comment is no longer queued, when the bubble stands for the one on
    // the service and may be deleted.
    auto* remove = thread->findChild<ui::TapTarget*>(QStringLiteral("comment-delete-") + mine.commentId);
    ASSERT_NE(remove, nullptr);
    // Calls the control's handler directly instead of going through a mouse click.
    remove->onTap();
    // Another refetch may show the thread without it before the deletion's own one is back.
    ASSERT_TRUE(
        waitUntil([&] { return thread->state().bubbles.size() == 1 && thread->deleting().isEmpty(); }));
    EXPECT_EQ(serverComments(target).size(), 1);
}

// The composer: blank text never sends, Enter breaks the line, offline a sent comment waits as a
// queued bubble and arrives once back online.
TEST_F(EntryServerTest, ComposerSendsThroughTheOutbox) {
    startSync();
    const QString id = postExpense(*ana_);
    const data::CommentTarget target{api::CommentEntity::expense, id};
    CommentThread* thread = openThread(target);
    ASSERT_TRUE(waitUntil([&] { return thread->state().body == CommentBody::empty; }));

    // Spaces, a line break and more spaces: longer than zero characters, yet blank. The send
    // button stays off, Ctrl+Enter adds no outbox row, and the text stays in the composer just as
    // typed.
    QTest::keyClicks(thread->input()->editor(), "   ");
    QTest::keyClick(thread->input()->editor(), Qt::Key_Return);
    QTest::keyClicks(thread->input()->editor(), "  ");
    EXPECT_FALSE(thread->sendButton()->isActive());
    QTest::keyClick(thread->input()->editor(), Qt::Key_Return, Qt::ControlModifier);
    QTest::qWait(50);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(thread->input()->text(), "   \n  ");

    // Clears the blank text, so that the next message consists only of what is typed from here on.
    thread->input()->setText(QString());
    setOnline(false);
    QTest::keyClicks(thread->input()->editor(), "On my way");
    QTest::keyClick(thread->input()->editor(), Qt::Key_Return);
    QTest::keyClicks(thread->input()->editor(), "home");
    EXPECT_TRUE(thread->sendButton()->isActive());
    thread->sendButton()->onTap();
    EXPECT_TRUE(thread->input()->text().isEmpty());
    EXPECT_EQ(toastText(), strings_.pwaOfflineQueued());
    ASSERT_TRUE(waitUntil([&] { return thread->state().bubbles.size() == 1; }));
    const CommentBubble queued = thread->state().bubbles[0];
    EXPECT_TRUE(queued.queued);
    EXPECT_EQ(queued.body, "On my way\nhome");
    EXPECT_EQ(queued.status, strings_.pwaWaitingToSend());
    // The badge counts what the service has. While the only comment is queued there is no number
    // at all, not a zero, and it becomes 1 after sending.
    EXPECT_FALSE(thread->state().badge.has_value());

    setOnline(true);
    // Asking for exactly one bubble also checks that the queued one is replaced by the sent one
    // and does not stay beside it.
    ASSERT_TRUE(
        waitUntil([&] { return thread->state().bubbles.size() == 1 && !thread->state().bubbles[0].queued; }));
    EXPECT_EQ(thread->state().badge, 1);
    EXPECT_TRUE(rows().isEmpty());
}

// A comment the service refuses leaves the outbox and comes back into an empty composer only; the
// error toast tells either way.
TEST_F(EntryServerTest, RefusedCommentComesBackOnlyIntoAnEmptyComposer) {
    // Nobody can comment on an entry that does not exist.
    const data::CommentTarget nowhere{api::CommentEntity::expense, QStringLiteral("no-such-expense")};
    // The thread still accepts text for this target; the refusal comes only from the service,
    // after the comment has been sent.
    CommentThread* thread = openThread(nowhere);
    QTest::keyClicks(thread->input()->editor(), "Hello");
    thread->send();
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.txdetailCommentFailed(); }));
    // The composer was empty when the refusal came, so the text is put back and can be sent again.
    EXPECT_EQ(thread->input()->text(), "Hello");
    EXPECT_TRUE(waitUntil([&] { return rows().isEmpty(); }));

    // The second refusal shows the same text. With the first toast still up, the next wait would
    // succeed before anything had been refused.
    toasts_.dismiss();
    thread->input()->setText(QString());
    QTest::keyClicks(thread->input()->editor(), "First");
    thread->send();
    // Typed before the answer came.
    QTest::keyClicks(thread->input()->editor(), "Second");
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.txdetailCommentFailed(); }));
    // The newer text wins: "First" is neither put over "Second" nor joined to it, and only the
    // toast tells of its failure.
    EXPECT_EQ(thread->input()->text(), "Second");
    EXPECT_TRUE(waitUntil([&] { return rows().isEmpty(); }));
}

// Two deletions at once: each bubble stays dimmed until its own call ends.
TEST_F(EntryServerTest, TwoDeletionsRunAtOnce) {
    const QString id = postExpense(*ana_);
    const data::CommentTarget target{api::CommentEntity::expense, id};
    postComment(*ana_, target, QStringLiteral("one"));
    postComment(*ana_, target, QStringLiteral("two"));
    // The gate is in place before the first remove, so neither call can reach the service while
    // the dimmed bubbles are checked.
    held_ = std::make_shared<core::Wakeup>();
    CommentThread* thread = openThread(target);
    ASSERT_TRUE(waitUntil([&] { return thread->state().bubbles.size() == 2; }));
    const QString first = thread->state().bubbles[0].commentId;
    const QString second = thread->state().bubbles[1].commentId;
    thread->remove(first);
    thread->remove(second);
    EXPECT_EQ(thread->deleting().size(), 2);
    // Both bubbles are still in the list: a deletion dims its bubble and switches off its delete
    // control, and removes it only after the service has answered.
    EXPECT_TRUE(thread->state().bubbles[0].dimmed && thread->state().bubbles[1].dimmed);
    EXPECT_FALSE(thread->state().bubbles[0].deleteEnabled || thread->state().bubbles[1].deleteEnabled);
    // Confirms that the deletions have really reached the gate before it is opened. One notify is
    // expected to let both through.
    ASSERT_TRUE(held_->hasWaiters());
    held_->notify();
    // Waits for both conditions, since the thread can already be empty while a deletion is still
    // finishing.
    ASSERT_TRUE(waitUntil(
        [&] { return thread->state().body == CommentBody::empty && thread->deleting().isEmpty(); }));
    EXPECT_TRUE(serverComments(target).isEmpty());
    held_.reset();

    // Offline nothing is deleted and no control works.
    postComment(*ana_, target, QStringLiteral("three"));
    // The comment was posted past the cache and this test runs no event stream, so the thread
    // learns of it only through this refresh.
    runTask(cache_.refresh(data::QueryKeys::comments(target.first, target.second)));
    ASSERT_TRUE(waitUntil([&] { return thread->state().bubbles.size() == 1; }));
    setOnline(false);
    // Refused before the deletion starts: the set of running deletions stays empty and the service
    // still has the comment.
    thread->remove(thread->state().bubbles[0].commentId);
    EXPECT_EQ(toastText(), strings_.commonNeedsInternet());
    EXPECT_TRUE(thread->deleting().isEmpty());
    EXPECT_EQ(serverComments(target).size(), 1);
}

// Every screen with its receipt card and comments (loaded and queued), the loading blocks and the
// error view, at the three window sizes, light and dark, English and Arabic.
TEST_F(EntryServerTest, Pictures) {
    // Checks only that a picture was written. What it shows is left to whoever looks at it.
    auto expectPicture = [](const QString& path) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    };
    const QString expense = postExpense(*ana_, QStringLiteral("Dinner at the harbour"));
    const data::CommentTarget target{api::CommentEntity::expense, expense};
    postComment(*bo_, target, QStringLiteral("Thanks for paying, I'll settle up on Friday."));
    postComment(*ana_, target, QStringLiteral("No rush!"));
    const QString payment = postPayment(*bo_, QStringLiteral("Cash at the station"));
    const auto [wallet, tx] = postWalletTx(QStringLiteral("Weekly market"));

    // Everything in the cache first, so that each picture shows the loaded screen.
    runTask(cache_.read(expenseDetailQuery(*ana_->api, expense)));
    runTask(cache_.read(commentsQuery(*ana_->api, target.first, target.second)));
    runTask(cache_.read(settlementDetailQuery(*ana_->api, payment)));
    runTask(cache_.read(commentsQuery(*ana_->api, api::CommentEntity::settlement, payment)));
    runTask(cache_.read(walletTxDetailQuery(*ana_->api, tx)));
    runTask(cache_.read(commentsQuery(*ana_->api, api::CommentEntity::walletTx, tx)));
    runTask(cache_.read(wallet::walletQuery(*ana_->api, wallet)));
    // One comment waits in the outbox.
    setOnline(false);
    // Queued while offline so that it is not sent straight away. This test starts no
    // SyncCoordinator that would send it on the return online, as the composer test does.
    runTask(outbox_->enqueue(data::OutboxRequest::addComment(QStringLiteral("See you then"), target.first,
                                                             target.second, data::newClientId())));
    setOnline(true);

    // Gives back a factory, so that the pictures can be made from a newly built screen. The id is
    // captured by value because the argument is gone by the time the factory runs.
    auto expenseScreen = [this](const QString& id) {
        return [this, id]() -> QWidget* {
            ExpenseDetailInputs inputs;
            inputs.services = screenServices();
            inputs.writes = container_->read(people::friendWritesProvider);
            inputs.editExpense = [](QWidget*, api::ExpenseDetail) { return core::ready(); };
            return new ExpenseDetailScreen(id, std::move(inputs));
        };
    };
    expectPicture(shots::renderMatrix("entry", "expense", expenseScreen(expense)));
    // The thread alone: loaded and queued comments and the composer.
    expectPicture(shots::renderMatrix("entry", "comments", [this, target]() -> QWidget* {
        return threadPage(new CommentThread(target, commentServices()));
    }));
    expectPicture(shots::renderMatrix("entry", "expense-error", expenseScreen(QString())));
    // Offline an id that is not in the cache has nothing to show and cannot be fetched, so the
    // loading blocks stand still for the picture.
    setOnline(false);
    expectPicture(
        shots::renderMatrix("entry", "expense-skeleton", expenseScreen(QStringLiteral("not-cached"))));
    expectPicture(shots::renderMatrix("entry", "comments-offline", [this]() -> QWidget* {
        return threadPage(new CommentThread({api::CommentEntity::settlement, QStringLiteral("not-cached")},
                                            commentServices()));
    }));
    setOnline(true);
    expectPicture(shots::renderMatrix("entry", "settlement", [this, payment]() -> QWidget* {
        // Only the inputs needed to draw the screen are filled in; the outbox, clock and session
        // for settling are left out because the picture performs no action.
        SettlementDetailInputs inputs;
        inputs.services = screenServices();
        inputs.settle.container = container_.get();
        inputs.settle.online = &online_.value();
        inputs.settle.friendWrites = container_->read(people::friendWritesProvider);
        return new SettlementDetailScreen(payment, std::move(inputs));
    }));
    // `tx` comes from a structured binding, which C++17 does not allow to be captured directly.
    // The capture with an initializer copies it under a new name.
    expectPicture(shots::renderMatrix("entry", "wallet-tx", [this, txId = tx]() -> QWidget* {
        WalletTxDetailInputs inputs;
        inputs.services = screenServices();
        inputs.wallet.container = container_.get();
        inputs.wallet.online = &online_.value();
        inputs.wallet.writes = container_->read(wallet::walletWritesProvider);
        return new WalletTxDetailScreen(txId, std::move(inputs));
    }));
}

// Bo's entry in Ana's shared wallet: Ana may read it but not change it, so there is no footer, the
// receipt is read-only, and "?edit=1" is left alone. An expense shows its arrow and label.
TEST_F(EntryServerTest, AnotherMembersWalletEntryIsReadOnly) {
    const auto [wallet, own] = postWalletTx();
    // Bo has to be a member before he can post into Ana's wallet. The entry is sent through his
    // client, which makes him its author.
    runTask(ana_->api->addWalletMember(wallet, api::AddWalletMemberInput({.memberUserId = bo_->id,
                                                                          .viewScope = QStringLiteral("all"),
                                                                          .displayName = std::nullopt})));
    const QString tx = data::newClientId();
    runTask(bo_->client->request(QStringLiteral("POST"),
                                 QStringLiteral("/wallets/") + wallet + "/transactions",
                                 {.body = api::WalletTxCreate({.id = tx,
                                                               .walletId = wallet,
                                                               .direction = QStringLiteral("expense"),
                                                               .amountCents = 1500,
                                                               .currency = QStringLiteral("EUR"),
                                                               .category = QStringLiteral("general"),
                                                               .note = std::nullopt,
                                                               .occurredAt = "2026-03-04T10:00:00.000Z"})
                                              .toJson()}));
    editFlag_ = true;
    WalletTxDetailScreen* screen = openWalletTx(tx);
    ASSERT_EQ(screen->body(), EntryDetailFrame::Body::content);
    ASSERT_TRUE(waitUntil([&] { return screen->walletDetail().has_value(); }));
    // That the flag is not asked for can only be seen after some time has passed, so the screen
    // gets a moment to do so.
    QTest::qWait(50);
    EXPECT_FALSE(screen->footer()->isVisibleTo(screen));
    ASSERT_NE(screen->receiptSection(), nullptr);
    // A read-only section without a receipt has nothing to offer. In Ana's own entry below, the
    // same empty receipt shows the way to add one.
    EXPECT_EQ(screen->receiptSection()->body(), receipts::ReceiptSection::Body::none);
    EXPECT_EQ(flagChecks_, 0);
    EXPECT_TRUE(editFlag_);
    QWidget* hero = find<QWidget>(screen, QStringLiteral("wallet-tx-hero"));
    ASSERT_NE(hero, nullptr);
    QStringList texts;
    // The labels are collected without regard to their order, so the checks below hold only what
    // the hero says and not how it is arranged.
    for (const ui::TextLabel* label : hero->findChildren<ui::TextLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(strings_.walletAddExpense()));
    EXPECT_TRUE(texts.contains(strings_.txdetailPaidBy()));
    EXPECT_TRUE(texts.contains(QStringLiteral("Bo")));
    auto* arrow = find<QWidget>(hero, QStringLiteral("wallet-tx-badge"))->findChild<ui::IconGlyph*>();
    ASSERT_NE(arrow, nullptr);
    // An expense points up and out in the danger colour, the same glyph the page header uses for
    // it.
    EXPECT_EQ(arrow->name(), QStringLiteral("north_east"));
    EXPECT_EQ(arrow->currentColor(), ui::TobrixTokens::of(arrow).danger);

    // Ana's own entry in the same wallet she may change.
    WalletTxDetailScreen* mine = openWalletTx(own);
    ASSERT_TRUE(waitUntil([&] { return mine->walletDetail().has_value(); }));
    EXPECT_TRUE(mine->footer()->isVisibleTo(mine));
    EXPECT_EQ(mine->receiptSection()->body(), receipts::ReceiptSection::Body::add);
}

// A typed title is shown trimmed; a generic one stands for its category, and for "general" the
// word for an expense.
TEST_F(EntryServerTest, ExpenseTitleNamesTheCategoryForGenericTitles) {
    struct Case {
        QString description;
        QString category;
        QString title;
    };
    // The app runs in English here, yet "Allgemein" counts as generic just like "General", so a
    // title is recognised whatever language it was entered in. "General" under food gives the food
    // category's name; under "general" that name would say nothing, so the word for an expense is
    // used.
    const Case cases[] = {
        {QStringLiteral("  Taxi home  "), QStringLiteral("transport"), QStringLiteral("Taxi home")},
        {QStringLiteral("General"), QStringLiteral("food"), strings_.translator().t("categories.food")},
        {QStringLiteral("Allgemein"), QStringLiteral("general"), strings_.txdetailExpense()},
        {QString::fromUtf8("\xd8\xb9\xd8\xa7\xd9\x85"), QStringLiteral("general"),
         strings_.txdetailExpense()},
    };
    for (const Case& c : cases) {
        ExpenseDetailScreen* screen = openExpense(postExpense(*ana_, c.description, c.category));
        EXPECT_EQ(screen->scaffold()->findChild<ui::BidiText*>(QStringLiteral("scaffoldTitle"))->text(),
                  c.title)
            << c.description.toStdString();
    }
}

// Before the title: an expense's category icon; a payment's green square with the payments glyph,
// also while it loads; a wallet entry's square with its arrow in the direction's tone. An expense
// that cannot load shows none. The page icon names the same kind of entry.
TEST_F(EntryServerTest, HeaderShowsTheEntrysLeadingVisual) {
    ExpenseDetailScreen* screen =
        openExpense(postExpense(*ana_, QStringLiteral("Taxi home"), QStringLiteral("transport")));
    auto* icon = screen->scaffold()->findChild<ui::CategoryIcon*>(QStringLiteral("entry-header-icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->category(), "transport");
    EXPECT_EQ(screen->scaffold()->leading(), icon);
    EXPECT_EQ(screen->scaffold()->icon(), QStringLiteral("receipt_long"));
    // An empty id gives no expense and so no category to draw an icon from.
    EXPECT_EQ(openExpense(QString())->scaffold()->leading(), nullptr);

    struct Case {
        const char* name;
        EntryDetailFrame* screen;
        const char* glyph;
        int glyphSize;
        // Selects the colour pair: true for the positive tones, false for the danger tones, used
        // both for the glyph and for the softer fill.
        bool positive;
    };
    SettlementDetailScreen* payment = openSettlement(postPayment(*bo_));
    WalletTxDetailScreen* walletExpense = openWalletTx(postWalletTx().second);
    // Going offline after the first two screens have loaded keeps the next one, whose id is not
    // cached, from getting any content.
    setOnline(false);
    SettlementDetailInputs loadingInputs;
    loadingInputs.services = screenServices();
    // Opened with show() directly, because openSettlement waits for the skeleton to end.
    auto* loading = show(new SettlementDetailScreen(QStringLiteral("not-cached"), std::move(loadingInputs)));
    ASSERT_NE(loading->body(), EntryDetailFrame::Body::content);
    const Case cases[] = {
        {"payment", payment, "payments", 26, true},
        {"payment loading", loading, "payments", 26, true},
        {"wallet expense", walletExpense, "north_east", 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* leading = c.screen->scaffold()->leading();
        ASSERT_NE(leading, nullptr);
        EXPECT_EQ(leading->size(), QSize(48, 48));
        auto* glyph = leading->findChild<ui::IconGlyph*>(QStringLiteral("entry-header-glyph"));
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(glyph->name(), QString::fromLatin1(c.glyph));
        EXPECT_EQ(glyph->width(), c.glyphSize);
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(leading);
        EXPECT_EQ(glyph->currentColor(), c.positive ? tokens.positive : tokens.danger);
        // The square's fill, away from the glyph and the rounded corners.
        const QImage picture = leading->grab().toImage();
        // Halfway across and 3 pixels down: in a square 48 wide that is x = 24, y = 3, above the
        // glyph and clear of the corners at either side. The width is taken from the picture
        // because a screen with a higher pixel ratio gives a larger image.
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, 3),
                  c.positive ? tokens.positiveSoft : tokens.dangerSoft);
        // The page icon carries the same glyph name as the square, also for the payment that is
        // still loading.
        EXPECT_EQ(c.screen->scaffold()->icon(), QString::fromLatin1(c.glyph));
    }
    setOnline(true);
}

// A secondary click on one of the user's own comments offers delete; on another's nothing opens.
TEST_F(EntryServerTest, OnlyOwnCommentsOpenADeleteMenu) {
    const QString id = postExpense(*ana_);
    const data::CommentTarget target{api::CommentEntity::expense, id};
    postComment(*bo_, target, QStringLiteral("Mine to keep"));
    postComment(*ana_, target, QStringLiteral("Mine to delete"));
    CommentThread* thread = openThread(target);
    ASSERT_TRUE(waitUntil([&] { return thread->state().bubbles.size() == 2; }));
    // Sends the context menu event straight to the bubble's widget, found by the bubble's key. The
    // position is given both in the widget and on the screen, and the two must name the same point
    // because a menu may be placed by either.
    auto clickOn = [&](const CommentBubble& bubble) {
        QWidget* view = thread->findChild<QWidget*>(bubble.key);
        EXPECT_NE(view, nullptr);
        if (view) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                    view->mapToGlobal(QPoint(10, 10)));
            QCoreApplication::sendEvent(view, &event);
        }
    };
    // The bubbles are in the order of posting, so the first is Bo's and the second Ana's.
    clickOn(thread->state().bubbles[0]);
    // A menu that should not open needs a moment in which it could have.
    QTest::qWait(50);
    EXPECT_EQ(window_.findChild<ui::AnchoredMenu*>(), nullptr);
    clickOn(thread->state().bubbles[1]);
    ui::AnchoredMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = window_.findChild<ui::AnchoredMenu*>()) != nullptr; }));
    // Delete is the whole menu. The item is also marked as destructive, so it differs from a
    // harmless action.
    ASSERT_EQ(menu->items().size(), 1u);
    EXPECT_EQ(menu->items()[0]->action().label, strings_.commonDelete());
    EXPECT_TRUE(menu->items()[0]->action().destructive);
}

// Offline a refresh completes at once and asks the service nothing: the page keeps what it showed
// although the expense has gone meanwhile.
TEST_F(EntryServerTest, OfflineRefreshAsksNothing) {
    const QString id = postExpense(*ana_);
    ExpenseDetailScreen* screen = openExpense(id);
    ASSERT_EQ(screen->body(), EntryDetailFrame::Body::content);
    // Deleted past the cache and without an event stream, so Ana's app has no way to know. Only a
    // request to the service could reveal it.
    runTask(ana_->api->deleteExpense(id));
    setOnline(false);
    // runTask returning at all is part of the check: a refresh that waited for the connection
    // would not finish while offline.
    runTask(refreshEntry(*container_, data::QueryKeys::expenseDetail(id), {api::CommentEntity::expense, id}));
    QTest::qWait(100);
    EXPECT_EQ(screen->body(), EntryDetailFrame::Body::content);
    EXPECT_TRUE(screen->detail().has_value());
    // A refetch that had been tried would have failed and left an error on the cached query. None
    // is there, and the detail is still shown.
    EXPECT_FALSE(cache_.peek(expenseDetailQuery(*ana_->api, id)).error);
}
