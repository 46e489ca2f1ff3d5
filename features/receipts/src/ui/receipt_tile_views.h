#pragma once

// The receipts grid's pieces: the flow that lays the cards out in columns and the placeholder
// boxes while the first page loads. The card itself is `ReceiptCardTile`.

#include <QWidget>
#include <vector>

namespace tobrix::receipts {

// The padding inside a card; the search and the grid keep the gap and this apart.
inline constexpr int kTilePadding = 10;

// Children laid out in equal columns at most `maxWidth` wide, `gap` apart both ways, every row
// `rowHeight` high; the height follows the width.
class TileFlow : public QWidget {
  public:
    TileFlow(int maxWidth, int rowHeight, QWidget* parent = nullptr);
    void add(QWidget* tile);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Boxes that do not pass the width on ask this: the height at the width last given.
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();

    int maxWidth_;
    int rowHeight_;
    int laidWidth_;
    std::vector<QWidget*> tiles_;
};

// Placeholder boxes while the first page loads.
class SkeletonFlow : public QWidget {
  public:
    explicit SkeletonFlow(QWidget* parent = nullptr);
};

}  // namespace tobrix::receipts
