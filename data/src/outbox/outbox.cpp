#include "data/src/outbox/outbox.h"

#include <QPointer>
#include <cmath>
#include <limits>

#include "api/src/api_client.h"
#include "core/src/format/argument_error.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/online_monitor.h"
#include "data/src/query/cache_event.h"
#include "data/src/query/query_client.h"

namespace tobrix::data {

namespace {

using platform::SqliteConnection;
using platform::SqlParams;
using platform::SqlRow;
using platform::SqlSession;

const QString kPending = QStringLiteral("pending");
const QString kAttention = QStringLiteral("attention");

// The eight wire names as bound parameters: a row with any other op is never listed or sent.
const QString kKnownOps = QStringLiteral("op IN (?, ?, ?, ?, ?, ?, ?, ?)");

SqlParams knownOpParams() {
    SqlParams params;
    for (OutboxOp op : kOutboxOps) {
        params.emplace_back(wireText(op));
    }
    return params;
}

QString selectSql(const QString& where) {
    return QStringLiteral("SELECT %1 FROM outbox WHERE %2 ORDER BY seq")
        .arg(QLatin1String(OutboxRow::kColumns), where);
}

std::vector<OutboxRow> toRows(const std::vector<SqlRow>& rows) {
    std::vector<OutboxRow> result;
    result.reserve(rows.size());
    for (const auto& row : rows) {
        result.push_back(OutboxRow::fromRow(row));
    }
    return result;
}

std::optional<OutboxRow> findIn(SqlSession& session, const QString& id) {
    const auto row = session.selectOne(
        QStringLiteral("SELECT %1 FROM outbox WHERE id = ?").arg(QLatin1String(OutboxRow::kColumns)),
        SqlParams{id});
    if (!row) {
        return std::nullopt;
    }
    return OutboxRow::fromRow(*row);
}

QString payloadText(const OutboxRequest& request) {
    core::Json params = core::Json::object();
    for (const auto& [name, value] : request.params()) {
        params[core::toStdString(name)] = core::toStdString(value);
    }
    core::Json payload = core::Json::object();
    payload["body"] = request.body();
    payload["params"] = std::move(params);
    return QString::fromUtf8(core::writeJson(payload));
}

QString failureText(const OutboxFailure& failure) {
    return QString::fromUtf8(core::writeJson(failure.toJson()));
}

// The next seq is one more than the largest of the whole table, all owners and states.
void appendIn(SqlSession& session, const OutboxRequest& request, qint64 createdAtMs,
              const std::optional<QString>& owner) {
    const auto top = session.selectOne(QStringLiteral("SELECT MAX(seq) FROM outbox"));
    const qint64 seq = (top && !top->at(0).isNull() ? top->at(0).toInteger() : 0) + 1;
    session.execute(
        QStringLiteral("INSERT INTO outbox (id, seq, op, payload, owner, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING"),
        SqlParams{request.id(), seq, wireText(request.op()), payloadText(request), owner, createdAtMs});
}

// The helpers below build their jobs outside any coroutine (g++ 12 miscompiles lambdas with
// init-captures made inside one).

QCoro::Task<OutboxRow> appendAndFind(SqliteConnection& db, OutboxRequest request, qint64 createdAtMs,
                                     std::optional<QString> owner) {
    return db.transaction(
        [request = std::move(request), createdAtMs, owner = std::move(owner)](SqlSession& s) {
            appendIn(s, request, createdAtMs, owner);
            auto row = findIn(s, request.id());
            if (!row) {
                throw platform::SqlError(QStringLiteral("queued row is missing"));
            }
            return *row;
        });
}

QCoro::Task<> appendAll(SqliteConnection& db, std::vector<std::pair<OutboxRequest, QDateTime>> entries,
                        QString owner) {
    return db.transaction([entries = std::move(entries), owner = std::move(owner)](SqlSession& s) {
        for (const auto& [request, createdAt] : entries) {
            appendIn(s, request, createdAt.toMSecsSinceEpoch(), owner);
        }
    });
}

QCoro::Task<std::vector<OutboxRow>> selectOrdered(SqliteConnection& db) {
    return db.run([](SqlSession& s) { return toRows(s.select(selectSql(kKnownOps), knownOpParams())); });
}

QCoro::Task<std::vector<OutboxRow>> selectPending(SqliteConnection& db, std::optional<QString> owner) {
    return db.run([owner = std::move(owner)](SqlSession& s) {
        SqlParams params = knownOpParams();
        params.emplace_back(kPending);
        params.emplace_back(owner);
        return toRows(
            s.select(selectSql(kKnownOps + QStringLiteral(" AND state = ? AND owner IS ?")), params));
    });
}

QCoro::Task<std::optional<OutboxRow>> findRow(SqliteConnection& db, QString id) {
    return db.run([id = std::move(id)](SqlSession& s) { return findIn(s, id); });
}

QCoro::Task<std::optional<OutboxRow>> takeRow(SqliteConnection& db, QString id) {
    return db.transaction([id = std::move(id)](SqlSession& s) {
        auto row = findIn(s, id);
        if (row) {
            s.execute(QStringLiteral("DELETE FROM outbox WHERE id = ?"), SqlParams{id});
        }
        return row;
    });
}

QCoro::Task<OutboxChange> editRow(SqliteConnection& db, QString id, OutboxRequest request) {
    return db.transaction([id = std::move(id), request = std::move(request)](SqlSession& s) {
        const auto row = findIn(s, id);
        if (!row) {
            return OutboxChange::notQueued;
        }
        if (row->op != wireText(request.op())) {
            throw core::ArgumentError(QStringLiteral("request.op"), QStringLiteral("must stay"),
                                      wireText(request.op()));
        }
        s.execute(QStringLiteral("UPDATE outbox SET payload = ?, state = ?, attempts = 0, last_error = NULL, "
                                 "next_attempt_at = 0 WHERE id = ?"),
                  SqlParams{payloadText(request), kPending, id});
        return OutboxChange::done;
    });
}

QCoro::Task<> ignoreResult(QCoro::Task<platform::SqlWriteResult> task) {
    co_await std::move(task);
}

QCoro::Task<> nothing() {
    co_return;
}

QCoro::Task<> restoreRow(SqliteConnection& db, OutboxItem item) {
    SqlParams params{item.request.id(),
                     item.seq,
                     wireText(item.request.op()),
                     payloadText(item.request),
                     item.owner,
                     item.createdAt.toMSecsSinceEpoch(),
                     item.attempts,
                     wireText(item.state),
                     item.failure ? std::optional<QString>(failureText(*item.failure)) : std::nullopt};
    return ignoreResult(
        db.execute(QStringLiteral("INSERT INTO outbox (id, seq, op, payload, owner, created_at, "
                                  "attempts, state, last_error) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                  "ON CONFLICT (id) DO NOTHING"),
                   std::move(params)));
}

QCoro::Task<> execute(SqliteConnection& db, QString sql, SqlParams params) {
    return ignoreResult(db.execute(std::move(sql), std::move(params)));
}

QCoro::Task<> awaitShared(core::SharedTask<void> task) {
    co_await task;
}

// Waits for the task, at most limitMs on the factory's timeline; the task's failure is ignored.
class BoundedWait {
  public:
    static QCoro::Task<> run(core::SharedTask<void> task, core::TimerFactory& timers, qint64 limitMs) {
        auto state = std::make_shared<State>();
        watch(std::move(task), state);
        if (!state->woken) {
            arm(state, timers, limitMs);
            Awaiter awaiter{state};
            co_await awaiter;
        }
    }

  private:
    struct State {
        bool woken = false;
        std::coroutine_handle<> handle;
        std::unique_ptr<core::Timer> timer;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->woken; }
        void await_suspend(std::coroutine_handle<> handle) { state->handle = handle; }
        void await_resume() const noexcept {}
    };
    static void wake(const std::shared_ptr<State>& state) {
        if (state->woken) {
            return;
        }
        state->woken = true;
        if (state->handle) {
            auto handle = std::exchange(state->handle, {});
            handle.resume();
        }
    }
    static void arm(const std::shared_ptr<State>& state, core::TimerFactory& timers, qint64 limitMs) {
        state->timer = timers.start(limitMs, [state] { wake(state); });
    }
    static QCoro::Task<> watch(core::SharedTask<void> task, std::shared_ptr<State> state) {
        try {
            co_await task;
        } catch (...) {
        }
        const auto timer = std::move(state->timer);  // cancelled when this ends; frees the state
        wake(state);
    }
};

QString paramText(const core::Json& value) {
    return value.is_string() ? core::toQString(value.get<std::string>()) : core::toQString(value.dump());
}

qint64 truncatedStatus(const core::Json& value) {
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        if (std::isfinite(number) && std::abs(number) < 9.0e18) {
            return static_cast<qint64>(number);
        }
    }
    return 0;
}

bool isRetryableStatus(qint64 status) {
    return status == 0 || status == 408 || status == 429 || status >= 500;
}

}  // namespace

