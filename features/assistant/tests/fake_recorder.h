/*
 * Replaces the platform recorder in chat tests. Each permission, request or start call appends a
 * Pending to its list and returns that entry's answer, resolved on the spot if the matching auto
 * field is set and otherwise left to the test. start and stop also set and clear a start time on
 * the virtual clock, from which level and elapsed time follow. The clock is held by reference and
 * must outlive the recorder.
 */
#pragma once

// A voice recorder on the virtual timeline whose answers come at once or when the test gives them.

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <vector>

#include "features/assistant/tests/chat_fakes.h"
#include "platform/voice/voice_recorder.h"
#include "testing/virtual_time.h"

namespace tobrix::assistant::testsupport {

using platform::MicPermission;

class FakeRecorder final : public platform::VoiceRecorder {
  public:
    explicit FakeRecorder(test::VirtualTime& time) : time_(time) {}

    // Answers given at once; none: the test answers the pending call.
    std::optional<bool> autoPermission = true;
    std::optional<MicPermission> autoRequest = MicPermission::granted;
    std::optional<bool> autoStart = true;
    MicPermission known = MicPermission::granted;
    // Another call may reallocate the list, so index into it again instead of keeping a reference
    // to an entry.
    std::vector<Pending<MicPermission>> permissions, requests;
    std::vector<Pending<bool>> starts;
    // The clip stop() gives: its length, none for no clip.
    std::optional<qint64> clipMs = 1000;
    double currentLevel = 0;
    std::optional<qint64> elapsedOverride;
    int startCalls = 0, stopCalls = 0, cancelCalls = 0;
    QStringList clips;

    bool available() const override { return true; }
    QCoro::Task<MicPermission> permission() override {
        permissions.emplace_back();
        if (autoPermission) {
            permissions.back().resolve(known);
        }
        return permissions.back().answer();
    }
    QCoro::Task<MicPermission> request() override {
        requests.emplace_back();
        if (autoRequest) {
            answerRequest(requests.back(), *autoRequest);
        }
        return requests.back().answer();
    }
    // Also updates known, so a later permission() agrees with the answer given here.
    void answerRequest(Pending<MicPermission>& pending, MicPermission answer) {
        known = answer;
        pending.resolve(answer);
    }
    QCoro::Task<bool> start() override {
        ++startCalls;
        // Counting begins with the call, not with its answer.
        startedAt_ = time_.nowMs();
        starts.emplace_back();
        if (autoStart) {
            starts.back().resolve(*autoStart);
        }
        return starts.back().answer();
    }
    QCoro::Task<std::optional<platform::VoiceTake>> stop() override {
        ++stopCalls;
        startedAt_.reset();
        if (!clipMs) {
            return core::ready(std::optional<platform::VoiceTake>());
        }
        // The call count keeps paths distinct, and a real file is written so it can be opened. The
        // directory goes away with the recorder.
        const QString path = dir_.filePath(QStringLiteral("voice-%1.m4a").arg(stopCalls));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("m4a");
        }
        clips.append(path);
        return core::ready(
            std::optional<platform::VoiceTake>(platform::VoiceTake{path, *clipMs, platform::kVoiceMime}));
    }
    QCoro::Task<> cancel() override {
        ++cancelCalls;
        startedAt_.reset();
        return core::ready();
    }
    double level() const override { return startedAt_ ? currentLevel : 0; }
    qint64 elapsedMs() const override {
        // Started at 1000 with the clock at 1500 this gives 500; the override applies only while a
        // take runs.
        return startedAt_ ? elapsedOverride.value_or(time_.nowMs() - *startedAt_) : 0;
    }
    void dispose() override {}

  private:
    test::VirtualTime& time_;
    std::optional<qint64> startedAt_;
    QTemporaryDir dir_;
};

}  // namespace tobrix::assistant::testsupport
