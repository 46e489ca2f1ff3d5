#pragma once

// The administration's values and the small rules its screens share: the list query, display
// texts, the open-as failure text, the growth chart's axis and months, and the failure details.

#include <QList>
#include <QString>
#include <exception>
#include <optional>
#include <tuple>

#include "api/src/dto/admin_choices.h"
#include "api/src/dto/admin_records.h"
#include "api/src/errors.h"
#include "data/src/query/query_key.h"

namespace tobrix::api {
struct AdminUsersQuery;
}
namespace tobrix::l10n {
class Strings;
}

namespace tobrix::superadmin {

using api::AdminFilter;
using api::AdminSort;

// The filters in the order the chips show them.
inline constexpr std::array<AdminFilter, 4> kFilterChipOrder = {AdminFilter::active, AdminFilter::google,
                                                                AdminFilter::password, AdminFilter::deleting};

// What the user list shows: its order, direction, filter and search text (already trimmed).
struct AdminListQuery {
    bool ascending = false;
    std::optional<AdminFilter> filter;
    QString q;
    AdminSort sort = AdminSort::lastLogin;

    bool operator==(const AdminListQuery&) const = default;
    bool operator<(const AdminListQuery& other) const {
        return std::tie(ascending, filter, q, sort) <
               std::tie(other.ascending, other.filter, other.q, other.sort);
    }

    AdminListQuery sortedBy(AdminSort order) const;
    AdminListQuery flipped() const;
    AdminListQuery filteredBy(std::optional<AdminFilter> next) const;
    AdminListQuery searching(const QString& text) const;

    // The request of the page at `offset`.
    api::AdminUsersQuery request(qint64 offset) const;
    // ["admin-users", q, sort, "asc"|"desc", filter or ""].
    data::QueryKey key() const;
};

// The trimmed name, else the e-mail up to its first "@" (all of it without one).
QString adminDisplayName(const api::AdminUserRow& row);
QString adminDisplayName(const std::optional<QString>& name, const QString& email);

// Open-as and delete are offered only for other users who are not superadmins.
bool canActOn(const api::AdminUserRow& row, const QString& signedInUserId);

// The digits of n grouped by threes with the locale's group sign, "-" in front when negative.
QString formatCount(qint64 n, const QString& localeCode);
// "+" and the text, isolated left to right so the sign stays in front in right-to-left text.
QString plusCount(const QString& text);
// Megabytes with one decimal ("1.5 MB"); "—" when unknown.
QString storageText(std::optional<qint64> bytes);

// The message of a failed open-as: 404 and 403 have their own, else the service's message when
// it says more than its code, else the open-as label.
QString openAsErrorText(std::exception_ptr error, const l10n::Strings& strings);

// One line of a user's statistics: a label and its value (always laid out left to right).
struct InfoRow {
    QString label;
    QString value;
    bool operator==(const InfoRow&) const = default;
};

// The statistics as the user sheet lists them; the deletion row only when one is scheduled.
QList<InfoRow> adminInfoRows(const api::AdminUserStats& stats, const l10n::Strings& strings,
                             const QString& localeCode);

// ---- growth chart ----

struct ChartAxis {
    double interval = 1;
    double top = 1;
    double bottom = 0;
    bool operator==(const ChartAxis&) const = default;
};

// About three grid steps of 1, 2 or 5 times a power of ten up to the maximum.
ChartAxis chartAxis(double maximum, double minimum, bool integer = false);

// The ranges (in months) worth offering for n months of data: every one that fits, and the first
// that covers them all.
QList<int> chartRangeOptions(int n);

template <typename T>
QList<T> lastMonths(const QList<T>& list, int k) {
    return list.size() <= k ? list : list.mid(list.size() - k);
}

struct ChartMonth {
    QString label;
    qint64 joined = 0;
    bool running = false;  // the current, unfinished month
    bool operator==(const ChartMonth&) const = default;
};

// The axis text of a "YYYY-MM" month: January shows the year ("’25"), other months their short
// name without dots. Text that is no such month is shown as it is.
QString monthTick(const QString& month, const QString& localeCode);
QList<ChartMonth> growthMonths(const QList<api::AdminOverviewMonth>& months, const QString& localeCode);

// ---- failures shown to an administrator ----

// "METHOD path", "Status: N[ · code]", the message when there is one, the time; one per line.
QString debugDetails(const api::ApiFailure& failure);

}  // namespace tobrix::superadmin
