// The settle-up sheets in a window, against the real stand-in server over loopback: the user's
// outbox, query cache and writes over a real database file.

#include <gtest/gtest.h>
#include <QPointer>

#include <QFile>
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
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "data/src/sync/sync_coordinator.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/group_view.h"
#include "features/people/public/people_lists.h"
#include "features/people/public/people_writes.h"
#include "features/settle/public/party_flow.h"
#include "features/settle/src/ui/settle_views.h"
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
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::settle;
using test::runTask;
using test::waitUntil;
namespace shots = tobrix::ui::shots;

namespace {

using Account = data::testsupport::ServerAccount;
using data::testsupport::signUp;

// Blocks until the request task has finished and drops the answer, so it suits seeding: what the
// server made of the body shows up only in the checks that follow.
void post(Account& account, const QString& path, const core::Json& body) {
    runTask(account.client->request(QStringLiteral("POST"), path, {.body = body}));
}

// One person's part of an expense. The callers fill exactly one of the two optionals: the id for
// someone with an account, the email for someone without one. Nothing here checks that.
struct Share {
    std::optional<QString> userId;
    std::optional<QString> email;
    qint64 cents;
};

// Builds an "exact" split whose total is summed from the shares, so the two cannot disagree:
// shares of 1500 and 1500 give an expense of 3000 cents. The body names a group and no friend; a
// test that wants a one-to-one expense has to change both fields in the returned JSON.
core::Json groupExpense(const QString& id, const QString& groupId, const QString& payer,
                        const QList<Share>& shares) {
    QList<api::SplitInput> splits;
    qint64 total = 0;
    for (const Share& share : shares) {
        splits.append(api::SplitInput(
            {.userId = share.userId, .inviteEmail = share.email, .amountCents = share.cents}));
        total += share.cents;
    }
    return api::ExpenseCreate({.id = id,
                               .groupId = groupId,
                               .friendId = std::nullopt,
                               .description = QStringLiteral("Dinner"),
                               .amountCents = total,
                               .currency = QStringLiteral("EUR"),
                               .category = QStringLiteral("food"),
                               .paidById = payer,
                               .splitMode = QStringLiteral("exact"),
                               .note = std::nullopt,
                               .occurredAt = QStringLiteral("2026-03-01T10:00:00.000Z"),
                               .splits = splits})
        .toJson();
}

// The static keeps one translator for the whole run. The fixture's own strings and the window's
// scope both use it, so a toast raised by the sheets can be compared word for word with strings_.
std::shared_ptr<const l10n::Translator> serverEnglish() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// Ana and Bo, friends who share a group, on the real stand-in server. Ana's side of the app
// (outbox, query cache, writes) keeps its data in a real database file; the sheets open over a
// window with her texts and toasts.
class SettleSheetsServerTest : public ::testing::Test {
  protected:
    // The steps build on each other: the server has to run before anyone signs up, and the group
    // has to exist before Bo can be added to it by the id his sign-up returned.
    SettleSheetsServerTest() : strings_(serverEnglish()) {
        server_.start();
        ana_ = signUp(server_.origin(), QStringLiteral("Ana"));
        bo_ = signUp(server_.origin(), QStringLiteral("Bo"));
        post(*ana_, QStringLiteral("/groups"),
             api::GroupCreate({.id = kGroup, .name = "Trip", .type = "trip", .currency = "EUR"}).toJson());
        runTask(ana_->api->addFriend(
            api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));
        runTask(ana_->api->addGroupMember(kGroup, api::AddGroupMemberInput({.memberUserId = bo_->id})));

        // The outbox and session pointers are copied out of the stores a few lines down, so the
        // stores have to hold both by then.
        stores_.signIn(*ana_);
        // The cache and the api client belong to the stores and to Ana's account. The shared
        // pointers handed to the container therefore get deleters that do nothing; with the
        // default ones the container would free objects it does not own.
        container_ =
            std::make_unique<platform::ProviderContainer>(std::vector<platform::ProviderContainer::Override>{
                platform::ProviderContainer::overrideWith(
                    data::queryClientProvider, std::shared_ptr<data::QueryClient>(&cache_, [](auto*) {})),
                platform::ProviderContainer::overrideWith(
                    data::apiProvider, std::shared_ptr<api::TobrixApi>(ana_->api.get(), [](auto*) {}))});
        // SettleServices borrows nearly everything through raw pointers. It is declared after the
        // stores and the container, so it is destroyed before what it points at.
        services_.container = container_.get();
        services_.outbox = outbox_.get();
        services_.online = &online_.value();
        services_.clock = &core::SystemClock::instance();
        services_.session = session_.get();
        // The callback is the way an edited payment gets back into the query cache: the write
        // reports an event and the cache applies it. The test that edits a payment under a watched
        // query depends on this link.
        services_.friendWrites = std::make_shared<people::FriendWrites>(
            *ana_->api, [this](data::CacheEvent event) { return cache_.apply(event); });

        // The page is a plain child of the window with no layout set here, so it is sized by hand
        // to cover it. The string scope and the toast host have the window as parent and are
        // deleted with it.
        window_.resize(720, 800);
        new l10n::StringsScope(serverEnglish(), &window_);
        page_ = new QWidget(&window_);
        page_->resize(window_.size());
        new ui::ToastHost(&window_, &toasts_);
        window_.show();
    }
    // Runs before any member is destroyed. The subscriptions are dropped while the cache still
    // exists, and the coordinator goes before the stores close because it was built on their
    // monitor, session, outbox and cache.
    ~SettleSheetsServerTest() override {
        watches_.clear();
        sync_.reset();
        stores_.close();
    }

