/*
 * Draws and lays out the assistant's small shared widgets. The widgets that paint themselves read
 * their colours from the theme tokens while painting, so a changed look or flag needs no more than
 * an update(). RoundAction wraps an IconDisc and sets its spinner and dimming in one setState
 * call, while ChoiceList builds a ChoiceRow per choice and reports taps through its callback. In
 * the tappable widgets an empty onTap means there is nothing to tap, and refresh() follows each
 * assignment to it.
 */
#include "features/assistant/src/ui/assistant_parts.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/src/bidi/rtl.h"
#include "ui/src/bidi/text_direction.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::assistant {

namespace {

// Sizes are in logical pixels: 0.5 is one physical pixel on a display scaled by 2.
constexpr qreal kPartsHairline = 0.5;
constexpr double kPartsInertOpacity = 0.4;
// Centred in the 44 px tap box, the disc leaves (44 - 40) / 2 = 2 px on each side.
constexpr int kPartsRoundDisc = 40;
constexpr int kPartsRoundIcon = 20;
constexpr int kPartsRoundSpinner = 18;
constexpr int kPartsTapBox = 44;
constexpr int kPartsSelectPadding = 12;
constexpr int kPartsSelectRadius = 12;
constexpr int kPartsChevron = 18;
constexpr int kPartsCheckIcon = 20;
constexpr int kPartsChoicePadding = 10;

// There is no default case, so the compiler can warn about a look that is not handled. The last
// return serves values outside the enumerators. A new look needs an entry in discInk too.
QColor discFill(DiscLook look, const ui::TobrixTokens& t) {
    switch (look) {
        case DiscLook::accent:
            return t.accent;
        case DiscLook::raised:
            return t.surfaceRaised;
        case DiscLook::positive:
            return t.positive;
        case DiscLook::muted:
            return t.textTertiary;
        case DiscLook::disabled:
            return t.surfaceStrong;
    }
    return t.surfaceRaised;
}

// Gives the glyph and spinner colour that goes with the fill from discFill; change the two
// together to keep the contrast.
QColor discInk(DiscLook look, const ui::TobrixTokens& t) {
    switch (look) {
        case DiscLook::accent:
        case DiscLook::positive:
        case DiscLook::muted:
            return t.onAccent;
        case DiscLook::raised:
            return t.text;
        case DiscLook::disabled:
            return t.textTertiary;
    }
    return t.text;
}

// One row of a choice list.
class ChoiceRow : public ui::Clickable {
  public:
    ChoiceRow(const QString& label, const QString& hint, bool selected, bool divider, QWidget* parent)
        : ui::Clickable(parent), divider_(divider) {
        const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(parent);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kPartsSelectPadding, kPartsChoicePadding, kPartsSelectPadding,
                                kPartsChoicePadding);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = new ui::TextLabel(label, scale.subhead, this);
        texts->addWidget(title);
        // Without a hint no second label is made, so no empty line is left under the title.
        if (!hint.isEmpty()) {
            auto* sub = new ui::TextLabel(hint, scale.footnote, this);
            sub->setColorRole(&ui::TokenColors::textSecondary);
            texts->addWidget(sub);
        }
        // The stretch gives the texts the spare width and keeps the check at the trailing edge.
        row->addLayout(texts, 1);
        check_ = new ui::IconGlyph(QStringLiteral("check"), kPartsCheckIcon, &ui::TokenColors::accent, this);
        // A layout skips hidden widgets, so rows without the check give its width to the text.
        check_->setVisible(selected);
        row->addWidget(check_, 0, Qt::AlignVCenter);
        setMinimumHeight(kPartsTapBox);
        // Read out as one phrase: label "Trip" with hint "Shared" becomes "Trip, Shared".
        setAccessibleName(hint.isEmpty() ? label : label + QStringLiteral(", ") + hint);
        setChecked(selected);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!divider_) {
            return;
        }
        QPainter p(this);
        p.setPen(QPen(ui::TobrixTokens::of(this).hairline, kPartsHairline));
        // A pen is centred on its line: at height 44 the stroke lies at y 43.5 and covers 43.25 to
        // 43.75, inside the row.
        p.drawLine(QPointF(0, height() - kPartsHairline), QPointF(width(), height() - kPartsHairline));
    }

  private:
    bool divider_;
    ui::IconGlyph* check_;
};

}  // namespace

AmberUnderline::AmberUnderline(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
    auto* layout = new QVBoxLayout(this);
    // The bottom margin of 2 px holds the 1.5 px line, so the line does not cover the child and
    // flagging does not move the layout.
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(0);
    // Adding the child to the layout also makes this widget its parent, so the two are destroyed
    // together.
    layout->addWidget(child);
}