// ---- values --------------------------------------------------------------------------------

QString wireText(OutboxState state) {
    return state == OutboxState::attention ? kAttention : kPending;
}

OutboxState outboxStateFromWire(const QString& text) {
    return text == kAttention ? OutboxState::attention : OutboxState::pending;
}

OutboxFailure OutboxFailure::of(const api::ApiError& error) {
    OutboxFailure failure;
    failure.code = error.code();
    failure.status = error.status();
    if (error.message() != error.code()) {
        failure.message = error.message();
    }
    return failure;
}

OutboxFailure OutboxFailure::fromJson(const core::Json& json) {
    OutboxFailure failure;
    failure.code = QStringLiteral("generic");
    if (!json.is_object()) {
        return failure;
    }
    if (const auto code = json.find("code"); code != json.end() && code->is_string()) {
        failure.code = core::toQString(code->get<std::string>());
    }
    if (const auto status = json.find("status"); status != json.end()) {
        failure.status = truncatedStatus(*status);
    }
    if (const auto message = json.find("message"); message != json.end() && message->is_string()) {
        failure.message = core::toQString(message->get<std::string>());
    }
    return failure;
}

core::Json OutboxFailure::toJson() const {
    core::Json json = core::Json::object();
    json["code"] = core::toStdString(code);
    json["status"] = status;
    if (message) {
        json["message"] = core::toStdString(*message);
    }
    return json;
}

