/*
 * Handles the requests on shared wallets: listing, creating and changing them, their members,
 * invitations and transactions. Most handlers first load the wallet together with the caller's
 * membership through requireWallet, then check ownership or archiving, write through the store,
 * publish a change event to the people concerned and reply. Totals are not stored but summed from
 * the transactions on each read, limited to the caller's own entries when their view scope is
 * "mine". Creations go through insertOnce with an id from the client, and announce themselves only
 * when the row is new.
 */
#include "api/src/dto/requests_records.h"
#include "core/src/util/uuid.h"
#include "server/src/handlers.h"
#include "server/src/ledger.h"
#include "server/src/util.h"

namespace tobrix::server::ledger {
namespace {

// Both scopes of a membership are compared as plain text elsewhere here, so other spellings must
// be stopped at this point.
std::string cleanScope(const std::string& raw) {
    if (raw != "all" && raw != "mine") {
        invalid("viewScope must be all or mine");
    }
    return raw;
}

// One row of wallets. An empty target means that none is set, which differs from a target of 0.
struct Wallet {
    std::string id;
    std::string name;
    std::string kind;
    std::string currency;
    std::optional<std::int64_t> target;
    std::string ownerId;
    bool archived;
};

// grantedScope is the limit the owner set, viewScope what the member looks at now. A member
// granted "all" may switch to "mine" and back; one granted "mine" cannot choose "all". The
// archived flag is this member's own, apart from the wallet's.
struct Membership {
    std::string viewScope;
    std::string grantedScope;
    bool archived;
};

// Reads by position, so the query must begin with the columns of kWalletColumns in that order.
// listWallets spells out the same seven and puts its extra ones after them, from index 7.
Wallet readWallet(const SqlRow& r) {
    return Wallet{text(r[0]),
                  text(r[1]),
                  text(r[2]),
                  text(r[3]),
                  std::holds_alternative<std::int64_t>(r[4]) ? std::optional(integer(r[4])) : std::nullopt,
                  text(r[5]),
                  integer(r[6]) != 0};
}

const char* kWalletColumns =
    "SELECT id, name, kind, currency, target_amount_cents, owner_id, archived FROM wallets";

// The wallet and the user's membership; 404 for an unknown wallet, 403 for a stranger.
std::pair<Wallet, Membership> requireWallet(Store& store, const std::string& id, const std::string& me) {
    // The rows are indexed below without another test, so notFound() and refuse() must not return.
    const auto rows = store.query(std::string(kWalletColumns) + " WHERE id = ?", {id});
    if (rows.empty()) {
        notFound();
    }
    const auto m = store.query(
        "SELECT view_scope, granted_scope, archived FROM wallet_members WHERE wallet_id = ? AND user_id = ?",
        {id, me});
    if (m.empty()) {
        refuse(403, "forbidden", "You are not a member of this wallet");
    }
    return {readWallet(rows[0]), Membership{text(m[0][0]), text(m[0][1]), integer(m[0][2]) != 0}};
}

void requireOwner(const Wallet& w, const std::string& me) {
    if (w.ownerId != me) {
        refuse(403, "notOwn", "Only the wallet's owner can do this");
    }
}

// Either flag blocks: an archived wallet for all its members, an archived membership for that
// member alone.
void requireActive(const Wallet& w, const Membership& m) {
    if (w.archived || m.archived) {
        refuse(403, "forbidden", "This wallet is archived");
    }
}

// Visible, not archived transactions: per currency net, and income and expense in one currency.
struct Figures {
    // Net cents per currency, expenses counted as negative. The two sums below cover the wallet's
    // own currency alone and are both kept as positive flows.
    CurrencyMap balances;
    std::int64_t income = 0;
    std::int64_t expense = 0;
};

// Sums in SQL, with at most one row per currency and direction. In a EUR wallet, 5000 in and 1200
// out give a balance of 3800, income 5000 and expense 1200; a USD entry changes only the USD
// balance.
Figures figures(Store& store, const Wallet& w, const Membership& m, const std::string& me) {
    Figures f;
    const bool mineOnly = m.viewScope == "mine";
    // The flag turns the user filter on: with 0 the first half of the OR holds for each row, with
    // 1 only the caller's entries pass.
    for (const auto& r : store.query(
             "SELECT currency, direction, SUM(amount_cents) FROM wallet_transactions"
             " WHERE wallet_id = ? AND archived = 0 AND (? = 0 OR user_id = ?) GROUP BY currency, direction",
             {w.id, std::int64_t(mineOnly ? 1 : 0), me})) {
        const std::int64_t cents = integer(r[2]);
        const bool income = text(r[1]) == "income";
        // The map starts a currency at 0, so its income and expense rows can come in either order.
        f.balances[text(r[0])] = addClamped(f.balances[text(r[0])], income ? cents : -cents);
        if (text(r[0]) == w.currency) {
            std::int64_t& flow = income ? f.income : f.expense;
            flow = addClamped(flow, cents);
        }
    }
    return f;
}

// Drops currencies that net to zero, but keeps a row for the wallet's own: with USD at 500 and EUR
// at 0 in a EUR wallet, the list is USD 500, then EUR 0 added at the end.
Json summaryBalances(const Figures& f, const Wallet& w) {
    CurrencyMap shown;
    for (const auto& [currency, cents] : f.balances) {
        if (cents != 0) {
            shown[currency] = cents;
        }
    }
    Json list = currencyList(shown, "cents");
    if (!shown.count(w.currency)) {
        Json row = Json::object();
        row["currency"] = w.currency;
        row["cents"] = 0;
        list.push_back(row);
    }
    return list;
}

// A wallet without entries in its own currency has no key in the map and counts as 0.
std::int64_t balanceOf(const Figures& f, const Wallet& w) {
    const auto it = f.balances.find(w.currency);
    return it == f.balances.end() ? 0 : it->second;
}

// Expects w and m from requireWallet, since it checks no access itself. The scope in m limits both
// the figures and the transaction list; members are listed in full.
Json walletDetail(Store& store, const Wallet& w, const Membership& m, const std::string& me,
                  std::int64_t now) {
    const Figures f = figures(store, w, m, me);
    Json out = Json::object();
    Json info = Json::object();
    info["id"] = w.id;
    info["name"] = w.name;
    info["kind"] = w.kind;
    info["currency"] = w.currency;
    if (w.target) {
        info["targetAmountCents"] = *w.target;
    }
    info["archived"] = w.archived;
    out["wallet"] = info;
    out["balanceCents"] = balanceOf(f, w);
    out["incomeCents"] = f.income;
    out["expenseCents"] = f.expense;
    Json members = Json::array();
    // "user_id <> owner" is 0 for the owner and 1 for the others, which puts the owner first and
    // the rest in order of joining. An empty account name falls back to the e-mail address.
    for (const auto& r :
         store.query("SELECT m.user_id, COALESCE(NULLIF(u.name, ''), u.email, ''), m.custom_name, "
                     "COALESCE(u.email, ''),"
                     " u.image, m.archived FROM wallet_members m JOIN users u ON u.id = m.user_id"
                     " WHERE m.wallet_id = ? ORDER BY m.user_id <> ?, m.joined_at, m.user_id",
                     {w.id, w.ownerId})) {
        const auto custom = optText(r[2]);
        Json row = Json::object();
        row["userId"] = text(r[0]);
        // A name given within the wallet wins over the account's; realName still carries the
        // latter, so a client can show both.
        row["name"] = custom && !custom->empty() ? *custom : text(r[1]);
        row["realName"] = text(r[1]);
        if (custom && !custom->empty()) {
            row["customName"] = *custom;
        }
        row["email"] = text(r[3]);
        if (const auto image = optText(r[4])) {
            row["image"] = *image;
        }
        row["isOwner"] = text(r[0]) == w.ownerId;
        row["isYou"] = text(r[0]) == me;
        row["archived"] = integer(r[5]) != 0;
        members.push_back(std::move(row));
    }
    out["members"] = members;
    // Invitation tokens are join secrets: only the owner and each invitation's author see them.
    Json invites = Json::array();
    // Pending means not accepted and not yet expired. The last two bindings compare the owner with
    // the caller, so the owner gets each pending invitation and others just their own; the order
    // of the five values matters.
    for (const auto& r : store.query(
             "SELECT code, token, COALESCE(invitee_name, ''), email, COALESCE(view_scope, 'all'), created_at"
             " FROM invites WHERE wallet_id = ? AND accepted_by IS NULL AND expires_at > ?"
             " AND (inviter_id = ? OR ? = ?) ORDER BY created_at",
             {w.id, now, me, w.ownerId, me})) {
        Json row = Json::object();
        // The code serves as the id, and revokeWalletInvite looks the invitation up by it.
        row["id"] = text(r[0]);
        row["token"] = text(r[1]);
        row["name"] = text(r[2]);
        if (const auto email = optText(r[3])) {
            row["email"] = *email;
        }
        row["viewScope"] = text(r[4]);
        row["createdAt"] = isoMillis(integer(r[5]));
        invites.push_back(std::move(row));
    }
    out["pendingInvites"] = invites;
    out["viewScope"] = m.viewScope;
    Json txs = Json::array();
    // Archived transactions are listed with their flag although figures() leaves them out, so the
    // list can add up to more or less than the balance. The id settles ties, which keeps the order
    // stable.
    for (const auto& r : store.query(
             "SELECT id, user_id, direction, amount_cents, currency, category, note, occurred_at, archived"
             " FROM wallet_transactions WHERE wallet_id = ? AND (? = 0 OR user_id = ?)"
             " ORDER BY occurred_at DESC, created_at DESC, id",
             {w.id, std::int64_t(m.viewScope == "mine" ? 1 : 0), me})) {
        Json row = Json::object();
        row["id"] = text(r[0]);
        row["userId"] = text(r[1]);
        row["direction"] = text(r[2]);
        row["amountCents"] = integer(r[3]);
        row["currency"] = text(r[4]);
        row["category"] = text(r[5]);
        if (const auto note = optText(r[6])) {
            row["note"] = *note;
        }
        row["occurredAt"] = text(r[7]);
        row["archived"] = integer(r[8]) != 0;
        txs.push_back(std::move(row));
    }
    out["transactions"] = txs;
    return out;
}

// Values of a transaction after checking; the amount is positive and the direction alone gives the
// sign.
struct TxInput {
    std::string direction;
    std::int64_t amount;
    std::string currency;
    std::string category;
    std::optional<std::string> note;
    std::string occurredAt;
};

// The fields a creation and a full update share; the note is the caller's to fill in.
template <class Body>
TxInput checkedTx(const Body& body) {
    TxInput in{utf8(body.direction()), body.amountCents(), cleanCurrency(utf8(body.currency())),
               utf8(body.category()),  std::nullopt,       cleanDate(utf8(body.occurredAt()))};
    if (in.direction != "income" && in.direction != "expense") {
        invalid("direction must be income or expense");
    }
    positiveCents(in.amount);
    return in;
}

// Checks nothing itself: addWalletTx passes input from checkedTx, and createWallet fills the
// fields from values it has checked.
void insertTx(Store& store, const std::string& id, const std::string& walletId, const std::string& userId,
              const TxInput& in, std::int64_t now) {
    store.exec(
        "INSERT INTO wallet_transactions (id, wallet_id, user_id, direction, amount_cents, currency,"
        " category, note, occurred_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, walletId, userId, in.direction, in.amount, in.currency, in.category, orNull(in.note),
         in.occurredAt, now});
}

// kind and entity name the thing that changed within the wallet; left out, the event concerns the
// wallet as a whole.
ChangeEvent walletEvent(const std::string& type, const std::string& walletId, const std::string& actor,
                        std::optional<std::string> kind = std::nullopt,
                        std::optional<std::string> entity = std::nullopt) {
    return ChangeEvent{type, std::nullopt, walletId, actor, std::move(kind), std::move(entity)};
}

}  // namespace

