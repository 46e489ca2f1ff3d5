#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tobrix::ui {

// The width classes every size-dependent layout chooses its form from. A bound belongs to the
// larger class: 600 is medium, 840 expanded, 1200 large.
enum class WindowClass { compact, medium, expanded, large };

// Classifies a logical width; a width that is not a number is large.
WindowClass classifyWidth(qreal width);
const char* windowClassName(WindowClass c);

// The class of `place`: the nearest WindowClassOverride above it, else the width of its window.
WindowClass windowClassOf(const QWidget* place);

// Makes every widget below `host` see a fixed class, whatever the window's width.
class WindowClassOverride : public QObject {
    Q_OBJECT

  public:
    WindowClassOverride(WindowClass windowClass, QWidget* host);
    WindowClass windowClass() const { return class_; }
    // Notifies only when the class differs.
    void setWindowClass(WindowClass c);

  Q_SIGNALS:
    void changed();

  private:
    WindowClass class_;
};

// Reports when the class seen by `place` changes: its window crossed a bound, or an override above
// it changed. Lives as a child of `place`.
class WindowClassWatcher : public QObject {
    Q_OBJECT

  public:
    explicit WindowClassWatcher(QWidget* place);
    WindowClass current() const { return current_; }

  Q_SIGNALS:
    void changed(tobrix::ui::WindowClass windowClass);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rewatch();
    void recheck();

    QWidget* place_;
    QPointer<QWidget> window_;
    QPointer<WindowClassOverride> override_;
    WindowClass current_;
};

}  // namespace tobrix::ui
