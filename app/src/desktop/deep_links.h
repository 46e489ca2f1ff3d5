#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"

namespace tobrix::platform {
class Router;
}

namespace tobrix::app {

// The in-app location of a link the system handed over: web links of the service and the two
// custom schemes ("tobrix", "com.tobrix.wallet"); none for any other scheme.
std::optional<QString> deepLinkLocation(const QString& text);

// Whether a text is a link at all: a scheme, a colon and a valid address.
bool isLinkText(const QString& text);

// The links the system hands the program: those it was started with, kept until the first
// listener comes, and every later one as it arrives. Texts that are not links are dropped.
class IncomingLinks : public QObject {
    Q_OBJECT

  public:
    explicit IncomingLinks(QObject* parent = nullptr) : QObject(parent) {}

    void deliver(const QString& text);
    // Every link from now on; the first subscriber gets the kept ones first.
    [[nodiscard]] platform::Subscription links(QObject* context, std::function<void(const QString&)> onLink);

  Q_SIGNALS:
    // A later launch asked for the window (with or without a link).
    void activationRequested();

  private:
    QStringList kept_;
    bool heard_ = false;
    platform::Listeners<QString> listeners_;
};

extern const platform::Provider<IncomingLinks> deepLinkStreamProvider;

// Sends the router to every incoming link's location; the guard decides what the user sees.
class DeepLinkCoordinator : public QObject {
    Q_OBJECT

  public:
    DeepLinkCoordinator(IncomingLinks& links, std::function<platform::Router*()> router,
                        QObject* parent = nullptr);

    // Starts listening; a second call does nothing.
    void start();
    // True when the link named an in-app location and navigation was attempted.
    bool open(const QString& text);
    void dispose();

  private:
    IncomingLinks& links_;
    std::function<platform::Router*()> router_;
    std::optional<platform::Subscription> subscription_;
};

extern const platform::Provider<DeepLinkCoordinator> deepLinkCoordinatorProvider;

}  // namespace tobrix::app