// Starts from the caller's memberships, so wallets of others do not appear; archived wallets come
// last. The member count leaves out archived members.
void listWallets(Call& c) {
    const auto rows = c.store.query(
        "SELECT w.id, w.name, w.kind, w.currency, w.target_amount_cents, w.owner_id, w.archived,"
        " m.view_scope, m.granted_scope, m.archived,"
        " (SELECT COUNT(*) FROM wallet_members WHERE wallet_id = w.id AND archived = 0)"
        " FROM wallets w JOIN wallet_members m ON m.wallet_id = w.id AND m.user_id = ?"
        " ORDER BY w.archived, w.created_at, w.id",
        {c.me});
    Json list = Json::array();
    for (const auto& r : rows) {
        const Wallet w = readWallet(r);
        const Membership m{text(r[7]), text(r[8]), integer(r[9]) != 0};
        // Runs one more query per wallet, because each membership has a view scope of its own.
        const Figures f = figures(c.store, w, m, c.me);
        Json row = Json::object();
        row["id"] = w.id;
        row["name"] = w.name;
        row["kind"] = w.kind;
        row["currency"] = w.currency;
        row["balanceCents"] = balanceOf(f, w);
        row["balances"] = summaryBalances(f, w);
        if (w.target) {
            row["targetAmountCents"] = *w.target;
        }
        row["memberCount"] = integer(r[10]);
        row["archived"] = w.archived;
        list.push_back(std::move(row));
    }
    c.reply(list);
}

