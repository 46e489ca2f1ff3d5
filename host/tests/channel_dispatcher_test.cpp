/*
 * Drives a ChannelDispatcher with a fake platform and checks what comes back to the caller. One
 * test runs a table of requests through invoke and compares values or error codes. Another proves
 * that photo conversions overlap on other threads while their answers resume on the calling
 * thread. The last goes the opposite way: the fake fires the callback it was given, and the change
 * has to arrive at the handler currently set for the channel. Each test hands its fake over to the
 * dispatcher, so a test that needs to look inside keeps a reference to it.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "host/src/channel_dispatcher.h"
#include "testing/run_task.h"

using namespace tobrix;
using platform::ChannelError;
using platform::ChannelValue;

namespace {

// Answers from fixed values, noting what it was asked and on which thread.
class FakePlatform final : public host::HostPlatform {
  public:
    int excludeFromBackup(const QStringList& paths) override {
        excluded = paths;
        // One less than was asked, so the count is distinguishable from the number of paths: two
        // paths answer 1, which the table expects as qint64(1).
        return int(paths.size()) - 1;
    }
    bool reduceTransparency() override { return reduce; }
    void watchReduceTransparency(std::function<void(bool)> onChange) override {
        // Keeps the dispatcher's callback so that a test can play the part of the system and
        // report a change.
        notify = std::move(onChange);
    }
    std::optional<QByteArray> jpegFromImage(const QByteArray& bytes) const override {
        {
            // Conversions enter from several threads at once, so the shared list needs the lock.
            // The inner block releases it before the slow branch, which locks the same
            // non-recursive mutex again and would otherwise deadlock.
            std::lock_guard lock(mutex);
            conversionThreads.push_back(QThread::currentThread());
        }
        if (bytes == "slow") {
            // Two slow conversions meet here: each ends only once the other has begun, which
            // conversions run one after the other never do (the wait gives up after a minute).
            std::unique_lock lock(mutex);
            ++slowRunning;
            met.notify_all();
            // Waiting gives the mutex up, which is what lets the second conversion in to raise the
            // count to 2 and wake the first. Without overlap the first times out at a count of 1
            // and sets slowAlone; the second then finds 2 and passes at once.
            if (!met.wait_for(lock, std::chrono::minutes(1), [this] { return slowRunning >= 2; })) {
                slowAlone = true;
            }
        }
        // No image stands for bytes that cannot be read; the dispatcher has to turn it into the
        // convert_failed error.
        if (bytes.startsWith("bad")) {
            return std::nullopt;
        }
        return QByteArray("jpeg:") + bytes;
    }

    QStringList excluded;
    bool reduce = true;
    std::function<void(bool)> notify;
    // The members below are mutable because jpegFromImage is const and still has to record its
    // calls.
    mutable std::mutex mutex;
    mutable std::condition_variable met;
    mutable int slowRunning = 0;
    mutable bool slowAlone = false;
    mutable std::vector<QThread*> conversionThreads;
};

// What an answer was: a value, or the error code (with its message).
struct Outcome {
    std::optional<ChannelValue> value;
    QString code;
    QString message;
};

// Runs one request to its end and folds both ways it can finish into an Outcome, so a table row
// can compare them alike. Exceptions other than ChannelError pass through and fail the test.
Outcome call(host::ChannelDispatcher& dispatcher, const QString& channel, const QString& method,
             const ChannelValue& argument) {
    try {
        return Outcome{test::runTask(dispatcher.invoke(channel, method, argument)), {}, {}};
    } catch (const ChannelError& e) {
        return Outcome{std::nullopt, e.code(), e.message()};
    }
}

TEST(ChannelDispatcherTest, AnswersFollowTheChannelTable) {
    auto owned = std::make_unique<FakePlatform>();
    host::ChannelDispatcher dispatcher(std::move(owned));
    const QString notImplemented = QStringLiteral("notImplemented");
    const QStringList paths{QStringLiteral("/d/tobrix.sqlite"), QStringLiteral("/d/tobrix.sqlite-wal")};
    // A row expects either a value with an empty code, or no value with a code. Empty braces
    // therefore mean different things by position: a default ChannelValue as the argument, but no
    // answer at all as the value.
    struct Row {
        const char* name;
        QString channel;
        QString method;
        ChannelValue argument;
        std::optional<ChannelValue> value;
        QString code;
    };
    // Wrong argument types, unknown methods and unknown channels all expect notImplemented;
    // convert_failed is kept for a well-formed request whose bytes cannot be converted.
    const std::vector<Row> rows = {
        {"backup with paths",
         platform::kBackupChannel,
         QStringLiteral("excludeFromBackup"),
         paths,
         qint64(1),
         {}},
        {"backup with a text",
         platform::kBackupChannel,
         QStringLiteral("excludeFromBackup"),
         QStringLiteral("/d/tobrix.sqlite"),
         {},
         notImplemented},
        {"backup without argument",
         platform::kBackupChannel,
         QStringLiteral("excludeFromBackup"),
         {},
         {},
         notImplemented},
        {"backup, other method",
         platform::kBackupChannel,
         QStringLiteral("include"),
         paths,
         {},
         notImplemented},
        {"a11y", platform::kA11yChannel, QStringLiteral("reduceTransparency"), {}, true, {}},
        {"a11y ignores its argument",
         platform::kA11yChannel,
         QStringLiteral("reduceTransparency"),
         QStringLiteral("x"),
         true,
         {}},
        {"a11y, other method",
         platform::kA11yChannel,
         QStringLiteral("reduceMotion"),
         {},
         {},
         notImplemented},
        {"a11y, the host's own method",
         platform::kA11yChannel,
         QStringLiteral("reduceTransparencyChanged"),
         true,
         {},
         notImplemented},
        {"heic",
         platform::kHeicChannel,
         QStringLiteral("toJpeg"),
         QByteArray("img"),
         QByteArray("jpeg:img"),
         {}},
        {"heic unreadable",
         platform::kHeicChannel,
         QStringLiteral("toJpeg"),
         QByteArray("bad"),
         {},
         QStringLiteral("convert_failed")},
        {"heic without argument", platform::kHeicChannel, QStringLiteral("toJpeg"), {}, {}, notImplemented},
        {"heic with a list", platform::kHeicChannel, QStringLiteral("toJpeg"), paths, {}, notImplemented},
        {"heic, other method",
         platform::kHeicChannel,
         QStringLiteral("toPng"),
         QByteArray("img"),
         {},
         notImplemented},
        {"unknown channel",
         QStringLiteral("tobrix/other"),
         QStringLiteral("toJpeg"),
         QByteArray("img"),
         {},
         notImplemented},
    };
    for (const auto& row : rows) {
        const Outcome outcome = call(dispatcher, row.channel, row.method, row.argument);
        EXPECT_EQ(outcome.value, row.value) << row.name;
        EXPECT_EQ(outcome.code, row.code) << row.name;
    }
    // The rows compare codes only, so the message text is checked here once.
    const Outcome failed =
        call(dispatcher, platform::kHeicChannel, QStringLiteral("toJpeg"), QByteArray("bad"));
    EXPECT_EQ(failed.message, QStringLiteral("The photo could not be converted"));
}

TEST(ChannelDispatcherTest, ConversionsRunOffTheUiThreadSideBySideAndReplyOnIt) {
    auto owned = std::make_unique<FakePlatform>();
    // Taken before the move: ownership passes to the dispatcher but the object stays where it is,
    // so the reference holds as long as the dispatcher lives.
    FakePlatform& fake = *owned;
    host::ChannelDispatcher dispatcher(std::move(owned));
    QThread* ui = QThread::currentThread();
    std::vector<QThread*> replyThreads;
    int done = 0;
    // The bytes are taken by value so that they live in the coroutine's own frame across the
    // co_await. The captured locals are only referenced, so they have to outlast the coroutine.
    auto convert = [&](QByteArray bytes) -> QCoro::Task<> {
        auto call = dispatcher.invoke(platform::kHeicChannel, QStringLiteral("toJpeg"), bytes);
        const ChannelValue answer = co_await std::move(call);
        // Runs after the resume, so it records the thread on which the answer was delivered.
        replyThreads.push_back(QThread::currentThread());
        EXPECT_EQ(std::get<QByteArray>(answer), QByteArray("jpeg:") + bytes);
        ++done;
    };
    // Two slow conversions run at the same time: each waits for the other to begin.
    convert("slow");
    convert("slow");
    // Three minutes is longer than the fake's one-minute limit, so conversions run in sequence
    // still finish and fail with the clear message below instead of a bare timeout.
    ASSERT_TRUE(test::waitUntil([&] { return done == 2; }, std::chrono::minutes(3)));
    EXPECT_FALSE(fake.slowAlone) << "the conversions ran one after the other";
    ASSERT_EQ(fake.conversionThreads.size(), 2u);
    for (QThread* t : fake.conversionThreads) {
        EXPECT_NE(t, ui);
    }
    EXPECT_EQ(replyThreads, (std::vector<QThread*>{ui, ui}));
}

TEST(ChannelDispatcherTest, SettingChangesReachTheAppHandlerOfTheChannel) {
    auto owned = std::make_unique<FakePlatform>();
    FakePlatform& fake = *owned;
    host::ChannelDispatcher dispatcher(std::move(owned));
    // The dispatcher must have subscribed while it was being constructed.
    ASSERT_TRUE(fake.notify);

    fake.notify(true);  // nobody listens yet: dropped on delivery
    // Lets a queued change be delivered while there is still no handler. Were it left in the
    // queue, it would turn up later as an extra first entry in received.
    QCoreApplication::processEvents();
    std::vector<std::pair<QString, ChannelValue>> received;
    dispatcher.setIncomingHandler(platform::kA11yChannel,
                                  [&](const QString& method, const ChannelValue& argument) {
                                      received.emplace_back(method, argument);
                                      return ChannelValue();
                                  });
    fake.notify(false);
    fake.notify(true);
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 2; }));
    // The expected values, false and then true, also show that changes arrive in the order they
    // were reported.
    EXPECT_EQ(received[0].first, QStringLiteral("reduceTransparencyChanged"));
    EXPECT_EQ(received[0].second, ChannelValue(false));
    EXPECT_EQ(received[1].second, ChannelValue(true));

    dispatcher.setIncomingHandler(platform::kA11yChannel, [&](const QString&, const ChannelValue&) {
        received.emplace_back("replaced", ChannelValue());
        return ChannelValue();
    });
    fake.notify(false);
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 3; }));
    // A new handler takes the old one's place; had the first still been called, its entry would
    // carry the method name instead.
    EXPECT_EQ(received[2].first, QStringLiteral("replaced"));
}

}  // namespace
