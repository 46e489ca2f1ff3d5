/*
 * Exercises the coroutine helpers: sharing one run among several awaiters, detached tasks that
 * report errors to a sink, time limits, callbacks bound to a context object, and lifetime tokens.
 * Some tests use real Qt timers and let runTask or waitUntil drive them. The others use
 * VirtualTime, where a delay ends only when the test calls advance, so exact milliseconds can be
 * checked without waiting. The error sink is shared by the whole program, so a test that sets it
 * must clear it again.
 */
#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTimer>
#include <stdexcept>

#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace std::chrono_literals;

namespace {

// The counter goes up before the first suspension, so it counts runs started, not runs finished.
// The int behind the pointer must outlive the coroutine.
QCoro::Task<int> countedWork(int* runs, std::chrono::milliseconds wait) {
    ++*runs;
    QTimer timer;
    timer.start(wait);
    co_await timer;
    co_return 42;
}

QCoro::Task<int> awaitShared(core::SharedTask<int> shared) {
    co_return co_await shared;
}

}  // namespace

TEST(SharedTaskTest, SeveralAwaitersShareOneRun) {
    int runs = 0;
    core::SharedTask<int> shared(countedWork(&runs, 20ms));
    // All three waits begin before the first one is awaited, so they overlap on a task that is
    // still running. The sum is 3 * 42 = 126.
    auto all = [](core::SharedTask<int> s) -> QCoro::Task<int> {
        auto a = awaitShared(s);
        auto b = awaitShared(s);
        auto c = awaitShared(s);
        co_return co_await a + co_await b + co_await c;
    };
    EXPECT_EQ(test::runTask(all(shared)), 126);
    EXPECT_EQ(runs, 1);
    // Awaiting after completion gives the stored value at once.
    EXPECT_EQ(test::runTask(awaitShared(shared)), 42);
    EXPECT_EQ(runs, 1);
}

TEST(SharedTaskTest, EveryAwaiterSeesTheFailure) {
    auto failing = []() -> QCoro::Task<int> {
        QTimer timer;
        timer.start(5ms);
        co_await timer;
        throw std::runtime_error("refresh failed");
    };
    core::SharedTask<int> shared(failing());
    EXPECT_THROW(test::runTask(awaitShared(shared)), std::runtime_error);
    // The second wait begins after the task has already failed, so the exception must be kept and
    // thrown again for each awaiter.
    EXPECT_THROW(test::runTask(awaitShared(shared)), std::runtime_error);
}

TEST(SpawnTest, ExceptionIsReportedNotEscaped) {
    QString reportedWhat;
    QString reportedMessage;
    core::setUnhandledErrorSink([&](const QString& what, const QString& message) {
        reportedWhat = what;
        reportedMessage = message;
    });
    auto failing = []() -> QCoro::Task<> {
        QTimer timer;
        timer.start(5ms);
        co_await timer;
        throw std::runtime_error("boom");
    };
    core::spawn(failing(), QStringLiteral("sync"));
    // The failure comes about 5 ms later through the event loop, so the test has to wait for the
    // report instead of checking at once.
    EXPECT_TRUE(test::waitUntil([&] { return !reportedMessage.isEmpty(); }));
    EXPECT_EQ(reportedWhat, "sync");
    EXPECT_EQ(reportedMessage, "boom");
    // The sink captures local variables by reference, so it must be removed before they go out of
    // scope.
    core::setUnhandledErrorSink(nullptr);
}

TEST(VirtualTimeTest, DelayResumesOnlyWhenTimeAdvances) {
    test::VirtualTime time;
    bool resumed = false;
    // The clock and the flag are passed as parameters because a coroutine's frame keeps its
    // parameters but not the captures of the lambda that made it.
    auto waiter = [](test::VirtualTime& t, bool& flag) -> QCoro::Task<> {
        co_await core::delay(t, 4000);
        flag = true;
    };
    auto task = waiter(time, resumed);
    time.advance(3999);
    EXPECT_FALSE(resumed);
    time.advance(1);
    EXPECT_TRUE(resumed);
}

TEST(VirtualTimeTest, TimersFireInDueOrderAndCancelOnDestruction) {
    test::VirtualTime time;
    QStringList fired;
    // The returned handles must be kept in variables, since destroying a handle cancels its timer,
    // as the inner block shows. The later timer is started first, so the expected order can't come
    // from the order of creation.
    auto late = time.start(300, [&] { fired << "late"; });
    auto early = time.start(100, [&] { fired << "early"; });
    {
        auto cancelled = time.start(200, [&] { fired << "cancelled"; });
    }
    time.advance(1000);
    EXPECT_EQ(fired, (QStringList{"early", "late"}));
    // The clock moves by the full 1000 ms, not just to the last timer at 300 ms.
    EXPECT_EQ(time.nowMs(), 1'700'000'001'000);
}

TEST(RunTaskTest, TimesOut) {
    auto never = []() -> QCoro::Task<> {
        QTimer timer;
        timer.start(10s);
        co_await timer;
    };
    // The 50 ms limit is far below the 10 s timer, so the wait can only end by the timeout.
    EXPECT_THROW(test::runTask(never(), 50ms), test::TaskTimeout);
}

