/*
 * Builds the single JSON answer behind a user's home screen from a series of reads. One balance
 * sheet feeds the totals per currency as well as the group and friend lists, so these three start
 * from the same figures. The wallets come next: kept sums give their balances, their currencies
 * decide which one the 30-day trend is drawn in, and the same wallet rows are walked a second time
 * for that trend. The latest entries and the learned amounts close the answer. The time is passed
 * in, so the trend and the learned amounts work from one instant.
 */
#include <algorithm>
#include <set>

#include "server/src/handlers.h"
#include "server/src/ledger.h"
#include "server/src/util.h"

namespace tobrix::server::ledger {
namespace {

// 64-bit because the trend steps back 29 days, which is 2,505,600,000 ms and more than a 32-bit
// int holds.
constexpr std::int64_t kDashboardDayMs = 24LL * 60 * 60 * 1000;

Json dashboard(Store& store, const std::string& me, std::int64_t now) {
    const auto currencyRows = store.query("SELECT currencies FROM users WHERE id = ?", {me});
    // The list is comma-separated and its first code counts as primary: "EUR,CHF" gives EUR. A
    // single code is kept whole, since find() then returns npos. EUR also stands in when the user
    // has no row.
    const std::string currencies = currencyRows.empty() ? std::string("EUR") : text(currencyRows[0][0]);
    const std::string primary = currencies.substr(0, currencies.find(','));
    Json out = Json::object();

    // Totals over every friend's one-to-one balance and every group balance: a group debt is
    // owed within its group, never again through a friend.
    const BalanceSheet sheet = balanceSheet(store, me);
    const auto& nets = sheet.friends;
    // Both halves are positive sums, so opposite debts in one currency stay visible side by side:
    // +500 from a friend and -200 in a group give owed 500, owe 200 and net 300.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> totals;  // owed, owe
    for (const auto* part : {&sheet.friends, &sheet.groups}) {
        for (const auto& [who, byCurrency] : *part) {
            for (const auto& [currency, cents] : byCurrency) {
                if (cents > 0) {
                    totals[currency].first = addClamped(totals[currency].first, cents);
                } else if (cents < 0) {
                    totals[currency].second = addClamped(totals[currency].second, -cents);
                }
            }
        }
    }
    std::vector<std::string> order;
    for (const auto& [currency, t] : totals) {
        if (t.first != 0 || t.second != 0) {
            order.push_back(currency);
        }
    }
    // The primary currency leads whatever its size, then the largest net in either direction.
    // Cents are compared as bare numbers, with no conversion between currencies. Ties keep the
    // alphabetical order in which the map handed over the codes.
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        if ((a == primary) != (b == primary)) {
            return a == primary;
        }
        return std::llabs(addClamped(totals[a].first, -totals[a].second)) >
               std::llabs(addClamped(totals[b].first, -totals[b].second));
    });
    Json byCurrency = Json::array();
    for (const auto& currency : order) {
        Json row = Json::object();
        row["currency"] = currency;
        row["owedCents"] = totals[currency].first;
        row["oweCents"] = totals[currency].second;
        row["netCents"] = addClamped(totals[currency].first, -totals[currency].second);
        byCurrency.push_back(std::move(row));
    }
    out["byCurrency"] = byCurrency;

    // One row per group and currency, so a group with open amounts in both EUR and CHF appears
    // twice under the same id.
    struct GroupRow {
        std::string id, name, currency;
        std::int64_t net;
    };
    std::vector<GroupRow> groups;
    for (const auto& g : store.query("SELECT g.id, g.name FROM ledger_groups g JOIN group_members m"
                                     " ON m.group_id = g.id AND m.user_id = ? WHERE g.archived = 0",
                                     {me})) {
        const auto mine = sheet.groups.find(text(g[0]));
        // A group that is missing from the sheet, or has only zero amounts, gets no row. Friends
        // are treated differently below: a settled friend stays in the list.
        if (mine == sheet.groups.end()) {
            continue;
        }
        for (const auto& [currency, cents] : mine->second) {
            if (cents != 0) {
                groups.push_back({text(g[0]), text(g[1]), currency, cents});
            }
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const GroupRow& a, const GroupRow& b) {
        return std::llabs(a.net) > std::llabs(b.net);
    });
    Json groupBalances = Json::array();
    for (const auto& g : groups) {
        Json row = Json::object();
        row["id"] = g.id;
        row["name"] = g.name;
        row["currency"] = g.currency;
        row["net"] = g.net;
        groupBalances.push_back(std::move(row));
    }
    out["groupBalances"] = groupBalances;

