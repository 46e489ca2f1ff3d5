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
    EXPECT_TRUE(test::waitUntil([&] { return !reportedMessage.isEmpty(); }));
    EXPECT_EQ(reportedWhat, "sync");
    EXPECT_EQ(reportedMessage, "boom");
    core::setUnhandledErrorSink(nullptr);
}

TEST(VirtualTimeTest, DelayResumesOnlyWhenTimeAdvances) {
    test::VirtualTime time;
    bool resumed = false;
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
    auto late = time.start(300, [&] { fired << "late"; });
    auto early = time.start(100, [&] { fired << "early"; });
    {
        auto cancelled = time.start(200, [&] { fired << "cancelled"; });
    }
    time.advance(1000);
    EXPECT_EQ(fired, (QStringList{"early", "late"}));
    EXPECT_EQ(time.nowMs(), 1'700'000'001'000);
}

TEST(RunTaskTest, TimesOut) {
    auto never = []() -> QCoro::Task<> {
        QTimer timer;
        timer.start(10s);
        co_await timer;
    };
    EXPECT_THROW(test::runTask(never(), 50ms), test::TaskTimeout);
}