api::ApiError OutboxFailure::toApiError() const {
    return api::ApiError(code, status, message);
}

QString OutboxItem::toString() const {
    return QStringLiteral("OutboxItem(%1 %2 %3)").arg(wireText(request.op()), request.id(), wireText(state));
}

bool OutboxItem::sameRowAs(const OutboxItem& other) const {
    return request.op() == other.request.op() && request.id() == other.request.id() &&
           request.body() == other.request.body() && request.params() == other.request.params() &&
           seq == other.seq && owner == other.owner && createdAt == other.createdAt &&
           attempts == other.attempts && state == other.state && failure == other.failure &&
           nextAttemptAt == other.nextAttemptAt;
}

OutboxItem OutboxItem::fromRow(const OutboxRow& row) {
    core::Json body = core::Json::object();
    OutboxParams params;
    if (const auto payload = core::parseJson(row.payload.toUtf8()); payload && payload->is_object()) {
        if (const auto it = payload->find("body"); it != payload->end()) {
            body = *it;
        }
        if (const auto it = payload->find("params"); it != payload->end() && it->is_object()) {
            for (const auto& [name, value] : it->items()) {
                params.append({core::toQString(name), paramText(value)});
            }
        }
    }
    std::optional<OutboxFailure> failure;
    if (row.lastError) {
        if (const auto json = core::parseJson(row.lastError->toUtf8()); json && json->is_object()) {
            failure = OutboxFailure::fromJson(*json);
        }
    }
    const OutboxOp op = outboxOpFromWire(row.op).value_or(OutboxOp::createExpense);
    return OutboxItem{OutboxRequest::restore(op, row.id, std::move(body), std::move(params)),
                      row.seq,
                      row.owner,
                      QDateTime::fromMSecsSinceEpoch(row.createdAt, Qt::UTC),
                      row.attempts,
                      outboxStateFromWire(row.state),
                      std::move(failure),
                      QDateTime::fromMSecsSinceEpoch(row.nextAttemptAt, Qt::UTC),
                      std::nullopt};
}

