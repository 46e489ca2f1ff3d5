#pragma once

#include <QMainWindow>

#include "platform/channel/method_channel.h"

namespace tobrix::app {

// The application's entry point, called by the host once the QApplication and the main window
// exist and the host channels are installed. It fills the window and shows it.
void appMain(QMainWindow& window, platform::HostChannels& channels);

// The service origin the app talks to: TOBRIX_SERVICE_ORIGIN when set, else the build setting.
QString serviceOrigin();

}  // namespace tobrix::app
