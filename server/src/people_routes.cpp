/*
 * Answers the requests about friends and groups in a ledger of shared expenses. Reading handlers
 * turn store rows into JSON; the two answers that can grow to thousands of rows, the friend list
 * and the group detail, are written directly as text with their envelope. Writing handlers first
 * check that the caller belongs to the group or knows the person, then clean the input, change the
 * store and publish a ChangeEvent to the users concerned. A refusal ends the handler at once, so
 * it has to come before the writes it guards. Group members go by a ref, which is a user id or
 * "e:" plus an e-mail address.
 */
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "api/src/dto/requests_records.h"
#include "core/src/util/uuid.h"
#include "server/src/envelope.h"
#include "server/src/handlers.h"
#include "server/src/ledger.h"
#include "server/src/util.h"

namespace tobrix::server::ledger {
namespace {

// Trims first and then measures in UTF-16 units, so surrounding spaces do not count: "  Ann  "
// passes as "Ann". A missing name is handled as an empty one and refused. Friends and members use
// the default limit of 80, groups pass 60.
std::string cleanName(const std::optional<std::string>& raw, std::size_t maxLength = 80) {
    const std::string name = trimmed(raw.value_or(""));
    if (name.empty() || utf16Length(name) > maxLength || hasControlCharacter(name)) {
        invalid("The name must have 1 to " + std::to_string(maxLength) + " characters");
    }
    return name;
}

// The column holds a comma-separated list whose first entry is the primary one: "EUR,USD" gives
// "EUR". With a single currency find returns npos and substr keeps the whole text. Without a user
// row the answer is EUR.
std::string primaryCurrency(Store& store, const std::string& userId) {
    const auto rows = store.query("SELECT currencies FROM users WHERE id = ?", {userId});
    const std::string list = rows.empty() ? std::string("EUR") : text(rows[0][0]);
    return list.substr(0, list.find(','));
}

// One person as seen by the user who asks. archived comes from that user's own friendship row, so
// the other side can have a different value.
struct Friend {
    std::string id;
    std::string name;
    std::string email;
    std::optional<std::string> image;
    bool placeholder;
    bool archived;
    std::optional<std::string> lastCurrency;  // of the latest entry between the two, if any
};

// The user's friends by name, or the one friend `only` names. The latest entry of each pair is
// one step down the kept pair index, so the list costs the same however long the histories.
std::vector<Friend> friendsOf(Store& store, const std::string& me,
                              const std::optional<std::string>& only = std::nullopt) {
    std::vector<Friend> out;
    // The pair index stores the two ids in sorted order, so min and max find the same pair
    // whichever of the two is asking: ids b and a become low a and high b. A null ?2 switches the
    // filter on one friend off. An empty name falls back to the e-mail address, and the id settles
    // equal names so the order stays fixed.
    store.forEach(
        "SELECT u.id, COALESCE(NULLIF(u.name, ''), u.email, ''), COALESCE(u.email, ''), u.image,"
        " u.is_placeholder, f.archived,"
        " (SELECT p.currency FROM pair_entries p WHERE p.low = min(f.user_id, f.friend_id)"
        "  AND p.high = max(f.user_id, f.friend_id) ORDER BY p.occurred_at DESC LIMIT 1)"
        " FROM friendships f JOIN users u ON u.id = f.friend_id"
        " WHERE f.user_id = ?1 AND (?2 IS NULL OR f.friend_id = ?2)"
        " ORDER BY lower(COALESCE(NULLIF(u.name, ''), u.email, '')), u.id",
        {me, orNull(only)}, [&](const SqlCursor& r) {
            const auto optional = [&](int column) {
                return r.isNull(column) ? std::nullopt : std::optional<std::string>(r.text(column));
            };
            // The cursor's text is copied into strings because the list outlives the row being
            // read.
            out.push_back({std::string(r.text(0)), std::string(r.text(1)), std::string(r.text(2)),
                           optional(3), r.integer(4) != 0, r.integer(5) != 0, optional(6)});
        });
    return out;
}

// Group members in their order, with the names shown in the group.
struct Member {
    // The user id for someone with a users row, or "e:" plus the address for someone invited by
    // e-mail. Balances from groupNets are looked up by this value.
    std::string ref;
    std::optional<std::string> userId;
    std::optional<std::string> inviteEmail;
    std::string name;
    bool placeholder;
};

// The shown name is the first that is not empty of the name set in this group, the account's name,
// the account's e-mail address and the invited address. The left join keeps invitees without a
// users row; they count as no placeholder.
std::vector<Member> groupMembers(Store& store, const std::string& groupId) {
    std::vector<Member> out;
    for (const auto& r :
         store.query("SELECT m.ref, m.user_id, m.invite_email,"
                     " COALESCE(NULLIF(m.name, ''), NULLIF(u.name, ''), u.email, m.invite_email, ''),"
                     " COALESCE(u.is_placeholder, 0)"
                     " FROM group_members m LEFT JOIN users u ON u.id = m.user_id WHERE m.group_id = ? ORDER "
                     "BY m.position",
                     {groupId})) {
        out.push_back({text(r[0]), optText(r[1]), optText(r[2]), text(r[3]), integer(r[4]) != 0});
    }
    return out;
}

// Appends the member at the end of the group's order and, when there is a user id, makes friends
// with the group's users. The highest position is read first and used by the insert after it, so
// both belong in one transaction. An empty group gives -1 + 1 = 0; a group left with positions 0
// and 2 after a removal gives 3, so gaps stay open.
void addGroupMember(Store& store, const std::string& groupId, const std::string& ref,
                    const std::optional<std::string>& userId, const std::optional<std::string>& email,
                    const std::optional<std::string>& name, std::int64_t now) {
    const auto next = store.query(
        "SELECT COALESCE(MAX(position), -1) + 1 FROM group_members WHERE group_id = ?", {groupId});
    store.exec(
        "INSERT INTO group_members (group_id, ref, user_id, invite_email, name, position)"
        " VALUES (?, ?, ?, ?, ?, ?)",
        {groupId, ref, orNull(userId), orNull(email), orNull(name), integer(next[0][0])});
    // An invitee by e-mail has no user id yet, so there is nobody to befriend.
    if (userId) {
        for (const auto& other : groupUserIds(store, groupId)) {
            befriend(store, *userId, other, now);
        }
    }
}

// Reads the row by column number, so the order must match the query in listGroups: id, name, type,
// currency, archived, member count. A caller without an entry in the nets gets an empty list of
// balances.
Json groupSummary(Store& store, const SqlRow& r, const std::string& me) {
    const std::string id = text(r[0]);
    const auto nets = groupNets(store, id);
    const auto mine = nets.find(me);
    Json g = Json::object();
    g["id"] = id;
    g["name"] = text(r[1]);
    g["type"] = text(r[2]);
    g["currency"] = text(r[3]);
    g["memberCount"] = integer(r[5]);
    g["balances"] = currencyList(mine == nets.end() ? CurrencyMap{} : mine->second, "net");
    g["archived"] = integer(r[4]) != 0;
    return g;
}

// The group detail answer, envelope included, as JSON text written in one pass.
std::string groupDetailAnswer(Store& store, const std::string& groupId, const std::string& me) {
    // The row is read without a test for an empty result, since both callers run
    // requireGroupMember before they get here. A new caller has to do the same.
    const auto g = store.query(
        "SELECT id, name, type, currency, archived, owner_id FROM ledger_groups WHERE id = ?", {groupId});
    const std::string groupCurrency = text(g[0][3]);
    Json info = Json::object();
    info["id"] = text(g[0][0]);
    info["name"] = text(g[0][1]);
    info["type"] = text(g[0][2]);
    info["currency"] = groupCurrency;
    info["archived"] = integer(g[0][4]) != 0;
    info["ownerId"] = text(g[0][5]);

    const auto members = groupMembers(store, groupId);
    const auto nets = groupNets(store, groupId);
    // Names as JSON strings, looked up by ref without building a key per row.
    std::map<std::string, std::string, std::less<>> quotedNames;
    for (const auto& m : members) {
        quotedNames.emplace(m.ref, jsonString(m.name));
    }
    // The payer or receiver of an old entry may have left the group and so be absent from the
    // member list. Such a name is read from the store once and then kept with the others.
    // Returning a reference is fine because std::map does not move its elements when more are
    // added.
    const auto quotedName = [&](std::string_view ref) -> const std::string& {
        const auto it = quotedNames.find(ref);
        if (it != quotedNames.end()) {
            return it->second;
        }
        const std::string key(ref);
        return quotedNames.emplace(key, jsonString(userName(store, key))).first->second;
    };

    Json memberList = Json::array();
    for (const auto& m : members) {
        const auto net = nets.find(m.ref);
        Json row = Json::object();
        row["ref"] = m.ref;
        if (m.userId) {
            row["userId"] = *m.userId;
        }
        row["name"] = m.name;
        row["balances"] = currencyList(net == nets.end() ? CurrencyMap{} : net->second, "net");
        // An empty userId never equals a string, so an invitee by e-mail is not taken for the
        // caller.
        row["isYou"] = m.userId == me;
        row["isPlaceholder"] = m.placeholder;
        memberList.push_back(std::move(row));
    }

    Json transfers = Json::array();
    for (const auto& t : groupTransfers(store, groupId, nets)) {
        Json row = Json::object();
        row["fromName"] = t.fromName;
        row["toName"] = t.toName;
        // rfind with position 0 tests only the start of the ref. Refs that begin with "e:" stand
        // for people without an account, so they get a name but no user id in the answer.
        if (t.fromRef.rfind("e:", 0) != 0) {
            row["fromUserId"] = t.fromRef;
        }
        if (t.toRef.rfind("e:", 0) != 0) {
            row["toUserId"] = t.toRef;
        }
        row["amountCents"] = t.amount;
        row["currency"] = t.currency;
        transfers.push_back(std::move(row));
    }

    CurrencyMap spent;
    std::int64_t expenseCount = 0;
    // One query yields both the sums and the count: three EUR rows of 4500 cents together and two
    // USD rows of 2000 give two entries in spent and an expenseCount of 5. Settlements are not in
    // this table, so payments between members do not raise what was spent.
    for (const auto& r : store.query("SELECT currency, SUM(amount_cents), COUNT(*) FROM expenses WHERE "
                                     "group_id = ? GROUP BY currency",
                                     {groupId})) {
        spent[text(r[0])] = integer(r[1]);
        expenseCount += integer(r[2]);
    }
    CurrencyMap share;
    for (const auto& r : store.query("SELECT currency, SUM(amount_cents) FROM expense_splits"
                                     " WHERE group_id = ? AND user_id = ? GROUP BY currency",
                                     {groupId, me})) {
        share[text(r[0])] = integer(r[1]);
    }

    // The two objects opened here stay open until the last append closes them, so the pieces in
    // between must keep their own brackets balanced. The room reserved is 320 bytes per expense
    // with 16 rows to spare: 100 expenses give 116 * 320 = 37120 bytes. Payments are not counted
    // in it, and a longer answer just makes the string grow.
    std::string out = "{\"data\":{\"group\":";
    // Thousands of rows: written straight from the statement to text, never through a JSON tree.
    out.reserve(static_cast<std::size_t>(expenseCount + 16) * 320);
    appendJson(out, info);
    out += ",\"members\":";
    appendJson(out, memberList);
    out += ",\"transfers\":";
    appendJson(out, transfers);
    out += ",\"activity\":[";
    bool first = true;
    // Expenses and payments, newest first.
    store.forEach(
        "SELECT 'expense', id, description, category, amount_cents, currency, paid_by_id, NULL, created_by,"
        " occurred_at, note FROM expenses WHERE group_id = ?1"
        " UNION ALL SELECT 'settlement', id, COALESCE(note, ''), 'general', amount_cents, currency, "
        "from_user_id,"
        " to_user_id, created_by, occurred_at, note FROM settlements WHERE group_id = ?1"
        " ORDER BY occurred_at DESC, 2 DESC",
        {groupId}, [&](const SqlCursor& r) {
            // Both halves of the union deliver the same columns in the same order, and the numbers
            // used here depend on it. Column 6 is who paid, for an expense as well as for a
            // payment.
            const std::string_view payer = r.text(6);
            out += first ? "{\"kind\":" : ",{\"kind\":";
            first = false;
            appendJsonString(out, r.text(0));
            out += ",\"id\":";
            appendJsonString(out, r.text(1));
            out += ",\"title\":";
            appendJsonString(out, r.text(2));
            out += ",\"category\":";
            appendJsonString(out, r.text(3));
            out += ",\"amountCents\":";
            out += std::to_string(r.integer(4));
            out += ",\"currency\":";
            appendJsonString(out, r.text(5));
            out += ",\"payerName\":";
            out += quotedName(payer);
            out += ",\"paidById\":";
            appendJsonString(out, payer);
            // The expense half selects NULL for the receiver, so toUserId and toName appear on
            // payments only.
            if (!r.isNull(7)) {
                out += ",\"toUserId\":";
                appendJsonString(out, r.text(7));
                out += ",\"toName\":";
                out += quotedName(r.text(7));
            }
            // Both flags say whether the caller entered the row, not whether the caller paid it.
            const char* mine = r.text(8) == me ? "true" : "false";
            out += ",\"mine\":";
            out += mine;
            out += ",\"enteredByMe\":";
            out += mine;
            out += ",\"occurredAt\":";
            appendJsonString(out, r.text(9));
            if (!r.isNull(10)) {
                out += ",\"note\":";
                appendJsonString(out, r.text(10));
            }
            out += '}';
        });
    out += "],\"totalSpentByCurrency\":";
    appendJson(out, currencyList(spent, "cents"));
    out += ",\"yourShareByCurrency\":";
    appendJson(out, currencyList(share, "cents"));
    out += ",\"expenseCount\":";
    out += std::to_string(expenseCount);
    out += "}}";
    return out;
}

// Builds the detail of one friend: the balance with the caller, then expenses and payments between
// the two merged into one activity list. The balance comes from pairwiseNets, while the activity
// leaves out entries that belong to a group.
Json friendDetail(Store& store, const Friend& f, const std::string& me, std::int64_t now) {
    Json out = Json::object();
    Json info = Json::object();
    info["id"] = f.id;
    info["name"] = f.name;
    info["email"] = f.email;
    if (f.image) {
        info["image"] = *f.image;
    }
    info["isPlaceholder"] = f.placeholder;
    info["archived"] = f.archived;
    out["friend"] = info;
    const auto nets = pairwiseNets(store, me);
    const auto net = nets.find(f.id);
    out["net"] = currencyList(net == nets.end() ? CurrencyMap{} : net->second, "net");

    // Holds the sort keys beside the finished JSON, so sorting does not have to look inside it.
    struct Item {
        std::string occurredAt;
        std::string id;
        Json json;
    };
    std::vector<Item> items;
    // The inner query picks expenses outside groups that one of the two paid and the other has a
    // share in; one paid by a third person is left out even if both share it. IN lists an expense
    // once however many splits match. The plus before user_id keeps SQLite from using an index on
    // that column, which leaves the lookup to expense_id. A person without a split gets a share of
    // 0.
    const auto expenses = store.query(
        "SELECT e.id, e.description, e.category, e.amount_cents, e.currency, e.paid_by_id, e.created_by,"
        " (SELECT COALESCE(SUM(amount_cents), 0) FROM expense_splits WHERE expense_id = e.id AND +user_id = "
        "?1),"
        " (SELECT COALESCE(SUM(amount_cents), 0) FROM expense_splits WHERE expense_id = e.id AND +user_id = "
        "?2),"
        " e.occurred_at, e.note, e.address FROM expenses e WHERE e.id IN ("
        "  SELECT e2.id FROM expenses e2 JOIN expense_splits s ON s.expense_id = e2.id"
        "  WHERE e2.group_id IS NULL"
        "  AND ((e2.paid_by_id = ?1 AND s.user_id = ?2) OR (e2.paid_by_id = ?2 AND s.user_id = ?1)))",
        {me, f.id});
    for (const auto& r : expenses) {
        const bool paidByYou = text(r[5]) == me;
        const std::int64_t yours = integer(r[7]);
        const std::int64_t theirs = integer(r[8]);
        Json row = Json::object();
        row["id"] = text(r[0]);
        row["description"] = text(r[1]);
        row["category"] = text(r[2]);
        row["amountCents"] = integer(r[3]);
        row["currency"] = text(r[4]);
        row["paidByYou"] = paidByYou;
        row["createdByYou"] = text(r[6]) == me;
        row["enteredByMe"] = text(r[6]) == me;
        // Despite its name the value is positive when the friend owes the caller. If the caller
        // paid 3000 and the friend's share is 1000, it is 1000; if the friend paid and the
        // caller's share is 1500, it is -1500.
        row["youOwe"] = paidByYou ? theirs : -yours;
        row["yourShareCents"] = yours;
        row["friendShareCents"] = theirs;
        row["occurredAt"] = text(r[9]);
        if (const auto note = optText(r[10])) {
            row["note"] = *note;
        }
        if (const auto address = optText(r[11])) {
            row["address"] = *address;
        }
        row["kind"] = "expense";
        items.push_back({text(r[9]), text(r[0]), std::move(row)});
    }
    // Payments in both directions are taken, and fromYou tells them apart. They join the same
    // items list, so the sort below mixes them with the expenses.
    for (const auto& r : store.query(
             "SELECT id, amount_cents, currency, from_user_id, created_by, note, occurred_at FROM settlements"
             " WHERE group_id IS NULL"
             " AND ((from_user_id = ?1 AND to_user_id = ?2) OR (from_user_id = ?2 AND to_user_id = ?1))",
             {me, f.id})) {
        Json row = Json::object();
        row["id"] = text(r[0]);
        row["amountCents"] = integer(r[1]);
        row["currency"] = text(r[2]);
        row["fromYou"] = text(r[3]) == me;
        row["createdByYou"] = text(r[4]) == me;
        if (const auto note = optText(r[5])) {
            row["note"] = *note;
        }
        row["occurredAt"] = text(r[6]);
        row["kind"] = "settlement";
        items.push_back({text(r[6]), text(r[0]), std::move(row)});
    }
    // Newest first. The times are compared as text, which relies on occurred_at being stored in a
    // form that sorts by time. Entries of the same moment go by descending id, so the order does
    // not change between requests.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.occurredAt != b.occurredAt ? a.occurredAt > b.occurredAt : a.id > b.id;
    });
    Json activity = Json::array();
    for (auto& item : items) {
        activity.push_back(std::move(item.json));
    }
    out["activity"] = activity;
    out["globalAmounts"] = learnedAmounts(store, "expenses", "created_by", me, now);
    return out;
}

