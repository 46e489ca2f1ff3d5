#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/rules/splits.h"
#include "features/expense/public/expense_model.h"

namespace tobrix::core {
class ZoneRules;
}

namespace tobrix::platform {
struct PickedImage;
}

namespace tobrix::expense {

class TextController;

// What blocks saving, in the order the form checks it.
enum class ExpenseIssue { amount, loading, people, lockedOver, sharesShort, sharesOver };

QString toString(ExpenseIssue issue);

// One of the two people of a one-to-one expense.
struct DirectParty {
    QString id;
    QString name;

    friend bool operator==(const DirectParty&, const DirectParty&) = default;
};

// The state behind the group expense sheet for one opening: a new expense in a group, or an edit
// of a stored group or one-to-one expense. It owns the four text models the sheet binds, the
// chosen currency, category, day and payer, the people and the split (who is included, whose
// share is typed), and tells what blocks saving and whether anything changed since it opened.
// Every mutator notifies through changed() synchronously, except a later member load that
// changes nothing.
class ExpenseForm final : public QObject {
    Q_OBJECT

  public:
    struct CreateArgs {
        QString currency;
        QString groupId;
        QString languageCode;
        QString myId;  // "" without a signed-in user
        QList<Participant> members;
        std::optional<ExpensePrefill> prefill;
        std::optional<QString> queuedId;
        QString today;
    };

    // The text for the description field of a stored title: "" for one generated from the
    // category (the sheet passes ExpenseTitles::real).
    using RealDescription = std::function<QString(const QString& description, const QString& category)>;

    struct EditArgs {
        EditingExpense editing;
        QString languageCode;
        QString myId;
        QList<Participant> members;  // the group's; empty for a one-to-one expense
        RealDescription realDescription;
        QString today;
        // The user's name as a party of a one-to-one expense that the friend paid.
        QString youLabel;
        const core::ZoneRules* zone = nullptr;  // the device's when null
    };

    static std::unique_ptr<ExpenseForm> create(CreateArgs args);
    static std::unique_ptr<ExpenseForm> edit(EditArgs args);
    ~ExpenseForm() override;

    // ---- fields ----
    const QString& myId() const { return myId_; }
    const std::optional<QString>& groupId() const { return groupId_; }
    const std::optional<EditingExpense>& editing() const { return editing_; }
    const std::optional<QString>& queuedId() const { return queuedId_; }
    bool createdByMe() const { return createdByMe_; }
    const QList<DirectParty>& directParties() const { return directParties_; }
    const QString& today() const { return today_; }
    const QString& languageCode() const { return languageCode_; }
    TextController& amountController() const { return *amount_; }
    TextController& descriptionController() const { return *description_; }
    TextController& noteController() const { return *note_; }
    TextController& addressController() const { return *address_; }
    const QString& currency() const { return currency_; }
    const QString& category() const { return category_; }
    const QString& day() const { return day_; }
    const QString& payerId() const { return payerId_; }
    const QList<Participant>& members() const { return members_; }
    bool membersLoaded() const { return membersLoaded_; }
    const std::optional<RefMap<qint64>>& pendingShares() const { return pendingShares_; }
    const QStringList& included() const { return included_; }
    const QStringList& locked() const { return locked_; }
    const RefMap<QString>& typedShares() const { return typedShares_; }
    const RefMap<qint64>& storedCents() const { return storedCents_; }
    bool touched() const { return touched_; }
    bool splitOpen() const { return splitOpen_; }
    const std::optional<QString>& error() const { return error_; }
    const std::shared_ptr<const platform::PickedImage>& receipt() const { return receipt_; }
    bool busy() const { return busy_; }
    // Identity of this form for the memo key of the quick-amount chips.
    quint64 chipsKey() const { return chipsKey_; }
    bool listening() const { return listening_; }

    // Set by the sheet without notification, never cleared.
    bool submitted = false;
    bool discarded = false;

