#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "features/push/public/push.h"

namespace tobrix::ui {
class ToastController;
}

namespace tobrix::push {

// Turns an opened notice into a screen: the route of a notice the user activated (also one that
// started the program) opens once a user is signed in; a route that arrives before waits, and a
// newer one replaces it. Also looks at the stored tokens again after each sign-in change.
class PushCoordinator : public QObject {
    Q_OBJECT

  public:
    struct Inputs {
        const api::SessionSource* session = nullptr;
        PushGateway* gateway = nullptr;
        LocalNotifier* notifier = nullptr;
        PushClient* client = nullptr;
        // Sends the router to a route (replacing the location).
        std::function<void(const QString& route)> go;
        // The localised name of the notification channel.
        std::function<QString()> channelName;
        PushPlatform platform = PushPlatform::other;
        bool desktopNotices = false;
    };

    explicit PushCoordinator(Inputs inputs, QObject* parent = nullptr);
    ~PushCoordinator() override;

    void start();
    void onResumed();
    void dispose();
    const std::optional<QString>& pendingRoute() const { return pendingRoute_; }

  private:
    struct Selection {
        bool signedIn = false;
        std::optional<QString> userId;
        bool impersonating = false;
        bool operator==(const Selection&) const = default;
    };
    static Selection selectionOf(const api::SessionState& state);

    bool signedIn() const;
    void open(const std::optional<QString>& route);
    void flush();
    void go(const QString& route);
    void showForeground(const PushMessage& message);
    QCoro::Task<> cold();
    QCoro::Task<> foregroundNotice(PushMessage message);

    Inputs inputs_;
    std::vector<platform::Subscription> subscriptions_;
    std::optional<platform::Subscription> sessionListener_;
    std::optional<Selection> selection_;
    bool started_ = false;
    std::optional<QString> pendingRoute_;
    int nextId_ = 0;
    core::LifetimeGuard guard_;
};

// Shows nothing; after an action shared with others, when the system blocks notices, it explains
// notifications and offers to allow them (one question at a time).
class PushPromptHost : public QWidget {
    Q_OBJECT

  public:
    // `context` gives the view the question opens over (none: no question).
    PushPromptHost(PushPromptController& controller, PushClient& client, std::function<QWidget*()> context,
                   ui::ToastController* toasts, QWidget* parent = nullptr);
    bool busy() const { return busy_; }

  private:
    QCoro::Task<> explain();

    PushClient& client_;
    std::function<QWidget*()> context_;
    QPointer<ui::ToastController> toasts_;
    bool busy_ = false;
    core::LifetimeGuard guard_;
};

}  // namespace tobrix::push
