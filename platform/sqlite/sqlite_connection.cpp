/*
 * Runs SQL on one SQLite handle that a worker thread opens, uses and closes, while callers await
 * the results. A call becomes a job in the worker's queue; the worker opens the file if needed,
 * hands the job an SqlSession, and the job posts the result back to the awaiting thread.
 * SqlSession::run() does the work for every statement: prepare, bind, step, and note which tables
 * were written. Those tables gather over the whole job and are then announced through
 * tablesChanged on the connection's own thread.
 */
#include "platform/sqlite/sqlite_connection.h"

#include <sqlite3.h>

#include <QFile>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tobrix::platform {
namespace {

// The database holds the user's names, amounts and notes: it and its journal files are the
// user's alone (0600). SQLite gives the journal files the mode of the database file, so the
// database is created with it before SQLite opens it.
void makeFilesPrivate(const QString& path) {
    // These names are not plain paths: an empty one means a temporary database, ":memory:" one in
    // memory, and "file:" may begin a URI.
    if (path.isEmpty() || path == QLatin1String(":memory:") || path.startsWith(QLatin1String("file:"))) {
        return;
    }
    constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile created(path);
    // NewOnly makes the open fail when the file exists, so a database already there is not
    // truncated. A new file stays empty, which SQLite accepts as an empty database.
    if (created.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
        created.close();
    }
    // A file of an older version keeps its mode until changed here.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (QFile::exists(path + QLatin1String(suffix))) {
            QFile::setPermissions(path + QLatin1String(suffix), kOwnerOnly);
        }
    }
}

const char* typeName(const SqlValue& value) {
    if (value.isNull()) {
        return "null";
    }
    if (value.isInteger()) {
        return "integer";
    }
    if (value.isReal()) {
        return "real";
    }
    if (value.isBytes()) {
        return "bytes";
    }
    return "text";
}

[[noreturn]] void throwType(const SqlValue& value, const char* wanted) {
    throw SqlError(QStringLiteral("expected a %1 value, found %2")
                       .arg(QLatin1String(wanted), QLatin1String(typeName(value))));
}

// The message must be fetched before any other call on the handle, since SQLite keeps only the
// latest. The mask leaves the primary code: 2067 (SQLITE_CONSTRAINT_UNIQUE) & 0xff gives 19
// (SQLITE_CONSTRAINT).
[[noreturn]] void throwSqlite(sqlite3* db, int rc, const QString& sql) {
    const QString message =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw SqlError(message, rc & 0xff, sql);
}

// Finalizes on every way out of run(), exceptions included; a statement left open would make
// sqlite3_close() refuse to close the handle. Finalizing null does nothing.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Collects the tables a statement writes to while it is prepared; the authorizer never refuses.
int collectWrites(void* target, int action, const char* table, const char*, const char*, const char*) {
    // SQLite also asks about the writes of triggers, so their tables are collected too. Names with
    // the "sqlite_" prefix are its own: CREATE TABLE, for one, inserts into the schema table.
    if ((action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE) && table &&
        qstrncmp(table, "sqlite_", 7) != 0) {
        auto* tables = static_cast<QStringList*>(target);
        const QString name = QString::fromUtf8(table);
        if (!tables->contains(name)) {
            tables->append(name);
        }
    }
    return SQLITE_OK;
}

}  // namespace

qint64 SqlValue::toInteger() const {
    if (!isInteger()) {
        throwType(*this, "integer");
    }
    return std::get<qint64>(value_);
}

double SqlValue::toReal() const {
    // An integer widens, so 3 reads as 3.0; beyond 2^53 the double may be rounded. The reverse
    // does not hold: toInteger() refuses a real.
    if (isInteger()) {
        return double(std::get<qint64>(value_));
    }
    if (!isReal()) {
        throwType(*this, "real");
    }
    return std::get<double>(value_);
}

QString SqlValue::toText() const {
    if (const auto* bytes = std::get_if<QByteArray>(&value_)) {
        return QString::fromUtf8(*bytes);
    }
    if (!isText()) {
        throwType(*this, "text");
    }
    return std::get<QString>(value_);
}

