#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <vector>

#include "ui/src/overlays/menu_actions.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/outbox_views.h"

namespace tobrix::ui {

// One row of a long list, painted by RowDelegate: the same look as ListRow, or, with `pending`,
// the look of a PendingRow.
struct RowItem {
    QString title;
    QString subtitle;
    QString avatarName;  // a 40 px initials avatar at the start when not empty
    QString icon;        // else a 24 px glyph at the start when not empty
    std::optional<PendingAmount> amount;
    bool signedAmount = false;  // coloured by sign instead of the text colour
    bool muted = false;
    bool strikethrough = false;
    bool showChevron = false;
    std::optional<PendingEntryView> pending;
    // A leading tile instead: a category's round badge, or a rounded tile tinted with a token
    // colour around a glyph in that colour; `leadingSize` across.
    QString category;
    QString tintIcon;
    QColor TokenColors::*tintRole = nullptr;
    int leadingSize = 40;
    // The amount in this token colour instead of the text colour, at most this wide (0: no limit).
    QColor TokenColors::*amountRole = nullptr;
    int amountMaxWidth = 0;
    bool dividerAbove = false;  // a hairline above the first row too
    QString key;                // finds the row, e.g. "entry-<id>"
    QString spoken;             // replaces the spoken label when not empty

    bool operator==(const RowItem&) const = default;
    // What assistive technology hears.
    QString spokenLabel(const l10n::Strings& strings) const;
};

// The rows of a long list.
class RowListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit RowListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setRows(std::vector<RowItem> rows);
    // Keeps the rows that stayed, repaints the changed ones and inserts or removes only the tail:
    // loading more appends without a reset.
    void updateRows(std::vector<RowItem> rows);
    const std::vector<RowItem>& rows() const { return rows_; }
    // The row with this key, or -1.
    int rowOf(const QString& key) const;
    const RowItem& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    std::vector<RowItem> rows_;
};

// Paints RowItems from the theme's tokens: no widget per row.
class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 64;
    static constexpr int kPendingHeight = 56;
    static constexpr int kActionSize = 44;
    static constexpr int kMoreGlyph = 20;

    explicit RowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The inline action buttons of a row in `rect`, in the order of `count` actions, at the end.
    static std::vector<QRect> actionRects(const QRect& rect, int count, Qt::LayoutDirection direction);

    // Set by the view: the row under the pointer or focused, and the actions it shows.
    void setHighlight(int row, std::vector<RowAction> actions, bool pressed);
    // Whether highlighted rows show the more button before their actions.
    void setShowsMore(bool shows) { showsMore_ = shows; }
    // Whether rows at rest paint the surface; not on a card, which paints it within its rounded rim.
    void setFillsRest(bool fills) { fillsRest_ = fills; }

  private:
    int highlighted_ = -1;
    bool showsMore_ = false;
    bool fillsRest_ = true;
    bool pressed_ = false;
    std::vector<RowAction> actions_;
};

// A list of RowItems as one model/view: opens and scrolls alike for ten rows or ten thousand.
// Rows are activated by click, Enter or Space; the row under the pointer or with keyboard focus
// shows its inline actions, Delete and Backspace run its first destructive action, and a right
// click, the Menu key or Shift+F10 opens its menu.
class RowListView : public QListView {
    Q_OBJECT

  public:
    explicit RowListView(QWidget* parent = nullptr);

    RowListModel* rowModel() const { return model_; }
    void setRows(std::vector<RowItem> rows) { model_->setRows(std::move(rows)); }

    std::function<void(int)> onActivated;
    // The inline actions of a row (destructive first, as ListRow orders them).
    std::function<std::vector<RowAction>(int)> actionsFor;
    std::function<std::vector<MenuAction>(int)> menuFor;
    // The more button of the highlighted row, before its actions: runs this with the row.
    void setMore(QString label, std::function<void(int)> onMore);
    const QString& moreLabel() const { return moreLabel_; }
    // The more button of a row in `rect`, then one rect per action (see RowDelegate::actionRects).
    std::vector<QRect> controlRects(const QRect& rect, int row) const;

    // Rows on a card's surface: only highlighted rows paint a fill.
    void setOnCard(bool onCard);
    // As tall as its rows, without a scroll bar: the page around it scrolls, and painting still
    // touches only the rows that show.
    void setFitToRows(bool fit);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The row whose actions show now, or -1.
    int highlightedRow() const { return highlighted_; }
    // The first destructive action of a row.
    std::optional<RowAction> deleteActionFor(int row) const;

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void fitHeight();
    void setHighlight(int row);
    std::vector<RowAction> actionsOf(int row) const;
    void openMenu(int row, QPoint global);

    RowListModel* model_;
    RowDelegate* delegate_;
    int highlighted_ = -1;
    int pressedRow_ = -1;
    bool pressed_ = false;
    bool fit_ = false;
    QString moreLabel_;
    std::function<void(int)> onMore_;
};

}  // namespace tobrix::ui
