/*
 * Runs a ledger server and checks it through its HTTP API: balances in groups and between friends,
 * settlements, wallets, invitations, access rights and the event stream. The fixture starts the
 * server, registers three users and builds the JSON bodies, which a test posts as one user and
 * reads back as another. The longer tests run a list of named changes in order, each building on
 * the state left by the one before, and check after each that the answers agree with the rows in
 * the server's SQLite file. The closing two tests use no server: they write a database, set its
 * schema version back and reopen it to see its derived tables filled again.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <tuple>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/src/store.h"
#include "server/tests/stream_reader.h"
#include "server/tests/test_client.h"
#include "testing/server_process.h"

using namespace tobrix;
using server::testsupport::Json;
using server::testsupport::Reply;
using server::testsupport::Session;
using server::testsupport::StreamReader;
using server::testsupport::TestClient;

namespace {

bool contains(const std::string& text, const std::string& needle) {
    return text.find(needle) != std::string::npos;
}

// One person's share of an expense in cents, addressed by user id. The mail field is sent as an
// explicit null; a test that addresses a share by mail starts from this object and swaps which of
// the two is null.
Json split(const std::string& userId, std::int64_t cents) {
    Json s = Json::object();
    s["userId"] = userId;
    s["inviteEmail"] = nullptr;
    s["amountCents"] = cents;
    return s;
}

// GoogleTest builds a new fixture object for each test. The tests reuse ids such as g-1 and e-1
// and expect 201 for them, so they depend on a ledger that starts out empty.
class LedgerTest : public ::testing::Test {
  protected:
    // The order matters: the registrations go through the client and need the server to be
    // running. The sessions they return carry the user id, email and access token that the helpers
    // below use.
    void SetUp() override {
        server.start();
        client = std::make_unique<TestClient>(server);
        ana = server::testsupport::registerUser(*client, "ana@example.test", "correct horse", "Ana");
        bo = server::testsupport::registerUser(*client, "bo@example.test", "correct horse", "Bo");
        cy = server::testsupport::registerUser(*client, "cy@example.test", "correct horse", "Cy");
    }

    // Sends the body as the given user and leaves the status to the caller, because the tests
    // expect 200, 201, 403, 409 and error codes from the same paths.
    Reply post(const Session& who, const std::string& path, const Json& body) {
        return client->send("POST", "/api/v1" + path, body, who.access);
    }
    // Reads a path as the given user and returns the data part of the answer. A wrong status is
    // recorded with the path and body but does not stop the test, so later lines still run on
    // whatever came back. Tests that expect a refusal call the client directly instead.
    Json get(const Session& who, const std::string& path, int expected = 200) {
        const Reply reply = client->get("/api/v1" + path, who.access);
        EXPECT_EQ(reply.status, expected) << path << ": " << reply.body;
        return reply.data();
    }
    // Adds an existing account as a friend by its email. The name sent does not replace the
    // account's own: the friends test below adds Cy this way and finds the row listed as Cy. A
    // failed ASSERT here leaves this helper, not the test that called it.
    void befriend(const Session& who, const Session& other) {
        Json body = Json::object();
        body["name"] = "x";
        body["email"] = other.email;
        ASSERT_EQ(post(who, "/friends", body).status, 201);
    }
    // Creates a EUR group and puts the members in it by user id, after making each one a friend of
    // the owner, so a group made here also leaves friendships behind. It uses EXPECT throughout
    // because GoogleTest's ASSERT macros cannot be used in a function that returns a value.
    std::string createGroup(const Session& owner, const std::string& id,
                            const std::vector<Session>& members) {
        Json body = Json::object();
        body["id"] = id;
        body["name"] = "Trip";
        body["type"] = "trip";
        body["currency"] = "EUR";
        EXPECT_EQ(post(owner, "/groups", body).status, 201);
        for (const auto& m : members) {
            befriend(owner, m);
            Json add = Json::object();
            add["memberUserId"] = m.userId;
            EXPECT_EQ(post(owner, "/groups/" + id + "/members", add).status, 201);
        }
        return id;
    }
    // Builds an expense body in cents. The callers set either the group or the friend and leave
    // the other as nullopt, which is sent as an explicit null. The split mode is exact, so the
    // shares have to add up to the amount: 100 with a single share of 99 is refused with
    // splitsMustMatch.
    Json expense(const std::string& id, const std::optional<std::string>& groupId,
                 const std::optional<std::string>& friendId, std::int64_t amount, const std::string& currency,
                 const std::string& paidBy, const std::vector<Json>& splits) {
        Json body = Json::object();
        body["id"] = id;
        body["groupId"] = groupId ? Json(*groupId) : Json(nullptr);
        body["friendId"] = friendId ? Json(*friendId) : Json(nullptr);
        body["description"] = "Dinner";
        body["amountCents"] = amount;
        body["currency"] = currency;
        body["category"] = "food";
        body["paidById"] = paidBy;
        body["splitMode"] = "exact";
        // A fixed time shared by the expenses built here. Tests that depend on which entry is the
        // latest overwrite it.
        body["occurredAt"] = "2026-03-01T19:00:00.000Z";
        body["splits"] = splits;
        return body;
    }
    // Builds a payment from one user to another; without a group it counts between the two friends
    // alone. Paying raises the sender's net and lowers the receiver's: someone at -1000 who pays
    // 400 stands at -600.
    static Json settlementBody(const std::string& id, const std::optional<std::string>& groupId,
                               const std::string& from, const std::string& to, std::int64_t amount,
                               const std::string& currency, const std::string& occurredAt) {
        Json body = Json::object();
        body["id"] = id;
        body["groupId"] = groupId ? Json(*groupId) : Json(nullptr);
        body["fromUserId"] = from;
        body["toUserId"] = to;
        body["amountCents"] = amount;
        body["currency"] = currency;
        body["note"] = nullptr;
        body["occurredAt"] = occurredAt;
        return body;
    }

    // Declared before the client so that the client, which was built from it, is destroyed first:
    // members are destroyed in reverse order of declaration.
    test::ServerProcess server;
    std::unique_ptr<TestClient> client;
    Session ana;
    Session bo;
    Session cy;
};

// Follows one group from uneven bills through the suggested transfers to zero. A net is what a
// member paid minus their shares, so the nets of a group add up to zero in each currency.
TEST_F(LedgerTest, UnevenGroupSettlesToZeroWithTheSuggestedPayments) {
    const std::string g = createGroup(ana, "g-1", {bo, cy});
    // Ana pays 10000 and carries 2000 of it herself, which leaves her at +8000, Bo at -3000 and Cy
    // at -5000.
    ASSERT_EQ(post(ana, "/expenses",
                   expense("e-1", g, std::nullopt, 10000, "EUR", ana.userId,
                           {split(ana.userId, 2000), split(bo.userId, 3000), split(cy.userId, 5000)}))
                  .status,
              201);
    // Bo pays 3001 and carries 1000, which adds 2001 to him, -1000 to Ana and -1001 to Cy. The
    // totals become 7000, -999 and -6001.
    ASSERT_EQ(post(bo, "/expenses",
                   expense("e-2", g, std::nullopt, 3001, "EUR", bo.userId,
                           {split(ana.userId, 1000), split(bo.userId, 1000), split(cy.userId, 1001)}))
                  .status,
              201);
    // Shares that do not add up are refused.
    EXPECT_EQ(post(ana, "/expenses",
                   expense("e-3", g, std::nullopt, 100, "EUR", ana.userId, {split(ana.userId, 99)}))
                  .errorCode(),
              "splitsMustMatch");

    Json detail = get(ana, "/groups/" + g);
    std::map<std::string, std::int64_t> nets;
    for (const auto& m : detail["members"]) {
        // A settled member has an empty balances list rather than a row with zero, so the list has
        // to be tested before its first element is read.
        nets[m["userId"]] = m["balances"].empty() ? 0 : m["balances"][0]["net"].get<std::int64_t>();
    }
    EXPECT_EQ(nets[ana.userId], 7000);
    EXPECT_EQ(nets[bo.userId], -999);
    EXPECT_EQ(nets[cy.userId], -6001);
    // The refused e-3 has left no trace: two expenses count, the total is 10000 + 3001 = 13001,
    // and Ana's share is 2000 + 1000 = 3000.
    EXPECT_EQ(detail["expenseCount"], 2);
    EXPECT_EQ(detail["totalSpentByCurrency"][0]["cents"], 13001);
    EXPECT_EQ(detail["yourShareByCurrency"][0]["cents"], 3000);

    // Largest debtor pays largest creditor first; n - 1 payments at most.
    const Json transfers = detail["transfers"];
    // Stops the test here when the count is wrong, since the lines below index both transfers.
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0]["fromUserId"], cy.userId);
    EXPECT_EQ(transfers[0]["toUserId"], ana.userId);
    EXPECT_EQ(transfers[0]["amountCents"], 6001);
    EXPECT_EQ(transfers[1]["fromUserId"], bo.userId);
    EXPECT_EQ(transfers[1]["amountCents"], 999);
    EXPECT_EQ(get(ana, "/dashboard")["groupBalances"][0]["net"], 7000);

    int n = 0;
    for (const auto& t : transfers) {
        const Json body =
            settlementBody("s-" + std::to_string(++n), g, t["fromUserId"].get<std::string>(),
                           t["toUserId"].get<std::string>(), t["amountCents"].get<std::int64_t>(), "EUR",
                           "2026-03-02T10:00:00.000Z");
        // The debtor posts their own payment. The two transfers come from Cy and Bo, so anyone who
        // is not Cy must be Bo.
        const Session& payer = t["fromUserId"] == cy.userId ? cy : bo;
        ASSERT_EQ(post(payer, "/settlements", body).status, 201);
    }
    // The payments of 6001 and 999 take Ana from 7000 to 0 and bring the two debtors to 0 as well,
    // so no transfer is left to suggest and the balance lists are empty.
    detail = get(bo, "/groups/" + g);
    EXPECT_TRUE(detail["transfers"].empty());
    for (const auto& m : detail["members"]) {
        EXPECT_TRUE(m["balances"].empty()) << m.dump();
    }
    for (const Session* who : {&ana, &bo, &cy}) {
        const Json dashboard = get(*who, "/dashboard");
        EXPECT_TRUE(dashboard["byCurrency"].empty()) << dashboard.dump();
        EXPECT_TRUE(dashboard["groupBalances"].empty());
    }
    // Settling adds entries and removes none: two expenses and two settlements remain in the
    // activity.
    EXPECT_EQ(get(ana, "/groups/" + g)["activity"].size(), 4u);
}

// The client chooses the ids. Posting an id again as the same user answers 200 instead of 201 and
// leaves the stored row as it was, so a repeated request cannot double an entry.
TEST_F(LedgerTest, RepeatedCreationsAnswerSuccessAndCreateNothing) {
    const std::string g = createGroup(ana, "g-1", {bo});
    Json group = Json::object();
    group["id"] = "g-1";
    group["name"] = "Other name";
    group["type"] = "trip";
    group["currency"] = "EUR";
    EXPECT_EQ(post(ana, "/groups", group).status, 200);
    // The second request carried another name, and the stored one still stands: a repeat is not an
    // update.
    EXPECT_EQ(get(ana, "/groups/g-1")["group"]["name"], "Trip");

    // The payer has no share of their own here. The whole 500 is Bo's, which is valid because the
    // shares still add up to the amount.
    const Json body = expense("e-1", g, std::nullopt, 500, "EUR", ana.userId, {split(bo.userId, 500)});
    EXPECT_EQ(post(ana, "/expenses", body).status, 201);
    EXPECT_EQ(post(ana, "/expenses", body).status, 200);
    EXPECT_EQ(get(ana, "/groups/" + g)["expenseCount"], 1);
    EXPECT_EQ(get(ana, "/expenses/e-1")["id"], "e-1");
    // Someone else's id is not a repeat.
    EXPECT_EQ(post(bo, "/expenses", body).status, 409);

    Json comment = Json::object();
    comment["body"] = "Thanks!";
    comment["id"] = "c-1";
    EXPECT_EQ(post(bo, "/expenses/e-1/comments", comment).status, 201);
    EXPECT_EQ(post(bo, "/expenses/e-1/comments", comment).status, 200);
    const Json comments = get(ana, "/expenses/e-1/comments")["comments"];
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0]["authorName"], "Bo");
    // This flag depends on who reads. Bo wrote the comment and Ana is asking, so it is false for
    // her.
    EXPECT_FALSE(comments[0]["mine"].get<bool>());

    Json wallet = Json::object();
    wallet["id"] = "w-1";
    wallet["name"] = "Everyday";
    wallet["kind"] = "personal";
    wallet["currency"] = "EUR";
    wallet["targetAmountCents"] = nullptr;
    wallet["startingAmountCents"] = 5000;
    EXPECT_EQ(post(ana, "/wallets", wallet).status, 201);
    EXPECT_EQ(post(ana, "/wallets", wallet).status, 200);
    const Json detail = get(ana, "/wallets/w-1");
    // The starting amount is booked as an income transaction. Had the repeated request booked it
    // again, there would be two transactions and a balance of 10000 instead of 5000.
    EXPECT_EQ(detail["transactions"].size(), 1u);
    EXPECT_EQ(detail["balanceCents"], 5000);
    EXPECT_EQ(detail["incomeCents"], 5000);
}

// Uses one group expense and one between Ana and Bo. Cy belongs to neither, so the entries, their
// comments and their files are all refused to Cy with 403.
TEST_F(LedgerTest, OnlyMembersAndPartiesSeeEntries) {
    const std::string g = createGroup(ana, "g-1", {bo});
    ASSERT_EQ(post(ana, "/expenses",
                   expense("e-1", g, std::nullopt, 500, "EUR", ana.userId, {split(bo.userId, 500)}))
                  .status,
              201);
    ASSERT_EQ(post(ana, "/expenses",
                   expense("e-2", std::nullopt, bo.userId, 800, "EUR", ana.userId, {split(bo.userId, 800)}))
                  .status,
              201);
    for (const std::string path :
         {"/groups/g-1", "/expenses/e-1", "/expenses/e-2", "/expenses/e-2/comments"}) {
        EXPECT_EQ(client->get("/api/v1" + path, cy.access).status, 403) << path;
        EXPECT_EQ(client->get("/api/v1" + path, bo.access).status, 200) << path;
    }
    // An id that does not exist answers 404, even to the user who gets 403 for the entries that
    // do.
    EXPECT_EQ(client->get("/api/v1/groups/nope", cy.access).status, 404);
    // A receipt attached to an entry is shared with those who see the entry.
    const Reply uploaded =
        client->upload("/api/v1/receipts/upload",
                       {{"file", "\xFF\xD8\xFFreceipt-bytes", "r.jpg", "image/jpeg"}}, ana.access);
    ASSERT_EQ(uploaded.status, 201);
    // Sends the attachment alone. The upload returned a file key, and this patch is what ties the
    // stored file to the expense.
    Json attach = Json::object();
    attach["attachment"] = Json::object();
    attach["attachment"]["fileKey"] = uploaded.data()["fileKey"];
    attach["attachment"]["fileMime"] = "image/jpeg";
    attach["attachment"]["thumbKey"] = nullptr;
    EXPECT_EQ(client->send("PATCH", "/api/v1/expenses/e-1", attach, ana.access).status, 200);
    EXPECT_TRUE(get(bo, "/expenses/e-1")["attachment"]["hasFile"].get<bool>());
    // The file is asked for by the kind and id of its entry and not by its key, so access to it
    // follows access to the entry. In the literal the last hex escape ends at the r, which is not
    // a hex digit; a letter from a to f there would be read as part of the escape.
    EXPECT_EQ(client->get("/api/files/expense/e-1", bo.access).body, "\xFF\xD8\xFFreceipt-bytes");
    EXPECT_EQ(client->get("/api/files/expense/e-1", cy.access).status, 403);
    // Writing is guarded as well as reading: Cy pays and carries the whole amount, yet cannot add
    // an entry to a group without being a member.
    EXPECT_EQ(
        post(cy, "/expenses", expense("e-3", g, std::nullopt, 500, "EUR", cy.userId, {split(cy.userId, 500)}))
            .status,
        403);
    // Bo sees the entry but did not enter it.
    EXPECT_EQ(client->send("DELETE", "/api/v1/expenses/e-1", Json::object(), bo.access).errorCode(),
              "notOwn");
    // Ana entered the expense, so she may delete it. Afterwards it is gone for her too, with 404
    // rather than 403.
    EXPECT_EQ(client->send("DELETE", "/api/v1/expenses/e-1", Json::object(), ana.access).status, 200);
    EXPECT_EQ(client->get("/api/v1/expenses/e-1", ana.access).status, 404);
}

// Ana lends Bo 1000 EUR and borrows 500 USD from him. The two debts must stay apart, and each
// person must see them with the opposite sign.
TEST_F(LedgerTest, BalancesAreKeptPerCurrencyFromEachSide) {
    befriend(ana, bo);
    ASSERT_EQ(post(ana, "/expenses",
                   expense("e-1", std::nullopt, bo.userId, 1000, "EUR", ana.userId,
                           {split(ana.userId, 0), split(bo.userId, 1000)}))
                  .status,
              201);
    // Bo paid: the client names the debtor (Ana herself) as friendId.
    ASSERT_EQ(post(ana, "/expenses",
                   expense("e-2", std::nullopt, ana.userId, 500, "USD", bo.userId,
                           {split(bo.userId, 0), split(ana.userId, 500)}))
                  .status,
              201);
    const Json friends = get(ana, "/friends");
    // Despite its name this list has one element per friend. The currencies are inside it, in the
    // friend's balances.
    ASSERT_EQ(friends["byCurrency"].size(), 1u);
    const Json balances = friends["byCurrency"][0]["balances"];
    ASSERT_EQ(balances.size(), 2u);
    // A positive net means the friend owes the reader. The same 1000 EUR is -1000 when Bo asks.
    EXPECT_EQ(balances[0], Json::parse(R"({"currency":"EUR","net":1000})"));
    EXPECT_EQ(balances[1], Json::parse(R"({"currency":"USD","net":-500})"));
    EXPECT_EQ(get(bo, "/friends")["byCurrency"][0]["balances"][0]["net"], -1000);

    // On the dashboard the list does go by currency, and it shows what is owed to Ana and what she
    // owes as separate positive amounts, with the net as their difference.
    const Json byCurrency = get(ana, "/dashboard")["byCurrency"];
    ASSERT_EQ(byCurrency.size(), 2u);
    EXPECT_EQ(byCurrency[0],
              Json::parse(R"({"currency":"EUR","owedCents":1000,"oweCents":0,"netCents":1000})"));
    EXPECT_EQ(byCurrency[1],
              Json::parse(R"({"currency":"USD","owedCents":0,"oweCents":500,"netCents":-500})"));

    const Json detail = get(bo, "/friends/" + ana.userId);
    std::int64_t sum = 0;
    for (const auto& a : detail["activity"]) {
        // The activity mixes currencies and cents of different currencies must not be added, so
        // the sum takes the EUR entries and skips the USD one.
        if (a["currency"] == "EUR") {
            sum += a["youOwe"].get<std::int64_t>();
        }
    }
    // The field carries the reader's net effect: Bo owes 1000 and the sum is -1000, so a negative
    // value means the reader is the debtor.
    EXPECT_EQ(sum, -1000);
    EXPECT_EQ(get(bo, "/expenses/e-2")["friendId"], ana.userId);
}

// A friend's balance is the one-to-one entries of the two; group debts stay in the group, and the
// dashboard counts each debt once.
TEST_F(LedgerTest, FriendBalanceIsTheOneToOneEntriesAndTheDashboardCountsEachDebtOnce) {
    const std::string g = createGroup(ana, "g-1", {bo, cy});
    // In the group, Bo owes 30.00 of Ana's 90.00 bill and Cy 30.00.
    ASSERT_EQ(post(ana, "/expenses",
                   expense("e-g", g, std::nullopt, 9000, "EUR", ana.userId,
                           {split(ana.userId, 3000), split(bo.userId, 3000), split(cy.userId, 3000)}))
                  .status,
              201);
    // One to one: Bo paid 10.00 that was all Ana's, then Ana paid Bo 4.00 back.
    ASSERT_EQ(post(bo, "/expenses",
                   expense("e-1", std::nullopt, ana.userId, 1000, "EUR", bo.userId,
                           {split(bo.userId, 0), split(ana.userId, 1000)}))
                  .status,
              201);
    Json pay =
        settlementBody("s-1", std::nullopt, ana.userId, bo.userId, 400, "EUR", "2026-03-03T10:00:00.000Z");
    ASSERT_EQ(post(ana, "/settlements", pay).status, 201);

    // Checks the same pair from both sides, where the results must be opposite, and then Ana with
    // Cy, who share a group debt but no one-to-one entry and therefore stand at 0.
    for (const auto& [who, other, expected] :
         {std::tuple{&ana, &bo, -600}, std::tuple{&bo, &ana, 600}, std::tuple{&ana, &cy, 0}}) {
        const Json detail = get(*who, "/friends/" + other->userId);
        std::int64_t sum = 0;
        for (const auto& a : detail["activity"]) {
            EXPECT_NE(a["id"], "e-g") << "a group expense in a friend's activity";
            const std::int64_t amount = a["amountCents"];
            // A settlement gets its sign from who paid it, while an expense already carries a
            // signed effect. For Ana that is -1000 for the expense and +400 for her payment,
            // together -600; for Bo it is 1000 - 400 = 600.
            sum += a["kind"] == "settlement" ? (a["fromYou"].get<bool>() ? amount : -amount)
                                             : a["youOwe"].get<std::int64_t>();
        }
        EXPECT_EQ(sum, expected);
        // A balance of zero is given as an empty list, so an empty list has to compare equal to an
        // expected 0.
        EXPECT_EQ(detail["net"].empty() ? 0 : detail["net"][0]["net"].get<std::int64_t>(), expected);
        for (const auto& f : get(*who, "/friends")["byCurrency"]) {
            if (f["id"] == other->userId) {
                EXPECT_EQ(f["balances"].empty() ? 0 : f["balances"][0]["net"].get<std::int64_t>(), expected);
            }
        }
    }
    // Ana: owed 60.00 in the group, owes Bo 6.00 one to one.
    const Json dashboard = get(ana, "/dashboard");
    EXPECT_EQ(dashboard["byCurrency"][0],
              Json::parse(R"({"currency":"EUR","owedCents":6000,"oweCents":600,"netCents":5400})"));
    EXPECT_EQ(dashboard["groupBalances"][0]["net"], 6000);
    // Bo: owes 30.00 in the group, is owed 6.00 by Ana; nothing is netted across the two.
    EXPECT_EQ(get(bo, "/dashboard")["byCurrency"][0],
              Json::parse(R"({"currency":"EUR","owedCents":600,"oweCents":3000,"netCents":-2400})"));
}

// Compares the key list once for a user without any entries and once with a wallet in use: the set
// of keys must not depend on the data.
TEST_F(LedgerTest, DashboardAlwaysHasItsNineKeys) {
    // The order is part of the check, because the vectors are compared element by element. The
    // names are not in alphabetical order, so the test also needs Json to keep keys in the order
    // they were written.
    const std::vector<std::string> keys = {"byCurrency",   "groupBalances", "friendBalances",
                                           "walletTotals", "walletTrend",   "walletCurrency",
                                           "walletList",   "recent",        "learnedAmounts"};
    const auto keysOf = [](const Json& j) {
        std::vector<std::string> out;
        for (const auto& [key, value] : j.items()) {
            out.push_back(key);
        }
        return out;
    };
    Json empty = get(ana, "/dashboard");
    EXPECT_EQ(keysOf(empty), keys);
    // Without a wallet there is no currency to name, yet the key stays and holds null. The learned
    // amounts are likewise objects and not null.
    EXPECT_TRUE(empty["walletCurrency"].is_null());
    EXPECT_TRUE(empty["learnedAmounts"]["expenses"].is_object());
    EXPECT_TRUE(empty["learnedAmounts"]["wallet"].is_object());

    Json wallet = Json::object();
    wallet["id"] = "w-1";
    wallet["name"] = "Everyday";
    wallet["kind"] = "personal";
    wallet["currency"] = "EUR";
    wallet["targetAmountCents"] = nullptr;
    wallet["startingAmountCents"] = 5000;
    ASSERT_EQ(post(ana, "/wallets", wallet).status, 201);
    Json tx = Json::object();
    tx["id"] = "t-1";
    tx["walletId"] = "w-1";
    tx["direction"] = "expense";
    tx["amountCents"] = 1250;
    tx["currency"] = "EUR";
    tx["category"] = "food";
    tx["occurredAt"] = "2026-03-01T19:00:00.000Z";
    ASSERT_EQ(post(ana, "/wallets/w-1/transactions", tx).status, 201);

    const Json full = get(ana, "/dashboard");
    EXPECT_EQ(keysOf(full), keys);
    EXPECT_EQ(full["walletCurrency"], "EUR");
    // The starting 5000 minus the 1250 expense gives 3750. The wallet list, the last point of the
    // trend and the wallets answer must all arrive at the same figure.
    EXPECT_EQ(full["walletTotals"][0]["cents"], 3750);
    EXPECT_EQ(full["walletList"][0]["balanceCents"], 3750);
    EXPECT_EQ(full["walletTrend"].size(), 30u);
    EXPECT_EQ(full["walletTrend"].back()["value"], 3750);
    // The starting amount shows up as an entry of its own next to the expense, which makes two.
    EXPECT_EQ(full["recent"].size(), 2u);
    EXPECT_EQ(full["learnedAmounts"]["wallet"]["EUR"].size(), 2u);
    EXPECT_EQ(get(ana, "/wallets")[0]["balances"][0]["cents"], 3750);
}

// Covers two kinds of invitation, one that adds a new member and one that hands a placeholder's
// place and debts to a real account, and then the access rights within a shared wallet.
TEST_F(LedgerTest, InvitationsJoinGroupsAndTakeOverPlaceholders) {
    const std::string g = createGroup(ana, "g-1", {});
    // A member given by name alone has no account. The server makes a placeholder user with an id
    // of its own, which can carry shares like any other.
    Json dee = Json::object();
    dee["name"] = "Dee";
    ASSERT_EQ(post(ana, "/groups/g-1/members", dee).status, 201);
    // The owner is listed first and the new placeholder second. The check after the takeover
    // relies on the same position.
    const Json members = get(ana, "/groups/g-1")["members"];
    ASSERT_EQ(members.size(), 2u);
    EXPECT_TRUE(members[1]["isPlaceholder"].get<bool>());
    const std::string deeId = members[1]["userId"];
    ASSERT_EQ(
        post(ana, "/expenses", expense("e-1", g, std::nullopt, 500, "EUR", ana.userId, {split(deeId, 500)}))
            .status,
        201);

    // Creates an invitation as Ana and returns the body that accepts it, holding the token from
    // the answer. The key says which of the four targets is set.
    const auto invite = [&](const char* key, const std::string& id) {
        Json body = Json::object();
        for (const char* k : {"groupId", "walletId", "placeholderUserId", "email"}) {
            // The names are compared as strings, since comparing two character pointers would
            // compare addresses. The targets that were not chosen are sent as explicit nulls.
            body[k] = std::string(k) == key ? Json(id) : Json(nullptr);
        }
        body["locale"] = "en";
        const Reply reply = post(ana, "/invites", body);
        EXPECT_EQ(reply.status, 201) << reply.body;
        Json accept = Json::object();
        accept["token"] = reply.data()["token"];
        return accept;
    };
    // The argument is evaluated before the call, so Ana creates the invitation first and Cy then
    // accepts it.
    EXPECT_EQ(post(cy, "/invites/accept", invite("groupId", g)).status, 200);
    EXPECT_EQ(get(cy, "/groups/g-1")["members"].size(), 3u);
    // Bo takes over the placeholder and with it the share Dee owed.
    EXPECT_EQ(post(bo, "/invites/accept", invite("placeholderUserId", deeId)).status, 200);
    // Bo now stands where the placeholder stood, at index 1, and the 500 booked on the
    // placeholder's id is his debt.
    const Json detail = get(bo, "/groups/g-1");
    EXPECT_EQ(detail["members"][1]["userId"], bo.userId);
    EXPECT_EQ(detail["members"][1]["balances"][0]["net"], -500);
    EXPECT_EQ(get(bo, "/dashboard")["byCurrency"][0]["oweCents"], 500);
    // The placeholder's id is gone after the takeover, so looking it up as a friend gives 404.
    EXPECT_EQ(client->get("/api/v1/friends/" + deeId, ana.access).status, 404);

    Json wallet = Json::object();
    wallet["id"] = "w-1";
    wallet["name"] = "Shared";
    wallet["kind"] = "savings_group";
    wallet["currency"] = "EUR";
    wallet["targetAmountCents"] = 100000;
    wallet["startingAmountCents"] = nullptr;
    ASSERT_EQ(post(ana, "/wallets", wallet).status, 201);
    Json member = Json::object();
    member["memberUserId"] = bo.userId;
    // With this scope a member sees their own transactions in the shared wallet but not those of
    // the others.
    member["viewScope"] = "mine";
    ASSERT_EQ(post(ana, "/wallets/w-1/members", member).status, 200);
    // One income from Ana and one from Bo, so the counts below differ by exactly the entry hidden
    // from Bo: she sees two, he sees one. Asking for t-1 by its id is refused to him as well.
    for (const auto& [who, id] : {std::pair{&ana, "t-1"}, std::pair{&bo, "t-2"}}) {
        Json tx = Json::object();
        tx["id"] = id;
        tx["walletId"] = "w-1";
        tx["direction"] = "income";
        tx["amountCents"] = 1000;
        tx["currency"] = "EUR";
        tx["category"] = "general";
        tx["occurredAt"] = "2026-03-01T19:00:00.000Z";
        ASSERT_EQ(post(*who, "/wallets/w-1/transactions", tx).status, 201);
    }
    EXPECT_EQ(get(ana, "/wallets/w-1")["transactions"].size(), 2u);
    EXPECT_EQ(get(bo, "/wallets/w-1")["transactions"].size(), 1u);
    EXPECT_EQ(client->get("/api/v1/wallet-transactions/t-1", bo.access).status, 403);
    // A member cannot widen their own view by patching the wallet.
    Json widen = Json::object();
    widen["viewScope"] = "all";
    EXPECT_EQ(client->send("PATCH", "/api/v1/wallets/w-1", widen, bo.access).status, 403);
    // The owner cannot be taken out of the wallet by a member, and the answer names that reason in
    // its error code.
    EXPECT_EQ(client->send("DELETE", "/api/v1/wallets/w-1/members/" + ana.userId, Json::object(), bo.access)
                  .errorCode(),
              "ownerRemove");
    // A member may remove themselves. The wallet still exists afterwards, so Bo's next request
    // gets 403 and not 404.
    EXPECT_EQ(
        client->send("DELETE", "/api/v1/wallets/w-1/members/" + bo.userId, Json::object(), bo.access).status,
        200);
    EXPECT_EQ(client->get("/api/v1/wallets/w-1", bo.access).status, 403);
}

// Reads one event stream on its own thread.

TEST_F(LedgerTest, ChangesReachTheOtherMembersStream) {
    const std::string g = createGroup(ana, "g-1", {bo});
    StreamReader bos(server.port(), bo.access);
    // Waits for the stream's greeting before anything is posted. Without it the expense could be
    // created before the server has Bo's stream registered, and the event would be missed.
    ASSERT_TRUE(contains(bos.waitFor(": connected"), ": connected"));
    ASSERT_EQ(post(ana, "/expenses",
                   expense("e-1", g, std::nullopt, 500, "EUR", ana.userId, {split(bo.userId, 500)}))
                  .status,
              201);
    // The event is matched as raw text, so the order of its fields and the absence of spaces
    // count. It names the kind of change and the ids and carries no amounts; the actor is Ana, who
    // made the change.
    EXPECT_TRUE(contains(bos.waitFor(R"({"type":"expense.created","groupId":"g-1","actorId":")" + ana.userId +
                                     R"(","entityKind":"expense","entityId":"e-1"})"),
                         R"({"type":"expense.created","groupId":"g-1","actorId":")" + ana.userId +
                             R"(","entityKind":"expense","entityId":"e-1"})"));
    Json comment = Json::object();
    comment["body"] = "Paid in cash";
    comment["id"] = "c-1";
    ASSERT_EQ(post(ana, "/expenses/e-1/comments", comment).status, 201);
    EXPECT_TRUE(contains(bos.waitFor(R"("type":"comment.created")"), R"("type":"comment.created")"));
}

// An open stream must not outlive the session it was opened with. The expense is posted after the
// logout, so there is an event that Bo would have received had the stream still been served.
TEST_F(LedgerTest, SignedOutStreamGetsNoMoreEvents) {
    const std::string g = createGroup(ana, "g-1", {bo});
    StreamReader bos(server.port(), bo.access);
    ASSERT_TRUE(contains(bos.waitFor(": connected"), ": connected"));
    Json logout = Json::object();
    // No refresh token is sent, so the access token on the request is what identifies the session
    // to close.
    logout["refreshToken"] = nullptr;
    ASSERT_EQ(client->send("POST", "/api/v1/auth/logout", logout, bo.access).status, 200);

    ASSERT_EQ(post(ana, "/expenses",
                   expense("e-1", g, std::nullopt, 500, "EUR", ana.userId, {split(bo.userId, 500)}))
                  .status,
              201);
    // Waits for the end of the stream before looking for the event, so the text searched on the
    // next line is complete.
    EXPECT_TRUE(bos.waitEnded(std::chrono::seconds(5)));
    EXPECT_EQ(bos.waitFor("expense.created", {}).find("expense.created"), std::string::npos);
}

}  // namespace

// Tells apart a note that is left out, one that is set and one that is null, which a patch has to
// treat in three different ways.
TEST_F(LedgerTest, ExpenseNoteIsAPatchOnUpdate) {
    const std::string g = createGroup(ana, "g-1", {bo});
    Json created = expense("e-1", g, std::nullopt, 1000, "EUR", ana.userId,
                           {split(ana.userId, 500), split(bo.userId, 500)});
    created["note"] = "table 4";
    ASSERT_EQ(post(ana, "/expenses", created).status, 201);

    // The fields sent with each patch. The amount, payer and splits are left out, and the update
    // is accepted without them.
    Json edit = Json::object();
    edit["description"] = "Dinner out";
    edit["category"] = "food";
    edit["occurredAt"] = "2026-03-01T19:00:00.000Z";
    struct Step {
        std::optional<Json> note;  // nullopt: the key is left out
        Json expected;
    };
    // The steps run against the same expense, so their order matters: the first expects the note
    // from the creation, which still has to be there when it is left out.
    const std::vector<Step> steps = {
        {std::nullopt, "table 4"},  // left out: unchanged
        {Json("table 5"), "table 5"},
        {Json(nullptr), nullptr},  // null: cleared
    };
    for (const auto& step : steps) {
        Json body = edit;
        if (step.note) {
            body["note"] = *step.note;
        }
        ASSERT_EQ(client->send("PATCH", "/api/v1/expenses/e-1", body, ana.access).status, 200);
        const Json detail = get(ana, "/expenses/e-1");
        // A cleared note may be missing from the answer or be present as null. Both are read as
        // null here, so either form passes.
        EXPECT_EQ(detail.contains("note") ? detail["note"] : Json(nullptr), step.expected) << body.dump();
    }
}

// The balances kept beside the entries must equal the entries summed, whatever changed them.
TEST_F(LedgerTest, KeptGroupBalancesEqualTheEntriesSummedAfterEveryKindOfChange) {
    const std::string g = createGroup(ana, "g-1", {bo});
    Json dee = Json::object();
    dee["name"] = "Dee";
    ASSERT_EQ(post(ana, "/groups/g-1/members", dee).status, 201);
    std::string deeId;
    const Json members = get(ana, "/groups/g-1")["members"];
    for (const auto& m : members) {
        if (m["isPlaceholder"].get<bool>()) {
            deeId = m["userId"].get<std::string>();
        }
    }
    ASSERT_FALSE(deeId.empty());
    Json byMail = Json::object();
    // Written with capitals on purpose: the share below uses the lower-case form, and both must
    // lead to the same member. This member has no account and is known by mail alone.
    byMail["email"] = "Eve@Example.test";
    ASSERT_EQ(post(ana, "/groups/g-1/members", byMail).status, 201);

    // The file the running server writes to. The test reads it directly to compare the stored
    // balances with the entries behind them.
    const std::string dbPath = (server.dataDir() + "/tobrix-server.sqlite").toStdString();
    // Opens the file anew on each call and so sees what the server has written up to that moment.
    // The columns are joined into one text per row, which makes the two lists easy to compare and
    // to print on failure.
    const auto kept = [&] {
        server::Store store(dbPath);
        std::vector<std::string> rows;
        for (const auto& r : store.query("SELECT ref || ' ' || currency || ' ' || net FROM group_nets"
                                         " WHERE group_id = 'g-1' ORDER BY 1")) {
            rows.push_back(std::get<std::string>(r[0]));
        }
        return rows;
    };
    // Works out the same balances from the entries alone. A payer gets plus the amount, each share
    // counts as minus, the sender of a settlement gets plus and the receiver minus. A share
    // without a user id goes under the lower-case mail with a prefix. Someone whose entries cancel
    // out would still be listed with 0.
    const auto summed = [&] {
        server::Store store(dbPath);
        std::vector<std::string> rows;
        for (const auto& r : store.query(
                 "SELECT ref || ' ' || currency || ' ' || SUM(delta) FROM ("
                 " SELECT paid_by_id AS ref, currency, amount_cents AS delta FROM expenses WHERE group_id = "
                 "'g-1'"
                 " UNION ALL SELECT COALESCE(user_id, 'e:' || lower(invite_email)), currency, -amount_cents"
                 " FROM expense_splits WHERE group_id = 'g-1' AND (user_id IS NOT NULL OR invite_email IS "
                 "NOT NULL)"
                 " UNION ALL SELECT from_user_id, currency, amount_cents FROM settlements WHERE group_id = "
                 "'g-1'"
                 " UNION ALL SELECT to_user_id, currency, -amount_cents FROM settlements WHERE group_id = "
                 "'g-1')"
                 " GROUP BY ref, currency ORDER BY 1")) {
            rows.push_back(std::get<std::string>(r[0]));
        }
        return rows;
    };
    const auto patch = [&](const std::string& path, const Json& body) {
        const Reply reply = client->send("PATCH", "/api/v1" + path, body, ana.access);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    };
    // Takes the acting user as a parameter because an entry has to be deleted by the one who
    // entered it; others are refused.
    const auto remove = [&](const Session& who, const std::string& path) {
        EXPECT_EQ(client->send("DELETE", "/api/v1" + path, Json::object(), who.access).status, 200) << path;
    };
    // Turns an ordinary share into one addressed by mail, with the user id set to null. It stands
    // for the member who was added without an account.
    Json mailSplit = split("", 700);
    mailSplit["userId"] = nullptr;
    mailSplit["inviteEmail"] = "eve@example.test";
    Json settlement =
        settlementBody("s-1", g, bo.userId, ana.userId, 1500, "EUR", "2026-03-02T10:00:00.000Z");
    // Changes the amount, currency, payer and shares of e-1 at once. The kept balances must lose
    // the whole old effect in EUR and gain the new one in USD: Bo 4000 - 1000 = 3000, Ana -1000
    // and the placeholder -2000.
    const Json repriced = expense("e-1", g, std::nullopt, 4000, "USD", bo.userId,
                                  {split(ana.userId, 1000), split(bo.userId, 1000), split(deeId, 2000)});
    Json smaller = settlement;
    smaller["amountCents"] = 900;

    // The order matters, since later steps edit or delete what earlier ones created. A failed
    // ASSERT inside a step returns from that step's lambda and not from the test, so the
    // comparison after it still runs.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"uneven expense",
         [&] {
             // Ana gets 3000 - 1000 = 2000, Bo -1300 and the member known by mail -700, which adds
             // up to zero.
             ASSERT_EQ(post(ana, "/expenses",
                            expense("e-1", g, std::nullopt, 3000, "EUR", ana.userId,
                                    {split(ana.userId, 1000), split(bo.userId, 1300), mailSplit}))
                           .status,
                       201);
         }},
        {"second currency",
         [&] {
             ASSERT_EQ(post(bo, "/expenses",
                            expense("e-2", g, std::nullopt, 1000, "USD", bo.userId,
                                    {split(ana.userId, 500), split(deeId, 500)}))
                           .status,
                       201);
         }},
        {"settlement", [&] { ASSERT_EQ(post(bo, "/settlements", settlement).status, 201); }},
        {"expense repriced, new payer and currency", [&] { patch("/expenses/e-1", repriced); }},
        {"settlement amount changed", [&] { patch("/settlements/s-1", smaller); }},
        {"placeholder taken over",
         [&] {
             // Cy takes over the placeholder, so the kept rows under the placeholder's id have to
             // move to Cy's along with the shares.
             Json body = Json::object();
             for (const char* k : {"groupId", "walletId", "placeholderUserId", "email"}) {
                 body[k] = std::string(k) == "placeholderUserId" ? Json(deeId) : Json(nullptr);
             }
             body["locale"] = "en";
             const Reply reply = post(ana, "/invites", body);
             ASSERT_EQ(reply.status, 201) << reply.body;
             Json accept = Json::object();
             accept["token"] = reply.data()["token"];
             ASSERT_EQ(post(cy, "/invites/accept", accept).status, 200);
         }},
        {"expense deleted", [&] { remove(bo, "/expenses/e-2"); }},
        {"settlement deleted", [&] { remove(bo, "/settlements/s-1"); }},
        {"last expense deleted", [&] { remove(ana, "/expenses/e-1"); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        EXPECT_EQ(kept(), summed()) << "after " << name;
    }
    // With the last entry gone the rows themselves must be gone, not left behind with a net of 0.
    EXPECT_TRUE(kept().empty());
}

// The kept wallet sums equal the transactions summed, and the dashboard's balances and month of
// end-of-day balances read from them equal the same summed straight from the rows, after every kind
// of change.
TEST_F(LedgerTest, WalletSumsFollowEveryKindOfChange) {
    Json wallet = Json::object();
    wallet["id"] = "w-1";
    wallet["name"] = "Everyday";
    wallet["kind"] = "personal";
    wallet["currency"] = "EUR";
    wallet["targetAmountCents"] = nullptr;
    wallet["startingAmountCents"] = 5000;
    ASSERT_EQ(post(ana, "/wallets", wallet).status, 201);
    // The labels of the 30 days are taken from the server before any change, so the entries below
    // can be placed on chosen days of the trend whatever today's date is.
    const Json days = get(ana, "/dashboard")["walletTrend"];
    ASSERT_EQ(days.size(), 30u);
    // Gives the date of a point in the trend, with 0 the oldest and 29 the newest. A time is
    // appended to it to make a timestamp.
    const auto day = [&](std::size_t i) { return days[i]["label"].get<std::string>(); };

    const std::string dbPath = (server.dataDir() + "/tobrix-server.sqlite").toStdString();
    // Runs a query on the server's file and returns the first column of each row as text. Integers
    // are converted, and a value that is neither text nor integer becomes the word null.
    const auto rowsOf = [&](const std::string& sql, const std::vector<server::SqlValue>& params = {}) {
        server::Store store(dbPath);
        std::vector<std::string> out;
        for (const auto& r : store.query(sql, params)) {
            out.push_back(std::holds_alternative<std::string>(r[0]) ? std::get<std::string>(r[0])
                          : std::holds_alternative<std::int64_t>(r[0])
                              ? std::to_string(std::get<std::int64_t>(r[0]))
                              : std::string("null"));
        }
        return out;
    };
    // Income counts as plus and any other direction as minus. The amounts are stored without a
    // sign, so the queries that sum them all need this.
    const std::string kSigned = "CASE direction WHEN 'income' THEN amount_cents ELSE -amount_cents END";
    // The number of entries is compared along with the sum, so a change that gets the cents right
    // but miscounts the entries is caught too.
    const auto kept = [&] {
        return rowsOf(
            "SELECT wallet_id || ' ' || currency || ' ' || user_id || ' ' || cents || ' ' || entries FROM "
            "wallet_sums ORDER BY 1");
    };
    // Archived transactions are left out, so archiving one must lower both the kept sum and the
    // kept count, and restoring it must bring them back.
    const auto summed = [&] {
        return rowsOf("SELECT wallet_id || ' ' || currency || ' ' || user_id || ' ' || SUM(" + kSigned +
                      ") || ' ' || COUNT(*) FROM wallet_transactions WHERE archived = 0"
                      " GROUP BY wallet_id, currency, user_id ORDER BY 1");
    };
    // The end-of-day balance in euros as the rows say it, the way the dashboard once read it.
    const auto balanceOn = [&](const std::string& label) {
        // Compares the first ten characters of the time, the date, so an entry counts for the
        // whole of its day and entries stored as a bare date work too. When nothing matches,
        // COALESCE gives 0 instead of null.
        const auto rows = rowsOf("SELECT COALESCE(SUM(" + kSigned +
                                     "), 0) FROM wallet_transactions WHERE wallet_id = 'w-1' AND archived = 0"
                                     " AND currency = 'EUR' AND substr(occurred_at, 1, 10) <= ?",
                                 {label});
        return std::stoll(rows.at(0));
    };
    // Builds a complete transaction body, used both for creating one and for a patch that replaces
    // all of its fields.
    const auto tx = [&](const std::string& id, const std::string& direction, std::int64_t cents,
                        const std::string& currency, const std::string& at) {
        Json body = Json::object();
        body["id"] = id;
        body["walletId"] = "w-1";
        body["direction"] = direction;
        body["amountCents"] = cents;
        body["currency"] = currency;
        body["category"] = "food";
        body["occurredAt"] = at;
        return body;
    };
    const auto patch = [&](const std::string& path, const Json& body) {
        const Reply reply = client->send("PATCH", "/api/v1" + path, body, ana.access);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    };
    const auto archived = [&](bool on) {
        Json body = Json::object();
        body["archived"] = on;
        return body;
    };

    // The entries are placed before, inside and on the edge of the 30 days, because the trend
    // needs both the balance carried into its first day and the changes within it.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"long ago",
         [&] {
             // Lies long before the first day shown, so it lowers all 30 points by 1250.
             ASSERT_EQ(post(ana, "/wallets/w-1/transactions", tx("t-1", "expense", 1250, "EUR", "2025-01-05"))
                           .status,
                       201);
         }},
        {"within the month",
         [&] {
             // Falls on day 10, one of the days checked below: day 0 must not include this income,
             // while days 10 and 29 must.
             ASSERT_EQ(post(ana, "/wallets/w-1/transactions",
                            tx("t-2", "income", 800, "EUR", day(10) + "T12:00:00.000Z"))
                           .status,
                       201);
         }},
        {"first day of the month",
         [&] {
             // Booked at midnight on the first day, the boundary between the balance carried in
             // and the changes of the month. It must count once, and already on day 0.
             ASSERT_EQ(post(ana, "/wallets/w-1/transactions",
                            tx("t-3", "expense", 90, "EUR", day(0) + "T00:00:00.000Z"))
                           .status,
                       201);
         }},
        {"other currency",
         [&] {
             // Opens a separate USD sum. The EUR balance and trend must not move.
             ASSERT_EQ(
                 post(ana, "/wallets/w-1/transactions", tx("t-4", "income", 300, "USD", "2025-02-01")).status,
                 201);
         }},
        {"archived", [&] { patch("/wallet-transactions/t-1", archived(true)); }},
        {"restored", [&] { patch("/wallet-transactions/t-1", archived(false)); }},
        {"edited into another currency and direction",
         [&] {
             // Turns an income of 300 USD into an expense of 700 EUR. The USD row must disappear,
             // as it has no entries left, and the EUR sum must fall by 700.
             patch("/wallet-transactions/t-4", tx("t-4", "expense", 700, "EUR", day(20) + "T08:00:00.000Z"));
         }},
        {"moved before the month",
         [&] { patch("/wallet-transactions/t-2", tx("t-2", "income", 800, "EUR", "2025-06-01")); }},
        {"more than a page of recent entries",
         [&] {
             // The recent list stops at 20 entries, so 24 more make it overflow. They fall on days
             // 0 to 23 and take 10 to 33 cents each, 516 in all.
             for (int i = 0; i < 24; ++i) {
                 ASSERT_EQ(post(ana, "/wallets/w-1/transactions",
                                tx("t-more-" + std::to_string(i), "expense", 10 + i, "EUR",
                                   day(static_cast<std::size_t>(i) % 30) + "T09:00:00.000Z"))
                               .status,
                           201);
             }
         }},
        {"first-day expense archived", [&] { patch("/wallet-transactions/t-3", archived(true)); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        EXPECT_EQ(kept(), summed()) << "after " << name;
        const Json board = get(ana, "/dashboard");
        // The far-off date serves as no limit at all and gives the full EUR balance. After the
        // first four steps that is 5000 - 1250 + 800 - 90 = 4460, with the 300 USD left out; at
        // the end of the list it is 3334.
        EXPECT_EQ(board["walletList"][0]["balanceCents"].get<std::int64_t>(), balanceOn("9999-12-31"))
            << "after " << name;
        ASSERT_EQ(board["walletTrend"].size(), 30u);
        // Samples the first day, the day the income was first booked on, and the last day, rather
        // than all 30.
        for (const std::size_t i : {std::size_t{0}, std::size_t{10}, std::size_t{29}}) {
            EXPECT_EQ(board["walletTrend"][i]["value"].get<std::int64_t>(), balanceOn(day(i)))
                << "after " << name << ", day " << i;
        }
        std::vector<std::string> recent;
        for (const auto& entry : board["recent"]) {
            recent.push_back(entry["id"].get<std::string>());
        }
        // Entries with the same time are ordered by id, newest first, so the order is fully
        // determined and the two lists can be compared element by element. Ana is the only user
        // with transactions here, so the query needs no user filter.
        EXPECT_EQ(recent, rowsOf("SELECT id FROM wallet_transactions WHERE archived = 0"
                                 " ORDER BY occurred_at DESC, id DESC LIMIT 20"))
            << "after " << name;
    }
    // Two empty lists would also compare equal, so this makes sure the comparisons above had rows
    // to work on.
    EXPECT_FALSE(kept().empty());
}

// The currency of the latest entry between a user and each friend, as the friends list gives it,
// and the dashboard's latest entries equal the same read straight from the rows, after every kind
// of change.
TEST_F(LedgerTest, LatestEntriesOfFriendsAndDashboardFollowEveryKindOfChange) {
    const std::string g = createGroup(ana, "g-1", {bo, cy});
    Json dee = Json::object();
    dee["name"] = "Dee";
    ASSERT_EQ(post(ana, "/groups/g-1/members", dee).status, 201);
    std::string deeId;
    const Json members = get(ana, "/groups/g-1")["members"];
    for (const auto& m : members) {
        if (m["isPlaceholder"].get<bool>()) {
            deeId = m["userId"].get<std::string>();
        }
    }
    ASSERT_FALSE(deeId.empty());

    const std::string dbPath = (server.dataDir() + "/tobrix-server.sqlite").toStdString();
    // The latest entry of two people as the rows say it, the way the list was once read.
    const auto fromRows = [&](const std::string& me, const std::string& other) {
        // Finds the newest entry that links the two: an expense one paid and the other has a share
        // in, in either direction, or a settlement between them. Group entries count here, unlike
        // in the friends' balances. The numbered parameters let each id be bound once and used
        // several times; a dash stands for no entry.
        server::Store store(dbPath);
        const auto rows = store.query(
            "SELECT currency FROM ("
            " SELECT e.currency, e.occurred_at FROM expenses e JOIN expense_splits s ON s.expense_id = e.id"
            "  WHERE (e.paid_by_id = ?1 AND s.user_id = ?2) OR (e.paid_by_id = ?2 AND s.user_id = ?1)"
            " UNION ALL SELECT currency, occurred_at FROM settlements"
            "  WHERE (from_user_id = ?1 AND to_user_id = ?2) OR (from_user_id = ?2 AND to_user_id = ?1))"
            " ORDER BY occurred_at DESC LIMIT 1",
            {me, other});
        return rows.empty() ? std::string("-") : std::get<std::string>(rows[0][0]);
    };
    // One line per friend with the currency the server gives. The server leaves the key out when
    // there is no entry, and the dash matches the one used for the rows.
    const auto listed = [&](const Session& who) {
        std::vector<std::string> out;
        const Json friends = get(who, "/friends")["byCurrency"];
        for (const auto& f : friends) {
            out.push_back(f["id"].get<std::string>() + " " + f.value("lastCurrency", std::string("-")));
        }
        return out;
    };
    // Takes the friends and their order from the server's own list and replaces just the currency,
    // so a difference between the two lists can come from the currency alone.
    const auto expected = [&](const Session& who) {
        std::vector<std::string> out;
        const Json friends = get(who, "/friends")["byCurrency"];
        for (const auto& f : friends) {
            const std::string id = f["id"];
            out.push_back(id + " " + fromRows(who.userId, id));
        }
        return out;
    };
    // The dashboard's latest entries, and the same read from the rows the way it once was.
    const auto recent = [&](const Session& who) {
        std::vector<std::string> out;
        const Json rows = get(who, "/dashboard")["recent"];
        for (const auto& r : rows) {
            out.push_back(r["kind"].get<std::string>() + " " + r["id"].get<std::string>());
        }
        return out;
    };
    // The newest 20 expenses are taken first, then merged with the settlements and cut to 20
    // again. An expense counts when the user paid it or has a share in it, and the IN test keeps
    // one with both from appearing twice.
    const auto recentFromRows = [&](const Session& who) {
        server::Store store(dbPath);
        std::vector<std::string> out;
        for (const auto& r : store.query(
                 "SELECT kind || ' ' || id FROM ("
                 " SELECT * FROM (SELECT 'expense' AS kind, e.id AS id, e.occurred_at AS at FROM expenses e"
                 "  WHERE e.paid_by_id = ?1 OR e.id IN (SELECT expense_id FROM expense_splits WHERE user_id "
                 "= ?1)"
                 "  ORDER BY e.occurred_at DESC, e.id DESC LIMIT 20)"
                 " UNION ALL SELECT 'settlement', s.id, s.occurred_at FROM settlements s"
                 "  WHERE s.from_user_id = ?1 OR s.to_user_id = ?1)"
                 " ORDER BY at DESC, id DESC LIMIT 20",
                 {who.userId})) {
            out.push_back(std::get<std::string>(r[0]));
        }
        return out;
    };
    // Works on a copy, so the same body can be posted at one time and patched to another.
    const auto at = [](const Json& body, const std::string& when) {
        Json out = body;
        out["occurredAt"] = when;
        return out;
    };
    const auto patch = [&](const Session& who, const std::string& path, const Json& body) {
        const Reply reply = client->send("PATCH", "/api/v1" + path, body, who.access);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    };
    const auto remove = [&](const Session& who, const std::string& path) {
        EXPECT_EQ(client->send("DELETE", "/api/v1" + path, Json::object(), who.access).status, 200) << path;
    };
    Json settlement =
        settlementBody("s-1", std::nullopt, cy.userId, ana.userId, 700, "JPY", "2026-03-03T10:00:00.000Z");
    const Json oneToOne = expense("e-1", std::nullopt, bo.userId, 1000, "EUR", ana.userId,
                                  {split(ana.userId, 0), split(bo.userId, 1000)});
    const Json inGroup = expense("e-2", g, std::nullopt, 900, "USD", bo.userId,
                                 {split(ana.userId, 300), split(bo.userId, 300), split(deeId, 300)});
    // Moves e-2 from 2 March to 9 March and makes Ana the payer in place of Bo. The shares stay,
    // but the pairs change: Bo and the placeholder are no longer linked by it, while Ana and the
    // placeholder are.
    Json later = at(inGroup, "2026-03-09T10:00:00.000Z");
    later["currency"] = "CHF";
    later["paidById"] = ana.userId;
    // Places the settlement on 10 March, after all the expenses, which makes it the latest entry
    // between Ana and Cy.
    Json settlementLater = at(settlement, "2026-03-10T10:00:00.000Z");
    settlementLater["currency"] = "GBP";

    // Between Ana and Bo the latest currency goes EUR, USD, CHF, and back to EUR when e-2 is
    // deleted. For Ana and Cy it is JPY, then GBP; deleting the settlement uncovers SEK from e-3,
    // which came to Cy with the placeholder.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"one-to-one expense",
         [&] { ASSERT_EQ(post(ana, "/expenses", at(oneToOne, "2026-03-01T10:00:00.000Z")).status, 201); }},
        {"group expense another paid",
         [&] { ASSERT_EQ(post(bo, "/expenses", at(inGroup, "2026-03-02T10:00:00.000Z")).status, 201); }},
        {"settlement", [&] { ASSERT_EQ(post(cy, "/settlements", settlement).status, 201); }},
        {"placeholder paid",
         [&] {
             // The payer is a placeholder, who cannot sign in, so Ana enters the expense. That
             // makes it hers to delete later.
             ASSERT_EQ(post(ana, "/expenses",
                            at(expense("e-3", g, std::nullopt, 800, "SEK", deeId,
                                       {split(ana.userId, 400), split(deeId, 400)}),
                               "2026-03-04T10:00:00.000Z"))
                           .status,
                       201);
         }},
        {"expense moved later, new payer and currency", [&] { patch(bo, "/expenses/e-2", later); }},
        {"settlement moved later, new currency", [&] { patch(cy, "/settlements/s-1", settlementLater); }},
        {"placeholder taken over",
         [&] {
             // After this the placeholder's expenses belong to Cy. Cy may now have several entries
             // with the same person, and the latest of them must be picked afresh.
             Json body = Json::object();
             for (const char* k : {"groupId", "walletId", "placeholderUserId", "email"}) {
                 body[k] = std::string(k) == "placeholderUserId" ? Json(deeId) : Json(nullptr);
             }
             body["locale"] = "en";
             const Reply reply = post(ana, "/invites", body);
             ASSERT_EQ(reply.status, 201) << reply.body;
             Json accept = Json::object();
             accept["token"] = reply.data()["token"];
             ASSERT_EQ(post(cy, "/invites/accept", accept).status, 200);
         }},
        {"latest expense deleted", [&] { remove(bo, "/expenses/e-2"); }},
        {"settlement deleted", [&] { remove(cy, "/settlements/s-1"); }},
        {"every expense deleted",
         [&] {
             remove(ana, "/expenses/e-1");
             remove(ana, "/expenses/e-3");
         }},
    };
    // Checks all three users after each step, as a change made by one also shows for the others.
    for (const auto& [name, step] : steps) {
        step();
        for (const Session* who : {&ana, &bo, &cy}) {
            EXPECT_EQ(listed(*who), expected(*who)) << "after " << name << " for " << who->email;
            EXPECT_EQ(recent(*who), recentFromRows(*who)) << "after " << name << " for " << who->email;
        }
    }
    // Nothing left between anyone.
    for (const auto& row : listed(ana)) {
        // The friendships remain when the entries are gone, so rows are still listed, each ending
        // in the dash for no currency.
        EXPECT_TRUE(row.ends_with(" -")) << row;
    }
}

// The friends answer, written straight to text, holds every friend as the entries say and is the
// exact text a JSON writer makes of it: names to escape, an image, an archived friend, balances in
// several currencies (one back to zero, two of the same size) and the primary currency's net.
TEST_F(LedgerTest, FriendsAnswerHoldsEveryFriendAsItsEntriesSay) {
    createGroup(ana, "g-1", {bo});
    befriend(ana, cy);
    Json name = Json::object();
    // Holds quotes, a backslash and letters outside ASCII, which an answer put together as text
    // has to write exactly as the JSON writer does.
    name["name"] = "Zoë \"Z\" \\ زينب";
    ASSERT_EQ(post(ana, "/friends", name).status, 201);
    // The first code is the primary currency. Bo's single net figure is therefore his USD balance
    // of -500 and not the 1000 EUR.
    Json codes = Json::object();
    codes["codes"] = Json::array({"USD", "EUR"});
    ASSERT_EQ(client->send("PATCH", "/api/v1/settings/currencies", codes, ana.access).status, 200);
    // Archiving does not take Cy out of the answer: the row stays in both lists, and the one with
    // the balances carries the flag.
    Json archive = Json::object();
    archive["archived"] = true;
    ASSERT_EQ(client->send("PATCH", "/api/v1/friends/" + cy.userId, archive, ana.access).status, 200);
    {
        // Sets the image straight in the database file. The braces close this second connection
        // before the test goes on.
        server::Store store((server.dataDir() + "/tobrix-server.sqlite").toStdString());
        store.exec("UPDATE users SET image = 'https://img.example.test/bo.png' WHERE id = ?", {bo.userId});
    }
    // Enters an expense between Ana and Bo as Ana, whoever paid. The amount is the sum of the two
    // shares, so it cannot fail the check on splits, and the day decides which entry is the
    // latest.
    const auto oneToOne = [&](const std::string& id, const std::string& currency, const Session& payer,
                              std::int64_t anaShare, std::int64_t boShare, const std::string& day) {
        Json body = expense(id, std::nullopt, bo.userId, anaShare + boShare, currency, payer.userId,
                            {split(ana.userId, anaShare), split(bo.userId, boShare)});
        body["occurredAt"] = "2026-03-" + day + "T10:00:00.000Z";
        ASSERT_EQ(post(ana, "/expenses", body).status, 201) << id;
    };
    // The payer carries nothing in these five, so the other's share is the debt. Ana's net with Bo
    // becomes 1000 EUR, -500 USD and 1000 GBP, while the two JPY entries give 300 - 300 = 0 and
    // drop out of the balances.
    oneToOne("e-eur", "EUR", ana, 0, 1000, "01");
    oneToOne("e-usd", "USD", bo, 500, 0, "02");
    oneToOne("e-gbp", "GBP", ana, 0, 1000, "03");
    oneToOne("e-jpy-1", "JPY", ana, 0, 300, "04");
    oneToOne("e-jpy-2", "JPY", bo, 300, 0, "05");
    // Counts for the latest currency between the two, not for their one-to-one balances.
    Json inGroup = expense("e-group", "g-1", std::nullopt, 800, "SEK", bo.userId,
                           {split(ana.userId, 400), split(bo.userId, 400)});
    inGroup["occurredAt"] = "2026-03-09T10:00:00.000Z";
    ASSERT_EQ(post(bo, "/expenses", inGroup).status, 201);
    Json settlement =
        settlementBody("s-1", std::nullopt, cy.userId, ana.userId, 700, "CHF", "2026-03-03T10:00:00.000Z");
    // Cy pays Ana 700 CHF with no debt behind it, so Ana now owes it back and her net with Cy is
    // -700.
    ASSERT_EQ(post(cy, "/settlements", settlement).status, 201);

    const Reply reply = client->get("/api/v1/friends", ana.access);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Parsing the body and writing it out again must give the same bytes, which covers spacing,
    // escapes and the form of numbers.
    EXPECT_EQ(reply.body, Json::parse(reply.body).dump());
    const Json data = reply.data();

    const auto balance = [](const char* currency, std::int64_t net) {
        Json b = Json::object();
        b["currency"] = currency;
        b["net"] = net;
        return b;
    };
    // What both lists should say about one friend. The optional members stand for keys that are
    // left out of the answer when there is nothing to say, not sent as null.
    struct Expected {
        std::string id;
        std::string name;
        std::string email;
        std::optional<std::string> image;
        bool placeholder;
        bool archived;
        std::int64_t net;
        Json balances;
        std::optional<std::string> lastCurrency;
    };
    // The server chose this id when the friend was added by name, so it is taken from the answer.
    // It relies on the order of the list: Bo, Cy, then this one.
    const std::string zoe = data["friends"].at(2)["id"];
    const std::vector<Expected> expected = {
        {bo.userId, "Bo", bo.email, "https://img.example.test/bo.png", false, false, -500,
         Json::array({balance("EUR", 1000), balance("GBP", 1000), balance("USD", -500)}), "SEK"},
        {cy.userId, "Cy", cy.email, std::nullopt, false, true, 0, Json::array({balance("CHF", -700)}), "CHF"},
        {zoe, "Zoë \"Z\" \\ زينب", "", std::nullopt, true, false, 0, Json::array(), std::nullopt},
    };
    // Both sizes are checked first, because the loop below indexes the two lists by the same
    // position.
    ASSERT_EQ(data["friends"].size(), expected.size()) << reply.body;
    ASSERT_EQ(data["byCurrency"].size(), expected.size()) << reply.body;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        // The rows are compared as text, so the order of the keys counts and has to be built here
        // in the order the server writes them.
        Json row = Json::object();
        row["id"] = e.id;
        row["name"] = e.name;
        row["email"] = e.email;
        if (e.image) {
            row["image"] = *e.image;
        }
        row["isPlaceholder"] = e.placeholder;
        row["net"] = e.net;
        EXPECT_EQ(data["friends"][i].dump(), row.dump());
        // This list describes the same friend without the email and the single net, but with the
        // archived flag, the balances by currency and the latest currency. Bo's is SEK from the
        // group expense of 9 March, although SEK is not among his balances.
        Json b = Json::object();
        b["id"] = e.id;
        b["name"] = e.name;
        if (e.image) {
            b["image"] = *e.image;
        }
        b["isPlaceholder"] = e.placeholder;
        b["archived"] = e.archived;
        b["balances"] = e.balances;
        if (e.lastCurrency) {
            b["lastCurrency"] = *e.lastCurrency;
        }
        EXPECT_EQ(data["byCurrency"][i].dump(), b.dump());
    }
}

// The friends answer is kept between writes; every kind of change that shows in it shows at once,
// even one written to the file by another connection, and asking again without a change gives the
// same text.
TEST_F(LedgerTest, FriendsAnswerShowsEveryKindOfChangeAtOnce) {
    befriend(ana, bo);
    const std::string dbPath = (server.dataDir() + "/tobrix-server.sqlite").toStdString();
    // Asks twice in a row and expects identical text, then returns the data of the first answer.
    // The second request comes with no change in between.
    const auto friends = [&] {
        const Reply first = client->get("/api/v1/friends", ana.access);
        const Reply again = client->get("/api/v1/friends", ana.access);
        EXPECT_EQ(first.body, again.body);
        return first.data();
    };
    // Looks a friend up by the name shown, so the steps after the renaming must use the new one. A
    // name that is not there gives a null value, which is not an object; the steps that wait for a
    // new name rely on that.
    const auto find = [](const Json& data, const std::string& list, const std::string& name) {
        for (const auto& f : data[list]) {
            if (f["name"] == name) {
                return f;
            }
        }
        return Json();
    };
    const auto patch = [&](const Session& who, const std::string& path, const Json& body) {
        const Reply reply = client->send("PATCH", "/api/v1" + path, body, who.access);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    };
    Json lunch = expense("e-1", std::nullopt, bo.userId, 1000, "EUR", ana.userId,
                         {split(ana.userId, 0), split(bo.userId, 1000)});
    // The same expense at 1500 USD. The shares are replaced too, as they have to add up to the new
    // amount.
    Json dearer = lunch;
    dearer["amountCents"] = 1500;
    dearer["currency"] = "USD";
    dearer["splits"] = Json::array({split(ana.userId, 0), split(bo.userId, 1500)});
    Json settlement =
        settlementBody("s-1", std::nullopt, bo.userId, ana.userId, 1500, "USD", "2026-03-02T19:00:00.000Z");

    // A change together with a test of whether the answer shows it. The test must fail before the
    // change and pass after it, so a step that proves nothing is caught.
    struct Step {
        std::string name;
        std::function<void()> change;
        std::function<bool(const Json&)> shown;
    };
    // The order matters: the edit puts the debt into USD while EUR is still the primary currency,
    // so the net reaches 1500 when USD becomes primary, is cleared by the settlement and returns
    // when that is deleted.
    const std::vector<Step> steps = {
        {"one-to-one expense", [&] { ASSERT_EQ(post(ana, "/expenses", lunch).status, 201); },
         [&](const Json& d) {
             return find(d, "byCurrency", "Bo")["balances"].dump() == R"([{"currency":"EUR","net":1000}])" &&
                    find(d, "friends", "Bo")["net"] == 1000;
         }},
        {"expense edited into another currency", [&] { patch(ana, "/expenses/e-1", dearer); },
         [&](const Json& d) { return find(d, "byCurrency", "Bo")["lastCurrency"] == "USD"; }},
        {"primary currency changed",
         [&] {
             Json codes = Json::object();
             codes["codes"] = Json::array({"USD"});
             patch(ana, "/settings/currencies", codes);
         },
         [&](const Json& d) { return find(d, "friends", "Bo")["net"] == 1500; }},
        {"settled", [&] { ASSERT_EQ(post(bo, "/settlements", settlement).status, 201); },
         [&](const Json& d) { return find(d, "byCurrency", "Bo")["balances"].empty(); }},
        {"settlement deleted",
         [&] {
             EXPECT_EQ(client->send("DELETE", "/api/v1/settlements/s-1", Json::object(), bo.access).status,
                       200);
         },
         [&](const Json& d) { return find(d, "friends", "Bo")["net"] == 1500; }},
        {"friend renamed their account",
         [&] {
             // Made by Bo on his own account, yet it has to show in Ana's answer: what is kept for
             // one user depends on what others do.
             Json name = Json::object();
             name["name"] = "Bodil";
             patch(bo, "/profile", name);
         },
         [&](const Json& d) { return find(d, "friends", "Bodil").is_object(); }},
        {"friend archived",
         [&] {
             Json archive = Json::object();
             archive["archived"] = true;
             patch(ana, "/friends/" + bo.userId, archive);
         },
         [&](const Json& d) { return find(d, "byCurrency", "Bodil")["archived"] == true; }},
        {"friend added by name",
         [&] {
             Json name = Json::object();
             name["name"] = "Dee";
             ASSERT_EQ(post(ana, "/friends", name).status, 201);
         },
         [&](const Json& d) { return find(d, "friends", "Dee").is_object(); }},
        {"written to the file by another connection",
         [&] {
             // No request reaches the server for this change, so the server has to notice by
             // itself that the file is newer than the answer it kept.
             server::Store store(dbPath);
             store.exec("UPDATE users SET image = 'https://img.example.test/bo.png' WHERE id = ?",
                        {bo.userId});
         },
         [&](const Json& d) {
             return find(d, "friends", "Bodil")["image"] == "https://img.example.test/bo.png";
         }},
        {"expense deleted",
         [&] {
             EXPECT_EQ(client->send("DELETE", "/api/v1/expenses/e-1", Json::object(), ana.access).status,
                       200);
         },
         [&](const Json& d) { return !find(d, "byCurrency", "Bodil").contains("lastCurrency"); }},
    };
    for (const auto& step : steps) {
        // Reading before the change also makes sure an answer has been kept by then, so the
        // reading afterwards would show it if it had gone stale.
        const Json before = friends();
        EXPECT_FALSE(step.shown(before)) << "before " << step.name;
        step.change();
        const Json after = friends();
        EXPECT_TRUE(step.shown(after)) << "after " << step.name << ": " << after.dump();
    }
}

// A database written before the pairs were kept gets them from its entries when it is opened.
TEST(KeptPairs, AreFilledFromTheEntriesOfAnOlderDatabase) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/old.sqlite").toStdString();
    // The position of the filling step is found by how its text begins, so steps added before it
    // do not break the test. Were no step to match, this would be the number of all steps.
    const auto& steps = server::Store::migrations();
    const int filledAt =
        static_cast<int>(std::find_if(steps.begin(), steps.end(),
                                      [](const std::string& step) {
                                          return step.starts_with("INSERT OR REPLACE INTO pair_entries");
                                      }) -
                         steps.begin());
    {
        server::Store store(path);
        store.exec(
            "INSERT INTO expenses (id, description, amount_cents, currency, category, paid_by_id,"
            " split_mode, occurred_at, created_by, created_at)"
            " VALUES ('e', 'Dinner', 900, 'EUR', 'food', 'b', 'exact', '2026-01-01', 'b', 0)");
        // User b paid 900, and a, b and c carry 300 each. The payer's own share is included to see
        // that it makes no pair.
        for (const auto& [position, user] : {std::pair{0, "a"}, std::pair{1, "b"}, std::pair{2, "c"}}) {
            store.exec(
                "INSERT INTO expense_splits (expense_id, position, user_id, amount_cents, currency)"
                " VALUES ('e', ?, ?, 300, 'EUR')",
                {std::int64_t{position}, std::string(user)});
        }
        store.exec(
            "INSERT INTO settlements (id, from_user_id, to_user_id, amount_cents, currency,"
            " occurred_at, created_by, created_at)"
            " VALUES ('s', 'c', 'a', 250, 'USD', '2026-01-02', 'c', 0)");
        // As an older server left it: no pairs, the schema short of the steps that fill them.
        store.exec("DELETE FROM pair_entries");
        store.exec("PRAGMA user_version = " + std::to_string(filledAt));
    }
    // Opened after the block above has closed the first connection. Opening is what runs the
    // remaining steps; nothing else is called before the rows are read.
    server::Store reopened(path);
    std::vector<std::string> rows;
    for (const auto& r :
         reopened.query("SELECT kind || ' ' || low || high || ' ' || currency FROM pair_entries"
                        " ORDER BY 1")) {
        rows.push_back(std::get<std::string>(r[0]));
    }
    // The expense links the payer b with a and with c, but not a with c, who merely have shares in
    // it. The settlement from c to a is stored as a, c: the two ids of a pair are put in order,
    // whichever way the money went.
    EXPECT_EQ(rows, (std::vector<std::string>{"e ab EUR", "e bc EUR", "s ac USD"}));
}

// A database written before balances were kept gets them from its entries when it is opened.
TEST(KeptGroupBalances, AreFilledFromTheEntriesOfAnOlderDatabase) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/old.sqlite").toStdString();
    const auto& steps = server::Store::migrations();
    // Finds the step that fills the group balances by the start of its text, and uses its position
    // as the version to go back to.
    const int filledAt = static_cast<int>(
        std::find_if(steps.begin(), steps.end(),
                     [](const std::string& step) { return step.starts_with("INSERT INTO group_nets"); }) -
        steps.begin());
    {
        server::Store store(path);
        store.exec(
            "INSERT INTO ledger_groups (id, name, type, currency, owner_id, created_at)"
            " VALUES ('g', 'Trip', 'trip', 'EUR', 'a', 0)");
        store.exec(
            "INSERT INTO expenses (id, group_id, description, amount_cents, currency, category, paid_by_id,"
            " split_mode, occurred_at, created_by, created_at)"
            " VALUES ('e', 'g', 'Dinner', 900, 'EUR', 'food', 'a', 'exact', '2026-01-01', 'a', 0)");
        // One share is addressed by user id and one by mail, with NULLIF storing the other column
        // as NULL. The mail has capitals to see that the filling step puts it in lower case.
        for (const auto& [position, user, mail, cents] :
             {std::tuple{0, "a", "", 300}, std::tuple{1, "", "Eve@Example.test", 600}}) {
            store.exec(
                "INSERT INTO expense_splits (expense_id, position, user_id, invite_email, amount_cents,"
                " group_id, currency) VALUES ('e', ?, NULLIF(?, ''), NULLIF(?, ''), ?, 'g', 'EUR')",
                {std::int64_t{position}, std::string(user), std::string(mail), std::int64_t{cents}});
        }
        // Here b pays a 250 without having a share in the expense, so b's balance comes from the
        // settlement alone.
        store.exec(
            "INSERT INTO settlements (id, group_id, from_user_id, to_user_id, amount_cents, currency,"
            " occurred_at, created_by, created_at)"
            " VALUES ('s', 'g', 'b', 'a', 250, 'EUR', '2026-01-02', 'b', 0)");
        // As an older server left it: no balances, the schema short of the step that fills them.
        store.exec("DELETE FROM group_nets");
        // The rows were cleared while the version still counted the filling step as done. Setting
        // it back makes the next opening run that step over the entries.
        store.exec("PRAGMA user_version = " + std::to_string(filledAt));
    }
    server::Store reopened(path);
    std::vector<std::string> rows;
    for (const auto& r : reopened.query("SELECT ref || ' ' || net FROM group_nets ORDER BY ref")) {
        rows.push_back(std::get<std::string>(r[0]));
    }
    // User a gets 900 - 300 - 250 = 350, b gets 250 for the payment, and the share by mail leaves
    // -600 under the lower-case address. Together they add up to zero.
    EXPECT_EQ(rows, (std::vector<std::string>{"a 350", "b 250", "e:eve@example.test -600"}));
}
