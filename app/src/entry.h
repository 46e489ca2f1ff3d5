#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMainWindow;

namespace tobrix::platform {
class HostChannels;
}

namespace tobrix::app {

class AppBootstrap;
class IncomingLinks;
class ServiceFactory;

// One run of the application in the host's window: start-up, then the root view.
class AppRun {
  public:
    // Where the one line about a failed start-up goes; stderr by default.
    using ReportLine = std::function<void(const QString& line)>;

    AppRun(QMainWindow& window, std::unique_ptr<ServiceFactory> factory, ReportLine report = {});
    // Releases every service before the host's QApplication goes.
    ~AppRun();
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    // Starts start-up on the running event loop and returns at once.
    void start();

    // Null until start-up finished, and after a failed start-up.
    AppBootstrap* bootstrap() const { return bootstrap_.get(); }
    bool failed() const { return failed_; }

  private:
    struct Private;
    std::unique_ptr<Private> d_;
    std::unique_ptr<AppBootstrap> bootstrap_;
    bool failed_ = false;
};

// The application's entry point, called by the host once the QApplication, the main window and
// the channel dispatcher exist and before the event loop runs. The host keeps the result until
// the loop has ended.
// `links` are those the system hands the program; the window comes to the front when a later
// launch asks for it.
std::unique_ptr<AppRun> appMain(QMainWindow& window, platform::HostChannels& channels,
                                std::shared_ptr<IncomingLinks> links = nullptr);

}  // namespace tobrix::app
