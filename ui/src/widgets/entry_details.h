#pragma once

#include <QString>
#include <QWidget>
#include <vector>

namespace tobrix::ui {

class AppCard;
class TextLabel;
class UserText;

// One label and value line of a details card: the label at the start (72 to 120 wide), the value
// at the end, wrapping when long; read as one node "label: value".
class DetailRow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kLabelMin = 72;
    static constexpr int kLabelMax = 120;

    // `icon` (a category icon) goes before the value.
    DetailRow(const QString& label, const QString& value, QWidget* icon = nullptr, QWidget* parent = nullptr);
    TextLabel* labelText() const { return label_; }
    UserText* valueText() const { return value_; }

  private:
    TextLabel* label_;
    UserText* value_;
};

// A section title over a card that stacks its rows, 14 apart.
class DetailsCard : public QWidget {
    Q_OBJECT

  public:
    DetailsCard(const QString& title, std::vector<DetailRow*> rows, QWidget* parent = nullptr);
    AppCard* card() const { return card_; }

  private:
    AppCard* card_;
};

// The loading placeholder of detail screens: three full-width blocks, 150, 120 and 180 high.
class EntrySkeleton : public QWidget {
    Q_OBJECT

  public:
    explicit EntrySkeleton(QWidget* parent = nullptr);
};

}  // namespace tobrix::ui
