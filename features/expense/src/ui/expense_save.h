#pragma once

// What the group expense sheet's footer says and does, apart from its widgets: the reason the
// save is blocked, the split issue texts, and the two save paths.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "features/expense/public/expense_model.h"
#include "features/expense/src/state/expense_form.h"
#include "features/receipts/public/attachment_target.h"
#include "platform/files/picked_file.h"

namespace tobrix::core {
class Clock;
}
namespace tobrix::data {
class Outbox;
}
namespace tobrix::l10n {
class Strings;
class Translator;
}  // namespace tobrix::l10n
namespace tobrix::ui {
class ToastController;
}

namespace tobrix::expense {

class ExpenseWrites;

// An amount for sentences: the money text without plus sign and without any direction mark or
// isolate, so it can sit inside a translated message.
QString moneyPlain(qint64 cents, const QString& currency, const QString& languageCode);

// The words for a split issue; none for the issues the footer words itself (and for none).
std::optional<QString> splitIssueText(const l10n::Strings& strings, const ExpenseForm& form,
                                      std::optional<ExpenseIssue> issue, const QString& languageCode);

// Why the form cannot be saved, or none.
std::optional<QString> saveReason(const l10n::Strings& strings, const ExpenseForm& form,
                                  const QString& languageCode);

// The receipt jobs a saved expense hands its receipt to; either may be missing.
struct ReceiptJobs {
    std::function<void(receipts::AttachmentTarget, platform::PickedImage)> start;
    std::function<void(receipts::AttachmentTarget, platform::PickedImage)> park;
};

// What saving a new or queued expense needs besides the form: values and long-lived services
// captured when the sheet opened, never the sheet.
struct GroupSaveContext {
    data::Outbox* outbox = nullptr;
    const core::Clock* clock = nullptr;
    bool online = true;  // read at the press
    std::function<QString(const QString&)> categoryLabel;
    ReceiptJobs receipts;
    std::function<void()> sharedAction;
    QPointer<ui::ToastController> toasts;
    // Called after the save with the currency and the group, not awaited.
    std::function<void(QString currency, QString groupId)> remember;
    QString createdText;      // "expenses.created"
    QString queuedText;       // "pwa.offlineQueued"
    QString notSentText;      // "pwa.notSent"
    QString alreadySentText;  // "pwa.alreadySent"
    QString notKeptText;      // "pwa.notKept"
    // Called once the expense is stored on this device; the sheet closes then, never before.
    std::function<void()> kept;
};

// Queues the new expense (or replaces the queued one) without waiting; once the row is stored it
// calls the context's kept() and shows the toast. A row that cannot be stored leaves the form
// unsubmitted with the "not kept" text as its error. False (and nothing done) unless the form is
// ready and not yet submitted.
bool createGroupExpense(ExpenseForm& form, const GroupSaveContext& context);

// The text shown when an edit failed.
QString editFailureText(const l10n::Translator& translator, const std::exception_ptr& error,
                        bool groupReprice);

// Sends the edit; true when the service took it. On failure the form is no longer busy and
// carries the error text. The form may be gone when this resumes.
QCoro::Task<bool> editExpense(QPointer<ExpenseForm> form, ExpenseWrites* writes, const core::Clock* clock,
                              std::function<QString(const QString&)> categoryLabel,
                              std::shared_ptr<const l10n::Translator> translator);

}  // namespace tobrix::expense
