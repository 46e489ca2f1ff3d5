/*
 * Puts the removal of a group member between the check and the write of an entry that names him,
 * and expects the entry to be refused with no balance left behind. The server runs inside the test
 * process, which gives the test access to the store's write hook, while the requests themselves go
 * through its port. For each case the test hangs the removal on the hook, sends the entry as Cy,
 * then checks both answers and adds up the group's nets. The cases share one server and one group,
 * so Bo has to be a member again before the next case starts.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "server/src/routes.h"
#include "server/src/stand_in_server.h"
#include "server/tests/test_client.h"

using namespace tobrix;
using server::testsupport::Json;
using server::testsupport::object;
using server::testsupport::Reply;
using server::testsupport::Session;
using server::testsupport::TestClient;

namespace {

// A server in this process, so that a rival request can be put at an exact point of another: Ana,
// Bo and Cy share a trip group, and nobody owes anything yet.
class MemberRaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server::ServerOptions options;
        // Port 0 lets the system pick a free port; startInBackground() gives back the one in use,
        // and the client is built from it.
        options.port = 0;
        options.dataDir = dir.path().toStdString();
        server = std::make_unique<server::StandInServer>(options);
        server::registerAllRoutes(*server);
        client = std::make_unique<TestClient>(server->startInBackground());
        ana = server::testsupport::registerUser(*client, "ana@example.test", "correct horse", "Ana");
        bo = server::testsupport::registerUser(*client, "bo@example.test", "correct horse", "Bo");
        cy = server::testsupport::registerUser(*client, "cy@example.test", "correct horse", "Cy");
        ASSERT_EQ(post(ana, "/groups",
                       object({{"id", "g"}, {"name", "Trip"}, {"type", "trip"}, {"currency", "EUR"}}))
                      .status,
                  201);
        for (const Session* who : {&bo, &cy}) {
            ASSERT_EQ(post(ana, "/friends", object({{"name", "Friend"}, {"email", who->email}})).status, 201);
            ASSERT_EQ(post(ana, "/groups/g/members", object({{"memberUserId", who->userId}})).status, 201);
        }
    }
    void TearDown() override { server->stop(); }

    Reply post(const Session& who, const std::string& path, const Json& body) {
        return client->send("POST", "/api/v1" + path, body, who.access);
    }
    static Json share(const std::string& userId, std::int64_t cents) {
        return object({{"userId", userId}, {"inviteEmail", nullptr}, {"amountCents", cents}});
    }
    // Each member's net in EUR as the group shows it.
    std::map<std::string, std::int64_t> nets() {
        std::map<std::string, std::int64_t> out;
        // Read as Ana, who stays in the group while Bo is taken out of it. A removed member has no
        // entry in the result, which is how the test sees that Bo must be added again.
        const Json group = client->get("/api/v1/groups/g", ana.access).data();
        for (const Json& member : group["members"]) {
            std::int64_t net = 0;
            for (const Json& balance : member["balances"]) {
                net += balance["currency"] == "EUR" ? balance["net"].get<std::int64_t>() : 0;
            }
            out[member["ref"].get<std::string>()] = net;
        }
        return out;
    }

    // Declared first so that it is destroyed last: the server keeps its data in this directory.
    QTemporaryDir dir;
    std::unique_ptr<server::StandInServer> server;
    std::unique_ptr<TestClient> client;
    Session ana;
    Session bo;
    Session cy;
};

TEST_F(MemberRaceTest, AnEntryNamingAMemberRemovedAMomentBeforeIsRefused) {
    struct Case {
        const char* name;
        std::function<Reply()> entry;
    };
    const std::vector<Case> cases{
        {"expense_shared_with_him",
         [&] {
             return post(cy, "/expenses",
                         object({{"id", "e-1"},
                                 {"groupId", "g"},
                                 {"friendId", nullptr},
                                 {"description", "Dinner"},
                                 {"amountCents", 1000},
                                 {"currency", "EUR"},
                                 {"category", "food"},
                                 {"paidById", cy.userId},
                                 {"splitMode", "exact"},
                                 {"occurredAt", "2026-03-01T19:00:00.000Z"},
                                 {"splits", Json::array({share(cy.userId, 500), share(bo.userId, 500)})}}));
         }},
        {"payment_to_him",
         [&] {
             return post(cy, "/settlements",
                         object({{"id", "s-1"},
                                 {"groupId", "g"},
                                 {"fromUserId", cy.userId},
                                 {"toUserId", bo.userId},
                                 {"amountCents", 500},
                                 {"currency", "EUR"},
                                 {"note", nullptr},
                                 {"occurredAt", "2026-03-01T19:00:00.000Z"}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bo belongs to the group again, with nothing owed.
        if (nets().count(bo.userId) == 0) {
            // This has to come before the hook is set, because adding Bo is a write too and would
            // set off the removal too early.
            ASSERT_EQ(post(ana, "/groups/g/members", object({{"memberUserId", bo.userId}})).status, 201);
        }
        // Ana removes Bo after Cy's request has been read and checked, just before it is written.
        int removed = 0;
        server->store().beforeNextWrite([&] {
            // Cy's request is still open on the shared client, so the removal takes a connection
            // of its own, and the server has to answer it while the other request waits.
            TestClient own(server->port());
            removed = own.send("DELETE", "/api/v1/groups/g/members/" + bo.userId, Json::object(), ana.access)
                          .status;
        });
        const Reply entry = c.entry();
        // The value stays 0 if the hook never ran. Stopping here keeps a refusal that came about
        // for some other reason from counting as a pass.
        ASSERT_EQ(removed, 200) << "the removal did not run between the check and the write";
        EXPECT_EQ(entry.status, 422) << entry.body;
        // Had the entry been written, Cy's half would stand alone: 500 of the 1000 cents for
        // dinner would be owed by somebody no longer listed, and the payment of 500 would count
        // for Cy only. In both cases the sum would be 500 away from zero.
        std::int64_t sum = 0;
        for (const auto& [ref, net] : nets()) {
            sum += net;
        }
        EXPECT_EQ(sum, 0) << "a removed member was left with a balance";
    }
}

}  // namespace
