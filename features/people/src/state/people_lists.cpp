/*
 * Loads the friends and groups lists through the query cache and prepares them for display. Each
 * query definition bundles a cache key, a fetch, a decoder and an encoder, and the provider
 * functions subscribe a listener to it. PeopleLists then splits the rows into active and archived,
 * friendStatus condenses a friend's balances into one status, and NameSearch filters by name.
 * Decoding is strict about the outer shape of an answer but lenient about single rows.
 */
#include "features/people/public/people_lists.h"

#include "api/src/tobrix_api.h"
#include "core/src/format/js_number.h"
#include "data/src/providers.h"
#include "data/src/query/query_key.h"
#include "features/people/src/state/rows.h"
#include "l10n/src/engine/search_folding.h"
#include "platform/providers/provider.h"

namespace tobrix::people {

namespace {

// The counterpart of decodeGroups: it writes the plain array that the decoder requires at the top
// level.
core::Json groupsJson(const QList<api::GroupSummary>& groups) {
    core::Json list = core::Json::array();
    for (const api::GroupSummary& group : groups) {
        list.push_back(group.toJson());
    }
    return list;
}

// Awaiting one task after the other does not serialise the work, because QCoro tasks start running
// when they are created, not when they are awaited.
QCoro::Task<> both(QCoro::Task<> first, QCoro::Task<> second) {
    co_await std::move(first);
    co_await std::move(second);
}

}  // namespace

// The fetch captures a raw pointer and does not keep the api alive, so the api has to outlive any
// use of the definition.
data::QueryDef<api::FriendsResponse> friendsQuery(api::TobrixApi& api) {
    return data::QueryDef<api::FriendsResponse>{
        data::QueryKeys::friends(),
        [api = &api] { return api->friends(); },
        decodeFriends,
        [](const api::FriendsResponse& answer) { return answer.toJson(); },
    };
}

data::QueryDef<QList<api::GroupSummary>> groupsQuery(api::TobrixApi& api) {
    return data::QueryDef<QList<api::GroupSummary>>{
        data::QueryKeys::groups(),
        [api = &api] { return api->groups(); },
        decodeGroups,
        groupsJson,
    };
}

// A value that is not an object throws, with the dumped value attached. Inside an object the
// reading is tolerant: a missing or non-array "friends" or "byCurrency" gives an empty list, so
// {"friends": 5} decodes to no friends and no balances.
api::FriendsResponse decodeFriends(const core::Json& value) {
    if (!value.is_object()) {
        throw data::FormatError(QStringLiteral("Not a friends answer"), core::toQString(value.dump()));
    }
    return api::FriendsResponse(
        {.friends = detail::readRows<api::FriendSummary>(detail::member(value, "friends")),
         .byCurrency = detail::readRows<api::FriendCurrencyBalance>(detail::member(value, "byCurrency"))});
}

QList<api::GroupSummary> decodeGroups(const core::Json& value) {
    if (!value.is_array()) {
        throw data::FormatError(QStringLiteral("Not a groups answer"), core::toQString(value.dump()));
    }
    return detail::readRows<api::GroupSummary>(value);
}

platform::Subscription friendsProvider(platform::ProviderContainer& container, QObject* context,
                                       std::function<void(const data::QueryState<api::FriendsResponse>&)> onState) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    return container.read(data::queryClientProvider)->queryValue(friendsQuery(*api), context, std::move(onState));
}

platform::Subscription groupsProvider(
    platform::ProviderContainer& container, QObject* context,
    std::function<void(const data::QueryState<QList<api::GroupSummary>>&)> onState) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    return container.read(data::queryClientProvider)->queryValue(groupsQuery(*api), context, std::move(onState));
}

QCoro::Task<> refreshPeople(platform::ProviderContainer& container) {
    const std::shared_ptr<data::QueryClient> cache = container.read(data::queryClientProvider);
    // Both refreshes start before either is awaited, so they run side by side.
    return both(cache->refresh(data::QueryKeys::friends()), cache->refresh(data::QueryKeys::groups()));
}

