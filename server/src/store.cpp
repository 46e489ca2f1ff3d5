/*
 * Keeps the ledger in one SQLite file and runs SQL on it through a single writer connection and a
 * pool of read connections. Opening a store brings the schema up to date first, one numbered step
 * at a time, and triggers created there keep summary tables in line with the entries. A read
 * borrows a pooled connection for its thread; inside a transaction, or when a reader turns the SQL
 * down, it goes to the writer under the store's mutex. Statements stay prepared per connection,
 * and finished texts can be remembered until the next commit to the file.
 */
#include "server/src/store.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tobrix::server {
namespace {

// Before SQLite starts: with its memory statistics on, every allocation of every connection takes
// one process-wide mutex, and the read connections queue on it.
[[maybe_unused]] const bool kMemoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// Statements kept prepared per connection; SQL built with varying text beyond this is prepared
// each time.
constexpr std::size_t kKeptStatements = 512;
// Idle read connections kept open for the next reader; more are closed when given back. Every
// handler and event stream may read at once, and a new connection first parses the whole schema.
constexpr std::size_t kIdleReaders = 128;

// Lets the three non-error codes through and throws for the rest. sqlite3_errmsg() describes the
// connection's latest call, so check() has to follow the failing call directly, before another
// call on the same connection. The message carries the SQL but not the bound values.
void check(sqlite3* db, int rc, const std::string& sql) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw StoreError(std::string(sqlite3_errmsg(db)) + " in: " + sql);
    }
}

// Binds the values to the placeholders in order. A value too many makes SQLite answer
// SQLITE_RANGE, which throws, while a placeholder left without a value reads as NULL, since
// Prepared hands out statements with cleared bindings.
void bind(sqlite3* db, sqlite3_stmt* stmt, const std::vector<SqlValue>& params, const std::string& sql) {
    for (size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::nullptr_t>) {
                    rc = sqlite3_bind_null(stmt, index);
                } else if constexpr (std::is_same_v<V, std::int64_t>) {
                    rc = sqlite3_bind_int64(stmt, index, v);
                } else if constexpr (std::is_same_v<V, double>) {
                    rc = sqlite3_bind_double(stmt, index, v);
                } else {
                    // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not
                    // depend on the caller's strings staying alive while it is stepped.
                    rc = sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()),
                                           SQLITE_TRANSIENT);
                }
            },
            params[i]);
        check(db, rc, sql);
    }
}

// Streams the result: row() runs once per row while the statement stands on it, and nothing is
// collected. An exception from row() ends the loop in the middle of the result; the Prepared that
// owns the statement then resets or finalizes it.
void stepEach(sqlite3* db, sqlite3_stmt* stmt, const std::vector<SqlValue>& params, const std::string& sql,
              const std::function<void(const SqlCursor&)>& row) {
    bind(db, stmt, params, sql);
    const SqlCursor cursor(stmt);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            break;
        }
        check(db, rc, sql);
        row(cursor);
    }
}

// Copies the whole result into memory, so the rows outlive the statement and the connection it ran
// on. Use stepEach() where a large result need not be held at once. A query without rows gives an
// empty vector, not an error.
std::vector<SqlRow> rowsOf(sqlite3* db, sqlite3_stmt* stmt, const std::vector<SqlValue>& params,
                           const std::string& sql) {
    bind(db, stmt, params, sql);
    std::vector<SqlRow> rows;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            break;
        }
        check(db, rc, sql);
        const int columns = sqlite3_column_count(stmt);
        SqlRow row;
        row.reserve(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_NULL:
                    row.emplace_back(nullptr);
                    break;
                default: {
                    // TEXT and BLOB values both end here. The text is fetched before its length,
                    // because sqlite3_column_text() may convert the value and
                    // sqlite3_column_bytes() then counts the converted form; the explicit length
                    // keeps embedded zero bytes.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.emplace_back(std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Numbers the stores of this process. Thread-local state is keyed by this number rather than by
// the store's address, since a later store could get the address of a destroyed one and would then
// find the state that other threads still hold for it.
std::atomic<std::uint64_t> nextSerial{1};

}  // namespace

// One SQLite handle with the statements prepared on it. The statements belong to the handle, so
// they cannot move to another connection, and the destructor finalizes them before it closes the
// handle.
struct Store::Connection {
    struct Kept {
        sqlite3_stmt* stmt = nullptr;
        // Set while a Prepared is using the statement. The same SQL run again from inside a row
        // callback must not rebind or reset the statement that the outer loop is still stepping.
        bool inUse = false;
    };
    sqlite3* db = nullptr;
    // Keyed by the exact SQL text, so SQL that differs in spacing alone counts as another entry.
    // Prepared keeps pointers to the values; unordered_map leaves them in place when it grows, but
    // erasing an entry in use would break them.
    std::unordered_map<std::string, Kept> statements;
    // SQL a read connection turned away because it writes.
    std::unordered_set<std::string> writes;
    bool keep = true;  // off while migrating: schema steps run once

    explicit Connection(sqlite3* handle) : db(handle) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        for (auto& [sql, kept] : statements) {
            sqlite3_finalize(kept.stmt);
        }
        sqlite3_close_v2(db);
    }
};

// The pool of read connections. take() hands out the raw pointer and with it the ownership; the
// borrower must bring it back through give(), or the connection is never closed. Between the two
// the connection is used by one thread, as SQLITE_OPEN_NOMUTEX requires.
struct Store::Readers {
    std::mutex mutex;
    std::vector<std::unique_ptr<Connection>> idle;
    bool failed = false;  // none could open: reads share the writer's connection

    Connection* take(const std::string& path) {
        {
            // Held just for the look at the list. Opening a connection happens after the lock is
            // let go, so a slow open does not hold up readers that could take an idle one.
            std::lock_guard lock(mutex);
            if (failed) {
                return nullptr;
            }
            if (!idle.empty()) {
                Connection* connection = idle.back().release();
                idle.pop_back();
                return connection;
            }
        }
        sqlite3* db = nullptr;
        // Read-write only so that WAL needs nothing more of the folder; only read-only statements
        // ever run on it.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            sqlite3_close(db);
            std::lock_guard lock(mutex);
            // The flag stays set, so later reads go straight to the writer rather than trying the
            // open again each time.
            failed = true;
            return nullptr;
        }
        sqlite3_busy_timeout(db, 5000);
        // Pages cached per connection are dropped at every commit of the writer anyway; the
        // system's file cache holds them for all readers.
        sqlite3_exec(db, "PRAGMA cache_size=-256", nullptr, nullptr, nullptr);
        return new Connection(db);
    }

    void give(Connection* connection) {
        // Declared before the lock, so it is destroyed after it: a connection beyond kIdleReaders
        // is closed when the mutex is already free. With 128 idle ones, the next one given back is
        // closed here.
        std::unique_ptr<Connection> owned(connection);
        std::lock_guard lock(mutex);
        if (idle.size() < kIdleReaders) {
            idle.push_back(std::move(owned));
        }
    }
};

