#pragma once

#include "api/src/dto/comment_entity.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace tobrix::data {

// Stored text that cannot be read back; source holds that text.
class FormatError : public std::runtime_error {
  public:
    FormatError(const QString& message, QString source)
        : std::runtime_error(message.toStdString()), source_(std::move(source)) {}
    const QString& source() const { return source_; }

  private:
    QString source_;
};

// The entry a comment thread belongs to.
using api::CommentEntity;

// A cache key: text parts, the first naming the query family, the rest the instance.
class QueryKey {
  public:
    QueryKey(QStringList parts) : parts_(std::move(parts)) {}
    QueryKey(std::initializer_list<QString> parts) : parts_(parts) {}

    const QStringList& parts() const { return parts_; }
    // The first part; empty only for a key made without parts.
    QString head() const { return parts_.value(0); }
    // The parts as a compact JSON array, e.g. ["friend","42"]: the key column of query_cache.
    QString storageKey() const;
    // True when other starts with all of this key's parts (a key is a prefix of itself).
    bool isPrefixOf(const QueryKey& other) const;
    QString toString() const { return QStringLiteral("QueryKey(") + storageKey() + QLatin1Char(')'); }

    bool operator==(const QueryKey&) const = default;

    // Reads a storage key back. Fails with FormatError: "Not a query key" for JSON that is not a
    // non-empty array, the JSON reader's message for text that is not JSON. Parts that are not
    // texts become their text form ("1", "true", "null").
    static QueryKey fromStorage(const QString& text);

  private:
    QStringList parts_;
};

size_t qHash(const QueryKey& key, size_t seed = 0);

// Named constructors of the keys with parameters, and the parameterless keys.
struct QueryKeys {
    static QueryKey dashboard() { return {QStringLiteral("dashboard")}; }
    static QueryKey friends() { return {QStringLiteral("friends")}; }
    static QueryKey groups() { return {QStringLiteral("groups")}; }
    static QueryKey wallets() { return {QStringLiteral("wallets")}; }
    static QueryKey knownPeople() { return {QStringLiteral("known-people")}; }
    static QueryKey adminOverview() { return {QStringLiteral("admin-overview")}; }
    static QueryKey walletTrend() { return {QStringLiteral("wallet-trend")}; }
    static QueryKey me() { return {QStringLiteral("me")}; }

    // "friend" is a C++ keyword, hence the underscore.
    static QueryKey friend_(const QString& friendId) { return {QStringLiteral("friend"), friendId}; }
    static QueryKey group(const QString& groupId) { return {QStringLiteral("group"), groupId}; }
    static QueryKey wallet(const QString& walletId) { return {QStringLiteral("wallet"), walletId}; }
    static QueryKey expenseDetail(const QString& id) { return {QStringLiteral("expense-detail"), id}; }
    static QueryKey settlementDetail(const QString& id) { return {QStringLiteral("settlement-detail"), id}; }
    static QueryKey walletTxDetail(const QString& id) { return {QStringLiteral("wallet-tx-detail"), id}; }
    static QueryKey comments(CommentEntity entity, const QString& targetId);
    static QueryKey receipts(const QString& filter = QString()) {
        return {QStringLiteral("receipts"), filter};
    }
    static QueryKey assistantStatus(const QString& localeCode) {
        return {QStringLiteral("assistant-status"), localeCode};
    }
    // direction is "asc" or "desc"; filter is the filter's wire text or "" for none.
    static QueryKey adminUsers(const QString& search, const QString& sort, const QString& direction,
                               const QString& filter) {
        return {QStringLiteral("admin-users"), search, sort, direction, filter};
    }
    static QueryKey adminUserStats(const QString& userId) {
        return {QStringLiteral("admin-user-stats"), userId};
    }
};

// The name of a comment target inside keys: "expense", "settlement", "wallet_tx".
QString commentEntityKeyName(CommentEntity entity);
std::optional<CommentEntity> commentEntityFromKeyName(const QString& name);

// Whether a fetched result under this key is written to query_cache.
bool shouldPersistQuery(const QueryKey& key);

}  // namespace tobrix::data
