/*
 * Turns online flips, returns to the foreground and session changes into work for the query cache
 * and the outbox. start subscribes to the monitor and the session; resync serves the first two
 * triggers, while onSession compares each session state with the one before it, kept in
 * lastSession_. Since the spawned tasks are not awaited, steps that depend on each other, such as
 * settling ownerless rows before a replay, run inside one coroutine.
 */
#include "data/src/sync/sync_coordinator.h"

#include "core/src/util/async.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "data/src/query/query_client.h"

namespace tobrix::data {

namespace {

using api::SessionState;
using api::SessionStatus;

std::optional<QString> userIdOf(const SessionState& state) {
    if (!state.user) {
        return std::nullopt;
    }
    return state.user->id();
}

// Adopts or drops the rows without owner, then replays; an outbox gone meanwhile (the app closed
// while the database answered) is left alone.
QCoro::Task<> settleOwnerless(Outbox* outbox, std::optional<QString> adoptFor, bool drop) {
    // Taken before the first wait. After a wait the outbox may be gone, so the token is asked
    // before the pointer is used again.
    const core::LifetimeGuard::Token alive = outbox->lifetime();
    if (adoptFor) {
        co_await outbox->adoptUnowned(*adoptFor);
        if (!alive.isAlive()) {
            co_return;
        }
    }
    if (drop) {
        co_await outbox->dropUnowned();
        if (!alive.isAlive()) {
            co_return;
        }
    }
    // Last, so that rows are adopted or dropped before they are sent; it also runs when neither
    // was asked for.
    co_await outbox->replay();
}

}  // namespace

SyncCoordinator::SyncCoordinator(OnlineMonitor& monitor, api::SessionSource& session, Outbox& outbox,
                                 QueryClient& cache)
    : monitor_(monitor), session_(session), outbox_(outbox), cache_(cache) {}

SyncCoordinator::~SyncCoordinator() {
    dispose();
}

void SyncCoordinator::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // The monitor announces flips only: every true comes after a false.
    onlineSubscription_ = monitor_.onlineChanges(&context_, [this](bool online) {
        if (online) {
            resync();
        }
    });
    sessionSubscription_ = session_.sessionValue(&context_, [this](const SessionState& next) {
        // Empty at the first state, which therefore counts as neither a former sign-in nor a
        // former guest.
        const std::optional<SessionState> previous = lastSession_;
        lastSession_ = next;
        onSession(previous, next);
    });
}

void SyncCoordinator::dispose() {
    onlineSubscription_.reset();
    sessionSubscription_.reset();
}

void SyncCoordinator::onResumed() {
    if (session_.current().status == SessionStatus::authed) {
        resync();
    }
}

void SyncCoordinator::resync() {
    core::spawn(cache_.refetchActive(), QStringLiteral("refetch after reconnection"));
    // Only the replay needs a signed-in user; after an online flip the queries are refetched for
    // guests as well.
    if (session_.current().status == SessionStatus::authed) {
        core::spawn(outbox_.replay(), QStringLiteral("outbox replay after reconnection"));
    }
}

void SyncCoordinator::onSession(const std::optional<SessionState>& previous, const SessionState& next) {
    if (next.status == SessionStatus::guest) {
        core::spawn(
            core::ignoringFailure(outbox_.dropUnowned(), "the next sign-out or sign-in drops them again"));
        return;
    }
    if (next.status != SessionStatus::authed) {
        return;
    }
    const bool wasAuthed = previous && previous->status == SessionStatus::authed;
    const std::optional<QString> previousUser = previous ? userIdOf(*previous) : std::nullopt;
    const std::optional<QString> nextUser = userIdOf(next);
    if (wasAuthed && previousUser == nextUser && previous->impersonating == next.impersonating) {
        return;  // a profile update: nothing changed for the local store
    }
    // A session restored without its user learns who it is: rows queued meanwhile are theirs.
    const bool adopt =
        wasAuthed && !previousUser && nextUser && !previous->impersonating && !next.impersonating;
    // Excludes adopt, which needs a signed-in state before: rows left from a guest session are
    // dropped, not given to the new user.
    const bool drop = previous && previous->status == SessionStatus::guest;
    // Going from user u1 to u2, or into an impersonation, refetches; a sign-in from guest, or
    // learning the user of a restored session, does not.
    const bool refetch = wasAuthed && previousUser.has_value();

    core::spawn(core::ignoringFailure(settleOwnerless(&outbox_, adopt ? nextUser : std::nullopt, drop),
                                      "the rows stay queued and the next replay sends them"));
    if (refetch) {
        core::spawn(core::ignoringFailure(cache_.refetchActive(), "each query keeps its own failure"));
    }
}

}  // namespace tobrix::data