// Texts made from the data as of one version of the file. The version is `PRAGMA data_version`
// of a connection of its own, which changes whenever any other connection (this store's writer or
// another process) commits; it is read before the text's reads begin, so a kept text holds at least
// everything committed under its version.
struct Store::Remembered {
    // 16 << 20 is 16,777,216 bytes for the texts together. remembered() keeps a single text only
    // up to a quarter of that, 4,194,304 bytes, so one large text cannot push out all the others.
    static constexpr std::size_t kBytes = std::size_t{16} << 20;
    static constexpr std::size_t kEntries = 64;

    struct Entry {
        std::string key;
        std::int64_t version;
        std::shared_ptr<const std::string> text;  // copied out after the lock is let go
    };

    std::mutex mutex;
    // The version number compares only with earlier ones read on this same connection, and a
    // connection's own commits do not change it. That is why the writer cannot be asked and why
    // nothing is written through this handle.
    sqlite3* watch = nullptr;
    sqlite3_stmt* version = nullptr;
    std::list<Entry> entries;  // most recently used first
    std::size_t bytes = 0;

    explicit Remembered(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &watch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK ||
            sqlite3_prepare_v2(watch, "PRAGMA data_version", -1, &version, nullptr) != SQLITE_OK) {
            // On failure version stays null, currentVersion() then gives nullopt and remembered()
            // makes each text anew. The watch handle is left to the destructor.
            sqlite3_finalize(version);
            version = nullptr;
            return;
        }
        sqlite3_busy_timeout(watch, 5000);
    }
    Remembered(const Remembered&) = delete;
    Remembered& operator=(const Remembered&) = delete;
    ~Remembered() {
        sqlite3_finalize(version);
        sqlite3_close_v2(watch);
    }

    // Under mutex; nullopt when the version cannot be read (then nothing is kept).
    std::optional<std::int64_t> currentVersion() {
        if (!version) {
            return std::nullopt;
        }
        std::optional<std::int64_t> out;
        if (sqlite3_step(version) == SQLITE_ROW) {
            out = sqlite3_column_int64(version, 0);
        }
        // Ends the read, so this connection holds no snapshot and the next step sees the newest
        // commit.
        sqlite3_reset(version);
        return out;
    }

    void drop(std::list<Entry>::iterator it) {
        bytes -= it->text->size();
        entries.erase(it);
    }
};

