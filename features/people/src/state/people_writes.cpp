/*
 * Sends changes to friends and groups to the api and tells the query cache what changed. Each
 * write awaits the api call first and announces afterwards, so a failed call throws out of the
 * method and no cache event is sent. The event carries a kind and the id of the changed thing, and
 * goes through a sink that the provider connects to the query client. The writeErrorText functions
 * turn such failures into text for the user.
 */
#include "features/people/public/people_writes.h"

#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "core/src/text/error_message.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "l10n/src/catalog/translator.h"

namespace tobrix::people {

namespace {

// Built outside the coroutines below: braced initialisers inside them are miscompiled by g++ 12.
data::CacheEvent changed(data::ChangedKind kind, const QString& id) {
    return data::EntityChanged{kind, id, std::nullopt, std::nullopt};
}

// A member is added either by name, with an optional email, or by user id. The two builders fill
// separate fields and leave the others unset, so one request does not mix both ways.
api::AddGroupMemberInput byName(const QString& name, const std::optional<QString>& email) {
    return api::AddGroupMemberInput({.memberUserId = std::nullopt, .name = name, .email = email});
}

api::AddGroupMemberInput byUser(const QString& userId) {
    return api::AddGroupMemberInput({.memberUserId = userId, .name = std::nullopt, .email = std::nullopt});
}

CacheEventSink querySink(const std::shared_ptr<data::QueryClient>& cache) {
    // The sink keeps the query client alive; the container outlives every reader.
    return [cache](data::CacheEvent event) { return cache->apply(event); };
}

template <typename Writes>
std::shared_ptr<Writes> makeWrites(platform::ProviderContainer& container) {
    // The writes object works on the api it is given by reference, so the deleter holds a shared
    // pointer to it. The api is therefore released only after the writes object has been deleted.
    std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    return std::shared_ptr<Writes>(new Writes(*api, querySink(container.read(data::queryClientProvider))),
                                   [api](Writes* writes) { delete writes; });
}

}  // namespace

// ---- friends ----

QCoro::Task<> FriendWrites::announce(data::ChangedKind kind, QString id) {
    const data::CacheEvent event = changed(kind, id);
    co_await sink_(event);
}

QCoro::Task<> FriendWrites::setArchived(QString friendId, bool archived) {
    co_await api_.setFriendArchived(friendId, archived);
    co_await announce(data::ChangedKind::friend_, friendId);
}

QCoro::Task<> FriendWrites::rename(QString friendId, QString name) {
    co_await api_.renameFriend(friendId, name);
    co_await announce(data::ChangedKind::friend_, friendId);
}

// The event names the expense and not the friend, since the expense id is all this method is
// given. The settlement methods below work the same way with their own kind.
QCoro::Task<> FriendWrites::deleteExpense(QString expenseId) {
    co_await api_.deleteExpense(expenseId);
    co_await announce(data::ChangedKind::expense, expenseId);
}

QCoro::Task<> FriendWrites::deleteSettlement(QString settlementId) {
    co_await api_.deleteSettlement(settlementId);
    co_await announce(data::ChangedKind::settlement, settlementId);
}

QCoro::Task<> FriendWrites::updateSettlement(QString settlementId, api::SettlementUpdate update) {
    co_await api_.updateSettlement(settlementId, update);
    co_await announce(data::ChangedKind::settlement, settlementId);
}

// ---- groups ----

QCoro::Task<> GroupWrites::announce(data::ChangedKind kind, QString id) {
    const data::CacheEvent event = changed(kind, id);
    co_await sink_(event);
}

// Changes to members are announced as a change of the whole group. The member has no event of its
// own, so the group id has to be passed along even where the member is known.
QCoro::Task<> GroupWrites::addByName(QString groupId, QString name, std::optional<QString> email) {
    const api::AddGroupMemberInput input = byName(name, email);
    co_await api_.addGroupMember(groupId, input);
    co_await announce(data::ChangedKind::group, groupId);
}

QCoro::Task<> GroupWrites::addKnown(QString groupId, QString userId) {
    const api::AddGroupMemberInput input = byUser(userId);
    co_await api_.addGroupMember(groupId, input);
    co_await announce(data::ChangedKind::group, groupId);
}

// Unlike addKnown, which takes a user id, this takes a member reference and passes it on
// unchanged.
QCoro::Task<> GroupWrites::removeMember(QString groupId, QString memberRef) {
    co_await api_.removeGroupMember(groupId, memberRef);
    co_await announce(data::ChangedKind::group, groupId);
}

QCoro::Task<> GroupWrites::renameMember(QString groupId, QString memberRef, QString name) {
    co_await api_.renameGroupMember(groupId, memberRef, name);
    co_await announce(data::ChangedKind::group, groupId);
}

// Renaming and archiving share one api call with two optional values. This method sets the name
// and leaves the archived value unset; setArchived does the reverse.
QCoro::Task<> GroupWrites::rename(QString groupId, QString name) {
    const std::optional<QString> newName = name;
    co_await api_.updateGroup(groupId, newName, std::nullopt);
    co_await announce(data::ChangedKind::group, groupId);
}

QCoro::Task<> GroupWrites::setArchived(QString groupId, bool archived) {
    co_await api_.updateGroup(groupId, std::nullopt, archived);
    co_await announce(data::ChangedKind::group, groupId);
}

QCoro::Task<> GroupWrites::deleteExpense(QString expenseId) {
    co_await api_.deleteExpense(expenseId);
    co_await announce(data::ChangedKind::expense, expenseId);
}

QCoro::Task<> GroupWrites::deleteSettlement(QString settlementId) {
    co_await api_.deleteSettlement(settlementId);
    co_await announce(data::ChangedKind::settlement, settlementId);
}

// Both providers use the same builder, so friend and group writes send their events to the query
// client of the container they are read from.
const platform::Provider<FriendWrites> friendWritesProvider(QStringLiteral("friendWritesProvider"),
                                                            makeWrites<FriendWrites>);
const platform::Provider<GroupWrites> groupWritesProvider(QStringLiteral("groupWritesProvider"),
                                                          makeWrites<GroupWrites>);

// ---- failures ----

QString writeErrorText(const l10n::Translator& strings, const std::exception& error, const QString& fallback) {
    const auto* apiError = dynamic_cast<const api::ApiError*>(&error);
    // A status of 0 is treated like OfflineError, so both give the same text about the connection.
    if (apiError != nullptr && (dynamic_cast<const api::OfflineError*>(apiError) != nullptr || apiError->status() == 0)) {
        return strings.t(QStringLiteral("common.needsInternet"));
    }
    // An exception that is not an ApiError is looked up without a code instead of being skipped.
    const std::optional<core::ErrorMessage> message =
        core::apiErrorMessage(apiError != nullptr ? std::optional<QString>(apiError->code()) : std::nullopt);
    if (!message) {
        return fallback;
    }
    l10n::IcuArgs args;
    if (message->values()) {
        for (auto it = message->values()->cbegin(); it != message->values()->cend(); ++it) {
            args.insert(it.key(), it.value());
        }
    }
    // The catalog key is built from the prefix and the message key, so a key of "invalidEmail" is
    // looked up as "errors.invalidEmail".
    return strings.t(QStringLiteral("errors.") + message->key(), args);
}

// Rethrowing is the way to reach the exception behind the pointer. It is caught by reference,
// which keeps its real type, so the dynamic_cast in the other overload still recognises an
// ApiError. A null pointer or a type not derived from std::exception gives the fallback.
QString writeErrorText(const l10n::Translator& strings, const std::exception_ptr& error, const QString& fallback) {
    if (!error) {
        return fallback;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return writeErrorText(strings, caught, fallback);
    } catch (...) {
        return fallback;
    }
}

}  // namespace tobrix::people
