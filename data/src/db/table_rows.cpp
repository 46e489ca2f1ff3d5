/*
 * Converts selected table rows into typed structs and gives those structs their JSON, text and
 * hash forms. Reading goes by column position through one bounds-checked helper, so a row that is
 * too short fails as a SqlError. Nullable columns stay optional throughout, with helpers that
 * decide how an absent value looks in each form.
 */
#include "data/src/db/table_rows.h"

#include <QHash>
#include <QStringList>

namespace tobrix::data {
namespace {

using core::Json;
using core::toStdString;

// The check comes before indexing, since an index past the end would otherwise be undefined
// behaviour. A row of 2 columns asked for index 2 throws.
const platform::SqlValue& column(const platform::SqlRow& row, size_t index) {
    if (index >= row.size()) {
        throw platform::SqlError(
            QStringLiteral("row has %1 columns, column %2 asked").arg(row.size()).arg(index));
    }
    return row[index];
}

// An absent value becomes JSON null, which stays distinct from the stored text "null".
Json optionalJson(const std::optional<QString>& value) {
    return value ? Json(toStdString(*value)) : Json(nullptr);
}

// In the text form an absent value and the stored text "null" look the same, so this form cannot
// be read back reliably.
QString optionalText(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

// "Name(field: value, field: value)"
QString textForm(const char* name, std::initializer_list<std::pair<const char*, QString>> fields) {
    QStringList parts;
    for (const auto& [field, value] : fields) {
        parts.append(QLatin1String(field) + QStringLiteral(": ") + value);
    }
    return QLatin1String(name) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// An absent value still mixes a fixed number into the seed, so it takes part in the hash like a
// present one.
size_t hashOptional(const std::optional<QString>& value, size_t seed) {
    return value ? ::qHash(*value, seed) : ::qHash(quint32(0x6e756c6c), seed);
}

}  // namespace

// Brace initialisation fills the members in declaration order. The order of kColumns, of the
// members and of these indexes must therefore change together, or values land in the wrong field.
QueryCacheRow QueryCacheRow::fromRow(const platform::SqlRow& row) {
    return {column(row, 0).toText(), column(row, 1).toText(), column(row, 2).toInteger(),
            column(row, 3).toText()};
}

Json QueryCacheRow::toJson() const {
    Json json = Json::object();
    json["key"] = toStdString(key);
    // The local object hides the member of the same name, so this-> is needed to reach the stored
    // text.
    json["json"] = toStdString(this->json);
    json["fetchedAt"] = fetchedAt;
    json["schema"] = toStdString(schema);
    return json;
}

QString QueryCacheRow::toString() const {
    return textForm(
        "QueryCacheRow",
        {{"key", key}, {"json", json}, {"fetchedAt", QString::number(fetchedAt)}, {"schema", schema}});
}

// Indexes 4 and 8, owner and last_error, are the nullable columns of the table and are read as
// optionals. The other columns are NOT NULL.
OutboxRow OutboxRow::fromRow(const platform::SqlRow& row) {
    return {column(row, 0).toText(),    column(row, 1).toInteger(),      column(row, 2).toText(),
            column(row, 3).toText(),    column(row, 4).toOptionalText(), column(row, 5).toInteger(),
            column(row, 6).toInteger(), column(row, 7).toText(),         column(row, 8).toOptionalText(),
            column(row, 9).toInteger()};
}

Json OutboxRow::toJson() const {
    Json json = Json::object();
    json["id"] = toStdString(id);
    json["seq"] = seq;
    json["op"] = toStdString(op);
    json["payload"] = toStdString(payload);
    // The key is written even when there is no owner, so the object has the same ten keys for
    // every row.
    json["owner"] = optionalJson(owner);
    json["createdAt"] = createdAt;
    json["attempts"] = attempts;
    json["state"] = toStdString(state);
    json["lastError"] = optionalJson(lastError);
    json["nextAttemptAt"] = nextAttemptAt;
    return json;
}

QString OutboxRow::toString() const {
    return textForm("OutboxRow", {{"id", id},
                                  {"seq", QString::number(seq)},
                                  {"op", op},
                                  {"payload", payload},
                                  {"owner", optionalText(owner)},
                                  {"createdAt", QString::number(createdAt)},
                                  {"attempts", QString::number(attempts)},
                                  {"state", state},
                                  {"lastError", optionalText(lastError)},
                                  {"nextAttemptAt", QString::number(nextAttemptAt)}});
}

// Index 0 is the key and index 1 the value, as in kColumns.
PrefRow PrefRow::fromRow(const platform::SqlRow& row) {
    return {column(row, 0).toText(), column(row, 1).toText()};
}

Json PrefRow::toJson() const {
    Json json = Json::object();
    json["key"] = toStdString(key);
    json["value"] = toStdString(value);
    return json;
}

QString PrefRow::toString() const {
    return textForm("PrefRow", {{"key", key}, {"value", value}});
}

I18nCacheRow I18nCacheRow::fromRow(const platform::SqlRow& row) {
    return {column(row, 0).toText(), column(row, 1).toText()};
}

Json I18nCacheRow::toJson() const {
    Json json = Json::object();
    json["locale"] = toStdString(locale);
    // As in QueryCacheRow, this-> reaches the member behind the local object.
    json["json"] = toStdString(this->json);
    return json;
}

QString I18nCacheRow::toString() const {
    return textForm("I18nCacheRow", {{"locale", locale}, {"json", json}});
}

// Uses the same fields as the defaulted operator==, so equal rows get equal hashes, as QHash
// requires.
size_t qHash(const QueryCacheRow& row, size_t seed) {
    return qHashMulti(seed, row.key, row.json, row.fetchedAt, row.schema);
}

// The required fields are hashed first, and the result then seeds owner, whose hash seeds
// lastError. The same text therefore enters at a different step depending on which of the two
// holds it.
size_t qHash(const OutboxRow& row, size_t seed) {
    size_t h = qHashMulti(seed, row.id, row.seq, row.op, row.payload, row.createdAt, row.attempts, row.state,
                          row.nextAttemptAt);
    h = hashOptional(row.owner, h);
    return hashOptional(row.lastError, h);
}

size_t qHash(const PrefRow& row, size_t seed) {
    return qHashMulti(seed, row.key, row.value);
}

size_t qHash(const I18nCacheRow& row, size_t seed) {
    return qHashMulti(seed, row.locale, row.json);
}

}  // namespace tobrix::data
