// The group expense sheet, its split editor and the new-expense picker in a window, against the
// real stand-in server over loopback: the user's outbox, query cache and writes over a real
// database file.

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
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
#include "features/expense/public/expense_sheets.h"
#include "features/expense/public/queued_expense.h"
#include "features/expense/src/state/expense_form.h"
#include "features/expense/src/state/expense_writes.h"
#include "features/expense/src/state/text_controller.h"
#include "features/expense/src/ui/expense_sections.h"
#include "features/expense/src/ui/expense_sheet.h"
#include "features/offline/public/offline.h"
#include "features/people/public/group_view.h"
#include "features/people/public/people_lists.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/small_components.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::expense;
using test::runTask;
using test::waitUntil;
namespace shots = tobrix::ui::shots;

namespace {

using Account = data::testsupport::ServerAccount;
using data::testsupport::signUp;

// Sends a request directly through the account's client, so no outbox row is made for it, and
// waits for the answer. The tests use it to put data on the server before a sheet or a query looks
// at it.
void post(Account& account, const QString& path, const core::Json& body) {
    runTask(account.client->request(QStringLiteral("POST"), path, {.body = body}));
}

struct Line {
    QString userId;
    qint64 cents;
};

// A stored expense: `payer` paid, each line owes its cents.
core::Json storedExpense(const QString& id, const std::optional<QString>& groupId,
                         const std::optional<QString>& friendId, const QString& description,
                         const QString& payer, const QList<Line>& lines,
                         const QString& currency = QStringLiteral("EUR"),
                         const std::optional<QString>& note = std::nullopt) {
    // The total is summed from the lines, so the shares of an "exact" split always add up to the
    // amount: lines of 300 and 300 make an expense of 600.
    QList<api::SplitInput> splits;
    qint64 total = 0;
    for (const Line& line : lines) {
        splits.append(
            api::SplitInput({.userId = line.userId, .inviteEmail = std::nullopt, .amountCents = line.cents}));
        total += line.cents;
    }
    // Callers give either a group id or a friend id and leave the other empty; that decides
    // whether the expense belongs to a group or is one-to-one.
    return api::ExpenseCreate({.id = id,
                               .groupId = groupId,
                               .friendId = friendId,
                               .description = description,
                               .amountCents = total,
                               .currency = currency,
                               .category = QStringLiteral("general"),
                               .paidById = payer,
                               .splitMode = QStringLiteral("exact"),
                               .note = note,
                               .occurredAt = QStringLiteral("2026-03-01T10:00:00.000Z"),
                               .splits = splits})
        .toJson();
}

// Built on the first call and shared from then on. The window and the expected texts both use it,
// so the checks compare which message is shown and do not depend on its wording.
std::shared_ptr<const l10n::Translator> sheetEnglish() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

struct ReceiptCall {
    QString kind;  // "start" or "park"
    // For an expense this is "expense/" followed by the id the expense was created with.
    QString key;
};

// Ana and Bo share the group "Trip" with Cy, who has no account. Ana's side of the app (outbox,
// query cache, writes) keeps its data in a real database file; the sheets open over a window with
// her texts and toasts. Receipt jobs are only recorded.
class ExpenseSheetServerTest : public ::testing::Test {
  protected:
    ExpenseSheetServerTest() : strings_(sheetEnglish()) {
        // The server has to run first: both sign-ups need its origin, and everything after them
        // needs the accounts.
        server_.start();
        ana_ = signUp(server_.origin(), QStringLiteral("Ana"));
        bo_ = signUp(server_.origin(), QStringLiteral("Bo"));
        post(*ana_, QStringLiteral("/groups"),
             api::GroupCreate({.id = kGroup, .name = "Trip", .type = "trip", .currency = "EUR"}).toJson());
        // Bo is also Ana's friend, not only a member of her group; the tests of the picker and of
        // the one-to-one sheet count on it.
        runTask(ana_->api->addFriend(
            api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));
        runTask(ana_->api->addGroupMember(kGroup, api::AddGroupMemberInput({.memberUserId = bo_->id})));
        // A name without a user id makes a member without an account. The tests cannot know his
        // ref beforehand and look it up with cyRef().
        runTask(ana_->api->addGroupMember(kGroup, api::AddGroupMemberInput({.name = QStringLiteral("Cy")})));

        // Must come before the services are wired: they copy the raw pointers that session_ and
        // outbox_ hold at that moment and would not follow a later change.
        stores_.signIn(*ana_);
        // The shared pointers have deleters that do nothing, because the cache belongs to stores_
        // and the API to ana_. The container only borrows them; it is declared after both, so it
        // is destroyed before them.
        container_ =
            std::make_unique<platform::ProviderContainer>(std::vector<platform::ProviderContainer::Override>{
                platform::ProviderContainer::overrideWith(
                    data::queryClientProvider, std::shared_ptr<data::QueryClient>(&cache_, [](auto*) {})),
                platform::ProviderContainer::overrideWith(
                    data::apiProvider, std::shared_ptr<api::TobrixApi>(ana_->api.get(), [](auto*) {}))});
        drafts_ = std::make_unique<offline::FormDraftStores>(*session_);
        services_.container = container_.get();
        services_.outbox = outbox_.get();
        services_.online = &online_.value();
        services_.clock = &core::SystemClock::instance();
        services_.session = session_.get();
        services_.drafts = drafts_.get();
        services_.prefs = prefs_;
        // Cache events from the writes go to the same cache that the queries in this fixture read,
        // so a change made in a sheet shows up there.
        services_.writes = std::make_shared<ExpenseWrites>(
            *ana_->api, [this](data::CacheEvent event) { return cache_.apply(event); });
        // The image is ignored, as the target's key is enough to tell which expense a job was made
        // for. Which of the two functions was called tells whether the job started or was put
        // aside.
        services_.receipts.start = [this](receipts::AttachmentTarget target, platform::PickedImage) {
            receiptCalls_.append({QStringLiteral("start"), target.key()});
        };
        services_.receipts.park = [this](receipts::AttachmentTarget target, platform::PickedImage) {
            receiptCalls_.append({QStringLiteral("park"), target.key()});
        };
        // The one-to-one sheet takes its own set of services. It gets the same outbox, session and
        // drafts, so both kinds of sheet work on the same data.
        services_.friendSheet.outbox = outbox_.get();
        services_.friendSheet.online = &online_.value();
        services_.friendSheet.clock = &core::SystemClock::instance();
        services_.friendSheet.session = session_.get();
        services_.friendSheet.drafts = drafts_.get();

        window_.resize(720, 800);
        // The scope, the page and the toast host are not deleted by hand; each is given the window
        // as its parent.
        new l10n::StringsScope(sheetEnglish(), &window_);
        page_ = new QWidget(&window_);
        page_->resize(window_.size());
        new ui::ToastHost(&window_, &toasts_);
        window_.show();
    }
    // The order matters. The watches hang on the cache, and the coordinator on the cache, the
    // session and the outbox, so both must go before the stores close. Leaving them to the
    // destruction of the members would be too late, as that happens after this body has run.
    ~ExpenseSheetServerTest() override {
        watches_.clear();
        sync_.reset();
        stores_.close();
    }

    void setOnline(bool online) { stores_.setOnline(online); }

    // The fixture starts without a coordinator, so that rows queued offline can be looked at. A
    // test that wants them delivered calls this and then goes online.
    void startSync() {
        sync_ = std::make_unique<data::SyncCoordinator>(monitor_, *session_, *outbox_, cache_);
        sync_->start();
    }

