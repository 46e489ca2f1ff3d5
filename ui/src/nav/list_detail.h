#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/src/theme/window_class.h"

namespace tobrix::ui {

// A list page beside the page of the chosen item on expanded and large windows, separated by a
// hairline; the list alone on narrower ones. It keeps no selection: the screen owns it, so the
// detail comes back when the window widens again.
class ListDetail : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kListWidth = 380;

    // Takes over the widgets given; detail and placeholder may be null.
    ListDetail(QWidget* list, QWidget* detail = nullptr, QWidget* placeholder = nullptr,
               QWidget* parent = nullptr);

    // Replaces the detail (the old one is deleted); null shows the placeholder, or nothing.
    void setDetail(QWidget* detail);
    bool showsDetailPane() const { return split_; }
    QWidget* list() const { return list_; }
    QWidget* detail() const { return detail_; }
    QRect hairlineRect() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void layoutPanes();

    QWidget* list_;
    QPointer<QWidget> detail_;
    QPointer<QWidget> placeholder_;
    WindowClassWatcher* watcher_;
    bool split_ = false;
};

// Lays its child out at most `maxWidth` wide, at the top, centred horizontally.
class ContentWidth : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 1100;

    explicit ContentWidth(QWidget* child, int maxWidth = kMaxWidth, QWidget* parent = nullptr);
    void setCapped(bool capped);
    QWidget* child() const { return child_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int childWidth(int width) const;

    QWidget* child_;
    int maxWidth_;
    bool capped_ = true;
};

}  // namespace tobrix::ui
