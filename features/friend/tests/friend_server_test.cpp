// The friend screen and the one-to-one expense sheet in a window, against the real stand-in
// server over loopback: the user's outbox, query cache and writes over a real database file.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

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
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "data/src/sync/sync_coordinator.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/friend/public/friend_screen.h"
#include "features/friend/src/state/friend_screen_state.h"
#include "features/friend/src/ui/friend_sheet_views.h"
#include "features/offline/public/offline.h"
#include "features/people/public/people_archive.h"
#include "features/people/public/people_writes.h"
#include "features/settle/public/party_flow.h"
#include "features/statement/public/statement_export.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/states.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::friends;
using test::runTask;
using test::waitUntil;
namespace shots = tobrix::ui::shots;

namespace {

using FriendAccount = data::testsupport::ServerAccount;
// A function pointer fixed at compile time, so this fixture calls the shared sign-up helper under
// its own short name.
constexpr auto signUpFriend = &data::testsupport::signUp;

// The static local is built on the first call and shared after that. The fixture's expected texts
// and the window's StringsScope both come from this one translator, so a comparison with strings_
// tests the screen's choice of text and not the wording of a catalog.
std::shared_ptr<const l10n::Translator> friendEnglish() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// Ana and her friend Bo (who has an account) on the real stand-in server; Ana's side of the app
// keeps its data in a real database file, and the friend screen shows Bo in a window with her
// texts and toasts.
class FriendServerTest : public ::testing::Test {
  protected:
    // The order matters: the server must run before anyone signs up, and both accounts must exist
    // before Ana adds Bo. The tests then reach the friend through bo_->id.
    FriendServerTest() : strings_(friendEnglish()) {
        server_.start();
        ana_ = signUpFriend(server_.origin(), QStringLiteral("Ana"));
        bo_ = signUpFriend(server_.origin(), QStringLiteral("Bo"));
        runTask(ana_->api->addFriend(
            api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));

        // Comes before the container and the services, because both dereference or copy out
        // session_ and outbox_, which are references to the pointers held in stores_.
        stores_.signIn(*ana_);
        // The cache belongs to stores_ and the api to ana_, so both are wrapped in shared pointers
        // whose deleter does nothing. With the usual deleter the container would free objects it
        // doesn't own.
        container_ =
            std::make_unique<platform::ProviderContainer>(std::vector<platform::ProviderContainer::Override>{
                platform::ProviderContainer::overrideWith(
                    data::queryClientProvider, std::shared_ptr<data::QueryClient>(&cache_, [](auto*) {})),
                platform::ProviderContainer::overrideWith(
                    data::apiProvider, std::shared_ptr<api::TobrixApi>(ana_->api.get(), [](auto*) {})),
                platform::ProviderContainer::overrideWith(
                    offline::outboxItemsProvider,
                    std::make_shared<offline::OutboxItems>(*session_, *outbox_)),
                platform::ProviderContainer::overrideWith(
                    offline::formDraftStoreProvider, std::make_shared<offline::FormDraftStores>(*session_))});
        // The services carry plain pointers to the fixture's members and own none of them, so a
        // screen built from them has to go before those members do.
        services_.container = container_.get();
        services_.settle.container = container_.get();
        services_.settle.outbox = outbox_.get();
        services_.settle.online = &online_.value();
        services_.settle.clock = &core::SystemClock::instance();
        services_.settle.session = session_.get();
        services_.settle.friendWrites = container_->read(people::friendWritesProvider);
        services_.sheet.outbox = outbox_.get();
        services_.sheet.online = &online_.value();
        services_.sheet.clock = &core::SystemClock::instance();
        services_.sheet.session = session_.get();
        // Only the raw pointer is taken here; the store itself is held by the provider override in
        // container_.
        services_.sheet.drafts = container_->read(offline::formDraftStoreProvider).get();
        // Counts the calls, so a test can tell a shared action that was reported once from one
        // that was reported twice or not at all.
        services_.sheet.sharedAction = [this] { ++sharedActions_; };

        // 720 is wide enough for the header to show its own buttons; the compact test narrows the
        // same window to 390.
        window_.resize(720, 800);
        // The scope and the toast host are children of the window and are deleted with it, so
        // neither pointer is kept.
        new l10n::StringsScope(friendEnglish(), &window_);
        new ui::ToastHost(&window_, &toasts_);
        window_.show();
    }
    // The screen goes first, while the services it uses are still there. The coordinator holds
    // references to the session, outbox, cache and monitor, so it is dropped before the stores
    // close. Deleting screen_ is harmless when a test opened no screen or has deleted it already,
    // as the QPointer is then null.
    ~FriendServerTest() override {
        delete screen_;
        sync_.reset();
        stores_.close();
    }

