/*
 * Turns typed or spoken messages into ledger entries, drafts to confirm and answers, and takes
 * saved entries back. After the switch, consent and one-at-a-time checks, assistant::interpret
 * reads the message against the names the caller may use; clear drafts go through trySave and
 * saveAction to the ledger's own handlers. Results are stored per user and key, so a repeat gets
 * the first answer; assistantWrites must be held from that lookup until the result is stored.
 * saveAction also records each entry in assistant_entries, which assistantUndo consults before it
 * deletes.
 */
#include <QDate>
#include <QString>
#include <mutex>
#include <regex>
#include <set>

#include "core/src/format/argument_error.h"
#include "core/src/format/currency.h"
#include "core/src/format/money_format.h"
#include "core/src/util/uuid.h"
#include "server/src/assistant_rules.h"
#include "server/src/envelope.h"
#include "server/src/handlers.h"
#include "server/src/ledger.h"
#include "server/src/speech.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

using assistant::Directory;
using assistant::Named;

// Compared with the length in UTF-16 units, so an emoji outside the basic plane counts as two.
// assistantStatus sends the same limit to the app, and the refusal in assistantInterpret spells
// the number out, so a change has to reach that text too.
constexpr std::int64_t kMaxTextChars = 1000;
// A confirmation repeated within this time gets the first answer: the request has no key of its own.
constexpr std::int64_t kConfirmRepeatMs = 10'000;

// Interpretations and confirmations of one server run one at a time, so a repeated request id or
// action never saves twice, however the requests race.
std::mutex& assistantWrites() {
    // A std::mutex cannot be taken twice by one thread, so nothing that runs under it, the ledger
    // handlers included, may ask for it again.
    static std::mutex mutex;
    return mutex;
}

// One interpretation per user at a time: a user who sends recordings in a row cannot queue up
// work that everyone else's messages would wait behind.
class InFlight {
  public:
    explicit InFlight(const std::string& userId) : userId_(userId) {
        std::lock_guard lock(mutex());
        // insert reports false when the user is already in the set. The refusal then leaves the
        // constructor by exception, so the destructor does not run and the earlier request keeps
        // its mark.
        if (!users().insert(userId_).second) {
            refuse(429, "tooManyRequests", "The assistant is still working on your last message");
        }
    }
    // Runs on every way out of the request, a thrown refusal included, so a failed message does
    // not block the user's next one.
    ~InFlight() {
        std::lock_guard lock(mutex());
        users().erase(userId_);
    }
    // A copy would erase the mark a second time, possibly while a later request of the same user
    // holds it.
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

  private:
    // Guards the set only while it is read or changed; it is not held during the interpretation,
    // so other users can enter and leave meanwhile.
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::set<std::string>& users() {
        static std::set<std::string> instance;
        return instance;
    }
    std::string userId_;
};

// Asked for by interpreting and confirming only. Consent can still be changed and entries undone
// while the assistant is off.
void requireAvailable(Call& c) {
    if (!c.server.options().assistant) {
        refuse(503, "aiUnavailable", "The assistant is switched off");
    }
}

void requireConsent(Call& c) {
    const auto rows = c.store.query("SELECT ai_consent_at FROM users WHERE id = ?", {c.me});
    // A missing user row and an empty consent time both count as no consent; assistantConsent is
    // where the time is set and cleared.
    if (rows.empty() || rows[0][0] == SqlValue(nullptr)) {
        refuse(403, "aiConsentRequired", "Consent to the assistant is required");
    }
}

// ---- what the caller may name -------------------------------------------------------------------

Directory directoryOf(Store& store, const std::string& me) {
    // Archived friends, groups and wallets are left out, so a message is not matched against them.
    // The fixed sort orders give the reader the same lists for the same data each time.
    Directory dir;
    for (const auto& r : store.query("SELECT friend_id FROM friendships WHERE user_id = ? AND archived = 0"
                                     " ORDER BY created_at, friend_id",
                                     {me})) {
        dir.friends.push_back(Named{text(r[0]), ledger::userName(store, text(r[0])), {}, {}});
    }
    for (const auto& r :
         store.query("SELECT g.id, g.name, g.currency FROM ledger_groups g JOIN group_members m"
                     " ON m.group_id = g.id WHERE m.user_id = ? AND g.archived = 0"
                     " ORDER BY g.created_at, g.id",
                     {me})) {
        Named group{text(r[0]), text(r[1]), text(r[2]), {}};
        // Members without an account have no user id to refer to, and the caller is never the
        // other person, so both are skipped.
        for (const auto& m : store.query("SELECT user_id, name FROM group_members WHERE group_id = ?"
                                         " AND user_id IS NOT NULL AND user_id <> ? ORDER BY position",
                                         {group.id, me})) {
            const std::string id = text(m[0]);
            const auto name = optText(m[1]);
            // The name a member has within the group wins; an absent or empty one falls back to
            // the account's name.
            group.members.push_back(
                Named{id, name && !name->empty() ? *name : ledger::userName(store, id), {}, {}});
        }
        dir.groups.push_back(std::move(group));
    }
    for (const auto& r : store.query("SELECT w.id, w.name, w.currency FROM wallets w JOIN wallet_members m"
                                     " ON m.wallet_id = w.id WHERE m.user_id = ? AND m.archived = 0"
                                     " AND w.archived = 0 ORDER BY w.created_at, w.id",
                                     {me})) {
        dir.wallets.push_back(Named{text(r[0]), text(r[1]), text(r[2]), {}});
    }
    const auto rows = store.query("SELECT currencies FROM users WHERE id = ?", {me});
    for (const QString& code :
         core::parseCurrencies(rows.empty() ? QString() : core::toQString(text(rows[0][0])))) {
        dir.currencies.push_back(code.toStdString());
    }
    return dir;
}