QString toString(SubmitOutcome outcome) {
    switch (outcome) {
        case SubmitOutcome::queued:
            return QStringLiteral("SubmitOutcome.queued");
        case SubmitOutcome::sent:
            return QStringLiteral("SubmitOutcome.sent");
        case SubmitOutcome::rejected:
            return QStringLiteral("SubmitOutcome.rejected");
    }
    return QString();
}

std::chrono::milliseconds outboxBackoff(qint64 n) {
    const qint64 k = std::max<qint64>(n - 1, 0);
    const qint64 seconds = k >= 8 ? 300 : std::min<qint64>(2LL << k, 300);
    return std::chrono::seconds(seconds);
}

QCoro::Task<> ApiOutboxSender::send(OutboxRequest request) {
    const QString path = request.path();  // a stored row without an address fails here, locally
    api::RequestOptions options;
    options.body = request.body();
    co_await client_.request(QStringLiteral("POST"), path, std::move(options));
}

// ---- the outbox ----------------------------------------------------------------------------

// Marks a row as on its way to the service for as long as the pass handles it, so edit() and
// discard() refuse it; released on every way out of the pass.
class Outbox::SendingClaim {
  public:
    SendingClaim(Outbox* outbox, std::shared_ptr<bool> alive, const QString& id)
        : outbox_(outbox), alive_(std::move(alive)) {
        outbox_->sending_ = id;
    }
    ~SendingClaim() { release(); }
    SendingClaim(const SendingClaim&) = delete;
    SendingClaim& operator=(const SendingClaim&) = delete;

    void release() {
        if (outbox_ != nullptr && *alive_) {
            outbox_->sending_.reset();
        }
        outbox_ = nullptr;
    }

  private:
    Outbox* outbox_;
    std::shared_ptr<bool> alive_;
};

Outbox::Outbox(QueryClient& cache, OwnerFunction owner, TobrixDatabase& db, OnlineMonitor& monitor,
               OutboxSender& sender, core::Clock& clock, core::TimerFactory& timers)
    : cache_(cache),
      owner_(std::move(owner)),
      db_(db),
      monitor_(monitor),
      sender_(sender),
      clock_(clock),
      timers_(timers) {}

Outbox::~Outbox() {
    *alive_ = false;
}

QCoro::Task<OutboxItem> Outbox::enqueue(OutboxRequest request) {
    const OutboxRow row =
        co_await appendAndFind(db_.connection(), std::move(request), clock_.nowMs(), owner_());
    co_return OutboxItem::fromRow(row);
}

QCoro::Task<SubmitResult> Outbox::submit(OutboxRequest request) {
    const QString id = request.id();
    co_await enqueue(std::move(request));
    if (!monitor_.isOnline()) {
        co_return SubmitResult::queued();
    }
    ++awaited_[id];
    std::exception_ptr failure;
    try {
        co_await replay();
    } catch (...) {
        failure = std::current_exception();
    }
    if (--awaited_[id] <= 0) {
        awaited_.erase(id);
    }
    const auto found = outcomes_.find(id);
    std::optional<Outcome> outcome;
    if (found != outcomes_.end()) {
        outcome = std::move(found->second);
        outcomes_.erase(found);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!outcome) {
        co_return SubmitResult::queued();
    }
    co_return SubmitResult{outcome->outcome, std::move(outcome->error)};
}