    QList<data::OutboxItem> rows() { return stores_.rows(); }

    // The newest visible widget of that kind in the window, once it is there; `other` is passed
    // over (held weakly: once deleted, a new widget may take its address).
    template <typename W>
    W* waitFor(const QPointer<W>& other = {}) {
        W* found = nullptr;
        waitUntil([&] {
            // There is no break, so the last visible match wins. If none turns up before the wait
            // runs out, the result is null, and callers have to check it.
            for (W* widget : window_.findChildren<W*>()) {
                if (widget != other.data() && widget->isVisible()) {
                    found = widget;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // Once the sheet has closed and its body is gone (with its draft kept or dropped).
    bool sheetGone() {
        return waitUntil([&] { return window_.findChildren<ExpenseBody*>().isEmpty(); });
    }

    ExpenseFooter* footer() { return waitFor<ExpenseFooter>(); }

    template <typename T>
    void watch(data::QueryDef<T> def) {
        // The subscription stays in watches_ until the end of the test and keeps the query in use.
        // Waiting for settled data here means that a test can go offline afterwards and still find
        // the data in the cache.
        watches_.push_back(cache_.queryValue(def, &context_, [](const data::QueryState<T>&) {}));
        ASSERT_TRUE(waitUntil([&] {
            const auto state = cache_.peek(def);
            return state.hasData && !state.fetching;
        }));
    }

    // Opens the new sheet for the group and waits for its members.
    ExpenseBody* openNew(ExpenseSheetOptions options = {}) {
        // A sheet that is still closing may have its body in the window. It is noted before the
        // new one opens, so that waitFor() does not return it by mistake.
        QPointer<ExpenseBody> before = window_.findChild<ExpenseBody*>();
        // Spawned and not run to its end, since the test has to work with the sheet while it is
        // open.
        core::spawn(showExpenseSheet(page_, services_, "EUR", kGroup, std::move(options)));
        ExpenseBody* body = waitFor<ExpenseBody>(before);
        if (body) {
            // The result of this wait is not passed on; a test that depends on the members checks
            // membersLoaded() itself.
            waitUntil([&] { return body->form()->membersLoaded(); });
        }
        return body;
    }

    // Matches by name, as Cy has no account id to go by. The result is empty as long as the
    // members have not loaded.
    QString cyRef(const ExpenseForm& form) const {
        for (const Participant& member : form.members()) {
            if (member.name == QStringLiteral("Cy")) {
                return member.ref;
            }
        }
        return QString();
    }

    QString toastText() const { return toasts_.current() ? toasts_.current()->text : QString(); }
    // Without a toast this gives `info`, the same as a real notice of that kind, so a check for
    // `info` means something only together with toastText().
    ui::ToastKind toastKind() const {
        return toasts_.current() ? toasts_.current()->kind : ui::ToastKind::info;
    }

    const QString kGroup = QStringLiteral("g-trip");
    l10n::Strings strings_;
    test::ServerProcess server_;
    std::unique_ptr<Account> ana_;
    std::unique_ptr<Account> bo_;
    data::testsupport::LocalStores stores_;
    // Short names for parts of stores_. References are bound while the fixture is built, so
    // stores_ has to stay declared above them.
    data::QueryClient& cache_ = stores_.cache;
    data::IsOnline& online_ = stores_.online;
    data::OnlineMonitor& monitor_ = stores_.monitor;
    std::unique_ptr<data::testsupport::SignedInSession>& session_ = stores_.session;
    std::unique_ptr<data::Outbox>& outbox_ = stores_.outbox;
    std::unique_ptr<data::SyncCoordinator> sync_;
    std::unique_ptr<platform::ProviderContainer> container_;
    std::unique_ptr<offline::FormDraftStores> drafts_;
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_ =
        std::make_shared<platform::MemoryPreferencesStore>();
    ExpenseServices services_;
    QList<ReceiptCall> receiptCalls_;
    ui::ToastController toasts_;
    QWidget window_;
    QWidget* page_ = nullptr;
    QObject context_;
    std::vector<platform::Subscription> watches_;
};

// The picker's row of that name that shows now (rows of an earlier search may still wait for
// their deletion).
ui::ListRow* shownRow(QWidget* picker, const QString& name) {
    for (ui::ListRow* row : picker->findChildren<ui::ListRow*>(name)) {
        if (row->isVisible()) {
            return row;
        }
    }
    // Null is a result the tests ask for too: it shows that a search has filtered the row out.
    return nullptr;
}

// Replaces what a field shows, as the user does it: select all, then type.
void typeInto(ui::AmountField* field, const QString& text) {
    // Sends key events to the inner editor and does not set the text from code, so the field goes
    // through the same steps as when a user types; for a share this is what locks it.
    QWidget* editor = field->field()->editor();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
}

}  // namespace

// A group dinner recorded offline with an uneven split: the sheet closes with the queued notice,
// and once the connection returns the server's balances follow the typed shares.
TEST_F(ExpenseSheetServerTest, AnUnevenSplitRecordedOfflineReachesTheGroup) {
    watch(people::groupQuery(*ana_->api, kGroup));  // the group as the cache last saw it
    // Only after the watch above. Offline the members can come from nowhere but the cache, and the
    // sheet would otherwise wait for them in vain.
    setOnline(false);
    ExpenseBody* body = openNew();
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->form()->membersLoaded());
    // The reason is the text that says why saving is not possible yet. Once the form is complete
    // it is empty, which is checked further down.
    EXPECT_EQ(footer()->reason(), strings_.expensesEnterAmount());
    typeInto(body->amountCard()->amountField(), "30");
    ASSERT_EQ(body->form()->amountCents(), 3000);
    body->splitSection()->summary()->activate();
    ASSERT_NE(body->splitSection()->editor(), nullptr);
    SplitEditor* editor = body->splitSection()->editor();
    // Cy pays nothing, Bo 20.
    editor->row(cyRef(*body->form()))->toggle()->activate();
    // Without Cy, Ana and Bo share the 30.00. Bo's typed 20 is locked, and Ana gets what is left,
    // 10.00.
    typeInto(editor->row(bo_->id)->field(), "20");
    // A typed share keeps its text as typed, while a computed one is written with two decimals.
    ASSERT_EQ(editor->row(bo_->id)->field()->text(), "20");
    EXPECT_EQ(editor->row(ana_->id)->field()->text(), "10.00");
    EXPECT_FALSE(footer()->reason().has_value());
    body->descriptionField()->lineEdit()->setFocus();
    QTest::keyClicks(body->descriptionField()->lineEdit(), "Dinner");

    // Held weakly, because the first press may close the sheet and delete its footer; the second
    // press is made only if the footer is still there.
    const QPointer<ExpenseFooter> press = footer();
    press->save();
    if (press) {
        press->save();  // a double click: the second press finds the form submitted
    }
    // The sheet goes, and the toast comes, once the row is stored.
    ASSERT_TRUE(sheetGone());
    EXPECT_EQ(toastText(), strings_.pwaOfflineQueued());
    // One row for two presses: the second one must not queue the dinner again.
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().first().request.body()["description"], "Dinner");
    // Recording an expense also stores its currency and its target, which the next new expense can
    // start from.
    EXPECT_EQ(lastExpenseCurrency(*prefs_), "EUR");
    ASSERT_FALSE(recentTargets(*prefs_).isEmpty());
    EXPECT_EQ(recentTargets(*prefs_).first().encode(), "group:" + kGroup);

    // The row is already stored when the coordinator starts, so this also covers rows that were
    // there before it. Going online is what gets them sent.
    startSync();
    setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }));
    const api::GroupDetail detail = runTask(ana_->api->groupDetail(kGroup));
    // Ana paid 30.00 and bears 10.00 herself, and Cy bears nothing. The only debt left is Bo's
    // 20.00 to her, so there is one transfer.
    ASSERT_EQ(detail.transfers().size(), 1);
    EXPECT_EQ(detail.transfers().first().fromUserId(), bo_->id);
    EXPECT_EQ(detail.transfers().first().toUserId(), ana_->id);
    EXPECT_EQ(detail.transfers().first().amountCents(), 2000);
}

