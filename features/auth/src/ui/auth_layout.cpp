/*
 * Provides the widgets the sign-in screens are put together from: a scrolling page with a centred
 * column, and the brand, heading, error, link and divider pieces that go into it. Most text pieces
 * start empty and are filled through setters, which also keep the accessible names in step with
 * what is shown. Custom painting looks up the theme tokens on each paint instead of storing
 * colours. Widgets belong to their Qt parents, so nothing here is deleted by hand.
 */
#include "features/auth/public/auth_layout.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/src/glass/surface_painters.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/logo_glyph.h"
#include "ui/src/widgets/overlay_scroll_bar.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::auth {
namespace {

// Lies between prompt and link when they share a line, and between the two rows when they are
// stacked.
constexpr int kFooterGap = 4;

// The role is a pointer to a TokenColors member, so the caller names which colour to use and not
// its value.
ui::TextLabel* centredLabel(const ui::TextStyle& style, QColor ui::TokenColors::*role, QWidget* parent) {
    auto* label = new ui::TextLabel(QString(), style, parent);
    label->setColorRole(role);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setMaxLines(0);
    return label;
}

}  // namespace

// ---- page ----

AuthPage::AuthPage(QWidget* parent) : QWidget(parent) {
    // Created before the scroll area, because later siblings are stacked on top; the other order
    // would put the background over the content.
    background_ = new ui::AmbientBackground(this);
    scroll_ = new QScrollArea(this);
    // Not a tab stop of its own: the controls inside are.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setObjectName(QStringLiteral("authScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The host follows the width of the viewport, so text wraps to it instead of running out
    // sideways, where no scroll bar is offered.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::OverlayScrollBar::attach(scroll_);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);

    column_ = new QWidget();
    column_->setObjectName(QStringLiteral("authColumn"));
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(kSpacing);
    auto* fade = new ui::MountFade(column_);
    fade_ = fade;

    // The column takes all the width up to its maximum; what is left goes to the two sides alike.
    fade->setMaximumWidth(kMaxWidth);
    fade->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* host = new QWidget();
    host->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // With 1000 against 1 and 1, the side stretches take about 0.2 percent while the column can
    // still grow. Three equal factors would leave it only a third of the width.
    row->addWidget(fade, 1000);
    row->addStretch(1);
    // The stretches above and below centre a short column vertically. They shrink to nothing when
    // the content is taller than the viewport, which then scrolls.
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    scroll_->setWidget(host);
}

// The gap comes on top of the column's regular spacing, so a gapBefore of 8 separates two children
// by kSpacing + 8. The first child gets no gap and stays flush with the top. The column takes
// ownership of the child.
void AuthPage::addChild(QWidget* child, int gapBefore) {
    if (gapBefore > 0 && columnLayout_->count() > 0) {
        columnLayout_->addSpacing(gapBefore);
    }
    columnLayout_->addWidget(child);
}

void AuthPage::resizeEvent(QResizeEvent* event) {
    // No layout manages these two children, so each resize has to stretch both over the whole
    // page.
    background_->setGeometry(rect());
    scroll_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

// ---- brand ----

BrandLockup::BrandLockup(int size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("brandLockup"));
    // The mark reads the same in every language.
    setLayoutDirection(Qt::LeftToRight);
    setAccessibleName(QStringLiteral("Tobrix Wallet"));
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The measures scale with size. At 60 the gap is 10, the name is 21.6 high on a 25.2 line, and
    // the second word is 7.8 on a 12 line with 2.7 between letters. The gap is an integer
    // division, so a size of 64 also gives 10.
    row->setSpacing(size / 6);
    row->addStretch(1);
    auto* glyph = new ui::LogoGlyph(size, this);
    glyph->setFixedSize(size, size);
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout();
    words->setSpacing(0);
    auto* name = new ui::TextLabel(
        QStringLiteral("Tobrix"),
        scale.largeTitle.withSize(size * 0.36).withWeight(800).withLineHeight(size * 0.42), this);
    name->setColorRole(&ui::TokenColors::text);
    auto* wallet = new ui::TextLabel(QStringLiteral("WALLET"),
                                     scale.overline.withSize(size * 0.13)
                                         .withWeight(700)
                                         .withLetterSpacing(size * 0.045)
                                         .withLineHeight(size * 0.2),
                                     this);
    wallet->setColorRole(&ui::TokenColors::textSecondary);
    // The lockup already carries the full name, so its parts are left nameless and a screen reader
    // does not read the words again. The casts give the list a single element type.
    for (QWidget* part :
         {static_cast<QWidget*>(glyph), static_cast<QWidget*>(name), static_cast<QWidget*>(wallet)}) {
        part->setAccessibleName(QString());
    }
    words->addStretch(1);
    words->addWidget(name);
    words->addWidget(wallet);
    words->addStretch(1);
    row->addLayout(words);
    row->addStretch(1);
}

// ---- tile ----

AuthTile::AuthTile(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authTile"));
    setFixedSize(kSize, kSize);
}

void AuthTile::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Runs from the top left corner to the bottom right, matching the fixed square size.
    QLinearGradient gradient(QPointF(0, 0), QPointF(kSize, kSize));
    gradient.setColorAt(0, tokens.primary);
    gradient.setColorAt(1, tokens.secondary);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), kSize * 0.28, kSize * 0.28);
    p.fillPath(tile, gradient);
    // Half the tile, which leaves a quarter of kSize free on each side.
    const qreal icon = kSize * 0.5;
    ui::paintIcon(p, QStringLiteral("round/account_balance_wallet"),
                  QRectF((kSize - icon) / 2, (kSize - icon) / 2, icon, icon), tokens.onAccent);
}

// ---- heading ----

