#pragma once

// The direct (online) wallet writes and the ways the wallet screens reach the wallet queries.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "api/src/dto/wallets_records.h"
#include "data/src/query/cache_event.h"
#include "data/src/query/query_client.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class TobrixApi;
class WalletTxUpdate;
}  // namespace tobrix::api

namespace tobrix::wallet {

// Changes of an existing wallet, its members, invites and transactions. Each call completes
// after the service accepted the change and the cache has refetched what is watched; a refused
// call fails with the service's error and tells the cache nothing.
class WalletWrites {
  public:
    using Sink = std::function<QCoro::Task<>(data::CacheEvent)>;

    WalletWrites(api::TobrixApi& api, Sink emit) : api_(api), emit_(std::move(emit)) {}

    QCoro::Task<> rename(QString walletId, QString name);
    QCoro::Task<> setArchived(QString walletId, bool archived);
    QCoro::Task<> setViewScope(QString walletId, QString viewScope);
    // None removes the target.
    QCoro::Task<> setTarget(QString walletId, std::optional<qint64> targetCents);
    QCoro::Task<> addMember(QString walletId, QString memberUserId, QString viewScope,
                            std::optional<QString> displayName = std::nullopt);
    QCoro::Task<> setMemberArchived(QString walletId, QString userId, bool archived);
    QCoro::Task<> revokeInvite(QString walletId, QString inviteId);
    QCoro::Task<> leave(QString walletId, QString userId);
    QCoro::Task<> setTxArchived(QString walletId, QString txId, bool archived);
    QCoro::Task<> updateTx(QString walletId, QString txId, api::WalletTxUpdate update);

  private:
    QCoro::Task<> walletChanged(QString walletId);
    QCoro::Task<> txChanged(QString walletId, QString txId);

    api::TobrixApi& api_;
    Sink emit_;
};

// Over the container's API facade and cache-event sink; lives as long as the container.
extern const platform::Provider<WalletWrites> walletWritesProvider;

// The wallet list screen's stream of list states, to context while it and the handle live: the
// cached list at once, a fetch when there is none or it is stale. Ending the handle keeps the
// cache entry.
[[nodiscard]] platform::Subscription walletsProvider(
    platform::ProviderContainer& container, QObject* context,
    std::function<void(const data::QueryState<QList<api::WalletSummary>>&)> onState);

// One wallet's stream of detail states, on the same terms.
[[nodiscard]] platform::Subscription walletDetailProvider(
    platform::ProviderContainer& container, const QString& walletId, QObject* context,
    std::function<void(const data::QueryState<api::WalletDetail>&)> onState);

// Refetch the list, or one wallet, when online and fetched before; complete when done.
QCoro::Task<> refreshWallets(platform::ProviderContainer& container);
QCoro::Task<> refreshWallet(platform::ProviderContainer& container, const QString& walletId);

}  // namespace tobrix::wallet
