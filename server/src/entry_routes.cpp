/*
 * Serves the requests that create, read, change and delete expenses, settlements and the comments
 * on them, with amounts held as whole cents. A create handler parses the body, stops early on a
 * repeated id, then runs the checks on people and room inside the same callback that inserts the
 * row, so both see the same state. The checks meet in a Scope, the set of people an entry may
 * name, which is built from a group's members or from a pair, and against which payer and shares
 * are tested. After a write, the handler works out who is affected and publishes a ChangeEvent;
 * the expense and settlement deletes gather that audience first, while the row can still be read.
 */
#include <set>

#include "api/src/dto/requests_records.h"
#include "server/src/handlers.h"
#include "server/src/ledger.h"
#include "server/src/util.h"

namespace tobrix::server::ledger {
namespace {

// One checked share. After checkedSplits exactly one of userId and inviteEmail is set, and
// writeSplits and expenseDetail rely on that.
struct Split {
    std::optional<std::string> userId;
    std::optional<std::string> inviteEmail;
    // In cents, from 0 to kMaxCents; a share of zero is accepted.
    std::int64_t amount;
};

// Who may appear in an expense: the members of its group, or the two people of a one-to-one expense.
struct Scope {
    std::optional<std::string> groupId;
    std::set<std::string> people;  // user ids
    std::set<std::string> emails;  // e-mail invitees of the group
};

// Membership of the caller is required before any member is read. A row with a user id counts as a
// person even if it also holds an invite e-mail, so such a member can be named by id but not by
// address.
Scope groupScope(Store& store, const std::string& groupId, const std::string& me) {
    requireGroupMember(store, groupId, me);
    Scope scope{groupId, {}, {}};
    for (const auto& r :
         store.query("SELECT user_id, invite_email FROM group_members WHERE group_id = ?", {groupId})) {
        if (const auto id = optText(r[0])) {
            scope.people.insert(*id);
        } else if (const auto email = optText(r[1])) {
            // Stored in canonical form because checkedSplits canonicalises the given address
            // before it looks it up here; both sides must use the same function or the lookup
            // misses.
            scope.emails.insert(canonicalEmail(*email));
        }
    }
    return scope;
}

// The two people of a one-to-one entry: the user and one friend (who must be known to the user).
Scope pairScope(Store& store, const std::string& me, std::set<std::string> named) {
    // The set is taken by value so that the caller's id can be added. Being a set, it folds
    // duplicates: for caller A, {A, B} and {B} both give two people and pass, {A} gives one and
    // {B, C} gives three, and both of those are refused.
    named.insert(me);
    if (named.size() != 2) {
        invalid("A one-to-one entry is between you and one friend");
    }
    for (const auto& id : named) {
        // The other person is accepted through either half of the UNION: a friendship row held by
        // the caller, or a group that has both as members. The caller's own id is skipped.
        if (id != me && store
                            .query("SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?"
                                   " UNION SELECT 1 FROM group_members a JOIN group_members b"
                                   " ON a.group_id = b.group_id WHERE a.user_id = ? AND b.user_id = ?",
                                   {me, id, me, id})
                            .empty()) {
            notFound();
        }
    }
    // With no e-mails in the scope, checkedSplits refuses every share of a one-to-one entry that
    // is given by invite address.
    return Scope{std::nullopt, named, {}};
}

// Turns the request's shares into Split values, or refuses the request as a whole. For an amount
// of 1000, shares of 400 and 600 pass, 400 and 700 are refused at the second share because the
// running sum is 1100, and 400 and 500 are refused after the loop because 900 falls short.
std::vector<Split> checkedSplits(const std::optional<QList<api::SplitInput>>& given, std::int64_t amount,
                                 const Scope& scope) {
    if (!given || given->isEmpty()) {
        invalid("splits must be a non-empty list");
    }
    std::vector<Split> splits;
    std::set<std::string> named;
    std::int64_t sum = 0;
    for (const api::SplitInput& s : *given) {
        Split split{utf8(s.userId()), utf8(s.inviteEmail()), s.amountCents()};
        if (split.amount < 0) {
            invalid("A share cannot be negative");
        }
        if (split.amount > kMaxCents) {
            invalid("A share is above the largest amount");
        }
        if (split.userId) {
            // A user id wins over an address sent along with it, which keeps one identity per
            // share.
            split.inviteEmail.reset();
            if (!scope.people.count(*split.userId)) {
                invalid("A share names someone outside this expense");
            }
        } else if (split.inviteEmail) {
            split.inviteEmail = canonicalEmail(*split.inviteEmail);
            if (!scope.emails.count(*split.inviteEmail)) {
                invalid("A share names someone outside this group");
            }
        } else {
            invalid("Each share names a person");
        }
        // The "e:" prefix keeps addresses and user ids apart in one set. The address is already
        // canonical here, so two spellings that canonicalise alike count as the same person.
        if (!named.insert(split.userId ? *split.userId : "e:" + *split.inviteEmail).second) {
            invalid("A person has one share only");
        }
        // Shares stay below 2^53 and the sum below the amount: no overflow before the check.
        sum += split.amount;
        if (sum > amount) {
            refuse(422, "splitsMustMatch", "The shares must add up to the amount");
        }
        splits.push_back(std::move(split));
    }
    if (sum != amount) {
        refuse(422, "splitsMustMatch", "The shares must add up to the amount");
    }
    return splits;
}

// Replaces the stored shares of an expense, so it serves both create, where there is nothing to
// delete, and update. Callers run it in the same transaction as the write of the expense row;
// otherwise a reader could meet an expense whose shares are missing or do not add up to it.
void writeSplits(Store& store, const std::string& expenseId, const std::optional<std::string>& groupId,
                 const std::string& currency, const std::vector<Split>& splits) {
    store.exec("DELETE FROM expense_splits WHERE expense_id = ?", {expenseId});
    // Numbers the shares from 0 in the order of the request; expenseDetail sorts by this column to
    // show them in that order again.
    std::int64_t position = 0;
    for (const auto& s : splits) {
        // Each share row carries its own copy of the expense's group and currency, so a change of
        // currency on the expense has to go through here as well.
        store.exec(
            "INSERT INTO expense_splits (expense_id, position, user_id, invite_email, amount_cents,"
            " group_id, currency) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {expenseId, position++, orNull(s.userId), orNull(s.inviteEmail), s.amount, orNull(groupId),
             currency});
    }
}

// The app's own limit for an expense's description.
constexpr std::size_t kMaxDescription = 120;

std::string checkedDate(const QString& given) {
    return cleanDate(utf8(given));
}

std::string checkedDescription(const QString& given) {
    // Trimming comes before the length check, so surrounding blanks do not count towards the
    // limit. An empty description passes.
    std::string description = trimmed(utf8(given));
    if (utf16Length(description) > kMaxDescription) {
        invalid("The description has at most 120 characters");
    }
    return description;
}

// Room for the amount among the entries of its group, or of its two people.
void requireRoomAmong(Store& store, const std::optional<std::string>& groupId, const std::string& a,
                      const std::string& b, const std::string& currency, std::int64_t amount,
                      const std::string& except) {
    // With a group the two people are ignored, and without one they must both be real parties.
    // "except" is the id of the entry being written, handed on to the volume functions so that an
    // update is not measured against its own old amount.
    requireRoom(
        groupId ? groupVolume(store, *groupId, currency, except) : pairVolume(store, a, b, currency, except),
        amount);
}

// Describes a person as the viewer "me" should see them. Inside a group the name kept on the
// member row is preferred; userName is the fallback when there is no group, no member row for this
// id, or a null or empty name there.
Json party(Store& store, const std::string& id, const std::string& me,
           const std::optional<std::string>& groupId = std::nullopt) {
    Json p = Json::object();
    p["id"] = id;
    std::string name;
    if (groupId) {
        const auto rows =
            store.query("SELECT name FROM group_members WHERE group_id = ? AND user_id = ?", {*groupId, id});
        if (!rows.empty()) {
            name = optText(rows[0][0]).value_or("");
        }
    }
    p["name"] = name.empty() ? userName(store, id) : name;
    p["isYou"] = id == me;
    return p;
}

// The id must belong to an existing expense, since the first row is taken without a test.
// getExpense meets this by calling requireExpense first.
Json expenseDetail(Store& store, const std::string& id, const std::string& me) {
    const auto r = store.query(
        "SELECT e.id, e.group_id, g.name, e.friend_id, e.description, e.amount_cents, e.currency, e.category,"
        " e.note, e.address, e.split_mode, e.occurred_at, e.paid_by_id, e.created_by, e.file_key, "
        "e.file_mime,"
        " e.thumb_key FROM expenses e LEFT JOIN ledger_groups g ON g.id = e.group_id WHERE e.id = ?",
        {id})[0];
    const auto groupId = optText(r[1]);
    const auto splits = store.query(
        "SELECT s.user_id, s.invite_email, s.amount_cents FROM expense_splits s WHERE s.expense_id = ?"
        " ORDER BY s.position",
        {id});
    Json out = Json::object();
    out["id"] = text(r[0]);
    out["scope"] = groupId ? "group" : "friend";
    if (groupId) {
        out["groupId"] = *groupId;
        out["groupName"] = text(r[2]);
    } else {
        // The viewer's counterpart among the people of the expense.
        std::vector<std::string> people{text(r[13]), text(r[12])};
        if (const auto f = optText(r[3])) {
            people.push_back(*f);
        }
        for (const auto& s : splits) {
            if (const auto u = optText(s[0])) {
                people.push_back(*u);
            }
        }
        for (const auto& p : people) {
            if (p != me) {
                out["friendId"] = p;
                out["friendName"] = userName(store, p);
                break;
            }
        }
    }
    out["description"] = text(r[4]);
    out["amountCents"] = integer(r[5]);
    out["currency"] = text(r[6]);
    out["category"] = text(r[7]);
    if (const auto note = optText(r[8])) {
        out["note"] = *note;
    }
    if (const auto address = optText(r[9])) {
        out["address"] = *address;
    }
    out["splitMode"] = text(r[10]);
    out["occurredAt"] = text(r[11]);
    out["paidBy"] = party(store, text(r[12]), me, groupId);
    out["createdByYou"] = text(r[13]) == me;
    Json lines = Json::array();
    for (const auto& s : splits) {
        Json line = Json::object();
        const auto userId = optText(s[0]);
        const auto email = optText(s[1]);
        if (userId) {
            line["userId"] = *userId;
            line["name"] = party(store, *userId, me, groupId)["name"];
        } else {
            // A share row without a user id must have an address, which checkedSplits ensures
            // before anything is written.
            line["inviteEmail"] = *email;
            std::string name;
            if (groupId) {
                // Invitees have no user id to match on, so their member row is found by ref, which
                // holds "e:" and the address. If there is no row or no name, the address itself is
                // shown.
                const auto m = store.query("SELECT name FROM group_members WHERE group_id = ? AND ref = ?",
                                           {*groupId, "e:" + *email});
                name = m.empty() ? std::string() : optText(m[0][0]).value_or("");
            }
            line["name"] = name.empty() ? *email : name;
        }
        line["amountCents"] = integer(s[2]);
        // Compares an optional with a plain string: an e-mail share has no user id, so it gives
        // false and never matches the viewer.
        line["isYou"] = userId == me;
        lines.push_back(std::move(line));
    }
    out["splits"] = lines;
    out["attachment"] = attachmentJson(r[14], r[15], r[16]);
    return out;
}

// As with expenseDetail, the row must exist; getSettlement checks that through requireSettlement
// before it calls this.
Json settlementDetail(Store& store, const std::string& id, const std::string& me) {
    const auto r = store.query(
        "SELECT s.id, s.group_id, g.name, s.amount_cents, s.currency, s.note, s.occurred_at, s.from_user_id,"
        " s.to_user_id, s.created_by, s.file_key, s.file_mime, s.thumb_key"
        " FROM settlements s LEFT JOIN ledger_groups g ON g.id = s.group_id WHERE s.id = ?",
        {id})[0];
    const auto groupId = optText(r[1]);
    Json out = Json::object();
    out["id"] = text(r[0]);
    out["scope"] = groupId ? "group" : "friend";
    if (groupId) {
        out["groupId"] = *groupId;
        out["groupName"] = text(r[2]);
    }
    out["amountCents"] = integer(r[3]);
    out["currency"] = text(r[4]);
    if (const auto note = optText(r[5])) {
        out["note"] = *note;
    }
    out["occurredAt"] = text(r[6]);
    out["from"] = party(store, text(r[7]), me, groupId);
    out["to"] = party(store, text(r[8]), me, groupId);
    out["createdByYou"] = text(r[9]) == me;
    out["attachment"] = attachmentJson(r[10], r[11], r[12]);
    return out;
}

// A checked payment between two different people. The group comes from the caller of
// checkedSettlement, and note stays empty there because create stores it as given while update
// treats it as a patch.
struct SettlementInput {
    std::optional<std::string> groupId;
    std::string from;
    std::string to;
    std::int64_t amount;
    std::string currency;
    std::optional<std::string> note;
    std::string occurredAt;
};

// A template because the create and update bodies are separate types with the same accessors. The
// group is a parameter rather than read from the body: create passes the requested group, update
// passes the stored one, so an edit cannot move a payment to another group.
template <class Body>
SettlementInput checkedSettlement(Store& store, const Body& body, const std::string& me,
                                  const std::optional<std::string>& groupId) {
    SettlementInput in{groupId,
                       utf8(body.fromUserId()),
                       utf8(body.toUserId()),
                       positiveCents(body.amountCents()),
                       cleanCurrency(utf8(body.currency())),
                       std::nullopt,
                       checkedDate(body.occurredAt())};
    if (in.from == in.to) {
        invalid("A payment goes between two people");
    }
    if (groupId) {
        // In a group the caller has to be a member but need not be one of the two people, so a
        // member can record a payment between two others.
        const Scope scope = groupScope(store, *groupId, me);
        if (!scope.people.count(in.from) || !scope.people.count(in.to)) {
            invalid("Both people must be members of the group");
        }
    } else {
        if (in.from != me && in.to != me) {
            refuse(403, "forbidden", "You can only record payments you take part in");
        }
        // Called only for its checks. The two ids differ and one is the caller, so the count of
        // two holds, and what remains to be tested is that the other person is known to the
        // caller.
        pairScope(store, me, {in.from, in.to});
    }
    return in;
}

// Who hears about a change of an entry's comment thread.
std::vector<std::string> threadAudience(Store& store, const std::string& kind, const std::string& id,
                                        ChangeEvent& event) {
    if (kind == "expense") {
        // Besides returning the audience, this fills the event's groupId or walletId, so it has to
        // run before the event is published. A missing entry leaves the group empty.
        const auto rows = store.query("SELECT group_id FROM expenses WHERE id = ?", {id});
        event.groupId = rows.empty() ? std::nullopt : optText(rows[0][0]);
        return expenseAudience(store, id);
    }
    if (kind == "settlement") {
        const auto rows = store.query("SELECT group_id FROM settlements WHERE id = ?", {id});
        event.groupId = rows.empty() ? std::nullopt : optText(rows[0][0]);
        return settlementAudience(store, id);
    }
    // Any kind other than the two above is looked up as a wallet transaction. If the row is gone,
    // nobody is notified.
    const auto rows = store.query("SELECT wallet_id, user_id FROM wallet_transactions WHERE id = ?", {id});
    if (rows.empty()) {
        return {};
    }
    event.walletId = text(rows[0][0]);
    return walletTxAudience(store, *event.walletId, text(rows[0][1]));
}

// Checks that the user sees the entry; gives the entity kind of the comment thread.
std::string requireThread(Store& store, const std::string& segment, const std::string& id,
                          const std::string& me) {
    if (segment == "expenses") {
        requireExpense(store, id, me);
        return "expense";
    }
    if (segment == "settlements") {
        requireSettlement(store, id, me);
        return "settlement";
    }
    // Any other segment is treated as a wallet transaction. The strings returned here are stored
    // as entity_kind in comments and compared in threadAudience and in the delete handlers, so
    // they must stay the same in all of those places.
    requireWalletTx(store, id, me);
    return "wallet_tx";
}

}  // namespace