AuthHeading::AuthHeading(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authHeading"));
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    title_ = centredLabel(scale.title1, &ui::TokenColors::text, this);
    title_->setObjectName(QStringLiteral("authHeadingTitle"));
    title_->setHeading(true);
    subtitle_ = centredLabel(scale.callout, &ui::TokenColors::textSecondary, this);
    subtitle_->setObjectName(QStringLiteral("authHeadingSubtitle"));
    layout->addWidget(title_);
    layout->addWidget(subtitle_);
}

// Title and subtitle are set together, each with its accessible name, so a language change must
// pass both again.
void AuthHeading::setTexts(const QString& title, const QString& subtitle) {
    title_->setText(title);
    title_->setAccessibleName(title);
    subtitle_->setText(subtitle);
    subtitle_->setAccessibleName(subtitle);
}

// ---- banner ----

InlineBanner::InlineBanner(QWidget* parent) : QWidget(parent) {
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    label_ = new ui::TextLabel(QString(), scale.subhead, this);
    label_->setColorRole(&ui::TokenColors::danger);
    label_->setWordWrap(true);
    label_->setMaxLines(0);
    layout->addWidget(label_);
    // Starts hidden to match its empty text; setText relies on the two agreeing.
    hide();
}

void InlineBanner::setText(const QString& text) {
    // Setting the same message again must not announce it twice. isHidden reads the banner's own
    // flag, whereas isVisible would also be false while a parent is not shown. If the banner was
    // hidden from outside, the same text brings it back and is announced again.
    if (text == label_->text() && isHidden() == text.isEmpty()) {
        return;
    }
    label_->setText(text);
    setAccessibleName(text);
    setVisible(!text.isEmpty());
    // Sent last, when the name is set and the banner is shown, so assistive technology finds the
    // message. Clearing the text hides the banner silently.
    if (!text.isEmpty()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

QString InlineBanner::text() const {
    return label_->text();
}

void InlineBanner::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(box, tokens.dangerSoft);
}

// ---- link ----

AuthLink::AuthLink(std::function<void()> action, QWidget* parent) : QWidget(parent) {
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new ui::TextLabel(QString(), scale.subhead.withWeight(600), nullptr);
    label_->setColorRole(&ui::TokenColors::accentStrong);
    target_ = new ui::TapTarget(QString(), label_, std::move(action), this);
    layout->addWidget(target_);
}

// The tap target was built with an empty name, so the visible text and the accessible name have to
// change together here.
void AuthLink::setLabel(const QString& label) {
    label_->setText(label);
    target_->setAccessibleName(label);
}

// ---- footer ----

AuthFooter::AuthFooter(std::function<void()> action, QWidget* parent) : QWidget(parent) {
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    prompt_ = new ui::TextLabel(QString(), scale.subhead, this);
    prompt_->setColorRole(&ui::TokenColors::textSecondary);
    link_ = new AuthLink(std::move(action), this);
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kFooterGap);
    layout_->addStretch(1);
    layout_->addWidget(prompt_, 0, Qt::AlignCenter);
    layout_->addWidget(link_, 0, Qt::AlignCenter);
    layout_->addStretch(1);
}

void AuthFooter::setTexts(const QString& prompt, const QString& linkLabel) {
    prompt_->setText(prompt);
    link_->setLabel(linkLabel);
    // New texts change the widths needed without any resize, so the arrangement is checked again.
    arrange(width());
}

void AuthFooter::resizeEvent(QResizeEvent* event) {
    // Uses the width from the event, the one the footer is being given now.
    arrange(event->size().width());
    QWidget::resizeEvent(event);
}

void AuthFooter::arrange(int width) {
    // Stacks the two when they do not fit side by side: a prompt of 180 and a link of 90 need 270,
    // so they are stacked at a width of 260 and share a line at 300. A width of zero, before there
    // is a real size, does not stack.
    const bool stack = width > 0 && prompt_->sizeHint().width() + link_->sizeHint().width() > width;
    // Changing the direction invalidates the layout, so it happens only when the answer flips and
    // not on every resize.
    if (stack == stacked_) {
        return;
    }
    stacked_ = stack;
    layout_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// ---- divider ----

OrDivider::OrDivider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("orDivider"));
    // The height is fixed to the size hint, while the width may grow to fill the row.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OrDivider::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label);
    updateGeometry();
    // The label is drawn in paintEvent and not by a child widget, so a new text needs a repaint
    // request.
    update();
}

QSize OrDivider::sizeHint() const {
    // A footnote font of 13 pixels gives a height of 25. The 120 is only a preferred width.
    return {120, ui::TobrixTypeScale::of(this).footnote.font().pixelSize() + 12};
}

void OrDivider::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    const QFont font = ui::TobrixTypeScale::of(this).footnote.font();
    QPainter p(this);
    p.setFont(font);
    const int textWidth = p.fontMetrics().horizontalAdvance(label_);
    const int gap = 12;
    const int mid = height() / 2;
    // At a width of 300 with a text 40 wide, the text starts at 130 and the lines run from 0 to
    // 118 and from 182 to 300.
    const int textLeft = (width() - textWidth) / 2;
    p.setPen(QPen(tokens.hairline, 1));
    // The limits keep both lines inside the widget. At a width of 100 with a text 90 wide, the
    // ends would be -7 and 107; they become 0 and 100, and the lines shrink to points at the
    // edges.
    p.drawLine(0, mid, std::max(0, textLeft - gap), mid);
    p.drawLine(std::min(width(), textLeft + textWidth + gap), mid, width(), mid);
    p.setPen(tokens.textSecondary);
    p.drawText(QRect(textLeft, 0, textWidth, height()), Qt::AlignCenter, label_);
}

}  // namespace tobrix::auth