QByteArray SqlValue::toBytes() const {
    if (const auto* bytes = std::get_if<QByteArray>(&value_)) {
        return *bytes;
    }
    if (!isText()) {
        throwType(*this, "bytes");
    }
    return std::get<QString>(value_).toUtf8();
}

std::optional<QString> SqlValue::toOptionalText() const {
    // Only null becomes none; a number still throws in toText().
    if (isNull()) {
        return std::nullopt;
    }
    return toText();
}

std::vector<SqlRow> SqlSession::select(const QString& sql, const SqlParams& params) {
    return run(sql, params, nullptr);
}

std::optional<SqlRow> SqlSession::selectOne(const QString& sql, const SqlParams& params) {
    auto rows = run(sql, params, nullptr);
    // All rows have been fetched by now, so a query that may match several needs its own LIMIT 1.
    if (rows.size() > 1) {
        throw SqlError(QStringLiteral("expected one row or none, found %1").arg(rows.size()), SQLITE_MISUSE,
                       sql);
    }
    if (rows.empty()) {
        return std::nullopt;
    }
    return std::move(rows.front());
}

SqlWriteResult SqlSession::execute(const QString& sql, const SqlParams& params) {
    SqlWriteResult result;
    run(sql, params, &result);
    return result;
}

bool SqlSession::inTransaction() const {
    // Autocommit is off between BEGIN and the end of the transaction. SQLite can roll back by
    // itself after some errors, which is why transaction() asks here before it sends ROLLBACK.
    return sqlite3_get_autocommit(db_) == 0;
}

