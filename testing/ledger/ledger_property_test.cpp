// Random histories of groups and one-to-one entries, played against a stand-in server in this
// process (loopback HTTP, a real SQLite file). Every person's balances are computed here from the
// entries alone and compared with every place that shows a balance: the server's answers, the
// view models the screens draw from and both friend statements. A failure names its seed;
// LEDGER_SEED=<n> replays one history, LEDGER_HISTORIES=<n> sets how many run.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/src/util/json.h"
#include "features/dashboard/public/dashboard_model.h"
#include "features/dashboard/public/dashboard_query.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/group_view.h"
#include "features/people/public/people_lists.h"
#include "features/statement/public/statement_builders.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "server/src/auth.h"
#include "server/src/routes.h"
#include "server/src/stand_in_server.h"
#include "server/src/statement_pdf.h"
#include "server/src/util.h"

using namespace tobrix;
using core::Json;

namespace {

using Nets = std::map<std::string, std::int64_t>;  // currency -> cents, zero sums left out

// Map equality compares keys as well as values, so {EUR: 0} and {} would differ. Dropping zeros
// lets "settled" and "nothing there" compare as the same balance.
Nets nonZero(const Nets& nets) {
    Nets out;
    for (const auto& [currency, cents] : nets) {
        if (cents != 0) {
            out[currency] = cents;
        }
    }
    return out;
}

// [{"currency", key}] as a map.
Nets netsOf(const Json& list, const char* key = "net") {
    Nets out;
    for (const auto& row : list) {
        // Added up rather than assigned, so a currency that comes in two rows counts with both. A
        // row without the currency or the key throws from at().
        out[row.at("currency").get<std::string>()] += row.at(key).get<std::int64_t>();
    }
    return nonZero(out);
}

// The same sum over the decoded rows the view models hand out, so both forms can be compared with
// the model's nets.
Nets netsOf(const QList<api::CurrencyBalance>& list) {
    Nets out;
    for (const auto& b : list) {
        out[b.currency().toStdString()] += b.net();
    }
    return nonZero(out);
}

// There is no amount field: the total is the sum of `shares`, which has to equal the amount sent
// to the server. No `group` means a one-to-one entry. `creator` is the account whose token sends
// later edits and the deletion; it need not be the payer or hold a share.
struct Expense {
    std::string id;
    std::optional<std::string> group;
    std::string payer;
    std::string currency;
    std::map<std::string, std::int64_t> shares;
    std::string creator;
};

// Money that went from `from` to `to`, so it raises the balance of `from` and lowers that of `to`.
// No `group` means one to one, as with expenses.
struct Payment {
    std::string id;
    std::optional<std::string> group;
    std::string from;
    std::string to;
    std::string currency;
    std::int64_t amount = 0;
    std::string creator;
};

// The entries as they stand, and balances summed from them alone.
struct Model {
    // Keyed by id in an ordered map on purpose: edit() and remove() pick an entry by its position,
    // and a fixed order is what makes that pick repeat for a given seed.
    std::map<std::string, Expense> expenses;
    std::map<std::string, Payment> payments;

    // A placeholder taken over by an account becomes that account in every entry.
    void rename(const std::string& from, const std::string& to) {
        const auto swap = [&](std::string& id) {
            if (id == from) {
                id = to;
            }
        };
        for (auto& [id, e] : expenses) {
            swap(e.payer);
            swap(e.creator);
            if (auto it = e.shares.find(from); it != e.shares.end()) {
                // Added to whatever share `to` already holds: with 300 of its own and 200 taken
                // over it ends at 500. The add must come before the erase, which ends the life of
                // `it`. `from` and `to` must differ, or the erase would drop the merged share.
                e.shares[to] += it->second;
                e.shares.erase(from);
            }
        }
        for (auto& [id, p] : payments) {
            swap(p.from);
            swap(p.to);
            swap(p.creator);
        }
    }

    // What `other` owes `me` through their one-to-one entries.
    Nets pair(const std::string& me, const std::string& other) const {
        // Seen from `me`, so a positive sum is owed to `me`. If A pays 1000 with shares A 400 and
        // B 600, pair(A, B) is +600 and pair(B, A) is -600. The payer's own share moves nothing
        // between the two.
        Nets out;
        for (const auto& [id, e] : expenses) {
            if (e.group) {
                continue;
            }
            if (e.payer == me && e.shares.count(other)) {
                out[e.currency] += e.shares.at(other);
            } else if (e.payer == other && e.shares.count(me)) {
                out[e.currency] -= e.shares.at(me);
            }
        }
        for (const auto& [id, p] : payments) {
            // Paying works like lending: someone at -600 who pays 600 is back at 0. Paying more
            // than was owed turns the sign round.
            if (!p.group && p.from == me && p.to == other) {
                out[p.currency] += p.amount;
            } else if (!p.group && p.from == other && p.to == me) {
                out[p.currency] -= p.amount;
            }
        }
        return nonZero(out);
    }

