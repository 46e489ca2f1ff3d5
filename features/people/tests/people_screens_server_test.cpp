// The people screen, the group screen and the people sheets in a window, against the real
// stand-in server over loopback: the user's outbox, query cache and writes over a real database
// file.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>
#include <QTest>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "data/src/outbox/outbox_request.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/invite/public/invite.h"
#include "features/offline/public/offline.h"
#include "features/people/public/group_screen.h"
#include "features/people/public/people_archive.h"
#include "features/people/public/people_rules.h"
#include "features/people/public/people_screen.h"
#include "features/people/public/people_sheets.h"
#include "features/people/public/people_writes.h"
#include "features/people/src/state/group_state.h"
#include "features/people/src/ui/people_content.h"
#include "features/people/src/ui/people_rows.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/row_list.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_fit.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::people;
using test::runTask;
using test::waitUntil;
namespace shots = tobrix::ui::shots;

namespace {

using PeopleAccount = data::testsupport::ServerAccount;

// One translator serves both the window's StringsScope and strings_, so the texts the tests expect
// come from the same catalog as the texts on screen.
std::shared_ptr<const l10n::Translator> peopleEnglish() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// Ana, with her friend Bo (who has an account), on the real stand-in server; Ana's side of the
// app keeps its data in a real database file and shows the screens in a window with her texts and
// toasts.
class PeopleServerTest : public ::testing::Test {
  protected:
    // The order matters. The server has to run before the accounts sign up at its origin, the
    // friendship is made before Ana's stores sign in, and signIn comes before the container,
    // because the overrides dereference session_ and outbox_. The service structs come after that,
    // since they read their writes and the event sink from the container.
    PeopleServerTest() : strings_(peopleEnglish()) {
        server_.start();
        ana_ = data::testsupport::signUp(server_.origin(), QStringLiteral("Ana"));
        bo_ = data::testsupport::signUp(server_.origin(), QStringLiteral("Bo"));
        runTask(ana_->api->addFriend(
            api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));

        stores_.signIn(*ana_);
        // The query client and the api are wrapped in shared pointers whose deleter does nothing:
        // the fixture owns both objects, and the container must not free them. They therefore have
        // to outlive the container.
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
        // The struct carries plain pointers to the fixture's own objects, so a later setOnline()
        // is seen by screens that already exist. The pointers are good for as long as the
        // fixture's members live.
        settle::SettleServices settle;
        settle.container = container_.get();
        settle.outbox = outbox_.get();
        settle.online = &online_.value();
        settle.clock = &core::SystemClock::instance();
        settle.session = session_.get();
        settle.friendWrites = container_->read(friendWritesProvider);

        group_.container = container_.get();
        group_.settle = settle;
        group_.writes = container_->read(groupWritesProvider);
        // Stands in for the real invite sheet: it shows nothing, keeps what the group screen
        // passed in and returns a finished task. A test can then check the target and the title
        // and call the callbacks itself, as the sheet would.
        group_.invite = [this](QWidget*, invite::InviteTarget target, QString title,
                               invite::InviteSheetCallbacks callbacks) -> QCoro::Task<> {
            invited_ = target;
            inviteTitle_ = title;
            callbacks_ = std::move(callbacks);
            return core::ready();
        };

        sheets_.outbox = outbox_.get();
        sheets_.api = ana_->api.get();
        std::shared_ptr<invite::CacheEventSink> sink = container_->read(invite::cacheEventSinkProvider);
        // The sink is captured by value, so the shared pointer keeps it alive for as long as a
        // copy of this function exists.
        sheets_.announce = [sink](const QString& type) {
            return (*sink)(
                data::CacheEvent(data::RealtimeChange{type, std::nullopt, std::nullopt, std::nullopt}));
        };
        sheets_.online = &online_.value();
        sheets_.session = session_.get();
        sheets_.prefs = &prefs_;

        window_.resize(720, 800);
        new l10n::StringsScope(peopleEnglish(), &window_);
        new ui::ToastHost(&window_, &toasts_);
        window_.show();
    }
    ~PeopleServerTest() override {
        // The screens go before the stores close, because they still hold pointers to the session,
        // the outbox and the cache. Left to window_, they would be deleted after this body, when
        // the stores are already closed. Both are QPointers, so a screen that was deleted earlier
        // is null here and the delete does nothing.
        delete groupScreen_;
        delete peopleScreen_;
        stores_.close();
    }

    void setOnline(bool online) { stores_.setOnline(online); }

    // Posts straight through Ana's client, past the outbox and the app's group writes, so the
    // group exists on the service before a screen opens. The id is made here and sent along, which
    // is why it can be returned without reading the answer.
    QString newGroup(const QString& name) {
        const QString id = data::newClientId();
        runTask(ana_->client->request(
            QStringLiteral("POST"), QStringLiteral("/groups"),
            {.body = api::GroupCreate({.id = id, .name = name, .type = "flatshare", .currency = "EUR"})
                         .toJson()}));
        return id;
    }

    // A member added by name; returns the member's reference (its user id too).
    QString addByName(const QString& groupId, const QString& name) {
        // Adds through the app's own writes and then reads the group from the service to learn the
        // reference. The first member with that name is taken, so names within a group should
        // differ; with no match the result is an empty string.
        runTask(group_.writes->addByName(groupId, name));
        const api::GroupDetail detail = runTask(ana_->api->groupDetail(groupId));
        for (const api::GroupMember& member : detail.members()) {
            if (member.name() == name) {
                return member.ref();
            }
        }
        return {};
    }

