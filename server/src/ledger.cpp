/*
 * Turns the stored expenses, splits, settlements and memberships into balances, settle-up
 * payments, access decisions and lists of people to notify, and checks values before they are
 * written. Nearly everything here works straight on the Store and keeps no state of its own
 * between calls. A refusal leaves through notFound, refuse or invalid and ends the calling
 * function, so code after a check may rely on it. A creation asks isRepeat first, then checks its
 * values and the room left under kMaxCents, and ends in insertOnce, which repeats the id check
 * inside the transaction. Balances flow from pairwiseNets and the group_nets table into
 * balanceSheet, and from groupNets through groupTransfers into settleUp.
 */
#include "server/src/ledger.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <regex>
#include <set>

#include "api/src/dto/requests_records.h"
#include "core/src/format/currency.h"
#include "core/src/time/dates.h"
#include "core/src/time/zone_rules.h"
#include "server/src/util.h"

namespace tobrix::server::ledger {

Json currencyList(const CurrencyMap& amounts, const char* key, bool keepZero) {
    std::vector<std::pair<std::string, std::int64_t>> rows;
    for (const auto& [currency, cents] : amounts) {
        if (cents != 0 || keepZero) {
            rows.emplace_back(currency, cents);
        }
    }
    // Only the magnitude is compared, so the sign survives in the output. The rows arrive in code
    // order from the map, and the stable sort keeps that order for ties: EUR -500, GBP 900, USD
    // 500 becomes GBP 900, EUR -500, USD 500.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::llabs(a.second) > std::llabs(b.second);
    });
    Json out = Json::array();
    for (const auto& [currency, cents] : rows) {
        Json row = Json::object();
        row["currency"] = currency;
        row[key] = cents;
        out.push_back(std::move(row));
    }
    return out;
}

std::string userName(Store& store, const std::string& userId) {
    const auto rows = store.query("SELECT name, email FROM users WHERE id = ?", {userId});
    if (rows.empty()) {
        return "";
    }
    // A null name and an empty one both fall through to the e-mail address; an unknown id has
    // already returned the empty string.
    if (auto name = optText(rows[0][0]); name && !name->empty()) {
        return *name;
    }
    return optText(rows[0][1]).value_or("");
}

std::string userEmail(Store& store, const std::string& userId) {
    const auto rows = store.query("SELECT email FROM users WHERE id = ?", {userId});
    return rows.empty() ? std::string() : optText(rows[0][0]).value_or("");
}

bool userExists(Store& store, const std::string& userId) {
    return !store.query("SELECT 1 FROM users WHERE id = ?", {userId}).empty();
}

// An unknown id answers false, just like a registered account, so a true result also proves that
// the user row exists.
bool isPlaceholder(Store& store, const std::string& userId) {
    const auto rows = store.query("SELECT is_placeholder FROM users WHERE id = ?", {userId});
    return !rows.empty() && integer(rows[0][0]) != 0;
}

bool isGroupMember(Store& store, const std::string& groupId, const std::string& userId) {
    return !store.query("SELECT 1 FROM group_members WHERE group_id = ? AND user_id = ?", {groupId, userId})
                .empty();
}

// Members invited by e-mail have no user_id yet and are left out, so the result can be shorter
// than the member list. The order is that of the members' positions.
std::vector<std::string> groupUserIds(Store& store, const std::string& groupId) {
    std::vector<std::string> ids;
    for (const auto& row : store.query(
             "SELECT user_id FROM group_members WHERE group_id = ? AND user_id IS NOT NULL ORDER BY position",
             {groupId})) {
        ids.push_back(text(row[0]));
    }
    return ids;
}

void requireGroupMember(Store& store, const std::string& groupId, const std::string& userId) {
    // Existence is tested before membership; the other way round, an unknown group would be
    // answered with 403 instead of 404.
    if (store.query("SELECT 1 FROM ledger_groups WHERE id = ?", {groupId}).empty()) {
        notFound();
    }
    if (!isGroupMember(store, groupId, userId)) {
        refuse(403, "forbidden", "You are not a member of this group");
    }
}