// ---- questions ----------------------------------------------------------------------------------

// The amount as the app writes it ("€25", "25 €"), without a sign: the sentence says the direction.
std::string money(std::int64_t cents, const std::string& currency, const std::string& language) {
    // Every language other than German is written the English way.
    const QString locale = QString::fromStdString(language == "de" ? "de" : "en");
    try {
        return core::formatMoney(std::abs(cents), locale, QString::fromStdString(currency)).toStdString();
    } catch (const core::ArgumentError&) {
        // A code the formatter does not take keeps the plain number and the code.
        return core::formatAmount(std::abs(cents), QStringLiteral("EUR"), locale).toStdString() + " " +
               currency;
    }
}

// Leaves out currencies that come to zero and keeps the sign of the others, unlike the sentence,
// which puts the direction into words.
Json rowsOf(const ledger::CurrencyMap& sums) {
    Json rows = Json::array();
    for (const auto& [currency, cents] : sums) {
        if (cents == 0) {
            continue;
        }
        Json row = Json::object();
        row["currency"] = currency;
        row["cents"] = cents;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        out += (out.empty() ? "" : ", ") + p;
    }
    return out;
}

// Each metric fills sums, from which both the sentence and the rows are made. Amounts stay
// separate per currency and are never converted. A metric other than balance or groupSpending is
// answered as a wallet's balance.
Json answerTo(Store& store, const std::string& me, const assistant::Question& q,
              const std::string& language) {
    const bool de = language == "de";
    ledger::CurrencyMap sums;
    std::string sentence;
    if (q.metric == "balance") {
        auto sheet = ledger::balanceSheet(store, me);
        if (q.subjectKind == "friend") {
            // sheet is a local copy, so the index operator may add an empty entry for a friend
            // without a balance; that friend then reads as settled up.
            sums = sheet.friends[q.subjectId];
        } else {
            // Without a friend named, direct balances and group balances are netted per currency:
            // 1000 cents owed by a friend and -400 in a group make 600.
            for (const auto* part : {&sheet.friends, &sheet.groups}) {
                for (const auto& [who, perCurrency] : *part) {
                    for (const auto& [currency, cents] : perCurrency) {
                        sums[currency] = ledger::addClamped(sums[currency], cents);
                    }
                }
            }
        }
        // Positive sums are owed to the caller, negative ones by the caller. Both can occur at
        // once in different currencies: EUR 500 and USD -300 give "You are owed €5; You owe $3."
        std::vector<std::string> owed;
        std::vector<std::string> owe;
        for (const auto& [currency, cents] : sums) {
            if (cents > 0) {
                owed.push_back(money(cents, currency, language));
            } else if (cents < 0) {
                owe.push_back(money(cents, currency, language));
            }
        }
        // An empty name stands for "everyone" and selects the general wording in the sentences
        // below.
        const std::string who = q.subjectKind == "friend" ? q.subjectName : std::string();
        if (owed.empty() && owe.empty()) {
            sentence = who.empty()
                           ? (de ? "Du bist mit allen quitt." : "You are settled up with everyone.")
                           : (de ? "Du und " + who + " seid quitt." : "You and " + who + " are settled up.");
        } else {
            std::vector<std::string> parts;
            if (!owed.empty()) {
                parts.push_back(who.empty() ? (de ? "Dir schuldet man " : "You are owed ") + joined(owed)
                                            : who + (de ? " schuldet dir " : " owes you ") + joined(owed));
            }
            if (!owe.empty()) {
                parts.push_back(who.empty() ? (de ? "Du schuldest " : "You owe ") + joined(owe)
                                            : (de ? "Du schuldest " : "You owe ") + who + " " + joined(owe));
            }
            // There are at most two parts, so front and back cover them all, and the size check
            // stops a single part from being written twice.
            sentence = parts.front() + (parts.size() > 1 ? "; " + parts.back() : std::string()) + ".";
        }
    } else if (q.metric == "groupSpending") {
        // Adds up every expense of the group, whoever paid and whenever it was, not just the
        // caller's share.
        for (const auto& r : store.query(
                 "SELECT currency, SUM(amount_cents) FROM expenses WHERE group_id = ? GROUP BY currency",
                 {q.subjectId})) {
            sums[text(r[0])] = integer(r[1]);
        }
        std::vector<std::string> parts;
        for (const auto& [currency, cents] : sums) {
            parts.push_back(money(cents, currency, language));
        }
        sentence = parts.empty() ? (de ? "In " + q.subjectName + " wurde noch nichts ausgegeben."
                                       : "Nothing has been spent in " + q.subjectName + " yet.")
                                 : (de ? "In " + q.subjectName + " wurden " + joined(parts) + " ausgegeben."
                                       : q.subjectName + " has spent " + joined(parts) + ".");
    } else {
        // The caller's own view setting for the wallet decides whether everybody's transactions
        // count or only theirs, so the answer follows the scope they chose.
        const auto scope = store.query(
            "SELECT view_scope FROM wallet_members WHERE wallet_id = ? AND user_id = ?", {q.subjectId, me});
        const bool mine = !scope.empty() && text(scope[0][0]) == "mine";
        // Income adds and everything else subtracts. The bound flag switches the user condition:
        // with 0 the first half of the OR is true for every row, with 1 only the caller's rows
        // pass.
        for (const auto& r : store.query(
                 "SELECT currency, SUM(CASE direction WHEN 'income' THEN amount_cents ELSE -amount_cents END)"
                 " FROM wallet_transactions WHERE wallet_id = ? AND archived = 0 AND (? = 0 OR user_id = ?)"
                 " GROUP BY currency",
                 {q.subjectId, std::int64_t(mine ? 1 : 0), me})) {
            sums[text(r[0])] = integer(r[1]);
        }
        std::vector<std::string> parts;
        for (const auto& [currency, cents] : sums) {
            // money drops the sign, so an overdrawn wallet needs its minus put back here. A
            // currency whose income and expenses cancel out still appears in the sentence, though
            // rowsOf leaves it out.
            parts.push_back((cents < 0 ? "-" : "") + money(cents, currency, language));
        }
        sentence = parts.empty() ? (de ? q.subjectName + " ist leer." : q.subjectName + " is empty.")
                                 : (de ? "In " + q.subjectName + ": " + joined(parts) + "."
                                       : q.subjectName + " holds " + joined(parts) + ".");
    }
    Json answer = Json::object();
    answer["metric"] = q.metric;
    Json subject = Json::object();
    subject["kind"] = q.subjectKind;
    // A question about everyone has no id, so its subject carries only the kind.
    if (!q.subjectId.empty()) {
        subject["id"] = q.subjectId;
        subject["name"] = q.subjectName;
    }
    answer["subject"] = std::move(subject);
    answer["rows"] = rowsOf(sums);
    answer["text"] = sentence;
    return answer;
}

