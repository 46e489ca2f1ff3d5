#include "server/src/http_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tobrix::server {
namespace {

using Clock = std::chrono::steady_clock;

// poll() for one event, retried when a signal interrupts it; > 0 when the socket is ready.
int waitFor(socket_t sock, short events, int timeoutMs) {
    pollfd entry{sock, events, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, std::max(timeoutMs, 0));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result > 0 && (entry.revents & (POLLERR | POLLNVAL)) != 0) {
            return -1;
        }
        return result;
    }
}

int millis(time_t sec, time_t usec) {
    return static_cast<int>(sec * 1000 + usec / 1000);
}

std::pair<std::string, int> endpoint(socket_t sock, bool peer) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                        : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc != 0) {
        return {std::string(), -1};
    }
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host.data(), host.size(), service.data(),
                      service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return {std::string(), -1};
    }
    return {host.data(), std::atoi(service.data())};
}

// One request's view of the connection: reads are buffered (the request parser reads lines byte
// by byte) and fail once the request's deadline has passed, however slowly the bytes trickle in.
class DeadlineStream : public httplib::Stream {
  public:
    // `head` holds the bytes already read from the connection: they come first.
    DeadlineStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs, Clock::time_point deadline,
                   std::string head)
        : sock_(sock),
          readTimeoutMs_(readTimeoutMs),
          writeTimeoutMs_(writeTimeoutMs),
          deadline_(deadline),
          head_(std::move(head)) {}

    bool is_readable() const override {
        if (offset_ < size_ || headOffset_ < head_.size()) {
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(readDeadline() - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        return waitFor(sock_, POLLIN, static_cast<int>(std::min<long long>(left, readTimeoutMs_))) > 0;
    }

    bool is_writable() const override { return waitFor(sock_, POLLOUT, writeTimeoutMs_) > 0; }

    ssize_t read(char* ptr, size_t size) override {
        if (headOffset_ < head_.size()) {
            const size_t n = std::min(size, head_.size() - headOffset_);
            std::memcpy(ptr, head_.data() + headOffset_, n);
            headOffset_ += n;
            if (headOffset_ == head_.size()) {
                std::string().swap(head_);
                headOffset_ = 0;
            }
            return static_cast<ssize_t>(n);
        }
        if (offset_ < size_) {
            const size_t n = std::min(size, size_ - offset_);
            std::memcpy(ptr, buffer_.data() + offset_, n);
            offset_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!is_readable()) {
            failed_ = true;
            return -1;
        }
        if (size >= buffer_.size()) {
            const ssize_t got = receive(ptr, size);
            failed_ = failed_ || got <= 0;
            return got;
        }
        const ssize_t got = receive(buffer_.data(), buffer_.size());
        if (got <= 0) {
            failed_ = true;
            return got;
        }
        size_ = static_cast<size_t>(got);
        offset_ = std::min(size, size_);
        std::memcpy(ptr, buffer_.data(), offset_);
        return static_cast<ssize_t>(offset_);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        for (;;) {
            const ssize_t sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            return sent;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        std::tie(ip, port) = endpoint(sock_, true);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        std::tie(ip, port) = endpoint(sock_, false);
    }
    socket_t socket() const override { return sock_; }

    // A read ran out of time or found the connection gone: what follows on it is no request.
    bool failed() const { return failed_; }

  private:
    // What follows the headers must keep coming at a minimum rate after a short grace: a body that
    // trickles would hold its share of the body budget until the request's deadline.
    Clock::time_point readDeadline() const {
        const auto earned =
            std::chrono::milliseconds(static_cast<long long>(received_ * 1000 / kMinBodyRate));
        return std::min(deadline_, started_ + kBodyGrace + earned);
    }

    ssize_t receive(char* ptr, size_t size) {
        for (;;) {
            const ssize_t got = ::recv(sock_, ptr, size, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got > 0) {
                received_ += static_cast<std::size_t>(got);
            }
            return got;
        }
    }

    static constexpr std::size_t kMinBodyRate = 16 * 1024;  // bytes per second
    static constexpr auto kBodyGrace = std::chrono::seconds(5);

    socket_t sock_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    Clock::time_point deadline_;
    std::string head_;
    size_t headOffset_ = 0;
    Clock::time_point started_ = Clock::now();
    std::size_t received_ = 0;
    std::array<char, 4096> buffer_{};
    size_t offset_ = 0;
    size_t size_ = 0;
    bool failed_ = false;
};

// A thread of its own for every accepted connection; shutdown closes them all and waits.
class ConnectionThreads : public httplib::TaskQueue {
  public:
    explicit ConnectionThreads(HttpListener& listener) : listener_(listener) {}

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(state_->mutex);
            ++state_->running;
        }
        std::thread([state = state_, fn = std::move(fn)] {
            fn();
            std::lock_guard lock(state->mutex);
            --state->running;
            state->done.notify_all();
        }).detach();
    }

    void shutdown() override {
        listener_.closeAll();
        std::unique_lock lock(state_->mutex);
        state_->done.wait(lock, [&] { return state_->running == 0; });
    }

  private:
    // Shared with the threads, which may still touch it after the queue is gone.
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t running = 0;
    };
    HttpListener& listener_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The request a connection's thread is serving now: its share of the body budget and whether the
