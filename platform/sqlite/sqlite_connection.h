#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

struct sqlite3;

namespace tobrix::platform {

// A failing statement: the message is SQLite's own, the code its primary result code.
class SqlError : public std::runtime_error {
  public:
    SqlError(const QString& message, int code = 0, QString sql = QString())
        : std::runtime_error(message.toStdString()), code_(code), sql_(std::move(sql)) {}
    int code() const { return code_; }
    const QString& sql() const { return sql_; }

  private:
    int code_;
    QString sql_;
};

// One bound parameter or one column value: null, a 64-bit integer, a real, a text or bytes (a
// blob: a column read with CAST(... AS BLOB) gives its stored UTF-8 as it is, without converting).
class SqlValue {
  public:
    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(int value) : value_(qint64(value)) {}
    SqlValue(qint64 value) : value_(value) {}
    SqlValue(double value) : value_(value) {}
    SqlValue(QString value) : value_(std::move(value)) {}
    SqlValue(QByteArray value) : value_(std::move(value)) {}
    SqlValue(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
    SqlValue(const std::optional<QString>& value) {
        if (value) {
            value_ = *value;
        }
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
    bool isInteger() const { return std::holds_alternative<qint64>(value_); }
    bool isReal() const { return std::holds_alternative<double>(value_); }
    bool isText() const { return std::holds_alternative<QString>(value_); }
    bool isBytes() const { return std::holds_alternative<QByteArray>(value_); }

    // Typed reads fail with SqlError when the value has another type.
    qint64 toInteger() const;
    double toReal() const;
    // Bytes read as text are taken as UTF-8.
    QString toText() const;
    // A text gives its UTF-8.
    QByteArray toBytes() const;
    std::optional<QString> toOptionalText() const;

    bool operator==(const SqlValue& other) const = default;

  private:
    friend class SqlSession;
    std::variant<std::monostate, qint64, double, QString, QByteArray> value_;
};

using SqlParams = std::vector<SqlValue>;
using SqlRow = std::vector<SqlValue>;

struct SqlWriteResult {
    qint64 changes = 0;
    qint64 lastInsertRowId = 0;
};

// The connection as seen by code running on the worker: plain synchronous calls. Only jobs
// given to SqliteConnection receive one; it must not leave the job.
class SqlSession {
  public:
    std::vector<SqlRow> select(const QString& sql, const SqlParams& params = {});
    std::optional<SqlRow> selectOne(const QString& sql, const SqlParams& params = {});
    SqlWriteResult execute(const QString& sql, const SqlParams& params = {});
    bool inTransaction() const;

  private:
    friend class SqliteConnection;
    explicit SqlSession(sqlite3* db) : db_(db) {}
    std::vector<SqlRow> run(const QString& sql, const SqlParams& params, SqlWriteResult* write);

    sqlite3* db_;
    QStringList changedTables_;
};

// One SQLite connection owned by a worker thread. Every call is queued to the worker and runs
// there, one at a time, in the order issued; its result resumes the awaiting coroutine on the
// event loop of the thread that awaited. The file opens on the first job; the open hook (schema
// set-up) runs on the worker then, and when it fails the job fails and the next job tries again.
class SqliteConnection final : public QObject {
    Q_OBJECT

  public:
    using OpenHook = std::function<void(SqlSession&)>;

    explicit SqliteConnection(QString path, OpenHook onOpen = {}, QObject* parent = nullptr);
    // Runs the jobs still queued, then closes the file.
    ~SqliteConnection() override;

    const QString& path() const { return path_; }

    // With g++ 12, build the parameter list before a co_await: a braced list inside the awaited
    // expression does not compile, and a lambda init-capture made inside a coroutine can be
    // miscompiled.
    QCoro::Task<std::vector<SqlRow>> select(QString sql, SqlParams params = {});
    QCoro::Task<std::optional<SqlRow>> selectOne(QString sql, SqlParams params = {});
    QCoro::Task<SqlWriteResult> execute(QString sql, SqlParams params = {});

    // Runs fn(SqlSession&) on the worker and gives back its result or exception.
    template <typename Fn>
    auto run(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn, SqlSession&>> {
        using R = std::invoke_result_t<Fn, SqlSession&>;
        // Named, not a temporary: g++ 12 destroys a temporary awaiter twice when await_resume throws.
        JobAwaiter<R> awaiter(this, std::function<R(SqlSession&)>(std::move(fn)));
        co_return co_await awaiter;
    }

    // Like run, inside BEGIN IMMEDIATE … COMMIT; an exception rolls everything back.
    // (Not a coroutine itself: g++ 12 miscompiles init-captures of lambdas made inside one.)
    template <typename Fn>
    auto transaction(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn, SqlSession&>> {
        using R = std::invoke_result_t<Fn, SqlSession&>;
        return run([fn = std::move(fn)](SqlSession& session) -> R {
            session.execute(QStringLiteral("BEGIN IMMEDIATE"));
            try {
                if constexpr (std::is_void_v<R>) {
                    fn(session);
                    session.execute(QStringLiteral("COMMIT"));
                } else {
                    R result = fn(session);
                    session.execute(QStringLiteral("COMMIT"));
                    return result;
                }
            } catch (...) {
                if (session.inTransaction()) {
                    session.execute(QStringLiteral("ROLLBACK"));
                }
                throw;
            }
        });
    }

    // Closes the file after the jobs queued before; later calls fail with "database is closed".
    QCoro::Task<> close();

  Q_SIGNALS:
    // After a job that changed rows: the tables it wrote to.
    void tablesChanged(const QStringList& tables);

  private:
    class Worker;
    // A queued job; session is null when the file could not be opened, with the reason in error.
    using Job = std::function<void(SqlSession* session, std::exception_ptr openError)>;

    void enqueue(Job job);
    void notifyChanged(QStringList tables);

    template <typename R>
    class JobAwaiter {
        using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
        struct State {
            std::optional<Stored> value;
            std::exception_ptr error;
        };

      public:
        JobAwaiter(SqliteConnection* connection, std::function<R(SqlSession&)> fn)
            : connection_(connection), fn_(std::move(fn)), state_(std::make_shared<State>()) {}

        bool await_ready() const noexcept { return false; }

        void await_suspend(std::coroutine_handle<> handle) {
            // The context object lives on the awaiting thread, so the resumption is posted there.
            auto* context = new QObject;
            connection_->enqueue([fn = std::move(fn_), state = state_, context, handle](
                                     SqlSession* session, std::exception_ptr openError) {
                try {
                    if (!session) {
                        std::rethrow_exception(openError);
                    }
                    if constexpr (std::is_void_v<R>) {
                        fn(*session);
                        state->value.emplace(true);
                    } else {
                        state->value.emplace(fn(*session));
                    }
                } catch (...) {
                    state->error = std::current_exception();
                }
                QMetaObject::invokeMethod(
                    context,
                    [context, handle] {
                        context->deleteLater();
                        handle.resume();
                    },
                    Qt::QueuedConnection);
            });
        }

        R await_resume() {
            if (state_->error) {
                std::rethrow_exception(state_->error);
            }
            if constexpr (!std::is_void_v<R>) {
                return std::move(*state_->value);
            }
        }

      private:
        SqliteConnection* connection_;
        std::function<R(SqlSession&)> fn_;
        std::shared_ptr<State> state_;
    };

    QString path_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace tobrix::platform
