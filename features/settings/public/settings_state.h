#pragma once

// What the settings screen shows, as plain values: its categories, the pane's heading and the
// blocks' titles, the identity card, the tab rows and the currency rows. No widget here.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

#include "l10n/src/catalog/locale_meta.h"

namespace tobrix::api {
struct SessionState;
}
namespace tobrix::l10n {
class Strings;
}

namespace tobrix::settings {

enum class SettingsCategory { account, appearance, language, navigation, alerts, pdf, currencies, more };

const std::vector<SettingsCategory>& settingsCategories();
QString categoryName(SettingsCategory category);
QString categoryLabel(SettingsCategory category, const l10n::Strings& strings);
QString categoryIcon(SettingsCategory category);

// The title over a category's blocks: in the one column it names the category where it has one;
// in the pane beside the list the pane's heading names it, so the blocks carry none.
QString blockTitle(SettingsCategory category, const l10n::Strings& strings, bool inPane);

// The rows of the tab list: the visible tabs in the user's order, then the hidden ones in natural
// order; `visible` counts the first.
struct NavRows {
    QStringList ids;
    int visible = 0;
    bool operator==(const NavRows&) const = default;
};
NavRows navRows(const QSet<QString>& hidden, const QStringList& order);

// The hidden tabs of the user's stored text.
QSet<QString> hiddenNavOf(const QString& csv);

// One row of the tab list: visible tabs move among the visible ones; the dashboard stays on.
struct NavRowState {
    QString id;
    bool shown = false;
    bool canMoveUp = false;
    bool canMoveDown = false;
    bool locked = false;
    bool operator==(const NavRowState&) const = default;
};
std::vector<NavRowState> navRowStates(const NavRows& rows);

// The card at the top: the name (else the e-mail, else the app's name) and the e-mail below when
// it is not the title already.
struct SettingsIdentity {
    QString title;
    QString email;
    bool operator==(const SettingsIdentity&) const = default;
};
SettingsIdentity settingsIdentity(const api::SessionState& session);
bool isSuperadmin(const api::SessionState& session);
// Whose account the superadmin is viewing: their name, else their e-mail.
QString viewedName(const api::SessionState& session);

// The label of the current language among those offered; its code when it is not offered.
QString languageLabel(const QString& code, const QList<l10n::LocaleMeta>& offered);

// One of the user's currencies: the first is the default; removal needs another code beside it.
struct CurrencyRowState {
    QString code;
    bool isDefault = false;
    bool removable = false;
    bool operator==(const CurrencyRowState&) const = default;
};
std::vector<CurrencyRowState> currencyRowStates(const QStringList& codes);

}  // namespace tobrix::settings
