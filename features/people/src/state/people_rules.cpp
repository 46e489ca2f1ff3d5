/*
 * Decides the defaults and the outcomes for the forms that create groups and add friends.
 * Remembered choices are checked against the currently valid ones before they are used.
 * addFriendButton and addFriendStep apply the same name and connection rules, one for how the
 * button looks and one for what a submit does, so they have to change together. peopleErrorText
 * adds friend-specific messages on top of the shared error rule.
 */
#include "features/people/public/people_rules.h"

#include "api/src/errors.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "platform/preferences/preferences_store.h"

namespace tobrix::people {

// The order matters: defaultGroupType falls back to the first entry.
const QStringList& groupTypes() {
    static const QStringList types{QStringLiteral("trip"), QStringLiteral("flatshare"),
                                   QStringLiteral("restaurant"), QStringLiteral("other")};
    return types;
}

QString groupTypeLabel(const l10n::Strings& strings, const QString& type) {
    if (type == QLatin1String("trip")) {
        return strings.groupsTypeTrip();
    }
    if (type == QLatin1String("flatshare")) {
        return strings.groupsTypeFlatshare();
    }
    if (type == QLatin1String("restaurant")) {
        return strings.groupsTypeRestaurant();
    }
    // An unknown type gets the same label as "other", so a value this build does not know still
    // shows text.
    return strings.groupsTypeOther();
}

QString defaultGroupType(const platform::PreferencesStore& prefs) {
    const std::optional<QString> stored = prefs.getString(QString::fromLatin1(kNewGroupTypeKey));
    if (stored && groupTypes().contains(*stored)) {
        return *stored;
    }
    return groupTypes().first();
}

QString defaultGroupCurrency(const platform::PreferencesStore& prefs, const QStringList& currencies) {
    const std::optional<QString> stored = prefs.getString(QString::fromLatin1(kNewGroupCurrencyKey));
    // A remembered currency counts only while it is on offer. With "USD" stored and {"CHF", "EUR"}
    // offered, the result is "CHF"; with an empty list nothing can match and the result is "EUR".
    if (stored && currencies.contains(*stored)) {
        return *stored;
    }
    return currencies.isEmpty() ? QStringLiteral("EUR") : currencies.first();
}

// The writes run one after the other, type first. If the first throws, the currency is not stored.
// The strings are copied into the coroutine, but prefs is a reference and must outlive it.
QCoro::Task<> rememberGroupDefaults(platform::PreferencesStore& prefs, QString currency, QString type) {
    co_await prefs.setString(QString::fromLatin1(kNewGroupTypeKey), type);
    co_await prefs.setString(QString::fromLatin1(kNewGroupCurrencyKey), currency);
}

AddFriendButton addFriendButton(const QString& name, const QString& email, bool online,
                                const l10n::Strings& strings) {
    const bool named = !name.trimmed().isEmpty();
    const bool needsInternet = !email.trimmed().isEmpty() && !online;
    if (named && !needsInternet) {
        return {true, QString()};
    }
    // A missing name takes precedence: with no name, an email and no connection, the hint is the
    // required one, not the internet one.
    return {false, named ? strings.commonNeedsInternet() : strings.commonRequired()};
}

AddFriendStep addFriendStep(const QString& name, const QString& email, bool online, bool busy) {
    // Checking busy here keeps a second submit from starting while the first is still running.
    if (name.trimmed().isEmpty() || busy) {
        return AddFriendStep::nothing;
    }
    // Without an email the friend is queued whether online or not; only an entry with an email
    // depends on the connection. Blanks alone count as no email.
    if (email.trimmed().isEmpty()) {
        return AddFriendStep::queue;
    }
    return online ? AddFriendStep::send : AddFriendStep::offlineNotice;
}

QString peopleErrorText(const l10n::Translator& translator, const std::exception_ptr& error) {
    // The shared rule answers the connection and the known messages; an empty answer is neither.
    const QString shared = writeErrorText(translator, error, QString());
    if (!shared.isEmpty()) {
        return shared;
    }
    QString code;
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const api::ApiError& failure) {
        code = failure.code();
    } catch (...) {
    }
    if (code == QLatin1String("notFound")) {
        return translator.t(QStringLiteral("friends.notFound"));
    }
    if (code == QLatin1String("alreadyFriends")) {
        return translator.t(QStringLiteral("friends.alreadyFriends"));
    }
    if (code == QLatin1String("cannotAddSelf")) {
        return translator.t(QStringLiteral("friends.cannotAddSelf"));
    }
    if (code == QLatin1String("invalidEmail")) {
        return translator.t(QStringLiteral("errors.invalidEmail"));
    }
    return translator.t(QStringLiteral("errors.generic"));
}

}  // namespace tobrix::people