// Uses the list query narrowed to one id, so an archived friend is found too. Someone without a
// friendship row gives an empty result, even if the user exists.
std::optional<Friend> findFriend(Store& store, const std::string& me, const std::string& id) {
    auto found = friendsOf(store, me, id);
    return found.empty() ? std::nullopt : std::optional(std::move(found.front()));
}

}  // namespace

namespace {

// Lists the same friends twice. The first list gives one net per person in the caller's primary
// currency, the second every balance that is not zero. With EUR as primary and balances of EUR 500
// and USD -2000, the first says 500 and the second lists USD before EUR, since the sign does not
// count for the order.
std::string friendsAnswer(Store& store, const std::string& me) {
    const auto friends = friendsOf(store, me);
    const auto nets = pairwiseNets(store, me);
    const std::string primary = primaryCurrency(store, me);
    // Thousands of people: both lists are written straight into one text, never through a JSON
    // tree, in the same order and form the tree would give.
    std::string out;
    out.reserve(friends.size() * 288 + 64);
    out += "{\"data\":{\"friends\":[";
    bool firstFriend = true;
    for (const auto& f : friends) {
        // Other currencies are not converted or added in, so a friend with only a USD balance
        // shows 0 here when the primary currency is EUR.
        std::int64_t inPrimary = 0;
        if (const auto net = nets.find(f.id); net != nets.end()) {
            const auto found = net->second.find(primary);
            inPrimary = found == net->second.end() ? 0 : found->second;
        }
        out += firstFriend ? "{\"id\":" : ",{\"id\":";
        firstFriend = false;
        appendJsonString(out, f.id);
        out += ",\"name\":";
        appendJsonString(out, f.name);
        out += ",\"email\":";
        appendJsonString(out, f.email);
        if (f.image) {
            out += ",\"image\":";
            appendJsonString(out, *f.image);
        }
        out += f.placeholder ? ",\"isPlaceholder\":true" : ",\"isPlaceholder\":false";
        out += ",\"net\":";
        out += std::to_string(inPrimary);
        out += '}';
    }
    out += "],\"byCurrency\":[";
    firstFriend = true;
    // The views point at the currency keys inside nets, so nets must stay unchanged while this
    // vector is in use. One vector serves all friends and is emptied for each, which saves an
    // allocation per person.
    std::vector<std::pair<std::string_view, std::int64_t>> balances;
    for (const auto& f : friends) {
        balances.clear();
        if (const auto net = nets.find(f.id); net != nets.end()) {
            for (const auto& [currency, cents] : net->second) {
                if (cents != 0) {
                    balances.emplace_back(currency, cents);
                }
            }
        }
        // Largest first, ties in currency order: as currencyList orders them.
        std::stable_sort(balances.begin(), balances.end(), [](const auto& a, const auto& b) {
            return std::llabs(a.second) > std::llabs(b.second);
        });
        out += firstFriend ? "{\"id\":" : ",{\"id\":";
        firstFriend = false;
        appendJsonString(out, f.id);
        out += ",\"name\":";
        appendJsonString(out, f.name);
        if (f.image) {
            out += ",\"image\":";
            appendJsonString(out, *f.image);
        }
        out += f.placeholder ? ",\"isPlaceholder\":true" : ",\"isPlaceholder\":false";
        out += f.archived ? ",\"archived\":true" : ",\"archived\":false";
        out += ",\"balances\":[";
        bool first = true;
        for (const auto& [currency, cents] : balances) {
            out += first ? "{\"currency\":" : ",{\"currency\":";
            first = false;
            appendJsonString(out, currency);
            out += ",\"net\":";
            out += std::to_string(cents);
            out += '}';
        }
        out += ']';
        // Left out for a pair without entries, so the key is missing rather than null.
        if (f.lastCurrency) {
            out += ",\"lastCurrency\":";
            appendJsonString(out, *f.lastCurrency);
        }
        out += '}';
    }
    out += "]}}";
    return out;
}

}  // namespace

