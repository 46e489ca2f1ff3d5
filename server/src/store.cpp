#include "server/src/store.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tobrix::server {
namespace {

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

void check(sqlite3* db, int rc, const std::string& sql) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw StoreError(std::string(sqlite3_errmsg(db)) + " in: " + sql);
    }
}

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
                    rc = sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()),
                                           SQLITE_TRANSIENT);
                }
            },
            params[i]);
        check(db, rc, sql);
    }
}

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
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.emplace_back(std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::atomic<std::uint64_t> nextSerial{1};

}  // namespace

struct Store::Readers {
    std::mutex mutex;
    std::unordered_set<sqlite3*> open;

    void close(sqlite3* db) {
        std::lock_guard lock(mutex);
        if (open.erase(db) > 0) {
            sqlite3_close_v2(db);
        }
    }
};

namespace {

// Per thread: its read connection and transaction depth for each store, by the store's serial.
struct ThreadState {
    sqlite3* reader = nullptr;
    std::shared_ptr<Store::Readers> readers;
    bool readerFailed = false;
    int depth = 0;

    ThreadState() = default;
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;
    ~ThreadState() {
        if (reader) {
            readers->close(reader);
        }
    }
};
thread_local std::unordered_map<std::uint64_t, ThreadState> threadStates;

// The person a split line names: the account, else the invited address.
constexpr const char* kSplitRef = "COALESCE(row.user_id, 'e:' || lower(row.invite_email))";
constexpr const char* kSplitNamed = " AND (row.user_id IS NOT NULL OR row.invite_email IS NOT NULL)";

// Statements of a trigger body that move one entry into (or out of) its group's balances. `row`
// stands for NEW or OLD, `ref` and `delta` are expressions over it.
std::string netStep(const std::string& row, std::string sql, const std::string& ref, const std::string& delta,
                    const std::string& when) {
    const auto replaceAll = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    sql = replaceAll(std::move(sql), "@ref", ref);
    sql = replaceAll(std::move(sql), "@delta", delta);
    sql = replaceAll(std::move(sql), "@when", " WHERE row.group_id IS NOT NULL" + when);
    return replaceAll(std::move(sql), "row.", row + ".");
}

std::string netAdd(const std::string& row, const std::string& ref, const std::string& delta,
                   const std::string& when = {}) {
    const std::string column = delta.front() == '-' ? "-row." + delta.substr(1) : "row." + delta;
    const std::string refExpr = ref.find('(') == std::string::npos ? "row." + ref : ref;
    return netStep(row,
                   "INSERT INTO group_nets (group_id, ref, currency, net, entries)"
                   " SELECT row.group_id, @ref, row.currency, @delta, 1@when"
                   " ON CONFLICT (group_id, ref, currency) DO UPDATE SET net = net + excluded.net, entries = "
                   "entries + 1;",
                   refExpr, column, when);
}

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
    };
    return steps;
}

Store::TransactionDepth::TransactionDepth(Store& s) : store(s) {
    ++threadStates[store.serial_].depth;
}

Store::TransactionDepth::~TransactionDepth() {
    --threadStates[store.serial_].depth;
}

sqlite3* Store::readConnection() {
    ThreadState& state = threadStates[serial_];
    if (state.depth > 0 || state.readerFailed) {
        return nullptr;
    }
    if (!state.reader) {
        sqlite3* db = nullptr;
        // Read-write only so that WAL needs nothing more of the folder; only read-only statements
        // ever run on it.
        const int rc =
            sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // Reads then share the writer's connection, as they always could.
            sqlite3_close(db);
            state.readerFailed = true;
            return nullptr;
        }
        sqlite3_busy_timeout(db, 5000);
        std::lock_guard lock(readers_->mutex);
        readers_->open.insert(db);
        state.reader = db;
        state.readers = readers_;
    }
    return state.reader;
}

Store::Store(const std::string& path)
    : path_(path), serial_(nextSerial++), readers_(std::make_shared<Readers>()) {
    const int rc = sqlite3_open_v2(
        path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "cannot open database";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(message + ": " + path);
    }
    sqlite3_busy_timeout(db_, 5000);
    execLocked("PRAGMA journal_mode=WAL", {});
    execLocked("PRAGMA foreign_keys=ON", {});
    migrate();
}

Store::~Store() {
    {
        std::lock_guard lock(readers_->mutex);
        for (sqlite3* reader : readers_->open) {
            sqlite3_close_v2(reader);
        }
        readers_->open.clear();
    }
    threadStates.erase(serial_);
    sqlite3_close(db_);
}

int Store::schemaVersion() {
    const auto rows = query("PRAGMA user_version");
    return rows.empty() ? 0 : static_cast<int>(std::get<std::int64_t>(rows.front().front()));
}

void Store::migrate() {
    const auto& steps = migrations();
    int version = schemaVersion();
    if (version > static_cast<int>(steps.size())) {
        throw StoreError("database schema " + std::to_string(version) + " is newer than this server");
    }
    for (; version < static_cast<int>(steps.size()); ++version) {
        transaction([&] {
            execLocked(steps[static_cast<size_t>(version)], {});
            execLocked("PRAGMA user_version = " + std::to_string(version + 1), {});
        });
    }
}

void Store::exec(const std::string& sql, const std::vector<SqlValue>& params) {
    std::lock_guard lock(mutex_);
    execLocked(sql, params);
}

std::vector<SqlRow> Store::query(const std::string& sql, const std::vector<SqlValue>& params) {
    if (sqlite3* reader = readConnection()) {
        Statement s;
        if (sqlite3_prepare_v2(reader, sql.c_str(), static_cast<int>(sql.size()), &s.stmt, nullptr) ==
                SQLITE_OK &&
            s.stmt && sqlite3_stmt_readonly(s.stmt)) {
            return rowsOf(reader, s.stmt, params, sql);
        }
    }
    std::lock_guard lock(mutex_);
    return queryLocked(sql, params);
}

void Store::forEach(const std::string& sql, const std::vector<SqlValue>& params,
                    const std::function<void(const SqlCursor&)>& row) {
    if (sqlite3* reader = readConnection()) {
        Statement s;
        if (sqlite3_prepare_v2(reader, sql.c_str(), static_cast<int>(sql.size()), &s.stmt, nullptr) ==
                SQLITE_OK &&
            s.stmt && sqlite3_stmt_readonly(s.stmt)) {
            stepEach(reader, s.stmt, params, sql, row);
            return;
        }
    }
    std::lock_guard lock(mutex_);
    Statement s;
    check(db_, sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s.stmt, nullptr), sql);
    stepEach(db_, s.stmt, params, sql, row);
}

bool SqlCursor::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t SqlCursor::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string_view SqlCursor::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string_view();
}

std::int64_t Store::lastInsertId() {
    std::lock_guard lock(mutex_);
    return sqlite3_last_insert_rowid(db_);
}

void Store::execLocked(const std::string& sql, const std::vector<SqlValue>& params) {
    queryLocked(sql, params);
}

std::vector<SqlRow> Store::queryLocked(const std::string& sql, const std::vector<SqlValue>& params) {
    Statement s;
    check(db_, sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s.stmt, nullptr), sql);
    return rowsOf(db_, s.stmt, params, sql);
}

}  // namespace tobrix::server
