/*
 * Drives the online monitor and the reachability probe through start, loss, recovery and time-out.
 * The monitor's fixture combines a link the test flips, virtual timers and a probe that stays
 * suspended until it is answered, so each test chooses the order of link events, timer expiry and
 * answers. start() has to come first in these tests, as it creates the monitor and its
 * subscription. The probe tests use real loopback sockets, and the silent-server test combines
 * those with virtual time.
 */
#include <gtest/gtest.h>

#include <QNetworkInformation>
#include <QTcpServer>
#include <QTcpSocket>
#include <coroutine>
#include <deque>

#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/online/reachability_probe.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using data::FakeNetworkLink;
using data::OnlineMonitor;

namespace {

// A probe the test answers by hand; each call waits until answered.
class ManualProbe {
  public:
    // The returned function captures this, so the ManualProbe must outlive whoever may still call
    // it.
    data::Probe probe() {
        return [this] { return run(); };
    }
    int calls() const { return calls_; }
    bool waiting() const { return !waiting_.empty(); }

    // Resumes the oldest waiting call with the answer (or makes it throw).
    void answer(bool reachable) { finish(reachable, false); }
    void fail() { finish(false, true); }

  private:
    // Shared by the suspended coroutine and the queue: finish() writes the outcome here, then
    // resumes the coroutine, which reads it in await_resume().
    struct Waiter {
        std::coroutine_handle<> handle;
        bool result = false;
        bool throws = false;
    };
    struct Awaiter {
        ManualProbe* owner;
        std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
        // Returning false makes the coroutine suspend each time, even if the test answers right
        // after the call.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            waiter->handle = handle;
            owner->waiting_.push_back(waiter);
        }
        // Runs inside run() after the resume, so the exception leaves through the probe's task and
        // reaches the code that awaits it, as with a real probe that fails.
        bool await_resume() const {
            if (waiter->throws) {
                throw std::runtime_error("probe broke");
            }
            return waiter->result;
        }
    };

    QCoro::Task<bool> run() {
        // A QCoro task starts running when it is called, so the count goes up before the caller
        // gets the task back. Tests can check calls() without running an event loop.
        ++calls_;
        Awaiter awaiter{this};  // named: g++ 12 destroys a throwing temporary awaiter twice
        co_return co_await awaiter;
    }

    void finish(bool result, bool throws) {
        ASSERT_FALSE(waiting_.empty()) << "no probe is waiting";
        auto waiter = waiting_.front();
        // The entry leaves the queue before the resume, because resuming runs the awaiting code at
        // once and that code may start another probe, which adds to the same queue.
        waiting_.pop_front();
        waiter->result = result;
        waiter->throws = throws;
        waiter->handle.resume();
    }

    int calls_ = 0;
    std::deque<std::shared_ptr<Waiter>> waiting_;
};

class OnlineMonitorTest : public ::testing::Test {
  protected:
    // The link is set before the monitor exists, so this first change is not an event for it. The
    // subscription comes after construction, so emitted_ holds later changes and not the initial
    // state.
    void start(bool linkUp) {
        link_.setUp(linkUp);
        monitor_ = std::make_unique<OnlineMonitor>(linkUp, link_, probe_.probe(), time_);
        emitted_.clear();
        subscription_ = monitor_->onlineChanges(&context_, [this](bool online) { emitted_.append(online); });
    }

    // Probes still waiting end after the monitor is gone, so their frames are not left behind.
    void TearDown() override {
        subscription_.reset();
        monitor_.reset();
        while (probe_.waiting()) {
            probe_.answer(false);
        }
    }

    QList<bool> emitted() const { return emitted_; }

    // The time source, link and probe are declared before monitor_, which uses them, and so are
    // destroyed after it.
    test::VirtualTime time_;
    FakeNetworkLink link_;
    ManualProbe probe_;
    std::unique_ptr<OnlineMonitor> monitor_;
    QObject context_;
    QList<bool> emitted_;
    platform::Subscription subscription_;
};