// Typing 10 into one share of 30.00 among three locks that share only and gives the other two
// 10.00 each; unticking drops a field; over-splitting shows the excess and "split the rest"
// shares everything equally again.
TEST_F(ExpenseSheetServerTest, TheSplitEditorFollowsTheKeys) {
    ExpenseBody* body = openNew();
    ASSERT_NE(body, nullptr);
    ExpenseForm* form = body->form();
    // Set from code, as this test is about typing in the share fields and not in the amount field.
    form->amountController().setText("30");
    body->splitSection()->summary()->activate();
    SplitEditor* editor = body->splitSection()->editor();
    ASSERT_NE(editor, nullptr);
    const QString cy = cyRef(*form);
    ASSERT_FALSE(cy.isEmpty());
    EXPECT_EQ(body->splitSection()->subtitle(), strings_.expensesSplitEqualCount(3));

    // Locks Bo at 10.00. The other 20.00 is halved between the two people who are not locked.
    typeInto(editor->row(bo_->id)->field(), "10");
    EXPECT_EQ(form->locked(), QStringList{bo_->id});
    EXPECT_EQ(editor->row(bo_->id)->field()->text(), "10");
    EXPECT_EQ(editor->row(ana_->id)->field()->text(), "10.00");
    EXPECT_EQ(editor->row(cy)->field()->text(), "10.00");
    // isHidden() looks at the button's own state, whereas isVisible() would also depend on its
    // parents.
    EXPECT_FALSE(editor->row(bo_->id)->unlockButton()->isHidden());
    EXPECT_TRUE(editor->row(ana_->id)->unlockButton()->isHidden());
    EXPECT_EQ(form->splitSum(), 3000);
    EXPECT_EQ(body->splitSection()->subtitle(), strings_.expensesSplitCustomCount(3));
    EXPECT_FALSE(body->splitSection()->issueLine()->isVisible());

    // Cy leaves the split while Bo stays locked at 10.00, so Ana takes all of the other 20.00.
    editor->row(cy)->toggle()->activate();
    EXPECT_FALSE(editor->row(cy)->field()->isVisible());
    EXPECT_EQ(editor->row(ana_->id)->field()->text(), "20.00");

    // Now both people in the split are locked, at 25 and 10. That makes 35 against 30, and nobody
    // is left whose share could give way, so the form reports an issue.
    typeInto(editor->row(ana_->id)->field(), "25");
    ASSERT_EQ(form->issue(), ExpenseIssue::lockedOver);
    SplitIssueLine* line = body->splitSection()->issueLine();
    EXPECT_TRUE(line->isVisible());
    // The three amounts are the excess, the sum of the shares and the amount of the expense: 35
    // less 30 is 5.
    EXPECT_EQ(line->text()->text(), strings_.expensesSharesOver("€5", "€35", "€30"));
    EXPECT_EQ(footer()->reason(), line->text()->text());
    ASSERT_TRUE(line->splitRest()->isVisible());
    // Drops both locks and shares the 30.00 again among the people still ticked. Cy stays out, so
    // it is 15.00 each.
    line->splitRest()->activate();
    EXPECT_TRUE(form->locked().isEmpty());
    EXPECT_EQ(editor->row(ana_->id)->field()->text(), "15.00");
    EXPECT_EQ(editor->row(bo_->id)->field()->text(), "15.00");

    // Entering a share selects it: typing replaces the computed amount.
    QWidget* bo = editor->row(bo_->id)->field()->field()->editor();
    // The selection comes some time after the focus, hence the wait. Keys sent too early would be
    // added to the 15.00 and would not replace it.
    bo->setFocus();
    ASSERT_TRUE(
        waitUntil([&] { return editor->row(bo_->id)->field()->field()->lineEdit()->hasSelectedText(); }));
    // Bo is locked at 12 of the 30.00, and Ana's computed share follows to 18.00.
    QTest::keyClicks(bo, "12");
    EXPECT_EQ(editor->row(bo_->id)->field()->text(), "12");
    EXPECT_EQ(editor->row(ana_->id)->field()->text(), "18.00");

    // Cy is out already, so after these two nobody is left. The issue line now asks for people,
    // and its button goes, as there is no one to share the rest.
    editor->row(ana_->id)->toggle()->activate();
    editor->row(bo_->id)->toggle()->activate();
    EXPECT_EQ(line->text()->text(), strings_.expensesPickPeople());
    EXPECT_FALSE(line->splitRest()->isVisible());
}

