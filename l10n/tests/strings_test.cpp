/*
 * Checks the typed accessors of Strings, which turn a method call into a key with named arguments
 * for a Translator, and the manifest that lists the keys. The accessor tests build a small catalog
 * with the helper below, so the expected texts depend only on the entries given in each test. The
 * manifest test reads the generated key list directly and needs no translator.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/engine/bidi.h"
#include "l10n/src/generated/message_keys.h"
#include "l10n/src/generated/strings.h"
#include "testing/utf8.h"

namespace tobrix::l10n {
namespace {

using tobrix::test::u;

// There is no fallback catalog, so a key left out of the entries comes back as the key itself and
// not as English text.
std::shared_ptr<const Translator> translator(std::vector<MessageCatalog::Entry> entries, bool rtl = false,
                                             const char* code = "en") {
    return std::make_shared<const Translator>(MessageCatalog(entries), std::nullopt, rtl,
                                              QString::fromLatin1(code));
}

TEST(Strings, AccessorsRenderTheirKeyThroughTheTranslator) {
    // The stepOf text names total before current on purpose: setupStepOf(2, 4) gives "4|2", while
    // filling by position would give "2|4".
    const auto t = translator({{"common.close", "Close"},
                               {"groups.type.trip", "Trip"},
                               {"l10n.okButtonLabel", "OK"},
                               {"setup.stepOf", "{total}|{current}"},
                               {"expenses.sharesLeft", "{left}/{sum}/{total}"},
                               {"groups.memberCount", "{count, plural, one {# member} other {# members}}"}});
    const Strings strings(t);
    EXPECT_EQ(strings.commonClose(), t->t("common.close"));
    EXPECT_EQ(strings.groupsTypeTrip(), u("Trip"));
    EXPECT_EQ(strings.l10nOkButtonLabel(), u("OK"));
    // Arguments go by name, in the order of the parameters.
    EXPECT_EQ(strings.setupStepOf(2, 4), u("4|2"));
    EXPECT_EQ(strings.expensesSharesLeft("1", "2", "3"), u("1/2/3"));
    EXPECT_EQ(strings.groupsMemberCount(1), u("1 member"));
    // 1200 takes the "other" branch, and "#" writes it with English digit grouping.
    EXPECT_EQ(strings.groupsMemberCount(1200), u("1,200 members"));
    // A key the catalog lacks shows the key.
    EXPECT_EQ(strings.commonSave(), u("common.save"));
}

TEST(Strings, ThePlainFormCarriesNoDirectionalControls) {
    const auto t = translator({{"dashboard.greeting", u("مرحبا {name}")}}, true, "ar");
    const Strings strings(t);
    // In a right-to-left language the inserted name is wrapped in U+2068 and U+2069; the plain
    // form leaves both out.
    EXPECT_EQ(strings.dashboardGreeting("Anna"), u("مرحبا \u2068Anna\u2069"));
    EXPECT_EQ(strings.plain().dashboardGreeting("Anna"), u("مرحبا Anna"));
    EXPECT_TRUE(strings.plain().translator().isPlain());
}

TEST(Strings, FoundThroughTheScope) {
    QObject root;
    QObject child(&root);
    // The root object owns the scope and deletes it. The lookup starts at the child and finds the
    // scope on its parent.
    new StringsScope(translator({{"common.close", "Close"}}), &root);
    EXPECT_EQ(StringsScope::of(&child).commonClose(), u("Close"));
}

TEST(MessageKeys, TheManifestHoldsEveryKeyOnceWithTypedPlaceholders) {
    QSet<QString> keys;
    int withPlaceholders = 0;
    for (const MessageKey& key : messageKeys()) {
        EXPECT_FALSE(keys.contains(key.key)) << key.key.data();
        keys.insert(key.key);
        withPlaceholders += key.placeholders.empty() ? 0 : 1;
    }
    // The accessors every screen uses and the keys read through computed names.
    EXPECT_GE(keys.size(), 774);
    // Both counts are lower bounds, so new messages keep the test passing and a lost group of keys
    // fails it.
    EXPECT_GE(withPlaceholders, 56);
    for (const char* key : {"common.close", "groups.type.trip", "pwa.alreadySent", "errors.notOwn",
                            "categories.general", "wallet.range.days30", "l10n.narrowWeekdaySun"}) {
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    }
    for (const MessageKey& key : messageKeys()) {
        if (key.key == QLatin1StringView("setup.stepOf")) {
            // ASSERT ends the test on a wrong size, before the indexing below could run past the
            // end.
            ASSERT_EQ(key.placeholders.size(), 2u);
            EXPECT_EQ(key.placeholders[0].name, QLatin1StringView("current"));
            EXPECT_TRUE(key.placeholders[1].isInteger);
        }
        if (key.key == QLatin1StringView("profile.appVersion")) {
            ASSERT_EQ(key.placeholders.size(), 2u);
            EXPECT_EQ(key.placeholders[0].name, QLatin1StringView("build"));
            EXPECT_FALSE(key.placeholders[0].isInteger);
        }
    }
}

}  // namespace
}  // namespace tobrix::l10n
