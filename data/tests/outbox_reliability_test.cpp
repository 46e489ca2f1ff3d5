#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include "data/tests/outbox_fixture.h"
#include "data/tests/server_account.h"
#include "testing/server_process.h"

using namespace tobrix;
using namespace tobrix::data;

namespace {

constexpr int kCreations = 50;

// The application's sending side, started over the same database file as often as needed.
class Runner {
  public:
    Runner(const QString& database, const QString& origin, const QString& owner,
           const api::TokenStore& tokens, int stallAfter = 0) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOBRIX_RUNNER_STALL_AFTER"), QString::number(stallAfter));
        env.insert(QStringLiteral("TOBRIX_RUNNER_ACCESS"), tokens.accessToken().value_or(QString()));
        env.insert(QStringLiteral("TOBRIX_RUNNER_REFRESH"), tokens.refreshToken().value_or(QString()));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(TOBRIX_OUTBOX_RUNNER), {database, origin, owner});
        if (!process_.waitForStarted(10000)) {
            throw std::runtime_error("the outbox runner did not start");
        }
    }
    ~Runner() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Reads output until `count` lines starting with `prefix` have been seen or the process ends.
    void waitFor(const QString& prefix, int count) {
        QDeadlineTimer deadline(120000);  // generous: it only stops a run that hangs
        while (this->count(prefix) < count && !deadline.hasExpired() &&
               process_.state() == QProcess::Running) {
            process_.waitForReadyRead(20);
            readLines();
        }
    }
    int count(const QString& prefix) const {
        int n = 0;
        for (const auto& line : lines_) {
            n += line.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
        readLines();
    }
    int finish() {
        process_.waitForFinished(30000);
        readLines();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    const QStringList& lines() const { return lines_; }

  private:
    void readLines() {
        buffer_ += process_.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer_.left(end));
            buffer_.remove(0, end + 1);
            lines_ << line;
        }
    }

    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
};

QStringList outboxIds(const QString& database) {
    TobrixDatabase db(database);
    QStringList ids;
    for (const auto& row : test::runTask(db.connection().select(QStringLiteral("SELECT id FROM outbox")))) {
        ids << row.at(0).toText();
    }
    test::runTask(db.close());
    return ids;
}

// Queues the creations ("Trip 0" ... in order) with the service out of reach, as a user without
// connection would; gives their ids.
QStringList queueOffline(const QString& database, const QString& owner) {
    TobrixDatabase db(database);
    FakeNetworkLink link(false);
    OnlineMonitor monitor(false, link, [] { return testsupport::alwaysReachable(); });
    QueryClient cache(QStringLiteral("1:test"), db, monitor);
    testsupport::FakeSender unused;
    Outbox outbox(
        cache, [owner] { return std::optional<QString>(owner); }, db, monitor, unused);
    QStringList ids;
    for (int i = 0; i < kCreations; ++i) {
        const auto request = testsupport::groupRequest(QStringLiteral("Trip %1").arg(i));
        const auto result = test::runTask(outbox.submit(request));
        EXPECT_EQ(result.outcome, SubmitOutcome::queued);
        ids << request.id();
    }
    EXPECT_TRUE(unused.requests.isEmpty());
    test::runTask(db.close());
    return ids;
}

// Killed at random points while sending and started again over the same database, the outbox
// loses no row and creates none twice.
TEST(OutboxReliabilityTest, KilledWhileSendingAndRestartedEveryCreationExistsOnce) {
    test::ServerProcess server;
    server.start();
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{server.origin()}, tokens);
    const QString owner = testsupport::registerAccount(client, tokens, QStringLiteral("crash@example.com"));

    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("tobrix.sqlite"));
    QStringList queued = queueOffline(database, owner);
    ASSERT_EQ(queued.size(), kCreations);
    queued.sort();

    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());
    QRandomGenerator random(seed);

    // The first crash comes right after the service created a row and before the outbox took it
    // out; the others at a random request, on the wire or between two.
    int resent = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int left = static_cast<int>(outboxIds(database).size());
        ASSERT_GT(left, 1);
        const int killAt = 1 + static_cast<int>(random.bounded(quint32(std::min(left - 1, 15))));
        const QString prefix = round == 0 ? QStringLiteral("sent ") : QStringLiteral("sending ");
        Runner runner(database, server.origin(), owner, tokens, round == 0 ? killAt : 0);
        runner.waitFor(prefix, killAt);
        if (round > 0) {
            // A "sending" line comes before the request reaches the service: waiting a little
            // lands most kills inside a send, some after the service created the row.
            QThread::msleep(random.bounded(16u));
        }
        runner.kill();
        ASSERT_GE(runner.count(prefix), killAt) << runner.lines().join(QLatin1Char('\n')).toStdString();

        // Every creation is either still queued or on the server, never both lost and never twice.
        // A request the killed program had sent may still be creating its row: read once the
        // service has stopped changing.
        QStringList onServer = testsupport::serverGroupIds(client);
        for (int settle = 0; settle < 20; ++settle) {
            QThread::msleep(100);
            const QStringList again = testsupport::serverGroupIds(client);
            if (again == onServer) {
                break;
            }
            onServer = again;
        }
        const QStringList stillQueued = outboxIds(database);
        // Each queued creation at most once on the service, counted by its name: a second creation
        // would come under an id of its own, which a check of ids could never see.
        const QStringList names = testsupport::serverGroupNames(client);
        for (const QString& name : QSet<QString>(names.begin(), names.end())) {
            EXPECT_EQ(names.count(name), 1) << name.toStdString();
        }
        EXPECT_EQ(names.size(), onServer.size());
        QSet<QString> seen(onServer.begin(), onServer.end());
        for (const QString& id : stillQueued) {
            seen.insert(id);
        }
        QStringList all(seen.begin(), seen.end());
        all.sort();
        EXPECT_EQ(all, queued);
        // A row sent before the kill but still queued is sent again after the restart.
        for (const QString& id : stillQueued) {
            resent += onServer.contains(id) ? 1 : 0;
        }
    }

    Runner last(database, server.origin(), owner, tokens);
    EXPECT_EQ(last.finish(), 0) << last.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(last.lines().last(), "done 0");
    EXPECT_TRUE(outboxIds(database).isEmpty());

    QStringList onServer = testsupport::serverGroupIds(client);
    onServer.sort();
    EXPECT_EQ(onServer, queued);
    const core::Json groups = test::runTask(client.request(QStringLiteral("GET"), QStringLiteral("/groups")));
    QSet<QString> names;
    for (const auto& group : groups) {
        names.insert(core::toQString(group.at("name").get<std::string>()));
    }
    EXPECT_EQ(names.size(), kCreations);
    EXPECT_EQ(static_cast<int>(groups.size()), kCreations);  // no name twice
    EXPECT_GE(resent, 1);  // the created-but-still-queued row really was sent again
    RecordProperty("resentAfterKill", resent);
}

}  // namespace