// ---- saving through the ledger's own routes -----------------------------------------------------

// Runs a ledger handler for the caller as if the app had sent the request itself, so every check,
// limit and event of the ledger applies. Refusals propagate as they are thrown.
Json ledgerCall(Call& c, Handler handler, const char* pattern, const std::string& path, const Json& body) {
    httplib::Request req;
    httplib::Response res;
    // A null body selects DELETE and any other body POST; the undo calls pass an empty Json for
    // that reason.
    req.method = body.is_null() ? "DELETE" : "POST";
    req.path = path;
    // Fills the captures a handler takes from its route: "/api/v1/expenses/abc" with the pattern
    // for one expense captures "abc". The matches point into req.path, so the path must not change
    // before the handler has finished.
    std::regex_match(req.path, req.matches, std::regex(pattern));
    if (!body.is_null()) {
        req.body = body.dump();
    }
    // The inner call gets the same time, caller and user id, so the ledger judges it by the
    // caller's own rights and not by any of the assistant's.
    Call sub(c.server, req, res, c.now);
    sub.caller = c.caller;
    sub.me = c.me;
    handler(sub);
    // The handler's answer lands in the local response; its data part is unwrapped, or null comes
    // back. The callers here ignore it, since a refusal reaches them as an exception.
    auto answer = core::parseJson(QByteArray::fromStdString(res.body));
    return answer && answer->contains("data") ? (*answer)["data"] : Json();
}

// Missing, not a string and empty all count as absent, so callers need just one fallback and never
// handle an empty id as if it were given.
std::optional<std::string> field(const Json& action, const char* key) {
    if (action.contains(key) && action[key].is_string() && !action[key].get<std::string>().empty()) {
        return action[key].get<std::string>();
    }
    return std::nullopt;
}

Json scopeJson(const std::string& kind, const std::string& id, const std::string& name) {
    Json s = Json::object();
    s["kind"] = kind;
    s["id"] = id;
    s["name"] = name;
    return s;
}

// The table name is joined into the SQL because a placeholder cannot stand for one. It must
// therefore be a literal from this code, never text from a request.
std::string nameOf(Store& store, const char* table, const std::string& id) {
    const auto rows = store.query(std::string("SELECT name FROM ") + table + " WHERE id = ?", {id});
    return rows.empty() ? std::string() : text(rows[0][0]);
}

// Equal shares of `amount` among `people`; the first ones carry the odd cents.
Json equalSplits(std::int64_t amount, const std::vector<std::pair<std::string, bool>>& people) {
    Json splits = Json::array();
    const auto n = static_cast<std::int64_t>(people.size());
    for (std::int64_t i = 0; i < n; ++i) {
        Json s = Json::object();
        const auto& [ref, isEmail] = people[static_cast<std::size_t>(i)];
        // The flag says what the reference is: an invited member without an account is named by
        // e-mail, everyone else by user id.
        s[isEmail ? "inviteEmail" : "userId"] = ref;
        // 1000 cents among three give 333 each with 1 left over, so the shares are 334, 333 and
        // 333 and add up to the amount exactly. With no people the loop does not run, so there is
        // no division by zero.
        s["amountCents"] = amount / n + (i < amount % n ? 1 : 0);
        splits.push_back(std::move(s));
    }
    return splits;
}