    // The largest field is only a sort key: the biggest absolute amount in a single currency, not
    // a sum over currencies. Balances of -700 EUR and 300 CHF give 700.
    struct FriendRow {
        std::string id, name;
        CurrencyMap balances;
        std::int64_t largest;
    };
    std::vector<FriendRow> friends;
    for (const auto& f :
         store.query("SELECT u.id, COALESCE(NULLIF(u.name, ''), u.email, '') FROM friendships f"
                     " JOIN users u ON u.id = f.friend_id WHERE f.user_id = ? AND f.archived = 0"
                     " ORDER BY lower(COALESCE(NULLIF(u.name, ''), u.email, '')), u.id",
                     {me})) {
        // A friend without an entry in the sheet gets an empty balance list and a sort key of 0.
        const auto it = nets.find(text(f[0]));
        FriendRow row{text(f[0]), text(f[1]), it == nets.end() ? CurrencyMap{} : it->second, 0};
        for (const auto& [currency, cents] : row.balances) {
            row.largest = std::max<std::int64_t>(row.largest, std::llabs(cents));
        }
        friends.push_back(std::move(row));
    }
    // The sort has to be stable: friends with equal keys, settled ones among them, keep the name
    // order of the query.
    std::stable_sort(friends.begin(), friends.end(),
                     [](const FriendRow& a, const FriendRow& b) { return a.largest > b.largest; });
    Json friendBalances = Json::array();
    for (const auto& f : friends) {
        Json row = Json::object();
        row["id"] = f.id;
        row["name"] = f.name;
        row["balances"] = currencyList(f.balances, "net");
        friendBalances.push_back(std::move(row));
    }
    out["friendBalances"] = friendBalances;

    // Wallets: active wallets with the user's active membership, within the user's view.
    const auto wallets = store.query(
        "SELECT w.id, w.name, w.kind, w.currency, w.target_amount_cents, m.view_scope FROM wallets w"
        " JOIN wallet_members m ON m.wallet_id = w.id AND m.user_id = ?"
        " WHERE w.archived = 0 AND m.archived = 0 ORDER BY w.created_at, w.id",
        {me});
    CurrencyMap walletTotals;
    Json walletList = Json::array();
    std::set<std::string> walletCurrencies;
    for (const auto& w : wallets) {
        // With a view_scope of 'mine' the sums below count only the user's own rows, so both this
        // balance and the totals show the user's part rather than the whole wallet.
        CurrencyMap balances;
        // From the kept sums: a few rows per wallet, however long its history.
        for (const auto& r : store.query("SELECT currency, SUM(cents) FROM wallet_sums WHERE wallet_id = ?"
                                         " AND (? <> 'mine' OR user_id = ?) GROUP BY currency",
                                         {w[0], w[5], me})) {
            balances[text(r[0])] = integer(r[1]);
            walletTotals[text(r[0])] = addClamped(walletTotals[text(r[0])], integer(r[1]));
        }
        walletCurrencies.insert(text(w[3]));
        Json row = Json::object();
        row["id"] = text(w[0]);
        row["name"] = text(w[1]);
        row["kind"] = text(w[2]);
        row["currency"] = text(w[3]);
        // The row shows only the wallet's own currency, and 0 when nothing was booked in it.
        // Amounts in another currency still count in walletTotals.
        row["balanceCents"] = balances.count(text(w[3])) ? balances[text(w[3])] : 0;
        // The key is left out when the wallet has no target, so a reader must treat it as
        // optional.
        if (std::holds_alternative<std::int64_t>(w[4])) {
            row["targetAmountCents"] = integer(w[4]);
        }
        walletList.push_back(std::move(row));
    }
    const Json totalsJson = currencyList(walletTotals, "cents");
    out["walletTotals"] = totalsJson;

