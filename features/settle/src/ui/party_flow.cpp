/*
 * Shows who pays whom: PartyFlow as a rounded panel with avatars over names, flowSegment() as a
 * single line inside a control, and flowLabel() as the matching words. PartyFlow creates its
 * widgets once with empty names, and apply() fills them whenever the names or the language change.
 * A segment is filled when made and not updated here. disposeAfterSheet() is separate from the
 * drawing and defers the deletion of a sheet's form.
 */
#include "features/settle/public/party_flow.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_fit.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::settle {

namespace {

constexpr qreal kBoxRadius = 16;
constexpr int kSidePadding = 12;
constexpr int kEndPadding = 16;
constexpr int kRowSpacing = 8;
constexpr int kArrowSize = 22;
constexpr int kPersonWidth = 96;
constexpr int kPersonSpacing = 6;
constexpr int kNameSize = 13;
constexpr int kSegmentArrowSize = 16;
constexpr int kSegmentNameSize = 14;
constexpr int kSemiBold = 600;
const QString kArrow = QStringLiteral("arrow_forward");

ui::TextLabel* nameLabel(const ui::TextStyle& style, QColor ui::TokenColors::*role, Qt::Alignment align,
                         QWidget* parent) {
    auto* label = new ui::TextLabel(QString(), style, parent);
    label->setColorRole(role);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setMaxLines(1);
    label->setWordWrap(false);
    // With Ignored the text's length has no say in the width, so a long name shrinks to the space
    // there is. flowSegment() overrides this for its own labels.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Avatar over name, a fixed column centred in its half of the line.
QWidget* person(QWidget* parent, int avatarSize, QWidget*& avatar, ui::TextLabel*& name) {
    // Returns the slot for the layout and hands the avatar and label back through the reference
    // parameters, because PartyFlow changes them later.
    auto* slot = new QWidget(parent);
    auto* outer = new QHBoxLayout(slot);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(slot);
    column->setFixedWidth(kPersonWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kPersonSpacing);
    avatar = new ui::Avatar(QString(), avatarSize, column);
    layout->addWidget(avatar, 0, Qt::AlignHCenter);
    const ui::TextStyle style =
        ui::TobrixTypeScale::of(parent).footnote.withSize(kNameSize).withWeight(kSemiBold);
    name = nameLabel(style, &ui::TokenColors::textSecondary, Qt::AlignHCenter, column);
    // A long name ends in an ellipsis under its avatar and shows whole on hover.
    ui::tipWhenShortened(name, name);
    layout->addWidget(name);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    // Both slots ignore their size hints and are added with stretch 1, so the halves come out
    // equal and the arrow stays in the middle.
    slot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return slot;
}

}  // namespace

// With the texts "From" and "To", Ann paying Ben gives "From: Ann, To: Ben". It serves as
// PartyFlow's accessible name and as the text of the direction segments.
QString flowLabel(const l10n::Strings& strings, const QString& from, const QString& to) {
    return strings.settleFrom() + QStringLiteral(": ") + from + QStringLiteral(", ") + strings.settleTo() +
           QStringLiteral(": ") + to;
}

PartyFlow::PartyFlow(QString from, QString to, int avatarSize, QWidget* parent)
    : QWidget(parent), from_(std::move(from)), to_(std::move(to)) {
    setObjectName(QStringLiteral("party-flow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSidePadding, kEndPadding, kSidePadding, kEndPadding);
    row->setSpacing(kRowSpacing);
    // person() sets fromAvatar_ and fromName_ here, and their counterparts below. Both calls must
    // come before the first apply(), which uses the four pointers unchecked.
    row->addWidget(person(this, avatarSize, fromAvatar_, fromName_), 1);
    arrow_ = new ui::IconGlyph(kArrow, kArrowSize, &ui::TokenColors::accentStrong, this);
    row->addWidget(arrow_, 0, Qt::AlignVCenter);
    row->addWidget(person(this, avatarSize, toAvatar_, toName_), 1);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
    apply();
}

void PartyFlow::setNames(const QString& from, const QString& to) {
    from_ = from;
    to_ = to;
    apply();
}

void PartyFlow::apply() {
    // The cast holds because person() creates these widgets as ui::Avatar, though the members keep
    // them as plain widgets.
    static_cast<ui::Avatar*>(fromAvatar_)->setName(from_);
    static_cast<ui::Avatar*>(toAvatar_)->setName(to_);
    fromName_->setText(from_);
    toName_->setText(to_);
    // The names above don't wait for the strings; only the spoken text needs them.
    if (strings_) {
        setAccessibleName(flowLabel(*strings_, from_, to_));
    }
}

void PartyFlow::paintEvent(QPaintEvent*) {
    // Tokens are looked up at each paint, so a changed theme shows with the next repaint.
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kBoxRadius, kBoxRadius);
    p.fillPath(box, tokens.surfaceRaised);
}

// Names and colour are fixed when the segment is made; different names call for a new one.
QWidget* flowSegment(QWidget* parent, const QString& from, bool selected, const QString& to) {
    auto* segment = new QWidget(parent);
    segment->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(segment);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kPersonSpacing);
    QColor ui::TokenColors::*role = selected ? &ui::TokenColors::text : &ui::TokenColors::textSecondary;
    const ui::TextStyle style =
        ui::TobrixTypeScale::of(parent).subhead.withSize(kSegmentNameSize).withWeight(kSemiBold);
    auto* payer = nameLabel(style, role, Qt::AlignLeading, segment);
    payer->setText(from);
    auto* payee = nameLabel(style, role, Qt::AlignLeading, segment);
    payee->setText(to);
    for (ui::TextLabel* name : {payer, payee}) {
        // Replaces the Ignored policy from nameLabel(): the text's own width has to count here, or
        // the stretches on both sides couldn't centre the group.
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The segment lets the pointer through to its control, which shows shortened names whole.
        ui::tipWhenShortened(parent, name);
    }
    // Only as wide as its contents, centred; when space runs short both names give way alike.
    row->addStretch(1);
    row->addWidget(payer);
    row->addWidget(new ui::IconGlyph(kArrow, kSegmentArrowSize, role, segment), 0, Qt::AlignVCenter);
    row->addWidget(payee);
    row->addStretch(1);
    return segment;
}

// Deletion waits for the event loop, so other parts of the sheet that still point to the form can
// be torn down first. A null form is ignored.
void disposeAfterSheet(QObject* form) {
    if (form) {
        form->deleteLater();
    }
}

}  // namespace tobrix::settle
