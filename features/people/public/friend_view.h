#pragma once

// One friend: the cached detail query and its tolerant reader, and the view model that derives
// every balance and statistic the friend screens show from the shared activity.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/friends_records.h"
#include "core/src/rules/friend_stats.h"
#include "core/src/rules/quick_amounts.h"
#include "core/src/time/dates.h"
#include "core/src/util/json.h"
#include "data/src/query/query_client.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::people {

// Key ["friend", id]; fetches with api.friendDetail(id).
data::QueryDef<api::FriendDetail> friendQuery(api::TobrixApi& api, const QString& friendId);

// The cached detail. Throws data::FormatError "Not a friend detail" for a value that is not an
// object and "No friend" when its "friend" is not one; everything else reads leniently: friend
// fields of the wrong kind become empty, activity items and learned amounts that do not read are
// dropped.
api::FriendDetail decodeFriendDetail(const core::Json& value);

// One friend's stream of detail states, to context while it and the handle live; ending the
// handle keeps the cache entry.
[[nodiscard]] platform::Subscription friendDetailProvider(
    platform::ProviderContainer& container, const QString& friendId, QObject* context,
    std::function<void(const data::QueryState<api::FriendDetail>&)> onState);
// Refetches the friend's entry when online; completes when done.
QCoro::Task<> refreshFriend(platform::ProviderContainer& container, const QString& friendId);

// The activity item as an entry of the settle-up cycle rule.
core::FriendEntryPtr friendEntryOf(const api::FriendActivity& item);

// The calendar day (yyyy-mm-dd) of an instant in the zone; today there when nothing reads.
QString localDayOf(const std::optional<core::DateValue>& value, const core::Clock& clock,
                   const core::ZoneRules& zone = core::ZoneRules::system());
// The same on the device's clock and zone.
QString localDayOf(const std::optional<core::DateValue>& value);

// The text with its first code point upper-cased.
QString startCase(const QString& text);

// What a friend statement covers: every entry, or only those of the open cycles.
enum class StatementFilter { all, since };

struct AmountPair {
    qint64 cents = 0;
    QString currency;

    friend bool operator==(const AmountPair&, const AmountPair&) = default;
};

// The stats row of the friend screen.
struct FriendStatRow {
    QList<AmountPair> gave;  // open nets in the user's favour
    QList<AmountPair> got;   // open nets the user owes, as magnitudes
    int openCount = 0;
    QString currency;

    friend bool operator==(const FriendStatRow&, const FriendStatRow&) = default;
};

// Everything the screens show about one friend, from the detail and the currency to fall back to.
// The cycle statistics are computed once, on construction.
class FriendView {
  public:
    FriendView(api::FriendDetail detail, QString fallbackCurrency);

    const api::FriendDetail& detail() const { return detail_; }
    const core::FriendStats& stats() const { return stats_; }
    const QString& fallbackCurrency() const { return fallbackCurrency_; }

    const QList<api::FriendActivity>& activity() const { return detail_.activity(); }
    bool isEmpty() const { return detail_.activity().isEmpty(); }
    api::OrderedMap<QList<qint64>> globalAmounts() const;
    // The friend's expenses as quick-amount samples (give when the user paid).
    QList<core::AmountSample> amountScope() const;
    // The largest open balance; none when every currency is settled.
    std::optional<core::FriendBalance> primaryBalance() const;
    QString primaryCurrency() const;
    QList<core::FriendBalance> otherBalances() const;
    QList<core::FriendCurrencyStat> openCurrencies() const;
    FriendStatRow statRow() const;
    // Some entries are in closed cycles and some are still open.
    bool hasSettledHistory() const;

  private:
    api::FriendDetail detail_;
    QString fallbackCurrency_;
    core::FriendStats stats_;
};

}  // namespace tobrix::people