    // Uses the same conditions as pair(), but keeps entries that change nothing, such as one where
    // the other person's share is 0. Those still have to appear in the friend's activity.
    std::vector<std::string> pairIds(const std::string& me, const std::string& other) const {
        std::vector<std::string> ids;
        for (const auto& [id, e] : expenses) {
            if (!e.group &&
                ((e.payer == me && e.shares.count(other)) || (e.payer == other && e.shares.count(me)))) {
                ids.push_back(id);
            }
        }
        for (const auto& [id, p] : payments) {
            if (!p.group && ((p.from == me && p.to == other) || (p.from == other && p.to == me))) {
                ids.push_back(id);
            }
        }
        // Expenses and payments come from two maps, so the joined list is not in order yet.
        // checkFriend() sorts the server's ids the same way before comparing.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // What the group owes `member`.
    Nets group(const std::string& groupId, const std::string& member) const {
        Nets out;
        for (const auto& [id, e] : expenses) {
            // An empty optional compares unequal to any id, so this skips one-to-one entries as
            // well as those of other groups.
            if (e.group != groupId) {
                continue;
            }
            // The payer is credited with the whole expense and then charged their own share like
            // anyone else. A pays with shares A 200, B 300, C 500: A gets +1000 - 200 = +800, B
            // -300, C -500, which adds up to zero. A payer without a share keeps the full credit.
            std::int64_t total = 0;
            for (const auto& [who, cents] : e.shares) {
                total += cents;
            }
            if (e.payer == member) {
                out[e.currency] += total;
            }
            if (e.shares.count(member)) {
                out[e.currency] -= e.shares.at(member);
            }
        }
        for (const auto& [id, p] : payments) {
            if (p.group == groupId) {
                // For a member on neither side both lines add 0 but still create the currency's
                // key; nonZero() below takes it out again.
                out[p.currency] += p.from == member ? p.amount : 0;
                out[p.currency] -= p.to == member ? p.amount : 0;
            }
        }
        return nonZero(out);
    }
};

const l10n::Translator& english() {
    // Built on the first call and kept until the process ends, so the catalogs load once however
    // many statements are made and the returned reference stays valid.
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return *translator;
}

// One server, one database and one client serve every history. The histories keep apart only
// through the tag that each puts in front of its ids.
class LedgerProperty : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A real SQLite file, kept in memory-backed storage where there is one: the histories
        // write thousands of entries, each synced to disk otherwise.
        dir_ = QDir(QStringLiteral("/dev/shm")).exists()
                   ? new QTemporaryDir(QStringLiteral("/dev/shm/tobrix-ledger-XXXXXX"))
                   : new QTemporaryDir;
        server::ServerOptions options;
        // Port 0 lets the system choose a free one, so parallel test runs do not collide. The
        // client has to use the port that startInBackground() returns.
        options.port = 0;
        options.dataDir = dir_->path().toStdString();
        server_ = new server::StandInServer(options);
        // Routes go in before the server starts, so no request can arrive while the handlers are
        // still being added.
        server::registerAllRoutes(*server_);
        const int port = server_->startInBackground();
        client_ = new httplib::Client("127.0.0.1", port);
        // The histories send many small requests in sequence. Reusing one connection saves a
        // handshake for each, and switching off Nagle's algorithm avoids waiting to fill packets.
        client_->set_keep_alive(true);
        client_->set_tcp_nodelay(true);
        client_->set_read_timeout(30, 0);
    }
    static void TearDownTestSuite() {
        // Reverse order of setup: the client lets go of its open connection, then the server stops
        // and is destroyed, and the directory goes last because its removal deletes the database
        // the server was using.
        delete client_;
        server_->stop();
        delete server_;
        delete dir_;
    }

    // Static because the suite hooks are static, and pointers because the objects can only be made
    // once the suite starts.
    static QTemporaryDir* dir_;
    static server::StandInServer* server_;
    static httplib::Client* client_;
};

QTemporaryDir* LedgerProperty::dir_ = nullptr;
server::StandInServer* LedgerProperty::server_ = nullptr;
httplib::Client* LedgerProperty::client_ = nullptr;

// One history: its people, groups and entries, played through the API.
class History {
  public:
    History(server::StandInServer& server, httplib::Client& client, std::uint32_t seed)
        : server_(server), client_(client), seed_(seed), random_(seed), tag_("h" + std::to_string(seed)) {}

    // Draws the length and the moments of the three one-off events first, then plays the steps.
    // The order of the draws is part of what a seed means: adding, removing or moving a pick()
    // changes every history after that point.
    void run() {
        setUp();
        const int steps = pick(8, 22);
        const int joinAt = pick(0, steps);
        const int archiveAt = pick(0, steps);
        // Kept to the second half so that the account has had time to gather entries before it
        // goes.
        const int removeAt = pick(steps / 2, steps);
        // Runs one round past the last act, so an event drawn for `steps` still happens, after all
        // the entries. Each event therefore happens once per history at most one round late. When
        // several fall on one step, joining comes before removal, and removal then sees whether D
        // has taken the placeholder's place.
        for (int step = 0; step <= steps; ++step) {
            if (step == joinAt) {
                placeholderJoins();
            }
            if (step == archiveAt) {
                archive();
            }
            if (step == removeAt) {
                removeAccount();
            }
            if (step < steps) {
                act();
            }
        }
    }

