/*
 * Hands web addresses with a host to a replaceable opener, by default the desktop's browser, and
 * turns other addresses away.
 */
#include "platform/desktop/link_opener.h"

#include <QDesktopServices>

namespace tobrix::platform {

SystemLinkOpener::SystemLinkOpener(Open open) : open_(std::move(open)) {
    if (!open_) {
        open_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
}

bool SystemLinkOpener::openInApp(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    try {
        // The opener is passed in and may throw; that counts as not opened.
        return open_(address);
    } catch (...) {
        return false;
    }
}

}  // namespace tobrix::platform
