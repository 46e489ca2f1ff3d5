#pragma once

// The settle sheet's form, what its body shows of it, and recording the payment.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "features/settle/public/settle_model.h"

namespace tobrix::core {
class Clock;
}
namespace tobrix::data {
class Outbox;
}
namespace tobrix::l10n {
class Strings;
}
namespace tobrix::ui {
class ToastController;
}

namespace tobrix::settle {

// The values of one payment being recorded. Owned by the open sheet; notifies on every change,
// typing included.
class SettleForm final : public QObject {
    Q_OBJECT

  public:
    SettleForm(QString day, const SettleDraft& draft, QString languageCode, QString today,
               QObject* parent = nullptr);

    const QString& languageCode() const { return languageCode_; }
    const QString& amountText() const { return amountText_; }
    const QString& fromUserId() const { return fromUserId_; }
    const QString& toUserId() const { return toUserId_; }
    const QString& currency() const { return currency_; }
    const QString& day() const { return day_; }
    const QString& today() const { return today_; }
    bool submitted() const { return submitted_; }

    void setAmountText(const QString& text);
    void setDay(const QString& day);
    void setParties(const QString& payerId, const QString& payeeId);
    // Takes the suggestion's currency and, with the other party known, its direction and amount.
    void applyBalance(const Suggestion& suggestion, const QString& myId,
                      const std::optional<QString>& otherId);
    // Set once the payment is handed over; never reset, so a second press does nothing.
    void markSubmitted() { submitted_ = true; }
    // A record whose row could not be stored: the form takes presses again.
    void reopen() {
        submitted_ = false;
        Q_EMIT changed();
    }

    // The typed amount, 0 when it does not read.
    qint64 amountCents() const;
    bool ready() const;

  Q_SIGNALS:
    void changed();

  private:
    QString languageCode_;
    QString amountText_;
    QString fromUserId_;
    QString toUserId_;
    QString currency_;
    QString day_;
    QString today_;
    bool submitted_ = false;
};

// The fixed inputs of the settle sheet's body.
struct SettleBodyInputs {
    QString me;
    QList<SettleParty> parties;
    QList<Suggestion> suggestions;  // sorted
    bool lockDirection = false;
};

// One chip of a party row or of the suggestions.
struct SettleChip {
    QString id;  // party id; the currency for a suggestion
    QString label;
    bool selected = false;
    std::optional<Suggestion> suggestion;
    bool operator==(const SettleChip&) const = default;
};

enum class DirectionControl { none, segmented, partyChips };

// Everything the settle sheet shows, from the form and its fixed inputs.
struct SettleSheetState {
    QString payerName;
    QString payeeName;
    DirectionControl direction = DirectionControl::none;
    // The two segments: "the user pays" then "the other party pays", and which one holds.
    QString otherName;
    bool userPays = false;
    QList<SettleChip> payerChips;
    QList<SettleChip> payeeChips;
    QList<SettleChip> suggestionChips;  // only with two or more suggestions
    QString amountLabel;
    bool canRecord = false;
    QString disabledReason;  // under the button while it is disabled
};

// The display name of an id: "common.you" for the user, else the first party's name, else "".
QString partyName(const QList<SettleParty>& parties, const QString& me, const QString& id,
                  const QString& you);

// The text of one suggestion chip: the magnitude in its currency, without direction marks.
QString suggestionLabel(const Suggestion& suggestion, const QString& languageCode);

SettleSheetState settleSheetState(const SettleForm& form, const SettleBodyInputs& inputs,
                                  const l10n::Strings& strings);

// What recording needs besides the form: long-lived services and values captured when the
// sheet opened, never the sheet.
struct RecordContext {
    data::Outbox* outbox = nullptr;
    bool online = true;  // read at the press
    std::optional<QString> groupId;
    std::optional<QString> editingId;
    QString note;  // the "settle.settledNote" text
    const core::Clock* clock = nullptr;
    QPointer<ui::ToastController> toasts;
    QString recordedText;     // "settle.recorded"
    QString queuedText;       // "pwa.offlineQueued"
    QString alreadySentText;  // "pwa.alreadySent"
    QString notKeptText;      // "pwa.notKept"
    // Called once the payment is stored on this device; the sheet closes then, never before.
    std::function<void()> kept;
};

// Hands the payment to the outbox without waiting: a new one is submitted, a queued one replaced
// under its id. Once its row is stored, calls kept() and shows the toast; a row the store refuses
// reopens the form and shows the "not kept" text. Answers true when it started; does nothing and answers
// false when the form cannot record or was already submitted. A replacement that finds its row sent (or on
// its way) changes nothing and says so instead of the success toast.
bool recordSettlement(SettleForm& form, const RecordContext& context);

}  // namespace tobrix::settle