    void setOnline(bool online) { stores_.setOnline(online); }

    QList<data::OutboxItem> rows() { return stores_.rows(); }

    // Opens Bo's screen and returns once its content has loaded. The check is an EXPECT because
    // gtest's ASSERT macros can't be used in a function that returns a value. screen_ follows only
    // the latest screen, so a test that opens a second one deletes the first itself.
    FriendDetailScreen* openScreen() {
        screen_ = new FriendDetailScreen(bo_->id, false, services_, &window_);
        screen_->resize(window_.size());
        screen_->show();
        EXPECT_TRUE(waitUntil([&] { return screen_->state().mode == FriendScreenMode::content; }));
        return screen_;
    }

    // The newest visible widget of that kind in the window, other than `other`, once it is there.
    // The one to pass over is held weakly: once deleted, a new one may take its address.
    template <typename W>
    W* shown(const QPointer<W>& other = {}) {
        // Stays null when the wait runs out, so callers assert on the result before using it.
        W* found = nullptr;
        waitUntil([&] {
            // The loop doesn't stop at the first match: a later child overwrites an earlier one,
            // which is how the last one in the window's child order wins. If `other` has been
            // deleted its data() is null and no widget is passed over.
            for (W* widget : window_.findChildren<W*>()) {
                if (widget != other.data() && widget->isVisible()) {
                    found = widget;
                }
            }
            return found != nullptr;
        });
        return found;
    }
    FriendExpenseBody* sheetBody() { return shown<FriendExpenseBody>(); }

    // Starts from the empty card's button, so it works only while the friend has no entries on the
    // screen. A failed ASSERT leaves this helper but not the calling test, which then fails at its
    // own next wait.
    void addThroughTheSheet(const char* amount) {
        auto* empty = screen_->findChild<ui::EmptyState*>(QStringLiteral("friend-empty"));
        ASSERT_NE(empty, nullptr);
        QTest::mouseClick(empty->actionButton(), Qt::LeftButton);
        FriendExpenseBody* body = sheetBody();
        ASSERT_NE(body, nullptr);
        // A new sheet starts with the user as the giver, so the flow reads from "You" to Bo before
        // anything is touched.
        EXPECT_EQ(body->flow()->from(), strings_.commonYou());
        EXPECT_EQ(body->flow()->to(), "Bo");
        // The amount goes in as key presses, so the field's own parsing is part of the test:
        // "12.5" becomes 1250 cents and "7" becomes 700.
        QTest::keyClicks(body->amountField()->field()->editor(), amount);
        auto* footer = shown<FriendExpenseFooter>();
        ASSERT_NE(footer, nullptr);
        // Calls the footer's save directly instead of clicking its button.
        footer->save();
        // Kept so that a test which opens a second sheet can tell shown() to pass over this one,
        // which may still be visible while it closes.
        lastBody_ = body;
        lastFooter_ = footer;
    }

    // Writes an expense straight to the service. A positive amount makes Ana the payer and the
    // other person the debtor; a negative one swaps them. So 1000 means Bo owes Ana 10.00, and
    // -450 means Ana owes Bo 4.50.
    void postExpense(qint64 youOwe, const QString& at = QStringLiteral("2026-03-01T10:00:00.000Z"),
                     QString other = {}) {
        // A default argument can't name a member such as bo_, so leaving out the id stands for Bo.
        if (other.isEmpty()) {
            other = bo_->id;
        }
        const QString payer = youOwe > 0 ? ana_->id : other;
        const QString debtor = youOwe > 0 ? other : ana_->id;
        const qint64 cents = youOwe > 0 ? youOwe : -youOwe;
        // The debtor carries the whole amount and the payer nothing: for 1000 the shares are 0 and
        // 1000. In the "exact" mode sent below they add up to the expense's amount.
        QList<api::SplitInput> splits;
        splits.append(api::SplitInput({.userId = payer, .inviteEmail = std::nullopt, .amountCents = 0}));
        splits.append(api::SplitInput({.userId = debtor, .inviteEmail = std::nullopt, .amountCents = cents}));
        const api::ExpenseCreate body({.id = data::newClientId(),
                                       .groupId = std::nullopt,
                                       .friendId = debtor,
                                       .description = QStringLiteral("Dinner"),
                                       .amountCents = cents,
                                       .currency = QStringLiteral("EUR"),
                                       .category = QStringLiteral("food"),
                                       .paidById = payer,
                                       .splitMode = QStringLiteral("exact"),
                                       .note = std::nullopt,
                                       .occurredAt = at,
                                       .splits = splits});
        // Goes past the outbox and the query cache. A test therefore posts before it opens the
        // screen, or refreshes or invalidates the friend's cached data afterwards.
        runTask(ana_->client->request(QStringLiteral("POST"), QStringLiteral("/expenses"),
                                      {.body = body.toJson()}));
    }

