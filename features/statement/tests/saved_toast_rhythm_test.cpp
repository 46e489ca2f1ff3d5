/*
 * Checks in virtual time when SavedToastRhythm reports a save or a failure. Its two callbacks
 * append a text with the elapsed milliseconds to said_, and the tests start saves, advance the
 * clock and compare that list.
 */
#include <gtest/gtest.h>

#include "core/src/util/async.h"
#include "features/statement/public/saved_toast_rhythm.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::statement;

namespace {

// A save that finishes (or fails) after the given virtual time.
QCoro::Task<> save(test::VirtualTime& time, qint64 ms, bool fails) {
    co_await core::delay(time, ms);
    // Thrown only after the delay, so a failure arrives when the save ends and not when it starts.
    if (fails) {
        throw std::runtime_error("refused");
    }
}

class RhythmTest : public ::testing::Test {
  protected:
    test::VirtualTime time_;
    QStringList said_;
    // The callbacks use said_, time_ and start_. Although start_ is declared later, it is read
    // only when a message is given, and by then it is set.
    std::unique_ptr<SavedToastRhythm> rhythm_ = std::make_unique<SavedToastRhythm>(
        [this] { said_.append(QStringLiteral("saved@%1").arg(time_.nowMs() - start_)); },
        [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                said_.append(QStringLiteral("error %1@%2")
                                 .arg(QString::fromLatin1(e.what()))
                                 .arg(time_.nowMs() - start_));
            }
        },
        time_);
    qint64 start_ = time_.nowMs();
};

TEST_F(RhythmTest, ABurstGivesOneMessageForTheLastSave) {
    struct Step {
        qint64 at;     // when the change is made
        qint64 takes;  // how long its save takes
        bool fails;
    };
    struct Case {
        const char* name;
        std::vector<Step> burst;
        QStringList said;
    };
    // The message comes 800 ms after the last change or when the last save ends, whichever is
    // later. A change at 400 that takes 50 is told at 1200; one at 0 that takes 1500 is told at
    // 1500.
    const Case cases[] = {
        {"one quick save", {{0, 10, false}}, {"saved@800"}},
        {"a save slower than the rhythm", {{0, 1500, false}}, {"saved@1500"}},
        {"a burst: only 800 ms after the last change",
         {{0, 10, false}, {300, 10, false}, {600, 10, false}},
         {"saved@1400"}},
        {"an earlier failure of the burst is never told", {{0, 10, true}, {500, 10, false}}, {"saved@1300"}},
        {"the last save failing is told once",
         {{0, 10, false}, {200, 100, false}, {400, 50, true}},
         {"error refused@1200"}},
        {"an earlier slow save does not speak for the last",
         {{0, 3000, true}, {100, 10, false}},
         {"saved@900"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said_.clear();
        // All cases share one rhythm and one clock that never goes back, so times count from the
        // start of the case.
        start_ = time_.nowMs();
        qint64 now = 0;
        for (const Step& step : c.burst) {
            // Steps give their time from the start of the burst, so the clock moves by the
            // difference only.
            time_.advance(step.at - now);
            now = step.at;
            rhythm_->savedAfter(save(time_, step.takes, step.fails));
        }
        // Longer than the slowest save, 3000 ms, so a message from an overtaken save would still
        // show up in its own case.
        time_.advance(5000);
        EXPECT_EQ(said_, c.said);
    }
}

TEST_F(RhythmTest, NothingIsToldAfterDisposeAndSavedSpeaksAtOnce) {
    rhythm_->saved();
    EXPECT_EQ(said_, QStringList{"saved@0"});
    rhythm_->savedAfter(save(time_, 10, true));
    // At 400 the save has already failed, at 10, but its message is not due until 800, so dispose
    // has to drop a waiting message.
    time_.advance(400);
    rhythm_->dispose();
    time_.advance(5000);
    rhythm_->saved();
    EXPECT_EQ(said_, QStringList{"saved@0"});

    // Destroyed while its save still runs.
    auto other = std::make_unique<SavedToastRhythm>(
        [this] { said_.append("late"); }, [this](std::exception_ptr) { said_.append("late"); }, time_);
    other->savedAfter(save(time_, 2000, false));
    // At 900 the 800 ms are over and only the save, which ends at 2000, holds the message back.
    // The fixture outlives the object, so a late callback would be recorded.
    time_.advance(900);
    other.reset();
    time_.advance(5000);
    EXPECT_EQ(said_, QStringList{"saved@0"});
}

}  // namespace
