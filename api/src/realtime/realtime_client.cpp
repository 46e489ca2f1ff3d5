/*
 * Runs the connection loop as detached coroutines that share one State with the client and may
 * outlive it. An attempt opens the stream, feeds its chunks to the parser and hands the parsed
 * messages to the listeners; when it ends or fails, a timer starts the next one. Starting and
 * stopping raise a generation number, which the coroutines compare with their own after waiting,
 * so work left over from an earlier run ends by itself.
 */
#include "api/src/realtime/realtime_client.h"

#include <QTimer>

#include "api/src/realtime/sse_parser.h"
#include "core/src/util/async.h"

namespace tobrix::api {

RealtimeClient::RealtimeClient(Options options) : state_(std::make_shared<State>()) {
    if (!options.timers) {
        options.timers = &core::QtTimerFactory::instance();
    }
    state_->options = std::move(options);
}

RealtimeClient::~RealtimeClient() {
    stop();
}

void RealtimeClient::start() {
    if (state_->running) {
        return;
    }
    state_->running = true;
    state_->idle = false;
    // From 0, a start, a stop and another start give 1, 2 and 3: a coroutine still holding 1 stays
    // out of date although running is true again.
    const quint64 generation = ++state_->generation;
    core::spawn(connect(state_, generation), QStringLiteral("realtime connect"));
}

void RealtimeClient::stop() {
    if (!state_->running) {
        return;
    }
    state_->running = false;
    ++state_->generation;
    state_->connectedOnce = false;
    state_->refreshedThisStreak = false;
    state_->reconnectTimer.reset();
    // Comes after the generation change, so a read that ends because of this close finds itself
    // out of date and schedules no reconnect.
    closeResponse(*state_);
}

void RealtimeClient::closeResponse(State& state) {
    // The pointer is emptied before close(), so a nested call finds nothing left to close.
    if (auto response = std::exchange(state.response, nullptr)) {
        response->close();
    }
}

QCoro::Task<> RealtimeClient::connect(std::shared_ptr<State> state, quint64 generation) {
    bool failed = false;
    bool is401 = false;
    try {
        const Headers headers = state->options.headers ? state->options.headers() : Headers{};
        if (headers.value(QStringLiteral("Authorization")).isEmpty()) {
            state->idle = true;  // no token: stay idle until stopped and started again
            co_return;
        }
        std::shared_ptr<SseResponse> response =
            co_await state->options.transport->open(state->options.uri, headers);
        // While open() was pending the response was not yet in the state, so stop() could not
        // close it; that has to happen here.
        if (!state->isCurrent(generation)) {
            response->close();
            co_return;
        }
        state->response = response;
        if (response->statusCode() != 200) {
            closeResponse(*state);
            throw SseHttpException(response->statusCode());
        }
        state->refreshedThisStreak = false;
        if (state->connectedOnce) {
            state->reconnections.notify();
        }
        state->connectedOnce = true;

        SseParser parser;
        while (state->isCurrent(generation)) {
            const std::optional<QByteArray> chunk = co_await response->nextChunk();
            if (!chunk) {
                break;
            }
            for (const SseEvent& event : parser.feed(*chunk)) {
                if (!state->isCurrent(generation)) {
                    co_return;
                }
                if (event.event != QLatin1String("message")) {
                    continue;
                }
                if (auto message = RealtimeMessage::tryParse(event.data)) {
                    state->messages.notify(*message);
                }
            }
        }
        failed = true;  // the server closed the stream
    } catch (const SseHttpException& e) {
        failed = true;
        is401 = e.statusCode() == 401;
    } catch (...) {
        failed = true;
    }
    // C++ forbids co_await inside a catch handler, so the handlers only record the outcome and the
    // waiting is done here.
    if (failed && state->isCurrent(generation)) {
        co_await fail(state, generation, is401);
    }
}

QCoro::Task<> RealtimeClient::fail(std::shared_ptr<State> state, quint64 generation, bool is401) {
    closeResponse(*state);
    // Only a 200 or stop() clears the flag: of the answers 401, 500, 401, just the first leads to
    // a refresh, and the last goes straight to the delay.
    if (is401 && !state->refreshedThisStreak) {
        state->refreshedThisStreak = true;
        if (state->options.refreshAuth) {
            try {
                co_await state->options.refreshAuth();
            } catch (...) {
                // Its outcome does not matter: the next attempt uses whatever tokens are stored.
            }
        }
        if (!state->isCurrent(generation)) {
            co_return;
        }
    }
    scheduleReconnect(state, generation);
}

void RealtimeClient::scheduleReconnect(const std::shared_ptr<State>& state, quint64 generation) {
    if (state->reconnectTimer && state->reconnectTimer->isActive()) {
        return;
    }
    // The state owns the timer; a shared pointer in the timer's callback would close a cycle and
    // keep both alive.
    std::weak_ptr<State> weak = state;
    state->reconnectTimer = state->options.timers->start(state->options.reconnectDelayMs, [weak, generation] {
        auto s = weak.lock();
        if (!s) {
            return;
        }
        // The firing timer is released after its own callback has returned.
        std::shared_ptr<core::Timer> fired(std::move(s->reconnectTimer));
        QTimer::singleShot(0, [fired] {});
        if (s->isCurrent(generation)) {
            core::spawn(connect(s, generation), QStringLiteral("realtime reconnect"));
        }
    });
}

}  // namespace tobrix::api