    // Asks the service, not the cache, so it shows what was really stored.
    bool boArchived() { return runTask(ana_->api->friendDetail(bo_->id)).friendInfo().archived(); }

    // Gives an empty text when no toast is showing, so waits can compare it without checking
    // first.
    QString toastText() const { return toasts_.current() ? toasts_.current()->text : QString(); }

    l10n::Strings strings_;
    test::ServerProcess server_;
    std::unique_ptr<FriendAccount> ana_;
    std::unique_ptr<FriendAccount> bo_;
    data::testsupport::LocalStores stores_;
    // These references must be declared after stores_, since members are initialised in the order
    // of their declaration.
    data::QueryClient& cache_ = stores_.cache;
    data::IsOnline& online_ = stores_.online;
    data::OnlineMonitor& monitor_ = stores_.monitor;
    // Refers to the unique_ptr and not to the session in it, so it follows whatever the stores put
    // there at sign-in. The outbox below works the same way.
    std::unique_ptr<data::testsupport::SignedInSession>& session_ = stores_.session;
    std::unique_ptr<data::Outbox>& outbox_ = stores_.outbox;
    // Null unless a test creates it. Without it the fixture has no coordinator to send queued
    // entries, so an offline row stays in the outbox for the test to look at.
    std::unique_ptr<data::SyncCoordinator> sync_;
    std::unique_ptr<platform::ProviderContainer> container_;
    FriendServices services_;
    int sharedActions_ = 0;
    // Declared before window_ and so destroyed after it: the toast host inside the window never
    // outlives the controller it was given.
    ui::ToastController toasts_;
    QWidget window_;
    QPointer<FriendDetailScreen> screen_;
    QPointer<FriendExpenseBody> lastBody_;
    QPointer<FriendExpenseFooter> lastFooter_;
};

}  // namespace

// Online, an expense saved in the sheet reaches the service, the screen shows it as an entry, the
// hero says Bo owes Ana, and the notification prompt hears of the shared action once.
TEST_F(FriendServerTest, AnExpenseAddedOnlineChangesTheEntriesAndTheHero) {
    openScreen();
    EXPECT_TRUE(screen_->state().emptyCard);
    EXPECT_EQ(screen_->state().hero.label, "Settled up");
    // The sheet's default direction puts the whole amount on Bo, so 12.50 typed here must come
    // back as 1250 in the hero and in the entry alike.
    addThroughTheSheet("12.5");
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.expensesCreated(); }))
        << toastText().toStdString();
    // The toast and the reloaded entries arrive separately, so each gets its own wait.
    ASSERT_TRUE(waitUntil([&] { return screen_->state().rows.size() == 1; }));
    const FriendScreenState& state = screen_->state();
    EXPECT_EQ(state.hero.label, strings_.friendsNameOwesYou(QStringLiteral("Bo")));
    ASSERT_TRUE(state.hero.line.has_value());
    EXPECT_EQ(state.hero.line->cents, 1250);
    EXPECT_EQ(state.rows[0].amountCents, 1250);
    EXPECT_TRUE(state.pending.isEmpty());
    EXPECT_TRUE(state.showFooter);
    // Waited for as well, because the report need not have come by the time the row is visible.
    EXPECT_TRUE(waitUntil([&] { return sharedActions_ == 1; }));
}