// ---- expenses -----------------------------------------------------------------------------------

void createExpense(Call& c) {
    const auto in = c.body<api::ExpenseCreate>();
    const std::string id = cleanId(utf8(in.id()));
    // The id comes from the client, so a resent request can be recognised. It is tested before the
    // remaining fields are checked, and a repeat ends here without a second event.
    if (isRepeat(c, "expenses", "created_by", id)) {
        return;
    }
    const auto groupId = utf8(in.groupId());
    const auto friendId = utf8(in.friendId());
    // True when both are given and also when neither is, so exactly one gets past this line.
    if (groupId.has_value() == friendId.has_value()) {
        invalid("Give either groupId or friendId");
    }
    const std::string description = checkedDescription(in.description());
    const std::int64_t amount = positiveCents(in.amountCents());
    const std::string currency = cleanCurrency(utf8(in.currency()));
    const std::string category = utf8(in.category());
    const std::string paidBy = utf8(in.paidById());
    const std::string splitMode = utf8(in.splitMode());
    const auto note = utf8(in.note());
    const std::string occurredAt = checkedDate(in.occurredAt());
    // Who may be named is read in the write's own transaction: a member removed a moment before
    // would otherwise be left with a share nobody can settle.
    const bool fresh = insertOnce(c, "expenses", "created_by", id, [&] {
        // A payer who is neither the caller nor the friend makes a third person, and pairScope
        // refuses the request.
        const Scope scope =
            groupId ? groupScope(c.store, *groupId, c.me) : pairScope(c.store, c.me, {paidBy, *friendId});
        if (!scope.people.count(paidBy)) {
            invalid("The payer must take part in the expense");
        }
        const auto splits = checkedSplits(in.splits(), amount, scope);
        std::string other;
        // For a pair this finds the one person who is not the caller. It is used instead of
        // friendId because the request may name the caller as friend and the other person as
        // payer: with caller A, friendId A and paidById B, other is B. For a group the value is
        // not used, as friend_id is stored as null.
        for (const auto& p : scope.people) {
            if (p != c.me) {
                other = p;
            }
        }
        requireRoomAmong(c.store, groupId, c.me, other, currency, amount, id);
        c.store.exec(
            "INSERT INTO expenses (id, group_id, friend_id, description, amount_cents, currency,"
            " category, paid_by_id, split_mode, note, occurred_at, created_by, created_at)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, orNull(groupId), groupId ? SqlValue(nullptr) : SqlValue(other), description, amount,
             currency, category, paidBy, splitMode, orNull(note), occurredAt, c.me, c.now});
        writeSplits(c.store, id, groupId, currency, splits);
        if (!groupId) {
            befriend(c.store, c.me, other, c.now);
        }
    });
    // Only a first insert is announced. The audience is read from the stored expense, so this has
    // to follow the write.
    if (fresh) {
        c.publish(expenseAudience(c.store, id),
                  ChangeEvent{"expense.created", groupId, std::nullopt, c.me, std::string("expense"), id});
    }
    c.created(id, fresh);
}