std::vector<std::string> walletUserIds(Store& store, const std::string& walletId) {
    std::vector<std::string> ids;
    for (const auto& row : store.query(
             "SELECT user_id FROM wallet_members WHERE wallet_id = ? AND archived = 0 ORDER BY joined_at",
             {walletId})) {
        ids.push_back(text(row[0]));
    }
    return ids;
}

// The scope filter spares the creator, so a member limited to 'mine' still hears of her own
// transactions. The archived filter spares nobody: a creator who has archived the wallet is not in
// the list.
std::vector<std::string> walletTxAudience(Store& store, const std::string& walletId,
                                          const std::string& creatorId) {
    std::vector<std::string> ids;
    for (const auto& row :
         store.query("SELECT user_id FROM wallet_members WHERE wallet_id = ? AND archived = 0"
                     " AND (view_scope <> 'mine' OR user_id = ?) ORDER BY joined_at",
                     {walletId, creatorId})) {
        ids.push_back(text(row[0]));
    }
    return ids;
}

// Each direction is a row of its own, and OR IGNORE lets a pair that is already stored pass
// without an error, so callers need not ask first. Nobody becomes their own friend, which lets
// callers loop over a list that includes the user.
void befriend(Store& store, const std::string& a, const std::string& b, std::int64_t now) {
    if (a == b) {
        return;
    }
    const auto add = [&](const std::string& from, const std::string& to) {
        store.exec("INSERT OR IGNORE INTO friendships (user_id, friend_id, created_at) VALUES (?, ?, ?)",
                   {from, to, now});
    };
    // A placeholder has no view of its own: only its creator's side exists.
    if (!isPlaceholder(store, b)) {
        add(b, a);
    }
    if (!isPlaceholder(store, a)) {
        add(a, b);
    }
}

// Four grouped queries feed one map, each giving its sums the sign seen from the user. If B's
// share of the user's expense is 1500, the user's share of B's expense is 400 and the user paid B
// 200, the net is 1500 - 400 + 200 = 1300, owed by B. The first query tests the group on the
// expense and the second on the split, so the two columns must agree for both people to see the
// same debt. Nets that cancel out stay in the map as zero.
std::map<std::string, CurrencyMap> pairwiseNets(Store& store, const std::string& userId) {
    std::map<std::string, CurrencyMap> nets;
    const auto add = [&](const std::vector<SqlRow>& rows) {
        for (const auto& row : rows) {
            // Indexing creates a missing person or currency at zero, so the four queries can
            // arrive in any order and simply add up.
            std::int64_t& net = nets[text(row[0])][text(row[1])];
            net = addClamped(net, integer(row[2]));
        }
    };
    // The user paid: each other participant's line is owed to the user.
    add(
        store.query("SELECT s.user_id, e.currency, SUM(s.amount_cents) FROM expenses e"
                    " JOIN expense_splits s ON s.expense_id = e.id"
                    " WHERE e.paid_by_id = ?1 AND e.group_id IS NULL AND s.user_id IS NOT NULL"
                    " AND s.user_id <> ?1 GROUP BY 1, 2",
                    {userId}));
    // Someone else paid: the user's own line is owed to the payer.
    add(
        store.query("SELECT e.paid_by_id, e.currency, -SUM(s.amount_cents) FROM expense_splits s"
                    " JOIN expenses e ON e.id = s.expense_id"
                    " WHERE s.user_id = ?1 AND s.group_id IS NULL AND e.paid_by_id <> ?1 GROUP BY 1, 2",
                    {userId}));
    // Money the user handed over counts in the user's favour: a net of -400 becomes 0 once the
    // user has paid 400.
    add(
        store.query("SELECT to_user_id, currency, SUM(amount_cents) FROM settlements"
                    " WHERE from_user_id = ?1 AND group_id IS NULL AND to_user_id <> ?1 GROUP BY 1, 2",
                    {userId}));
    // Money received is the mirror case and lowers what the other person still owes.
    add(
        store.query("SELECT from_user_id, currency, -SUM(amount_cents) FROM settlements"
                    " WHERE to_user_id = ?1 AND group_id IS NULL AND from_user_id <> ?1 GROUP BY 1, 2",
                    {userId}));
    return nets;
}