// Serves the answer as finished text, remembered in the store. The key has to contain the user id,
// because names, archived flags and balances are those of one caller; a shared key would show one
// user's friends to another.
void listFriends(Call& c) {
    // Asked for by several pages at once and again at every visit, while the entries behind it
    // change far less often.
    sendBody(c.res, 200, c.store.remembered("friends " + c.me, [&] { return friendsAnswer(c.store, c.me); }));
}

// Collects the caller's friends and everyone who shares a group or a wallet with them, without the
// caller. In each self join, mine finds the caller's memberships and the other side the people in
// them. The conditions are tested per users row, so a person known in several ways is listed once.
void knownPeople(Call& c) {
    const auto rows = c.store.query(
        "SELECT u.id, COALESCE(NULLIF(u.name, ''), u.email, ''), u.is_placeholder FROM users u"
        " WHERE u.id <> ?1 AND (u.id IN (SELECT friend_id FROM friendships WHERE user_id = ?1)"
        " OR u.id IN (SELECT m.user_id FROM group_members m JOIN group_members mine"
        "  ON mine.group_id = m.group_id AND mine.user_id = ?1)"
        " OR u.id IN (SELECT w.user_id FROM wallet_members w JOIN wallet_members mine"
        "  ON mine.wallet_id = w.wallet_id AND mine.user_id = ?1))"
        " ORDER BY lower(COALESCE(NULLIF(u.name, ''), u.email, '')), u.id",
        {c.me});
    Json list = Json::array();
    for (const auto& r : rows) {
        Json p = Json::object();
        p["userId"] = text(r[0]);
        p["name"] = text(r[1]);
        p["isPlaceholder"] = integer(r[2]) != 0;
        list.push_back(std::move(p));
    }
    c.reply(list);
}

