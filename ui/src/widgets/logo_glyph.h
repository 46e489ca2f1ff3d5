#pragma once

#include <QIcon>
#include <QPainterPath>
#include <QWidget>
#include <optional>
#include <stdexcept>

#include "ui/src/theme/tokens.h"

class QPainter;

namespace tobrix::ui {

// A path string the reader does not accept.
class SvgPathError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads an SVG path of the commands M, L, H, V, C, S and Z (either case). A string that starts with
// a number, a command short of numbers, or a number directly after Z is a format error.
QPainterPath parseSvgPath(const QString& data);

// The mark's outline in its 875.16-unit viewing box, parsed once.
const QPainterPath& logoPath();

// Paints the mark with the light colouring at 34×34 at the painter's origin.
void paintLogoGlyph(QPainter& painter);
// Paints the mark filling a square of side `size` at `topLeft`.
void paintLogoGlyph(QPainter& painter, const QPointF& topLeft, qreal size, Brightness brightness);

// The application's icon: the installed theme icon, else the bundled drawing it is made from.
QIcon appIcon();
inline constexpr const char* kAppIconName = "tobrix-wallet";

// The mark at a given size, in the colouring of the current tokens unless one is given.
class LogoGlyph : public QWidget {
    Q_OBJECT

  public:
    explicit LogoGlyph(qreal size, QWidget* parent = nullptr,
                       std::optional<Brightness> brightness = std::nullopt);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal size_;
    std::optional<Brightness> brightness_;
};

}  // namespace tobrix::ui
