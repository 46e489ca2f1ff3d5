/*
 * Checks the groundwork of the server: how the process answers, stops and reports a taken port,
 * how the SQLite store migrates, binds values and isolates transactions, and what the JSON
 * envelopes look like. The process tests talk to a started server, partly through Qt's network
 * classes, with the coroutine send() run to its end by runTask(). The store tests open a database
 * in a temporary folder inside the test's own process, and the envelope test fills a response
 * object without any server.
 */
#include <gtest/gtest.h>

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <thread>

#include "server/src/envelope.h"
#include "server/src/stand_in_server.h"
#include "server/src/store.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;

namespace {

// The status is 0 when no HTTP answer arrived, because a missing attribute converts to 0. A failed
// connection therefore shows up as a wrong status.
struct Answer {
    int status = 0;
    QByteArray body;
};

// The verb and the address are taken by value, so the coroutine has its own copies while it is
// suspended. The manager is a reference and must outlive the task.
QCoro::Task<Answer> send(QNetworkAccessManager& nam, QByteArray verb, QUrl url) {
    QNetworkRequest request(url);
    // A custom "HEAD" verb would make Qt wait for the announced body; head() knows there is none.
    QNetworkReply* reply = verb == "HEAD" ? nam.head(request) : nam.sendCustomRequest(request, verb);
    co_await reply;
    // Status and body are copied out before the reply is given up. deleteLater() is used because
    // the coroutine may be resumed from the reply's own signal, where deleting it directly is not
    // allowed.
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    co_return answer;
}

}  // namespace

TEST(ServerProcessTest, AnswersReachabilityProbeAndEnvelopesUnknownPaths) {
    test::ServerProcess server;
    server.start();
    QNetworkAccessManager nam;
    const QString origin = server.origin();

    EXPECT_EQ(test::runTask(send(nam, "HEAD", QUrl(origin + "/"))).status, 200);
    EXPECT_EQ(test::runTask(send(nam, "GET", QUrl(origin + "/"))).status, 200);

    // An unknown path must give the same JSON error shape as the rest of the API, compared byte
    // for byte.
    const Answer missing = test::runTask(send(nam, "GET", QUrl(origin + "/api/v1/nothing-here")));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, QByteArray(R"({"error":{"code":"notFound","message":"Not found"}})"));
}

TEST(ServerProcessTest, StopsCleanlyOnTerminate) {
    test::ServerProcess server;
    server.start();
    server.stop();  // terminate() then wait: a hang would fail the 5 s wait and kill it
    SUCCEED();
}

TEST(ServerProcessTest, ASecondServerOnATakenPortExitsSayingSo) {
    test::ServerProcess first;
    first.start();
    test::ServerProcess second;
    // Stays empty if the second server starts after all, so the check below fails in that case
    // too.
    std::string complaint;
    try {
        second.start({QStringLiteral("--port"), QString::number(first.port())});
    } catch (const std::runtime_error& error) {
        complaint = error.what();
    }
    EXPECT_NE(complaint.find("is the port taken?"), std::string::npos)
        << "a second server listened on port " << first.port() << " beside the first";
}

TEST(ServerStoreTest, MigratesToTheLatestSchemaOnceAndBindsParameters) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/store.sqlite").toStdString();
    {
        // The inner block closes the first store, so the second one has to read everything back
        // from the file. Opening it again must leave the version at the number of migrations and
        // keep the row.
        server::Store store(path);
        EXPECT_EQ(store.schemaVersion(), static_cast<int>(server::Store::migrations().size()));
        // Text that looks like SQL stays a value.
        store.exec("INSERT INTO meta (key, value) VALUES (?, ?)",
                   {std::string("k'); DROP TABLE meta;--"), std::string("v")});
    }
    server::Store reopened(path);
    EXPECT_EQ(reopened.schemaVersion(), static_cast<int>(server::Store::migrations().size()));
    const auto rows = reopened.query("SELECT key FROM meta");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(rows[0][0]), "k'); DROP TABLE meta;--");
}

TEST(ServerStoreTest, TransactionRollsBackOnFailure) {
    QTemporaryDir dir;
    server::Store store((dir.path() + "/store.sqlite").toStdString());
    // Two things are checked: the exception passes through transaction() to the caller, and the
    // insert made before it is undone.
    EXPECT_THROW(store.transaction([&] {
        store.exec("INSERT INTO meta (key, value) VALUES ('a', 'b')");
        throw std::runtime_error("fail");
    }),
                 std::runtime_error);
    EXPECT_TRUE(store.query("SELECT * FROM meta").empty());
}

// A reader on another thread neither waits for a write under way nor sees it before its commit;
// inside the transaction its own reads see its writes.
TEST(ServerStoreTest, ReadsRunBesideAWriteAndSeeOnlyCommittedRows) {
    QTemporaryDir dir;
    server::Store store((dir.path() + "/store.sqlite").toStdString());
    // The two promises fix the order: the writer inserts, reports it through written, and then
    // holds its transaction open until checked is set. The read in between is certain to meet an
    // uncommitted row.
    std::promise<void> written;
    std::promise<void> checked;
    std::thread writer([&] {
        store.transaction([&] {
            store.exec("INSERT INTO meta (key, value) VALUES ('a', 'b')");
            EXPECT_EQ(store.query("SELECT value FROM meta WHERE key = 'a'").size(), 1u);
            written.set_value();
            checked.get_future().wait();
        });
    });
    written.get_future().wait();
    // Runs on another thread with a time limit, so a read that blocks fails the test instead of
    // hanging it.
    auto read = std::async(std::launch::async, [&] { return store.query("SELECT value FROM meta").size(); });
    const bool answered = read.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the read waited for the write";
    // If the read is stuck behind the writer, get() would wait for a commit that itself waits for
    // checked, and neither would ever finish.
    if (answered) {
        EXPECT_EQ(read.get(), 0u);
    }
    // Lets the writer commit; it has to come before join(), which would otherwise wait for ever.
    checked.set_value();
    writer.join();
    std::size_t seen = 0;
    std::thread later([&] { seen = store.query("SELECT value FROM meta").size(); });
    later.join();
    EXPECT_EQ(seen, 1u);
}

TEST(EnvelopeTest, DataAndErrorShapes) {
    httplib::Response res;
    // The keys go in as b, then a, and must come out in that order, not sorted.
    core::Json data = core::Json::object();
    data["b"] = 1;
    data["a"] = 2;
    server::sendData(res, data, 201);
    EXPECT_EQ(res.status, 201);
    EXPECT_EQ(res.body, R"({"data":{"b":1,"a":2}})");

    // Uses the same response again, so an error must replace the earlier status and body instead
    // of adding to them.
    server::sendError(res, 422, "invalid", "Amount must be positive");
    EXPECT_EQ(res.status, 422);
    EXPECT_EQ(res.body, R"({"error":{"code":"invalid","message":"Amount must be positive"}})");
}
