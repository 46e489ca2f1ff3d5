/*
 * Exercises the top of the window without a server or real waiting: how long the splash covers the
 * app, what the title shows, how a theme switch fades and how modal pages open and close. The
 * fixture joins a fake session to the application's own router. Setting a session status notifies
 * the router's watch, which refreshes it so that the guard is asked again with the new status. The
 * views follow the router, so tests mostly drive them by navigating, by setting the session or by
 * advancing the virtual clock. The picture test at the end only renders and has no expectations of
 * its own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <tuple>

#include "api/src/session_source.h"
#include "app/src/root/root_view.h"
#include "app/src/root/router_view.h"
#include "app/src/root/splash_gate.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "l10n/src/catalog/translator.h"
#include "platform/router/router.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/preference_store.h"
#include "ui/src/theme/theme_preference.h"
#include "ui/src/widgets/splash.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;

namespace {

class FakeSession final : public api::SessionSource {
  public:
    api::SessionState current() const override { return state_; }
    // The state is stored before anyone is told, because the fixture's guard reads current() again
    // during the notification instead of using the state passed along.
    void set(api::SessionStatus status) {
        state_.status = status;
        notifySession(state_);
    }

  private:
    api::SessionState state_;
};

// Records each change the gate reports as elapsed time plus flags, then compares the whole list,
// so a missing, extra or misordered report fails as well as a wrong time.
TEST(SplashGateTest, TheSplashStaysAtLeast620MsAndUntilTheSessionIsKnownThenFades280Ms) {
    struct Row {
        qint64 knownAtMs;
        qint64 exitStartsMs;
    };
    // The rows put the known session before, exactly at and after the 620 ms minimum. A session
    // known at 100 waits and exits at 620; one known at 2000 exits at 2000 and is gone at 2280.
    for (const Row row : {Row{100, 620}, Row{620, 620}, Row{2000, 2000}}) {
        test::VirtualTime time;
        const qint64 start = time.nowMs();
        app::SplashGate gate(time, true);
        QStringList seen;
        auto note = [&] {
            seen.append(QString("%1:%2%3%4")
                            .arg(time.nowMs() - start)
                            .arg(gate.showsApp() ? "app" : "-")
                            .arg(gate.exiting() ? ",exit" : "")
                            .arg(gate.gone() ? ",gone" : ""));
        };
        QObject::connect(&gate, &app::SplashGate::changed, note);
        // The clock moves first and the session becomes known afterwards. In the 620 row the
        // minimum therefore runs out while still loading, which is why that row expects "620:-"
        // and then "620:app,exit" at the same moment, and takes the else branch below.
        time.advance(row.knownAtMs);
        gate.setLoading(false);
        // Far beyond the latest expected report (2280 ms in the last row), so a stray later change
        // would be recorded too.
        time.advance(5000);
        QStringList expected;
        if (row.knownAtMs < 620) {
            expected = {QString("%1:app").arg(row.knownAtMs), "620:app,exit", "900:app,exit,gone"};
        } else {
            // The minimum had passed (or passes at that very moment): the exit starts with the session.
            expected = {"620:-", QString("%1:app,exit").arg(row.knownAtMs),
                        QString("%1:app,exit,gone").arg(row.exitStartsMs + 280)};
        }
        EXPECT_EQ(seen, expected) << row.knownAtMs;
    }
}

// A router over the application's guard with a few stand-in screens, and a root view over it.
class RootViewTest : public ::testing::Test {
  protected:
    RootViewTest() {
        app::AppRouter::Inputs inputs;
        // The status is read from the session on every call, not captured once, so a refresh after
        // set() can lead to another redirect.
        inputs.guard = [this](const platform::Location& l) {
            return app::guardRedirect(false, std::nullopt, QString("user"), session.current().status,
                                      l.toString());
        };
        // Ties the session to the router: each session change calls refresh. Without this
        // subscription a new status would not move the location until the next navigation.
        inputs.watch = [this](QObject* context, std::function<void()> refresh) {
            std::vector<platform::Subscription> subs;
            subs.push_back(
                session.sessionChanges(context, [refresh](const api::SessionState&) { refresh(); }));
            return subs;
        };
        std::vector<platform::RouteDef> routes =
            app::buildRoutes({"login", "dashboard", "friends", "settings"}, true);
        // The modal tests need a page of the adaptive kind, which is opened as a dialog or a full
        // page depending on width, so one is added to the application's own routes.
        routes.push_back({"/assistant", "assistant", platform::PageKind::adaptiveModal, {}, false, {}});
        router = std::make_unique<app::AppRouter>(std::move(routes), inputs);
    }

    // Stands in for every real screen: a label with the page's location, enough to tell pages
    // apart in a picture. Plain text keeps a location from being read as markup.
    static QWidget* screen(const platform::Page& page, QWidget* parent) {
        auto* w = new QWidget(parent);
        auto* layout = new QVBoxLayout(w);
        auto* label = new QLabel(page.location.toString(), w);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        return w;
    }

    // Members are destroyed in reverse order, so the router goes first, while the session its
    // guard and watch refer to still exists.
    test::VirtualTime time;
    FakeSession session;
    std::unique_ptr<app::AppRouter> router;
};

// Follows one start: nothing but the splash while the session is unknown, then the app built
// beneath it, then the splash gone. The title changes along with the location.
TEST_F(RootViewTest, TheAppIsBuiltUnderTheSplashAndTheTitleFollowsTheLocation) {
    QMainWindow window;
    auto translator =
        std::make_shared<const l10n::Translator>(l10n::MessageCatalog({{"common.appName", "Tobrix Wallet"},
                                                                       {"nav.dashboard", "Dashboard"},
                                                                       {"nav.settings", "Settings"}}),
                                                 std::nullopt, false, "en");
    QStringList resumed;
    app::RootView::Inputs inputs{session, router->router(), time};
    inputs.translator = [translator] { return translator; };
    inputs.onResumed = {[&] { resumed.append("session"); }, [&] { resumed.append("sync"); }};
    auto* root = new app::RootView(std::move(inputs));
    window.setCentralWidget(root);
    EXPECT_EQ(window.windowTitle(), "Tobrix Wallet");
    EXPECT_EQ(root->routerView(), nullptr);
    ASSERT_NE(root->splash(), nullptr);

    time.advance(100);
    // Setting the status works through the watch and guard before it returns, so the router view,
    // location and title can be checked on the next lines without processing events.
    session.set(api::SessionStatus::authed);
    ASSERT_NE(root->routerView(), nullptr);
    EXPECT_EQ(router->router().location().toString(), "/dashboard");
    EXPECT_EQ(window.windowTitle(), "Dashboard · Tobrix Wallet");
    EXPECT_FALSE(root->splash()->exiting());
    // 100 + 520 reaches the 620 ms minimum, where the exit begins; the 280 ms after that bring the
    // clock to 900, when the splash must have been removed.
    time.advance(520);
    EXPECT_TRUE(root->splash()->exiting());
    time.advance(280);
    EXPECT_EQ(root->splash(), nullptr);

    router->router().push("/settings");
    EXPECT_EQ(window.windowTitle(), "Settings · Tobrix Wallet");
    root->relayResume();
    // The hooks must run in the order they were listed, session before sync.
    EXPECT_EQ(resumed, (QStringList{"session", "sync"}));
}

// Switching between light and dark fades the window's former look out over 200 ms, linearly, on
// the animation clock; under reduced motion the new look is there at once.
TEST_F(RootViewTest, ASwitchOfThemeCrossFadesTheWindow) {
    for (const bool reduced : {false, true}) {
        ui::ScopedAppearance appearance({.reducedMotion = reduced});
        ui::MemoryPreferenceStore store;
        // The preference is in the store before the controller is built, so the window starts
        // light whatever the platform's own appearance is.
        store.put(ui::kThemePreferenceKey, QStringLiteral("light"));
        ui::ThemePreferenceController theme(store);
        QMainWindow window;
        // Qt treats the window as shown, with layout and painting, but puts nothing on the
        // desktop.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(400, 300);
        ui::AnimationClock clock(time, time);
        clock.attach(&window);
        app::RootView::Inputs inputs{session, router->router(), time};
        inputs.theme = &theme;
        window.setCentralWidget(new app::RootView(std::move(inputs)));
        window.show();
        QApplication::processEvents();
        // The overlay is looked up afresh each time, as a direct child of the window, because it
        // comes and goes during the test.
        const auto fade = [&] {
            return window.findChild<QWidget*>(QStringLiteral("themeCrossFade"), Qt::FindDirectChildrenOnly);
        };
        // Grabs the window with its children, so a fading overlay is blended into the pixel just
        // as a person would see it.
        const auto corner = [&] { return QColor(window.grab().toImage().pixel(3, 3)); };
        const QColor light = corner();
        EXPECT_EQ(fade(), nullptr);

        test::runTask(theme.set(ui::ThemePreference::dark));
        if (reduced) {
            EXPECT_EQ(fade(), nullptr);
            continue;
        }
        ASSERT_NE(fade(), nullptr);
        // No time has passed since the switch, so the overlay must still be fully opaque and hide
        // the new theme completely.
        EXPECT_EQ(corner(), light);
        time.advance(96);
        const QColor midway = corner();
        time.advance(200);
        QApplication::processEvents();
        // Outside a running event loop processEvents leaves objects marked with deleteLater alive,
        // so their deletion is delivered explicitly before looking for the overlay again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(fade(), nullptr);
        const QColor dark = corner();
        // If both themes had the same corner colour, the blend check below would pass without
        // proving anything.
        ASSERT_NE(dark, light);
        // Linear: at 96 of 200 ms the old look is still 52 % opaque.
        for (const auto& [mid, from, to] : {std::tuple{midway.red(), light.red(), dark.red()},
                                            std::tuple{midway.green(), light.green(), dark.green()},
                                            std::tuple{midway.blue(), light.blue(), dark.blue()}}) {
            // For a channel going from 240 to 20 this expects 20 + 220 * 0.52, about 134. The
            // tolerance of 3 allows for rounding in the blend.
            EXPECT_NEAR(mid, to + (from - to) * 0.52, 3);
        }
    }
}

TEST_F(RootViewTest, AModalIsADialogFrom600PxAndAPageBelowAndKeepsItsKind) {
    session.set(api::SessionStatus::authed);
    for (const auto& [width, dialog] : {std::pair{600, true}, std::pair{599, false}}) {
        // Also clears away the modal left on the stack by the previous width, so each round opens
        // it anew.
        router->router().go("/dashboard");
        app::RouterView view(router->router(), screen);
        view.resize(width, 700);
        router->router().push("/assistant");
        const quint64 key = router->router().state().top()->key;
        EXPECT_EQ(view.isDialog(key), dialog) << width;
        // The kind is settled when the page opens. A page opened at 599 must stay a page even at
        // 1200, or resizing would turn it into a dialog under the user's hands.
        view.resize(1200, 700);
        EXPECT_EQ(view.isDialog(key), dialog) << width;
        // The page beneath stays visible behind a dialog.
        const quint64 below = router->router().state().branches[0].back().key;
        // The view itself is never shown here, so isVisible() would be false throughout;
        // isVisibleTo asks whether the page would show if the view did.
        EXPECT_EQ(view.pageWidget(below)->isVisibleTo(&view), dialog) << width;
    }
}

TEST_F(RootViewTest, ATapOnTheBarrierClosesTheDialogUnlessItsPageRefuses) {
    session.set(api::SessionStatus::authed);
    router->router().go("/dashboard");
    app::RouterView view(router->router(), screen);
    view.resize(900, 700);
    view.show();
    router->router().push("/assistant");
    const quint64 key = router->router().state().top()->key;
    ASSERT_TRUE(view.isDialog(key));
    bool allow = false;
    int asked = 0;
    // The guard hangs on the dialog page's widget and answers from allow, which the test flips
    // between the two clicks; asked proves that the refusal came from the guard and not from a
    // missed click.
    new ui::PopGuard(
        [&] {
            ++asked;
            return allow;
        },
        view.pageWidget(key));
    QWidget* frame = view.findChild<QWidget*>("dialogFrame");
    ASSERT_NE(frame, nullptr);
    // A point near the frame's corner lies on the barrier, outside the centred dialog.
    QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(router->router().location().path, "/assistant");
    allow = true;
    QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(router->router().location().path, "/dashboard");
}

// Replacing changes the address but not the page's identity: the key stays, and so does the widget
// with whatever state it holds. This lets a screen drop a flag such as "?new=group" without being
// rebuilt.
TEST_F(RootViewTest, ReplacingTheLocationKeepsThePageWidget) {
    session.set(api::SessionStatus::authed);
    app::RouterView view(router->router(), screen);
    router->router().go("/friends?new=group");
    const quint64 key = router->router().state().top()->key;
    QWidget* widget = view.pageWidget(key);
    router->router().replaceCurrent("/friends");
    EXPECT_EQ(view.pageWidget(key), widget);
    EXPECT_EQ(router->router().state().top()->key, key);
}

// Pictures: the splash in the middle of its exit, a modal as dialog and as page, the frame in Arabic.
TEST_F(RootViewTest, Screenshots) {
    session.set(api::SessionStatus::authed);
    // Builds a fresh splash on its own clock, runs it for 1500 ms and stops 100 ms into the exit.
    // The clock is attached to the host before the splash is created inside it.
    auto splashMidFade = [this]() -> QWidget* {
        auto* host = new QWidget;
        auto clock = new ui::AnimationClock(time, time, host);
        clock->attach(host);
        auto* splash = new ui::TobrixSplash(host);
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(splash);
        time.advance(1500);
        splash->setExiting(true);
        time.advance(100);
        return host;
    };
    ui::shots::ShotOptions still;
    // The picture shows a state halfway through an animation, so motion has to stay on.
    still.reducedMotion = false;
    for (const auto& size : ui::shots::standardSizes()) {
        for (const auto theme : {ui::shots::ShotTheme::light, ui::shots::ShotTheme::dark}) {
            still.size = size;
            still.theme = theme;
            ui::shots::renderShot(splashMidFade(), "app", "splash-mid-fade", still);
        }
    }
    ui::shots::renderMatrix("app", "splash", [] { return new ui::TobrixSplash; });

    // Renders the modal over the friends page in two languages and two themes, with a new view for
    // each of the four pictures.
    auto modalOver = [this](const QString& name, QSize size) {
        router->router().go("/friends");
        router->router().push("/assistant");
        ui::shots::ShotOptions options;
        options.size = {name, size};
        for (const QString& language : {QString("en"), QString("ar")}) {
            for (const auto theme : {ui::shots::ShotTheme::light, ui::shots::ShotTheme::dark}) {
                options.language = language;
                options.theme = theme;
                auto* view = new app::RouterView(router->router(), screen);
                view->resize(size);
                // The view decides the kind when the page opens: open it again at this size.
                router->router().pop();
                router->router().push("/assistant");
                ui::shots::renderShot(view, "app", "modal", options);
            }
        }
    };
    // The two widths lie on either side of the limit: 600 still gives a dialog, 599 a full page.
    modalOver("dialog-600", {600, 800});
    modalOver("page-599", {599, 800});
}

}  // namespace
