/*
 * Builds the colour sets on first use and picks the one that applies to a place in the object
 * tree. The two authored sets and their twins are function-local statics, so the references handed
 * out stay valid and each twin can be derived from a set that is sure to exist by then.
 */
#include "ui/src/theme/tokens.h"

#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme.h"

namespace tobrix::ui {

namespace {

TobrixTokens makeSet(const TokenColors& colors, Brightness brightness) {
    TobrixTokens t;
    // Assigning through the base reference copies the colours alone; the brightness is set
    // separately.
    static_cast<TokenColors&>(t) = colors;
    t.brightness = brightness;
    return t;
}

}  // namespace

const TobrixTokens& TobrixTokens::light() {
    static const TobrixTokens set = makeSet(authoredLightColors(), Brightness::light);
    return set;
}

const TobrixTokens& TobrixTokens::dark() {
    static const TobrixTokens set = makeSet(authoredDarkColors(), Brightness::dark);
    return set;
}

const TobrixTokens& TobrixTokens::forBrightness(Brightness brightness, bool highContrast) {
    if (brightness == Brightness::dark) {
        if (!highContrast) {
            return dark();
        }
        static const TobrixTokens twin = dark().forHighContrast();
        return twin;
    }
    if (!highContrast) {
        return light();
    }
    static const TobrixTokens twin = light().forHighContrast();
    return twin;
}

const TobrixTokens& TobrixTokens::of(const QObject* place) {
    if (const TobrixTheme* theme = TobrixTheme::find(place)) {
        return theme->tokens();
    }
    return forBrightness(PlatformAppearance::instance().dark() ? Brightness::dark : Brightness::light);
}

TobrixTokens TobrixTokens::forHighContrast() const {
    TobrixTokens t = *this;
    t.textSecondary = text;
    t.hairline = borderStrong;
    return t;
}

QColor fade(QColor colour, qreal factor) {
    // Alpha is multiplied, not replaced: 0.4 faded by 0.5 gives 0.2, where `withAlphaF` would give
    // 0.5.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * factor));
    return colour;
}

QColor withAlphaF(QColor colour, qreal alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

}  // namespace tobrix::ui
