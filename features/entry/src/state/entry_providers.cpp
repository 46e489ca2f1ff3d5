/*
 * Connects the entry queries to the provider container, so a screen can watch a detail record or a
 * comment thread and refresh both together. The watch functions go through watchQuery(), which
 * reads the api and the query client from the container, builds the definition and hands back the
 * subscription. Refreshing works by cache key alone, so it has to use the same keys as the
 * definitions.
 */
#include "features/entry/public/entry_providers.h"

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "data/src/query/query_key.h"
#include "features/entry/public/entry_queries.h"
#include "platform/providers/provider.h"

namespace tobrix::entry {

namespace {

template <typename T>
platform::Subscription watchQuery(platform::ProviderContainer& container, QObject* context,
                                  const std::function<data::QueryDef<T>(api::TobrixApi&)>& define,
                                  StateCallback<T> onState) {
    // The definitions keep a plain pointer to this api, and the local shared pointer ends with
    // this call. The container must therefore keep the api alive as long as a fetch can run.
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    return container.read(data::queryClientProvider)->queryValue(define(*api), context, std::move(onState));
}

// Both tasks have started before the first wait: QCoro tasks run eagerly.
QCoro::Task<> bothDone(QCoro::Task<> first, QCoro::Task<> second) {
    // The wait is in sequence though the work overlaps. If the first task fails, its exception
    // leaves here before the second is awaited.
    co_await std::move(first);
    co_await std::move(second);
}

}  // namespace

platform::Subscription expenseDetailProvider(platform::ProviderContainer& container, const QString& id,
                                             QObject* context, StateCallback<api::ExpenseDetail> onState) {
    // The record type is spelled out because a lambda gives the compiler nothing to deduce the
    // std::function parameter from. The id is captured by value.
    return watchQuery<api::ExpenseDetail>(
        container, context, [id](api::TobrixApi& api) { return expenseDetailQuery(api, id); },
        std::move(onState));
}

platform::Subscription settlementDetailProvider(platform::ProviderContainer& container, const QString& id,
                                                QObject* context,
                                                StateCallback<api::SettlementDetail> onState) {
    return watchQuery<api::SettlementDetail>(
        container, context, [id](api::TobrixApi& api) { return settlementDetailQuery(api, id); },
        std::move(onState));
}

platform::Subscription walletTxDetailProvider(platform::ProviderContainer& container, const QString& id,
                                              QObject* context, StateCallback<api::WalletTxDetail> onState) {
    return watchQuery<api::WalletTxDetail>(
        container, context, [id](api::TobrixApi& api) { return walletTxDetailQuery(api, id); },
        std::move(onState));
}

platform::Subscription commentsProvider(platform::ProviderContainer& container,
                                        const data::CommentTarget& target, QObject* context,
                                        StateCallback<QList<api::TxComment>> onState) {
    return watchQuery<QList<api::TxComment>>(
        container, context,
        [target](api::TobrixApi& api) { return commentsQuery(api, target.first, target.second); },
        std::move(onState));
}

// Not a coroutine itself: both refreshes are called while the arguments of bothDone() are
// evaluated, so they have begun by the time the caller gets the task. The caller chooses the
// detail key; the comments key is built from the target.
QCoro::Task<> refreshEntry(platform::ProviderContainer& container, data::QueryKey detailKey,
                           data::CommentTarget target) {
    // A plain reference into the container, which must keep the client alive until both refreshes
    // have ended.
    data::QueryClient& cache = *container.read(data::queryClientProvider);
    return bothDone(cache.refresh(detailKey),
                    cache.refresh(data::QueryKeys::comments(target.first, target.second)));
}

}  // namespace tobrix::entry
