#pragma once

#include <QtGlobal>

namespace tobrix::ui {

// How a sheet sizes itself: as tall as its content, or resting at half or full height.
enum class SheetSize { content, detents };

// Windows at least this wide show sheets as centred dialog cards.
inline constexpr qreal kSheetDialogMinWidth = 600;
inline bool sheetIsDialog(qreal windowWidth) {
    return windowWidth >= kSheetDialogMinWidth;
}

struct SheetRests {
    qreal full = 0;
    qreal half = 0;
};

// The rest heights of a bottom sheet in a window `height` tall, with the keyboard (only a content
// sheet gives way to it) and the top safe area.
SheetRests sheetRests(qreal height, qreal keyboard, qreal topInset, SheetSize size);

// What a released drag does.
struct SheetRelease {
    bool close = false;
    qreal rest = 0;  // where the sheet settles when it stays
    bool operator==(const SheetRelease&) const = default;
};

// A content sheet moved `offset` px down, released at `velocity` px/s (positive: downwards).
SheetRelease contentSheetRelease(qreal offset, qreal velocity);
// A detents sheet `height` px tall, released at `velocity`.
SheetRelease detentsSheetRelease(qreal height, qreal velocity, const SheetRests& rests);
// The nearer rest of `height`; a tie goes to the half rest.
qreal sheetRestFor(qreal height, const SheetRests& rests);

// A drag of `delta` px (positive: downwards) applied to the sheet's position: the downward offset of
// a content sheet, the visible height of a detents sheet.
qreal sheetDragged(qreal position, qreal delta, SheetSize size, const SheetRests& rests);

// Where a detents sheet shows: its height clamped between the rests and how far it slides out below.
struct DetentsPlacement {
    qreal height = 0;
    qreal drop = 0;
    bool scrollable = false;
};
DetentsPlacement detentsPlacement(qreal wanted, const SheetRests& rests);

}  // namespace tobrix::ui