// connection must close after the answer (a refused body was never read, so the bytes that follow
// are no request).
struct RequestState {
    std::string address;
    bool screened = false;
    bool closeAfter = false;
    std::size_t bodyReserved = 0;
};
thread_local RequestState* tCurrent = nullptr;

void fillError(httplib::Response& res, int status, const std::string& code, const std::string& message) {
    res.status = status;
    res.set_content(R"({"error":{"code":")" + code + R"(","message":")" + message + R"("}})",
                    "application/json; charset=utf-8");
}

// After an answer to a request that was not read whole: the answer is sent with a FIN, then what
// the client still sends is discarded for a moment, so that closing does not reset the connection
// before the client has read the answer. Nothing of it is kept. Past `maxDiscarded` bytes nothing
// more is read, yet the connection stays for the rest of that moment.
void closeGently(socket_t sock, std::size_t maxDiscarded = SIZE_MAX) {
    ::shutdown(sock, SHUT_WR);
    const auto end = Clock::now() + std::chrono::seconds(1);
    const auto left = [&] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    };
    std::array<char, 16384> sink{};
    for (std::size_t discarded = 0; discarded < maxDiscarded;) {
        if (left() <= 0 || waitFor(sock, POLLIN, left()) <= 0) {
            return;
        }
        const ssize_t got = ::recv(sock, sink.data(), sink.size(), 0);
        if (got <= 0) {
            return;
        }
        discarded += static_cast<std::size_t>(got);
    }
    // Only a reset or a hang-up ends the wait early: asking for no event reports just those.
    (void)waitFor(sock, 0, left());
}

// The request line and headers of one request: at most this many bytes and lines, so that a
// request of endless headers is refused (431) before they are kept.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxHeadLines = 100;
// Headers must arrive this soon after the request's first byte.
constexpr auto kHeadDeadline = std::chrono::seconds(10);
// After headers too large, what is read and dropped at most. No client of ours sends such headers,
// while one that sends them as fast as loopback carries would cost a core for the whole moment
// and, closed at once, would be back at the door, taking the accepting thread from everyone else.
constexpr std::size_t kDiscardedAfterTooLarge = 256 * 1024;

enum class HeadOutcome { complete, tooLarge, gone };

// Reads until the blank line that ends the headers. `head` receives them with whatever followed
// in the same reads (the start of the body).
HeadOutcome readHead(socket_t sock, Clock::time_point deadline, std::string& head) {
    std::array<char, 4096> chunk{};
    std::size_t searched = 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || waitFor(sock, POLLIN, static_cast<int>(left)) <= 0) {
            return HeadOutcome::gone;
        }
        const ssize_t got = ::recv(sock, chunk.data(), chunk.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return HeadOutcome::gone;
        }
        head.append(chunk.data(), static_cast<std::size_t>(got));
        const auto end = head.find("\r\n\r\n", searched);
        const std::size_t headBytes = end == std::string::npos ? head.size() : end + 4;
        // The line breaks of the request line and of the blank line that ends the headers count too.
        if (headBytes > kMaxHeadBytes ||
            static_cast<std::size_t>(std::count(head.begin(), head.begin() + static_cast<long>(headBytes),
                                                '\n')) > kMaxHeadLines + 2) {
            return HeadOutcome::tooLarge;
        }
        if (end != std::string::npos) {
            return HeadOutcome::complete;
        }
        searched = head.size() < 3 ? 0 : head.size() - 3;
    }
}