    void setOnline(bool online) { stores_.setOnline(online); }

    // The tests read this both ways: a row means a payment is still waiting, an empty list means
    // the outbox has nothing left to send.
    QList<data::OutboxItem> rows() { return stores_.rows(); }

    // The newest body of that kind in the window, once it is there. The one to pass over is held
    // weakly: once deleted, a new body may take its address.
    template <typename Body>
    Body* waitFor(const QPointer<Body>& other = {}) {
        // Stays null when the wait runs out, so callers assert on the result before using it.
        Body* found = nullptr;
        waitUntil([&] {
            // There is no break, so the last visible match wins. Qt lists children in the order
            // they were added, which makes that one the newest.
            for (Body* body : window_.findChildren<Body*>()) {
                // If the body to pass over has already been deleted, the weak pointer reads null
                // and the first condition excludes nothing.
                if (body != other.data() && body->isVisible()) {
                    found = body;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // Waits until no visible body of that kind sits in a sheet and returns false when time runs
    // out. A body placed straight on the page has no sheet scope around it and does not hold up
    // the wait.
    template <typename Body>
    bool gone() {
        return waitUntil([&] {
            // The children are looked up afresh on each poll, because a closing sheet may delete
            // its body between two polls and a kept list would then hold dangling pointers.
            for (Body* body : window_.findChildren<Body*>()) {
                if (body->isVisible() && ui::AdaptiveSheetScope::maybeOf(body)) {
                    return false;
                }
            }
            return true;
        });
    }

    // Takes the first footer in the window, or null when there is none, so ask for it after
    // waitFor has found the body of the sheet.
    SettleFooter* footer() { return window_.findChild<SettleFooter*>(); }

    // Keeps a subscription for the rest of the test and waits for the first answer, so that later
    // steps act on a query already in use. The ASSERT needs a void function and leaves only this
    // helper: when it fails, the calling test is marked failed but runs on.
    template <typename T>
    void watch(data::QueryDef<T> def) {
        watches_.push_back(cache_.queryValue(def, &context_, [](const data::QueryState<T>&) {}));
        ASSERT_TRUE(waitUntil([&] {
            // Both conditions matter: data may be there while a newer answer is still being
            // fetched, and that answer could change what the test looks at next.
            const auto state = cache_.peek(def);
            return state.hasData && !state.fetching;
        }));
    }

    // Asks the server rather than the cache, so the result is what was really stored there. The
    // activity list mixes kinds of entries; asSettlement gives null for the others, which are
    // skipped.
    QList<api::FriendSettlementActivity> settlementsWithBo() {
        const api::FriendDetail detail = runTask(ana_->api->friendDetail(bo_->id));
        QList<api::FriendSettlementActivity> out;
        for (const api::FriendActivity& item : detail.activity()) {
            if (const auto* payment = item.asSettlement()) {
                out.append(*payment);
            }
        }
        return out;
    }

    QString toastText() const { return toasts_.current() ? toasts_.current()->text : QString(); }
    // Without a toast the kind reads as info. An expectation of info proves something only after
    // the text has been checked, while an expectation of error or success cannot pass without a
    // toast.
    ui::ToastKind toastKind() const {
        return toasts_.current() ? toasts_.current()->kind : ui::ToastKind::info;
    }

    // Ana stands under the "you" label, as the sheets name the signed-in user; Bo keeps his own
    // name.
    QList<SettleParty> anaAndBo() const {
        return {{ana_->id, strings_.commonYou()}, {bo_->id, QStringLiteral("Bo")}};
    }

    // The order of the members below counts, because they are destroyed from the last to the
    // first: the window before the toast controller its host uses, the container before the
    // stores, and the server after the accounts and stores that talk to it.
    const QString kGroup = QStringLiteral("g-settle");
    l10n::Strings strings_;
    test::ServerProcess server_;
    std::unique_ptr<Account> ana_;
    std::unique_ptr<Account> bo_;
    data::testsupport::LocalStores stores_;
    // The references below give the stores' parts short names. They have to stay below stores_,
    // since they bind to its members when the fixture is constructed.
    data::QueryClient& cache_ = stores_.cache;
    data::IsOnline& online_ = stores_.online;
    data::OnlineMonitor& monitor_ = stores_.monitor;
    // A reference to the owning pointer and not to the session itself, so it shows whatever the
    // stores hold at the time, also when that is set after this line has run. The outbox below is
    // bound the same way.
    std::unique_ptr<data::testsupport::SignedInSession>& session_ = stores_.session;
    std::unique_ptr<data::Outbox>& outbox_ = stores_.outbox;
    // Left empty by the constructor. The offline tests create it only after they have looked at
    // the queued row, so that no coordinator sends the row before then.
    std::unique_ptr<data::SyncCoordinator> sync_;
    std::unique_ptr<platform::ProviderContainer> container_;
    SettleServices services_;
    ui::ToastController toasts_;
    QWidget window_;
    QWidget* page_ = nullptr;
    // The context object handed over with each cache subscription in watch().
    QObject context_;
    std::vector<platform::Subscription> watches_;
};

}  // namespace

// Offline, a payment is queued once however often the button is pressed, the sheet closes with
// the queued notice, and the payment reaches the service when the connection returns.
TEST_F(SettleSheetsServerTest, APaymentRecordedOfflineIsSentWhenTheConnectionReturns) {
    setOnline(false);
    // Spawned and not awaited, because the test has to go on and work the sheet while it is open.
    core::spawn(showSettleSheet(page_, services_, "EUR", ana_->id, anaAndBo()));
    SettleBody* body = waitFor<SettleBody>();
    ASSERT_NE(body, nullptr);
    // Two parties and no lock give the two-way control. With the amount still empty the button is
    // inactive and shows why.
    EXPECT_EQ(body->state().direction, DirectionControl::segmented);
    EXPECT_FALSE(footer()->button()->button()->isButtonActive());
    EXPECT_TRUE(footer()->button()->reasonShown());

    // Typing into the real editor also covers the way from the field to the form: "12.5" is read
    // as 12.50 and becomes 1250 cents. The other tests set the form's text directly.
    QTest::keyClicks(body->amountField()->field()->editor(), "12.5");
    ASSERT_EQ(body->form()->amountCents(), 1250);
    EXPECT_TRUE(footer()->button()->button()->isButtonActive());
    // Recording closes the sheet, which takes the form and the footer with it. Weak pointers let
    // the test check whether they still exist without touching freed memory.
    const QPointer<SettleForm> form = body->form();
    const QPointer<SettleFooter> press = footer();
    // The footer may already be gone when the first call returns, hence the check before the
    // second press.
    press->record();
    if (press) {
        press->record();  // a double click: the second press finds the form submitted
    }
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaOfflineQueued(); }))
        << toastText().toStdString();
    EXPECT_EQ(toastKind(), ui::ToastKind::info);
    // The sheet disappears first and the form is deleted a little later, so the two are waited for
    // separately.
    ASSERT_TRUE(gone<SettleBody>());
    EXPECT_TRUE(waitUntil([&] { return form.isNull(); }));

    const QList<data::OutboxItem> queued = rows();
    // One row after two presses shows that the second press queued nothing.
    ASSERT_EQ(queued.size(), 1);
    const core::Json& sent = queued.first().request.body();
    EXPECT_EQ(sent["fromUserId"], ana_->id.toStdString());
    EXPECT_EQ(sent["toUserId"], bo_->id.toStdString());
    EXPECT_EQ(sent["amountCents"], 1250);
    // The sheet was opened without a group, and the body says so with an explicit null. No note
    // was typed either, so the next check finds the standard settle-up note in its place.
    EXPECT_TRUE(sent["groupId"].is_null());
    EXPECT_EQ(sent["note"], strings_.settleSettledNote().toStdString());

    // Created only now, after the row has been inspected, and started before the connection
    // returns so that it is running when the change comes.
    sync_ = std::make_unique<data::SyncCoordinator>(monitor_, *session_, *outbox_, cache_);
    sync_->start();
    setOnline(true);
    // An empty outbox alone would not tell a sent payment from a dropped one, so the server is
    // asked for its settlements next.
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }));
    const auto payments = settlementsWithBo();
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments.first().amountCents(), 1250);
    EXPECT_TRUE(payments.first().fromYou());
}

