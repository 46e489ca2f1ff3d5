/*
 * Stores creation requests in a database table and sends them in seq order. A request is written
 * first; a replay pass then lists the current owner's pending rows and hands them to the sender
 * one by one, and the result deletes the row, schedules a retry or parks it for attention. One
 * loop of passes runs at a time, and sending_ names the row in hand so that edit and discard leave
 * it alone. Waits can outlast the session or the outbox itself, so tokens from guard_ are checked
 * before members are used again.
 */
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

// The values for kKnownOps, one per placeholder, so kOutboxOps and the placeholders must stay
// equal in number. A query with further conditions puts them after kKnownOps and appends their
// values after these.
SqlParams knownOpParams() {
    SqlParams params;
    for (OutboxOp op : kOutboxOps) {
        params.emplace_back(wireText(op));
    }
    return params;
}

// Sorting by seq is what gives the queue its order. The condition is spliced in as SQL text, so
// values belong in bound parameters.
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

// Looks a row up by id alone, whatever its op, owner or state; callers that depend on those check
// them afterwards.
std::optional<OutboxRow> findIn(SqlSession& session, const QString& id) {
    const auto row = session.selectOne(
        QStringLiteral("SELECT %1 FROM outbox WHERE id = ?").arg(QLatin1String(OutboxRow::kColumns)),
        SqlParams{id});
    if (!row) {
        return std::nullopt;
    }
    return OutboxRow::fromRow(*row);
}

// Writes the shape that OutboxItem::fromRow reads back, such as {"body": {...}, "params": {"id":
// "7"}}. The params become an object, so a name that occurs twice keeps its last value.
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
    // MAX over an empty table gives one row holding NULL, which reads as 0, so the first seq is 1;
    // with 7 as the largest, the next is 8. Callers run this inside a transaction, since two
    // appends that read the same maximum would take the same seq.
    const auto top = session.selectOne(QStringLiteral("SELECT MAX(seq) FROM outbox"));
    const qint64 seq = (top && !top->at(0).isNull() ? top->at(0).toInteger() : 0) + 1;
    // An id that is already queued keeps its stored row, payload and seq included, so enqueueing a
    // request twice leaves one row.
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
            // Read back rather than built from the arguments: for a repeated id the insert did
            // nothing, and the row to return is the one stored earlier.
            auto row = findIn(s, request.id());
            if (!row) {
                throw platform::SqlError(QStringLiteral("queued row is missing"));
            }
            return *row;
        });
}

QCoro::Task<> appendAll(SqliteConnection& db, std::vector<std::pair<OutboxRequest, QDateTime>> entries,
                        QString owner) {
    // One transaction for the whole list, so a failure part way leaves none of it stored. Each
    // insert sees the seq of the one before, which keeps the entries in the order given.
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
        // IS instead of =, because with no owner the bound value is NULL, and in SQL NULL = NULL
        // does not match.
        return toRows(
            s.select(selectSql(kKnownOps + QStringLiteral(" AND state = ? AND owner IS ?")), params));
    });
}

QCoro::Task<std::optional<OutboxRow>> findRow(SqliteConnection& db, QString id) {
    return db.run([id = std::move(id)](SqlSession& s) { return findIn(s, id); });
}

// Reading and deleting in one transaction makes the returned row exactly the one removed, with no
// edit slipping in between.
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
        // Checked before anything is written, so a request of another kind leaves the row as it
        // was.
        if (row->op != wireText(request.op())) {
            throw core::ArgumentError(QStringLiteral("request.op"), QStringLiteral("must stay"),
                                      wireText(request.op()));
        }
        // An edited row starts afresh: a parked one becomes pending again, its attempts and error
        // are cleared and it is due at once. Its seq is untouched, so it keeps its place in the
        // queue.
        s.execute(QStringLiteral("UPDATE outbox SET payload = ?, state = ?, attempts = 0, last_error = NULL, "
                                 "next_attempt_at = 0 WHERE id = ?"),
                  SqlParams{payloadText(request), kPending, id});
        return OutboxChange::done;
    });
}

QCoro::Task<> ignoreResult(QCoro::Task<platform::SqlWriteResult> task) {
    co_await std::move(task);
}

