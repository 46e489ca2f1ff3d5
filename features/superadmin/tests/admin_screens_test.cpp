// The administration screens driven through their widgets: search, sort and filter, the layouts
// by window class, paging while scrolling, open as and delete, the statistics' ranges, and the
// failure dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoroTimer>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "data/tests/session_fixtures.h"
#include "features/superadmin/src/ui/acting_as_banner.h"
#include "features/superadmin/src/ui/debug_host.h"
#include "features/superadmin/src/ui/growth_chart.h"
#include "features/superadmin/src/ui/stats_screen.h"
#include "features/superadmin/src/ui/superadmin_screen.h"
#include "features/superadmin/src/ui/user_panel.h"
#include "features/superadmin/tests/admin_fixtures.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/theme/window_class.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::superadmin;
using namespace tobrix::superadmin::fixtures;
using ui::WindowClass;

namespace {

// The catalogs load on the first call and stay for the rest of the run, while each call wraps the
// English one in a new translator. Tests call it again to build the strings they expect, so
// expected and shown texts come from the same catalog.
std::shared_ptr<const l10n::Translator> adminScreensEnglish() {
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false, "en");
}

// Stands in for the session a widget listens to. set() stores the new state before it notifies, so
// a listener that reads current() during the notification already sees it.
class FakeSession final : public api::SessionSource {
  public:
    api::SessionState current() const override { return state_; }
    void set(api::SessionState state) {
        state_ = std::move(state);
        notifySession(state_);
    }

  private:
    api::SessionState state_;
};

// Role and impersonation are set independently: signedIn("user", true) is the state while a
// superadmin acts as an ordinary user. The id "me" is also what open() reports as the signed-in
// user.
api::SessionState signedIn(const char* role, bool impersonating = false) {
    api::SessionState state;
    state.status = api::SessionStatus::authed;
    state.user =
        std::make_shared<const api::AuthUser>(data::testsupport::userWith({{"id", "me"},
                                                                           {"name", "Ada"},
                                                                           {"email", "admin@tobrix.test"},
                                                                           {"role", role},
                                                                           {"currencies", "EUR"}}));
    state.impersonating = impersonating;
    return state;
}

class AdminScreensTest : public ::testing::Test {
  protected:
    // Everything created here with new has window_ as its Qt parent, so the window deletes it and
    // the raw pointers only borrow.
    AdminScreensTest() {
        new l10n::StringsScope(adminScreensEnglish(), &window_);
        toasts_ = (new ui::ToastHost(&window_))->controller();
        layout_ = new QVBoxLayout(&window_);
        layout_->setContentsMargins(0, 0, 0, 0);
        script_ = std::make_shared<FeedScript>();
        // The default feed is a single complete page: six users in total and nothing more to load.
        // A test that needs another feed replaces firstPage before it calls open().
        script_->firstPage = [](const AdminListQuery&) { return pageOf(people(), 6, false); };
    }

    // Builds the screen over the fakes and shows it. The window class is forced by the override
    // and not derived from the size, so a test chooses the two separately. Calling it a second
    // time in one test requires deleting screen_ and override_ first, or the old widgets would
    // still be found under window_.
    SuperadminScreen* open(WindowClass windowClass, QSize size = {1280, 800}) {
        override_ = new ui::WindowClassOverride(windowClass, &window_);
        SuperadminInputs inputs;
        // The lambda holds its own reference to the script, so the feed shares one FeedScript with
        // the test, and what it records can be read through script_.
        auto script = script_;
        inputs.feedFor = [script](const AdminListQuery& query) { return script->feedFor(query); };
        inputs.refresh = [this](AdminListQuery) -> QCoro::Task<> {
            ++refreshes_;
            return core::ready();
        };
        inputs.signedInUserId = [] { return QStringLiteral("me"); };
        // The id is recorded before the error is looked at, so openedAs_ holds refused attempts as
        // well as successful ones. deleteUser below works the same way.
        inputs.openAs = [this](QString id) -> QCoro::Task<> {
            openedAs_.append(id);
            if (openAsError_) {
                return failWith(openAsError_);
            }
            return core::ready();
        };
        inputs.deleteUser = [this](QString id) -> QCoro::Task<> {
            deleted_.append(id);
            if (deleteError_) {
                return failWith(deleteError_);
            }
            return core::ready();
        };
        inputs.userStats = [](const QString& id) { return fixedStats(statsState(statsOf(id == "u4"))); };
        inputs.goDashboard = [this] { ++dashboard_; };
        // One virtual clock serves as both timer source and clock, so time_.advance() moves them
        // together and no test has to wait out a real delay.
        inputs.timers = &time_;
        inputs.clock = &time_;
        screen_ = new SuperadminScreen(std::move(inputs), &window_);
        layout_->addWidget(screen_);
        window_.resize(size);
        window_.show();
        // Lets the events queued by show() run, so that the first layout is done before a test
        // looks at widgets or their visibility.
        QCoreApplication::processEvents();
        return screen_;
    }

