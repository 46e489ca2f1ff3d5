// What the running program must place for its screens: the scopes, inputs and host signals that
// the screens look up, seen through the assembled app as a user starts it (see docs/architecture.md,
// "What the app places").

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "app/src/desktop/app_command.h"
#include "app/src/desktop/command_host.h"
#include "app/src/desktop/deep_links.h"
#include "app/src/desktop/single_instance.h"
#include "app/src/root/root_view.h"
#include "app/src/routes/route_table.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/offline/public/offline.h"
#include "features/superadmin/src/ui/superadmin_screen.h"
#include "host/src/linux/linux_host_platform.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/toolkit/toolkit_localizations.h"
#include "platform/files/private_folder.h"
#include "platform/router/router.h"
#include "platform/securestore/secure_storage.h"
#include "testing/journeys/journey_runner.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/glass/glass_surface.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/nav/glass_tab_bar.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/modal_layer.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/date_picker.h"
#include "ui/src/theme/theme_preference.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/ui_providers.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// The tab bar shows at this width, as on a narrow window.
const QSize kNarrow(420, 820);

// One journey with its server and the demo user's password. A test may open several app instances
// from it, and they all talk to this one server. The tests reach each instance through its window
// and container, so the instances run inside the test process and share its environment variables.
struct Demo {
    JourneyRunner journey;
    QString password;

    explicit Demo(const QString& name) : journey(name) {
        journey.startServer({QStringLiteral("--demo")});
        password = journey.demoPassword();
    }

    // The checks are EXPECT because GoogleTest's ASSERT macros need a function that returns void.
    // After a failed sign-in the instance is still returned and the test goes on, so what follows
    // can fail as a result of it.
    AppInstance& signedIn(const QString& name, QSize size = QSize(1280, 800)) {
        AppInstance& me = journey.open(name, size);
        EXPECT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
        EXPECT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        return me;
    }
};

// Counts the paints a widget receives.
class PaintCounter final : public QObject {
  public:
    // The counter is a child of the widget it watches, so it is deleted with that widget and
    // callers create it with a plain new.
    explicit PaintCounter(QWidget* watched) : QObject(watched) { watched->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        // False lets the event go on to the widget. Returning true would swallow it, and the
        // widget would stop painting while it is being counted.
        return false;
    }
};

platform::Router& routerOf(AppInstance& me) {
    return me.container().read(app::routerProvider)->router();
}

// The host is a child of the window, and the result is null if there is none. Callers use the
// pointer without a check, so call this after signedIn has returned.
app::DesktopCommandHost* commandsOf(AppInstance& me) {
    return me.window().findChild<app::DesktopCommandHost*>();
}

// The sheet or dialog on top of the window, once one opened.
ui::ModalLayer* topModal(AppInstance& me) {
    // Stays null when no layer shows up within kSeen, so callers assert on the result before they
    // use it.
    ui::ModalLayer* top = nullptr;
    test::waitUntil(
        [&] {
            // The loop does not stop at the first match, so the last visible layer in
            // findChildren's order wins. Qt keeps sibling widgets in stacking order, which makes
            // the last of several siblings the topmost one.
            for (ui::ModalLayer* layer : me.window().findChildren<ui::ModalLayer*>()) {
                if (layer->isVisible()) {
                    top = layer;
                }
            }
            return top != nullptr;
        },
        kSeen);
    return top;
}

// Closes every open sheet or dialog by Escape, as the user would.
void closeModals(AppInstance& me) {
    // The bound keeps a layer that ignores Escape from holding the test forever. With one sheet
    // open, the first round closes it and the second finds none and returns.
    for (int i = 0; i < 4; ++i) {
        ui::ModalLayer* top = nullptr;
        for (ui::ModalLayer* layer : me.window().findChildren<ui::ModalLayer*>()) {
            if (layer->isVisible()) {
                top = layer;
            }
        }
        if (!top) {
            return;
        }
        QTest::keyClick(top, Qt::Key_Escape);
        // A closing layer may be deleted during the wait, so it is held by a QPointer that then
        // turns null. Waiting until it is gone or hidden keeps the next round from picking the
        // same layer again.
        test::waitUntil([top = QPointer<ui::ModalLayer>(top)] { return !top || !top->isVisible(); }, kSeen);
    }
}

}  // namespace

