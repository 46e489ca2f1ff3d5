/*
 * Builds and paints the widgets that the receipt block and the expense row place in their bodies:
 * header actions, the add button, the upload job card and the picked receipt card. They hold no
 * receipt logic; taps go out through the callbacks they are given. The add button and the two
 * cards are fixed to the state they were built with, so a change of state means a new widget, and
 * the owner removes the old one with retire(). Header actions are the exception and are updated in
 * place.
 */
#include "features/receipts/src/ui/receipt_section_views.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "features/offline/public/offline.h"
#include "features/receipts/public/receipt_section.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/file_pickers.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::receipts {
namespace {

using platform::PickedImage;
using ui::TobrixTokens;

constexpr int kActionIcon = 18;
constexpr int kActionIconGap = 4;
constexpr int kSpinnerSide = 28;
constexpr int kAddGap = 8;
constexpr qreal kPreviewRadius = 8;
constexpr int kAddIcon = 22;
constexpr int kCardGap = 10;
constexpr int kCardPadding = 16;
constexpr qreal kCardRadius = 16;
constexpr qreal kBackdropOpacity = 0.35;
constexpr int kPreviewSide = 56;
// Twice kPreviewSide, so the 56 wide preview stays sharp on a screen with two pixels per unit. The
// job card multiplies it by 4 for its wider backdrop, giving 448.
constexpr int kPreviewDecodeWidth = 112;
constexpr int kRowGap = 12;
constexpr int kCloseIcon = 20;

// The icon and label of a header action.
QWidget* headerActionBody(const QString& icon, QColor ui::TokenColors::*role) {
    // The body has no parent yet because it is handed to the tap target. The label starts empty
    // and gets its text from HeaderAction::setText().
    auto* body = new QWidget();
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kActionIconGap);
    // The role is a pointer to a member of the colour set, not a colour, so the glyph is told
    // which entry to use rather than a fixed value.
    auto* glyph = new ui::IconGlyph(icon, kActionIcon, role, body);
    glyph->setFixedSize(kActionIcon, kActionIcon);
    auto* label = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(body).footnoteStrong, body);
    row->addWidget(glyph);
    row->addWidget(label);
    return body;
}

// The bytes as a small picture decoded at the given width; none when they are not an image.
QImage previewOf(const QByteArray& bytes, int width) {
    const std::optional<QImage> image = platform::decodeImageLimited(bytes);
    // Failure is reported as a null image, which both paint methods check for before drawing. A
    // receipt that cannot be decoded thus still gets a card, without a picture.
    if (!image || image->isNull()) {
        return QImage();
    }
    // The height follows from the aspect ratio: a 2240 by 3360 photo at width 112 becomes 112 by
    // 168. Scaling once here keeps the full-size picture out of the widget and out of each
    // repaint.
    return image->scaledToWidth(width, Qt::SmoothTransformation);
}

// A picture filling a rectangle, cropped as needed.
void paintCover(QPainter& p, const QImage& image, const QRectF& area) {
    // Expanding means the shorter fit is exceeded: a 112 by 168 picture in a 56 by 56 square
    // becomes 56 by 84, centred, with 14 sticking out above and below. Nothing is cut off here, so
    // the caller must set a clip first.
    const QSizeF scaled = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(area.center().x() - scaled.width() / 2, area.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    p.drawImage(target, image);
}

}  // namespace

