#pragma once

#include <QImage>
#include <QRect>
#include <array>

class QWidget;

namespace tobrix::ui {

// Gaussian blur of an ARGB32-premultiplied image in place (three box passes per axis, edges
// clamped). Cost grows with the pixel count, not with sigma.
void gaussianBlur(QImage& image, qreal sigma);

// A 4×5 colour matrix: rows red, green, blue, alpha; columns red, green, blue, alpha, offset.
using ColorMatrix = std::array<float, 20>;
// The matrix that raises saturation to 1.8 with the Rec. 709 luma weights.
const ColorMatrix& saturationMatrix();
// Applies `m` to every pixel. Valid on premultiplied pixels because its alpha row is the identity
// and its offsets are zero.
void applyColorMatrix(QImage& image, const ColorMatrix& m);

// What lies behind a glass surface: `area` of `source` (in source coordinates) rendered at a
// quarter of its size, blurred with `sigma` (in full-size pixels) and, when asked, saturated.
QImage captureBackdrop(QWidget* source, const QRect& area, qreal sigma, bool saturate);

}  // namespace tobrix::ui