    // Ana pays `cents` in the group, all of it owed by `debtor`.
    void postGroupExpense(const QString& groupId, const QString& debtor, qint64 cents) {
        // In exact mode the shares are listed one by one and here add up to the amount: for 3000
        // cents owed by Cy, Ana's share is 0 and Cy's is 3000. Ana has paid it all, so Cy owes her
        // 30.00 EUR.
        QList<api::SplitInput> splits;
        splits.append(api::SplitInput({.userId = ana_->id, .inviteEmail = std::nullopt, .amountCents = 0}));
        splits.append(api::SplitInput({.userId = debtor, .inviteEmail = std::nullopt, .amountCents = cents}));
        const api::ExpenseCreate body({.id = data::newClientId(),
                                       .groupId = groupId,
                                       .friendId = std::nullopt,
                                       .description = QStringLiteral("Groceries"),
                                       .amountCents = cents,
                                       .currency = QStringLiteral("EUR"),
                                       .category = QStringLiteral("food"),
                                       .paidById = ana_->id,
                                       .splitMode = QStringLiteral("exact"),
                                       .note = std::nullopt,
                                       .occurredAt = QStringLiteral("2026-03-01T10:00:00.000Z"),
                                       .splits = splits});
        runTask(ana_->client->request(QStringLiteral("POST"), QStringLiteral("/expenses"),
                                      {.body = body.toJson()}));
    }

    // Replaces any group screen that is open and returns once the new one shows content, so
    // callers can read its state and find its widgets at once. A timeout is recorded as a failure,
    // but the screen is still returned.
    GroupDetailScreen* openGroupScreen(const QString& id) {
        delete groupScreen_;
        groupScreen_ = new GroupDetailScreen(id, false, group_, &window_);
        groupScreen_->resize(window_.size());
        groupScreen_->show();
        EXPECT_TRUE(waitUntil([&] { return groupScreen_->state().mode == GroupScreenMode::content; }));
        return groupScreen_;
    }

    // Makes a fresh set of inputs on each call, because some tests build several people screens.
    // Opening a row records its id in openedGroup_ or openedFriend_ instead of going to another
    // page.
    PeopleScreenInputs peopleInputs() {
        PeopleScreenInputs inputs;
        inputs.container = container_.get();
        inputs.settle = group_.settle;
        inputs.sheets = sheets_;
        inputs.friendGhosts =
            container_->read(offline::ghostRowsProvider, QStringList{QStringLiteral("friends")});
        inputs.groupGhosts =
            container_->read(offline::ghostRowsProvider, QStringList{QStringLiteral("groups")});
        inputs.openGroup = [this](const QString& id) { openedGroup_ = id; };
        inputs.openFriend = [this](const QString& id) { openedFriend_ = id; };
        // The pane gets its own copy of the services, taken now: a change to group_ after this
        // call does not reach panes made from these inputs. For a friend the function returns
        // null, so only groups fill the pane in these tests.
        GroupServices services = group_;
        inputs.detailPane = [services](bool group, const QString& id, QWidget* parent) -> QWidget* {
            return group ? new GroupDetailScreen(id, true, services, parent) : nullptr;
        };
        return inputs;
    }

    // Finds a visible widget by object name, polling for up to 15 seconds because sheets and lists
    // are built later than the call that asks for them. Widgets of a closing sheet are passed
    // over, and so is `other`, which a test sets to the widget of an earlier sheet with the same
    // names. The last match wins. On a timeout the result is null, so callers check it before use.
    template <typename W>
    W* shown(const QString& name, const QPointer<W>& other = {}) {
        W* found = nullptr;
        waitUntil(
            [&] {
                for (W* widget : window_.findChildren<W*>(name)) {
                    // A closed sheet may linger while it fades out.
                    const ui::AdaptiveSheet* sheet = ui::AdaptiveSheetScope::maybeOf(widget);
                    if (widget != other.data() && widget->isVisible() && !(sheet && sheet->isClosing())) {
                        found = widget;
                    }
                }
                return found != nullptr;
            },
            std::chrono::seconds(15));
        return found;
    }

    // Answers the open confirmation dialog. Dialogs are looked up without a name, so the one
    // answered before is excluded; otherwise a second confirm() could pick the old dialog while it
    // is still going away. The assertion leaves this helper alone, not the calling test.
    void confirm(bool yes) {
        ui::ConfirmDialog* dialog = shown<ui::ConfirmDialog>(QString(), answered_);
        ASSERT_NE(dialog, nullptr);
        answered_ = dialog;
        dialog->answer(yes);
    }

    // Empty when no toast is up, so it can be polled without a check. A toast stays until it is
    // replaced or goes away, so each test waits for a text that differs from the one before.
    QString toastText() const { return toasts_.current() ? toasts_.current()->text : QString(); }
    QList<data::OutboxItem> rows() { return stores_.rows(); }

    l10n::Strings strings_;
    test::ServerProcess server_;
    std::unique_ptr<PeopleAccount> ana_;
    std::unique_ptr<PeopleAccount> bo_;
    data::testsupport::LocalStores stores_;
    // These references are short names for members of stores_ and must be declared after it. The
    // session and the outbox are references to the unique_ptrs themselves, so they follow whatever
    // the stores put there.
    data::QueryClient& cache_ = stores_.cache;
    data::IsOnline& online_ = stores_.online;
    std::unique_ptr<data::testsupport::SignedInSession>& session_ = stores_.session;
    std::unique_ptr<data::Outbox>& outbox_ = stores_.outbox;
    std::unique_ptr<platform::ProviderContainer> container_;
    platform::MemoryPreferencesStore prefs_;
    GroupServices group_;
    PeopleSheetServices sheets_;
    std::optional<invite::InviteTarget> invited_;
    QString inviteTitle_;
    invite::InviteSheetCallbacks callbacks_;
    QString openedGroup_;
    QString openedFriend_;
    // Declared before window_, and so destroyed after it: the toast host in the window can use the
    // controller to the end.
    ui::ToastController toasts_;
    QWidget window_;
    QPointer<GroupDetailScreen> groupScreen_;
    QPointer<PeopleScreen> peopleScreen_;
    // Remembers the last dialog confirm() answered. As a QPointer it turns null when the dialog is
    // deleted, so a new dialog at the same address is not mistaken for it.
    QPointer<ui::ConfirmDialog> answered_;
};

// Types through real key events at the inner editor, as a user would. On a null field the
// assertion records a failure and leaves only this helper.
void typeInto(ui::AppTextField* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field->editor(), text);
}

}  // namespace

