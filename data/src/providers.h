#pragma once

#include "api/src/api_client.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "data/src/query/query_client.h"
#include "platform/providers/provider.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::data {

// Services only start-up can make: reading one without an override is a programming error that
// names the missing service.
inline const platform::Provider<api::ApiClient> apiClientProvider(
    QStringLiteral("apiClientProvider"),
    platform::Provider<api::ApiClient>::bootstrapOnly(QStringLiteral("ApiClient")));
inline const platform::Provider<TobrixDatabase> databaseProvider(
    QStringLiteral("databaseProvider"),
    platform::Provider<TobrixDatabase>::bootstrapOnly(QStringLiteral("TobrixDatabase")));
inline const platform::Provider<OnlineMonitor> onlineMonitorProvider(
    QStringLiteral("onlineMonitorProvider"),
    platform::Provider<OnlineMonitor>::bootstrapOnly(QStringLiteral("OnlineMonitor")));
inline const platform::Provider<QueryClient> queryClientProvider(
    QStringLiteral("queryClientProvider"),
    platform::Provider<QueryClient>::bootstrapOnly(QStringLiteral("QueryClient")));
inline const platform::Provider<Outbox> outboxProvider(
    QStringLiteral("outboxProvider"), platform::Provider<Outbox>::bootstrapOnly(QStringLiteral("Outbox")));

// The facade over the container's client (defined out of line: the facade's header is heavy).
extern const platform::Provider<api::TobrixApi> apiProvider;

}  // namespace tobrix::data