    // The unreachable co_return is what makes this a coroutine. Because of it the exception ends
    // up in the returned task and surfaces when that is awaited; without it the rethrow would hit
    // the caller directly, before any task existed.
    static QCoro::Task<> failWith(std::exception_ptr error) {
        std::rethrow_exception(error);
        co_return;
    }

    // Searches the whole tree below window_ by object name and type. The result is null when the
    // name is absent or belongs to a widget of another type, which tests use to show that
    // something is not offered.
    template <typename T = QWidget>
    T* find(const QString& name) {
        return window_.findChild<T*>(name);
    }

    // Waits for a confirmation that is still open. An answered dialog can remain a child of the
    // window while it closes, so those are skipped; otherwise a test could answer the previous one
    // again. Null means that none appeared in time.
    ui::ConfirmDialog* dialog() {
        ui::ConfirmDialog* found = nullptr;
        test::waitUntil([&] {
            for (auto* d : window_.findChildren<ui::ConfirmDialog*>()) {
                if (!d->isClosing()) {
                    found = d;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    QWidget window_;
    QVBoxLayout* layout_;
    ui::ToastController* toasts_;
    ui::WindowClassOverride* override_ = nullptr;
    test::VirtualTime time_;
    std::shared_ptr<FeedScript> script_;
    SuperadminScreen* screen_ = nullptr;
    int refreshes_ = 0;
    int dashboard_ = 0;
    QStringList openedAs_;
    QStringList deleted_;
    // Null means the action succeeds. A test sets an error to make the following calls fail with
    // it, and it stays in force until it is changed.
    std::exception_ptr openAsError_;
    std::exception_ptr deleteError_;
};

}  // namespace

// Two quick letters and a pause search once, with both letters, 250 ms after the last; submitting
// applies at once and the cancelled timer applies nothing later.
TEST_F(AdminScreensTest, SearchWaitsForThePauseUnlessSubmitted) {
    open(WindowClass::compact, {390, 720});
    QLineEdit* editor = screen_->searchField()->editor();
    // The baseline is taken after open(), so feeds made while the screen was being built do not
    // count.
    const std::size_t start = script_->made.size();
    QTest::keyClick(editor, Qt::Key_A);
    time_.advance(100);
    QTest::keyClick(editor, Qt::Key_N);
    // The second key came at 100 ms and restarted the wait, so the search is due at 350 ms. This
    // stops at 349, where the query must still be empty; the next millisecond triggers it.
    time_.advance(249);
    EXPECT_EQ(screen_->query().q, "");
    time_.advance(1);
    EXPECT_EQ(screen_->query().q, "an");
    // Exactly one more feed shows that "a" alone was never searched for.
    EXPECT_EQ(script_->made.size(), start + 1);

    // This key starts another 250 ms wait, which Return then has to cancel while it applies "ann"
    // without any time passing.
    QTest::keyClick(editor, Qt::Key_N);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(screen_->query().q, "ann");
    // Far beyond the 250 ms, so a timer that had survived the submit would have fired by now and
    // could have added a third feed.
    time_.advance(1000);
    EXPECT_EQ(script_->made.size(), start + 2);
    EXPECT_EQ(time_.pendingTimers(), 0);

    // The results line shows while searching; clearing brings the whole list back.
    EXPECT_TRUE(find("admin-results")->isVisible());
    // Clearing empties both the query and the field at once; the clock is not advanced before the
    // checks.
    screen_->clearSearch();
    EXPECT_EQ(screen_->query().q, "");
    EXPECT_TRUE(screen_->searchField()->text().isEmpty());
    EXPECT_FALSE(find("admin-results")->isVisible());
}

// Choosing what is already chosen fetches nothing; every real change makes a new query with
// the rest kept.
TEST_F(AdminScreensTest, SortDirectionAndFilterChips) {
    open(WindowClass::compact, {390, 720});
    const std::size_t start = script_->made.size();
    // Last login is the sort the screen starts with and "all" is its starting filter, so neither
    // call may make a feed.
    screen_->sortBy(api::AdminSort::lastLogin);
    find<ui::PickChip>("admin-filter-all")->activate();
    EXPECT_EQ(script_->made.size(), start);

    find<ui::PickChip>("admin-filter-google")->activate();
    EXPECT_EQ(screen_->query().filter, api::AdminFilter::google);
    // The list starts in descending order, so one press makes it ascending. The filter chosen just
    // before has to survive the change.
    find<ui::TapTarget>("admin-dir")->activate();
    EXPECT_TRUE(screen_->query().ascending);
    EXPECT_EQ(screen_->query().filter, api::AdminFilter::google);
    find<ui::PickChip>("admin-filter-all")->activate();
    // "All" is held as the absence of a filter, not as a filter value of its own.
    EXPECT_EQ(screen_->query().filter, std::nullopt);
    EXPECT_TRUE(find<ui::PickChip>("admin-filter-all")->isSelected());
    // Three real changes, three feeds: to google, to ascending, and back to all. The two repeated
    // choices at the start added nothing.
    EXPECT_EQ(script_->made.size(), start + 3);

    // The sort sheet lists the three orders; choosing one sorts by it.
    find<ui::PickChip>("admin-sort")->activate();
    ui::AdaptiveSheet* sheet = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (sheet = window_.findChild<ui::AdaptiveSheet*>()) != nullptr; }));
    const auto rows = sheet->findChildren<ui::ActionRow*>();
    ASSERT_EQ(rows.size(), 3);
    // The check mark is on the sort in force, last login, which is the first row. The second row
    // is the name.
    EXPECT_EQ(rows[0]->action().icon, "check");
    rows[1]->activate();
    ASSERT_TRUE(test::waitUntil([&] { return screen_->query().sort == api::AdminSort::name; }));
    // The direction set earlier with the direction button carries over to the new sort.
    EXPECT_TRUE(screen_->query().ascending);
}

// On a large window the column titles sort: the current one flips, another keeps the direction.
TEST_F(AdminScreensTest, TableColumnsSort) {
    open(WindowClass::large);
    ASSERT_NE(find("admin-table"), nullptr);
    // Last login is already the current sort, so pressing its title only flips descending to
    // ascending. The press on the name title afterwards changes the sort and leaves ascending
    // alone.
    find<ui::TapTarget>("admin-col-lastLogin")->activate();
    EXPECT_EQ(screen_->query().sort, api::AdminSort::lastLogin);
    EXPECT_TRUE(screen_->query().ascending);
    find<ui::TapTarget>("admin-col-name")->activate();
    EXPECT_EQ(screen_->query().sort, api::AdminSort::name);
    EXPECT_TRUE(screen_->query().ascending);
    EXPECT_TRUE(find("admin-web")->isVisible());
}

// What a card offers follows the window class and whom it shows.
TEST_F(AdminScreensTest, CardsByWindowClass) {
    // One row for each window class and user. In these cases "me" and root can never be deleted,
    // and root's card reacts to a tap only on an expanded window, whereas u1 can be both tapped
    // and deleted on compact and expanded.
    struct Case {
        WindowClass windowClass;
        const char* user;
        bool tappable;
        bool deletable;
    };
    const std::vector<Case> cases{
        {WindowClass::compact, "root", false, false}, {WindowClass::compact, "me", false, false},
        {WindowClass::compact, "u1", true, true},     {WindowClass::medium, "root", false, false},
        {WindowClass::expanded, "root", true, false}, {WindowClass::expanded, "u1", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ui::windowClassName(c.windowClass)) + " " + c.user);
        // Medium and expanded run at the same 900 by 800 pixels, so any difference between them
        // comes from the forced class alone.
        open(c.windowClass, c.windowClass == WindowClass::compact ? QSize(390, 720) : QSize(900, 800));
        QWidget* card = find(QStringLiteral("admin-user-") + c.user);
        ASSERT_NE(card, nullptr);
        auto* appCard = card->findChild<ui::AppCard*>();
        ASSERT_NE(appCard, nullptr);
        EXPECT_EQ(appCard->isInteractive(), c.tappable);
        EXPECT_EQ(find(QStringLiteral("admin-delete-") + c.user) != nullptr, c.deletable);
        // The info button is expected on every card, including those that can be neither tapped
        // nor deleted.
        EXPECT_NE(find(QStringLiteral("admin-info-") + c.user), nullptr);
        EXPECT_EQ(find("admin-web")->isVisible(), c.windowClass != WindowClass::compact);
        // Deleting the screen also takes it out of the window and its layout. Without this the
        // next round's find() could return a card from the previous window class.
        delete screen_;
        delete override_;
    }
}

