#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace tobrix::server {

// What one listener lets its clients hold.
struct ConnectionLimits {
    std::size_t maxConnections = 1000;
    std::size_t maxConnectionsPerAddress = 256;
    // From the first byte of a request to its last: a client that sends slower is cut off.
    std::chrono::milliseconds requestDeadline{30'000};
};

// cpp-httplib's server with its own connection handling: each connection has a thread of its
// own (so event streams and slow clients never take a request worker), connections are capped in
// total and per client address (an excess one is answered 503 "busy" and closed), every request
// must arrive whole within the deadline, and answers go out without Nagle's delay.
class HttpListener : public httplib::Server {
  public:
    explicit HttpListener(ConnectionLimits limits);
    ~HttpListener() override;

    // After binding: lets the system queue many connections that are not accepted yet. The HTTP
    // library asks for 5, and a burst of clients beyond that waits a second or more for its SYN to
    // be sent again.
    void widenBacklog();
    // Ends every open connection (the server is stopping).
    void closeAll();
    // Blocks until no connection is open any more.
    void waitUntilIdle();

    std::size_t openConnections();
    // Whether answers leave without Nagle's delay (the default).
    void setLowDelay(bool on);

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool admit(socket_t sock, const std::string& address);
    void release(socket_t sock, const std::string& address);

    ConnectionLimits limits_;
    bool lowDelay_ = true;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<socket_t> open_;
    std::map<std::string, std::size_t> perAddress_;
};

}  // namespace tobrix::server