// Adding Sam asks the server, closes the row and shares equally with him; a blank name does
// nothing; a result that comes after the editor closed changes nothing.
TEST_F(ExpenseSheetServerTest, AddingAPersonOnline) {
    ExpenseBody* body = openNew();
    ASSERT_NE(body, nullptr);
    ExpenseForm* form = body->form();
    // Chosen to divide evenly once Sam joins: 40.00 among four is 10.00 each.
    form->amountController().setText("40");
    body->splitSection()->summary()->activate();
    // Held weakly, because closing the split further down deletes the editor, and the test waits
    // for exactly that.
    QPointer<SplitEditor> editor = body->splitSection()->editor();
    ASSERT_TRUE(editor);
    ASSERT_NE(editor->addPersonButton(), nullptr);
    editor->addPersonButton()->activate();
    ASSERT_NE(editor->nameField(), nullptr);
    // With nothing but spaces, Return sends no request and leaves the row open for a real name.
    QTest::keyClicks(editor->nameField()->lineEdit(), "   ");
    QTest::keyClick(editor->nameField()->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(editor->saving());
    EXPECT_TRUE(editor->adding());

    editor->nameField()->setText("Sam");
    QTest::keyClick(editor->nameField()->lineEdit(), Qt::Key_Return);
    // The row closes after the server has answered. The editor is checked first in the condition,
    // as it may be deleted while the wait runs.
    ASSERT_TRUE(waitUntil([&] { return editor && !editor->adding(); }));
    QString sam;
    for (const Participant& member : form->members()) {
        if (member.name == "Sam") {
            sam = member.ref;
        }
    }
    ASSERT_FALSE(sam.isEmpty());
    EXPECT_TRUE(form->included().contains(sam));
    EXPECT_EQ(form->shareText(sam), "10.00");
    ASSERT_NE(editor->row(sam), nullptr);
    EXPECT_TRUE(editor->row(sam)->field()->isVisible());

    editor->addPersonButton()->activate();
    editor->nameField()->setText("Tom");
    // The request is started, and the next line closes the editor before the answer is handled.
    editor->addPerson();
    form->setSplitOpen(false);
    ASSERT_TRUE(waitUntil([&] { return editor.isNull(); }));
    // Asks the server and not the form: Tom is added there even though the editor that asked for
    // him is gone.
    ASSERT_TRUE(waitUntil([&] {
        const api::GroupDetail detail = runTask(ana_->api->groupDetail(kGroup));
        for (const api::GroupMember& member : detail.members()) {
            if (member.name() == "Tom") {
                return true;
            }
        }
        return false;
    }));
    // That nothing happens cannot be waited for, so the late answer gets a fixed time to do its
    // harm before the checks.
    QTest::qWait(200);
    // The group's fresh detail may list Tom; the dropped answer would also have ticked him.
    for (const Participant& member : form->members()) {
        if (member.name == "Tom") {
            EXPECT_FALSE(form->included().contains(member.ref));
        }
    }
    // Closing the editor during a request is not a failure and must not be reported as one.
    EXPECT_NE(toastKind(), ui::ToastKind::error);
}

namespace {

// `refused` uses a group the server does not know, `replaced` a queued id whose row is still in
// the outbox, and `alreadySent` a queued id that has no row any more.
enum class Outcome { offline, sent, refused, replaced, alreadySent };

}  // namespace

// What the footer's save does for each outcome of the outbox: the toast through the opener's
// controller and what happens to the receipt.
TEST_F(ExpenseSheetServerTest, SaveOutcomes) {
    struct Case {
        Outcome outcome;
        QString toast;
        ui::ToastKind kind;
        QString receipt;  // the job made for it, "" for none
        int rowsAfter;
    };
    const QList<Case> cases{
        {Outcome::offline, strings_.pwaOfflineQueued(), ui::ToastKind::info, "park", 1},
        {Outcome::sent, strings_.expensesCreated(), ui::ToastKind::success, "start", 0},
        {Outcome::refused, strings_.pwaNotSent(), ui::ToastKind::error, "", 1},
        {Outcome::replaced, strings_.pwaOfflineQueued(), ui::ToastKind::info, "park", 1},
        {Outcome::alreadySent, strings_.pwaAlreadySent(), ui::ToastKind::info, "", 0},
    };
    const QList<Participant> members{{ana_->id, ana_->id, std::nullopt, "Ana"},
                                     {bo_->id, bo_->id, std::nullopt, "Bo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        // All cases run in one fixture. Rows, receipt jobs and the toast of the case before have
        // to go first, or a wait below could be met by what that case left behind.
        for (const data::OutboxItem& item : rows()) {
            runTask(outbox_->discard(item.request.id()));
        }
        receiptCalls_.clear();
        toasts_.dismiss();
        // The other two cases run offline. For `replaced` this also keeps the old row in the
        // outbox until the save takes its place.
        const bool online =
            c.outcome == Outcome::sent || c.outcome == Outcome::refused || c.outcome == Outcome::alreadySent;
        setOnline(online);
        std::optional<QString> queuedId;
        if (c.outcome == Outcome::replaced) {
            // The recorded jobs were cleared just above, so the id comes out as "q-0-replaced".
            queuedId = "q-" + QString::number(receiptCalls_.size()) + "-replaced";
            runTask(outbox_->enqueue(data::OutboxRequest::createExpense(api::ExpenseCreate::fromJson(
                storedExpense(*queuedId, kGroup, std::nullopt, "Old", ana_->id, {{ana_->id, 100}})))));
        } else if (c.outcome == Outcome::alreadySent) {
            // No row was ever stored under this id. To the save this looks the same as a queued
            // expense that has been sent while its sheet was open.
            queuedId = QStringLiteral("q-gone");
        }
        // The form is made by hand with its members given, so no sheet has to open and load them;
        // the save is the only thing under test.
        auto form = ExpenseForm::create(
            {.currency = "EUR",
             .groupId = c.outcome == Outcome::refused ? QStringLiteral("g-missing") : kGroup,
             .languageCode = "en",
             .myId = ana_->id,
             .members = members,
             .prefill = std::nullopt,
             .queuedId = queuedId,
             .today = "2026-03-05"});
        // Each case has a receipt, so that the outcome alone decides whether it is started, parked
        // or left alone.
        form->setReceipt(
            std::make_shared<const platform::PickedImage>(platform::PickedImage{"jpeg", "r.jpg"}));
        form->amountController().setText("12");
        GroupSaveContext save;
        save.outbox = outbox_.get();
        save.clock = &core::SystemClock::instance();
        save.online = online;
        save.categoryLabel = [](const QString& key) { return key; };
        save.receipts = services_.receipts;
        save.toasts = &toasts_;
        save.createdText = strings_.expensesCreated();
        save.queuedText = strings_.pwaOfflineQueued();
        save.notSentText = strings_.pwaNotSent();
        save.alreadySentText = strings_.pwaAlreadySent();
        // The result tells only that the save was taken on, not how it ended, so the outcome is
        // waited for below. The second call is turned down because the form has been submitted.
        ASSERT_TRUE(createGroupExpense(*form, save));
        EXPECT_FALSE(createGroupExpense(*form, save));
        const QString clientId = queuedId.value_or(QString());
        ASSERT_TRUE(waitUntil([&] { return toastText() == c.toast; })) << toastText().toStdString();
        EXPECT_EQ(toastKind(), c.kind);
        // A job that should not be made could still come after the toast, so the check allows some
        // time for it.
        if (c.receipt.isEmpty()) {
            QTest::qWait(100);
            EXPECT_TRUE(receiptCalls_.isEmpty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !receiptCalls_.isEmpty(); }));
            EXPECT_EQ(receiptCalls_.first().kind, c.receipt);
            EXPECT_TRUE(receiptCalls_.first().key.startsWith("expense/"));
            // A replaced expense keeps its queued id, so its receipt must be parked under
            // "expense/q-0-replaced". For a new expense the id is made during the save, and only
            // the prefix can be checked.
            if (queuedId) {
                EXPECT_EQ(receiptCalls_.first().key, "expense/" + clientId);
            }
        }
        ASSERT_TRUE(waitUntil([&] { return rows().size() == c.rowsAfter; }));
        // A refused expense is not lost: its row stays in the outbox, marked as needing attention.
        if (c.outcome == Outcome::refused) {
            EXPECT_EQ(rows().first().state, data::OutboxState::attention);
        }
        // The row keeps its id but takes the new content: the typed 12 gives 1200 cents where the
        // old row had 100.
        if (c.outcome == Outcome::replaced) {
            EXPECT_EQ(rows().first().request.id(), clientId);
            EXPECT_EQ(rows().first().request.body()["amountCents"], 1200);
        }
    }
}

