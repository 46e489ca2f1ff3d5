#include "app/src/root/root_view.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>

#include "api/src/session_source.h"
#include "app/src/root/router_view.h"
#include "app/src/root/splash_gate.h"
#include "app/src/routes/app_routes.h"
#include "l10n/src/catalog/translator.h"
#include "platform/router/router.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_preference.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/splash.h"

namespace tobrix::app {
namespace {

constexpr int kThemeFadeMs = 200;

// The window's former look over its new one, fading out linearly on the animation clock; it takes
// no input and goes when done.
class ThemeCrossFade final : public QWidget {
  public:
    ThemeCrossFade(QPixmap before, QWidget* parent)
        : QWidget(parent), before_(std::move(before)), opacity_(this, 1) {
        setObjectName(QStringLiteral("themeCrossFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
        show();
        raise();
        opacity_.onFrame([this] {
            if (!opacity_.isRunning()) {
                deleteLater();
            }
        });
        opacity_.animateTo(0, kThemeFadeMs, QEasingCurve::Linear);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity_.value());
        p.drawPixmap(0, 0, before_);
    }

  private:
    QPixmap before_;
    ui::AnimatedValue opacity_;
};

}  // namespace

RootView::RootView(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("appRoot"));
    if (inputs_.theme) {
        applyTheme();
        connect(inputs_.theme, &ui::ThemePreferenceController::changed, this, [this] { applyTheme(); });
        connect(&ui::PlatformAppearance::instance(), &ui::PlatformAppearance::changed, this,
                [this] { applyTheme(); });
    }
    const bool loading = inputs_.session.current().status == api::SessionStatus::loading;
    gate_ = std::make_unique<SplashGate>(inputs_.timers, loading);
    splash_ = new ui::TobrixSplash(this);
    connect(gate_.get(), &SplashGate::changed, this, [this] { applyGate(); });
    // Only the loading flag reaches the root: other session changes rebuild nothing here.
    sessionSubscription_ = inputs_.session.sessionChanges(this, [this](const api::SessionState& state) {
        gate_->setLoading(state.status == api::SessionStatus::loading);
    });
    connect(&inputs_.router, &platform::Router::changed, this, [this] { syncTitle(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            relayResume();
        }
    });
    applyGate();
    syncTitle();
}

RootView::~RootView() = default;

void RootView::relayResume() {
    for (const auto& step : inputs_.onResumed) {
        step();
    }
}

void RootView::applyTheme() {
    const ui::PlatformAppearance& platform = ui::PlatformAppearance::instance();
    const ui::ResolvedTheme theme =
        ui::resolveTheme(inputs_.theme->preference(), platform.dark(), platform.highContrast(),
                         layoutDirection() == Qt::RightToLeft);
    // A switch of light, dark or contrast on screen fades from the old look to the new one.
    QWidget* top = window();
    const bool switched = tokens_ != nullptr && theme.tokens != tokens_;
    tokens_ = theme.tokens;
    if (switched && top->isVisible() && !ui::TobrixMotion::reduced()) {
        delete crossFade_.data();
        crossFade_ = new ThemeCrossFade(top->grab(), top);
    }
    ui::installTheme(this, theme);
    // Sheets, dialogs, menus and toasts are the window's children, beside this view: the window
    // carries the theme for them.
    if (top != this) {
        ui::installTheme(top, theme);
    }
}

void RootView::applyGate() {
    if (gate_->showsApp() && !routerView_) {
        // Built under the splash as soon as the session is known.
        RouterView::ShellFactory shell;
        if (inputs_.shell) {
            shell = [make = inputs_.shell](QWidget* parent) {
                const auto [frame, body] = make(parent);
                return RouterView::ShellParts{frame, body};
            };
        }
        routerView_ = new RouterView(inputs_.router, inputs_.screens, this, std::move(shell));
        routerView_->setGeometry(rect());
        routerView_->show();
        if (splash_) {
            splash_->raise();
        }
    }
    if (splash_) {
        splash_->setGeometry(rect());
        splash_->setExiting(gate_->exiting());
        if (gate_->gone()) {
            splash_->deleteLater();
            splash_ = nullptr;
        }
    }
}

void RootView::syncTitle() {
    const QString location = inputs_.router.location().toString();
    const std::shared_ptr<const l10n::Translator> translator =
        inputs_.translator ? inputs_.translator() : nullptr;
    const QString title =
        translator ? windowTitleFor(location, *translator) : QStringLiteral("Tobrix Wallet");
    if (title == title_) {
        return;
    }
    title_ = title;
    if (QWidget* top = window(); top && top != this) {
        top->setWindowTitle(title);
    }
}

bool RootView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // A new window gets the title at once.
        title_.clear();
        syncTitle();
    }
    if (event->type() == QEvent::LayoutDirectionChange && inputs_.theme) {
        // A language of the other direction brings its own type scale, as at a fresh start.
        applyTheme();
    }
    return QWidget::event(event);
}

void RootView::resizeEvent(QResizeEvent*) {
    if (routerView_) {
        routerView_->setGeometry(rect());
    }
    if (splash_) {
        splash_->setGeometry(rect());
    }
}

}  // namespace tobrix::app
