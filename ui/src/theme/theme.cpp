/*
 * Turns one token set into colour roles, card and divider looks, type scale and palette, and
 * carries the result through the object tree. buildTobrixTheme() produces a shared read-only
 * theme, which TobrixTheme holds beside a pointer to its tokens. set() swaps both and announces
 * the change, while find() gives a component the nearest scope at or above it.
 */
#include "ui/src/theme/theme.h"

#include <QWidget>

#include "ui/src/theme/scope.h"

namespace tobrix::ui {

std::shared_ptr<const ThemeData> buildTobrixTheme(const TobrixTokens& t, const ThemeOptions& o) {
    auto d = std::make_shared<ThemeData>();
    d->typeScale = TobrixTypeScale::build({o.fontFamily, o.latinFamily, o.latinFallback, o.rtl});
    d->textTheme = toTextTheme(d->typeScale);

    auto& s = d->scheme;
    s.brightness = t.brightness;
    s.primary = t.primary;
    s.onPrimary = t.onAccent;
    s.primaryContainer = t.accentSoft;
    s.onPrimaryContainer = t.accentStrong;
    s.secondary = t.secondary;
    s.onSecondary = t.onAccent;
    s.error = t.danger;
    s.onError = t.isDark() ? t.onAccent : QColor(Qt::white);
    s.errorContainer = t.dangerSoft;
    s.onErrorContainer = t.danger;
    s.surface = t.surface;
    s.onSurface = t.text;
    s.surfaceContainerLowest = t.surfaceLow;
    s.surfaceContainerLow = t.surface;
    s.surfaceContainer = t.surfaceRaised;
    s.surfaceContainerHigh = t.surfaceStrong;
    // The two highest container levels share one token, so they look the same.
    s.surfaceContainerHighest = t.surfaceStrong;
    s.onSurfaceVariant = t.textSecondary;
    s.outline = t.borderStrong;
    s.outlineVariant = t.hairline;

    d->background = t.background;
    d->divider = t.hairline;
    d->dividerSpace = 1;
    d->focus = withAlphaF(t.accent, 0.24);
    d->card.color = t.surface;
    d->card.radius = 24;
    // Outside high contrast the border colour is still filled in, but the zero width keeps it from
    // showing.
    d->card.borderWidth = o.highContrast ? 1 : 0;
    d->card.borderColor = t.borderStrong;
    d->palette = tobrixPalette(t);
    return d;
}

QPalette tobrixPalette(const TobrixTokens& t) {
    QPalette p;
    // Sets the active, inactive and disabled groups together, so a window that loses focus keeps
    // its colours.
    auto all = [&p](QPalette::ColorRole role, const QColor& c) { p.setColor(QPalette::All, role, c); };
    all(QPalette::Window, t.background);
    all(QPalette::WindowText, t.text);
    all(QPalette::Base, t.surfaceRaised);
    all(QPalette::AlternateBase, t.surfaceLow);
    all(QPalette::Text, t.text);
    all(QPalette::PlaceholderText, t.textSecondary);
    all(QPalette::Button, t.surfaceRaised);
    all(QPalette::ButtonText, t.text);
    all(QPalette::BrightText, t.onAccent);
    all(QPalette::Highlight, t.accent);
    all(QPalette::HighlightedText, t.onAccent);
    all(QPalette::Link, t.accentStrong);
    all(QPalette::LinkVisited, t.accentStrong);
    all(QPalette::ToolTipBase, t.surfaceStrong);
    all(QPalette::ToolTipText, t.text);
    all(QPalette::Light, t.surface);
    all(QPalette::Midlight, t.surfaceRaised);
    all(QPalette::Mid, t.surfaceStrong);
    all(QPalette::Dark, t.textTertiary);
    all(QPalette::Shadow, t.shadowStrong);
    // Must follow the calls above, which also fill the disabled group and would overwrite these
    // dimmed text colours.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, t.textTertiary);
    }
    return p;
}

ChartLabelStyle tobrixChartLabelStyle(const TobrixTokens& tokens, bool rtl) {
    TextStyle s;
    s.size = 11;
    s.weight = 500;
    s = withArabicFallback(s);
    if (rtl) {
        // Arabic letters join, and spacing would pull them apart.
        s.letterSpacing = 0;
    }
    return {s, tokens.textSecondary};
}

// Keeps the address of the tokens, not a copy, so they must outlive this scope or be replaced
// through set() first.
TobrixTheme::TobrixTheme(const TobrixTokens& tokens, std::shared_ptr<const ThemeData> data, QObject* host)
    : QObject(host), tokens_(&tokens), data_(std::move(data)) {}

void TobrixTheme::set(const TobrixTokens& tokens, std::shared_ptr<const ThemeData> data) {
    // Both are compared by address, not content: a rebuilt theme with identical colours still
    // counts as a change, while tokens edited in place would go unnoticed.
    if (&tokens == tokens_ && data == data_) {
        return;
    }
    tokens_ = &tokens;
    data_ = std::move(data);
    // Emitted once both members are replaced, so listeners never see new tokens with the old
    // theme.
    Q_EMIT changed();
    // Components read tokens while painting: repainting the host repaints everything below it.
    if (parent() != nullptr && parent()->isWidgetType()) {
        // The host may be any QObject; the widget check above is what makes this cast valid.
        static_cast<QWidget*>(parent())->update();
    }
}

TobrixTheme* TobrixTheme::find(const QObject* place) {
    return findScope<TobrixTheme>(place);
}

}  // namespace tobrix::ui
