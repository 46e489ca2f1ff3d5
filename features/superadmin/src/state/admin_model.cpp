/*
 * Holds the rules that turn an immutable list query and the service's records into requests, cache
 * keys and display text. The query's change methods return altered copies, and the final copy
 * feeds both request() and key(), so what is fetched and where it is cached follow the same
 * fields. The remaining functions work from their arguments alone and keep no state between calls.
 * Missing or malformed input mostly ends in a fallback text instead of an error.
 */
#include "features/superadmin/src/state/admin_model.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

#include "api/src/tobrix_api.h"
#include "core/src/format/number_locale.h"
#include "core/src/time/dates.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::superadmin {

namespace {

// Unicode's left-to-right isolate and its closing sign. They must be used as a pair, or the
// isolation runs on into the text that follows.
const QChar kLri(0x2066);
const QChar kPdi(0x2069);

}  // namespace

// Keeps the direction: a list sorted ascending stays ascending under the new order.
AdminListQuery AdminListQuery::sortedBy(AdminSort order) const {
    AdminListQuery next = *this;
    next.sort = order;
    return next;
}

AdminListQuery AdminListQuery::flipped() const {
    AdminListQuery next = *this;
    next.ascending = !ascending;
    return next;
}

// An empty optional clears the filter.
AdminListQuery AdminListQuery::filteredBy(std::optional<AdminFilter> value) const {
    AdminListQuery next = *this;
    next.filter = value;
    return next;
}

// Trimming here makes " ann " and "ann" equal queries with the same key, and turns a text of
// blanks into no search at all.
AdminListQuery AdminListQuery::searching(const QString& text) const {
    AdminListQuery next = *this;
    next.q = text.trimmed();
    return next;
}

// Pages of one query differ in the offset alone, so a later page continues the same order and
// filter.
api::AdminUsersQuery AdminListQuery::request(qint64 offset) const {
    api::AdminUsersQuery request;
    request.q = q;
    request.sort = sort;
    request.ascending = ascending;
    request.filter = filter;
    request.offset = offset;
    return request;
}

// Every field of the query takes part, so two different lists never share a cache entry. The
// offset is left out: the key names the list, not a page of it.
data::QueryKey AdminListQuery::key() const {
    return data::QueryKeys::adminUsers(q, api::wireString(sort),
                                       ascending ? QStringLiteral("asc") : QStringLiteral("desc"),
                                       filter ? api::wireString(*filter) : QString());
}

QString adminDisplayName(const std::optional<QString>& name, const QString& email) {
    // A name of blanks counts as missing and falls through to the e-mail.
    const QString trimmed = name.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) {
        return trimmed;
    }
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at < 0 ? email : email.left(at);
}

QString adminDisplayName(const api::AdminUserRow& row) {
    return adminDisplayName(row.name(), row.email());
}

// The role must match exactly; any other role text leaves the user open to the actions.
bool canActOn(const api::AdminUserRow& row, const QString& signedInUserId) {
    if (row.id() == signedInUserId) {
        return false;
    }
    return row.role() != QLatin1String("superadmin");
}

QString formatCount(qint64 n, const QString& localeCode) {
    const QString group = core::NumberLocale::of(localeCode).group;
    // The magnitude as unsigned, so the smallest 64-bit value has one too.
    const quint64 magnitude = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    const QString digits = QString::number(magnitude);
    QString out;
    // A sign goes in wherever the digits still to come are a multiple of three. For 1234567 that
    // is before the 2 (six left) and before the 5 (three left); i > 0 keeps 123456 from starting
    // with one.
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const qsizetype fromRight = digits.size() - i;
        if (i > 0 && fromRight % 3 == 0) {
            out += group;
        }
        out += digits.at(i);
    }
    return n < 0 ? QStringLiteral("-") + out : out;
}

QString plusCount(const QString& text) {
    return QString(kLri) + QStringLiteral("+") + text + kPdi;
}

