#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tobrix::server {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using SqlRow = std::vector<SqlValue>;

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The current row of a running query, read in place: texts stay valid until the next row.
class SqlCursor {
  public:
    explicit SqlCursor(sqlite3_stmt* stmt) : stmt_(stmt) {}
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string_view text(int column) const;

  private:
    sqlite3_stmt* stmt_;
};

// The server's SQLite file. Every statement binds its parameters. Writes and whole transactions go
// through one connection, serialised by a mutex; a statement that only reads, outside a
// transaction, runs on one of a pool of read connections (WAL lets it read the last commit while a
// write is under way), so readers do not wait for each other or for writers. Each connection keeps
// its statements prepared: parsing SQL cost more than running it.
class Store {
  public:
    explicit Store(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Schema steps, applied in order; PRAGMA user_version records how many have run.
    static const std::vector<std::string>& migrations();
    int schemaVersion();

    void exec(const std::string& sql, const std::vector<SqlValue>& params = {});
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params = {});
    // Hands each row to `row` as it is read, without copying the rows first.
    void forEach(const std::string& sql, const std::vector<SqlValue>& params,
                 const std::function<void(const SqlCursor&)>& row);
    std::int64_t lastInsertId();

    struct Connection;  // a connection with its prepared statements; defined where they are used
    struct Readers;     // the idle read connections

    // Runs fn inside one transaction, rolled back when fn throws.
    template <typename Fn>
    auto transaction(Fn&& fn) {
        runBeforeWrite();
        std::lock_guard lock(mutex_);
        // Reads inside the transaction must see its own writes: they stay on this connection.
        const TransactionDepth depth(*this);
        execLocked("BEGIN IMMEDIATE", {});
        try {
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                execLocked("COMMIT", {});
            } else {
                auto result = fn();
                execLocked("COMMIT", {});
                return result;
            }
        } catch (...) {
            execLocked("ROLLBACK", {});
            throw;
        }
    }

    // The text `make` gives for `key`, kept until anything is committed to the file, by this store
    // or by any other connection: a repeat of the same read between two writes is a lookup. Inside
    // a transaction nothing is kept. Texts are kept up to a bound, the least recently used going
    // first; `make` reads only through this store.
    std::string remembered(const std::string& key, const std::function<std::string()>& make);

    // For tests: fn runs once, on the thread of the next write or transaction just before it
    // begins, so a rival request can run between a request's first reads and its write.
    void beforeNextWrite(std::function<void()> fn);

  private:
    void runBeforeWrite();
    struct TransactionDepth {
        explicit TransactionDepth(Store& store);
        ~TransactionDepth();
        Store& store;
    };
    // Lends the calling thread a read connection; empty inside a transaction or when none opens.
    class ReadLease;

    void migrate();
    void execLocked(const std::string& sql, const std::vector<SqlValue>& params);
    std::vector<SqlRow> queryLocked(const std::string& sql, const std::vector<SqlValue>& params);

    std::unique_ptr<Connection> writer_;
    std::recursive_mutex mutex_;
    std::string path_;
    std::uint64_t serial_ = 0;  // tells this store's per-thread state from a destroyed one's
    std::unique_ptr<Readers> readers_;
    struct Remembered;
    std::unique_ptr<Remembered> remembered_;
    std::mutex beforeMutex_;
    std::function<void()> before_;
    std::atomic<bool> beforeArmed_ = false;
};

}  // namespace tobrix::server