TEST(WiringJourney, ReduceTransparencyFromTheHostAndTheSwitchMakesTheGlassSolid) {
    Demo demo(QStringLiteral("wiring-transparency"));
    ASSERT_FALSE(demo.password.isEmpty());

    demo.journey.step(QStringLiteral("the desktop asks for it"), [&] {
        // The variable must be set before the instance opens, since it stands for what the desktop
        // says at start-up.
        qputenv(host::kReduceTransparencyVariable, "1");
        AppInstance& me = demo.signedIn(QStringLiteral("asked"), kNarrow);
        // Environment variables belong to the whole process. Left set, this one would also reach
        // the second instance below, which has to start with the shader material. The first
        // instance must by now have taken the request over, as its material is checked after the
        // variable is gone.
        qunsetenv(host::kReduceTransparencyVariable);
        auto* capsule = me.waitFor<ui::GlassSurface>(QStringLiteral("tabs-capsule"));
        ASSERT_NE(capsule, nullptr);
        EXPECT_EQ(capsule->material(), ui::GlassMaterial::reduced);
    });

    demo.journey.step(QStringLiteral("the Settings switch turns it on and off"), [&] {
        AppInstance& me = demo.signedIn(QStringLiteral("switch"), kNarrow);
        auto* capsule = me.waitFor<ui::GlassSurface>(QStringLiteral("tabs-capsule"));
        ASSERT_NE(capsule, nullptr);
        EXPECT_EQ(capsule->material(), ui::GlassMaterial::shader);
        auto* controller = me.container().read(ui::reduceTransparencyProvider).get();
        auto* paints = new PaintCounter(capsule);
        // The glass starts as shader, so true and then false each change the material: shader to
        // reduced, then reduced to shader. Without a real change there would be no reason to
        // expect a new paint.
        for (const bool on : {true, false}) {
            // Read before the switch is sent, so that a paint arriving while the flag is still
            // awaited counts too.
            const int before = paints->count;
            core::spawn(controller->setUser(on), QStringLiteral("switch"));
            ASSERT_TRUE(test::waitUntil([&] { return controller->userFlag() == on; }, kSeen));
            // Checked without a wait: once the flag has changed, the material must already match
            // it. The paint may come later.
            EXPECT_EQ(capsule->material(), on ? ui::GlassMaterial::reduced : ui::GlassMaterial::shader);
            // The shown glass paints again with the new material.
            EXPECT_TRUE(test::waitUntil([&] { return paints->count > before; }, kSeen)) << on;
        }
    });
}

TEST(WiringJourney, ScreensAndSheetsReachTheSignedInUsersDraftStore) {
    Demo demo(QStringLiteral("wiring-drafts"));
    AppInstance& me = demo.signedIn(QStringLiteral("drafts"));
    demo.journey.step(QStringLiteral("the store reaches the page and a sheet"), [&] {
        // The shared pointer keeps the store alive for the comparisons below. They compare
        // addresses, so the page and the sheet must reach this very object and not another store
        // with the same content.
        const std::shared_ptr<ui::FormDraftStore> store =
            me.container().read(offline::formDraftStoreProvider)->current().value();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(ui::FormDraftScope::of(me.screen(QStringLiteral("dashboard"))), store);
        // A sheet is a layer of its own, apart from the dashboard page, so the scope being found
        // from the page does not prove that it is found from here.
        commandsOf(me)->run(app::AppCommand::newExpense);
        ui::ModalLayer* sheet = topModal(me);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(ui::FormDraftScope::of(sheet), store);
        closeModals(me);
    });
}

TEST(WiringJourney, TheWindowTitleFollowsTheSection) {
    Demo demo(QStringLiteral("wiring-title"));
    AppInstance& me = demo.signedIn(QStringLiteral("title"));
    demo.journey.step(QStringLiteral("each section names the window"), [&] {
        // The words are read from the window's own scope, so the expected titles are in whatever
        // language the window shows.
        const l10n::Strings s = l10n::StringsScope::of(&me.window());
        const QString app = s.commonAppName();
        const struct {
            const char* path;
            QString section;
        } cases[] = {
            {"/settings", s.navSettings()}, {"/wallet", s.navWallet()}, {"/dashboard", s.navDashboard()}};
        // The window starts on the dashboard, so that section comes last. If it came first, its
        // title could match before any navigation had worked.
        for (const auto& c : cases) {
            routerOf(me).go(QString::fromLatin1(c.path));
            // A title is the section, a middle dot and the app name. For "/wallet" that is
            // navWallet(), then the dot with a space on either side, then commonAppName().
            const QString wanted = c.section + QStringLiteral(" \u00B7 ") + app;
            EXPECT_TRUE(test::waitUntil([&] { return me.window().windowTitle() == wanted; }, kSeen))
                << c.path << ": " << me.window().windowTitle().toStdString();
        }
    });
}

