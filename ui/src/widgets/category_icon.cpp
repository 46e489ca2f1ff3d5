/*
 * Draws a filled circle with an icon centred on it, both styled by a lookup from the category id.
 * The lookup runs at each paint, so setCategory only stores the new id and asks for a repaint.
 */
#include "ui/src/widgets/category_icon.h"

#include <QPainter>

#include "ui/src/theme/accents.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/icons.h"

namespace tobrix::ui {

CategoryIcon::CategoryIcon(const QString& categoryId, int size, QWidget* parent)
    : QWidget(parent), id_(categoryId), size_(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CategoryIcon::setCategory(const QString& categoryId) {
    id_ = categoryId;
    update();
}

void CategoryIcon::paintEvent(QPaintEvent*) {
    const CategoryStyle& style = CategoryStyles::of(id_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(style.tintFor(TobrixTokens::of(this).isDark()));
    p.drawEllipse(QRectF(0, 0, size_, size_));
    // A 40 px badge gets a 20 px glyph, inset by 10 px on each side.
    const qreal glyph = size_ / 2.0;
    paintIcon(p, style.icon, QRectF((size_ - glyph) / 2, (size_ - glyph) / 2, glyph, glyph), style.color);
}

}  // namespace tobrix::ui
