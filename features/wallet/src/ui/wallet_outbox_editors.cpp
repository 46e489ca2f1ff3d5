/*
 * Reopens a wallet transaction that still waits in the outbox, so that it can be corrected in the
 * usual transaction sheet. walletTxOutboxEditor ties the addWalletTx operation to
 * editQueuedWalletTx. That function takes the wallet's id from the queued request, adds what the
 * query cache knows about the wallet and lets reopenQueuedWalletTx work out how the sheet starts.
 */
#include <QWidget>

#include "api/src/tobrix_api.h"
#include "core/src/util/clock.h"
#include "data/src/outbox/outbox.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "features/offline/public/offline.h"
#include "features/wallet/public/wallet_queries.h"
#include "features/wallet/public/wallet_sheets.h"

namespace tobrix::wallet {

namespace {

// What the cache holds of the wallet; nothing is fetched.
std::optional<api::WalletSummary> cachedListRow(platform::ProviderContainer& container,
                                                const QString& walletId) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    const auto list = container.read(data::queryClientProvider)->peek(walletsQuery(*api));
    if (list.data) {
        // Returns a copy of the first row with this id. A list that is not cached and a list
        // without the wallet both give std::nullopt, so the caller cannot tell them apart.
        for (const api::WalletSummary& row : *list.data) {
            if (row.id() == walletId) {
                return row;
            }
        }
    }
    return std::nullopt;
}

std::optional<api::WalletInfo> cachedDetailWallet(platform::ProviderContainer& container,
                                                  const QString& walletId) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    const auto detail = container.read(data::queryClientProvider)->peek(walletQuery(*api, walletId));
    return detail.data ? std::optional<api::WalletInfo>(detail.data->wallet()) : std::nullopt;
}

}  // namespace

QCoro::Task<> editQueuedWalletTx(QWidget* context, WalletSheetServices services, data::OutboxItem item) {
    const core::Json& body = item.request.body();
    // The body is stored JSON, so its shape is checked before use. A body that is no object, a
    // missing key or a value that is not a string, such as 7, all give an empty id instead of an
    // exception from get.
    const auto walletIdAt = body.is_object() ? body.find("walletId") : body.end();
    const QString walletId = body.is_object() && walletIdAt != body.end() && walletIdAt->is_string()
                                 ? QString::fromStdString(walletIdAt->get<std::string>())
                                 : QString();
    std::optional<api::WalletSummary> row;
    std::optional<api::WalletInfo> detail;
    // Without a container both lookups are skipped, and the sheet has to open from the queued body
    // alone.
    if (services.container) {
        row = cachedListRow(*services.container, walletId);
        detail = cachedDetailWallet(*services.container, walletId);
    }
    const core::Clock& clock = services.clock ? *services.clock : core::SystemClock::instance();
    const QueuedWalletTxOpening opening = reopenQueuedWalletTx(item.request.id(), body, row, detail, clock);
    WalletTxSheetOptions options;
    options.queued = opening.tx;
    // services is moved only here, after the container and the clock have been read from it.
    return showWalletTxSheet(context, std::move(services), opening.savings, opening.walletCurrency,
                             opening.walletId, std::move(options));
}

offline::OutboxEditor walletTxOutboxEditor(platform::ProviderContainer& container) {
    offline::OutboxEditor editor;
    editor.op = data::OutboxOp::addWalletTx;
    // The editor keeps a bare pointer, so the container must outlive it. The sheet's services are
    // taken from the container at each opening, not when the editor is made.
    platform::ProviderContainer* services = &container;
    editor.open = [services](QWidget* context, data::OutboxItem item) {
        return editQueuedWalletTx(context, WalletSheetServices::from(*services), std::move(item));
    };
    return editor;
}

}  // namespace tobrix::wallet