// Info opens the sheet on a medium window and the pane on an expanded one.
TEST_F(AdminScreensTest, InfoOpensTheSheetOrThePane) {
    open(WindowClass::medium, {720, 800});
    find<ui::TapTarget>("admin-info-u1")->activate();
    ui::AdaptiveSheet* sheet = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (sheet = find<ui::AdaptiveSheet>("admin-user-sheet")) != nullptr; }));
    EXPECT_NE(sheet->findChild<QWidget*>("admin-info-rows"), nullptr);
    // The sheet is closed before its screen is deleted, and the second half then starts from a
    // fresh screen in the other window class.
    sheet->closeNow(std::nullopt);
    delete screen_;
    delete override_;

    open(WindowClass::expanded, {900, 800});
    EXPECT_NE(find("admin-select-placeholder"), nullptr);
    find<ui::TapTarget>("admin-info-u1")->activate();
    EXPECT_EQ(screen_->selectedId(), QStringLiteral("u1"));
    QWidget* pane = find("admin-pane-u1");
    ASSERT_NE(pane, nullptr);
    // The search starts from the pane and not from the window, so info rows shown anywhere else
    // cannot satisfy it. The wait allows for rows that are filled in after the pane appears.
    EXPECT_TRUE(test::waitUntil([&] { return pane->findChild<QWidget*>("admin-info-rows") != nullptr; }));
    EXPECT_NE(find("admin-pane-open-as"), nullptr);
    // Another superadmin's pane offers no actions.
    find<ui::TapTarget>("admin-info-root")->activate();
    ASSERT_TRUE(test::waitUntil([&] { return find("admin-pane-root") != nullptr; }));
    EXPECT_EQ(find("admin-pane-open-as"), nullptr);
}