// A person with a net but no friendship row on the user's side is dropped, and a friend without
// one-to-one entries gets no key. Callers must therefore treat a missing key as no balance rather
// than as an unknown friend.
BalanceSheet balanceSheet(Store& store, const std::string& userId) {
    BalanceSheet sheet;
    auto nets = pairwiseNets(store, userId);
    for (const auto& f : store.query("SELECT friend_id FROM friendships WHERE user_id = ?", {userId})) {
        if (auto it = nets.find(text(f[0])); it != nets.end()) {
            // extract moves the map node over without copying its currencies. The iterator is dead
            // afterwards, so it must not be used again in this pass.
            sheet.friends.insert(nets.extract(it));
        }
    }
    // group_nets knows members by ref, not by user id, so the join through group_members finds
    // which ref is this user's in each group.
    for (const auto& row : store.query("SELECT n.group_id, n.currency, n.net FROM group_nets n"
                                       " JOIN group_members m ON m.group_id = n.group_id AND m.ref = n.ref"
                                       " WHERE m.user_id = ?",
                                       {userId})) {
        sheet.groups[text(row[0])][text(row[1])] = integer(row[2]);
    }
    return sheet;
}

std::map<std::string, CurrencyMap> groupNets(Store& store, const std::string& groupId) {
    // Kept by the store's triggers as the group's entries change.
    std::map<std::string, CurrencyMap> nets;
    // The keys are refs, so people invited by e-mail, who have no user id, keep their balances
    // here too.
    for (const auto& row :
         store.query("SELECT ref, currency, net FROM group_nets WHERE group_id = ?", {groupId})) {
        nets[text(row[0])][text(row[1])] = integer(row[2]);
    }
    return nets;
}

// Each round brings at least one party to zero, and the last round brings two when the nets add up
// to zero, which gives the n-1 bound. With A +700, B -400 and C -300, B pays A 400, then C pays A
// 300. Nets that do not add up still end the loop, but leave a remainder on one side.
std::vector<Transfer> settleUp(const std::vector<Party>& parties) {
    // The remaining balances live in this copy, by the same index as parties, so the input stays
    // as it was and the indexes in each Transfer stay valid for the caller.
    std::vector<std::int64_t> left;
    left.reserve(parties.size());
    for (const auto& p : parties) {
        left.push_back(p.net);
    }
    // Larger magnitude first; ties by name, then ref, so the same balances give the same list.
    const auto before = [&](std::size_t a, std::size_t b, bool credit) {
        // Debts are negated so that both sides compare as positive magnitudes: -400 ranks before
        // -300 because 400 is larger than 300.
        const std::int64_t ma = credit ? left[a] : -left[a];
        const std::int64_t mb = credit ? left[b] : -left[b];
        if (ma != mb) {
            return ma > mb;
        }
        if (parties[a].name != parties[b].name) {
            return parties[a].name < parties[b].name;
        }
        return parties[a].ref < parties[b].ref;
    };
    std::vector<Transfer> transfers;
    // Both leaders are searched anew in each round, since the payment just made changes the
    // ranking. This costs a full pass per payment, which suits the size of a group.
    for (;;) {
        std::optional<std::size_t> creditor;
        std::optional<std::size_t> debtor;
        for (std::size_t i = 0; i < parties.size(); ++i) {
            if (left[i] > 0 && (!creditor || before(i, *creditor, true))) {
                creditor = i;
            }
            if (left[i] < 0 && (!debtor || before(i, *debtor, false))) {
                debtor = i;
            }
        }
        if (!creditor || !debtor) {
            break;
        }
        // The smaller of the two magnitudes clears one side completely without pushing the other
        // past zero; that is what guarantees progress.
        const std::int64_t amount = std::min(left[*creditor], -left[*debtor]);
        transfers.push_back({*debtor, *creditor, amount});
        left[*creditor] -= amount;
        left[*debtor] += amount;
    }
    return transfers;
}

