#pragma once

// The write flows and menus the friend page and the group page share. Toasts go to the controller
// taken before a write, so they show even when the page has gone.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "features/people/public/people_rules.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::people {

// Shows a toast when the window's controller still exists.
void pageToast(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind);

// A menu step that runs `action` at once.
std::function<QCoro::Task<>()> menuStep(std::function<void()> action);

// Runs one write and says how it went: `done`, or the write's error text with `fallback`.
QCoro::Task<> reportWrite(QCoro::Task<> write, QPointer<ui::ToastController> toasts, l10n::Strings s,
                          QString done, QString fallback);

// The prompt for a new name.
ui::PromptOptions namePrompt(const QString& title, const QString& label, const QString& current,
                             int maxLength);

// Asks for a new name; when one other than the current value is saved, writes it and says so.
QCoro::Task<> renameFlow(QPointer<QWidget> context, ui::PromptOptions prompt,
                         std::function<QCoro::Task<>(QString)> write, QString done);

// Deletes an expense (`expense`) or a payment after asking; offline it only says a connection is
// needed. None for `remove` does nothing.
void deletePageEntry(QWidget* context, bool online, bool expense, std::function<QCoro::Task<>()> remove);

// The menu item that exports the page's statement, for a header without room for the PDF pill.
ui::MenuAction exportMenuAction(const QString& label, std::function<void()> exportPdf);

// What an entry's menu items do.
struct EntryMenuCalls {
    std::function<void()> open;
    std::function<void()> edit;
    std::function<void()> remove;
    qint64 copyCents = 0;
    QString currency;
};

// The entry's menu: the items `states` lists, in that order.
std::vector<ui::MenuAction> entryMenuActions(QWidget* context, const QList<EntryActionState>& states,
                                             const EntryMenuCalls& calls);

}  // namespace tobrix::people