// Created online, the group is sent through the outbox and opens on its own screen, under the id
// the device made; the type and currency are remembered for the next group. Offline it waits as a
// pending row of the people screen and nothing opens.
TEST_F(PeopleServerTest, ANewGroupOpensOnlyWhenSentOnline) {
    // A stored type that is not one of the four must not stop the sheet. The click on "restaurant"
    // below replaces it, which the check of defaultGroupType proves.
    runTask(prefs_.setString(QString::fromLatin1(kNewGroupTypeKey), QStringLiteral("party")));
    QString opened;
    // Spawned and not run to its end, because the test has to type and click while the sheet is
    // open. The callback writes into `opened`, which stays empty until the sheet asks for a group
    // to be opened.
    core::spawn(showNewGroupSheet(&window_, sheets_, [&opened](const QString& id) { opened = id; }),
                QStringLiteral("new group"));
    auto* name = shown<ui::AppTextField>(QStringLiteral("group-name"));
    ASSERT_NE(name, nullptr);
    typeInto(name, QStringLiteral("  Lisbon  "));
    auto* restaurant = shown<QWidget>(QStringLiteral("group-type-restaurant"));
    ASSERT_NE(restaurant, nullptr);
    QTest::mouseClick(restaurant, Qt::LeftButton);
    auto* create = shown<ui::SubmitButton>(QStringLiteral("group-create"));
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(create->button(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.groupsCreated(); }))
        << toastText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // Asks the service under the id that was handed to the callback, so an answer shows that the
    // device's id was kept. The name typed with blanks around it has to arrive trimmed.
    const api::GroupDetail detail = runTask(ana_->api->groupDetail(opened));
    EXPECT_EQ(detail.group().name(), "Lisbon");
    EXPECT_EQ(detail.group().type(), "restaurant");
    EXPECT_EQ(defaultGroupType(prefs_), "restaurant");
    // USD stands first in the list, so it would be the fallback. EUR can come only from the
    // currency remembered when the group was created.
    EXPECT_EQ(defaultGroupCurrency(prefs_, {"USD", "EUR"}), "EUR");

    GroupDetailScreen* screen = openGroupScreen(opened);
    EXPECT_EQ(screen->state().title, "Lisbon");
    // With Ana as the only member, the page shows the "only me" part and has no footer bar.
    EXPECT_TRUE(screen->state().onlyMe);
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("group-footer-bar")), nullptr);
    EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("group-only-me")), nullptr);
}

// Offline the new group waits as a pending row of the people screen, and nothing opens.
TEST_F(PeopleServerTest, ANewGroupOfflineIsAPendingRow) {
    peopleScreen_ = new PeopleScreen(peopleInputs(), &window_);
    peopleScreen_->resize(window_.size());
    peopleScreen_->show();
    // The friends have to be loaded while the connection is still there. Going offline earlier
    // could leave the screen without the content this test starts from.
    ASSERT_TRUE(waitUntil([&] { return peopleScreen_->content().friends.present; }));
    setOnline(false);
    QString opened;
    core::spawn(showNewGroupSheet(peopleScreen_, sheets_, [&opened](const QString& id) { opened = id; }),
                QStringLiteral("new group"));
    auto* name = shown<ui::AppTextField>(QStringLiteral("group-name"));
    ASSERT_NE(name, nullptr);
    typeInto(name, QStringLiteral("Porto"));
    QTest::keyClick(name->editor(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaOfflineQueued(); }));
    // Ana has no groups in this test, so the list may not exist before the pending row arrives;
    // hence the null check first. The ghost then has to be the first row.
    ASSERT_TRUE(waitUntil([&] {
        return peopleScreen_->groupsList() && peopleScreen_->groupsList()->rowModel()->rowCount() > 0 &&
               peopleScreen_->groupsList()->rowModel()->row(0).kind == PeopleRowKind::ghost;
    }));
    EXPECT_EQ(peopleScreen_->groupsList()->rowModel()->row(0).title, "Porto");
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().first().request.op(), data::OutboxOp::createGroup);
    // There is nothing to wait for when something must not happen. The short pause gives a wrong
    // call of the callback time to arrive before the check.
    QTest::qWait(100);
    EXPECT_TRUE(opened.isEmpty());
}

// By name alone the friend is queued, also offline, under the trimmed name; with an e-mail the
// sheet needs the connection, and the service's refusal shows in the people words.
TEST_F(PeopleServerTest, AddingAFriend) {
    setOnline(false);
    core::spawn(showAddFriendSheet(&window_, sheets_), QStringLiteral("add friend"));
    // Watched from the start: the saved sheet's widgets may be deleted any time after the save.
    QPointer<ui::AppTextField> firstName = shown<ui::AppTextField>(QStringLiteral("friend-name"));
    typeInto(firstName, QStringLiteral("  Dara "));
    QPointer<ui::SubmitButton> firstAdd = shown<ui::SubmitButton>(QStringLiteral("friend-add"));
    ASSERT_NE(firstAdd, nullptr);
    QTest::mouseClick(firstAdd->button(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.pwaOfflineQueued(); }));
    // The toast and the outbox row are waited for separately, and the row is read only once it is
    // there: first() on an empty list would be invalid.
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    const data::OutboxItem queued = rows().first();
    EXPECT_EQ(queued.request.op(), data::OutboxOp::addFriend);
    EXPECT_EQ(queued.request.body().value("name", std::string()), "Dara");
    // A friend added by name has no account, so the request carries a user id of its own for the
    // placeholder. Its value is made anew each time; the test can only ask that it is not empty.
    EXPECT_FALSE(queued.request.body().value("placeholderUserId", std::string()).empty());

    core::spawn(showAddFriendSheet(&window_, sheets_), QStringLiteral("add friend"));
    // The first sheet may still be fading out with a field of the same name. Passing firstName
    // keeps the text from going into the old sheet.
    auto* secondName = shown<ui::AppTextField>(QStringLiteral("friend-name"), firstName);
    auto* email = shown<ui::AppTextField>(QStringLiteral("friend-email"));
    ASSERT_NE(secondName, nullptr);
    ASSERT_NE(email, nullptr);
    typeInto(email, QStringLiteral("bo@example.org"));
    auto* button = shown<ui::SubmitButton>(QStringLiteral("friend-add"), firstAdd);
    ASSERT_NE(button, nullptr);
    QTest::qWait(50);
    // The e-mail is filled in but the name is not, so the button is inactive and shows why, even
    // before the missing connection comes into play.
    EXPECT_FALSE(button->button()->isButtonActive());
    EXPECT_TRUE(button->reasonShown());
    typeInto(secondName, QStringLiteral("Bo"));
    // Return in the field takes the same decision as the button. With a name, an e-mail and no
    // connection, that step is the offline notice: the toast appears at once, and the outbox still
    // holds just Dara's row, since additions by e-mail are not queued.
    QTest::keyClick(email->editor(), Qt::Key_Return);
    EXPECT_EQ(toastText(), strings_.pwaOffline());
    EXPECT_EQ(rows().size(), 1);

    setOnline(true);
    QTest::keyClick(email->editor(), Qt::Key_Return);
    // The fixture has already made Ana and Bo friends, so this addition reaches the service and is
    // refused. The sheet stays open with the address still in its field, ready to be corrected.
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.friendsAlreadyFriends(); }));
    EXPECT_TRUE(email->isVisible());
    EXPECT_EQ(email->text(), "bo@example.org");
}