// A write never answers to Range: the HTTP library would refuse an odd one with 416 before the
// route runs. Only GET and HEAD keep the header, for files.
void dropRangeOfWrites(std::string& head) {
    if (head.starts_with("GET ") || head.starts_with("HEAD ")) {
        return;
    }
    std::size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) {
        return;
    }
    // `line` is the line break before the header line looked at.
    std::size_t line = head.find("\r\n");
    while (line < end) {
        const std::size_t start = line + 2;
        const std::size_t next = head.find("\r\n", start);
        const std::size_t colon = head.find(':', start);
        if (colon < next) {
            std::string name = head.substr(start, colon - start);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
                name.pop_back();
            }
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (name == "range") {
                head.erase(start, next + 2 - start);
                end -= next + 2 - start;
                continue;
            }
        }
        line = next;
    }
}

void answerHeadersTooLarge(socket_t sock) {
    static const std::string kBody =
        R"({"error":{"code":"headersTooLarge","message":"The request's headers are too large"}})";
    static const std::string kAnswer =
        "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: application/json; charset=utf-8\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
    (void)::send(sock, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
}

void answerBusy(socket_t sock) {
    static const std::string kBody = R"({"error":{"code":"busy","message":"Too many open connections"}})";
    static const std::string kAnswer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
        "Connection: close\r\nRetry-After: 1\r\nContent-Length: " +
        std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
    (void)::send(sock, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

std::optional<std::size_t> declaredBodyLength(const httplib::Request& req) {
    const std::string text = req.get_header_value("Content-Length");
    if (text.empty()) {
        return 0;
    }
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::stoull(text));
}

void bindExclusively(socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

HttpListener::HttpListener(ConnectionLimits limits) : limits_(limits) {
    set_socket_options(bindExclusively);
    new_task_queue = [this] { return new ConnectionThreads(*this); };
    set_tcp_nodelay(true);
    set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
    // A client that waits for "100 Continue" is refused before it sends its body.
    set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
        return screen(req, res) == HandlerResponse::Handled ? res.status : 100;
    });
}

HttpListener::~HttpListener() = default;

bool HttpListener::admit(socket_t sock, const std::string& address) {
    std::lock_guard lock(mutex_);
    // Past the last few connections, only an address that holds hardly any still gets one: a
    // crowd of a few addresses never locks everyone else out.
    const std::size_t shared =
        limits_.maxConnections - std::min(limits_.connectionsKeptForFew, limits_.maxConnections / 2);
    if (open_.size() >= limits_.maxConnections || perAddress_[address] >= limits_.maxConnectionsPerAddress ||
        (open_.size() >= shared && perAddress_[address] >= limits_.fewConnections)) {
        if (perAddress_[address] == 0) {
            perAddress_.erase(address);
        }
        return false;
    }
    open_.insert(sock);
    ++perAddress_[address];
    return true;
}

void HttpListener::release(socket_t sock, const std::string& address) {
    std::lock_guard lock(mutex_);
    open_.erase(sock);
    if (--perAddress_[address] == 0) {
        perAddress_.erase(address);
    }
    if (open_.empty()) {
        idle_.notify_all();
    }
}

void HttpListener::setGate(Gate gate) {
    gate_ = std::move(gate);
}

bool HttpListener::reserveBody(const std::string& address, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    std::size_t& mine = bodyBytesByAddress_[address];
    if (bytes > limits_.bodyBytesInFlight - bodyBytes_ ||
        bytes > limits_.bodyBytesPerAddress - std::min(mine, limits_.bodyBytesPerAddress)) {
        if (mine == 0) {
            bodyBytesByAddress_.erase(address);
        }
        return false;
    }
    bodyBytes_ += bytes;
    mine += bytes;
    return true;
}

void HttpListener::returnBody(const std::string& address, std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    bodyBytes_ -= bytes;
    if (const auto it = bodyBytesByAddress_.find(address);
        it != bodyBytesByAddress_.end() && (it->second -= bytes) == 0) {
        bodyBytesByAddress_.erase(it);
    }
}

std::size_t HttpListener::bodyBytesHeld() {
    std::lock_guard lock(mutex_);
    return bodyBytes_;
}

httplib::Server::HandlerResponse HttpListener::screen(const httplib::Request& req, httplib::Response& res) {
    RequestState* state = tCurrent;
    if (state == nullptr || state->screened) {
        return HandlerResponse::Unhandled;
    }
    state->screened = true;
    const auto refuse = [&](int status, const std::string& code, const std::string& message) {
        fillError(res, status, code, message);
        state->closeAfter = true;
        res.set_header("Connection", "close");
        return HandlerResponse::Handled;
    };
    // A chunked body has no length to check before reading it.
    if (req.has_header("Transfer-Encoding")) {
        return refuse(411, "lengthRequired", "A body needs a Content-Length");
    }
    const auto length = declaredBodyLength(req);
    if (!length) {
        return refuse(400, "invalidBody", "Content-Length is not a number");
    }
    const Admission admission = gate_ ? gate_(req, res) : Admission{false, payload_max_length_};
    if (admission.refused) {
        if (*length > 0) {
            state->closeAfter = true;
            res.set_header("Connection", "close");
        }
        return HandlerResponse::Handled;
    }
    if (*length > std::min(admission.bodyLimit, payload_max_length_)) {
        return refuse(413, "tooLarge", "The body is too large");
    }
    if (*length > 0) {
        if (!reserveBody(state->address, *length)) {
            res.set_header("Retry-After", "1");
            return refuse(503, "busy", "The server is busy");
        }
        state->bodyReserved = *length;
        // The body is read into exactly this much, never a doubled buffer. The request is the
        // library's own non-const object.
        const_cast<httplib::Request&>(req).body.reserve(*length);
    }
    return HandlerResponse::Unhandled;
}

void HttpListener::setLowDelay(bool on) {
    lowDelay_ = on;
    set_tcp_nodelay(on);
}

void HttpListener::widenBacklog() {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) {
        // A second listen() on a listening socket only changes its backlog.
        ::listen(sock, SOMAXCONN);
    }
}

