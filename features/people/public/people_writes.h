#pragma once

// The direct (online) writes on friends, groups and their entries, and the message of a failed
// one. Each write awaits the service, then hands its change to the cache-event sink, whose
// completion waits for the watched queries' refetch; a failed call sends no event.

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "data/src/query/cache_event.h"
#include "platform/providers/provider.h"

namespace tobrix::api {
class SettlementUpdate;
class TobrixApi;
}  // namespace tobrix::api

namespace tobrix::l10n {
class Translator;
}

namespace tobrix::people {

// Hands a cache event to the query cache; completes when the watched queries were refetched.
using CacheEventSink = std::function<QCoro::Task<>(data::CacheEvent)>;

class FriendWrites {
  public:
    FriendWrites(api::TobrixApi& api, CacheEventSink sink) : api_(api), sink_(std::move(sink)) {}

    QCoro::Task<> setArchived(QString friendId, bool archived);
    QCoro::Task<> rename(QString friendId, QString name);
    QCoro::Task<> deleteExpense(QString expenseId);
    QCoro::Task<> deleteSettlement(QString settlementId);
    QCoro::Task<> updateSettlement(QString settlementId, api::SettlementUpdate update);

  private:
    QCoro::Task<> announce(data::ChangedKind kind, QString id);

    api::TobrixApi& api_;
    CacheEventSink sink_;
};

class GroupWrites {
  public:
    GroupWrites(api::TobrixApi& api, CacheEventSink sink) : api_(api), sink_(std::move(sink)) {}

    // A person by name, with an invitation e-mail when given.
    QCoro::Task<> addByName(QString groupId, QString name, std::optional<QString> email = std::nullopt);
    // A person the user knows, by user id.
    QCoro::Task<> addKnown(QString groupId, QString userId);
    QCoro::Task<> removeMember(QString groupId, QString memberRef);
    QCoro::Task<> renameMember(QString groupId, QString memberRef, QString name);
    QCoro::Task<> rename(QString groupId, QString name);
    QCoro::Task<> setArchived(QString groupId, bool archived);
    QCoro::Task<> deleteExpense(QString expenseId);
    QCoro::Task<> deleteSettlement(QString settlementId);

  private:
    QCoro::Task<> announce(data::ChangedKind kind, QString id);

    api::TobrixApi& api_;
    CacheEventSink sink_;
};

// Over the container's API facade, with the query client as the cache-event sink.
extern const platform::Provider<FriendWrites> friendWritesProvider;
extern const platform::Provider<GroupWrites> groupWritesProvider;

// The message of a failed direct write: "common.needsInternet" without a connection, the
// "errors." message of an error code with a message of its own (such as "notOwn"), otherwise the
// fallback text unchanged.
QString writeErrorText(const l10n::Translator& strings, const std::exception& error, const QString& fallback);
QString writeErrorText(const l10n::Translator& strings, const std::exception_ptr& error, const QString& fallback);

}  // namespace tobrix::people