// Puts a discarded item back under its old seq, so it returns to its former place rather than to
// the end. The due time is not written and takes the column's default. If the id has been queued
// again meanwhile, that row wins.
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

// Strings are taken without their JSON quotes; other values become their JSON text, so 5 reads as
// "5" and true as "true".
QString paramText(const core::Json& value) {
    return value.is_string() ? core::toQString(value.get<std::string>()) : core::toQString(value.dump());
}

// Accepts a status stored as a fraction and cuts it towards zero: 404.9 gives 404. The bound keeps
// the cast inside the range of qint64, beyond which its result is undefined. Text, infinities and
// other unusable values give 0.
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

// Tells a passing condition from a final refusal. Status 0 means no HTTP answer, 408 a timeout and
// 429 too many requests, so these and 5xx are tried again; 422 is not. 401 is false here too, but
// refused() treats it separately before parking a row.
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
    // A message that just repeats the code carries nothing more, so it stays unset and toJson
    // leaves the key out.
    if (error.message() != error.code()) {
        failure.message = error.message();
    }
    return failure;
}

// Reads leniently, because one odd stored error must not make the row unreadable. For example
// {"code": 7, "status": 503.0} gives the code "generic", status 503 and no message.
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

// Compares what the row stores. discardedIn is left out, since it belongs to the item handed out
// by discard() and not to the row.
bool OutboxItem::sameRowAs(const OutboxItem& other) const {
    return request.op() == other.request.op() && request.id() == other.request.id() &&
           request.body() == other.request.body() && request.params() == other.request.params() &&
           seq == other.seq && owner == other.owner && createdAt == other.createdAt &&
           attempts == other.attempts && state == other.state && failure == other.failure &&
           nextAttemptAt == other.nextAttemptAt;
}