TEST(WiringJourney, ARefusedSignInIsNamedToTheUser) {
    Demo demo(QStringLiteral("wiring-keyring"));
    // Opened without signing in, because the keychain has to be failing before the sign-in tries
    // to store anything.
    AppInstance& me = demo.journey.open(QStringLiteral("locked"));
    demo.journey.step(QStringLiteral("the keyring refuses the sign-in and the user is told"), [&] {
        me.keychain().setFailing(true);
        // The sign-in itself must still succeed. What fails is keeping it, and that is what the
        // toast has to say.
        ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), demo.password));
        auto* toasts = me.container().read(offline::toastControllerProvider).get();
        const QString told = l10n::StringsScope::of(&me.window()).authSignInNotKept();
        // There may be no toast yet, so current() is tested before its text is read. Comparing the
        // text keeps some other toast from passing for this one.
        EXPECT_TRUE(
            test::waitUntil([&] { return toasts->current() && toasts->current()->text == told; }, kSeen));
        // Nothing was kept anywhere else.
        EXPECT_TRUE(me.keychain().items().isEmpty());
    });
    demo.journey.step(QStringLiteral("a keyring that answers says nothing"), [&] {
        // A second instance, because the keychain of the first one has been told to fail.
        AppInstance& other = demo.journey.open(QStringLiteral("open"));
        ASSERT_TRUE(other.signIn(QStringLiteral("demo@tobrix.test"), demo.password));
        auto* toasts = other.container().read(offline::toastControllerProvider).get();
        const QString told = l10n::StringsScope::of(&other.window()).authSignInNotKept();
        // The absence of a message cannot be waited for, so a wrong one gets half a second to
        // appear. No toast at all, or a toast with another text, passes the check below.
        QTest::qWait(500);
        EXPECT_FALSE(toasts->current() && toasts->current()->text == told);
    });
}

TEST(WiringJourney, SheetsAndDialogsFollowTheDarkTheme) {
    Demo demo(QStringLiteral("wiring-dark"));
    AppInstance& me = demo.signedIn(QStringLiteral("dark"));
    auto* theme = me.container().read(ui::themePreferenceProvider).get();
    // The change runs as a coroutine, so the test waits until the dashboard's tokens are dark
    // before it opens a sheet. Otherwise a light sheet could just mean that the theme had not
    // changed yet.
    core::spawn(theme->set(ui::ThemePreference::dark), QStringLiteral("dark"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return ui::TobrixTokens::of(me.screen(QStringLiteral("dashboard"))).isDark(); }, kSeen));
    const struct {
        const char* name;
        app::AppCommand command;
    } sheets[] = {{"new expense target", app::AppCommand::newExpense},
                  {"keyboard shortcuts", app::AppCommand::shortcutsHelp},
                  {"join with a code", app::AppCommand::joinWithCode}};
    // Each sheet is closed before the next one opens, so topModal cannot return the previous one.
    // A failed ASSERT leaves just the lambda of its own step, not the loop.
    for (const auto& sheet : sheets) {
        demo.journey.step(QString::fromLatin1(sheet.name), [&] {
            commandsOf(me)->run(sheet.command);
            ui::ModalLayer* layer = topModal(me);
            ASSERT_NE(layer, nullptr);
            EXPECT_TRUE(ui::TobrixTokens::of(layer).isDark());
            // Tokens and the Qt palette are separate sources of colour, and a layer could follow
            // one but not the other. Lightness runs from 0 to 255, so a value below 96 means a
            // dark background.
            EXPECT_LT(layer->palette().color(QPalette::Window).lightness(), 96);
            closeModals(me);
        });
    }
}

