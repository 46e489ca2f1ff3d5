/*
 * Tests the frame around the application's areas: which destinations it offers, how choosing one
 * moves the router, and when the frame is shown, covered or removed. The fixture joins a fake
 * session, in-memory preferences and a real router, so signing out travels through the session's
 * notification to the guard and from there to the widgets. The widget tests put a router view in a
 * window, which asks a callback for the shell and places area pages in the shell's body. Pages are
 * plain scaffolds titled with their location, so no feature screens are needed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "app/src/root/app_shell.h"
#include "app/src/root/router_view.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "platform/preferences/preferences_store.h"
#include "platform/router/router.h"
#include "testing/run_task.h"
#include "ui/src/nav/glass_tab_bar.h"
#include "ui/src/nav/nav_rail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;

namespace {

// The catalogs are loaded on the first call and shared by the later ones; the shared pointer keeps
// the translator alive for the scopes that use it.
std::shared_ptr<const l10n::Translator> english() {
    static const QMap<QString, l10n::MessageCatalog> catalogs = l10n::BundledCatalogs::load();
    static const auto translator = std::make_shared<const l10n::Translator>(
        catalogs.value("en"), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// Name, role and hidden items are the parts the tests vary. The email matters too, because the
// menu shows it when the name is blank.
std::shared_ptr<const api::AuthUser> user(const QString& name, const QString& role, const QString& hidden) {
    api::AuthUser::Fields f{.id = QStringLiteral("u1"),
                            .name = name,
                            .email = QStringLiteral("dana@example.com"),
                            .image = std::nullopt,
                            .role = role,
                            .locale = QStringLiteral("en"),
                            .currencies = QStringLiteral("EUR"),
                            .theme = QStringLiteral("system"),
                            .hiddenNavItems = hidden,
                            .pdfBgKey = std::nullopt,
                            .pdfPadTop = qint64(0),
                            .pdfPadBottom = qint64(0),
                            .hasPassword = true,
                            .googleLinked = false};
    return std::make_shared<const api::AuthUser>(std::move(f));
}

// A session the tests switch by hand. The new state is stored before the listeners are told, so a
// listener that calls current(), as the fixture's guard does, already sees it. Notifying first
// would let the guard judge the old status.
class FakeSession final : public api::SessionSource {
  public:
    api::SessionState current() const override { return state_; }
    void signIn(std::shared_ptr<const api::AuthUser> user) {
        state_ = {api::SessionStatus::authed, std::move(user), false};
        notifySession(state_);
    }
    void signOut() {
        state_ = {api::SessionStatus::guest, nullptr, false};
        notifySession(state_);
    }

  private:
    api::SessionState state_;
};

// Reduces destinations to their ids in order, so that a mismatch prints as a readable list.
QStringList idsOf(const QList<ui::NavDestination>& list) {
    QStringList ids;
    for (const auto& d : list) {
        ids << d.id;
    }
    return ids;
}

TEST(AppShellConfig, FollowsTheUserAndTheOrderPreference) {
    const l10n::Strings s(english());
    struct Case {
        std::shared_ptr<const api::AuthUser> user;
        std::optional<QStringList> order;
        QStringList primary;
        QStringList secondary;
        std::optional<QString> menuName;
    };
    // The second case mixes three rules: "circle" in the stored order places friends, the hidden
    // item "notes" removes receipts, and dashboard, which the order does not mention, follows the
    // listed ones. That gives wallet, friends, dashboard. In the third, an empty order acts like
    // none, the superadmin role adds its entry, and a name of blanks gives way to the email.
    // Without a user there is still a full set of destinations, but no menu.
    const Case cases[] = {
        {nullptr, std::nullopt, {"dashboard", "friends", "wallet", "receipts"}, {"settings"}, std::nullopt},
        {user("Dana", "user", "notes"),
         QStringList{"wallet", "circle"},
         {"wallet", "friends", "dashboard"},
         {"settings"},
         QString("Dana")},
        {user("   ", "superadmin", ""),
         QStringList{},
         {"dashboard", "friends", "wallet", "receipts"},
         {"settings", "superadmin"},
         QString("dana@example.com")},
    };
    for (const Case& c : cases) {
        const ui::AdaptiveShell::Config config =
            app::appShellConfig(s, c.user.get(), c.order, false, QStringLiteral("wallet"));
        EXPECT_EQ(idsOf(config.primary), c.primary);
        EXPECT_EQ(idsOf(config.secondary), c.secondary);
        // Compared before the name is read, since the case without a user has no menu to read
        // from.
        EXPECT_EQ(config.user.has_value(), c.menuName.has_value());
        if (config.user) {
            EXPECT_EQ(config.user->name, *c.menuName);
        }
        EXPECT_EQ(config.quickAddLabel, s.dashboardQuickAdd());
        EXPECT_EQ(config.currentId, "wallet");
    }
}

// The application's router over all four areas and a few pages, signed in.
class AppShellTest : public ::testing::Test {
  protected:
    // Signs in before the router is built, because the guard reads the session as soon as it runs;
    // as a guest the router would go to /login.
    AppShellTest() {
        session.signIn(user("Dana Ray", "user", ""));
        app::AppRouter::Inputs inputs;
        inputs.guard = [this](const platform::Location& l) {
            return app::guardRedirect(false, std::nullopt, QString("user"), session.current().status,
                                      l.toString());
        };
        // Passes session changes on to the router's refresh. The subscription is returned so that
        // the router's side holds it; the state in the notification is ignored because the guard
        // reads the session itself.
        inputs.watch = [this](QObject* context, std::function<void()> refresh) {
            std::vector<platform::Subscription> subs;
            subs.push_back(
                session.sessionChanges(context, [refresh](const api::SessionState&) { refresh(); }));
            return subs;
        };
        router = std::make_unique<app::AppRouter>(
            app::buildRoutes({"login", "dashboard", "friends", "friend-detail", "group-detail", "wallet",
                              "receipts", "settings", "assistant"},
                             true),
            inputs);
    }

    platform::Router& r() { return router->router(); }

    // Stands in for the application's screens. The group page gets its back button through backTo,
    // with showBack false, and that is what the test of the parent page relies on.
    static QWidget* screen(const platform::Page& page, QWidget* parent) {
        auto* page_ =
            new ui::CollapsingScaffold({.title = page.location.toString(),
                                        .showBack = page.name == "friend-detail" || page.name == "settings",
                                        .backTo = page.name == "group-detail" ? "/friends" : QString(),
                                        .drivesTabBar = true},
                                       parent);
        return page_;
    }

    // The router's callbacks use the session through the fixture. Members are destroyed in reverse
    // order, so keeping the router last makes it go first.
    FakeSession session;
    platform::MemoryPreferencesStore prefs;
    std::unique_ptr<app::AppRouter> router;
};

TEST_F(AppShellTest, ChoosingDestinations) {
    // Sets up a page pushed over the wallet area, so that choosing friends has to both close that
    // page and change the area.
    r().go("/wallet");
    r().push("/friends/7");
    ASSERT_EQ(r().location().toString(), "/friends/7");
    // Another area: the pages over the shell close.
    app::selectDestination(r(), "friends", false);
    EXPECT_EQ(r().location().toString(), "/friends");
    // Areas count from zero in the order dashboard, friends, wallet, receipts, so friends is 1.
    EXPECT_EQ(r().state().currentBranch, 1);
    // The last argument is true where the destination chosen is already the current one.
    app::selectDestination(r(), "friends", true);
    EXPECT_EQ(r().location().toString(), "/friends");
    // A secondary destination opens over the shell; choosing it again changes nothing.
    app::selectDestination(r(), "settings", false);
    EXPECT_EQ(r().location().toString(), "/settings");
    // Settings was pushed and not gone to, so the friends area is still beneath it and the pop
    // below returns there.
    EXPECT_TRUE(r().canPop());
    app::selectDestination(r(), "settings", true);
    EXPECT_EQ(r().location().toString(), "/settings");
    r().pop();
    EXPECT_EQ(r().location().toString(), "/friends");
}

TEST_F(AppShellTest, TheShellFramesTheAreasAndPagesOverItCoverIt) {
    QWidget window;
    // Qt treats the window as shown without putting it on the screen, so isVisible() and the
    // layout work as usual.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(900, 700);
    // The scope belongs to the window, as do the view and the shell. The window is local to the
    // test, so these are destroyed before the fixture's router and session, to which they hold
    // references.
    new l10n::StringsScope(english(), &window);
    app::AppShell* shell = nullptr;
    auto* view = new app::RouterView(r(), screen, &window, [&](QWidget* parent) {
        shell = new app::AppShell({r(), session, &prefs}, parent);
        // The first part is the frame as a whole, the second the widget inside it that receives
        // the area pages.
        return app::RouterView::ShellParts{shell, shell->body()};
    });
    view->setGeometry(window.rect());
    window.show();
    r().go("/dashboard");
    QApplication::processEvents();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(view->shellFrame(), shell);
    EXPECT_TRUE(shell->isVisible());
    QWidget* dashboard = view->pageWidget(r().state().top()->key);
    EXPECT_EQ(dashboard->parentWidget(), shell->body());
    EXPECT_EQ(dashboard->geometry(), shell->body()->rect());
    // At this width the shell shows a rail of 92 pixels on the left, which leaves the body 900 -
    // 92 = 808 pixels wide at the full height.
    EXPECT_EQ(shell->body()->geometry(), QRect(92, 0, 900 - 92, 700));

    // A tap on a rail entry goes through the router.
    ui::NavRail* rail = shell->shell()->rail();
    ASSERT_NE(rail, nullptr);
    // Entry 2 is the wallet, as no order is stored yet.
    rail->items()[2]->activate();
    EXPECT_EQ(r().location().toString(), "/wallet");
    EXPECT_TRUE(rail->items()[2]->selected());
    // The dashboard's widget is hidden and not deleted when the area changes; the pointer taken
    // earlier is still used here.
    EXPECT_FALSE(dashboard->isVisible());

    // A page over the shell covers it; a dialog page does not.
    r().push("/settings");
    EXPECT_FALSE(shell->isVisible());
    r().pop();
    EXPECT_TRUE(shell->isVisible());
    r().push("/assistant");
    EXPECT_TRUE(shell->isVisible());
    r().pop();

    // The user's order is read again on every change.
    test::runTask(prefs.setStringList(ui::kNavOrderKey, {"receipts"}));
    // The order is written first and the change of area then makes the shell read it. Receipts,
    // last until now, moves to the front.
    r().switchBranch(0);
    EXPECT_EQ(rail->items().empty() ? QString() : shell->shell()->rail()->items()[0]->destination().id,
              "receipts");

    // Signing out takes the frame away.
    session.signOut();
    QApplication::processEvents();
    EXPECT_EQ(view->shellFrame(), nullptr);
}

TEST_F(AppShellTest, BackOnAPageWithNothingBeneathOpensItsParent) {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(400, 700);
    new l10n::StringsScope(english(), &window);
    auto* view = new app::RouterView(r(), screen, &window, [&](QWidget* parent) {
        auto* shell = new app::AppShell({r(), session, &prefs}, parent);
        return app::RouterView::ShellParts{shell, shell->body()};
    });
    view->setGeometry(window.rect());
    window.show();
    // Opened straight (a link): nothing to pop beneath the group's page.
    r().go("/groups/7");
    QApplication::processEvents();
    // The condition under test: with a page beneath, the back button would have something to pop
    // and the parent path would not be needed.
    ASSERT_FALSE(r().canPop());
    auto* page = qobject_cast<ui::CollapsingScaffold*>(view->pageWidget(r().state().top()->key));
    ASSERT_NE(page, nullptr);
    auto* back = page->findChild<ui::HeaderBackButton*>();
    ASSERT_NE(back, nullptr);
    // Activated as a tap would do it; with nothing to pop, the page's backTo of /friends decides.
    back->activate();
    EXPECT_EQ(r().location().toString(), "/friends");
}

TEST_F(AppShellTest, Screenshots) {
    // Each call builds a new widget tree and first returns the router to the wallet, so a picture
    // does not depend on where the one before it left off.
    const auto build = [this]() -> QWidget* {
        r().go("/wallet");
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        // Without margins the view fills the holder to its edges, as it fills the window in the
        // other tests.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new app::RouterView(r(), screen, holder, [this](QWidget* parent) {
            auto* shell = new app::AppShell({r(), session, &prefs}, parent);
            return app::RouterView::ShellParts{shell, shell->body()};
        });
        layout->addWidget(view);
        return holder;
    };
    ui::shots::renderMatrix("app", "shell", build);
}

}  // namespace
