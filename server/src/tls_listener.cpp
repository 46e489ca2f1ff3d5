#include "server/src/tls_listener.h"

#include <httplib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "server/src/envelope.h"
#include "server/src/handlers.h"
#include "server/src/http_listener.h"
#include "server/src/routes.h"

namespace tobrix::server {
namespace {

// A thread for every HTTPS connection, as on the plain listener: slow clients never hold up others
// behind a small pool. Shutdown waits for them.
class TlsConnectionThreads : public httplib::TaskQueue {
  public:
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
        std::unique_lock lock(state_->mutex);
        state_->done.wait(lock, [&] { return state_->running == 0; });
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t running = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The body budget a connection's thread holds for its current request: given back when the next
// request begins or the connection ends.
struct TlsBodyShare {
    HttpListener* listener = nullptr;
    std::string address;
    std::size_t bytes = 0;
    void giveBack() {
        if (listener != nullptr && bytes > 0) {
            listener->returnBody(address, bytes);
        }
        bytes = 0;
    }
    ~TlsBodyShare() { giveBack(); }
};
thread_local TlsBodyShare tTlsBody;

// The library's HTTPS server with the plain listener's backlog: it asks for 5 queued connections,
// and a burst of clients beyond that waits a second or more for its SYN to be sent again.
class TlsServer : public httplib::SSLServer {
  public:
    using httplib::SSLServer::SSLServer;
    void widenBacklog() {
        const socket_t sock = svr_sock_;
        if (sock != INVALID_SOCKET) {
            // A second listen() on a listening socket only changes its backlog.
            ::listen(sock, SOMAXCONN);
        }
    }
};

}  // namespace

TlsListener::TlsListener(StandInServer& server, const std::string& certFile, const std::string& keyFile)
    : https_(std::make_unique<TlsServer>(certFile.c_str(), keyFile.c_str())) {
    if (!https_->is_valid()) {
        throw std::runtime_error("cannot load the TLS certificate or key");
    }
    https_->set_payload_max_length(kMaxUploadBytes + 64 * 1024);
    https_->set_socket_options(bindExclusively);
    https_->new_task_queue = [] { return new TlsConnectionThreads; };
    https_->set_tcp_nodelay(true);
    for (const Route& route : routeTable()) {
        StandInServer* self = &server;
        const Route* row = &route;
        auto serve = [self, row](const httplib::Request& req, httplib::Response& res) {
            serveRoute(*self, *row, req, res);
        };
        switch (route.method) {
            case Method::get:
                https_->Get(route.pattern, serve);
                break;
            case Method::post:
                https_->Post(route.pattern, serve);
                break;
            case Method::put:
                https_->Put(route.pattern, serve);
                break;
            case Method::patch:
                https_->Patch(route.pattern, serve);
                break;
            case Method::del:
                https_->Delete(route.pattern, serve);
                break;
        }
    }
    // The library's own connections: ranges are cleared and the gate asked here, before the body.
    https_->set_pre_routing_handler([self = &server](const httplib::Request& req, httplib::Response& res) {
        using httplib::Server;
        tTlsBody.giveBack();
        const_cast<httplib::Request&>(req).ranges.clear();
        const auto refuse = [&](int status, const char* code, const char* message) {
            sendError(res, status, code, message);
            res.set_header("Connection", "close");
            return Server::HandlerResponse::Handled;
        };
        // The same rules as on the plain listener: a chunked body has no length to check first.
        if (req.has_header("Transfer-Encoding")) {
            return refuse(411, "lengthRequired", "A body needs a Content-Length");
        }
        const auto length = declaredBodyLength(req);
        if (!length) {
            return refuse(400, "invalidBody", "Content-Length is not a number");
        }
        const Admission admission = admitRequest(*self, req, res);
        if (admission.refused) {
            return Server::HandlerResponse::Handled;
        }
        if (*length > admission.bodyLimit) {
            return refuse(413, "tooLarge", "The body is too large");
        }
        if (*length > 0) {
            if (!self->http().reserveBody(req.remote_addr, *length)) {
                res.set_header("Retry-After", "1");
                return refuse(503, "busy", "The server is busy");
            }
            tTlsBody.listener = &self->http();
            tTlsBody.address = req.remote_addr;
            tTlsBody.bytes = *length;
        }
        return Server::HandlerResponse::Unhandled;
    });
    https_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 404 && res.body.empty()) {
            sendError(res, 404, "notFound", "Not found");
        }
    });
    https_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendError(res, 500, "generic", "Internal error");
    });
}

TlsListener::~TlsListener() {
    stop();
}

int TlsListener::start(const std::string& host, int port) {
    const int bound =
        port == 0 ? https_->bind_to_any_port(host) : (https_->bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        throw std::runtime_error("cannot listen for HTTPS on " + host + ":" + std::to_string(port) +
                                 " (is the port taken?)");
    }
    static_cast<TlsServer&>(*https_).widenBacklog();
    thread_ = std::thread([this] { https_->listen_after_bind(); });
    return bound;
}

void TlsListener::stop() {
    if (https_) {
        https_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace tobrix::server