// One confirm action made into an entry; refuses as the ledger does.
Json saveAction(Call& c, const Json& action) {
    const std::string kind = field(action, "kind").value_or("");
    // Cents must be a whole JSON number. A text or a fraction such as 12.5 becomes 0 and is
    // refused below like a missing amount.
    const std::int64_t amount = action.contains("amountCents") && action["amountCents"].is_number_integer()
                                    ? action["amountCents"].get<std::int64_t>()
                                    : 0;
    if (amount < 1) {
        refuse(422, "amountMissing", "The amount is missing");
    }
    const std::string currency = ledger::cleanCurrency(field(action, "currency").value_or(""));
    const std::string description = field(action, "description").value_or("");
    const std::string category = field(action, "category").value_or("general");
    const std::string sourceText = field(action, "sourceText").value_or("");
    std::string occurredAt = isoMillis(c.now);
    if (const auto day = field(action, "dateISO")) {
        const QDate date = QDate::fromString(QString::fromStdString(*day), Qt::ISODate);
        // The length check insists on the plain YYYY-MM-DD form, because the text itself, not the
        // parsed date, is put in front of the time.
        if (!date.isValid() || day->size() != 10) {
            invalid("dateISO must be a calendar day");
        }
        // Noon keeps the day the same in every zone the app shows it in, give or take twelve hours.
        occurredAt = *day + "T12:00:00.000Z";
    }
    auto targetKind = field(action, "targetKind");
    auto targetId = field(action, "targetId");
    auto walletId = field(action, "walletId");
    if (action.contains("createTarget") && action["createTarget"].is_object()) {
        const Json& create = action["createTarget"];
        const std::string createKind = field(create, "kind").value_or("");
        const std::string name = field(create, "name").value_or("");
        // The id is chosen here and sent along, so the entry below can refer to the new group or
        // wallet without reading the ledger's reply.
        const std::string id = core::uuidV4().toStdString();
        // A new target must suit the kind of entry. Any other pairing is refused before something
        // is created that the entry could not use.
        if (createKind == "group" && kind == "expense") {
            Json body = Json::object();
            body["id"] = id;
            body["name"] = name;
            body["type"] = "other";
            body["currency"] = currency;
            ledgerCall(c, &ledger::createGroup, ".*", "/api/v1/groups", body);
            // Replaces whatever target the action named, so the expense goes into the group just
            // created.
            targetKind = "group";
            targetId = id;
        } else if (createKind == "wallet" && kind == "walletTx") {
            Json body = Json::object();
            body["id"] = id;
            body["name"] = name;
            body["kind"] = "personal";
            body["currency"] = currency;
            ledgerCall(c, &ledger::createWallet, ".*", "/api/v1/wallets", body);
            walletId = id;
        } else {
            invalid("Only a group for an expense or a wallet for a transaction can be created");
        }
    }
    // One id serves the ledger entry, the assistant_entries row and the reply; assistantUndo finds
    // the entry again by it.
    const std::string id = core::uuidV4().toStdString();
    Json summary = Json::object();
    summary["title"] = !description.empty() ? description : sourceText;
    summary["amountCents"] = amount;
    summary["currency"] = currency;
    if (kind == "expense") {
        // An absent targetKind differs from both words, so it is refused here as well.
        if (!targetId || (targetKind != "friend" && targetKind != "group")) {
            refuse(404, "targetNotFound", "The expense names nobody to share it with");
        }
        // Only "person" means that somebody else paid; an absent or different value leaves the
        // caller as the payer.
        const bool theyPaid = field(action, "payer") == "person";
        Json body = Json::object();
        body["id"] = id;
        std::vector<std::pair<std::string, bool>> people;
        std::string payer = c.me;
        if (targetKind == "group") {
            // Membership is checked before the member list with its invite e-mails is read.
            ledger::requireGroupMember(c.store, *targetId, c.me);
            // The expense is shared by the whole group, the caller included. The order by position
            // also decides who carries the odd cents.
            for (const auto& r : c.store.query(
                     "SELECT user_id, invite_email FROM group_members WHERE group_id = ? ORDER BY position",
                     {*targetId})) {
                people.emplace_back(optText(r[0]) ? text(r[0]) : text(r[1]), !optText(r[0]));
            }
            if (theyPaid) {
                // In a group "person" alone does not say who paid, so the payer comes from
                // counterpartyId; with a friend it can only be the friend.
                payer = field(action, "counterpartyId").value_or("");
            }
            body["groupId"] = *targetId;
            summary["scope"] = scopeJson("group", *targetId, nameOf(c.store, "ledger_groups", *targetId));
        } else {
            // The caller stands first and so takes the odd cent: 1001 cents split into 501 for the
            // caller and 500 for the friend.
            people = {{c.me, false}, {*targetId, false}};
            if (theyPaid) {
                payer = *targetId;
            }
            body["friendId"] = *targetId;
        }
        body["description"] = description;
        body["amountCents"] = amount;
        body["currency"] = currency;
        body["category"] = category;
        body["paidById"] = payer;
        body["splitMode"] = "equal";
        body["occurredAt"] = occurredAt;
        body["splits"] = equalSplits(amount, people);
        ledgerCall(c, &ledger::createExpense, ".*", "/api/v1/expenses", body);
        // Filled in after the ledger has accepted the expense, so the name of a refused friend is
        // not looked up for the summary.
        if (targetKind == "friend") {
            summary["scope"] = scopeJson("friend", *targetId, ledger::userName(c.store, *targetId));
        }
    } else if (kind == "settlement") {
        // A payment takes its other side from counterpartyId; targetKind and targetId play no part
        // in it.
        const auto other = field(action, "counterpartyId");
        if (!other) {
            refuse(404, "targetNotFound", "The payment names nobody");
        }
        const bool theyPaid = field(action, "settleDirection") == "they_paid_me";
        Json body = Json::object();
        body["id"] = id;
        body["groupId"] = nullptr;
        // The money runs from the payer to the receiver. Only "they_paid_me" makes the caller the
        // receiver; an absent direction means the caller paid.
        body["fromUserId"] = theyPaid ? *other : c.me;
        body["toUserId"] = theyPaid ? c.me : *other;
        body["amountCents"] = amount;
        body["currency"] = currency;
        body["note"] = description.empty() ? Json() : Json(description);
        body["occurredAt"] = occurredAt;
        ledgerCall(c, &ledger::createSettlement, ".*", "/api/v1/settlements", body);
        summary["scope"] = scopeJson("friend", *other, ledger::userName(c.store, *other));
        summary["direction"] = theyPaid ? "they_paid_me" : "i_paid_them";
    } else if (kind == "walletTx") {
        if (!walletId) {
            refuse(404, "targetNotFound", "The transaction names no wallet");
        }
        // Anything but "income" is booked as an expense, an absent direction included.
        const std::string direction = field(action, "txDirection") == "income" ? "income" : "expense";
        Json body = Json::object();
        body["id"] = id;
        body["walletId"] = *walletId;
        body["direction"] = direction;
        body["amountCents"] = amount;
        body["currency"] = currency;
        body["category"] = category;
        if (!description.empty()) {
            body["note"] = description;
        }
        body["occurredAt"] = occurredAt;
        // This route carries the wallet id in its path, so it needs a pattern with a capture where
        // the other creating calls can use ".*".
        ledgerCall(c, &ledger::addWalletTx, "/api/v1/wallets/([^/]+)/transactions",
                   "/api/v1/wallets/" + *walletId + "/transactions", body);
        summary["scope"] = scopeJson("wallet", *walletId, nameOf(c.store, "wallets", *walletId));
        summary["direction"] = direction;
    } else {
        invalid("kind must be expense, settlement or walletTx");
    }
    summary["occurredAt"] = occurredAt;
    // Reached only when the ledger has not refused. Without this row assistantUndo would treat the
    // entry as one made elsewhere and leave it alone.
    c.store.exec("INSERT INTO assistant_entries (user_id, kind, entry_id, created_at) VALUES (?, ?, ?, ?)",
                 {c.me, kind, id, c.now});
    Json saved = Json::object();
    saved["kind"] = kind;
    saved["id"] = id;
    saved["sourceText"] = sourceText;
    saved["summary"] = std::move(summary);
    return saved;
}