TEST_F(OnlineMonitorTest, LinkUpAtStartIsOnlineUntilTheProbeSaysOtherwise) {
    start(true);
    EXPECT_TRUE(monitor_->isOnline());
    EXPECT_EQ(probe_.calls(), 1);
    probe_.answer(false);
    EXPECT_FALSE(monitor_->isOnline());
    EXPECT_EQ(emitted(), QList<bool>{false});

    // Unreachable with the link up: a probe every 15 s until one answers.
    time_.advance(14'999);
    EXPECT_EQ(probe_.calls(), 1);
    // 14,999 ms plus this 1 ms reaches the 15,000 ms delay exactly, which pins the limit from both
    // sides.
    time_.advance(1);
    EXPECT_EQ(probe_.calls(), 2);
    probe_.answer(false);
    time_.advance(15'000);
    EXPECT_EQ(probe_.calls(), 3);
    probe_.answer(true);
    EXPECT_TRUE(monitor_->isOnline());
    EXPECT_EQ(emitted(), (QList<bool>{false, true}));
    // 60 s would have room for four re-probes; none happens, because a successful answer ends the
    // polling.
    time_.advance(60'000);
    EXPECT_EQ(probe_.calls(), 3);
    EXPECT_EQ(time_.pendingTimers(), 0);
}

// With the link down no re-probe is scheduled. Once the link comes up the monitor reports online
// immediately, while its probe is still unanswered.
TEST_F(OnlineMonitorTest, LinkDownAtStartWaitsForTheLink) {
    start(false);
    EXPECT_FALSE(monitor_->isOnline());
    time_.advance(60'000);
    EXPECT_EQ(probe_.calls(), 0);
    link_.setUp(true);
    EXPECT_TRUE(monitor_->isOnline());
    EXPECT_EQ(probe_.calls(), 1);
    EXPECT_EQ(emitted(), QList<bool>{true});
}

TEST_F(OnlineMonitorTest, LinkUpWhileUnreachableIsOnlineAtOnceAndProbesAgain) {
    start(true);
    probe_.answer(false);
    ASSERT_EQ(time_.pendingTimers(), 1);
    // The link was already up, yet reporting it again counts as an event: the state turns online
    // and a new probe starts at once. The later good answer emits nothing, since the state does
    // not change.
    link_.setUp(true);
    EXPECT_TRUE(monitor_->isOnline());
    EXPECT_EQ(probe_.calls(), 2);
    EXPECT_EQ(time_.pendingTimers(), 0);  // the link event cancelled the re-probe
    probe_.answer(true);
    EXPECT_EQ(emitted(), (QList<bool>{false, true}));
}

TEST_F(OnlineMonitorTest, ReportedFailuresAndSuccesses) {
    start(true);
    probe_.answer(true);
    data::IsOnline watched(*monitor_);
    EXPECT_TRUE(watched.value().value());
    // A reported failure changes the state without a probe and arms one timer. The reported
    // success cancels that timer, so calls() is still 1 at the end.
    monitor_->reportNetworkFailure();
    monitor_->reportNetworkFailure();  // already offline: nothing
    EXPECT_FALSE(monitor_->isOnline());
    EXPECT_EQ(emitted(), QList<bool>{false});
    EXPECT_EQ(time_.pendingTimers(), 1);

    EXPECT_FALSE(watched.value().value());
    monitor_->reportNetworkSuccess();
    EXPECT_TRUE(monitor_->isOnline());
    EXPECT_TRUE(watched.value().value());
    EXPECT_EQ(time_.pendingTimers(), 0);
    monitor_->reportNetworkSuccess();
    EXPECT_EQ(emitted(), (QList<bool>{false, true}));
    EXPECT_EQ(probe_.calls(), 1);
}

TEST_F(OnlineMonitorTest, AnswerArrivingAfterTheLinkWentDownIsDropped) {
    start(true);
    link_.setUp(false);
    EXPECT_FALSE(monitor_->isOnline());
    // The probe started while the link was up, so its positive answer no longer applies and must
    // not bring the state back online.
    probe_.answer(true);
    EXPECT_FALSE(monitor_->isOnline());
    EXPECT_EQ(emitted(), QList<bool>{false});
    EXPECT_EQ(time_.pendingTimers(), 0);
    // The next link-up probes again: the earlier probe is over.
    link_.setUp(true);
    EXPECT_EQ(probe_.calls(), 2);
}

// The exception is treated like a negative answer, including the re-probe after the usual delay,
// so one broken probe does not end the polling.
TEST_F(OnlineMonitorTest, ProbeThatThrowsCountsAsUnreachable) {
    start(true);
    probe_.fail();
    EXPECT_FALSE(monitor_->isOnline());
    time_.advance(OnlineMonitor::kReprobeDelayMs);
    EXPECT_EQ(probe_.calls(), 2);
}

TEST_F(OnlineMonitorTest, OneProbeAtATime) {
    start(true);
    // A reported failure while the first probe is out arms the re-probe, which finds it busy.
    monitor_->reportNetworkFailure();
    // The timer fires while the first probe is unanswered, so no second call is made. The answer
    // to that first probe then decides the state.
    time_.advance(OnlineMonitor::kReprobeDelayMs);
    EXPECT_EQ(probe_.calls(), 1);
    probe_.answer(true);
    EXPECT_FALSE(probe_.waiting());
    EXPECT_TRUE(monitor_->isOnline());
    EXPECT_EQ(emitted(), (QList<bool>{false, true}));
}

// A loopback listener that either never answers or answers with a fixed reply.
class RawServer {
  public:
    // An empty reply makes the server accept connections and stay silent. listen() gets no port,
    // so the system picks a free one, which origin() reads back.
    explicit RawServer(QByteArray reply) : reply_(std::move(reply)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (auto* socket = server_.nextPendingConnection()) {
                ++connections_;
                // Peeking leaves the bytes in the socket for the replying handler below. Slots run
                // in the order they were connected, so this one has to be connected before the one
                // that calls readAll().
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [socket, this] { received_ += socket->peek(socket->bytesAvailable()); });
                if (!reply_.isEmpty()) {
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, this] {
                        socket->readAll();
                        socket->write(reply_);
                    });
                }
            }
        });
    }
    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
    int connections() const { return connections_; }
    // Whether a whole request head has arrived.
    bool hasRequest() const { return received_.contains("\r\n\r\n"); }

  private:
    QByteArray received_;
    QByteArray reply_;
    QTcpServer server_;
    int connections_ = 0;
};