QCoro::Task<> Outbox::replay() {
    if (isRunning()) {
        rerun_ = true;
        return awaitShared(running_);
    }
    // A loop that ends without waiting (offline, held) is done before the assignment; isRunning()
    // then reads it as idle.
    running_ = core::SharedTask<void>(loop(this, alive_));
    return awaitShared(running_);
}

QCoro::Task<> Outbox::loop(Outbox* self, std::shared_ptr<bool> alive) {
    do {
        self->rerun_ = false;
        co_await pass(self, alive);
        if (!*alive) {
            co_return;
        }
    } while (self->rerun_);
}

QCoro::Task<> Outbox::pass(Outbox* self, std::shared_ptr<bool> alive) {
    const qint64 g = self->generation_;
    const std::optional<QString> o = self->owner_();
    if (!self->monitor_.isOnline() || self->held_) {
        co_return;
    }
    const std::vector<OutboxRow> rows = co_await selectPending(self->db_.connection(), o);
    if (!*alive) {
        co_return;
    }
    for (const OutboxRow& listed : rows) {
        if (self->generation_ != g || !self->monitor_.isOnline() || self->held_ || self->owner_() != o) {
            co_return;
        }
        // Claimed before the row is read again: an edit queued after this point is refused, one
        // queued before is read here.
        SendingClaim claim(self, alive, listed.id);
        const std::optional<OutboxRow> fresh = co_await findRow(self->db_.connection(), listed.id);
        if (!*alive || self->generation_ != g || self->held_ || self->owner_() != o) {
            co_return;
        }
        if (!fresh || fresh->state != kPending || fresh->owner != o) {
            continue;
        }
        const OutboxItem item = OutboxItem::fromRow(*fresh);
        const QString id = item.request.id();
        const qint64 now = self->clock_.nowMs();
        if (now < fresh->nextAttemptAt) {
            // Not due yet: it holds back every row queued after it.
            self->schedule(fresh->nextAttemptAt - now);
            co_return;
        }

        std::optional<api::ApiError> refused;
        bool localFault = false;
        try {
            QCoro::Task<> sending = self->sender_.send(item.request);
            co_await std::move(sending);
        } catch (const api::ApiError& error) {
            refused.emplace(error);
        } catch (...) {
            localFault = true;
        }
        if (!*alive || self->generation_ != g) {
            co_return;
        }

        if (!refused && !localFault) {
            self->monitor_.reportNetworkSuccess();
            SqlParams params{id};
            co_await execute(self->db_.connection(), QStringLiteral("DELETE FROM outbox WHERE id = ?"),
                             std::move(params));
            if (!*alive || self->generation_ != g) {
                co_return;
            }
            self->localFaults_.erase(id);
            self->record(id, SubmitOutcome::sent, std::nullopt);
            claim.release();
            try {
                // The refetches' own failures stay on their queries; the creation is done.
                co_await self->cache_.apply(CreateAccepted::of(item.request));
            } catch (...) {
            }
            if (!*alive) {
                co_return;
            }
            continue;
        }

        if (localFault) {
            // Not the service's answer: retried with back-off without calling the service
            // unreachable, and parked for the user when it keeps failing.
            const api::ApiError generic(QStringLiteral("generic"), 0, QStringLiteral("generic"));
            if (++self->localFaults_[id] >= kLocalFaultLimit) {
                self->localFaults_.erase(id);
                co_await self->needsAttention(item, generic);
                if (!*alive || self->generation_ != g) {
                    co_return;
                }
                self->record(id, SubmitOutcome::rejected, generic);
                continue;
            }
            co_await backOff(self, alive, item, generic, true);
            if (*alive && self->generation_ == g) {
                self->record(id, SubmitOutcome::queued, std::nullopt);
            }
            co_return;
        }

        const qint64 status = refused->status();
        if (isRetryableStatus(status)) {
            co_await backOff(self, alive, item, *refused, false);
            if (*alive && self->generation_ == g) {
                self->record(id, SubmitOutcome::queued, refused);
            }
            co_return;
        }
        if (status == 401) {
            // The client deals with the credentials; a later replay sends the row unchanged.
            self->record(id, SubmitOutcome::queued, refused);
            co_return;
        }
        co_await self->needsAttention(item, *refused);
        if (!*alive || self->generation_ != g) {
            co_return;
        }
        self->record(id, SubmitOutcome::rejected, refused);
    }
}