void AmberUnderline::setFlagged(bool flagged) {
    if (flagged_ != flagged) {
        flagged_ = flagged;
        // The object name follows the flag, so a lookup for "amber" finds just the flagged values.
        setObjectName(flagged ? QStringLiteral("amber") : QString());
        update();
    }
}

void AmberUnderline::paintEvent(QPaintEvent*) {
    if (!flagged_) {
        return;
    }
    QPainter p(this);
    p.fillRect(QRectF(0, height() - kLine, width(), kLine), ui::TobrixTokens::of(this).warning);
}

HairlineDivider::HairlineDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
}

void HairlineDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Fills the upper half of the 1 px widget, which gives a 0.5 px line.
    p.fillRect(QRectF(0, 0, width(), kPartsHairline), ui::TobrixTokens::of(this).hairline);
}

IconDisc::IconDisc(int diameter, int iconSize, QString icon, DiscLook look, QWidget* parent)
    : QWidget(parent), diameter_(diameter), iconSize_(iconSize), icon_(std::move(icon)), look_(look) {
    setFixedSize(diameter, diameter);
    // Clicks pass through to the widget behind, which is how a RoundAction is tapped on its disc.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconDisc::setIcon(const QString& icon) {
    icon_ = icon;
    update();
}

void IconDisc::setLook(DiscLook look) {
    look_ = look;
    update();
}

void IconDisc::setDimmed(bool dimmed) {
    dimmed_ = dimmed;
    update();
}

// The spinner exists only while busy, and busy() is read from that pointer. A repeated call with
// busy set keeps the running spinner, including its size and colour.
void IconDisc::setBusy(bool busy, int spinnerSize) {
    if (busy && !spinner_) {
        spinner_ = new ui::AppSpinner(spinnerSize, this);
        // The ink is taken from the look at this moment, so a caller that changes both calls
        // setLook first.
        spinner_->setColor(discInk(look_, ui::TobrixTokens::of(this)));
        // Centres the spinner: 18 px in a 40 px disc starts at (40 - 18) / 2 = 11.
        spinner_->setGeometry((diameter_ - spinnerSize) / 2, (diameter_ - spinnerSize) / 2, spinnerSize,
                              spinnerSize);
        // A child added to a parent that is already visible stays hidden until it is shown.
        spinner_->show();
    } else if (!busy && spinner_) {
        spinner_->deleteLater();
        // Cleared at once, because deleteLater frees the object only later, from the event loop.
        spinner_ = nullptr;
    }
    update();
}

void IconDisc::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity covers fill and glyph. The spinner is a child widget and is not dimmed by it.
    p.setOpacity(dimmed_ ? kPartsInertOpacity : 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(discFill(look_, t));
    p.drawEllipse(QRectF(0, 0, diameter_, diameter_));
    if (!spinner_ && !icon_.isEmpty()) {
        // A 20 px icon in a 40 px disc starts at 10 on both axes.
        const qreal o = (diameter_ - iconSize_) / 2.0;
        ui::paintIcon(p, icon_, QRectF(o, o, iconSize_, iconSize_), discInk(look_, t), layoutDirection());
    }
}

