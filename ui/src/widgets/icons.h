#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace tobrix::ui {

// Paints a glyph of the bundled icon set (Material Icons, outlined) tinted with `color` in `area`.
// An unknown name paints nothing and answers false.
// Glyphs that point (back, forward, chevrons) are mirrored when `direction` is right to left.
bool paintIcon(QPainter& painter, const QString& name, const QRectF& area, const QColor& color,
               Qt::LayoutDirection direction = Qt::LeftToRight);
bool isPointingIcon(const QString& name);
bool hasIcon(const QString& name);

}  // namespace tobrix::ui
