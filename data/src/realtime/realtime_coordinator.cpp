/*
 * Keeps a realtime client in step with the session: a signed-in state opens one, other states
 * close it, and a change of user or impersonation replaces it. Messages run from the client
 * through onMessage to apply, which hands them on as cache events, and then to the listeners; a
 * reconnection reaches apply as a catch-up. key_ records which session the client was opened for,
 * so a repeated state can be told from a real change. Nothing happens until start has subscribed
 * to the tokens and the session.
 */
#include "data/src/realtime/realtime_coordinator.h"

#include "api/src/realtime/sse_transport.h"
#include "core/src/util/async.h"
#include "data/src/query/query_client.h"

namespace tobrix::data {

RealtimeCoordinator::RealtimeCoordinator(Dependencies dependencies) : deps_(std::move(dependencies)) {}

RealtimeCoordinator::~RealtimeCoordinator() {
    close();
}

void RealtimeCoordinator::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // A client that went idle for want of a token starts over once one is stored, rather than
    // staying silent for the rest of the session.
    tokenSubscription_ = deps_.client->tokens.tokenChanges(&context_, [this] { onTokensChanged(); });
    sessionSubscription_ =
        deps_.session->sessionValue(&context_, [this](const api::SessionState& state) { onSession(state); });
}

bool RealtimeCoordinator::isConnected() const {
    return client_ && client_->isRunning();
}

void RealtimeCoordinator::onSession(const api::SessionState& state) {
    if (state.status != api::SessionStatus::authed) {
        close();
        return;
    }
    const std::optional<QString> userId =
        state.user ? std::optional<QString>(state.user->id()) : std::nullopt;
    // User "u1" without impersonation gives "u1|false"; a signed-in session whose user is not
    // known yet gives "null|false".
    const QString key = userId.value_or(QStringLiteral("null")) + QLatin1Char('|') +
                        (state.impersonating ? QStringLiteral("true") : QStringLiteral("false"));
    // An equal key is not enough: a client that no longer runs is replaced too.
    if (key_ == key && isConnected()) {
        return;  // token refreshes and profile updates keep the connection
    }
    close();
    // Set after close(), which empties key_.
    key_ = key;
    open(userId);
}

void RealtimeCoordinator::open(const std::optional<QString>& userId) {
    api::ApiClient* client = deps_.client;
    transport_ = deps_.transport ? deps_.transport() : client->eventStream();

    api::RealtimeClient::Options options;
    options.uri = client->config.stream();
    // Only a raw pointer is passed on; transport_ stays the owner and has to outlive client_.
    options.transport = transport_.get();
    options.headers = [client] { return api::toHeaders(client->authHeaders()); };
    options.refreshAuth = [client] { return client->refreshTokens(); };
    options.reconnectDelayMs = deps_.reconnectDelayMs;
    options.timers = deps_.timers;
    client_ = std::make_unique<api::RealtimeClient>(std::move(options));
    // userId is captured by value, so isOwn is judged against the user this client was opened for.
    messageSubscription_ = client_->messages(
        &context_, [this, userId](const api::RealtimeMessage& message) { onMessage(message, userId); });
    reconnectSubscription_ = client_->reconnections(&context_, [this] { apply(RealtimeCatchUp{}); });
    // Started last, so both subscriptions are in place before the first message.
    client_->start();
}

void RealtimeCoordinator::onMessage(const api::RealtimeMessage& message,
                                    const std::optional<QString>& userId) {
    apply(RealtimeChange{message.type, message.groupId, message.walletId, message.entityId});
    const bool isOwn = userId.has_value() && message.actorId == userId;
    if (!deps_.listeners) {
        return;
    }
    for (const auto& listener : deps_.listeners()) {
        try {
            listener->onMessage(message, isOwn);
        } catch (...) {
            // One failing listener must not keep the others from their message.
        }
    }
}

void RealtimeCoordinator::apply(const CacheEvent& event) {
    try {
        // applyEvent, when set, takes the place of the query client; with neither, the event is
        // dropped.
        if (deps_.applyEvent) {
            deps_.applyEvent(event);
        } else if (deps_.queries) {
            core::spawn(core::ignoringFailure(deps_.queries->apply(event),
                                              "the next change or catch-up refetches anyway"));
        }
    } catch (...) {
        // Invalidation is best effort: the stream goes on.
    }
}

void RealtimeCoordinator::onTokensChanged() {
    if (!client_ || !client_->isIdle()) {
        return;
    }
    const auto access = deps_.client->tokens.accessToken();
    if (access && !access->isEmpty()) {
        // The same client is restarted, so its subscriptions and key_ stay valid.
        client_->stop();
        client_->start();
    }
}

void RealtimeCoordinator::close() {
    messageSubscription_.reset();
    reconnectSubscription_.reset();
    if (client_) {
        client_->stop();
    }
    // The client goes before the transport it points to.
    client_.reset();
    transport_.reset();
    key_.reset();
}

}  // namespace tobrix::data
