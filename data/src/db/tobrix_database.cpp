/*
 * Opens, upgrades and queries the local SQLite file, and rescues what it can when that file is
 * damaged. The connection is given an opener that creates the tables or runs the schema steps
 * before switching to write-ahead logging. Reads and writes are then coroutines that await this
 * connection. For a damaged file the order is to rename it, open a fresh store at the old path,
 * and copy the outbox across from the renamed file.
 */
#include "data/src/db/tobrix_database.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace tobrix::data {
namespace {

using platform::SqlParams;
using platform::SqlSession;

// Created in this order; columns, types, nullability, defaults and keys as the file format fixes them.
const char* const kCreateTables[] = {
    "CREATE TABLE query_cache ("
    "key TEXT NOT NULL PRIMARY KEY, "
    "json TEXT NOT NULL, "
    "fetched_at INTEGER NOT NULL, "
    "schema TEXT NOT NULL)",

    "CREATE TABLE outbox ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "seq INTEGER NOT NULL, "
    "op TEXT NOT NULL, "
    "payload TEXT NOT NULL, "
    "owner TEXT NULL, "
    "created_at INTEGER NOT NULL, "
    "attempts INTEGER NOT NULL DEFAULT 0, "
    "state TEXT NOT NULL DEFAULT 'pending', "
    "last_error TEXT NULL, "
    "next_attempt_at INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE prefs ("
    "key TEXT NOT NULL PRIMARY KEY, "
    "value TEXT NOT NULL)",

    "CREATE TABLE i18n_cache ("
    "locale TEXT NOT NULL PRIMARY KEY, "
    "json TEXT NOT NULL)",
};

// SQLite reports 0 for a file whose version was never set, so 0 stands for a file without tables.
int storedVersion(SqlSession& session) {
    const auto row = session.selectOne(QStringLiteral("PRAGMA user_version"));
    return row ? int(row->at(0).toInteger()) : 0;
}

// PRAGMA takes no bound parameters; the version is our own integer, never outside data.
void storeVersion(SqlSession& session, int version) {
    session.execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// Runs fn between BEGIN and COMMIT, and passes any exception on after undoing the work. IMMEDIATE
// takes the write lock at the start, so a competing writer is noticed before fn has changed
// anything.
template <typename Fn>
void inTransaction(SqlSession& session, Fn fn) {
    session.execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        fn();
        // Inside the try, so a failed COMMIT is rolled back as well.
        session.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // SQLite ends the transaction itself on some errors. A ROLLBACK would then fail and hide
        // the original exception.
        if (session.inTransaction()) {
            session.execute(QStringLiteral("ROLLBACK"));
        }
        throw;
    }
}

}  // namespace

QString databaseFilePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    // The user's ledger lives here: only the user may enter the folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName));
}

const SchemaSteps& TobrixDatabase::steps() {
    // Built on the first call and shared from then on. The map is empty, so a database at version
    // 1 needs no step.
    static const SchemaSteps table;
    return table;
}

TobrixDatabase::TobrixDatabase(const QString& path)
    : TobrixDatabase(path, DatabaseSchema{kSchemaVersion, steps()}) {}

// The opener owns its copy of the schema because the file opens on the first statement, after this
// parameter is gone. The version member is declared first, so it is read before the schema is
// moved.
TobrixDatabase::TobrixDatabase(const QString& path, DatabaseSchema schema)
    : schemaVersion_(schema.version),
      connection_(std::make_unique<platform::SqliteConnection>(
          path, [schema = std::move(schema)](SqlSession& session) { open(session, schema); })) {}

// Does no schema work itself: it records kSchemaVersion and relies on the opener already inside
// the connection.
TobrixDatabase::TobrixDatabase(std::unique_ptr<platform::SqliteConnection> connection)
    : schemaVersion_(kSchemaVersion), connection_(std::move(connection)) {}

std::unique_ptr<platform::SqliteConnection> TobrixDatabase::openConnection(const QString& path) {
    return std::make_unique<platform::SqliteConnection>(path, [](SqlSession& session) {
        open(session, DatabaseSchema{kSchemaVersion, steps()});
    });
}

// Compares with SQLite's primary codes: 11 and 26 give true, while 5, a busy file, gives false.
bool isDamagedStore(int sqliteCode) {
    constexpr int kCorrupt = 11;       // SQLITE_CORRUPT
    constexpr int kNotADatabase = 26;  // SQLITE_NOTADB
    return sqliteCode == kCorrupt || sqliteCode == kNotADatabase;
}

// The name is exact to the second. A second call for the same path within that second finds the
// target taken and throws, since QFile::rename does not overwrite.
QString setAsideDamagedStore(const QString& path, const QDateTime& nowUtc) {
    const QString aside =
        path + QStringLiteral(".damaged-") + nowUtc.toUTC().toString(QStringLiteral("yyyyMMddTHHmmss"));
    // The main file moves first, so a failure here leaves the log files where they were.
    if (!QFile::rename(path, aside)) {
        throw std::runtime_error("the damaged store could not be set aside: " + path.toStdString());
    }
    // The log files belong to the damaged store; a fresh store must not replay them.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(path + suffix)) {
            // A leftover file under the target name would block the rename, so it is removed
            // first. A log that still cannot be moved is deleted instead.
            QFile::remove(aside + suffix);
            if (!QFile::rename(path + suffix, aside + suffix)) {
                QFile::remove(path + suffix);
            }
        }
    }
    return aside;
}

