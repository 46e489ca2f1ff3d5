#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <memory>

#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"

namespace tobrix::ui {

// The toolkit-level theme built from one token set: colour roles for plain Qt widgets, the card and
// divider looks, the focus colour and the type scale.
struct ThemeData {
    struct ColorScheme {
        Brightness brightness = Brightness::light;
        QColor primary, onPrimary, primaryContainer, onPrimaryContainer, secondary, onSecondary, error,
            onError, errorContainer, onErrorContainer, surface, onSurface, surfaceContainerLowest,
            surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest,
            onSurfaceVariant, outline, outlineVariant;
    };
    struct CardLook {
        QColor color;
        qreal radius = 24;
        qreal borderWidth = 0;  // 1 px of `borderColor` in high contrast only
        QColor borderColor;
    };

    ColorScheme scheme;
    QColor background;  // scaffold and canvas
    QColor divider;
    qreal dividerSpace = 1;
    QColor focus;
    CardLook card;
    TobrixTypeScale typeScale;
    TextTheme textTheme;
    QPalette palette;  // for the plain Qt widgets that appear inside our own
};

struct ThemeOptions {
    QString fontFamily;  // "Vazirmatn" for right-to-left locales, else empty
    bool highContrast = false;
    QStringList latinFallback;
    QString latinFamily;
    bool rtl = false;
};

std::shared_ptr<const ThemeData> buildTobrixTheme(const TobrixTokens& tokens, const ThemeOptions& options);

// A QPalette carrying the tokens, for Qt's own widgets (line edits, scroll bars, menus).
QPalette tobrixPalette(const TobrixTokens& tokens);

// Axis labels of charts: 11 px, weight 500, secondary text colour; no letter spacing right to left.
struct ChartLabelStyle {
    TextStyle style;
    QColor color;
};
ChartLabelStyle tobrixChartLabelStyle(const TobrixTokens& tokens, bool rtl);

// The scope that carries the token set and the theme built from it to every widget below its host.
// Components read it when they paint; changed() fires when a different token-set object (or theme)
// arrives, not when an equal one is set again.
class TobrixTheme : public QObject {
    Q_OBJECT

  public:
    TobrixTheme(const TobrixTokens& tokens, std::shared_ptr<const ThemeData> data, QObject* host);

    const TobrixTokens& tokens() const { return *tokens_; }
    const std::shared_ptr<const ThemeData>& data() const { return data_; }
    void set(const TobrixTokens& tokens, std::shared_ptr<const ThemeData> data);

    static TobrixTheme* find(const QObject* place);

  Q_SIGNALS:
    void changed();

  private:
    const TobrixTokens* tokens_;
    std::shared_ptr<const ThemeData> data_;
};

}  // namespace tobrix::ui
