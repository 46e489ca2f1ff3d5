#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "core/src/util/json.h"
#include "data/src/db/table_rows.h"
#include "data/src/outbox/outbox_request.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class ApiClient;
}

namespace tobrix::data {

class TobrixDatabase;
class OnlineMonitor;
class QueryClient;

// "pending": waits to be sent; "attention": the service refused it and it waits for the user.
enum class OutboxState { pending, attention };

QString wireText(OutboxState state);
// "attention" gives attention, every other text pending.
OutboxState outboxStateFromWire(const QString& text);

// The stored form of a row's last failure: {"code", "status"[, "message"]}.
struct OutboxFailure {
    QString code;
    qint64 status = 0;
    std::optional<QString> message;  // none when the error carried no message of its own

    static OutboxFailure of(const api::ApiError& error);
    // Missing code is "generic", missing status 0; a number status is truncated.
    static OutboxFailure fromJson(const core::Json& json);
    core::Json toJson() const;
    api::ApiError toApiError() const;
    bool operator==(const OutboxFailure&) const = default;
};

// One queued creation as read from its row.
struct OutboxItem {
    OutboxRequest request;
    qint64 seq = 0;
    std::optional<QString> owner;
    QDateTime createdAt;  // UTC
    qint64 attempts = 0;
    OutboxState state = OutboxState::pending;
    std::optional<OutboxFailure> failure;
    QDateTime nextAttemptAt;  // UTC; the epoch means at once
    // Set only on the item discard() gives back: the outbox generation at the discard, so an
    // item discarded before a clear cannot be restored after it.
    std::optional<qint64> discardedIn;

    // "OutboxItem(<op> <id> <state>)"
    QString toString() const;
    // Every field but discardedIn.
    bool sameRowAs(const OutboxItem& other) const;

    // The row read back; an unknown op reads as createExpense, a payload that is not JSON as an
    // empty body without params, a last error that is not JSON as none.
    static OutboxItem fromRow(const OutboxRow& row);
};

enum class SubmitOutcome { queued, sent, rejected };

// "SubmitOutcome." followed by the value's name.
QString toString(SubmitOutcome outcome);

struct SubmitResult {
    SubmitOutcome outcome = SubmitOutcome::queued;
    std::optional<api::ApiError> error;

    // Stored but not sent (yet).
    static SubmitResult queued() { return {}; }
};

// What edit() and discard() did. A row whose request is on its way to the service cannot be
// changed: the service may already have created it, and the change would be lost or the
// creation repeated under a new meaning.
enum class OutboxChange { done, notQueued, sending };

// What keep() came to. A sheet closes only once its row is stored or replaced.
enum class KeptRow { refused, stored, replaced, alreadySent };

struct DiscardResult {
    OutboxChange change = OutboxChange::notQueued;
    std::optional<OutboxItem> item;  // what was removed, for restore()
};

// Sends one queued request; fails as the client fails.
class OutboxSender {
  public:
    virtual ~OutboxSender() = default;
    virtual QCoro::Task<> send(OutboxRequest request) = 0;
};

// POST of the request's body to its path through the API client; the answer's data is ignored.
class ApiOutboxSender final : public OutboxSender {
  public:
    explicit ApiOutboxSender(api::ApiClient& client) : client_(client) {}
    QCoro::Task<> send(OutboxRequest request) override;

  private:
    api::ApiClient& client_;
};

// The wait after the n-th retryable failure: min(2 × 2^(n−1), 300) s, 2 s for n ≤ 1.
std::chrono::milliseconds outboxBackoff(qint64 n);

// The signed-in user's id when the call is made, or none.
using OwnerFunction = std::function<std::optional<QString>()>;

// The persistent queue of creations. Every creation is stored first, then sent one at a time in
// queue order while the service is reachable; rows belong to the user signed in when they were
// queued and are sent only while that user is signed in. One exists per process; everything runs
// on the main event loop, statements on the database's worker.
class Outbox {
  public:
    // Failures that are no answer of the service (a local fault) before the row needs attention.
    static constexpr int kLocalFaultLimit = 3;
    static constexpr qint64 kHoldWaitMs = 5000;

