#pragma once

#include <QCoroTask>
#include <QString>
#include <QVector>
#include <QWidget>

#include "app/src/desktop/app_command.h"

namespace tobrix::l10n {
class Strings;
}

namespace tobrix::app {

struct ShortcutRow {
    QString keys;
    QString label;
    friend bool operator==(const ShortcutRow&, const ShortcutRow&) = default;
};

struct ShortcutGroup {
    QString title;
    QVector<ShortcutRow> rows;
};

// The keys of a command: its shortcut, then its alternates, joined by "  ·  ".
QString commandKeysText(AppCommand command, KeyPlatform platform = currentKeyPlatform());

// The five groups of the shortcuts sheet: three of commands, then the keys of lists and forms.
QVector<ShortcutGroup> shortcutGroups(const l10n::Strings& strings,
                                      KeyPlatform platform = currentKeyPlatform());

// The body of the shortcuts sheet: each group's title as a heading, then its rows, the label
// taking the free width and the keys in a small bordered chip that always runs left to right.
class ShortcutsHelpBody : public QWidget {
    Q_OBJECT

  public:
    explicit ShortcutsHelpBody(QVector<ShortcutGroup> groups, QWidget* parent = nullptr);
    const QVector<ShortcutGroup>& groups() const { return groups_; }

  private:
    QVector<ShortcutGroup> groups_;
};

// Opens the shortcuts sheet over `context`; completes when it closes.
QCoro::Task<> showShortcutsHelp(QWidget* context);

}  // namespace tobrix::app
