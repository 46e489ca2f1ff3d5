/*
 * Checks an SQLite connection that runs statements as coroutine jobs on a worker thread, using
 * real database files in a temporary folder. The fixture opens a connection with a small table t;
 * a test then issues jobs through execute, select, run or transaction, and test::runTask drives
 * the returned task until its result or exception reaches the test body. The cases cover value
 * fidelity, threads and job order, error texts, rollback, change signals, and opening, closing and
 * destroying. Tests about durability open a second connection on the same file, so the rows they
 * count must have reached the database.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

#include "platform/sqlite/sqlite_connection.h"
#include "testing/run_task.h"

using namespace tobrix;
using platform::SqlError;
using platform::SqliteConnection;
using platform::SqlParams;
using platform::SqlSession;
using platform::SqlValue;

namespace {

// QCoro starts a task as soon as it is called, so the insert is issued even when the returned Task
// is dropped. The key is taken by value to live in the coroutine frame, and db is not touched
// after the co_await, which matters when the connection is gone by the time the coroutine resumes.
QCoro::Task<> insertKey(SqliteConnection* db, QString key) {
    SqlParams params{key};  // g++ 12 cannot build a braced list inside co_await
    co_await db->execute(QStringLiteral("INSERT INTO t (k) VALUES (?)"), std::move(params));
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder.
// Connections are locals of the test body and are destroyed before dir_ removes the files.
class SqliteConnectionTest : public ::testing::Test {
  protected:
    QString file(const char* name = "test.sqlite") const { return dir_.filePath(QString::fromUtf8(name)); }

    // Column v has no declared type, so SQLite applies no conversion and a stored value keeps its
    // type. The primary key on k supplies the uniqueness rule that the error and rollback tests
    // violate.
    std::unique_ptr<SqliteConnection> open(SqliteConnection::OpenHook hook = {}) {
        auto connection = std::make_unique<SqliteConnection>(file(), std::move(hook));
        test::runTask(
            connection->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS t (k TEXT PRIMARY KEY, v)")));
        return connection;
    }

    QTemporaryDir dir_;
};

TEST_F(SqliteConnectionTest, ValuesRoundTripThroughBoundParameters) {
    auto db = open();
    // Text that would break SQL built by concatenation stays plain data.
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --\u00e9\U0001F600");
    // The integer is -(2^53 + 1), which a double cannot hold: a detour through floating point
    // would end in 992 instead of 993.
    const std::vector<SqlValue> values = {SqlValue(), SqlValue(qint64(-9'007'199'254'740'993)), SqlValue(2.5),
                                          SqlValue(hostile), SqlValue(QString())};
    for (size_t i = 0; i < values.size(); ++i) {
        // Keys are the digits 0 to 4, so the text order of ORDER BY k matches the index. With more
        // than ten values, "10" would sort before "2" and the rows would no longer line up.
        test::runTask(db->execute(QStringLiteral("INSERT INTO t (k, v) VALUES (?, ?)"),
                                  {QString::number(i), values[i]}));
    }
    const auto rows = test::runTask(db->select(QStringLiteral("SELECT v FROM t ORDER BY k")));
    ASSERT_EQ(rows.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(rows[i][0], values[i]) << i;
    }
    EXPECT_EQ(rows[3][0].toText(), hostile);
    // A default QString is still text, while SqlValue() is NULL and reads as no text.
    EXPECT_TRUE(rows[4][0].isText());
    EXPECT_EQ(rows[0][0].toOptionalText(), std::nullopt);
    EXPECT_THROW(rows[3][0].toInteger(), SqlError);
}

// A text read as a blob arrives as its stored UTF-8, byte for byte, and bytes read where text is
// expected are taken as UTF-8; bound bytes are stored as a blob.
TEST_F(SqliteConnectionTest, TextReadAsBlobKeepsItsUtf8Bytes) {
    auto db = open();
    const QString text = QStringLiteral("{\"name\":\"Caf\u00e9 \u0644\u06cc\U0001F600\"}");
    // The length is passed because the first byte is zero, where a C string would already end.
    const QByteArray raw("\x00\x01\xff", 3);
    test::runTask(
        db->execute(QStringLiteral("INSERT INTO t (k, v) VALUES ('text', ?), ('raw', ?)"), {text, raw}));
    // Descending keys put 'text' in row 0 and 'raw' in row 1.
    const auto rows = test::runTask(
        db->select(QStringLiteral("SELECT v, CAST(v AS BLOB), typeof(v) FROM t ORDER BY k DESC")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0][0].isText());
    EXPECT_TRUE(rows[0][1].isBytes());
    EXPECT_EQ(rows[0][1].toBytes(), text.toUtf8());
    EXPECT_EQ(rows[0][1].toText(), text);
    EXPECT_EQ(rows[0][0].toBytes(), text.toUtf8());
    EXPECT_EQ(rows[1][2].toText(), QStringLiteral("blob"));
    EXPECT_EQ(rows[1][0], SqlValue(raw));
    EXPECT_THROW(rows[1][0].toInteger(), SqlError);
    EXPECT_THROW(SqlValue(qint64(1)).toBytes(), SqlError);
}

TEST_F(SqliteConnectionTest, StatementsRunOnTheWorkerAndResumeOnTheCaller) {
    auto db = open();
    QThread* workerThread = nullptr;
    QThread* resumedOn = nullptr;
    // The coroutine reaches the captured references through the closure, so the closure is a named
    // local that outlives the run.
    auto task = [&]() -> QCoro::Task<> {
        workerThread = co_await db->run([](SqlSession&) { return QThread::currentThread(); });
        resumedOn = QThread::currentThread();
    };
    test::runTask(task());
    EXPECT_NE(workerThread, QThread::currentThread());
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST_F(SqliteConnectionTest, JobsRunInTheOrderIssued) {
    auto db = open();
    // The calls queue the jobs, and the awaits only collect results. In order, 1 is inserted and
    // raised to 2. An update that ran first would match no row and leave 1; a select that ran
    // first would make rows.at(0) throw.
    auto task = [&]() -> QCoro::Task<QStringList> {
        // Issued together without waiting in between.
        auto a = db->execute(QString::fromLatin1("INSERT INTO t (k, v) VALUES ('a', 1)"));
        auto b = db->execute(QString::fromLatin1("UPDATE t SET v = v + 1 WHERE k = 'a'"));
        auto c = db->select(QString::fromLatin1("SELECT v FROM t WHERE k = 'a'"));
        co_await std::move(a);
        co_await std::move(b);
        const auto rows = co_await std::move(c);
        co_return QStringList{QString::number(rows.at(0).at(0).toInteger())};
    };
    EXPECT_EQ(test::runTask(task()), QStringList{QStringLiteral("2")});
}

TEST_F(SqliteConnectionTest, ErrorsCarrySqlitesMessage) {
    auto db = open();
    try {
        test::runTask(db->select(QStringLiteral("SELECT nope FROM t")));
        // FAIL() records the failure and returns from the test, so it does not end up in the catch
        // block.
        FAIL() << "expected an error";
    } catch (const SqlError& e) {
        EXPECT_STREQ(e.what(), "no such column: nope");
    }
    test::runTask(db->execute(QStringLiteral("INSERT INTO t (k) VALUES ('x')")));
    try {
        test::runTask(db->execute(QStringLiteral("INSERT INTO t (k) VALUES ('x')")));
        FAIL() << "expected an error";
    } catch (const SqlError& e) {
        EXPECT_STREQ(e.what(), "UNIQUE constraint failed: t.k");
    }
    // A wrong parameter count and two statements in one call are refused before running.
    EXPECT_THROW(test::runTask(db->execute(QStringLiteral("INSERT INTO t (k) VALUES (?)"))), SqlError);
    // The row 'x' counted below would be gone if either DELETE had run.
    EXPECT_THROW(test::runTask(db->execute(QStringLiteral("DELETE FROM t; DELETE FROM t"))), SqlError);
    // The connection stays usable after failures.
    EXPECT_EQ(test::runTask(db->select(QStringLiteral("SELECT k FROM t"))).size(), 1u);
}

TEST_F(SqliteConnectionTest, TransactionCommitsOrRollsBackAsAWhole) {
    auto db = open();
    // The select runs inside the open transaction and sees its two inserts; the body's return
    // value becomes the task's result.
    const int count = test::runTask(db->transaction([](SqlSession& s) {
        s.execute(QStringLiteral("INSERT INTO t (k, v) VALUES ('a', 1)"));
        s.execute(QStringLiteral("INSERT INTO t (k, v) VALUES ('b', 2)"));
        return int(s.select(QStringLiteral("SELECT * FROM t")).size());
    }));
    EXPECT_EQ(count, 2);
    EXPECT_THROW(test::runTask(db->transaction([](SqlSession& s) {
                     // Two statements succeed before the third fails. Without a rollback the table
                     // would hold just 'c', so finding 'a' and 'b' below shows that the DELETE was
                     // undone too.
                     s.execute(QStringLiteral("DELETE FROM t"));
                     s.execute(QStringLiteral("INSERT INTO t (k, v) VALUES ('c', 3)"));
                     s.execute(QStringLiteral("INSERT INTO t (k, v) VALUES ('c', 4)"));  // unique key fails
                 })),
                 SqlError);
    const auto rows = test::runTask(db->select(QStringLiteral("SELECT k FROM t ORDER BY k")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].toText(), QStringLiteral("a"));
    // A C++ exception inside the body rolls back too.
    EXPECT_THROW(test::runTask(db->transaction([](SqlSession& s) {
                     s.execute(QStringLiteral("DELETE FROM t"));
                     throw std::runtime_error("stop");
                 })),
                 std::runtime_error);
    EXPECT_EQ(test::runTask(db->select(QStringLiteral("SELECT k FROM t"))).size(), 2u);
}

TEST_F(SqliteConnectionTest, ChangesAreAnnouncedWithTheirTables) {
    auto db = open();
    test::runTask(db->execute(QStringLiteral("CREATE TABLE u (k TEXT PRIMARY KEY)")));
    // The spy is attached after both tables exist, so their creation is not counted.
    QSignalSpy spy(db.get(), &SqliteConnection::tablesChanged);
    test::runTask(db->execute(QStringLiteral("INSERT INTO t (k) VALUES ('a')")));
    test::runTask(db->select(QStringLiteral("SELECT * FROM t")));
    test::runTask(db->execute(QStringLiteral("DELETE FROM u")));  // nothing to delete: no change
    test::runTask(db->execute(QStringLiteral("INSERT INTO u (k) VALUES ('b')")));
    // SQLite may empty a whole table without visiting its rows, and its update hook is not called
    // then, so this case needs its own check.
    test::runTask(db->execute(QStringLiteral("DELETE FROM u")));  // all rows at once
    // Waiting for at least three signals lets the exact count at the end catch a surplus one.
    ASSERT_TRUE(test::waitUntil([&] { return spy.count() >= 3; }));
    EXPECT_EQ(spy.at(0).at(0).toStringList(), QStringList{QStringLiteral("t")});
    EXPECT_EQ(spy.at(1).at(0).toStringList(), QStringList{QStringLiteral("u")});
    EXPECT_EQ(spy.at(2).at(0).toStringList(), QStringList{QStringLiteral("u")});
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(SqliteConnectionTest, OpenHookRunsOnceAndAFailureIsRetried) {
    std::atomic<int> calls = 0;
    // Built directly, because the CREATE TABLE in open() would already meet the first failure. The
    // constructor does not throw; the hook's error surfaces from the first statement.
    SqliteConnection db(file(), [&](SqlSession& s) {
        if (++calls == 1) {
            throw SqlError(QStringLiteral("first open fails"));
        }
        s.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS t (k TEXT)"));
    });
    try {
        test::runTask(db.select(QStringLiteral("SELECT 1")));
        FAIL() << "expected the open failure";
    } catch (const SqlError& e) {
        EXPECT_STREQ(e.what(), "first open fails");
    }
    // Table t exists only if the hook ran again and succeeded. The second select must not run it a
    // third time, hence two calls in total.
    test::runTask(db.select(QStringLiteral("SELECT * FROM t")));
    test::runTask(db.select(QStringLiteral("SELECT * FROM t")));
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(SqliteConnectionTest, OpeningAnUnreachableFileFails) {
    // SQLite creates a missing file but not missing folders.
    SqliteConnection db(dir_.filePath(QStringLiteral("missing/dir/x.sqlite")));
    EXPECT_THROW(test::runTask(db.select(QStringLiteral("SELECT 1"))), SqlError);
}

TEST_F(SqliteConnectionTest, CloseLetsEarlierJobsFinishAndRefusesLaterOnes) {
    auto db = open();
    auto task = [&]() -> QCoro::Task<> {
        // Issued before close() but awaited after it, so the write must finish and still deliver
        // its result.
        auto write = db->execute(QString::fromLatin1("INSERT INTO t (k) VALUES ('kept')"));
        co_await db->close();
        co_await std::move(write);
    };
    test::runTask(task());
    try {
        test::runTask(db->select(QStringLiteral("SELECT 1")));
        FAIL() << "expected the closed error";
    } catch (const SqlError& e) {
        EXPECT_STREQ(e.what(), "database is closed");
    }
    SqliteConnection reopened(file());
    EXPECT_EQ(test::runTask(reopened.select(QStringLiteral("SELECT k FROM t"))).size(), 1u);
}

TEST_F(SqliteConnectionTest, DestroyingRunsTheQueuedWrites) {
    {
        auto db = open();
        for (int i = 0; i < 50; ++i) {
            // Not awaited: the destructor still runs every queued job before closing.
            insertKey(db.get(), QString::number(i));
        }
    }
    SqliteConnection reopened(file());
    // The 50 keys are distinct, so a lost job would show as a missing row.
    EXPECT_EQ(test::runTask(reopened.select(QStringLiteral("SELECT k FROM t"))).size(), 50u);
    // Let the posted resumptions of the destroyed connection's jobs run.
    QCoreApplication::processEvents();
}

}  // namespace
