#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <any>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "core/src/util/json.h"
#include "data/src/query/cache_event.h"
#include "data/src/query/query_key.h"
#include "platform/providers/subscription.h"

namespace tobrix::data {

class TobrixDatabase;
class OnlineMonitor;

// How a screen fetches, decodes and encodes one query's data of type T.
template <typename T>
struct QueryDef {
    QueryKey key;
    std::function<QCoro::Task<T>()> fetch;
    // Stored or restored JSON back to data; may throw.
    std::function<T(const core::Json&)> decode;
    // Data to JSON for the cache; may throw (the data is then served but not persisted).
    std::function<core::Json(const T&)> encode;
};

enum class QueryStatus { loading, error, success };

// "QueryStatus." followed by the value's name.
QString toString(QueryStatus status);

// The text form of a failure: an ApiError's own, an exception's message, or "null" for none.
QString failureText(const std::exception_ptr& error);

// The snapshot of one query a screen receives.
template <typename T>
struct QueryState {
    QueryStatus status = QueryStatus::loading;
    std::optional<T> data;  // set exactly when hasData
    bool hasData = false;
    std::exception_ptr error;  // may stand beside data
    bool fetching = false;
    bool paused = false;  // the last attempt was skipped or failed for want of a connection

    QString toString() const {
        return QStringLiteral("QueryState(") + data::toString(status) + QStringLiteral(", hasData: ") +
               flag(hasData) + QStringLiteral(", fetching: ") + flag(fetching) +
               QStringLiteral(", paused: ") + flag(paused) + QStringLiteral(", error: ") +
               failureText(error) + QLatin1Char(')');
    }

  private:
    static QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
};

// How a refresh ended: null when it did not fail.
struct RefreshFailure {
    std::exception_ptr error;
};

// A read that found neither data nor a recorded failure.
class QueryStateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "1:" + application version + "@" + service origin: rows written under another text are
// dropped at start-up. Without a version, this build's ("2.0.0+1").
QString cacheSchemaText(const QString& origin, const QString& appVersion);
QString cacheSchemaText(const QString& origin);

namespace detail {

// One cache entry per key, kept for the life of the client. The data is type-erased; the typed
// side (decode, state) lives in the templates below.
struct QueryEntry {
    explicit QueryEntry(QueryKey k) : key(std::move(k)) {}

    QueryKey key;
    // The answer as JSON text: a restored row's, or the one written after the last fetch. The
    // data is decoded from it when a state is first computed (start-up then reads the rows
    // without parsing megabytes of JSON it may never show), and an entry nobody watches keeps
    // only the text once its decoded data falls out of the budget.
    std::optional<QByteArray> text;
    std::any data;
    bool hasData = false;
    // Bytes of `text` behind the decoded data, and when the last watcher left (for the budget).
    qint64 decodedBytes = 0;
    quint64 unwatchedAt = 0;
    std::optional<qint64> fetchedAt;
    bool invalidated = false;
    std::exception_ptr error;
    bool fetching = false;
    bool paused = false;
    // The next fetch was asked for by the user: it is tried even while the client believes it is
    // offline.
    bool asked = false;
    core::SharedTask<void> inFlight;
    // The encoding and writing down of the last answer, which runs after its delivery.
    core::SharedTask<void> persisting;
    // A fetch queued behind the one in flight, whose answer may predate a change.
    core::SharedTask<void> followUp;
    // Runs started so far, and the run the follow-up waits behind: a change during the follow-up's
    // own fetch needs a follow-up of its own.
    quint64 runs = 0;
    quint64 followUpBehind = 0;
    std::function<core::SharedTask<void>()> refetch;
    int listeners = 0;
    // Synchronous change notifier: one callback per subscription.
    std::map<quint64, std::function<void()>> notifier;
};

// One row of query_cache read back at start: the answer's UTF-8 text as stored.
struct RestoredRow {
    QueryKey key;
    QByteArray json;
    qint64 fetchedAt;
};

// Parses the entry's text; text that is not JSON counts as a row never restored (none is given).
std::optional<core::Json> parseText(QueryEntry& entry);

// The untyped half of a definition, enough to run a fetch and persist its result.
struct ErasedDef {
    QueryKey key;
    std::function<QCoro::Task<std::any>()> fetch;
    std::function<core::Json(const std::any&)> encode;
};

template <typename T>
QCoro::Task<std::any> fetchAny(std::function<QCoro::Task<T>()> fetch) {
    T value = co_await fetch();
    co_return std::any(std::move(value));
}

// Built in a plain function: lambdas made inside a coroutine are miscompiled by g++ 12.
template <typename T>
ErasedDef erase(const QueryDef<T>& def) {
    return ErasedDef{
        def.key, [fetch = def.fetch] { return fetchAny<T>(fetch); },
        [encode = def.encode](const std::any& value) { return encode(std::any_cast<const T&>(value)); }};
}

}  // namespace detail

// The one cache of server data: shared fetches per key, 300 s freshness, one retry for failures
// other than the network's, pauses while offline, persistence to query_cache and restore at
// start-up. Runs on the main event loop; database statements run on the database's worker.
class QueryClient {
  public:
    static constexpr qint64 kStaleTimeMs = 300'000;
    static constexpr qint64 kMaxPersistedAgeMs = 604'800'000;
    static constexpr qint64 kRetryDelayMs = 1'000;

