// The superadmin's view of all accounts: the user list, one user's figures, growth, deletion and
// "open as".
#include <ctime>
#include <map>
#include <regex>
#include <string>

#include "server/src/handlers.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

// Fixed on the server: the request chooses only the offset, never how many rows come back.
constexpr std::int64_t kPageSize = 25;
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
// 30 days are 2,592,000,000 ms, more than a signed 32-bit number holds, so the window must stay
// 64-bit.
constexpr std::int64_t kActiveWindowMs = 30 * kDayMs;

// Only a superadmin in a session of their own; an "open as" session is the user's, never an admin's.
void requireSuperadmin(const Call& c) {
    if (c.caller->role != "superadmin" || c.caller->impersonatedBy) {
        refuse(403, "forbidden", "Only superadmins may do this");
    }
}

// Marked noreturn so that choice can end in this call without returning a string after it.
[[noreturn]] void badParameter(const std::string& message) {
    refuse(400, "invalid", message);
}

// The one parameter value, or `fallback` when it is absent; anything outside `allowed` is refused.
std::string choice(const Call& c, const char* key, std::initializer_list<const char*> allowed,
                   const char* fallback) {
    // The fallback is returned unchecked, which lets adminUsers pass "" for "no filter". A
    // parameter that is present but empty is compared like any other value and refused.
    if (!c.req.has_param(key)) {
        return fallback;
    }
    const std::string value = c.req.get_param_value(key);
    for (const char* a : allowed) {
        if (value == a) {
            return value;
        }
    }
    badParameter(std::string(key) + " is not one of the known values");
}

// Nine digits at most, so std::stoll cannot overflow and adding a page to the result stays far
// inside 64 bits. An empty value, "-1" or a ten-digit number gets a 400; an absent parameter reads
// as 0.
std::int64_t readOffset(const Call& c) {
    static const std::regex digits("^[0-9]{1,9}$");
    const std::string raw = c.req.has_param("offset") ? c.req.get_param_value("offset") : "0";
    if (!std::regex_match(raw, digits)) {
        badParameter("offset must be a whole number from 0");
    }
    return std::stoll(raw);
}

// Makes a "contains" pattern in which the typed text counts literally: 50%_a becomes %50\%\_a%.
// The query that uses it must say ESCAPE '\', or the backslashes would be matched as text.
std::string likePattern(const std::string& q) {
    std::string out = "%";
    for (const char ch : q) {
        if (ch == '%' || ch == '_' || ch == '\\') {
            out += '\\';
        }
        out += ch;
    }
    return out + "%";
}

Json timeOrNull(const SqlValue& v) {
    return std::holds_alternative<std::nullptr_t>(v) ? Json(nullptr) : Json(isoMillis(integer(v)));
}

// Keeps the year and month of the ISO time, such as "2024-03". These strings sort in calendar
// order, which adminOverview relies on when it compares them.
std::string monthOf(std::int64_t epochMs) {
    return isoMillis(epochMs).substr(0, 7);
}

// "2024-09" gives "2024-10" and "2024-12" gives "2025-01". The zero before a single digit must
// stay, or the result would no longer equal the keys monthOf makes.
std::string nextMonth(const std::string& month) {
    int year = std::stoi(month.substr(0, 4));
    int mon = std::stoi(month.substr(5, 2)) + 1;
    if (mon > 12) {
        mon = 1;
        ++year;
    }
    return std::to_string(year) + (mon < 10 ? "-0" : "-") + std::to_string(mon);
}

struct Target {
    std::string id;
    std::string role;
    bool placeholder;
};

// The user an action names: 404 when unknown; 403 for the caller, a superadmin or a placeholder,
// whatever the client shows.
Target actionTarget(const Call& c) {
    const auto rows = c.store.query("SELECT id, role, is_placeholder FROM users WHERE id = ?", {c.param(1)});
    if (rows.empty()) {
        notFound();
    }
    const Target t{text(rows[0][0]), text(rows[0][1]), integer(rows[0][2]) != 0};
    // Both callers run this inside their transaction, so the role and placeholder flag checked
    // here belong to the same state that their write then changes.
    if (t.id == c.me || t.role == "superadmin" || t.placeholder) {
        refuse(403, "forbidden", "This account cannot be changed from here");
    }
    return t;
}

}  // namespace

bool grantSuperadmin(Store& store, const std::string& email) {
    return store.transaction([&] {
        store.exec("UPDATE users SET role = 'superadmin' WHERE email = ? AND is_placeholder = 0",
                   {canonicalEmail(email)});
        // The role is read back instead of counting changed rows, so a repeated grant also returns
        // true; an e-mail without an account returns false.
        return !store
                    .query("SELECT 1 FROM users WHERE email = ? AND role = 'superadmin'",
                           {canonicalEmail(email)})
                    .empty();
    });
}

