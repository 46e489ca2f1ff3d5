#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <optional>

#include "api/src/session_source.h"
#include "platform/providers/watched.h"

namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::auth {

inline const QString kSetupDoneKey = QStringLiteral("tobrix.setupDone");
inline const QString kSetupRegisteredKey = QStringLiteral("tobrix.setupRegistered");
inline const QString kSetupUnsentKey = QStringLiteral("tobrix.setupUnsent");

// Which users, on this device, finished the first-run setup (or registered here while an
// invitation was parked), registered here without one, or still have to tell the service that
// their setup is done. Each list holds an id once, in the order added.
struct SetupMarks {
    QStringList done;
    QStringList registered;
    QStringList unsent;
    bool operator==(const SetupMarks&) const = default;
};

// Whether the session's user is held on the first-run setup: never without a signed-in user or
// while impersonating, nor when their setup is marked done here; a user the service said nothing
// about needs it when they registered here; otherwise when the service reports no onboarding.
bool needsSetup(const api::SessionState& state, const SetupMarks& marks);

// The marks, loaded from the preferences store when made and never cleared (a logout keeps them).
// Each change is published at once and then written; a failed write is swallowed and the change
// stays for the rest of the run.
class SetupMarksController {
  public:
    explicit SetupMarksController(platform::PreferencesStore& prefs);

    const platform::Watched<SetupMarks>& marks() const { return marks_; }

    QCoro::Task<> markRegistered(QString userId);
    // Adds the id to done and to unsent in one change.
    QCoro::Task<> markDone(QString userId);
    QCoro::Task<> markSent(QString userId);

  private:
    QCoro::Task<> write(QString key, QStringList ids);

    platform::PreferencesStore& prefs_;
    platform::Watched<SetupMarks> marks_;
};

// needsSetup kept current from the session and the marks.
class NeedsSetup {
  public:
    NeedsSetup(api::SessionSource& session, const SetupMarksController& marks);
    NeedsSetup(const NeedsSetup&) = delete;
    NeedsSetup& operator=(const NeedsSetup&) = delete;

    const platform::Watched<bool>& value() const { return value_; }

  private:
    void update();

    api::SessionSource& session_;
    const SetupMarksController& marks_;
    platform::Watched<bool> value_;
    QObject context_;
    platform::Subscription marksSubscription_;
    platform::Subscription sessionSubscription_;
};

}  // namespace tobrix::auth