// Offline, the saved expense is a pending row of the screen; when the connection returns it is
// sent and becomes an entry. Nothing was shared while it waited.
TEST_F(FriendServerTest, OfflineAnExpenseIsAPendingRowSentOnReconnect) {
    // The screen is opened while still online, since openScreen waits for content that has to be
    // loaded from the service first.
    openScreen();
    setOnline(false);
    addThroughTheSheet("7");
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaOfflineQueued(); }))
        << toastText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return screen_->state().pending.size() == 1; }));
    EXPECT_TRUE(screen_->state().rows.isEmpty());
    // A pending row's widget is named after the id of its view, so this proves that the row was
    // drawn and isn't only in the state.
    EXPECT_NE(screen_->findChild<QWidget*>(QStringLiteral("ghost-") + screen_->state().pending[0].view.id),
              nullptr);

    // Created only now, so that the pending row could be checked with nothing trying to send it,
    // and started before the connection returns so that it is there for the change.
    sync_ = std::make_unique<data::SyncCoordinator>(monitor_, *session_, *outbox_, cache_);
    sync_->start();
    setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }));
    // Both conditions sit in one wait, because the outbox can be empty before the screen has
    // caught up. Checked one after the other, they could each pass at a different moment.
    ASSERT_TRUE(
        waitUntil([&] { return screen_->state().rows.size() == 1 && screen_->state().pending.isEmpty(); }));
    EXPECT_EQ(screen_->state().rows[0].amountCents, 700);
    // Still zero after the entry has reached the service, where the same save made online counts
    // one.
    EXPECT_EQ(sharedActions_, 0);
}

// A queued expense reopens in its editor with its values and the friend's cached name, offers no
// draft, and saving replaces it in the outbox under the same id.
TEST_F(FriendServerTest, AQueuedExpenseReopensInItsEditorAndIsReplaced) {
    openScreen();
    // No coordinator is created in this test, so the entry stays queued for the whole of it.
    setOnline(false);
    addThroughTheSheet("7");
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    // A copy, so its id can still be compared after the outbox row has been replaced.
    const data::OutboxItem queued = rows().first();
    const std::vector<offline::OutboxEditor> editors =
        friendOutboxEditors([this]() -> std::optional<FriendEditorServices> {
            return FriendEditorServices{container_.get(), services_.sheet, services_.settle};
        });
    const std::optional<offline::OutboxEditor> editor = offline::editorFor(editors, queued);
    ASSERT_TRUE(editor.has_value());
    // Spawned and not awaited, because the test has to work in the sheet that this task opens.
    core::spawn(editor->open(&window_, queued));
    // Passes over the body of the first sheet. Without that, the checks below could read the sheet
    // that is closing, which also holds 700 and Bo.
    FriendExpenseBody* body = shown<FriendExpenseBody>(lastBody_);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->form()->amountCents(), 700);
    EXPECT_TRUE(body->form()->youGive());
    EXPECT_EQ(body->flow()->to(), "Bo");
    EXPECT_EQ(body->offer(), nullptr);
    // Nothing was typed in the description, and the editor shows it empty instead of filling in
    // some text.
    EXPECT_TRUE(body->form()->description().isEmpty());
    body->form()->setAmountText(QStringLiteral("9"));
    FriendExpenseFooter* footer = shown<FriendExpenseFooter>(lastFooter_);
    ASSERT_NE(footer, nullptr);
    footer->save();
    // Both parts matter: 900 shows that the new amount was stored, and a size of 1 shows that it
    // took the old row's place and was not queued beside it.
    ASSERT_TRUE(waitUntil([&] {
        const QList<data::OutboxItem> now = rows();
        return now.size() == 1 && now.first().request.body()["amountCents"] == 900;
    }));
    EXPECT_EQ(rows().first().request.id(), queued.request.id());
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaOfflineQueued(); }));
}

// Settling the open balance from the footer records the payment; the screen then shows the
// cycle marker before it and the settled hero.
TEST_F(FriendServerTest, SettlingUpShowsTheCycleMarker) {
    // Posted before the screen opens, so the first load already holds the open balance: Bo owes
    // Ana 10.00, hence youReceive below.
    postExpense(1000);
    openScreen();
    ASSERT_EQ(screen_->state().whoPays.size(), 1);
    EXPECT_TRUE(screen_->state().whoPays[0].youReceive);
    auto* settleUp = screen_->findChild<ui::AppButton*>(QStringLiteral("friend-settle-up"));
    ASSERT_NE(settleUp, nullptr);
    QTest::mouseClick(settleUp, Qt::LeftButton);
    ui::SubmitButton* record = nullptr;
    // Being visible isn't enough: a click on a button that isn't active yet would be lost, so the
    // wait includes isButtonActive.
    ASSERT_TRUE(waitUntil([&] {
        record = window_.findChild<ui::SubmitButton*>(QStringLiteral("settle-record"));
        return record && record->isVisible() && record->button()->isButtonActive();
    }));
    QTest::mouseClick(record->button(), Qt::LeftButton);
    // Two rows are the expense and the payment. The payment takes the balance from 1000 to 0,
    // which is why the hero is settled and the who-pays list is empty.
    ASSERT_TRUE(waitUntil([&] { return screen_->state().rows.size() == 2; }));
    const FriendScreenState& state = screen_->state();
    ASSERT_TRUE(state.rows[0].marker.has_value());
    EXPECT_EQ(*state.rows[0].marker, strings_.friendsCycleSettled() + QStringLiteral(" · EUR"));
    EXPECT_EQ(state.hero.label, "Settled up");
    EXPECT_TRUE(state.whoPays.isEmpty());
    EXPECT_NE(screen_->findChild<QWidget*>(QStringLiteral("cycle-marker")), nullptr);
}

