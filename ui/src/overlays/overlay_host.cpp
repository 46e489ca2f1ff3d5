/*
 * Keeps the popups of one window in a single bottom-to-top list and derives the stacking, the open
 * count and the reading order from it. OverlayHost::of() finds or makes the host as a direct child
 * of the window; a layer looks it up in its constructor, and openPopup() later sizes, shows and
 * raises that layer. Count changes reach listeners through a zero timer, while window resizes are
 * passed on at once by an event filter. OverlayResult stands apart from the list: it stores a
 * popup's answer and resumes the coroutines waiting for it.
 */
#include "ui/src/overlays/overlay_host.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>

namespace tobrix::ui {

namespace {

// A window reads from its top popup on, as it is stacked: the page behind an open sheet, dialog or
// menu is out of the reading order as it is out of Tab's reach; toasts above the popup stay in it.
class PopupWindowAccessible final : public QAccessibleWidget {
  public:
    explicit PopupWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(readChildren().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = readChildren();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index])
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child == nullptr
                   ? -1
                   : static_cast<int>(readChildren().indexOf(qobject_cast<QWidget*>(child->object())));
    }

  private:
    // The three overrides above go through this list, so their indices agree as long as the
    // stacking stays the same. Qt's raise() moves a widget to the end of its parent's children, so
    // cutting at the top popup keeps it and what is stacked above: page, sheet, menu, toast
    // becomes menu, toast.
    QList<QWidget*> readChildren() const {
        QList<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(object);
            if (w != nullptr && !w->isWindow()) {
                children << w;
            }
        }
        const auto* host = widget()->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly);
        OverlayLayer* top = host != nullptr ? host->topPopup() : nullptr;
        if (top != nullptr && top->isVisible()) {
            if (const qsizetype at = children.indexOf(top); at > 0) {
                children = children.mid(at);
            }
        }
        return children;
    }
};

}  // namespace

OverlayHost::OverlayHost(QWidget* window) : QObject(window), window_(window) {
    // Qt's own interface of a plain window lists every child: this one is made before any reader
    // asks, so it is the one they get.
    QAccessible::registerAccessibleInterface(new PopupWindowAccessible(window));
    setObjectName(QStringLiteral("overlayHost"));
    window_->installEventFilter(this);
}

// The host is parented to the window, so later calls find it again and it is destroyed with the
// window.
OverlayHost* OverlayHost::of(const QWidget* place) {
    QWidget* window = place->window();
    if (auto* host = window->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly)) {
        return host;
    }
    return new OverlayHost(window);
}

void OverlayHost::openPopup(OverlayLayer* layer) {
    open_.emplace_back(layer);
    layer->setGeometry(window_->rect());
    layer->show();
    restack();
    schedulePublish();
}

// Entries whose layer is already destroyed are dropped too, so the size can shrink even when
// `layer` itself is not listed.
void OverlayHost::closePopup(OverlayLayer* layer) {
    const auto before = open_.size();
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [layer](const QPointer<OverlayLayer>& l) { return l.isNull() || l == layer; }),
                open_.end());
    if (open_.size() != before) {
        schedulePublish();
    }
}

std::vector<OverlayLayer*> OverlayHost::openPopups() const {
    std::vector<OverlayLayer*> layers;
    for (const auto& l : open_) {
        if (l) {
            layers.push_back(l);
        }
    }
    return layers;
}

OverlayLayer* OverlayHost::topPopup() const {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if (*it) {
            return *it;
        }
    }
    return nullptr;
}

void OverlayHost::addTopLayer(QWidget* widget) {
    top_.emplace_back(widget);
    restack();
}

// Each raise() puts a widget above its siblings, so the last one raised ends highest; the top
// layers must therefore come second.
void OverlayHost::restack() {
    for (const auto& l : open_) {
        if (l) {
            l->raise();
        }
    }
    for (const auto& w : top_) {
        if (w) {
            w->raise();
        }
    }
}

// Merges the changes of one event loop turn. A popup opened and closed before the timer fires
// leaves the count at its published value, and no signal is sent.
void OverlayHost::schedulePublish() {
    if (publishScheduled_) {
        return;
    }
    publishScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        publishScheduled_ = false;
        const int count = popupCount();
        if (count != published_) {
            published_ = count;
            Q_EMIT popupCountChanged(count);
        }
    });
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        for (const auto& l : open_) {
            if (l) {
                l->setGeometry(window_->rect());
            }
        }
        Q_EMIT windowResized();
    }
    return QObject::eventFilter(watched, event);
}

// The explicit hide() keeps the layer from appearing along with its window; openPopup() shows it.
OverlayLayer::OverlayLayer(QWidget* window) : QWidget(window->window()), host_(OverlayHost::of(window)) {
    hide();
    setGeometry(parentWidget()->rect());
}

bool OverlayLayer::event(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::event(event);
}

// Qt hands Tab from a focused child up through its parents' focusNextPrevChild(), which is how it
// gets here. The walk follows the window's whole focus chain and skips widgets outside this layer.
bool OverlayLayer::focusNextPrevChild(bool next) {
    // Tab cycles through this layer's controls only: what lies under a popup is out of reach.
    QWidget* current = QApplication::focusWidget();
    QWidget* const start = current != nullptr && isAncestorOf(current) ? current : this;
    QWidget* w = start;
    for (int guard = 0; guard < 100000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == nullptr || w == start) {
            return false;
        }
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) != 0 && w->focusProxy() == nullptr) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

// The done flag and the value are set before anyone resumes, because await_resume() reads the
// value at that moment. Each waiter receives its own copy.
void OverlayResult::complete(std::optional<std::any> value) {
    if (state_->done) {
        return;
    }
    state_->done = true;
    state_->value = std::move(value);
    auto waiters = std::move(state_->waiters);
    state_->waiters.clear();
    // The state outlives the resumed coroutines' use of it.
    const std::shared_ptr<State> keep = state_;
    for (auto handle : waiters) {
        handle.resume();
    }
}

}  // namespace tobrix::ui
