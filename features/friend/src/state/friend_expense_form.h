#pragma once

// The one-to-one expense sheet's form, its request body, its unsaved drafts and the readers of
// queued one-to-one entries.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/src/util/json.h"
#include "features/friend/public/friend_expense.h"
#include "features/settle/public/settle_model.h"

namespace tobrix::api {
class ExpenseCreate;
}
namespace tobrix::core {
class ZoneRules;
}
namespace tobrix::data {
struct OutboxItem;
}
namespace tobrix::ui {
class FormDraftStore;
class ToastController;
}  // namespace tobrix::ui

namespace tobrix::friends {

// The draft store key shared with the group expense sheet: one unsaved expense at a time.
inline const QString kExpenseDraftKey = QStringLiteral("expense");

// An unsaved new sheet, kept in memory.
struct FriendFormDraft {
    QString friendId;
    bool youGive = true;
    QString amountText;
    QString descriptionText;
    QString currency;
    QString day;

    friend bool operator==(const FriendFormDraft&, const FriendFormDraft&) = default;
};

// What the sheet opens with.
struct FriendSheetStart {
    QString currency;
    bool youGive = true;
    QString amountText;
    QString description;
    QString day;

    friend bool operator==(const FriendSheetStart&, const FriendSheetStart&) = default;
};

// First match wins for each value: the draft, the prefill, the arguments.
FriendSheetStart friendSheetStart(const QString& currency, const std::optional<FriendExpenseDraft>& draft,
                                  const std::optional<expense::ExpensePrefill>& prefill, const QString& today,
                                  const QString& languageCode);

// The values of one one-to-one expense being entered; notifies on every change, typing included.
class FriendExpenseForm final : public QObject {
    Q_OBJECT

  public:
    FriendExpenseForm(const FriendSheetStart& start, QString today, QObject* parent = nullptr);

    const QString& amountText() const { return amountText_; }
    const QString& description() const { return description_; }
    const QString& currency() const { return currency_; }
    bool youGive() const { return youGive_; }
    const QString& day() const { return day_; }
    const QString& today() const { return today_; }
    bool submitted() const { return submitted_; }
    bool discarded() const { return discarded_; }
    // Made with the form: the quick amounts read their samples once per key.
    const QString& samplesKey() const { return samplesKey_; }

    void setAmountText(const QString& text);
    void setDescription(const QString& text);
    void setYouGive(bool youGive);
    void setCurrency(const QString& currency);
    void setDay(const QString& day);
    void restore(const FriendFormDraft& draft);
    void markSubmitted() { submitted_ = true; }
    // A save whose row could not be stored: the form takes presses again.
    void reopen() {
        submitted_ = false;
        Q_EMIT changed();
    }
    void markDiscarded() { discarded_ = true; }

    // The typed amount, 0 when it does not read.
    qint64 amountCents() const;
    bool ready() const { return amountCents() > 0; }
    bool dirty() const;

  Q_SIGNALS:
    void changed();

  private:
    QString amountText_;
    QString description_;
    QString currency_;
    bool youGive_;
    QString day_;
    QString today_;
    bool submitted_ = false;
    bool discarded_ = false;
    QString samplesKey_;
};

// The currency chips: the form's currency first when the user's list lacks it, then that list.
QStringList friendCurrencyOptions(const QString& formCurrency, const QString& userCurrencies);

// The amount field's label: "Amount (€)".
QString friendAmountLabel(const QString& amountText, const QString& currency);

// The creation body of a one-to-one expense: the payer owes nothing, the other person the whole
// amount; dated on the day at the clock's time of day.
api::ExpenseCreate friendExpenseBody(qint64 amountCents, const QString& currency, const QString& day,
                                     const QString& description, const QString& friendId,
                                     const QString& genericDescription, const QString& clientId,
                                     const QString& myId, bool youGive, const core::Clock& clock,
                                     const core::ZoneRules* zone = nullptr);

// The draft a new sheet for this friend offers; none for a sheet of a queued entry.
std::optional<FriendFormDraft> offeredDraft(const ui::FormDraftStore* store, const QString& friendId,
                                            bool editingQueued);

// When a new sheet goes away: a saved or discarded form removes this friend's draft; a dirty one
// is kept as the draft, replacing any other; otherwise nothing changes.
void keepDraft(ui::FormDraftStore& store, const FriendExpenseForm& form, const QString& friendId);

// What saving needs besides the form: values and long-lived services captured when the sheet
// opened, never the sheet.
struct FriendSaveContext {
    data::Outbox* outbox = nullptr;
    bool online = true;  // read at the press
    QString myId;
    QString friendId;
    QString genericDescription;  // the text of "categories.general"
    const core::Clock* clock = nullptr;
    bool counterpartRegistered = false;
    std::optional<QString> editingId;
    std::function<void()> sharedAction;
    QPointer<ui::ToastController> toasts;
    QString createdText;      // "expenses.created"
    QString queuedText;       // "pwa.offlineQueued"
    QString alreadySentText;  // "pwa.alreadySent"
    QString notKeptText;      // "pwa.notKept"
    // Called once the expense is stored on this device; the sheet closes then, never before.
    std::function<void()> kept;
};

// Hands the expense to the outbox without waiting; once its row is stored, calls kept() and shows
// the toast, else reopens the form and shows the "not kept" text. False (and nothing done) when
// the amount does not read as more than 0 or the form was already submitted.
bool saveFriendExpense(FriendExpenseForm& form, const FriendSaveContext& context);

// A queued body's "groupId" is absent or null.
bool _isFriendEntry(const data::OutboxItem& item);

// A queued one-to-one expense read back for the sheet; mistyped values read as empty, 0 or today.
struct QueuedFriendExpense {
    QString friendId;
    FriendExpenseDraft draft;

    friend bool operator==(const QueuedFriendExpense&, const QueuedFriendExpense&) = default;
};
QueuedFriendExpense queuedFriendExpense(
    const QString& id, const core::Json& body, const QString& myId, const QString& genericDescription,
    const std::function<QString(const std::optional<QString>&)>& localDay);

// A queued one-to-one payment read back for the settle sheet.
struct QueuedFriendPayment {
    QString otherId;
    settle::SettlePrefill prefill;
    QString day;

    friend bool operator==(const QueuedFriendPayment&, const QueuedFriendPayment&) = default;
};
QueuedFriendPayment queuedFriendPayment(
    const core::Json& body, const QString& myId,
    const std::function<QString(const std::optional<QString>&)>& localDay);

}  // namespace tobrix::friends