// Removing a member who still owes is refused by the service and the member stays; one without a
// balance goes.
TEST_F(PeopleServerTest, RemovingMembers) {
    const QString groupId = newGroup(QStringLiteral("Flat"));
    const QString cy = addByName(groupId, QStringLiteral("Cy"));
    const QString dee = addByName(groupId, QStringLiteral("Dee"));
    postGroupExpense(groupId, cy, 3000);
    GroupDetailScreen* screen = openGroupScreen(groupId);
    // Ana, Cy and Dee. Cy owes 30.00 EUR from the expense, Dee has no balance.
    ASSERT_EQ(screen->state().members.size(), 3);

    auto* cyRow = screen->findChild<ui::ListRow*>(QStringLiteral("member-") + cy);
    ASSERT_NE(cyRow, nullptr);
    ASSERT_TRUE(cyRow->deleteAction().has_value());
    // The row's action is called directly, without the gesture or menu that leads to it. It opens
    // the confirmation, which confirm() answers.
    cyRow->deleteAction()->onTap();
    confirm(true);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.commonErrorTitle(); }));
    // Counted on the service and not on the screen, so a row that was merely put back in the view
    // would not pass.
    EXPECT_EQ(runTask(ana_->api->groupDetail(groupId)).members().size(), 3);

    screen->findChild<ui::ListRow*>(QStringLiteral("member-") + dee)->deleteAction()->onTap();
    confirm(true);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.groupsMemberRemoved(); }));
    ASSERT_TRUE(waitUntil([&] { return screen->state().members.size() == 2; }));
    // The state changes first and the widgets follow, so the row's absence gets a wait of its own
    // after the member count has dropped to 2.
    EXPECT_TRUE(waitUntil(
        [&] { return screen->findChild<ui::ListRow*>(QStringLiteral("member-") + dee) == nullptr; }));

    // The user's own row never offers removal.
    auto* own = screen->findChild<ui::ListRow*>(QStringLiteral("member-") + ana_->id);
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->deleteAction().has_value());
}

// Deleting a group expense from its row asks first: cancelling keeps it, offline nothing is asked,
// a confirmed delete removes it on the service and says so.
TEST_F(PeopleServerTest, DeletingAGroupExpenseFromItsRow) {
    const QString groupId = newGroup(QStringLiteral("Flat"));
    const QString cy = addByName(groupId, QStringLiteral("Cy"));
    postGroupExpense(groupId, cy, 3000);
    // The new group has one expense, so the first activity entry is the one to delete.
    const QString expenseId = runTask(ana_->api->groupDetail(groupId)).activity().first().id();
    GroupDetailScreen* screen = openGroupScreen(groupId);
    // Looks up the list and the row on every call, since the page may have been rebuilt between
    // the steps. Its assertions leave the lambda, not the test.
    const auto removeRow = [&] {
        auto* list = screen->findChild<ui::RowListView*>(QStringLiteral("group-activity-list"));
        ASSERT_NE(list, nullptr);
        const int row = list->rowModel()->rowOf(QStringLiteral("entry-") + expenseId);
        ASSERT_GE(row, 0);
        const std::optional<ui::RowAction> remove = list->deleteActionFor(row);
        ASSERT_TRUE(remove.has_value());
        remove->onTap();
    };

    removeRow();
    confirm(false);
    // After a cancel nothing reports back, so the test pauses before asking the service whether
    // the entry is still there.
    QTest::qWait(100);
    EXPECT_EQ(runTask(ana_->api->groupDetail(groupId)).activity().size(), 1);

    setOnline(false);
    removeRow();
    // Checked straight after the tap, without a wait: offline, the refusal comes at once and no
    // dialog opens. A dialog left over here would be in the way of the next confirm().
    EXPECT_EQ(toastText(), strings_.commonNeedsInternet());
    setOnline(true);

    removeRow();
    confirm(true);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.expensesDeleted(); }));
    EXPECT_TRUE(runTask(ana_->api->groupDetail(groupId)).activity().isEmpty());
}

