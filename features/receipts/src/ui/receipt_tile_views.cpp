/*
 * Builds the receipts grid out of three parts: a flow that splits its width into equal columns, a
 * set of loading placeholders that runs through the same flow, and a card tile. The flow computes
 * its height from the width it was last given, so a resize first announces the new height and then
 * moves the tiles. A card tile stacks picture, title, date and an optional amount inside a
 * tappable card that fills the tile. Selection is a separate widget laid over that card, so it can
 * change without rebuilding the content.
 */
#include "features/receipts/src/ui/receipt_tile_views.h"

#include <QPainter>
#include <QVBoxLayout>

#include "core/src/time/dates.h"
#include "features/receipts/public/receipt_feed.h"
#include "features/receipts/public/receipts_screen.h"
#include "features/receipts/public/receipts_screen_state.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/text_fit.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::receipts {

namespace {

constexpr int kTileTextGap = 2;
constexpr int kSelectedOutline = 2;
constexpr int kSkeletonWidth = 168;
constexpr int kSkeletonHeight = 240;
constexpr int kSkeletonCount = 6;
constexpr int kSkeletonRadius = 16;

ui::TextLabel* tileText(const QString& value, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                        QWidget* parent) {
    auto* label = new ui::TextLabel(value, style, parent);
    label->setColorRole(role);
    return label;
}

// The 2-wide outline of the selected card, laid over it.
class SelectedOutline : public QWidget {
  public:
    explicit SelectedOutline(QWidget* parent) : QWidget(parent) {
        // The outline covers the whole card, so presses have to fall through it to reach the
        // card's tap and menu.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path. Moving the rectangle in by half the pen, 1 for an outline
        // of 2, keeps the whole stroke inside the widget instead of having its outer half cut off.
        const qreal half = kSelectedOutline / 2.0;
        painter.setPen(QPen(ui::TobrixTokens::of(this).accent, kSelectedOutline));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), ui::AppCard::kRadius,
                                ui::AppCard::kRadius);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Flows

TileFlow::TileFlow(int maxWidth, int rowHeight, QWidget* parent)
    : QWidget(parent), maxWidth_(maxWidth), rowHeight_(rowHeight), laidWidth_(ui::ContentWidth::kMaxWidth) {
    // Layouts that support it ask heightForWidth; the fixed vertical policy keeps them from
    // stretching the rows. Until the first resize, laidWidth_ holds the widest content width, so
    // sizeHint has a width to work with.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TileFlow::add(QWidget* tile) {
    // The flow becomes the tile's parent and so its owner; tiles_ holds plain pointers to those
    // children.
    tile->setParent(this);
    tiles_.push_back(tile);
    place();
}

int TileFlow::heightForWidth(int width) const {
    const int count = static_cast<int>(tiles_.size());
    // Without this an empty flow would have zero rows and minus one gap, which gives a negative
    // height.
    if (count == 0) {
        return 0;
    }
    const TileColumns c = tileColumns(width, maxWidth_, ReceiptsScreen::kTileGap);
    // Rounds up, so a part-filled last row counts: 7 tiles in 3 columns give (7 + 3 - 1) / 3 = 3
    // rows, hence three row heights and two gaps.
    const int rows = (count + c.columns - 1) / c.columns;
    return rows * rowHeight_ + (rows - 1) * ReceiptsScreen::kTileGap;
}

QSize TileFlow::sizeHint() const {
    return {maxWidth_, heightForWidth(laidWidth_)};
}

void TileFlow::resizeEvent(QResizeEvent*) {
    // sizeHint depends on laidWidth_, so the parent layout is told when the width changes. A
    // change of height alone skips this, which keeps the flow's own new height from asking for
    // another layout pass.
    if (width() != laidWidth_) {
        laidWidth_ = width();
        updateGeometry();
    }
    place();
}

void TileFlow::place() {
    const TileColumns c = tileColumns(width(), maxWidth_, ReceiptsScreen::kTileGap);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < static_cast<int>(tiles_.size()); ++i) {
        const int column = i % c.columns;
        const int row = i / c.columns;
        const int x = column * (c.tileWidth + ReceiptsScreen::kTileGap);
        // Right to left mirrors the column about the flow's width: with a width of 520 and tiles
        // of 250, the first tile has x = 0 and lands at 520 - 0 - 250 = 270, flush with the right
        // edge.
        tiles_[i]->setGeometry(rtl ? width() - x - c.tileWidth : x,
                               row * (rowHeight_ + ReceiptsScreen::kTileGap), c.tileWidth, rowHeight_);
        tiles_[i]->show();
    }
}