Json friendDetailData(Store& store, const std::string& me, const std::string& friendId, std::int64_t now) {
    const auto f = findFriend(store, me, friendId);
    if (!f) {
        notFound();
    }
    return friendDetail(store, *f, me, now);
}

// Parses the finished text back and takes out its data part, so the group detail is put together
// in one place only. This costs a parse, which getGroup avoids by sending the text as it is.
Json groupDetailData(Store& store, const std::string& me, const std::string& groupId) {
    requireGroupMember(store, groupId, me);
    return Json::parse(groupDetailAnswer(store, groupId, me)).at("data");
}

void getFriend(Call& c) {
    const auto f = findFriend(c.store, c.me, c.param(1));
    if (!f) {
        notFound();
    }
    c.reply(friendDetail(c.store, *f, c.me, c.now));
}

// Adds a friend in one of two ways: an e-mail address must lead to an existing account, while a
// request without one creates a placeholder person with the given name. The name is checked first
// in both cases.
void addFriend(Call& c) {
    const auto in = c.body<api::AddFriendInput>();
    const std::string name = cleanName(utf8(in.name()));
    const auto email = utf8(in.email());
    const auto placeholderId = utf8(in.placeholderUserId());
    std::string friendId;
    // A blank address counts as none and leads to the placeholder branch.
    if (email && !trimmed(*email).empty()) {
        const std::string clean = canonicalEmail(*email);
        if (!looksLikeEmail(clean)) {
            refuse(400, "invalidEmail", "This is not an e-mail address");
        }
        const auto rows =
            c.store.query("SELECT id FROM users WHERE email = ? AND is_placeholder = 0", {clean});
        if (rows.empty()) {
            refuse(404, "notFound", "No account uses this e-mail address");
        }
        friendId = text(rows[0][0]);
        if (friendId == c.me) {
            refuse(400, "cannotAddSelf", "You cannot add yourself");
        }
        // An active friendship is refused as a duplicate, but an archived one goes on and is
        // brought back below.
        const auto existing = c.store.query(
            "SELECT archived FROM friendships WHERE user_id = ? AND friend_id = ?", {c.me, friendId});
        if (!existing.empty() && integer(existing[0][0]) == 0) {
            refuse(409, "alreadyFriends", "You are already friends");
        }
        c.store.transaction([&] {
            // Clears the archived flag on the caller's side only, and changes nothing when there
            // is no row yet. befriend follows for the pair that is new.
            c.store.exec("UPDATE friendships SET archived = 0 WHERE user_id = ? AND friend_id = ?",
                         {c.me, friendId});
            befriend(c.store, c.me, friendId, c.now);
        });
    } else {
        // A client can choose the id itself, so that sending the same creation twice names the
        // same person and insertOnce can recognise the repeat. Without an id each request makes a
        // new person.
        friendId = placeholderId ? cleanId(*placeholderId) : core::uuidV4().toStdString();
        // A repeat of a queued creation is already done.
        const bool fresh = insertOnce(c, "users", "created_by", friendId, [&] {
            c.store.exec(
                "INSERT INTO users (id, name, is_placeholder, created_by, created_at)"
                " VALUES (?, ?, 1, ?, ?)",
                {friendId, name, c.me, c.now});
            befriend(c.store, c.me, friendId, c.now);
        });
        // A repeat is answered with the same id but publishes no second event.
        if (!fresh) {
            c.created(friendId, false);
            return;
        }
    }
    c.publish({c.me, friendId},
              ChangeEvent{"friend.added", std::nullopt, std::nullopt, c.me, std::string("user"), friendId});
    Json data = Json::object();
    data["id"] = friendId;
    c.reply(data, 201);
}