    // Every viewer's balances in every place that shows them.
    void check() {
        // Called once the history is over. It covers the accounts that still exist, including one
        // created when the placeholder joined.
        for (const std::string& me : accounts()) {
            checkViewer(me);
        }
    }

  private:
    // ---- people ----------------------------------------------------------------------------

    std::string account(const std::string& letter) {
        const std::string id = tag_ + "-" + letter;
        server_.store().exec("INSERT INTO users (id, email, name, created_at) VALUES (?, ?, ?, ?)",
                             {id, id + "@ledger.test", letter, std::int64_t(1)});
        tokens_[id] = server::startSession(server_.store(), id, server_.clock().nowMs()).accessToken;
        return id;
    }

    std::vector<std::string> accounts() const {
        std::vector<std::string> out;
        for (const auto& [id, token] : tokens_) {
            // A removed account keeps its token in `tokens_`, so it has to be filtered out here.
            if (!removed_.count(id)) {
                out.push_back(id);
            }
        }
        return out;
    }

    // The placeholder has no token until someone takes it over, so it fails the first test; a
    // removed account fails the second.
    bool canAct(const std::string& id) const { return tokens_.count(id) && !removed_.count(id); }

    void setUp() {
        currencies_ = {"EUR", "CHF"};
        if (pick(0, 1) == 1) {
            currencies_.push_back("USD");
        }
        a_ = account("A");
        b_ = account("B");
        c_ = account("C");
        d_ = account("D");
        // B and C are not made friends, and B does not add the placeholder either. They meet only
        // through g1.
        befriend(a_, b_);
        befriend(a_, c_);
        befriend(a_, d_);
        befriend(b_, d_);
        Json pat = Json::object();
        pat["name"] = "Pat";
        // A friend given by name alone, without an email. The server picks the id, so it has to be
        // read from the answer.
        placeholder_ = send(a_, "POST", "/friends", pat, 201)["data"]["id"].get<std::string>();
        g1_ = group(a_, "g1", {b_, c_, placeholder_});
        g2_ = group(b_, "g2", {d_});
        // The membership the model goes by. The owner is listed here although group() posts only
        // the others.
        members_[g1_] = {a_, b_, c_, placeholder_};
        members_[g2_] = {b_, d_};
        // Who may have one-to-one entries, including people who share just a group, like B and C.
        // C and D are left out, as they have neither a friendship nor a group in common. The
        // placeholder stands second in its pairs, and placeholderJoins() relies on that.
        pairs_ = {{a_, b_}, {a_, c_}, {b_, c_}, {a_, placeholder_}, {b_, placeholder_}, {b_, d_}, {a_, d_}};
    }

    void befriend(const std::string& who, const std::string& other) {
        Json body = Json::object();
        body["name"] = "x";
        // Must be built exactly as account() stores it, since the email is what identifies the
        // other person in this request.
        body["email"] = other + "@ledger.test";
        send(who, "POST", "/friends", body, 201);
    }

    std::string group(const std::string& owner, const std::string& name,
                      const std::vector<std::string>& add) {
        // The id is chosen here and sent along, so `members_` and the model can use it as a key
        // without reading it back.
        const std::string id = tag_ + "-" + name;
        Json body = Json::object();
        body["id"] = id;
        body["name"] = name;
        body["type"] = "trip";
        body["currency"] = currencies_[0];
        send(owner, "POST", "/groups", body, 201);
        for (const auto& member : add) {
            Json m = Json::object();
            m["memberUserId"] = member;
            send(owner, "POST", "/groups/" + id + "/members", m, 201);
        }
        return id;
    }

    void placeholderJoins() {
        // Half the time a new account takes the placeholder over, else one the inviter knows.
        const bool fresh = pick(0, 1) == 0 || removed_.count(d_);
        // The coin above is tossed before D's removal is looked at, so the number of draws is the
        // same either way. D can accept only while the account exists; otherwise E is created now,
        // in the middle of the history.
        const std::string joiner = fresh ? account("E") : d_;
        Json invite = Json::object();
        for (const char* key : {"groupId", "walletId", "email"}) {
            invite[key] = nullptr;
        }
        invite["placeholderUserId"] = placeholder_;
        invite["locale"] = "en";
        // A, who added the placeholder, issues the invite, and the joiner accepts it under their
        // own session. The token ties the two requests together.
        const std::string token =
            send(a_, "POST", "/invites", invite, 201)["data"]["token"].get<std::string>();
        Json accept = Json::object();
        accept["token"] = token;
        send(joiner, "POST", "/invites/accept", accept, 200);
        // From here on the server should report the old entries under the joiner's id, so the
        // model, the groups and the pairs all have to change over together before the next step.
        model_.rename(placeholder_, joiner);
        for (auto& [g, members] : members_) {
            std::replace(members.begin(), members.end(), placeholder_, joiner);
            members.erase(std::unique(members.begin(), members.end()), members.end());
        }
        // Looking at the second place is enough, given how setUp() writes the pairs. If D joins,
        // {A, placeholder} becomes a second {A, D}, which only makes that pair come up more often.
        for (auto& [x, y] : pairs_) {
            if (y == placeholder_) {
                y = joiner;
            }
        }
        pairs_.erase(
            std::remove_if(pairs_.begin(), pairs_.end(), [](const auto& p) { return p.first == p.second; }),
            pairs_.end());
        // Now names the joiner. removeAccount() compares it with D to find out whether D was the
        // one who joined.
        placeholder_ = joiner;
    }