// Deleting an entry asks first; declined, nothing changes; confirmed, the entry goes from the
// service and the screen. Offline the row action only says a connection is needed.
TEST_F(FriendServerTest, DeletingAnEntryAsksAndNeedsAConnection) {
    postExpense(1000);
    openScreen();
    ASSERT_EQ(screen_->state().rows.size(), 1);
    // A copy taken for its id, which names the row's widget. The rows are looked up by that name
    // again after each change.
    const api::FriendActivity entry = screen_->state().view->activity().first();
    ASSERT_TRUE(screen_->state().rows[0].deletable);
    auto* row = screen_->findChild<ui::ListRow*>(QStringLiteral("entry-") + entry.id());
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->deleteAction().has_value());

    QPointer<ui::ConfirmDialog> previous;
    // Answers the next confirmation and remembers it, so that the following call passes over a
    // dialog that is still on its way out. A failed ASSERT leaves only the lambda.
    const auto answer = [&](bool confirm) {
        ui::ConfirmDialog* dialog = shown<ui::ConfirmDialog>(previous);
        ASSERT_NE(dialog, nullptr);
        previous = dialog;
        dialog->answer(confirm);
    };
    row->deleteAction()->onTap();
    answer(false);
    // There is no event to wait for when nothing should happen, so a fixed pause gives an unwanted
    // delete time to reach the service before the service is asked.
    QTest::qWait(100);
    EXPECT_EQ(runTask(ana_->api->friendDetail(bo_->id)).activity().size(), 1);

    setOnline(false);
    // Looked up anew because the content is rebuilt from each state, so the earlier row pointer
    // may no longer be valid.
    screen_->findChild<ui::ListRow*>(QStringLiteral("entry-") + entry.id())->deleteAction()->onTap();
    // Checked without a wait: the message has to be set by the time the tap returns.
    EXPECT_EQ(toastText(), strings_.commonNeedsInternet());
    QTest::qWait(50);
    // The declined dialog may still exist, so it is the one exception; no other confirmation may
    // be visible.
    for (ui::ConfirmDialog* dialog : window_.findChildren<ui::ConfirmDialog*>()) {
        EXPECT_TRUE(dialog == previous.data() || !dialog->isVisible());
    }

    setOnline(true);
    screen_->findChild<ui::ListRow*>(QStringLiteral("entry-") + entry.id())->deleteAction()->onTap();
    answer(true);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.expensesDeleted(); }));
    EXPECT_TRUE(runTask(ana_->api->friendDetail(bo_->id)).activity().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return screen_->state().emptyCard; }));
}