RoundAction::RoundAction(const QString& label, const QString& icon, bool primary, QWidget* parent)
    : ui::Clickable(parent), primary_(primary) {
    setAccessibleName(label);
    // Tooltips show text that looks like markup as rich text; escaping keeps a tag in the label
    // from being interpreted.
    setToolTip(label.toHtmlEscaped());
    setRingRadius(kPartsTapBox / 2.0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    disc_ = new IconDisc(kPartsRoundDisc, kPartsRoundIcon, icon,
                         primary ? DiscLook::accent : DiscLook::raised, this);
    layout->addWidget(disc_, 0, Qt::AlignCenter);
    setFixedSize(kPartsTapBox, kPartsTapBox);
}

// Busy wins over the action: an action passed along with busy is dropped, so the caller has to
// pass it again when the work ends. Idle without an action dims the disc; busy shows the spinner
// undimmed.
void RoundAction::setState(std::function<void()> action, bool busy) {
    busy_ = busy;
    const bool active = static_cast<bool>(action) && !busy;
    onTap = active ? std::move(action) : std::function<void()>();
    disc_->setBusy(busy, kPartsRoundSpinner);
    disc_->setDimmed(!active && !busy);
    refresh();
}

// Label and expanded state have no setters, so a change of either takes a new button.
SelectButton::SelectButton(const QString& label, bool expandable, bool expanded, std::function<void()> action,
                           QWidget* parent)
    : ui::Clickable(parent), label_(label), expandable_(expandable), expanded_(expanded) {
    setAccessibleName(label);
    setRingRadius(kPartsSelectRadius);
    onTap = std::move(action);
    refresh();
    setMinimumHeight(kPartsTapBox);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SelectButton::sizeHint() const {
    const ui::TextStyle& style = ui::TobrixTypeScale::of(this).subhead;
    const int text = QFontMetrics(style.font()).horizontalAdvance(label_);
    // With 100 px of text: 100 + 24 padding + 24 for chevron and gap = 148, or 124 without the
    // chevron.
    return {text + 2 * kPartsSelectPadding + (expandable_ ? kPartsChevron + 6 : 0), kPartsTapBox};
}

QSize SelectButton::minimumSizeHint() const {
    // Smaller than the size hint on purpose of layout: the button can be squeezed, and paintEvent
    // then shortens the text.
    return {kPartsTapBox, kPartsTapBox};
}

void SelectButton::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
    const ui::TextStyle& style = ui::TobrixTypeScale::of(this).subhead;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.surfaceRaised);
    p.drawRoundedRect(QRectF(rect()), kPartsSelectRadius, kPartsSelectRadius);
    const Qt::LayoutDirection dir = layoutDirection();
    const int chevron = expandable_ ? kPartsChevron + 6 : 0;
    // Computed as if left to right and mirrored by rtl::rect when drawn. A width of 200 with a
    // chevron leaves 200 - 24 - 24 = 152 for the text.
    const QRect logical(kPartsSelectPadding, 0, width() - 2 * kPartsSelectPadding - chevron, height());
    p.setFont(style.font());
    p.setPen(onTap ? t.text : t.textSecondary);
    const QString shown = QFontMetrics(style.font()).elidedText(label_, Qt::ElideRight, logical.width());
    p.drawText(ui::rtl::rect(dir, width(), logical), Qt::AlignVCenter | ui::rtl::start(dir), shown);
    if (expandable_) {
        // At width 200 the chevron starts at 170 and the text area ends at 164, which leaves the 6
        // px gap.
        const QRectF area(width() - kPartsSelectPadding - kPartsChevron, (height() - kPartsChevron) / 2.0,
                          kPartsChevron, kPartsChevron);
        ui::paintIcon(p, expanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                      ui::rtl::rect(dir, width(), area), t.textSecondary, dir);
    }
}

ChoiceList::ChoiceList(const QList<api::AssistantChoice>& choices, const std::optional<QString>& selectedId,
                       const QString& groupHint, std::function<void(const api::AssistantChoice&)> onPick,
                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("choice-list"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < choices.size(); ++i) {
        const api::AssistantChoice& choice = choices.at(i);
        QString hint = choice.hint().value_or(QString());
        // The hint "group" is a marker and not text to show; the caller's groupHint takes its
        // place.
        if (hint == QLatin1String("group")) {
            hint = groupHint;
        }
        // Without a selected id no row is checked. The divider goes under each row but the last:
        // with three choices, under rows 0 and 1.
        auto* row = new ChoiceRow(choice.label(), hint, selectedId && *selectedId == choice.id(),
                                  i + 1 < choices.size(), this);
        row->setObjectName(QStringLiteral("choice-") + choice.id());
        // The choice is captured by value, since the reference points into the caller's list,
        // which may be gone when the tap comes.
        row->onTap = [onPick, choice] { onPick(choice); };
        row->refresh();
        layout->addWidget(row);
    }
}

LiveAnnouncer::LiveAnnouncer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("live-announcer"));
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Empty text is ignored and does not raise the count. The name is set before the alert is sent, so
// a reader that responds to the event finds the new text.
void LiveAnnouncer::announce(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    last_ = text;
    ++count_;
    setAccessibleName(text);
    QAccessibleEvent event(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

ui::TextLabel* heardLine(const QString& heardWord, const QString& sourceText, QWidget* parent) {
    // The isolation keeps a right-to-left sentence from reordering the word and colon before it.
    auto* label = new ui::TextLabel(heardWord + QStringLiteral(": ") + ui::isolateWithDirection(sourceText),
                                    ui::TobrixTypeScale::of(parent).footnote, parent);
    label->setObjectName(QStringLiteral("draft-heard"));
    label->setColorRole(&ui::TokenColors::warning);
    label->setWordWrap(true);
    label->setMaxLines(2);
    return label;
}

}  // namespace tobrix::assistant
