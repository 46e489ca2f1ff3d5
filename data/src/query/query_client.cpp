#include "data/src/query/query_client.h"

#include <utility>

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>

#include "api/src/errors.h"
#include "data/src/db/table_rows.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/online_monitor.h"
#include "tobrix/build_config.h"

namespace tobrix::data {

namespace {

// The cache's JSON of an answer and, for a persisted query, its text.
struct EncodedAnswer {
    QByteArray text;
    bool ok = false;
};

// Encodes on a worker of the global pool: answers of thousands of rows take a while, and the loop
// that paints must not wait for them. The data is a copy of immutable values.
QFuture<EncodedAnswer> encodeOnWorker(std::function<core::Json(const std::any&)> encode, std::any data,
                                      bool withText) {
    auto promise = std::make_shared<QPromise<EncodedAnswer>>();
    QFuture<EncodedAnswer> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, encode = std::move(encode), data = std::move(data), withText] {
            EncodedAnswer out;
            try {
                const core::Json json = encode(data);
                if (withText) {
                    out.text = core::writeJson(json);
                }
                out.ok = true;
            } catch (...) {
                out = EncodedAnswer();
            }
            promise->addResult(std::move(out));
            promise->finish();
        });
    return future;
}

// No answer at all: the device or the service is unreachable.
bool isNetworkFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const api::ApiError& failure) {
        return failure.status() == 0;
    } catch (...) {
        return false;
    }
}

using detail::RestoredRow;

