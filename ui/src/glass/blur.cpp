/*
 * Produces a blurred, optionally more saturated picture of part of a widget. The area is rendered
 * at quarter size, blurred in place by three rounds of horizontal and vertical box averaging, then
 * passed through a colour matrix. The steps work on premultiplied 32-bit pixels and convert other
 * formats first. The result keeps the reduced size, so whoever draws it has to scale it up.
 */
#include "ui/src/glass/blur.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tobrix::ui {

namespace {

// Box sizes whose three passes approximate a Gaussian of sigma (the usual construction).
std::array<int, 3> boxesForGauss(qreal sigma) {
    // Picks two neighbouring odd widths, odd so that each box has a centre pixel, and uses the
    // smaller one m times. For sigma 5: ideal is 10.05, wl 9, wu 11, mIdeal 1.5, m 2, giving 9, 9,
    // 11. For sigma 0.5 the sizes are 1, 1, 1, which leaves the image unchanged.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) {
        --wl;
    }
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - 3 * wl * wl - 12 * wl - 9) / (-4.0 * wl - 4);
    const int m = static_cast<int>(std::round(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) {
        sizes[i] = i < m ? wl : wu;
    }
    return sizes;
}

// One horizontal box pass of radius r over rows of `w` pixels (4 channels each).
void boxPass(const quint8* src, quint8* dst, int w, int h, int stride, int step, int lineStep, int r) {
    // Radius 0 still has to copy, because the caller reads its next input from dst.
    if (r <= 0) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int o = y * lineStep + x * step;
                std::copy_n(src + o, 4, dst + o);
            }
        }
        return;
    }
    (void)stride;
    const int div = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        const quint8* line = src + y * lineStep;
        quint8* out = dst + y * lineStep;
        int sum[4] = {0, 0, 0, 0};
        // Positions beyond the ends repeat the edge pixel, so the divisor stays the same and
        // borders do not darken.
        auto at = [&](int x) { return line + std::clamp(x, 0, w - 1) * step; };
        for (int i = -r; i <= r; ++i) {
            const quint8* p = at(i);
            for (int c = 0; c < 4; ++c) {
                sum[c] += p[c];
            }
        }
        for (int x = 0; x < w; ++x) {
            quint8* o = out + x * step;
            for (int c = 0; c < 4; ++c) {
                o[c] = static_cast<quint8>(sum[c] / div);
            }
            // Slides the window by one pixel, so the cost does not grow with r. The pixel dropped
            // must still hold its original value, hence src and dst must be separate buffers.
            const quint8* add = at(x + r + 1);
            const quint8* sub = at(x - r);
            for (int c = 0; c < 4; ++c) {
                sum[c] += add[c] - sub[c];
            }
        }
    }
}

}  // namespace

void gaussianBlur(QImage& image, qreal sigma) {
    if (sigma <= 0 || image.isNull()) {
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int w = image.width();
    const int h = image.height();
    const int stride = static_cast<int>(image.bytesPerLine());
    std::vector<quint8> tmp(static_cast<size_t>(stride) * h);
    quint8* data = image.bits();
    for (int box : boxesForGauss(sigma)) {
        const int r = (box - 1) / 2;
        // Horizontal: rows of w pixels; then vertical: columns of h pixels.
        boxPass(data, tmp.data(), w, h, stride, 4, stride, r);
        // Swapping the sizes and steps makes each column a line, and the result lands back in the
        // image.
        boxPass(tmp.data(), data, h, w, stride, stride, 4, r);
    }
}

// Each colour row sums to 1, so greys stay as they are.
const ColorMatrix& saturationMatrix() {
    static const ColorMatrix m{1.62992f,  -0.57216f, -0.05776f, 0, 0,  //
                               -0.17008f, 1.22784f,  -0.05776f, 0, 0,  //
                               -0.17008f, -0.57216f, 1.74224f,  0, 0,  //
                               0,         0,         0,         1, 0};
    return m;
}

void applyColorMatrix(QImage& image, const ColorMatrix& m) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const float r = qRed(p), g = qGreen(p), b = qBlue(p);
            const int a = qAlpha(p);
            auto ch = [&](int row) {
                const float v = m[row * 5] * r + m[row * 5 + 1] * g + m[row * 5 + 2] * b;
                // A premultiplied channel must not exceed alpha. With the saturation matrix, (100,
                // 50, 50) at alpha 120 gives 131, 41, 41, and red is cut to 120.
                return std::clamp(static_cast<int>(std::lround(v)), 0, a);
            };
            line[x] = qRgba(ch(0), ch(1), ch(2), a);
        }
    }
}

QImage captureBackdrop(QWidget* source, const QRect& area, qreal sigma, bool saturate) {
    constexpr qreal kScale = 0.25;
    // Rounded up and at least 1: an area of 101 by 50 gives 26 by 13, and an empty one still gives
    // a valid image.
    const QSize small(std::max(1, static_cast<int>(std::ceil(area.width() * kScale))),
                      std::max(1, static_cast<int>(std::ceil(area.height() * kScale))));
    QImage image(small, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.scale(kScale, kScale);
        source->render(&p, QPoint(), QRegion(area), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // Sigma shrinks with the image: 20 in widget pixels becomes 5 here.
    gaussianBlur(image, sigma * kScale);
    if (saturate) {
        applyColorMatrix(image, saturationMatrix());
    }
    return image;
}

}  // namespace tobrix::ui
