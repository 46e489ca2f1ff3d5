/*
 * Implements two tappable buttons on top of Clickable, a capsule with a text label and a glass
 * button with an icon, both painted by hand. AppButton's setters change a field and end in
 * `apply`, which brings input, accessibility, spinner and geometry in line. Spinner placement and
 * painting share `bodyRect` and `layoutLabel` so that they agree on where things lie. TGlassButton
 * keeps pressed, hovered and selected state, which painting reads afresh. In both, a press scales
 * the drawing about the body's centre and leaves the layout alone.
 */
#include "ui/src/widgets/buttons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/src/glass/glass_surface.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/text_fit.h"

namespace tobrix::ui {

const AppButtonSize AppButtonSize::sm{32, 14, 13};
const AppButtonSize AppButtonSize::md{44, 18, 15};
const AppButtonSize AppButtonSize::lg{50, 22, 17};

namespace {

constexpr int kIconSize = 18;
constexpr int kSpinnerSize = 16;
constexpr int kGap = 8;
constexpr qreal kPressScale = 0.97;
constexpr qreal kGlassPressScale = 0.96;

// Family and fallbacks come from the theme's `subhead`; size, weight and line height are replaced.
// The line height must not be zero, because `bodyHeight` divides by it.
TextStyle labelStyle(const QWidget* place, int size) {
    return TobrixTypeScale::of(place).subhead.withSize(size).withWeight(600).withLineHeight(size * 1.3);
}

// The label scaled down once before it wraps or is shortened.
constexpr qreal kSmallerLabel = 0.88;

}  // namespace

ButtonColors appButtonColors(AppButtonVariant variant, const TobrixTokens& t, bool active) {
    if (!active) {
        // The active colours decide the form: a variant with a fill gets the disabled fill, one
        // without stays unfilled, and a border is kept.
        const ButtonColors colors = appButtonColors(variant, t);
        return {colors.fill ? std::optional<QColor>(t.disabledFill) : std::nullopt, t.onDisabled,
                colors.border};
    }
    switch (variant) {
        case AppButtonVariant::primary:
            return {t.primary, t.onAccent, std::nullopt};
        case AppButtonVariant::secondary:
            return {t.surfaceRaised, t.text, std::nullopt};
        case AppButtonVariant::outline:
            return {std::nullopt, t.text, t.borderStrong};
        case AppButtonVariant::ghost:
            return {std::nullopt, t.accentStrong, std::nullopt};
        case AppButtonVariant::danger:
            // Light sets use a fixed red and white here, so a change of the `danger` token reaches
            // this variant in dark sets alone.
            return t.isDark() ? ButtonColors{t.danger, t.onAccent, std::nullopt}
                              : ButtonColors{QColor(0xB91C1C), QColor(Qt::white), std::nullopt};
        case AppButtonVariant::dangerSoft:
            return {t.dangerSoft, t.danger, std::nullopt};
        case AppButtonVariant::soft:
            // `soft` leaves the switch, so the function returns colours for any value.
            break;
    }
    return {t.accentSoft, t.accentStrong, std::nullopt};
}

AppButton::AppButton(const QString& label, std::function<void()> onPressed, const Options& options,
                     QWidget* parent)
    : Clickable(parent), label_(label), onPressed_(std::move(onPressed)), options_(options), scale_(this, 1) {
    spinner_ = new AppSpinner(kSpinnerSize, this);
    // The spinner is a child widget lying over the button; with this attribute mouse events pass
    // through it to the button.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setRingRadius(999);
    setSizePolicy(options_.expand ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    onTap = [this] {
        // The state is asked again at the moment of the tap, and the haptic plays only for a tap
        // that acts. The callback comes last, so no member is touched after it.
        if (isButtonActive()) {
            HapticsScope::play(this);
            onPressed_();
        }
    };
    onTapUp = [this](QPoint) { setPressed(false); };
    onTapCancel = [this] { setPressed(false); };
    apply();
}

void AppButton::setLabel(const QString& label) {
    label_ = label;
    apply();
}

void AppButton::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    apply();
}

void AppButton::setLoading(bool loading) {
    options_.loading = loading;
    apply();
}

// Run after any change of label, callback or loading, and once from the constructor. The spinner
// is placed after its visibility is set, and the geometry is announced because label and lead
// width both enter the size hints.
void AppButton::apply() {
    const bool active = isButtonActive();
    setInputEnabled(active);
    onTapDown = active ? std::function<void(QPoint)>([this](QPoint) { setPressed(true); }) : nullptr;
    // A button can turn inactive while held down; releasing it here keeps it from staying drawn at
    // the pressed scale.
    if (!active) {
        setPressed(false);
    }
    setAccessibleName(label_);
    // Assistive technology gets an ellipsis as the value while loading; the empty string clears it
    // afterwards.
    setAccessibleValue(options_.loading ? QString(QChar(0x2026)) : QString());
    spinner_->setVisible(options_.loading);
    placeSpinner();
    refresh();
    updateGeometry();
    update();
}

void AppButton::placeSpinner() {
    if (!options_.loading) {
        return;
    }
    // Same arithmetic as the content row of paintEvent: spinner, gap, label, centred.
    spinner_->setColor(paintedColors().content);
    const QRectF body = bodyRect();
    const qreal lead = kSpinnerSize + kGap;
    const qreal contentWidth = lead + layoutLabel(body.width() - 2 * options_.size.padding - lead).width;
    // With a 200 px body, padding 18 and a 60 px label, the room is 200 - 36 - 24 = 140, the
    // content 84 and x = 100 - 42 = 58. The spinner then sits at 58, or at 58 + 84 - 16 = 126 from
    // right to left.
    const qreal x = body.center().x() - contentWidth / 2;
    const qreal leadX = layoutDirection() == Qt::RightToLeft ? x + contentWidth - kSpinnerSize : x;
    spinner_->move(static_cast<int>(std::round(leadX)),
                   static_cast<int>(std::round(body.center().y() - kSpinnerSize / 2.0)));
}

void AppButton::resizeEvent(QResizeEvent* event) {
    Clickable::resizeEvent(event);
    placeSpinner();
}

void AppButton::changeEvent(QEvent* event) {
    Clickable::changeEvent(event);
    // The spinner is a positioned child and must be moved to the other side; icon and label follow
    // the direction when painted.
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeSpinner();
    }
}

