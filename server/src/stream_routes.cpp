#include "server/src/handlers.h"

namespace tobrix::server {
namespace {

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

void eventStream(Call& c) {
    StandInServer* server = &c.server;
    auto subscription = server->events().subscribe(c.me, server->options().streamsPerUser);
    c.res.set_header("Cache-Control", "no-cache");
    c.res.set_header("X-Accel-Buffering", "no");
    auto first = std::make_shared<bool>(true);
    // When the stream last carried an event (or opened).
    auto lastEventMs = std::make_shared<std::int64_t>(c.now);
    c.res.set_chunked_content_provider(
        "text/event-stream",
        [server, subscription, first, lastEventMs, family = c.caller->family](size_t,
                                                                              httplib::DataSink& sink) {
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
            const auto message = subscription->next(server->options().streamKeepAliveMs);
            // Nothing more reaches a stream whose sign-in has ended since it was opened.
            if (subscription->closed() || !sessionStands(server->store(), family)) {
                sink.done();
                return true;
            }
            const std::int64_t now = server->clock().nowMs();
            if (message) {
                *lastEventMs = now;
                return sink.write(message->data(), message->size());
            }
            if (now - *lastEventMs >= server->options().streamIdleMs) {
                sink.done();
                return true;
            }
            const std::string keepAlive = ": keep-alive\n\n";
            return sink.write(keepAlive.data(), keepAlive.size());
        },
        [server, subscription](bool) { server->events().unsubscribe(subscription); });
}

}  // namespace tobrix::server