// A selected user who leaves the list gives the pane back to the placeholder.
TEST_F(AdminScreensTest, ThePaneFollowsTheLoadedRows) {
    open(WindowClass::large);
    screen_->select("u1");
    ASSERT_NE(find("admin-pane-u1"), nullptr);
    // Index 2 is u1, the selected user. The shortened page, now with a total of five, goes
    // straight into the feed controller as if a refresh had returned without that user.
    QList<api::AdminUserRow> rest = people();
    rest.removeAt(2);
    screen_->feedController()->build(loaded(pageOf(rest, 5, false)));
    ASSERT_TRUE(test::waitUntil([&] { return find("admin-select-placeholder") != nullptr; }));
    EXPECT_EQ(find("admin-pane-u1"), nullptr);
}

// A short list on a tall window keeps loading pages until it fills the window or ends.
TEST_F(AdminScreensTest, ShortListsLoadMoreUntilTheWindowIsFull) {
    // Five rows out of forty with more to come, far too few to fill the 3000 pixel window opened
    // below.
    script_->firstPage = [](const AdminListQuery&) {
        QList<api::AdminUserRow> rows;
        for (qint64 i = 0; i < 5; ++i) {
            rows.append(numbered(i));
        }
        return pageOf(rows, 40, true);
    };
    // Each request gets the five rows from its offset on, cut off at forty. Offset 5 gives rows 5
    // to 9 with more to follow; offset 35 gives 35 to 39 and reports the end, because 35 + 5 is no
    // longer below 40.
    script_->laterPage = [](const api::AdminUsersQuery& request) {
        QList<api::AdminUserRow> rows;
        for (qint64 i = request.offset; i < std::min<qint64>(request.offset + 5, 40); ++i) {
            rows.append(numbered(i));
        }
        return pageOf(rows, 40, request.offset + 5 < 40);
    };
    open(WindowClass::compact, {390, 3000});
    ASSERT_TRUE(test::waitUntil([&] { return !script_->laterRequests.empty(); }));
    // Pages come until the list reaches past the window or ends.
    test::waitUntil([&] { return !screen_->feedController()->feed().hasMore; }, std::chrono::seconds(60));
    // The result of the wait above is not asserted, because loading may also stop with pages left
    // once the window is full. What must hold is that rows were added and that the first extra
    // request began at offset 5, right after the rows already loaded.
    const auto& feed = screen_->feedController()->feed();
    EXPECT_GT(feed.users.size(), 5);
    EXPECT_EQ(script_->laterRequests.front().offset, 5);
}

