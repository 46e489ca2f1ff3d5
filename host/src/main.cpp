#include <QApplication>
#include <QMainWindow>

#include "app/src/entry.h"
#include "host/src/channel_dispatcher.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tobrix Wallet"));
    QApplication::setOrganizationName(QStringLiteral("Tobrix"));
    QApplication::setOrganizationDomain(QStringLiteral("tobrix.com"));

    QMainWindow window;
    tobrix::host::ChannelDispatcher channels(tobrix::host::makePlatformBackend());
    tobrix::app::appMain(window, channels);
    return QApplication::exec();
}
