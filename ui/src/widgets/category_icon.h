#pragma once

#include <QWidget>

namespace tobrix::ui {

// A round badge tinted with a category's colour, its glyph centred at half the size. Decoration:
// the row or label beside it names the category.
class CategoryIcon : public QWidget {
    Q_OBJECT

  public:
    CategoryIcon(const QString& categoryId, int size, QWidget* parent = nullptr);
    void setCategory(const QString& categoryId);
    const QString& category() const { return id_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString id_;
    int size_;
};

}  // namespace tobrix::ui
