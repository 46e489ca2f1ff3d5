#pragma once

// What the group expense sheet's taps lead to beyond the form: the requests that add a person and
// send an edit, the draft of a new expense, and the translator and category names they need. The
// sheet's opening, its edit flag and its services live in the same file, declared in
// public/expense_sheets.h.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "features/expense/public/expense_model.h"
#include "features/expense/public/expense_sheets.h"

class QWidget;

namespace tobrix::l10n {
class Translator;
}
namespace tobrix::ui {
class FormDraftStore;
class ToastController;
}  // namespace tobrix::ui

namespace tobrix::expense {

class ExpenseForm;
class ExpenseWrites;

// The translator of the strings above `place`; none without any.
std::shared_ptr<const l10n::Translator> translatorOf(const QWidget* place);

// A category key's name in the translator's language (the key itself without a translator).
std::function<QString(const QString&)> categoryLabelOf(std::shared_ptr<const l10n::Translator> translator);

// Adds a person to the group. The request runs on; its result reaches `done` or `failed` only
// while `editor` lives.
QCoro::Task<> addPersonRequest(QPointer<QObject> editor, ExpenseWrites* writes, QString groupId, QString name,
                               std::function<void(QList<Participant>)> done,
                               std::function<void(std::exception_ptr)> failed);

// Sends the form's edit without waiting; once the service took it, shows `updatedText` and closes
// the sheet `footer` sits in (if it is still there).
void sendExpenseEdit(QWidget* footer, QPointer<ExpenseForm> form, const ExpenseServices& services,
                     QPointer<ui::ToastController> toasts, QString updatedText);

// The draft of a new expense in the form's group that the sheet offers to continue, if any.
std::optional<GroupExpenseDraft> draftToOffer(const ui::FormDraftStore& store, const ExpenseForm& form);

// The user took the offer: the draft goes into the form and leaves the store.
void continueDraft(ExpenseForm* form, ui::FormDraftStore* store, const GroupExpenseDraft& draft);
// The user declined it.
void dropDraft(ui::FormDraftStore* store);

// When the sheet of a new group expense goes: a saved or discarded expense removes its group's
// draft, an unsaved change is kept as the draft. Edits and queued expenses keep none.
void keepDraftOnClose(const ExpenseForm& form, ui::FormDraftStore& store);

}  // namespace tobrix::expense