void getExpense(Call& c) {
    const auto e = requireExpense(c.store, c.param(1), c.me);
    c.reply(expenseDetail(c.store, e.id, c.me));
}

void updateExpense(Call& c) {
    const auto e = requireExpense(c.store, c.param(1), c.me);
    // A request that updatedAttachment handles has no expense fields to parse, so the whole block
    // is skipped; the update event is still published below.
    if (!updatedAttachment(c, "expenses", e.id)) {
        const auto in = c.body<api::ExpenseUpdate>();
        const std::string description = checkedDescription(in.description());
        const std::string category = utf8(in.category());
        const std::string occurredAt = checkedDate(in.occurredAt());
        // Amount, shares and text fields change together: a refusal in the middle must not leave a
        // new amount beside old shares.
        c.store.transaction([&] {
            // Currency, payer, split mode and shares are read only when an amount is sent; without
            // one they are ignored and the stored values stay. Others who can see the expense may
            // still edit the fields below, as the creator test is inside this branch.
            if (in.amountCents()) {
                if (e.createdBy != c.me) {
                    refuse(403, "notOwn", "Only who entered the expense can change its amounts");
                }
                const std::int64_t amount = positiveCents(*in.amountCents());
                if (!in.currency() || !in.paidById()) {
                    invalid("A new amount comes with its currency and payer");
                }
                const std::string currency = cleanCurrency(utf8(*in.currency()));
                const std::string paidBy = utf8(*in.paidById());
                const std::string splitMode = utf8(in.splitMode()).value_or("exact");
                std::set<std::string> people;
                if (!e.groupId) {
                    // Gathers everyone the new version would name, so that pairScope can refuse a
                    // third person. With creator A and stored friend B, a share for C gives {A, B,
                    // C} and fails. If no friend is stored, the caller stands in and the set
                    // folds, leaving the payer or the shares to supply the other person.
                    people = {paidBy, e.friendId.value_or(c.me)};
                    for (const auto& s : in.splits().value_or(QList<api::SplitInput>())) {
                        if (s.userId()) {
                            people.insert(utf8(*s.userId()));
                        }
                    }
                }
                const Scope scope =
                    e.groupId ? groupScope(c.store, *e.groupId, c.me) : pairScope(c.store, c.me, people);
                if (!scope.people.count(paidBy)) {
                    invalid("The payer must take part in the expense");
                }
                const auto splits = checkedSplits(in.splits(), amount, scope);
                // The creator equals the caller at this point, because of the test at the top of
                // this branch.
                requireRoomAmong(c.store, e.groupId, e.createdBy, e.friendId.value_or(std::string()),
                                 currency, amount, e.id);
                c.store.exec(
                    "UPDATE expenses SET amount_cents = ?, currency = ?, paid_by_id = ?, split_mode = ? "
                    "WHERE id = ?",
                    {amount, currency, paidBy, splitMode, e.id});
                writeSplits(c.store, e.id, e.groupId, currency, splits);
            }
            // "note" is a patch: left out keeps the stored note, null clears it.
            c.store.exec(
                "UPDATE expenses SET description = ?, category = ?,"
                " note = CASE WHEN ? THEN ? ELSE note END, occurred_at = ? WHERE id = ?",
                {description, category, std::int64_t(in.note().present ? 1 : 0),
                 orNull(utf8(in.note().value)), occurredAt, e.id});
            // The address is a patch too: left out, the column is not touched; sent as null, it is
            // cleared.
            if (in.address().present) {
                c.store.exec("UPDATE expenses SET address = ? WHERE id = ?",
                             {orNull(utf8(in.address().value)), e.id});
            }
        });
    }
    c.publish(expenseAudience(c.store, e.id),
              ChangeEvent{"expense.updated", e.groupId, std::nullopt, c.me, std::string("expense"), e.id});
    c.ok();
}

