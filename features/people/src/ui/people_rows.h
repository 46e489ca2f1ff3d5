#pragma once

// The friends and groups cards as one model/view list each: rows are painted, not built, so a list
// of thousands opens as fast as one of ten. The view is as tall as its rows; the page scrolls.

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <vector>

#include "features/people/src/ui/people_content.h"
#include "ui/src/overlays/menu_actions.h"

namespace tobrix::people {

class BalancePills;

class PeopleRowModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit PeopleRowModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setRows(QList<PeopleRow> rows);
    const QList<PeopleRow>& rows() const { return rows_; }
    const PeopleRow& row(int index) const { return rows_[index]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The spoken balances of a row (its pills as drawn), read after its title and subtitle.
    std::function<QString(int row)> spokenBalances;

  private:
    QList<PeopleRow> rows_;
};

class PeopleRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 64;
    static constexpr int kActionSize = 44;

    explicit PeopleRowDelegate(QWidget* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // kRowHeight, or taller when large desktop text needs more for the title and subtitle.
    int rowHeight() const;
    // The height of that row at the view's width: one line taller when its subtitle needs two.
    int rowHeight(const PeopleRow& item, int width) const;
    // Whether the subtitle of that row at that width needs a second line.
    bool subtitleWraps(const PeopleRow& item, int width) const;

    // The pills of a row, made when it is first painted and kept until the rows change.
    BalancePills* pillsFor(int row, const PeopleRow& item) const;
    void forget();
    // Where the invite chip of a row was last painted (view coordinates); empty when none.
    QRect chipRect(int row) const;
    static QRect actionRect(const QRect& rowRect, Qt::LayoutDirection direction);

    int highlightedRow = -1;

  private:
    QWidget* view_;
    mutable std::map<int, BalancePills*> pills_;
    mutable std::map<int, QRect> chips_;
};

class PeopleListView final : public QListView {
    Q_OBJECT

  public:
    explicit PeopleListView(QWidget* parent = nullptr);

    void setRows(QList<PeopleRow> rows);
    PeopleRowModel* rowModel() const { return model_; }
    PeopleRowDelegate* rowDelegate() const { return delegate_; }
    // The row with this key ("friend-<id>", "group-<id>", "ghost-<id>"), or -1.
    int rowOf(const QString& key) const;
    // Runs a row as a click does.
    void activate(int row);

    std::function<void(const PeopleRow&)> onOpen;
    std::function<void(const PeopleRow&)> onInvite;
    std::function<std::vector<ui::MenuAction>(const PeopleRow&)> menuFor;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitRows();
    void setHighlight(int row);
    void openMenu(int row, QPoint global);

    PeopleRowModel* model_;
    PeopleRowDelegate* delegate_;
};

// The card around a long list: the card's surface and rim painted in place, without the soft
// shadow and press effect of the design system's card, which draw the whole card off screen
// however little of it shows.
class PeopleListCard final : public QWidget {
    Q_OBJECT

  public:
    explicit PeopleListCard(QWidget* content, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The key of a row: "friend-<id>", "group-<id>" or "ghost-<id>".
QString peopleRowKey(const PeopleRow& row);

}  // namespace tobrix::people