namespace {

// A statement of a connection, ready to bind: the kept one when it is free, else a fresh one (the
// same SQL again inside a row callback, or SQL beyond the kept ones). Reset when done, so a read
// connection holds no snapshot between statements.
class Prepared {
  public:
    // readOnly: SQL that would write is refused (rc() is SQLITE_READONLY) and remembered.
    Prepared(Store::Connection& connection, const std::string& sql, bool readOnly) {
        // A kept statement that is in use is passed over, and a second one is prepared for this
        // use alone; kept_ stays null then, which tells the destructor to finalize it rather than
        // reset it.
        const auto kept = connection.statements.find(sql);
        if (kept != connection.statements.end() && !kept->second.inUse) {
            kept_ = &kept->second;
            kept_->inUse = true;
            stmt_ = kept_->stmt;
            return;
        }
        if (readOnly && connection.writes.count(sql) > 0) {
            rc_ = SQLITE_READONLY;
            return;
        }
        // Only the first statement of the SQL is compiled, since the tail pointer is null; text
        // after its semicolon is ignored without an error. Schema steps therefore have to hold one
        // statement each, where a CREATE TRIGGER counts as one with its whole body.
        rc_ = sqlite3_prepare_v2(connection.db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
        if (rc_ != SQLITE_OK || !stmt_) {
            // SQL that holds no statement, such as a mere comment, prepares with SQLITE_OK and a
            // null statement. It is turned into SQLITE_MISUSE so that an rc() of SQLITE_OK means
            // that get() can be stepped.
            rc_ = rc_ == SQLITE_OK ? SQLITE_MISUSE : rc_;
            return;
        }
        if (readOnly && !sqlite3_stmt_readonly(stmt_)) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            rc_ = SQLITE_READONLY;
            if (connection.keep && connection.writes.size() < kKeptStatements) {
                connection.writes.insert(sql);
            }
            return;
        }
        // Keeps the statement when its SQL is not kept yet and there is room; otherwise it lives
        // as long as this object. Nothing is evicted: once 512 texts are kept, further ones are
        // prepared for each use.
        if (kept == connection.statements.end() && connection.keep &&
            connection.statements.size() < kKeptStatements) {
            kept_ = &connection.statements.emplace(sql, Store::Connection::Kept{stmt_, true}).first->second;
        }
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() {
        // Reset before inUse is cleared, so the next user finds a statement ready to bind.
        // Clearing the bindings frees the copied texts and keeps old values from reaching a later
        // run that binds fewer.
        if (kept_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
            kept_->inUse = false;
        } else {
            sqlite3_finalize(stmt_);
        }
    }

    int rc() const { return rc_; }
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    Store::Connection::Kept* kept_ = nullptr;
    int rc_ = SQLITE_OK;
};

// Per thread, for each store by its serial: the transaction depth and the read connection lent.
struct ThreadState {
    Store::Connection* reader = nullptr;
    int leases = 0;
    // Above 0 while this thread is inside a transaction of the store; its reads then go to the
    // writer, because another connection does not see uncommitted rows.
    int depth = 0;
};
// unordered_map keeps references to its values valid while it grows, which ReadLease relies on
// when it holds a ThreadState& across calls that may add another store's entry.
thread_local std::unordered_map<std::uint64_t, ThreadState> threadStates;

// The person a split line names: the account, else the invited address.
constexpr const char* kSplitRef = "COALESCE(row.user_id, 'e:' || lower(row.invite_email))";
// Keeps split lines that name nobody out of the balances: kSplitRef would be NULL for them, which
// the ref column of group_nets does not accept.
constexpr const char* kSplitNamed = " AND (row.user_id IS NOT NULL OR row.invite_email IS NOT NULL)";

// Statements of a trigger body that move one entry into (or out of) its group's balances. `row`
// stands for NEW or OLD, `ref` and `delta` are expressions over it.
std::string netStep(const std::string& row, std::string sql, const std::string& ref, const std::string& delta,
                    const std::string& when) {
    const auto replaceAll = [](std::string text, const std::string& from, const std::string& to) {
        // The search goes on after the inserted text, so a replacement that contains the searched
        // text again does not loop forever.
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    // The order matters: the placeholders are filled first because their values contain "row."
    // themselves, and the last pass then turns those and the rest into "NEW." or "OLD." alike.
    sql = replaceAll(std::move(sql), "@ref", ref);
    sql = replaceAll(std::move(sql), "@delta", delta);
    sql = replaceAll(std::move(sql), "@when", " WHERE row.group_id IS NOT NULL" + when);
    return replaceAll(std::move(sql), "row.", row + ".");
}

// Adds one entry to a person's balance in a group. An expense of 3000 paid by A and split 1500
// each with B adds 3000 and -1500 to A and -1500 to B: nets 1500 and -1500, entries 2 and 1. A
// settlement of 1500 from B to A then adds 1500 to B and -1500 to A; both nets are 0 and both rows
// stay.
std::string netAdd(const std::string& row, const std::string& ref, const std::string& delta,
                   const std::string& when = {}) {
    const std::string column = delta.front() == '-' ? "-row." + delta.substr(1) : "row." + delta;
    // A plain column gets the row prefix here; an expression, told by its parenthesis, has to
    // bring its own, as kSplitRef does.
    const std::string refExpr = ref.find('(') == std::string::npos ? "row." + ref : ref;
    return netStep(row,
                   "INSERT INTO group_nets (group_id, ref, currency, net, entries)"
                   " SELECT row.group_id, @ref, row.currency, @delta, 1@when"
                   " ON CONFLICT (group_id, ref, currency) DO UPDATE SET net = net + excluded.net, entries = "
                   "entries + 1;",
                   refExpr, column, when);
}

// The exact reverse of netAdd(): it must get the same ref, delta and condition for the OLD row, or
// the balances drift away from the entries. The row is deleted when its count reaches 0, not its
// net, since a person who is even still has entries there.
std::string netRemove(const std::string& row, const std::string& ref, const std::string& delta,
                      const std::string& when = {}) {
    const std::string column = delta.front() == '-' ? "-row." + delta.substr(1) : "row." + delta;
    const std::string refExpr = ref.find('(') == std::string::npos ? "row." + ref : ref;
    const std::string match = " WHERE row.group_id IS NOT NULL" + when +
                              " AND group_id = row.group_id AND ref = @ref AND currency = row.currency";
    std::string sql = "UPDATE group_nets SET net = net - (@delta), entries = entries - 1" + match + ";" +
                      " DELETE FROM group_nets" + match + " AND entries = 0;";
    return netStep(row, std::move(sql), refExpr, column, when);
}

// The pairs of an expense's splits (the payer and each other person named by account), and of a
// settlement; each the rows of pair_entries it makes, narrowed by the caller's condition.
constexpr const char* kSplitPair =
    "INSERT OR REPLACE INTO pair_entries (kind, entry_id, position, low, high, occurred_at, currency)"
    " SELECT 'e', e.id, NEW.position, min(e.paid_by_id, NEW.user_id), max(e.paid_by_id, NEW.user_id),"
    " e.occurred_at, e.currency FROM expenses e WHERE NEW.user_id IS NOT NULL AND NEW.user_id <> e.paid_by_id"
    " AND";
// Makes the same rows as kSplitPair, but from the stored split lines rather than from the one in
// NEW. min() and max() order the two ids, so a pair is stored in one way whoever paid: payer 'b'
// with split person 'a' gives low 'a' and high 'b'. The payer's own line makes no row.
constexpr const char* kExpensePairs =
    "INSERT OR REPLACE INTO pair_entries (kind, entry_id, position, low, high, occurred_at, currency)"
    " SELECT 'e', e.id, s.position, min(e.paid_by_id, s.user_id), max(e.paid_by_id, s.user_id),"
    " e.occurred_at, e.currency FROM expenses e JOIN expense_splits s ON s.expense_id = e.id"
    " WHERE s.user_id IS NOT NULL AND s.user_id <> e.paid_by_id";
constexpr const char* kSettlementPair =
    "INSERT OR REPLACE INTO pair_entries (kind, entry_id, position, low, high, occurred_at, currency)"
    " SELECT 's', s.id, 0, min(s.from_user_id, s.to_user_id), max(s.from_user_id, s.to_user_id),"
    " s.occurred_at, s.currency FROM settlements s WHERE s.from_user_id <> s.to_user_id";

// A split line by account adds its person to the expense's people, or takes one line away.
constexpr const char* kSplitPersonAdd =
    "INSERT INTO expense_people (user_id, expense_id, occurred_at, lines)"
    " SELECT NEW.user_id, e.id, e.occurred_at, 1 FROM expenses e"
    " WHERE e.id = NEW.expense_id AND NEW.user_id IS NOT NULL"
    " ON CONFLICT (user_id, expense_id) DO UPDATE SET lines = lines + 1";
// A payer who also has one split line stands at 2 lines; taking the split away leaves 1, and the
// person stays among the expense's people. The DELETE follows the UPDATE so that it sees the
// lowered count. A split line without an account matches nothing, since a comparison with NULL is
// not true.
constexpr const char* kSplitPersonRemove =
    "UPDATE expense_people SET lines = lines - 1 WHERE user_id = OLD.user_id AND expense_id = OLD.expense_id;"
    " DELETE FROM expense_people WHERE user_id = OLD.user_id AND expense_id = OLD.expense_id AND lines <= 0";

// The body goes between BEGIN and END as it is, so its last statement must end in a semicolon. IF
// NOT EXISTS lets the step run again, but it also means that a changed body under an existing name
// has no effect: a new definition needs a DROP TRIGGER or a new name.
std::string pairTrigger(const std::string& name, const std::string& when, const std::string& body) {
    return "CREATE TRIGGER IF NOT EXISTS " + name + " " + when + " BEGIN " + body + " END";
}

// Adds (sign "+") or takes out (sign "-") the transaction `row` ("NEW" or "OLD") from its wallet's
// kept sum when it is active; a sum left without transactions is deleted.
std::string walletSumChange(const std::string& row, const std::string& sign) {
    // Income counts as positive and any other direction as negative: an income of 5000 and a
    // spending of 1200 sum to 3800.
    const std::string signedCents = "(CASE " + row + ".direction WHEN 'income' THEN " + row +
                                    ".amount_cents ELSE -" + row + ".amount_cents END)";
    const std::string same = "wallet_id = " + row + ".wallet_id AND currency = " + row +
                             ".currency AND user_id = " + row + ".user_id";
    // The condition on archived decides whether the transaction counts at all. An update takes the
    // OLD row out and puts the NEW one in, so archiving has just the first effect and unarchiving
    // just the second.
    if (sign == "+") {
        return "INSERT INTO wallet_sums (wallet_id, currency, user_id, cents, entries) SELECT " + row +
               ".wallet_id, " + row + ".currency, " + row + ".user_id, " + signedCents + ", 1 WHERE " + row +
               ".archived = 0 ON CONFLICT (wallet_id, currency, user_id) DO UPDATE SET cents = cents + "
               "excluded.cents, entries = entries + 1";
    }
    return "UPDATE wallet_sums SET cents = cents - " + signedCents + ", entries = entries - 1 WHERE " + row +
           ".archived = 0 AND " + same + "; DELETE FROM wallet_sums WHERE entries <= 0 AND " + same;
}

// Builds the trigger name from table and event, so "expenses" and "INSERT" give
// expenses_nets_insert, and there can be one such trigger per combination. `columns` is empty or
// the " OF ..." list with its leading space. The body has to end in a semicolon, as those of
// netAdd() and netRemove() do.
std::string netTrigger(const std::string& table, const std::string& event, const std::string& columns,
                       const std::string& body) {
    std::string name = table + "_nets_" + event;
    for (char& ch : name) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return "CREATE TRIGGER " + name + " AFTER " + event + columns + " ON " + table + " BEGIN " + body +
           " END";
}

}  // namespace

// The schema as a list of steps, where the position is the version: a file at version n has run
// the first n. New steps therefore go at the end; inserting, removing or reordering one would make
// existing files skip a step or run one twice. A summary table comes with triggers that keep it
// current from then on and a step that fills it from the rows already there.
const std::vector<std::string>& Store::migrations() {
    static const std::vector<std::string> steps = {
        // 1: bookkeeping every later step can rely on.
        "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        // 2-12: accounts, sessions, mailed codes, settings, invitations and stored files.
        "CREATE TABLE users ("
        " id TEXT PRIMARY KEY, email TEXT UNIQUE COLLATE NOCASE, name TEXT, image TEXT,"
        " password_hash TEXT, role TEXT NOT NULL DEFAULT 'user', locale TEXT NOT NULL DEFAULT 'en',"
        " currencies TEXT NOT NULL DEFAULT 'EUR', theme TEXT NOT NULL DEFAULT 'system',"
        " hidden_nav_items TEXT NOT NULL DEFAULT '', country TEXT, pdf_bg_key TEXT,"
        " pdf_pad_top INTEGER NOT NULL DEFAULT 20, pdf_pad_bottom INTEGER NOT NULL DEFAULT 20,"
        " google_linked INTEGER NOT NULL DEFAULT 0, apple_linked INTEGER NOT NULL DEFAULT 0,"
        " deletion_scheduled_at INTEGER, ai_consent_at INTEGER, onboarded_at INTEGER,"
        " is_placeholder INTEGER NOT NULL DEFAULT 0, created_by TEXT,"
        " created_at INTEGER NOT NULL, last_login_at INTEGER)",
        "CREATE TABLE access_tokens ("
        " token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " family TEXT NOT NULL, expires_at INTEGER NOT NULL)",
        "CREATE TABLE refresh_tokens ("
        " token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " family TEXT NOT NULL, expires_at INTEGER NOT NULL, used_at INTEGER)",
        "CREATE INDEX access_tokens_family ON access_tokens(family)",
        "CREATE INDEX refresh_tokens_family ON refresh_tokens(family)",
        "CREATE TABLE password_resets ("
        " token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " expires_at INTEGER NOT NULL, used_at INTEGER)",
        "CREATE TABLE deletion_codes ("
        " user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE, code_hash TEXT NOT NULL,"
        " expires_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE push_tokens ("
        " token TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " platform TEXT, created_at INTEGER NOT NULL)",
        "CREATE TABLE pdf_backgrounds ("
        " user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE, key TEXT NOT NULL,"
        " data_uri TEXT NOT NULL)",
        "CREATE TABLE invites ("
        " token TEXT PRIMARY KEY, code TEXT NOT NULL UNIQUE,"
        " inviter_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " group_id TEXT, wallet_id TEXT, placeholder_user_id TEXT, email TEXT, locale TEXT NOT NULL,"
        " view_scope TEXT, invitee_name TEXT, single_use INTEGER NOT NULL,"
        " created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL,"
        " accepted_by TEXT, accepted_at INTEGER)",
        "CREATE TABLE files ("
        " key TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " mime TEXT NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, purpose TEXT,"
        " thumb_key TEXT, created_at INTEGER NOT NULL)",
        // 13-38: the ledger. Ids of entities are the ids their creators' clients made.
        "CREATE TABLE friendships ("
        " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " friend_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " archived INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, PRIMARY KEY (user_id, "
        "friend_id))",
        "CREATE INDEX friendships_friend ON friendships(friend_id)",
        "CREATE TABLE ledger_groups ("
        " id TEXT PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL, currency TEXT NOT NULL,"
        " owner_id TEXT NOT NULL, archived INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL)",
        "CREATE TABLE group_members ("
        " group_id TEXT NOT NULL REFERENCES ledger_groups(id) ON DELETE CASCADE, ref TEXT NOT NULL,"
        " user_id TEXT, invite_email TEXT, name TEXT, position INTEGER NOT NULL,"
        " PRIMARY KEY (group_id, ref))",
        "CREATE INDEX group_members_user ON group_members(user_id)",
        "CREATE TABLE expenses ("
        " id TEXT PRIMARY KEY, group_id TEXT REFERENCES ledger_groups(id) ON DELETE CASCADE, friend_id TEXT,"
        " description TEXT NOT NULL, amount_cents INTEGER NOT NULL, currency TEXT NOT NULL,"
        " category TEXT NOT NULL, paid_by_id TEXT NOT NULL, split_mode TEXT NOT NULL, note TEXT, address "
        "TEXT,"
        " occurred_at TEXT NOT NULL, created_by TEXT NOT NULL, created_at INTEGER NOT NULL,"
        " file_key TEXT, file_mime TEXT, thumb_key TEXT)",
        "CREATE INDEX expenses_group ON expenses(group_id, occurred_at)",
        "CREATE INDEX expenses_payer ON expenses(paid_by_id, group_id)",
        "CREATE INDEX expenses_creator ON expenses(created_by, created_at, currency, amount_cents)",
        "CREATE INDEX expenses_occurred ON expenses(occurred_at)",
        "CREATE TABLE expense_splits ("
        " expense_id TEXT NOT NULL REFERENCES expenses(id) ON DELETE CASCADE, position INTEGER NOT NULL,"
        " user_id TEXT, invite_email TEXT, amount_cents INTEGER NOT NULL, group_id TEXT, currency TEXT NOT "
        "NULL,"
        " PRIMARY KEY (expense_id, position))",
        "CREATE INDEX expense_splits_user ON expense_splits(user_id, group_id)",
        // Covering indexes: a group's balances are summed without visiting the rows.
        "CREATE INDEX expense_splits_group ON expense_splits(group_id, currency, user_id, invite_email, "
        "amount_cents)",
        "CREATE INDEX expenses_group_totals ON expenses(group_id, currency, paid_by_id, amount_cents)",
        "CREATE TABLE settlements ("
        " id TEXT PRIMARY KEY, group_id TEXT REFERENCES ledger_groups(id) ON DELETE CASCADE,"
        " from_user_id TEXT NOT NULL, to_user_id TEXT NOT NULL, amount_cents INTEGER NOT NULL,"
        " currency TEXT NOT NULL, note TEXT, occurred_at TEXT NOT NULL, created_by TEXT NOT NULL,"
        " created_at INTEGER NOT NULL, file_key TEXT, file_mime TEXT, thumb_key TEXT)",
        "CREATE INDEX settlements_group ON settlements(group_id, occurred_at)",
        "CREATE INDEX settlements_from ON settlements(from_user_id)",
        "CREATE INDEX settlements_to ON settlements(to_user_id)",
        "CREATE TABLE comments ("
        " id TEXT PRIMARY KEY, entity_kind TEXT NOT NULL, entity_id TEXT NOT NULL, author_id TEXT NOT NULL,"
        " body TEXT NOT NULL, created_at INTEGER NOT NULL)",
        "CREATE INDEX comments_entity ON comments(entity_kind, entity_id, created_at)",
        "CREATE TABLE wallets ("
        " id TEXT PRIMARY KEY, name TEXT NOT NULL, kind TEXT NOT NULL, currency TEXT NOT NULL,"
        " target_amount_cents INTEGER, owner_id TEXT NOT NULL, archived INTEGER NOT NULL DEFAULT 0,"
        " created_at INTEGER NOT NULL)",
        // granted_scope is what the owner allowed; view_scope what the member chose within it.
        "CREATE TABLE wallet_members ("
        " wallet_id TEXT NOT NULL REFERENCES wallets(id) ON DELETE CASCADE,"
        " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, view_scope TEXT NOT NULL,"
        " granted_scope TEXT NOT NULL, custom_name TEXT, archived INTEGER NOT NULL DEFAULT 0,"
        " joined_at INTEGER NOT NULL, PRIMARY KEY (wallet_id, user_id))",
        "CREATE INDEX wallet_members_user ON wallet_members(user_id)",
        "CREATE TABLE wallet_transactions ("
        " id TEXT PRIMARY KEY, wallet_id TEXT NOT NULL REFERENCES wallets(id) ON DELETE CASCADE,"
        " user_id TEXT NOT NULL, direction TEXT NOT NULL, amount_cents INTEGER NOT NULL,"
        " currency TEXT NOT NULL, category TEXT NOT NULL, note TEXT, occurred_at TEXT NOT NULL,"
        " archived INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL,"
        " file_key TEXT, file_mime TEXT, thumb_key TEXT)",
        "CREATE INDEX wallet_transactions_wallet ON wallet_transactions(wallet_id, occurred_at)",
        "CREATE INDEX wallet_transactions_creator ON wallet_transactions(user_id, created_at)",
        "CREATE INDEX invites_wallet ON invites(wallet_id)",
        // 39-42: the receipt library, and the admins behind impersonation sessions.
        "CREATE TABLE receipts ("
        " id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " merchant TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '', amount_cents INTEGER,"
        " currency TEXT NOT NULL, receipt_date TEXT NOT NULL, file_key TEXT, file_mime TEXT, file_name TEXT,"
        " thumb_key TEXT, legacy_image_url TEXT, search TEXT NOT NULL, created_at INTEGER NOT NULL)",
        "CREATE INDEX receipts_owner_date ON receipts(owner_id, receipt_date, id)",
        "CREATE TABLE impersonations ("
        " family TEXT PRIMARY KEY, admin_id TEXT NOT NULL,"
        " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, created_at INTEGER NOT NULL)",
        "CREATE INDEX files_created ON files(created_at)",
        // The assistant: answers kept for repeated requests, and the entries it made (undo).
        "CREATE TABLE assistant_answers ("
        " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, kind TEXT NOT NULL, key TEXT NOT "
        "NULL,"
        " result TEXT NOT NULL, created_at INTEGER NOT NULL, PRIMARY KEY (user_id, kind, key))",
        "CREATE TABLE assistant_entries ("
        " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, kind TEXT NOT NULL,"
        " entry_id TEXT NOT NULL, created_at INTEGER NOT NULL, PRIMARY KEY (user_id, kind, entry_id))",
        // Each group's balances kept as the entries change, so reading them does not sum every row.
        // `entries` counts the entries behind a balance: a balance exists exactly while some entry
        // names that person in that currency, as it did when the rows were summed on each read.
        "CREATE TABLE group_nets ("
        " group_id TEXT NOT NULL REFERENCES ledger_groups(id) ON DELETE CASCADE, ref TEXT NOT NULL,"
        " currency TEXT NOT NULL, net INTEGER NOT NULL, entries INTEGER NOT NULL,"
        " PRIMARY KEY (group_id, ref, currency)) WITHOUT ROWID",
        netTrigger("expenses", "INSERT", "", netAdd("NEW", "paid_by_id", "amount_cents")),
        netTrigger("expenses", "DELETE", "", netRemove("OLD", "paid_by_id", "amount_cents")),
        netTrigger(
            "expenses", "UPDATE", " OF group_id, paid_by_id, currency, amount_cents",
            netRemove("OLD", "paid_by_id", "amount_cents") + netAdd("NEW", "paid_by_id", "amount_cents")),
        netTrigger("expense_splits", "INSERT", "", netAdd("NEW", kSplitRef, "-amount_cents", kSplitNamed)),
        netTrigger("expense_splits", "DELETE", "", netRemove("OLD", kSplitRef, "-amount_cents", kSplitNamed)),
        netTrigger("expense_splits", "UPDATE", " OF group_id, user_id, invite_email, currency, amount_cents",
                   netRemove("OLD", kSplitRef, "-amount_cents", kSplitNamed) +
                       netAdd("NEW", kSplitRef, "-amount_cents", kSplitNamed)),
        netTrigger(
            "settlements", "INSERT", "",
            netAdd("NEW", "from_user_id", "amount_cents") + netAdd("NEW", "to_user_id", "-amount_cents")),
        netTrigger("settlements", "DELETE", "",
                   netRemove("OLD", "from_user_id", "amount_cents") +
                       netRemove("OLD", "to_user_id", "-amount_cents")),
        netTrigger("settlements", "UPDATE", " OF group_id, from_user_id, to_user_id, currency, amount_cents",
                   netRemove("OLD", "from_user_id", "amount_cents") +
                       netRemove("OLD", "to_user_id", "-amount_cents") +
                       netAdd("NEW", "from_user_id", "amount_cents") +
                       netAdd("NEW", "to_user_id", "-amount_cents")),
        "INSERT INTO group_nets (group_id, ref, currency, net, entries)"
        " SELECT group_id, ref, currency, SUM(delta), COUNT(*) FROM ("
        " SELECT group_id, paid_by_id AS ref, currency, amount_cents AS delta FROM expenses"
        " WHERE group_id IS NOT NULL"
        " UNION ALL SELECT group_id, COALESCE(user_id, 'e:' || lower(invite_email)), currency, -amount_cents"
        " FROM expense_splits WHERE group_id IS NOT NULL AND (user_id IS NOT NULL OR invite_email IS NOT "
        "NULL)"
        " UNION ALL SELECT group_id, from_user_id, currency, amount_cents FROM settlements"
        " WHERE group_id IS NOT NULL"
        " UNION ALL SELECT group_id, to_user_id, currency, -amount_cents FROM settlements"
        " WHERE group_id IS NOT NULL) GROUP BY 1, 2, 3",
        // An "open as" session lives only as long as the admin's own session that opened it
        // (admin_family). Rebuilt rather than altered, so that every step can run again.
        "CREATE TABLE impersonations_kept ("
        " family TEXT PRIMARY KEY, admin_id TEXT NOT NULL,"
        " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, created_at INTEGER NOT NULL,"
        " admin_family TEXT)",
        "INSERT INTO impersonations_kept (family, admin_id, user_id, created_at)"
        " SELECT family, admin_id, user_id, created_at FROM impersonations",
        "DROP TABLE impersonations",
        "ALTER TABLE impersonations_kept RENAME TO impersonations",
        // A stored file outlives the account that uploaded it: other members still see it on
        // shared entries, and the sweep removes it with its bytes once nothing refers to it.
        "CREATE TABLE files_kept ("
        " key TEXT PRIMARY KEY, owner_id TEXT REFERENCES users(id) ON DELETE SET NULL,"
        " mime TEXT NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, purpose TEXT,"
        " thumb_key TEXT, created_at INTEGER NOT NULL)",
        "INSERT INTO files_kept SELECT key, owner_id, mime, name, size, purpose, thumb_key, created_at FROM "
        "files",
        "DROP TABLE files",
        "ALTER TABLE files_kept RENAME TO files",
        "CREATE INDEX files_created ON files(created_at)",
        // The entries between two people, one row per pair an entry links (payer and a split's
        // person; a settlement's two sides), kept as the entries change: the latest entry between
        // two people is one index step, however long either's history. Each step can run again.
        "CREATE TABLE IF NOT EXISTS pair_entries ("
        " kind TEXT NOT NULL, entry_id TEXT NOT NULL, position INTEGER NOT NULL, low TEXT NOT NULL,"
        " high TEXT NOT NULL, occurred_at TEXT NOT NULL, currency TEXT NOT NULL,"
        " PRIMARY KEY (kind, entry_id, position)) WITHOUT ROWID",
        "CREATE INDEX IF NOT EXISTS pair_entries_latest ON pair_entries(low, high, occurred_at)",
        pairTrigger("expense_splits_pairs_insert", "AFTER INSERT ON expense_splits",
                    std::string(kSplitPair) + " e.id = NEW.expense_id;"),
        pairTrigger("expense_splits_pairs_delete", "AFTER DELETE ON expense_splits",
                    "DELETE FROM pair_entries WHERE kind = 'e' AND entry_id = OLD.expense_id"
                    " AND position = OLD.position;"),
        pairTrigger("expense_splits_pairs_update",
                    "AFTER UPDATE OF expense_id, position, user_id ON expense_splits",
                    "DELETE FROM pair_entries WHERE kind = 'e' AND entry_id = OLD.expense_id"
                    " AND position = OLD.position; " +
                        std::string(kSplitPair) + " e.id = NEW.expense_id;"),
        pairTrigger("expenses_pairs_delete", "AFTER DELETE ON expenses",
                    "DELETE FROM pair_entries WHERE kind = 'e' AND entry_id = OLD.id;"),
        pairTrigger("expenses_pairs_update",
                    "AFTER UPDATE OF id, paid_by_id, occurred_at, currency ON expenses",
                    "DELETE FROM pair_entries WHERE kind = 'e' AND entry_id = OLD.id; " +
                        std::string(kExpensePairs) + " AND e.id = NEW.id;"),
        pairTrigger("settlements_pairs_insert", "AFTER INSERT ON settlements",
                    std::string(kSettlementPair) + " AND s.id = NEW.id;"),
        pairTrigger("settlements_pairs_delete", "AFTER DELETE ON settlements",
                    "DELETE FROM pair_entries WHERE kind = 's' AND entry_id = OLD.id;"),
        pairTrigger("settlements_pairs_update",
                    "AFTER UPDATE OF id, from_user_id, to_user_id, occurred_at, currency ON settlements",
                    "DELETE FROM pair_entries WHERE kind = 's' AND entry_id = OLD.id; " +
                        std::string(kSettlementPair) + " AND s.id = NEW.id;"),
        std::string(kExpensePairs) + ";",
        std::string(kSettlementPair) + ";",
        // The people of each expense (payer and split lines by account, `lines` counting them),
        // kept as the entries change: a person's latest expenses are read in date order from the
        // index, without reading all of them.
        "CREATE TABLE IF NOT EXISTS expense_people ("
        " user_id TEXT NOT NULL, expense_id TEXT NOT NULL, occurred_at TEXT NOT NULL, lines INTEGER NOT NULL,"
        " PRIMARY KEY (user_id, expense_id)) WITHOUT ROWID",
        "CREATE INDEX IF NOT EXISTS expense_people_recent ON expense_people(user_id, occurred_at, "
        "expense_id)",
        "CREATE INDEX IF NOT EXISTS expense_people_expense ON expense_people(expense_id)",
        pairTrigger("expenses_people_insert", "AFTER INSERT ON expenses",
                    "INSERT INTO expense_people (user_id, expense_id, occurred_at, lines)"
                    " VALUES (NEW.paid_by_id, NEW.id, NEW.occurred_at, 1)"
                    " ON CONFLICT (user_id, expense_id) DO UPDATE SET lines = lines + 1;"),
        pairTrigger("expenses_people_delete", "AFTER DELETE ON expenses",
                    "DELETE FROM expense_people WHERE expense_id = OLD.id;"),
        pairTrigger(
            "expenses_people_update", "AFTER UPDATE OF id, paid_by_id, occurred_at ON expenses",
            "DELETE FROM expense_people WHERE expense_id = OLD.id;"
            " INSERT INTO expense_people (user_id, expense_id, occurred_at, lines)"
            " SELECT user_id, NEW.id, NEW.occurred_at, COUNT(*) FROM (SELECT NEW.paid_by_id AS user_id"
            " UNION ALL SELECT user_id FROM expense_splits WHERE expense_id = NEW.id AND user_id IS NOT "
            "NULL)"
            " GROUP BY user_id;"),
        pairTrigger("expense_splits_people_insert", "AFTER INSERT ON expense_splits",
                    std::string(kSplitPersonAdd) + ";"),
        pairTrigger("expense_splits_people_delete", "AFTER DELETE ON expense_splits",
                    std::string(kSplitPersonRemove) + ";"),
        pairTrigger("expense_splits_people_update", "AFTER UPDATE OF expense_id, user_id ON expense_splits",
                    std::string(kSplitPersonRemove) + "; " + kSplitPersonAdd + ";"),
        "INSERT OR REPLACE INTO expense_people (user_id, expense_id, occurred_at, lines)"
        " SELECT user_id, expense_id, occurred_at, COUNT(*) FROM ("
        " SELECT paid_by_id AS user_id, id AS expense_id, occurred_at FROM expenses"
        " UNION ALL SELECT s.user_id, e.id, e.occurred_at FROM expense_splits s JOIN expenses e ON e.id = "
        "s.expense_id"
        " WHERE s.user_id IS NOT NULL) GROUP BY user_id, expense_id",
        // A person's latest settlements, from either side, in date order.
        "CREATE INDEX IF NOT EXISTS settlements_from_recent ON settlements(from_user_id, occurred_at, id)",
        "CREATE INDEX IF NOT EXISTS settlements_to_recent ON settlements(to_user_id, occurred_at, id)",
        // Each wallet's balance by currency and by who entered it, over its active transactions,
        // kept as they change: a wallet's balance is a few rows, however long its history.
        // `entries` counts the transactions behind a row, which goes when none is left.
        "CREATE TABLE IF NOT EXISTS wallet_sums ("
        " wallet_id TEXT NOT NULL, currency TEXT NOT NULL, user_id TEXT NOT NULL, cents INTEGER NOT NULL,"
        " entries INTEGER NOT NULL, PRIMARY KEY (wallet_id, currency, user_id)) WITHOUT ROWID",
        pairTrigger("wallet_transactions_sums_insert", "AFTER INSERT ON wallet_transactions",
                    walletSumChange("NEW", "+") + ";"),
        pairTrigger("wallet_transactions_sums_delete", "AFTER DELETE ON wallet_transactions",
                    walletSumChange("OLD", "-") + ";"),
        pairTrigger("wallet_transactions_sums_update",
                    "AFTER UPDATE OF wallet_id, user_id, direction, amount_cents, currency, archived"
                    " ON wallet_transactions",
                    walletSumChange("OLD", "-") + "; " + walletSumChange("NEW", "+") + ";"),
        "INSERT OR REPLACE INTO wallet_sums (wallet_id, currency, user_id, cents, entries)"
        " SELECT wallet_id, currency, user_id,"
        " SUM(CASE direction WHEN 'income' THEN amount_cents ELSE -amount_cents END), COUNT(*)"
        " FROM wallet_transactions WHERE archived = 0 GROUP BY wallet_id, currency, user_id",
        // The latest entry between two people and its currency in one index step, without a step
        // into the table: the friends list takes one for each friend.
        "CREATE INDEX IF NOT EXISTS pair_entries_latest_currency ON pair_entries(low, high, occurred_at, "
        "currency)",
        "DROP INDEX IF EXISTS pair_entries_latest",
    };
    return steps;
}

