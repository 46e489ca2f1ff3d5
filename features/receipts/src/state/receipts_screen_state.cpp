/*
 * Works out what the receipts screen shows as plain values: grid measures, card labels, the body
 * state, menu entries and the file to take from a drop. The functions keep no state between calls.
 * receiptsBodyState() tests its cases in a fixed order, with loaded items first, so a failed
 * reload does not hide receipts already there.
 */
#include "features/receipts/public/receipts_screen_state.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "core/src/format/money_format.h"
#include "core/src/time/dates.h"
#include "features/receipts/public/receipt_feed.h"

namespace tobrix::receipts {

namespace {

constexpr int kTileBase = 128;
constexpr int kTileScaled = 112;

}  // namespace

// Takes the fewest columns whose tiles stay within maxTile, then shares out the width left after
// the gaps. Width 1000, maxTile 200 and gap 10 give ceil(1010 / 210) = 5 columns of (1000 - 40) /
// 5 = 192. At least one column is kept, which also keeps the division valid.
TileColumns tileColumns(int width, int maxTile, int gap) {
    const int columns = std::max(1, static_cast<int>(std::ceil(double(width + gap) / double(maxTile + gap))));
    const int tileWidth = std::max(0, (width - gap * (columns - 1)) / columns);
    return {columns, tileWidth};
}

int receiptTileHeight(qreal textScale) {
    // Only kTileScaled grows with the text: scale 1.0 gives 240, 1.5 gives 128 + 168 = 296.
    return kTileBase + static_cast<int>(std::lround(kTileScaled * textScale));
}

QString receiptCardLabel(const api::ReceiptCard& card, const QString& fallbackTitle,
                         const QString& localeTag) {
    QStringList parts{receiptTitle(card, fallbackTitle), core::formatDate(card.date(), localeTag)};
    if (receiptFileKind(card) == ReceiptFileKind::pdf) {
        parts.append(QStringLiteral("PDF"));
    }
    if (card.amountCents()) {
        try {
            parts.append(core::formatMoney(*card.amountCents(), localeTag, card.currency()));
        } catch (...) {
            // An unknown currency code: the label goes without the amount.
        }
    }
    // Empty parts go, or the label would have stray commas.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

ReceiptsBodyState receiptsBodyState(const ReceiptsFeed& feed, const QString& search, bool canCreate,
                                    bool canScan) {
    ReceiptsBodyState state;
    if (!feed.items.isEmpty()) {
        state.body = ReceiptsBody::grid;
        // Without a cursor there is no further page, so more keeps its default.
        if (feed.nextCursor) {
            state.more = feed.loadMoreFailed ? ReceiptsMoreRow::retry : ReceiptsMoreRow::loadMore;
            state.loadingMore = feed.loadingMore;
        }
        return state;
    }
    if (receiptsLoading(feed)) {
        state.body = ReceiptsBody::skeletons;
        return state;
    }
    if (feed.failed) {
        state.body = ReceiptsBody::error;
        return state;
    }
    // A search without hits does not mean the user has no receipts, so no action to create one is
    // offered.
    if (!search.isEmpty()) {
        state.body = ReceiptsBody::noResults;
        return state;
    }
    state.body = ReceiptsBody::empty;
    // A device with a camera starts with a scan; this desktop's picker offers files only.
    if (canCreate) {
        state.emptyAction = canScan ? ReceiptsEmptyAction::scan : ReceiptsEmptyAction::newReceipt;
    }
    return state;
}

bool receiptsLoading(const ReceiptsFeed& feed) {
    return !feed.hasData && !feed.failed;
}

bool receiptsLoadMoreDue(const ReceiptsFeed& feed, int remaining, int viewportHeight) {
    if (!feed.nextCursor || feed.loadingMore) {
        return false;
    }
    // A negative remaining counts as 0, the very end of the list.
    return std::max(0, remaining) <= kReceiptsLoadMoreFraction * viewportHeight;
}

QList<ReceiptMenuEntry> receiptMenuEntries(const api::ReceiptCard& card, bool hasActions) {
    QList<ReceiptMenuEntry> entries{ReceiptMenuEntry::open};
    if (!hasActions) {
        return entries;
    }
    if (card.hasFile()) {
        entries.append(ReceiptMenuEntry::download);
    }
    entries.append(ReceiptMenuEntry::remove);
    return entries;
}

bool isPdfName(const QString& name) {
    return platform::fileExtension(name) == QLatin1String("pdf");
}

std::optional<platform::DroppedFile> firstReceiptFile(const QList<platform::DroppedFile>& files) {
    for (const platform::DroppedFile& file : files) {
        // Goes by the name alone and takes the first match in the order given; later files are
        // ignored.
        if (isPdfName(file.name) || platform::hasReceiptImageExtension(file.name)) {
            return file;
        }
    }
    return std::nullopt;
}

}  // namespace tobrix::receipts