void deleteExpense(Call& c) {
    const auto e = requireExpense(c.store, c.param(1), c.me);
    if (e.createdBy != c.me) {
        refuse(403, "notOwn", "Only who entered the expense can delete it");
    }
    // Read before the delete, since expenseAudience looks the expense up by id.
    const auto audience = expenseAudience(c.store, e.id);
    c.store.transaction([&] {
        // Comments are tied to their entry by kind and id, so they are removed by hand, in the
        // same transaction as the expense.
        c.store.exec("DELETE FROM comments WHERE entity_kind = 'expense' AND entity_id = ?", {e.id});
        c.store.exec("DELETE FROM expenses WHERE id = ?", {e.id});
    });
    c.publish(audience,
              ChangeEvent{"expense.deleted", e.groupId, std::nullopt, c.me, std::string("expense"), e.id});
    c.ok();
}

// ---- settlements --------------------------------------------------------------------------------

void createSettlement(Call& c) {
    const auto body = c.body<api::SettlementCreate>();
    const std::string id = cleanId(utf8(body.id()));
    if (isRepeat(c, "settlements", "created_by", id)) {
        return;
    }
    // Lives outside the callback because the event below needs the group. It is empty until the
    // callback has run, so it may be read only when fresh is true.
    std::optional<SettlementInput> checked;
    // The people are checked in the write's own transaction, as for expenses.
    const bool fresh = insertOnce(c, "settlements", "created_by", id, [&] {
        checked = checkedSettlement(c.store, body, c.me, utf8(body.groupId()));
        SettlementInput& in = *checked;
        in.note = utf8(body.note());
        requireRoomAmong(c.store, in.groupId, in.from, in.to, in.currency, in.amount, id);
        c.store.exec(
            "INSERT INTO settlements (id, group_id, from_user_id, to_user_id, amount_cents, currency, note,"
            " occurred_at, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, orNull(in.groupId), in.from, in.to, in.amount, in.currency, orNull(in.note), in.occurredAt,
             c.me, c.now});
    });
    if (fresh) {
        c.publish(settlementAudience(c.store, id),
                  ChangeEvent{"settlement.created", checked->groupId, std::nullopt, c.me,
                              std::string("settlement"), id});
    }
    c.created(id, fresh);
}

