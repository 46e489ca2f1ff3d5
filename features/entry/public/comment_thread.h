#pragma once

// The comment section under an entry: the comments the service holds, the user's comments still
// waiting in the outbox, and a composer. New comments go through the outbox (so offline too);
// deleting one is a direct call and needs a connection.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/details_records.h"
#include "data/src/outbox/pending_rows.h"
#include "data/src/query/cache_event.h"
#include "data/src/query/query_client.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::core {
class Clock;
}
namespace tobrix::data {
class Outbox;
}
namespace tobrix::offline {
class GhostRows;
}
namespace tobrix::platform {
class ProviderContainer;
template <typename T>
class Watched;
}  // namespace tobrix::platform
namespace tobrix::ui {
class AppTextField;
class Clickable;
}  // namespace tobrix::ui

namespace tobrix::entry {

struct CommentThreadState;
struct CommentBubble;
class CommentBadge;

// The long-lived services the thread uses.
struct CommentServices {
    // The comments query and the queued comments are read through it.
    platform::ProviderContainer* container = nullptr;
    data::Outbox* outbox = nullptr;
    const platform::Watched<bool>* online = nullptr;
    const core::Clock* clock = nullptr;
    const api::SessionSource* session = nullptr;
    // Deletes on the service, then has the target's comments refetched.
    std::function<QCoro::Task<>(QString commentId, data::CommentTarget target)> deleteComment;

    static CommentServices from(platform::ProviderContainer& container);
};

class CommentThread : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxLength = 1000;

    CommentThread(data::CommentTarget target, CommentServices services, QWidget* parent = nullptr);
    ~CommentThread() override;

    const data::CommentTarget& target() const { return target_; }
    const CommentThreadState& state() const { return *state_; }
    const QSet<QString>& deleting() const { return deleting_; }
    ui::AppTextField* input() const { return input_; }
    ui::Clickable* sendButton() const { return send_; }

    // The user's intents: send the composer's text, delete one of the user's comments.
    void send();
    void remove(const QString& commentId);

    // A refused comment comes back only into an empty composer.
    void offerBack(const QString& text);
    void finishDelete(const QString& commentId);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply();
    void applySend();
    void fitComposer();
    QWidget* body(QWidget* parent);
    QWidget* bubble(const CommentBubble& bubble, QWidget* parent);

    data::CommentTarget target_;
    CommentServices services_;
    std::optional<data::QueryState<QList<api::TxComment>>> comments_;
    QList<data::GhostEntry> queued_;
    QSet<QString> deleting_;
    std::optional<QString> myName_;
    bool online_ = true;
    std::unique_ptr<CommentThreadState> state_;
    std::shared_ptr<offline::GhostRows> ghosts_;
    CommentBadge* badge_ = nullptr;
    QWidget* card_ = nullptr;
    QPointer<QWidget> body_;
    ui::AppTextField* input_ = nullptr;
    ui::Clickable* send_ = nullptr;
    platform::Subscription commentsWatch_;
    platform::Subscription ghostsWatch_;
    platform::Subscription onlineWatch_;
    platform::Subscription sessionWatch_;
};

}  // namespace tobrix::entry