    // A archives the friend C, and B archives g2. The model is left alone because archiving must
    // not change a balance, only where it is shown. Later steps go on writing entries for both and
    // expect the server to accept them.
    void archive() {
        Json friendship = Json::object();
        friendship["archived"] = true;
        send(a_, "PATCH", "/friends/" + c_, friendship, 200);
        Json group = Json::object();
        group["archived"] = true;
        send(b_, "PATCH", "/groups/" + g2_, group, 200);
    }

    // The account is gone as a purged deletion leaves it: its entries stay with the others.
    void removeAccount() {
        // D has taken the placeholder over and now carries its entries as well; in that case the
        // account stays.
        if (placeholder_ == d_) {
            return;
        }
        server_.store().exec("DELETE FROM users WHERE id = ?", {d_});
        // D stays in `members_` and `pairs_`. This set is what keeps D from sending requests and
        // from getting new one-to-one entries, while the old entries go on counting for the
        // others.
        removed_.insert(d_);
    }

    // ---- entries ---------------------------------------------------------------------------

    void act() {
        // Out of ten draws on average, three are group expenses, two one-to-one expenses, one a
        // one-to-one payment, one a group payment, one an edit and two deletions. A step may still
        // do nothing when the chosen action finds no fitting people or entry.
        switch (pick(0, 9)) {
            case 0:
            case 1:
            case 2:
                groupExpense();
                break;
            case 3:
            case 4:
                pairExpense();
                break;
            case 5:
                payment(false);
                break;
            case 6:
                payment(true);
                break;
            case 7:
                edit();
                break;
            default:
                remove();
                break;
        }
    }

    std::string date() {
        // Picks of 3, 4 and 5 give 2026-03-14T15:00:00.000Z. Days run from 10 to 19, so each date
        // exists in its month. The model does not keep the date, since balances must not depend on
        // it.
        return "2026-0" + std::to_string(pick(1, 9)) + "-1" + std::to_string(pick(0, 9)) + "T1" +
               std::to_string(pick(0, 9)) + ":00:00.000Z";
    }

    // Uneven shares of `amount` over the people, some of them possibly nothing.
    std::map<std::string, std::int64_t> shares(std::int64_t amount, const std::vector<std::string>& people) {
        std::map<std::string, std::int64_t> out;
        std::int64_t left = amount;
        for (std::size_t i = 0; i < people.size(); ++i) {
            // Each person draws from what is left and the last one takes the rest, so the shares
            // add up to `amount` to the cent. For 1000 over three people: 600 drawn, then 150 out
            // of 400, then 250. The people must be distinct, or a later share would overwrite an
            // earlier one, and the list must not be empty, or the amount would go nowhere.
            const std::int64_t cents = i + 1 == people.size() ? left : pick(0, static_cast<int>(left));
            out[people[i]] = cents;
            left -= cents;
        }
        return out;
    }

    // The part of the body that creating and editing have in common; the callers that create add
    // the id, group and friend. `amount` is passed in because Expense does not hold it, and it
    // must equal the sum of the shares. Each call draws a new date, so an edit moves the entry in
    // time too.
    Json expenseBody(const Expense& e, std::int64_t amount) {
        Json body = Json::object();
        body["description"] = "Entry " + e.id;
        body["category"] = "general";
        body["occurredAt"] = date();
        body["amountCents"] = amount;
        body["currency"] = e.currency;
        body["paidById"] = e.payer;
        body["splitMode"] = "exact";
        Json splits = Json::array();
        // Shares of 0 are sent as well, so the server holds the same set of people as the model.
        for (const auto& [who, cents] : e.shares) {
            Json s = Json::object();
            s["userId"] = who;
            s["inviteEmail"] = nullptr;
            s["amountCents"] = cents;
            splits.push_back(std::move(s));
        }
        body["splits"] = splits;
        return body;
    }

    // Returns all members, a removed account included. Group entries can therefore still name that
    // account as payer, share holder or side of a payment; creatorAmong() only stops it from being
    // the sender.
    std::vector<std::string> liveMembers(const std::string& g) const {
        std::vector<std::string> out;
        for (const auto& m : members_.at(g)) {
            out.push_back(m);
        }
        return out;
    }

    std::optional<std::string> creatorAmong(const std::vector<std::string>& people) {
        std::vector<std::string> able;
        for (const auto& p : people) {
            if (canAct(p)) {
                able.push_back(p);
            }
        }
        // Without this, the range below would be 0 to -1, which the distribution does not allow.
        // Callers take the empty result as "skip this step".
        if (able.empty()) {
            return std::nullopt;
        }
        return able[pick(0, static_cast<int>(able.size()) - 1)];
    }