void getSettlement(Call& c) {
    const auto s = requireSettlement(c.store, c.param(1), c.me);
    c.reply(settlementDetail(c.store, s.id, c.me));
}

void updateSettlement(Call& c) {
    const auto s = requireSettlement(c.store, c.param(1), c.me);
    if (!updatedAttachment(c, "settlements", s.id)) {
        // The creator is listed apart from the two people because a group payment may have been
        // recorded by a third member. Deleting is stricter and is left to the creator alone.
        if (s.createdBy != c.me && s.fromUserId != c.me && s.toUserId != c.me) {
            refuse(403, "notOwn", "Only the people of this payment can change it");
        }
        const auto body = c.body<api::SettlementUpdate>();
        c.store.transaction([&] {
            // An update carries the full set of people, amount, currency and date, and goes
            // through the same checks as a new payment. Only the note may be left out.
            const auto in = checkedSettlement(c.store, body, c.me, s.groupId);
            requireRoomAmong(c.store, s.groupId, in.from, in.to, in.currency, in.amount, s.id);
            // "note" is a patch, as for expenses: left out keeps it, null clears it.
            c.store.exec(
                "UPDATE settlements SET from_user_id = ?, to_user_id = ?, amount_cents = ?, currency = ?,"
                " note = CASE WHEN ? THEN ? ELSE note END, occurred_at = ? WHERE id = ?",
                {in.from, in.to, in.amount, in.currency, std::int64_t(body.note().present ? 1 : 0),
                 orNull(utf8(body.note().value)), in.occurredAt, s.id});
        });
    }
    c.publish(settlementAudience(c.store, s.id), ChangeEvent{"settlement.updated", s.groupId, std::nullopt,
                                                             c.me, std::string("settlement"), s.id});
    c.ok();
}