// A stored draft is offered only to a new sheet of the same group without prefill or queued id;
// another group's draft stays where it is.
TEST_F(ExpenseSheetServerTest, DraftOfferRules) {
    struct Case {
        QString draftGroup;
        bool prefill;
        bool queued;
        bool offered;
    };
    const QList<Case> cases{
        {kGroup, false, false, true},
        {kGroup, true, false, false},
        {kGroup, false, true, false},
        {"g-other", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draftGroup.toStdString() + (c.prefill ? " prefill" : "") +
                     (c.queued ? " queued" : ""));
        const std::shared_ptr<ui::FormDraftStore> store = drafts_->current().value();
        GroupExpenseDraft draft;
        draft.groupId = c.draftGroup;
        draft.amount = "7";
        draft.currency = "EUR";
        draft.day = "2026-03-01";
        draft.category = "general";
        draft.payerId = ana_->id;
        // There is one place for group expense drafts, under the key "expense". Which group a
        // draft belongs to is written in the draft itself, and the offer depends on it.
        store->save(QStringLiteral("expense"), draft);
        ExpenseSheetOptions options;
        if (c.prefill) {
            // An empty prefill is enough to rule out the offer; what counts is that there is one,
            // not what it holds.
            options.prefill = ExpensePrefill{};
        }
        if (c.queued) {
            options.queuedId = QStringLiteral("q-1");
        }
        ExpenseBody* body = openNew(options);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->offer() != nullptr, c.offered);
        if (c.offered) {
            // Continuing moves the draft: its text goes into the form, and the store lets go of
            // it.
            body->offer()->continueButton()->activate();
            EXPECT_EQ(body->form()->amountController().text(), "7");
            EXPECT_FALSE(store->contains(QStringLiteral("expense")));
        }
        ui::AdaptiveSheetScope::closeWith(body);
        ASSERT_TRUE(sheetGone());
        // Closing an untouched sheet must neither overwrite nor clear the draft of another group,
        // although both would use the same key.
        if (c.draftGroup != kGroup) {
            const auto kept = store->peek<GroupExpenseDraft>(QStringLiteral("expense"));
            ASSERT_TRUE(kept.has_value());
            EXPECT_EQ(kept->groupId, c.draftGroup);
        }
        // Where no offer was made, the draft may still be stored and would spoil the next case.
        store->clear(QStringLiteral("expense"));
    }
}

// A sheet opened with only a receipt asks before discarding it; an untouched one does not; a
// dirty one closed by other means keeps its draft.
TEST_F(ExpenseSheetServerTest, DiscardQuestionAndDraftCycle) {
    ExpenseSheetOptions withReceipt;
    withReceipt.receipt = platform::PickedImage{"jpeg", "r.jpg"};
    ExpenseBody* body = openNew(withReceipt);
    ASSERT_NE(body, nullptr);
    ui::AdaptiveSheet* sheet = ui::AdaptiveSheetScope::maybeOf(body);
    ASSERT_NE(sheet, nullptr);
    // The question keeps requestClose() waiting until it is answered, so the task is spawned. The
    // sheet is passed as a parameter and not captured: parameters live in the coroutine's own
    // frame, while captures would be gone with the temporary lambda.
    core::spawn([](QPointer<ui::AdaptiveSheet> s) -> QCoro::Task<> {
        if (s) {
            co_await s->requestClose();
        }
    }(sheet));
    ASSERT_TRUE(waitUntil([&] { return sheet->isConfirming(); }));
    auto* question = window_.findChild<ui::ConfirmDialog*>();
    ASSERT_NE(question, nullptr);
    question->answer(true);
    ASSERT_TRUE(sheetGone());
    // After a confirmed discard nothing is kept, unlike the close at the end of this test.
    EXPECT_FALSE(drafts_->current().value()->contains(QStringLiteral("expense")));

    body = openNew();
    ASSERT_NE(body, nullptr);
    sheet = ui::AdaptiveSheetScope::maybeOf(body);
    EXPECT_FALSE(body->form()->dirty());
    core::spawn([](QPointer<ui::AdaptiveSheet> s) -> QCoro::Task<> {
        if (s) {
            co_await s->requestClose();
        }
    }(sheet));
    // Gives a question that should not appear the time to do so.
    QTest::qWait(50);
    ASSERT_FALSE(sheet && sheet->isConfirming());
    ASSERT_TRUE(sheetGone());

    body = openNew();
    body->form()->amountController().setText("12,5");
    // Closes without asking, even though the form has changes. This is the way in which a draft
    // gets kept.
    ui::AdaptiveSheetScope::closeWith(body);
    ASSERT_TRUE(sheetGone());
    // The body keeps the draft as it goes, once the sheet's closing is over.
    ASSERT_TRUE(waitUntil([&] { return drafts_->current().value()->contains(QStringLiteral("expense")); }));
    const auto kept = drafts_->current().value()->peek<GroupExpenseDraft>(QStringLiteral("expense"));
    ASSERT_TRUE(kept.has_value());
    // The draft holds the text as typed and not a parsed amount, so the comma is still there.
    EXPECT_EQ(kept->amount, "12,5");
    EXPECT_EQ(kept->groupId, kGroup);
}

// Someone else's expense opens with the recap of its stored money only; the user's own opens
// with the pricing blocks and no quick amounts.
TEST_F(ExpenseSheetServerTest, EditingShowsTheRecapOfSomeoneElsesExpense) {
    // Posted with Bo's account, so that for Ana it is an expense someone else has entered.
    post(*bo_, QStringLiteral("/expenses"),
         storedExpense("e-bo", kGroup, std::nullopt, "Taxi", bo_->id, {{ana_->id, 2100}, {bo_->id, 2100}}));
    watch(people::groupQuery(*ana_->api, kGroup));
    const api::ExpenseDetail detail = runTask(ana_->api->expenseDetail("e-bo"));
    core::spawn(openExpenseEdit(page_, services_, detail));
    ExpenseBody* body = waitFor<ExpenseBody>();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->recap(), nullptr);
    // The parts that could change the money are not built at all for someone else's expense. Their
    // accessors give null, so code that uses them has to check first.
    EXPECT_EQ(body->amountCard(), nullptr);
    EXPECT_EQ(body->payers(), nullptr);
    EXPECT_EQ(body->splitSection(), nullptr);
    EXPECT_NE(body->addressField(), nullptr);
    EXPECT_EQ(body->recap()->payerText()->text(), strings_.expensesPaidByLabel("Bo"));
    EXPECT_EQ(body->descriptionField()->text(), "Taxi");
    ui::AdaptiveSheetScope::closeWith(body);
    ASSERT_TRUE(sheetGone());
}

// The text of a failed edit: transport failures and known messages speak for themselves; a
// repriced group expense falls back to "splits must match", anything else to the error title.
TEST(ExpenseEditFailure, FallbackTexts) {
    const l10n::Strings s(sheetEnglish());
    struct Case {
        std::exception_ptr error;
        bool groupReprice;
        QString expected;
    };
    // The "generic" code comes twice, so only the flag can change its text. The two known codes
    // are each paired with the flag whose fallback would read differently, which shows that a
    // known message wins over the fallback.
    const QList<Case> cases{
        {std::make_exception_ptr(api::ApiError("generic", 500)), true, s.expensesSplitsMustMatch()},
        {std::make_exception_ptr(api::ApiError("generic", 500)), false, s.commonErrorTitle()},
        {std::make_exception_ptr(api::ApiError("splitsMustMatch", 400)), false, s.expensesSplitsMustMatch()},
        {std::make_exception_ptr(api::ApiError("notOwn", 403)), true, s.errorsNotOwn()},
        {std::make_exception_ptr(api::OfflineError()), true, s.commonNeedsInternet()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editFailureText(s.translator(), c.error, c.groupReprice), c.expected)
            << c.expected.toStdString();
    }
}

// Amounts inside sentences carry no direction marks, in Arabic too.
TEST(ExpenseTexts, MoneyPlainHasNoMarks) {
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
        const QString text = moneyPlain(-123456, "IQD", language);
        for (const QChar c : text) {
            // The left-to-right, right-to-left and Arabic letter marks, and the range of the
            // directional isolates.
            const char16_t u = c.unicode();
            EXPECT_FALSE(u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x2066 && u <= 0x2069))
                << language.toStdString();
        }
        EXPECT_FALSE(text.startsWith('+'));
    }
    // Cents are written only when there are some: 550 gives €5.50, but 500 gives €5.
    EXPECT_EQ(moneyPlain(550, "EUR", "en"), "€5.50");
    EXPECT_EQ(moneyPlain(500, "EUR", "en"), "€5");
}