    void groupExpense() {
        // g1, the larger group and the one with the placeholder, gets about two thirds of the
        // expenses.
        const std::string g = pick(0, 2) == 0 ? g2_ : g1_;
        const auto members = liveMembers(g);
        const auto creator = creatorAmong(members);
        if (!creator) {
            return;
        }
        std::vector<std::string> people;
        for (const auto& m : members) {
            // Each member takes part with a chance of three in four, so many expenses leave
            // someone out.
            if (pick(0, 3) > 0) {
                people.push_back(m);
            }
        }
        // Someone has to carry the amount, as shares() cannot split it over nobody.
        if (people.empty()) {
            people.push_back(members[0]);
        }
        const std::int64_t amount = pick(1, 50000);
        // The payer is drawn from all members and may have no share at all. Values in braces are
        // evaluated from left to right, so the payer, the currency and the shares use up random
        // numbers in a fixed order; arguments of an ordinary call would not promise that.
        Expense e{tag_ + "-e" + std::to_string(++count_),
                  g,
                  members[pick(0, static_cast<int>(members.size()) - 1)],
                  currency(),
                  shares(amount, people),
                  *creator};
        Json body = expenseBody(e, amount);
        body["id"] = e.id;
        body["groupId"] = g;
        body["friendId"] = nullptr;
        send(e.creator, "POST", "/expenses", body, 201);
        model_.expenses[e.id] = e;
    }

    void pairExpense() {
        const auto [x, y] = pairs_[pick(0, static_cast<int>(pairs_.size()) - 1)];
        const auto creator = creatorAmong({x, y});
        // One to one with a removed account: nobody can start anything new with it.
        if (!creator || removed_.count(x) || removed_.count(y)) {
            return;
        }
        const std::int64_t amount = pick(1, 50000);
        // Both people get a share, even if one of them is 0, and the payer is one of the two. That
        // is the shape pair() and pairIds() look for.
        Expense e{tag_ + "-e" + std::to_string(++count_),
                  std::nullopt,
                  pick(0, 1) ? x : y,
                  currency(),
                  shares(amount, pick(0, 1) ? std::vector{x, y} : std::vector{y, x}),
                  *creator};
        Json body = expenseBody(e, amount);
        body["id"] = e.id;
        body["groupId"] = nullptr;
        // The friend as the sender sees it: when D sends an entry for the pair {B, D}, this is B.
        body["friendId"] = *creator == x ? y : x;
        send(e.creator, "POST", "/expenses", body, 201);
        model_.expenses[e.id] = e;
    }

    void payment(bool inGroup) {
        std::string from;
        std::string to;
        std::optional<std::string> g;
        std::optional<std::string> creator;
        if (inGroup) {
            // Unlike expenses, payments are split evenly between the two groups. Both sides are
            // drawn from the same list and may turn out to be one person, in which case the step
            // is dropped below.
            g = pick(0, 1) ? g1_ : g2_;
            const auto members = liveMembers(*g);
            from = members[pick(0, static_cast<int>(members.size()) - 1)];
            to = members[pick(0, static_cast<int>(members.size()) - 1)];
            creator = creatorAmong(members);
        } else {
            const auto [x, y] = pairs_[pick(0, static_cast<int>(pairs_.size()) - 1)];
            if (removed_.count(x) || removed_.count(y)) {
                return;
            }
            const bool swap = pick(0, 1) == 1;
            from = swap ? y : x;
            to = swap ? x : y;
            creator = creatorAmong({x, y});
        }
        if (from == to || !creator) {
            return;
        }
        // Expenses and payments share the counter, so their numbers do not repeat: "-e1" may be
        // followed by "-s2".
        Payment p{tag_ + "-s" + std::to_string(++count_), g, from, to, currency(), pick(1, 30000), *creator};
        Json body = Json::object();
        body["id"] = p.id;
        body["groupId"] = g ? Json(*g) : Json(nullptr);
        body["fromUserId"] = p.from;
        body["toUserId"] = p.to;
        body["amountCents"] = p.amount;
        body["currency"] = p.currency;
        body["note"] = nullptr;
        body["occurredAt"] = date();
        send(p.creator, "POST", "/settlements", body, 201);
        model_.payments[p.id] = p;
    }

