#pragma once

// The rules of the wallet transaction sheet and the new-wallet sheet: how a sheet fills its form,
// what its title and button say, and what saving does. No widgets here.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/requests_records.h"
#include "api/src/dto/wallets_records.h"
#include "core/src/rules/quick_amounts.h"
#include "data/src/outbox/outbox.h"
#include "features/wallet/public/wallet_tx_form.h"

namespace tobrix::core {
class Clock;
}
namespace tobrix::expense {
class TextController;
}
namespace tobrix::l10n {
class Strings;
}
namespace tobrix::platform {
class PreferencesStore;
}
namespace tobrix::ui {
class FormDraftStore;
class ToastController;
enum class ToastKind;
}  // namespace tobrix::ui

namespace tobrix::wallet {

class WalletWrites;

// What a transaction sheet is opened for.
struct WalletTxOpening {
    bool savings = false;
    QString walletCurrency;
    QString walletId;
    std::optional<QString> direction;
    std::optional<api::WalletTx> editing;
    std::optional<QueuedWalletTx> queued;
    QList<core::AmountSample> scope;

    // Neither an edit nor a correction: only such a sheet keeps drafts and asks before closing.
    bool fresh() const { return !editing && !queued; }
};

// The form's first values: the edited transaction's, the queued one's, or the defaults.
WalletTxForm::Fields walletTxFormFields(const WalletTxOpening& opening, const WalletTxDefaults& defaults,
                                        const QString& today, const QString& languageCode,
                                        const core::Clock& clock);

QString walletTxSheetTitle(const l10n::Strings& strings, bool savings, bool editing,
                           const QString& direction);
QString walletTxButtonLabel(const l10n::Strings& strings, bool savings, bool editing,
                            const QString& direction);

// The wallet currency, then the user's others in their order; the form's currency in front when
// it is neither.
QStringList walletTxCurrencyChoices(const QString& walletCurrency, const QStringList& userCurrencies,
                                    const QString& formCurrency);

// "common.amount (€)".
QString walletTxAmountLabel(const l10n::Strings& strings, const QString& currency);

struct WalletTxFooterState {
    QString label;
    bool enabled = false;
    bool loading = false;
    QString reason;  // below the button while disabled
    bool operator==(const WalletTxFooterState&) const = default;
};

// Adding (or correcting) needs an amount only; editing needs an amount and the connection.
WalletTxFooterState walletTxFooterState(const WalletTxForm& form, const l10n::Strings& strings, bool savings,
                                        bool editing, bool online);

// The draft a fresh sheet of this wallet offers, if any.
std::optional<WalletTxFormDraft> offeredWalletTxDraft(const ui::FormDraftStore& drafts,
                                                      const QString& walletId);
WalletTxFormDraft walletTxDraftOf(const WalletTxForm& form, const QString& walletId);
// When a fresh sheet goes: a saved or discarded form clears this wallet's draft, a dirty one is kept
// as the draft, anything else leaves the store alone.
void settleWalletTxDraft(ui::FormDraftStore& drafts, const WalletTxForm& form, const QString& walletId);

// The toast after adding: queued offline, else by the kind and direction.
QString walletTxAddedText(const l10n::Strings& strings, bool savings, const QString& direction, bool online);

// What adding needs besides the form: long-lived services and values taken when the sheet
// opened, never the sheet.
struct WalletTxAddContext {
    data::Outbox* outbox = nullptr;
    platform::PreferencesStore* prefs = nullptr;
    const core::Clock* clock = nullptr;
    bool online = true;  // read at the press
    bool savings = false;
    QString walletId;
    std::optional<QString> queuedId;
    QPointer<ui::ToastController> toasts;
    QString doneText;
    QString alreadySentText;  // "pwa.alreadySent"
    QString notKeptText;      // "pwa.notKept"
    // Called once the entry is stored on this device; the sheet closes then, never before.
    std::function<void()> kept;
};

// Hands the transaction to the outbox without waiting (a correction replaces the queued one under
// its id), remembers the wallet's last choice, shows the toast and answers true. Does nothing and
// answers false without an amount or once submitted. A correction that finds its row sent (or on
// its way) changes nothing and says so instead of the success toast. The toast and kept() wait for
// the row to be stored; a row the store refuses leaves the form unsubmitted and shows the "not
// kept" text.
bool addWalletTx(WalletTxForm& form, const WalletTxAddContext& context);

// What an edit needs: the write, the captured toast controller and the texts.
struct WalletTxEditContext {
    std::function<QCoro::Task<>(QString walletId, QString txId, api::WalletTxUpdate update)> update;
    QString walletId;
    QString txId;
    QPointer<ui::ToastController> toasts;
    QString updatedText;  // "wallet.transactionUpdated"
    std::function<QString(std::exception_ptr)> errorText;
};

// Sends the edit: the "updated" toast and true on success, the error toast and false on failure.
// Holds only values and long-lived services, so it may outlive the sheet.
QCoro::Task<bool> saveWalletTxEdit(api::WalletTxUpdate update, WalletTxEditContext context);

// ---------------------------------------------------------------------------------------------
// New wallet

// The new-wallet sheet's form. Every setter and every change of either text notifies.
class NewWalletForm final : public QObject {
    Q_OBJECT