TEST(WiringJourney, TheDatePickerSpeaksALanguageOnlyTheServiceKnows) {
    Demo demo(QStringLiteral("wiring-new-language"));
    // The service adds Klingon, which Qt does not know; its catalog brings no toolkit texts, so
    // they come from the English catalog the service sends along.
    const QString folder = demo.journey.server().dataDir() + QStringLiteral("/catalogs");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* code : {"en", "de", "ar", "ckb"}) {
        // QFile::copy does not overwrite and returns false if the target exists, so this also
        // requires that the folder does not hold these catalogs yet.
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/l10n/messages/%1.json").arg(QLatin1String(code)),
                                folder + QStringLiteral("/%1.json").arg(QLatin1String(code))));
    }
    QFile english(QStringLiteral(":/l10n/messages/en.json"));
    ASSERT_TRUE(english.open(QIODevice::ReadOnly));
    QJsonObject klingon = QJsonDocument::fromJson(english.readAll()).object();
    // Without this section the new catalog has no toolkit texts of its own, which forces the
    // fallback that the date picker is checked for below.
    klingon.remove(QStringLiteral("l10n"));
    // toObject returns a copy, so changing it does not touch the catalog. The changed section has
    // to be inserted again two lines further down.
    QJsonObject common = klingon.value(QStringLiteral("common")).toObject();
    common.insert(QStringLiteral("appName"), QStringLiteral("Tobrix yIqaw"));
    klingon.insert(QStringLiteral("common"), common);
    QFile added(folder + QStringLiteral("/tlh.json"));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.write(QJsonDocument(klingon).toJson());
    // Closing flushes the buffered text to disk, so the service finds the whole catalog when it
    // reads the file.
    added.close();

    AppInstance& me = demo.signedIn(QStringLiteral("klingon"));
    demo.journey.step(QStringLiteral("switch to the added language"), [&] {
        auto localisation = me.container().read(l10n::l10nProvider);
        core::spawn(localisation->refresh(), QStringLiteral("catalogs"));
        // The locale can be set once the refreshed snapshot offers it. The snapshot may still be
        // null at first, so it is tested before it is asked.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return localisation->snapshot() && localisation->snapshot()->offers(QStringLiteral("tlh"));
            },
            kSeen));
        bool switched = false;
        // The controller and the flag are passed as arguments, not captured. Captures live in the
        // lambda object, a temporary that is gone once this statement ends, while arguments are
        // kept in the coroutine's own frame and survive its suspensions.
        core::spawn(
            [](std::shared_ptr<l10n::L10nController> c, bool* done) -> QCoro::Task<> {
                *done = co_await c->setLocale(QStringLiteral("tlh"));
            }(localisation, &switched),
            QStringLiteral("switch"));
        ASSERT_TRUE(test::waitUntil([&] { return switched; }, kSeen));
    });
    demo.journey.step(QStringLiteral("the date picker's texts are words"), [&] {
        QWidget* screen = me.screen(QStringLiteral("dashboard"));
        ASSERT_NE(screen, nullptr);
        // Spawned and not awaited, so that the test can go on and look at the picker while it is
        // open. The context is an argument for the same reason as in the locale switch above.
        core::spawn(
            [](QWidget* context) -> QCoro::Task<> {
                co_await ui::showDatePicker(context, {.initial = QDate(2026, 3, 14)});
            }(screen),
            QStringLiteral("date picker"));
        ui::DatePickerPanel* panel = me.waitFor<ui::DatePickerPanel>(QStringLiteral("datePicker"));
        ASSERT_NE(panel, nullptr);
        const auto texts = ui::toolkitLocalizationsOf(panel);
        // The language in force is the added one although the labels below are English. This shows
        // that single texts fall back, not that the whole app went back to English.
        EXPECT_EQ(l10n::StringsScope::translatorOf(panel)->code(), QStringLiteral("tlh"));
        EXPECT_EQ(texts->labels().l10nOkButtonLabel(), QStringLiteral("OK"));
        EXPECT_EQ(texts->labels().l10nDatePickerHelpText(), QStringLiteral("Select date"));
        // Nothing on the sheet shows a key.
        QWidget* sheet = panel->window();
        // Climbs from the panel to its last ancestor below the main window, so that the search
        // covers the whole sheet with its titles and buttons. If the panel sits in a window of its
        // own, the climb ends at that window.
        for (QWidget* w = panel; w && w != &me.window(); w = w->parentWidget()) {
            sheet = w;
        }
        for (QWidget* widget : sheet->findChildren<QWidget*>()) {
            // The accessible name and the visible text are joined, so one check covers both what
            // is read out and what is shown.
            QString shown = widget->accessibleName();
            if (auto* label = qobject_cast<ui::TextLabel*>(widget)) {
                shown += label->text();
            }
            EXPECT_FALSE(shown.contains(QStringLiteral("l10n."))) << shown.toStdString();
        }
        closeModals(me);
    });
}