// All input is checked before insertOnce, so a refused request writes nothing. A target or
// starting amount may be 0, up to kMaxCents.
void createWallet(Call& c) {
    const auto in = c.body<api::WalletCreate>();
    const std::string id = cleanId(utf8(in.id()));
    const std::string name = trimmed(utf8(in.name()));
    // The limit counts UTF-16 units after trimming, so an emoji outside the basic plane takes two
    // of the 60.
    if (name.empty() || utf16Length(name) > 60 || hasControlCharacter(name)) {
        invalid("The name must have 1 to 60 characters");
    }
    const std::string kind = utf8(in.kind());
    if (kind != "personal" && kind != "savings_group") {
        invalid("kind must be personal or savings_group");
    }
    const std::string currency = cleanCurrency(utf8(in.currency()));
    const auto target = in.targetAmountCents();
    const auto starting = in.startingAmountCents();
    if ((target && *target < 0) || (starting && *starting < 0)) {
        invalid("Amounts cannot be negative");
    }
    if ((target && *target > kMaxCents) || (starting && *starting > kMaxCents)) {
        invalid("Amounts cannot be above the largest amount");
    }
    const bool fresh = insertOnce(c, "wallets", "owner_id", id, [&] {
        c.store.exec(
            "INSERT INTO wallets (id, name, kind, currency, target_amount_cents, owner_id,"
            " created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {id, name, kind, currency, target ? SqlValue(*target) : SqlValue(nullptr), c.me, c.now});
        // The owner needs a membership row like anyone else: without it requireWallet would answer
        // the owner with 403.
        c.store.exec(
            "INSERT INTO wallet_members (wallet_id, user_id, view_scope, granted_scope,"
            " joined_at) VALUES (?, ?, 'all', 'all', ?)",
            {id, c.me, c.now});
        // The starting amount is a real income entry, so lists and totals agree.
        if (starting && *starting > 0) {
            // The entry gets an id of its own, as the client sent one for the wallet only. A
            // starting amount of 0 makes no entry.
            insertTx(c.store, core::uuidV4().toStdString(), id, c.me,
                     TxInput{"income", *starting, currency, "general", std::nullopt, isoMillis(c.now)},
                     c.now);
        }
    });
    // A repeated request finds the wallet already there and gets its reply without a second event.
    if (fresh) {
        c.publish({c.me}, walletEvent("wallet.created", id, c.me, std::string("wallet"), id));
    }
    c.created(id, fresh);
}

// The same data as getWallet, returned instead of sent, for callers that have no Call at hand.
Json walletDetailData(Store& store, const std::string& me, const std::string& walletId, std::int64_t now) {
    const auto [w, m] = requireWallet(store, walletId, me);
    return walletDetail(store, w, m, me, now);
}

void getWallet(Call& c) {
    const auto [w, m] = requireWallet(c.store, c.param(1), c.me);
    c.reply(walletDetail(c.store, w, m, c.me, c.now));
}

// A patch: each field that is present is applied, the others stay. There is no requireActive here,
// because the owner must be able to bring an archived wallet back through this same route.
void updateWallet(Call& c) {
    const auto [w, m] = requireWallet(c.store, c.param(1), c.me);
    const auto in = c.body<api::WalletUpdate>();
    if (in.viewScope()) {
        // Each member picks their own view, within what the owner granted.
        const std::string scope = cleanScope(utf8(*in.viewScope()));
        // Only widening needs the owner's grant; "mine" is open to each member.
        if (scope == "all" && m.grantedScope != "all") {
            refuse(403, "notOwn", "The owner shares only your own entries with you");
        }
        c.store.exec("UPDATE wallet_members SET view_scope = ? WHERE wallet_id = ? AND user_id = ?",
                     {scope, w.id, c.me});
    }
    // These fields belong to the whole wallet, so a member who sends just viewScope gets past this
    // check. For the target, present is tested rather than the value, so that sending null also
    // needs the owner.
    if (in.name() || in.archived() || in.targetAmountCents().present) {
        requireOwner(w, c.me);
    }
    if (in.name()) {
        const std::string name = trimmed(utf8(*in.name()));
        if (name.empty() || utf16Length(name) > 60 || hasControlCharacter(name)) {
            invalid("The name must have 1 to 60 characters");
        }
        c.store.exec("UPDATE wallets SET name = ? WHERE id = ?", {name, w.id});
    }
    if (in.archived()) {
        c.store.exec("UPDATE wallets SET archived = ? WHERE id = ?",
                     {std::int64_t(*in.archived() ? 1 : 0), w.id});
    }
    // Sent as null, the target is cleared; left out, it is kept. 0 is a valid target.
    if (in.targetAmountCents().present) {
        const auto target = in.targetAmountCents().value;
        if (target && (*target < 0 || *target > kMaxCents)) {
            invalid("The target is below zero or above the largest amount");
        }
        c.store.exec("UPDATE wallets SET target_amount_cents = ? WHERE id = ?",
                     {target ? SqlValue(*target) : SqlValue(nullptr), w.id});
    }
    c.publish(walletUserIds(c.store, w.id), walletEvent("wallet.updated", w.id, c.me));
    c.ok();
}

void addWalletMember(Call& c) {
    const auto [w, m] = requireWallet(c.store, c.param(1), c.me);
    requireActive(w, m);
    requireOwner(w, c.me);
    const auto in = c.body<api::AddWalletMemberInput>();
    const std::string userId = utf8(in.memberUserId());
    const std::string scope = cleanScope(utf8(in.viewScope()));
    const auto displayName = utf8(in.displayName());
    // The person must be the caller's friend and have a real account, not a placeholder. Both
    // failures give the same 404.
    if (c.store
            .query("SELECT 1 FROM friendships f JOIN users u ON u.id = f.friend_id"
                   " WHERE f.user_id = ? AND f.friend_id = ? AND u.is_placeholder = 0",
                   {c.me, userId})
            .empty()) {
        notFound();
    }
    // An archived member passes this check, and the upsert below brings them back with the new
    // scope and name. joined_at is not in its update list, so the first joining date stays.
    const auto existing = c.store.query(
        "SELECT archived FROM wallet_members WHERE wallet_id = ? AND user_id = ?", {w.id, userId});
    if (!existing.empty() && integer(existing[0][0]) == 0) {
        refuse(409, "alreadyMember", "This person is already a member");
    }
    c.store.exec(
        "INSERT INTO wallet_members (wallet_id, user_id, view_scope, granted_scope,"
        " custom_name, joined_at) VALUES (?, ?, ?, ?, ?, ?)"
        " ON CONFLICT (wallet_id, user_id) DO UPDATE SET archived = 0,"
        " view_scope = excluded.view_scope, granted_scope = excluded.granted_scope,"
        " custom_name = excluded.custom_name",
        {w.id, userId, scope, scope, orNull(displayName), c.now});
    c.publish(walletUserIds(c.store, w.id),
              walletEvent("wallet.member.added", w.id, c.me, std::string("user"), userId));
    c.ok();
}

// Members may remove themselves, the owner may remove others, and the owner's own row always
// stays. There is no requireActive, so people can also leave an archived wallet.
void removeWalletMember(Call& c) {
    const auto [w, m] = requireWallet(c.store, c.param(1), c.me);
    const std::string userId = c.param(2);
    if (userId == w.ownerId) {
        refuse(409, "ownerRemove", "The owner cannot leave the wallet");
    }
    if (userId != c.me) {
        requireOwner(w, c.me);
    }
    // Read before the delete, while the person leaving still has a row, so that they can hear of
    // it as well.
    const auto audience = walletUserIds(c.store, w.id);
    c.store.exec("DELETE FROM wallet_members WHERE wallet_id = ? AND user_id = ?", {w.id, userId});
    c.publish(audience, walletEvent("wallet.member.removed", w.id, c.me, std::string("user"), userId));
    c.ok();
}

// Archives or restores one membership. The owner's cannot be archived, since requireActive would
// then shut them out of adding members and entries.
void updateWalletMember(Call& c) {
    const auto [w, m] = requireWallet(c.store, c.param(1), c.me);
    const std::string userId = c.param(2);
    requireOwner(w, c.me);
    if (userId == w.ownerId) {
        refuse(409, "ownerRemove", "The owner cannot be archived");
    }
    const bool archived = c.body<api::ArchivedUpdate>().archived();
    const auto audience = walletUserIds(c.store, w.id);
    c.store.exec("UPDATE wallet_members SET archived = ? WHERE wallet_id = ? AND user_id = ?",
                 {std::int64_t(archived ? 1 : 0), w.id, userId});
    c.publish(audience, walletEvent("wallet.updated", w.id, c.me, std::string("user"), userId));
    c.ok();
}

// The path parameter is the invitation's code. The join supplies the wallet's owner, who may
// revoke next to the person who sent the invitation.
void revokeWalletInvite(Call& c) {
    const std::string id = c.param(1);
    const auto rows = c.store.query(
        "SELECT i.wallet_id, i.inviter_id, w.owner_id FROM invites i JOIN wallets w ON w.id = "
        "i.wallet_id"
        " WHERE i.code = ?",
        {id});
    if (rows.empty()) {
        notFound();
    }
    if (text(rows[0][1]) != c.me && text(rows[0][2]) != c.me) {
        refuse(403, "notOwn", "Only the owner or the inviter can revoke an invitation");
    }
    c.store.exec("DELETE FROM invites WHERE code = ?", {id});
    // The wallet id comes from the row read earlier, as the invitation itself is gone by now.
    c.publish(walletUserIds(c.store, text(rows[0][0])), walletEvent("wallet.invite", text(rows[0][0]), c.me));
    c.ok();
}

void addWalletTx(Call& c) {
    const std::string walletId = c.param(1);
    const auto body = c.body<api::WalletTxCreate>();
    const std::string id = cleanId(utf8(body.id()));
    // The id stands in both path and body; they must agree, or the entry would be filed under a
    // wallet other than the one named in the body.
    if (utf8(body.walletId()) != walletId) {
        invalid("walletId differs from the path");
    }
    // Comes before the membership and archive checks, so a client that repeats a request after a
    // lost reply is not refused because the wallet was archived in between.
    if (isRepeat(c, "wallet_transactions", "user_id", id)) {
        return;
    }
    const auto [w, m] = requireWallet(c.store, walletId, c.me);
    requireActive(w, m);
    TxInput in = checkedTx(body);
    in.note = utf8(body.note());
    // w is a structured binding, which C++17 lambdas cannot capture by plain [&], hence the named
    // capture.
    const bool fresh = insertOnce(c, "wallet_transactions", "user_id", id, [&, &w = w] {
        // The room check runs inside the insertion, next to the write it guards, so a repeat that
        // inserts nothing is not measured against the limit.
        requireRoom(walletVolume(c.store, w.id, in.currency, id), in.amount);
        insertTx(c.store, id, w.id, c.me, in, c.now);
    });
    if (fresh) {
        c.publish(walletTxAudience(c.store, w.id, c.me),
                  walletEvent("wallet.tx.created", w.id, c.me, std::string("wallet_tx"), id));
    }
    c.created(id, fresh);
}

void getWalletTx(Call& c) {
    const auto tx = requireWalletTx(c.store, c.param(1), c.me);
    const auto [w, m] = requireWallet(c.store, tx.walletId, c.me);
    // Takes the first row without a test, relying on requireWalletTx to have found the
    // transaction.
    const auto r = c.store.query(
        "SELECT direction, amount_cents, currency, category, note, occurred_at, file_key, file_mime,"
        " thumb_key FROM wallet_transactions WHERE id = ?",
        {tx.id})[0];
    Json out = Json::object();
    out["id"] = tx.id;
    out["walletId"] = w.id;
    out["walletName"] = w.name;
    out["direction"] = text(r[0]);
    out["amountCents"] = integer(r[1]);
    out["currency"] = text(r[2]);
    out["category"] = text(r[3]);
    if (const auto note = optText(r[4])) {
        out["note"] = *note;
    }
    out["occurredAt"] = text(r[5]);
    Json author = Json::object();
    author["id"] = tx.userId;
    author["name"] = userName(c.store, tx.userId);
    author["isYou"] = tx.userId == c.me;
    out["author"] = author;
    out["attachment"] = attachmentJson(r[6], r[7], r[8]);
    // Mirrors the checks of updateWalletTx, authorship and requireActive; change both together, or
    // clients will offer edits that are refused.
    out["canEdit"] = tx.userId == c.me && !m.archived && !w.archived;
    c.reply(out);
}

// One route for three kinds of change, tried in order: an attachment, the archived flag alone, or
// the full set of fields. All of them need the author, so even the wallet's owner cannot alter
// another member's entry.
void updateWalletTx(Call& c) {
    const auto tx = requireWalletTx(c.store, c.param(1), c.me);
    const auto [w, m] = requireWallet(c.store, tx.walletId, c.me);
    if (tx.userId != c.me) {
        refuse(403, "notOwn", "Only who entered the transaction can change it");
    }
    requireActive(w, m);
    if (!updatedAttachment(c, "wallet_transactions", tx.id)) {
        // A body with amountCents counts as a full update even if it has "archived" too, and the
        // flag is then not applied.
        if (c.bodyHas("archived") && !c.bodyHas("amountCents")) {
            c.store.exec("UPDATE wallet_transactions SET archived = ? WHERE id = ?",
                         {std::int64_t(c.body<api::ArchivedUpdate>().archived() ? 1 : 0), tx.id});
        } else {
            // "note" is a patch: left out keeps the stored note, null clears it.
            const auto body = c.body<api::WalletTxUpdate>();
            TxInput in = checkedTx(body);
            in.note = utf8(body.note().value);
            requireRoom(walletVolume(c.store, w.id, in.currency, tx.id), in.amount);
            // The CASE gets the present flag first: 0 keeps the stored note, 1 writes the new one,
            // which orNull turns into NULL when null was sent.
            c.store.exec(
                "UPDATE wallet_transactions SET direction = ?, amount_cents = ?, currency = ?,"
                " category = ?, note = CASE WHEN ? THEN ? ELSE note END, occurred_at = ? WHERE id = ?",
                {in.direction, in.amount, in.currency, in.category, std::int64_t(body.note().present ? 1 : 0),
                 orNull(in.note), in.occurredAt, tx.id});
        }
    }
    // Reached by all three branches, so one event announces whichever change was made.
    c.publish(walletTxAudience(c.store, w.id, tx.userId),
              walletEvent("wallet.tx.updated", w.id, c.me, std::string("wallet_tx"), tx.id));
    c.ok();
}

}  // namespace tobrix::server::ledger