// A queued payment reopened for editing is replaced under its id; once the outbox has sent it, a
// correction changes nothing and says the entry was already sent.
TEST_F(SettleSheetsServerTest, ReopeningAQueuedPaymentReplacesItUntilItIsSent) {
    setOnline(false);
    core::spawn(showSettleSheet(page_, services_, "EUR", ana_->id, anaAndBo()));
    SettleBody* body = waitFor<SettleBody>();
    ASSERT_NE(body, nullptr);
    // Remembered so that waitFor can pass over this first sheet's body if it still lingers when
    // the second sheet opens.
    QPointer<SettleBody> previous = body;
    body->form()->setAmountText("5");
    footer()->record();
    ASSERT_TRUE(gone<SettleBody>());
    ASSERT_EQ(rows().size(), 1);
    // The id of the queued request is what the sheet needs in editingId to find the row again.
    const QString id = rows().first().request.id();

    // The prefill repeats the queued payment in cents, so the reopened form has to read "5.00" for
    // 500. The day is given explicitly and is looked for in the replaced row further down.
    SettleSheetOptions edit;
    edit.editingId = id;
    edit.prefill = SettlePrefill{ana_->id, bo_->id, 500, "EUR"};
    edit.day = QStringLiteral("2026-02-20");
    core::spawn(showSettleSheet(page_, services_, "EUR", ana_->id, anaAndBo(), edit));
    body = waitFor<SettleBody>(previous);
    ASSERT_NE(body, nullptr);
    previous = body;
    EXPECT_EQ(body->form()->amountText(), "5.00");
    body->form()->setAmountText("7");
    footer()->record();
    // The number of rows is one before and after the replacement, so the wait looks at the amount
    // instead. The check for an empty list comes first because first() must not be called on one.
    ASSERT_TRUE(
        waitUntil([&] { return !rows().isEmpty() && rows().first().request.body()["amountCents"] == 700; }));
    ASSERT_EQ(rows().size(), 1);
    // The same id shows a replacement. A second payment under a new id would have charged Ana for
    // 5 and for 7.
    EXPECT_EQ(rows().first().request.id(), id);
    // Eight characters cover the year and the month, "2026-02-". The 20th is far enough from both
    // ends of February that a shift by a time zone cannot change them.
    EXPECT_EQ(rows().first().request.body()["occurredAt"].get<std::string>().substr(0, 8), "2026-02-");
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaOfflineQueued(); }));
    ASSERT_TRUE(gone<SettleBody>());

    sync_ = std::make_unique<data::SyncCoordinator>(monitor_, *session_, *outbox_, cache_);
    sync_->start();
    setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }));

    // Takes the earlier notice away, so that the toast found below belongs to the correction.
    toasts_.dismiss();
    // Opens with the same options as before, but their id no longer names a waiting row, since the
    // outbox has been emptied.
    core::spawn(showSettleSheet(page_, services_, "EUR", ana_->id, anaAndBo(), edit));
    body = waitFor<SettleBody>(previous);
    ASSERT_NE(body, nullptr);
    body->form()->setAmountText("9");
    footer()->record();
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaAlreadySent(); }));
    EXPECT_EQ(toastKind(), ui::ToastKind::info);
    // The correction to 9 must leave no trace: no new row here, and on the server still one
    // payment of 700 cents.
    EXPECT_TRUE(rows().isEmpty());
    const auto payments = settlementsWithBo();
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments.first().amountCents(), 700);
}