// More activity joins the one painted list in place: the rest of the page stays, the list grows to
// its rows (the page scrolls), every row is reachable and named for screen readers, and a click on
// a new row opens its entry.
TEST_F(PeopleServerTest, MoreActivityJoinsTheListInPlace) {
    const QString groupId = newGroup(QStringLiteral("Flat"));
    const QString cy = addByName(groupId, QStringLiteral("Cy"));
    // Five more than a page, so the first page is full and one click on "load more" brings the
    // last five. The amounts run up from 100 cents and differ, which keeps the entries apart.
    for (int i = 0; i < kActivityPageSize + 5; ++i) {
        postGroupExpense(groupId, cy, 100 + i);
    }
    QString opened;
    // Set before the screen is opened, because the screen is given group_ when it is built.
    group_.openExpense = [&opened](const QString& id) { opened = id; };
    GroupDetailScreen* screen = openGroupScreen(groupId);
    auto* list = screen->findChild<ui::RowListView*>(QStringLiteral("group-activity-list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rowModel()->rowCount(), kActivityPageSize);
    // The QPointer serves as a probe: it turns null as soon as the hero is deleted, which happens
    // when the page is built again. A plain pointer could not tell the two cases apart.
    const QPointer<QWidget> hero = screen->findChild<QWidget*>(QStringLiteral("group-hero"));
    auto* more = screen->findChild<ui::LoadMoreRow*>(QStringLiteral("group-load-more"));
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more->link(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return list->rowModel()->rowCount() == kActivityPageSize + 5; }));
    // Gives a late rebuild, or a widget waiting for its deletion, time to show before the hero is
    // checked.
    QTest::qWait(50);
    EXPECT_TRUE(hero && hero->isVisible()) << "the page was built again";
    EXPECT_EQ(screen->findChild<ui::RowListView*>(QStringLiteral("group-activity-list")), list);
    EXPECT_TRUE(waitUntil(
        [&] { return screen->findChild<ui::LoadMoreRow*>(QStringLiteral("group-load-more")) == nullptr; }));
    // The list is as tall as all its rows together, so it has no scrolling of its own and the page
    // around it scrolls. The product holds because the rows share one height.
    EXPECT_EQ(list->height(), list->rowModel()->rowCount() * list->sizeHintForRow(0));
    // A change that builds the page again keeps the list and its rows.
    setOnline(false);
    // Losing the connection changes the page enough to build it again, and the hero turning null
    // is the proof that it happened. Only after that does finding the same list pointer mean that
    // the list was carried over.
    ASSERT_TRUE(waitUntil([&] { return !hero; }));
    EXPECT_EQ(screen->findChild<ui::RowListView*>(QStringLiteral("group-activity-list")), list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->rowModel()->rowCount(), kActivityPageSize + 5);
    setOnline(true);

    // The list paints its rows and has no widget for each one, so a screen reader depends on the
    // children that its accessible interface reports. Every row of the state has to be found there
    // by its spoken text, the newly loaded ones included.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(node, nullptr);
    QStringList names;
    for (int i = 0; i < node->childCount(); ++i) {
        names << node->child(i)->text(QAccessible::Name);
    }
    const QList<ActivityRowState>& rows = screen->state().rows;
    ASSERT_EQ(rows.size(), kActivityPageSize + 5);
    for (const ActivityRowState& row : rows) {
        EXPECT_TRUE(names.contains(row.spoken)) << row.spoken.toStdString();
    }

    const int last = static_cast<int>(rows.size()) - 1;
    // Clicks the middle of the last row on the viewport, since the list's rows are drawn there and
    // visualRect() uses its coordinates. The last row came with the second page, so this also
    // shows that added rows map to the right entry.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->rowModel()->index(last)).center());
    EXPECT_EQ(opened, rows[last].id);
}

// An expense another member adds reaches the open page as a change of what it shows: the new row
// joins the same list at the top and the cards whose figures changed are made again, while the
// rest of the page stays as it is.
TEST_F(PeopleServerTest, AnotherMembersExpenseReplacesOnlyWhatChanged) {
    const QString groupId = newGroup(QStringLiteral("Flat"));
    const QString cy = addByName(groupId, QStringLiteral("Cy"));
    // Bo joins with his own account, so his client can post an expense to the group later on. A
    // member added by name has no account to do that.
    runTask(group_.writes->addKnown(groupId, bo_->id));
    postGroupExpense(groupId, cy, 1200);
    GroupDetailScreen* screen = openGroupScreen(groupId);
    ASSERT_EQ(screen->state().rows.size(), 1);
    auto* list = screen->findChild<ui::RowListView*>(QStringLiteral("group-activity-list"));
    ASSERT_NE(list, nullptr);
    // Three probes taken before the change: the members card is expected to be deleted and made
    // again, while the heading and the footer have to survive.
    const QPointer<QWidget> heading = screen->findChild<QWidget*>(QStringLiteral("group-balances-heading"));
    const QPointer<QWidget> members = screen->findChild<QWidget*>(QStringLiteral("group-members"));
    const QPointer<QWidget> footer = screen->findChild<QWidget*>(QStringLiteral("group-footer-bar"));
    ASSERT_TRUE(heading && members && footer);

    // Bo pays 8 € that Cy owes: Ana's balance stays, Bo's and Cy's change.
    QList<api::SplitInput> splits;
    // Before this Ana stands at +12.00, Cy at -12.00 and Bo at 0. With Bo's 8.00 owed by Cy, Bo
    // moves to +8.00 and Cy to -20.00, while Ana keeps her +12.00.
    splits.append(api::SplitInput({.userId = bo_->id, .inviteEmail = std::nullopt, .amountCents = 0}));
    splits.append(api::SplitInput({.userId = cy, .inviteEmail = std::nullopt, .amountCents = 800}));
    const QString id = data::newClientId();
    runTask(bo_->client->request(
        QStringLiteral("POST"), QStringLiteral("/expenses"),
        {.body = api::ExpenseCreate({.id = id,
                                     .groupId = groupId,
                                     .friendId = std::nullopt,
                                     .description = QStringLiteral("Taxi"),
                                     .amountCents = 800,
                                     .currency = QStringLiteral("EUR"),
                                     .category = QStringLiteral("transport"),
                                     .paidById = bo_->id,
                                     .splitMode = QStringLiteral("exact"),
                                     .note = std::nullopt,
                                     .occurredAt = QStringLiteral("2026-03-05T10:00:00.000Z"),
                                     .splits = splits})
                     .toJson()}));
    // Bo's request goes through his own client, so nothing on Ana's side has written it. The
    // refresh makes her app read the group again, in the way a change from elsewhere has to be
    // picked up.
    runTask(refreshGroup(*container_, groupId));
    // Taxi is dated 5 March and Groceries 1 March, so the newer entry belongs in row 0.
    ASSERT_TRUE(waitUntil([&] { return list->rowModel()->rowOf(QStringLiteral("entry-") + id) == 0; }));
    EXPECT_EQ(list->rowModel()->rowCount(), 2);
    EXPECT_EQ(screen->findChild<ui::RowListView*>(QStringLiteral("group-activity-list")), list);
    EXPECT_TRUE(waitUntil([&] { return !members; })) << "the members card kept the old balances";
    QTest::qWait(50);
    EXPECT_TRUE(heading && heading->isVisible()) << "the page was built again";
    EXPECT_TRUE(footer && footer->isVisible());
    // The old pointer is null by now, so the card is looked up again. The new one has to be
    // visible and list Bo, not just exist.
    auto* shown = screen->findChild<QWidget*>(QStringLiteral("group-members"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_NE(shown->findChild<QWidget*>(QStringLiteral("member-") + bo_->id), nullptr);
}

// The invite sheet of a group suggests the people the user knows who are not members yet; picking
// one adds them and the members card lists them.
TEST_F(PeopleServerTest, AddingASuggestedPerson) {
    const QString groupId = newGroup(QStringLiteral("Flat"));
    GroupDetailScreen* screen = openGroupScreen(groupId);
    auto* heading = screen->findChild<ui::SectionHeader*>(QStringLiteral("group-balances-heading"));
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(heading->action(), nullptr);
    // The heading's action calls group_.invite, which the fixture has replaced: no sheet opens,
    // and the target, title and callbacks are kept for the checks below.
    QTest::mouseClick(heading->action(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return invited_.has_value(); }));
    EXPECT_EQ(invited_->groupId, groupId);
    EXPECT_EQ(inviteTitle_, strings_.groupsInvite());
    // Calling an empty std::function throws, so the test stops here if one of the three is
    // missing.
    ASSERT_TRUE(callbacks_.suggestions && callbacks_.suggestionChanges && callbacks_.onAddSuggestion);

    // Plays the part of the sheet that owns the subscription. `watching` is declared after it and
    // after the counter, so it ends first and cannot count into a variable that is gone.
    QObject sheet;
    int changes = 0;
    platform::Subscription watching = callbacks_.suggestionChanges(&sheet, [&changes] { ++changes; });
    // The suggestions are not there at once, so they are polled. Bo is the one person Ana knows,
    // as the fixture made them friends, and he is not yet in the group.
    ASSERT_TRUE(waitUntil([&] {
        const QList<api::KnownPerson> people = callbacks_.suggestions();
        return people.size() == 1 && people.first().userId() == bo_->id;
    }));
    callbacks_.onAddSuggestion(bo_->id);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.inviteMemberAdded(); }));
    ASSERT_TRUE(waitUntil([&] { return screen->state().members.size() == 2; }));
    EXPECT_EQ(screen->state().members[1].title, "Bo");
    // Bo is a member now: nobody is left to suggest.
    EXPECT_TRUE(waitUntil([&] { return callbacks_.suggestions().isEmpty(); }));
    // Asks for at least one signal and not for a number, since loading and the new membership may
    // each report a change.
    EXPECT_GT(changes, 0);

    // Adding the same person again is refused and reported with the generic message.
    callbacks_.onAddSuggestion(bo_->id);
    // The refusal arrives through the same callback as the success before it, so the toast is what
    // tells the two apart.
    EXPECT_TRUE(waitUntil([&] { return toastText() == strings_.errorsGeneric(); }));
}