// A saved entry, or the failure the app shows for the action.
std::pair<std::optional<Json>, Json> trySave(Call& c, const Json& action) {
    // Exactly one half of the pair is filled: the entry on success, the failure on refusal. Only
    // Refused is turned into a result, so one refused action does not stop the others, while any
    // other exception still ends the request.
    try {
        return {saveAction(c, action), Json()};
    } catch (const Refused& refused) {
        Json failure = Json::object();
        failure["sourceText"] = field(action, "sourceText").value_or("");
        // A target the caller cannot see is as good as missing.
        failure["error"] =
            refused.status == 404 || refused.status == 403 ? std::string("targetNotFound") : refused.code;
        return {std::nullopt, failure};
    }
}

// A draft as the app would confirm it.
Json actionOf(const Json& draft) {
    // Only the listed keys are copied, so what a draft carries for the app alone, such as its
    // reasons, does not reach saveAction.
    Json action = Json::object();
    for (const char* key : {"kind", "amountCents", "currency", "description", "category", "dateISO",
                            "targetKind", "targetId", "payer", "shareMode", "counterpartyId",
                            "settleDirection", "walletId", "txDirection", "createTarget", "sourceText"}) {
        if (draft.contains(key) && !(draft[key].is_string() && draft[key].get<std::string>().empty())) {
            action[key] = draft[key];
        }
    }
    return action;
}

// ---- interpretation -----------------------------------------------------------------------------

std::optional<Json> storedAnswer(Store& store, const std::string& me, const char* kind,
                                 const std::string& key, std::int64_t notBefore = 0) {
    // With the default of 0 an answer of any age counts, as for interpretations; confirmations
    // pass a lower limit for created_at.
    const auto rows = store.query(
        "SELECT result FROM assistant_answers WHERE user_id = ? AND kind = ? AND key = ? AND created_at >= ?",
        {me, std::string(kind), key, notBefore});
    if (rows.empty()) {
        return std::nullopt;
    }
    // A stored text that does not parse comes back empty, which callers treat as nothing stored.
    return core::parseJson(QByteArray::fromStdString(text(rows[0][0])));
}

