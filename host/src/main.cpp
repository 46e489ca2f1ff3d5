#include <QApplication>
#include <QMainWindow>

#include "app/src/desktop/deep_links.h"
#include "app/src/desktop/single_instance.h"
#include "app/src/entry.h"
#include "host/src/channel_dispatcher.h"
#include "platform/files/private_folder.h"

#ifdef __APPLE__
#include "host/macos/mac_host_platform.h"
#else
#include "host/src/linux/linux_host_platform.h"
#endif

namespace {

std::unique_ptr<tobrix::host::HostPlatform> makePlatform() {
#ifdef __APPLE__
    return std::make_unique<tobrix::host::MacHostPlatform>();
#else
    return std::make_unique<tobrix::host::LinuxHostPlatform>();
#endif
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tobrix Wallet"));
    QApplication::setOrganizationName(QStringLiteral("Tobrix"));
    QApplication::setOrganizationDomain(QStringLiteral("tobrix.com"));
    QApplication::setDesktopFileName(QStringLiteral("tobrix-wallet"));
    // A program that runs already takes this launch's links (or just comes to the front).
    QStringList links;
    for (const QString& argument : application.arguments().mid(1)) {
        if (tobrix::app::isLinkText(argument)) {
            links << argument;
        }
    }
    auto incoming = std::make_shared<tobrix::app::IncomingLinks>();
    tobrix::app::SingleInstance instance(tobrix::app::SingleInstance::defaultSocketPath(), *incoming);
    // Files handed on by an earlier run (which may have crashed) go before anything new is written,
    // and only when no other run is using them.
    if (instance.claim(links, [] { tobrix::platform::PrivateFolder::emptyDefault(); }) ==
        tobrix::app::SingleInstance::Role::handedOver) {
        return 0;
    }
    for (const QString& link : links) {
        incoming->deliver(link);
    }

    // Closing the one window quits the program (Qt's default for the last window).
    QMainWindow window;
    // Bound before the app runs, so every channel answers from the first message on.
    tobrix::host::ChannelDispatcher channels(makePlatform());
    // Released before the dispatcher, the window and the QApplication.
    const auto app = tobrix::app::appMain(window, channels, incoming);
    return QApplication::exec();
}
