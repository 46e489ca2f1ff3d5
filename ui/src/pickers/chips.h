#pragma once

#include <QLayout>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/src/rules/quick_amounts.h"
#include "ui/src/input/clickable.h"
#include "ui/src/theme/animation.h"

class QHBoxLayout;
class QScrollArea;

namespace tobrix::ui {

class Money;
class UserText;

// Lays its items out in lines from the leading edge, wrapping to a new line when one is full.
class FlowLayout : public QLayout {
  public:
    FlowLayout(QWidget* parent, int spacing, int lineSpacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int spacing_;
    int lineSpacing_;
};

// A selectable capsule with a label and an optional leading icon, in a tap area at least 44 high.
// Selected and strong: filled with the text colour; selected: the accent tint; else the surface.
class PickChip : public Clickable {
    Q_OBJECT

  public:
    struct Options {
        QString label;
        bool selected = false;
        std::function<void()> onTap;
        QWidget* leading = nullptr;  // taken over
        bool strong = false;
        QString semanticLabel;  // default: the label
    };

    explicit PickChip(Options options, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return options_.selected; }
    QString label() const { return options_.label; }
    void setLabel(const QString& label);
    // The label's own direction (an amount reads left to right in every language).
    void setLabelDirection(std::optional<Qt::LayoutDirection> direction);
    void setOnTap(std::function<void()> onTap);
    // Colours painted now (they move over 150 ms after a change).
    QColor fillColor() const;
    QColor borderColor() const;
    QColor labelColor() const;
    qreal borderWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void apply();
    void syncLabelColor();

    Options options_;
    UserText* text_;
    QColor shownLabelColor_;
    AnimatedValue selection_;
};

// Chips in a wrapping flow (8 px apart, lines touching) or in one horizontally scrolling line.
class ChipFlow : public QWidget {
    Q_OBJECT

  public:
    ChipFlow(bool wrap, QWidget* parent = nullptr);
    void setChildren(const QList<QWidget*>& children);
    QList<QWidget*> children() const { return children_; }
    bool wraps() const { return wrap_; }

    QSize sizeHint() const override;

  private:
    void clear();
    void keepTabOrder();

    bool wrap_;
    QList<QWidget*> children_;
    QWidget* line_ = nullptr;  // the content of the scrolling line
    QScrollArea* scroll_ = nullptr;
};

// Up to three suggested amounts under an amount field, learned from earlier entries. The learned
// samples are frozen until `samplesKey` changes, so the chips stay put while the user types and
// while the caller's lists reload; labels and the marked chip follow `currency` and `fieldText`.
class QuickAmounts : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        QList<core::AmountSample> scope;
        QMap<QString, QList<qint64>> global;  // by upper-case currency code
        QString currency;
        std::optional<core::AmountDirection> direction;
        QString fieldText;
        std::function<void(const QString&)> onPick;
        QString samplesKey;
    };

    explicit QuickAmounts(Inputs inputs, QWidget* parent = nullptr);
    // Recomposes with new inputs.
    void setInputs(Inputs inputs);

    QList<qint64> amounts() const { return amounts_; }
    QList<PickChip*> chips() const;

  private:
    void rebuild();

    Inputs inputs_;
    bool taken_ = false;
    QList<core::AmountSample> scope_;
    QMap<QString, QList<qint64>> global_;
    QList<qint64> amounts_;
    ChipFlow* flow_;
};

// One chip per category with its icon and colour; tapping the chosen one clears the choice.
class CategoryPicker : public QWidget {
    Q_OBJECT

  public:
    CategoryPicker(std::optional<QString> selected, std::function<void(std::optional<QString>)> onSelect,
                   QStringList keys, bool wrap = true, QWidget* parent = nullptr);
    void setSelected(std::optional<QString> selected);
    QList<PickChip*> chips() const;

    // The keys the forms offer, in order.
    static QStringList expenseKeys();
    static QStringList walletTransactionKeys();

  private:
    void rebuild();

    std::optional<QString> selected_;
    std::function<void(std::optional<QString>)> onSelect_;
    QStringList keys_;
    ChipFlow* flow_;
};

// One chip per offered currency ("EUR €"); nothing at all with fewer than two.
class CurrencyPicker : public QWidget {
    Q_OBJECT

  public:
    CurrencyPicker(QStringList codes, QString selected, std::function<void(const QString&)> onSelect,
                   QWidget* parent = nullptr);
    void setSelected(const QString& selected);
    QList<PickChip*> chips() const;

  private:
    void rebuild();

    QStringList codes_;
    QString selected_;
    std::function<void(const QString&)> onSelect_;
    ChipFlow* flow_ = nullptr;
};

// A selectable tile with a currency code, its balance and a status line.
class CurrencyTile : public Clickable {
    Q_OBJECT

  public:
    CurrencyTile(const QString& code, qint64 cents, const QString& status, bool selected,
                 std::function<void()> onTap, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    Money* money() const { return money_; }
    QColor borderColor() const;
    qreal borderWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool selected_;
    Money* money_;
    AnimatedValue selection_;
};

// Tiles in one horizontally scrolling line, 8 px apart.
class CurrencyStrip : public QWidget {
    Q_OBJECT

  public:
    explicit CurrencyStrip(const QList<QWidget*>& tiles, QWidget* parent = nullptr);

  private:
    ChipFlow* flow_;
};

}  // namespace tobrix::ui