    // New amounts, currency and shares for an expense, or a payment turned around.
    void edit() {
        // If the coin asks for an expense and there is none, the payment branch gets its turn. The
        // other way round, with no payments, nothing happens.
        if (pick(0, 1) == 0 && !model_.expenses.empty()) {
            auto it =
                std::next(model_.expenses.begin(), pick(0, static_cast<int>(model_.expenses.size()) - 1));
            Expense& e = it->second;
            // The creator's token sends the change, so an entry whose creator is gone stays as it
            // is.
            if (!canAct(e.creator)) {
                return;
            }
            std::vector<std::string> people;
            for (const auto& [who, cents] : e.shares) {
                people.push_back(who);
            }
            // Only people with a share are looked at. A removed payer without one does not stop
            // the edit, because the new payer is drawn from the share holders.
            if (std::any_of(people.begin(), people.end(),
                            [&](const std::string& p) { return removed_.count(p) > 0; })) {
                return;
            }
            const std::int64_t amount = pick(1, 50000);
            // Worked out on a copy, so the model takes over the change only after the request has
            // been sent. Group, id and creator stay as they were.
            Expense changed = e;
            changed.currency = currency();
            // The list comes out of the map sorted by id. Without the shuffle the same person
            // would take the remainder in shares() each time.
            std::shuffle(people.begin(), people.end(), random_);
            changed.shares = shares(amount, people);
            changed.payer = people[pick(0, static_cast<int>(people.size()) - 1)];
            if (!e.group && people.size() < 2) {
                return;
            }
            send(e.creator, "PATCH", "/expenses/" + e.id, expenseBody(changed, amount), 200);
            e = changed;
        } else if (!model_.payments.empty()) {
            auto it =
                std::next(model_.payments.begin(), pick(0, static_cast<int>(model_.payments.size()) - 1));
            Payment& p = it->second;
            if (!canAct(p.creator) || removed_.count(p.from) || removed_.count(p.to)) {
                return;
            }
            Payment changed = p;
            // Turning the payment round flips its sign for both people, and the new currency moves
            // it to another balance. An old amount that the server failed to take back would show
            // up in the checks.
            std::swap(changed.from, changed.to);
            changed.amount = pick(1, 30000);
            changed.currency = currency();
            Json body = Json::object();
            body["amountCents"] = changed.amount;
            body["currency"] = changed.currency;
            body["occurredAt"] = date();
            body["fromUserId"] = changed.from;
            body["toUserId"] = changed.to;
            send(p.creator, "PATCH", "/settlements/" + p.id, body, 200);
            p = changed;
        }
    }

    // Chooses between expenses and payments as edit() does. The model simply forgets the entry, so
    // the server's balances must end up as if it had not existed.
    void remove() {
        if (pick(0, 1) == 0 && !model_.expenses.empty()) {
            auto it =
                std::next(model_.expenses.begin(), pick(0, static_cast<int>(model_.expenses.size()) - 1));
            if (canAct(it->second.creator)) {
                send(it->second.creator, "DELETE", "/expenses/" + it->first, Json::object(), 200);
                // Comes after the request, which still reads the id and the creator through `it`;
                // erasing makes the iterator invalid.
                model_.expenses.erase(it);
            }
        } else if (!model_.payments.empty()) {
            auto it =
                std::next(model_.payments.begin(), pick(0, static_cast<int>(model_.payments.size()) - 1));
            if (canAct(it->second.creator)) {
                send(it->second.creator, "DELETE", "/settlements/" + it->first, Json::object(), 200);
                model_.payments.erase(it);
            }
        }
    }

    // ---- the checks ------------------------------------------------------------------------

