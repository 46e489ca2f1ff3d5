/*
 * Turns the router's navigation state into stacked widgets. Each change the router signals runs
 * sync(), which adds or drops the shell's frame, deletes the widgets of pages that left the state,
 * makes the ones now needed, picks the layers to show and lays them out. shown_ holds the widgets
 * by page key, visible_ the keys of the shown layers from bottom to top, and bodyPage_ the page
 * inside the shell. Going back asks the screen's guard and then pops the router; the widgets
 * follow when the router reports the change.
 */
#include "app/src/root/router_view.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "platform/router/router.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/tokens.h"

namespace tobrix::app {
namespace {

// The dimmed barrier behind a dialog page and the framed box that holds the page; a click on the
// barrier closes the page.
class DialogFrame final : public QWidget {
  public:
    DialogFrame(QWidget* screen, std::function<void()> dismiss, QWidget* parent)
        : QWidget(parent), screen_(screen), dismiss_(std::move(dismiss)) {
        setObjectName(QStringLiteral("dialogFrame"));
        // Whatever parent the factory gave the screen, the frame owns it from here on: deleting
        // the frame deletes the screen, and its geometry is in the frame's coordinates.
        screen_->setParent(this);
    }

    QRect boxRect() const {
        // In a view of 1000 by 800 a screen with a height hint of 500 gets a box of 560 by 500 at
        // (220, 150). A hint of 100 is raised to 240, and a screen without a valid hint asks for
        // all 800 and is cut to 92 percent, 736.
        const int w = std::min(RouterView::kDialogMaxWidth, width());
        const int h =
            std::min(screen_->sizeHint().isValid() ? std::max(screen_->sizeHint().height(), 240) : height(),
                     static_cast<int>(height() * 0.92));
        return QRect((width() - w) / 2, (height() - h) / 2, w, h);
    }

  protected:
    void resizeEvent(QResizeEvent*) override { screen_->setGeometry(boxRect()); }
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 128));
        QPainterPath box;
        // The inset of 0.25 is half the pen's width, so the hairline's outer edge falls on the
        // box's edge.
        box.addRoundedRect(QRectF(boxRect()).adjusted(0.25, 0.25, -0.25, -0.25), RouterView::kDialogRadius,
                           RouterView::kDialogRadius);
        p.fillPath(box, tokens.surfaceLow);
        p.setPen(QPen(tokens.hairline, 0.5));
        p.drawPath(box);
        QPainterPath clip;
        // The screen is a child and paints over the frame, so its square corners would cover the
        // rounded ones. The mask cuts them off; it is moved by the box's origin because a mask is
        // in the widget's own coordinates.
        clip.addRoundedRect(QRectF(boxRect()), RouterView::kDialogRadius, RouterView::kDialogRadius);
        screen_->setMask(QRegion(clip.translated(-boxRect().topLeft()).toFillPolygon().toPolygon()));
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A press that the screen ignores travels up to this frame, so the position decides
        // whether it was on the barrier. The frame keeps the press either way, and the pages
        // beneath do not get it.
        if (!boxRect().contains(event->position().toPoint()) && dismiss_) {
            dismiss_();
        }
    }

  private:
    QWidget* screen_;
    std::function<void()> dismiss_;
};

}  // namespace

RouterView::RouterView(platform::Router& router, ScreenFactory screens, QWidget* parent, ShellFactory shell)
    : QWidget(parent), router_(router), screens_(std::move(screens)), shellFactory_(std::move(shell)) {
    setObjectName(QStringLiteral("routerView"));
    // Back buttons of the pages go through the router.
    new ui::BackNavigator([this] { return router_.canPop(); }, [this] { requestPop(); },
                          [this](const QString& location) { router_.go(location); }, this);
    connect(&router_, &platform::Router::changed, this, [this] { sync(); });
    // The signal tells only of later changes, so the state the router already has is rendered
    // here.
    sync();
}

RouterView::~RouterView() = default;