// Each row lands in exactly one of two lists and keeps its relative order. A friend row without an
// archived value counts as active; a group row always states it.
PeopleLists::PeopleLists(const QList<api::FriendCurrencyBalance>& friends, const QList<api::GroupSummary>& groups) {
    for (const api::FriendCurrencyBalance& row : friends) {
        (row.archived().value_or(false) ? archivedFriends_ : activeFriends_).append(row);
    }
    for (const api::GroupSummary& row : groups) {
        (row.archived() ? archivedGroups_ : activeGroups_).append(row);
    }
}

bool PeopleLists::isEmpty() const {
    return activeFriends_.isEmpty() && archivedFriends_.isEmpty() && activeGroups_.isEmpty() &&
           archivedGroups_.isEmpty();
}

bool PeopleLists::showSegmented() const {
    return !archivedFriends_.isEmpty() || !archivedGroups_.isEmpty();
}

// Without archived rows the view is forced to active, whatever was asked. This covers a page that
// still asks for the archive after its last archived row is gone.
PeopleView PeopleLists::effective(PeopleView asked) const {
    return showSegmented() ? asked : PeopleView::active;
}

QString toString(FriendStatus status) {
    switch (status) {
    case FriendStatus::settled:
        return QStringLiteral("settled");
    case FriendStatus::owesYou:
        return QStringLiteral("owesYou");
    case FriendStatus::youOwe:
        return QStringLiteral("youOwe");
    case FriendStatus::open:
        return QStringLiteral("open");
    }
    // Reached only by a value outside the enumerators, since the switch handles each named one and
    // has no default.
    return {};
}

// Amounts in different currencies are not added up; only their signs are compared. Nets of 500 and
// 200 give owesYou, -500 and -200 give youOwe, and 500 with -200 gives open. A zero net clears
// both flags, so 500 with 0 is open as well.
FriendStatus friendStatus(const QList<api::CurrencyBalance>& balances) {
    // Needed before the loop: with no balances both flags would stay true and the result would be
    // owesYou.
    if (balances.isEmpty()) {
        return FriendStatus::settled;
    }
    bool allOwed = true;
    bool allOwing = true;
    for (const api::CurrencyBalance& balance : balances) {
        allOwed = allOwed && balance.net() > 0;
        allOwing = allOwing && balance.net() < 0;
    }
    if (allOwed) {
        return FriendStatus::owesYou;
    }
    return allOwing ? FriendStatus::youOwe : FriendStatus::open;
}

bool isBlankQuery(const QString& query) {
    return core::jsTrim(query).isEmpty();
}

namespace {

bool isAscii(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// Takes the text by value because remove() edits in place; the caller's string keeps its letters.
QString withoutHeh(QString text) {
    return text.remove(QChar(0x0647));
}

}  // namespace

// The same rule as l10n::matchesSearch, with the query's folding done once.
NameSearch::NameSearch(const QString& query)
    : folded_(l10n::normalizeForSearch(query)), withoutHeh_(withoutHeh(folded_)) {}

// Tries the folded texts first and then compares both with the letter heh (U+0647) removed, so a
// name matches whether or not that letter was typed.
bool NameSearch::matches(const QString& name) const {
    if (folded_.isEmpty()) {
        return true;
    }
    // Plain ASCII names (most of them) fold to their lower case, trimmed: nothing else applies.
    const QString text = isAscii(name) ? name.toLower().trimmed() : l10n::normalizeForSearch(name);
    if (text.contains(folded_)) {
        return true;
    }
    // A query made only of heh is empty once stripped, and every string contains the empty string.
    // Without this check such a query would match all names.
    return !withoutHeh_.isEmpty() && withoutHeh(text).contains(withoutHeh_);
}

}  // namespace tobrix::people
