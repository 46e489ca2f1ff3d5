/*
 * Checks how the adaptive shell arranges an app window: which navigation it picks for a width and
 * a collapsed flag, where the body then sits, and which callbacks its entries fire. ShellFixture
 * builds an undisplayed window with English strings, a shell and a plain body, and logs callbacks
 * as strings; tests then resize it or hand it an edited config and read the widgets back. The list
 * and detail split and the capped content column are checked in the same geometric way. Motion
 * tests drive an AnimationClock from virtual time, so a spring or fade can be inspected at a
 * chosen millisecond; other tests use reduced motion to see end states at once.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "testing/virtual_time.h"
#include "ui/src/glass/glass_surface.h"
#include "ui/src/nav/adaptive_shell.h"
#include "ui/src/nav/glass_tab_bar.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/nav_rail.h"
#include "ui/src/nav/shell_buttons.h"
#include "ui/src/nav/tab_bar_visibility.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {
namespace {

// The catalogs and the translator are function-local statics, so they are loaded on the first call
// and the same translator is shared by the fixtures and tests that ask for it.
std::shared_ptr<const l10n::Translator> english() {
    static const QMap<QString, l10n::MessageCatalog> catalogs = l10n::BundledCatalogs::load();
    static const auto translator = std::make_shared<const l10n::Translator>(
        catalogs.value("en"), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// A window of a given width with an adaptive shell filling it, recording what the shell calls.
struct ShellFixture {
    // The string scope and the shell are created with this window as their parent, so the raw
    // pointers below are good only while the window lives.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    AdaptiveShell* shell = nullptr;
    QWidget* body = nullptr;
    // One entry per callback in the order they fired, such as "select:wallet",
    // "reselect:dashboard" or "quickAdd", so a test can compare the whole sequence at once.
    QStringList calls;

    // The shell's callbacks capture this, so a fixture has to stay where it was built; one moved
    // elsewhere would leave them writing to the old object's list.
    explicit ShellFixture(int width, bool collapsed = false, bool admin = true,
                          QString current = "dashboard") {
        // With this attribute the window can be shown, and so laid out and made visible to Qt,
        // without appearing on the display.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(width, 800);
        // The scope is put on the window before the shell exists, so strings can already be found
        // from widgets made while the shell is being built.
        new l10n::StringsScope(english(), window.get());
        body = new QWidget;
        body->setObjectName(QStringLiteral("body"));
        shell = new AdaptiveShell(config(collapsed, admin, std::move(current)),
                                  {[this](const QString& id) { calls << "select:" + id; },
                                   [this](const QString& id) { calls << "reselect:" + id; },
                                   [this] { calls << QStringLiteral("quickAdd"); }},
                                  body, window.get());
        // No layout manages the shell, so its geometry is set by hand here and again in resize().
        shell->setGeometry(0, 0, width, 800);
        window->show();
        QApplication::processEvents();
    }

    // Takes its strings straight from english(), since the destinations are needed before there is
    // a shell to look them up from. With admin set, the secondary list holds superadmin after
    // settings.
    static AdaptiveShell::Config config(bool collapsed, bool admin, QString current) {
        const l10n::Strings s(english());
        AdaptiveShell::Config c;
        c.primary = NavDestination::primary(s);
        c.secondary = NavDestination::secondary(s, admin);
        c.currentId = std::move(current);
        c.quickAddLabel = s.dashboardQuickAdd();
        c.sidebarCollapsed = collapsed;
        c.user = AdaptiveShell::Config::User{QStringLiteral("Dana Ray"), {}, {}, {}};
        return c;
    }

    // The shell does not follow the window by itself in this setup, so both are sized, and pending
    // events are run before the caller looks at the result.
    void resize(int width) {
        window->resize(width, 800);
        shell->setGeometry(0, 0, width, 800);
        QApplication::processEvents();
    }
};

// Each width pair sits on both sides of a bound, so moving a bound by one pixel breaks a row.
TEST(AdaptiveShell, LayoutAtTheWindowClassBounds) {
    struct Case {
        int width;
        bool collapsed;
        ShellNavigation navigation;
        int bodyX;  // where the body starts; the rest of the width is the body's
    };
    // 92 is a 72 px panel with 10 px on both sides, and 284 is a 264 px panel with the same
    // margins. Collapsing takes the navigation one step down: from 600 to 1199 the rail goes away,
    // and from 1200 the sidebar becomes a rail, while the tab bar at 599 is unaffected.
    const Case cases[] = {
        {599, false, ShellNavigation::tabBar, 0}, {600, false, ShellNavigation::rail, 92},
        {839, false, ShellNavigation::rail, 92},  {840, false, ShellNavigation::rail, 92},
        {1199, false, ShellNavigation::rail, 92}, {1200, false, ShellNavigation::sidebar, 284},
        {599, true, ShellNavigation::tabBar, 0},  {600, true, ShellNavigation::none, 0},
        {1199, true, ShellNavigation::none, 0},   {1200, true, ShellNavigation::rail, 92},
    };
    for (const Case& c : cases) {
        ShellFixture f(c.width, c.collapsed);
        SCOPED_TRACE(testing::Message() << c.width << (c.collapsed ? " collapsed" : ""));
        EXPECT_EQ(f.shell->navigation(), c.navigation);
        // At 1200 px with the sidebar open this is 284 to the right and 1200 - 284 = 916 wide.
        EXPECT_EQ(f.body->geometry(), QRect(c.bodyX, 0, c.width - c.bodyX, 800));
        EXPECT_EQ(f.shell->tabBar() != nullptr, c.navigation == ShellNavigation::tabBar);
        // The sidebar is the same rail widget in a wider form, so rail() is set for both.
        EXPECT_EQ(f.shell->rail() != nullptr,
                  c.navigation == ShellNavigation::rail || c.navigation == ShellNavigation::sidebar);
        // In a 599 px window the bar is 599 - 40 = 559 wide and starts at y = 800 - 12 - 62 = 726.
        if (f.shell->tabBar()) {
            // 20 px at the sides, 12 px above the bottom edge without a safe-area inset.
            EXPECT_EQ(f.shell->tabBar()->barRect(), QRect(20, 800 - 12 - 62, c.width - 40, 62));
        }
        if (f.shell->rail()) {
            EXPECT_EQ(f.shell->rail()->geometry(), QRect(0, 0, c.bodyX, 800));
            // The panel floats 10 px inside the rail on all four sides, which leaves 800 - 20 =
            // 780 of the height.
            EXPECT_EQ(f.shell->rail()->panel()->geometry(), QRect(10, 10, c.bodyX - 20, 780));
        }
    }
}

// The direction is changed on a window that is already laid out, so this also shows that the shell
// mirrors itself without being rebuilt by the test. The rail moves to x = 808 and the body takes
// the 808 px before it.
TEST(AdaptiveShell, RightToLeftPutsTheRailAtTheRight) {
    ShellFixture f(900);
    f.window->setLayoutDirection(Qt::RightToLeft);
    QApplication::processEvents();
    EXPECT_EQ(f.shell->rail()->geometry(), QRect(900 - 92, 0, 92, 800));
    EXPECT_EQ(f.body->geometry(), QRect(0, 0, 900 - 92, 800));
}

TEST(AdaptiveShell, CompactShowsOnlyPrimaryDestinationsAndNoAccountMenu) {
    ShellFixture f(400);
    // An assertion rather than an expectation, because the loop below dereferences the bar.
    ASSERT_NE(f.shell->tabBar(), nullptr);
    QStringList tabs;
    for (const TabItem* item : f.shell->tabBar()->items()) {
        tabs << item->destination().id;
    }
    EXPECT_EQ(tabs, QStringList({"dashboard", "friends", "wallet", "receipts"}));
    EXPECT_EQ(f.shell->userMenu(), nullptr);
    // Searches the whole window, so a button that was created but merely hidden would also be
    // caught.
    EXPECT_EQ(f.window->findChildren<UserMenuButton*>().size(), 0);
}

// "You" beside other people stands for the signed-in user: their initials, not "YO", in every
// window class (compact windows show no account menu).
TEST(AdaptiveShell, AvatarsOfYouShowTheUsersOwnInitials) {
    // 400 px gives the tab bar and 1440 px the sidebar, the two ends of the range.
    for (const int width : {400, 1440}) {
        ShellFixture f(width);
        const l10n::Strings s(english());
        // The name comes from the catalog because it is the localized word for "you" that the
        // avatar has to recognise. Being a child of the body, the avatar can reach the user in the
        // shell's config, Dana Ray, whose initials are DR.
        auto* you = new Avatar(s.commonYou(), 40, f.body);
        auto* other = new Avatar(QStringLiteral("Bo Kim"), 40, f.body);
        EXPECT_EQ(you->initials(), QStringLiteral("DR")) << width;
        EXPECT_EQ(other->initials(), QStringLiteral("BK")) << width;
    }
}

TEST(AdaptiveShell, SecondaryDestinationsOnlyInTheSidebar) {
    // Collects the ids in display order, so the comparisons below check order as well as
    // membership.
    const auto idsIn = [](NavRail* rail) {
        QStringList ids;
        for (const RailItem* item : rail->items()) {
            ids << item->destination().id;
        }
        return ids;
    };
    // Both fixtures use the default admin config, so the difference between the lists comes from
    // the width alone: a rail at 900, a sidebar at 1300.
    ShellFixture rail(900);
    EXPECT_EQ(idsIn(rail.shell->rail()), QStringList({"dashboard", "friends", "wallet", "receipts"}));
    ShellFixture sidebar(1300);
    EXPECT_EQ(idsIn(sidebar.shell->rail()),
              QStringList({"dashboard", "friends", "wallet", "receipts", "settings", "superadmin"}));
}

TEST(AdaptiveShell, AccountMenuTakesTheNarrowFormInsideTheRail) {
    struct Case {
        int width;
        bool collapsed;
        bool showsName;
    };
    // The last two rows share a width and differ only in the collapsed flag, which shows that the
    // menu follows the form of the rail and not the size of the window.
    for (const Case& c : {Case{900, false, false}, Case{1300, false, true}, Case{1300, true, false}}) {
        ShellFixture f(c.width, c.collapsed);
        ASSERT_NE(f.shell->userMenu(), nullptr) << c.width;
        EXPECT_EQ(f.shell->userMenu()->showsName(), c.showsName) << c.width << c.collapsed;
    }
}

// Walks one shell through all four navigation forms. 700 px collapsed shows nothing, 1300 px
// collapsed a rail, 1300 px open the sidebar, and 500 px the tab bar.
TEST(AdaptiveShell, ResizingRebuildsTheNavigationForTheNewClass) {
    ShellFixture f(700, true);
    EXPECT_EQ(f.shell->navigation(), ShellNavigation::none);
    f.resize(1300);
    EXPECT_EQ(f.shell->navigation(), ShellNavigation::rail);
    // This is a copy, so the edit below has no effect on the shell until setConfig() hands it
    // back.
    auto config = f.shell->config();
    config.sidebarCollapsed = false;
    f.shell->setConfig(config);
    EXPECT_EQ(f.shell->navigation(), ShellNavigation::sidebar);
    EXPECT_EQ(f.shell->rail()->width(), 264 + 20);
    f.resize(500);
    EXPECT_EQ(f.shell->navigation(), ShellNavigation::tabBar);
}

// The accent is read from the body, as page content would read it, and has to follow each new
// currentId.
TEST(AdaptiveShell, PublishesTheAccentOfTheSelectedDestination) {
    ShellFixture f(900, false, true, QStringLiteral("wallet"));
    EXPECT_EQ(AccentScope::of(f.body), SectionAccent::emerald());
    auto config = f.shell->config();
    config.currentId = QStringLiteral("superadmin");
    f.shell->setConfig(config);
    EXPECT_EQ(AccentScope::of(f.body), SectionAccent::violet());
    // An id that matches no destination must not leave the former accent behind. The shell drops
    // its own scope, hence the search among direct children only, and the lookup from the body
    // then ends at teal.
    config.currentId = QStringLiteral("hidden-one");
    f.shell->setConfig(config);
    EXPECT_EQ(f.shell->findChild<AccentScope*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
    EXPECT_EQ(AccentScope::of(f.body), SectionAccent::teal());
    for (const RailItem* item : f.shell->rail()->items()) {
        EXPECT_FALSE(item->selected()) << item->destination().id.toStdString();
    }
}

// Settings is a real destination but not a primary one, so the tab bar has no tab for it. The
// index is then -1 and the pill rectangle empty, while the disc still needs an icon and falls back
// to the first tab.
TEST(AdaptiveShell, UnknownCurrentIdShowsNoPillAndTheFirstIconInTheDisc) {
    ShellFixture f(400, false, false, QStringLiteral("settings"));
    TGlassTabBar* bar = f.shell->tabBar();
    EXPECT_EQ(bar->currentIndex(), -1);
    EXPECT_TRUE(bar->pillRect().isEmpty());
    for (const TabItem* item : bar->items()) {
        EXPECT_FALSE(item->selected());
    }
    EXPECT_EQ(bar->disc()->accessibleName(), NavDestination::primary(l10n::Strings(english())).first().label);
}

TEST(AdaptiveShell, ScrollingFoldsTheBarAndANewDestinationUnfoldsIt) {
    // Reduced motion makes the fold finish within the call, so morph() can be compared with
    // exactly 1 right after the scroll.
    PlatformAppearance::instance().setOverride(PlatformAppearance::Values{.reducedMotion = true});
    ShellFixture f(400);
    TabBarVisibility* v = TabBarVisibilityScope::maybeOf(f.body);
    // The body must find the very object the shell listens to; a second instance would take scroll
    // reports that never reach the bar.
    ASSERT_EQ(v, f.shell->visibility());
    v->onScroll(40, 3000, 700);
    EXPECT_TRUE(f.shell->tabBar()->minimized());
    EXPECT_EQ(f.shell->tabBar()->morph(), 1);
    // The disc only expands the bar.
    QTest::mouseClick(f.shell->tabBar()->disc(), Qt::LeftButton);
    EXPECT_FALSE(f.shell->tabBar()->minimized());
    EXPECT_TRUE(f.calls.isEmpty());
    // The reported offset goes on from 40 to 80, another move down, so the bar that the disc just
    // opened folds again.
    v->onScroll(80, 3000, 700);
    ASSERT_TRUE(f.shell->tabBar()->minimized());
    auto config = f.shell->config();
    config.currentId = QStringLiteral("wallet");
    f.shell->setConfig(config);
    EXPECT_FALSE(f.shell->tabBar()->minimized());
    // The new page starts at its own top, so the offset remembered from the old page has to be
    // forgotten or its first scroll would be measured against 80.
    EXPECT_EQ(v->lastPixels(), 0);
    PlatformAppearance::instance().setOverride(std::nullopt);
}

// The scroll state and the bar differ on purpose here: the visibility object still records the
// fold, and the bar declines to act on it while accessible navigation is on.
TEST(AdaptiveShell, AssistiveNavigationKeepsTheBarOpen) {
    PlatformAppearance::instance().setOverride(
        PlatformAppearance::Values{.reducedMotion = true, .accessibleNavigation = true});
    ShellFixture f(400);
    f.shell->visibility()->onScroll(100, 3000, 700);
    EXPECT_TRUE(f.shell->visibility()->minimized());
    EXPECT_FALSE(f.shell->tabBar()->minimized());
    PlatformAppearance::instance().setOverride(std::nullopt);
}

// The three pairs fit an inset less 8 px with a floor of 12: 34 gives 26, 20 gives exactly 12, and
// 0 stays at the floor.
TEST(AdaptiveShell, BottomGapFollowsTheSafeAreaInset) {
    EXPECT_EQ(tabBarBottomGap(34), 26);
    EXPECT_EQ(tabBarBottomGap(0), 12);
    EXPECT_EQ(tabBarBottomGap(20), 12);
    ShellFixture f(400);
    f.shell->setBottomInset(34);
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the added 1.
    EXPECT_EQ(f.shell->tabBar()->barRect().bottom() + 1, 800 - 26);
}

// Selecting only reports: the config still names dashboard after the click on wallet, so the later
// click on dashboard counts as a reselect.
TEST(AdaptiveShell, TabsAndRailEntriesSelectOrReselect) {
    ShellFixture compact(400);
    const auto& tabs = compact.shell->tabBar()->items();
    QTest::mouseClick(tabs[2], Qt::LeftButton);
    QTest::mouseClick(tabs[0], Qt::LeftButton);
    QTest::mouseClick(compact.shell->tabBar()->quickAdd(), Qt::LeftButton);
    EXPECT_EQ(compact.calls, QStringList({"select:wallet", "reselect:dashboard", "quickAdd"}));

    ShellFixture wide(1300);
    // Keyboard focus needs an active window, and the key press below depends on it.
    QApplication::setActiveWindow(wide.window.get());
    const auto& entries = wide.shell->rail()->items();
    QTest::mouseClick(entries[4], Qt::LeftButton);  // settings
    // The activate key on the selected entry reselects it.
    entries[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(entries[0], Qt::Key_Space);
    EXPECT_EQ(wide.calls, QStringList({"select:settings", "reselect:dashboard"}));
    // The focus was given with a Tab reason, as keyboard travel would give it, so the ring has to
    // show.
    EXPECT_TRUE(entries[0]->focusRingVisible());
}

// Turned round mid-move, the bar's springs keep the velocity they had: the morph and the pill go
// on their old way for a moment before they turn, and end exactly on the new target. Under reduced
// motion both change at once.
TEST(GlassTabBarMotion, RetargetedSpringsKeepTheirVelocity) {
    const l10n::Strings s(english());
    const QList<NavDestination> tabs = NavDestination::primary(s);
    ASSERT_GE(tabs.size(), 3);
    // The reduced run ends at its continue with the jump checked; only the animated run goes on to
    // the turn.
    for (const bool reduced : {false, true}) {
        // The clock takes its time from this object, so nothing moves except through advance().
        // Both are declared before the window, which makes the window and its bar go first at the
        // end of each round.
        test::VirtualTime time;
        AnimationClock clock(time, time);
        ScopedAppearance appearance({.reducedMotion = reduced});
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(400, 200);
        new l10n::StringsScope(english(), &window);
        clock.attach(&window);
        auto* bar = new TGlassTabBar(tabs, tabs[0].id, s.dashboardQuickAdd(), {}, &window);
        bar->setBarRect(QRect(0, 100, 400, 64));
        window.show();
        QApplication::processEvents();

        bar->setMinimized(true);
        // The same tabs with another current id: this only sends the pill from index 0 towards
        // index 2.
        bar->setDestinations(tabs, tabs[2].id);
        if (reduced) {
            EXPECT_EQ(bar->morph(), 1);
            EXPECT_EQ(bar->pillPosition(), 2);
            continue;
        }
        time.advance(96);
        const qreal morphThen = bar->morph();
        const qreal pillThen = bar->pillPosition();
        // Makes sure that both springs are well under way at 96 ms. If either had already arrived
        // or not yet left, the checks after the turn would prove nothing about velocity.
        ASSERT_GT(morphThen, 0.1);
        ASSERT_LT(morphThen, 0.9);
        ASSERT_GT(pillThen, 0.2);
        ASSERT_LT(pillThen, 1.8);
        bar->setMinimized(false);
        bar->setDestinations(tabs, tabs[0].id);
        // One short step after the turn, both values must still be growing although their targets
        // are now 0. A spring restarted from rest would already be falling.
        time.advance(16);
        EXPECT_GT(bar->morph(), morphThen);
        EXPECT_GT(bar->pillPosition(), pillThen);
        // Five seconds is ample for the springs to come to rest. They must land on exactly 0 and
        // leave no animation running on the clock.
        time.advance(5000);
        EXPECT_EQ(bar->morph(), 0);
        EXPECT_EQ(bar->pillPosition(), 0);
        EXPECT_EQ(clock.runningCount(), 0);
    }
}

TEST(NavRail, HoverTintsOnlyUnselectedEntries) {
    // Without this the fills would still be fading when they are read.
    ScopedAppearance instant({.reducedMotion = true});
    ShellFixture f(900);
    RailItem* selected = f.shell->rail()->items()[0];
    RailItem* other = f.shell->rail()->items()[1];
    // Sent directly to the entries, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(other, &enter);
    QApplication::sendEvent(selected, &enter);
    EXPECT_TRUE(other->hovered());
    EXPECT_GT(other->background().alpha(), 0);
    EXPECT_NE(other->background(), selected->background());
    // The selected entry received the same enter event, and its fill stays the plain selection
    // colour.
    EXPECT_EQ(selected->background(), TobrixTokens::of(selected).accentSoft);
}

// An entry's fill fades from one look to the next over 150 ms on the animation clock, keeping its
// hue while it fades in from nothing; under reduced motion it changes at once.
TEST(NavRail, TheEntryFillAnimates) {
    for (const bool reduced : {false, true}) {
        test::VirtualTime time;
        AnimationClock clock(time, time);
        ScopedAppearance appearance({.reducedMotion = reduced});
        ShellFixture f(900);
        // Attached once the fixture has been built, so the clock governs the fade started by the
        // enter event below.
        clock.attach(f.window.get());
        RailItem* entry = f.shell->rail()->items()[1];
        const TobrixTokens& tokens = TobrixTokens::of(entry);
        const QColor hover = withAlphaF(tokens.text, 0.06);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(entry, &enter);
        // Both changes, to hover and to selected, have to show in full without any time passing.
        if (reduced) {
            EXPECT_EQ(entry->background(), hover);
            entry->setState(true, entry->showsLabel());
            EXPECT_EQ(entry->background(), tokens.accentSoft);
            continue;
        }
        EXPECT_EQ(entry->background().alpha(), 0);
        time.advance(75);
        // Half of the 150 ms has gone, so about half of the 0.06 opacity is expected, that is
        // 0.03.
        EXPECT_NEAR(entry->background().alphaF(), hover.alphaF() / 2, 0.01);
        // The red channel is already that of the hover colour. A plain blend from transparent
        // black would be darker halfway.
        EXPECT_NEAR(entry->background().red(), hover.red(), 1);
        time.advance(75);
        EXPECT_EQ(entry->background(), hover);

        // The pointer is still over the entry, so the fade to the selected fill has to start from
        // the hover fill and not from nothing. The label setting is passed back unchanged.
        entry->setState(true, entry->showsLabel());
        EXPECT_EQ(entry->background(), hover);
        time.advance(75);
        EXPECT_NE(entry->background(), hover);
        // Neither the old nor the new fill at 75 ms, so the change is a fade in this direction
        // too.
        EXPECT_NE(entry->background(), tokens.accentSoft);
        time.advance(75);
        EXPECT_EQ(entry->background(), tokens.accentSoft);
    }
}

// A list and a detail pane that the test can tell apart.
struct ListDetailFixture {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* list = new QWidget;
    QWidget* detail = new QWidget;
    ListDetail* view = nullptr;

    explicit ListDetailFixture(int width, bool withDetail = true) {
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(width, 600);
        // With withDetail false the view gets a null detail. The spare widget then never receives
        // a parent to delete it, so the fixture deletes it and clears the pointer.
        view = new ListDetail(list, withDetail ? detail : nullptr, nullptr, window.get());
        if (!withDetail) {
            delete detail;
            detail = nullptr;
        }
        view->setGeometry(0, 0, width, 600);
        window->show();
        QApplication::processEvents();
    }
};

TEST(ListDetail, SplitsFromExpandedWindowsOn) {
    // The split starts at exactly 840. There the list keeps 380 px, the line takes column 380, and
    // the detail gets 840 - 381 = 459 px from column 381; below that the list has the whole width.
    for (const auto& [width, split] : {std::pair{599, false}, {839, false}, {840, true}, {1200, true}}) {
        ListDetailFixture f(width);
        SCOPED_TRACE(width);
        EXPECT_EQ(f.view->showsDetailPane(), split);
        if (split) {
            EXPECT_EQ(f.list->geometry(), QRect(0, 0, 380, 600));
            EXPECT_EQ(f.view->hairlineRect(), QRect(380, 0, 1, 600));
            EXPECT_EQ(f.detail->geometry(), QRect(381, 0, width - 381, 600));
            EXPECT_TRUE(f.detail->isVisible());
        } else {
            EXPECT_EQ(f.list->geometry(), QRect(0, 0, width, 600));
            EXPECT_FALSE(f.detail->isVisible());
        }
    }
}

// The detail widget has to survive being hidden at 700 px, since the same pointer is checked again
// once the window is back at 1000.
TEST(ListDetail, DetailComesBackAfterNarrowingAndTheLineStaysWithoutOne) {
    ListDetailFixture f(1000);
    f.window->resize(700, 600);
    f.view->setGeometry(0, 0, 700, 600);
    QApplication::processEvents();
    EXPECT_FALSE(f.detail->isVisible());
    f.window->resize(1000, 600);
    f.view->setGeometry(0, 0, 1000, 600);
    QApplication::processEvents();
    EXPECT_TRUE(f.detail->isVisible());

    ListDetailFixture empty(1000, false);
    // Whether there is a pane depends on the width alone, so a missing detail still leaves its
    // space and the line.
    EXPECT_TRUE(empty.view->showsDetailPane());
    EXPECT_EQ(empty.view->hairlineRect(), QRect(380, 0, 1, 600));
    // The line is drawn although the pane beside it is empty.
    const QImage picture = empty.view->grab().toImage();
    EXPECT_NE(picture.pixelColor(380, 300), picture.pixelColor(383, 300));
    // Two points inside the pane have the same colour, so the difference found above comes from
    // the line and not from a shaded background.
    EXPECT_EQ(picture.pixelColor(383, 300), picture.pixelColor(600, 300));
}

TEST(ContentWidth, CapsAndCentresTheColumn) {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* child = new QWidget;
    auto* capped = new ContentWidth(child, ContentWidth::kMaxWidth, &window);
    window.show();
    capped->setGeometry(0, 0, 1500, 600);
    // The column is capped at 1100, and the 400 px left over are split evenly, which puts it at x
    // = 200. At 900 px the cap does not apply and the child fills the width.
    EXPECT_EQ(child->geometry(), QRect(200, 0, 1100, 600));
    capped->setGeometry(0, 0, 900, 600);
    EXPECT_EQ(child->geometry(), QRect(0, 0, 900, 600));
}

}  // namespace
}  // namespace tobrix::ui
