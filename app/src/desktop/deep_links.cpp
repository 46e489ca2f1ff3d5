/*
 * Turns link texts into in-app locations and moves the router there. A text enters through
 * deliver, which drops what is not a link and then keeps it or notifies listeners, depending on
 * heard_. The coordinator subscribes in start, so links that came earlier are replayed into open,
 * and later ones arrive as they come. open picks the translation by scheme and asks for the router
 * at that moment.
 */
#include "app/src/desktop/deep_links.h"

#include <QRegularExpression>
#include <QUrl>

#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "core/src/text/deep_link.h"
#include "platform/router/router.h"

namespace tobrix::app {

namespace {

const QRegularExpression& schemePattern() {
    static const QRegularExpression pattern(QStringLiteral("^([a-z][a-z0-9+.-]*):"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

}  // namespace

std::optional<QString> deepLinkLocation(const QString& text) {
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch match = schemePattern().match(trimmed);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString scheme = match.captured(1).toLower();
    if (scheme == u"http" || scheme == u"https") {
        return core::webLinkLocation(trimmed);
    }
    if (scheme == u"tobrix" || scheme == u"com.tobrix.wallet") {
        return core::customSchemeLocation(trimmed);
    }
    return std::nullopt;
}

bool isLinkText(const QString& text) {
    const QString trimmed = text.trimmed();
    // Both tests are needed: QUrl also accepts relative texts such as "foo/bar", and the pattern
    // looks at nothing after the colon.
    return schemePattern().match(trimmed).hasMatch() && QUrl(trimmed, QUrl::StrictMode).isValid();
}

void IncomingLinks::deliver(const QString& text) {
    if (!isLinkText(text)) {
        return;
    }
    if (!heard_) {
        kept_.push_back(text.trimmed());
        return;
    }
    listeners_.notify(text.trimmed());
}

platform::Subscription IncomingLinks::links(QObject* context, std::function<void(const QString&)> onLink) {
    if (!heard_) {
        heard_ = true;
        // The exchange empties kept_ and heard_ stays true, so a second subscriber gets no replay.
        const QStringList kept = std::exchange(kept_, {});
        for (const QString& link : kept) {
            platform::Listeners<QString>::deliverOnce(context, onLink, link);
        }
    }
    // Moved only after the loop, which still needs the callable for the kept links.
    return listeners_.subscribe(context, std::move(onLink));
}

const platform::Provider<IncomingLinks> deepLinkStreamProvider(QStringLiteral("deepLinkStreamProvider"),
                                                               [](platform::ProviderContainer&) {
                                                                   return std::make_shared<IncomingLinks>();
                                                               });

DeepLinkCoordinator::DeepLinkCoordinator(IncomingLinks& links, std::function<platform::Router*()> router,
                                         QObject* parent)
    : QObject(parent), links_(links), router_(std::move(router)) {}

void DeepLinkCoordinator::start() {
    if (subscription_) {
        return;
    }
    subscription_ = links_.links(this, [this](const QString& link) { open(link); });
}

bool DeepLinkCoordinator::open(const QString& text) {
    const std::optional<QString> location = deepLinkLocation(text);
    if (!location) {
        return false;
    }
    platform::Router* router = router_ ? router_() : nullptr;
    if (router == nullptr) {
        return true;
    }
    try {
        // If go throws, the user lands on the dashboard. The fallback call stands outside the try,
        // so an exception from it reaches the caller.
        router->go(*location);
    } catch (...) {
        router->go(QString::fromLatin1(AppRoutes::kDashboard));
    }
    return true;
}

void DeepLinkCoordinator::dispose() {
    // Emptying the optional also lets a later start subscribe again.
    subscription_.reset();
}

const platform::Provider<DeepLinkCoordinator> deepLinkCoordinatorProvider(
    QStringLiteral("deepLinkCoordinatorProvider"), [](platform::ProviderContainer& container) {
        auto links = container.read(deepLinkStreamProvider);
        // A plain pointer: the container must outlive any call of the router lambda.
        platform::ProviderContainer* c = &container;
        // The router is read when a link arrives; the stream is kept as long as the coordinator.
        return std::make_shared<DeepLinkCoordinator>(
            *links, [c, links] { return &c->read(routerProvider)->router(); });
    });

}  // namespace tobrix::app