// One row as read back, or none when it is of another schema, past the age limit, or its key cannot
// be read (such a row is left in the table; the next fetch of that key or the age limit replaces it).
std::optional<RestoredRow> readRow(const platform::SqlRow& row, const QString& schema, qint64 cutoff,
                                   bool& stale) {
    if (row.at(3).toText() != schema || row.at(2).toInteger() < cutoff) {
        stale = true;
        return std::nullopt;
    }
    try {
        return RestoredRow{QueryKey::fromStorage(row.at(0).toText()), row.at(1).toBytes(),
                           row.at(2).toInteger()};
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// The answers come as their stored UTF-8 bytes (a blob), which is what the entries keep:
// megabytes of text are neither widened to UTF-16 nor narrowed back.
constexpr const char* kRestoredColumns = "key, CAST(json AS BLOB), fetched_at, schema";

// Runs on the database worker: drops rows of another schema or past the age limit and reads
// the rest, so the event loop only files the results.
std::vector<RestoredRow> loadRows(platform::SqlSession& session, const QString& schema, qint64 cutoff) {
    // One pass over the table: the schema and age columns come after the JSON, so a separate
    // DELETE would read every entry a second time (and more than the page cache holds).
    const auto rows = session.select(QStringLiteral("SELECT %1 FROM query_cache").arg(kRestoredColumns));
    std::vector<RestoredRow> restored;
    restored.reserve(rows.size());
    bool stale = false;
    for (const auto& row : rows) {
        if (auto read = readRow(row, schema, cutoff, stale)) {
            restored.push_back(std::move(*read));
        }
    }
    if (stale) {
        session.execute(QStringLiteral("DELETE FROM query_cache WHERE schema <> ? OR fetched_at < ?"),
                        {schema, cutoff});
    }
    return restored;
}

// The rows of the given storage keys, read one by one through the key's index; a stale one is
// deleted.
std::vector<RestoredRow> loadRowsOf(platform::SqlSession& session, const QStringList& keys,
                                    const QString& schema, qint64 cutoff) {
    std::vector<RestoredRow> restored;
    const QString select = QStringLiteral("SELECT %1 FROM query_cache WHERE key = ?").arg(kRestoredColumns);
    for (const QString& key : keys) {
        const auto row = session.selectOne(select, {key});
        if (!row) {
            continue;
        }
        bool stale = false;
        if (auto read = readRow(*row, schema, cutoff, stale)) {
            restored.push_back(std::move(*read));
        } else if (stale) {
            session.execute(QStringLiteral("DELETE FROM query_cache WHERE key = ?"), {key});
        }
    }
    return restored;
}

struct FirstRows {
    std::vector<RestoredRow> rows;
    QStringList later;  // storage keys of the rows left for later
};

// The key column alone comes before the answer in each row, so listing the keys reads no answer.
FirstRows loadFirstRows(platform::SqlSession& session, const std::function<bool(const QueryKey&)>& first,
                        const QString& schema, qint64 cutoff) {
    QStringList now;
    FirstRows out;
    for (const auto& row : session.select(QStringLiteral("SELECT key FROM query_cache"))) {
        const QString key = row.at(0).toText();
        bool picked = true;  // a key that cannot be read is dealt with at once (it is skipped)
        try {
            picked = first(QueryKey::fromStorage(key));
        } catch (const FormatError&) {
        }
        (picked ? now : out.later).append(key);
    }
    out.rows = loadRowsOf(session, now, schema, cutoff);
    return out;
}

// Plain functions: lambdas made inside a coroutine are miscompiled by g++ 12.
QCoro::Task<std::vector<RestoredRow>> loadRowsOnWorker(platform::SqliteConnection& connection, QString schema,
                                                       qint64 cutoff) {
    return connection.run([schema = std::move(schema), cutoff](platform::SqlSession& session) {
        return loadRows(session, schema, cutoff);
    });
}

QCoro::Task<FirstRows> loadFirstRowsOnWorker(platform::SqliteConnection& connection,
                                             std::function<bool(const QueryKey&)> first, QString schema,
                                             qint64 cutoff) {
    return connection.run(
        [first = std::move(first), schema = std::move(schema), cutoff](platform::SqlSession& session) {
            return loadFirstRows(session, first, schema, cutoff);
        });
}

QCoro::Task<std::vector<RestoredRow>> loadRowsOfOnWorker(platform::SqliteConnection& connection,
                                                         QStringList keys, QString schema, qint64 cutoff) {
    return connection.run(
        [keys = std::move(keys), schema = std::move(schema), cutoff](platform::SqlSession& session) {
            return loadRowsOf(session, keys, schema, cutoff);
        });
}

}  // namespace

std::optional<core::Json> detail::parseText(QueryEntry& entry) {
    if (!entry.text) {
        return std::nullopt;
    }
    auto json = core::parseJson(*entry.text);
    if (!json) {
        entry.text.reset();
        entry.fetchedAt.reset();
    }
    return json;
}

QString toString(QueryStatus status) {
    switch (status) {
        case QueryStatus::loading:
            return QStringLiteral("QueryStatus.loading");
        case QueryStatus::error:
            return QStringLiteral("QueryStatus.error");
        case QueryStatus::success:
            return QStringLiteral("QueryStatus.success");
    }
    return QString();
}

QString failureText(const std::exception_ptr& error) {
    if (!error) {
        return QStringLiteral("null");
    }
    try {
        std::rethrow_exception(error);
    } catch (const api::ApiError& failure) {
        return failure.toString();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QString cacheSchemaText(const QString& origin, const QString& appVersion) {
    return QStringLiteral("1:") + appVersion + QLatin1Char('@') + origin;
}

QString cacheSchemaText(const QString& origin) {
    return cacheSchemaText(origin, QString::fromUtf8(build::kAppVersion));
}

QueryClient::QueryClient(QString cacheSchema, TobrixDatabase& database, OnlineMonitor& monitor,
                         core::Clock& clock, core::TimerFactory& timers)
    : cacheSchema_(std::move(cacheSchema)),
      database_(database),
      monitor_(monitor),
      clock_(clock),
      timers_(timers) {}

QueryClient::~QueryClient() = default;

detail::QueryEntry& QueryClient::entryFor(const QueryKey& key) {
    if (auto* entry = findEntry(key)) {
        return *entry;
    }
    entries_.push_back(std::make_unique<detail::QueryEntry>(key));
    byKey_.insert(key, entries_.back().get());
    return *entries_.back();
}

detail::QueryEntry* QueryClient::findEntry(const QueryKey& key) {
    return byKey_.value(key, nullptr);
}

bool QueryClient::isStale(const detail::QueryEntry& entry) const {
    return entry.invalidated || !entry.fetchedAt || clock_.nowMs() - *entry.fetchedAt >= kStaleTimeMs;
}

void QueryClient::notify(detail::QueryEntry& entry) {
    // A copy: a listener may cancel its own or another subscription meanwhile.
    const auto listeners = entry.notifier;
    for (const auto& [id, callback] : listeners) {
        if (entry.notifier.count(id)) {
            callback();
        }
    }
}

quint64 QueryClient::subscribe(detail::QueryEntry& entry, std::function<void()> onChange) {
    const quint64 id = ++nextSubscription_;
    entry.notifier.emplace(id, std::move(onChange));
    return id;
}

void QueryClient::unsubscribe(const QueryKey& key, quint64 id) {
    if (auto* entry = findEntry(key)) {
        --entry->listeners;
        entry->notifier.erase(id);
        if (entry->listeners <= 0) {
            entry->unwatchedAt = ++unwatchSerial_;
            trimUnwatched();
        }
    }
}

int QueryClient::decodedCount() const {
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return entry->hasData; }));
}

