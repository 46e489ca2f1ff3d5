#pragma once

// The wallet sheets: adding, correcting and editing a transaction, creating a wallet, and the
// outbox editor of queued transactions. Each opens over `context` and completes when it has
// closed; toasts go to the opener's window, so they still show after the sheet has gone.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/wallets_records.h"
#include "core/src/rules/quick_amounts.h"
#include "features/wallet/public/wallet_tx_form.h"

class QWidget;

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::core {
class Clock;
}
namespace tobrix::data {
class Outbox;
struct OutboxItem;
}  // namespace tobrix::data
namespace tobrix::offline {
struct OutboxEditor;
}
namespace tobrix::platform {
class PreferencesStore;
class ProviderContainer;
template <typename T>
class Watched;
}  // namespace tobrix::platform
namespace tobrix::ui {
class FormDraftStore;
}

namespace tobrix::wallet {

class WalletWrites;

// The long-lived services the sheets use.
struct WalletSheetServices {
    // The wallet queries and the cached dashboard summary are read through it.
    platform::ProviderContainer* container = nullptr;
    data::Outbox* outbox = nullptr;
    const platform::Watched<bool>* online = nullptr;
    const core::Clock* clock = nullptr;
    const api::SessionSource* session = nullptr;
    std::shared_ptr<platform::PreferencesStore> prefs;
    // The signed-in user's drafts; none keeps no draft.
    std::shared_ptr<ui::FormDraftStore> drafts;
    std::shared_ptr<WalletWrites> writes;

    static WalletSheetServices from(platform::ProviderContainer& container);
};

struct WalletTxSheetOptions {
    std::optional<QString> direction;      // chosen by the caller (personal wallets)
    std::optional<api::WalletTx> editing;  // a stored transaction, edited online
    std::optional<QueuedWalletTx> queued;  // a queued creation, corrected in the outbox
    QList<core::AmountSample> scope;       // the wallet's own amounts for the quick chips
};

// Adds a transaction through the outbox (so offline too), corrects a queued one, or edits a stored
// one online.
QCoro::Task<> showWalletTxSheet(QWidget* context, WalletSheetServices services, bool savings,
                                QString walletCurrency, QString walletId, WalletTxSheetOptions options = {});

// Creates a wallet through the outbox; `openWallet` runs once the service accepted a creation
// started online.
QCoro::Task<> showNewWalletSheet(QWidget* context, WalletSheetServices services,
                                 std::function<void(const QString& walletId)> openWallet);

// Reopens a queued transaction in the sheet, from its stored body and the cached wallet list or
// detail (nothing is fetched); saving replaces the queued request under the same id.
QCoro::Task<> editQueuedWalletTx(QWidget* context, WalletSheetServices services, data::OutboxItem item);

// What the member sheet asks before a known person joins a wallet.
struct WalletMemberChoice {
    std::optional<QString> displayName;  // none keeps the person's own name
    QString viewScope = QStringLiteral("all");
};

// Asks for the new member's name in the wallet and what they may see; none when dismissed.
QCoro::Task<std::optional<WalletMemberChoice>> showWalletMemberSheet(QWidget* context, QString name);

// The two days of a custom range, as ISO day texts.
struct WalletCustomDays {
    QString from;
    QString to;
};

// Asks for the first and last day of a custom range; the confirm button waits for two valid days
// in order. None when dismissed.
QCoro::Task<std::optional<WalletCustomDays>> showCustomRangeSheet(QWidget* context, QString from, QString to,
                                                                  QString today);

// The outbox editor of queued wallet transactions, over the container's services.
offline::OutboxEditor walletTxOutboxEditor(platform::ProviderContainer& container);

}  // namespace tobrix::wallet