    Outbox(QueryClient& cache, OwnerFunction owner, TobrixDatabase& db, OnlineMonitor& monitor,
           OutboxSender& sender, core::Clock& clock = core::SystemClock::instance(),
           core::TimerFactory& timers = core::QtTimerFactory::instance());
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Queues the request and, when online, sends what is due. A failure to send is never thrown:
    // it is the outcome; a failure to store the row is.
    QCoro::Task<SubmitResult> submit(OutboxRequest request);
    // Queues only; gives the stored item (the earlier one when the id was queued before).
    QCoro::Task<OutboxItem> enqueue(OutboxRequest request);
    // Runs the sending loop, or asks the running one for one more pass; completes when it ends.
    QCoro::Task<> replay();
    // Makes the current owner's rows pending and due at once, then replays.
    QCoro::Task<> retryNow();
    // Replaces a queued row's request and makes it due at once; throws core::ArgumentError for a
    // changed id ("request.id") or op ("request.op"). Refused while the row is being sent.
    QCoro::Task<OutboxChange> edit(QString id, OutboxRequest request);
    // Stores a new row (no queuedId) or replaces the queued row queuedId, without sending. A store
    // that refuses the write (a full disk, a read-only folder) gives refused instead of throwing;
    // a row already sent or on its way stays as it was (alreadySent).
    QCoro::Task<KeptRow> keep(std::optional<QString> queuedId, OutboxRequest request);
    // Removes a row and gives it back for restore(); refused while the row is being sent.
    QCoro::Task<DiscardResult> discard(QString id);
    // Puts a discarded row back with its place, attempts, state and failure, due at once; does
    // nothing after a clear since the discard or for another owner's row.
    QCoro::Task<> restore(OutboxItem item);
    // Every row with a known op, all owners, in queue order.
    QCoro::Task<QList<OutboxItem>> items();
    // Every row with a known op at once, then again after every change of the table; lists
    // arrive in order, on context's thread while it and the handle live.
    [[nodiscard]] platform::Subscription itemsValue(QObject* context,
                                                    std::function<void(const QList<OutboxItem>&)> onItems);
    // Stops sending: the running pass stops at its next check; waits at most 5 s for it.
    QCoro::Task<> hold();
    // Lets sending start again; does not replay by itself.
    void release();
    // Forgets every row of every owner; a pass running now writes nothing more.
    QCoro::Task<> clear();
    QCoro::Task<> adoptUnowned(QString owner);
    QCoro::Task<> dropUnowned();

    // Appends the creations for one owner in list order, in one transaction.
    static QCoro::Task<> importFor(TobrixDatabase& db,
                                   std::vector<std::pair<OutboxRequest, QDateTime>> entries, QString owner);

    bool isRunning() const { return running_.isValid() && !running_.isDone(); }
    bool isHeld() const { return held_; }
    bool hasRetryTimer() const { return timer_ != nullptr && timer_->isActive(); }
    qint64 generation() const { return guard_.generation(); }
    // Alive while the outbox is: work spawned over it checks after each wait.
    core::LifetimeGuard::Token lifetime() const { return guard_.token(); }
    // The id whose request is on its way to the service, if any.
    const std::optional<QString>& sendingId() const { return sending_; }

  private:
    struct Outcome {
        SubmitOutcome outcome;
        std::optional<api::ApiError> error;
    };
    class SendingClaim;
    using Token = core::LifetimeGuard::Token;
    // After one row: go on with the next, or end the pass.
    enum class Step { next, stop };

    // Every coroutine below checks its token after each wait before it touches the outbox.
    QCoro::Task<> loop(Token token);
    QCoro::Task<> pass();
    QCoro::Task<Step> sendOne(QString id, std::optional<QString> owner, Token token);
    QCoro::Task<Step> accepted(OutboxItem item, SendingClaim& claim, Token token);
    QCoro::Task<Step> refused(OutboxItem item, api::ApiError error, Token token);
    QCoro::Task<Step> failedLocally(OutboxItem item, Token token);
    QCoro::Task<> backOff(OutboxItem item, api::ApiError error, bool localFault);
    QCoro::Task<> needsAttention(const OutboxItem& item, const api::ApiError& error);
    void schedule(qint64 delayMs);
    void record(const QString& id, SubmitOutcome outcome, std::optional<api::ApiError> error);

    QueryClient& cache_;
    OwnerFunction owner_;
    TobrixDatabase& db_;
    OnlineMonitor& monitor_;
    OutboxSender& sender_;
    core::Clock& clock_;
    core::TimerFactory& timers_;

    core::SharedTask<void> running_;
    bool rerun_ = false;
    bool held_ = false;
    std::unique_ptr<core::Timer> timer_;
    // Outcomes are kept only for ids a submit() waits for.
    std::map<QString, Outcome> outcomes_;
    std::map<QString, int> awaited_;
    // Consecutive local faults per id, since this process started.
    std::map<QString, int> localFaults_;
    std::optional<QString> sending_;
    // Advanced by clear(): a pass of an earlier generation writes nothing more.
    core::LifetimeGuard guard_;
};

// What a creation sheet keeps of a creation it started.
class CreateSubmission {
  public:
    // Submits at once.
    static CreateSubmission start(Outbox& outbox, OutboxRequest request, bool navigate);

    bool navigate() const { return navigate_; }
    const core::SharedTask<SubmitResult>& result() const { return result_; }
    // False at once without navigate; otherwise whether the service accepted the creation
    // during the submission.
    QCoro::Task<bool> shouldNavigate() const;

  private:
    static QCoro::Task<bool> sentWithin(core::SharedTask<SubmitResult> result);

    CreateSubmission(bool navigate, core::SharedTask<SubmitResult> result)
        : navigate_(navigate), result_(std::move(result)) {}

    bool navigate_;
    core::SharedTask<SubmitResult> result_;
};

}  // namespace tobrix::data
