/*
 * Sends wallet changes to the service, announces them as cache events, and opens or refreshes the
 * wallet queries. Each write first awaits the API call and then emits its event, so a call that
 * throws ends the write with no event and the exception reaches the caller. Changes to a wallet,
 * its members or its invitations emit a wallet event, and changes to a transaction emit one that
 * names both the transaction and its wallet. Reads go through the query client held by the
 * container.
 */
#include "features/wallet/public/wallet_providers.h"

#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "data/src/query/query_key.h"
#include "features/invite/public/invite.h"
#include "features/wallet/public/wallet_queries.h"

namespace tobrix::wallet {

namespace {

// Bodies and events are built outside the coroutines below: braced initialisers inside them are
// miscompiled by g++ 12.
api::WalletUpdate nameUpdate(const QString& name) {
    // Only the name is filled in; the other fields keep their defaults, and the builders below
    // likewise set one field each.
    return api::WalletUpdate({.name = name});
}

api::WalletUpdate archivedUpdate(bool archived) {
    return api::WalletUpdate({.archived = archived});
}

api::WalletUpdate scopeUpdate(const QString& viewScope) {
    return api::WalletUpdate({.viewScope = viewScope});
}

// An empty target also goes through set(), so clearing the target is passed on as an explicit
// value and differs from a field that was never set.
api::WalletUpdate targetUpdate(std::optional<qint64> target) {
    return api::WalletUpdate({.targetAmountCents = api::Patch<qint64>::set(target)});
}

api::AddWalletMemberInput memberInput(const QString& userId, const QString& viewScope,
                                      const std::optional<QString>& displayName) {
    return api::AddWalletMemberInput(
        {.memberUserId = userId, .viewScope = viewScope, .displayName = displayName});
}

data::CacheEvent walletEvent(const QString& walletId) {
    return data::EntityChanged{data::ChangedKind::wallet, walletId, std::nullopt, std::nullopt};
}

// The transaction is the changed entity and its wallet comes third, whereas walletEvent() puts the
// wallet's own id in the entity's place.
data::CacheEvent txEvent(const QString& walletId, const QString& txId) {
    return data::EntityChanged{data::ChangedKind::walletTx, txId, walletId, std::nullopt};
}

}  // namespace

// The ids are taken by value here and in the writes below, because a coroutine keeps its own copy
// of such parameters; a reference could outlive the caller's string while the call is suspended.
QCoro::Task<> WalletWrites::walletChanged(QString walletId) {
    const data::CacheEvent event = walletEvent(walletId);
    co_await emit_(event);
}

QCoro::Task<> WalletWrites::txChanged(QString walletId, QString txId) {
    const data::CacheEvent event = txEvent(walletId, txId);
    co_await emit_(event);
}

// The pattern for the writes below: build the body, await the service, then announce. Swapping the
// last two would announce a change the service has not yet accepted.
QCoro::Task<> WalletWrites::rename(QString walletId, QString name) {
    const api::WalletUpdate update = nameUpdate(name);
    co_await api_.updateWallet(walletId, update);
    co_await walletChanged(walletId);
}

QCoro::Task<> WalletWrites::setArchived(QString walletId, bool archived) {
    const api::WalletUpdate update = archivedUpdate(archived);
    co_await api_.updateWallet(walletId, update);
    co_await walletChanged(walletId);
}

QCoro::Task<> WalletWrites::setViewScope(QString walletId, QString viewScope) {
    const api::WalletUpdate update = scopeUpdate(viewScope);
    co_await api_.updateWallet(walletId, update);
    co_await walletChanged(walletId);
}

// An empty `targetCents` clears the target.
QCoro::Task<> WalletWrites::setTarget(QString walletId, std::optional<qint64> targetCents) {
    const api::WalletUpdate update = targetUpdate(targetCents);
    co_await api_.updateWallet(walletId, update);
    co_await walletChanged(walletId);
}

QCoro::Task<> WalletWrites::addMember(QString walletId, QString memberUserId, QString viewScope,
                                      std::optional<QString> displayName) {
    const api::AddWalletMemberInput input = memberInput(memberUserId, viewScope, displayName);
    co_await api_.addWalletMember(walletId, input);
    co_await walletChanged(walletId);
}

// Serves both directions: true archives the member, false brings them back. The membership is
// addressed by wallet and user together.
QCoro::Task<> WalletWrites::setMemberArchived(QString walletId, QString userId, bool archived) {
    co_await api_.setWalletMemberArchived(walletId, userId, archived);
    co_await walletChanged(walletId);
}

// The service needs only the invitation's id; the wallet's id is there for the event.
QCoro::Task<> WalletWrites::revokeInvite(QString walletId, QString inviteId) {
    co_await api_.revokeWalletInvite(inviteId);
    co_await walletChanged(walletId);
}

// Goes through the removal call with the given user's id, not through the archive flag that
// setMemberArchived() uses.
QCoro::Task<> WalletWrites::leave(QString walletId, QString userId) {
    co_await api_.removeWalletMember(walletId, userId);
    co_await walletChanged(walletId);
}

// The transaction's id alone addresses the write, and the wallet's id serves the event, as in
// updateTx() below.
QCoro::Task<> WalletWrites::setTxArchived(QString walletId, QString txId, bool archived) {
    co_await api_.setWalletTransactionArchived(txId, archived);
    co_await txChanged(walletId, txId);
}

QCoro::Task<> WalletWrites::updateTx(QString walletId, QString txId, api::WalletTxUpdate update) {
    co_await api_.updateWalletTransaction(txId, update);
    co_await txChanged(walletId, txId);
}

namespace {

// WalletWrites is built from the objects themselves rather than their shared pointers, so it does
// not own them. The deleter's captured copy of `api` is what holds the facade until the writes are
// gone; the sink gets no such hold and depends on the container.
std::shared_ptr<WalletWrites> makeWalletWrites(platform::ProviderContainer& container) {
    std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    std::shared_ptr<invite::CacheEventSink> sink = container.read(invite::cacheEventSinkProvider);
    // The writes keep the facade alive; the container outlives every reader.
    return std::shared_ptr<WalletWrites>(new WalletWrites(*api, *sink),
                                         [api](WalletWrites* writes) { delete writes; });
}

}  // namespace

const platform::Provider<WalletWrites> walletWritesProvider(QStringLiteral("walletWritesProvider"),
                                                            makeWalletWrites);

// Reads the API and the query client from the container at the time of the call, then passes
// `context` and the callback on to the client. The caller receives the client's subscription.
platform::Subscription walletsProvider(
    platform::ProviderContainer& container, QObject* context,
    std::function<void(const data::QueryState<QList<api::WalletSummary>>&)> onState) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    return container.read(data::queryClientProvider)
        ->queryValue(walletsQuery(*api), context, std::move(onState));
}

// Works like walletsProvider, but the query is built for one wallet id, so another wallet needs
// another subscription.
platform::Subscription walletDetailProvider(
    platform::ProviderContainer& container, const QString& walletId, QObject* context,
    std::function<void(const data::QueryState<api::WalletDetail>&)> onState) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    return container.read(data::queryClientProvider)
        ->queryValue(walletQuery(*api, walletId), context, std::move(onState));
}

// A plain function that returns the client's task, not a coroutine, so the container is read
// before it returns and the reference is not held across a suspension.
QCoro::Task<> refreshWallets(platform::ProviderContainer& container) {
    return container.read(data::queryClientProvider)->refresh(data::QueryKeys::wallets());
}

// Refreshes by the key of this one wallet; the wallet list has its own key and its own refresh
// above.
QCoro::Task<> refreshWallet(platform::ProviderContainer& container, const QString& walletId) {
    return container.read(data::queryClientProvider)->refresh(data::QueryKeys::wallet(walletId));
}

}  // namespace tobrix::wallet
