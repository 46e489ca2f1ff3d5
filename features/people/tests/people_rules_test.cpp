// The small rules of the people sheets: group types, the remembered group defaults, what the
// add-friend sheet allows and does, and the message of a failed friend addition.

#include <gtest/gtest.h>

#include "api/src/errors.h"
#include "features/people/public/people_rules.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::people;

namespace {

// Built on the first call and held by the static pointer for the rest of the run, so the catalogs
// are loaded once and a reference to the translator stays valid after the returned pointer is
// gone.
std::shared_ptr<const l10n::Translator> rulesEnglish() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// An absent optional writes no key at all, which makes the store look like one where no group was
// ever created. That is a different state from a stored but unusable value, and the defaults are
// tested on both.
platform::MemoryPreferencesStore::Values storedDefaults(std::optional<QString> type,
                                                        std::optional<QString> currency) {
    platform::MemoryPreferencesStore::Values values;
    if (type) {
        values.emplace(QString::fromLatin1(kNewGroupTypeKey), platform::PrefValue(*type));
    }
    if (currency) {
        values.emplace(QString::fromLatin1(kNewGroupCurrencyKey), platform::PrefValue(*currency));
    }
    return values;
}

}  // namespace

TEST(PeopleRules, GroupTypeLabels) {
    const l10n::Strings s(rulesEnglish());
    EXPECT_EQ(groupTypes(), QStringList({"trip", "flatshare", "restaurant", "other"}));
    // The last three rows cover the fallback: an unknown type, an empty one and "Trip" with a
    // capital all get the label of "other". The lookup is therefore exact about case and has an
    // answer for every text given here.
    const struct {
        const char* type;
        QString label;
    } cases[] = {{"trip", s.groupsTypeTrip()},
                 {"flatshare", s.groupsTypeFlatshare()},
                 {"restaurant", s.groupsTypeRestaurant()},
                 {"other", s.groupsTypeOther()},
                 {"party", s.groupsTypeOther()},
                 {"", s.groupsTypeOther()},
                 {"Trip", s.groupsTypeOther()}};
    for (const auto& c : cases) {
        EXPECT_EQ(groupTypeLabel(s, QString::fromUtf8(c.type)), c.label) << c.type;
    }
}

TEST(PeopleRules, GroupDefaults) {
    const QStringList mine{"IQD", "USD"};
    const struct {
        const char* name;
        std::optional<QString> type;
        std::optional<QString> currency;
        QStringList currencies;
        QString wantType;
        QString wantCurrency;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, mine, "trip", "IQD"},
        {"both stored and known", "flatshare", "USD", mine, "flatshare", "USD"},
        {"a type that is not one of the four", "party", "USD", mine, "trip", "USD"},
        {"a currency the user no longer has", "other", "EUR", mine, "other", "IQD"},
        {"a user without a currency setting", std::nullopt, std::nullopt, {"EUR"}, "trip", "EUR"},
    };
    for (const auto& c : cases) {
        const platform::MemoryPreferencesStore prefs(storedDefaults(c.type, c.currency));
        EXPECT_EQ(defaultGroupType(prefs), c.wantType) << c.name;
        EXPECT_EQ(defaultGroupCurrency(prefs, c.currencies), c.wantCurrency) << c.name;
    }
}

// The type goes first, then the currency; both read back as the next group's defaults.
TEST(PeopleRules, RememberedDefaultsAreTheNextDefaults) {
    platform::MemoryPreferencesStore prefs;
    test::runTask(rememberGroupDefaults(prefs, QStringLiteral("USD"), QStringLiteral("restaurant")));
    // One write for the type and one for the currency. The count is the base for the failure check
    // below, so a further write in rememberGroupDefaults changes both numbers.
    EXPECT_EQ(prefs.writeCount(), 2);
    EXPECT_EQ(defaultGroupType(prefs), "restaurant");
    EXPECT_EQ(defaultGroupCurrency(prefs, {"EUR", "USD"}), "USD");
    // A refused write still counts as an attempt: the two writes from before and the failed one
    // for the type make 3. A count of 4 would mean that the currency was tried although the type
    // had failed.
    prefs.setFailWrites(true);
    EXPECT_ANY_THROW(
        test::runTask(rememberGroupDefaults(prefs, QStringLiteral("EUR"), QStringLiteral("trip"))));
    // The currency waits for the type: a failed first write leaves the second unmade.
    EXPECT_EQ(prefs.writeCount(), 3);
}