TEST(WiringJourney, EscapeAsksTheAssistantAboutOpenDrafts) {
    Demo demo(QStringLiteral("wiring-escape"));
    AppInstance& me = demo.signedIn(QStringLiteral("escape"));
    const auto escape = [&] {
        // Focus belongs to the whole application and may be nowhere or in another window. The key
        // then goes to this instance's window, so that it still reaches the right one.
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused && focused->window() == &me.window() ? focused : &me.window(),
                        Qt::Key_Escape);
    };
    // Escape first leaves a text field, then goes back: each press is sent once the one before has
    // been handled (the field has lost the focus), never on a guess of how long that takes.
    const auto inTextField = [] {
        QWidget* focused = QApplication::focusWidget();
        // Matching by class name also accepts subclasses, so the app's own fields count if they
        // derive from one of these Qt classes.
        return focused != nullptr && (focused->inherits("QLineEdit") || focused->inherits("QTextEdit") ||
                                      focused->inherits("QPlainTextEdit"));
    };
    const auto escapeUntilAsked = [&] {
        // These presses serve to leave the text field; the one after the loop is the one that goes
        // back. With the input focused, the first press clears the focus, the loop ends and the
        // next press brings the question: two in all. With no field focused the loop does not run
        // and one press is enough.
        for (int i = 0; i < 3 && inTextField(); ++i) {
            escape();
            test::waitUntil([&] { return !inTextField(); }, kSeen);
        }
        escape();
        return me.waitFor(QStringLiteral("confirmAccept")) != nullptr;
    };
    demo.journey.step(QStringLiteral("a draft is open in the assistant"), [&] {
        commandsOf(me)->run(app::AppCommand::assistant);
        ASSERT_TRUE(me.click(QStringLiteral("assistant-consent-accept")));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("assistant")));
        QWidget* input = me.waitFor(QStringLiteral("assistant-input"));
        ASSERT_NE(input, nullptr);
        AppInstance::type(input, QStringLiteral("I paid 24 euros for lunch with Bo"));
        ASSERT_TRUE(me.click(QStringLiteral("assistant-send")));
        auto* chat = me.container().read(assistant::assistantChatProvider).get();
        // Sending the message has to leave an open draft first. Without one, Escape would have
        // nothing to ask about in the steps below.
        ASSERT_TRUE(test::waitUntil([&] { return chat->current().hasOpenDrafts(); }, kSeen));
    });
    demo.journey.step(QStringLiteral("Escape asks; keeping the drafts stays"), [&] {
        ASSERT_TRUE(escapeUntilAsked());
        EXPECT_NE(me.screen(QStringLiteral("assistant")), nullptr);
        ASSERT_TRUE(me.click(QStringLiteral("confirmCancel")));
        // The question has gone (its fade ended) before the next Escape may ask again.
        ASSERT_TRUE(
            test::waitUntil([&] { return me.find(QStringLiteral("confirmAccept")) == nullptr; }, kSeen));
        EXPECT_NE(me.screen(QStringLiteral("assistant")), nullptr);
    });
    demo.journey.step(QStringLiteral("Escape asks; discarding closes the assistant"), [&] {
        ASSERT_TRUE(escapeUntilAsked());
        ASSERT_TRUE(me.click(QStringLiteral("confirmAccept")));
        EXPECT_TRUE(
            test::waitUntil([&] { return me.screen(QStringLiteral("assistant")) == nullptr; }, kSeen));
    });
}