// A friend without an account is renamed from the more menu: the same name (once trimmed) sends
// nothing, a new one reaches the service and the screen's title.
TEST_F(FriendServerTest, RenamingAFriendWithoutAnAccount) {
    // The id is made on this side and sent along, so the test knows it without reading the reply.
    const QString cy = data::newClientId();
    runTask(ana_->api->addFriend(
        api::AddFriendInput({.name = QStringLiteral("Cy"), .email = std::nullopt, .placeholderUserId = cy})));
    screen_ = new FriendDetailScreen(cy, false, services_, &window_);
    screen_->resize(window_.size());
    screen_->show();
    ASSERT_TRUE(waitUntil([&] { return screen_->state().mode == FriendScreenMode::content; }));

    QPointer<ui::AnchoredMenu> lastMenu;
    QPointer<ui::AppTextField> lastField;
    // One full pass through the menu and the prompt. It runs twice, so lastMenu and lastField keep
    // the second pass from picking up the first one's widgets.
    const auto renameTo = [&](const QString& text) {
        auto* more = screen_->findChild<ui::HeaderIconButton*>(QStringLiteral("friend-more"));
        ASSERT_NE(more, nullptr);
        QTest::mouseClick(more, Qt::LeftButton);
        ui::AnchoredMenu* menu = shown<ui::AnchoredMenu>(lastMenu);
        ASSERT_NE(menu, nullptr);
        lastMenu = menu;
        ASSERT_EQ(menu->items().size(), 2u);
        EXPECT_EQ(menu->items()[0]->action().label, strings_.friendsRenameFriend());
        EXPECT_EQ(menu->items()[1]->action().label, strings_.groupsArchive());
        QTest::mouseClick(menu->items()[0], Qt::LeftButton);
        // Searches by object name, which shown() can't do, since the window may hold other text
        // fields of the same type.
        ui::AppTextField* field = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (auto* candidate : window_.findChildren<ui::AppTextField*>(QStringLiteral("promptField"))) {
                if (candidate != lastField.data() && candidate->isVisible()) {
                    field = candidate;
                }
            }
            return field != nullptr;
        }));
        lastField = field;
        // The prompt starts from the current name. On the second pass this also shows that the
        // first one changed nothing.
        EXPECT_EQ(field->text(), "Cy");
        field->setText(text);
        QTest::keyClick(field->editor(), Qt::Key_Return);
    };

    renameTo(QStringLiteral("  Cy "));
    // A rename that sends nothing gives no signal, so the test pauses and then checks that no
    // toast came up.
    QTest::qWait(300);
    EXPECT_FALSE(toasts_.current().has_value());

    renameTo(QStringLiteral("Cyra"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.friendsRenamed(); }));
    EXPECT_EQ(runTask(ana_->api->friendDetail(cy)).friendInfo().name(), "Cyra");
    EXPECT_TRUE(waitUntil([&] { return screen_->state().title == "Cyra"; }));
}

// The statement export runs at once for a friend whose entries are all open, and asks for the
// entries to cover once some cycle was settled.
TEST_F(FriendServerTest, ExportAsksForTheFilterOnlyWithSettledHistory) {
    struct Export {
        QString id;
        QString title;
        people::StatementFilter filter;
    };
    QList<Export> exports;
    // Set before the screen is built from services_. It records each call and returns a finished
    // task, so no document is made.
    services_.exporter = [&exports](QWidget*, QString id, QString title, people::StatementFilter filter) {
        exports.append({id, title, filter});
        return core::ready();
    };
    postExpense(1000);
    openScreen();
    auto* pdf = screen_->findChild<statement::PdfPill*>(QStringLiteral("friend-pdf"));
    ASSERT_NE(pdf, nullptr);
    QTest::mouseClick(pdf, Qt::LeftButton);
    // No wait here: with a single open entry the click must reach the exporter directly, with no
    // question in between.
    ASSERT_EQ(exports.size(), 1);
    EXPECT_EQ(exports[0].id, bo_->id);
    EXPECT_EQ(exports[0].title, "Bo");
    EXPECT_EQ(exports[0].filter, people::StatementFilter::all);

    // Bo pays back the full 1000 a day after the expense, which closes the first cycle. The 300
    // posted next is dated later still and opens a new one, so there is both settled and open
    // history.
    runTask(ana_->client->request(
        QStringLiteral("POST"), QStringLiteral("/settlements"),
        {.body = api::SettlementCreate({.id = data::newClientId(),
                                        .groupId = std::nullopt,
                                        .fromUserId = bo_->id,
                                        .toUserId = ana_->id,
                                        .amountCents = 1000,
                                        .currency = QStringLiteral("EUR"),
                                        .note = QStringLiteral("Payment"),
                                        .occurredAt = QStringLiteral("2026-03-02T10:00:00.000Z")})
                     .toJson()}));
    postExpense(300, QStringLiteral("2026-03-03T10:00:00.000Z"));
    // The two posts above went past the cache, so the open screen needs this refresh to get from
    // one row to three.
    runTask(people::refreshFriend(*container_, bo_->id));
    ASSERT_TRUE(waitUntil([&] { return screen_->state().rows.size() == 3; }));
    screen_->exportStatement();
    ui::ActionRow* since = nullptr;
    // The filter choices are found by their label among the visible action rows.
    ASSERT_TRUE(waitUntil([&] {
        for (ui::ActionRow* row : window_.findChildren<ui::ActionRow*>()) {
            if (row->isVisible() && row->action().label == strings_.exportFilterSince()) {
                since = row;
            }
        }
        return since != nullptr;
    }));
    QTest::mouseClick(since, Qt::LeftButton);
    // The export now runs only after the choice has been taken up, so this one is waited for,
    // unlike the first.
    ASSERT_TRUE(waitUntil([&] { return exports.size() == 2; }));
    EXPECT_EQ(exports[1].filter, people::StatementFilter::since);
}