TEST(ReachabilityProbeTest, TheStandInServerAnswers) {
    test::ServerProcess server;
    server.start();
    auto probe = data::reachabilityProbe(QUrl(server.origin()));
    EXPECT_TRUE(test::runTask(probe()));
    EXPECT_TRUE(test::runTask(probe()));  // the same client serves later probes
}

TEST(ReachabilityProbeTest, AnyStatusIsAnAnswer) {
    // Even an error status proves that the server was reached, so the probe returns true for a
    // 500.
    RawServer server("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(test::runTask(data::reachabilityProbe(api::ApiConfig{server.origin().toString()})()));
}

TEST(ReachabilityProbeTest, RefusedConnectionIsNoAnswer) {
    QUrl origin;
    {
        // Listening for a moment yields a port that was free, and leaving the block closes it
        // again. The origin has to be built inside the block, while serverPort() is still known.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        origin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    }
    EXPECT_FALSE(test::runTask(data::reachabilityProbe(origin)()));
}

// Counts the timers started, so a test can wait until the watchdog has re-armed.
class CountingTimers final : public core::TimerFactory {
  public:
    // Keeps a reference to the inner factory, which must outlive it; the timers themselves still
    // run on the inner factory's clock.
    explicit CountingTimers(core::TimerFactory& inner) : inner_(inner) {}
    std::unique_ptr<core::Timer> start(qint64 delayMs, std::function<void()> callback) override {
        ++started_;
        return inner_.start(delayMs, std::move(callback));
    }
    int started() const { return started_; }

  private:
    core::TimerFactory& inner_;
    int started_ = 0;
};

TEST(ReachabilityProbeTest, SilentServerTimesOutAfterFourSeconds) {
    RawServer server{QByteArray()};
    test::VirtualTime time;
    CountingTimers timers(time);
    auto probe = data::reachabilityProbe(server.origin(), timers);
    // State is passed as parameters because a coroutine copies those into its frame, which keeps
    // the probe alive while it is suspended.
    auto task = [](data::Probe p, bool* result, bool* done) -> QCoro::Task<> {
        *result = co_await p();
        *done = true;
    };
    // Starts as true so that the final false can only come from the probe's answer.
    bool result = true;
    bool done = false;
    task(probe, &result, &done);
    ASSERT_TRUE(test::waitUntil([&] { return server.connections() == 1; }));
    // The watchdog re-arms once the request is out; the receive time-out counts from there.
    ASSERT_TRUE(test::waitUntil([&] { return timers.started() == 2; }));
    time.advance(3'999);
    // The condition never holds, so this simply runs the event loop for 50 ms of real time, giving
    // a time-out that came too early the chance to show up in done.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    time.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_FALSE(result);
}

}  // namespace

namespace {

TEST(NetworkLinkTest, DeviceLinkAnswersEvenWithoutAConnectivityService) {
    auto link = data::NetworkLink::device();
    // Where no backend loads (headless machines) the link counts as up; elsewhere any answer will do.
    const bool up = test::runTask(link->current());
    // instance() returns null until a backend has been loaded, so this check belongs after the
    // link has been created and queried.
    if (QNetworkInformation::instance() == nullptr) {
        EXPECT_TRUE(up);
    }
}

}  // namespace
