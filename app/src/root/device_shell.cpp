/*
 * Supplies device-dependent defaults for the shell and turns window sizes into orientation
 * requests. The defaults are a request that does nothing, a cleared flag, no host and no iOS
 * version; the setup provider gathers the flag, the version and the popup tracker from the
 * container. OrientationPolicy watches the window's resize events and passes the list from
 * preferredOrientations() to its request when the phone-sized state changes.
 */
#include "app/src/root/device_shell.h"

#include <QEvent>
#include <algorithm>

#include "app/src/desktop/command_host.h"

namespace tobrix::app {

const platform::Provider<OrientationRequest> orientationRequestProvider(
    QStringLiteral("orientationRequestProvider"), [](platform::ProviderContainer&) {
        return std::make_shared<OrientationRequest>([](const QList<Orientation>&) {});
    });

const platform::Provider<bool> nativeTabBarFlagProvider(QStringLiteral("nativeTabBarFlagProvider"),
                                                        [](platform::ProviderContainer&) {
                                                            return std::make_shared<bool>(false);
                                                        });

const platform::Provider<NativeTabBarHost> nativeTabBarHostProvider(
    QStringLiteral("nativeTabBarHostProvider"),
    [](platform::ProviderContainer&) { return std::shared_ptr<NativeTabBarHost>(); });

const platform::Provider<std::optional<int>> iosMajorProvider(
    QStringLiteral("iosMajorProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<std::optional<int>>(); });

const platform::Provider<NativeTabBarSetup> nativeTabBarSetupProvider(
    QStringLiteral("nativeTabBarSetupProvider"), [](platform::ProviderContainer& container) {
        auto setup = std::make_shared<NativeTabBarSetup>();
        setup->flag = *container.read(nativeTabBarFlagProvider);
        setup->iosMajor = *container.read(iosMajorProvider);
        // A plain pointer: the setup does not own the tracker and relies on the container to keep
        // it.
        setup->popups = container.read(popupTrackerProvider).get();
        return setup;
    });

bool phoneSized(QSize window) {
    // 599 by 900 is phone-sized, 600 by 900 is not. A default QSize has sides of -1, which would
    // pass as tiny without isValid().
    return window.isValid() && std::min(window.width(), window.height()) < kPhoneShortestSide;
}

QList<Orientation> preferredOrientations(bool phoneSized) {
    if (phoneSized) {
        return {Orientation::portraitUp, Orientation::portraitDown};
    }
    return {Orientation::portraitUp, Orientation::portraitDown, Orientation::landscapeLeft,
            Orientation::landscapeRight};
}

OrientationPolicy::OrientationPolicy(QWidget* window, OrientationRequest request)
    : QObject(window), window_(window), request_(std::move(request)) {
    setObjectName(QStringLiteral("orientationPolicy"));
    window->installEventFilter(this);
    check();
}

bool OrientationPolicy::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        check();
    }
    // The event is merely observed; false lets it go on to the window.
    return false;
}

void OrientationPolicy::check() {
    const bool phone = window_ && app::phoneSized(window_->size());
    // phoneSized_ starts empty, which equals neither true nor false, so the first check makes a
    // request. After that, at a height of 900, a width going from 800 to 500 asks once, and from
    // 500 to 400 not again.
    if (phoneSized_ == phone) {
        return;
    }
    phoneSized_ = phone;
    ++requests_;
    if (request_) {
        request_(preferredOrientations(phone));
    }
}

}  // namespace tobrix::app
