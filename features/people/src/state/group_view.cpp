/*
 * Reads a group's detail and the list of known people from JSON, binds both to the query cache and
 * answers questions about members, balances and settling up. The decoders refuse a wrong outer
 * shape and replace bad fields of the group itself with defaults. GroupView works from the detail
 * it holds and computes its answers on each call: the user's own member row gives the open
 * balances, and these are split into the primary one and the others. Settling is built on user
 * ids, so members and transfers lacking them are left out there.
 */
#include "features/people/public/group_view.h"

#include <QSet>
#include <cmath>

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "data/src/query/query_key.h"
#include "features/people/src/state/rows.h"
#include "platform/providers/provider.h"

namespace tobrix::people {

namespace {

QString groupTextOr(const core::Json& value) {
    return value.is_string() ? core::toQString(value.get_ref<const std::string&>()) : QString();
}

QString groupIdText(const core::Json& value) {
    if (value.is_string()) {
        return core::toQString(value.get_ref<const std::string&>());
    }
    // A numeric id is written as JSON prints it, so 42 and "42" give the same text; null and other
    // types give empty text.
    return value.is_number() ? core::toQString(value.dump()) : QString();
}

// The whole part of a number within 64 bits; 0 for anything else.
qint64 countOf(const core::Json& value) {
    // Tested before the signed case, which also accepts unsigned values. A count too large for
    // qint64 becomes 0 instead of wrapping to a negative number.
    if (value.is_number_unsigned()) {
        const auto whole = value.get<std::uint64_t>();
        return whole > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                   ? 0
                   : static_cast<qint64>(whole);
    }
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double whole = std::trunc(value.get<double>());
        // NaN fails both comparisons and so gives 0, like a number outside the range; 7.9 gives 7.
        return whole >= -0x1p63 && whole < 0x1p63 ? static_cast<qint64>(whole) : 0;
    }
    return 0;
}

core::Json knownJson(const QList<api::KnownPerson>& people) {
    // Starts as an explicit array: a default Json is null, and an empty list would then be encoded
    // as null, which decodeKnownPeople refuses.
    core::Json list = core::Json::array();
    for (const api::KnownPerson& person : people) {
        list.push_back(person.toJson());
    }
    return list;
}

// Keeps the order of the balances, which decides the one primaryBalance picks.
QList<api::CurrencyBalance> nonZero(const QList<api::CurrencyBalance>& balances) {
    QList<api::CurrencyBalance> open;
    for (const api::CurrencyBalance& balance : balances) {
        if (balance.net() != 0) {
            open.append(balance);
        }
    }
    return open;
}

}  // namespace

data::QueryDef<api::GroupDetail> groupQuery(api::TobrixApi& api, const QString& groupId) {
    // The fetch keeps a bare pointer to the facade, which therefore has to outlive the definition;
    // the id is copied.
    return data::QueryDef<api::GroupDetail>{
        data::QueryKeys::group(groupId),
        [api = &api, groupId] { return api->groupDetail(groupId); },
        decodeGroupDetail,
        [](const api::GroupDetail& detail) { return detail.toJson(); },
    };
}

// A value or a "group" that is not an object throws a FormatError with the received JSON. The
// group's own fields don't throw: texts become empty, archived becomes false and a bad count
// becomes 0.
api::GroupDetail decodeGroupDetail(const core::Json& value) {
    if (!value.is_object()) {
        throw data::FormatError(QStringLiteral("Not a group detail"), core::toQString(value.dump()));
    }
    const core::Json& group = detail::member(value, "group");
    if (!group.is_object()) {
        throw data::FormatError(QStringLiteral("No group"), core::toQString(value.dump()));
    }
    QString currency = groupTextOr(detail::member(group, "currency"));
    // A missing, empty or non-text currency becomes EUR, so the group has a currency for the zero
    // amounts shown when nothing was spent.
    if (currency.isEmpty()) {
        currency = QStringLiteral("EUR");
    }
    const core::Json& archived = detail::member(group, "archived");
    api::GroupInfo info({.id = groupIdText(detail::member(group, "id")),
                         .name = groupTextOr(detail::member(group, "name")),
                         .type = groupTextOr(detail::member(group, "type")),
                         .currency = currency,
                         .archived = archived.is_boolean() && archived.get<bool>(),
                         .ownerId = groupTextOr(detail::member(group, "ownerId"))});
    return api::GroupDetail(
        {.group = std::move(info),
         .members = detail::readRows<api::GroupMember>(detail::member(value, "members")),
         .transfers = detail::readRows<api::GroupTransfer>(detail::member(value, "transfers")),
         .activity = detail::readRows<api::GroupActivity>(detail::member(value, "activity")),
         .totalSpentByCurrency =
             detail::readRows<api::CurrencyAmount>(detail::member(value, "totalSpentByCurrency")),
         .yourShareByCurrency =
             detail::readRows<api::CurrencyAmount>(detail::member(value, "yourShareByCurrency")),
         .expenseCount = countOf(detail::member(value, "expenseCount"))});
}

