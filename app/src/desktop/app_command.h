#pragma once

#include <QString>
#include <QVector>
#include <optional>

#include "ui/src/input/screen_commands.h"

class QKeyEvent;

namespace tobrix::l10n {
class Strings;
}

namespace tobrix::app {

// The application-wide desktop commands, in the order the key bindings are built.
enum class AppCommand {
    newExpense,
    newWalletEntry,
    newReceipt,
    joinWithCode,
    exportPdf,
    settings,
    dashboard,
    friends,
    wallet,
    receipts,
    refresh,
    search,
    assistant,
    toggleSidebar,
    back,
    shortcutsHelp,
    help,
    privacy,
    pasteImage,
};
inline constexpr int kAppCommandCount = 19;
QVector<AppCommand> allAppCommands();

// Which words and modifiers a key combination uses. The command modifier is the Command key on
// macOS and Control elsewhere; Option is Alt there.
enum class KeyPlatform { mac, other };
KeyPlatform currentKeyPlatform();

// A trigger key with its modifiers. `command` is the platform's command modifier; `control` is
// the Control key itself (macOS only tells the two apart).
struct KeyCombo {
    int key = 0;  // Qt::Key
    bool command = false;
    bool option = false;
    bool shift = false;
    bool control = false;

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

// The command modifier with the key, Option and Shift when asked.
KeyCombo cmd(int key, bool alt = false, bool shift = false);

// The text of a combination: modifier words in a fixed order, then the key's name, joined by "+".
// macOS: "Ctrl", "Opt", "Shift", "Cmd" ("Shift+Cmd+N"); elsewhere "Ctrl", "Alt", "Shift"
// ("Ctrl+Shift+N").
QString shortcutLabel(const KeyCombo& combo, KeyPlatform platform = currentKeyPlatform());

// Whether a key press is exactly this combination on the platform.
bool keyMatches(const KeyCombo& combo, const QKeyEvent& event, KeyPlatform platform = currentKeyPlatform());

// What the table says of one command.
struct AppCommandInfo {
    static std::optional<KeyCombo> shortcut(AppCommand command);
    static QVector<KeyCombo> alternates(AppCommand command);
    static QString label(AppCommand command, const l10n::Strings& strings);
    static std::optional<ui::ScreenCommand> screen(AppCommand command);
    // The combination a menu shows: the first alternate, else the shortcut.
    static std::optional<KeyCombo> menuKeys(AppCommand command);
};

// The key bindings of the command host, in command order (the assistant binds its own keys), then
// the command modifier with V for pasting an image.
struct KeyBinding {
    KeyCombo keys;
    AppCommand command;
};
QVector<KeyBinding> commandBindings();

}  // namespace tobrix::app