TEST(WiringJourney, WithReducedMotionTheTabBarCrossFades) {
    // Set before the instance opens, so that the whole run of the app is under reduced motion.
    qputenv("TOBRIX_REDUCED_MOTION", "1");
    Demo demo(QStringLiteral("wiring-reduced-motion"));
    AppInstance& me = demo.signedIn(QStringLiteral("still"), kNarrow);
    demo.journey.step(QStringLiteral("scrolling down swaps the capsule for the disc by a fade"), [&] {
        auto* bar = me.waitFor<ui::TGlassTabBar>(QStringLiteral("glassTabBar"));
        ASSERT_NE(bar, nullptr);
        QScrollBar* scroll = nullptr;
        test::waitUntil(
            [&] {
                for (auto* area :
                     me.screen(QStringLiteral("dashboard"))->findChildren<QAbstractScrollArea*>()) {
                    // A page can hold several scroll areas. One with a range above 200 is taken,
                    // so that scrolling it is far enough to minimise the bar.
                    if (area->isVisible() && area->verticalScrollBar()->maximum() > 200) {
                        scroll = area->verticalScrollBar();
                    }
                }
                return scroll != nullptr;
            },
            kSeen);
        ASSERT_NE(scroll, nullptr) << "the dashboard does not scroll";
        // Looked at right after the scroll that swaps them: a busy machine may take longer than the
        // whole fade to come back from a wait, and the fade is gone when it ends.
        for (int step = 1; step <= 10; ++step) {
            // Multiplying before dividing keeps the integer steps even and ends exactly on the
            // maximum: a range of 500 gives 50, 100 and so on up to 500.
            scroll->setValue(scroll->maximum() * step / 10);
            if (bar->minimized()) {
                break;
            }
            // Reached as long as the bar has not swapped. It gives the app time to handle one
            // scroll step before the next.
            QTest::qWait(30);
        }
        ASSERT_TRUE(bar->minimized());
        // The swap is not a morph: the shape is the disc at once, with the capsule fading out over it.
        EXPECT_EQ(bar->morph(), 1.0);
        // The fading widget exists just for the length of the fade, so finding it here means that
        // the fade is under way. The last check of this step waits for it to be gone.
        QWidget* fade = bar->findChild<QWidget*>(QStringLiteral("tabs-crossfade"));
        ASSERT_NE(fade, nullptr);
        EXPECT_TRUE(fade->isVisible());
        // It fades over the cross-fade's time, read from its animation rather than the clock.
        auto* fading = fade->findChild<QVariantAnimation*>();
        ASSERT_NE(fading, nullptr);
        EXPECT_EQ(fading->duration(), ui::TGlassTabBar::kCrossFadeMs);
        EXPECT_EQ(fading->state(), QAbstractAnimation::Running);
        EXPECT_TRUE(test::waitUntil(
            [&] { return bar->findChild<QWidget*>(QStringLiteral("tabs-crossfade")) == nullptr; }, kSeen));
    });
    // Later tests in this process would otherwise run with reduced motion as well. A failed ASSERT
    // above leaves just the step's lambda, so this line is still reached.
    qunsetenv("TOBRIX_REDUCED_MOTION");
}

