/*
 * Decides whether a user is held on the first-run setup, from the session and three stored lists
 * of user ids. Each mark copies the current lists, changes the copy, publishes it and only then
 * writes the changed lists to the store. NeedsSetup listens to both the session and the marks and
 * works the answer out again when either changes.
 */
#include "features/auth/src/state/setup_marks.h"

#include "platform/preferences/preferences_store.h"

namespace tobrix::auth {

bool needsSetup(const api::SessionState& state, const SetupMarks& marks) {
    if (state.status != api::SessionStatus::authed) {
        return false;
    }
    if (!state.user || state.impersonating) {
        return false;
    }
    const QString& id = state.user->id();
    // Checked before the service's answer, so a user just marked done is let through even while
    // the session still holds them without an onboarding date.
    if (marks.done.contains(id)) {
        return false;
    }
    if (!state.user->onboardedKnown()) {
        return marks.registered.contains(id);
    }
    return !state.user->onboardedAt().has_value();
}

SetupMarksController::SetupMarksController(platform::PreferencesStore& prefs) : prefs_(prefs) {
    SetupMarks loaded;
    loaded.done = prefs_.getStringList(kSetupDoneKey).value_or(QStringList());
    loaded.registered = prefs_.getStringList(kSetupRegisteredKey).value_or(QStringList());
    loaded.unsent = prefs_.getStringList(kSetupUnsentKey).value_or(QStringList());
    // Stored lists may hold repeats, which with() would not remove; the first of each is kept.
    for (QStringList* list : {&loaded.done, &loaded.registered, &loaded.unsent}) {
        list->removeDuplicates();
    }
    marks_.set(std::move(loaded));
}

QCoro::Task<> SetupMarksController::write(QString key, QStringList ids) {
    try {
        auto writing = prefs_.setStringList(std::move(key), std::move(ids));
        co_await std::move(writing);
    } catch (...) {
    }
}

namespace {
QStringList with(QStringList ids, const QString& id) {
    if (!ids.contains(id)) {
        ids.append(id);
    }
    return ids;
}
}  // namespace

QCoro::Task<> SetupMarksController::markRegistered(QString userId) {
    SetupMarks next = marks_.value();
    next.registered = with(next.registered, userId);
    marks_.set(next);
    co_await write(kSetupRegisteredKey, next.registered);
}

QCoro::Task<> SetupMarksController::markDone(QString userId) {
    SetupMarks next = marks_.value();
    next.done = with(next.done, userId);
    next.unsent = with(next.unsent, userId);
    // One publication for both lists, so no watcher sees the id in done before it is in unsent. As
    // write() swallows failures, the second list is written even when the first write fails.
    marks_.set(next);
    co_await write(kSetupDoneKey, next.done);
    co_await write(kSetupUnsentKey, next.unsent);
}

QCoro::Task<> SetupMarksController::markSent(QString userId) {
    SetupMarks next = marks_.value();
    next.unsent.removeAll(userId);
    marks_.set(next);
    co_await write(kSetupUnsentKey, next.unsent);
}

NeedsSetup::NeedsSetup(api::SessionSource& session, const SetupMarksController& marks)
    : session_(session), marks_(marks) {
    // The callbacks capture this, which is why the class cannot be copied.
    marksSubscription_ = marks_.marks().changes(&context_, [this](const SetupMarks&) { update(); });
    // Delivers the current state at once.
    sessionSubscription_ = session_.sessionValue(&context_, [this](const api::SessionState&) { update(); });
}

void NeedsSetup::update() {
    // Reads both sources afresh, so it does not matter which one changed.
    value_.set(needsSetup(session_.current(), marks_.marks().value()));
}

}  // namespace tobrix::auth
