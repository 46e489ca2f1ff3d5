#include "server/src/auth.h"
#include "server/src/envelope.h"
#include "server/src/route_groups.h"

namespace tobrix::server {
namespace {

// A comment line keeps idle connections (and anything between) from timing out.
constexpr std::int64_t kKeepAliveMs = 15000;
// Streams hold a worker thread each for as long as they are open.
constexpr std::size_t kWorkerThreads = 64;

// The sign-in the stream was opened with still stands (not signed out, not revoked).
bool sessionStands(Store& store, const std::string& family) {
    return !store
                .query(
                    "SELECT 1 FROM refresh_tokens WHERE family = ? UNION ALL "
                    "SELECT 1 FROM access_tokens WHERE family = ? LIMIT 1",
                    {family, family})
                .empty();
}

}  // namespace

void registerStreamRoutes(StandInServer& server) {
    auto& http = server.http();
    StandInServer* self = &server;
    http.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };

    http.Get("/api/v1/stream", [self](const httplib::Request& req, httplib::Response& res) {
        const auto caller = requireCaller(self->store(), req, res, self->clock().nowMs());
        if (!caller) {
            return;
        }
        auto subscription = self->events().subscribe(caller->userId);
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Accel-Buffering", "no");
        auto first = std::make_shared<bool>(true);
        res.set_chunked_content_provider(
            "text/event-stream",
            [self, subscription, first, family = caller->family](size_t, httplib::DataSink& sink) {
                if (*first) {
                    // Sent at once so the client sees the answer before the first event.
                    *first = false;
                    const std::string hello = ": connected\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                if (subscription->closed() || !sink.is_writable()) {
                    sink.done();
                    return true;
                }
                const auto message = subscription->next(kKeepAliveMs);
                // Nothing more reaches a stream whose sign-in has ended since it was opened.
                if (subscription->closed() || !sessionStands(self->store(), family)) {
                    sink.done();
                    return true;
                }
                const std::string chunk = message ? *message : std::string(": keep-alive\n\n");
                return sink.write(chunk.data(), chunk.size());
            },
            [self, subscription](bool) { self->events().unsubscribe(subscription); });
    });
}

}  // namespace tobrix::server