TEST(WiringJourney, AdministrationKeepsItsListWhileAUserIsPicked) {
    // Uses the runner directly, as this test signs in as the administrator and not as the demo
    // user.
    JourneyRunner journey(QStringLiteral("wiring-admin"));
    test::ServerProcess& server = journey.startServer({QStringLiteral("--demo")});
    static const QRegularExpression kAdmin(QStringLiteral("admin sign-in: admin@tobrix.test / (\\S+)"));
    // The group takes the run of non-space characters after the slash. If the server's start
    // output has no such line, captured(1) is empty and the next check stops the test.
    const QString password = kAdmin.match(server.startOutput()).captured(1);
    ASSERT_FALSE(password.isEmpty());
    // The demo's administration seed holds enough people that the list scrolls and pages.
    AppInstance& me = journey.open(QStringLiteral("admin"), QSize(1600, 900));
    // Declared outside the steps because the second one uses it too. That step checks it again,
    // since a failed ASSERT in the first step ends just that step's lambda.
    superadmin::SuperadminScreen* screen = nullptr;
    journey.step(QStringLiteral("the pane asks for a pick"), [&] {
        ASSERT_TRUE(me.signIn(QStringLiteral("admin@tobrix.test"), password));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        ASSERT_TRUE(me.click(QStringLiteral("rail.superadmin")));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("superadmin")));
        screen = qobject_cast<superadmin::SuperadminScreen*>(me.screen(QStringLiteral("superadmin")));
        ASSERT_NE(screen, nullptr);
        // The controller may not be there yet when the screen appears, so it is tested first. At
        // least 20 users make the list long enough to scroll.
        ASSERT_TRUE(test::waitUntil(
            [&] { return screen->feedController() && screen->feedController()->feed().users.size() >= 20; },
            kSeen));
        QWidget* placeholder = me.waitFor(QStringLiteral("admin-select-placeholder"));
        ASSERT_NE(placeholder, nullptr);
        const QString hint = l10n::StringsScope::of(screen).superadminSelectHint();
        // The hint is where the window shows it, at the top of the pane beside the first rows, not
        // far down a pane as tall as the list.
        QWidget* host = me.find(QStringLiteral("admin-pane-host"));
        ASSERT_NE(host, nullptr);
        // isVisible is also true for a widget scrolled out of sight, so the rectangle must lie
        // fully inside the window too. In this 900 high window, a label at y 1200 fails that even
        // though Qt calls it visible. The last condition wants it within the top 200 pixels of the
        // pane's host.
        const auto inView = [&](QWidget* widget) {
            const QRect shown(widget->mapTo(&me.window(), QPoint(0, 0)), widget->size());
            return widget->isVisible() && widget->height() > 0 && me.window().rect().contains(shown) &&
                   widget->mapTo(host, QPoint(0, 0)).y() < 200;
        };
        bool said = false;
        for (auto* label : placeholder->findChildren<ui::TextLabel*>()) {
            said = said || (label->text() == hint && inView(label));
        }
        EXPECT_TRUE(said) << "the placeholder does not show its hint";
    });
    journey.step(QStringLiteral("picking a user lower down keeps the list where it is"), [&] {
        ASSERT_NE(screen, nullptr);
        QScrollBar* scroll = screen->scaffold()->scrollArea()->verticalScrollBar();
        ASSERT_TRUE(test::waitUntil([&] { return scroll->maximum() > 300; }, kSeen)) << scroll->maximum();
        // Halfway down, a list that jumps to either end after the pick is bound to change the
        // value, which a list already at its top would not show.
        scroll->setValue(scroll->maximum() / 2);
        // Scrolling may load the next page: the list then grows, which is not the pick's doing.
        QTest::qWait(300);
        ASSERT_TRUE(test::waitUntil([&] { return !screen->feedController()->feed().loadingMore; }, kSeen));
        // Gives newly loaded rows time to be laid out, so that the position stored below does not
        // shift by itself.
        QTest::qWait(300);
        // Scrolled down the list, the pane's hint is still in view.
        QWidget* placeholder = me.find(QStringLiteral("admin-select-placeholder"));
        ASSERT_NE(placeholder, nullptr);
        // Just the top 80 pixels are checked, so a placeholder taller than the window can still
        // pass.
        const QRect hintShown(placeholder->mapTo(&me.window(), QPoint(0, 0)),
                              QSize(placeholder->width(), 80));
        EXPECT_TRUE(me.window().rect().contains(hintShown)) << "the pane's hint scrolled away with the list";
        const int before = scroll->value();
        const auto& users = screen->feedController()->feed().users;
        // Takes the user in the middle, index 20 of 40 for example, to fit the half-way scroll
        // position.
        const QString id = users[users.size() / 2].id();
        // The rows of a page that arrived a moment ago may still be on their way to the screen.
        QPointer<QWidget> row = me.waitFor(QStringLiteral("admin-user-") + id);
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(me.click(QStringLiteral("admin-info-") + id));
        QWidget* pane = me.waitFor(QStringLiteral("admin-pane-") + id);
        ASSERT_NE(pane, nullptr);
        // A rebuild or a jump may follow a moment after the pane appears, so it gets time to
        // happen before the checks.
        QTest::qWait(200);
        EXPECT_FALSE(row.isNull()) << "the list was built again";
        EXPECT_EQ(scroll->value(), before);
        // The pane shows beside the rows in view.
        const QRect paneShown(pane->mapTo(&me.window(), QPoint(0, 0)), QSize(pane->width(), 40));
        EXPECT_TRUE(me.window().rect().contains(paneShown));
    });
}