void deleteSettlement(Call& c) {
    const auto s = requireSettlement(c.store, c.param(1), c.me);
    if (s.createdBy != c.me) {
        refuse(403, "notOwn", "Only who recorded the payment can delete it");
    }
    // As for expenses, the audience has to be read while the settlement still exists.
    const auto audience = settlementAudience(c.store, s.id);
    c.store.transaction([&] {
        c.store.exec("DELETE FROM comments WHERE entity_kind = 'settlement' AND entity_id = ?", {s.id});
        c.store.exec("DELETE FROM settlements WHERE id = ?", {s.id});
    });
    c.publish(audience, ChangeEvent{"settlement.deleted", s.groupId, std::nullopt, c.me,
                                    std::string("settlement"), s.id});
    c.ok();
}

// ---- comments -----------------------------------------------------------------------------------

void listComments(Call& c) {
    const std::string id = c.param(2);
    const std::string kind = requireThread(c.store, c.param(1), id, c.me);
    Json list = Json::array();
    // Comments with the same timestamp are ordered by rowid, so that their order does not change
    // between requests.
    for (const auto& r :
         c.store.query("SELECT c.id, c.body, c.author_id, c.created_at FROM comments c"
                       " WHERE c.entity_kind = ? AND c.entity_id = ? ORDER BY c.created_at, c.rowid",
                       {kind, id})) {
        Json comment = Json::object();
        comment["id"] = text(r[0]);
        comment["body"] = text(r[1]);
        comment["authorId"] = text(r[2]);
        comment["authorName"] = userName(c.store, text(r[2]));
        comment["createdAt"] = isoMillis(integer(r[3]));
        comment["mine"] = text(r[2]) == c.me;
        list.push_back(std::move(comment));
    }
    Json data = Json::object();
    data["comments"] = list;
    c.reply(data);
}