void updateFriend(Call& c) {
    const std::string id = c.param(1);
    const auto in = c.body<api::FriendUpdate>();
    if (!findFriend(c.store, c.me, id)) {
        notFound();
    }
    std::string type;
    // archived wins when both fields are given, and the name is then ignored. The flag is written
    // to the caller's own friendship row, so the friend's list is not affected.
    if (in.archived()) {
        const bool archived = *in.archived();
        c.store.exec("UPDATE friendships SET archived = ? WHERE user_id = ? AND friend_id = ?",
                     {std::int64_t(archived ? 1 : 0), c.me, id});
        type = "friend.archived";
    } else if (in.name()) {
        const std::string name = cleanName(utf8(in.name()));
        const auto rows =
            c.store.query("SELECT created_by FROM users WHERE id = ? AND is_placeholder = 1", {id});
        // Renaming changes the users row itself, so it is limited to placeholders this caller
        // created. A real account gives no row here, and a placeholder without a creator does not
        // equal the caller, so both are refused.
        if (rows.empty() || optText(rows[0][0]) != c.me) {
            refuse(403, "notOwn", "Only people you added by name can be renamed");
        }
        c.store.exec("UPDATE users SET name = ? WHERE id = ?", {name, id});
        type = "friend.renamed";
    } else {
        invalid("Give archived or name");
    }
    c.publish({c.me}, ChangeEvent{type, std::nullopt, std::nullopt, c.me, std::string("user"), id});
    c.ok();
}

