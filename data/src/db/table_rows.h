/*
 * Value types that carry rows between SQLite and the rest of the program. A caller selects a
 * type's kColumns, passes each result row to its fromRow, and can then compare, hash or print the
 * struct. The column list and the member order form one contract, because reading goes by
 * position.
 */
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include "core/src/util/json.h"
#include "platform/sqlite/sqlite_connection.h"

namespace tobrix::data {

// One row of each local table, every column in table order. fromRow reads a row selected with
// the table's column list (kColumns) and fails with platform::SqlError when a value has the
// wrong type.

struct QueryCacheRow {
    // fromRow reads by position, so a SELECT with these columns in another order would fill the
    // wrong members.
    static constexpr const char* kColumns = "key, json, fetched_at, schema";
    QString key;
    QString json;
    qint64 fetchedAt = 0;
    QString schema;

    static QueryCacheRow fromRow(const platform::SqlRow& row);
    core::Json toJson() const;
    QString toString() const;
    bool operator==(const QueryCacheRow&) const = default;
};

struct OutboxRow {
    static constexpr const char* kColumns =
        "id, seq, op, payload, owner, created_at, attempts, state, last_error, next_attempt_at";
    QString id;
    qint64 seq = 0;
    QString op;
    QString payload;
    // Empty when the column is NULL, which is different from an empty text.
    std::optional<QString> owner;
    qint64 createdAt = 0;
    qint64 attempts = 0;
    // The table's default is 'pending', but a struct built in code starts with a null string here,
    // so the state has to be set explicitly.
    QString state;
    std::optional<QString> lastError;
    qint64 nextAttemptAt = 0;

    static OutboxRow fromRow(const platform::SqlRow& row);
    core::Json toJson() const;
    QString toString() const;
    bool operator==(const OutboxRow&) const = default;
};

struct PrefRow {
    static constexpr const char* kColumns = "key, value";
    QString key;
    QString value;

    static PrefRow fromRow(const platform::SqlRow& row);
    core::Json toJson() const;
    QString toString() const;
    bool operator==(const PrefRow&) const = default;
};

struct I18nCacheRow {
    static constexpr const char* kColumns = "locale, json";
    QString locale;
    QString json;

    static I18nCacheRow fromRow(const platform::SqlRow& row);
    core::Json toJson() const;
    QString toString() const;
    bool operator==(const I18nCacheRow&) const = default;
};

// These stand in the row types' own namespace so that QHash and QSet find them by
// argument-dependent lookup.
size_t qHash(const QueryCacheRow& row, size_t seed = 0);
size_t qHash(const OutboxRow& row, size_t seed = 0);
size_t qHash(const PrefRow& row, size_t seed = 0);
size_t qHash(const I18nCacheRow& row, size_t seed = 0);

}  // namespace tobrix::data
