#pragma once

// The friends and groups lists: their cached queries, the tolerant readers of the cached copies,
// the active and archived split the people screen shows, a friend's balance state and the name
// search.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>

#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "core/src/util/json.h"
#include "data/src/query/query_client.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::people {

// Key ["friends"]; fetches with api.friends(), which must outlive the definition.
data::QueryDef<api::FriendsResponse> friendsQuery(api::TobrixApi& api);
// Key ["groups"]; fetches with api.groups().
data::QueryDef<QList<api::GroupSummary>> groupsQuery(api::TobrixApi& api);

// The cached friends answer: "friends" and "byCurrency" rows that do not read are skipped, a key
// that holds no list gives an empty list. Throws data::FormatError "Not a friends answer" for a
// value that is not an object.
api::FriendsResponse decodeFriends(const core::Json& value);
// The cached groups, rows that do not read skipped. Throws data::FormatError "Not a groups
// answer" for a value that is not a list.
QList<api::GroupSummary> decodeGroups(const core::Json& value);

// The screens' streams of list states, to context while it and the handle live: the cached list
// at once, a fetch when there is none or it is stale. Ending the handle ends the subscription;
// the cache entry stays.
[[nodiscard]] platform::Subscription friendsProvider(
    platform::ProviderContainer& container, QObject* context,
    std::function<void(const data::QueryState<api::FriendsResponse>&)> onState);
[[nodiscard]] platform::Subscription groupsProvider(
    platform::ProviderContainer& container, QObject* context,
    std::function<void(const data::QueryState<QList<api::GroupSummary>>&)> onState);

// Refreshes both lists side by side; completes when both are done (at once offline).
QCoro::Task<> refreshPeople(platform::ProviderContainer& container);

enum class PeopleView { active, archived };

// The friend (group false) or group shown in the people screen's detail pane.
struct PeopleSelection {
    bool group = false;
    QString id;

    friend bool operator==(const PeopleSelection&, const PeopleSelection&) = default;
};

// Friends and groups split into active and archived, each in the server's order.
class PeopleLists {
  public:
    PeopleLists(const QList<api::FriendCurrencyBalance>& friends, const QList<api::GroupSummary>& groups);

    const QList<api::FriendCurrencyBalance>& activeFriends() const { return activeFriends_; }
    const QList<api::FriendCurrencyBalance>& archivedFriends() const { return archivedFriends_; }
    const QList<api::GroupSummary>& activeGroups() const { return activeGroups_; }
    const QList<api::GroupSummary>& archivedGroups() const { return archivedGroups_; }

    bool isEmpty() const;
    // Something is archived, so the screen offers both views.
    bool showSegmented() const;
    // The view asked for, or active when nothing is archived.
    PeopleView effective(PeopleView asked) const;

  private:
    QList<api::FriendCurrencyBalance> activeFriends_;
    QList<api::FriendCurrencyBalance> archivedFriends_;
    QList<api::GroupSummary> activeGroups_;
    QList<api::GroupSummary> archivedGroups_;
};

// A friend's balance state, in this order.
enum class FriendStatus { settled, owesYou, youOwe, open };

QString toString(FriendStatus status);

// settled without balances; owesYou when every net is above 0, youOwe when every net is below 0;
// otherwise (mixed signs, or a net of 0) open.
FriendStatus friendStatus(const QList<api::CurrencyBalance>& balances);

// Whether the query is blank once trimmed.
bool isBlankQuery(const QString& query);

// The search match of the people screen for one query, folded once for every name it is tried on.
class NameSearch {
  public:
    explicit NameSearch(const QString& query);
    bool matches(const QString& name) const;

  private:
    QString folded_;
    QString withoutHeh_;
};

// The items whose name matches the query, in order; a blank query gives the very same list back.
template <typename T, typename NameOf>
QList<T> filterByName(const QList<T>& items, const QString& query, NameOf nameOf) {
    if (isBlankQuery(query)) {
        return items;
    }
    const NameSearch search(query);
    QList<T> out;
    for (const T& item : items) {
        if (search.matches(nameOf(item))) {
            out.append(item);
        }
    }
    return out;
}

}  // namespace tobrix::people