// Without a prefill, parties that cannot settle give the error notice and no sheet.
TEST_F(SettleSheetsServerTest, PartiesThatCannotSettleOpenNothing) {
    // Awaited directly, unlike the other openings: no sheet appears, so the task ends without
    // anyone closing one. The only party is Ana herself, which leaves nobody to pay.
    runTask(showSettleSheet(page_, services_, "EUR", ana_->id, {{ana_->id, strings_.commonYou()}}));
    EXPECT_EQ(toastText(), strings_.errorsGeneric());
    EXPECT_EQ(toastKind(), ui::ToastKind::error);
    EXPECT_EQ(window_.findChild<SettleBody*>(), nullptr);
}

// Ana owes Bo half a dinner: the group's transfer opens the settle sheet filled in and locked;
// recording it online sends it, and the group's sheet then reads "all settled".
TEST_F(SettleSheetsServerTest, PayingAGroupsSuggestedTransferSettlesTheGroup) {
    // Bo paid 3000 cents and Ana's share is 1500, so the group suggests one transfer of 15.00 from
    // Ana to Bo.
    post(*ana_, QStringLiteral("/expenses"),
         groupExpense("e-1", kGroup, bo_->id,
                      {{ana_->id, std::nullopt, 1500}, {bo_->id, std::nullopt, 1500}}));
    // A second list placed straight on the page, outside any sheet and owned by the page. It
    // outlives the sheet opened below and so can show how the group's data changes after the
    // payment.
    auto* observer = new GroupTransfersBody(*container_, kGroup, ana_->id, page_);
    observer->show();
    ASSERT_TRUE(waitUntil([&] { return observer->state().content == ListContent::list; }));
    ASSERT_EQ(observer->state().transfers.size(), 1);

    core::spawn(showGroupSettle(page_, services_, kGroup));
    // Passing the observer makes waitFor skip it; it is of the same type and already visible.
    GroupTransfersBody* sheet = waitFor<GroupTransfersBody>(observer);
    ASSERT_NE(sheet, nullptr);
    // The body is visible before its data has arrived, so its content is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return sheet->state().content == ListContent::list; }));
    // The rows carry their index in the object name, so this is the first transfer.
    auto* row = sheet->findChild<ui::ListRow*>(QStringLiteral("transfer-0"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->titleText() != nullptr, true);
    // The spoken amount drops empty decimals, 1500 cents giving 15 after the euro sign, while the
    // form's field below reads "15.00".
    EXPECT_TRUE(row->spokenLabel().endsWith(QStringLiteral("\u20AC15")));
    row->activate();

    SettleBody* body = waitFor<SettleBody>();
    ASSERT_NE(body, nullptr);
    // A group's transfer fixes who pays whom, so the sheet offers no direction control and the
    // form holds both ids from the start.
    EXPECT_EQ(body->state().direction, DirectionControl::none);
    EXPECT_EQ(body->form()->fromUserId(), ana_->id);
    EXPECT_EQ(body->form()->toUserId(), bo_->id);
    EXPECT_EQ(body->form()->amountText(), "15.00");
    EXPECT_EQ(body->form()->currency(), "EUR");
    EXPECT_EQ(body->flow()->from(), strings_.commonYou());
    EXPECT_EQ(body->flow()->to(), "Bo");
    footer()->record();
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.settleRecorded(); }))
        << toastText().toStdString();
    EXPECT_EQ(toastKind(), ui::ToastKind::success);

    // Nothing in the test refreshes the observer. That it turns to "all settled" shows that
    // recording the payment brought the group's query up to date.
    ASSERT_TRUE(waitUntil([&] { return observer->state().content == ListContent::allSettled; }));
    EXPECT_TRUE(rows().isEmpty());
    // Checks the same on the server, past the cache: no transfer is left for the group.
    const api::GroupDetail detail = runTask(ana_->api->groupDetail(kGroup));
    EXPECT_TRUE(detail.transfers().isEmpty());
}