SkeletonFlow::SkeletonFlow(QWidget* parent) : QWidget(parent) {
    auto* flow = new TileFlow(kSkeletonWidth, kSkeletonHeight, this);
    for (int i = 0; i < kSkeletonCount; ++i) {
        flow->add(new ui::Skeleton(std::nullopt, kSkeletonHeight, kSkeletonRadius));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(flow);
}

// ---------------------------------------------------------------------------------------------
// Tile

ReceiptCardTile::ReceiptCardTile(api::ReceiptCard card, const ReceiptViewServices& services,
                                 std::function<void()> onOpen, bool selected,
                                 std::vector<ui::MenuAction> menu, QWidget* parent)
    : QWidget(parent), card_(std::move(card)), selected_(selected) {
    setObjectName(QStringLiteral("receipt-") + card_.id());
    // The strings are looked up from the parent when there is one, so the parent passed in has to
    // sit inside a strings scope already.
    const l10n::Strings s = l10n::StringsScope::of(parent ? static_cast<QObject*>(parent) : this);
    const QString locale = s.translator().code();
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kTileTextGap);
    auto* thumb = new ReceiptThumb(card_, services, content);
    column->addWidget(thumb);
    // These 8 and the layout's own spacing of 2 put 10 between picture and title, the same as the
    // padding around the content.
    column->addSpacing(kTilePadding - kTileTextGap);
    auto* title =
        tileText(receiptTitle(card_, s.notesTitle()), scale.footnoteStrong, &ui::TokenColors::text, content);
    title->setObjectName(QStringLiteral("receipt-title"));
    // The merchant is typed: a long one ends in an ellipsis, whole on the tile's hover.
    ui::tipWhenShortened(this, title);
    column->addWidget(title);
    auto* date = tileText(core::formatDate(card_.date(), locale), scale.footnote,
                          &ui::TokenColors::textSecondary, content);
    column->addWidget(date);
    if (card_.amountCents()) {
        auto* money = new ui::Money(*card_.amountCents(), card_.currency(),
                                    {.size = ui::MoneySize::inline_, .textStyle = scale.footnote}, content);
        money->setObjectName(QStringLiteral("receipt-amount"));
        column->addWidget(money, 0, Qt::AlignLeading);
    }
    column->addStretch(1);

    appCard_ = new ui::AppCard(content,
                               {.onTap = std::move(onOpen),
                                .padding = QMargins(kTilePadding, kTilePadding, kTilePadding, kTilePadding),
                                .semanticsLabel = receiptCardLabel(card_, s.notesTitle(), locale),
                                .menuActions = std::move(menu)},
                               this);
    appCard_->setObjectName(QStringLiteral("receipt-card"));
    // setSelected returns early when nothing changes, so the field is first set to the opposite
    // value. The call then goes through and creates the outline for a tile that starts out
    // selected.
    selected_ = !selected;
    setSelected(selected);
}

void ReceiptCardTile::setSelected(bool selected) {
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    // The outline exists only while the tile is selected. Deleting a null pointer does nothing, so
    // the first call needs no check.
    delete outline_;
    outline_ = nullptr;
    if (selected_) {
        outline_ = new SelectedOutline(this);
        outline_->setObjectName(QStringLiteral("receipt-selected"));
        outline_->setGeometry(rect());
        outline_->show();
        outline_->raise();
    }
}

void ReceiptCardTile::resizeEvent(QResizeEvent*) {
    // No layout manages the card or the outline, so both are sized here. The outline is raised
    // again to stay above the card.
    appCard_->setGeometry(rect());
    if (outline_) {
        outline_->setGeometry(rect());
        outline_->raise();
    }
}

}  // namespace tobrix::receipts