// With six groups and friends the picker shows no search; with seven it does. Recent chips hide
// while a search is typed, and a pick of a group opens its sheet in the group's currency.
TEST_F(ExpenseSheetServerTest, ThePickerSearchesFromSevenTargets) {
    for (int i = 0; i < 2; ++i) {
        const QString id = "g-extra-" + QString::number(i);
        post(*ana_, QStringLiteral("/groups"),
             api::GroupCreate(
                 {.id = id, .name = "Extra " + QString::number(i), .type = "trip", .currency = "USD"})
                 .toJson());
    }
    runTask(ana_->api->addFriend(api::AddFriendInput({.name = "Dee", .email = std::nullopt})));
    // Three groups and three friends (Bo, Cy of the group, Dee): six.
    watch(people::friendsQuery(*ana_->api));
    watch(people::groupsQuery(*ana_->api));
    // Without a remembered target there would be no recent chips to check in either picker.
    runTask(rememberTarget(*prefs_, ExpenseTarget{TargetKind::group, "g-extra-1"}));
    core::spawn(showNewExpense(page_, services_));
    TargetPicker* picker = waitFor<TargetPicker>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return picker->content() == TargetPicker::Content::list; }));
    EXPECT_EQ(picker->choices().groups.size() + picker->choices().friends.size(), 6);
    EXPECT_EQ(picker->searchField(), nullptr);
    ASSERT_NE(picker->recents(), nullptr);
    EXPECT_NE(picker->findChild<ui::PickChip*>("target-chip-group-g-extra-1"), nullptr);
    // Held weakly, to wait until the first picker is really deleted before a second one opens in
    // the same window.
    QPointer<TargetPicker> before = picker;
    ui::AdaptiveSheetScope::closeWith(picker);
    ASSERT_TRUE(waitUntil([&] { return before.isNull(); }));

    // Eve is the seventh target, the one that brings in the search field.
    runTask(ana_->api->addFriend(api::AddFriendInput({.name = "Eve", .email = std::nullopt})));
    // Eve was added directly through the API, so the cached lists are refreshed before the picker
    // opens again.
    runTask(people::refreshPeople(*container_));
    core::spawn(showNewExpense(page_, services_));
    picker = waitFor<TargetPicker>();
    ASSERT_NE(picker, nullptr);
    // Waits for the count as well: the list may already show before the refreshed data has reached
    // it.
    ASSERT_TRUE(waitUntil([&] {
        return picker->content() == TargetPicker::Content::list &&
               picker->choices().groups.size() + picker->choices().friends.size() == 7;
    }));
    ASSERT_NE(picker->searchField(), nullptr);
    // Finds "Extra 1" although the case differs, and leaves out "Extra 0", "Trip" and the friends.
    picker->setSearch("extra 1");
    EXPECT_FALSE(picker->recents()->isVisible());
    EXPECT_NE(shownRow(picker, "target-group-g-extra-1"), nullptr);
    EXPECT_EQ(shownRow(picker, "target-group-" + kGroup), nullptr);
    EXPECT_EQ(shownRow(picker, "target-friend-" + bo_->id), nullptr);
    picker->setSearch("");
    EXPECT_TRUE(picker->recents()->isVisible());

    // Remembers a currency that none of the groups has. If the sheet took the last one used
    // instead of the group's own, the check below would see GBP.
    runTask(rememberExpenseCurrency(*prefs_, "GBP"));
    shownRow(picker, "target-group-g-extra-1")->activate();
    ExpenseBody* body = waitFor<ExpenseBody>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->form()->currency(), "USD");
    EXPECT_EQ(body->form()->groupId(), "g-extra-1");
}

namespace {

// A page of the picture's window that opens a sheet over itself once it is shown.
shots::ContentBuilder sheetOver(std::function<void(QWidget*)> open) {
    return [open]() -> QWidget* {
        auto* page = new QWidget();
        // The timer fires only when the event loop runs again, after the builder has returned the
        // page and it can be put into its window. Opening the sheet right here would find a page
        // without one. With the page as context, the call is dropped if the page is deleted first.
        QTimer::singleShot(0, page, [page, open] { open(page); });
        return page;
    };
}

// Checks that the picture was written; how it looks is not compared.
void expectSheetPicture(const QString& sheet) {
    EXPECT_TRUE(QFile::exists(sheet)) << sheet.toStdString();
}

}  // namespace

// The split section open on its own page, so that every row shows: one share typed over the
// amount, one person left out, and a long name.
TEST(ExpenseSplitPictures, TheOpenSplitEditor) {
    const shots::ContentBuilder build = [] {
        auto* page = new QWidget();
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(16, 16, 16, 16);
        ExpenseForm* form =
            ExpenseForm::create(
                {.currency = "EUR",
                 .groupId = "g",
                 .languageCode = "en",
                 .myId = "u1",
                 .members = {{"u1", QStringLiteral("u1"), std::nullopt, "Ana"},
                             {"u2", QStringLiteral("u2"), std::nullopt, "Bo"},
                             {"u3", QStringLiteral("u3"), std::nullopt,
                              "Maximilian Alexander von Hohenberg-Schwarzenfels"},
                             {"e:cy@example.org", std::nullopt, QStringLiteral("cy@example.org"),
                              QStringLiteral("\u0639\u0628\u062F \u0627\u0644\u0631\u062D\u0645\u0646")}},
                 .prefill = std::nullopt,
                 .queuedId = std::nullopt,
                 .today = "2026-03-05"})
                .release();
        // The form was released from its unique pointer, and from here the page owns it. It lives
        // as long as the section that shows it, and each built page has a form of its own.
        form->setParent(page);
        form->amountController().setText("90");
        form->toggle("u3");
        // Bo alone is put at 100 of 90, which brings up the issue line.
        form->setShare("u2", "100");
        form->setSplitOpen(true);
        layout->addWidget(new SplitSection(form, nullptr, nullptr, {}, page));
        layout->addStretch();
        return page;
    };
    EXPECT_TRUE(QFile::exists(shots::renderMatrix("expense", "split-editor", build)));
}

