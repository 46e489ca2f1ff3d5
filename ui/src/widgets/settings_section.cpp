/*
 * Builds the section as a column whose last item is a card, then keeps a pointer to the layout
 * inside that card. addRow() fills this layout later, so a section starts with an empty card.
 */
#include "ui/src/widgets/settings_section.h"

#include <QVBoxLayout>

#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::ui {

SettingsSection::SettingsSection(const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent) {
    const TobrixTypeScale& scale = TobrixTypeScale::of(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!title.isEmpty()) {
        column->addWidget(new SectionHeader(title, QString(), {}, this));
    }
    if (!description.isEmpty()) {
        auto* text = new TextLabel(description, scale.footnote.withSize(13), this);
        text->setColorRole(&TokenColors::textSecondary);
        text->setWordWrap(true);
        text->setMaxLines(0);
        column->addWidget(text);
    }
    auto* body = new QWidget(this);
    rows_ = new QVBoxLayout(body);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    // The card adds no padding of its own, so each row spans its full width and brings its own
    // insets.
    AppCard::Options options;
    options.padding = QMargins();
    auto* card = new AppCard(body, options, this);
    card_ = card;
    column->addWidget(card);
}

// The parent becomes the body widget inside the card, so the row is deleted along with the
// section.
void SettingsSection::addRow(QWidget* row) {
    row->setParent(rows_->parentWidget());
    rows_->addWidget(row);
}

}  // namespace tobrix::ui