    // ---- derived values, computed on every call ----
    qint64 amountCents() const;
    QList<Participant> checkedList() const;
    QList<Participant> payers() const;
    QList<ParticipantShare> splits() const;
    qint64 splitSum() const;
    bool equalSplit() const;
    bool pristineEdit() const;
    bool pristineCustom() const;
    bool pricingEditable() const;
    bool directEditable() const;
    bool reprice() const;
    bool overByLocked() const;
    std::optional<ExpenseIssue> issue() const;
    bool ready() const;
    bool dirty() const;
    QString shareText(const QString& ref) const;
    // Every member's share text from one computation of the split (what a row of the sheet shows).
    QHash<QString, QString> shareTexts() const;
    // The pricing part of the update an edit sends: none unless reprice(); for a one-to-one
    // expense the other party is the first party that is not the payer.
    Reprice repriceValue() const;

    // ---- mutators ----
    void setGroupMembers(const QList<Participant>& fresh);
    void addedMembers(const QList<Participant>& fresh);
    void setCategory(const std::optional<QString>& key);
    void setDay(const QString& day);
    void setCurrency(const QString& code);
    void setPayer(const QString& userId);
    void setYouGive(bool give);
    void setShare(const QString& ref, const QString& text);
    void toggle(const QString& ref);
    void unlock(const QString& ref);
    void resetLocks();
    void setSplitOpen(bool open);
    void setReceipt(std::shared_ptr<const platform::PickedImage> image);
    void setBusy(bool busy, std::optional<QString> error = std::nullopt);
    void restore(const GroupExpenseDraft& draft);
    // None for an edit, without a group, or for a queued creation.
    std::optional<GroupExpenseDraft> toDraft() const;

  Q_SIGNALS:
    void changed();

  private:
    ExpenseForm();
    void listen();
    void amountChanged();
    QString snapshot() const;
    QString formatCents(qint64 cents) const;
    const QSet<QString>& lockedSet() const;
    // The typed shares in cents, read once per change of the typed text rather than on every
    // computation (which, among hundreds of members, was mostly parsing).
    const core::TypedCents& typedCents() const;
    void setTypedShares(RefMap<QString> typed);
    // The only writers of members_, included_ and locked_, so the values kept from them follow.
    void setMembers(QList<Participant> members);
    void setIncluded(QStringList refs);
    void setLocked(QStringList refs);

    QString myId_;
    std::optional<QString> groupId_;
    std::optional<EditingExpense> editing_;
    std::optional<QString> queuedId_;
    bool createdByMe_ = true;
    QList<DirectParty> directParties_;
    QString today_;
    QString languageCode_;
    TextController* amount_ = nullptr;  // children of the form
    TextController* description_ = nullptr;
    TextController* note_ = nullptr;
    TextController* address_ = nullptr;
    QString currency_;
    QString category_ = QStringLiteral("general");
    QString day_;
    QString payerId_;
    QList<Participant> members_;
    bool membersLoaded_ = false;
    std::optional<RefMap<qint64>> pendingShares_;
    QStringList included_;
    QStringList locked_;
    mutable std::optional<QList<Participant>> checked_;
    mutable std::optional<QSet<QString>> lockedSet_;
    RefMap<QString> typedShares_;
    mutable std::optional<core::TypedCents> typedCents_;
    RefMap<qint64> storedCents_;
    std::optional<QHash<QString, qint64>> previousCents_;  // storedCents_ as the split reads it
    bool touched_ = false;
    bool splitOpen_ = false;
    std::optional<QString> error_;
    std::shared_ptr<const platform::PickedImage> receipt_;
    bool busy_ = false;
    quint64 chipsKey_ = 0;
    QString lastAmountText_;
    std::optional<QString> initial_;
    bool listening_ = false;
    // A draft was restored before the first member load: that load keeps its people.
    bool restoredBeforeMembers_ = false;
};

}  // namespace tobrix::expense