void AppButton::setPressed(bool pressed) {
    // Up and cancel may both report a release, and `apply` adds its own; the test keeps a repeat
    // from starting the animation again.
    if (pressed == pressed_) {
        return;
    }
    pressed_ = pressed;
    scale_.animateTo(pressed ? TobrixMotion::pressScale(kPressScale) : 1.0,
                     TobrixMotion::duration(durations::kPress));
}

int AppButton::bodyHeight() const {
    // Larger desktop text makes the body grow with the line, keeping the room for two lines a
    // label wraps into, instead of cutting a label too tall for the designed height.
    const TextStyle style = labelStyle(this, options_.size.fontSize);
    // The quotient of the line heights is the text scale, so a 44 px body at 1.5 becomes 66.
    // Taking off 0.01 before rounding up keeps a tiny floating-point excess over 44 from giving
    // 45, and the maximum keeps the designed height for scales below 1.
    const qreal grown = options_.size.height * style.shownLineHeight() / style.lineHeight;
    return std::max(options_.size.height, static_cast<int>(std::ceil(grown - 0.01)));
}

int AppButton::tapPadding() const {
    // Fills the height up to 44 px: a 32 px body gets 6 px above and below. From 44 px on the
    // difference is zero or negative and the padding is 0.
    return std::clamp((44 - bodyHeight()) / 2, 0, 44);
}

QRectF AppButton::bodyRect() const {
    return QRectF(0, tapPadding(), width(), height() - 2 * tapPadding());
}

