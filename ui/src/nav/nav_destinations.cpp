/*
 * Builds the lists of navigation destinations and applies the user's stored choice of what is
 * hidden and in which order. The stored texts go through NavPrefs::fromCsv(), which reduces them
 * to known ids, and resolveNavDestinations() then filters and sorts a list by the result. The
 * functions share no changing state, so a new language or preference means calling them again.
 */
#include "ui/src/nav/nav_destinations.h"

#include <QHash>
#include <algorithm>

#include "l10n/src/generated/strings.h"

namespace tobrix::ui {
namespace {

// The ids an order may name; fromCsv() drops the others. Built on the first call and shared after
// that.
const QStringList& primaryIds() {
    static const QStringList ids = {QStringLiteral("dashboard"), QStringLiteral("friends"),
                                    QStringLiteral("wallet"), QStringLiteral("receipts")};
    return ids;
}

// Splits at commas, trims each piece and skips empty ones, so " circle,,wallet" gives friends and
// wallet. Duplicates stay in; the callers deal with them.
QStringList idsOf(const std::optional<QString>& text) {
    QStringList ids;
    if (!text) {
        return ids;
    }
    for (const QString& piece : text->split(QLatin1Char(','))) {
        const QString id = piece.trimmed();
        if (id.isEmpty()) {
            continue;
        }
        if (id == QLatin1String("circle")) {
            ids.append(QStringLiteral("friends"));
        } else if (id == QLatin1String("notes")) {
            ids.append(QStringLiteral("receipts"));
        } else {
            ids.append(id);
        }
    }
    return ids;
}

}  // namespace

QList<NavDestination> NavDestination::primary(const l10n::Strings& s) {
    return {
        {QStringLiteral("dashboard"), QStringLiteral("round/home"), s.navShortDashboard(), s.navDashboard(),
         SectionAccent::teal()},
        {QStringLiteral("friends"), QStringLiteral("round/people"), s.navShortCircle(), s.navCircle(),
         SectionAccent::indigo()},
        {QStringLiteral("wallet"), QStringLiteral("round/account_balance_wallet"), s.navShortWallet(),
         s.navWallet(), SectionAccent::emerald()},
        {QStringLiteral("receipts"), QStringLiteral("round/receipt_long"), s.navShortNotes(), s.navNotes(),
         SectionAccent::orange()},
    };
}

QList<NavDestination> NavDestination::secondary(const l10n::Strings& s, bool withAdmin) {
    QList<NavDestination> list = {
        {QStringLiteral("settings"), QStringLiteral("round/settings"), s.navSettings(), s.navSettings(),
         SectionAccent::teal()},
    };
    if (withAdmin) {
        list.append({QStringLiteral("superadmin"), QStringLiteral("round/shield"), s.navShortSuperadmin(),
                     s.navSuperadmin(), SectionAccent::violet()});
    }
    return list;
}

NavPrefs NavPrefs::fromCsv(const std::optional<QString>& hiddenCsv, const std::optional<QString>& order) {
    NavPrefs prefs;
    for (const QString& id : idsOf(hiddenCsv)) {
        // The dashboard isn't in this test, so "dashboard,circle" hides friends alone.
        if (id == QLatin1String("friends") || id == QLatin1String("wallet") ||
            id == QLatin1String("receipts")) {
            prefs.hidden.insert(id);
        }
    }
    for (const QString& id : idsOf(order)) {
        // The first mention wins: "wallet,notes,wallet" gives wallet, receipts.
        if (!prefs.order.contains(id) && primaryIds().contains(id)) {
            prefs.order.append(id);
        }
    }
    return prefs;
}

QList<NavDestination> resolveNavDestinations(const QList<NavDestination>& all, const NavPrefs& prefs) {
    QList<NavDestination> kept;
    for (const NavDestination& d : all) {
        // Tested here too, since a NavPrefs can also be filled without fromCsv().
        if (d.id == QLatin1String("dashboard") || !prefs.hidden.contains(d.id)) {
            kept.append(d);
        }
    }
    QHash<QString, int> rank;
    for (int i = 0; i < prefs.order.size(); ++i) {
        if (!rank.contains(prefs.order.at(i))) {
            rank.insert(prefs.order.at(i), i);
        }
    }
    std::vector<std::pair<int, int>> keys;  // (key, position among the kept)
    for (int i = 0; i < kept.size(); ++i) {
        // In an order free of duplicates, ids without a rank get a key past all ranks, by their
        // place among the kept. With the order receipts, wallet and all four kept, receipts gets
        // 0, wallet 1, dashboard 2 + 0 and friends 2 + 1.
        keys.emplace_back(rank.value(kept.at(i).id, static_cast<int>(rank.size()) + i), i);
    }
    std::sort(keys.begin(), keys.end());
    QList<NavDestination> sorted;
    for (const auto& [key, index] : keys) {
        sorted.append(kept.at(index));
    }
    return sorted;
}

}  // namespace tobrix::ui
