/*
 * Fills a running server with benchmark data by calling its HTTP API, one request after another.
 * fillBigGroup comes first: it registers the account that signIn later logs in to, and the headers
 * it returns are what addCrowd and addWallet take. Calls go through Signed, which turns a refused
 * or unanswered request into an exception, so a fill stops at its first failure. Record ids are
 * fixed by the caller under separate prefixes, so different fills can share a server, while
 * repeating one sends the same ids again.
 */
#pragma once

#include <httplib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/src/util/json.h"

namespace tobrix::server::bench {

using core::Json;

// A signed-in client of a running server.
struct Signed {
    // Held by reference: the client must outlive this object.
    httplib::Client& client;
    httplib::Headers auth;

    // The path is relative to /api/v1. Any status below 300 passes, since creating calls may
    // answer 201, whereas get takes only 200. The "data" member is returned by value, so nothing
    // points into the parsed temporary.
    Json post(const std::string& path, const Json& body) {
        const auto res = client.Post(("/api/v1" + path).c_str(), auth, body.dump(), "application/json");
        if (!res || res->status >= 300) {
            throw std::runtime_error("POST " + path + " failed");
        }
        return Json::parse(res->body)["data"];
    }
    Json get(const std::string& path) {
        const auto res = client.Get(("/api/v1" + path).c_str(), auth);
        if (!res || res->status != 200) {
            throw std::runtime_error("GET " + path + " failed");
        }
        return Json::parse(res->body)["data"];
    }
};

// Registers Ana and fills the group "g" (Ana, Bo, Cy) with `expenses` expenses in EUR and USD
// through the API; gives Ana's bearer headers.
inline httplib::Headers fillBigGroup(httplib::Client& client, int expenses) {
    // Registration goes out with no headers; the token it returns is then set on the same object
    // for the later calls.
    Signed ana{client, {}};
    const Json me = ana.post(
        "/auth/register",
        {{"name", "Ana"}, {"email", "ana@example.test"}, {"password", "correct horse"}, {"locale", "en"}});
    ana.auth = {{"Authorization", "Bearer " + me["accessToken"].get<std::string>()}};
    ana.post("/groups", {{"id", "g"}, {"name", "Big"}, {"type", "trip"}, {"currency", "EUR"}});
    for (const auto& name : {"Bo", "Cy"}) {
        Json member = Json::object();
        member["name"] = name;
        ana.post("/groups/g/members", member);
    }
    std::vector<std::string> ids;
    const Json group = ana.get("/groups/g");  // kept: a range over a temporary's member dangles
    for (const auto& m : group["members"]) {
        ids.push_back(m["userId"]);
    }
    // The loop below indexes ids 0 to 2, so any other member count must stop here.
    if (ids.size() != 3) {
        throw std::runtime_error("the group should have three members");
    }
    // Amounts run from 3000 to 3096, every fifth expense is in USD, and the payer rotates through
    // the three members. For i = 5 that is 3005 cents in USD, paid by ids[2], with shares of 1000,
    // 1000 and 1005.
    for (int i = 0; i < expenses; ++i) {
        Json body = {{"id", "e-" + std::to_string(i)},
                     {"groupId", "g"},
                     {"friendId", nullptr},
                     {"description", "Dinner"},
                     {"amountCents", 3000 + i % 97},
                     {"currency", i % 5 ? "EUR" : "USD"},
                     {"category", "food"},
                     {"paidById", ids[static_cast<std::size_t>(i) % 3]},
                     {"splitMode", "exact"},
                     {"occurredAt", "2026-03-01T19:00:00.000Z"}};
        // Read back from the body so that the last share takes the remainder and the exact split
        // adds up to the amount.
        const std::int64_t amount = body["amountCents"];
        body["splits"] =
            Json::array({{{"userId", ids[0]}, {"inviteEmail", nullptr}, {"amountCents", 1000}},
                         {{"userId", ids[1]}, {"inviteEmail", nullptr}, {"amountCents", 1000}},
                         {{"userId", ids[2]}, {"inviteEmail", nullptr}, {"amountCents", amount - 2000}}});
        ana.post("/expenses", body);
    }
    return ana.auth;
}

// A new session of Ana's, made by fillBigGroup.
inline httplib::Headers signIn(httplib::Client& client) {
    // The email and password must stay the same as those fillBigGroup registers.
    Signed ana{client, {}};
    const Json session =
        ana.post("/auth/login", {{"email", "ana@example.test"}, {"password", "correct horse"}});
    return {{"Authorization", "Bearer " + session["accessToken"].get<std::string>()}};
}

// Adds `friends` placeholder friends to the user of `auth`, each with a one-to-one expense the user
// paid (dated apart, in EUR or USD), and `groups` groups of the user and one placeholder each.
inline void addCrowd(httplib::Client& client, const httplib::Headers& auth, int friends, int groups) {
    Signed me{client, auth};
    // Only headers are passed in, so the user's own id has to be asked for; it is needed as payer
    // and in the splits.
    const std::string myId = me.get("/auth/me")["id"];
    for (int i = 0; i < friends; ++i) {
        // The placeholder's id is chosen here, so the expense can name the friend without reading
        // the answer to the first call.
        const std::string id = "f-" + std::to_string(i);
        me.post("/friends", {{"name", "Friend " + std::to_string(i)}, {"placeholderUserId", id}});
        Json body = {{"id", "fe-" + std::to_string(i)},
                     {"groupId", nullptr},
                     {"friendId", id},
                     {"description", "Lunch"},
                     {"amountCents", 2000},
                     {"currency", i % 2 ? "EUR" : "USD"},
                     {"category", "food"},
                     {"paidById", myId},
                     {"splitMode", "exact"},
                     {"occurredAt", "2026-02-01T12:00:00.000Z"}};
        // Two shares of 1000 make up the 2000 cents of the expense.
        body["splits"] = Json::array({{{"userId", myId}, {"inviteEmail", nullptr}, {"amountCents", 1000}},
                                      {{"userId", id}, {"inviteEmail", nullptr}, {"amountCents", 1000}}});
        me.post("/expenses", body);
    }
    for (int i = 0; i < groups; ++i) {
        // The "cg-" prefix keeps these ids apart from the group "g" of fillBigGroup.
        const std::string id = "cg-" + std::to_string(i);
        me.post("/groups",
                {{"id", id}, {"name", "Club " + std::to_string(i)}, {"type", "other"}, {"currency", "EUR"}});
        Json member = Json::object();
        member["name"] = "Guest " + std::to_string(i);
        me.post("/groups/" + id + "/members", member);
    }
}

// Gives the user of `auth` the wallet "w" in EUR, which starts with 1,000 EUR.
inline void addWallet(httplib::Client& client, const httplib::Headers& auth) {
    Signed me{client, auth};
    // Amounts are in cents: 100000 is 1,000.00 EUR.
    me.post("/wallets", {{"id", "w"},
                         {"name", "Everyday"},
                         {"kind", "personal"},
                         {"currency", "EUR"},
                         {"targetAmountCents", nullptr},
                         {"startingAmountCents", 100000}});
}

}  // namespace tobrix::server::bench