  public:
    explicit NewWalletForm(QObject* parent = nullptr);
    ~NewWalletForm() override;

    expense::TextController& name() const { return *name_; }
    expense::TextController& amount() const { return *amount_; }
    bool savings() const { return savings_; }
    // None: the first of the user's currencies.
    const std::optional<QString>& currency() const { return currency_; }
    bool creating = false;

    void setCurrency(const QString& currency);
    void setSavings(bool savings);

    // A name is typed.
    bool ready() const;
    // The amount is empty or reads as an amount.
    bool amountReadable() const;
    bool canCreate() const { return ready() && amountReadable(); }
    // A name or an amount typed.
    bool dirty() const;
    // The typed amount; none when empty or unreadable.
    std::optional<qint64> amountCents() const;
    QString shownCurrency(const QStringList& userCurrencies) const;

  Q_SIGNALS:
    void changed();

  private:
    expense::TextController* name_;
    expense::TextController* amount_;
    bool savings_ = false;
    std::optional<QString> currency_;
};

// "wallet.target (common.optional)" or "wallet.startingAmount (common.optional)".
QString newWalletAmountLabel(const l10n::Strings& strings, bool savings);

struct NewWalletFooterState {
    bool enabled = false;
    QString reason;
    bool operator==(const NewWalletFooterState&) const = default;
};
NewWalletFooterState newWalletFooterState(const NewWalletForm& form, const l10n::Strings& strings);

// Queues the creation; online the outbox sends it at once.
data::CreateSubmission submitWallet(data::Outbox& outbox, bool online, const api::WalletCreate& body);

struct WalletCreateContext {
    data::Outbox* outbox = nullptr;
    bool online = true;  // read at the press
    QStringList userCurrencies;
    QPointer<ui::ToastController> toasts;
    QString createdText;  // "wallet.created"
    QString queuedText;   // "pwa.offlineQueued"
    QString notKeptText;  // "pwa.notKept"
    // Called once the wallet is stored on this device; the sheet closes then, never before.
    std::function<void()> kept;
    // Opens the new wallet's screen; called only once the service has accepted a creation that
    // was started online.
    std::function<void(const QString& walletId)> openWallet;
};

// Starts the creation; once its row is stored, calls kept() and shows its toast, else lets the
// form create again and shows the "not kept" text. Answers the body, or none when the form cannot
// create or was already used.
std::optional<api::WalletCreate> createWallet(NewWalletForm& form, const WalletCreateContext& context);

}  // namespace tobrix::wallet