    // The trend has one currency: the primary one if a wallet is kept in it, even with no entries
    // yet, otherwise the first of the totals, otherwise that of the oldest wallet. It stays null
    // without wallets.
    Json walletCurrency = nullptr;
    if (!wallets.empty()) {
        if (walletCurrencies.count(primary)) {
            walletCurrency = primary;
        } else if (!totalsJson.empty()) {
            walletCurrency = totalsJson[0]["currency"];
        } else {
            walletCurrency = text(wallets[0][3]);
        }
    }
    // End-of-day balances over the last 30 days (UTC), in the wallet currency.
    Json trend = Json::array();
    // Without wallets the currency is null, and reading null as a string would throw. The trend is
    // then an empty array.
    if (!wallets.empty()) {
        const std::string currency = walletCurrency.get<std::string>();
        // Dropping the remainder gives midnight UTC of the current day. Going back 29 days from
        // there makes 30 points, with today as the last.
        const std::int64_t today = now - now % kDashboardDayMs;
        const std::int64_t first = today - 29 * kDashboardDayMs;
        const std::string firstDay = isoMillis(first).substr(0, 10);
        std::int64_t running = 0;
        std::map<std::string, std::int64_t> perDay;
        // What stood before the first day is the kept sum less the days since: only the last
        // month's transactions (and any dated later) are read.
        for (const auto& w : wallets) {
            const auto total = store.query(
                "SELECT COALESCE(SUM(cents), 0) FROM wallet_sums WHERE wallet_id = ?"
                " AND currency = ? AND (? <> 'mine' OR user_id = ?)",
                {w[0], currency, w[5], me});
            // The wallets are added up into one line. The kept sum must cover the same unarchived
            // entries as the query below, or the opening balance comes out wrong.
            running = addClamped(running, integer(total[0][0]));
            for (const auto& r : store.query(
                     "SELECT substr(occurred_at, 1, 10),"
                     " SUM(CASE direction WHEN 'income' THEN amount_cents ELSE -amount_cents END)"
                     " FROM wallet_transactions WHERE wallet_id = ? AND occurred_at >= ? AND archived = 0"
                     " AND currency = ? AND (? <> 'mine' OR user_id = ?) GROUP BY 1",
                     {w[0], firstDay, currency, w[5], me})) {
                // Each day's sum is taken off here and put back by the day loop: a total of 1000
                // with +300 last week opens at 700 and ends at 1000. An entry dated after today is
                // taken off too, but no point puts it back, so the last point can differ from the
                // wallet total.
                running = addClamped(running, -integer(r[1]));
                perDay[text(r[0])] = addClamped(perDay[text(r[0])], integer(r[1]));
            }
        }
        for (int day = 0; day < 30; ++day) {
            const std::string label = isoMillis(first + day * kDashboardDayMs).substr(0, 10);
            // A day without entries repeats the balance of the day before.
            running = addClamped(running, perDay.count(label) ? perDay[label] : 0);
            Json point = Json::object();
            point["label"] = label;
            point["value"] = running;
            trend.push_back(std::move(point));
        }
    }
    out["walletTrend"] = trend;
    out["walletCurrency"] = walletCurrency;
    out["walletList"] = walletList;

