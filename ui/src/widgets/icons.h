#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

#include "ui/src/theme/tokens.h"

class QPainter;

namespace tobrix::ui {

// Paints a glyph of the bundled icon set (Material Icons; "name" is outlined, "round/name" and
// "filled/name" the other styles) tinted with `color` in `area`.
// An unknown name paints nothing and answers false.
// Glyphs that point (back, forward, chevrons) are mirrored when `direction` is right to left.
bool paintIcon(QPainter& painter, const QString& name, const QRectF& area, const QColor& color,
               Qt::LayoutDirection direction = Qt::LeftToRight);
bool isPointingIcon(const QString& name);
bool hasIcon(const QString& name);

// One glyph as a small widget, coloured by a token role (or a fixed colour), mirrored right to left
// when it points. Transparent to the mouse and hidden from assistive technology.
class IconGlyph : public QWidget {
    Q_OBJECT

  public:
    IconGlyph(const QString& name, int size, QColor TokenColors::*role, QWidget* parent = nullptr);
    void setName(const QString& name);
    QString name() const { return name_; }
    void setColorRole(QColor TokenColors::*role);
    void setColor(std::optional<QColor> color);
    QColor currentColor() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString name_;
    QColor TokenColors::*role_;
    std::optional<QColor> color_;
};

}  // namespace tobrix::ui