void storeAnswer(Store& store, const std::string& me, const char* kind, const std::string& key,
                 const Json& result, std::int64_t now) {
    // The same action confirmed again after its window has the same key, so the old row is
    // overwritten. The new created_at starts the window afresh.
    store.exec(
        "INSERT INTO assistant_answers (user_id, kind, key, result, created_at) VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT (user_id, kind, key) DO UPDATE SET result = excluded.result, created_at = "
        "excluded.created_at",
        {me, std::string(kind), key, result.dump(), now});
}

std::optional<assistant::RequestScope> scopeOf(const Json& body) {
    // No scope is fine, whether absent or null, but a malformed one is refused instead of being
    // ignored. Only the types of kind and id are checked here.
    if (!body.contains("scope") || body["scope"].is_null()) {
        return std::nullopt;
    }
    const Json& s = body["scope"];
    if (!s.is_object() || !s.contains("kind") || !s["kind"].is_string() || !s.contains("id") ||
        !s["id"].is_string()) {
        refuse(400, "invalid", "scope must be null or {kind, id}");
    }
    return assistant::RequestScope{s["kind"].get<std::string>(), s["id"].get<std::string>()};
}

Json interpretText(Call& c, const std::string& text, const std::string& tz,
                   const std::optional<assistant::RequestScope>& scope, const std::string& transcript) {
    const Directory dir = directoryOf(c.store, c.me);
    // Today is worked out in the caller's time zone, since words like "yesterday" depend on the
    // calendar day where they are.
    const auto reading = assistant::interpret(text, dir, scope, assistant::todayIn(tz, c.now));
    Json result = Json::object();
    result["transcript"] = transcript;
    result["language"] = reading.language;
    Json saved = Json::array();
    Json pending = Json::array();
    Json answers = Json::array();
    Json failed = Json::array();
    for (const Json& draft : reading.drafts) {
        // Any reason for doubt, or a missing amount, turns the draft into one to confirm. Every
        // draft must have a reasons list: reading a missing key of a const Json is undefined.
        const bool clear = draft["reasons"].empty() && draft.contains("amountCents");
        if (reading.saveAtOnce && clear) {
            auto [entry, failure] = trySave(c, actionOf(draft));
            if (entry) {
                saved.push_back(std::move(*entry));
            } else {
                failed.push_back(std::move(failure));
            }
        } else {
            pending.push_back(draft);
        }
    }
    // Answered after the drafts are saved, so a balance asked for in the same message already
    // includes them.
    for (const auto& q : reading.questions) {
        answers.push_back(answerTo(c.store, c.me, q, reading.language));
    }
    result["saved"] = std::move(saved);
    result["pending"] = std::move(pending);
    result["answers"] = std::move(answers);
    result["failed"] = std::move(failed);
    Json notes = Json::array();
    if (reading.partial) {
        notes.push_back("partiallyUnderstood");
    }
    result["notes"] = std::move(notes);
    return result;
}

std::string requestIdOf(const Json& body) {
    if (!body.contains("requestId") || !body["requestId"].is_string()) {
        refuse(400, "invalid", "requestId is required");
    }
    // The id is a storage key together with the user, so two users may send the same one without
    // meeting each other's answers.
    const std::string id = body["requestId"].get<std::string>();
    if (id.empty() || id.size() > 64) {
        refuse(400, "invalid", "requestId has 1 to 64 characters");
    }
    return id;
}

void interpretVoice(Call& c) {
    const auto audio = c.req.get_file_value("audio");
    if (audio.content.size() > static_cast<std::size_t>(kMaxAudioBytes)) {
        refuse(413, "tooLarge", "The recording is too large");
    }
    auto meta = core::parseJson(QByteArray::fromStdString(c.req.get_file_value("meta").content));
    if (!meta || !meta->is_object()) {
        refuse(400, "invalid", "meta must be a JSON object");
    }
    const std::string requestId = requestIdOf(*meta);
    // value() throws a type error when the key holds something other than text, so the type is
    // checked before tz is read.
    if (meta->contains("tz") && !(*meta)["tz"].is_string()) {
        refuse(400, "invalid", "tz must be text");
    }
    const std::string tz = meta->value("tz", std::string());
    const auto scope = scopeOf(*meta);
    // Taken before the lookup and kept until the answer is stored, so no other interpretation or
    // confirmation comes in between. Decoding and recognition run under it as well.
    std::lock_guard lock(assistantWrites());
    // Looked up before decoding, so a repeated recording costs neither recognition nor a second
    // save.
    if (auto stored = storedAnswer(c.store, c.me, "interpret", requestId)) {
        c.reply(std::move(*stored));
        return;
    }
    const auto pcm = speech::decodeAudio(audio.content);
    // Nothing has been stored at this point, so the same requestId can be sent again with a
    // recording that works.
    if (!pcm) {
        refuse(400, "invalidAudio", "The recording cannot be read or is too long");
    }
    // The grammar knows the rules' words and the names of the caller's people, groups and wallets.
    const Directory dir = directoryOf(c.store, c.me);
    const std::string transcript = speech::recognise(
        *pcm, [&dir](const speech::KnownWord& known) { return assistant::spokenGrammar(dir, known); });
    // The transcript goes in twice, once as the text to read and once for the app to show what was
    // heard.
    Json result = interpretText(c, transcript, tz, scope, transcript);
    // Stored before the reply goes out, so a client that loses the reply gets the same result by
    // repeating the request.
    storeAnswer(c.store, c.me, "interpret", requestId, result, c.now);
    c.reply(std::move(result));
}

}  // namespace