// Someone without an account cannot be paid here: the row is muted, says so, and a tap does
// nothing.
TEST_F(SettleSheetsServerTest, ATransferWithSomeoneWithoutAnAccountIsMuted) {
    // Cy joins with a name and an email but no user id, which is what makes the transfer below one
    // that cannot be recorded.
    runTask(ana_->api->addGroupMember(
        kGroup,
        api::AddGroupMemberInput({.name = QStringLiteral("Cy"), .email = QStringLiteral("cy@example.org")})));
    // Ana paid 2000 cents and 1000 of it is Cy's, so the transfer runs from Cy to Ana and has no
    // account on the paying side.
    post(*ana_, QStringLiteral("/expenses"),
         groupExpense(
             "e-2", kGroup, ana_->id,
             {{ana_->id, std::nullopt, 1000}, {std::nullopt, QStringLiteral("cy@example.org"), 1000}}));
    core::spawn(showGroupSettle(page_, services_, kGroup));
    GroupTransfersBody* sheet = waitFor<GroupTransfersBody>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->state().content == ListContent::list; }));
    auto* row = sheet->findChild<ui::ListRow*>(QStringLiteral("transfer-0"));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isInteractive());
    EXPECT_TRUE(row->spokenLabel().endsWith(strings_.groupsNoAccountYet("Cy")));
    // Activates the row in spite of its being muted, to show that the row itself ignores it. A
    // sheet that must not appear cannot be waited for, so the event loop gets 50 ms in which a
    // wrong one could open.
    row->activate();
    QTest::qWait(50);
    EXPECT_EQ(window_.findChild<SettleBody*>(), nullptr);
}