// Rows open as pages on medium windows and in the pane on wide ones; archiving from a row's menu
// moves the group to the archived view, and restoring it brings the active view back.
TEST_F(PeopleServerTest, PeopleScreenOpensRowsAndArchives) {
    const QString groupId = newGroup(QStringLiteral("Flat"));
    peopleScreen_ = new PeopleScreen(peopleInputs(), &window_);
    peopleScreen_->resize(window_.size());
    peopleScreen_->show();
    ASSERT_TRUE(waitUntil([&] { return peopleScreen_->groupsList() && peopleScreen_->friendsList(); }));
    PeopleListView* groups = peopleScreen_->groupsList();
    // The window is 720 wide here, so activating a row calls openGroup and no pane is used.
    groups->activate(groups->rowOf(QStringLiteral("group-") + groupId));
    EXPECT_EQ(openedGroup_, groupId);
    PeopleListView* friends = peopleScreen_->friendsList();
    friends->activate(friends->rowOf(QStringLiteral("friend-") + bo_->id));
    EXPECT_EQ(openedFriend_, bo_->id);

    runTask(setGroupArchived(peopleScreen_, *container_, true, groupId));
    EXPECT_EQ(toastText(), strings_.groupsArchivedToast());
    // The switch between the views exists only while something is archived, so its appearance
    // shows that the screen has taken in the change.
    ASSERT_TRUE(waitUntil([&] { return peopleScreen_->content().showSegmented; }));
    peopleScreen_->setView(PeopleView::archived);
    EXPECT_EQ(peopleScreen_->content().groups.rows.size(), 1);
    EXPECT_TRUE(peopleScreen_->content().groups.rows[0].archived);
    // Bo is not archived, so the archived view has no friends section at all.
    EXPECT_FALSE(peopleScreen_->content().friends.present);
    runTask(setGroupArchived(peopleScreen_, *container_, false, groupId));
    ASSERT_TRUE(waitUntil([&] { return !peopleScreen_->content().showSegmented; }));
    // No call to setView() has gone back: with nothing archived any more, the screen drops the
    // archived view by itself.
    EXPECT_EQ(peopleScreen_->content().view, PeopleView::active);

    window_.resize(1000, 800);
    peopleScreen_->resize(window_.size());
    // A new width can build the lists again, so the old `groups` pointer must not be used past the
    // resize. It is fetched anew before the next activation.
    ASSERT_TRUE(waitUntil([&] { return peopleScreen_->groupsList() != nullptr; }));
    groups = peopleScreen_->groupsList();
    // Still holds the same group's id from the first part, which would hide a wrong call to
    // openGroup below.
    openedGroup_.clear();
    groups->activate(groups->rowOf(QStringLiteral("group-") + groupId));
    EXPECT_TRUE(openedGroup_.isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        return peopleScreen_->findChild<GroupDetailScreen*>(QStringLiteral("pane-group-") + groupId) !=
               nullptr;
    }));
    auto* pane = peopleScreen_->findChild<GroupDetailScreen*>(QStringLiteral("pane-group-") + groupId);
    // Nothing to go back to inside the pane.
    EXPECT_FALSE(pane->scaffold()->showsBack());
    // Opening the pane may build the lists again as well, so the test waits for one before it
    // reads the selected mark of the first row.
    ASSERT_TRUE(waitUntil([&] { return peopleScreen_->groupsList() != nullptr; }));
    EXPECT_TRUE(peopleScreen_->content().groups.rows[0].selected);
}

