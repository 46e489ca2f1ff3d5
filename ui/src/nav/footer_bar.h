#pragma once

#include <QWidget>

namespace tobrix::ui {

// The bar under a page with its main actions: a surface with a hairline on top, the content at
// most `maxWidth` wide and centred, padded like the page body.
class FooterBar final : public QWidget {
    Q_OBJECT

  public:
    FooterBar(QWidget* content, int maxWidth, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tobrix::ui