// The picker, the new sheet, the split open with an issue, the recap and the one-to-one edit at
// the three window sizes, light and dark, English and Arabic.
TEST_F(ExpenseSheetServerTest, Pictures) {
    // Two shares of 617.28 make 1,234.56, an amount long enough to show how the recap deals with
    // thousands.
    post(*bo_, QStringLiteral("/expenses"),
         storedExpense("e-pic", kGroup, std::nullopt, "Museum tickets", bo_->id,
                       {{ana_->id, 61728}, {bo_->id, 61728}}, "EUR", QStringLiteral("Paid at the door")));
    post(*ana_, QStringLiteral("/expenses"),
         storedExpense("e-direct", std::nullopt, bo_->id, "Lunch", ana_->id,
                       {{ana_->id, 0}, {bo_->id, 1850}}));
    watch(people::friendsQuery(*ana_->api));
    watch(people::groupsQuery(*ana_->api));
    watch(people::groupQuery(*ana_->api, kGroup));
    // Gives the picture of the picker a recent chip.
    runTask(rememberTarget(*prefs_, ExpenseTarget{TargetKind::group, kGroup}));
    const api::ExpenseDetail recap = runTask(ana_->api->expenseDetail("e-pic"));
    const api::ExpenseDetail direct = runTask(ana_->api->expenseDetail("e-direct"));
    // The closures below run later, from timers and callbacks, so they hold copies and no
    // references to the fixture.
    const ExpenseServices services = services_;
    const QString group = kGroup;
    const QString bo = bo_->id;

    expectSheetPicture(shots::renderMatrix(
        "expense", "new-expense-picker",
        sheetOver([services](QWidget* page) { core::spawn(showNewExpense(page, services)); })));
    expectSheetPicture(
        shots::renderMatrix("expense", "expense-sheet", sheetOver([services, group](QWidget* page) {
                                core::spawn(showExpenseSheet(page, services, "EUR", group));
                            })));
    expectSheetPicture(
        shots::renderMatrix("expense", "expense-split-issue", sheetOver([services, group, bo](QWidget* page) {
                                core::spawn(showExpenseSheet(page, services, "EUR", group));
                                const QPointer<QWidget> guard = page;
                                // Once the members are there.
                                auto* poll = new QTimer(page);
                                // The members load some time after the sheet opens, so a timer
                                // looks for them. It is a child of the page and goes with it.
                                QObject::connect(poll, &QTimer::timeout, page, [guard, bo, poll] {
                                    // The search starts at the window, because the sheet opens
                                    // over the page and is not looked for among its children.
                                    auto* body = guard ? guard->window()->findChild<ExpenseBody*>() : nullptr;
                                    if (body && body->form()->membersLoaded()) {
                                        // Stopped first, so that the steps below are done once and
                                        // not again at each tick.
                                        poll->stop();
                                        body->form()->amountController().setText("90");
                                        body->form()->setSplitOpen(true);
                                        // Bo's 100 against an amount of 90 gives the issue this
                                        // picture is about.
                                        body->form()->setShare(bo, "100");
                                    }
                                });
                                poll->start(20);
                            })));
    expectSheetPicture(
        shots::renderMatrix("expense", "expense-recap", sheetOver([services, recap](QWidget* page) {
                                core::spawn(openExpenseEdit(page, services, recap));
                            })));
    expectSheetPicture(
        shots::renderMatrix("expense", "expense-edit-direct", sheetOver([services, direct](QWidget* page) {
                                core::spawn(openExpenseEdit(page, services, direct));
                            })));
}

// "?edit=1" opens the edit sheet once, and only after the group's detail has loaded.
TEST_F(ExpenseSheetServerTest, TheEditFlagWaitsForTheGroup) {
    post(*ana_, QStringLiteral("/expenses"),
         storedExpense("e-flag", kGroup, std::nullopt, "Bread", ana_->id, {{ana_->id, 300}, {bo_->id, 300}}));
    const api::ExpenseDetail detail = runTask(ana_->api->expenseDetail("e-flag"));
    bool flagged = true;
    int asked = 0;
    auto* flag = new ExpenseEditFlag(
        services_, new QWidget(),
        [&] {
            ++asked;
            // Answers true the first time and false from then on, like a flag that is used up by
            // reading it.
            return std::exchange(flagged, false);
        },
        {}, page_);
    flag->show();
    EXPECT_FALSE(flag->listening());
    flag->setDetail(detail);
    ExpenseBody* body = waitFor<ExpenseBody>();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(flag->listening());
    // Nothing in this test has loaded the group, so its data can only be here because the flag
    // fetched it before it opened the sheet.
    EXPECT_TRUE(cache_.peek(people::groupQuery(*ana_->api, kGroup)).hasData);
    ASSERT_TRUE(body->form()->editing().has_value());
    EXPECT_EQ(body->form()->editing()->id, "e-flag");
    // Ana, Bo and Cy: the members come from the group, as the expense itself names only two of
    // them.
    EXPECT_EQ(body->form()->members().size(), 3);
    ASSERT_NE(body->amountCard(), nullptr);
    EXPECT_EQ(body->amountCard()->quickAmounts(), nullptr);
    ui::AdaptiveSheetScope::closeWith(body);
    ASSERT_TRUE(sheetGone());
    // The same detail arrives again, as after a refresh. The flag is asked once more, answers
    // false, and no second sheet may open.
    flag->setDetail(detail);
    QTest::qWait(100);
    for (ExpenseBody* shown : window_.findChildren<ExpenseBody*>()) {
        EXPECT_FALSE(shown->isVisible());
    }
    // At least two, as the test does not fix how often the flag is asked, only that it was asked
    // again.
    EXPECT_GE(asked, 2);
}

// A queued group expense reopens in the group sheet from the outbox: the group editor follows the
// one-to-one ones and takes only bodies with a group; the sheet never asks, keeps no draft, and a
// save replaces the queued row under its id.
TEST_F(ExpenseSheetServerTest, AQueuedGroupExpenseReopensFromTheOutbox) {
    watch(people::groupQuery(*ana_->api, kGroup));
    setOnline(false);
    const ExpenseServices services = services_;
    // The one-to-one editors get no services here. They are only matched against the rows and
    // never opened.
    std::vector<offline::OutboxEditor> editors =
        friends::friendOutboxEditors([] { return std::optional<friends::FriendEditorServices>(); });
    editors.push_back(
        groupExpenseOutboxEditor([services] { return std::optional<ExpenseServices>(services); }));

    // The description is the label of the category "general", which stands for an expense without
    // a text of its own; the reopened form must show it as empty.
    const core::Json body = storedExpense("q-group", kGroup, std::nullopt, strings_.categoriesGeneral(),
                                          ana_->id, {{ana_->id, 700}, {bo_->id, 500}});
    const data::OutboxItem group =
        runTask(outbox_->enqueue(data::OutboxRequest::createExpense(api::ExpenseCreate::fromJson(body))));
    const data::OutboxItem direct = runTask(
        outbox_->enqueue(data::OutboxRequest::createExpense(api::ExpenseCreate::fromJson(storedExpense(
            "q-direct", std::nullopt, bo_->id, "Lunch", ana_->id, {{ana_->id, 0}, {bo_->id, 900}})))));
    EXPECT_TRUE(isGroupEntry(group));
    EXPECT_FALSE(isGroupEntry(direct));
    ASSERT_TRUE(offline::editorFor(editors, group).has_value());
    // Functions cannot be compared with each other, but the type of what they hold can. The same
    // type as in the first editor shows that a one-to-one editor was chosen and not the group's.
    EXPECT_EQ(offline::editorFor(editors, direct)->open.target_type(), editors.front().open.target_type());

    core::spawn(offline::editorFor(editors, group)->open(page_, group));
    ExpenseBody* sheet = waitFor<ExpenseBody>();
    ASSERT_NE(sheet, nullptr);
    ExpenseForm* form = sheet->form();
    EXPECT_EQ(form->queuedId(), "q-group");
    // The stored shares of 700 and 500 cents make up the amount.
    EXPECT_EQ(form->amountController().text(), "12.00");
    EXPECT_EQ(form->descriptionController().text(), "");  // it was the category's label
    EXPECT_EQ(sheet->offer(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return form->membersLoaded(); }));
    // Bo's stored share comes back as if he had typed it, with its lock, so that a new amount does
    // not quietly change it.
    EXPECT_EQ(form->shareText(bo_->id), "5.00");
    EXPECT_TRUE(form->locked().contains(bo_->id));

    form->amountController().setText("15");
    EXPECT_TRUE(form->dirty());
    ui::AdaptiveSheet* opened = ui::AdaptiveSheetScope::maybeOf(sheet);
    // This goes the way that asks about unsaved changes. For a queued expense no question may come
    // even though the form is dirty, as the row in the outbox still holds the expense.
    core::spawn([](QPointer<ui::AdaptiveSheet> s) -> QCoro::Task<> {
        if (s) {
            co_await s->requestClose();
        }
    }(opened));
    QTest::qWait(50);
    for (ui::ConfirmDialog* question : window_.findChildren<ui::ConfirmDialog*>()) {
        EXPECT_FALSE(question->isVisible());
    }
    ASSERT_TRUE(sheetGone());
    EXPECT_FALSE(drafts_->current().value()->contains(QStringLiteral("expense")));
    // Closing has left the row alone: it still has 1200 cents and not the 15 typed into the form.
    EXPECT_EQ(runTask(outbox_->items()).first().request.body()["amountCents"], 1200);

    core::spawn(offline::editorFor(editors, group)->open(page_, group));
    sheet = waitFor<ExpenseBody>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->form()->membersLoaded(); }));
    sheet->form()->amountController().setText("20");
    // Lets go of the locks that came with the stored split, so the new 20.00 can be shared equally
    // and is not held to the old shares.
    sheet->form()->resetLocks();
    footer()->save();
    ASSERT_TRUE(sheetGone());
    // The row is rewritten some time after the press, so the wait looks for the new amount under
    // the old id.
    ASSERT_TRUE(waitUntil([&] {
        for (const data::OutboxItem& item : rows()) {
            if (item.request.id() == "q-group") {
                return item.request.body()["amountCents"] == 2000;
            }
        }
        return false;
    }));
    // The save has replaced its row and not added one: there are still q-group and q-direct.
    EXPECT_EQ(rows().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaOfflineQueued(); }));
}