// Null for a key without an entry, and also once the screen itself has been destroyed, since the
// entry holds a QPointer.
QWidget* RouterView::pageWidget(quint64 key) const {
    const auto it = shown_.find(key);
    return it == shown_.end() ? nullptr : it->screen.data();
}

void RouterView::requestPop() {
    if (!router_.canPop()) {
        return;
    }
    const quint64 top = visible_.empty() ? bodyPage_ : visible_.back();
    if (ui::PopGuard::allows(pageWidget(top))) {
        router_.pop();
    }
}

bool RouterView::isDialog(quint64 key) const {
    const auto it = shown_.find(key);
    return it != shown_.end() && it->dialog;
}

// Builds the widgets of one page without recording or placing them; sync() does both. The current
// area's page gets the shell's body as its parent when there is a frame, the other pages get the
// view.
RouterView::Shown RouterView::make(const platform::Page& page, QWidget* parent) {
    QWidget* screen = screens_ ? screens_(page, parent) : nullptr;
    if (!screen) {
        screen = new QWidget(parent);
    }
    screen->setObjectName(page.name.isEmpty() ? QStringLiteral("screen.root")
                                              : QStringLiteral("screen.") + page.name);
    Shown shown;
    shown.screen = screen;
    shown.frame = screen;
    if (page.kind == platform::PageKind::adaptiveModal && width() >= kDialogMinWidth) {
        // Chosen once, when the page opens; a later resize keeps the kind.
        QPointer<QWidget> guarded = screen;
        shown.frame = new DialogFrame(
            screen,
            [this, guarded] {
                // The guard is asked about the screen, not the frame. The pointer is guarded
                // because the callback is stored apart from the screen's lifetime.
                if (ui::PopGuard::allows(guarded)) {
                    router_.pop();
                }
            },
            this);
        shown.dialog = true;
    }
    if (page.kind == platform::PageKind::fade && ui::TobrixMotion::duration(kFadeMs) > 0) {
        auto* effect = new QGraphicsOpacityEffect(shown.frame);
        // Starts transparent, so that a paint before the animation's first step does not flash the
        // full page.
        effect->setOpacity(0);
        shown.frame->setGraphicsEffect(effect);
        auto* fade = new QVariantAnimation(shown.frame);
        fade->setDuration(kFadeMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        QPointer<QWidget> target = shown.frame;
        connect(fade, &QVariantAnimation::valueChanged, shown.frame,
                [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
        connect(fade, &QVariantAnimation::finished, shown.frame, [target] {
            if (target) {
                // Removing the effect deletes it, and the page paints directly again instead of
                // through an off-screen image.
                target->setGraphicsEffect(nullptr);
            }
        });
        // The animation is a child of the frame, so a page closed in the middle of its fade takes
        // the animation with it.
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return shown;
}

quint64 RouterView::topPage() const {
    return visible_.empty() ? bodyPage_ : visible_.back();
}

void RouterView::focusInto(QWidget* page) {
    // The page itself holds the focus: its content may still be loading or be built again, and
    // the first Tab goes on to its first control.
    page->setFocus(Qt::OtherFocusReason);
}

// The order matters: the old top page is read before anything changes, and the shell exists before
// a page is made in its body.
void RouterView::sync() {
    // A page opened from inside the page on top (Return on a row) takes the focus with it, so the
    // keyboard goes on there rather than at the window's first control.
    const QPointer<QWidget> oldTop = pageWidget(topPage());
    const QPointer<QWidget> focused = QApplication::focusWidget();
    const bool focusInTop = oldTop != nullptr && focused != nullptr && oldTop->isAncestorOf(focused);
    const platform::NavigationState& state = router_.state();
    if (state.hasShell && shellFactory_ && !shell_.frame) {
        const ShellParts parts = shellFactory_(this);
        shell_.frame = parts.frame;
        shell_.body = parts.body;
        // The frame may resize its body at moments when this view is not resized, so the page
        // inside follows the body's own resize events.
        shell_.body->installEventFilter(this);
        shell_.frame->show();
    } else if (!state.hasShell && shell_.frame) {
        // Signed out: the areas' pages go with their frame.
        shell_.frame->hide();
        shell_.frame->deleteLater();
        // The deletion waits for the event loop, so the pointers are cleared by hand; otherwise
        // the code below would still see a frame.
        shell_.frame = nullptr;
        shell_.body = nullptr;
    }
    const platform::Page* areaPage = nullptr;
    if (state.hasShell) {
        const auto& stack = state.branches[static_cast<size_t>(state.currentBranch)];
        if (!stack.empty()) {
            areaPage = &stack.back();
        }
    }
    // Pages of built branches keep their widgets while hidden.
    QSet<quint64> alive;
    for (const auto& branch : state.branches) {
        for (const auto& page : branch) {
            alive.insert(page.key);
        }
    }
    for (const auto& page : state.root) {
        alive.insert(page.key);
    }
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (!alive.contains(it.key())) {
            if (it->frame) {
                // Deleted later, because this may run inside an event handler of the very page
                // that is leaving.
                it->frame->deleteLater();
            }
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    // The layers from the bottom: the shell (or, without one, the area's page), then the pages
    // over it. From the top down, the first layer that is not a dialog covers everything beneath.
    std::vector<const platform::Page*> pages;
    const bool framed = shell_.frame != nullptr;
    if (areaPage && !framed) {
        pages.push_back(areaPage);
    }
    for (const auto& page : state.root) {
        pages.push_back(&page);
    }
    visible_.clear();
    bool covered = false;
    // With a full page A under a dialog B, B is taken first, then A, which ends the loop: visible_
    // is {A, B}. A page beneath A is not even built until A is gone.
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        const platform::Page& page = **it;
        if (!shown_.contains(page.key)) {
            shown_.insert(page.key, make(page, this));
        }
        visible_.insert(visible_.begin(), page.key);
        // The entry is asked, not the page's kind, since an adaptive modal page opened in a narrow
        // view is a full page.
        if (!shown_.value(page.key).dialog) {
            covered = true;
            break;
        }
    }
    bodyPage_ = 0;
    if (framed) {
        shell_.frame->setVisible(!covered);
        // The area's page is made in the body even while the frame is covered.
        if (areaPage) {
            if (!shown_.contains(areaPage->key)) {
                shown_.insert(areaPage->key, make(*areaPage, shell_.body));
            }
            bodyPage_ = areaPage->key;
        }
    }
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if (it->frame) {
            const bool shown = it.key() == bodyPage_ ||
                               std::find(visible_.begin(), visible_.end(), it.key()) != visible_.end();
            it->frame->setVisible(shown);
        }
    }
    layoutPages();
    QWidget* newTop = pageWidget(topPage());
    // A new screen that has already taken the focus itself keeps it.
    if (focusInTop && newTop != nullptr && newTop != oldTop &&
        !newTop->isAncestorOf(QApplication::focusWidget())) {
        focusInto(newTop);
    }
}

void RouterView::layoutBody() {
    if (!shell_.body || bodyPage_ == 0) {
        return;
    }
    const Shown shown = shown_.value(bodyPage_);
    if (shown.frame) {
        shown.frame->setGeometry(shell_.body->rect());
    }
}

bool RouterView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == shell_.body && event->type() == QEvent::Resize) {
        layoutBody();
    }
    return QWidget::eventFilter(watched, event);
}

void RouterView::layoutPages() {
    if (shell_.frame) {
        shell_.frame->setGeometry(rect());
        shell_.frame->lower();
        layoutBody();
    }
    // Raised from the bottom up, so the last key ends on top. A dialog's frame gets the whole view
    // as well and centres its box in its own resize handler.
    for (quint64 key : visible_) {
        const Shown shown = shown_.value(key);
        if (shown.frame) {
            shown.frame->setGeometry(rect());
            shown.frame->raise();
        }
    }
}

void RouterView::resizeEvent(QResizeEvent*) {
    layoutPages();
}

}  // namespace tobrix::app