// Archiving says so with an undo; the undo restores the friend and offers no further undo.
TEST_F(FriendServerTest, ArchiveThenUndoRestores) {
    // Runs without a friend screen; the window is enough, because it holds the texts and the toast
    // host.
    runTask(people::setFriendArchived(&window_, *container_, true, bo_->id, QStringLiteral("Bo")));
    EXPECT_TRUE(boArchived());
    ASSERT_TRUE(toasts_.current().has_value());
    EXPECT_EQ(toasts_.current()->text, strings_.friendsArchivedToast(QStringLiteral("Bo")));
    EXPECT_EQ(toasts_.current()->actionLabel, strings_.assistantUndo());
    ASSERT_TRUE(toasts_.current()->onAction);
    // Starts the undo as a tap on the toast would. It has no task to wait on, so the toast that
    // follows marks its end.
    toasts_.current()->onAction();
    ASSERT_TRUE(
        waitUntil([&] { return toastText() == strings_.friendsRestoredToast(QStringLiteral("Bo")); }));
    EXPECT_TRUE(toasts_.current()->actionLabel.isEmpty());
    EXPECT_FALSE(boArchived());
}

// Archiving without a connection fails with the needs-internet message and changes nothing.
TEST_F(FriendServerTest, ArchivingOfflineShowsTheNeedsInternetToast) {
    // Stopping the server leaves the app's online flag as it was, so the message has to come from
    // the failed request and not from a check made beforehand.
    server_.stop();
    runTask(people::setFriendArchived(&window_, *container_, true, bo_->id, QStringLiteral("Bo")));
    ASSERT_TRUE(toasts_.current().has_value());
    EXPECT_EQ(toasts_.current()->kind, ui::ToastKind::error);
    EXPECT_EQ(toasts_.current()->text, strings_.commonNeedsInternet());
}

// In a window 390 wide a friend without an account, with entries, keeps the name and its
// subtitle whole in the header: the export and the invite move into the header's menu.
TEST_F(FriendServerTest, CompactHeaderKeepsThePlaceholderNameWhole) {
    services_.exporter = [](QWidget*, QString, QString, people::StatementFilter) { return core::ready(); };
    const QString cy = data::newClientId();
    runTask(ana_->api->addFriend(
        api::AddFriendInput({.name = QStringLiteral("Cy"), .email = std::nullopt, .placeholderUserId = cy})));
    // Gives Cy an open entry of 12.00, so the header is tested with a friend who has something to
    // export.
    postExpense(1200, QStringLiteral("2026-03-01T10:00:00.000Z"), cy);
    // German and Arabic test the header with other word lengths and with text that runs from right
    // to left.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ar")}) {
        shots::ShotOptions options;
        options.size = shots::compact();
        options.language = language;
        auto* screen = new FriendDetailScreen(cy, false, services_);
        shots::renderShot(screen, QStringLiteral("friend"), QStringLiteral("placeholder-friend-active"),
                          options);
        // The problems belong to the latest render, so they are read before the next language is
        // drawn. Those outside the header are not this test's concern and are passed over.
        for (const auto& problem : shots::lastTextFitProblems()) {
            EXPECT_FALSE(problem.widget.contains(QStringLiteral("scaffoldHeader")))
                << language.toStdString() << ": " << shots::describe(problem).toStdString();
        }
    }
    window_.resize(390, 800);
    auto* screen = new FriendDetailScreen(cy, false, services_, &window_);
    screen->resize(window_.size());
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->state().mode == FriendScreenMode::content; }));
    // The state still offers both actions; only the view leaves out their buttons, as the two
    // lookups by name show. The menu then has to list them first, ahead of anything else it holds.
    EXPECT_TRUE(screen->state().showPdf);
    EXPECT_TRUE(screen->state().showInvite);
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("friend-pdf")), nullptr);
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("friend-invite")), nullptr);
    auto* more = screen->findChild<ui::HeaderIconButton*>(QStringLiteral("friend-more"));
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton);
    ui::AnchoredMenu* menu = shown<ui::AnchoredMenu>();
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->items().size(), 2u);
    EXPECT_EQ(menu->items()[0]->action().label, strings_.friendsExportPdf());
    EXPECT_EQ(menu->items()[1]->action().label, strings_.friendsInviteToApp());
    // This screen isn't in screen_, so the fixture's destructor wouldn't delete it before closing
    // the stores.
    delete screen;
}