// Each currency is settled by itself, with no conversion, so the same two people can appear in
// several transfers, even in opposite directions.
std::vector<GroupTransfer> groupTransfers(Store& store, const std::string& groupId,
                                          const std::map<std::string, CurrencyMap>& nets) {
    const auto group = store.query("SELECT currency FROM ledger_groups WHERE id = ?", {groupId});
    const std::string groupCurrency = group.empty() ? std::string() : text(group[0][0]);
    std::map<std::string, std::string> names;
    // NULLIF turns empty names into null so that COALESCE can pass over them: the name in the
    // group wins, then the account's name, its e-mail address and the invited address.
    for (const auto& r : store.query(
             "SELECT m.ref, COALESCE(NULLIF(m.name, ''), NULLIF(u.name, ''), u.email, m.invite_email, '')"
             " FROM group_members m LEFT JOIN users u ON u.id = m.user_id WHERE m.group_id = ?",
             {groupId})) {
        names[text(r[0])] = text(r[1]);
    }
    // Collecting into a set gives each currency once and in code order, and a currency in which
    // the group is already even is not considered at all.
    std::set<std::string> currencies;
    for (const auto& [ref, byCurrency] : nets) {
        for (const auto& [currency, cents] : byCurrency) {
            if (cents != 0) {
                currencies.insert(currency);
            }
        }
    }
    std::vector<std::string> order(currencies.begin(), currencies.end());
    // Brings the group's currency to the front while the others keep their code order: CHF, EUR,
    // USD in a USD group becomes USD, CHF, EUR.
    std::stable_partition(order.begin(), order.end(),
                          [&](const std::string& c) { return c == groupCurrency; });
    std::vector<GroupTransfer> out;
    for (const auto& currency : order) {
        std::vector<Party> parties;
        for (const auto& [ref, byCurrency] : nets) {
            const auto it = byCurrency.find(currency);
            if (it != byCurrency.end() && it->second != 0) {
                const auto name = names.find(ref);
                // A ref can carry a net without having a member row; it is then looked up as a
                // user id, which is what the ref of a registered member is.
                parties.push_back(
                    {ref, name != names.end() ? name->second : userName(store, ref), it->second});
            }
        }
        for (const auto& t : settleUp(parties)) {
            // The transfer's indexes mean something only for this currency's parties, which vanish
            // at the end of the pass, so refs and names are copied out now.
            out.push_back({parties[t.from].ref, parties[t.from].name, parties[t.to].ref, parties[t.to].name,
                           t.amount, currency});
        }
    }
    return out;
}

ExpenseRow requireExpense(Store& store, const std::string& id, const std::string& userId) {
    const auto rows = store.query(
        "SELECT id, group_id, friend_id, paid_by_id, created_by FROM expenses WHERE id = ?", {id});
    if (rows.empty()) {
        notFound();
    }
    ExpenseRow e{text(rows[0][0]), optText(rows[0][1]), optText(rows[0][2]), text(rows[0][3]),
                 text(rows[0][4])};
    // Inside a group, membership alone decides: someone who paid or created the expense but is no
    // longer a member is refused. Outside a group, being the payer, the creator or the holder of a
    // split is enough, while friend_id by itself opens nothing.
    if (e.groupId) {
        if (!isGroupMember(store, *e.groupId, userId)) {
            refuse(403, "forbidden", "You are not a member of this group");
        }
    } else if (e.paidById != userId && e.createdBy != userId &&
               store.query("SELECT 1 FROM expense_splits WHERE expense_id = ? AND user_id = ?", {id, userId})
                   .empty()) {
        refuse(403, "forbidden", "This expense is not shared with you");
    }
    return e;
}

SettlementRow requireSettlement(Store& store, const std::string& id, const std::string& userId) {
    const auto rows = store.query(
        "SELECT id, group_id, from_user_id, to_user_id, created_by FROM settlements WHERE id = ?", {id});
    if (rows.empty()) {
        notFound();
    }
    SettlementRow s{text(rows[0][0]), optText(rows[0][1]), text(rows[0][2]), text(rows[0][3]),
                    text(rows[0][4])};
    // The same split as for expenses, except that a payment outside a group has no shares, so its
    // two sides and its creator are the whole circle.
    if (s.groupId) {
        if (!isGroupMember(store, *s.groupId, userId)) {
            refuse(403, "forbidden", "You are not a member of this group");
        }
    } else if (s.fromUserId != userId && s.toUserId != userId && s.createdBy != userId) {
        refuse(403, "forbidden", "This payment is not shared with you");
    }
    return s;
}

