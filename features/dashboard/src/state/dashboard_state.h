#pragma once

// What the dashboard screen shows, as plain values built from the summary state, the texts and
// the clock. No widget here.

#include <QList>
#include <QString>
#include <optional>

#include "api/src/dto/dashboard_records.h"
#include "data/src/query/query_client.h"

namespace tobrix::core {
class Clock;
}
namespace tobrix::l10n {
class Strings;
}

namespace tobrix::dashboard {

inline constexpr int kShownGroups = 3;
inline constexpr int kShownFriends = 5;
// From this content width the lists stand in two columns.
inline constexpr int kTwoColumnWidth = 760;

enum class DashboardBody { loading, error, content };

// Content whenever there is data (also while refetching or after a failed refetch), the error
// state only for a failed first load, else the placeholders.
DashboardBody dashboardBody(const std::optional<data::QueryState<api::DashboardData>>& state);

// The greeting under the title, none for a blank name.
std::optional<QString> dashboardGreeting(const QString& name, const l10n::Strings& strings);

// The lists under the top card.
struct DashboardSections {
    bool walletCard = false;
    QList<api::GroupBalanceRow> groups;    // the first three
    QList<api::FriendBalanceRow> friends;  // the first five
    bool seeAllFriends = false;

    bool firstListEmpty() const { return !walletCard && groups.isEmpty(); }
};
DashboardSections dashboardSections(const api::DashboardData& summary);

enum class DashboardLayout { oneColumn, twoColumns, secondAlone };
DashboardLayout dashboardLayout(int width, bool firstListEmpty);

// The totals entry the hero card shows: the selected currency's, else the first.
const api::CurrencyTotals& heroCurrent(const QList<api::CurrencyTotals>& totals,
                                       const std::optional<QString>& selected);
QString heroStatus(qint64 net, const l10n::Strings& strings);
QString tileStatus(qint64 net, const l10n::Strings& strings);
QString groupSubtitle(qint64 net, const l10n::Strings& strings);
QString friendSubtitle(const api::FriendBalanceRow& row, const l10n::Strings& strings);
// The currency of the wallet card's zero total.
QString walletFallbackCurrency(const api::DashboardData& summary);

// One row of the recent-activity card.
// The colour an amount takes: a wallet entry by its sign; a lent share in the colour of money owed
// to you and a borrowed one in that of money you owe, though both amounts show unsigned; a payment
// only moves money that was owed, so it takes neither.
enum class RecentTone { bySign, owedToYou, youOwe, plain };

struct RecentRow {
    QString id;
    QString title;
    QString subtitle;
    QString category;
    qint64 cents = 0;
    QString currency;
    bool explicitSign = false;
    RecentTone tone = RecentTone::bySign;
    QString sideNote;
    std::optional<QString> location;
    bool divider = false;

    friend bool operator==(const RecentRow&, const RecentRow&) = default;
};

// A day line (dayLabel set) or a row, in card order.
struct RecentLine {
    std::optional<QString> dayLabel;
    RecentRow row;

    friend bool operator==(const RecentLine&, const RecentLine&) = default;
};

QList<RecentLine> recentLines(const QList<api::RecentItem>& items, const l10n::Strings& strings,
                              const core::Clock& clock);

}  // namespace tobrix::dashboard
