/*
 * Turns what is known about a comment thread (loaded comments, outbox rows, connection, running
 * deletes) into a plain value a widget can draw. The function holds no state and touches no
 * widget, so equal inputs with a valid time give equal results, which the caller can compare.
 * Cases with nothing to list return early as a notice, a placeholder or the empty text. Otherwise
 * loaded comments come first and queued ones follow.
 */
#include "features/entry/src/state/comment_thread_state.h"

#include "core/src/time/dates.h"
#include "core/src/util/clock.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::entry {

namespace {

// "Now" for the relative times: the build's one instant.
class FixedNow final : public core::Clock {
  public:
    explicit FixedNow(const QDateTime& now) : ms_(now.toMSecsSinceEpoch()) {}
    qint64 nowMs() const override { return ms_; }

  private:
    qint64 ms_;
};

}  // namespace

bool canSendComment(const QString& text) {
    return !text.trimmed().isEmpty();
}

CommentThreadState commentThreadState(const CommentThreadInputs& inputs, const l10n::Strings& s) {
    CommentThreadState state;
    const bool hasData = inputs.comments && inputs.comments->hasData && inputs.comments->data;
    const QList<api::TxComment> loaded = hasData ? *inputs.comments->data : QList<api::TxComment>();
    // An empty list sets no badge, and queued comments are not counted: 3 loaded and 2 queued give
    // a badge of 3 above five bubbles.
    if (hasData && !loaded.isEmpty()) {
        state.badge = static_cast<int>(loaded.size());
    }
    const bool failed = inputs.comments && inputs.comments->status == data::QueryStatus::error;
    // Reached only with nothing to show. A failed refetch that still has data, or a queued
    // comment, skips this and shows bubbles. When offline and failed at once, the offline text
    // wins.
    if (!hasData && inputs.queued.isEmpty()) {
        if (!inputs.online || failed) {
            state.body = CommentBody::notice;
            state.noticeOffline = !inputs.online;
            state.noticeText = inputs.online ? s.commonErrorBody() : s.pwaOffline();
        } else {
            state.body = CommentBody::placeholder;
        }
        return state;
    }
    if (hasData && loaded.isEmpty() && inputs.queued.isEmpty()) {
        state.body = CommentBody::empty;
        state.noticeText = s.txdetailNoComments();
        return state;
    }
    state.body = CommentBody::bubbles;
    // One instant serves the whole pass, so the bubbles' relative times agree with each other. An
    // invalid time falls back to the system clock.
    const FixedNow now(inputs.now.isValid() ? inputs.now : QDateTime::currentDateTimeUtc());
    for (const api::TxComment& comment : loaded) {
        CommentBubble bubble;
        bubble.key = QStringLiteral("comment-") + comment.id();
        bubble.commentId = comment.id();
        bubble.avatarName = comment.authorName();
        bubble.name = comment.mine() ? s.commonYou() : comment.authorName();
        bubble.time =
            core::formatRelativeTime(core::DateValue(comment.createdAt()), inputs.languageCode, now);
        bubble.body = comment.body();
        const bool inFlight = inputs.deleting.contains(comment.id());
        bubble.dimmed = inFlight;
        bubble.deletable = comment.mine();
        // Deletable decides whether the control exists, this whether it works: offline or during a
        // delete it stays in place, disabled.
        bubble.deleteEnabled = comment.mine() && inputs.online && !inFlight;
        state.bubbles.append(bubble);
    }
    for (const data::GhostEntry& ghost : inputs.queued) {
        CommentBubble bubble;
        bubble.key = QStringLiteral("comment-ghost-") + ghost.item.request.id();
        bubble.queued = true;
        // The avatar takes the user's real name when known, while the visible name stays the word
        // for "you".
        bubble.avatarName = inputs.myName.value_or(s.commonYou());
        bubble.name = s.commonYou();
        bubble.time =
            core::formatRelativeTime(core::DateValue(ghost.item.createdAt), inputs.languageCode, now);
        bubble.body = ghost.title;
        bubble.statusDanger = ghost.item.state == data::OutboxState::attention;
        bubble.status = bubble.statusDanger ? s.pwaNotSent() : s.pwaWaitingToSend();
        bubble.dimmed = true;
        state.bubbles.append(bubble);
    }
    return state;
}

}  // namespace tobrix::entry