// Rows paint inside the rounded card that holds them: beside the first row's top corner, outside
// the card's rim, what lies behind the card shows through, not a square corner of the row.
TEST_F(PeopleServerTest, ListCardsKeepTheirRoundedCorners) {
    newGroup(QStringLiteral("Flat"));
    peopleScreen_ = new PeopleScreen(peopleInputs(), &window_);
    peopleScreen_->resize(window_.size());
    peopleScreen_->show();
    // The section is built before it is shown and laid out: look at it once it is on screen.
    ASSERT_TRUE(
        waitUntil([&] { return peopleScreen_->groupsList() && peopleScreen_->groupsList()->isVisible(); }));
    // Carries out the layout work that is still queued, so that the sizes and positions measured
    // below are final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    PeopleListView* list = peopleScreen_->groupsList();
    QWidget* card = list->parentWidget();
    // The card is some levels above the list, so the search climbs until a parent has the right
    // type. It ends with null if there is none.
    while (card != nullptr && qobject_cast<PeopleListCard*>(card) == nullptr) {
        card = card->parentWidget();
    }
    ASSERT_NE(card, nullptr);
    // A colour that stands for whatever is behind the card. It fills the image first, so any pixel
    // that keeps it was painted by nothing.
    const QColor behind(255, 0, 255);
    QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(behind);
    // With DrawChildren alone, the widget's window background is left out. With it, the corners
    // would be filled and the colour behind could not show through.
    card->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int rowTop = list->mapTo(card, QPoint(0, 0)).y();
    ASSERT_GT(rowTop, 0);
    // The pixels tested are useful only where the rim still curves. If the first row began below
    // the rounded part, a square row would sit beside a straight edge and there would be no corner
    // to see.
    ASSERT_LE(rowTop, ui::AppCard::kRadius / 2);
    // One pixel in from the left edge and one in from the right, just below the top of the first
    // row.
    for (const int x : {1, card->width() - 2}) {
        EXPECT_EQ(image.pixelColor(x, rowTop + 1), behind) << "a square corner at x " << x;
    }
}