void adminUsers(Call& c) {
    requireSuperadmin(c);
    const std::string q = trimmed(c.req.get_param_value("q"));
    const std::int64_t offset = readOffset(c);
    const std::string sort = choice(c, "sort", {"name", "created", "lastLogin"}, "lastLogin");
    const std::string dir = choice(c, "dir", {"asc", "desc"}, "desc");
    const std::string filter = choice(c, "filter", {"active", "google", "password", "deleting"}, "");

    // The condition that is true for every row lets each later one start with AND. Conditions and
    // args must grow in the same order, since the placeholders are filled by position.
    std::string where = " WHERE 1 = 1";
    std::vector<SqlValue> args;
    if (!q.empty()) {
        where += " AND (COALESCE(name, '') LIKE ? ESCAPE '\\' OR COALESCE(email, '') LIKE ? ESCAPE '\\')";
        // The pattern goes in twice, once for the name and once for the e-mail placeholder.
        args.insert(args.end(), {likePattern(q), likePattern(q)});
    }
    // A user who never signed in has NULL here, which no >= comparison accepts, so "active" leaves
    // them out.
    if (filter == "active") {
        where += " AND last_login_at >= ?";
        args.emplace_back(c.now - kActiveWindowMs);
    } else if (filter == "google") {
        where += " AND google_linked = 1";
    } else if (filter == "password") {
        where += " AND password_hash IS NOT NULL";
    } else if (filter == "deleting") {
        where += " AND deletion_scheduled_at IS NOT NULL";
    }
    // Only fixed pieces of SQL are joined into the statement: sort and dir merely select one, and
    // typed values travel in args.
    const std::string direction = dir == "asc" ? " ASC" : " DESC";
    std::string order;
    // Adding '@' before instr keeps an e-mail without that sign whole instead of cutting it to
    // nothing. lower stops capital letters from sorting ahead of small ones.
    if (sort == "name") {
        // The name shown: the trimmed name, else the e-mail's local part.
        order =
            "lower(COALESCE(NULLIF(trim(name), ''), substr(email, 1, instr(email || '@', '@') - 1), ''))" +
            direction;
    } else if (sort == "created") {
        order = "created_at" + direction;
    } else {
        // IS NULL gives 0 or 1 and carries no direction of its own, so users without a sign-in
        // stay at the end for asc as well as desc.
        order = "last_login_at IS NULL, last_login_at" + direction;  // never signed in: last
    }
    // Must run before the page size and offset join args, because the count has no placeholders
    // for them.
    const auto total = c.store.query("SELECT COUNT(*) FROM users" + where, args);
    args.emplace_back(kPageSize);
    args.emplace_back(offset);
    // The id settles ties, so users with equal sort values keep one order and do not repeat or
    // vanish between pages.
    const auto rows = c.store.query(
        "SELECT id, name, email, image, role, is_placeholder, last_login_at, created_at, "
        "deletion_scheduled_at"
        " FROM users" +
            where + " ORDER BY " + order + ", id LIMIT ? OFFSET ?",
        args);
    Json users = Json::array();
    for (const auto& r : rows) {
        Json row = Json::object();
        row["id"] = text(r[0]);
        row["name"] = jsonOrNull(r[1]);
        row["email"] = text(r[2]);
        row["image"] = jsonOrNull(r[3]);
        row["role"] = text(r[4]);
        row["isPlaceholder"] = integer(r[5]) != 0;
        row["lastLoginAt"] = timeOrNull(r[6]);
        row["createdAt"] = isoMillis(integer(r[7]));
        row["deletionScheduledAt"] = timeOrNull(r[8]);
        users.push_back(std::move(row));
    }
    const std::int64_t count = integer(total[0][0]);
    Json page = Json::object();
    page["users"] = std::move(users);
    page["count"] = count;
    // Uses the rows really read: offset 25 with 10 rows of 35 gives 35 < 35, so false. An offset
    // beyond the end gives false too.
    page["hasMore"] = offset + static_cast<std::int64_t>(rows.size()) < count;
    c.reply(std::move(page));
}