OutboxItem OutboxItem::fromRow(const OutboxRow& row) {
    // A body that is JSON but no object reads as an empty one, like a payload that is no JSON.
    core::Json body = core::Json::object();
    OutboxParams params;
    if (const auto payload = core::parseJson(row.payload.toUtf8()); payload && payload->is_object()) {
        if (const auto it = payload->find("body"); it != payload->end() && it->is_object()) {
            body = *it;
        }
        if (const auto it = payload->find("params"); it != payload->end() && it->is_object()) {
            for (const auto& [name, value] : it->items()) {
                params.append({core::toQString(name), paramText(value)});
            }
        }
    }
    std::optional<OutboxFailure> failure;
    // Error text that cannot be read leaves the item without a failure, and the row itself stays
    // usable.
    if (row.lastError) {
        if (const auto json = core::parseJson(row.lastError->toUtf8()); json && json->is_object()) {
            failure = OutboxFailure::fromJson(*json);
        }
    }
    // The list queries let known ops through and nothing else, so the fallback matters for rows
    // fetched by id, as in discard().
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

// The wait before the next try, where n counts failed tries from 1. It doubles from 2 s: n = 1
// gives 2, n = 4 gives 16, n = 8 gives 256, and from n = 9 it stays at 300. Testing k first keeps
// a large n from shifting past the width of the integer, and n below 1 counts as 1.
std::chrono::milliseconds outboxBackoff(qint64 n) {
    const qint64 k = std::max<qint64>(n - 1, 0);
    const qint64 seconds = k >= 8 ? 300 : std::min<qint64>(2LL << k, 300);
    return std::chrono::seconds(seconds);
}

QCoro::Task<> ApiOutboxSender::send(OutboxRequest request) {
    const QString path = request.path();  // a stored row without an address fails here, locally
    api::RequestOptions options;
    options.body = request.body();
    // The answer's content is dropped: returning without an exception is what counts as accepted.
    // sendOne() takes an ApiError as the service's or network's reply and anything else as a local
    // fault.
    co_await client_.request(QStringLiteral("POST"), path, std::move(options));
}

// ---- the outbox ----------------------------------------------------------------------------

// Marks a row as on its way to the service for as long as the pass handles it, so edit() and
// discard() refuse it; released on every way out of the pass.
class Outbox::SendingClaim {
  public:
    SendingClaim(Outbox* outbox, Token token, const QString& id) : outbox_(outbox), token_(std::move(token)) {
        outbox_->sending_ = id;
    }
    ~SendingClaim() { release(); }
    SendingClaim(const SendingClaim&) = delete;
    SendingClaim& operator=(const SendingClaim&) = delete;

    void release() {
        // The claim lives in a coroutine that may end after the outbox is destroyed, hence the
        // token test. Clearing outbox_ makes a second call do nothing, so after an early release
        // the destructor cannot wipe the claim on another row.
        if (outbox_ != nullptr && token_.isAlive()) {
            outbox_->sending_.reset();
        }
        outbox_ = nullptr;
    }

  private:
    Outbox* outbox_;
    Token token_;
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

Outbox::~Outbox() = default;

QCoro::Task<OutboxItem> Outbox::enqueue(OutboxRequest request) {
    const OutboxRow row =
        co_await appendAndFind(db_.connection(), std::move(request), clock_.nowMs(), owner_());
    co_return OutboxItem::fromRow(row);
}

QCoro::Task<SubmitResult> Outbox::submit(OutboxRequest request) {
    // The outbox may be gone when a wait ends (its session closed): the row stays queued for the
    // next one, and nothing here is touched again.
    const Token token = guard_.token();
    const QString id = request.id();
    co_await enqueue(std::move(request));
    if (!token.isAlive() || !monitor_.isOnline()) {
        co_return SubmitResult::queued();
    }
    // Registers interest before the replay starts, because record() drops outcomes for ids nobody
    // awaits. It is a count, so that when two submits wait on one id, the first to finish does not
    // end the recording for the other.
    ++awaited_[id];
    std::exception_ptr failure;
    try {
        co_await replay();
    } catch (...) {
        // Kept until the bookkeeping below is done; rethrowing at once would leave the id in
        // awaited_ for good.
        failure = std::current_exception();
    }
    if (!token.isAlive()) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return SubmitResult::queued();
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
    // No outcome means that the replay never got as far as this row, for instance because an
    // earlier row was not due yet. The row is still stored, so it counts as queued.
    if (!outcome) {
        co_return SubmitResult::queued();
    }
    co_return SubmitResult{outcome->outcome, std::move(outcome->error)};
}

QCoro::Task<> Outbox::replay() {
    // A running pass may have listed its rows before the caller's row was added. The flag makes
    // the loop go round once more, and the caller waits for that same loop instead of starting a
    // second one that could send a row twice.
    if (isRunning()) {
        rerun_ = true;
        return core::awaited(running_);
    }
    // A loop that ends without waiting (offline, held) is done before the assignment; isRunning()
    // then reads it as idle.
    running_ = core::SharedTask<void>(loop(guard_.token()));
    return core::awaited(running_);
}

QCoro::Task<> Outbox::loop(Token token) {
    do {
        // Cleared before the pass, not after it, so a replay asked for while the pass runs is not
        // lost. The token must be tested before rerun_ is read, as the member is gone if the
        // outbox is.
        rerun_ = false;
        co_await pass();
        if (!token.isAlive()) {
            co_return;
        }
    } while (rerun_);
}

QCoro::Task<> Outbox::pass() {
    const Token token = guard_.token();
    // The owner is fixed for the whole pass and compared again after waits, so rows listed for one
    // account are not sent once another is current.
    const std::optional<QString> owner = owner_();
    if (!monitor_.isOnline() || held_) {
        co_return;
    }
    const std::vector<OutboxRow> rows = co_await selectPending(db_.connection(), owner);
    for (const OutboxRow& listed : rows) {
        // Each send is a wait during which clear(), hold(), a lost connection or a change of owner
        // can happen, so the conditions are tested again for each row.
        if (!token.isCurrent() || !monitor_.isOnline() || held_ || owner_() != owner) {
            co_return;
        }
        // Passes the id rather than the listed row, which may have been edited or discarded since
        // the list was read. A stop ends the pass, so that later rows do not overtake this one.
        const Step step = co_await sendOne(listed.id, owner, token);
        if (step == Step::stop) {
            co_return;
        }
    }
}

QCoro::Task<Outbox::Step> Outbox::sendOne(QString id, std::optional<QString> owner, Token token) {
    // Claimed before the row is read again: an edit queued after this point is refused, one
    // queued before is read here.
    SendingClaim claim(this, token, id);
    const std::optional<OutboxRow> fresh = co_await findRow(db_.connection(), id);
    if (!token.isCurrent() || held_ || owner_() != owner) {
        co_return Step::stop;
    }
    // Discarded, parked or given to another owner since it was listed: there is nothing to send
    // here, and the rows behind it may go on.
    if (!fresh || fresh->state != kPending || fresh->owner != owner) {
        co_return Step::next;
    }
    const qint64 now = clock_.nowMs();
    if (now < fresh->nextAttemptAt) {
        // Not due yet: it holds back every row queued after it.
        schedule(fresh->nextAttemptAt - now);
        co_return Step::stop;
    }

    const OutboxItem item = OutboxItem::fromRow(*fresh);
    // The handlers just note what happened, and the waiting work follows after the try block,
    // because C++ does not allow co_await inside a catch handler.
    std::optional<api::ApiError> refusal;
    bool localFault = false;
    try {
        QCoro::Task<> sending = sender_.send(item.request);
        co_await std::move(sending);
    } catch (const api::ApiError& error) {
        refusal.emplace(error);
    } catch (...) {
        localFault = true;
    }
    // If clear() ran while the request was out, its answer belongs to a queue that has been
    // emptied, so neither rows nor outcomes are touched.
    if (!token.isCurrent()) {
        co_return Step::stop;
    }
    Step step = Step::stop;
    if (localFault) {
        step = co_await failedLocally(item, token);
    } else if (refusal) {
        step = co_await refused(item, *refusal, token);
    } else {
        step = co_await accepted(item, claim, token);
    }
    co_return step;
}

QCoro::Task<Outbox::Step> Outbox::accepted(OutboxItem item, SendingClaim& claim, Token token) {
    const QString id = item.request.id();
    monitor_.reportNetworkSuccess();
    SqlParams params{id};  // built outside the co_await: g++ 12 mishandles braced lists there
    co_await execute(db_.connection(), QStringLiteral("DELETE FROM outbox WHERE id = ?"), std::move(params));
    if (!token.isCurrent()) {
        co_return Step::stop;
    }
    localFaults_.erase(id);
    record(id, SubmitOutcome::sent, std::nullopt);
    // Released before the refetches, which can take a while. The row is already deleted, so an
    // edit or discard meanwhile is told that it is not queued rather than that it is being sent.
    claim.release();
    co_await core::ignoringFailure(
        cache_.apply(CreateAccepted::of(item.request)),
        "the refetches keep their failures on their queries; the creation is done");
    // The creation is finished at this point, so only the loss of the outbox itself stops the pass
    // here; pass() tests the other conditions before it takes the next row.
    co_return token.isAlive() ? Step::next : Step::stop;
}

// Decides between three ends. A 503 backs the row off and stops the pass, so later rows wait
// behind it. A 401 leaves the row unchanged and also stops. Another refusal, such as 422, would
// come back the same way, so the row is parked and the pass goes on to the next.
QCoro::Task<Outbox::Step> Outbox::refused(OutboxItem item, api::ApiError error, Token token) {
    const QString id = item.request.id();
    localFaults_.erase(id);  // the count is of consecutive local faults
    const qint64 status = error.status();
    if (isRetryableStatus(status)) {
        co_await backOff(item, error, false);
        if (token.isCurrent()) {
            record(id, SubmitOutcome::queued, error);
        }
        co_return Step::stop;
    }
    if (status == 401) {
        // The client deals with the credentials; a later replay sends the row unchanged.
        record(id, SubmitOutcome::queued, error);
        co_return Step::stop;
    }
    co_await needsAttention(item, error);
    if (!token.isCurrent()) {
        co_return Step::stop;
    }
    record(id, SubmitOutcome::rejected, error);
    co_return Step::next;
}

// Not the service's answer: retried with back-off without calling the service unreachable, and
// parked for the user when it keeps failing.
QCoro::Task<Outbox::Step> Outbox::failedLocally(OutboxItem item, Token token) {
    const QString id = item.request.id();
    const api::ApiError generic(QStringLiteral("generic"), 0, QStringLiteral("generic"));
    // A missing id starts at 0, so the first fault counts as 1. The count lives in memory, apart
    // from the stored attempts, and an answer from the service, an edit or retryNow() starts it
    // over.
    if (++localFaults_[id] >= kLocalFaultLimit) {
        localFaults_.erase(id);
        co_await needsAttention(item, generic);
        if (!token.isCurrent()) {
            co_return Step::stop;
        }
        record(id, SubmitOutcome::rejected, generic);
        co_return Step::next;
    }
    co_await backOff(item, generic, true);
    if (token.isCurrent()) {
        record(id, SubmitOutcome::queued, std::nullopt);
    }
    co_return Step::stop;
}

QCoro::Task<> Outbox::backOff(OutboxItem item, api::ApiError error, bool localFault) {
    const Token token = guard_.token();
    const qint64 n = item.attempts + 1;
    const qint64 delayMs = outboxBackoff(n).count();
    // A local fault is reported with status 0 too, so the flag is needed to keep it from being
    // taken for a lost connection.
    const bool network = !localFault && (error.code() == QLatin1String("offline") || error.status() == 0);
    if (network) {
        monitor_.reportNetworkFailure();
    }
    const qint64 now = clock_.nowMs();
    // After a network failure the row is due at once, so a replay on reconnecting need not sit out
    // the delay; the timer still waits the full time. With 2 attempts stored, n is 3 and the delay
    // 8000 ms: at 100000 a 503 makes the row due at 108000, a network failure at 100000.
    const qint64 next = network ? now : now + delayMs;
    SqlParams params{n, failureText(OutboxFailure::of(error)), next, item.request.id()};
    co_await execute(
        db_.connection(),
        QStringLiteral("UPDATE outbox SET attempts = ?, last_error = ?, next_attempt_at = ? WHERE id = ?"),
        std::move(params));
    if (token.isCurrent()) {
        schedule(delayMs);
    }
}

// Parks the row: with its state no longer pending, passes skip it until an edit or retryNow()
// makes it pending again. attempts is left as it was.
QCoro::Task<> Outbox::needsAttention(const OutboxItem& item, const api::ApiError& error) {
    return execute(db_.connection(),
                   QStringLiteral("UPDATE outbox SET state = ?, last_error = ? WHERE id = ?"),
                   SqlParams{kAttention, failureText(OutboxFailure::of(error)), item.request.id()});
}

// One timer serves the whole queue, and a new call replaces the earlier wait. That is enough
// because a pass stops at the first row that is not due, so there is one due time to wait for.
void Outbox::schedule(qint64 delayMs) {
    timer_.reset();
    // The timer dies with the outbox; the token covers a callback already under way.
    timer_ = timers_.start(delayMs, [this, token = guard_.token()] {
        if (token.isAlive()) {
            core::spawn(replay(), QStringLiteral("outbox retry"));
        }
    });
}

// Outcomes are kept just for ids that a submit() is waiting on; others would have no one to
// collect them and would pile up.
void Outbox::record(const QString& id, SubmitOutcome outcome, std::optional<api::ApiError> error) {
    if (awaited_.count(id) != 0) {
        outcomes_.insert_or_assign(id, Outcome{outcome, std::move(error)});
    }
}

QCoro::Task<> Outbox::retryNow() {
    const Token token = guard_.token();
    // Cleared so that a row parked for repeated local faults gets its full number of tries again.
    // The update below also brings parked rows of this owner back to pending, but keeps attempts,
    // so a further failure continues the back-off where it stood.
    localFaults_.clear();
    SqlParams params{kPending, owner_()};
    co_await execute(db_.connection(),
                     QStringLiteral("UPDATE outbox SET state = ?, next_attempt_at = 0 WHERE owner IS ?"),
                     std::move(params));
    if (!token.isAlive()) {
        co_return;
    }
    co_await replay();
}

QCoro::Task<KeptRow> Outbox::keep(std::optional<QString> queuedId, OutboxRequest request) {
    // The awaited tasks are made before their co_await and the result is decided outside the try:
    // the compiler mishandles a co_await on a temporary inside a try block.
    std::optional<OutboxChange> change;
    bool stored = true;
    try {
        if (queuedId) {
            QCoro::Task<OutboxChange> replacing = edit(*queuedId, request);
            change = co_await std::move(replacing);
        } else {
            QCoro::Task<OutboxItem> storing = enqueue(request);
            co_await std::move(storing);
        }
    } catch (...) {
        // Whatever the reason, a failed write becomes a refusal, and the caller gets a result
        // instead of an exception.
        stored = false;
    }
    if (!stored) {
        co_return KeptRow::refused;
    }
    if (!change) {
        co_return KeptRow::stored;
    }
    // Both other answers, that the row is no longer queued and that it is being sent, are reported
    // as already sent, since the edit came too late in either case.
    co_return *change == OutboxChange::done ? KeptRow::replaced : KeptRow::alreadySent;
}

QCoro::Task<OutboxChange> Outbox::edit(QString id, OutboxRequest request) {
    // The id names the stored row, so a request with another one is turned down before the
    // database is touched.
    if (request.id() != id) {
        throw core::ArgumentError(QStringLiteral("request.id"), QStringLiteral("must stay ") + id,
                                  request.id());
    }
    if (sending_ == id) {
        co_return OutboxChange::sending;
    }
    // Checked and queued in the same step as the pass's claim, so the two cannot cross.
    const Token token = guard_.token();
    auto editing = editRow(db_.connection(), id, std::move(request));
    const OutboxChange change = co_await std::move(editing);
    if (change == OutboxChange::done && token.isAlive()) {
        localFaults_.erase(id);
        // Started but not awaited: the caller learns that the edit is stored without waiting for
        // the sending.
        core::spawn(replay(), QStringLiteral("outbox replay after edit"));
    }
    co_return change;
}

QCoro::Task<DiscardResult> Outbox::discard(QString id) {
    const Token token = guard_.token();
    // Read before the wait, so that if clear() runs during the delete, the item carries the older
    // generation and restore() will not bring it back.
    const qint64 generation = guard_.generation();
    if (sending_ == id) {
        co_return DiscardResult{OutboxChange::sending, std::nullopt};
    }
    auto taking = takeRow(db_.connection(), id);
    const std::optional<OutboxRow> row = co_await std::move(taking);
    if (!row) {
        co_return DiscardResult{OutboxChange::notQueued, std::nullopt};
    }
    if (token.isAlive()) {
        localFaults_.erase(id);
    }
    OutboxItem item = OutboxItem::fromRow(*row);
    item.discardedIn = generation;
    co_return DiscardResult{OutboxChange::done, std::move(item)};
}

QCoro::Task<> Outbox::restore(OutboxItem item) {
    // An item discarded before a clear() stays gone, or an undo would refill a queue that was
    // emptied on purpose. An item without a generation did not come from discard() and passes this
    // test.
    if (item.discardedIn && *item.discardedIn != guard_.generation()) {
        return core::ready();
    }
    // An item of another owner is dropped quietly, with nothing written. A restored row does not
    // start a replay either; it waits for the next one.
    if (item.owner != owner_()) {
        return core::ready();
    }
    return restoreRow(db_.connection(), std::move(item));
}

// Lists the rows of all owners, both pending and parked, where a pass takes just the current
// owner's pending ones.
QCoro::Task<QList<OutboxItem>> Outbox::items() {
    const std::vector<OutboxRow> rows = co_await selectOrdered(db_.connection());
    QList<OutboxItem> list;
    list.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows) {
        list.append(OutboxItem::fromRow(row));
    }
    co_return list;
}

QCoro::Task<> Outbox::hold() {
    // Set before looking at the running loop, so the loop stops at its next check. A request
    // already under way is not cut off: the wait for it ends after kHoldWaitMs even if it is still
    // out.
    held_ = true;
    timer_.reset();
    if (!isRunning()) {
        return core::ready();
    }
    return core::ignoringFailure(core::withTimeout(running_, timers_, kHoldWaitMs),
                                 "hold only waits for the pass to stop; the pass keeps its failure");
}

// Just lifts the hold; rows stay where they are until something calls replay().
void Outbox::release() {
    held_ = false;
}

QCoro::Task<> Outbox::clear() {
    // Advanced first, so that a pass in the middle of a send finds its token out of date and does
    // not record or schedule anything for the emptied queue. awaited_ is left alone, because each
    // waiting submit() takes its own entry out.
    guard_.advance();
    timer_.reset();
    outcomes_.clear();
    localFaults_.clear();
    return execute(db_.connection(), QStringLiteral("DELETE FROM outbox"), {});
}

// Rows stored while there was no owner are invisible to an owner's pass until they are given one
// here; their seq and state do not change.
QCoro::Task<> Outbox::adoptUnowned(QString owner) {
    return execute(db_.connection(), QStringLiteral("UPDATE outbox SET owner = ? WHERE owner IS NULL"),
                   SqlParams{std::move(owner)});
}

QCoro::Task<> Outbox::dropUnowned() {
    return execute(db_.connection(), QStringLiteral("DELETE FROM outbox WHERE owner IS NULL"), {});
}

// Works on the database alone and starts no replay. The entries go behind rows already queued, in
// the order given and with their own creation times.
QCoro::Task<> Outbox::importFor(TobrixDatabase& db, std::vector<std::pair<OutboxRequest, QDateTime>> entries,
                                QString owner) {
    return appendAll(db.connection(), std::move(entries), std::move(owner));
}

// ---- watching ------------------------------------------------------------------------------

namespace {

// Shared by the subscription, the table-change handler and loads under way, so a load that
// finishes after the watch has ended still finds valid state. The database is held by bare pointer
// and must outlive the watch.
struct OutboxWatchState {
    TobrixDatabase* db;
    QPointer<QObject> context;
    std::function<void(const QList<OutboxItem>&)> onItems;
    bool ended = false;
    // requested numbers the loads and delivered holds the highest number handed over. If loads 4
    // and 5 overlap and 5 returns first, delivered becomes 5 and list 4 is dropped, as 4 is not
    // above it.
    quint64 requested = 0;
    quint64 delivered = 0;
};

QCoro::Task<> loadForWatch(std::shared_ptr<OutboxWatchState> state, quint64 number) {
    const std::vector<OutboxRow> rows = co_await selectOrdered(state->db->connection());
    // Lists come back in the order asked; a late one never replaces a newer one.
    if (state->ended || state->context.isNull() || number <= state->delivered) {
        co_return;
    }
    state->delivered = number;
    QList<OutboxItem> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows) {
        items.append(OutboxItem::fromRow(row));
    }
    platform::Listeners<QList<OutboxItem>>::deliverOnce(state->context, state->onItems, items);
}

void reloadForWatch(const std::shared_ptr<OutboxWatchState>& state) {
    core::spawn(loadForWatch(state, ++state->requested), QStringLiteral("outbox watch"));
}

}  // namespace

