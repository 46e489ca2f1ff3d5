/*
 * Checks the voice recorder's rules without a microphone or real waiting, and the decibel
 * arithmetic beside it. The fixture builds a recorder around a fake recording system, a temporary
 * folder and a virtual clock that also hands out the timers. A test sets the shared script, drives
 * the recorder through its coroutines and moves time by hand; the fake reads the script at each
 * call and notes what it was asked. The fake writes small real files, because the recorder looks
 * on disk when it settles a take's path or removes a cancelled one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "core/src/util/async.h"
#include "platform/voice/qt_voice_backend.h"
#include "platform/voice/voice_recorder.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using platform::DeviceVoiceRecorder;
using platform::MicPermission;
using platform::VoiceTake;

namespace {

TEST(LevelFromDbTest, MinusFiftyToZeroDecibelsMapOntoZeroToOne) {
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, double>> cases = {
        {-80, 0}, {-50, 0},          {-25, 0.5},     {-10, 0.8},    {0, 1},
        {6, 1},   {std::nan(""), 0}, {-infinity, 0}, {infinity, 0},
    };
    for (const auto& [db, level] : cases) {
        EXPECT_DOUBLE_EQ(platform::levelFromDb(db), level) << db;
    }
}

// Puts the low byte first, the order rmsDbOf expects, whatever the byte order of the machine:
// -32768 becomes 0x00 0x80.
QByteArray samples(const std::vector<qint16>& values) {
    QByteArray bytes;
    for (const qint16 v : values) {
        bytes.append(char(v & 0xFF));
        bytes.append(char((v >> 8) & 0xFF));
    }
    return bytes;
}

TEST(RmsDbTest, TheLevelOfSixteenBitSamples) {
    EXPECT_EQ(platform::rmsDbOf(QByteArray()), std::nullopt);
    EXPECT_EQ(platform::rmsDbOf(QByteArray(1, 'x')), std::nullopt);  // half a sample
    EXPECT_EQ(*platform::rmsDbOf(samples({0, 0, 0})), -std::numeric_limits<double>::infinity());
    EXPECT_NEAR(*platform::rmsDbOf(samples({-32768, -32768})), 0, 0.01);
    // Half of full scale is 20 * log10(16384 / 32768) = -6.02 dB. The signs alternate so that a
    // plain mean, which would be 0 here, cannot pass for a root mean square.
    EXPECT_NEAR(*platform::rmsDbOf(samples({16384, -16384, 16384, -16384})), -6.02, 0.01);
    EXPECT_NEAR(*platform::rmsDbOf(samples({328, -328})), -40, 0.05);
}

// A recording system that does what the test says, when the test says so.
class FakeBackend final : public platform::VoiceBackend {
  public:
    // Owned by the fixture and held by reference in the fake, so a test can change the answers in
    // the middle of a take and still read the notes after the backend is destroyed.
    struct Script {
        // May throw instead of answering, which is how a test plays a missing input or a missing
        // recorder.
        std::function<bool()> permission = [] { return true; };
        std::function<void()> startFailure;                      // throws when set
        std::optional<QString> suffix = QStringLiteral(".mp4");  // what the system adds to the name
        bool stopAnswersNone = false;
        bool stopThrows = false;
        bool holdStop = false;  // stop waits for `release`
        std::optional<double> amplitude;
        bool amplitudeThrows = false;
        QStringList calls;
        // Holds the paths as asked for, without the suffix, and only of starts that succeeded;
        // `calls` also notes the failed ones.
        QStringList started;
        core::Wakeup release;
        // Backends now in existence: the constructor adds one and the destructor takes it away, so
        // a test can see when the recorder lets go of its backend.
        int alive = 0;
    };

    explicit FakeBackend(Script& script) : script_(script) { ++script_.alive; }
    ~FakeBackend() override { --script_.alive; }

    QCoro::Task<bool> hasPermission(bool ask) override {
        script_.calls.append(ask ? "request" : "permission");
        co_return script_.permission();
    }
    QCoro::Task<> start(QString path, platform::RecordingSettings settings) override {
        script_.calls.append("start");
        EXPECT_EQ(settings.bitRate, 64000);
        EXPECT_EQ(settings.sampleRate, 44100);
        EXPECT_EQ(settings.channels, 1);
        // Fails before anything is written or remembered, so a failed start leaves no file and a
        // later stop has no path to give.
        if (script_.startFailure) {
            script_.startFailure();
        }
        writing_ = path + script_.suffix.value_or(QString());
        QFile file(*writing_);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("take");
        script_.started.append(path);
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override {
        script_.calls.append("stop");
        // The call is noted before the wait, and the failure and the answer are decided after it,
        // from the script as it stands when `release` is notified.
        if (script_.holdStop) {
            co_await script_.release.wait();
        }
        if (script_.stopThrows) {
            throw std::runtime_error("encoder crashed");
        }
        // Handing the path out also clears it, so a second stop answers none.
        co_return script_.stopAnswersNone ? std::nullopt : std::exchange(writing_, std::nullopt);
    }
    // Names the file but leaves it on disk, so a file that is gone after a cancel was removed by
    // the recorder itself.
    QCoro::Task<std::optional<QString>> cancel() override {
        script_.calls.append("cancel");
        co_return std::exchange(writing_, std::nullopt);
    }
    std::optional<double> amplitudeDb() override {
        if (script_.amplitudeThrows) {
            throw std::runtime_error("no sample");
        }
        return script_.amplitude;
    }

  private:
    Script& script_;
    std::optional<QString> writing_;
};

class VoiceRecorderTest : public ::testing::Test {
  protected:
    // The recorder keeps references to the fixture's clock and its factory captures the fixture,
    // so it must not outlive the test body.
    std::unique_ptr<DeviceVoiceRecorder> recorder(std::function<void()> factoryFailure = {}) {
        return std::make_unique<DeviceVoiceRecorder>(
            [this, factoryFailure]() -> std::unique_ptr<platform::VoiceBackend> {
                // Counted before the failure is thrown, so `made_` tells attempts, not successes.
                ++made_;
                if (factoryFailure) {
                    factoryFailure();
                }
                return std::make_unique<FakeBackend>(script_);
            },
            folder_.path(), time_, time_);
    }

    QStringList filesInFolder() const { return QDir(folder_.path()).entryList(QDir::Files); }

    QTemporaryDir folder_;
    // Milliseconds; the recorder multiplies them by 1000 for the file name, hence
    // voice-1700000000123000.m4a.
    test::VirtualTime time_{1'700'000'000'123};
    FakeBackend::Script script_;
    int made_ = 0;
};

TEST_F(VoiceRecorderTest, ATakeRecordsIntoTheFolderWithItsDurationAndLevel) {
    auto voice = recorder();
    EXPECT_EQ(made_, 0);  // nothing is made before it is needed
    ASSERT_TRUE(test::runTask(voice->start()));
    ASSERT_EQ(script_.started.size(), 1);
    EXPECT_EQ(script_.started.first(), folder_.filePath("voice-1700000000123000.m4a"));
    EXPECT_EQ(voice->elapsedMs(), 0);
    EXPECT_EQ(voice->level(), 0);

    // One sample every 100 ms; a missing or failed sample leaves the level as it was.
    script_.amplitude = -25;
    time_.advance(99);
    EXPECT_EQ(voice->level(), 0);
    time_.advance(1);
    EXPECT_DOUBLE_EQ(voice->level(), 0.5);
    script_.amplitude = std::nullopt;
    time_.advance(100);
    EXPECT_DOUBLE_EQ(voice->level(), 0.5);
    script_.amplitudeThrows = true;
    time_.advance(100);
    EXPECT_DOUBLE_EQ(voice->level(), 0.5);
    script_.amplitudeThrows = false;
    script_.amplitude = -10;
    time_.advance(100);
    EXPECT_DOUBLE_EQ(voice->level(), 0.8);
    // The steps add up to the duration: 99 + 1 + 100 + 100 + 100 + 1150 = 1550 ms.
    time_.advance(1150);
    EXPECT_EQ(voice->elapsedMs(), 1550);

    const auto take = test::runTask(voice->stop());
    // The path the system answers wins over the one asked for, so the take carries the added .mp4.
    EXPECT_EQ(take, (VoiceTake{folder_.filePath("voice-1700000000123000.m4a.mp4"), 1550, "audio/m4a"}));
    EXPECT_EQ(voice->level(), 0);
    EXPECT_EQ(voice->elapsedMs(), 0);
    EXPECT_EQ(time_.pendingTimers(), 0);  // the level is no longer sampled
}

TEST_F(VoiceRecorderTest, LevelAndTimeDropToZeroAsSoonAsStopBegins) {
    auto voice = recorder();
    ASSERT_TRUE(test::runTask(voice->start()));
    script_.amplitude = 0;
    time_.advance(300);
    ASSERT_EQ(voice->level(), 1);
    script_.holdStop = true;
    std::optional<std::optional<VoiceTake>> take;
    // The recorder and the result go in as parameters, which are copied into the coroutine's
    // frame. Captures would live in the temporary lambda, which is gone while the coroutine still
    // waits.
    auto stopping = [](DeviceVoiceRecorder* r,
                       std::optional<std::optional<VoiceTake>>* out) -> QCoro::Task<> {
        *out = co_await r->stop();
    }(voice.get(), &take);
    EXPECT_FALSE(take.has_value());  // the system is still writing
    EXPECT_EQ(voice->level(), 0);
    EXPECT_EQ(voice->elapsedMs(), 0);
    time_.advance(500);
    EXPECT_EQ(voice->elapsedMs(), 0);
    script_.release.notify();
    ASSERT_TRUE(take.has_value());
    ASSERT_TRUE(take->has_value());
    // The duration is taken before the system is asked to stop, so the 500 ms spent waiting do not
    // count.
    EXPECT_EQ((*take)->durationMs, 300);
}

// The first stop comes before any backend exists and makes none. After the failed start a backend
// does exist, and it answers none. An ordinary error, unlike RecorderMissing, leaves the recorder
// available for another try.
TEST_F(VoiceRecorderTest, StopWithoutATakeGivesNone) {
    auto voice = recorder();
    EXPECT_EQ(test::runTask(voice->stop()), std::nullopt);
    EXPECT_EQ(voice->elapsedMs(), 0);

    // After a failed start.
    script_.startFailure = [] { throw std::runtime_error("device busy"); };
    EXPECT_FALSE(test::runTask(voice->start()));
    EXPECT_EQ(voice->elapsedMs(), 0);
    EXPECT_EQ(test::runTask(voice->stop()), std::nullopt);
    EXPECT_TRUE(voice->available());
}

TEST_F(VoiceRecorderTest, WithoutTheSystemsAnswerTheTakeIsTheFileAskedFor) {
    struct Case {
        QString label;
        std::optional<QString> suffix;
        bool stopThrows;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"file where it was asked", std::nullopt, false, true},
        {"file under another name", QStringLiteral(".mp4"), false, false},
        {"stop failed", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        script_.suffix = c.suffix;
        script_.stopAnswersNone = true;
        script_.stopThrows = c.stopThrows;
        auto voice = recorder();
        ASSERT_TRUE(test::runTask(voice->start()));
        // Besides giving the take a length, this moves the clock on, so each case gets its own
        // file name. The folder is shared, and at the same time the second case would find the
        // first one's file and wrongly keep a take.
        time_.advance(1000);
        const auto take = test::runTask(voice->stop());
        EXPECT_EQ(take.has_value(), c.kept) << c.label.toStdString();
        if (take) {
            EXPECT_EQ(take->path, script_.started.last());
        }
    }
}

TEST_F(VoiceRecorderTest, CancelRemovesTheTakesFile) {
    // With the suffix only the path the system answers names a file; without it both paths are the
    // same, and the second removal must cope with a file already gone.
    for (const std::optional<QString>& suffix : {std::optional<QString>(".mp4"), std::optional<QString>()}) {
        script_.suffix = suffix;
        auto voice = recorder();
        ASSERT_TRUE(test::runTask(voice->start()));
        time_.advance(2000);
        ASSERT_EQ(filesInFolder().size(), 1);
        test::runTask(voice->cancel());
        EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(',').toStdString();
        EXPECT_EQ(voice->elapsedMs(), 0);
        EXPECT_EQ(test::runTask(voice->stop()), std::nullopt);
    }
}

TEST_F(VoiceRecorderTest, ASecondStartBeginsANewFileAndLeavesTheFirst) {
    auto voice = recorder();
    ASSERT_TRUE(test::runTask(voice->start()));
    time_.advance(700);
    ASSERT_TRUE(test::runTask(voice->start()));
    EXPECT_EQ(voice->elapsedMs(), 0);
    time_.advance(200);
    const auto take = test::runTask(voice->stop());
    ASSERT_TRUE(take.has_value());
    EXPECT_EQ(take->durationMs, 200);
    // The name comes from the clock at the second start: 123 + 700 = 823 ms.
    EXPECT_EQ(take->path, folder_.filePath("voice-1700000000823000.m4a.mp4"));
    EXPECT_EQ(filesInFolder().size(), 2);
}

TEST_F(VoiceRecorderTest, PermissionAnswers) {
    struct Case {
        QString label;
        std::function<bool()> answer;
        MicPermission permission;
        bool availableAfter;
    };
    const std::vector<Case> cases = {
        {"granted", [] { return true; }, MicPermission::granted, true},
        {"denied", [] { return false; }, MicPermission::denied, true},
        {"no input", []() -> bool { throw std::runtime_error("no audio input"); }, MicPermission::unavailable,
         true},
        {"no recorder", []() -> bool { throw platform::RecorderMissing("no AAC"); },
         MicPermission::unavailable, false},
    };
    for (const Case& c : cases) {
        script_.permission = c.answer;
        script_.calls.clear();
        auto voice = recorder();
        EXPECT_EQ(test::runTask(voice->permission()), c.permission) << c.label.toStdString();
        EXPECT_EQ(voice->available(), c.availableAfter) << c.label.toStdString();
        // A fresh recorder is needed: after RecorderMissing the first one answers from memory, and
        // "request" would never reach the system.
        auto again = recorder();
        EXPECT_EQ(test::runTask(again->request()), c.permission) << c.label.toStdString();
        EXPECT_EQ(script_.calls, (QStringList{"permission", "request"})) << c.label.toStdString();
    }
}

TEST_F(VoiceRecorderTest, AMissingRecorderStaysMissing) {
    // The system cannot be made at all.
    auto voice = recorder([] { throw platform::RecorderMissing("no AAC"); });
    EXPECT_EQ(test::runTask(voice->request()), MicPermission::unavailable);
    EXPECT_FALSE(voice->available());
    EXPECT_EQ(made_, 1);
    EXPECT_FALSE(test::runTask(voice->start()));
    EXPECT_EQ(test::runTask(voice->permission()), MicPermission::unavailable);
    EXPECT_EQ(made_, 1);  // not asked again

    // The system proves missing at the start of a take.
    made_ = 0;
    script_.startFailure = [] { throw platform::RecorderMissing("encoder gone"); };
    auto other = recorder();
    EXPECT_FALSE(test::runTask(other->start()));
    EXPECT_FALSE(other->available());
    script_.calls.clear();
    EXPECT_FALSE(test::runTask(other->start()));
    // The refusal comes from the recorder's own memory, before the backend is touched.
    EXPECT_TRUE(script_.calls.isEmpty());
}

TEST_F(VoiceRecorderTest, DisposeEndsEverythingAndReleasesTheSystem) {
    auto voice = recorder();
    ASSERT_TRUE(test::runTask(voice->start()));
    EXPECT_EQ(script_.alive, 1);
    voice->dispose();
    // The backend goes within dispose itself, not only when the recorder is destroyed.
    EXPECT_EQ(script_.alive, 0);
    EXPECT_EQ(voice->elapsedMs(), 0);
    EXPECT_EQ(time_.pendingTimers(), 0);
    EXPECT_EQ(test::runTask(voice->stop()), std::nullopt);
    // Used again, it makes a new one.
    EXPECT_TRUE(test::runTask(voice->start()));
    EXPECT_EQ(script_.alive, 1);
}

}  // namespace
