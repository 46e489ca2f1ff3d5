#include "app/src/root/router_view.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "platform/router/router.h"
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
        screen_->setParent(this);
    }

    QRect boxRect() const {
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
        box.addRoundedRect(QRectF(boxRect()).adjusted(0.25, 0.25, -0.25, -0.25), RouterView::kDialogRadius,
                           RouterView::kDialogRadius);
        p.fillPath(box, tokens.surfaceLow);
        p.setPen(QPen(tokens.hairline, 0.5));
        p.drawPath(box);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(boxRect()), RouterView::kDialogRadius, RouterView::kDialogRadius);
        screen_->setMask(QRegion(clip.translated(-boxRect().topLeft()).toFillPolygon().toPolygon()));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (!boxRect().contains(event->position().toPoint()) && dismiss_) {
            dismiss_();
        }
    }

  private:
    QWidget* screen_;
    std::function<void()> dismiss_;
};

}  // namespace

RouterView::RouterView(platform::Router& router, ScreenFactory screens, QWidget* parent)
    : QWidget(parent), router_(router), screens_(std::move(screens)) {
    setObjectName(QStringLiteral("routerView"));
    connect(&router_, &platform::Router::changed, this, [this] { sync(); });
    sync();
}

RouterView::~RouterView() = default;

QWidget* RouterView::pageWidget(quint64 key) const {
    const auto it = shown_.find(key);
    return it == shown_.end() ? nullptr : it->screen.data();
}

bool RouterView::isDialog(quint64 key) const {
    const auto it = shown_.find(key);
    return it != shown_.end() && it->dialog;
}

RouterView::Shown RouterView::make(const platform::Page& page) {
    QWidget* screen = screens_ ? screens_(page, this) : nullptr;
    if (!screen) {
        screen = new QWidget(this);
    }
    screen->setObjectName(page.name.isEmpty() ? QStringLiteral("screen.root")
                                              : QStringLiteral("screen.") + page.name);
    Shown shown;
    shown.screen = screen;
    shown.frame = screen;
    if (page.kind == platform::PageKind::adaptiveModal && width() >= kDialogMinWidth) {
        // Chosen once, when the page opens; a later resize keeps the kind.
        shown.frame = new DialogFrame(
            screen, [this] { router_.pop(); }, this);
        shown.dialog = true;
    }
    if (page.kind == platform::PageKind::fade && ui::TobrixMotion::duration(kFadeMs) > 0) {
        auto* effect = new QGraphicsOpacityEffect(shown.frame);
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
                target->setGraphicsEffect(nullptr);
            }
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return shown;
}

void RouterView::sync() {
    const platform::NavigationState& state = router_.state();
    std::vector<const platform::Page*> pages;
    if (state.hasShell) {
        // Until the navigation shell exists, a branch's top page fills the view.
        const auto& stack = state.branches[static_cast<size_t>(state.currentBranch)];
        if (!stack.empty()) {
            pages.push_back(&stack.back());
        }
    }
    for (const auto& page : state.root) {
        pages.push_back(&page);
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
                it->frame->deleteLater();
            }
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    // From the top down: the first page that is not a dialog covers everything beneath it.
    visible_.clear();
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        const platform::Page& page = **it;
        if (!shown_.contains(page.key)) {
            shown_.insert(page.key, make(page));
        }
        visible_.insert(visible_.begin(), page.key);
        if (!shown_.value(page.key).dialog) {
            break;
        }
    }
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if (it->frame) {
            it->frame->setVisible(std::find(visible_.begin(), visible_.end(), it.key()) != visible_.end());
        }
    }
    layoutPages();
}

void RouterView::layoutPages() {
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