void QueryClient::trimUnwatched() {
    std::vector<detail::QueryEntry*> unwatched;
    for (const auto& entry : entries_) {
        // Only data whose text is at hand: an answer still being written keeps its data.
        if (entry->listeners <= 0 && entry->hasData && entry->text && !entry->fetching) {
            unwatched.push_back(entry.get());
        }
    }
    std::sort(unwatched.begin(), unwatched.end(),
              [](const auto* a, const auto* b) { return a->unwatchedAt > b->unwatchedAt; });
    qint64 kept = 0;
    for (auto* entry : unwatched) {
        if (kept + entry->decodedBytes <= kUnwatchedDecodedBytes) {
            kept += entry->decodedBytes;
        } else {
            entry->data.reset();
            entry->hasData = false;
        }
    }
}

std::function<core::SharedTask<void>()> QueryClient::refetchAction(detail::QueryEntry& entry,
                                                                   detail::ErasedDef def) {
    detail::QueryEntry* target = &entry;
    return [this, target, def = std::move(def)] { return fetchEntry(*target, def); };
}

core::SharedTask<void> QueryClient::fetchEntry(detail::QueryEntry& entry, const detail::ErasedDef& def) {
    if (guard_.retired()) {
        return core::SharedTask<void>(core::ready());
    }
    const bool asked = std::exchange(entry.asked, false);
    if (entry.inFlight.isValid() && !entry.inFlight.isDone()) {
        return entry.inFlight;
    }
    if (!monitor_.isOnline() && !asked) {
        if (!entry.paused) {
            entry.paused = true;
            notify(entry);
        }
        return core::SharedTask<void>(core::ready());
    }
    ++entry.runs;
    core::SharedTask<void> task(run(&entry, def));
    // A run that finished at once (a fetch that never suspends) leaves nothing in flight.
    if (!task.isDone()) {
        entry.inFlight = task;
    }
    return task;
}

void QueryClient::fetchInBackground(detail::QueryEntry& entry, const detail::ErasedDef& def) {
    core::spawn(core::awaited(fetchEntry(entry, def)), QStringLiteral("query ") + entry.key.toString());
}

void QueryClient::finishRun(detail::QueryEntry& entry) {
    entry.fetching = false;
    entry.inFlight = core::SharedTask<void>();
    notify(entry);
}

QCoro::Task<> QueryClient::run(detail::QueryEntry* entry, detail::ErasedDef def) {
    // Checked after every wait: the client may be gone, or cleared for another user.
    const core::LifetimeGuard::Token token = guard_.token();
    entry->persisting = core::SharedTask<void>();
    entry->fetching = true;
    entry->paused = false;
    notify(*entry);

    std::any value;
    bool fetched = false;
    for (int attempt = 0; attempt < 2 && !fetched; ++attempt) {
        if (attempt > 0) {
            co_await core::delay(timers_, kRetryDelayMs);  // cannot throw
        }
        if (!token.isCurrent()) {
            co_return;
        }
        std::exception_ptr failure;
        try {
            value = co_await def.fetch();
            fetched = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!token.isCurrent()) {
            co_return;
        }
        if (fetched) {
            break;
        }
        if (isNetworkFailure(failure)) {
            monitor_.reportNetworkFailure();
            entry->error = failure;
            entry->paused = true;
            finishRun(*entry);
            co_return;
        }
        if (attempt == 1) {
            entry->error = failure;
            finishRun(*entry);
            co_return;
        }
    }

    monitor_.reportNetworkSuccess();
    entry->data = std::move(value);
    entry->hasData = true;
    // The text of the earlier answer no longer matches; the write below gives the new one.
    entry->text.reset();
    entry->decodedBytes = 0;
    entry->fetchedAt = clock_.nowMs();
    entry->invalidated = false;
    entry->error = nullptr;
    // The answer goes out now; it is encoded and written down on a worker afterwards, so that a
    // page shows a change without waiting for the cache's JSON and the database. Readers of this
    // run await the write as well, so a failed one reaches them.
    entry->persisting = core::SharedTask<void>(persist(entry, def.encode, entry->runs));
    finishRun(*entry);
}

