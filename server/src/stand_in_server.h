#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/src/util/clock.h"
#include "server/src/events.h"
#include "server/src/hooks.h"
#include "server/src/mailer.h"
#include "server/src/store.h"

namespace tobrix::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8787;  // 0 picks a free port
    std::string dataDir;
    // The shipped message catalogs; "<dataDir>/catalogs", when present, is served instead.
    std::string catalogDir;
};

// The stand-in service: an HTTP server over one SQLite store. The route table is registered
// (registerAllRoutes in routes.h) before it binds.
class StandInServer {
  public:
    explicit StandInServer(ServerOptions options, const core::Clock& clock = core::SystemClock::instance());
    ~StandInServer();

    // Binds the socket; returns the bound port. Throws std::runtime_error when it cannot bind.
    int bind();
    // Serves until stop(); blocks the calling thread.
    void serve();
    // Binds and serves on a background thread (for in-process tests).
    int startInBackground();
    void stop();

    int port() const { return port_; }
    Store& store() { return *store_; }
    httplib::Server& http() { return http_; }
    const ServerOptions& options() const { return options_; }
    EventHub& events() { return events_; }
    Mailer& mailer() { return *mailer_; }
    LedgerHooks& hooks() { return hooks_; }
    const core::Clock& clock() const { return clock_; }

  private:
    void addBaseRoutes();

    ServerOptions options_;
    const core::Clock& clock_;
    std::unique_ptr<Store> store_;
    EventHub events_;
    std::unique_ptr<Mailer> mailer_;
    LedgerHooks hooks_ = LedgerHooks::defaults();
    httplib::Server http_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace tobrix::server
