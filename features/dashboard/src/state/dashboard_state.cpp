/*
 * Turns the summary, the texts and the clock into the plain values the dashboard's widgets draw.
 * One group of functions picks the body, the sections and the column layout; another words a net
 * amount by its sign, where above zero means money owed to the user. recentLines does the most
 * work, flattening the recent items into day lines and rows ready to display. Nothing is kept
 * between calls.
 */
#include "features/dashboard/src/state/dashboard_state.h"

#include "core/src/text/expense_titles.h"
#include "core/src/time/dates.h"
#include "features/dashboard/public/dashboard_model.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::dashboard {

DashboardBody dashboardBody(const std::optional<data::QueryState<api::DashboardData>>& state) {
    // Data is tested before the status, because a failed refetch can carry both an error and the
    // older figures, and those figures should stay on screen.
    if (state && state->data) {
        return DashboardBody::content;
    }
    if (state && state->status == data::QueryStatus::error) {
        return DashboardBody::error;
    }
    return DashboardBody::loading;
}

std::optional<QString> dashboardGreeting(const QString& name, const l10n::Strings& strings) {
    // The trimmed name is also the one greeted, so "  Ana " is addressed as "Ana".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return strings.dashboardGreeting(trimmed);
}

DashboardSections dashboardSections(const api::DashboardData& summary) {
    DashboardSections sections;
    sections.walletCard = showWalletCard(summary);
    // mid stops at the end of the list, so two groups give two rows and an empty list gives none.
    sections.groups = summary.groupBalances().mid(0, kShownGroups);
    sections.friends = summary.friendBalances().mid(0, kShownFriends);
    // Compares the full list, not the cut one: five friends all fit and need no link, six do.
    sections.seeAllFriends = summary.friendBalances().size() > kShownFriends;
    return sections;
}

DashboardLayout dashboardLayout(int width, bool firstListEmpty) {
    // The limit itself counts as wide: 759 gives one column, 760 gives two, or the second list
    // alone when the first has nothing to show.
    if (width < kTwoColumnWidth) {
        return DashboardLayout::oneColumn;
    }
    return firstListEmpty ? DashboardLayout::secondAlone : DashboardLayout::twoColumns;
}

// Returns a reference into totals, so the list must not be empty and must outlive the result. A
// selected currency that has since left the totals falls back to the first entry instead of
// failing.
const api::CurrencyTotals& heroCurrent(const QList<api::CurrencyTotals>& totals,
                                       const std::optional<QString>& selected) {
    if (selected) {
        for (const api::CurrencyTotals& entry : totals) {
            if (entry.currency() == *selected) {
                return entry;
            }
        }
    }
    return totals.first();
}

QString heroStatus(qint64 net, const l10n::Strings& strings) {
    if (net > 0) {
        return strings.dashboardStatusOwedMore();
    }
    return net == 0 ? strings.dashboardSettledUp() : strings.dashboardStatusOweMore();
}

QString tileStatus(qint64 net, const l10n::Strings& strings) {
    if (net > 0) {
        return strings.dashboardOwedToYou();
    }
    return net == 0 ? strings.friendsSettled() : strings.friendsYouOwe();
}

QString groupSubtitle(qint64 net, const l10n::Strings& strings) {
    if (net > 0) {
        return strings.dashboardYouAreOwed();
    }
    return net == 0 ? strings.friendsSettled() : strings.friendsYouOwe();
}

QString friendSubtitle(const api::FriendBalanceRow& row, const l10n::Strings& strings) {
    // The first balance alone decides the wording when a friend has several, and a friend without
    // balances reads as settled.
    const qint64 net = row.balances().isEmpty() ? 0 : row.balances().first().net();
    if (net > 0) {
        return strings.friendsOwesYou();
    }
    return net == 0 ? strings.friendsSettled() : strings.friendsYouOwe();
}

// Tries the wallet's own currency, then that of the first totals entry, and only then a fixed one,
// so there is a currency to show even for an empty summary.
QString walletFallbackCurrency(const api::DashboardData& summary) {
    if (summary.walletCurrency()) {
        return *summary.walletCurrency();
    }
    if (!summary.byCurrency().isEmpty()) {
        return summary.byCurrency().first().currency();
    }
    return QStringLiteral("EUR");
}

QList<RecentLine> recentLines(const QList<api::RecentItem>& items, const l10n::Strings& strings,
                              const core::Clock& clock) {
    const l10n::Translator& translator = strings.translator();
    const QString language = translator.code();
    // The lambda holds the translator by reference, which is sound because titles does not leave
    // this function.
    const core::ExpenseTitles titles(
        [&translator](const QString& key) { return translator.t(QStringLiteral("categories.") + key); },
        strings.txdetailExpense());
    QList<RecentLine> lines;
    std::optional<QString> previousDay;
    for (const api::RecentItem& item : items) {
        const core::DateValue when(item.occurredAt());
        // A date that cannot be read gives an empty day and time instead of dropping the item.
        const bool readable = core::instantOf(when).has_value();
        QString day = readable ? core::formatRelativeDate(when, language, clock) : QString();
        // A day line starts with a capital, "Yesterday" as "Today".
        if (!day.isEmpty()) {
            day[0] = day[0].toUpper();
        }
        // Each item is compared only with the one before it, by the finished label. Items of one
        // day must therefore stand together: the days A, A, B give two day lines, but A, B, A
        // would give three. previousDay starts unset so that the first item opens a day line
        // whatever its label is.
        const bool newDay = !previousDay || *previousDay != day;
        if (newDay) {
            lines.append(RecentLine{day, {}});
        }
        previousDay = day;

        RecentRow row;
        row.id = item.id();
        row.category = item.category();
        row.currency = item.currency();
        const bool wallet = item.kind() == QLatin1String("wallet");
        if (wallet) {
            // Wallet amounts get their sign here: 1250 cents stay 1250 for income and become -1250
            // for any other direction. The tone keeps its default bySign, which relies on that
            // sign.
            row.cents =
                item.direction() == QLatin1String("income") ? item.amountCents() : -item.amountCents();
            row.explicitSign = true;
        } else {
            // Shared items keep the amount as delivered; the side note and the tone carry the
            // direction instead.
            row.cents = item.amountCents();
            // A payment settles a debt; only an expense lends or borrows.
            if (item.kind() == QLatin1String("settlement")) {
                row.sideNote = item.paidByYou() ? strings.dashboardYouPaid() : strings.dashboardYouReceived();
                row.tone = RecentTone::plain;
            } else {
                row.sideNote = item.paidByYou() ? strings.dashboardYouLent() : strings.dashboardYouBorrowed();
                row.tone = item.paidByYou() ? RecentTone::owedToYou : RecentTone::youOwe;
            }
        }
        const QString category = item.category().trimmed();
        // A blank category is passed as no category, so that titles is not asked to look up an
        // empty key.
        row.title = titles.title(item.description(), category.isEmpty() ? std::optional<QString>()
                                                                        : std::optional<QString>(category));
        const QString time = readable ? core::formatDateTime(when, language) : QString();
        const QString place = item.context().name();
        row.subtitle = place.isEmpty() ? time : place + QStringLiteral(" · ") + time;
        row.location = entityLocation(item.context().href());
        // The first row under a day line has no divider, each further row of that day has one.
        row.divider = !newDay;
        lines.append(RecentLine{std::nullopt, row});
    }
    return lines;
}

}  // namespace tobrix::dashboard