QString storageText(std::optional<qint64> bytes) {
    if (!bytes) {
        return QStringLiteral("\u2014");
    }
    // A megabyte is 1024 * 1024 bytes here, so 1572864 gives "1.5 MB". QString::number ignores the
    // locale, so the decimal sign is always a point.
    return QString::number(double(*bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString openAsErrorText(std::exception_ptr error, const l10n::Strings& strings) {
    // Rethrowing is the way to get the type back out of an exception_ptr. A null pointer must not
    // be rethrown, so it skips to the label at the end, as does any exception that is not an
    // ApiError.
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const api::ApiError& apiError) {
        if (apiError.status() == 404) {
            return strings.superadminImpersonateNotDeployed();
        }
        if (apiError.status() == 403) {
            return strings.superadminImpersonateForbidden();
        }
        if (!apiError.message().isEmpty() && apiError.message() != apiError.code()) {
            return apiError.message();
        }
    } catch (...) {
    }
    return strings.superadminOpenAs();
}

QList<InfoRow> adminInfoRows(const api::AdminUserStats& stats, const l10n::Strings& s,
                             const QString& locale) {
    const auto yesNo = [&](bool value) { return value ? s.superadminYes() : s.superadminNo(); };
    QList<InfoRow> rows{
        {s.superadminStatsFriends(), QString::number(stats.friends())},
        {s.superadminStatsGroups(), QString::number(stats.groups())},
        {s.superadminStatsWallets(), QString::number(stats.wallets())},
        {s.superadminStatsReceipts(), QString::number(stats.receipts())},
        {s.superadminStatsExpenses(), QString::number(stats.expenses())},
        {s.superadminStatsActivity(), QString::number(stats.entriesLast30d())},
        {s.superadminStatsStorage(), storageText(stats.storageBytes())},
        {s.superadminLastLogin(),
         stats.lastLoginAt() ? core::formatDateTime(*stats.lastLoginAt(), locale) : s.superadminNever()},
        {s.superadminStatsCreated(), core::formatDateTime(stats.createdAt(), locale)},
        {s.superadminStatsLocale(), stats.locale().toUpper()},
        {s.superadminStatsGoogleLinked(), yesNo(stats.googleLinked())},
        {s.superadminStatsHasPassword(), yesNo(stats.hasPassword())},
    };
    // Appended last, so the rows before it keep their positions whether or not a deletion is
    // scheduled.
    if (stats.deletionScheduledAt()) {
        rows.append({s.superadminPillDeleting(), core::formatDateTime(*stats.deletionScheduledAt(), locale)});
    }
    return rows;
}

// Cuts the maximum into thirds and rounds that step up to 1, 2, 5 or 10 times a power of ten. For
// 7 the third is 2.33, the step 5 and the top 10; a minimum of -3 then puts the bottom at -5. Both
// ends are whole multiples of the step, so grid lines fall on them. Maxima below 1 count as 1,
// which keeps the logarithm defined for an empty chart.
ChartAxis chartAxis(double maximum, double minimum, bool integer) {
    const double t = maximum < 1 ? 1 : maximum;
    const double raw = t / 3;
    // ln 10 written out: log10 rounds 1000 to exactly 3, the rule wants the step below.
    const double e = std::floor(std::log(raw) / 2.302585092994046);
    const double p = std::pow(10.0, e);
    const double f = raw / p;
    const double factor = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    double interval = factor * p;
    // Whole counts need no lines between them: a maximum of 1 would otherwise get a step of 0.5.
    if (integer && interval < 1) {
        interval = 1;
    }
    ChartAxis axis;
    axis.interval = interval;
    axis.top = std::ceil(t / interval) * interval;
    axis.bottom = minimum >= 0 ? 0 : -interval * std::ceil(-minimum / interval);
    return axis;
}

QList<int> chartRangeOptions(int n) {
    QList<int> options;
    int previous = 0;
    for (const int option : {3, 6, 12, 24}) {
        // The second test admits the first range that reaches past the data, since the one before
        // it fell short. 8 months give 3, 6 and 12; 12 months stop at 12; none give an empty list.
        if (option <= n || previous < n) {
            options.append(option);
        }
        previous = option;
    }
    return options;
}

QString monthTick(const QString& month, const QString& localeCode) {
    static const QRegularExpression shape(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    const QRegularExpressionMatch match = shape.match(month);
    // Zero stands for text of another shape, so the range check below rejects it together with
    // months such as "2025-13".
    const int number = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (number < 1 || number > 12) {
        return month;
    }
    const int year = match.captured(1).toInt();
    if (number == 1) {
        // The isolates keep the apostrophe in front of the two digits in right-to-left text.
        return QString(kLri) + QChar(0x2019) + match.captured(1).right(2) + kPdi;
    }
    const QDateTime first(QDate(year, number, 1), QTime(0, 0), Qt::UTC);
    return core::formatMonthShort(first, localeCode).remove(QLatin1Char('.'));
}

QList<ChartMonth> growthMonths(const QList<api::AdminOverviewMonth>& months, const QString& localeCode) {
    QList<ChartMonth> out;
    out.reserve(months.size());
    for (qsizetype i = 0; i < months.size(); ++i) {
        // The last entry is marked as running by position alone, without asking a clock, so the
        // list must end with the current month.
        out.append(
            ChartMonth{monthTick(months[i].month(), localeCode), months[i].joined(), i == months.size() - 1});
    }
    return out;
}

QString debugDetails(const api::ApiFailure& failure) {
    QStringList lines;
    lines.append(failure.method + QLatin1Char(' ') + failure.path);
    QString status = QStringLiteral("Status: ") + QString::number(failure.status);
    // An empty code drops its separator too, leaving just "Status: 404".
    if (!failure.code.isEmpty()) {
        status += QStringLiteral(" \u00B7 ") + failure.code;
    }
    lines.append(status);
    if (failure.message && !failure.message->isEmpty()) {
        lines.append(*failure.message);
    }
    lines.append(failure.at);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace tobrix::superadmin