qreal AppButton::leadWidth() const {
    // The spinner takes the icon's place while loading, so at most one of them takes up room: 24
    // px for the spinner, 26 for an icon.
    if (options_.loading) {
        return kSpinnerSize + kGap;
    }
    return options_.icon.isEmpty() ? 0 : kIconSize + kGap;
}

// Fits the label into `room` pixels and returns the text, font, width and flags to draw it with.
// One line is tried first, then wrapped lines at full size, then wrapped at 0.88, and last an
// elided line. Callers can tell that the label was cut by comparing `text` with it, as
// `narrowestWholeLabel` does.
AppButton::LabelLayout AppButton::layoutLabel(qreal room) const {
    room = std::max<qreal>(0, room);
    const TextStyle style = labelStyle(this, options_.size.fontSize);
    // AlignAbsolute stops Qt from mirroring left to right for right-to-left text; `paintEvent` has
    // already worked out the side.
    LabelLayout layout{style.font(), label_, 0, Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute};
    const QFontMetricsF metrics(layout.font);
    layout.width = metrics.horizontalAdvance(label_);
    if (layout.width <= room) {
        return layout;
    }
    // A label too long for one line takes two where the body has room for them, a little smaller
    // if need be, before it is shortened: a translated action stays readable in narrow footers.
    const qreal bodyLines = bodyHeight();
    for (const qreal scale : {1.0, kSmallerLabel}) {
        // The size passes through `font()`, which rounds to whole pixels: 15 * 0.88 = 13.2 is
        // drawn at 13 when the text scale is 1.
        const QFont smaller = style.withSize(style.size * scale).font();
        const QRectF lines = QFontMetricsF(smaller).boundingRect(QRectF(0, 0, room, 1e6),
                                                                 Qt::TextWordWrap | Qt::AlignHCenter, label_);
        // A single word wider than the room cannot wrap and makes the rectangle wider than asked,
        // which the width test catches; the half pixel allows for rounding.
        if (lines.width() <= room + 0.5 && lines.height() <= bodyLines) {
            layout.font = smaller;
            layout.width = lines.width();
            layout.flags = Qt::AlignCenter | Qt::TextWordWrap;
            return layout;
        }
    }
    // `layout.font` is still the full-size font here, so an elided label is not made smaller as
    // well.
    layout.text = metrics.elidedText(label_, Qt::ElideRight, room);
    layout.width = metrics.horizontalAdvance(layout.text);
    return layout;
}

int AppButton::narrowestWholeLabel() const {
    // The least room in which the label is shown whole (on one line or wrapped, a little smaller
    // at most); layouts give no less, so a button is not shortened where the text fits otherwise.
    const QFont font = labelStyle(this, options_.size.fontSize).font();
    // The key covers font and label, so a new label, family or pixel size renews the cached width
    // without an explicit reset. The separator keeps the two parts from running together.
    const QString key = font.key() + QChar(0x1F) + label_;
    if (key == narrowestKey_) {
        return narrowest_;
    }
    int whole = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(label_)));
    int cut = 0;
    // Binary search in which `whole` is a width that shows the full label and `cut` one taken as
    // too narrow. If the label needs 100 px on one line and wraps from 58, it tries 50, 75, 62,
    // 56, 59, 57 and 58, and returns 58. An empty label starts at 0 and skips the loop.
    while (whole - cut > 1) {
        const int middle = (whole + cut) / 2;
        if (layoutLabel(middle).text == label_) {
            whole = middle;
        } else {
            cut = middle;
        }
    }
    narrowestKey_ = key;
    narrowest_ = whole;
    return whole;
}

ButtonColors AppButton::paintedColors() const {
    const TobrixTokens& t = TobrixTokens::of(this);
    if (!options_.palette) {
        return appButtonColors(options_.variant, t, isButtonActive());
    }
    // Brand colours stay the brand's: an inactive brand button is dimmed instead.
    ButtonColors c{options_.palette->background, options_.palette->foreground, options_.palette->border};
    if (!isButtonActive()) {
        // `fade` halves the present alpha, so a translucent brand colour becomes fainter still;
        // the border keeps its colour.
        c.content = fade(c.content, 0.5);
        if (c.fill) {
            c.fill = fade(*c.fill, 0.5);
        }
    }
    return c;
}

