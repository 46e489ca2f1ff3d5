/*
 * Keeps the two get-started flags, dismissed and invited, for the signed-in user. Each flag is
 * stored as a list of user ids under its own preferences key, so several accounts on one device do
 * not disturb each other. The controller reads both lists at the start and again when the user
 * changes; a change made by the user goes into the state first and is then written out.
 */
#include "features/dashboard/public/get_started.h"

#include <QStringList>

#include "api/src/session_source.h"
#include "features/auth/public/session_source.h"
#include "platform/preferences/preferences_store.h"

namespace tobrix::dashboard {

namespace {

// Without a signed-in user the id is empty, and the lists are then searched for that empty id.
QString signedInId(const api::SessionState& session) {
    return session.user ? session.user->id() : QString();
}

bool listHolds(const platform::PreferencesStore& prefs, const char* key, const QString& id) {
    return prefs.getStringList(QString::fromLatin1(key)).value_or(QStringList()).contains(id);
}

}  // namespace

GetStartedController::GetStartedController(std::shared_ptr<platform::PreferencesStore> prefs,
                                           std::shared_ptr<const api::SessionSource> session)
    : prefs_(std::move(prefs)), session_(std::move(session)) {
    if (session_) {
        userId_ = signedInId(session_->current());
        sessionWatch_ = session_->sessionChanges(&context_, [this](const api::SessionState& state) {
            // Session changes that keep the same user are ignored. Rereading on each of them would
            // bring back the stored flags and undo a change whose write had failed.
            const QString id = signedInId(state);
            if (id != userId_) {
                userId_ = id;
                recompute();
            }
        });
    }
    // Must follow the lines that set userId_, since the lists are searched for that id.
    recompute();
}

GetStartedController::~GetStartedController() = default;

QString GetStartedController::suffix() const {
    return session_ ? signedInId(session_->current()) : QString();
}

void GetStartedController::recompute() {
    state_.set(GetStartedState{listHolds(*prefs_, kGetStartedDismissedKey, userId_),
                               listHolds(*prefs_, kGetStartedInvitedKey, userId_)});
}

QCoro::Task<> GetStartedController::dismiss() {
    // The state changes before the write, so listeners react at once and do not wait for storage.
    // The other flag is carried over unchanged.
    state_.set(GetStartedState{true, state().invited});
    return set(QString::fromLatin1(kGetStartedDismissedKey), true);
}

QCoro::Task<> GetStartedController::reopen() {
    state_.set(GetStartedState{false, state().invited});
    return set(QString::fromLatin1(kGetStartedDismissedKey), false);
}

QCoro::Task<> GetStartedController::markInvited() {
    // A repeated invite neither notifies listeners nor writes again.
    if (state().invited) {
        co_return;
    }
    state_.set(GetStartedState{state().dismissed, true});
    auto writing = set(QString::fromLatin1(kGetStartedInvitedKey), true);
    co_await std::move(writing);
}

QCoro::Task<> GetStartedController::set(QString key, bool add) {
    const QString id = suffix();
    // Copies the stored list without its duplicates and leaves other users' ids in place: with a,
    // b, a stored, adding c writes a, b, c, and removing a writes b.
    QStringList entries;
    for (const QString& entry : prefs_->getStringList(key).value_or(QStringList())) {
        if (!entries.contains(entry)) {
            entries.append(entry);
        }
    }
    if (add) {
        if (!entries.contains(id)) {
            entries.append(id);
        }
    } else {
        entries.removeAll(id);
    }
    try {
        auto writing = prefs_->setStringList(key, entries);
        // Only a failed preferences write is absorbed here; any other exception passes on to
        // whoever awaits the task.
        co_await std::move(writing);
    } catch (const platform::PreferencesWriteError&) {
        // The change stays for this run; the stored list returns the next time the state is read.
    }
}

const platform::Provider<GetStartedController> getStartedProvider(
    QStringLiteral("getStartedProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<GetStartedController>(container.read(platform::sharedPreferencesProvider),
                                                      auth::sessionSourceOf(container));
    });

}  // namespace tobrix::dashboard