TEST_F(AdminScreensTest, OpenAsAsksThenGoesToTheDashboard) {
    open(WindowClass::compact, {390, 720});
    find(QStringLiteral("admin-user-u1"))->findChild<ui::AppCard*>()->activate();
    ui::ConfirmDialog* ask = dialog();
    ASSERT_NE(ask, nullptr);
    // Declining must not reach openAs at all. The events are processed first, so that a call made
    // late would still be noticed.
    ask->answer(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(openedAs_.isEmpty());

    find(QStringLiteral("admin-user-u1"))->findChild<ui::AppCard*>()->activate();
    dialog()->answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return dashboard_ == 1; }));
    // A single entry, although the dialog was shown twice: the declined attempt left no trace.
    EXPECT_EQ(openedAs_, QStringList{"u1"});

    // A refusal says why and stays.
    struct Failure {
        std::exception_ptr error;
        QString text;
    };
    const l10n::Strings s(adminScreensEnglish());
    // The two refusals need different texts, chosen by the API error: 403 forbidden and 404 not
    // found.
    const std::vector<Failure> failures{
        {std::make_exception_ptr(api::ApiError("forbidden", 403)), s.superadminImpersonateForbidden()},
        {std::make_exception_ptr(api::ApiError("notFound", 404)), s.superadminImpersonateNotDeployed()},
    };
    for (const Failure& f : failures) {
        openAsError_ = f.error;
        find(QStringLiteral("admin-user-u2"))->findChild<ui::AppCard*>()->activate();
        dialog()->answer(true);
        ASSERT_TRUE(test::waitUntil([&] { return toasts_->current().has_value(); }));
        EXPECT_EQ(toasts_->current()->text, f.text);
        EXPECT_EQ(toasts_->current()->kind, ui::ToastKind::error);
        // Dismissed so that the next round waits for its own toast; the wait only asks whether
        // there is one.
        toasts_->dismiss();
    }
    // Still one visit from the successful attempt, so neither refusal moved on to the dashboard.
    EXPECT_EQ(dashboard_, 1);
}

