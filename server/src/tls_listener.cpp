#include "server/src/tls_listener.h"

#include <httplib.h>

#include <stdexcept>

#include "server/src/envelope.h"
#include "server/src/handlers.h"
#include "server/src/routes.h"

namespace tobrix::server {

TlsListener::TlsListener(StandInServer& server, const std::string& certFile, const std::string& keyFile)
    : https_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())) {
    if (!https_->is_valid()) {
        throw std::runtime_error("cannot load the TLS certificate or key");
    }
    https_->set_payload_max_length(kMaxUploadBytes + 64 * 1024);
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
        const_cast<httplib::Request&>(req).ranges.clear();
        const Admission admission = admitRequest(*self, req, res);
        if (!admission.refused && declaredBodyLength(req).value_or(SIZE_MAX) > admission.bodyLimit) {
            sendError(res, 413, "tooLarge", "The body is too large");
            return httplib::Server::HandlerResponse::Handled;
        }
        return admission.refused ? httplib::Server::HandlerResponse::Handled
                                 : httplib::Server::HandlerResponse::Unhandled;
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
        throw std::runtime_error("cannot listen for HTTPS on " + host + ":" + std::to_string(port));
    }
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