platform::Subscription Outbox::itemsValue(QObject* context,
                                          std::function<void(const QList<OutboxItem>&)> onItems) {
    auto state = std::make_shared<OutboxWatchState>(
        OutboxWatchState{&db_, QPointer<QObject>(context), std::move(onItems)});
    // Connected before the first load, so a change made while that load runs triggers another one
    // instead of being missed.
    const QMetaObject::Connection connection = QObject::connect(
        &db_.connection(), &SqliteConnection::tablesChanged, context, [state](const QStringList& tables) {
            if (tables.contains(QStringLiteral("outbox"))) {
                reloadForWatch(state);
            }
        });
    reloadForWatch(state);
    return platform::Subscription([state, connection] {
        // Disconnecting prevents further reloads, but one already reading the database would still
        // deliver; the flag stops that one.
        state->ended = true;
        QObject::disconnect(connection);
    });
}

// ---- creation sheets -----------------------------------------------------------------------

CreateSubmission CreateSubmission::start(Outbox& outbox, OutboxRequest request, bool navigate) {
    // QCoro tasks start as soon as they are created, so the request is already on its way to the
    // store when this returns, whether or not anyone asks for the result.
    return CreateSubmission(navigate, core::SharedTask<SubmitResult>(outbox.submit(std::move(request))));
}

QCoro::Task<bool> CreateSubmission::shouldNavigate() const {
    // Without navigation an empty task is passed, which gives false at once rather than waiting
    // for the submission. The task goes by value into a static coroutine, so the wait does not
    // depend on this object staying alive.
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