// Needs neither the switch nor consent, so the app can ask about both before it offers the
// assistant.
void assistantStatus(Call& c) {
    // Examples in the language the app asks in; the rules read English and German only, so other
    // languages get none and the app shows its own.
    std::string language = lowerAscii(c.req.get_header_value("Accept-Language"));
    // Keeps the first language without its region: "de-DE,de;q=0.9" becomes "de". Without any
    // separator the whole text stays.
    language = language.substr(0, language.find_first_of(",;-_ "));
    Json examples = Json::array();
    if (language == "de") {
        examples = {"Taxi 12,50 mit Bo", "Abendessen 60 € im Urlaub gestern", "Wie viel schulde ich Bo?"};
    } else if (language != "ar" && language != "ckb") {
        // Only ar and ckb keep the empty list; any other language, or a request without the
        // header, gets these.
        examples = {"Taxi 12.50 with Bo", "Dinner 60 EUR in Trip yesterday", "How much do I owe Bo?"};
    }
    const auto rows = c.store.query("SELECT ai_consent_at FROM users WHERE id = ?", {c.me});
    Json status = Json::object();
    status["enabled"] = c.server.options().assistant;
    status["maxTextChars"] = kMaxTextChars;
    status["maxAudioBytes"] = kMaxAudioBytes;
    status["examples"] = std::move(examples);
    status["aiConsentAt"] =
        rows.empty() || rows[0][0] == SqlValue(nullptr) ? Json() : Json(isoMillis(integer(rows[0][0])));
    // The examples depend on this header, so a cache must not hand one language's reply to a
    // reader of another.
    c.res.set_header("Vary", "Accept-Language");
    c.reply(std::move(status));
}

void assistantConsent(Call& c) {
    auto body = bodyJson(c.req);
    if (!body || !body->is_object() || !body->contains("accepted") || !(*body)["accepted"].is_boolean()) {
        refuse(400, "invalid", "accepted must be true or false");
    }
    const bool accepted = (*body)["accepted"].get<bool>();
    // Accepting again moves the time to now. Declining clears it, and requireConsent then refuses
    // the next message.
    c.store.exec("UPDATE users SET ai_consent_at = ? WHERE id = ?",
                 {accepted ? SqlValue(c.now) : SqlValue(nullptr), c.me});
    Json out = Json::object();
    // Uses the same time as the update, so the app sees what was stored without reading it back.
    out["aiConsentAt"] = accepted ? Json(isoMillis(c.now)) : Json();
    c.reply(std::move(out));
}

void assistantInterpret(Call& c) {
    requireAvailable(c);
    requireConsent(c);
    // Has to be a named variable: it keeps the user marked until the function ends, for voice and
    // text alike, whereas an unnamed one would be gone by the next line.
    const InFlight turn(c.me);
    if (c.req.is_multipart_form_data()) {
        if (!c.req.has_file("audio") || !c.req.has_file("meta")) {
            refuse(400, "invalid", "A voice message has the parts audio and meta");
        }
        interpretVoice(c);
        return;
    }
    auto body = bodyJson(c.req);
    if (!body || !body->is_object()) {
        refuse(400, "invalidBody", "The body must be a JSON object");
    }
    const std::string requestId = requestIdOf(*body);
    if (!body->contains("text") || !(*body)["text"].is_string()) {
        refuse(400, "invalid", "text is required");
    }
    // Trimmed before measuring, so spaces around the text do not count and a message of nothing
    // but spaces is refused as empty.
    const std::string text = trimmed((*body)["text"].get<std::string>());
    if (text.empty() || static_cast<std::int64_t>(utf16Length(text)) > kMaxTextChars) {
        refuse(400, "invalid", "text has 1 to 1000 characters");
    }
    if (body->contains("tz") && !(*body)["tz"].is_string()) {
        refuse(400, "invalid", "tz must be text");
    }
    const std::string tz = body->value("tz", std::string());
    const auto scope = scopeOf(*body);
    std::lock_guard lock(assistantWrites());
    // The requestId alone decides: a repeat gets the stored answer even if its text differs. Voice
    // and text share the "interpret" kind, so an id used for one also counts for the other.
    if (auto stored = storedAnswer(c.store, c.me, "interpret", requestId)) {
        c.reply(std::move(*stored));
        return;
    }
    // The empty transcript marks a typed message, since there is nothing heard to show.
    Json result = interpretText(c, text, tz, scope, "");
    storeAnswer(c.store, c.me, "interpret", requestId, result, c.now);
    c.reply(std::move(result));
}

