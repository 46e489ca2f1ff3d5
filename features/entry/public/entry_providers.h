#pragma once

// The streams of query states the entry detail screens watch, and their shared refresh. A stream
// runs while its handle lives; ending it keeps the cached entry.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "api/src/dto/details_records.h"
#include "data/src/query/cache_event.h"
#include "data/src/query/query_client.h"
#include "platform/providers/subscription.h"

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::entry {

template <typename T>
using StateCallback = std::function<void(const data::QueryState<T>&)>;

[[nodiscard]] platform::Subscription expenseDetailProvider(platform::ProviderContainer& container,
                                                           const QString& id, QObject* context,
                                                           StateCallback<api::ExpenseDetail> onState);
[[nodiscard]] platform::Subscription settlementDetailProvider(platform::ProviderContainer& container,
                                                              const QString& id, QObject* context,
                                                              StateCallback<api::SettlementDetail> onState);
[[nodiscard]] platform::Subscription walletTxDetailProvider(platform::ProviderContainer& container,
                                                            const QString& id, QObject* context,
                                                            StateCallback<api::WalletTxDetail> onState);
[[nodiscard]] platform::Subscription commentsProvider(platform::ProviderContainer& container,
                                                      const data::CommentTarget& target, QObject* context,
                                                      StateCallback<QList<api::TxComment>> onState);

// Refetches the detail and the target's comments together (each only when online and fetched
// before); completes when both have.
QCoro::Task<> refreshEntry(platform::ProviderContainer& container, data::QueryKey detailKey,
                           data::CommentTarget target);

}  // namespace tobrix::entry