// Active groups come before archived ones, and within each part the newest first. groupSummary
// reads these columns by number, so a change to the select list has to be made there as well.
void listGroups(Call& c) {
    const auto rows = c.store.query(
        "SELECT g.id, g.name, g.type, g.currency, g.archived,"
        " (SELECT COUNT(*) FROM group_members WHERE group_id = g.id)"
        " FROM ledger_groups g JOIN group_members m ON m.group_id = g.id AND m.user_id = ?"
        " ORDER BY g.archived, g.created_at DESC, g.id",
        {c.me});
    Json list = Json::array();
    for (const auto& r : rows) {
        list.push_back(groupSummary(c.store, r, c.me));
    }
    c.reply(list);
}

void createGroup(Call& c) {
    const auto in = c.body<api::GroupCreate>();
    const std::string id = cleanId(utf8(in.id()));
    const std::string name = cleanName(utf8(in.name()), 60);
    std::string type = utf8(in.type());
    // An unknown type is stored as "other" instead of being refused.
    if (type != "trip" && type != "flatshare" && type != "restaurant") {
        type = "other";
    }
    const std::string currency = cleanCurrency(utf8(in.currency()));
    // The group and its first member are written by the same callback, so a repeat with the same
    // id adds neither again. The owner's ref is their user id, and their position is 0.
    const bool created = insertOnce(c, "ledger_groups", "owner_id", id, [&] {
        c.store.exec(
            "INSERT INTO ledger_groups (id, name, type, currency, owner_id, created_at)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            {id, name, type, currency, c.me, c.now});
        addGroupMember(c.store, id, c.me, c.me, std::nullopt, std::nullopt, c.now);
    });
    // Only the first creation is published; a repeat still gets its answer.
    if (created) {
        c.publish({c.me}, ChangeEvent{"group.created", id, std::nullopt, c.me, std::string("group"), id});
    }
    c.created(id, created);
}

void getGroup(Call& c) {
    const std::string id = c.param(1);
    // groupDetailAnswer does not check who is asking, so this has to come first. Its text already
    // contains the envelope, which is why it goes out through sendBody and not c.reply.
    requireGroupMember(c.store, id, c.me);
    sendBody(c.res, 200, groupDetailAnswer(c.store, id, c.me));
}

void updateGroup(Call& c) {
    const std::string id = c.param(1);
    requireGroupMember(c.store, id, c.me);
    const auto in = c.body<api::GroupUpdate>();
    // The name is checked before either update runs, so a bad name leaves the archived flag
    // untouched. Both fields may come in one request, and any member may change them, not just the
    // owner.
    const auto name = in.name() ? std::optional(cleanName(utf8(in.name()), 60)) : std::nullopt;
    const auto archived = in.archived();
    if (name) {
        c.store.exec("UPDATE ledger_groups SET name = ? WHERE id = ?", {*name, id});
    }
    if (archived) {
        c.store.exec("UPDATE ledger_groups SET archived = ? WHERE id = ?",
                     {std::int64_t(*archived ? 1 : 0), id});
    }
    c.publish(groupUserIds(c.store, id),
              ChangeEvent{"group.updated", id, std::nullopt, c.me, std::string("group"), id});
    c.ok();
}

// Adds a person by the first of these that is given: a user id, an e-mail address, a name. Someone
// added by address stays an invitee unless the caller is already friends with the account behind
// it.
void addGroupMember(Call& c) {
    const std::string groupId = c.param(1);
    requireGroupMember(c.store, groupId, c.me);
    const auto in = c.body<api::AddGroupMemberInput>();
    auto userId = utf8(in.memberUserId());
    const auto name = utf8(in.name());
    auto email = utf8(in.email());
    // A blank address is dropped, so the request can still go on by name. The canonical form is
    // kept from here on, since both the account lookup and the ref are built from it.
    if (email) {
        if (trimmed(*email).empty()) {
            email.reset();
        } else if (email = canonicalEmail(*email); !looksLikeEmail(*email)) {
            refuse(400, "invalidEmail", "This is not an e-mail address");
        }
    }
    // Only people the caller already knows join by their account; whatever else the body carries.
    const auto known = [&](const std::string& id) {
        return !c.store.query("SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?", {c.me, id})
                    .empty();
    };
    // A stranger's id gets the same answer as one that does not exist, so the reply does not
    // reveal which ids have accounts.
    if (userId && !known(*userId)) {
        notFound();
    }
    if (!userId && email) {
        // An account behind the address joins at once only when known; anyone else stays an
        // invitee by e-mail until they accept a group invitation.
        const auto rows =
            c.store.query("SELECT id FROM users WHERE email = ? AND is_placeholder = 0", {*email});
        if (!rows.empty() && known(text(rows[0][0]))) {
            userId = text(rows[0][0]);
        }
    }
    std::string ref;
    // The duplicate check and the insert share one transaction, so the membership that was checked
    // is the one the insert adds to.
    c.store.transaction([&] {
        if (userId) {
            if (isGroupMember(c.store, groupId, *userId)) {
                refuse(409, "alreadyMember", "This person is already in the group");
            }
            ref = *userId;
            addGroupMember(c.store, groupId, ref, userId, std::nullopt, std::nullopt, c.now);
        } else if (email) {
            // The address is canonical by now, so different spellings that reduce to the same form
            // give one ref and the second invitation is refused.
            ref = "e:" + *email;
            if (!c.store.query("SELECT 1 FROM group_members WHERE group_id = ? AND ref = ?", {groupId, ref})
                     .empty()) {
                refuse(409, "alreadyMember", "This person is already in the group");
            }
            addGroupMember(c.store, groupId, ref, std::nullopt, email,
                           name ? std::optional(cleanName(name)) : std::nullopt, c.now);
        } else {
            // Added by name: a placeholder person who can be invited later.
            const std::string clean = cleanName(name);
            // A placeholder's new user id is also their ref. Because the id is freshly made, this
            // branch needs no check for an existing member.
            ref = core::uuidV4().toStdString();
            c.store.exec(
                "INSERT INTO users (id, name, is_placeholder, created_by, created_at)"
                " VALUES (?, ?, 1, ?, ?)",
                {ref, clean, c.me, c.now});
            addGroupMember(c.store, groupId, ref, ref, std::nullopt, std::nullopt, c.now);
        }
    });
    // The users are read after the insert, so a new member with an account hears of it too.
    c.publish(groupUserIds(c.store, groupId),
              ChangeEvent{"group.member.added", groupId, std::nullopt, c.me, std::nullopt, std::nullopt});
    c.ok(201);
}

void removeGroupMember(Call& c) {
    const std::string groupId = c.param(1);
    const std::string ref = c.param(2);
    requireGroupMember(c.store, groupId, c.me);
    // Taken before the delete, so the person who is removed is still told about it.
    const auto audience = groupUserIds(c.store, groupId);
    c.store.transaction([&] {
        if (c.store.query("SELECT 1 FROM group_members WHERE group_id = ? AND ref = ?", {groupId, ref})
                .empty()) {
            notFound();
        }
        // The balances are read in the same transaction as the delete. One currency that is not
        // zero is enough to refuse: EUR 0 with USD -300 keeps the member in the group. Only the
        // membership row goes; expenses and payments stay, and groupDetailAnswer looks up the
        // names they still need.
        const auto nets = groupNets(c.store, groupId);
        if (const auto it = nets.find(ref); it != nets.end()) {
            for (const auto& [currency, cents] : it->second) {
                if (cents != 0) {
                    refuse(409, "memberHasBalance", "Settle this member's balance first");
                }
            }
        }
        c.store.exec("DELETE FROM group_members WHERE group_id = ? AND ref = ?", {groupId, ref});
    });
    c.publish(audience,
              ChangeEvent{"group.member.removed", groupId, std::nullopt, c.me, std::nullopt, std::nullopt});
    c.ok();
}

// Sets the name this group shows, which groupMembers prefers over the account's own. The users row
// is not touched, so other groups keep their names, and it works for invitees without an account
// as well.
void renameGroupMember(Call& c) {
    const std::string groupId = c.param(1);
    const std::string ref = c.param(2);
    requireGroupMember(c.store, groupId, c.me);
    const std::string name = cleanName(utf8(c.body<api::MemberRename>().name()));
    if (c.store.query("SELECT 1 FROM group_members WHERE group_id = ? AND ref = ?", {groupId, ref}).empty()) {
        notFound();
    }
    c.store.exec("UPDATE group_members SET name = ? WHERE group_id = ? AND ref = ?", {name, groupId, ref});
    c.publish(groupUserIds(c.store, groupId),
              ChangeEvent{"group.updated", groupId, std::nullopt, c.me, std::nullopt, std::nullopt});
    c.ok();
}

}  // namespace tobrix::server::ledger
