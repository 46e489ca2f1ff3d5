#pragma once

#include <QUrl>
#include <functional>

#include "platform/providers/provider.h"

namespace tobrix::platform {

// Opens web pages for the user.
class LinkOpener {
  public:
    virtual ~LinkOpener() = default;
    // True when the page was opened; false for an address that is not http or https, or when
    // nothing could open it. Never throws; callers may ignore the answer.
    virtual bool openInApp(const QUrl& address) = 0;
};

// A desktop has no in-app browser view: pages open in the user's browser.
class SystemLinkOpener final : public LinkOpener {
  public:
    using Open = std::function<bool(const QUrl&)>;
    // By default QDesktopServices::openUrl.
    explicit SystemLinkOpener(Open open = {});
    bool openInApp(const QUrl& address) override;

  private:
    Open open_;
};

inline const Provider<LinkOpener> linkOpenerProvider(QStringLiteral("linkOpenerProvider"),
                                                     [](ProviderContainer&) {
                                                         return std::make_shared<SystemLinkOpener>();
                                                     });

}  // namespace tobrix::platform