// Arms fn to run once, when runBeforeWrite() is next called. A second call replaces a function
// that has not run yet, and an empty one disarms.
void Store::beforeNextWrite(std::function<void()> fn) {
    std::lock_guard lock(beforeMutex_);
    before_ = std::move(fn);
    beforeArmed_ = static_cast<bool>(before_);
}

void Store::runBeforeWrite() {
    if (!beforeArmed_.load(std::memory_order_acquire)) {
        return;
    }
    std::function<void()> fn;
    {
        std::lock_guard lock(beforeMutex_);
        // Taking the function out under the lock makes sure that one writer gets it. It is called
        // after the lock is let go, so it may call beforeNextWrite() itself without a deadlock.
        // Another writer arriving meanwhile does not wait for it to finish.
        fn = std::exchange(before_, nullptr);
        beforeArmed_ = false;
    }
    if (fn) {
        fn();
    }
}

Store::TransactionDepth::TransactionDepth(Store& s) : store(s) {
    ++threadStates[store.serial_].depth;
}

Store::TransactionDepth::~TransactionDepth() {
    --threadStates[store.serial_].depth;
}

// Lends this thread a read connection for the life of the object. Leases nest: the first one takes
// a connection from the pool, inner ones share it, and the last one out gives it back.
// connection() is null inside a transaction and when no reader could be opened; the caller then
// uses the writer.
class Store::ReadLease {
  public:
    explicit ReadLease(Store& store) : store_(store), state_(threadStates[store.serial_]) {
        if (state_.depth > 0) {
            return;
        }
        // A query inside another's row callback reads on the same connection, as of the same commit.
        if (!state_.reader) {
            state_.reader = store_.readers_->take(store_.path_);
        }
        if (state_.reader) {
            ++state_.leases;
            connection_ = state_.reader;
        }
    }
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    ~ReadLease() {
        if (connection_ && --state_.leases == 0) {
            store_.readers_->give(state_.reader);
            state_.reader = nullptr;
        }
    }

