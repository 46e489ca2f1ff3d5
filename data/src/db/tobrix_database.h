#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/sqlite/sqlite_connection.h"

namespace tobrix::data {

inline constexpr const char* kDatabaseFileName = "tobrix.sqlite";

// "tobrix.sqlite" in the application-support folder, which is created when missing.
QString databaseFilePath();

// One schema step from version v to v + 1, run on the connection's worker inside the opening.
using SchemaStep = std::function<void(platform::SqlSession&)>;
using SchemaSteps = std::map<int, SchemaStep>;

// The schema the database opens with; tests give other versions and steps.
struct DatabaseSchema {
    int version = 1;
    SchemaSteps steps;
};

// A schema that cannot be brought to the current version.
struct SchemaError : std::logic_error {
    using std::logic_error::logic_error;
};

// A store SQLite cannot read as a database at all (SQLITE_CORRUPT, SQLITE_NOTADB): no retry opens
// it, so it is set aside rather than ending every start-up.
bool isDamagedStore(int sqliteCode);

// Renames the store and its log files to "<path>.damaged-<yyyyMMddTHHmmss>" (plus "-wal",
// "-shm"), kept for whatever can still be read from them; gives the new path. Throws
// std::runtime_error when the file cannot be moved.
QString setAsideDamagedStore(const QString& path, const QDateTime& nowUtc);

// Copies the outbox's rows from the set-aside file into the fresh store's empty outbox; the
// number of rows carried over, 0 when nothing in the damaged file can be read.
QCoro::Task<int> carryOverOutbox(platform::SqliteConnection& fresh, QString damagedPath);

// The local database: query cache, outbox, preferences and fetched catalogs. The file opens on
// the first statement, creates or upgrades the schema, and always runs in write-ahead-log mode.
class TobrixDatabase {
  public:
    static constexpr int kSchemaVersion = 1;

    explicit TobrixDatabase(const QString& path);
    TobrixDatabase(const QString& path, DatabaseSchema schema);
    // Over a connection made by openConnection.
    explicit TobrixDatabase(std::unique_ptr<platform::SqliteConnection> connection);

    // A connection to the file that creates or upgrades this build's schema when it opens, on
    // its worker.
    static std::unique_ptr<platform::SqliteConnection> openConnection(const QString& path);

    // The schema steps of this build, by starting version: none yet.
    static const SchemaSteps& steps();

    int schemaVersion() const { return schemaVersion_; }
    platform::SqliteConnection& connection() { return *connection_; }

    QCoro::Task<std::optional<QString>> readPref(QString key);
    QCoro::Task<> writePref(QString key, QString value);
    // Locale code to the catalog's JSON text, one entry per stored catalog.
    QCoro::Task<QMap<QString, QString>> readI18nCatalogs();
    QCoro::Task<> writeI18nCatalog(QString locale, QString json);

    QCoro::Task<> close();

    // The opening procedure: creates a new file's tables, runs the steps from the stored version,
    // then switches to write-ahead logging. Runs on the worker.
    static void open(platform::SqlSession& session, const DatabaseSchema& schema);

  private:
    int schemaVersion_;
    std::unique_ptr<platform::SqliteConnection> connection_;
};

}  // namespace tobrix::data