    QueryClient(QString cacheSchema, TobrixDatabase& database, OnlineMonitor& monitor,
                core::Clock& clock = core::SystemClock::instance(),
                core::TimerFactory& timers = core::QtTimerFactory::instance());
    ~QueryClient();
    QueryClient(const QueryClient&) = delete;
    QueryClient& operator=(const QueryClient&) = delete;

    const QString& cacheSchema() const { return cacheSchema_; }
    qint64 generation() const { return guard_.generation(); }

    // Loads the rows of the previous run; rows of another schema or older than 7 days are
    // deleted first, rows whose key cannot be read are skipped. The JSON text is parsed on first
    // use; text that is not JSON then counts as a skipped row.
    QCoro::Task<> restore();
    // The same in two parts, so that a start waits only for what its first screen reads: the rows
    // whose key `first` picks (it runs on the database's worker) are in when the task ends; the rest is read
    // right after, without being awaited, and reaches its entries (and their watchers) as it arrives, unless
    // the cache was cleared meanwhile or an entry has data of its own by then.
    QCoro::Task<> restore(std::function<bool(const QueryKey&)> first);
    // Ends once the rows restore() left for later are in (at once when none were left).
    core::SharedTask<void> restoredRest() const {
        return rest_.isValid() ? rest_ : core::SharedTask<void>(core::ready());
    }

    // The entry's state at once, then after every change, until the handle ends. Fetches when
    // the entry is empty or stale. States reach onState in later event-loop steps of context's
    // thread, in order; none arrives after the handle ended. The entry keeps its data and
    // refetch action afterwards.
    template <typename T>
    [[nodiscard]] platform::Subscription queryValue(
        QueryDef<T> def, QObject* context,
        std::type_identity_t<std::function<void(const QueryState<T>&)>> onState) {
        detail::QueryEntry& entry = entryFor(def.key);
        ++entry.listeners;
        const detail::ErasedDef erased = detail::erase(def);
        entry.refetch = refetchAction(entry, erased);
        auto ended = std::make_shared<bool>(false);
        auto deliver = [this, key = def.key, decode = def.decode, target = QPointer<QObject>(context),
                        onState = std::move(onState), ended] {
            if (target.isNull()) {
                return;
            }
            QMetaObject::invokeMethod(
                target.data(),
                [onState, ended, state = stateOf<T>(*findEntry(key), decode)] {
                    if (!*ended) {
                        onState(state);
                    }
                },
                Qt::QueuedConnection);
        };
        deliver();
        const quint64 id = subscribe(entry, std::move(deliver));
        if (!entry.hasData || isStale(entry)) {
            fetchInBackground(entry, erased);
        }
        return platform::Subscription([this, token = guard_.token(), key = def.key, id, ended] {
            *ended = true;
            if (token.isAlive()) {
                unsubscribe(key, id);
            }
        });
    }

    // The data, fetched first when there is none decoded or it is stale. Fails with the entry's
    // error, or QueryStateError "No answer for QueryKey([...])".
    template <typename T>
    QCoro::Task<T> read(QueryDef<T> def) {
        detail::QueryEntry& entry = entryFor(def.key);
        detail::ErasedDef erased = detail::erase(def);
        if (!entry.refetch) {
            entry.refetch = refetchAction(entry, erased);
        }
        core::SharedTask<void> fetch;
        if (!entry.hasData || isStale(entry)) {
            fetch = fetchEntry(entry, erased);
        }
        return readTask<T>(this, &entry, std::move(fetch), def.decode);
    }

    // The current state; never fetches.
    template <typename T>
    QueryState<T> peek(const QueryDef<T>& def) {
        return stateOf<T>(entryFor(def.key), def.decode);
    }

    // When online, refetches the entry of exactly this key if something fetched it before.
    QCoro::Task<> refresh(const QueryKey& key);
    // A refresh the user asked for: refetches the entry of exactly this key at once, online or not,
    // if something fetched it before. Gives the failure the fetch ended with, if any.
    QCoro::Task<RefreshFailure> refreshAsked(QueryKey key);
    // Marks every entry under one of the keys stale and refetches the watched ones.
    QCoro::Task<> invalidate(const QList<QueryKey>& keys);
    QCoro::Task<> apply(const CacheEvent& event) { return invalidate(invalidationsFor(event)); }
    // Refetches watched entries that are paused, empty, invalidated or stale.
    QCoro::Task<> refetchActive();
    // Forgets every entry's data and deletes every persisted row; runs in flight store nothing.
    QCoro::Task<> clear();
    // The app instance that made this client is going, and its database and monitor with it, while
    // a task may still hold the client: from now on it touches neither. Waits in flight end without
    // storing, and fetches, refreshes, clears and restores do nothing.
    void close();

