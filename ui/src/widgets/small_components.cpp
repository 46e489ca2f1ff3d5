/*
 * Small building blocks that screens put together: tappable wrappers, avatars, an invite chip,
 * section headings and a load-more row. Tappable parts follow one pattern: a Clickable holds the
 * handler and the accessible name, while the content inside it ignores the mouse so that presses
 * reach the Clickable. Avatar painting lives in a free function that needs only a painter, a
 * rectangle and a name. The private widgets look up their token colours at each paint, whereas
 * text styles are taken from the parent once, in the constructors.
 */
#include "ui/src/widgets/small_components.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "core/src/text/avatar.h"
#include "core/src/text/upper_case.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::ui {

namespace {

// A glyph of the icon set as a small widget.
class Glyph : public QWidget {
  public:
    Glyph(const QString& name, int size, QColor TokenColors::*role, QWidget* parent)
        : QWidget(parent), name_(name), role_(role) {
        setFixedSize(size, size);
        // Lets a press on the glyph fall through to whatever contains it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintIcon(p, name_, QRectF(rect()), TobrixTokens::of(this).*role_);
    }

  private:
    QString name_;
    QColor TokenColors::*role_;
};

// The capsule of the invite chip.
class ChipBody : public QWidget {
  public:
    explicit ChipBody(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(TobrixTokens::of(this).surfaceRaised);
        // A corner radius of half the height makes the ends full semicircles: a body 18 high gets
        // a radius of 9.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// The hue arrives in degrees and Qt wants a fraction, so 180 becomes 0.5. Saturation and lightness
// pass through unscaled and must already lie between 0 and 1.
QColor fromHsl(const core::HslColor& c) {
    return QColor::fromHslF(static_cast<float>(c.hue / 360.0), static_cast<float>(c.saturation),
                            static_cast<float>(c.lightness));
}

}  // namespace

// Wraps any child in a target of at least 44 by 44, with the child centred at its own size. The
// handler is stored in tapAction_ rather than directly in onTap, so apply() can take it away and
// put it back as the enabled state changes.
TapTarget::TapTarget(const QString& label, QWidget* child, std::function<void()> onTap, QWidget* parent)
    : Clickable(parent), tapAction_(std::move(onTap)) {
    setAccessibleName(label);
    setRingRadius(12);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child, 0, Qt::AlignCenter);
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumSize(44, 44);
    apply();
}

void TapTarget::setEnabledState(bool enabled) {
    enabled_ = enabled;
    apply();
}

void TapTarget::setSelected(std::optional<bool> selected) {
    setChecked(selected);
}

void TapTarget::setTooltip(const QString& tooltip) {
    // Plain text: a tooltip interprets markup otherwise.
    setToolTip(tooltip.toHtmlEscaped());
    // The description gets the raw string, so assistive technology does not meet the escape
    // sequences made for the tooltip.
    setAccessibleDescription(tooltip);
}

// Sets the handler and the input state together. It must run after each change to enabled_, or the
// two would keep the old state.
void TapTarget::apply() {
    onTap = effectiveEnabled() ? tapAction_ : nullptr;
    setInputEnabled(effectiveEnabled());
}

Avatar::Avatar(const QString& name, qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    // Widgets have whole-pixel sizes, so a fractional size rounds up: 32.5 gives a widget 33
    // across, and the circle is still painted 32.5 wide without being cut off.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    setName(name);
}

void Avatar::setName(const QString& name) {
    name_ = name;
    update();
}

// Paints gradient, rim and initials into any painter and restores the painter's state afterwards.
// A blank name takes the gradient of "?", so it still gets a fixed colour.
void paintAvatar(QPainter& p, const QRectF& circle, const QString& name) {
    const core::AvatarGradient g =
        core::avatarGradient(name.trimmed().isEmpty() ? QStringLiteral("?") : name);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
    gradient.setColorAt(0, fromHsl(g.start));
    gradient.setColorAt(1, fromHsl(g.end));
    p.setBrush(gradient);
    p.setPen(QPen(withAlphaF(Qt::white, 0.6), 1));
    // The rim is 1 wide and centred on the outline. Insetting by 0.5 keeps it inside: a 40 wide
    // circle is drawn as a 39 wide ellipse whose pen reaches the full 40.
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    TextStyle style;
    // The initials fill the circle: they keep to its size, not to the desktop's text scale.
    style.size = 0.38 * circle.width() / textScaleFactor();
    style.weight = 700;
    style = withArabicFallback(style);
    p.setFont(style.font());
    p.setPen(Qt::white);
    // The direction and the isolate characters around the initials (U+2066 and U+2069) keep their
    // order independent of a right-to-left interface.
    p.setLayoutDirection(Qt::LeftToRight);
    p.drawText(circle, Qt::AlignCenter | Qt::TextSingleLine,
               QString(QChar(0x2066)) + core::avatarInitials(name) + QChar(0x2069));
    p.restore();
}

namespace {

// "You" stands for the signed-in user: the avatar shows their initials, not the word's.
QString shownName(const QWidget* avatar, const QString& name) {
    const QString own = avatar->window()->property(kOwnNameProperty).toString();
    // The name must match the localized word exactly. If the window carries no own name, or a
    // blank one, the word itself is used. The lookup runs on each call, so a changed property
    // shows at the next repaint without setName().
    if (!own.trimmed().isEmpty() && !name.isEmpty() && name == uiText(avatar, QStringLiteral("common.you"))) {
        return own;
    }
    return name;
}

}  // namespace

// Goes through shownName() just as painting does, so the reported initials match the painted ones.
QString Avatar::initials() const {
    return core::avatarInitials(shownName(this, name_));
}

void Avatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintAvatar(p, QRectF(0, 0, size_, size_), shownName(this, name_));
}

