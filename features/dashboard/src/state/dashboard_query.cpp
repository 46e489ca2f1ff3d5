/*
 * Describes how the dashboard summary is fetched, decoded and encoded for the query cache, and
 * gives callers two ways in. dashboardProvider follows the query and reports each state to a
 * callback, while the cached amounts functions peek at the same query for the figures already
 * there. Decoding is lenient below the top level: a part that does not read becomes empty or
 * unset, so one bad field does not cost the user the whole dashboard.
 */
#include "features/dashboard/public/dashboard_query.h"

#include <exception>

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "data/src/query/query_key.h"
#include "platform/providers/provider.h"

namespace tobrix::dashboard {

namespace {

// The readable objects of the list under key, in order; anything else there gives no rows.
template <typename Row>
QList<Row> rows(const core::Json& map, const char* key) {
    // A missing key, a value that is not a list and an empty list all end as an empty result, so
    // callers that must tell them apart have to look at the key themselves, as decodeDashboard
    // does for walletList.
    QList<Row> out;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_array()) {
        return out;
    }
    for (const core::Json& element : *it) {
        if (!element.is_object()) {
            continue;
        }
        try {
            out.append(Row::fromJson(element));
        } catch (const std::exception&) {
            // A row that does not read is left out; the rest of the summary stands.
        }
    }
    return out;
}

// Reads all or nothing, unlike rows: if any part makes fromJson throw, the whole record is unset.
std::optional<api::LearnedAmountsByDomain> learned(const core::Json& map) {
    const auto it = map.find("learnedAmounts");
    if (it == map.end() || !it->is_object()) {
        return std::nullopt;
    }
    try {
        return api::LearnedAmountsByDomain::fromJson(*it);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Builds the same query definition as dashboardProvider, so both meet at one cache key. The result
// is unset while the cache holds no summary.
std::optional<api::DashboardData> cachedSummary(platform::ProviderContainer& container) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    const std::shared_ptr<data::QueryClient> cache = container.read(data::queryClientProvider);
    return cache->peek(dashboardQuery(*api)).data;
}

}  // namespace

// The fetch step keeps a plain pointer to the api, not a share in it, so the api must outlive
// every use of the returned definition. Decoding and toJson have to stay in step: a field renamed
// in one must be renamed in the other, or it is lost when a stored summary is read back.
data::QueryDef<api::DashboardData> dashboardQuery(api::TobrixApi& api) {
    return data::QueryDef<api::DashboardData>{
        data::QueryKeys::dashboard(),
        [api = &api] { return api->dashboard(); },
        decodeDashboard,
        [](const api::DashboardData& summary) { return summary.toJson(); },
    };
}

api::DashboardData decodeDashboard(const core::Json& value) {
    if (!value.is_object()) {
        // The one failure that rejects the whole summary. The dumped value goes into the error.
        throw data::FormatError(QStringLiteral("Not a dashboard"), core::toQString(value.dump()));
    }
    // Stays unset when the key is missing or holds no list, whereas an empty list is kept as an
    // empty list.
    std::optional<QList<api::WalletListItem>> walletList;
    if (const auto it = value.find("walletList"); it != value.end() && it->is_array()) {
        walletList = rows<api::WalletListItem>(value, "walletList");
    }
    std::optional<QString> walletCurrency;
    if (const auto it = value.find("walletCurrency"); it != value.end() && it->is_string()) {
        // get_ref requires the value to be a string, which the condition above has checked; null
        // or a number leaves the currency unset.
        walletCurrency = core::toQString(it->get_ref<const std::string&>());
    }
    return api::DashboardData({.byCurrency = rows<api::CurrencyTotals>(value, "byCurrency"),
                               .groupBalances = rows<api::GroupBalanceRow>(value, "groupBalances"),
                               .friendBalances = rows<api::FriendBalanceRow>(value, "friendBalances"),
                               .walletTotals = rows<api::CurrencyAmount>(value, "walletTotals"),
                               .walletTrend = rows<api::TrendPoint>(value, "walletTrend"),
                               .walletCurrency = walletCurrency,
                               .walletList = walletList,
                               .recent = rows<api::RecentItem>(value, "recent"),
                               .learnedAmounts = learned(value)});
}

platform::Subscription dashboardProvider(
    platform::ProviderContainer& container, QObject* context,
    std::function<void(const data::QueryState<api::DashboardData>&)> onState) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    const std::shared_ptr<data::QueryClient> cache = container.read(data::queryClientProvider);
    return cache->queryValue(dashboardQuery(*api), context, std::move(onState));
}

// Gives empty amounts both when no summary is cached and when the cached one carries no learned
// amounts, so callers need no check of their own.
LearnedAmounts cachedGlobalAmounts(platform::ProviderContainer& container) {
    const auto summary = cachedSummary(container);
    return summary && summary->learnedAmounts() ? summary->learnedAmounts()->expenses() : LearnedAmounts();
}

LearnedAmounts cachedWalletAmounts(platform::ProviderContainer& container) {
    const auto summary = cachedSummary(container);
    return summary && summary->learnedAmounts() ? summary->learnedAmounts()->wallet() : LearnedAmounts();
}

}  // namespace tobrix::dashboard
