#pragma once

// The state behind the wallet transaction sheet, the remembered last choice per wallet with the
// defaults derived from it, and the two request bodies of a wallet transaction.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "api/src/dto/requests_records.h"
#include "api/src/dto/wallets_records.h"

#include "core/src/util/json.h"

namespace tobrix::core {
class Clock;
class ZoneRules;
}  // namespace tobrix::core

namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::expense {
class TextController;
}

namespace tobrix::wallet {

// Key of the wallet transaction draft in the user's form draft store.
inline const QString kWalletTxDraftKey = QStringLiteral("walletTx");
// Followed by the wallet id: "income|EUR", the direction and currency of the last transaction.
inline const QString kLastTxKeyPrefix = QStringLiteral("tobrix.wallet.lastTx.");

// The categories of savings wallets, in picker order.
const QStringList& walletTxCategories();

// The unsaved input of a fresh sheet; at most one per user, belonging to the wallet it names.
struct WalletTxFormDraft {
    QString walletId;
    QString direction;
    QString amount;  // as typed
    QString currency;
    std::optional<QString> category;
    QString note;  // as typed
    QString day;

    friend bool operator==(const WalletTxFormDraft&, const WalletTxFormDraft&) = default;
};

// A queued creation as the outbox editor rebuilds it.
struct QueuedWalletTx {
    QString id;  // the client id, kept when the correction is saved
    QString direction;
    qint64 amountCents = 0;
    QString currency;
    QString category;
    QString note;
    QString day;

    friend bool operator==(const QueuedWalletTx&, const QueuedWalletTx&) = default;
};

// The form of one sheet opening. Every setter and every change of either text notifies through
// changed(); submitted and discarded are set without a notification.
class WalletTxForm final : public QObject {
    Q_OBJECT

  public:
    struct Fields {
        QString direction = QStringLiteral("income");
        QString amount;
        QString currency;
        std::optional<QString> category;
        QString note;
        QString day;
        QString today;
    };

    explicit WalletTxForm(Fields fields, QObject* parent = nullptr);
    ~WalletTxForm() override;

    expense::TextController& amount() const { return *amount_; }
    expense::TextController& note() const { return *note_; }
    const QString& direction() const { return direction_; }
    const QString& currency() const { return currency_; }
    // None stands for "general".
    const std::optional<QString>& category() const { return category_; }
    const QString& day() const { return day_; }
    const QString& today() const { return today_; }
    bool saving() const { return saving_; }
    // The identity of this form for the quick-amount chips, which read their amounts once per key.
    quint64 quickKey() const { return quickKey_; }

    bool submitted = false;
    bool discarded = false;

    // Some amount or note typed (blank text does not count).
    bool dirty() const;
    // The typed amount in cents; 0 when it does not read.
    qint64 amountCents() const;
    bool ready() const { return amountCents() > 0; }

    void setDirection(const QString& direction);
    void setCurrency(const QString& currency);
    void setDay(const QString& day);
    void setCategory(const std::optional<QString>& category);
    void setSaving(bool saving);
    // Takes the draft's direction, texts, currency, category and day with one notification.
    void restore(const WalletTxFormDraft& draft);

  Q_SIGNALS:
    void changed();

  private:
    expense::TextController* amount_;
    expense::TextController* note_;
    QString direction_;
    QString currency_;
    std::optional<QString> category_;
    QString day_;
    QString today_;
    bool saving_ = false;
    quint64 quickKey_;
    bool restoring_ = false;
};

// The direction and currency last added to a wallet.
struct LastWalletTx {
    QString direction;
    QString currency;

    friend bool operator==(const LastWalletTx&, const LastWalletTx&) = default;
};

// None when nothing is stored, or the text has no "|", begins or ends with it, or names another
// direction than "income" or "expense"; the currency is everything after the first "|".
std::optional<LastWalletTx> lastWalletTx(const platform::PreferencesStore& prefs, const QString& walletId);

struct WalletTxDefaults {
    QString currency;
    QString direction;

    friend bool operator==(const WalletTxDefaults&, const WalletTxDefaults&) = default;
};

// The caller's direction, else the remembered one, else "income"; the remembered currency when
// it is the wallet's or one of the user's, else the wallet's.
WalletTxDefaults walletTxDefaults(const platform::PreferencesStore& prefs, const QStringList& userCurrencies,
                                  const std::optional<QString>& direction, const QString& walletCurrency,
                                  const QString& walletId);

QCoro::Task<> rememberWalletTx(platform::PreferencesStore& prefs, QString walletId, QString currency,
                               QString direction);

// The creation of a transaction, dated on the day at the clock's local time of day. A personal
// wallet's transactions are always "general"; a blank note is left out.
api::WalletTxCreate walletTxBody(qint64 amountCents, const std::optional<QString>& category,
                                 const QString& currency, const QString& day, const QString& direction,
                                 const QString& clientId, const QString& note, const core::Clock& clock,
                                 bool savings, const QString& walletId,
                                 const core::ZoneRules* zone = nullptr);

// The edit of a stored transaction: its own direction is kept, and a blank note is sent as null,
// which clears the stored one.
api::WalletTxUpdate walletTxUpdateBody(qint64 amountCents, const std::optional<QString>& category,
                                       const QString& currency, const QString& day, const QString& note,
                                       const core::Clock& clock, const api::WalletTx& editing,
                                       const core::ZoneRules* zone = nullptr);

// A queued creation rebuilt for the correction sheet, with what the sheet needs of its wallet.
struct QueuedWalletTxOpening {
    bool savings = false;
    QString walletCurrency;
    QString walletId;
    QueuedWalletTx tx;

    friend bool operator==(const QueuedWalletTxOpening&, const QueuedWalletTxOpening&) = default;
};

// Rebuilds a queued creation from its stored body, never failing on a malformed one: values of
// the wrong type fall back (expense, 0 cents, "general", no note, today). The wallet's kind and
// currency come from the cached list row, else the cached detail's wallet; without either the
// wallet counts as personal in the queued currency.
QueuedWalletTxOpening reopenQueuedWalletTx(const QString& clientId, const core::Json& body,
                                           const std::optional<api::WalletSummary>& listRow,
                                           const std::optional<api::WalletInfo>& detailWallet,
                                           const core::Clock& clock, const core::ZoneRules* zone = nullptr);

// The creation of a wallet. An amount of none, 0 or less is no amount; a savings wallet sends it
// as its target, a personal wallet as its starting balance. The name is trimmed.
api::WalletCreate walletCreateBody(std::optional<qint64> amountCents, const QString& currency,
                                   const QString& clientId, const QString& name, bool savings);

}  // namespace tobrix::wallet
