/*
 * Drives a voice take controller with a fake recorder and a virtual clock, so presses, slides,
 * toggles and timer ticks run without a microphone or real waiting. Each test reads back the
 * controller's phase and the events, takes and notifications that the fixture's callbacks
 * collected. Answers from the recorder and the explainer come at once by default. A test that
 * needs to act in the middle of a start empties the matching auto answer and resolves the pending
 * one itself. The last test checks the countdown and clock text functions, which need no
 * controller.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "features/assistant/src/state/voice_take_controller.h"
#include "features/assistant/tests/chat_fakes.h"
#include "features/assistant/tests/fake_recorder.h"
#include "testing/virtual_time.h"

namespace tobrix::assistant {
namespace {

using platform::MicPermission;
using testsupport::Pending;

using testsupport::FakeRecorder;

// Owns the controller, its collaborators and everything its callbacks record. The inputs capture
// the fixture and read its fields at call time, so a test can change `online` or `needsExplainer`
// after SetUp and the controller sees the new value.
class VoiceTakeTest : public ::testing::Test {
  protected:
    // Also called again inside a table's loop: every case starts afresh.
    void SetUp() override {
        // The old controller goes first, because its callbacks write into the fields reset below;
        // whatever it might still report while being destroyed is wiped with them.
        voice.reset();
        online = true;
        needsExplainer = false;
        autoExplain = true;
        explainers.clear();
        blocked = 0;
        events.clear();
        takes.clear();
        notified = 0;
        recorder = std::make_shared<FakeRecorder>(time);
        VoiceTakeInputs inputs;
        inputs.recorder = recorder;
        inputs.mayRecord = [this] { return online; };
        inputs.needsExplainer = [this] { return needsExplainer; };
        inputs.explain = [this] {
            explainers.emplace_back();
            // With a value set, the explainer is answered before the controller gets to wait on
            // it; without one the answer stays open in `explainers`.
            if (autoExplain) {
                explainers.back().resolve(*autoExplain);
            }
            return explainers.back().answer();
        };
        inputs.onBlocked = [this] { ++blocked; };
        inputs.onEvent = [this](VoiceEvent event) { events.push_back(event); };
        inputs.onTake = [this](const platform::VoiceTake& take) { takes.push_back(take); };
        inputs.timers = &time;
        voice = std::make_unique<VoiceTakeController>(std::move(inputs));
        changes = voice->changes(&context, [this] { ++notified; });
    }

    // The controller takes touch times in microseconds, while the tests think in milliseconds: 249
    // becomes 249,000.
    qint64 us(qint64 ms) const { return ms * 1000; }
    void press(qint64 atMs) { core::spawn(voice->pressDown(us(atMs))); }
    // Ticks at the given level for that long.
    void speak(double level, qint64 ms) {
        // The level is set before the clock moves, so every tick within the span reads it. A span
        // of 300 ms gives three ticks.
        recorder->currentLevel = level;
        time.advance(ms);
    }

    // SetUp does not rewind the clock, so later cases of a table start at a later virtual time. It
    // is declared before the recorder and the controller, and so destroyed after both, which hold
    // a reference or pointer to it.
    test::VirtualTime time;
    std::shared_ptr<FakeRecorder> recorder;
    bool online = true;
    bool needsExplainer = false;
    std::optional<bool> autoExplain = true;
    std::vector<Pending<bool>> explainers;
    int blocked = 0;
    std::vector<VoiceEvent> events;
    std::vector<platform::VoiceTake> takes;
    QObject context;
    int notified = 0;
    std::unique_ptr<VoiceTakeController> voice;
    platform::Subscription changes;
};

using Events = std::vector<VoiceEvent>;
using E = VoiceEvent;

// The held time is cut to whole milliseconds before it meets the 250 ms limit: 249,999 µs counts
// as 249 and locks, where rounding up would send. The 250 ms case is sent although clips under 400
// ms are refused, since that minimum looks at the clip length the recorder reports and not at the
// time held.
TEST_F(VoiceTakeTest, AReleaseWithinAQuarterSecondLocksLaterItSends) {
    const struct {
        qint64 heldMs;
        VoicePhase phase;
        Events events;
        size_t takes;
    } cases[] = {
        {249, VoicePhase::locked, {E::started, E::locked}, 0},
        {250, VoicePhase::idle, {E::started, E::sent}, 1},
        {4000, VoicePhase::idle, {E::started, E::sent}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldMs);
        SetUp();
        press(0);
        EXPECT_EQ(voice->phase(), VoicePhase::holding);
        // Microseconds count toward the held time only in whole milliseconds.
        voice->pressUp(us(c.heldMs) + 999);
        EXPECT_EQ(voice->phase(), c.phase);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(takes.size(), c.takes);
    }
}

// Both limits include their own value: 70 up locks and 90 aside cancels, while 69 and 89 together
// change nothing. At 95 aside and 75 up both are passed, and the lock wins.
TEST_F(VoiceTakeTest, SlidingUpLocksBeforeSlidingAsideCancels) {
    const struct {
        double sideways;
        double upward;
        VoicePhase phase;
        Events events;
    } cases[] = {
        {95, 75, VoicePhase::locked, {E::started, E::locked}},
        {95, 69, VoicePhase::idle, {E::started, E::cancelled}},
        {89, 69, VoicePhase::holding, {E::started}},
        {0, 70, VoicePhase::locked, {E::started, E::locked}},
        {90, 0, VoicePhase::idle, {E::started, E::cancelled}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sideways << " aside, " << c.upward << " up");
        SetUp();
        press(0);
        voice->dragged(c.sideways, c.upward);
        EXPECT_EQ(voice->phase(), c.phase);
        EXPECT_EQ(events, c.events);
        // In this table idle is reached only by cancelling, so the recorder must be told to cancel
        // exactly then.
        EXPECT_EQ(recorder->cancelCalls, c.phase == VoicePhase::idle ? 1 : 0);
        EXPECT_TRUE(takes.empty());
    }
}

TEST_F(VoiceTakeTest, ACancellingSlideIgnoresPressesUntilTheTouchEnds) {
    press(0);
    voice->dragged(120, 0);
    // Lifting the finger does not lift the block by itself; the press at 1000 is still ignored,
    // and only touchEnded() makes the next one count.
    voice->pressUp(us(900));
    press(1000);
    EXPECT_EQ(recorder->startCalls, 1) << "the same touch cannot start again";
    voice->touchEnded();
    press(2000);
    EXPECT_EQ(voice->phase(), VoicePhase::holding);
    voice->touchCancelled();
    EXPECT_EQ(voice->phase(), VoicePhase::idle);
    EXPECT_EQ(events, (Events{E::started, E::cancelled, E::started}))
        << "a cancelled pointer reports nothing";
    EXPECT_TRUE(takes.empty());
}

TEST_F(VoiceTakeTest, ClipsUnder400MsAreNotSentAndNotKept) {
    const struct {
        std::optional<qint64> clipMs;
        Events events;
        bool sent;
    } cases[] = {
        {399, {E::started, E::locked, E::tooShort}, false},
        {400, {E::started, E::locked, E::sent}, true},
        {std::nullopt, {E::started, E::locked, E::tooShort}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clipMs.value_or(-1));
        SetUp();
        recorder->clipMs = c.clipMs;
        // The first toggle starts a take that is locked from the outset and the second ends it. No
        // time passes between them, so `clipMs` alone decides the outcome; a recorder that returns
        // no clip is treated as too short.
        core::spawn(voice->toggle());
        core::spawn(voice->toggle());
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(voice->tooShort(), !c.sent);
        ASSERT_EQ(takes.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(takes[0].durationMs, 400);
            EXPECT_TRUE(QFile::exists(takes[0].path));
        } else if (c.clipMs) {
            EXPECT_FALSE(QFile::exists(recorder->clips.value(0))) << "a clip nobody sends leaves no file";
        }
        const int before = notified;
        voice->clearHint();
        EXPECT_FALSE(voice->tooShort());
        // Clearing notifies only when the hint was showing, so a sent take, which never showed it,
        // adds no notification.
        EXPECT_EQ(notified - before, c.sent ? 0 : 1);
    }
}

// Speech adds up across pauses while silence starts over at each spoken tick. After 300 ms of
// speech, 5,000 ms of quiet does not end the take; another 100 ms brings speech to 400, and then
// 1,900 + 100 ms of silence ends and sends it.
TEST_F(VoiceTakeTest, ALockedTakeEndsOnSilenceOnlyAfterEnoughSpeech) {
    core::spawn(voice->toggle());
    ASSERT_EQ(voice->phase(), VoicePhase::locked);
    speak(0.9, 300);
    speak(0.1, 5000);
    EXPECT_EQ(voice->phase(), VoicePhase::locked) << "300 ms of speech is not enough";
    EXPECT_EQ(voice->speechMs(), 300);
    speak(0.35, 100);  // the threshold itself counts as speech
    EXPECT_EQ(voice->speechMs(), 400);
    EXPECT_EQ(voice->silenceMs(), 0);
    // NaN has to count as silence and show as level 0, otherwise a bad reading could keep a locked
    // take open.
    speak(std::numeric_limits<double>::quiet_NaN(), 1900);
    EXPECT_EQ(voice->phase(), VoicePhase::locked);
    EXPECT_EQ(voice->silenceMs(), 1900);
    EXPECT_EQ(voice->level(), 0);
    speak(0.1, 100);
    EXPECT_EQ(voice->phase(), VoicePhase::idle);
    EXPECT_EQ(events, (Events{E::started, E::locked, E::sent}));
    EXPECT_EQ(time.pendingTimers(), 0) << "no tick after the take";
}

TEST_F(VoiceTakeTest, TicksCountAHundredMillisecondsWhateverTheRecorderSays) {
    press(0);
    recorder->elapsedOverride = 12'345;
    // Taken after the press, so that only the notifications of the five ticks are counted.
    const int before = notified;
    speak(0.8, 500);
    EXPECT_EQ(voice->speechMs(), 500);
    EXPECT_EQ(voice->elapsedMs(), 12'345);
    EXPECT_EQ(voice->level(), 0.8);
    EXPECT_EQ(notified - before, 5) << "every tick notifies";
    speak(0.1, 6000);
    EXPECT_EQ(voice->phase(), VoicePhase::holding) << "silence does not end a held take";
}

TEST_F(VoiceTakeTest, EveryTakeEndsAtThirtySeconds) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "held");
        SetUp();
        if (locked) {
            core::spawn(voice->toggle());
        } else {
            press(0);
        }
        // Constant speech keeps the locked take from ending on silence first, so in both cases
        // only the length limit can end it, at 29,900 + 100 ms.
        speak(0.9, 29'900);
        EXPECT_NE(voice->phase(), VoicePhase::idle);
        speak(0.9, 100);
        EXPECT_EQ(voice->phase(), VoicePhase::idle);
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(events.back(), E::sent);
        // The finger still down comes up later: nothing is sent again or restarted.
        voice->pressUp(us(31'000));
        EXPECT_EQ(takes.size(), 1u);
        EXPECT_EQ(recorder->startCalls, 1);
    }
}

TEST_F(VoiceTakeTest, AQuickTapBeforeThePermissionAnswerStartsALockedTake) {
    // Without an auto answer the permission check stays open, which lets the finger come up while
    // the start is still waiting.
    recorder->autoPermission.reset();
    press(0);
    EXPECT_TRUE(voice->starting());
    // Held for 120 ms, under the 250 ms limit, so the release is remembered as a tap and becomes a
    // lock once recording starts. The 600 ms press further down is over the limit and is dropped.
    voice->pressUp(us(120));
    recorder->permissions[0].resolve(MicPermission::granted);
    EXPECT_EQ(voice->phase(), VoicePhase::locked);
    EXPECT_EQ(events, (Events{E::started, E::locked}));
    EXPECT_FALSE(voice->starting());

    // A long press that ends before the answer records nothing.
    SetUp();
    // SetUp made a new recorder with its default answers, so this has to be emptied again.
    recorder->autoPermission.reset();
    press(0);
    voice->pressUp(us(600));
    recorder->permissions[0].resolve(MicPermission::granted);
    EXPECT_EQ(voice->phase(), VoicePhase::idle);
    EXPECT_EQ(recorder->startCalls, 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(VoiceTakeTest, AQuickTapWhileTheRecorderStartsAlsoLocks) {
    // Here the permission is answered at once and the recorder's own start is what stays open.
    recorder->autoStart.reset();
    press(0);
    voice->pressUp(us(100));
    press(200);  // a second press while the first attempt still runs starts nothing
    EXPECT_EQ(recorder->startCalls, 1);
    recorder->starts[0].resolve(true);
    EXPECT_EQ(voice->phase(), VoicePhase::locked);
}

TEST_F(VoiceTakeTest, ThePressDuringWhichPermissionIsGrantedRecordsNothing) {
    // A denied first check leads to the explainer, which agrees at once, and then to the system
    // prompt, which stays open until the test answers it.
    recorder->known = MicPermission::denied;
    recorder->autoRequest.reset();
    needsExplainer = true;
    press(0);
    ASSERT_EQ(explainers.size(), 1u);
    ASSERT_EQ(recorder->requests.size(), 1u);
    voice->pressUp(us(3000));  // the finger comes up while the prompt is shown
    recorder->answerRequest(recorder->requests[0], MicPermission::granted);
    EXPECT_EQ(voice->phase(), VoicePhase::idle);
    EXPECT_EQ(recorder->startCalls, 0);
    EXPECT_EQ(voice->permission(), MicPermission::granted);

    needsExplainer = false;
    press(5000);
    EXPECT_EQ(voice->phase(), VoicePhase::holding);
    EXPECT_EQ(recorder->requests.size(), 1u) << "no second prompt";
}

// Each case stops at a different step. Declining the explainer means the prompt is never
// requested, a refused prompt calls onBlocked once, and an unavailable recorder marks the recorder
// unusable without calling onBlocked.
TEST_F(VoiceTakeTest, RefusalsExplainerAndMissingRecorder) {
    const struct {
        const char* name;
        bool explainerAgrees;
        std::optional<MicPermission> answer;  // none: never asked
        int blocked;
        bool usable;
    } cases[] = {
        {"explainer declined", false, std::nullopt, 0, true},
        {"prompt refused", true, MicPermission::denied, 1, true},
        {"no recorder after all", true, MicPermission::unavailable, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        recorder->known = MicPermission::denied;
        needsExplainer = true;
        autoExplain = c.explainerAgrees;
        if (c.answer) {
            recorder->autoRequest = *c.answer;
        }
        core::spawn(voice->toggle());
        EXPECT_EQ(recorder->requests.size(), c.answer ? 1u : 0u);
        EXPECT_EQ(blocked, c.blocked);
        EXPECT_EQ(voice->phase(), VoicePhase::idle);
        EXPECT_EQ(recorder->startCalls, 0);
        EXPECT_EQ(voice->recorderUsable(), c.usable);
        EXPECT_FALSE(voice->starting());
        EXPECT_TRUE(events.empty());
    }

    // The first check already says there is nothing to record with.
    SetUp();
    recorder->known = MicPermission::unavailable;
    core::spawn(voice->probe());
    EXPECT_FALSE(voice->micUsable());
    press(0);
    EXPECT_EQ(recorder->startCalls, 0);

    // Offline: nothing starts and nothing is asked.
    SetUp();
    online = false;
    press(0);
    core::spawn(voice->toggle());
    // Being offline stops the attempt before even the permission check, and micUsable() is false
    // although the recorder itself was never found missing.
    EXPECT_TRUE(recorder->permissions.empty());
    EXPECT_FALSE(voice->micUsable());
}

TEST_F(VoiceTakeTest, DisposingDuringThePromptStartsAndTellsNothing) {
    recorder->known = MicPermission::denied;
    recorder->autoRequest.reset();
    core::spawn(voice->toggle());
    ASSERT_EQ(recorder->requests.size(), 1u);
    // Read before dispose(), so neither disposing nor the late grant may notify.
    const int before = notified;
    voice->dispose();
    recorder->answerRequest(recorder->requests[0], MicPermission::granted);
    EXPECT_EQ(recorder->startCalls, 0);
    EXPECT_EQ(notified, before);
    EXPECT_TRUE(events.empty());
}

TEST_F(VoiceTakeTest, DisposingWhileTheRecorderStartsCancelsIt) {
    recorder->autoStart.reset();
    core::spawn(voice->toggle());
    voice->dispose();
    // The start succeeds only after the controller is disposed; the one cancel keeps the recorder
    // from running on with no owner, and no started event is reported.
    recorder->starts[0].resolve(true);
    EXPECT_EQ(recorder->cancelCalls, 1);
    EXPECT_FALSE(voice->recording());
    EXPECT_TRUE(events.empty());
}

TEST_F(VoiceTakeTest, DiscardAndKeyActivations) {
    core::spawn(voice->toggle());
    core::spawn(voice->discard());
    EXPECT_EQ(events, (Events{E::started, E::locked, E::cancelled}));
    EXPECT_EQ(recorder->cancelCalls, 1);

    press(1000);
    core::spawn(voice->toggle());  // a click on a held take locks it
    EXPECT_EQ(voice->phase(), VoicePhase::locked);
    // Four seconds after the press this release would send a held take; the lock made by the
    // toggle is what keeps it open until the next toggle.
    voice->pressUp(us(5000));  // the touch ending does not end a locked take
    EXPECT_EQ(voice->phase(), VoicePhase::locked);
    core::spawn(voice->toggle());
    EXPECT_EQ(events.back(), E::sent);
    core::spawn(voice->discard());
    EXPECT_EQ(events.back(), E::sent) << "nothing left to discard";
}

// Seconds left round up and the clock rounds down: at 29,999 ms the 1 ms remaining still shows as
// 1, while the clock reads 0:29. The countdown stays within 0 to 30, so -500 gives 30 and 45,000
// gives 0, but the clock runs on past the limit, with minutes unpadded.
TEST(VoiceClockTest, SecondsLeftAndTheClockText) {
    const struct {
        qint64 elapsedMs;
        int secondsLeft;
        const char* clock;
    } cases[] = {
        {0, 30, "0:00"},     {7'000, 23, "0:07"}, {25'000, 5, "0:25"},   {25'001, 5, "0:25"},
        {29'001, 1, "0:29"}, {29'999, 1, "0:29"}, {30'000, 0, "0:30"},   {45'000, 0, "0:45"},
        {65'432, 0, "1:05"}, {-500, 30, "0:00"},  {600'000, 0, "10:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsedMs);
        EXPECT_EQ(voiceSecondsLeft(c.elapsedMs), c.secondsLeft);
        EXPECT_EQ(voiceClock(c.elapsedMs), c.clock);
    }
}

}  // namespace
}  // namespace tobrix::assistant