// Takes a widget off the screen at once but deletes it only when control is back in the event
// loop. This lets a button's handler replace the very widget it belongs to; a direct delete would
// destroy the handler while it runs.
void retire(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    widget->hide();
    // Removed from the layout now, as otherwise the old widget would keep its place there beside
    // its replacement until it is deleted.
    if (QWidget* parent = widget->parentWidget(); parent != nullptr && parent->layout() != nullptr) {
        parent->layout()->removeWidget(widget);
    }
    widget->deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Header action

HeaderAction::HeaderAction(const QString& icon, QColor ui::TokenColors::*role, std::function<void()> onTap,
                           QWidget* parent)
    : ui::TapTarget(QString(), headerActionBody(icon, role), std::move(onTap), parent),
      role_(role),
      icon_(findChild<ui::IconGlyph*>()),
      label_(findChild<ui::TextLabel*>()) {}

// The tap target is built with an empty name, so the accessible name has to be set along with the
// visible label. label_ is the one found among the children that headerActionBody() made.
void HeaderAction::setText(const QString& text) {
    label_->setText(text);
    setAccessibleName(text);
}

// Offline the action is disabled, turns to the secondary text colour and explains itself in the
// tooltip. role_ keeps the original colour role, so going online again restores it, and the empty
// tooltip clears the hint.
void HeaderAction::setOnline(bool online, const QString& offlineHint) {
    setEnabledState(online);
    QColor ui::TokenColors::*role = online ? role_ : &ui::TokenColors::textSecondary;
    icon_->setColorRole(role);
    label_->setColorRole(role);
    setTooltip(online ? QString() : offlineHint);
}

// ---------------------------------------------------------------------------------------------
// Add button

AddReceiptButton::AddReceiptButton(std::function<void()> onTap, bool online, QWidget* parent)
    : QWidget(parent), online_(online) {
    // The online state is fixed for the life of this widget; addReceiptButtonFor() supplies a new
    // button when the connection changes.
    setObjectName(QStringLiteral("receipt-add"));
    setMinimumHeight(kMinHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kAddGap);
    // This stretch and the one after the label share the spare width equally, which centres the
    // icon and label.
    row->addStretch();
    QColor ui::TokenColors::*role = online ? &ui::TokenColors::accent : &ui::TokenColors::textSecondary;
    auto* icon = new ui::IconGlyph(QStringLiteral("add_a_photo"), kAddIcon, role, content);
    icon->setFixedSize(kAddIcon, kAddIcon);
    auto* label = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, content);
    label->setColorRole(role);
    row->addWidget(icon);
    row->addWidget(label);
    row->addStretch();
    // Offline the handler is left empty in addition to the disabled state, so this button has no
    // action to run at all.
    tap_ = new ui::TapTarget(QString(), content, online ? std::move(onTap) : std::function<void()>(), this);
    tap_->setObjectName(QStringLiteral("receipt-add-tap"));
    tap_->setEnabledState(online);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tap_);
    l10n::StringsScope::bind(this, [this, label](const l10n::Strings& s) {
        label->setText(s.txdetailAddReceipt());
        tap_->setAccessibleName(s.txdetailAddReceipt());
    });
}

QColor AddReceiptButton::outlineColor() const {
    const TobrixTokens& t = TobrixTokens::of(this);
    return online_ ? t.accentSoft : t.borderStrong;
}

void AddReceiptButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Dashes 6 long starting every 10 along the outline; Qt counts dash lengths in pen widths.
    QPen pen(outlineColor(), kStroke);
    // The pattern is a dash and then a gap: 6 and 10 - 6 = 4, each divided by the stroke width.
    // For a pen 2 wide that would be 3 and 2.
    pen.setDashPattern({kDash / kStroke, (kDashPeriod - kDash) / kStroke});
    // Qt's default square cap would lengthen a dash by half the pen width at both ends and narrow
    // the gaps.
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so the box is drawn inwards to keep the outer half of the
    // line from being cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    p.drawRoundedRect(box, kRadius, kRadius);
}

QWidget* addReceiptButtonFor(const platform::Watched<bool>& online, std::function<void()> onTap,
                             QWidget* parent) {
    // The builder gets the current connection state with each call. It copies onTap instead of
    // moving it, because it can be called again and the next button needs the handler too.
    return new offline::OnlineOnly(
        online,
        [onTap = std::move(onTap)](QWidget* holder, bool isOnline) -> QWidget* {
            return new AddReceiptButton(onTap, isOnline, holder);
        },
        parent);
}

// ---------------------------------------------------------------------------------------------
// Job card

