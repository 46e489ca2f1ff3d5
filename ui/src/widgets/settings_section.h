#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace tobrix::ui {

// A titled block of settings: an optional section header, an optional description and one card
// holding the rows one under another, 8 apart.
class SettingsSection : public QWidget {
    Q_OBJECT

  public:
    SettingsSection(const QString& title, const QString& description, QWidget* parent = nullptr);
    // The card takes the row over; rows stack in the order added.
    void addRow(QWidget* row);
    QWidget* card() const { return card_; }

  private:
    QWidget* card_;
    QVBoxLayout* rows_;
};

}  // namespace tobrix::ui
