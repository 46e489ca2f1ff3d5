#pragma once

#include <QCoroTask>
#include <QUrl>
#include <functional>
#include <memory>

#include "api/src/realtime/realtime_message.h"
#include "api/src/realtime/sse_transport.h"
#include "core/src/util/clock.h"
#include "platform/providers/subscription.h"

class QObject;

namespace tobrix::api {

// Keeps one event-stream connection open while running: reconnects after a fixed delay whenever
// the stream ends or fails, refreshes the tokens once per streak of 401 answers, and reports
// every reconnection so callers can catch up on what they missed.
class RealtimeClient {
  public:
    struct Options {
        QUrl uri;
        SseTransport* transport = nullptr;
        std::function<Headers()> headers;
        std::function<QCoro::Task<bool>()> refreshAuth;  // may be empty
        qint64 reconnectDelayMs = 4000;
        core::TimerFactory* timers = nullptr;  // default: QtTimerFactory
    };

    explicit RealtimeClient(Options options);
    ~RealtimeClient();
    RealtimeClient(const RealtimeClient&) = delete;
    RealtimeClient& operator=(const RealtimeClient&) = delete;

    // Every message of the stream.
    [[nodiscard]] platform::Subscription messages(
        QObject* context, std::function<void(const RealtimeMessage&)> onMessage) const {
        return state_->messages.subscribe(context, std::move(onMessage));
    }
    // Every reconnection after the first connection of a run: what was sent meanwhile is missed.
    [[nodiscard]] platform::Subscription reconnections(QObject* context,
                                                       std::function<void()> onReconnect) const {
        return state_->reconnections.subscribe(context, std::move(onReconnect));
    }

    void start();
    void stop();
    bool isRunning() const { return state_->running; }
    // Running but making no attempts because there was no access token when it tried.
    bool isIdle() const { return state_->running && state_->idle; }

  private:
    struct State {
        Options options;
        quint64 generation = 0;
        bool running = false;
        bool connectedOnce = false;
        bool refreshedThisStreak = false;
        bool idle = false;
        std::unique_ptr<core::Timer> reconnectTimer;
        std::shared_ptr<SseResponse> response;
        platform::Listeners<RealtimeMessage> messages;
        platform::Listeners<> reconnections;
        bool isCurrent(quint64 g) const { return running && generation == g; }
    };

    static QCoro::Task<> connect(std::shared_ptr<State> state, quint64 generation);
    static QCoro::Task<> fail(std::shared_ptr<State> state, quint64 generation, bool is401);
    // Not a coroutine on purpose: g++ 12 mishandles lambdas created inside coroutines.
    static void scheduleReconnect(const std::shared_ptr<State>& state, quint64 generation);
    static void closeResponse(State& state);

    std::shared_ptr<State> state_;
};

}  // namespace tobrix::api
