#pragma once

// The small rules of the people write flows: group types and their labels, the remembered
// defaults of a new group, what the add-friend sheet allows, and the message of a failed addition.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <exception>

namespace tobrix::l10n {
class Strings;
class Translator;
}  // namespace tobrix::l10n
namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::people {

// One item of an entry's menu on a friend's or a group's page, in menu order.
enum class EntryActionKind { open, edit, copyAmount, remove };
struct EntryActionState {
    EntryActionKind kind = EntryActionKind::open;
    bool needsInternet = false;  // disabled with "common.needsInternet"

    friend bool operator==(const EntryActionState&, const EntryActionState&) = default;
};

inline constexpr int kGroupNameLength = 60;
inline constexpr auto kNewGroupTypeKey = "tobrix.newGroup.type";
inline constexpr auto kNewGroupCurrencyKey = "tobrix.newGroup.currency";

// "trip", "flatshare", "restaurant", "other", in this order.
const QStringList& groupTypes();
// "groups.type.<type>" for the three known types, else "groups.type.other".
QString groupTypeLabel(const l10n::Strings& strings, const QString& type);

// The stored type when it is one of the four, else "trip".
QString defaultGroupType(const platform::PreferencesStore& prefs);
// The stored currency when `currencies` holds it, else the first of them (never empty).
QString defaultGroupCurrency(const platform::PreferencesStore& prefs, const QStringList& currencies);
// Writes the type, then, once that is written, the currency.
QCoro::Task<> rememberGroupDefaults(platform::PreferencesStore& prefs, QString currency, QString type);

// The add-friend sheet's button: enabled, or the reason it is not.
struct AddFriendButton {
    bool enabled = false;
    QString disabledReason;
};
AddFriendButton addFriendButton(const QString& name, const QString& email, bool online,
                                const l10n::Strings& strings);

// What submitting the add-friend sheet does.
enum class AddFriendStep {
    nothing,       // no name, or a request is running
    queue,         // by name alone, through the outbox
    send,          // name and e-mail, straight to the service
    offlineNotice  // an e-mail while offline: nothing is sent
};
AddFriendStep addFriendStep(const QString& name, const QString& email, bool online, bool busy);

// The message of a failed friend addition: no connection, a known error message, the people
// codes, else "errors.generic".
QString peopleErrorText(const l10n::Translator& translator, const std::exception_ptr& error);

}  // namespace tobrix::people