ReceiptJobCard::ReceiptJobCard(const ReceiptJob& job, std::function<void()> onRetry,
                               std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), backdrop_(previewOf(job.image.bytes, kPreviewDecodeWidth * 4)) {
    // Read once, since the card does not follow its job. When the job changes, the section
    // compares it with the one shown and builds another card.
    const bool failed = job.state == ReceiptJobState::failed;
    setObjectName(failed ? QStringLiteral("receipt-failed") : QStringLiteral("receipt-uploading"));
    setMinimumHeight(kMinHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(kCardGap);
    column->addStretch();
    auto* text = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setMaxLines(0);
    // Stays null for a failed job. The text callback below tests failed before it touches the
    // spinner, and that order has to be kept.
    ui::AppSpinner* spinner = nullptr;
    if (!failed) {
        spinner = new ui::AppSpinner(kSpinnerSide, this);
        spinner->setFixedSize(kSpinnerSide, kSpinnerSide);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addWidget(text);
    } else {
        text->setObjectName(QStringLiteral("receipt-failed-text"));
        text->setColorRole(&ui::TokenColors::danger);
        column->addWidget(text);
        ui::AppButton::Options primary;
        primary.size = ui::AppButtonSize::sm;
        primary.expand = true;
        retry_ = new ui::AppButton(QString(), std::move(onRetry), primary, this);
        retry_->setObjectName(QStringLiteral("receipt-job-retry"));
        column->addWidget(retry_);
        // Copied from the primary options so that both buttons share size and width and differ
        // only in the variant.
        ui::AppButton::Options secondary = primary;
        secondary.variant = ui::AppButtonVariant::secondary;
        cancel_ = new ui::AppButton(QString(), std::move(onDismiss), secondary, this);
        cancel_->setObjectName(QStringLiteral("receipt-job-cancel"));
        column->addWidget(cancel_);
    }
    column->addStretch();
    l10n::StringsScope::bind(this, [this, text, spinner, failed](const l10n::Strings& s) {
        // retry_ and cancel_ are created only for a failed job, so the uploading case must return
        // before the lines that label them.
        if (!failed) {
            spinner->setSemanticLabel(s.commonUploading());
            text->setText(s.commonUploading());
            return;
        }
        text->setText(s.txdetailUploadFailed());
        // The text and the accessible name are set before the alert is sent, so that a screen
        // reader finds the message when it reacts.
        text->setAccessibleName(s.txdetailUploadFailed());
        retry_->setLabel(s.commonRetry());
        cancel_->setLabel(s.commonCancel());
        // Said at once, as the card appears.
        QAccessibleEvent alert(text, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    });
}

void ReceiptJobCard::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the box in by half a unit puts a 1 wide line exactly on the edge: at width 100 the
    // path runs from 0.5 to 99.5 and the stroke covers 0 to 1 and 99 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, kCardRadius, kCardRadius);
    p.fillPath(outline, t.surface);
    if (!backdrop_.isNull()) {
        // The clip and the reduced opacity are meant for the backdrop alone. Without the restore
        // below, the outline would also be drawn at 0.35 and lose its outer half to the clip.
        p.save();
        p.setClipPath(outline);
        p.setOpacity(kBackdropOpacity);
        paintCover(p, backdrop_, box);
        p.restore();
    }
    // Drawn last so that the backdrop does not cover the inner half of the outline.
    p.setPen(QPen(t.hairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

// ---------------------------------------------------------------------------------------------
// Picked receipt

PickedReceiptCard::PickedReceiptCard(const PickedImage& image, std::function<void()> onRemove,
                                     QWidget* parent)
    : QWidget(parent), preview_(previewOf(image.bytes, kPreviewDecodeWidth)) {
    // The card keeps only the small decoded preview, not the image it is given, so later repaints
    // do not depend on the caller's object.
    setObjectName(QStringLiteral("receipt-picked"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kRowGap, kRowGap, kRowGap, kRowGap);
    row->setSpacing(kRowGap);
    // The preview is painted in this room; a spacer gets no layout spacing of its own.
    row->addSpacing(kPreviewSide + kRowGap);
    auto* text = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, this);
    row->addWidget(text, 1);
    // Needs no parent here because the tap target below takes it as its content.
    auto* close = new ui::IconGlyph(QStringLiteral("close"), kCloseIcon, &ui::TokenColors::textSecondary);
    close->setFixedSize(kCloseIcon, kCloseIcon);
    auto* tap = new ui::TapTarget(QString(), close, std::move(onRemove), this);
    tap->setObjectName(QStringLiteral("receipt-picked-remove"));
    row->addWidget(tap);
    l10n::StringsScope::bind(this, [text, tap](const l10n::Strings& s) {
        text->setText(s.txdetailReceiptReady());
        // The button shows only an icon, so the accessible name and the tooltip are what tell the
        // user its purpose.
        tap->setAccessibleName(s.txdetailRemoveReceipt());
        tap->setTooltip(s.txdetailRemoveReceipt());
    });
}

void PickedReceiptCard::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(t.hairline, 1));
    p.setBrush(t.surfaceRaised);
    p.drawRoundedRect(box, kCardRadius, kCardRadius);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Painting does not follow the layout direction by itself, so the side is chosen by hand. Left
    // to right, the preview covers 12 to 68 and the text starts at 12 + 68 = 80. Right to left at
    // width 300, it starts at 300 - 12 - 56 = 232 and ends at 288.
    const qreal x = rtl ? width() - kRowGap - kPreviewSide : kRowGap;
    // Dividing by 2.0 keeps the half unit for odd heights: at height 81 the square starts at 12.5.
    const QRectF square(x, (height() - kPreviewSide) / 2.0, kPreviewSide, kPreviewSide);
    QPainterPath clip;
    clip.addRoundedRect(square, kPreviewRadius, kPreviewRadius);
    // Rounds the preview's corners and cuts off what paintCover() draws beyond the square. It
    // stays in force until painting ends, so anything drawn outside the square has to come before
    // it.
    p.setClipPath(clip);
    // Fills the square first, so an image that could not be decoded leaves a plain tile and
    // transparent pictures get a background.
    p.fillRect(square, t.surface);
    if (!preview_.isNull()) {
        paintCover(p, preview_, square);
    }
}

}  // namespace tobrix::receipts
