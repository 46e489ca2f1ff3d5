#pragma once

// The dashboard summary under the query key ["dashboard"]: its query definition, the tolerant
// reader of the cached copy, and the readers of its learned amounts that other sheets use
// without fetching.

#include <QList>
#include <QString>
#include <functional>

#include "api/src/dto/dashboard_records.h"
#include "core/src/util/json.h"
#include "data/src/query/query_client.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::dashboard {

// Quick amounts in cents by currency code.
using LearnedAmounts = api::OrderedMap<QList<qint64>>;

// Fetches with api.dashboard(), which must outlive the definition; reads the cached copy with
// decodeDashboard and writes it with DashboardData::toJson.
data::QueryDef<api::DashboardData> dashboardQuery(api::TobrixApi& api);

// The stored summary: rows that do not read are skipped, a list key that holds no list gives an
// empty list, "walletList" is absent unless it is a list, "learnedAmounts" and "walletCurrency"
// are absent unless they read. Throws data::FormatError "Not a dashboard" for a value that is not
// a JSON object.
api::DashboardData decodeDashboard(const core::Json& value);

// The dashboard screen's stream of summary states, to context while it and the handle live: the
// cached summary at once, a fetch when there is none or it is stale. Ending the handle ends the
// subscription; the cache entry stays.
[[nodiscard]] platform::Subscription dashboardProvider(
    platform::ProviderContainer& container, QObject* context,
    std::function<void(const data::QueryState<api::DashboardData>&)> onState);

// The learned expense amounts of the cached summary; empty when nothing is cached or the summary
// carries none. Never fetches.
LearnedAmounts cachedGlobalAmounts(platform::ProviderContainer& container);
// The learned wallet amounts of the cached summary, on the same terms.
LearnedAmounts cachedWalletAmounts(platform::ProviderContainer& container);

}  // namespace tobrix::dashboard