    void checkViewer(const std::string& me) {
        SCOPED_TRACE("viewer " + me);
        std::set<std::string> friends;
        std::set<std::string> archivedFriends;
        // Who counts as a friend, and who is archived, is read from the server's own table, in the
        // direction of this viewer. The amounts come from the model alone.
        for (const auto& row :
             server_.store().query("SELECT friend_id, archived FROM friendships WHERE user_id = ?", {me})) {
            const std::string id = server::text(row[0]);
            friends.insert(id);
            if (server::integer(row[1]) != 0) {
                archivedFriends.insert(id);
            }
        }
        std::vector<std::string> groups;
        for (const auto& [g, members] : members_) {
            if (std::find(members.begin(), members.end(), me) != members.end()) {
                groups.push_back(g);
            }
        }

        // The people list, as the server sends it and as the screen splits it.
        const Json list = send(me, "GET", "/friends", Json(), 200)["data"];
        std::set<std::string> listed;
        for (const auto& row : list["byCurrency"]) {
            const std::string id = row["id"];
            listed.insert(id);
            EXPECT_EQ(netsOf(row["balances"]), model_.pair(me, id)) << "/friends byCurrency " << id;
        }
        // The loop checks only the rows that came. This comparison finds a friend who is missing
        // or a person who should not be listed.
        EXPECT_EQ(listed, friends);
        for (const auto& row : list["friends"]) {
            const Nets nets = model_.pair(me, row["id"]);
            // This row carries a single figure, compared with the euro balance alone. A friend who
            // owes 500 EUR and 300 CHF is expected to show 500, and one with only CHF shows 0.
            EXPECT_EQ(row["net"].get<std::int64_t>(), nets.count("EUR") ? nets.at("EUR") : 0)
                << "/friends net " << row["id"];
        }
        const people::PeopleLists lists(
            people::decodeFriends(list).byCurrency(),
            people::decodeGroups(send(me, "GET", "/groups", Json(), 200)["data"]));
        // Comparing the pointer tells which half is being read, so the loop checks both the
        // amounts and that each friend landed in the right half.
        for (const auto* part : {&lists.activeFriends(), &lists.archivedFriends()}) {
            for (const auto& row : *part) {
                const std::string id = row.id().toStdString();
                EXPECT_EQ(netsOf(row.balances()), model_.pair(me, id)) << "people list " << id;
                EXPECT_EQ(part == &lists.archivedFriends(), archivedFriends.count(id) > 0) << id;
            }
        }

        // Each friend's page, the answer behind it and both statements.
        for (const std::string& f : friends) {
            checkFriend(me, f);
        }

        // Groups: every member's balance, and the user's own through the group page's model.
        for (const std::string& g : groups) {
            // Each viewer gets the balances of all members, so the same figures are checked once
            // for every account in the group.
            const Json detail = send(me, "GET", "/groups/" + g, Json(), 200)["data"];
            for (const auto& member : detail["members"]) {
                EXPECT_EQ(netsOf(member["balances"]), model_.group(g, member["ref"]))
                    << g << " " << member["ref"];
            }
            const people::GroupView view(people::decodeGroupDetail(detail));
            EXPECT_EQ(netsOf(view.myOpenBalances()), model_.group(g, me)) << "group page " << g;
        }

        // The dashboard: each debt once, one-to-one balances with friends plus group balances.
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> totals;
        // Collects per currency what is owed to the viewer (first) and what the viewer owes
        // (second), both as positive sums. Debts are not set off against each other: with B owing
        // 500 EUR and 200 EUR owed to C, the result is 500 and 200, not 300.
        const auto count = [&](const Nets& nets) {
            for (const auto& [currency, cents] : nets) {
                (cents > 0 ? totals[currency].first : totals[currency].second) += cents > 0 ? cents : -cents;
            }
        };
        // Archived friends are in this set too, and their debts count toward the totals although
        // they get no row of their own below.
        for (const auto& f : friends) {
            count(model_.pair(me, f));
        }
        for (const auto& g : groups) {
            count(model_.group(g, me));
        }
        const Json dashboard = send(me, "GET", "/dashboard", Json(), 200)["data"];
        const api::DashboardData summary = dashboard::decodeDashboard(dashboard);
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> shown;
        for (const auto& t : dashboard::HeroModel::of(summary).totals) {
            shown[t.currency().toStdString()] = {t.owedCents(), t.oweCents()};
            EXPECT_EQ(t.netCents(), t.owedCents() - t.oweCents());
        }
        std::erase_if(totals, [](const auto& t) { return t.second.first == 0 && t.second.second == 0; });
        // `shown` is not cleaned of zeros, so a currency that the dashboard lists with nothing
        // owed either way fails here.
        EXPECT_EQ(shown, totals) << "dashboard totals";
        for (const auto& row : summary.friendBalances()) {
            const std::string id = row.id().toStdString();
            EXPECT_EQ(netsOf(row.balances()), model_.pair(me, id)) << "dashboard friend " << id;
            EXPECT_FALSE(archivedFriends.count(id)) << "an archived friend on the dashboard";
        }
        for (const auto& row : dashboard::dashboardSections(summary).friends) {
            EXPECT_EQ(netsOf(row.balances()), model_.pair(me, row.id().toStdString()));
        }
        // A group row shows one currency only, so just that one is looked up. If the model has no
        // balance in it, the row must say 0.
        for (const auto& row : summary.groupBalances()) {
            const Nets nets = model_.group(row.id().toStdString(), me);
            const auto it = nets.find(row.currency().toStdString());
            EXPECT_EQ(row.net(), it == nets.end() ? 0 : it->second)
                << "dashboard group " << row.id().toStdString();
        }
    }