    Connection* connection() const { return connection_; }

  private:
    Store& store_;
    ThreadState& state_;
    Connection* connection_ = nullptr;
};

Store::Store(const std::string& path)
    : path_(path), serial_(nextSerial++), readers_(std::make_unique<Readers>()) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "cannot open database";
        sqlite3_close(db);
        throw StoreError(message + ": " + path);
    }
    writer_ = std::make_unique<Connection>(db);
    sqlite3_busy_timeout(db, 5000);
    execLocked("PRAGMA journal_mode=WAL", {});
    // In WAL a commit then writes without waiting for the disk; the file stays consistent on a
    // power loss, which may only lose the last commits.
    execLocked("PRAGMA synchronous=NORMAL", {});
    // Set per connection, not in the file. The cascades of the schema depend on it, and since
    // SQLite ignores the setting inside a transaction, it cannot be left to a schema step.
    execLocked("PRAGMA foreign_keys=ON", {});
    writer_->keep = false;
    migrate();
    writer_->keep = true;
    remembered_ = std::make_unique<Remembered>(path);
}

// No thread may hold a lease when this runs, because a lease gives its connection back to the pool
// freed here. The writer closes last, so SQLite's closing checkpoint of the WAL can happen on it
// when nothing else has the file open. The erase clears the calling thread's state alone; entries
// of other threads stay behind under a serial that is not used again.
Store::~Store() {
    remembered_.reset();
    readers_.reset();
    threadStates.erase(serial_);
    writer_.reset();
}