WalletTxRow requireWalletTx(Store& store, const std::string& id, const std::string& userId) {
    const auto rows =
        store.query("SELECT id, wallet_id, user_id FROM wallet_transactions WHERE id = ?", {id});
    if (rows.empty()) {
        notFound();
    }
    WalletTxRow tx{text(rows[0][0]), text(rows[0][1]), text(rows[0][2])};
    // The archived flag is not asked for, so an archived member can still open transactions
    // although walletTxAudience no longer lists her. With the 'mine' scope, the transaction must
    // be her own.
    const auto member = store.query(
        "SELECT view_scope FROM wallet_members WHERE wallet_id = ? AND user_id = ?", {tx.walletId, userId});
    if (member.empty() || (text(member[0][0]) == "mine" && tx.userId != userId)) {
        refuse(403, "forbidden", "This transaction is not shared with you");
    }
    return tx;
}

// Mirrors the rule of requireExpense, so that those told of a change can also open the entry; the
// two must be changed together. An unknown id gives an empty list instead of a refusal, so the
// audience of an expense about to be deleted has to be read before the deletion.
std::vector<std::string> expenseAudience(Store& store, const std::string& id) {
    const auto rows = store.query("SELECT group_id, paid_by_id, created_by FROM expenses WHERE id = ?", {id});
    if (rows.empty()) {
        return {};
    }
    if (const auto group = optText(rows[0][0])) {
        return groupUserIds(store, *group);
    }
    // The payer usually has a split too, and may also be the creator; the set keeps each person
    // from being told twice.
    std::set<std::string> people{text(rows[0][1]), text(rows[0][2])};
    for (const auto& row : store.query(
             "SELECT user_id FROM expense_splits WHERE expense_id = ? AND user_id IS NOT NULL", {id})) {
        people.insert(text(row[0]));
    }
    return {people.begin(), people.end()};
}

// Follows requireSettlement in the same way, and likewise has to be read while the row still
// exists.
std::vector<std::string> settlementAudience(Store& store, const std::string& id) {
    const auto rows = store.query(
        "SELECT group_id, from_user_id, to_user_id, created_by FROM settlements WHERE id = ?", {id});
    if (rows.empty()) {
        return {};
    }
    if (const auto group = optText(rows[0][0])) {
        return groupUserIds(store, *group);
    }
    std::set<std::string> people{text(rows[0][1]), text(rows[0][2]), text(rows[0][3])};
    return {people.begin(), people.end()};
}

// Tells the client only whether files exist, not their keys. fileMime is left out, rather than
// sent as null, when none is stored.
Json attachmentJson(const SqlValue& fileKey, const SqlValue& fileMime, const SqlValue& thumbKey) {
    Json out = Json::object();
    out["hasFile"] = optText(fileKey).has_value();
    out["hasThumb"] = optText(thumbKey).has_value();
    if (const auto mime = optText(fileMime)) {
        out["fileMime"] = *mime;
    }
    return out;
}

Attachment checkedAttachment(Store& store, const std::optional<api::TxAttachment>& given,
                             const std::string& userId) {
    if (!given) {
        return {};
    }
    Attachment a{given->fileKey().toStdString(), given->fileMime().toStdString(),
                 given->thumbKey() ? std::optional(given->thumbKey()->toStdString()) : std::nullopt};
    // Both keys are checked before anything is written, so a thumbnail that belongs to someone
    // else leaves the file row untouched. A missing thumbnail is skipped.
    for (const auto& key : {a.fileKey, a.thumbKey}) {
        if (key &&
            store.query("SELECT 1 FROM files WHERE key = ? AND owner_id = ?", {*key, userId}).empty()) {
            refuse(403, "notOwn", "Only your own uploads can be attached");
        }
    }
    if (a.thumbKey) {
        // Records the thumbnail on the file itself as well as on the entry. fileKey is set here
        // because a was filled from a given attachment.
        store.exec("UPDATE files SET thumb_key = ? WHERE key = ?", {*a.thumbKey, *a.fileKey});
    }
    return a;
}