// Executes one statement to its end and returns its rows; execute() passes a write result to be
// filled, the selects pass null.
std::vector<SqlRow> SqlSession::run(const QString& sql, const SqlParams& params, SqlWriteResult* write) {
    // Has to outlive the prepare call, as tail points into these bytes.
    const QByteArray text = sql.toUtf8();
    Statement s;
    QStringList writes;
    sqlite3_set_authorizer(db_, collectWrites, &writes);
    const char* tail = nullptr;
    const int prepared = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &s.stmt, &tail);
    // The authorizer is consulted while preparing and holds a pointer to the local list, so it is
    // taken off before anything can throw.
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    if (prepared != SQLITE_OK) {
        throwSqlite(db_, prepared, sql);
    }
    // SQLite reports success without a statement when the text is empty or only a comment.
    if (!s.stmt) {
        throw SqlError(QStringLiteral("no statement in the text"), SQLITE_MISUSE, sql);
    }
    // "SELECT 1; " passes, since only blanks follow. "SELECT 1; SELECT 2" is refused, and so is a
    // comment after the semicolon.
    if (tail && *tail && !QByteArray(tail).trimmed().isEmpty()) {
        throw SqlError(QStringLiteral("one statement per call"), SQLITE_MISUSE, sql);
    }
    // SQLite would silently read an unbound parameter as NULL. The count is the highest parameter
    // index, so a lone ?3 asks for three values.
    if (int(params.size()) != sqlite3_bind_parameter_count(s.stmt)) {
        throw SqlError(QStringLiteral("the statement takes %1 parameters, %2 given")
                           .arg(sqlite3_bind_parameter_count(s.stmt))
                           .arg(params.size()),
                       SQLITE_RANGE, sql);
    }
    for (size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] goes to index 1.
        const int index = int(i) + 1;
        const auto& value = params[i].value_;
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(value)) {
            rc = sqlite3_bind_null(s.stmt, index);
        } else if (const auto* integer = std::get_if<qint64>(&value)) {
            rc = sqlite3_bind_int64(s.stmt, index, *integer);
        } else if (const auto* real = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(s.stmt, index, *real);
        } else if (const auto* bytes = std::get_if<QByteArray>(&value)) {
            rc = sqlite3_bind_blob64(s.stmt, index, bytes->constData(), sqlite3_uint64(bytes->size()),
                                     SQLITE_TRANSIENT);
        } else {
            // This buffer ends with the branch, before the statement is stepped; SQLITE_TRANSIENT
            // makes SQLite take its own copy.
            const QByteArray utf8 = std::get<QString>(value).toUtf8();
            rc = sqlite3_bind_text64(s.stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) {
            throwSqlite(db_, rc, sql);
        }
    }

    const sqlite3_int64 before = sqlite3_total_changes64(db_);
    std::vector<SqlRow> rows;
    const int columns = sqlite3_column_count(s.stmt);
    for (;;) {
        const int rc = sqlite3_step(s.stmt);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            throwSqlite(db_, rc, sql);
        }
        SqlRow row;
        row.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) {
            // The type belongs to the single value, not to the declared column, so one column may
            // give different types from row to row.
            switch (sqlite3_column_type(s.stmt, c)) {
                case SQLITE_INTEGER:
                    row.emplace_back(qint64(sqlite3_column_int64(s.stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(s.stmt, c));
                    break;
                case SQLITE_NULL:
                    row.emplace_back();
                    break;
                case SQLITE_BLOB: {
                    const auto* data = static_cast<const char*>(sqlite3_column_blob(s.stmt, c));
                    // The pointer holds only until the next step, hence the copy. An empty blob
                    // comes as a null pointer with length 0 and still counts as bytes.
                    row.emplace_back(QByteArray(data, sqlite3_column_bytes(s.stmt, c)));
                    break;
                }
                default: {
                    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, c));
                    row.emplace_back(QString::fromUtf8(data, sqlite3_column_bytes(s.stmt, c)));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    // The total includes rows changed by triggers. An UPDATE that matches no row leaves it as it
    // was, so its table is not announced.
    if (sqlite3_total_changes64(db_) != before) {
        for (const auto& table : writes) {
            if (!changedTables_.contains(table)) {
                changedTables_.append(table);
            }
        }
    }
    if (write) {
        // Both are the connection's latest values: after a statement such as BEGIN they still stem
        // from an earlier write.
        write->changes = sqlite3_changes64(db_);
        write->lastInsertRowId = sqlite3_last_insert_rowid(db_);
    }
    return rows;
}

// The thread that owns the sqlite3 handle and runs the queued jobs in order.
class SqliteConnection::Worker final : public QThread {
  public:
    Worker(SqliteConnection* owner, QString path, OpenHook onOpen)
        : owner_(owner), path_(std::move(path)), onOpen_(std::move(onOpen)) {
        setObjectName(QStringLiteral("tobrix-sqlite"));
    }

    ~Worker() override {
        {
            // Set under the lock, so the worker cannot miss it between testing its condition and
            // falling asleep.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        // The thread uses the members of this class until it ends, so they must not go before it
        // has. Only then may this thread touch the handle.
        wait();
        closeHandle();
    }

    void enqueue(Job job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    void requestClose() {
        // Being a job, this closes after everything queued earlier. The session it is given points
        // at the handle closed here; runJob() afterwards reads only its table list.
        enqueue([this](SqlSession*, std::exception_ptr) {
            closeHandle();
            closed_ = true;
        });
    }

  protected:
    void run() override {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) {
                    return;  // stopping, and every queued job has run
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs without the lock, so enqueue() need not wait for a long statement.
            runJob(job);
        }
    }

  private:
    // A job must keep its exceptions to itself, as those of JobAwaiter do, because nothing here
    // catches them.
    void runJob(const Job& job) {
        std::exception_ptr openError;
        if (!db_) {
            try {
                open();
            } catch (...) {
                openError = std::current_exception();
            }
        }
        if (!db_) {
            job(nullptr, openError);
            return;
        }
        // One session per job, so the statements of a transaction are announced together. The job
        // has posted its resumption by then, so on a shared thread the awaiting coroutine goes on
        // before tablesChanged fires.
        SqlSession session(db_);
        job(&session, nullptr);
        if (!session.changedTables_.isEmpty()) {
            QMetaObject::invokeMethod(
                owner_, [owner = owner_, tables = session.changedTables_] { owner->notifyChanged(tables); },
                Qt::QueuedConnection);
        }
    }

    void open() {
        if (closed_) {
            throw SqlError(QStringLiteral("database is closed"), SQLITE_MISUSE);
        }
        makeFilesPrivate(path_);
        sqlite3* db = nullptr;
        const QByteArray file = path_.toUtf8();
        // NOMUTEX drops SQLite's own locking on the connection, which relies on one thread at a
        // time using the handle.
        const int rc = sqlite3_open_v2(
            file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open may still yield a handle: the message is read from it first, then it
            // is closed.
            const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            sqlite3_close(db);
            throw SqlError(message, rc & 0xff);
        }
        sqlite3_extended_result_codes(db, 0);
        // A lock held by another connection is waited for up to 5000 ms before the statement fails
        // as busy.
        sqlite3_busy_timeout(db, 5000);
        if (onOpen_) {
            try {
                // This session ends with the hook, so tables filled during set-up are not
                // announced.
                SqlSession session(db);
                onOpen_(session);
            } catch (...) {
                sqlite3_close(db);
                throw;
            }
        }
        // Set last, so a failed open or hook leaves it null and the next job tries again.
        db_ = db;
    }

    void closeHandle() {
        if (db_) {
            sqlite3_close(db_);
            // Clearing it keeps the destructor from closing the handle a second time after
            // requestClose().
            db_ = nullptr;
        }
    }

    SqliteConnection* owner_;
    QString path_;
    OpenHook onOpen_;
    sqlite3* db_ = nullptr;
    bool closed_ = false;  // touched by the worker thread only (and the destructor after wait)
    // Guards jobs_ and stopping_, which both threads use; the handle is left out of it.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
};

SqliteConnection::SqliteConnection(QString path, OpenHook onOpen, QObject* parent)
    : QObject(parent), path_(std::move(path)) {
    worker_ = std::make_unique<Worker>(this, path_, std::move(onOpen));
    // Only the thread starts here; a path that cannot be opened shows up in the first awaited
    // call.
    worker_->start();
}

SqliteConnection::~SqliteConnection() {
    // Done while this object is still whole, because jobs left in the queue run now and may post
    // to it.
    worker_.reset();
}

void SqliteConnection::enqueue(Job job) {
    worker_->enqueue(std::move(job));
}

void SqliteConnection::notifyChanged(QStringList tables) {
    Q_EMIT tablesChanged(tables);
}

// The text and parameters move into the job, which may run after this function has returned its
// task. The two calls below work alike.
QCoro::Task<std::vector<SqlRow>> SqliteConnection::select(QString sql, SqlParams params) {
    return run([sql = std::move(sql), params = std::move(params)](SqlSession& session) {
        return session.select(sql, params);
    });
}

QCoro::Task<std::optional<SqlRow>> SqliteConnection::selectOne(QString sql, SqlParams params) {
    return run([sql = std::move(sql), params = std::move(params)](SqlSession& session) {
        return session.selectOne(sql, params);
    });
}

QCoro::Task<SqlWriteResult> SqliteConnection::execute(QString sql, SqlParams params) {
    return run([sql = std::move(sql), params = std::move(params)](SqlSession& session) {
        return session.execute(sql, params);
    });
}

QCoro::Task<> SqliteConnection::close() {
    auto* context = new QObject;
    struct Awaiter {
        SqliteConnection* connection;
        QObject* context;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            connection->worker_->requestClose();
            // This second job finds the handle gone and is given the "database is closed" error,
            // which it ignores: its sole task is to resume the caller after the close. The context
            // was made on the awaiting thread, so the resumption is posted there.
            connection->enqueue([context = context, handle](SqlSession*, std::exception_ptr) {
                QMetaObject::invokeMethod(
                    context,
                    [context, handle] {
                        context->deleteLater();
                        handle.resume();
                    },
                    Qt::QueuedConnection);
            });
        }
        void await_resume() noexcept {}
    };
    co_await Awaiter{this, context};
}

}  // namespace tobrix::platform