// On a wide window the lists stand in a column beside the pane: a group's kind and size are read
// whole beside its balance, not cut to "Flat share · 3 mem…"; with large text, on two lines.
TEST_F(PeopleServerTest, AGroupRowShowsItsWholeSubtitleOnAWideWindow) {
    const QString groupId = newGroup(QStringLiteral("Flat"));
    const QString cy = addByName(groupId, QStringLiteral("Cy"));
    runTask(group_.writes->addKnown(groupId, bo_->id));
    // 123456 cents make 1234.56 EUR, a long balance that competes with the subtitle for the width
    // of the row.
    postGroupExpense(groupId, cy, 123456);
    window_.resize(1440, 900);
    peopleScreen_ = new PeopleScreen(peopleInputs(), &window_);
    peopleScreen_->resize(window_.size());
    peopleScreen_->show();
    // Gives -1 while the list is missing, hidden or without the group, so it can be polled from
    // the start and is safe to test before it is used as an index.
    const auto row = [&] {
        PeopleListView* list = peopleScreen_->groupsList();
        return list != nullptr && list->isVisible() ? list->rowOf(QStringLiteral("group-") + groupId) : -1;
    };
    // The group has three members: Ana, Cy and Bo. Waiting for the 3 makes sure that the subtitle
    // is the final one and not an earlier count.
    ASSERT_TRUE(waitUntil([&] {
        return row() >= 0 &&
               peopleScreen_->content().groups.rows[row()].subtitle.contains(QStringLiteral("3"));
    }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    PeopleListView* list = peopleScreen_->groupsList();
    ASSERT_LT(list->width(), 600) << "the lists take the whole window";
    // Painting is what notes how each text fitted, so the list is drawn once before the notes are
    // read. The picture itself is not needed.
    list->grab();
    for (const ui::NotedFit& fit : ui::notedTextFits(list)) {
        EXPECT_NE(fit.kind, ui::FitText::interface) << "shortened: " << fit.full.toStdString();
    }
    // With large desktop text it needs its own line and more: it wraps there, the row taller.
    for (const qreal textScale : shots::largeTextScales()) {
        // A tall window, so that the groups below the friends are in the picture at large text
        // sizes too. Only problems in texts with "member" count here, which picks out the group
        // subtitles and leaves other shortened texts aside.
        shots::ShotOptions options;
        options.size = shots::ShotSize{QStringLiteral("wide-tall"), QSize(1440, 1900)};
        options.textScale = textScale;
        shots::renderImage(new PeopleScreen(peopleInputs()), options);
        for (const shots::TextFitProblem& problem : shots::lastTextFitProblems()) {
            EXPECT_FALSE(problem.text.contains(QStringLiteral("member")))
                << "at text x" << textScale << ": " << problem.text.toStdString();
        }
    }
}

// A screen reader hears a row of the lists with its balance, in a list named by its section.
TEST_F(PeopleServerTest, ListRowsAreHeardWithTheirBalances) {
    const QString groupId = newGroup(QStringLiteral("Flat"));
    runTask(group_.writes->addKnown(groupId, bo_->id));
    postGroupExpense(groupId, bo_->id, 4250);
    peopleScreen_ = new PeopleScreen(peopleInputs(), &window_);
    peopleScreen_->resize(window_.size());
    peopleScreen_->show();
    ASSERT_TRUE(waitUntil([&] { return peopleScreen_->groupsList() && peopleScreen_->friendsList(); }));
    // Fetches the list again on each call, as it may be replaced while data arrives, and gives an
    // empty string until the row exists.
    const auto spoken = [&] {
        PeopleListView* groups = peopleScreen_->groupsList();
        const int row = groups != nullptr ? groups->rowOf(QStringLiteral("group-") + groupId) : -1;
        return row < 0 ? QString()
                       : groups->rowModel()
                             ->data(groups->rowModel()->index(row), Qt::AccessibleTextRole)
                             .toString();
    };
    // The row can appear before its balance is known, so the wait covers both parts: the name at
    // the start and 42.50, which is the 4250 cents Bo owes.
    EXPECT_TRUE(waitUntil([&] {
        return spoken().startsWith(QStringLiteral("Flat, ")) && spoken().contains(QStringLiteral("42.50"));
    })) << spoken().toStdString();
    EXPECT_FALSE(peopleScreen_->groupsList()->accessibleName().isEmpty());
    EXPECT_FALSE(peopleScreen_->friendsList()->accessibleName().isEmpty());
}

// Pictures of the people screen (wide with both sections, narrow, archived, with the pane and
// ghost rows) and of the group screen (the user alone, a full group, archived).
TEST_F(PeopleServerTest, Screenshots) {
    const QString flat = newGroup(QStringLiteral("Flat on Rua Augusta"));
    const QString cy = addByName(flat, QStringLiteral("Cy Haddad"));
    runTask(group_.writes->addKnown(flat, bo_->id));
    // Cy owes 42.50 and Bo 18.00. The payment of 10.00 below leaves Bo with 8.00, so Ana is owed
    // 50.50 in total and the page has three activity rows: two expenses and the payment.
    postGroupExpense(flat, cy, 4250);
    postGroupExpense(flat, bo_->id, 1800);
    // Bo pays back part: a payment row among the expenses.
    runTask(bo_->client->request(
        QStringLiteral("POST"), QStringLiteral("/settlements"),
        {.body = api::SettlementCreate({.id = data::newClientId(),
                                        .groupId = flat,
                                        .fromUserId = bo_->id,
                                        .toUserId = ana_->id,
                                        .amountCents = 1000,
                                        .currency = QStringLiteral("EUR"),
                                        .note = std::nullopt,
                                        .occurredAt = QStringLiteral("2026-03-02T10:00:00.000Z")})
                     .toJson()}));
    const QString alone = newGroup(QStringLiteral("Weekend in Erbil"));
    const QString old = newGroup(QStringLiteral("Ski trip 2025"));
    // Friends without an e-mail need a placeholder id, made here for each of them. They fill the
    // friends section for the pictures.
    for (const char* name : {"Sara", "Karim", "Lina", "Omar", "Noor", "Yusuf", "Maya"}) {
        runTask(ana_->api->addFriend(api::AddFriendInput({.name = QString::fromUtf8(name),
                                                          .email = std::nullopt,
                                                          .placeholderUserId = data::newClientId()})));
    }
    runTask(group_.writes->setArchived(old, true));
    // With an exporter, as the app has one: the header shows the PDF pill.
    group_.exporter = [](QWidget*, QString, QString) { return core::ready(); };
    // Returns a function that makes a new screen on every call, since a matrix of pictures needs
    // more than one. The id is captured by value because the inner function outlives this call.
    const auto groupShot = [this](const QString& id) {
        return [this, id]() -> QWidget* { return new GroupDetailScreen(id, false, group_); };
    };
    // Opening the group in the window first waits until its content is there, so the screens made
    // for the pictures find the data already loaded.
    openGroupScreen(alone);
    shots::renderMatrix(QStringLiteral("people"), QStringLiteral("group-only-me"), groupShot(alone));
    openGroupScreen(flat);
    ASSERT_TRUE(waitUntil([&] { return groupScreen_->state().rows.size() == 3; }));
    shots::renderMatrix(QStringLiteral("people"), QStringLiteral("group-full"), groupShot(flat));
    // Tall enough to show the activity list below the balances.
    shots::renderMatrix(QStringLiteral("people"), QStringLiteral("group-activity"), groupShot(flat),
                        {shots::ShotSize{QStringLiteral("tall"), QSize(720, 1300)}});
    openGroupScreen(old);
    shots::renderMatrix(QStringLiteral("people"), QStringLiteral("group-archived"), groupShot(old));

    // A queued friend and a queued group stand on top of their sections.
    peopleScreen_ = new PeopleScreen(peopleInputs(), &window_);
    // Flat and the weekend group; the ski trip is archived and does not count in the active view.
    ASSERT_TRUE(waitUntil([&] { return peopleScreen_->content().groups.rows.size() == 2; }));
    // Offline, the two submissions below stay in the outbox and appear as ghost rows. With a
    // connection they could be sent and turn into ordinary rows before the pictures are taken.
    setOnline(false);
    runTask(outbox_->submit(
        data::OutboxRequest::addFriend(api::AddFriendInput({.name = QStringLiteral("Dara")}))));
    runTask(outbox_->submit(data::OutboxRequest::createGroup(api::GroupCreate(
        {.id = data::newClientId(), .name = QStringLiteral("Basra"), .type = "trip", .currency = "IQD"}))));
    // The two groups and the queued Basra: ghost rows are counted among the rows of their section.
    ASSERT_TRUE(waitUntil([&] { return peopleScreen_->content().groups.rows.size() == 3; }));
    // Used up to this point to see that the data had arrived. The QPointer turns null, so the
    // delete in the fixture's destructor is harmless.
    delete peopleScreen_;
    // Each picture gets a new screen, and the view and the selection are set on it before it is
    // handed over, because they are state of the screen and not part of its inputs.
    const auto peopleShot = [this](std::optional<PeopleSelection> selection, PeopleView view) {
        return [this, selection, view]() -> QWidget* {
            auto* screen = new PeopleScreen(peopleInputs());
            screen->setView(view);
            screen->setSelection(selection);
            return screen;
        };
    };
    shots::renderMatrix(QStringLiteral("people"), QStringLiteral("people-active"),
                        peopleShot(std::nullopt, PeopleView::active));
    shots::renderMatrix(QStringLiteral("people"), QStringLiteral("people-archived"),
                        peopleShot(std::nullopt, PeopleView::archived));
    shots::renderMatrix(QStringLiteral("people"), QStringLiteral("people-pane"),
                        peopleShot(PeopleSelection{true, flat}, PeopleView::active), {shots::wide()});
    // A wide window tall enough to show the groups under the friends beside the pane.
    shots::renderMatrix(QStringLiteral("people"), QStringLiteral("people-groups-wide"),
                        peopleShot(PeopleSelection{true, flat}, PeopleView::active),
                        {shots::ShotSize{QStringLiteral("wide-tall"), QSize(1440, 1900)}});
}