bool updatedAttachment(Call& c, const char* table, const std::string& id) {
    // The key's presence is asked before its value, because an empty attachment means detach,
    // whereas a missing key means that this is some other update for the caller to handle.
    if (!c.bodyHas("attachment")) {
        return false;
    }
    const Attachment a = checkedAttachment(c.store, c.body<api::AttachmentUpdate>().attachment(), c.me);
    // The id is taken as given, so the caller must have settled the user's right to change the
    // entry beforehand. When nothing was given, the three fields are empty and the old receipt is
    // cleared.
    c.store.exec(
        std::string("UPDATE ") + table + " SET file_key = ?, file_mime = ?, thumb_key = ? WHERE id = ?",
        {orNull(a.fileKey), orNull(a.fileMime), orNull(a.thumbKey), id});
    return true;
}

Json learnedAmounts(Store& store, const std::string& table, const std::string& userColumn,
                    const std::string& userId, std::int64_t now) {
    // The window is 15,552,000,000 ms, beyond 32 bits; the LL on the first factor makes the whole
    // product 64-bit.
    constexpr std::int64_t kWindowMs = 180LL * 24 * 60 * 60 * 1000;
    // table and userColumn are fixed names from this file, never outside input.
    const auto rows = store.query("SELECT currency, amount_cents, COUNT(*), MAX(created_at) FROM " + table +
                                      " WHERE " + userColumn +
                                      " = ? AND created_at >= ? GROUP BY currency, amount_cents"
                                      " ORDER BY currency, COUNT(*) DESC, MAX(created_at) DESC, amount_cents",
                                  {userId, now - kWindowMs});
    Json out = Json::object();
    for (const auto& row : rows) {
        const std::string currency = text(row[0]);
        if (!out.contains(currency)) {
            out[currency] = Json::array();
        }
        // The rows come sorted by use within each currency, so the first eight are the ones
        // wanted. A LIMIT in the query would count across currencies; here twelve USD amounts and
        // three EUR amounts give eight and three.
        if (out[currency].size() < 8) {
            out[currency].push_back(integer(row[1]));
        }
    }
    return out;
}

std::string cleanCurrency(const std::string& raw) {
    if (core::findCurrency(QString::fromStdString(raw)) == nullptr) {
        invalid("currency must be an ISO 4217 code");
    }
    return raw;
}

// Accepts 1 up to and including kMaxCents, and puts key into the message so that the client learns
// which field was refused.
std::int64_t positiveCents(std::int64_t cents, const std::string& key) {
    if (cents <= 0) {
        invalid(key + " must be more than zero");
    }
    if (cents > kMaxCents) {
        invalid(key + " is above the largest amount");
    }
    return cents;
}

std::string cleanDate(const std::string& raw, const std::string& key) {
    static const std::regex day("^[0-9]{4}-[0-9]{2}-[0-9]{2}([T ].*)?$");
    // The length is tested first so that the regex does not run over long text. The pattern fixes
    // only the shape, which 2024-13-01 would also meet, so the parser has the last word. Its
    // result is dropped and the text is returned as it came, with any time and offset kept.
    if (raw.size() > 40 || !std::regex_match(raw, day) ||
        !core::parseJsDate(QString::fromStdString(raw), core::FixedOffsetZone::utc())) {
        invalid(key + " must be an ISO 8601 date");
    }
    return raw;
}