int Store::schemaVersion() {
    const auto rows = query("PRAGMA user_version");
    return rows.empty() ? 0 : static_cast<int>(std::get<std::int64_t>(rows.front().front()));
}

// Runs the missing steps in order. With 3 steps and a file at version 1, steps[1] and steps[2] run
// and the version ends at 3. A file from a newer schema is refused, as this code does not know
// what its later steps changed.
void Store::migrate() {
    const auto& steps = migrations();
    int version = schemaVersion();
    if (version > static_cast<int>(steps.size())) {
        throw StoreError("database schema " + std::to_string(version) + " is newer than this server");
    }
    for (; version < static_cast<int>(steps.size()); ++version) {
        // The step and its number commit together: a crash between two steps leaves the file at
        // the last finished one, and the next start goes on from there.
        transaction([&] {
            execLocked(steps[static_cast<size_t>(version)], {});
            execLocked("PRAGMA user_version = " + std::to_string(version + 1), {});
        });
    }
}

void Store::exec(const std::string& sql, const std::vector<SqlValue>& params) {
    runBeforeWrite();
    std::lock_guard lock(mutex_);
    execLocked(sql, params);
}

// Tries a reader first and falls back to the writer. Whatever keeps a reader from preparing the
// SQL leads there, be it a write or a syntax error, so the writer is the one to report such
// errors. A failure while stepping on the reader throws and is not tried again.
std::vector<SqlRow> Store::query(const std::string& sql, const std::vector<SqlValue>& params) {
    {
        const ReadLease lease(*this);
        if (Connection* reader = lease.connection()) {
            // Declared after the lease, so it is destroyed first: the statement is reset before
            // the connection can go back to the pool.
            const Prepared s(*reader, sql, true);
            if (s.rc() == SQLITE_OK) {
                return rowsOf(reader->db, s.get(), params, sql);
            }
        }
    }
    std::lock_guard lock(mutex_);
    return queryLocked(sql, params);
}