void HttpListener::closeAll() {
    std::lock_guard lock(mutex_);
    for (const socket_t sock : open_) {
        // Wakes a thread waiting on the connection; the thread closes it.
        ::shutdown(sock, SHUT_RDWR);
    }
}

void HttpListener::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return open_.empty(); });
}

std::size_t HttpListener::openConnections() {
    std::lock_guard lock(mutex_);
    return open_.size();
}

bool HttpListener::process_and_close_socket(socket_t sock) {
    const std::string address = endpoint(sock, true).first;
    if (!admit(sock, address)) {
        answerBusy(sock);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
    }
    // Headers and body leave in separate writes: without this each answer on a reused connection
    // waits for the peer's delayed acknowledgement.
    const int noDelay = lowDelay_ ? 1 : 0;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

    const int readTimeoutMs = millis(read_timeout_sec_, read_timeout_usec_);
    const int writeTimeoutMs = millis(write_timeout_sec_, write_timeout_usec_);
    bool result = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (waitFor(sock, POLLIN, static_cast<int>(keep_alive_timeout_sec_ * 1000)) <= 0) {
            break;
        }
        const auto start = Clock::now();
        std::string head;
        const HeadOutcome outcome =
            readHead(sock, start + std::min<Clock::duration>(kHeadDeadline, limits_.requestDeadline), head);
        if (outcome == HeadOutcome::tooLarge) {
            answerHeadersTooLarge(sock);
            closeGently(sock, kDiscardedAfterTooLarge);
            break;
        }
        if (outcome == HeadOutcome::gone) {
            break;
        }
        dropRangeOfWrites(head);
        DeadlineStream stream(sock, readTimeoutMs, writeTimeoutMs, start + limits_.requestDeadline,
                              std::move(head));
        bool closed = false;
        RequestState state;
        state.address = address;
        tCurrent = &state;
        result = process_request(stream, left == 1, closed, [](httplib::Request& req) {
            // Ranges are the handlers' to answer: the library would cut any answer, JSON ones too.
            req.ranges.clear();
            // Without a length or a chunked coding a request has no body; the library would read
            // one until the connection closes.
            if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
                req.set_header("Content-Length", "0");
            }
        });
        tCurrent = nullptr;
        returnBody(address, state.bodyReserved);
        if (state.closeAfter) {
            closeGently(sock);
            break;
        }
        if (!result || closed || stream.failed()) {
            break;
        }
    }
    release(sock, address);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return result;
}

}  // namespace tobrix::server
