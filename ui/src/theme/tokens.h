#pragma once

#include <QColor>

#include "ui/src/theme/tokens_generated.h"

class QObject;

namespace tobrix::ui {

enum class Brightness { light, dark };

// One token set: a brightness and the semantic colour roles of tokens.colors. There are two
// authored sets and a high-contrast twin of each; every set is a long-lived object, so a scope can
// tell a new set from the same one by address.
struct TobrixTokens : TokenColors {
    Brightness brightness = Brightness::light;

    bool isDark() const { return brightness == Brightness::dark; }

    static const TobrixTokens& light();
    static const TobrixTokens& dark();
    // The authored set of that brightness, or its high-contrast twin (built once, then the same
    // object every time).
    static const TobrixTokens& forBrightness(Brightness brightness, bool highContrast = false);
    // The set of the nearest TobrixTheme above `place`; without one, the authored set of the
    // platform's brightness (never a high-contrast set).
    static const TobrixTokens& of(const QObject* place);

    // A copy whose secondary text takes the primary text colour and whose hairlines become strong
    // borders; nothing else changes.
    TobrixTokens forHighContrast() const;

    bool operator==(const TobrixTokens&) const = default;
};

// `colour` with its alpha multiplied by `factor`.
QColor fade(QColor colour, qreal factor);
// `colour` with alpha `alpha` (0 to 1).
QColor withAlphaF(QColor colour, qreal alpha);

}  // namespace tobrix::ui