// The picker offers the open friend and the open group under their headers; the friend opens the
// settle sheet locked, in the friend's open currency.
TEST_F(SettleSheetsServerTest, ThePickerOpensTheSheetForAFriend) {
    // Bo owes 600 cents of this expense inside the group, which makes the group an open one for
    // the picker.
    post(
        *ana_, QStringLiteral("/expenses"),
        groupExpense("e-3", kGroup, ana_->id, {{ana_->id, std::nullopt, 400}, {bo_->id, std::nullopt, 600}}));
    // Bo's own balance with Ana is their one-to-one entries; the group's debt stays in the group.
    core::Json oneToOne =
        groupExpense("e-4", kGroup, ana_->id, {{ana_->id, std::nullopt, 400}, {bo_->id, std::nullopt, 600}});
    // groupExpense builds group entries, so the body is turned into a one-to-one one here: no
    // group, and Bo as the friend.
    oneToOne["groupId"] = nullptr;
    oneToOne["friendId"] = bo_->id.toStdString();
    post(*ana_, QStringLiteral("/expenses"), oneToOne);
    core::spawn(showSettleUpPicker(page_, services_));
    SettlePickerBody* picker = waitFor<SettlePickerBody>();
    ASSERT_NE(picker, nullptr);
    // The two lists arrive one after the other; the list shows as soon as the first is there.
    ASSERT_TRUE(waitUntil([&] {
        return picker->state().content == ListContent::list && picker->state().friends.size() == 1 &&
               picker->state().groups.size() == 1;
    }));
    // Headers appear because both lists have something to offer.
    EXPECT_TRUE(picker->state().showHeaders);
    auto* row = picker->findChild<ui::ListRow*>(QStringLiteral("settle-pick-") + bo_->id);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(picker->findChild<ui::ListRow*>(QStringLiteral("settle-pick-group-") + kGroup), nullptr);
    row->activate();

    SettleBody* body = waitFor<SettleBody>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->state().direction, DirectionControl::none);
    // Bo owes Ana, so he is the payer. The amount is the 600 cents of the one-to-one expense; had
    // the group's debt been counted too, it would read 1200.
    EXPECT_EQ(body->form()->fromUserId(), bo_->id);
    EXPECT_EQ(body->form()->toUserId(), ana_->id);
    EXPECT_EQ(body->form()->amountCents(), 600);
    EXPECT_EQ(body->form()->currency(), "EUR");
}