    // The number of entries, and of entries holding decoded data (for tests and diagnostics).
    int entryCount() const { return static_cast<int>(entries_.size()); }
    int decodedCount() const;

    // Decoded data of entries nobody watches is kept while the text behind it stays within this
    // many bytes, the most recently left first; beyond it only the text is kept and decoded again
    // when watched. A long session then holds what its open pages show, not every page it saw.
    static constexpr qint64 kUnwatchedDecodedBytes = 1 << 20;

  private:
    detail::QueryEntry& entryFor(const QueryKey& key);
    detail::QueryEntry* findEntry(const QueryKey& key);
    bool isStale(const detail::QueryEntry& entry) const;
    void notify(detail::QueryEntry& entry);
    std::function<core::SharedTask<void>()> refetchAction(detail::QueryEntry& entry, detail::ErasedDef def);
    core::SharedTask<void> fetchEntry(detail::QueryEntry& entry, const detail::ErasedDef& def);
    void finishRun(detail::QueryEntry& entry);
    quint64 subscribe(detail::QueryEntry& entry, std::function<void()> onChange);
    void unsubscribe(const QueryKey& key, quint64 id);
    // Starts a fetch nobody awaits; its failure goes to the unhandled-error report.
    void fetchInBackground(detail::QueryEntry& entry, const detail::ErasedDef& def);

    QCoro::Task<> run(detail::QueryEntry* entry, detail::ErasedDef def);
    QCoro::Task<> persist(detail::QueryEntry* entry, std::function<core::Json(const std::any&)> encode,
                          quint64 delivered);
    static QCoro::Task<> awaitAll(std::vector<core::SharedTask<void>> tasks);
    core::SharedTask<void> refetchAfterChange(detail::QueryEntry& entry);
    QCoro::Task<> refetchAfter(core::SharedTask<void> previous, detail::QueryEntry* entry);
    QCoro::Task<> deleteAllRows();
    // Files restored rows into entries that have neither data nor text.
    void fileRestored(std::vector<detail::RestoredRow>& rows);
    QCoro::Task<> restoreRest(QStringList keys, qint64 cutoff);
    // Drops the decoded data of unwatched entries beyond kUnwatchedDecodedBytes.
    void trimUnwatched();

    template <typename T>
    static QueryState<T> stateOf(detail::QueryEntry& entry,
                                 const std::function<T(const core::Json&)>& decode) {
        if (!entry.hasData && entry.text) {
            if (const auto json = detail::parseText(entry)) {
                try {
                    entry.data = std::any(decode(*json));
                    entry.hasData = true;
                    entry.decodedBytes = entry.text->size();
                } catch (...) {
                    entry.text.reset();
                    entry.fetchedAt.reset();
                    entry.error = std::current_exception();
                }
            }
        }
        QueryState<T> state;
        if (entry.hasData) {
            state.status = QueryStatus::success;
        } else if (!entry.error || entry.paused || entry.fetching) {
            state.status = QueryStatus::loading;
        } else {
            state.status = QueryStatus::error;
        }
        if (entry.hasData) {
            state.data = std::any_cast<const T&>(entry.data);
        }
        state.hasData = entry.hasData;
        state.error = entry.error;
        state.fetching = entry.fetching;
        state.paused = entry.paused;
        return state;
    }

    template <typename T>
    static QCoro::Task<T> readTask(QueryClient* self, detail::QueryEntry* entry, core::SharedTask<void> fetch,
                                   std::function<T(const core::Json&)> decode) {
        if (fetch.isValid()) {
            co_await fetch;
            // A failed write of this answer reaches its reader too.
            core::SharedTask<void> written = entry->persisting;
            if (written.isValid()) {
                co_await written;
            }
        }
        QueryState<T> state = self->stateOf<T>(*entry, decode);
        if (state.hasData) {
            co_return std::move(*state.data);
        }
        if (state.error) {
            std::rethrow_exception(state.error);
        }
        throw QueryStateError((QStringLiteral("No answer for ") + entry->key.toString()).toStdString());
    }

    QString cacheSchema_;
    TobrixDatabase& database_;
    OnlineMonitor& monitor_;
    core::Clock& clock_;
    core::TimerFactory& timers_;
    std::vector<std::unique_ptr<detail::QueryEntry>> entries_;  // insertion order
    QHash<QueryKey, detail::QueryEntry*> byKey_;
    quint64 nextSubscription_ = 0;
    quint64 unwatchSerial_ = 0;
    // Advanced by clear(): runs of an earlier generation store nothing. Retired by close().
    core::LifetimeGuard guard_;
    core::SharedTask<void> rest_;
};

}  // namespace tobrix::data