// Pictures of the screen (empty, open balances with a cycle marker) and of the sheet both ways.
TEST_F(FriendServerTest, Screenshots) {
    // Makes a function that builds a new parentless screen when it is called. The id is captured
    // by copy, because that function is used after this call has returned.
    const auto screen = [this](const QString& id) {
        return [this, id]() -> QWidget* { return new FriendDetailScreen(id, false, services_); };
    };
    const QString cy = data::newClientId();
    runTask(ana_->api->addFriend(
        api::AddFriendInput({.name = QStringLiteral("Cy"), .email = std::nullopt, .placeholderUserId = cy})));
    auto* placeholder = new FriendDetailScreen(cy, false, services_, &window_);
    ASSERT_TRUE(waitUntil([&] { return placeholder->state().mode == FriendScreenMode::content; }));
    EXPECT_TRUE(placeholder->state().showInvite);
    // In the 720 wide window the invite is a button of its own, where the compact header has it in
    // the menu.
    EXPECT_NE(placeholder->findChild<QWidget*>(QStringLiteral("friend-invite")), nullptr);
    shots::renderMatrix(QStringLiteral("friend"), QStringLiteral("placeholder-friend"), screen(cy));
    delete placeholder;
    openScreen();
    shots::renderMatrix(QStringLiteral("friend"), QStringLiteral("empty-friend"), screen(bo_->id));
    // Removed by hand, since openScreen below overwrites the pointer and would leave this screen
    // in the window.
    delete screen_;
    postExpense(2000);
    runTask(ana_->client->request(
        QStringLiteral("POST"), QStringLiteral("/settlements"),
        {.body = api::SettlementCreate({.id = data::newClientId(),
                                        .groupId = std::nullopt,
                                        .fromUserId = bo_->id,
                                        .toUserId = ana_->id,
                                        .amountCents = 2000,
                                        .currency = QStringLiteral("EUR"),
                                        .note = QStringLiteral("Payment"),
                                        .occurredAt = QStringLiteral("2026-03-02T10:00:00.000Z")})
                     .toJson()}));
    // With 2000 owed and 2000 paid back the first cycle is closed; this later expense leaves Ana
    // owing Bo 4.50. That gives three rows, with a marker between the settled and the open part.
    postExpense(-450, QStringLiteral("2026-03-03T10:00:00.000Z"));
    // The screen opened earlier has left Bo's empty history in the cache, and the posts above did
    // not touch it.
    runTask(cache_.invalidate({data::QueryKeys::friend_(bo_->id)}));
    openScreen();
    ASSERT_TRUE(waitUntil([&] { return screen_->state().rows.size() == 3; }));
    shots::renderMatrix(QStringLiteral("friend"), QStringLiteral("open-with-marker"), screen(bo_->id));
    for (const bool youGive : {true, false}) {
        shots::renderMatrix(QStringLiteral("friend"),
                            youGive ? QStringLiteral("sheet-you-give") : QStringLiteral("sheet-you-get"),
                            [this, youGive]() -> QWidget* {
                                // A new form for each widget, because the body passes its form on
                                // for disposal when it goes, so one form can't serve two pictures.
                                auto* form = new FriendExpenseForm(
                                    FriendSheetStart{QStringLiteral("EUR"), youGive, QStringLiteral("12,50"),
                                                     QStringLiteral("Taxi"), QStringLiteral("2026-03-05")},
                                    QStringLiteral("2026-03-05"));
                                FriendBodyInputs inputs;
                                inputs.friendId = bo_->id;
                                inputs.friendName = QStringLiteral("Bo");
                                inputs.session = session_.get();
                                // The scope is left empty, so the quick amounts have only these to
                                // draw on: 5.00, 12.50 and 20.00, the middle one equal to the
                                // amount in the form.
                                inputs.global = {{QStringLiteral("EUR"), {500, 1250, 2000}}};
                                // As the sheet shows it: inside its padding.
                                auto* page = new QWidget();
                                auto* column = new QVBoxLayout(page);
                                column->setContentsMargins(20, 20, 20, 20);
                                column->addWidget(new FriendExpenseBody(form, inputs));
                                // The stretch takes up the spare height, so the body stays at the
                                // top at its own height instead of being pulled apart.
                                column->addStretch(1);
                                return page;
                            });
    }
}
