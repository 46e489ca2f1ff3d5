/*
 * Turns the session, the navigation preferences and the currency codes into plain values that the
 * settings views can paint without deciding anything themselves. The functions keep no state
 * between calls apart from one constant category list, so the same input gives the same rows,
 * titles and labels. Category functions map an enumerator to a name, label, icon or heading.
 * Navigation goes through two steps: navRows puts the ids in display order and counts the visible
 * ones, then navRowStates turns position and count into what each row may do.
 */
#include "features/settings/public/settings_state.h"

#include "api/src/session_source.h"
#include "features/settings/public/settings_model.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/nav/nav_destinations.h"

namespace tobrix::settings {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Its order is the order in which the category list shows its rows.
const std::vector<SettingsCategory>& settingsCategories() {
    static const std::vector<SettingsCategory> all{SettingsCategory::account,    SettingsCategory::appearance,
                                                   SettingsCategory::language,   SettingsCategory::navigation,
                                                   SettingsCategory::alerts,     SettingsCategory::pdf,
                                                   SettingsCategory::currencies, SettingsCategory::more};
    return all;
}

// Gives a fixed, untranslated name, which the views use in widget object names. There is no
// default case: `more` leaves the switch and takes the final return, as would a value outside the
// enumerators.
QString categoryName(SettingsCategory category) {
    switch (category) {
        case SettingsCategory::account:
            return QStringLiteral("account");
        case SettingsCategory::appearance:
            return QStringLiteral("appearance");
        case SettingsCategory::language:
            return QStringLiteral("language");
        case SettingsCategory::navigation:
            return QStringLiteral("navigation");
        case SettingsCategory::alerts:
            return QStringLiteral("alerts");
        case SettingsCategory::pdf:
            return QStringLiteral("pdf");
        case SettingsCategory::currencies:
            return QStringLiteral("currencies");
        case SettingsCategory::more:
            break;
    }
    return QStringLiteral("more");
}

QString categoryLabel(SettingsCategory category, const l10n::Strings& s) {
    switch (category) {
        case SettingsCategory::account:
            return s.settingsCategoryAccount();
        case SettingsCategory::appearance:
            return s.settingsTheme();
        case SettingsCategory::language:
            return s.settingsLanguage();
        case SettingsCategory::navigation:
            return s.settingsBottomNav();
        case SettingsCategory::alerts:
            return s.settingsCategoryAlerts();
        case SettingsCategory::pdf:
            return s.settingsPdf();
        case SettingsCategory::currencies:
            return s.settingsCurrencies();
        case SettingsCategory::more:
            break;
    }
    return s.settingsCategoryMore();
}

QSet<QString> hiddenNavOf(const QString& csv) {
    return ui::NavPrefs::fromCsv(csv).hidden;
}

// Orders the ids for the settings list: first those the navigation resolver returns, then the
// rest.
NavRows navRows(const QSet<QString>& hidden, const QStringList& order) {
    QList<ui::NavDestination> all;
    // The id is the one field filled in, because nothing but the ids is read back from the
    // resolved list; labels and icons are looked up later by the view.
    for (const QString& id : navIds()) {
        ui::NavDestination destination;
        destination.id = id;
        all.append(destination);
    }
    ui::NavPrefs prefs;
    prefs.hidden = hidden;
    // The order goes through the CSV parser so that it gets the same treatment as a stored string.
    // No hidden CSV is passed, and just the parsed order is taken, so the hidden set assigned
    // above stays as it is.
    prefs.order = ui::NavPrefs::fromCsv(std::nullopt, order.join(QLatin1Char(','))).order;
    NavRows rows;
    for (const ui::NavDestination& destination : ui::resolveNavDestinations(all, prefs)) {
        rows.ids.append(destination.id);
    }
    // The count must be taken before the remaining ids are appended. If three of five ids were
    // resolved, visible is 3, and the other two land at indexes 3 and 4, where navRowStates reads
    // them as not shown.
    rows.visible = static_cast<int>(rows.ids.size());
    for (const QString& id : navIds()) {
        if (!rows.ids.contains(id)) {
            rows.ids.append(id);
        }
    }
    return rows;
}

QString categoryIcon(SettingsCategory category) {
    switch (category) {
        case SettingsCategory::account:
            return QStringLiteral("person");
        case SettingsCategory::appearance:
            return QStringLiteral("palette");
        case SettingsCategory::language:
            return QStringLiteral("translate");
        case SettingsCategory::navigation:
            return QStringLiteral("round/home");
        case SettingsCategory::alerts:
            return QStringLiteral("notifications");
        case SettingsCategory::pdf:
            return QStringLiteral("picture_as_pdf");
        case SettingsCategory::currencies:
            return QStringLiteral("payments");
        case SettingsCategory::more:
            break;
    }
    return QStringLiteral("more_horiz");
}

// In the pane the title is empty, since the heading beside the list already names the category.
// Account, alerts and more have no block title in either layout.
QString blockTitle(SettingsCategory category, const l10n::Strings& s, bool inPane) {
    if (inPane) {
        return {};
    }
    switch (category) {
        case SettingsCategory::appearance:
        case SettingsCategory::language:
        case SettingsCategory::navigation:
        case SettingsCategory::pdf:
        case SettingsCategory::currencies:
            return categoryLabel(category, s);
        case SettingsCategory::account:
        case SettingsCategory::alerts:
        case SettingsCategory::more:
            break;
    }
    return {};
}

// Moves stay within the visible part. With five ids and visible at 3, row 0 can go down, row 1
// both ways, row 2 up, and rows 3 and 4 neither way.
std::vector<NavRowState> navRowStates(const NavRows& rows) {
    std::vector<NavRowState> states;
    for (int i = 0; i < rows.ids.size(); ++i) {
        NavRowState row;
        row.id = rows.ids[i];
        row.shown = i < rows.visible;
        row.canMoveUp = i >= 1 && i < rows.visible;
        row.canMoveDown = i < rows.visible - 1;
        // The lock depends on the id alone, wherever the row stands; it can still move up or down.
        row.locked = row.id == QLatin1String("dashboard");
        states.push_back(row);
    }
    return states;
}

// Without a user the title is the app's name and the email is empty. With a user the title is the
// trimmed name, or the email when the name is missing or blank.
SettingsIdentity settingsIdentity(const api::SessionState& session) {
    SettingsIdentity identity{QStringLiteral("Tobrix Wallet"), QString()};
    if (session.user) {
        const QString name = session.user->name().value_or(QString()).trimmed();
        identity.title = name.isEmpty() ? session.user->email() : name;
        // The email is set just when it differs from the title, so a user without a name does not
        // see the same address twice.
        if (session.user->email() != identity.title) {
            identity.email = session.user->email();
        }
    }
    return identity;
}

bool isSuperadmin(const api::SessionState& session) {
    return session.user && session.user->role() == QLatin1String("superadmin");
}

QString viewedName(const api::SessionState& session) {
    if (!session.user) {
        return {};
    }
    const QString own = session.user->name().value_or(QString());
    return own.isEmpty() ? session.user->email() : own;
}

// The first matching code wins. A code that is not offered is returned unchanged, so an empty list
// and "de" give "de" rather than a blank row.
QString languageLabel(const QString& code, const QList<l10n::LocaleMeta>& offered) {
    for (const l10n::LocaleMeta& locale : offered) {
        if (locale.code == code) {
            return locale.label;
        }
    }
    return code;
}

// The first code is the default, and a lone code cannot be removed. EUR, USD gives a default EUR
// and two removable rows; EUR alone gives one default row without removal.
std::vector<CurrencyRowState> currencyRowStates(const QStringList& codes) {
    std::vector<CurrencyRowState> rows;
    for (int i = 0; i < codes.size(); ++i) {
        rows.push_back({codes[i], i == 0, codes.size() > 1});
    }
    return rows;
}

}  // namespace tobrix::settings