    // The 20 latest entries the user takes part in: of each kind (and of each wallet) the 20
    // latest, read in date order from the kept indexes, then the 20 latest of those.
    const auto recent = store.query(
        "SELECT * FROM ("
        " SELECT * FROM (SELECT 'expense', e.id, 'expense', e.description, e.category, e.amount_cents,"
        "  e.currency, e.occurred_at, e.paid_by_id = ?1, 0, e.group_id, e.friend_id, e.created_by"
        "  FROM expense_people p JOIN expenses e ON e.id = p.expense_id WHERE p.user_id = ?1"
        "  ORDER BY p.occurred_at DESC, p.expense_id DESC LIMIT 20)"
        " UNION ALL SELECT * FROM (SELECT 'settlement', s.id, 'expense', COALESCE(s.note, ''), 'general',"
        "  s.amount_cents, s.currency, s.occurred_at, 1, 0, s.group_id, s.to_user_id, s.created_by"
        "  FROM settlements s WHERE s.from_user_id = ?1 ORDER BY s.occurred_at DESC, s.id DESC LIMIT 20)"
        " UNION ALL SELECT * FROM (SELECT 'settlement', s.id, 'expense', COALESCE(s.note, ''), 'general',"
        "  s.amount_cents, s.currency, s.occurred_at, 0, 0, s.group_id, s.from_user_id, s.created_by"
        "  FROM settlements s WHERE s.to_user_id = ?1 AND s.from_user_id <> ?1"
        "  ORDER BY s.occurred_at DESC, s.id DESC LIMIT 20)"
        " UNION ALL SELECT 'wallet', t.id, t.direction, COALESCE(t.note, ''), t.category, t.amount_cents,"
        "  t.currency, t.occurred_at, t.user_id = ?1, 0, NULL, t.wallet_id, t.user_id"
        "  FROM wallet_members m JOIN wallet_transactions t ON t.rowid IN ("
        "   SELECT w.rowid FROM wallet_transactions w WHERE w.wallet_id = m.wallet_id AND w.archived = 0"
        "   AND (m.view_scope <> 'mine' OR w.user_id = ?1) ORDER BY w.occurred_at DESC, w.id DESC LIMIT 20)"
        "  WHERE m.user_id = ?1"
        ") ORDER BY 8 DESC, 2 DESC LIMIT 20",
        {me});
    // The rows are read by position: 0 kind, 1 id, 2 direction, 3 description, 4 category, 5
    // cents, 6 currency, 7 date, 8 paid by the user, 10 group, 11 the friend, other party or
    // wallet, 12 creator. Each branch of the union must keep that order. Its ORDER BY counts from
    // 1, so 8 is the date and 2 the id.
    Json recentList = Json::array();
    for (const auto& r : recent) {
        const std::string kind = text(r[0]);
        const bool paidByYou = integer(r[8]) != 0;
        std::int64_t amount = integer(r[5]);
        if (kind == "expense") {
            // What the user lent (paid for others) or borrowed (their own share).
            const std::int64_t share =
                integer(store.query("SELECT COALESCE(SUM(amount_cents), 0) FROM expense_splits"
                                    " WHERE expense_id = ? AND +user_id = ?",
                                    {r[1], me})[0][0]);
            // Of 9000 split evenly between two people, the payer sees 4500 lent and the other sees
            // 4500 borrowed. A payer without a split of their own lent the full amount.
            amount = paidByYou ? amount - share : share;
        }
        Json context = Json::object();
        if (kind == "wallet") {
            const auto w = store.query("SELECT name FROM wallets WHERE id = ?", {r[11]});
            // An entry whose wallet row is gone still gets its link, with an empty name.
            context["name"] = w.empty() ? std::string() : text(w[0][0]);
            context["href"] = "/wallet/" + text(r[11]);
        } else if (const auto group = optText(r[10])) {
            const auto g = store.query("SELECT name FROM ledger_groups WHERE id = ?", {*group});
            context["name"] = g.empty() ? std::string() : text(g[0][0]);
            context["href"] = "/groups/" + *group;
        } else {
            // A one-to-one entry: the other person of it.
            std::string other = optText(r[11]).value_or("");
            // An expense stores one friend_id, which is the user's own id when the friend entered
            // it; the creator is then the other person. If the creator is the user as well, nobody
            // is left and the id stays empty.
            if (other == me) {
                other = text(r[12]) == me ? std::string() : text(r[12]);
            }
            context["name"] = userName(store, other);
            context["href"] = "/friends/" + other;
        }
        Json row = Json::object();
        row["id"] = text(r[1]);
        row["kind"] = kind;
        row["direction"] = text(r[2]);
        row["description"] = text(r[3]);
        row["category"] = text(r[4]);
        row["amountCents"] = amount;
        row["currency"] = text(r[6]);
        row["occurredAt"] = text(r[7]);
        row["paidByYou"] = paidByYou;
        row["context"] = context;
        recentList.push_back(std::move(row));
    }
    out["recent"] = recentList;

    Json learned = Json::object();
    // The owner column differs per table: created_by for expenses, user_id for wallet entries.
    learned["expenses"] = learnedAmounts(store, "expenses", "created_by", me, now);
    learned["wallet"] = learnedAmounts(store, "wallet_transactions", "user_id", me, now);
    out["learnedAmounts"] = learned;
    return out;
}

}  // namespace

// The caller's id goes straight into the queries, so the route needs a signed-in caller: for
// anyone else it is empty.
void getDashboard(Call& c) {
    c.reply(dashboard(c.store, c.me, c.now));
}

}  // namespace tobrix::server::ledger
