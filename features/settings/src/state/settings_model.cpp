/*
 * Works out settings choices as plain values: which navigation entries are hidden and how they are
 * ordered, which currencies are kept, and what a search leaves over. Inputs are never changed, so
 * a caller has to store the result. The navigation functions share one table of ids, which sets
 * both the known entries and their default order.
 */
#include "features/settings/public/settings_model.h"

#include "l10n/src/engine/search_folding.h"

namespace tobrix::settings {

const QStringList& navIds() {
    static const QStringList ids{QStringLiteral("dashboard"), QStringLiteral("friends"),
                                 QStringLiteral("wallet"), QStringLiteral("receipts")};
    return ids;
}

bool isHideableNav(const QString& id) {
    return id != QLatin1String("dashboard") && navIds().contains(id);
}

// Walks the table rather than the set, so the text has a stable order and unknown ids drop out:
// {receipts, friends} gives "friends,receipts".
QString hiddenNavCsv(const QSet<QString>& hidden) {
    QStringList ids;
    for (const QString& id : navIds()) {
        if (isHideableNav(id) && hidden.contains(id)) {
            ids.append(id);
        }
    }
    return ids.join(QLatin1Char(','));
}

QSet<QString> withNavItem(const QSet<QString>& hidden, const QString& id, bool on) {
    QSet<QString> copy = hidden;
    // An unknown id or the dashboard leaves the set as it was, so neither can be added to it here.
    if (!isHideableNav(id)) {
        return copy;
    }
    if (on) {
        copy.remove(id);
    } else {
        copy.insert(id);
    }
    return copy;
}

std::optional<QStringList> movedNavOrder(const QStringList& order, const QSet<QString>& hidden,
                                         const QString& id, int delta) {
    QStringList full;
    for (const QString& entry : order) {
        if (navIds().contains(entry) && !full.contains(entry)) {
            full.append(entry);
        }
    }
    // Known ids missing from the saved order go to the end, so an empty order becomes the default
    // one.
    for (const QString& entry : navIds()) {
        if (!full.contains(entry)) {
            full.append(entry);
        }
    }
    QStringList visible;
    for (const QString& entry : full) {
        if (entry == QLatin1String("dashboard") || !hidden.contains(entry)) {
            visible.append(entry);
        }
    }
    const qsizetype at = visible.indexOf(id);
    if (at < 0) {
        return std::nullopt;
    }
    const qsizetype target = at + delta;
    if (target < 0 || target >= visible.size()) {
        return std::nullopt;
    }
    // The move is counted among visible entries but swapped in the full list, so hidden entries
    // keep their places. With the default order, friends hidden, wallet and delta -1, the visible
    // index goes from 1 to 0, and full positions 2 and 0 swap: wallet, friends, dashboard,
    // receipts.
    const qsizetype a = full.indexOf(id);
    const qsizetype b = full.indexOf(visible[target]);
    full.swapItemsAt(a, b);
    return full;
}

QStringList withDefaultCurrency(const QStringList& list, const QString& code) {
    QStringList result{code};
    for (const QString& entry : list) {
        if (entry != code) {
            result.append(entry);
        }
    }
    return result;
}

QStringList withoutCurrency(const QStringList& list, const QString& code) {
    QStringList result;
    for (const QString& entry : list) {
        if (entry != code) {
            result.append(entry);
        }
    }
    // The list never ends up empty: removing EUR from a list holding only EUR gives EUR again.
    if (result.isEmpty()) {
        result.append(QStringLiteral("EUR"));
    }
    return result;
}

QList<core::Currency> filterCurrencies(const QString& query) {
    const QString folded = l10n::normalizeForSearch(query);
    if (folded.isEmpty()) {
        return core::currencies();
    }
    QList<core::Currency> matches;
    for (const core::Currency& currency : core::currencies()) {
        if (l10n::matchesSearch(currency.code, folded) || l10n::matchesSearch(currency.name, folded) ||
            l10n::matchesSearch(currency.symbol, folded)) {
            matches.append(currency);
        }
    }
    return matches;
}

QList<l10n::LocaleMeta> filterLocales(const QList<l10n::LocaleMeta>& locales, const QString& query) {
    const QString folded = l10n::normalizeForSearch(query);
    if (folded.isEmpty()) {
        return locales;
    }
    QList<l10n::LocaleMeta> matches;
    for (const l10n::LocaleMeta& locale : locales) {
        if (l10n::matchesSearch(locale.label, folded) || l10n::matchesSearch(locale.code, folded)) {
            matches.append(locale);
        }
    }
    return matches;
}

QStringList toggledCode(const QStringList& list, const QString& code) {
    if (!list.contains(code)) {
        QStringList copy = list;
        copy.append(code);
        return copy;
    }
    // Drops every copy of the code, and unlike withoutCurrency may return an empty list.
    QStringList copy;
    for (const QString& entry : list) {
        if (entry != code) {
            copy.append(entry);
        }
    }
    return copy;
}

}  // namespace tobrix::settings