TEST(PeopleRules, AddFriendDecisions) {
    const l10n::Strings s(rulesEnglish());
    // The button and the step are two separate functions, and each row pins both. A missing name
    // outranks a missing connection, so a blank name with an e-mail while offline gives the
    // "required" reason. While a request runs the button stays enabled, as addFriendButton is not
    // told about it; addFriendStep then answers with nothing, which keeps a second tap from
    // sending again.
    const struct {
        const char* name;
        const char* friendName;
        const char* email;
        bool online;
        bool busy;
        bool enabled;
        QString reason;
        AddFriendStep step;
    } cases[] = {
        {"name only, online", "Sara", "", true, false, true, "", AddFriendStep::queue},
        {"name only, offline", "  Sara ", "", false, false, true, "", AddFriendStep::queue},
        {"name and e-mail, online", "Sara", "sara@example.org", true, false, true, "", AddFriendStep::send},
        {"name and e-mail, offline", "Sara", "sara@example.org", false, false, false, s.commonNeedsInternet(),
         AddFriendStep::offlineNotice},
        {"no name, e-mail", "", "sara@example.org", true, false, false, s.commonRequired(),
         AddFriendStep::nothing},
        {"blank name, offline with e-mail", "   ", "sara@example.org", false, false, false,
         s.commonRequired(), AddFriendStep::nothing},
        {"blank e-mail counts as none", "Sara", "   ", false, false, true, "", AddFriendStep::queue},
        {"while a request runs", "Sara", "sara@example.org", true, true, true, "", AddFriendStep::nothing},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.friendName);
        const QString email = QString::fromUtf8(c.email);
        const AddFriendButton button = addFriendButton(name, email, c.online, s);
        EXPECT_EQ(button.enabled, c.enabled) << c.name;
        EXPECT_EQ(button.disabledReason, c.reason) << c.name;
        EXPECT_EQ(addFriendStep(name, email, c.online, c.busy), c.step) << c.name;
    }
}

TEST(PeopleRules, PeopleErrorText) {
    // Binding a reference to what the temporary pointer points to is sound here because the static
    // pointer in rulesEnglish() keeps the translator alive.
    const l10n::Translator& t = *rulesEnglish();
    const l10n::Strings s(rulesEnglish());
    // The error's code picks the text, not its status: alreadyFriends and conflict both come with
    // 409, yet one has its own words and the other gets the generic message. Status 0 stands for
    // no answer and reads like being offline. Exception pointers let one table hold errors of
    // unrelated types, down to a plain std::runtime_error.
    const struct {
        const char* name;
        std::exception_ptr error;
        QString text;
    } cases[] = {
        {"offline", std::make_exception_ptr(api::OfflineError()), s.commonNeedsInternet()},
        {"no answer", std::make_exception_ptr(api::ApiError(QStringLiteral("timeout"), 0)),
         s.commonNeedsInternet()},
        {"a message of the shared errors",
         std::make_exception_ptr(api::ApiError(QStringLiteral("notOwn"), 403)),
         t.t(QStringLiteral("errors.notOwn"))},
        {"no such account", std::make_exception_ptr(api::ApiError(QStringLiteral("notFound"), 404)),
         s.friendsNotFound()},
        {"already friends", std::make_exception_ptr(api::ApiError(QStringLiteral("alreadyFriends"), 409)),
         s.friendsAlreadyFriends()},
        {"oneself", std::make_exception_ptr(api::ApiError(QStringLiteral("cannotAddSelf"), 400)),
         s.friendsCannotAddSelf()},
        {"a bad address", std::make_exception_ptr(api::ApiError(QStringLiteral("invalidEmail"), 400)),
         t.t(QStringLiteral("errors.invalidEmail"))},
        {"an unknown code", std::make_exception_ptr(api::ApiError(QStringLiteral("conflict"), 409)),
         s.errorsGeneric()},
        {"not a service error", std::make_exception_ptr(std::runtime_error("boom")), s.errorsGeneric()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(peopleErrorText(t, c.error), c.text) << c.name;
    }
}