QCoro::Task<> QueryClient::persist(detail::QueryEntry* entry,
                                   std::function<core::Json(const std::any&)> encode, quint64 delivered) {
    const core::LifetimeGuard::Token token = guard_.token();
    const bool persist = shouldPersistQuery(entry->key);
    EncodedAnswer encoded = co_await encodeOnWorker(std::move(encode), entry->data, persist);
    // A run started since will write its own, newer answer.
    if (!token.isCurrent() || entry->runs != delivered) {
        co_return;
    }
    if (encoded.ok && persist) {
        entry->text = encoded.text;
        entry->decodedBytes = encoded.text.size();
        trimUnwatched();
    }

    if (encoded.ok && persist) {
        std::exception_ptr writeFailure;
        const QString storageKey = entry->key.storageKey();
        try {
            const QString json = QString::fromUtf8(encoded.text);
            platform::SqlParams params{storageKey, json, *entry->fetchedAt, cacheSchema_};
            co_await database_.connection().execute(
                QStringLiteral("INSERT INTO query_cache (key, json, fetched_at, schema) VALUES (?, ?, ?, ?) "
                               "ON CONFLICT (key) DO UPDATE SET json = excluded.json, "
                               "fetched_at = excluded.fetched_at, schema = excluded.schema"),
                std::move(params));
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (!token.isAlive()) {
            co_return;
        }
        if (!token.isCurrent()) {
            // Written for the user before the clear: take it out again.
            platform::SqlParams params{storageKey};
            co_await database_.connection().execute(QStringLiteral("DELETE FROM query_cache WHERE key = ?"),
                                                    std::move(params));
            co_return;
        }
        if (writeFailure) {
            std::rethrow_exception(writeFailure);
        }
    }
}

QCoro::Task<> QueryClient::awaitAll(std::vector<core::SharedTask<void>> tasks) {
    std::exception_ptr first;
    for (auto& task : tasks) {
        try {
            co_await task;
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

QCoro::Task<> QueryClient::refresh(const QueryKey& key) {
    if (guard_.retired() || !monitor_.isOnline()) {
        return core::ready();
    }
    auto* entry = findEntry(key);
    if (!entry || !entry->refetch) {
        return core::ready();
    }
    entry->invalidated = true;
    return core::awaited(entry->refetch());
}

QCoro::Task<RefreshFailure> QueryClient::refreshAsked(QueryKey key) {
    auto* entry = findEntry(key);
    if (!entry || !entry->refetch) {
        co_return RefreshFailure();
    }
    const core::LifetimeGuard::Token token = guard_.token();
    entry->invalidated = true;
    entry->asked = true;
    QCoro::Task<> fetching = core::awaited(entry->refetch());
    co_await std::move(fetching);
    RefreshFailure ended;
    if (!token.isCurrent()) {
        co_return ended;
    }
    entry = findEntry(key);
    if (entry) {
        ended.error = entry->error;
    }
    co_return ended;
}

QCoro::Task<> QueryClient::invalidate(const QList<QueryKey>& keys) {
    std::vector<core::SharedTask<void>> tasks;
    // Indexes, not iterators: a refetch can create no entries, but stays safe if one ever does.
    for (size_t i = 0; i < entries_.size(); ++i) {
        detail::QueryEntry& entry = *entries_[i];
        const bool matched = std::any_of(keys.begin(), keys.end(),
                                         [&entry](const QueryKey& key) { return key.isPrefixOf(entry.key); });
        if (!matched) {
            continue;
        }
        entry.invalidated = true;
        if (entry.listeners > 0 && entry.refetch) {
            tasks.push_back(refetchAfterChange(entry));
        }
    }
    return awaitAll(std::move(tasks));
}

core::SharedTask<void> QueryClient::refetchAfterChange(detail::QueryEntry& entry) {
    if (!entry.inFlight.isValid() || entry.inFlight.isDone()) {
        return entry.refetch();
    }
    // The answer in flight may have been read before the change: fetch once more after it.
    const bool queuedBehindThisRun =
        entry.followUp.isValid() && !entry.followUp.isDone() && entry.followUpBehind == entry.runs;
    if (!queuedBehindThisRun) {
        entry.followUpBehind = entry.runs;
        entry.followUp = core::SharedTask<void>(refetchAfter(entry.inFlight, &entry));
    }
    return entry.followUp;
}

QCoro::Task<> QueryClient::refetchAfter(core::SharedTask<void> previous, detail::QueryEntry* entry) {
    const auto token = guard_.token();
    try {
        co_await previous;
    } catch (...) {
        // Its failure belongs to its own awaiters; the fetch below answers for the change.
    }
    if (!token.isCurrent()) {
        co_return;
    }
    entry->invalidated = true;
    co_await core::awaited(entry->refetch());
}

QCoro::Task<> QueryClient::refetchActive() {
    std::vector<core::SharedTask<void>> tasks;
    for (size_t i = 0; i < entries_.size(); ++i) {
        detail::QueryEntry& entry = *entries_[i];
        if (entry.listeners <= 0 || !entry.refetch) {
            continue;
        }
        if (entry.paused || !entry.hasData || isStale(entry)) {
            tasks.push_back(entry.refetch());
        }
    }
    return awaitAll(std::move(tasks));
}

void QueryClient::close() {
    guard_.retire();
}

QCoro::Task<> QueryClient::clear() {
    if (guard_.retired()) {
        return core::ready();
    }
    guard_.advance();
    for (size_t i = 0; i < entries_.size(); ++i) {
        detail::QueryEntry& entry = *entries_[i];
        entry.text.reset();
        entry.decodedBytes = 0;
        entry.data.reset();
        entry.hasData = false;
        entry.fetchedAt.reset();
        entry.invalidated = false;
        entry.error = nullptr;
        entry.paused = false;
        entry.fetching = false;
        entry.inFlight = core::SharedTask<void>();
        entry.followUp = core::SharedTask<void>();
        notify(entry);
    }
    return deleteAllRows();
}

QCoro::Task<> QueryClient::deleteAllRows() {
    co_await database_.connection().execute(QStringLiteral("DELETE FROM query_cache"));
}

void QueryClient::fileRestored(std::vector<RestoredRow>& rows) {
    for (auto& row : rows) {
        detail::QueryEntry& entry = entryFor(row.key);
        if (entry.hasData || entry.text) {
            continue;
        }
        entry.text = std::move(row.json);
        entry.fetchedAt = row.fetchedAt;
        notify(entry);
    }
}

QCoro::Task<> QueryClient::restore() {
    if (guard_.retired()) {
        co_return;
    }
    const core::LifetimeGuard::Token token = guard_.token();
    const qint64 cutoff = clock_.nowMs() - kMaxPersistedAgeMs;
    auto rows = co_await loadRowsOnWorker(database_.connection(), cacheSchema_, cutoff);
    if (token.isAlive()) {
        fileRestored(rows);
    }
}

QCoro::Task<> QueryClient::restore(std::function<bool(const QueryKey&)> first) {
    if (guard_.retired()) {
        co_return;
    }
    const core::LifetimeGuard::Token token = guard_.token();
    const qint64 cutoff = clock_.nowMs() - kMaxPersistedAgeMs;
    auto loaded =
        co_await loadFirstRowsOnWorker(database_.connection(), std::move(first), cacheSchema_, cutoff);
    if (!token.isAlive()) {
        co_return;
    }
    // Asked for before anything else can write a row: a fetch's answer comes after it.
    rest_ = core::SharedTask<void>(restoreRest(std::move(loaded.later), cutoff));
    fileRestored(loaded.rows);
}

QCoro::Task<> QueryClient::restoreRest(QStringList keys, qint64 cutoff) {
    if (keys.isEmpty()) {
        co_return;
    }
    const core::LifetimeGuard::Token token = guard_.token();
    auto rows = co_await loadRowsOfOnWorker(database_.connection(), std::move(keys), cacheSchema_, cutoff);
    // Rows read before a clear belong to whoever was signed in then.
    if (!token.isCurrent()) {
        co_return;
    }
    fileRestored(rows);
}

}  // namespace tobrix::data