QCoro::Task<> Outbox::backOff(Outbox* self, std::shared_ptr<bool> alive, OutboxItem item, api::ApiError error,
                              bool localFault) {
    const qint64 g = self->generation_;
    const qint64 n = item.attempts + 1;
    const qint64 delayMs = outboxBackoff(n).count();
    const bool network = !localFault && (error.code() == QLatin1String("offline") || error.status() == 0);
    if (network) {
        self->monitor_.reportNetworkFailure();
    }
    const qint64 now = self->clock_.nowMs();
    const qint64 next = network ? now : now + delayMs;
    SqlParams params{n, failureText(OutboxFailure::of(error)), next, item.request.id()};
    co_await execute(
        self->db_.connection(),
        QStringLiteral("UPDATE outbox SET attempts = ?, last_error = ?, next_attempt_at = ? WHERE id = ?"),
        std::move(params));
    if (*alive && self->generation_ == g) {
        self->schedule(delayMs);
    }
}

QCoro::Task<> Outbox::needsAttention(const OutboxItem& item, const api::ApiError& error) {
    return execute(db_.connection(),
                   QStringLiteral("UPDATE outbox SET state = ?, last_error = ? WHERE id = ?"),
                   SqlParams{kAttention, failureText(OutboxFailure::of(error)), item.request.id()});
}

void Outbox::schedule(qint64 delayMs) {
    timer_.reset();
    std::weak_ptr<bool> alive = alive_;
    timer_ = timers_.start(delayMs, [this, alive] {
        const auto living = alive.lock();
        if (living && *living) {
            core::spawn(replay(), QStringLiteral("outbox retry"));
        }
    });
}

void Outbox::record(const QString& id, SubmitOutcome outcome, std::optional<api::ApiError> error) {
    if (awaited_.count(id) != 0) {
        outcomes_.insert_or_assign(id, Outcome{outcome, std::move(error)});
    }
}

QCoro::Task<> Outbox::retryNow() {
    localFaults_.clear();
    SqlParams params{kPending, owner_()};
    co_await execute(db_.connection(),
                     QStringLiteral("UPDATE outbox SET state = ?, next_attempt_at = 0 WHERE owner IS ?"),
                     std::move(params));
    co_await replay();
}

QCoro::Task<OutboxChange> Outbox::edit(QString id, OutboxRequest request) {
    if (request.id() != id) {
        throw core::ArgumentError(QStringLiteral("request.id"), QStringLiteral("must stay ") + id,
                                  request.id());
    }
    if (sending_ == id) {
        co_return OutboxChange::sending;
    }
    // Checked and queued in the same step as the pass's claim, so the two cannot cross.
    auto editing = editRow(db_.connection(), id, std::move(request));
    const OutboxChange change = co_await std::move(editing);
    if (change == OutboxChange::done) {
        localFaults_.erase(id);
        core::spawn(replay(), QStringLiteral("outbox replay after edit"));
    }
    co_return change;
}

QCoro::Task<DiscardResult> Outbox::discard(QString id) {
    const qint64 generation = generation_;
    if (sending_ == id) {
        co_return DiscardResult{OutboxChange::sending, std::nullopt};
    }
    auto taking = takeRow(db_.connection(), id);
    const std::optional<OutboxRow> row = co_await std::move(taking);
    if (!row) {
        co_return DiscardResult{OutboxChange::notQueued, std::nullopt};
    }
    localFaults_.erase(id);
    OutboxItem item = OutboxItem::fromRow(*row);
    item.discardedIn = generation;
    co_return DiscardResult{OutboxChange::done, std::move(item)};
}

QCoro::Task<> Outbox::restore(OutboxItem item) {
    if (item.discardedIn && *item.discardedIn != generation_) {
        return nothing();
    }
    if (item.owner != owner_()) {
        return nothing();
    }
    return restoreRow(db_.connection(), std::move(item));
}

