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

QCoro::Task<> ignoringFailure(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// Adopts or drops the rows without owner, then replays; a failure anywhere is ignored.
QCoro::Task<> settleOwnerless(Outbox* outbox, std::optional<QString> adoptFor, bool drop) {
    try {
        if (adoptFor) {
            co_await outbox->adoptUnowned(*adoptFor);
        }
        if (drop) {
            co_await outbox->dropUnowned();
        }
        co_await outbox->replay();
    } catch (...) {
    }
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
    context_ = std::make_unique<QObject>();
    // The monitor announces flips only: every true comes after a false.
    QObject::connect(&monitor_, &OnlineMonitor::changes, context_.get(), [this](bool online) {
        if (online) {
            resync();
        }
    });
    sessionListener_ = session_.listen([this](const SessionState& next) {
        const std::optional<SessionState> previous = lastSession_;
        lastSession_ = next;
        onSession(previous, next);
    });
}

void SyncCoordinator::dispose() {
    context_.reset();
    if (sessionListener_) {
        session_.unlisten(*sessionListener_);
        sessionListener_.reset();
    }
}

void SyncCoordinator::onResumed() {
    if (session_.current().status == SessionStatus::authed) {
        resync();
    }
}

void SyncCoordinator::resync() {
    core::spawn(cache_.refetchActive(), QStringLiteral("refetch after reconnection"));
    if (session_.current().status == SessionStatus::authed) {
        core::spawn(outbox_.replay(), QStringLiteral("outbox replay after reconnection"));
    }
}

void SyncCoordinator::onSession(const std::optional<SessionState>& previous, const SessionState& next) {
    if (next.status == SessionStatus::guest) {
        core::spawn(ignoringFailure(outbox_.dropUnowned()));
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
    const bool drop = previous && previous->status == SessionStatus::guest;
    const bool refetch = wasAuthed && previousUser.has_value();

    core::spawn(settleOwnerless(&outbox_, adopt ? nextUser : std::nullopt, drop));
    if (refetch) {
        core::spawn(ignoringFailure(cache_.refetchActive()));
    }
}

}  // namespace tobrix::data