TEST(WiringJourney, ASecondLaunchLeavesTheRunningProgramsFilesAlone) {
    // The shipped program is started a second time, as a person would, with this test as the
    // program that runs already: same user folders, the program's names.
    QTemporaryDir home;
    // The cache folder is shared by this process and both launches, while the runtime folder
    // differs between the launches. The temporary home is declared first, so it is removed last,
    // after everything below that uses it has been destroyed.
    const QString cache = home.filePath(QStringLiteral("cache"));
    const QString runtime = home.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // A runtime folder must be open to its owner alone; Qt checks the permissions of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CACHE_HOME", cache.toUtf8());
    const QString appName = QCoreApplication::applicationName();
    const QString orgName = QCoreApplication::organizationName();
    // Qt builds the cache path from the organisation and application names. With the shipped
    // program's names this process gets the same folder as the program it launches, which is the
    // folder at stake here.
    QCoreApplication::setApplicationName(QStringLiteral("Tobrix Wallet"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tobrix"));
    Demo demo(QStringLiteral("wiring-second-launch"));

    app::IncomingLinks links;
    // The same file name in the runtime folder that the second step waits for in the other one. A
    // launch given this folder finds the test listening there.
    app::SingleInstance running(runtime + QStringLiteral("/tobrix-wallet.link"), links);
    QString prepared;
    demo.journey.step(QStringLiteral("the running program prepares a file to open elsewhere"), [&] {
        ASSERT_TRUE(running.listen());
        AppInstance& me = demo.signedIn(QStringLiteral("first"));
        prepared = me.container()
                       .read(platform::privateFolderProvider)
                       ->write(QStringLiteral("receipt.jpg"), "jpeg");
        ASSERT_TRUE(QFile::exists(prepared));
    });
    // Starts the shipped program with the shared cache and the runtime folder it is given, which
    // alone decides whether it can find the running one. Data and config go to the temporary home,
    // which keeps the launches out of the user's own folders.
    const auto launch = [&](const QString& runtimeDir) {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TOBRIX_SERVICE_ORIGIN"), demo.journey.server().origin());
        // Without this address the program is not pointed at the desktop's session bus, so the
        // runtime folder stays the thing that differs between the two launches.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(QStringLiteral(TOBRIX_WALLET_BIN), {});
        return program;
    };
    demo.journey.step(
        QStringLiteral("a launch that finds the program hands over, exits and leaves the file"), [&] {
            bool activated = false;
            QObject::connect(&links, &app::IncomingLinks::activationRequested, [&] { activated = true; });
            auto second = launch(runtime);
            ASSERT_TRUE(second->waitForStarted());
            // QProcess::waitForFinished would block this thread, but this process also plays the
            // running program and has to handle events to answer the launch. Hence the state is
            // polled.
            EXPECT_TRUE(test::waitUntil([&] { return second->state() == QProcess::NotRunning; }, kSeen));
            EXPECT_EQ(second->exitCode(), 0);
            EXPECT_TRUE(test::waitUntil([&] { return activated; }, kSeen));
            EXPECT_TRUE(QFile::exists(prepared));
        });
    demo.journey.step(
        QStringLiteral("a launch that cannot reach it runs beside it and leaves the file"), [&] {
            // Another runtime folder (another session's): no hand-over, a program of its own.
            const QString elsewhere = home.filePath(QStringLiteral("run2"));
            QDir().mkpath(elsewhere);
            QFile::setPermissions(elsewhere,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            auto second = launch(elsewhere);
            ASSERT_TRUE(second->waitForStarted());
            // Its start-up has cleared up once it answers launches in its runtime folder.
            const QString socket = elsewhere + QStringLiteral("/tobrix-wallet.link");
            // Ends on either outcome, the socket appearing or the prepared file vanishing. The
            // result is not used, as the check below decides.
            test::waitUntil([&] { return QFile::exists(socket) || !QFile::exists(prepared); }, kSeen);
            // Leaves time for a clean-up that comes slightly after the socket, so that a late
            // deletion is still caught.
            QTest::qWait(500);
            EXPECT_TRUE(QFile::exists(prepared)) << "the second program emptied the first one's folder";
            second->terminate();
            // The program gets five seconds to end by itself and is then killed, so that it does
            // not outlive the test.
            if (!second->waitForFinished(5000)) {
                second->kill();
                second->waitForFinished(5000);
            }
        });
    // The names and the cache variable are global to the process, so they are put back for the
    // tests that follow.
    QCoreApplication::setApplicationName(appName);
    QCoreApplication::setOrganizationName(orgName);
    qunsetenv("XDG_CACHE_HOME");
}

TEST(WiringJourney, ScreensRegisterTheirCommandsWhereTheKeysFindThem) {
    Demo demo(QStringLiteral("wiring-screen-commands"));
    AppInstance& me = demo.signedIn(QStringLiteral("commands"));
    demo.journey.step(QStringLiteral("the receipts page offers pasting an image"), [&] {
        // The command must be off on the dashboard. Otherwise finding it enabled later would not
        // prove that the receipts page registered it.
        EXPECT_FALSE(commandsOf(me)->isEnabled(app::AppCommand::pasteImage));
        routerOf(me).go(QStringLiteral("/receipts"));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("receipts")));
        // The registration may come a moment after the screen is shown, so the state is waited
        // for.
        EXPECT_TRUE(
            test::waitUntil([&] { return commandsOf(me)->isEnabled(app::AppCommand::pasteImage); }, kSeen));
    });
}