platform::Subscription groupDetailProvider(
    platform::ProviderContainer& container, const QString& groupId, QObject* context,
    std::function<void(const data::QueryState<api::GroupDetail>&)> onState) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    return container.read(data::queryClientProvider)
        ->queryValue(groupQuery(*api, groupId), context, std::move(onState));
}

QCoro::Task<> refreshGroup(platform::ProviderContainer& container, const QString& groupId) {
    // Must stay the key that groupQuery uses, or the refresh would miss the entry
    // groupDetailProvider watches.
    return container.read(data::queryClientProvider)->refresh(data::QueryKeys::group(groupId));
}

data::QueryDef<QList<api::KnownPerson>> knownPeopleQuery(api::TobrixApi& api) {
    return data::QueryDef<QList<api::KnownPerson>>{
        data::QueryKeys::knownPeople(),
        [api = &api] { return api->knownPeople(); },
        decodeKnownPeople,
        knownJson,
    };
}

QList<api::KnownPerson> decodeKnownPeople(const core::Json& value) {
    // The list itself must be an array; its elements are left to readRows.
    if (!value.is_array()) {
        throw data::FormatError(QStringLiteral("Not a list"), core::toQString(value.dump()));
    }
    return detail::readRows<api::KnownPerson>(value);
}

platform::Subscription knownPeopleProvider(
    platform::ProviderContainer& container, QObject* context,
    std::function<void(const data::QueryState<QList<api::KnownPerson>>&)> onState) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    return container.read(data::queryClientProvider)
        ->queryValue(knownPeopleQuery(*api), context, std::move(onState));
}

QList<api::KnownPerson> inviteSuggestions(const QList<api::KnownPerson>& known,
                                          const QList<api::GroupMember>& members) {
    // Matching goes by user id alone. A member without one can't be matched, so a known person of
    // the same name is still suggested.
    QSet<QString> memberIds;
    for (const api::GroupMember& member : members) {
        if (member.userId()) {
            memberIds.insert(*member.userId());
        }
    }
    QList<api::KnownPerson> suggestions;
    for (const api::KnownPerson& person : known) {
        if (!memberIds.contains(person.userId())) {
            suggestions.append(person);
        }
    }
    return suggestions;
}

// An empty member list also counts as the user being alone.
bool GroupView::onlyMe() const {
    for (const api::GroupMember& member : members()) {
        if (!member.isYou()) {
            return false;
        }
    }
    return true;
}

// Returns a copy of the first member marked as the user, or nullopt when none is.
std::optional<api::GroupMember> GroupView::self() const {
    for (const api::GroupMember& member : members()) {
        if (member.isYou()) {
            return member;
        }
    }
    return std::nullopt;
}

QList<api::CurrencyBalance> GroupView::myOpenBalances() const {
    const auto me = self();
    // Without a row for the user the list is empty, so primaryBalance gives nullopt and the group
    // looks settled.
    return me ? nonZero(me->balances()) : QList<api::CurrencyBalance>();
}

std::optional<api::CurrencyBalance> GroupView::primaryBalance() const {
    const QList<api::CurrencyBalance> open = myOpenBalances();
    // The first balance that isn't zero: with EUR 0, USD -300 and CHF 500 this is USD -300, and
    // otherBalances holds CHF 500.
    return open.isEmpty() ? std::nullopt : std::optional<api::CurrencyBalance>(open.first());
}

QList<api::CurrencyBalance> GroupView::otherBalances() const {
    return myOpenBalances().mid(1);
}

QList<api::GroupMember> GroupView::settleMembers() const {
    QList<api::GroupMember> out;
    for (const api::GroupMember& member : members()) {
        if (member.userId()) {
            out.append(member);
        }
    }
    return out;
}

QList<settle::SettleParty> GroupView::settleParties(const QString& youLabel) const {
    QList<settle::SettleParty> parties;
    for (const api::GroupMember& member : settleMembers()) {
        // The id is dereferenced unchecked because settleMembers has already dropped the members
        // without one.
        parties.append(settle::SettleParty{*member.userId(), member.isYou() ? youLabel : member.name()});
    }
    return parties;
}

QList<api::CurrencyBalance> GroupView::openOf(const api::GroupMember& member) {
    return nonZero(member.balances());
}

std::optional<settle::SettlePrefill> GroupView::prefillOf(const api::GroupTransfer& transfer) {
    // Both ends need a user id, since the prefill names its parties by id; otherwise there is
    // nothing to prefill.
    if (!transfer.fromUserId() || !transfer.toUserId()) {
        return std::nullopt;
    }
    return settle::SettlePrefill{*transfer.fromUserId(), *transfer.toUserId(), transfer.amountCents(),
                                 transfer.currency()};
}

// groupEntryActions relies on this to offer edit for a payment. The kind is the same text
// isPayment compares with, so the two must change together.
bool GroupView::canEditSettlement(const api::GroupActivity& entry) {
    return entry.kind() == QLatin1String("settlement") && entry.paidById().has_value() &&
           entry.toUserId().has_value();
}

}  // namespace tobrix::people
