/*
 * Keeps one entry per token and tells listeners when its outcome changes. Both outcome() and
 * invalidate() go through start(), which resets the entry to loading, stamps it with a new
 * generation and spawns fetch(). A failure is stored like an answer, so it stays until
 * invalidate().
 */
#include "features/invite/public/invite_previews.h"

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"

namespace tobrix::invite {

const platform::Provider<InvitePreviews> invitePreviewsProvider(QStringLiteral("invitePreviewProvider"),
                                                                [](platform::ProviderContainer& container) {
                                                                    return std::make_shared<InvitePreviews>(
                                                                        *container.read(data::apiProvider));
                                                                });

PreviewOutcome InvitePreviews::outcome(const QString& token) {
    if (!entries_.contains(token)) {
        start(token);
    }
    return entries_.value(token).outcome;
}

void InvitePreviews::invalidate(const QString& token) {
    start(token);
    changes_.notify(token);
}

void InvitePreviews::start(const QString& token) {
    Entry& entry = entries_[token];
    entry.outcome = PreviewOutcome{};
    entry.generation = ++generation_;
    core::spawn(fetch(token, entry.generation), QStringLiteral("invitation preview"));
}

QCoro::Task<> InvitePreviews::fetch(QString token, qint64 generation) {
    const core::LifetimeGuard::Token alive = guard_.token();
    PreviewOutcome outcome;
    try {
        auto call = api_.invitePreview(token);
        outcome.preview = co_await std::move(call);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    // The object may be destroyed during the await, so this check must come before any member is
    // touched.
    if (!alive.isAlive()) {
        co_return;
    }
    const auto it = entries_.find(token);
    // If invalidate() raises the entry from generation 1 to 2 mid-fetch, the late result of 1 is
    // dropped here.
    if (it == entries_.end() || it->generation != generation) {
        co_return;
    }
    it->outcome = std::move(outcome);
    changes_.notify(token);
}

}  // namespace tobrix::invite
