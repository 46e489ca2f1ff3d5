/*
 * Checks how a handle ends a subscription and how a notification treats subscribers that end
 * before their turn. Most cases run on one thread, where delivery is immediate; the last uses a
 * worker thread, where each delivery is queued and the order of events matters.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <atomic>

#include "platform/providers/subscription.h"
#include "testing/run_task.h"

using namespace tobrix;
using platform::Listeners;
using platform::Subscription;

TEST(SubscriptionTest, MovedHandleEndsOnce) {
    int ended = 0;
    Subscription first([&] { ++ended; });
    Subscription second = std::move(first);
    EXPECT_FALSE(first.isActive());
    EXPECT_TRUE(second.isActive());
    // Move assignment ends the held subscription first (ended becomes 1), then takes over an empty
    // handle, so the reset below has nothing to run.
    second = Subscription();
    EXPECT_EQ(ended, 1);
    second.reset();
    EXPECT_EQ(ended, 1);
}

TEST(SubscriptionTest, ASubscriberMayEndAnotherDuringANotification) {
    Listeners<int> listeners;
    QObject context;
    QList<QString> calls;
    Subscription second;
    const Subscription first = listeners.subscribe(&context, [&](const int&) {
        calls << QStringLiteral("first");
        // Both targets were collected before the first call, but weakly. Erasing the second entry
        // drops its owner, so its turn finds nothing to lock.
        second.reset();
    });
    second = listeners.subscribe(&context, [&](const int&) { calls << QStringLiteral("second"); });
    listeners.notify(1);
    EXPECT_EQ(calls, QList<QString>{QStringLiteral("first")});
    EXPECT_EQ(listeners.size(), 1);
}

TEST(SubscriptionTest, EndsWhenTheObservableIsGone) {
    QObject context;
    Subscription subscription;
    {
        Listeners<int> listeners;
        subscription = listeners.subscribe(&context, [](const int&) {});
    }
    // The handle holds the list's state weakly, so the lock fails and nothing is done.
    subscription.reset();  // nothing left to end: must not touch the gone list
    EXPECT_FALSE(subscription.isActive());
}

TEST(SubscriptionTest, DeliversOnTheContextsThread) {
    QThread worker;
    worker.start();
    auto* context = new QObject;
    context->moveToThread(&worker);

    Listeners<int> listeners;
    std::atomic<QThread*> calledOn = nullptr;
    std::atomic<int> value = 0;
    Subscription subscription = listeners.subscribe(context, [&](const int& v) {
        // Stored before the value, so once 42 is seen the thread is recorded too.
        calledOn = QThread::currentThread();
        value = v;
    });
    listeners.notify(42);
    EXPECT_TRUE(test::waitUntil([&] { return value.load() == 42; }));
    EXPECT_EQ(calledOn.load(), &worker);

    // A delivery still queued when the handle ends is dropped.
    std::atomic<bool> blocked = true;
    // Occupies the worker so that the delivery of 7 waits behind it until the handle has been
    // reset.
    QMetaObject::invokeMethod(context, [&] {
        while (blocked) {
            QThread::msleep(1);
        }
    });
    listeners.notify(7);
    subscription.reset();
    blocked = false;
    QThread* home = QThread::currentThread();
    // Queued behind that delivery, so its return means the turn of 7 has passed. It runs on the
    // worker because an object must be moved away from its own thread.
    QMetaObject::invokeMethod(
        context, [context, home] { context->moveToThread(home); }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(value.load(), 42);
    delete context;
    worker.quit();
    worker.wait();
}
