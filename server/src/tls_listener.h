#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace tobrix::server {

class StandInServer;

// An HTTPS listener beside the plain one, serving the same route table (the app fetches update
// files only over HTTPS), each connection on a thread of its own, within the plain listener's body
// budgets and with as wide a backlog.
class TlsListener {
  public:
    // Throws std::runtime_error when the PEM certificate or key cannot be loaded.
    TlsListener(StandInServer& server, const std::string& certFile, const std::string& keyFile);
    ~TlsListener();
    TlsListener(const TlsListener&) = delete;
    TlsListener& operator=(const TlsListener&) = delete;

    // Binds (0 picks a free port), serves on a thread of its own and gives the port; throws when
    // it cannot bind.
    int start(const std::string& host, int port);
    void stop();

  private:
    std::unique_ptr<httplib::SSLServer> https_;
    std::thread thread_;
};

}  // namespace tobrix::server
