#pragma once

// One group: the cached detail query and its tolerant reader, the people the user knows, and the
// view model that picks what the group screens show from the server's answer.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "core/src/util/json.h"
#include "data/src/query/query_client.h"
#include "platform/providers/subscription.h"
#include "features/settle/public/settle_model.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::people {

// Key ["group", id]; fetches with api.groupDetail(id).
data::QueryDef<api::GroupDetail> groupQuery(api::TobrixApi& api, const QString& groupId);

// The cached detail. Throws data::FormatError "Not a group detail" for a value that is not an
// object and "No group" when its "group" is not one. The group's fields never fail (currency
// "EUR" when not a non-empty text, archived only for JSON true); rows that do not read are
// dropped; "expenseCount" is the whole part of a number, else 0.
api::GroupDetail decodeGroupDetail(const core::Json& value);

// One group's stream of detail states, to context while it and the handle live.
[[nodiscard]] platform::Subscription groupDetailProvider(
    platform::ProviderContainer& container, const QString& groupId, QObject* context,
    std::function<void(const data::QueryState<api::GroupDetail>&)> onState);
QCoro::Task<> refreshGroup(platform::ProviderContainer& container, const QString& groupId);

// Key ["known-people"]; fetches with api.knownPeople().
data::QueryDef<QList<api::KnownPerson>> knownPeopleQuery(api::TobrixApi& api);
// Throws data::FormatError "Not a list" for a value that is not a list; rows that do not read
// are dropped.
QList<api::KnownPerson> decodeKnownPeople(const core::Json& value);
[[nodiscard]] platform::Subscription knownPeopleProvider(
    platform::ProviderContainer& container, QObject* context,
    std::function<void(const data::QueryState<QList<api::KnownPerson>>&)> onState);

// The known people who are not members yet, in their order; members without a user id hide nobody.
QList<api::KnownPerson> inviteSuggestions(const QList<api::KnownPerson>& known,
                                          const QList<api::GroupMember>& members);

// What the group screens show of one group, in the server's order; nothing is added up here.
class GroupView {
  public:
    explicit GroupView(api::GroupDetail detail) : detail_(std::move(detail)) {}

    const api::GroupDetail& detail() const { return detail_; }
    const QList<api::GroupMember>& members() const { return detail_.members(); }
    const QList<api::GroupActivity>& activity() const { return detail_.activity(); }
    const QList<api::GroupTransfer>& transfers() const { return detail_.transfers(); }

    bool hasActivity() const { return !detail_.activity().isEmpty(); }
    // Nobody but the user (also with no members at all).
    bool onlyMe() const;
    std::optional<api::GroupMember> self() const;
    QList<api::CurrencyBalance> myOpenBalances() const;
    std::optional<api::CurrencyBalance> primaryBalance() const;
    QList<api::CurrencyBalance> otherBalances() const;
    // The members with an account, who can pay or be paid.
    QList<api::GroupMember> settleMembers() const;
    // The settle members as parties, the user named youLabel.
    QList<settle::SettleParty> settleParties(const QString& youLabel) const;

    // The member's balances that are not 0.
    static QList<api::CurrencyBalance> openOf(const api::GroupMember& member);
    // The transfer as a payment to record; none unless both people have an account.
    static std::optional<settle::SettlePrefill> prefillOf(const api::GroupTransfer& transfer);
    // A payment whose two people are known by id.
    static bool canEditSettlement(const api::GroupActivity& entry);

  private:
    api::GroupDetail detail_;
};

}  // namespace tobrix::people