// An edited payment reaches the watched detail: direction swapped, amount changed, note cleared.
TEST_F(SettleSheetsServerTest, AnEditedPaymentReachesTheDetailQuery) {
    // Stored on the server directly, without sheet or outbox, so the payment exists before any
    // query is made.
    post(*ana_, QStringLiteral("/settlements"),
         api::SettlementCreate({.id = "s-1",
                                .groupId = std::nullopt,
                                .fromUserId = ana_->id,
                                .toUserId = bo_->id,
                                .amountCents = 1000,
                                .currency = QStringLiteral("EUR"),
                                .note = QStringLiteral("cash"),
                                .occurredAt = QStringLiteral("2026-03-02T10:00:00.000Z")})
             .toJson());
    // The same definition is used for watching and for the peek at the end, so both look at the
    // same cache entry. It has to hold the old payment before the edit for the change to mean
    // anything.
    const auto detailQuery = people::friendQuery(*ana_->api, bo_->id);
    watch(detailQuery);
    // The sheet takes its starting values from this struct and not from the server, so it repeats
    // the stored payment field by field.
    const EditableSettlement payment{.id = "s-1",
                                     .amountCents = 1000,
                                     .currency = "EUR",
                                     .occurredAt = "2026-03-02T10:00:00.000Z",
                                     .note = QStringLiteral("cash"),
                                     .fromUserId = ana_->id,
                                     .fromName = strings_.commonYou(),
                                     .toUserId = bo_->id,
                                     .toName = "Bo"};
    core::spawn(showSettlementEditSheet(page_, services_, payment));
    SettlementEditBody* body = waitFor<SettlementEditBody>();
    ASSERT_NE(body, nullptr);
    auto* save = window_.findChild<SettlementEditFooter*>();
    ASSERT_NE(save, nullptr);
    // Opening the sheet must not count as a change.
    EXPECT_FALSE(body->form()->dirty());
    EXPECT_EQ(body->currencyOptions().first(), "EUR");

    // Offline the button waits for the connection.
    setOnline(false);
    // A new payment can be queued offline, but an edit cannot be saved then. The button follows
    // the connection within the call, with no waiting in between.
    EXPECT_FALSE(save->button()->button()->isButtonActive());
    setOnline(true);
    EXPECT_TRUE(save->button()->button()->isButtonActive());

    // The second segment is the reversed direction: Bo now pays Ana.
    body->segmented()->segments()[1]->activate();
    EXPECT_TRUE(body->form()->swapped());
    EXPECT_EQ(body->flow()->from(), "Bo");
    body->form()->setAmountText("12");
    // A note of nothing but a space counts as no note; the edited payment is expected without one
    // below.
    body->form()->setNoteText(" ");
    save->save();
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.settleUpdated(); }));
    ASSERT_TRUE(gone<SettlementEditBody>());

    // Read without waiting: once the sheet has closed, the cache must already hold the edited
    // payment.
    const auto state = cache_.peek(detailQuery);
    ASSERT_TRUE(state.hasData);
    // The loop would pass without checking anything if the payment were missing from the activity,
    // so finding it is checked too.
    bool found = false;
    for (const api::FriendActivity& item : state.data->activity()) {
        if (const auto* edited = item.asSettlement()) {
            found = true;
            EXPECT_EQ(edited->amountCents(), 1200);
            // Before the edit the payment came from Ana. After the swap it comes from Bo, so
            // fromYou turns false.
            EXPECT_FALSE(edited->fromYou());
            EXPECT_FALSE(edited->note().has_value());
        }
    }
    EXPECT_TRUE(found);
}

// A refused edit shows the error and keeps the sheet open with the user's values.
TEST_F(SettleSheetsServerTest, ARefusedEditKeepsTheValues) {
    // No payment with this id was stored, so the server refuses the update.
    const EditableSettlement missing{.id = "s-missing",
                                     .amountCents = 1000,
                                     .currency = "EUR",
                                     .occurredAt = "2026-03-02T10:00:00.000Z",
                                     .note = std::nullopt,
                                     .fromUserId = ana_->id,
                                     .fromName = strings_.commonYou(),
                                     .toUserId = bo_->id,
                                     .toName = "Bo"};
    core::spawn(showSettlementEditSheet(page_, services_, missing));
    SettlementEditBody* body = waitFor<SettlementEditBody>();
    ASSERT_NE(body, nullptr);
    body->form()->setAmountText("11");
    window_.findChild<SettlementEditFooter*>()->save();
    // The kind alone is enough to tell that a toast is there, as it reads info without one; the
    // text must not be empty either.
    ASSERT_TRUE(waitUntil([&] { return toastKind() == ui::ToastKind::error && !toastText().isEmpty(); }));
    // The form has to leave its busy state, or the user could not try again. Form and field both
    // keep "11" as it was typed, not reformatted.
    EXPECT_FALSE(body->form()->busy());
    EXPECT_EQ(body->form()->amountText(), "11");
    EXPECT_EQ(body->amountField()->text(), "11");
    EXPECT_TRUE(body->isVisible());
    EXPECT_TRUE(body->form()->dirty());
}

namespace {

// A page of the picture's window that opens a sheet over itself once it is shown.
shots::ContentBuilder sheetOver(std::function<void(QWidget*)> open) {
    // The function is copied into the builder, which is called after sheetOver has returned.
    return [open]() -> QWidget* {
        auto* page = new QWidget();
        // The zero timer opens the sheet on the next turn of the event loop, after the page has
        // been returned to the caller. With the page as its context, the timer is dropped if the
        // page is deleted first.
        QTimer::singleShot(0, page, [page, open] { open(page); });
        return page;
    };
}

// Checks that the picture was written, not what it shows; its looks are left to the person viewing
// it.
void expectPicture(const QString& sheet) {
    EXPECT_TRUE(QFile::exists(sheet)) << sheet.toStdString();
}

}  // namespace