QSize AppButton::sizeHint() const {
    const QFontMetricsF metrics(labelStyle(this, options_.size.fontSize).font());
    // The preferred width is that of the label on one line; wrapping and shortening start when a
    // layout gives less.
    const qreal content = metrics.horizontalAdvance(label_) + leadWidth();
    const int w = static_cast<int>(std::ceil(content)) + 2 * options_.size.padding;
    return QSize(w, bodyHeight() + 2 * tapPadding());
}

QSize AppButton::minimumSizeHint() const {
    const int w =
        narrowestWholeLabel() + static_cast<int>(std::ceil(leadWidth())) + 2 * options_.size.padding;
    // At least as wide as the body is high, so a very short label still leaves a full round
    // capsule.
    return QSize(std::max(w, bodyHeight()), bodyHeight() + 2 * tapPadding());
}

void AppButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();
    const qreal s = scale_.value();
    // Moving the centre to the origin and back makes the scale act about the middle of the body;
    // otherwise a press would pull it towards the top left corner.
    p.translate(body.center());
    p.scale(s, s);
    p.translate(-body.center());

    const ButtonColors c = paintedColors();
    const qreal radius = body.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(body, radius, radius);
    if (c.fill) {
        p.fillPath(capsule, *c.fill);
    }
    if (c.border) {
        p.setPen(QPen(*c.border, 1));
        QPainterPath inner;
        // The half-pixel inset keeps the 1 px pen inside the body, and the radius shrinks with it
        // so the curve runs parallel to the fill's edge.
        inner.addRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        p.drawPath(inner);
    }

    // Content row, centred: [spinner | icon] gap label, in the layout direction.
    const qreal lead = leadWidth();
    const LabelLayout label = layoutLabel(body.width() - 2 * options_.size.padding - lead);
    const QString& text = label.text;
    const qreal textWidth = label.width;
    noteTextFit(this, "label", label_, text);
    const qreal contentWidth = lead + textWidth;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    qreal x = body.center().x() - contentWidth / 2;
    const qreal cy = body.center().y();
    // `lead - kGap` is the width of the icon or spinner alone. With an 18 px icon, a 60 px label
    // and x = 57, the content is 86 wide: left to right the icon is at 57 and the text at 83,
    // right to left the text is at 57 and the icon at 125.
    const qreal leadX = rtl ? x + contentWidth - (lead - kGap) : x;
    // The spinner paints itself as a child widget; here its room is merely left free.
    if (!options_.loading && !options_.icon.isEmpty()) {
        paintIcon(p, options_.icon, QRectF(leadX, cy - kIconSize / 2.0, kIconSize, kIconSize), c.content,
                  layoutDirection());
    }
    const qreal textX = rtl ? x : x + lead;
    p.setFont(label.font);
    p.setPen(c.content);
    // The extra pixel keeps a fractional text width from forcing another line break.
    p.drawText(QRectF(textX, body.top(), textWidth + 1, body.height()), label.flags, text);
}

TGlassButton::TGlassButton(const QString& label, std::function<void()> onPressed, const Options& options,
                           QWidget* parent)
    : Clickable(parent), options_(options), scale_(this, 1) {
    setAccessibleName(label);
    setAccessibleDescription(options.tooltip);
    setRingRadius(options.size);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    onTap = [this, action = std::move(onPressed)] {
        HapticsScope::play(this);
        // The callback may be empty; the haptic plays even then.
        if (action) {
            action();
        }
    };
    onTapDown = [this](QPoint) {
        if (!pressed_) {
            pressed_ = true;
            apply();
        }
    };
    onTapUp = [this](QPoint) {
        if (pressed_) {
            pressed_ = false;
            apply();
        }
    };
    onTapCancel = [this] {
        if (pressed_) {
            pressed_ = false;
            apply();
        }
    };
    onHover = [this](bool h) {
        // Hover changes the tint and not the scale, so a repaint is enough and `apply` is not
        // needed.
        hovered_ = h;
        update();
    };
    refresh();
}

