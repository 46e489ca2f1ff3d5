#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

#include "platform/providers/subscription.h"

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::core {
class TimerFactory;
}
namespace tobrix::l10n {
class Translator;
}
namespace tobrix::platform {
class Router;
struct Page;
}  // namespace tobrix::platform
namespace tobrix::ui {
class ThemePreferenceController;
struct TobrixTokens;
class TobrixSplash;
}  // namespace tobrix::ui

namespace tobrix::app {

class RouterView;
class SplashGate;

// The window's content: the theme, the splash until the session is known, the router's pages
// beneath it, the window title that follows the location, and the relay of the application's
// return to the foreground.
class RootView : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        api::SessionSource& session;
        platform::Router& router;
        core::TimerFactory& timers;
        // The screen of a page (see RouterView); without one, pages are empty views.
        std::function<QWidget*(const platform::Page&, QWidget*)> screens = {};
        // Without one, the theme of the surroundings applies (the screenshot harness sets it).
        ui::ThemePreferenceController* theme = nullptr;
        // The translator of the window title; without one the title is the application's name.
        std::function<std::shared_ptr<const l10n::Translator>()> translator = {};
        // Called in order when the application returns to the foreground.
        std::vector<std::function<void()>> onResumed = {};
        // The frame of the signed-in areas (see RouterView); without one an area's page fills the view.
        std::function<std::pair<QWidget*, QWidget*>(QWidget* parent)> shell = {};
    };

    explicit RootView(Inputs inputs, QWidget* parent = nullptr);
    ~RootView() override;

    SplashGate& splashGate() const { return *gate_; }
    // Null until the session is known.
    RouterView* routerView() const { return routerView_; }
    // Null once the splash is gone.
    ui::TobrixSplash* splash() const { return splash_; }
    // The title this view last gave its window.
    const QString& title() const { return title_; }

    // The application came back to the foreground: each service decides for itself.
    void relayResume();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void applyTheme();
    void applyGate();
    void syncTitle();

    Inputs inputs_;
    std::unique_ptr<SplashGate> gate_;
    RouterView* routerView_ = nullptr;
    ui::TobrixSplash* splash_ = nullptr;  // deleted when gone
    QString title_;
    platform::Subscription sessionSubscription_;
    // The token set in effect: a change of it cross-fades, a language change does not.
    const ui::TobrixTokens* tokens_ = nullptr;
    QPointer<QWidget> crossFade_;
};

}  // namespace tobrix::app