std::int64_t addClamped(std::int64_t total, std::int64_t value) {
    std::int64_t sum = 0;
    // The sum can overflow only when both numbers have the same sign, so the sign of value tells
    // which end was passed: the maximum plus 5 stays the maximum, the minimum minus 1 stays the
    // minimum.
    if (__builtin_add_overflow(total, value, &sum)) {
        return value > 0 ? std::numeric_limits<std::int64_t>::max()
                         : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// The limit itself is still allowed: with a volume of 9007199254740000, an amount of 991 passes
// and 992 is refused.
void requireRoom(double volume, std::int64_t amount) {
    // Both parts are at most 2^53, where doubles still count every cent.
    if (volume + static_cast<double>(amount) > static_cast<double>(kMaxCents)) {
        invalid("The amounts in this currency would add up beyond the largest amount");
    }
}

namespace {

double total(Store& store, const std::string& sql, const std::vector<SqlValue>& params) {
    // TOTAL never overflows, whatever rows an older store holds.
    const auto rows = store.query(sql, params);
    // TOTAL yields a floating-point value, 0.0 when no row matches, so the double branch below is
    // the usual one; the integer branch covers a value that arrives as a whole number.
    if (rows.empty()) {
        return 0;
    }
    const SqlValue& value = rows[0][0];
    if (const auto* d = std::get_if<double>(&value)) {
        return *d;
    }
    return static_cast<double>(integer(value));
}

}  // namespace

// Adds gross amounts, not nets, so an expense of 500 and a payment of 500 fill 1000 of the room.
// When an entry changes from 500 to 800, its id goes in as except and requireRoom then weighs the
// 800 against the others alone.
double groupVolume(Store& store, const std::string& groupId, const std::string& currency,
                   const std::string& except) {
    return total(
        store,
        "SELECT (SELECT TOTAL(amount_cents) FROM expenses WHERE group_id = ?1 AND currency = ?2 AND id <> ?3)"
        " + (SELECT TOTAL(amount_cents) FROM settlements WHERE group_id = ?1 AND currency = ?2 AND id <> ?3)",
        {groupId, currency, except});
}

// Both orders of the two people are matched, so swapping a and b gives the same sum. An expense
// belongs to the pair through its creator and friend, not through its payer.
double pairVolume(Store& store, const std::string& a, const std::string& b, const std::string& currency,
                  const std::string& except) {
    return total(
        store,
        "SELECT (SELECT TOTAL(amount_cents) FROM expenses WHERE group_id IS NULL AND currency = ?3"
        "  AND id <> ?4 AND ((created_by = ?1 AND friend_id = ?2) OR (created_by = ?2 AND friend_id = ?1)))"
        " + (SELECT TOTAL(amount_cents) FROM settlements WHERE group_id IS NULL AND currency = ?3"
        "  AND id <> ?4 AND ((from_user_id = ?1 AND to_user_id = ?2) OR (from_user_id = ?2 AND to_user_id = "
        "?1)))",
        {a, b, currency, except});
}

double walletVolume(Store& store, const std::string& walletId, const std::string& currency,
                    const std::string& except) {
    return total(store,
                 "SELECT TOTAL(amount_cents) FROM wallet_transactions WHERE wallet_id = ? AND currency = ? "
                 "AND id <> ?",
                 {walletId, currency, except});
}

// True means that the answer has already been given, so the caller must stop there. False promises
// nothing for long, since another request may take the id before the insert; insertOnce covers
// that gap.
bool isRepeat(Call& c, const char* table, const char* creatorColumn, const std::string& id) {
    // table and creatorColumn are fixed names of this code, never outside input.
    const auto rows =
        c.store.query(std::string("SELECT ") + creatorColumn + " FROM " + table + " WHERE id = ?", {id});
    if (rows.empty()) {
        return false;
    }
    if (optText(rows[0][0]) != c.me) {
        refuse(409, "idTaken", "This id belongs to someone else");
    }
    c.created(id, false);
    return true;
}

// Unlike isRepeat, this sends no answer for a repeat: false only tells the caller that the
// creator's row was already there and that insert did not run. The insert callback must write a
// row with this id into this table, or a later repeat would not be recognised.
bool insertOnce(Call& c, const char* table, const char* creatorColumn, const std::string& id,
                const std::function<void()>& insert) {
    return c.store.transaction([&] {
        const auto rows =
            c.store.query(std::string("SELECT ") + creatorColumn + " FROM " + table + " WHERE id = ?", {id});
        if (!rows.empty()) {
            if (optText(rows[0][0]) != c.me) {
                refuse(409, "idTaken", "This id belongs to someone else");
            }
            return false;
        }
        insert();
        return true;
    });
}

// Only the length is judged here; whether the id is already taken is left to isRepeat and
// insertOnce.
std::string cleanId(const std::string& raw) {
    if (raw.empty() || raw.size() > 64) {
        invalid("id must have 1 to 64 characters");
    }
    return raw;
}

}  // namespace tobrix::server::ledger