TEST_F(AdminScreensTest, DeleteAsksAndReportsAFailure) {
    open(WindowClass::compact, {390, 720});
    find<ui::TapTarget>("admin-delete-u1")->activate();
    dialog()->answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return deleted_.size() == 1; }));
    // A deletion that works is silent; only a failure brings up a toast.
    EXPECT_FALSE(toasts_->current().has_value());

    deleteError_ = std::make_exception_ptr(api::ApiError("forbidden", 403));
    find<ui::TapTarget>("admin-delete-u2")->activate();
    dialog()->answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return toasts_->current().has_value(); }));
    EXPECT_EQ(toasts_->current()->text, l10n::Strings(adminScreensEnglish()).commonDeleteFailed());
    // After a failed deletion the card must still be in the list.
    EXPECT_NE(find("admin-user-u2"), nullptr);
}

TEST_F(AdminScreensTest, ListStates) {
    // The answer depends on the search text: an empty search never finishes loading, which keeps
    // the skeletons up, and any other search finds nobody.
    script_->firstPage = [](const AdminListQuery& query) -> std::optional<api::AdminUsersPage> {
        if (query.q.isEmpty()) {
            return std::nullopt;  // still loading
        }
        return pageOf({}, 0, false);
    };
    open(WindowClass::compact, {390, 720});
    EXPECT_NE(find("admin-skeletons"), nullptr);
    // The error state is handed directly to the feed controller, so no failing request has to be
    // scripted. The button in the error view must then ask for exactly one refresh.
    data::QueryState<api::AdminUsersPage> failed;
    failed.status = data::QueryStatus::error;
    failed.error = std::make_exception_ptr(api::ApiError("server", 500));
    screen_->feedController()->build(failed);
    ASSERT_NE(find("admin-error"), nullptr);
    find("admin-error")->findChild<ui::AppButton*>()->activate();
    EXPECT_EQ(refreshes_, 1);

    // submitted() applies the text without the typing pause, so the empty state is there at once.
    // Its button is the way back to an empty query.
    screen_->submitted("zz");
    auto* empty = find<ui::EmptyState>("admin-empty");
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->actionButton(), nullptr);
    empty->actionButton()->activate();
    EXPECT_EQ(screen_->query().q, "");
}

TEST(AdminStatsScreenTest, RangesAndTheChart) {
    QWidget window;
    new l10n::StringsScope(adminScreensEnglish(), &window);
    auto* layout = new QVBoxLayout(&window);
    // Eight months of data with the values 1 to 8. That is more than the starting range of six and
    // less than twelve, so both cutting down and running short are covered.
    auto* screen = new SuperadminStatsScreen(fixedOverview(overview(8, {1, 2, 3, 4, 5, 6, 7, 8})), &window);
    layout->addWidget(screen);
    window.resize(720, 900);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->range(), 6);
    ASSERT_NE(screen->chart(), nullptr);
    EXPECT_EQ(screen->chart()->months().size(), 6);
    EXPECT_TRUE(screen->chart()->months().last().running);
    EXPECT_NE(window.findChild<QWidget*>("range-3"), nullptr);
    EXPECT_NE(window.findChild<QWidget*>("range-12"), nullptr);
    // With only eight months of data the 24 month range is not offered, while 12 is, although it
    // cannot be filled.
    EXPECT_EQ(window.findChild<QWidget*>("range-24"), nullptr);
    window.findChild<ui::PickChip*>("range-12")->activate();
    // The chart is read again on each try and checked for null, since changing the range may
    // replace it. Twelve months were asked for, but only the eight that exist are shown.
    ASSERT_TRUE(test::waitUntil([&] { return screen->chart() && screen->chart()->months().size() == 8; }));
    EXPECT_EQ(screen->chart()->axis(), (ChartAxis{5, 10, 0}));
    // The text starts at the oldest month. Eight months from May run to December, which makes
    // December the unfinished one.
    EXPECT_TRUE(screen->chart()->description().startsWith("May: 1, Jun: 2"));

    // Bars: 4 to 28 px wide, the unfinished month paler.
    EXPECT_DOUBLE_EQ(GrowthChart::barWidth(400, 6), 28);
    EXPECT_DOUBLE_EQ(GrowthChart::barWidth(300, 24), 4);
    // The width between the limits: (200 - 36 - 72) / 6 is about 15.3. At 400 pixels the same sum
    // gives about 48.7, which is why the first check expects the cap of 28.
    EXPECT_NEAR(GrowthChart::barWidth(200, 6), (200.0 - 36 - 72) / 6, 1e-9);

    // Nothing joined: only the note.
    screen->showState(overviewState(overview(4, {0})));
    // Four months whose only value is 0 leave nothing to draw, so the chart is removed and not
    // shown empty.
    EXPECT_EQ(screen->chart(), nullptr);
    EXPECT_NE(window.findChild<QWidget*>("stats-empty"), nullptr);
}

