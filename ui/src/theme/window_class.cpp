/*
 * Maps widths to size classes and watches a widget for a change of its class. An override scope
 * wins over the window's width. The watcher filters events of its widget and of the window and
 * listens to the override: `rewatch` renews these links after a reparent, and `recheck` compares
 * the fresh class with the cached one.
 */
#include "ui/src/theme/window_class.h"

#include <QEvent>
#include <QWidget>
#include <cmath>

#include "ui/src/theme/scope.h"

namespace tobrix::ui {

WindowClass classifyWidth(qreal width) {
    // Comparisons with NaN are false, so such a width falls through to the last return; reversed
    // tests would change that.
    if (width < 600) {
        return WindowClass::compact;
    }
    if (width < 840) {
        return WindowClass::medium;
    }
    if (width < 1200) {
        return WindowClass::expanded;
    }
    return WindowClass::large;
}

const char* windowClassName(WindowClass c) {
    switch (c) {
        case WindowClass::compact:
            return "compact";
        case WindowClass::medium:
            return "medium";
        case WindowClass::expanded:
            return "expanded";
        case WindowClass::large:
            break;
    }
    return "large";
}

WindowClass windowClassOf(const QWidget* place) {
    if (const WindowClassOverride* o = findScope<WindowClassOverride>(place)) {
        return o->windowClass();
    }
    return classifyWidth(place != nullptr ? place->window()->width() : std::nan(""));
}

WindowClassOverride::WindowClassOverride(WindowClass windowClass, QWidget* host)
    : QObject(host), class_(windowClass) {}

void WindowClassOverride::setWindowClass(WindowClass c) {
    if (c == class_) {
        return;
    }
    class_ = c;
    Q_EMIT changed();
}

WindowClassWatcher::WindowClassWatcher(QWidget* place)
    : QObject(place), place_(place), current_(windowClassOf(place)) {
    place_->installEventFilter(this);
    rewatch();
}

bool WindowClassWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == place_ && event->type() == QEvent::ParentChange) {
        rewatch();
        recheck();
    } else if (watched == window_ && event->type() == QEvent::Resize) {
        recheck();
    }
    return false;
}

void WindowClassWatcher::rewatch() {
    // The filter on `place_` must stay, as it reports parent changes; when the widget is its own
    // window, that one filter delivers the resizes too.
    if (window_ && window_ != place_) {
        window_->removeEventFilter(this);
    }
    window_ = place_->window();
    if (window_ != place_) {
        window_->installEventFilter(this);
    }
    if (override_) {
        // Without this, finding the same override again would connect it twice.
        disconnect(override_, nullptr, this, nullptr);
    }
    override_ = findScope<WindowClassOverride>(place_);
    if (override_) {
        connect(override_, &WindowClassOverride::changed, this, &WindowClassWatcher::recheck);
    }
}

void WindowClassWatcher::recheck() {
    const WindowClass next = windowClassOf(place_);
    if (next != current_) {
        current_ = next;
        Q_EMIT changed(next);
    }
}

}  // namespace tobrix::ui