void adminUserStats(Call& c) {
    requireSuperadmin(c);
    const std::string id = c.param(1);
    // The password is asked for only as a yes or no, so the hash itself is not read into the
    // server.
    const auto rows = c.store.query(
        "SELECT locale, created_at, last_login_at, deletion_scheduled_at, google_linked,"
        " password_hash IS NOT NULL FROM users WHERE id = ?",
        {id});
    if (rows.empty()) {
        notFound();
    }
    // For statements that return exactly one row with one number. COUNT does so even when nothing
    // matches, which is why the first cell is read without a check.
    const auto count = [&](const std::string& sql, std::vector<SqlValue> args) {
        return integer(c.store.query(sql, args)[0][0]);
    };
    const std::int64_t since = c.now - kActiveWindowMs;
    const auto& r = rows[0];
    Json stats = Json::object();
    stats["friends"] = count("SELECT COUNT(*) FROM friendships WHERE user_id = ? AND archived = 0", {id});
    stats["groups"] = count("SELECT COUNT(*) FROM group_members WHERE user_id = ?", {id});
    stats["wallets"] = count("SELECT COUNT(*) FROM wallet_members WHERE user_id = ? AND archived = 0", {id});
    stats["receipts"] = count("SELECT COUNT(*) FROM receipts WHERE owner_id = ?", {id});
    stats["expenses"] = count("SELECT COUNT(*) FROM expenses WHERE created_by = ?", {id});
    // The numbered placeholders let the three counts share one id and one start time, so two
    // arguments fill six places.
    stats["entriesLast30d"] = count(
        "SELECT (SELECT COUNT(*) FROM expenses WHERE created_by = ?1 AND created_at >= ?2)"
        " + (SELECT COUNT(*) FROM settlements WHERE created_by = ?1 AND created_at >= ?2)"
        " + (SELECT COUNT(*) FROM wallet_transactions WHERE user_id = ?1 AND created_at >= ?2)",
        {id, since});
    // SUM over no files is NULL, not 0; COALESCE keeps the result a number.
    stats["storageBytes"] = count("SELECT COALESCE(SUM(size), 0) FROM files WHERE owner_id = ?", {id});
    stats["locale"] = text(r[0]);
    stats["createdAt"] = isoMillis(integer(r[1]));
    stats["lastLoginAt"] = timeOrNull(r[2]);
    stats["deletionScheduledAt"] = timeOrNull(r[3]);
    stats["googleLinked"] = integer(r[4]) != 0;
    stats["hasPassword"] = integer(r[5]) != 0;
    c.reply(std::move(stats));
}

void adminOverview(Call& c) {
    requireSuperadmin(c);
    std::map<std::string, std::int64_t> joined;
    std::int64_t total = 0;
    std::int64_t active = 0;
    c.store.forEach("SELECT created_at, last_login_at FROM users WHERE is_placeholder = 0", {},
                    [&](const SqlCursor& row) {
                        ++joined[monthOf(row.integer(0))];
                        ++total;
                        // The NULL check comes first, so the sign-in time is read only where there
                        // is one.
                        if (!row.isNull(1) && row.integer(1) >= c.now - kActiveWindowMs) {
                            ++active;
                        }
                    });
    // Every month from the first sign-up to the current one, oldest first, empty months included.
    Json months = Json::array();
    const std::string current = monthOf(c.now);
    std::int64_t runningTotal = 0;
    if (!joined.empty()) {
        // Two sign-ups in 2024-11 and one in 2025-01 give the running totals 2, 2 and 3 when
        // January is current. Starting at the earlier of first and current month makes the loop
        // end even if a sign-up is dated after now. Without users the list stays empty.
        for (std::string month = std::min(joined.begin()->first, current);; month = nextMonth(month)) {
            const auto it = joined.find(month);
            const std::int64_t n = it == joined.end() ? 0 : it->second;
            runningTotal += n;
            Json m = Json::object();
            m["month"] = month;
            m["joined"] = n;
            m["total"] = runningTotal;
            months.push_back(std::move(m));
            // Tested after the row is added, so the current month is part of the list.
            if (month >= current) {
                break;
            }
        }
    }
    Json overview = Json::object();
    overview["total"] = total;
    overview["active30d"] = active;
    overview["months"] = std::move(months);
    c.reply(std::move(overview));
}

// Only sets a due time and removes nothing. COALESCE keeps a time that is already set, so asking
// again does not push the deletion back.
void adminDeleteUser(Call& c) {
    requireSuperadmin(c);
    c.store.transaction([&] {
        const Target t = actionTarget(c);
        // Scheduled as a deletion the user confirmed: it can still be cancelled meanwhile.
        c.store.exec(
            "UPDATE users SET deletion_scheduled_at = COALESCE(deletion_scheduled_at, ?) WHERE id = ?",
            {c.now + kDeletionGraceMs, t.id});
    });
    c.ok();
}

void adminImpersonate(Call& c) {
    requireSuperadmin(c);
    // The impersonation record and the token pair share one transaction, so a failure in either
    // leaves neither behind.
    const auto started = c.store.transaction([&] {
        const Target t = actionTarget(c);
        // The same family goes into the record and into issuePair; it is the link between the new
        // tokens and the admin who opened the session.
        const std::string family = randomHex(16);
        // Recorded first: the session's tokens are an admin's view from their first use.
        c.store.exec(
            "INSERT INTO impersonations (family, admin_id, user_id, created_at, admin_family)"
            " VALUES (?, ?, ?, ?, ?)",
            {family, c.me, t.id, c.now, c.caller->family});
        return std::pair{t.id, issuePair(c.store, t.id, family, c.now)};
    });
    // Built after the transaction has ended, so the client receives tokens only once their rows
    // are committed.
    c.reply(authResponse(c.store, started.first, started.second));
}

}  // namespace tobrix::server
