#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tobrix::server {

// What one listener lets its clients hold.
struct ConnectionLimits {
    std::size_t maxConnections = 1000;
    std::size_t maxConnectionsPerAddress = 256;
    // From the first byte of a request to its last: a client that sends slower is cut off.
    std::chrono::milliseconds requestDeadline{30'000};
    // What the bodies of all requests in flight may hold together; one more is answered 503.
    std::size_t bodyBytesInFlight = 128u * 1024 * 1024;
    // What the bodies of one client address may hold together, so that others find room.
    std::size_t bodyBytesPerAddress = 40u * 1024 * 1024;
    // The last connections are kept for addresses that hold fewer than this many.
    std::size_t connectionsKeptForFew = 250;
    std::size_t fewConnections = 4;
};

// What the application says about a request once its headers are in, before its body is read.
struct Admission {
    // The answer is filled in: the body is never read and the connection closes after it.
    bool refused = false;
    // The largest body the route reads; a larger one is refused with 413.
    std::size_t bodyLimit = 0;
};
// The Content-Length of a request; nothing when it is not a plain decimal number.
std::optional<std::size_t> declaredBodyLength(const httplib::Request& req);

// Socket options of a listening socket: a port that another server holds is refused (the HTTP
// library would share it with SO_REUSEPORT and split the connections), while one left in
// TIME_WAIT by a stopped server is taken again at once.
void bindExclusively(socket_t sock);

using Gate = std::function<Admission(const httplib::Request&, httplib::Response&)>;

// cpp-httplib's server with its own connection handling: each connection has a thread of its
// own (so event streams and slow clients never take a request worker), connections are capped in
// total and per client address (an excess one is answered 503 "busy" and closed), every request
// must arrive whole within the deadline, and answers go out without Nagle's delay. A body is read
// only after the gate has admitted its headers and within the memory left for bodies in flight.
// Range headers are left to the handlers: the library never cuts an answer.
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
    // Decides on every request before its body is read.
    void setGate(Gate gate);
    // Bytes the bodies of requests in flight hold now.
    std::size_t bodyBytesHeld();
    // Room for a body of a client address within the budgets (false: none left), given back after.
    // The HTTPS listener keeps its bodies within the same budgets.
    bool reserveBody(const std::string& address, std::size_t bytes);
    void returnBody(const std::string& address, std::size_t bytes);

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool admit(socket_t sock, const std::string& address);
    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res);
    void release(socket_t sock, const std::string& address);

    ConnectionLimits limits_;
    bool lowDelay_ = true;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<socket_t> open_;
    std::map<std::string, std::size_t> perAddress_;
    Gate gate_;
    std::size_t bodyBytes_ = 0;
    std::map<std::string, std::size_t> bodyBytesByAddress_;
};

}  // namespace tobrix::server
