/*
 * Checks the local database on real files in temporary folders: tables, permissions, journal mode,
 * schema steps, defaults and the recovery of a damaged store. Tests go through TobrixDatabase and,
 * where the stored form matters, through SQL on its connection or a plain SqliteConnection. Those
 * that need a file from an earlier opening create it in an inner block and open the same path
 * again afterwards. The last test needs no file and looks at a row type alone.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "data/src/db/table_rows.h"
#include "data/src/db/tobrix_database.h"
#include "testing/run_task.h"

using namespace tobrix;
using data::TobrixDatabase;
using platform::SqlSession;

namespace {

QString sql(const char* text) {
    return QString::fromUtf8(text);
}

class DatabaseTest : public ::testing::Test {
  protected:
    QString path() const { return dir_.filePath(QStringLiteral("tobrix.sqlite")); }

    // Turns one column into text for comparison: NULL becomes "<null>" and an integer its decimal
    // digits, so the integer 5 and the text "5" look alike here.
    static QStringList column(const std::vector<platform::SqlRow>& rows, size_t index) {
        QStringList values;
        for (const auto& row : rows) {
            const auto& v = row.at(index);
            values.append(v.isNull()      ? QStringLiteral("<null>")
                          : v.isInteger() ? QString::number(v.toInteger())
                                          : v.toText());
        }
        return values;
    }

    // The schema version stored in the file, as opposed to schemaVersion(), which the test below
    // expects to be 1 as well.
    static qint64 userVersion(TobrixDatabase& db) {
        return test::runTask(db.connection().select(sql("PRAGMA user_version"))).at(0).at(0).toInteger();
    }

    QTemporaryDir dir_;
};

TEST_F(DatabaseTest, NewFileGetsTheFourTablesVersionOneAndWal) {
    TobrixDatabase db(path());
    EXPECT_EQ(db.schemaVersion(), 1);
    auto& c = db.connection();
    // Rows of sqlite_master ordered by rowid show the tables in the order of their creation, so
    // the comparison covers that order too. Names starting with sqlite_ belong to SQLite itself.
    const auto tables = test::runTask(c.select(sql(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid")));
    EXPECT_EQ(column(tables, 0), (QStringList{"query_cache", "outbox", "prefs", "i18n_cache"}));
    EXPECT_EQ(userVersion(db), 1);
    EXPECT_EQ(test::runTask(c.select(sql("PRAGMA journal_mode"))).at(0).at(0).toText(),
              QStringLiteral("wal"));
    // A write goes to the -wal file first, so that file has to exist afterwards.
    test::runTask(db.writePref(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_TRUE(QFileInfo::exists(path() + QStringLiteral("-wal")));

    // name, type, not null, default, primary key: per table, in column order.
    const std::vector<std::pair<const char*, QStringList>> expected = {
        {"query_cache",
         {"key TEXT 1 <null> 1", "json TEXT 1 <null> 0", "fetched_at INTEGER 1 <null> 0",
          "schema TEXT 1 <null> 0"}},
        {"outbox",
         {"id TEXT 1 <null> 1", "seq INTEGER 1 <null> 0", "op TEXT 1 <null> 0", "payload TEXT 1 <null> 0",
          "owner TEXT 0 <null> 0", "created_at INTEGER 1 <null> 0", "attempts INTEGER 1 0 0",
          "state TEXT 1 'pending' 0", "last_error TEXT 0 <null> 0", "next_attempt_at INTEGER 1 0 0"}},
        {"prefs", {"key TEXT 1 <null> 1", "value TEXT 1 <null> 0"}},
        {"i18n_cache", {"locale TEXT 1 <null> 1", "json TEXT 1 <null> 0"}},
    };
    for (const auto& [table, columns] : expected) {
        const auto info = test::runTask(c.select(
            sql("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)"), {sql(table)}));
        QStringList described;
        for (const auto& row : info) {
            QStringList parts;
            for (const auto& v : row) {
                // The default arrives as SQL text, which is why the one of state keeps its quotes.
                // For attempts the parts join to "attempts INTEGER 1 0 0": not null, default 0,
                // not in the primary key.
                parts.append(v.isNull()      ? QStringLiteral("<null>")
                             : v.isInteger() ? QString::number(v.toInteger())
                                             : v.toText());
            }
            described.append(parts.join(QLatin1Char(' ')));
        }
        EXPECT_EQ(described, columns) << table;
    }
    // Every table keeps its ordinary row id.
    EXPECT_NO_THROW(test::runTask(c.select(sql("SELECT rowid FROM outbox"))));
}

TEST_F(DatabaseTest, TheFileAndItsJournalAreTheUsersAlone) {
    constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A file an older version left readable by others is closed to them on the next opening.
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "existing file" : "new file");
        // Both rounds use the same path, so the files of the round before have to go first.
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral("-wal"));
        QFile::remove(path() + QStringLiteral("-shm"));
        if (existed) {
            // An empty file is enough: SQLite takes it for a new database, while its permissions
            // are already set.
            QFile older(path());
            ASSERT_TRUE(older.open(QIODevice::WriteOnly));
            older.close();
            ASSERT_TRUE(
                QFile::setPermissions(path(), kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        TobrixDatabase db(path());
        // The write brings the -wal and -shm files into being, which are checked along with the
        // main file.
        test::runTask(db.writePref(QStringLiteral("k"), QStringLiteral("v")));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString file = path() + QString::fromLatin1(suffix);
            ASSERT_TRUE(QFileInfo::exists(file)) << suffix;
            // Qt also reports what the current user may do. Those bits are masked out, leaving
            // owner, group and others to compare.
            EXPECT_EQ(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                      kOwnerOnly)
                << suffix;
        }
    }
}

TEST_F(DatabaseTest, ReopeningKeepsDataAndCreatesNothing) {
    {
        TobrixDatabase db(path());
        test::runTask(db.writePref(QStringLiteral("i18n.version"), QStringLiteral("7")));
        test::runTask(db.writeI18nCatalog(QStringLiteral("de"), QStringLiteral("{\"a\":\"b\"}")));
        // Closed before the path is opened again, so what is read below comes from the file.
        test::runTask(db.close());
    }
    TobrixDatabase db(path());
    EXPECT_EQ(test::runTask(db.readPref(QStringLiteral("i18n.version"))), QStringLiteral("7"));
    EXPECT_EQ(test::runTask(db.readI18nCatalogs()).value(QStringLiteral("de")),
              QStringLiteral("{\"a\":\"b\"}"));
    EXPECT_EQ(userVersion(db), 1);
    EXPECT_EQ(test::runTask(db.connection().select(sql("PRAGMA journal_mode"))).at(0).at(0).toText(),
              QStringLiteral("wal"));
}

TEST_F(DatabaseTest, EveryOpeningSwitchesToWal) {
    {
        TobrixDatabase db(path());
        // WAL mode is recorded in the database file, so leaving it here lasts beyond the closing.
        test::runTask(db.connection().select(sql("PRAGMA journal_mode = DELETE")));
        test::runTask(db.close());
    }
    {
        // A plain connection does not go through TobrixDatabase, so it shows the mode as the file
        // holds it.
        platform::SqliteConnection raw(path());
        EXPECT_EQ(test::runTask(raw.select(sql("PRAGMA journal_mode"))).at(0).at(0).toText(),
                  QStringLiteral("delete"));
    }
    TobrixDatabase db(path());
    EXPECT_EQ(test::runTask(db.connection().select(sql("PRAGMA journal_mode"))).at(0).at(0).toText(),
              QStringLiteral("wal"));
}

TEST_F(DatabaseTest, SchemaStepsRunOneVersionAtATime) {
    {
        TobrixDatabase db(path());
        // Using the database once makes sure the file exists with version 1 before the next block
        // asks for 2.
        test::runTask(db.readPref(QStringLiteral("x")));
        EXPECT_EQ(userVersion(db), 1);
    }
    // Version 1 stored, the build wants 2 and has no step: opening fails, every time.
    {
        // Constructed outside the try block: the error is expected from the first use, not from
        // the constructor.
        TobrixDatabase db(path(), data::DatabaseSchema{2, {}});
        // The second attempt shows that a failed opening is not taken for a finished one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                test::runTask(db.readPref(QStringLiteral("x")));
                FAIL() << "expected the missing step";
            } catch (const data::SchemaError& e) {
                EXPECT_STREQ(e.what(), "No schema step from version 1 to 2");
            }
        }
    }
    // With the step it runs once and the version moves on.
    int runs = 0;
    data::SchemaSteps steps;
    // A step is filed under the version it starts from: entry 1 leads from version 1 to 2.
    steps[1] = [&runs](SqlSession& s) {
        ++runs;
        // Running this twice would fail on the duplicate column, so the step must not be repeated
        // on a migrated file.
        s.execute(QStringLiteral("ALTER TABLE prefs ADD COLUMN note TEXT"));
    };
    {
        TobrixDatabase db(path(), data::DatabaseSchema{2, steps});
        test::runTask(db.readPref(QStringLiteral("x")));
        EXPECT_EQ(userVersion(db), 2);
    }
    {
        // Version 2 is already stored, so this opening has no step to run and the count stays at
        // 1.
        TobrixDatabase db(path(), data::DatabaseSchema{2, steps});
        test::runTask(db.readPref(QStringLiteral("x")));
    }
    EXPECT_EQ(runs, 1);
}

TEST_F(DatabaseTest, PrefsAndCatalogsAreUpserts) {
    TobrixDatabase db(path());
    EXPECT_EQ(test::runTask(db.readPref(QStringLiteral("never"))), std::nullopt);
    EXPECT_TRUE(test::runTask(db.readI18nCatalogs()).isEmpty());

    test::runTask(db.writePref(QStringLiteral("k"), QStringLiteral("first")));
    test::runTask(db.writePref(QStringLiteral("k"), QStringLiteral("second")));
    // Read with plain SQL to count the rows: the second write must replace the first and not add a
    // row beside it.
    const auto prefs = test::runTask(db.connection().select(sql("SELECT key, value FROM prefs")));
    ASSERT_EQ(prefs.size(), 1u);
    EXPECT_EQ(data::PrefRow::fromRow(prefs[0]),
              (data::PrefRow{QStringLiteral("k"), QStringLiteral("second")}));

    test::runTask(db.writeI18nCatalog(QStringLiteral("ar"), QStringLiteral("{}")));
    // The same locale again: one catalog remains, with the later text.
    test::runTask(db.writeI18nCatalog(QStringLiteral("ar"), QStringLiteral("{\"x\":\"y\"}")));
    const auto catalogs = test::runTask(db.readI18nCatalogs());
    EXPECT_EQ(catalogs.size(), 1);
    EXPECT_EQ(catalogs.value(QStringLiteral("ar")), QStringLiteral("{\"x\":\"y\"}"));
}

TEST_F(DatabaseTest, OutboxRowGetsItsDefaults) {
    TobrixDatabase db(path());
    auto& c = db.connection();
    // Leaves out attempts, state and next_attempt_at, so their values come from the table's
    // defaults; owner and last_error stay NULL.
    test::runTask(
        c.execute(sql("INSERT INTO outbox (id, seq, op, payload, created_at) VALUES (?, ?, ?, ?, ?)"),
                  {sql("c1"), 1, sql("expense"), sql("{\"body\":{},\"params\":{}}"), qint64(1700)}));
    const auto rows =
        test::runTask(c.select(QStringLiteral("SELECT %1 FROM outbox").arg(data::OutboxRow::kColumns)));
    ASSERT_EQ(rows.size(), 1u);
    const auto row = data::OutboxRow::fromRow(rows[0]);
    EXPECT_EQ(row.attempts, 0);
    EXPECT_EQ(row.state, QStringLiteral("pending"));
    EXPECT_EQ(row.nextAttemptAt, 0);
    EXPECT_EQ(row.owner, std::nullopt);
    EXPECT_EQ(row.toString(),
              QStringLiteral(
                  "OutboxRow(id: c1, seq: 1, op: expense, payload: {\"body\":{},\"params\":{}}, owner: "
                  "null, createdAt: 1700, attempts: 0, state: pending, lastError: null, nextAttemptAt: 0)"));
    // The payload stays a string in the JSON form and is not nested as an object, hence its
    // escaped quotes.
    EXPECT_EQ(
        core::writeJson(row.toJson()),
        QByteArray(
            "{\"id\":\"c1\",\"seq\":1,\"op\":\"expense\",\"payload\":\"{\\\"body\\\":{},\\\"params\\\":{}}\","
            "\"owner\":null,\"createdAt\":1700,\"attempts\":0,\"state\":\"pending\",\"lastError\":null,"
            "\"nextAttemptAt\":0}"));
    // A required column left out is refused by the table itself.
    EXPECT_THROW(test::runTask(
                     c.execute(sql("INSERT INTO outbox (id, seq, op, payload) VALUES ('c2', 2, 'x', '{}')"))),
                 platform::SqlError);
}

// A store set aside keeps its files under a new name; the fresh store carries over the outbox rows
// that can still be read, and nothing of a file that is not a database.
TEST_F(DatabaseTest, ADamagedStoreIsSetAsideAndItsReadableOutboxCarriedOver) {
    // noise tells whether the start of the file is overwritten, and carried lists the ids expected
    // in the fresh store, in seq order.
    struct Case {
        const char* name;
        bool noise;
        QStringList carried;
    };
    const Case cases[] = {
        {"readable outbox", false, {"c1", "c2"}},
        {"random bytes over the start", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString store = folder.filePath(QStringLiteral("tobrix.sqlite"));
        {
            TobrixDatabase db(store);
            for (const char* id : {"c1", "c2"}) {
                // The digit of the id serves as seq: "c1" gets 1 and "c2" gets 2, so sorting by
                // seq returns them in this order.
                test::runTask(
                    db.connection().execute(sql("INSERT INTO outbox (id, seq, op, payload, owner, "
                                                "created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                                            {sql(id), qint64(id[1] - '0'), sql("expense"),
                                             sql("{\"body\":{},\"params\":{}}"), sql("u1"), qint64(1700)}));
            }
            test::runTask(db.close());
        }
        // Without noise the file stays intact, and the case shows that readable rows move to the
        // fresh store.
        if (c.noise) {
            QFile file(store);
            // ReadWrite does not truncate: the first 4096 bytes are replaced and whatever follows
            // them stays.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            QByteArray noise(4096, '\0');
            for (int i = 0; i < noise.size(); ++i) {
                // A fixed formula gives the same bytes on each run: 7, 138, 18 and so on. They
                // cover the header by which SQLite recognises a database.
                noise[i] = static_cast<char>((i * 131 + 7) % 251);
            }
            file.write(noise);
            file.close();
            TobrixDatabase damaged(store);
            try {
                // Even a statement that reads no table needs the store opened, which is where the
                // error is expected.
                test::runTask(damaged.connection().select(sql("SELECT 1")));
                // Does not end the test, so the steps for setting the store aside are still
                // checked.
                ADD_FAILURE() << "the damaged store opened";
            } catch (const platform::SqlError& error) {
                EXPECT_TRUE(data::isDamagedStore(error.code())) << error.what();
            }
        }
        // The time is passed in, so the new name can be foretold: 5:06:07 UTC on 4 March 2026
        // becomes 20260304T050607.
        const QString aside =
            data::setAsideDamagedStore(store, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
        EXPECT_EQ(aside, store + QStringLiteral(".damaged-20260304T050607"));
        EXPECT_TRUE(QFileInfo::exists(aside));
        EXPECT_FALSE(QFileInfo::exists(store));
        // The old name is free again, so this creates a new file instead of opening the damaged
        // one.
        TobrixDatabase fresh(store);
        // The result is the number of rows carried over: 2 for the readable store, and 0, not an
        // exception, for the overwritten one.
        EXPECT_EQ(test::runTask(data::carryOverOutbox(fresh.connection(), aside)), c.carried.size());
        const auto rows =
            test::runTask(fresh.connection().select(sql("SELECT id, owner FROM outbox ORDER BY seq")));
        EXPECT_EQ(column(rows, 0), c.carried);
        if (!c.carried.isEmpty()) {
            // The owner has to come along, or the rows would count as ownerless in the fresh
            // store.
            EXPECT_EQ(column(rows, 1), QStringList(c.carried.size(), QStringLiteral("u1")));
        }
        // The fresh store takes writes.
        test::runTask(fresh.writePref(QStringLiteral("k"), QStringLiteral("v")));
        EXPECT_EQ(test::runTask(fresh.readPref(QStringLiteral("k"))),
                  std::optional<QString>(QStringLiteral("v")));
    }
}

TEST(TableRowsTest, EqualRowsHashAlike) {
    const data::QueryCacheRow a{QStringLiteral("[\"friends\"]"), QStringLiteral("[]"), 5,
                                QStringLiteral("1:x")};
    data::QueryCacheRow b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(data::qHash(a), data::qHash(b));
    // One differing field is enough to make the rows unequal. Their hashes are not compared, since
    // unequal rows may share one.
    b.fetchedAt = 6;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.toString(),
              QStringLiteral("QueryCacheRow(key: [\"friends\"], json: [], fetchedAt: 5, schema: 1:x)"));
}

}  // namespace
