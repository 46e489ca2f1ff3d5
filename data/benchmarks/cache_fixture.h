#pragma once

#include <QCoroTask>
#include <QString>

#include "data/src/db/tobrix_database.h"

// The persisted query cache both cache benchmarks start from.
namespace tobrix::data::bench {

constexpr int kRows = 500;
constexpr int kRowBytes = 10 * 1024;  // 500 rows, 5 MB of cached JSON in total
constexpr qint64 kNow = 1'700'000'000'000;
inline const QString kSchema = QStringLiteral("1:2.0.0+1@http://127.0.0.1:8787");

// JSON text of about the given size, shaped like a cached list of entries.
inline QString cachedJson(int row, int bytes) {
    QString json = QStringLiteral("[");
    for (int i = 0; json.size() < bytes - 120; ++i) {
        json += QStringLiteral(
                    R"({"id":"%1-%2","title":"Dinner at the harbour","amountCents":%3,"currency":"EUR"},)")
                    .arg(row)
                    .arg(i)
                    .arg(1000 + i);
    }
    json.chop(1);
    json += QLatin1Char(']');
    return json;
}

inline QCoro::Task<> fill(data::TobrixDatabase& db, int rows = kRows) {
    co_await db.connection().transaction([rows](platform::SqlSession& session) {
        for (int row = 0; row < rows; ++row) {
            session.execute(
                QStringLiteral("INSERT INTO query_cache (key, json, fetched_at, schema) VALUES (?, ?, ?, ?)"),
                {QStringLiteral(R"(["friend","%1"])").arg(row), cachedJson(row, kRowBytes), kNow - row,
                 kSchema});
        }
    });
}

}  // namespace tobrix::data::bench