// Failures reach a superadmin one dialog at a time; the copied text is the title and the details.
TEST(AdminDebugHostTest, OneDialogAtATime) {
    QWidget window;
    new l10n::StringsScope(adminScreensEnglish(), &window);
    ui::ToastController* toasts = (new ui::ToastHost(&window))->controller();
    window.resize(720, 800);
    window.show();
    FakeSession session;
    // Set before the host exists, so the host has to arm the hook from the state it finds when it
    // is created, without a notification.
    session.set(signedIn("superadmin"));
    DebugHostInputs::Hook hook;
    int hookChanges = 0;
    QString copied;
    QStringList shared;
    DebugHostInputs inputs;
    inputs.session = &session;
    // Plays the place where failures are reported. The host passes a callback to start receiving
    // them and an empty one to stop, and both count as a change.
    inputs.setHook = [&](DebugHostInputs::Hook next) {
        hook = std::move(next);
        ++hookChanges;
    };
    inputs.copy = [&](const QString& text) { copied = text; };
    inputs.share = [&](QString text) -> QCoro::Task<> {
        shared.append(text);
        return core::ready();
    };
    auto* host = new AdminDebugHost(inputs, &window);
    ASSERT_TRUE(hook);
    const auto failure = [](const char* path, const char* at) {
        return api::ApiFailure{"POST", path, 500, "server", std::nullopt, at};
    };
    // Leaves out dialogs that are closing, since those may still be children of the window.
    const auto openDialogs = [&] {
        int open = 0;
        for (auto* d : window.findChildren<ui::ConfirmDialog*>()) {
            open += d->isClosing() ? 0 : 1;
        }
        return open;
    };

    // Two at once: one dialog, for the first.
    hook(failure("/expenses", "t1"));
    hook(failure("/groups", "t2"));
    ASSERT_TRUE(test::waitUntil([&] { return openDialogs() == 1; }));
    hook(failure("/wallets", "t3"));  // while it is open: never shown
    QCoreApplication::processEvents();
    EXPECT_EQ(openDialogs(), 1);
    auto* first = window.findChild<ui::ConfirmDialog*>();
    first->answer(false);
    ASSERT_TRUE(test::waitUntil([&] { return !host->isOpen(); }));
    // Gives a held-back failure the chance to open its dialog. None may: the two that arrived
    // after the first are dropped, not queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(openDialogs(), 0);
    EXPECT_TRUE(copied.isEmpty());

    // Copy: the clipboard, a notice, then the share sheet.
    hook(failure("/friends", "t4"));
    ASSERT_TRUE(test::waitUntil([&] { return openDialogs() == 1; }));
    ui::ConfirmDialog* second = nullptr;
    for (auto* d : window.findChildren<ui::ConfirmDialog*>()) {
        if (!d->isClosing()) {
            second = d;
        }
    }
    second->answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return !host->isOpen(); }));
    const l10n::Strings s(adminScreensEnglish());
    // The title, then the request, the status with its error code, and the time text. With t4 at
    // the end, the dialog is about the new failure and not one of the dropped ones.
    EXPECT_EQ(copied, s.plain().superadminDebugTitle() + "\nPOST /friends\nStatus: 500 \u00B7 server\nt4");
    EXPECT_EQ(shared, QStringList{copied});
    ASSERT_TRUE(toasts->current().has_value());
    EXPECT_EQ(toasts->current()->text, s.superadminDebugCopied());

    // Armed for superadmins and while impersonating only; cleared when the host goes.
    session.set(signedIn("user"));
    // An ordinary user who is not impersonated gets no hook, yet the same role with impersonation
    // does, because a superadmin is behind it.
    EXPECT_FALSE(hook);
    session.set(signedIn("user", true));
    EXPECT_TRUE(hook);
    api::SessionState guest;
    guest.status = api::SessionStatus::guest;
    session.set(guest);
    EXPECT_FALSE(hook);
    session.set(signedIn("superadmin"));
    EXPECT_TRUE(hook);
    // The hook has to be emptied with the host, or the next failure would call into a deleted
    // object.
    delete host;
    EXPECT_FALSE(hook);
    // Armed at creation, cleared for the user, armed while impersonating, cleared for the guest,
    // armed again and cleared on deletion: six changes. More are allowed, since setting the same
    // state twice does no harm here.
    EXPECT_GE(hookChanges, 6);
}