namespace {

// On the fresh store's worker: the damaged file attached, its outbox copied in one transaction.
int copyOutbox(SqlSession& session, const QString& damagedPath) {
    // Stands outside the try: if attaching fails there is nothing to detach, and the error goes to
    // carryOverOutbox, which reports 0.
    session.execute(QStringLiteral("ATTACH DATABASE ? AS damaged"), SqlParams{damagedPath});
    int rows = 0;
    try {
        session.execute(QStringLiteral("BEGIN IMMEDIATE"));
        // OR IGNORE skips a row whose id is already present, and changes counts just the inserted
        // ones: three rows with one repeated id give 2.
        rows = static_cast<int>(
            session
                .execute(QStringLiteral(
                    "INSERT OR IGNORE INTO main.outbox (id, seq, op, payload, owner, created_at, "
                    "attempts, state, last_error, next_attempt_at) SELECT id, seq, op, payload, "
                    "owner, created_at, attempts, state, last_error, next_attempt_at FROM "
                    "damaged.outbox ORDER BY seq"))
                .changes);
        session.execute(QStringLiteral("COMMIT"));
    } catch (const platform::SqlError&) {
        if (session.inTransaction()) {
            session.execute(QStringLiteral("ROLLBACK"));
        }
        // The rollback removed whatever had been copied, so the count must go back to 0 too.
        rows = 0;
    }
    // Comes after COMMIT or ROLLBACK, because SQLite refuses to detach a database inside an open
    // transaction.
    session.execute(QStringLiteral("DETACH DATABASE damaged"));
    return rows;
}

}  // namespace

QCoro::Task<int> carryOverOutbox(platform::SqliteConnection& fresh, QString damagedPath) {
    int carried = 0;
    // The job holds its own copy of the path, as it runs on the connection's worker and not in
    // this coroutine.
    auto job = [damagedPath](SqlSession& session) { return copyOutbox(session, damagedPath); };
    try {
        auto copying = fresh.run(std::move(job));
        carried = co_await std::move(copying);
    } catch (const platform::SqlError&) {
        // Nothing of the damaged file can be read: the fresh store starts empty.
        carried = 0;
    }
    co_return carried;
}

// A new file gets its tables and version in one transaction, so it never stays half created. An
// older file climbs one version at a time: stored 1 with target 3 runs steps 1 and 2.
void TobrixDatabase::open(SqlSession& session, const DatabaseSchema& schema) {
    const int stored = storedVersion(session);
    if (stored == 0) {
        inTransaction(session, [&] {
            for (const char* sql : kCreateTables) {
                session.execute(QString::fromLatin1(sql));
            }
            storeVersion(session, schema.version);
        });
    } else {
        for (int from = stored; from < schema.version; ++from) {
            const auto step = schema.steps.find(from);
            // Checked before the transaction starts. An empty function counts as missing, since
            // calling it would throw a different exception.
            if (step == schema.steps.end() || !step->second) {
                throw SchemaError(QStringLiteral("No schema step from version %1 to %2")
                                      .arg(from)
                                      .arg(from + 1)
                                      .toStdString());
            }
            // The step and its new version commit together. If step 2 fails after step 1
            // succeeded, the file stays at version 2 and the next opening resumes there.
            inTransaction(session, [&] {
                step->second(session);
                storeVersion(session, from + 1);
            });
        }
    }
    session.select(QStringLiteral("PRAGMA journal_mode = WAL"));
}

// Null means that no row has this key. A pref stored as empty text still has a row and comes back
// as a value.
QCoro::Task<std::optional<QString>> TobrixDatabase::readPref(QString key) {
    SqlParams params{std::move(key)};
    const auto row = co_await connection_->selectOne(QStringLiteral("SELECT value FROM prefs WHERE key = ?"),
                                                     std::move(params));
    if (!row) {
        co_return std::nullopt;
    }
    co_return row->at(0).toText();
}

// The upsert relies on key being the primary key: a new key is inserted, a known one gets the new
// value in a single statement.
QCoro::Task<> TobrixDatabase::writePref(QString key, QString value) {
    SqlParams params{std::move(key), std::move(value)};
    co_await connection_->execute(
        QStringLiteral("INSERT INTO prefs (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = "
                       "excluded.value"),
        std::move(params));
}

// The locale is the table's primary key, so no row overwrites another in the map.
QCoro::Task<QMap<QString, QString>> TobrixDatabase::readI18nCatalogs() {
    const auto rows = co_await connection_->select(QStringLiteral("SELECT locale, json FROM i18n_cache"));
    QMap<QString, QString> catalogs;
    for (const auto& row : rows) {
        catalogs.insert(row.at(0).toText(), row.at(1).toText());
    }
    co_return catalogs;
}

// The conflict clause updates just the JSON, so a locale keeps a single row however often its
// catalog is written.
QCoro::Task<> TobrixDatabase::writeI18nCatalog(QString locale, QString json) {
    SqlParams params{std::move(locale), std::move(json)};
    co_await connection_->execute(
        QStringLiteral(
            "INSERT INTO i18n_cache (locale, json) VALUES (?, ?) ON CONFLICT (locale) DO UPDATE SET json "
            "= excluded.json"),
        std::move(params));
}

QCoro::Task<> TobrixDatabase::close() {
    return connection_->close();
}

}  // namespace tobrix::data