void addComment(Call& c) {
    const std::string entityId = c.param(2);
    const std::string kind = requireThread(c.store, c.param(1), entityId, c.me);
    // requireThread only shows that the caller may see the entry; writing to a wallet's thread
    // needs this further test. The joins give no row if the caller has no member row in the
    // wallet, and that is refused as well.
    if (kind == "wallet_tx") {
        // An archived member, or anyone in an archived wallet, reads the thread but adds nothing.
        const auto rows = c.store.query(
            "SELECT m.archived, w.archived FROM wallet_transactions t JOIN wallets w ON w.id = t.wallet_id"
            " JOIN wallet_members m ON m.wallet_id = t.wallet_id AND m.user_id = ? WHERE t.id = ?",
            {c.me, entityId});
        if (rows.empty() || integer(rows[0][0]) != 0 || integer(rows[0][1]) != 0) {
            refuse(403, "forbidden", "This wallet is archived");
        }
    }
    const auto in = c.body<api::CommentCreate>();
    const std::string id = cleanId(utf8(in.id()));
    const std::string body = trimmed(utf8(in.body()));
    // Measured after trimming, so a comment of blanks only is refused as empty.
    if (body.empty() || utf16Length(body) > 1000) {
        invalid("A comment has 1 to 1000 characters");
    }
    if (isRepeat(c, "comments", "author_id", id)) {
        return;
    }
    const bool fresh = insertOnce(c, "comments", "author_id", id, [&] {
        c.store.exec(
            "INSERT INTO comments (id, entity_kind, entity_id, author_id, body, created_at) VALUES (?, ?, ?, "
            "?, ?, ?)",
            {id, kind, entityId, c.me, body, c.now});
    });
    if (fresh) {
        // The event starts without a group or wallet; threadAudience fills in the one that
        // applies. Keep the two calls as separate statements in this order.
        ChangeEvent event{"comment.created", std::nullopt, std::nullopt, c.me, kind, entityId};
        const auto audience = threadAudience(c.store, kind, entityId, event);
        c.publish(audience, event);
    }
    c.created(id, fresh);
}

void deleteComment(Call& c) {
    const std::string id = c.param(1);
    const auto rows =
        c.store.query("SELECT author_id, entity_kind, entity_id FROM comments WHERE id = ?", {id});
    if (rows.empty()) {
        notFound();
    }
    if (text(rows[0][0]) != c.me) {
        refuse(403, "notOwn", "Only the author can delete a comment");
    }
    // Kind and entry id are copied out before the delete, as the event and its audience need them.
    // The audience depends on the entry and not on the comment, so it can still be worked out
    // afterwards.
    const std::string kind = text(rows[0][1]);
    const std::string entityId = text(rows[0][2]);
    c.store.exec("DELETE FROM comments WHERE id = ?", {id});
    ChangeEvent event{"comment.deleted", std::nullopt, std::nullopt, c.me, kind, entityId};
    const auto audience = threadAudience(c.store, kind, entityId, event);
    c.publish(audience, event);
    c.ok();
}

}  // namespace tobrix::server::ledger