    // Takes one friend detail answer and follows it through the net, the activity, the page model
    // and both statements. Each has to give the same pair balance, and the lists the same number
    // of entries.
    void checkFriend(const std::string& me, const std::string& f) {
        SCOPED_TRACE("friend " + f);
        const Nets expected = model_.pair(me, f);
        const Json detail = send(me, "GET", "/friends/" + f, Json(), 200)["data"];
        EXPECT_EQ(netsOf(detail["net"]), expected) << "/friends/{id} net";
        Nets sum;
        std::vector<std::string> ids;
        for (const auto& a : detail["activity"]) {
            const std::int64_t amount = a["amountCents"];
            // Adds up with the sign of pair(): a payment by the viewer counts up, one by the
            // friend counts down. The `youOwe` figure is added as it stands, so a positive value
            // here raises what the friend owes the viewer.
            sum[a["currency"]] += a["kind"] == "settlement" ? (a["fromYou"].get<bool>() ? amount : -amount)
                                                            : a["youOwe"].get<std::int64_t>();
            ids.push_back(a["id"]);
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(nonZero(sum), expected) << "sum of the activity";
        // Two sorted lists rather than sets, so an entry that comes twice is noticed, as is a
        // group entry that slipped in.
        EXPECT_EQ(ids, model_.pairIds(me, f)) << "the activity is the one-to-one entries";

        // The friend page's model.
        const people::FriendView view(people::decodeFriendDetail(detail), QStringLiteral("EUR"));
        // Compared without nonZero(), so the page must leave out settled currencies by itself.
        // Because the figures are added, a primary balance repeated among the others would count
        // double and fail.
        Nets page;
        if (const auto primary = view.primaryBalance()) {
            page[primary->currency.toStdString()] += primary->net;
        }
        for (const auto& other : view.otherBalances()) {
            page[other.currency.toStdString()] += other.net;
        }
        EXPECT_EQ(page, expected) << "friend page";

        // The server statement's rows and balance block.
        const auto figures = server::friendStatementFigures(detail, false);
        EXPECT_EQ(figures.rows.size(), ids.size());
        // Also compared as it comes: a zero line in the balance block would not match `expected`.
        Nets block;
        for (const auto& [currency, cents] : figures.balances) {
            block[currency] += cents;
        }
        EXPECT_EQ(block, expected) << "server statement balance";

        // The device statement's rows and balance block, as texts.
        const statement::StatementDoc doc = statement::buildFriendStatement(
            statement::StatementFilter::all, QDateTime::currentDateTimeUtc(), english(), view);
        // value(0) gives an empty table if the document has none, so a missing table fails as a
        // wrong row count instead of reading out of range.
        EXPECT_EQ(static_cast<std::size_t>(doc.tables.value(0).rows.size()), ids.size());
        QStringList values;
        for (const auto& line : doc.totals) {
            values.append(line.value);
        }
        QStringList wanted;
        // The expected texts are made with signedMoney(), so this checks which amounts and
        // currencies are printed, not how money is formatted.
        for (const auto& [currency, cents] : expected) {
            wanted.append(
                statement::signedMoney(cents, QString::fromStdString(currency), QStringLiteral("en")));
        }
        // The order of the lines is not part of the check, so both lists are sorted first.
        values.sort();
        wanted.sort();
        EXPECT_EQ(values, wanted) << "device statement balance";
    }

    // ---- plumbing --------------------------------------------------------------------------

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::string currency() { return currencies_[pick(0, static_cast<int>(currencies_.size()) - 1)]; }

    // Sends one request as `who` and returns the parsed answer. `who` must have a token, since
    // at() throws otherwise. Any method other than GET, POST and PATCH goes out as DELETE, and a
    // GET ignores `body`.
    Json send(const std::string& who, const std::string& method, const std::string& path, const Json& body,
              int expected) {
        const httplib::Headers auth{{"Authorization", "Bearer " + tokens_.at(who)}};
        const std::string url = "/api/v1" + path;
        httplib::Result res = method == "GET"    ? client_.Get(url, auth)
                              : method == "POST" ? client_.Post(url, auth, body.dump(), "application/json")
                              : method == "PATCH"
                                  ? client_.Patch(url, auth, body.dump(), "application/json")
                                  : client_.Delete(url, auth, body.dump(), "application/json");
        // `res` is empty when no answer came at all, so it has to be tested before the status is
        // read.
        if (!res || res->status != expected) {
            ADD_FAILURE() << method << " " << path << " by " << who << ": "
                          << (res ? std::to_string(res->status) + " " + res->body : std::string("no answer"))
                          << "\n"
                          << body.dump();
            // The failure is recorded but does not stop the history. The model may then differ
            // from the server, so the first failure of a seed is the one to read.
            return Json::object();
        }
        return res->body.empty() ? Json::object() : Json::parse(res->body);
    }

    server::StandInServer& server_;
    httplib::Client& client_;
    std::uint32_t seed_;
    // All draws of a history come from this one generator. The standard leaves the distribution's
    // algorithm open, so a seed repeats its history only with the same standard library.
    std::mt19937 random_;
    std::string tag_;
    std::map<std::string, std::string> tokens_;
    std::set<std::string> removed_;
    std::vector<std::string> currencies_;
    std::string a_, b_, c_, d_, placeholder_, g1_, g2_;
    std::map<std::string, std::vector<std::string>> members_;
    std::vector<std::pair<std::string, std::string>> pairs_;
    Model model_;
    // Counts up for each new entry and is not wound back by deletions, so an id is not used twice
    // in a history.
    int count_ = 0;
};

TEST_F(LedgerProperty, EveryPlaceShowsTheBalancesTheEntriesAddUpTo) {
    const char* one = std::getenv("LEDGER_SEED");
    const char* many = std::getenv("LEDGER_HISTORIES");
    // A given seed takes precedence over a given count and runs alone. With neither set, seeds 1
    // to 300 are played.
    const std::uint32_t first = one ? static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10)) : 1;
    const int histories = one ? 1 : many ? std::atoi(many) : 300;
    for (int i = 0; i < histories; ++i) {
        const std::uint32_t seed = first + static_cast<std::uint32_t>(i);
        SCOPED_TRACE("seed " + std::to_string(seed) + " (LEDGER_SEED=" + std::to_string(seed) +
                     " replays it)");
        // A fresh model for each seed against the same server, whose database still holds the
        // earlier histories. That works because each viewer's answers cover only their own
        // friends, groups and entries.
        History history(*server_, *client_, seed);
        history.run();
        history.check();
        if (HasFailure()) {
            break;  // one history's story is enough to read
        }
    }
}

}  // namespace