void TGlassButton::setSelected(bool selected) {
    options_.selected = selected;
    update();
}

void TGlassButton::setBodySize(int size, std::optional<int> width) {
    // Layouts may call this repeatedly; the test avoids a new layout pass when nothing changes.
    if (options_.size == size && options_.width == width) {
        return;
    }
    options_.size = size;
    options_.width = width;
    updateGeometry();
    update();
}

// The first match wins: a tint from the options, then selection, then hover. A press hides the
// hover tint, and with no match the glass gets no tint at all.
std::optional<QColor> TGlassButton::currentTint() const {
    if (options_.tint) {
        return options_.tint;
    }
    const TobrixTokens& t = TobrixTokens::of(this);
    if (options_.selected) {
        return withAlphaF(t.accent, 0.85);
    }
    if (hovered_ && !pressed_) {
        // White at 0.08 over the glass fill.
        const QColor base = t.glassFill;
        const qreal a = 0.08;
        // Ordinary source-over blending: with a base alpha of 0.5 the result has 0.08 + 0.5 * 0.92
        // = 0.54, and a black channel becomes 0.08 / 0.54, about 0.15. The result is at least
        // 0.08, so the division in `mix` holds even for a fully transparent base.
        const qreal outA = a + base.alphaF() * (1 - a);
        auto mix = [&](qreal over, qreal under) {
            return (over * a + under * base.alphaF() * (1 - a)) / outA;
        };
        return QColor::fromRgbF(static_cast<float>(mix(1, base.redF())),
                                static_cast<float>(mix(1, base.greenF())),
                                static_cast<float>(mix(1, base.blueF())), static_cast<float>(outA));
    }
    return std::nullopt;
}

void TGlassButton::apply() {
    // This button follows only the platform's disable-animations switch, not assistive navigation.
    const bool instant = PlatformAppearance::instance().reducedMotion();
    // With reduced motion the scale stays at 1 and is set without running time; the press then
    // shows through the stronger glass chosen in `paintEvent`.
    scale_.animateTo(pressed_ && !instant ? kGlassPressScale : 1.0, instant ? 0 : 120,
                     QEasingCurve::OutCubic);
    update();
}

QSize TGlassButton::sizeHint() const {
    const int w = options_.width.value_or(options_.size);
    // The widget asks for at least 44 px each way, while `bodyRect` centres the smaller drawn body
    // in it; without an explicit width the body is square.
    return QSize(std::max(44, w), std::max(44, options_.size));
}

QRectF TGlassButton::bodyRect() const {
    const qreal w = options_.width.value_or(options_.size);
    const qreal h = options_.size;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

void TGlassButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF body = bodyRect();
    const qreal s = scale_.value();
    p.translate(body.center());
    p.scale(s, s);
    p.translate(-body.center());
    const TobrixTokens& t = TobrixTokens::of(this);
    TGlassSpec glass;
    glass.radius = 9999;
    glass.blur = options_.blur;
    glass.strong = pressed_;
    glass.tint = currentTint();
    glass.fallbackFill = options_.selected ? std::optional<QColor>(t.primary) : std::nullopt;
    // The tap area is the body itself, so there is no room for the glass drop shadow here.
    glass.shadow = false;
    paintGlassShape(p, this, body, TGlassSurface::surfaceSpec(glass, t.shadowStrong));
    if (!options_.icon.isEmpty()) {
        // The icon stays 22 px whatever the body size, and it shrinks with a press because the
        // painter is still scaled.
        const QRectF icon(body.center().x() - 11, body.center().y() - 11, 22, 22);
        paintIcon(p, options_.icon, icon, options_.selected ? t.onAccent : t.text, layoutDirection());
    }
}

}  // namespace tobrix::ui
