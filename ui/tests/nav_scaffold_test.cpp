/*
 * Drives the page scaffold, its header buttons and the back, refresh, assistant and account-menu
 * behaviour with real widgets in a window that is not put on the screen. Pages find their
 * surroundings (strings, back navigator, assistant, tab bar state, screen commands) through scope
 * objects placed on an ancestor widget, so the tests create those scopes first and the page under
 * them. Refreshes are coroutines that a test holds open and releases by hand, which lets it look
 * at the state in between. Most tests show the window and process events before reading geometry.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "core/src/util/async.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "testing/run_task.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/nav/shell_buttons.h"
#include "ui/src/nav/tab_bar_visibility.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/theme/platform_appearance.h"

namespace tobrix::ui {
namespace {

// Both statics are built once and the same translator is shared by all windows, which hold it
// through the shared pointer.
std::shared_ptr<const l10n::Translator> scaffoldEnglish() {
    static const QMap<QString, l10n::MessageCatalog> catalogs = l10n::BundledCatalogs::load();
    static const auto translator = std::make_shared<const l10n::Translator>(
        catalogs.value("en"), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

std::unique_ptr<QWidget> window(int width = 400, int height = 700) {
    auto w = std::make_unique<QWidget>();
    // The window counts as shown, so visibility, layout and mouse events work, but it does not
    // appear on the display.
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->resize(width, height);
    // Owned by the window through the parent argument, so widgets placed under the window find
    // their strings for as long as it lives.
    new l10n::StringsScope(scaffoldEnglish(), w.get());
    return w;
}

// A refresh the test finishes by hand, counting how often it started.
struct ManualRefresh {
    int started = 0;
    core::Wakeup done;
    bool fail = false;

    // The returned function captures this, so the object must stay in place while a page can still
    // call it.
    std::function<QCoro::Task<>()> function() {
        return [this] { return run(); };
    }
    QCoro::Task<> run() {
        ++started;
        // The run stops here until the test notifies. The count has already gone up, and fail is
        // read only afterwards, so a failure arrives while the refresh is in progress.
        co_await done.wait();
        if (fail) {
            throw std::runtime_error("refresh failed");
        }
    }
};

TEST(PopOrGo, PopsOrFallsBackToTheParentLocation) {
    struct Case {
        bool navigator;
        bool canPop;
        QString fallback;
        BackOutcome outcome;
        QStringList calls;
    };
    const Case cases[] = {
        {true, true, QStringLiteral("/friends"), BackOutcome::popped, {"pop"}},
        {true, false, QStringLiteral("/friends"), BackOutcome::wentToFallback, {"go:/friends"}},
        {true, false, QString(), BackOutcome::nothing, {}},
        {false, true, QStringLiteral("/friends"), BackOutcome::nothing, {}},
    };
    for (const Case& c : cases) {
        QObject host;
        // The page is a child of the host that carries the navigator, so the call has to find it
        // through the parent chain. Without a navigator nothing happens, even with a fallback
        // given.
        QObject page(&host);
        QStringList calls;
        if (c.navigator) {
            new BackNavigator([&] { return c.canPop; }, [&] { calls << "pop"; },
                              [&](const QString& to) { calls << "go:" + to; }, &host);
        }
        EXPECT_EQ(popOrGo(&page, c.fallback), c.outcome);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(CollapsingScaffold, BackButtonGoesToItsParentWhenNothingIsUnderIt) {
    auto w = window();
    QStringList calls;
    // Reports that there is nothing to pop, so the click must use the page's own backTo location;
    // a pop would show up in the list as "pop".
    new BackNavigator([] { return false; }, [&] { calls << "pop"; }, [&](const QString& to) { calls << to; },
                      w.get());
    auto* page = new CollapsingScaffold({.title = "Dana", .backTo = "/friends"}, w.get());
    page->setGeometry(w->rect());
    w->show();
    ASSERT_TRUE(page->showsBack());
    auto* back = page->findChild<HeaderBackButton*>();
    EXPECT_EQ(back->accessibleName(), l10n::Strings(scaffoldEnglish()).commonBack());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({"/friends"}));
}

TEST(CollapsingScaffold, RefreshStateOfButtonAndCommand) {
    struct Case {
        bool withRefresh;
        bool loading;
        bool online;
        bool buttonEnabled;
        bool commandEnabled;
    };
    // Loading disables both ways to refresh. Being offline disables only the command: the button
    // stays enabled so that a person can still try. Without a refresh function there is no button
    // at all, and the command is off.
    const Case cases[] = {
        {true, false, true, true, true},
        {true, true, true, false, false},
        {true, false, false, true, false},
        {false, false, true, false, false},
    };
    for (const Case& c : cases) {
        auto w = window();
        ScreenCommands commands;
        new ScreenCommandScope(&commands, w.get());
        ManualRefresh refresh;
        CollapsingScaffold::Options options{.title = "Wallet", .loading = c.loading, .online = c.online};
        if (c.withRefresh) {
            options.onRefresh = refresh.function();
        }
        auto* page = new CollapsingScaffold(std::move(options), w.get());
        page->setGeometry(w->rect());
        w->show();
        QApplication::processEvents();
        QApplication::processEvents();
        SCOPED_TRACE(testing::Message() << c.withRefresh << c.loading << c.online);
        EXPECT_EQ(page->refreshButton() != nullptr, c.withRefresh);
        if (page->refreshButton()) {
            EXPECT_EQ(page->refreshButton()->pressEnabled(), c.buttonEnabled);
        }
        EXPECT_EQ(page->refreshCommandEnabled(), c.commandEnabled);
        // Asks the command registry as well as the page, since the command reaches the page
        // through the scope placed on the window.
        EXPECT_EQ(commands.canRun(ScreenCommand::refresh), c.commandEnabled);
    }
}

TEST(CollapsingScaffold, RefreshRunsOnceAtATimeAndEndsOnFailure) {
    auto w = window();
    ManualRefresh refresh;
    auto* page = new CollapsingScaffold({.title = "Wallet", .onRefresh = refresh.function()}, w.get());
    page->setGeometry(w->rect());
    w->show();
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    // No events are processed after the click: the coroutine runs straight up to its first wait,
    // so the state has changed by the time the click returns.
    EXPECT_TRUE(page->refreshing());
    EXPECT_FALSE(page->refreshButton()->isVisible());  // the spinner stands in its place
    core::spawn(page->toolbarRefresh());               // a second press while it runs
    // The second call must return without starting another run, so the count stays at 1 while the
    // first one is waiting.
    EXPECT_EQ(refresh.started, 1);
    refresh.done.notify();
    // The waiting run resumes inside the notification, so the state can be read right away.
    EXPECT_FALSE(page->refreshing());
    EXPECT_TRUE(page->refreshButton()->isVisible());

    refresh.fail = true;
    bool threw = false;
    // The exception has to pass through toolbarRefresh to its caller, and the refreshing state
    // must still be cleared on the way; otherwise the button would stay replaced by the spinner.
    core::runFor(
        page, page->toolbarRefresh(), [] {}, [&](std::exception_ptr) { threw = true; });
    EXPECT_TRUE(page->refreshing());
    refresh.done.notify();
    EXPECT_TRUE(threw);
    EXPECT_FALSE(page->refreshing());
    // One run from the click and one from this call; the refused second press adds nothing.
    EXPECT_EQ(refresh.started, 2);
}

// The app may believe it is offline while the service is back: a pressed refresh is tried at once.
TEST(CollapsingScaffold, OfflineRefreshIsTriedAtOnce) {
    auto w = window();
    ManualRefresh refresh;
    auto* page = new CollapsingScaffold({.title = "Wallet", .onRefresh = refresh.function(), .online = false},
                                        w.get());
    page->setGeometry(w->rect());
    w->show();
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(refresh.started, 1);
    EXPECT_TRUE(page->refreshing());
    refresh.done.notify();
    EXPECT_FALSE(page->refreshing());
}

TEST(CollapsingScaffold, HeaderPartsTakeRoomOnlyWhenTheyHaveContent) {
    auto w = window(900);
    auto* bare = new CollapsingScaffold({.title = "Profile"}, w.get());
    EXPECT_FALSE(bare->actions()->hasContent());
    EXPECT_TRUE(bare->actions()->isHidden());

    // No assistant scope: no assistant button and no room for it.
    auto* noScope = new CollapsingScaffold({.title = "Dana", .showAssistant = true}, w.get());
    EXPECT_FALSE(noScope->actions()->hasContent());
    EXPECT_EQ(noScope->actions()->assistantButton()->sizeHint(), QSize(0, 0));

    auto* scope = new AssistantScope(false, {}, w.get());
    std::optional<AssistantContext> opened;
    auto* withScope = new CollapsingScaffold(
        {.title = "Dana", .showAssistant = true, .assistantContext = AssistantContext{"friend", "7", "Dana"}},
        w.get());
    EXPECT_FALSE(withScope->actions()->hasContent());
    // Changes the scope after the page was built, so the button has to react to the change and not
    // just read the scope once.
    scope->setAvailable(true);
    EXPECT_EQ(withScope->actions()->assistantButton()->sizeHint(), QSize(44, 44));
    // Removed before the next scope is made, so that the window does not carry two of them at the
    // same time.
    delete scope;
    auto* open = new AssistantScope(
        true, [&](const std::optional<AssistantContext>& c) { opened = c; }, w.get());
    auto* page = new CollapsingScaffold(
        {.title = "Dana", .showAssistant = true, .assistantContext = AssistantContext{"friend", "7", "Dana"}},
        w.get());
    page->setGeometry(w->rect());
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(page->actions()->hasContent());
    QTest::mouseClick(page->actions()->assistantButton(), Qt::LeftButton);
    ASSERT_TRUE(opened.has_value());
    // The third field differs on purpose: two contexts are equal when the first two fields match,
    // whatever the name says.
    EXPECT_EQ(*opened, (AssistantContext{"friend", "7", "another name"}));
    (void)open;

    auto* footer = new AppButton(
        QStringLiteral("Add a transaction to this wallet, with a long label"), [] {}, AppButton::Options{});
    // Makes the width check below mean something: the button has to want more than 260 before a
    // limit of 260 can be seen to work.
    ASSERT_GT(footer->sizeHint().width(), 260);
    auto* withFooter = new CollapsingScaffold({.title = "Wallet", .footer = footer}, w.get());
    withFooter->setGeometry(w->rect());
    withFooter->show();
    QApplication::processEvents();
    EXPECT_LE(withFooter->footer()->width(), 260);
    EXPECT_GT(withFooter->footer()->width(), 0);
}

TEST(CollapsingScaffold, OnlyPagesWithoutBackDriveTheTabBar) {
    auto w = window(400, 600);
    TabBarVisibility visibility;
    auto* host = new QWidget(w.get());
    host->setGeometry(w->rect());
    new TabBarVisibilityScope(&visibility, host);
    // Returns a new block per call because a widget can have only one parent. At 2000 px it is far
    // taller than the 600 px window, so the page has a scroll range of more than one viewport.
    const auto tall = [] {
        auto* block = new QWidget;
        block->setMinimumHeight(2000);
        return block;
    };
    auto* detail = new CollapsingScaffold(
        {.title = "Dana", .children = {tall()}, .showBack = true, .drivesTabBar = true}, host);
    // The option asks for it, but a page with a back button does not get to fold the bar.
    EXPECT_FALSE(detail->drivesTabBar());
    auto* page =
        new CollapsingScaffold({.title = "Wallet", .children = {tall()}, .drivesTabBar = true}, host);
    page->setGeometry(host->rect());
    w->show();
    QApplication::processEvents();
    ASSERT_TRUE(page->drivesTabBar());
    // The scroll bar limits values to its range, which exists only after layout, so events must
    // have been processed by now. 40 is past the 24 needed to fold.
    page->scrollArea()->verticalScrollBar()->setValue(40);
    EXPECT_TRUE(visibility.minimized());
    page->scrollArea()->verticalScrollBar()->setValue(0);
    EXPECT_FALSE(visibility.minimized());
}

TEST(CollapsingScaffold, BottomRoomAndContentWidthFollowTheWindowClass) {
    for (const auto& [width, room, capped] :
         {std::tuple{400, 128, false}, {700, 32, false}, {1500, 32, true}}) {
        auto w = window(width);
        auto* page = new CollapsingScaffold({.title = "Wallet"}, w.get());
        page->setGeometry(w->rect());
        w->show();
        QApplication::processEvents();
        EXPECT_EQ(page->bottomSpace(), room) << width;
        // The header fills the window until the content limit applies: 1500 is held to 1100, while
        // 400 and 700 are used in full.
        EXPECT_EQ(page->header()->width(), capped ? 1100 : width) << width;
    }
}

TEST(UserMenuButton, NamesAndMenu) {
    const std::pair<QString, QString> names[] = {{"Dana Ray", "Dana Ray"},
                                                 {"  Dana  ", "Dana"},
                                                 {"   ", "?"},
                                                 {"", "?"},
                                                 {"dana@example.com", "dana@example.com"}};
    for (const auto& [name, shown] : names) {
        // The name is trimmed first, and one that is then empty is shown as a question mark, so
        // the button is never blank for these inputs.
        EXPECT_EQ(UserMenuButton::displayText(name), shown) << name.toStdString();
    }
    auto w = window(900);
    QStringList calls;
    auto* button = new UserMenuButton(
        QStringLiteral("  "), [&] { calls << "settings"; }, [&] { calls << "profile"; },
        [&] { calls << "logout"; }, w.get());
    w->show();
    const l10n::Strings s(scaffoldEnglish());
    EXPECT_EQ(button->accessibleName(), s.navAccountMenu() + QStringLiteral(": ?"));
    EXPECT_FALSE(button->showsName());
    QTest::mouseClick(button, Qt::LeftButton);
    auto* menu = w->findChild<AnchoredMenu*>();
    ASSERT_NE(menu, nullptr);
    // Stops the test on a wrong count, because the lines below index the items directly.
    ASSERT_EQ(menu->items().size(), 3u);
    EXPECT_EQ(menu->items()[0]->action().label, s.navSettings());
    EXPECT_EQ(menu->items()[1]->action().label, s.profileTitle());
    EXPECT_EQ(menu->items()[2]->action().label, s.authLogout());
    EXPECT_FALSE(menu->items()[1]->action().destructive);
    EXPECT_TRUE(menu->items()[2]->action().destructive);
    QTest::mouseClick(menu->items()[2], Qt::LeftButton);
    // The chosen action may run after the click has returned, so the test waits for it before
    // comparing.
    EXPECT_TRUE(test::waitUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(calls, QStringList({"logout"}));
}

TEST(AssistantButton, TwinkleStopsUnderReducedMotion) {
    // Sets plain values first, so that the settings of the machine running the test do not decide
    // whether the twinkle starts.
    PlatformAppearance::instance().setOverride(PlatformAppearance::Values{});
    auto w = window();
    new AssistantScope(true, {}, w.get());
    auto* button = new AssistantButton(std::nullopt, w.get());
    EXPECT_TRUE(button->twinklePending());
    PlatformAppearance::instance().setOverride(PlatformAppearance::Values{.reducedMotion = true});
    EXPECT_FALSE(button->twinklePending());
    EXPECT_EQ(button->twinkleValue(), 0);
    // The appearance object is shared by the whole process; a leftover override would carry
    // reduced motion into later tests.
    PlatformAppearance::instance().setOverride(std::nullopt);
}

}  // namespace
}  // namespace tobrix::ui