// Rows reach the callback as they are read. On a reader this function holds no store lock
// meanwhile, so the callback may query again and shares the connection; on the writer the mutex
// stays locked until the last row, and other writers wait that long.
void Store::forEach(const std::string& sql, const std::vector<SqlValue>& params,
                    const std::function<void(const SqlCursor&)>& row) {
    {
        const ReadLease lease(*this);
        if (Connection* reader = lease.connection()) {
            const Prepared s(*reader, sql, true);
            if (s.rc() == SQLITE_OK) {
                stepEach(reader->db, s.get(), params, sql, row);
                return;
            }
        }
    }
    std::lock_guard lock(mutex_);
    const Prepared s(*writer_, sql, false);
    check(writer_->db, s.rc(), sql);
    stepEach(writer_->db, s.get(), params, sql, row);
}

// Returns the text for key, made anew when the file has changed since. The version is read first
// and make() runs second: if a commit moves it from 7 to 8 during make(), the text is kept under
// 7, and the next call reads 8, drops it and makes it again. Reading the version afterwards could
// file older data under 8.
std::string Store::remembered(const std::string& key, const std::function<std::string()>& make) {
    // Inside a transaction make() sees uncommitted rows, which must not reach other callers, and a
    // kept text would lack them.
    if (threadStates[serial_].depth > 0) {
        return make();
    }
    Remembered& kept = *remembered_;
    std::optional<std::int64_t> version;
    std::shared_ptr<const std::string> found;
    {
        std::lock_guard lock(kept.mutex);
        version = kept.currentVersion();
        // Keys are unique in the list, so the search ends at the first match; that also keeps the
        // iterator from being used after drop() has erased it.
        for (auto it = kept.entries.begin(); version && it != kept.entries.end(); ++it) {
            if (it->key != key) {
                continue;
            }
            if (it->version == *version) {
                kept.entries.splice(kept.entries.begin(), kept.entries, it);
                found = it->text;
            } else {
                kept.drop(it);
            }
            break;
        }
    }
    if (found) {
        return *found;
    }
    // Runs without the lock, so make() may take long or call remembered() for another key. Two
    // threads that miss the same key at once both make the text, and the later one replaces the
    // other's entry below.
    std::string text = make();
    if (!version || text.size() > Remembered::kBytes / 4) {
        return text;
    }
    auto shared = std::make_shared<const std::string>(text);
    std::lock_guard lock(kept.mutex);
    for (auto it = kept.entries.begin(); it != kept.entries.end(); ++it) {
        if (it->key == key) {
            kept.drop(it);
            break;
        }
    }
    kept.bytes += shared->size();
    kept.entries.push_front({key, *version, std::move(shared)});
    // Drops from the back, the least recently used. The new entry at the front survives: it is at
    // most 4 MiB, below the 16 MiB limit, so the loop ends before it is reached.
    while (kept.bytes > Remembered::kBytes || kept.entries.size() > Remembered::kEntries) {
        kept.drop(std::prev(kept.entries.end()));
    }
    return text;
}

// NULL reads as 0 through integer() and as an empty view through text(), so a callback that must
// tell them apart asks here first.
bool SqlCursor::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t SqlCursor::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

// The view points into SQLite's memory and ends with the next step or reset of the statement, so
// the callback must copy what it wants to keep. The text is fetched before the length, as in
// rowsOf().
std::string_view SqlCursor::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string_view();
}

// Belongs to the writer connection, not to the thread: an insert by another thread between the
// caller's insert and this call changes the answer.
std::int64_t Store::lastInsertId() {
    std::lock_guard lock(mutex_);
    return sqlite3_last_insert_rowid(writer_->db);
}

void Store::execLocked(const std::string& sql, const std::vector<SqlValue>& params) {
    queryLocked(sql, params);
}

std::vector<SqlRow> Store::queryLocked(const std::string& sql, const std::vector<SqlValue>& params) {
    const Prepared s(*writer_, sql, false);
    check(writer_->db, s.rc(), sql);
    return rowsOf(writer_->db, s.get(), params, sql);
}

}  // namespace tobrix::server
