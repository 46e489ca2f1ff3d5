#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "ui/src/theme/accents.h"

namespace tobrix::l10n {
class Strings;
}

namespace tobrix::ui {

// One top-level destination of the navigation: its id is also its route segment.
struct NavDestination {
    QString id;
    QString icon;  // glyph of the icon set
    QString shortLabel;
    QString label;
    SectionAccent accent;

    bool operator==(const NavDestination&) const = default;

    // The four primary areas in their natural order, labels in the current language.
    static QList<NavDestination> primary(const l10n::Strings& strings);
    // Settings, then administration when `withAdmin`.
    static QList<NavDestination> secondary(const l10n::Strings& strings, bool withAdmin);
};

// The local preference that keeps the user's order of the primary destinations.
inline constexpr const char* kNavOrderKey = "@tobrix:navOrder";

// The user's hidden areas and order, read defensively: unknown ids are dropped, the dashboard can
// never be hidden, and the old ids "circle" and "notes" read as "friends" and "receipts".
struct NavPrefs {
    QSet<QString> hidden;
    QStringList order;

    bool operator==(const NavPrefs&) const = default;

    static NavPrefs fromCsv(const std::optional<QString>& hiddenCsv = std::nullopt,
                            const std::optional<QString>& order = std::nullopt);
};

// The visible destinations of `all`, those named in the order first and in its sequence, the rest
// after them in their given order.
QList<NavDestination> resolveNavDestinations(const QList<NavDestination>& all, const NavPrefs& prefs);

}  // namespace tobrix::ui
