#include "core/src/util/uuid.h"
#include "server/src/ledger.h"
#include "server/src/util.h"

namespace tobrix::server::ledger {
namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
const char* kDemoEmail = "demo@tobrix.test";

std::string newId() {
    return core::uuidV4().toStdString();
}

std::string addUser(Store& store, const std::string& name, const std::optional<std::string>& email,
                    const std::optional<std::string>& password, const std::string& currencies,
                    std::int64_t now, const std::optional<std::string>& createdBy = std::nullopt) {
    const std::string id = newId();
    store.exec(
        "INSERT INTO users (id, email, name, password_hash, currencies, is_placeholder, created_by,"
        " created_at, onboarded_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, orNull(email), name, password ? SqlValue(hashPassword(*password)) : SqlValue(nullptr),
         currencies, std::int64_t(email ? 0 : 1), orNull(createdBy), now, now});
    return id;
}

void addGroup(Store& store, const std::string& id, const std::string& name, const std::string& type,
              const std::string& currency, const std::vector<std::string>& members, std::int64_t now) {
    store.exec(
        "INSERT INTO ledger_groups (id, name, type, currency, owner_id, created_at) VALUES (?, ?, ?, ?, ?, "
        "?)",
        {id, name, type, currency, members[0], now});
    std::int64_t position = 0;
    for (const auto& m : members) {
        store.exec("INSERT INTO group_members (group_id, ref, user_id, position) VALUES (?, ?, ?, ?)",
                   {id, m, m, position++});
        for (const auto& other : members) {
            befriend(store, m, other, now);
        }
    }
}

// An expense split as evenly as cents allow; the first people take the odd cents.
void addExpense(Store& store, const std::optional<std::string>& groupId, const std::string& description,
                const std::string& category, std::int64_t amount, const std::string& currency,
                const std::string& payer, const std::vector<std::string>& people, std::int64_t at) {
    const std::string id = newId();
    std::optional<std::string> friendId;
    if (!groupId) {
        friendId = people[0] == payer ? people[1] : people[0];
    }
    store.exec(
        "INSERT INTO expenses (id, group_id, friend_id, description, amount_cents, currency, category,"
        " paid_by_id, split_mode, occurred_at, created_by, created_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'exact', ?, ?, ?)",
        {id, orNull(groupId), orNull(friendId), description, amount, currency, category, payer, isoMillis(at),
         payer, at});
    const auto n = static_cast<std::int64_t>(people.size());
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t share = amount / n + (i < amount % n ? 1 : 0);
        store.exec(
            "INSERT INTO expense_splits (expense_id, position, user_id, amount_cents, group_id, currency)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            {id, i, people[static_cast<std::size_t>(i)], share, orNull(groupId), currency});
    }
}

}  // namespace

std::optional<std::string> seedDemo(StandInServer& server) {
    Store& store = server.store();
    if (!store.query("SELECT 1 FROM users WHERE email = ?", {std::string(kDemoEmail)}).empty()) {
        return std::nullopt;
    }
    const std::string password = randomToken(9);
    const std::int64_t now = server.clock().nowMs();
    store.transaction([&] {
        const std::int64_t start = now - 40 * kDayMs;
        const std::string me = addUser(store, "Demo", std::string(kDemoEmail), password, "EUR,CHF", start);
        const std::string bo =
            addUser(store, "Bo", std::string("bo@tobrix.test"), randomToken(24), "EUR", start);
        const std::string cy =
            addUser(store, "Cy", std::string("cy@tobrix.test"), randomToken(24), "EUR", start);
        const std::string dee = addUser(store, "Dee", std::nullopt, std::nullopt, "EUR", start, me);
        befriend(store, me, dee, start);

        const std::string trip = newId();
        addGroup(store, trip, "Lisbon trip", "trip", "EUR", {me, bo, cy}, start);
        const std::string flat = newId();
        addGroup(store, flat, "Flat in Zurich", "flatshare", "CHF", {me, bo, dee}, start);

        const char* tripItems[] = {"Hotel",     "Dinner", "Tram tickets", "Museum",
                                   "Groceries", "Taxi",   "Lunch",        "Fado bar"};
        const char* tripCategories[] = {"accommodation", "food",      "transport", "entertainment",
                                        "groceries",     "transport", "food",      "entertainment"};
        const std::string tripPeople[] = {me, bo, cy};
        for (int i = 0; i < 16; ++i) {
            addExpense(store, trip, tripItems[i % 8], tripCategories[i % 8], 1800 + 737 * (i % 7), "EUR",
                       tripPeople[i % 3], {me, bo, cy}, start + (i + 2) * kDayMs + 3600000LL * (i % 10));
        }
        const char* flatItems[] = {"Rent", "Electricity", "Internet", "Cleaning supplies"};
        const std::string flatPeople[] = {me, bo, dee};
        for (int i = 0; i < 10; ++i) {
            addExpense(store, flat, flatItems[i % 4], i % 4 == 0 ? "housing" : "utilities",
                       i % 4 == 0 ? 240000 : 4500 + 910 * i, "CHF", flatPeople[i % 3], {me, bo, dee},
                       start + (i * 3 + 1) * kDayMs);
        }
        addExpense(store, std::nullopt, "Concert tickets", "entertainment", 9000, "EUR", bo, {me, bo},
                   now - 5 * kDayMs);
        addExpense(store, std::nullopt, "Coffee", "food", 780, "EUR", me, {me, dee}, now - 2 * kDayMs);
        store.exec(
            "INSERT INTO settlements (id, group_id, from_user_id, to_user_id, amount_cents, currency, note,"
            " occurred_at, created_by, created_at) VALUES (?, ?, ?, ?, 5000, 'EUR', 'Settled up', ?, ?, ?)",
            {newId(), trip, cy, me, isoMillis(now - 3 * kDayMs), cy, now - 3 * kDayMs});

        const std::string wallet = newId();
        store.exec(
            "INSERT INTO wallets (id, name, kind, currency, target_amount_cents, owner_id, created_at)"
            " VALUES (?, 'Everyday', 'personal', 'EUR', NULL, ?, ?)",
            {wallet, me, start});
        store.exec(
            "INSERT INTO wallet_members (wallet_id, user_id, view_scope, granted_scope, joined_at)"
            " VALUES (?, ?, 'all', 'all', ?)",
            {wallet, me, start});
        const auto tx = [&](const std::string& direction, std::int64_t amount, const std::string& category,
                            const std::string& note, std::int64_t at) {
            store.exec(
                "INSERT INTO wallet_transactions (id, wallet_id, user_id, direction, amount_cents, currency,"
                " category, note, occurred_at, created_at) VALUES (?, ?, ?, ?, ?, 'EUR', ?, ?, ?, ?)",
                {newId(), wallet, me, direction, amount, category, note, isoMillis(at), at});
        };
        tx("income", 150000, "general", "Starting amount", start);
        for (int i = 0; i < 14; ++i) {
            tx("expense", 1250 + 480 * (i % 5), i % 2 ? "groceries" : "food", i % 2 ? "Market" : "Lunch",
               start + (i * 2 + 10) * kDayMs);
        }
        tx("income", 320000, "salary", "Salary", now - 12 * kDayMs);
    });
    return password;
}

}  // namespace tobrix::server::ledger
