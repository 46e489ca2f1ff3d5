/*
 * Builds the parts of a detail screen: label and value rows, a titled card that stacks them, and a
 * placeholder of blocks for the time before the content is there. The caller makes the rows first
 * and hands them to DetailsCard, which moves them into the body of its AppCard. The work is done
 * in the constructors; nothing here updates a row afterwards.
 */
#include "ui/src/widgets/entry_details.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/src/bidi/text_direction.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {

DetailRow::DetailRow(const QString& label, const QString& value, QWidget* icon, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("detailRow"));
    const TobrixTypeScale& scale = TobrixTypeScale::of(parent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    label_ = new TextLabel(label, scale.subhead, this);
    label_->setColorRole(&TokenColors::textSecondary);
    label_->setWordWrap(true);
    label_->setMaxLines(0);
    label_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    row->addWidget(label_, 0, Qt::AlignTop);
    // With an icon the stretch takes the free width, so the icon and the value sit together at the
    // end edge. Without one the value itself takes the free width.
    if (icon) {
        // Beside the value at the end edge, not beside the label.
        row->addStretch(1);
        icon->setParent(this);
        row->addWidget(icon, 0, Qt::AlignTop);
    }
    value_ = new UserText(value, scale.subhead.withWeight(600), this);
    value_->setWordWrap(true);
    value_->setMaxLines(0);
    value_->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
    // A value reads in its own direction ("12 March 2026" stays in order in Arabic), at the end edge.
    value_->setTextDirection(detectTextDirection(value));
    value_->setSizePolicy(icon ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(value_, icon ? 0 : 1, Qt::AlignTop);
    // The label keeps its own width between the two limits: 50 becomes 72, 95 stays 95, and 160
    // becomes 120 and wraps.
    const int natural = label_->sizeHint().width();
    label_->setFixedWidth(std::clamp(natural, kLabelMin, kLabelMax));
    // One node for assistive technology.
    setAccessibleName(label + QStringLiteral(": ") + value);
    label_->setAccessibleName(QString());
    value_->setAccessibleName(QString());
}

DetailsCard::DetailsCard(const QString& title, std::vector<DetailRow*> rows, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("detailsCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SectionHeader(title, QString(), nullptr, this));
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    // Reparenting makes the body the owner of the rows, which appear in the given order. The
    // entries must not be null.
    for (DetailRow* row : rows) {
        row->setParent(body);
        stack->addWidget(row);
    }
    // No onTap is given, so the card stays a plain surface that takes no input.
    card_ = new AppCard(body, AppCard::Options{.padding = QMargins(16, 16, 16, 16)}, this);
    column->addWidget(card_);
}

EntrySkeleton::EntrySkeleton(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("entrySkeleton"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    for (const qreal height : {150.0, 120.0, 180.0}) {
        auto* block = new Skeleton(std::nullopt, height, 24, this);
        block->setFixedHeight(static_cast<int>(height));
        column->addWidget(block);
    }
    // Takes up the spare height, so the blocks stay at the top.
    column->addStretch(1);
}

}  // namespace tobrix::ui