// Every sheet at the three window sizes, light and dark, English and Arabic.
TEST_F(SettleSheetsServerTest, Pictures) {
    // A long name in the group shows how the transfer rows cope with little room.
    runTask(ana_->api->addGroupMember(
        kGroup, api::AddGroupMemberInput({.name = QStringLiteral("Cyrus Alexander Montgomery-Whitfield"),
                                          .email = QStringLiteral("cy@example.org")})));
    // Bo paid 5000 cents in all, so Ana owes him 2500 and Cyrus 1500. The group picture thus has
    // one transfer that can be recorded and one muted for want of an account.
    post(*ana_, QStringLiteral("/expenses"),
         groupExpense("e-4", kGroup, bo_->id,
                      {{ana_->id, std::nullopt, 2500},
                       {bo_->id, std::nullopt, 1000},
                       {std::nullopt, QStringLiteral("cy@example.org"), 1500}}));
    // Fills the cache first, so that the picker and the group's sheet find data when they open and
    // are not pictured with a spinner.
    watch(people::friendsQuery(*ana_->api));
    watch(people::groupsQuery(*ana_->api));
    watch(people::groupQuery(*ana_->api, kGroup));
    const SettleServices services = services_;
    const QString me = ana_->id;
    const QString bo = bo_->id;

    // Two open balances in different currencies bring out the balance chips. The "you" label is
    // read from the page's own scope rather than from strings_, because the pictures are also made
    // in Arabic.
    expectPicture(shots::renderMatrix("settle", "settle-sheet", sheetOver([services, me, bo](QWidget* page) {
                                          SettleSheetOptions options;
                                          options.suggestions = {{"EUR", 1500}, {"USD", -200}};
                                          core::spawn(showSettleSheet(
                                              page, services, "EUR", me,
                                              {{me, l10n::StringsScope::of(page).commonYou()}, {bo, "Bo"}},
                                              options));
                                      })));
    // Three parties give the rows of party chips. Nothing is recorded in this picture, so the
    // group and the party ids need not exist on the server.
    expectPicture(shots::renderMatrix(
        "settle", "settle-sheet-long-names", sheetOver([services, me](QWidget* page) {
            SettleSheetOptions options;
            options.groupId = QStringLiteral("g");
            core::spawn(showSettleSheet(page, services, "EUR", me,
                                        {{me, l10n::StringsScope::of(page).commonYou()},
                                         {"p1", "Maximilian Alexander von Hohenberg-Schwarzenfels"},
                                         {"p2", QStringLiteral("عبد الرحمن بن عبد العزيز الهاشمي")}},
                                        options));
            // Deferred again, because the body is there only once the sheet has opened. It is
            // looked up from the window, since the sheet lies over the page. If it is not found,
            // the picture shows the sheet with its defaults.
            QTimer::singleShot(0, page, [page] {
                if (auto* body = page->window()->findChild<SettleBody*>()) {
                    body->form()->setParties(QStringLiteral("p1"), QStringLiteral("p2"));
                    body->form()->setAmountText(QStringLiteral("1234.5"));
                }
            });
        })));
    // The locked look, as when a group's transfer is paid: both people given and no direction
    // control, with 25.00 filled in.
    expectPicture(shots::renderMatrix(
        "settle", "settle-sheet-locked", sheetOver([services, me, bo](QWidget* page) {
            SettleSheetOptions options;
            options.lockDirection = true;
            options.prefill = SettlePrefill{me, bo, 2500, "EUR"};
            core::spawn(showSettleSheet(page, services, "EUR", me,
                                        {{me, l10n::StringsScope::of(page).commonYou()}, {bo, "Bo"}},
                                        options));
        })));
    expectPicture(shots::renderMatrix("settle", "settle-up-picker", sheetOver([services](QWidget* page) {
                                          core::spawn(showSettleUpPicker(page, services));
                                      })));
    // The fixture is captured only for the group's id; the list itself comes from the query filled
    // above.
    expectPicture(shots::renderMatrix("settle", "group-settle", sheetOver([services, this](QWidget* page) {
                                          core::spawn(showGroupSettle(page, services, kGroup));
                                      })));
    // The payment exists only in this struct. That is enough for a picture, as the sheet fills
    // itself from what it is given.
    expectPicture(shots::renderMatrix(
        "settle", "settlement-edit", sheetOver([services, me, bo](QWidget* page) {
            const EditableSettlement payment{.id = "s-1",
                                             .amountCents = 123456,
                                             .currency = "JPY",
                                             .occurredAt = "2026-03-02T10:00:00.000Z",
                                             .note = QStringLiteral("Rent for March"),
                                             .fromUserId = me,
                                             .fromName = l10n::StringsScope::of(page).commonYou(),
                                             .toUserId = bo,
                                             .toName = "Bo"};
            core::spawn(showSettlementEditSheet(page, services, payment));
        })));
}