void assistantConfirm(Call& c) {
    requireAvailable(c);
    requireConsent(c);
    auto body = bodyJson(c.req);
    if (!body || !body->is_object() || !body->contains("actions") || !(*body)["actions"].is_array()) {
        refuse(400, "invalid", "actions must be a list");
    }
    Json saved = Json::array();
    Json failed = Json::array();
    // One lock covers the whole list, so the same confirmation sent twice runs one after the other
    // and the second finds the stored outcomes.
    std::lock_guard lock(assistantWrites());
    for (const Json& action : (*body)["actions"]) {
        if (!action.is_object()) {
            refuse(400, "invalid", "Each action is an object");
        }
        // The action's own content is its key. Two identical actions in one list therefore save
        // one entry, and the second reports the first's outcome.
        const std::string key = secretHash(action.dump());
        // With c.now at 50,000 an outcome stored at 40,000 or later is reused; an older one is
        // ignored and the action is saved anew.
        auto outcome = storedAnswer(c.store, c.me, "confirm", key, c.now - kConfirmRepeatMs);
        if (!outcome) {
            auto [entry, failure] = trySave(c, action);
            outcome = Json::object();
            if (entry) {
                (*outcome)["saved"] = std::move(*entry);
            } else {
                (*outcome)["failed"] = std::move(failure);
            }
            // Failures are stored as well, so a repeat within the window gets the same failure
            // without another attempt at saving.
            storeAnswer(c.store, c.me, "confirm", key, *outcome, c.now);
        }
        if (outcome->contains("saved")) {
            saved.push_back((*outcome)["saved"]);
        } else {
            failed.push_back((*outcome)["failed"]);
        }
    }
    Json out = Json::object();
    out["saved"] = std::move(saved);
    out["failed"] = std::move(failed);
    c.reply(std::move(out));
}

void assistantUndo(Call& c) {
    auto body = bodyJson(c.req);
    if (!body || !body->is_object() || !body->contains("ops") || !(*body)["ops"].is_array()) {
        refuse(400, "invalid", "ops must be a list");
    }
    Json results = Json::array();
    // Each operation gets its own result, in the order sent, and a refused one does not stop those
    // after it. Something that is not an object reads as an empty kind and id.
    for (const Json& op : (*body)["ops"]) {
        const std::string kind = field(op, "kind").value_or("");
        const std::string id = field(op, "id").value_or("");
        Json item = Json::object();
        item["id"] = id;
        item["kind"] = kind;
        const bool mine =
            !c.store
                 .query("SELECT 1 FROM assistant_entries WHERE user_id = ? AND kind = ? AND entry_id = ?",
                        {c.me, kind, id})
                 .empty();
        // Stays empty as long as nothing goes wrong; the ok flag below is simply its absence.
        std::optional<std::string> error;
        if (!mine) {
            // Only entries the caller made through the assistant are undone here.
            const char* table = kind == "expense"      ? "expenses"
                                : kind == "settlement" ? "settlements"
                                                       : "wallet_transactions";
            // Tells an entry that does not exist from one that exists but was not made by this
            // caller through the assistant. The table is one of three fixed names, never the kind
            // as it was sent.
            error = c.store.query(std::string("SELECT 1 FROM ") + table + " WHERE id = ?", {id}).empty()
                        ? "notFound"
                        : "notOwn";
        } else {
            try {
                // saveAction records only three kinds, so once the entry is known to be the
                // caller's, the last branch can only be a wallet transaction.
                if (kind == "expense") {
                    ledgerCall(c, &ledger::deleteExpense, "/api/v1/expenses/([^/]+)",
                               "/api/v1/expenses/" + id, Json());
                } else if (kind == "settlement") {
                    ledgerCall(c, &ledger::deleteSettlement, "/api/v1/settlements/([^/]+)",
                               "/api/v1/settlements/" + id, Json());
                } else {
                    // The wallet and the people to tell are read before the delete, because they
                    // are worked out from the transaction's own row.
                    const auto tx = ledger::requireWalletTx(c.store, id, c.me);
                    const auto audience = ledger::walletTxAudience(c.store, tx.walletId, tx.userId);
                    // Comments point to the transaction by kind and id; deleting both together
                    // keeps comments from outliving what they belong to.
                    c.store.transaction([&] {
                        c.store.exec("DELETE FROM comments WHERE entity_kind = 'wallet_tx' AND entity_id = ?",
                                     {id});
                        c.store.exec("DELETE FROM wallet_transactions WHERE id = ? AND user_id = ?",
                                     {id, c.me});
                    });
                    // Sent after the transaction has ended, so nobody hears of a deletion that was
                    // rolled back.
                    c.publish(audience, ChangeEvent{"wallet.tx.deleted", std::nullopt, tx.walletId, c.me,
                                                    std::string("wallet_tx"), id});
                }
                // Skipped when the ledger refuses, so the entry remains undoable and can be tried
                // again. Once it is gone, undoing the same wallet transaction again reports
                // notFound.
                c.store.exec("DELETE FROM assistant_entries WHERE user_id = ? AND kind = ? AND entry_id = ?",
                             {c.me, kind, id});
            } catch (const Refused& refused) {
                // The ledger's own code is passed on unchanged, unlike in trySave, which folds 403
                // and 404 into one.
                error = refused.code;
            }
        }
        item["ok"] = !error.has_value();
        if (error) {
            item["error"] = *error;
        }
        results.push_back(std::move(item));
    }
    Json out = Json::object();
    out["results"] = std::move(results);
    c.reply(std::move(out));
}

}  // namespace tobrix::server
