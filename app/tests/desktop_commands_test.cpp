/*
 * Checks the desktop commands from the key press to their effect. The plain tests pin the tables:
 * labels, key bindings, modifier matching, menu layouts and the groups of the shortcuts sheet. The
 * fixture then puts a command host over a real router, a session that can be switched, a registry
 * of screen handlers and a popup counter, and records what ran in one list. Focus, popup counts
 * and menu choices take effect through the event loop, so the tests let pending events run before
 * they look.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "app/src/desktop/app_command.h"
#include "app/src/desktop/command_host.h"
#include "app/src/desktop/command_menus.h"
#include "app/src/desktop/shortcuts_help.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "platform/router/router.h"
#include "testing/run_task.h"
#include "ui/src/input/screen_commands.h"

using namespace tobrix;
using app::AppCommand;
using app::KeyPlatform;

namespace {

std::shared_ptr<const l10n::Translator> commandsEnglish() {
    // Both statics are built on the first call and then shared by the tests, so the catalogs are
    // loaded once.
    static const QMap<QString, l10n::MessageCatalog> catalogs = l10n::BundledCatalogs::load();
    static const auto translator = std::make_shared<const l10n::Translator>(
        catalogs.value("en"), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// Only the hidden areas vary between tests. They are given as a comma-separated list such as
// "wallet,receipts".
std::shared_ptr<const api::AuthUser> commandsUser(const QString& hidden) {
    api::AuthUser::Fields f{.id = QStringLiteral("u1"),
                            .name = QStringLiteral("Dana Ray"),
                            .email = QStringLiteral("dana@example.com"),
                            .image = std::nullopt,
                            .role = QStringLiteral("user"),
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

// A session the test switches by hand. The state is stored before listeners are told, so one that
// calls current() from its notification already reads the new state.
class CommandsSession final : public api::SessionSource {
  public:
    api::SessionState current() const override { return state_; }
    // May be called while signed in: it replaces the user, which is how a test hides areas in the
    // middle of a run.
    void signIn(const QString& hidden = {}) {
        state_ = {api::SessionStatus::authed, commandsUser(hidden), false};
        notifySession(state_);
    }
    void signOut() {
        state_ = {api::SessionStatus::guest, nullptr, false};
        notifySession(state_);
    }

  private:
    api::SessionState state_;
};

void settleCommands() {
    // Several passes, because handling one event may queue another that needs its own turn.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

TEST(ShortcutLabel, NamesKeysInAFixedOrder) {
    app::KeyCombo escape;
    escape.key = Qt::Key_Escape;
    // Holds the command modifier and Control together. On macOS these are two keys,
    // "Ctrl+Cmd+Tab"; elsewhere both are Ctrl, which the label names only once.
    app::KeyCombo ctrlOnMac = app::cmd(Qt::Key_Tab);
    ctrlOnMac.control = true;
    // The second argument of cmd() adds Alt, the third Shift. On macOS the command key comes last,
    // as in "Shift+Cmd+N"; elsewhere Ctrl comes first, as in "Ctrl+Shift+N".
    struct Case {
        app::KeyCombo keys;
        const char* mac;
        const char* other;
    } cases[] = {
        {escape, "Esc", "Esc"},
        {app::cmd(Qt::Key_BracketLeft), "Cmd+[", "Ctrl+["},
        {app::cmd(Qt::Key_N, true), "Opt+Cmd+N", "Ctrl+Alt+N"},
        {app::cmd(Qt::Key_N, false, true), "Shift+Cmd+N", "Ctrl+Shift+N"},
        {app::cmd(Qt::Key_Slash), "Cmd+/", "Ctrl+/"},
        {app::cmd(Qt::Key_Comma), "Cmd+,", "Ctrl+,"},
        {app::cmd(Qt::Key_1), "Cmd+1", "Ctrl+1"},
        {app::cmd(Qt::Key_Delete), "Cmd+Del", "Ctrl+Del"},
        {app::cmd(Qt::Key_Return), "Cmd+Enter", "Ctrl+Enter"},
        {ctrlOnMac, "Ctrl+Cmd+Tab", "Ctrl+Tab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::shortcutLabel(c.keys, KeyPlatform::mac), QString::fromUtf8(c.mac));
        EXPECT_EQ(app::shortcutLabel(c.keys, KeyPlatform::other), QString::fromUtf8(c.other));
    }
}

TEST(CommandBindings, BindEveryShortcutButTheAssistantsAndPasteLast) {
    QStringList got;
    for (const app::KeyBinding& b : app::commandBindings()) {
        // The command is written as its enum value, so the list pins the order of the bindings and
        // the numbering together: "Cmd+N=0" binds command 0.
        got << app::shortcutLabel(b.keys, KeyPlatform::mac) + "=" + QString::number(int(b.command));
    }
    // Command 14 stands here twice, for Esc and for Cmd+[, while 12, 16 and 17 have no binding.
    const QStringList expected = {"Cmd+N=0",  "Shift+Cmd+N=1", "Opt+Cmd+N=2", "Cmd+J=3", "Cmd+P=4",
                                  "Cmd+,=5",  "Cmd+1=6",       "Cmd+2=7",     "Cmd+3=8", "Cmd+4=9",
                                  "Cmd+R=10", "Cmd+F=11",      "Cmd+B=13",    "Esc=14",  "Cmd+[=14",
                                  "Cmd+/=15", "Cmd+V=18"};
    EXPECT_EQ(got, expected);
    // The menus and the sheet still show the assistant's keys; back shows its alternate.
    EXPECT_EQ(app::shortcutLabel(*app::AppCommandInfo::shortcut(AppCommand::assistant), KeyPlatform::mac),
              "Cmd+K");
    // A menu has room for one combination and shows Cmd+[ for back, while commandKeysText gives
    // both of its bindings.
    EXPECT_EQ(app::shortcutLabel(*app::AppCommandInfo::menuKeys(AppCommand::back), KeyPlatform::mac),
              "Cmd+[");
    EXPECT_EQ(app::commandKeysText(AppCommand::back, KeyPlatform::mac), QString::fromUtf8("Esc  ·  Cmd+["));
}

TEST(KeyMatching, ReadsTheCommandModifierOfThePlatform) {
    // Modifiers have to match exactly, so Ctrl+Shift+N does not trigger a plain Ctrl+N. The keypad
    // flag is the exception: Ctrl+1 counts from either block of digits.
    struct Case {
        app::KeyCombo combo;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        KeyPlatform platform;
        bool matches;
    } cases[] = {
        {app::cmd(Qt::Key_N), Qt::Key_N, Qt::ControlModifier, KeyPlatform::other, true},
        {app::cmd(Qt::Key_N), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, KeyPlatform::other, false},
        {app::cmd(Qt::Key_N, false, true), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier,
         KeyPlatform::other, true},
        {app::cmd(Qt::Key_N, true), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, KeyPlatform::other,
         true},
        // The Super key is not the command modifier off macOS.
        {app::cmd(Qt::Key_N), Qt::Key_N, Qt::MetaModifier, KeyPlatform::other, false},
        // On macOS Qt reports Command as Control and Control as Meta.
        {app::cmd(Qt::Key_N), Qt::Key_N, Qt::ControlModifier, KeyPlatform::mac, true},
        {app::cmd(Qt::Key_N), Qt::Key_N, Qt::MetaModifier, KeyPlatform::mac, false},
        {app::cmd(Qt::Key_1), Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier, KeyPlatform::other, true},
        {app::cmd(Qt::Key_N), Qt::Key_M, Qt::ControlModifier, KeyPlatform::other, false},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.mods);
        // The platform is passed in rather than detected, so the macOS rows give the same result
        // on another system.
        EXPECT_EQ(app::keyMatches(c.combo, event, c.platform), c.matches)
            << app::shortcutLabel(c.combo, c.platform).toStdString() << " mods " << int(c.mods);
    }
}

TEST(PopupTracker, ClampsAndPublishesOneTurnLater) {
    app::PopupTracker tracker;
    // Removals with nothing open must leave the count at 0. Were it to go down to -3, the next
    // popup would not be noticed.
    tracker.didRemove(true);
    tracker.didPop(true);
    tracker.didRemove(true);
    EXPECT_EQ(tracker.count(), 0);
    tracker.didPush(true);
    // The argument says whether the route is a popup. An ordinary page leaves the count at 1.
    tracker.didPush(false);
    EXPECT_EQ(tracker.count(), 1);
    EXPECT_EQ(tracker.open(), 0);  // not yet published
    settleCommands();
    EXPECT_EQ(tracker.open(), 1);
    // A page takes the place of a popup, so the count falls from 1 to 0.
    tracker.didReplace(false, true);
    settleCommands();
    EXPECT_EQ(tracker.open(), 0);
}

TEST(SidebarCollapsed, TogglesAndTells) {
    app::SidebarCollapsed sidebar;
    int told = 0;
    QObject::connect(&sidebar, &app::SidebarCollapsed::changed, [&](bool) { ++told; });
    EXPECT_FALSE(sidebar.value());
    // toggle() returns the new value, and `changed` is emitted once for each call.
    EXPECT_TRUE(sidebar.toggle());
    EXPECT_FALSE(sidebar.toggle());
    EXPECT_EQ(told, 2);
}

// A window with a text field and a button over the application's router, signed in.
class CommandHostTest : public ::testing::Test {
  protected:
    CommandHostTest() {
        // Signed in before the first navigation, because the guard reads the session's status
        // whenever it is asked.
        session.signIn();
        app::AppRouter::Inputs inputs;
        inputs.guard = [this](const platform::Location& l) {
            return app::guardRedirect(false, std::nullopt, QString("user"), session.current().status,
                                      l.toString());
        };
        // Nothing is watched, so a session change alone does not make this router check its
        // location again.
        inputs.watch = [](QObject*, std::function<void()>) { return std::vector<platform::Subscription>{}; };
        router = std::make_unique<app::AppRouter>(
            app::buildRoutes(
                {"login", "dashboard", "friends", "friend-detail", "wallet", "receipts", "settings"}, true),
            inputs);
        r().go("/dashboard");
        new l10n::StringsScope(commandsEnglish(), &window);
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        // The button stands for any place that does not take text, the field for one that does.
        // Both belong to the window, which deletes them.
        button = new QWidget(&window);
        button->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(field);
        layout->addWidget(button);
        window.resize(800, 600);
        window.show();
        // Keyboard focus counts only in the active window, so the window is activated before the
        // button gets the focus.
        window.activateWindow();
        button->setFocus();
        settleCommands();
    }

    // Points the host at the fixture's own objects and lets the callbacks write to `ran`.
    // newExpense is left unset here; a test that needs it adds its own before making the host.
    app::DesktopCommandServices services() {
        app::DesktopCommandServices s;
        s.session = &session;
        s.popups = &popups;
        s.commands = &registry;
        s.router = &r();
        s.sidebar = &sidebar;
        s.navContext = [this] { return &window; };
        s.assistant = [this] { ran << "assistant"; };
        s.shortcutsHelp = [this](QWidget*) { ran << "shortcuts"; };
        // Records which page was asked for, so the help command shows up as "web:contact".
        s.openWeb = [this](const QString& page) { ran << "web:" + page; };
        return s;
    }

    app::DesktopCommandHost& makeHost(app::DesktopCommandServices s) {
        // Fixed to the non-macOS keys, so the Ctrl combinations sent by the tests do not depend on
        // the machine they run on.
        host = std::make_unique<app::DesktopCommandHost>(std::move(s), &window, KeyPlatform::other);
        return *host;
    }

    // Registers a handler as a visible screen would. The entry is complete, enabled and active
    // before it is added, and running it appends `name` to `ran`. The caller keeps the returned
    // entry for as long as it wants the offer to last.
    std::shared_ptr<ui::ScreenCommandEntry> offer(ui::ScreenCommand command, QString name) {
        auto entry = std::make_shared<ui::ScreenCommandEntry>();
        entry->command = command;
        entry->handler = [this, name] { ran << name; };
        entry->enabled = true;
        entry->active = true;
        registry.add(entry);
        return entry;
    }

    platform::Router& r() { return router->router(); }

    CommandsSession session;
    std::unique_ptr<app::AppRouter> router;
    ui::ScreenCommands registry;
    app::PopupTracker popups;
    app::SidebarCollapsed sidebar;
    QWidget window;
    QLineEdit* field = nullptr;
    QWidget* button = nullptr;
    QStringList ran;
    // Declared last and so destroyed first, while the router, session, registry and window it
    // points to still exist.
    std::unique_ptr<app::DesktopCommandHost> host;
};

TEST_F(CommandHostTest, EnabledFollowsSessionPopupsTabsHandlersAndFocus) {
    auto s = services();
    s.newExpense = [this](QWidget*) { ran << "newExpense"; };
    app::DesktopCommandHost& h = makeHost(std::move(s));
    const QVector<AppCommand> all = app::allAppCommands();
    // Pins the number of commands, so a new one has to be given its place in the expectations
    // below.
    ASSERT_EQ(all.size(), 19);

    // Signed in, on a section's root, no handlers, no text focus.
    const QSet<AppCommand> offNow = {AppCommand::newReceipt, AppCommand::joinWithCode, AppCommand::exportPdf,
                                     AppCommand::refresh,    AppCommand::search,       AppCommand::back,
                                     AppCommand::pasteImage};
    for (AppCommand c : all) {
        EXPECT_EQ(h.isEnabled(c), !offNow.contains(c)) << int(c);
    }

    // Handlers make the screen commands available; text focus takes paste away and gives back.
    auto refresh = offer(ui::ScreenCommand::refresh, "refresh");
    auto paste = offer(ui::ScreenCommand::pasteImage, "paste");
    EXPECT_TRUE(h.isEnabled(AppCommand::refresh));
    EXPECT_TRUE(h.isEnabled(AppCommand::pasteImage));
    field->setFocus();
    EXPECT_FALSE(h.isEnabled(AppCommand::pasteImage));
    // Back is available in a text field even on a section's root, because its first effect there
    // is to leave the field.
    EXPECT_TRUE(h.isEnabled(AppCommand::back));
    button->setFocus();

    // A popup turns everything off once its count is published, and back on after it closed.
    popups.didPush(true);
    EXPECT_TRUE(h.isEnabled(AppCommand::newExpense));  // judged by the count before the popup
    settleCommands();
    for (AppCommand c : all) {
        EXPECT_FALSE(h.isEnabled(c)) << int(c);
    }
    popups.didPop(true);
    settleCommands();
    EXPECT_TRUE(h.isEnabled(AppCommand::newExpense));

    // A hidden area's command is off; the dashboard can never be hidden.
    session.signIn("wallet,receipts");
    // Hiding an area turns off the command that opens it and leaves the others as they were.
    EXPECT_FALSE(h.isEnabled(AppCommand::wallet));
    EXPECT_FALSE(h.isEnabled(AppCommand::receipts));
    EXPECT_TRUE(h.isEnabled(AppCommand::friends));
    EXPECT_TRUE(h.isEnabled(AppCommand::dashboard));

    // Signed out, nothing runs, help and privacy included.
    session.signOut();
    for (AppCommand c : all) {
        EXPECT_FALSE(h.isEnabled(c)) << int(c);
    }
}

TEST_F(CommandHostTest, RunNavigatesAndHandsOverToTheScreens) {
    app::DesktopCommandHost& h = makeHost(services());
    h.run(AppCommand::newWalletEntry);  // no wallet screen offers it: the wallet opens
    EXPECT_EQ(r().location().path, "/wallet");
    auto entry = offer(ui::ScreenCommand::newWalletEntry, "walletEntry");
    // Leaves the wallet first, so the test can tell the two outcomes apart: with a handler on
    // offer the command runs it and the location stays at /dashboard.
    r().go("/dashboard");
    h.run(AppCommand::newWalletEntry);
    EXPECT_EQ(r().location().path, "/dashboard");
    EXPECT_EQ(ran, QStringList{"walletEntry"});

    ran.clear();
    auto first = offer(ui::ScreenCommand::refresh, "refresh1");
    auto second = offer(ui::ScreenCommand::refresh, "refresh2");
    auto search1 = offer(ui::ScreenCommand::search, "search1");
    auto search2 = offer(ui::ScreenCommand::search, "search2");
    // Both commands have two offers. Refresh runs each of them in the order they were added,
    // search only the one added last.
    h.run(AppCommand::refresh);
    h.run(AppCommand::search);
    EXPECT_EQ(ran, (QStringList{"refresh1", "refresh2", "search2"}));

    // Settings opens over the page, but not a second time.
    h.run(AppCommand::settings);
    EXPECT_EQ(r().location().path, "/settings");
    EXPECT_TRUE(r().canPop());
    // The trailing slash still counts as the settings page. Both the location and canPop() are
    // compared, so a second copy pushed on top would be noticed.
    r().go("/settings/");
    const QString before = r().location().toString();
    const bool couldPop = r().canPop();
    h.run(AppCommand::settings);
    EXPECT_EQ(r().location().toString(), before);
    EXPECT_EQ(r().canPop(), couldPop);

    h.run(AppCommand::friends);
    EXPECT_EQ(r().location().path, "/friends");
    h.run(AppCommand::toggleSidebar);
    EXPECT_TRUE(sidebar.value());

    ran.clear();
    h.run(AppCommand::help);
    h.run(AppCommand::privacy);
    h.run(AppCommand::assistant);
    h.run(AppCommand::shortcutsHelp);
    EXPECT_EQ(ran, (QStringList{"web:contact", "web:privacy", "assistant", "shortcuts"}));
}

TEST_F(CommandHostTest, KeysAreConsumedOnlyWhenTheirCommandMayRun) {
    auto s = services();
    s.newExpense = [this](QWidget*) { ran << "newExpense"; };
    makeHost(std::move(s));
    // With this handler on offer, paste is available outside text fields, so an empty `ran` after
    // the first Ctrl+V means that the field kept the key.
    auto paste = offer(ui::ScreenCommand::pasteImage, "pasteImage");

    // Ctrl+V in a text field pastes text; elsewhere it hands the paste to the screen.
    QApplication::clipboard()->setText(QStringLiteral("lunch"));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "lunch");
    EXPECT_TRUE(ran.isEmpty());
    button->setFocus();
    QTest::keyClick(button, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ran, QStringList{"pasteImage"});

    // Escape first takes the focus out of the text field, then goes back.
    r().push("/friends/42");
    ASSERT_TRUE(r().canPop());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(r().location().path, "/friends/42");
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(r().location().path, "/dashboard");
    // On a section's root there is nothing to go back to: Escape goes on to the window.
    ASSERT_FALSE(r().canPop());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(r().location().path, "/dashboard");

    // With a dialog open, Ctrl+N does nothing; after it closed it opens the new expense again.
    ran.clear();
    popups.didPush(true);
    settleCommands();
    QTest::keyClick(button, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(ran.isEmpty());
    popups.didPop(true);
    settleCommands();
    QTest::keyClick(button, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(ran, QStringList{"newExpense"});

    QTest::keyClick(button, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(r().location().path, "/wallet");
    // The assistant binds its own keys.
    ran.clear();
    // The binding table has no entry for this key, so the host must leave it alone.
    QTest::keyClick(button, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(CommandHostTest, TheMenuBarShowsFromSixHundredPixelsWhileSignedIn) {
    // A main window of its own, because the fixture's window is a plain widget without a menu bar.
    // The second host shares the fixture's session, popups and registry.
    QMainWindow main;
    new l10n::StringsScope(commandsEnglish(), &main);
    auto* central = new QWidget(&main);
    main.setCentralWidget(central);
    auto s = services();
    s.navContext = [central] { return central; };
    app::DesktopCommandHost h(std::move(s), &main, KeyPlatform::other);
    auto* bar = new QMenuBar(&main);
    main.setMenuBar(bar);
    app::CommandMenuBar menus(h, bar, central);
    main.show();

    // The limit is inclusive: hidden at 599 pixels, shown at 600. The bar follows the resize and
    // the session through events, so each check waits for them.
    main.resize(599, 700);
    settleCommands();
    EXPECT_FALSE(bar->isVisible());
    main.resize(600, 700);
    settleCommands();
    EXPECT_TRUE(bar->isVisible());
    session.signOut();
    settleCommands();
    EXPECT_FALSE(bar->isVisible());
    session.signIn();
    settleCommands();
    EXPECT_TRUE(bar->isVisible());

    // Three menus; items carry their keys as text only and no shortcut of their own.
    ASSERT_EQ(bar->actions().size(), 3);
    QMenu* file = menus.menuAt(0);
    EXPECT_EQ(file->title(), "File");
    QStringList texts;
    for (QAction* a : file->actions()) {
        texts << a->text();
        // The host handles the keys itself. A shortcut on the action would be a second way for the
        // same key to run the command.
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
    // The left-to-right mark on both sides keeps "Ctrl+N" in its order when the menu text runs
    // from right to left. The tab is what makes Qt set the keys in a column of their own.
    const QChar lrm(0x200E);
    EXPECT_EQ(texts.first(), QString("New expense\t") + lrm + "Ctrl+N" + lrm);
    // The six items are commands 0 to 5 in order, so export is at index 4 and settings at index 5
    // below.
    EXPECT_EQ(texts.size(), 6);
    // A label's own "&" shows as itself, not as the mark of an access key.
    QMenu* help = menus.menuAt(2);
    ASSERT_EQ(help->actions().size(), 3);
    EXPECT_TRUE(help->actions()[1]->text().startsWith("Help && contact"))
        << help->actions()[1]->text().toStdString();
    for (QMenu* menu : {file, menus.menuAt(1), help}) {
        for (QAction* a : menu->actions()) {
            // mnemonic() finds a letter marked by a single "&", so an empty result shows that no
            // label sets an access key by accident.
            EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty()) << a->text().toStdString();
        }
    }
    // Enabled as the host says when the menu opens: no export handler, settings always.
    Q_EMIT file->aboutToShow();
    EXPECT_FALSE(file->actions()[4]->isEnabled());  // export
    EXPECT_TRUE(file->actions()[5]->isEnabled());   // settings
    auto exportOffer = offer(ui::ScreenCommand::exportPdf, "export");
    Q_EMIT file->aboutToShow();
    EXPECT_TRUE(file->actions()[4]->isEnabled());
    // Choosing runs the command after the menu has gone.
    file->actions()[4]->trigger();
    EXPECT_TRUE(ran.isEmpty());
    settleCommands();
    EXPECT_EQ(ran, QStringList{"export"});

    // Escape in the bar's own keyboard navigation stays with the bar.
    r().push("/friends/42");
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_EQ(r().location().path, "/friends/42");
}

TEST(ShortcutGroups, ListCommandsThenListAndFormKeys) {
    const l10n::Strings s(commandsEnglish());
    const auto groups = app::shortcutGroups(s, KeyPlatform::mac);
    ASSERT_EQ(groups.size(), 5);
    QStringList sizes;
    for (const auto& g : groups) {
        sizes << QString::number(g.rows.size());
    }
    // The number of rows in each of the five groups, so a shortcut added or dropped shows up here.
    EXPECT_EQ(sizes, (QStringList{"5", "6", "5", "4", "5"}));
    EXPECT_EQ(groups[1].rows.last(), (app::ShortcutRow{QString::fromUtf8("Esc  ·  Cmd+["), s.commonBack()}));
    EXPECT_EQ(groups[2].rows[2].keys, "Cmd+K");
    EXPECT_EQ(groups[3].rows[0].keys, QString::fromUtf8("Up  ·  Down"));
    EXPECT_EQ(groups[3].rows[3].keys, QString::fromUtf8("Menu  ·  Shift+F10"));
    EXPECT_EQ(groups[4].rows[3].keys, "Cmd+Enter");
    // The form keys follow the platform as the commands do: Cmd+Enter becomes Ctrl+Enter.
    const auto other = app::shortcutGroups(s, KeyPlatform::other);
    EXPECT_EQ(other[4].rows[3].keys, "Ctrl+Enter");
    EXPECT_EQ(other[0].rows[1].keys, "Ctrl+Shift+N");
}

}  // namespace

namespace {

// Writes a menu as one string per group, with commas between its items. A command is its enum
// value, a system item has an "s" in front, so "s5" is a system item and "5" a command.
QStringList menuTexts(const app::MenuSpec& menu) {
    QStringList texts;
    for (const auto& group : menu.groups) {
        QStringList items;
        for (const app::MenuItem& item : group) {
            items << (std::holds_alternative<AppCommand>(item)
                          ? QString::number(int(std::get<AppCommand>(item)))
                          : QStringLiteral("s") + QString::number(int(std::get<app::SystemItem>(item))));
        }
        texts << items.join(',');
    }
    return texts;
}

TEST(MenuLayouts, TheWindowsBarHasThreeMenusAndMacOsSixWhileSignedIn) {
    const auto inWindow = app::inWindowMenus();
    ASSERT_EQ(inWindow.size(), 3);
    // One group with the same six commands that the File menu of the window's bar shows as items.
    EXPECT_EQ(menuTexts(inWindow[0]), QStringList{"0,1,2,3,4,5"});
    EXPECT_EQ(menuTexts(inWindow[1]), QStringList{"6,7,8,9,10,11,12,13"});
    EXPECT_EQ(menuTexts(inWindow[2]), QStringList{"15,16,17"});

    // Signed out only the application menu, whose settings item the host then disables.
    const auto signedOut = app::macMenus(false);
    // Command 5, settings, stays listed when signed out, in a group of its own between system
    // items.
    ASSERT_EQ(signedOut.size(), 1);
    EXPECT_EQ(menuTexts(signedOut[0]), (QStringList{"s4", "5", "s5", "s6,s7,s8", "s9"}));
    const auto signedIn = app::macMenus(true);
    QStringList titles;
    for (const auto& menu : signedIn) {
        titles << menu.titleKey;
    }
    // The application menu comes first and has an empty title key.
    EXPECT_EQ(titles, (QStringList{"", "desktop.menuFile", "desktop.menuEdit", "desktop.menuView",
                                   "desktop.menuWindow", "desktop.menuHelp"}));
    // Search, command 11, moves on macOS to the Edit menu behind the system's editing items; in
    // the window's bar it is in the second menu.
    EXPECT_EQ(menuTexts(signedIn[2]), (QStringList{"s0,s1,s2,s3", "11"}));
    EXPECT_EQ(menuTexts(signedIn[3]), (QStringList{"6,7,8,9", "10,12", "13", "s10"}));
    // Back, command 14, is in the Window menu here and has no item in the window's own bar.
    EXPECT_EQ(menuTexts(signedIn[4]), (QStringList{"14", "s11,s12", "s13"}));
}

}  // namespace
