#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <vector>

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::app {

class ServiceFactory;

// The query-cache schema text: "1:", the application version, "@" and the service origin. Rows
// persisted under another text are dropped at start.
QString queryCacheSchema(const QString& serviceOrigin);

// What bootstrap() made: one provider container holding every long-lived service. It lives
// until the process ends.
class AppBootstrap {
  public:
    // owned: services no provider hands out that the container's services use; they are
    // released after the container.
    AppBootstrap(std::vector<std::shared_ptr<void>> owned,
                 std::unique_ptr<platform::ProviderContainer> container);
    ~AppBootstrap();
    AppBootstrap(const AppBootstrap&) = delete;
    AppBootstrap& operator=(const AppBootstrap&) = delete;

    platform::ProviderContainer& container() const { return *container_; }

    // Starts the long-lived listeners and the session, right after the root view is shown.
    // Awaits nothing; each part handles its own failures. Runs once.
    void start();

  private:
    std::vector<std::shared_ptr<void>> owned_;
    std::unique_ptr<platform::ProviderContainer> container_;
    bool started_ = false;
};

// Builds every long-lived service once, in the fixed order of start-up, and hands them to one
// provider container. Runs on the event loop; a failing step ends it with that step's error.
QCoro::Task<std::unique_ptr<AppBootstrap>> bootstrap(ServiceFactory& factory);

}  // namespace tobrix::app