QCoro::Task<QList<OutboxItem>> Outbox::items() {
    const std::vector<OutboxRow> rows = co_await selectOrdered(db_.connection());
    QList<OutboxItem> list;
    list.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows) {
        list.append(OutboxItem::fromRow(row));
    }
    co_return list;
}

std::unique_ptr<OutboxWatch> Outbox::watch() {
    return std::unique_ptr<OutboxWatch>(new OutboxWatch(db_));
}

QCoro::Task<> Outbox::hold() {
    held_ = true;
    timer_.reset();
    if (!isRunning()) {
        return nothing();
    }
    return BoundedWait::run(running_, timers_, kHoldWaitMs);
}

void Outbox::release() {
    held_ = false;
}

QCoro::Task<> Outbox::clear() {
    ++generation_;
    timer_.reset();
    outcomes_.clear();
    localFaults_.clear();
    return execute(db_.connection(), QStringLiteral("DELETE FROM outbox"), {});
}

QCoro::Task<> Outbox::adoptUnowned(QString owner) {
    return execute(db_.connection(), QStringLiteral("UPDATE outbox SET owner = ? WHERE owner IS NULL"),
                   SqlParams{std::move(owner)});
}

QCoro::Task<> Outbox::dropUnowned() {
    return execute(db_.connection(), QStringLiteral("DELETE FROM outbox WHERE owner IS NULL"), {});
}

QCoro::Task<> Outbox::importFor(TobrixDatabase& db, std::vector<std::pair<OutboxRequest, QDateTime>> entries,
                                QString owner) {
    return appendAll(db.connection(), std::move(entries), std::move(owner));
}

// ---- watching ------------------------------------------------------------------------------

OutboxWatch::~OutboxWatch() {
    cancel();
}

void OutboxWatch::listen(Listener listener) {
    if (listener_) {
        throw std::logic_error("OutboxWatch: already listened to");
    }
    listener_ = std::make_shared<Listener>(std::move(listener));
    context_ = std::make_unique<QObject>();
    QObject::connect(&db_.connection(), &SqliteConnection::tablesChanged, context_.get(),
                     [this](const QStringList& tables) {
                         if (tables.contains(QStringLiteral("outbox"))) {
                             reload();
                         }
                     });
    reload();
}

void OutboxWatch::cancel() {
    context_.reset();
}

void OutboxWatch::reload() {
    core::spawn(load(&db_, listener_, delivered_, ++requested_, QPointer<QObject>(context_.get())),
                QStringLiteral("outbox watch"));
}

QCoro::Task<> OutboxWatch::load(TobrixDatabase* db, std::shared_ptr<Listener> listener,
                                std::shared_ptr<quint64> delivered, quint64 number,
                                QPointer<QObject> context) {
    const std::vector<OutboxRow> rows = co_await selectOrdered(db->connection());
    // Lists come back in the order asked; a late one never replaces a newer one.
    if (context.isNull() || number <= *delivered) {
        co_return;
    }
    *delivered = number;
    QList<OutboxItem> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows) {
        items.append(OutboxItem::fromRow(row));
    }
    (*listener)(items);
}

// ---- creation sheets -----------------------------------------------------------------------

CreateSubmission CreateSubmission::start(Outbox& outbox, OutboxRequest request, bool navigate) {
    return CreateSubmission(navigate, core::SharedTask<SubmitResult>(outbox.submit(std::move(request))));
}

QCoro::Task<bool> CreateSubmission::shouldNavigate() const {
    return sentWithin(navigate_ ? result_ : core::SharedTask<SubmitResult>());
}

QCoro::Task<bool> CreateSubmission::sentWithin(core::SharedTask<SubmitResult> result) {
    if (!result.isValid()) {
        co_return false;
    }
    const SubmitResult outcome = co_await result;
    co_return outcome.outcome == SubmitOutcome::sent;
}

}  // namespace tobrix::data
