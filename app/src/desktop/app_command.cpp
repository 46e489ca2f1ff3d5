/*
 * Holds the table of the desktop commands: their keys, their labels and, for some, the screen
 * command that carries them out. cmd() builds the key combinations, the AppCommandInfo switches
 * look them up, and commandBindings() flattens them into one ordered list that DesktopCommandHost
 * walks with keyMatches(). A combination stays free of platform detail until shortcutLabel() or
 * keyMatches() is given a KeyPlatform, so one table serves macOS and the rest. The functions keep
 * no state.
 */
#include "app/src/desktop/app_command.h"

#include <QKeyEvent>
#include <QStringList>

#include "l10n/src/generated/strings.h"

namespace tobrix::app {

// Casts the numbers 0 to 18, so the enumerators must stay contiguous from zero and
// kAppCommandCount must grow with them; a command past the count would be left out of the loop in
// commandBindings().
QVector<AppCommand> allAppCommands() {
    QVector<AppCommand> all;
    for (int i = 0; i < kAppCommandCount; ++i) {
        all.push_back(static_cast<AppCommand>(i));
    }
    return all;
}

KeyPlatform currentKeyPlatform() {
#ifdef __APPLE__
    return KeyPlatform::mac;
#else
    return KeyPlatform::other;
#endif
}

// Leaves `control` false: `command` alone turns into Command on macOS and Ctrl elsewhere once the
// combination is shown or matched.
KeyCombo cmd(int key, bool alt, bool shift) {
    KeyCombo combo;
    combo.key = key;
    combo.command = true;
    combo.option = alt;
    combo.shift = shift;
    return combo;
}

namespace {

// Return and Enter share one name because keyMatches() treats them as one key. Keys without a case
// take Qt's portable text, which does not vary with the language: Qt::Key_N gives "N".
QString comboKeyName(int key) {
    switch (key) {
        case Qt::Key_Escape:
            return QStringLiteral("Esc");
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QStringLiteral("Enter");
        case Qt::Key_Tab:
            return QStringLiteral("Tab");
        case Qt::Key_Delete:
            return QStringLiteral("Del");
        case Qt::Key_Comma:
            return QStringLiteral(",");
        case Qt::Key_Slash:
            return QStringLiteral("/");
        case Qt::Key_BracketLeft:
            return QStringLiteral("[");
        case Qt::Key_Left:
            return QStringLiteral("Left");
        case Qt::Key_Up:
            return QStringLiteral("Up");
        case Qt::Key_Down:
            return QStringLiteral("Down");
        default:
            return QKeySequence(key).toString(QKeySequence::PortableText).toUpper();
    }
}

}  // namespace

// For cmd(Qt::Key_N, true) the result is "Opt+Cmd+N" on macOS and "Ctrl+Alt+N" elsewhere.
QString shortcutLabel(const KeyCombo& combo, KeyPlatform platform) {
    QStringList parts;
    if (platform == KeyPlatform::mac) {
        if (combo.control)
            parts << QStringLiteral("Ctrl");
        if (combo.option)
            parts << QStringLiteral("Opt");
        if (combo.shift)
            parts << QStringLiteral("Shift");
        if (combo.command)
            parts << QStringLiteral("Cmd");
    } else {
        // Both flags mean the one Control key here, so a combination that sets both still shows a
        // single "Ctrl".
        if (combo.command || combo.control)
            parts << QStringLiteral("Ctrl");
        if (combo.option)
            parts << QStringLiteral("Alt");
        if (combo.shift)
            parts << QStringLiteral("Shift");
    }
    parts << comboKeyName(combo.key);
    return parts.join(QLatin1Char('+'));
}

// Compares the key, then the four modifiers as one set. Other modifier bits are masked off, so
// Ctrl with 1 on the numeric keypad still matches cmd(Qt::Key_1).
bool keyMatches(const KeyCombo& combo, const QKeyEvent& event, KeyPlatform platform) {
    int key = event.key();
    // The keypad's Enter counts as Return. The wanted key is folded the same way, so a combination
    // may name either.
    if (key == Qt::Key_Enter) {
        key = Qt::Key_Return;
    }
    const int wanted = combo.key == Qt::Key_Enter ? Qt::Key_Return : combo.key;
    if (key != wanted) {
        return false;
    }
    // On macOS Qt reports Command as ControlModifier and Control as MetaModifier.
    const Qt::KeyboardModifiers mods =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    Qt::KeyboardModifiers expected;
    if (combo.shift)
        expected |= Qt::ShiftModifier;
    if (combo.option)
        expected |= Qt::AltModifier;
    if (platform == KeyPlatform::mac) {
        if (combo.command)
            expected |= Qt::ControlModifier;
        if (combo.control)
            expected |= Qt::MetaModifier;
    } else if (combo.command || combo.control) {
        expected |= Qt::ControlModifier;
    }
    // Equality rather than a subset test: Ctrl+Shift+N must not match cmd(Qt::Key_N), which stands
    // earlier in the bindings and would run newExpense in place of newWalletEntry.
    return mods == expected;
}

std::optional<KeyCombo> AppCommandInfo::shortcut(AppCommand command) {
    switch (command) {
        case AppCommand::newExpense:
            return cmd(Qt::Key_N);
        case AppCommand::newWalletEntry:
            return cmd(Qt::Key_N, false, true);
        case AppCommand::newReceipt:
            return cmd(Qt::Key_N, true);
        case AppCommand::joinWithCode:
            return cmd(Qt::Key_J);
        case AppCommand::exportPdf:
            return cmd(Qt::Key_P);
        case AppCommand::settings:
            return cmd(Qt::Key_Comma);
        case AppCommand::dashboard:
            return cmd(Qt::Key_1);
        case AppCommand::friends:
            return cmd(Qt::Key_2);
        case AppCommand::wallet:
            return cmd(Qt::Key_3);
        case AppCommand::receipts:
            return cmd(Qt::Key_4);
        case AppCommand::refresh:
            return cmd(Qt::Key_R);
        case AppCommand::search:
            return cmd(Qt::Key_F);
        case AppCommand::assistant:
            return cmd(Qt::Key_K);
        case AppCommand::toggleSidebar:
            return cmd(Qt::Key_B);
        // Escape goes without a modifier, so cmd(), which always sets the command flag, cannot
        // build it.
        case AppCommand::back: {
            KeyCombo escape;
            escape.key = Qt::Key_Escape;
            return escape;
        }
        case AppCommand::shortcutsHelp:
            return cmd(Qt::Key_Slash);
        // These have no combination in the table. For pasteImage, commandBindings() adds the keys
        // itself.
        case AppCommand::help:
        case AppCommand::privacy:
        case AppCommand::pasteImage:
            return std::nullopt;
    }
    return std::nullopt;
}

QVector<KeyCombo> AppCommandInfo::alternates(AppCommand command) {
    if (command == AppCommand::back) {
        return {cmd(Qt::Key_BracketLeft)};
    }
    return {};
}

QString AppCommandInfo::label(AppCommand command, const l10n::Strings& s) {
    switch (command) {
        case AppCommand::newExpense:
            return s.expensesNewTitle();
        case AppCommand::newWalletEntry:
            return s.desktopNewWalletEntry();
        // Pasting an image carries the label of a new receipt.
        case AppCommand::newReceipt:
        case AppCommand::pasteImage:
            return s.notesNewReceipt();
        case AppCommand::joinWithCode:
            return s.inviteJoinWithCode();
        case AppCommand::exportPdf:
            return s.desktopExportPdf();
        case AppCommand::settings:
            return s.settingsTitle();
        case AppCommand::dashboard:
            return s.navDashboard();
        case AppCommand::friends:
            return s.navCircle();
        case AppCommand::wallet:
            return s.navWallet();
        case AppCommand::receipts:
            return s.navNotes();
        case AppCommand::refresh:
            return s.commonRefresh();
        case AppCommand::search:
            return s.commonSearch();
        case AppCommand::assistant:
            return s.assistantTitle();
        case AppCommand::toggleSidebar:
            return s.desktopToggleSidebar();
        case AppCommand::back:
            return s.commonBack();
        case AppCommand::shortcutsHelp:
            return s.desktopShortcutsTitle();
        case AppCommand::help:
            return s.settingsHelp();
        case AppCommand::privacy:
            return s.privacyTitle();
    }
    return {};
}

// Names the commands that a shown screen handles itself. DesktopCommandHost dereferences the
// result unchecked for exportPdf, refresh, search and pasteImage, so those four must keep a value
// here.
std::optional<ui::ScreenCommand> AppCommandInfo::screen(AppCommand command) {
    switch (command) {
        case AppCommand::newWalletEntry:
            return ui::ScreenCommand::newWalletEntry;
        case AppCommand::exportPdf:
            return ui::ScreenCommand::exportPdf;
        case AppCommand::refresh:
            return ui::ScreenCommand::refresh;
        case AppCommand::search:
            return ui::ScreenCommand::search;
        case AppCommand::pasteImage:
            return ui::ScreenCommand::pasteImage;
        default:
            return std::nullopt;
    }
}

// Only `back` has an alternate, so a menu shows it as "Ctrl+[" and not "Esc"; the others fall
// through to their shortcut.
std::optional<KeyCombo> AppCommandInfo::menuKeys(AppCommand command) {
    const QVector<KeyCombo> others = alternates(command);
    if (!others.isEmpty()) {
        return others.first();
    }
    return shortcut(command);
}

// The order matters to a reader that stops at the first match. The result has 17 entries: 15
// shortcuts without the assistant's, one alternate for `back`, and V.
QVector<KeyBinding> commandBindings() {
    QVector<KeyBinding> bindings;
    for (AppCommand command : allAppCommands()) {
        if (command == AppCommand::assistant) {
            continue;
        }
        if (const auto keys = AppCommandInfo::shortcut(command)) {
            bindings.push_back({*keys, command});
        }
        for (const KeyCombo& keys : AppCommandInfo::alternates(command)) {
            bindings.push_back({keys, command});
        }
    }
    bindings.push_back({cmd(Qt::Key_V), AppCommand::pasteImage});
    return bindings;
}

}  // namespace tobrix::app
