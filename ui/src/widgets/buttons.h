#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

#include "ui/src/input/clickable.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/tokens.h"

namespace tobrix::ui {

class AppSpinner;

enum class AppButtonVariant { primary, secondary, outline, ghost, danger, dangerSoft, soft };

// Size data: body height, horizontal padding, label size.
struct AppButtonSize {
    int height;
    int padding;
    int fontSize;
    static const AppButtonSize sm;
    static const AppButtonSize md;
    static const AppButtonSize lg;
};

// Brand colours that replace a variant's entirely.
struct AppButtonPalette {
    std::optional<QColor> background;
    QColor foreground;
    std::optional<QColor> border;
};

struct ButtonColors {
    std::optional<QColor> fill;
    QColor content;
    std::optional<QColor> border;
};
// A variant's colours; inactive (no action, or busy), filled variants take the disabled fill and
// every variant the disabled content colour, which stays readable (4.5:1) in both themes.
ButtonColors appButtonColors(AppButtonVariant variant, const TobrixTokens& tokens, bool active = true);

// The labelled capsule button of every form, dialog and page action. Without an action, or while
// busy, it is inactive: in the disabled colours, deaf to taps and keys, and announced as disabled.
class AppButton : public Clickable {
    Q_OBJECT

  public:
    struct Options {
        AppButtonVariant variant = AppButtonVariant::primary;
        AppButtonSize size = AppButtonSize::md;
        bool loading = false;
        QString icon;  // glyph of the icon set, shown before the label
        bool expand = false;
        std::optional<AppButtonPalette> palette;
    };

    AppButton(const QString& label, std::function<void()> onPressed, const Options& options,
              QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setOnPressed(std::function<void()> onPressed);
    void setLoading(bool loading);
    bool isLoading() const { return options_.loading; }
    bool isButtonActive() const { return onPressed_ && !options_.loading; }
    bool isPressed() const { return pressed_; }
    // The colours painted now (after dimming).
    ButtonColors paintedColors() const;
    qreal currentScale() const { return scale_.value(); }
    // The body inside the tap area.
    QRectF bodyRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // How the label is drawn in `room` pixels: whole on one line, wrapped (a little smaller if need
    // be), or shortened.
    struct LabelLayout {
        QFont font;
        QString text;
        qreal width;
        int flags;
    };
    LabelLayout layoutLabel(qreal room) const;
    int narrowestWholeLabel() const;
    qreal leadWidth() const;
    int bodyHeight() const;

    void apply();
    void placeSpinner();
    void setPressed(bool pressed);
    int tapPadding() const;

    QString label_;
    std::function<void()> onPressed_;
    Options options_;
    bool pressed_ = false;
    AnimatedValue scale_;
    AppSpinner* spinner_;
    // The narrowest whole label, for the font and label it was measured with.
    mutable QString narrowestKey_;
    mutable int narrowest_ = 0;
};

// The round icon button on glass of headers and the navigation shell.
class TGlassButton : public Clickable {
    Q_OBJECT

  public:
    struct Options {
        QString icon;  // glyph of the icon set, 22 px
        int size = 44;
        std::optional<int> width;
        bool selected = false;
        std::optional<QColor> tint;
        qreal blur = 12;
        QString tooltip;  // spoken hint only
    };

    TGlassButton(const QString& label, std::function<void()> onPressed, const Options& options,
                 QWidget* parent = nullptr);

    void setSelected(bool selected);
    // A new body size (and width); the tap area follows.
    void setBodySize(int size, std::optional<int> width = std::nullopt);
    // Takes effect at the next paint.
    void setTint(std::optional<QColor> tint) { options_.tint = std::move(tint); }
    // The tint the glass takes now: given, selected accent, hover light, or none.
    std::optional<QColor> currentTint() const;
    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    qreal currentScale() const { return scale_.value(); }

    QSize sizeHint() const override;

    QRectF bodyRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void apply();

    Options options_;
    bool hovered_ = false;
    bool pressed_ = false;
    AnimatedValue scale_;
};

}  // namespace tobrix::ui