// While acting as another user the banner names that user (their e-mail when they have no name)
// and leads back; it is gone otherwise, and a second press while one runs does nothing.
TEST(ActingAsBannerTest, ShowsOnlyWhileActingAndLeadsBack) {
    QWidget window;
    new l10n::StringsScope(adminScreensEnglish(), &window);
    window.resize(720, 200);
    FakeSession session;
    int backs = 0;
    bool finish = false;
    ActingAsBannerInputs inputs;
    inputs.session = &session;
    // Stays unfinished until the test sets finish, checking every 10 ms. That keeps the banner
    // busy long enough for a second press to land while the first is still running.
    inputs.back = [&]() -> QCoro::Task<> {
        ++backs;
        while (!finish) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
    };
    auto* banner = new ActingAsBanner(inputs, &window);
    window.show();
    const l10n::Strings s(adminScreensEnglish());

    // The states go through the same banner one after the other, so it has to appear for the
    // second and disappear again for the third.
    const struct {
        const char* name;
        api::SessionState state;
        std::optional<QString> shown;
    } cases[] = {
        {"signed in as oneself", signedIn("superadmin"), std::nullopt},
        {"acting, with a name", signedIn("user", true), s.superadminViewingAs("Ada")},
        {"guest", api::SessionState{api::SessionStatus::guest, nullptr, false}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.set(c.state);
        EXPECT_EQ(banner->isVisible(), c.shown.has_value());
        if (c.shown) {
            EXPECT_EQ(banner->text()->text(), *c.shown);
        }
    }
    // The user in a session is shared and const, so the nameless one is made by way of JSON. The
    // name is two spaces and not empty, which must count as no name too.
    api::SessionState nameless = signedIn("user", true);
    core::Json json = nameless.user->toJson();
    json["name"] = "  ";
    nameless.user = std::make_shared<const api::AuthUser>(api::AuthUser::fromJson(json));
    session.set(nameless);
    EXPECT_EQ(banner->text()->text(), s.superadminViewingAs("admin@tobrix.test"));
    EXPECT_EQ(banner->backButton()->accessibleName(), s.superadminBackToAdmin());

    QTest::mouseClick(banner->backButton(), Qt::LeftButton);
    // Arrives while the first call is still waiting on finish, so the count stays at one and the
    // button keeps its loading look.
    QTest::mouseClick(banner->backButton(), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(banner->backButton()->isLoading());
    finish = true;
    ASSERT_TRUE(test::waitUntil([&] { return !banner->backButton()->isLoading(); }));
    // The banner follows the session: once the superadmin is no longer acting as someone else, it
    // hides.
    session.set(signedIn("superadmin"));
    EXPECT_FALSE(banner->isVisible());
}
