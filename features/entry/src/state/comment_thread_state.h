#pragma once

// What the comment thread shows, decided apart from any widget.

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "api/src/dto/details_records.h"
#include "data/src/outbox/pending_rows.h"
#include "data/src/query/query_client.h"

namespace tobrix::l10n {
class Strings;
}

namespace tobrix::entry {

// The body under the thread's header.
enum class CommentBody { notice, placeholder, empty, bubbles };

struct CommentBubble {
    QString key;        // "comment-" + id, or "comment-ghost-" + client id
    QString commentId;  // loaded comments only
    bool queued = false;
    QString avatarName;
    QString name;
    QString time;
    QString body;
    // Queued comments: "pwa.notSent" (danger) or "pwa.waitingToSend".
    QString status;
    bool statusDanger = false;
    bool dimmed = false;
    // The user's own loaded comments carry a delete control.
    bool deletable = false;
    bool deleteEnabled = false;

    bool operator==(const CommentBubble&) const = default;
};

struct CommentThreadInputs {
    std::optional<data::QueryState<QList<api::TxComment>>> comments;
    QList<data::GhostEntry> queued;
    bool online = true;
    QSet<QString> deleting;
    std::optional<QString> myName;
    QDateTime now;
    QString languageCode = QStringLiteral("en");
};

struct CommentThreadState {
    CommentBody body = CommentBody::placeholder;
    QString noticeText;  // the offline or error notice
    bool noticeOffline = false;
    // The number of loaded comments; none until one has been loaded.
    std::optional<int> badge;
    QList<CommentBubble> bubbles;

    bool operator==(const CommentThreadState&) const = default;
};

CommentThreadState commentThreadState(const CommentThreadInputs& inputs, const l10n::Strings& strings);

// Sending needs text beyond white space.
bool canSendComment(const QString& text);

}  // namespace tobrix::entry
