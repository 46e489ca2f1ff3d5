#pragma once

// What the receipts screen shows, as plain values built from the feed, the search and what the
// app lets the user create: the grid's measures, the card's spoken label, the body under the
// search, the card menu and when the next page is due. No widget here.

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "api/src/dto/receipts_records.h"
#include "platform/files/picked_file.h"

namespace tobrix::receipts {

struct ReceiptsFeed;

// The width of each of `count`… tiles: columns as many as fit at most `maxTile` wide with `gap`
// between them, sharing the width.
struct TileColumns {
    int columns;
    int tileWidth;
};
TileColumns tileColumns(int width, int maxTile, int gap);
// 128 + 112 × the text scale.
int receiptTileHeight(qreal textScale);

// Title, date, "PDF" and the amount, joined by ", ".
QString receiptCardLabel(const api::ReceiptCard& card, const QString& fallbackTitle,
                         const QString& localeTag);

// What fills the space under the search.
enum class ReceiptsBody { grid, skeletons, error, noResults, empty };
// The row under the grid while there is a next page.
enum class ReceiptsMoreRow { none, loadMore, retry };
// The button of the empty list: a scan where there is a camera, else a new receipt from a file.
enum class ReceiptsEmptyAction { none, scan, newReceipt };

struct ReceiptsBodyState {
    ReceiptsBody body = ReceiptsBody::skeletons;
    ReceiptsMoreRow more = ReceiptsMoreRow::none;
    bool loadingMore = false;
    ReceiptsEmptyAction emptyAction = ReceiptsEmptyAction::none;

    friend bool operator==(const ReceiptsBodyState&, const ReceiptsBodyState&) = default;
};

// `canCreate`: the app takes new receipts; `canScan`: its picker offers the camera.
ReceiptsBodyState receiptsBodyState(const ReceiptsFeed& feed, const QString& search, bool canCreate,
                                    bool canScan);
// The header shows its spinner until the first page answers.
bool receiptsLoading(const ReceiptsFeed& feed);

// The next page is due while less than this share of a viewport of scrolling remains.
inline constexpr double kReceiptsLoadMoreFraction = 0.4;
// A next page not already on its way, and `remaining` px of scrolling within the share.
bool receiptsLoadMoreDue(const ReceiptsFeed& feed, int remaining, int viewportHeight);

// The entries of a card's menu: open; with the save and delete services, download (only with a
// file) and delete, which waits for the internet.
enum class ReceiptMenuEntry { open, download, remove };
QList<ReceiptMenuEntry> receiptMenuEntries(const api::ReceiptCard& card, bool hasActions);

// The first PDF or picture of a drop; none when the drop has neither.
std::optional<platform::DroppedFile> firstReceiptFile(const QList<platform::DroppedFile>& files);
bool isPdfName(const QString& name);

}  // namespace tobrix::receipts
