/*
 * Stands in for the updater in tests: the test pushes a state in, code under test reads it through
 * the same watched object, and its requests come back as plain counters. Neither a check nor an
 * install changes the state.
 */
#pragma once

#include "platform/updater/update_service.h"

namespace tobrix::update::test {

// An updater whose state the test sets; it counts what the views ask of it.
class FakeUpdater final : public updater::Updater {
  public:
    const platform::Watched<updater::UpdateState>& state() const override { return state_; }
    // Silent and user checks are counted apart, so a test can tell which kind was asked for.
    QCoro::Task<> check(bool silent) override {
        (silent ? silentChecks : userChecks) += 1;
        co_return;
    }
    QCoro::Task<> install() override {
        ++installs;
        co_return;
    }
    void onResumed() override {}

    void set(updater::UpdateState s) { state_.set(std::move(s)); }

    int userChecks = 0;
    int silentChecks = 0;
    int installs = 0;

  private:
    platform::Watched<updater::UpdateState> state_;
};

// Fields not set here keep their defaults, so callers add an issue, progress or the required flag
// themselves.
inline updater::UpdateState offer(updater::UpdatePhase phase = updater::UpdatePhase::available) {
    updater::UpdateState s;
    s.phase = phase;
    s.currentVersion = QStringLiteral("1.4.0");
    s.latestVersion = QStringLiteral("1.5.0");
    s.releaseNotes = {{QStringLiteral("en"), QStringLiteral("Faster sync and a new receipts screen.")},
                      {QStringLiteral("ar"), QStringLiteral("مزامنة أسرع وشاشة إيصالات جديدة.")}};
    return s;
}

}  // namespace tobrix::update::test