// ---- the lifetime guard and the small helpers --------------------------------------------------

TEST(LifetimeGuardTest, TokensFollowTheOwnerAndItsGeneration) {
    // Declared outside the block so that it outlives the guard and can be asked about a destroyed
    // owner.
    core::LifetimeGuard::Token survivor;
    {
        core::LifetimeGuard guard;
        const auto first = guard.token();
        EXPECT_TRUE(first.isCurrent());
        // Advancing makes earlier tokens stale though the owner still lives, which is why isAlive
        // and isCurrent differ here. A token taken afterwards is current again.
        guard.advance();
        EXPECT_TRUE(first.isAlive());
        EXPECT_FALSE(first.isCurrent());
        EXPECT_EQ(guard.generation(), 1);
        survivor = guard.token();
        EXPECT_TRUE(survivor.isCurrent());
    }
    EXPECT_FALSE(survivor.isAlive());
    EXPECT_FALSE(survivor.isCurrent());
    EXPECT_FALSE(core::LifetimeGuard::Token().isAlive());
}

namespace {

// The int result is never produced. It gives the task a value type, so the helpers that pass on a
// value can be tested with a failure.
QCoro::Task<int> failAfter(test::VirtualTime& time, qint64 ms) {
    co_await core::delay(time, ms);
    throw std::runtime_error("late failure");
}

QCoro::Task<> failVoidAfter(test::VirtualTime& time, qint64 ms) {
    co_await core::delay(time, ms);
    throw std::runtime_error("late failure");
}

QCoro::Task<> finishAfter(test::VirtualTime& time, qint64 ms, bool* finished) {
    co_await core::delay(time, ms);
    *finished = true;
}

}  // namespace

TEST(AsyncHelpersTest, ReadyAndIgnoringFailureComplete) {
    EXPECT_NO_THROW(test::runTask(core::ready()));
    EXPECT_EQ(test::runTask(core::ready(5)), 5);
    test::VirtualTime time;
    auto ignored = core::ignoringFailure(failAfter(time, 10), "tested");
    // The failure must happen in virtual time before runTask is called, since no further advance
    // follows.
    time.advance(10);
    EXPECT_NO_THROW(test::runTask(std::move(ignored)));
}

TEST(AsyncHelpersTest, WithTimeoutGivesUpOnTheFactorysTimeline) {
    test::VirtualTime time;
    bool finished = false;
    // Wrapped in a SharedTask so that the work can go on after withTimeout has given up on it. The
    // false result means that the limit came first, not that the work failed.
    core::SharedTask<void> slow(finishAfter(time, 500, &finished));
    auto waiting = core::withTimeout(slow, time, 100);
    time.advance(100);
    EXPECT_FALSE(test::runTask(std::move(waiting)));
    EXPECT_FALSE(finished);
    time.advance(400);  // the task goes on by itself
    EXPECT_TRUE(finished);

    // The flag is already true from the slow task, so the returned value alone shows that 50 ms
    // was within the limit of 100 ms.
    auto quick = core::withTimeout(finishAfter(time, 50, &finished), time, 100);
    time.advance(50);
    EXPECT_TRUE(test::runTask(std::move(quick)));
    EXPECT_EQ(time.pendingTimers(), 0);  // the time limit is cancelled with the task's end

    auto failing = core::withTimeout(failVoidAfter(time, 10), time, 100);
    time.advance(10);
    // An exception from the task itself passes through and is not turned into the false of a
    // timeout.
    EXPECT_THROW(test::runTask(std::move(failing)), std::runtime_error);
}

TEST(AsyncHelpersTest, RunForContinuesOnlyWhileTheContextLives) {
    test::VirtualTime time;
    auto context = std::make_unique<QObject>();
    QStringList calls;
    bool finished = false;
    core::runFor(context.get(), finishAfter(time, 10, &finished), [&] { calls << "done"; });
    core::runFor(
        context.get(), failAfter(time, 10), [&](int) { calls << "value"; },
        [&](std::exception_ptr) { calls << "failure"; });
    time.advance(10);
    EXPECT_EQ(calls, (QStringList{"done", "failure"}));

    // The value is checked on the next line without advancing time, so the callback for a finished
    // task must run before runFor returns.
    core::runFor(context.get(), core::ready(7), [&](int v) { calls << QString::number(v); });
    EXPECT_EQ(calls.last(), "7");

    QString reported;
    core::setUnhandledErrorSink([&](const QString& what, const QString&) { reported = what; });
    core::runFor(
        context.get(), failAfter(time, 10), [&](int) { calls << "late"; }, QStringLiteral("gone"));
    // The context must go before time advances: the task then fails with no one to notify. The
    // list stays at its three entries "done", "failure" and "7".
    context.reset();
    time.advance(10);
    EXPECT_EQ(calls.size(), 3);
    EXPECT_TRUE(reported.isEmpty());  // a failure after the context went is nobody's business
    core::setUnhandledErrorSink(nullptr);
}