InviteChip::InviteChip(const QString& label, const QString& semanticLabel, std::function<void()> onTap,
                       QWidget* parent)
    : QWidget(parent) {
    auto* body = new ChipBody(this);
    body->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(4);
    row->addWidget(new Glyph(QStringLiteral("person_add_alt"), 11, &TokenColors::textSecondary, body));
    TextStyle style = TobrixTypeScale::of(parent).caption.withSize(10).withWeight(600).withLineHeight(14);
    auto* text = new UserText(label, style, body);
    text->setColorRole(&TokenColors::textSecondary);
    text->setMaxLines(1);
    row->addWidget(text);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // With a handler the capsule moves into a TapTarget, which carries the accessible name and
    // widens the touch area beyond the small capsule. Without one the chip is a plain label and
    // carries the name itself.
    if (onTap) {
        target_ = new TapTarget(
            semanticLabel, body,
            [this, action = std::move(onTap)] {
                // The feedback plays first, so it does not depend on what the caller's action does
                // to this chip.
                HapticsScope::play(this);
                action();
            },
            this);
        layout->addWidget(target_);
    } else {
        setAccessibleName(semanticLabel);
        layout->addWidget(body, 0, Qt::AlignCenter);
    }
}

SectionHeader::SectionHeader(const QString& title, const QString& actionLabel, std::function<void()> onAction,
                             QWidget* parent)
    : QWidget(parent) {
    const TobrixTypeScale& scale = TobrixTypeScale::of(parent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 12);
    auto* titleText = new UserText(title, scale.title3, this);
    titleText->setHeading(true);
    titleText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titleText->setMaxLines(2);
    titleText->setWordWrap(true);
    row->addWidget(titleText, 1);
    // The button needs both a label and a handler; with only one of them the header shows just its
    // title.
    if (!actionLabel.isEmpty() && onAction) {
        action_ = new Clickable(this);
        action_->setAccessibleName(actionLabel);
        action_->onTap = std::move(onAction);
        // Runs after onTap is assigned, so that the Clickable takes the new handler into account.
        action_->refresh();
        auto* text = new TextLabel(actionLabel, scale.subhead.withWeight(600), action_);
        text->setColorRole(&TokenColors::accentStrong);
        text->setAlignment(Qt::AlignCenter);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* inner = new QHBoxLayout(action_);
        inner->setContentsMargins(8, 0, 8, 0);
        inner->addWidget(text);
        action_->setMinimumSize(48, 48);
        row->addWidget(action_);
    }
}

SectionLabel::SectionLabel(const QString& text, const QColor& color, QWidget* parent) : QWidget(parent) {
    TextStyle style = TobrixTypeScale::of(parent).overline.withLetterSpacing(1.1);
    // Upper-casing happens before the label is filled, so shownText() reads back the converted
    // text, not the argument.
    label_ = new UserText(core::jsToUpperCase(text), style, this);
    label_->setColor(color);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
}

QString SectionLabel::shownText() const {
    return label_->text();
}

// The link and the spinner sit side by side between two stretches, and only one is visible at a
// time, so either appears centred. The minimum height of 56 exceeds both the link's minimum of 48
// and the 20 of the spinner, which keeps the row from shrinking when they swap.
LoadMoreRow::LoadMoreRow(const QString& label, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent) {
    setMinimumHeight(56);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    link_ = new Clickable(this);
    link_->setAccessibleName(label);
    link_->onTap = std::move(onTap);
    link_->refresh();
    link_->setMinimumSize(48, 48);
    auto* text =
        new TextLabel(label, TobrixTypeScale::of(parent).subhead.withSize(14).withWeight(600), link_);
    text->setColorRole(&TokenColors::accentStrong);
    text->setAlignment(Qt::AlignCenter);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* inner = new QHBoxLayout(link_);
    inner->setContentsMargins(12, 0, 12, 0);
    inner->addWidget(text);
    spinner_ = new AppSpinner(20, this);
    spinner_->setColor(TobrixTokens::of(parent).accent);
    spinner_->setSemanticLabel(label);
    spinner_->hide();
    layout->addStretch();
    layout->addWidget(link_);
    layout->addWidget(spinner_);
    layout->addStretch();
}

// While loading, the link is hidden and cannot be tapped a second time. A tap does not switch the
// state by itself: the owner calls this with true when loading starts and with false when it ends,
// also after a failure, or the link stays hidden.
void LoadMoreRow::setLoading(bool loading) {
    loading_ = loading;
    link_->setVisible(!loading);
    spinner_->setVisible(loading);
}

}  // namespace tobrix::ui