// An edit needs the connection: offline the button says so; online the change reaches the
// server, the success notice shows and the sheet closes.
TEST_F(ExpenseSheetServerTest, AnEditIsSentOnline) {
    post(*ana_, QStringLiteral("/expenses"),
         storedExpense("e-edit", kGroup, std::nullopt, "Bread", ana_->id, {{ana_->id, 300}, {bo_->id, 300}}));
    watch(people::groupQuery(*ana_->api, kGroup));
    core::spawn(openExpenseEdit(page_, services_, runTask(ana_->api->expenseDetail("e-edit"))));
    ExpenseBody* body = waitFor<ExpenseBody>();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->amountCard(), nullptr);
    // The sheet stays open while the connection changes, and the footer has to follow in both
    // directions.
    setOnline(false);
    EXPECT_EQ(footer()->reason(), strings_.commonNeedsInternet());
    setOnline(true);
    EXPECT_FALSE(footer()->reason().has_value());
    body->descriptionField()->lineEdit()->setFocus();
    // Selects the stored text first; otherwise the keys would be added to "Bread".
    QTest::keyClick(body->descriptionField()->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(body->descriptionField()->lineEdit(), "Bread and cheese");
    typeInto(body->amountCard()->amountField(), "8");
    // The amount went from 6.00 to 8, so the edit has to send the money and the split as well as
    // the text.
    EXPECT_TRUE(body->form()->reprice());
    footer()->save();
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.expensesUpdated(); }));
    ASSERT_TRUE(sheetGone());
    // Read back from the server, as a cached copy would not prove that the change has arrived.
    const api::ExpenseDetail saved = runTask(ana_->api->expenseDetail("e-edit"));
    EXPECT_EQ(saved.description(), "Bread and cheese");
    EXPECT_EQ(saved.amountCents(), 800);
}

// A friend picked in the new-expense flow opens the one-to-one sheet, and is remembered.
TEST_F(ExpenseSheetServerTest, PickingAFriendOpensTheOneToOneSheet) {
    watch(people::friendsQuery(*ana_->api));
    watch(people::groupsQuery(*ana_->api));
    NewExpenseOptions options;
    options.receipt = platform::PickedImage{"jpeg", "scan.jpg"};
    core::spawn(showNewExpense(page_, services_, options));
    TargetPicker* picker = waitFor<TargetPicker>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return picker->content() == TargetPicker::Content::list; }));
    ui::ListRow* row = shownRow(picker, "target-friend-" + bo_->id);
    ASSERT_NE(row, nullptr);
    row->activate();
    QWidget* sheet = nullptr;
    // Looked up by object name, because the one-to-one sheet has a different body from the group
    // sheet; the next check makes sure that no group sheet opened as well.
    ASSERT_TRUE(waitUntil([&] {
        sheet = window_.findChild<QWidget*>("friend-expense-body");
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(window_.findChild<ExpenseBody*>(), nullptr);
    // The pick itself is remembered; nothing has been saved in the sheet yet.
    ASSERT_FALSE(recentTargets(*prefs_).isEmpty());
    EXPECT_EQ(recentTargets(*prefs_).first().encode(), "friend:" + bo_->id);
}

// The payer chips: an unknown payer comes first and selected, members without an account pay
// nothing, and a tap on a member makes them the payer.
TEST(ExpensePayers, UnknownPayerFirstThenTheMembersWithAnAccount) {
    QWidget page;
    new l10n::StringsScope(sheetEnglish(), &page);
    const l10n::Strings s(sheetEnglish());
    struct Case {
        QString payer;
        QStringList chips;
        QString firstLabel;
    };
    // "u9" is neither a member nor the user, so its extra chip can only say "?". "me" is no member
    // either, but is known as the user. "u2" is a member, so no chip is added and the members keep
    // their order. Cy has no account and gets no chip in any case.
    const QList<Case> cases{
        {"u9", {"payer-u9", "payer-u1", "payer-u2"}, "?"},
        {"me", {"payer-me", "payer-u1", "payer-u2"}, s.commonYou()},
        {"u2", {"payer-u1", "payer-u2"}, "Ana"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payer.toStdString());
        ExpensePrefill prefill;
        prefill.paidById = c.payer;
        auto form = ExpenseForm::create(
            {.currency = "EUR",
             .groupId = "g",
             .languageCode = "en",
             .myId = "me",
             .members = {{"u1", QStringLiteral("u1"), std::nullopt, "Ana"},
                         {"u2", QStringLiteral("u2"), std::nullopt, "Bo"},
                         {"e:cy@example.org", std::nullopt, QStringLiteral("cy@example.org"), "Cy"}},
             .prefill = prefill,
             .queuedId = std::nullopt,
             .today = "2026-03-05"});
        auto* picker = new PayerPicker(form.get(), &page);
        QStringList names;
        // The names are collected in the order of the chips, so the comparison also checks that
        // the unknown payer stands first.
        for (QWidget* chip : picker->chips()->children()) {
            names.append(chip->objectName());
        }
        EXPECT_EQ(names, c.chips);
        auto* first = static_cast<ui::PickChip*>(picker->chips()->children().first());
        EXPECT_EQ(first->label(), c.firstLabel);
        EXPECT_TRUE(
            static_cast<ui::PickChip*>(picker->findChild<ui::PickChip*>("payer-" + c.payer))->isSelected());
        picker->findChild<ui::PickChip*>("payer-u1")->activate();
        EXPECT_EQ(form->payerId(), "u1");
        // The picker uses the form, which is destroyed at the end of this round, while the page
        // lives on. It has to go now and not with the page.
        delete picker;
    }
}
