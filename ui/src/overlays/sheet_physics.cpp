/*
 * Pure arithmetic for dragging a bottom sheet: sheetRests() gives the rest heights, sheetDragged()
 * applies each move, and the release functions decide between closing and settling. No state is
 * kept between calls.
 */
#include "ui/src/overlays/sheet_physics.h"

#include <algorithm>
#include <cmath>

namespace tobrix::ui {

// A content sheet in an 800 px window with a 300 px keyboard and a 40 px inset gets full =
// min(736, 452) = 452 and half = 400.
SheetRests sheetRests(qreal height, qreal keyboard, qreal topInset, SheetSize size) {
    SheetRests r;
    const qreal below = size == SheetSize::content ? keyboard : 0;
    r.full = std::max<qreal>(0, std::min(0.92 * height, height - below - topInset - 8));
    r.half = std::min(0.5 * height, r.full);
    return r;
}

SheetRelease contentSheetRelease(qreal offset, qreal velocity) {
    if (offset > 96 || velocity > 700) {
        return {.close = true, .rest = 0};
    }
    return {.close = false, .rest = 0};
}

qreal sheetRestFor(qreal height, const SheetRests& rests) {
    return std::abs(height - rests.half) <= std::abs(rests.full - height) ? rests.half : rests.full;
}

// With half at 400, anything under 300 closes. A fast downward fling closes from the half rest,
// but from full it settles at half.
SheetRelease detentsSheetRelease(qreal height, qreal velocity, const SheetRests& rests) {
    if (height < 0.75 * rests.half || (velocity > 900 && height <= rests.half + 1)) {
        return {.close = true, .rest = 0};
    }
    if (velocity > 600) {
        return {.close = false, .rest = rests.half};
    }
    if (velocity < -600) {
        return {.close = false, .rest = rests.full};
    }
    return {.close = false, .rest = sheetRestFor(height, rests)};
}

qreal sheetDragged(qreal position, qreal delta, SheetSize size, const SheetRests& rests) {
    if (size == SheetSize::detents) {
        return std::clamp(position - delta, qreal(0), rests.full);
    }
    return std::max<qreal>(position + delta, 0);
}

// Wanted 250 with half at 400 gives height 400 and drop 150.
DetentsPlacement detentsPlacement(qreal wanted, const SheetRests& rests) {
    DetentsPlacement p;
    p.height = std::clamp(wanted, rests.half, std::max(rests.half, rests.full));
    p.drop = std::max<qreal>(rests.half - wanted, 0);
    p.scrollable = wanted >= rests.full - 1;
    return p;
}

}  // namespace tobrix::ui
