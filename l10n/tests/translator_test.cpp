/*
 * Checks the path of a message from JSON to shown text, and how objects find their translator. A
 * MessageCatalog flattens nested JSON into dotted keys, and a Translator looks a key up there,
 * then in the English fallback, and fills in the arguments. Its plain twin does the same without
 * direction marks and shares the parsed messages. A StringsScope hangs a translator on a QObject,
 * where the objects below it find it through their parents.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "l10n/src/catalog/message_catalog.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/engine/bidi.h"
#include "testing/utf8.h"

namespace tobrix::l10n {
namespace {

using tobrix::test::u;

// These two marks isolate an inserted value, so that its direction cannot reorder the text around
// it.
const QString kTranslatorFsi(QChar(0x2068));
const QString kTranslatorPdi(QChar(0x2069));

bool hasAnyControl(const QString& text) {
    for (QChar c : text) {
        if (isBidiControl(c.unicode())) {
            return true;
        }
    }
    return false;
}

MessageCatalog cat(const std::vector<MessageCatalog::Entry>& entries) {
    return MessageCatalog(entries);
}

// The plural in "common.broken" has no "other" branch, which makes the message malformed. The
// German and Arabic tests leave "common.onlyEnglish" out of their own catalogs to reach the
// fallback.
MessageCatalog english() {
    return cat({{"common.items", "{n, plural, one {# item} other {# items}}"},
                {"common.hello", "Hello {name}"},
                {"common.onlyEnglish", "{n, plural, one {# thing} other {# things}}"},
                {"common.broken", "{n, plural, one {x}}"}});
}

TEST(MessageCatalogJson, FlattensObjectsInOrder) {
    // Only string values under a non-empty key survive: the number, the flag, the list, the null
    // and the entry with the empty key are dropped.
    const auto json = core::Json::parse(R"({"common": {"close": "Close", "count": 3, "flag": true,
        "list": ["a"], "none": null, "deep": {"x": "X"}}, "top": "T", "a.b": "first", "a": {"b": "second"}, "": "no key"})");
    const MessageCatalog catalog = MessageCatalog::fromJson(json);
    // The key "a.b" arrives twice, once written flat and once nested. The later value wins but
    // keeps the place of the first, so "second" stands right after "top".
    std::vector<MessageCatalog::Entry> expected{
        {"common.close", "Close"}, {"common.deep.x", "X"}, {"top", "T"}, {"a.b", "second"}};
    EXPECT_EQ(catalog.entries(), expected);
    // Stored flat and read back, a catalog is the same.
    EXPECT_EQ(core::writeJson(catalog.toJson()),
              R"({"common.close":"Close","common.deep.x":"X","top":"T","a.b":"second"})");
    EXPECT_EQ(MessageCatalog::fromJson(catalog.toJson()), catalog);
    // A root that is not an object gives an empty catalog and no error.
    EXPECT_EQ(MessageCatalog::fromJson(core::Json("text")).length(), 0);
    EXPECT_EQ(MessageCatalog::fromJson(core::Json::array({"a"})).length(), 0);
}

TEST(MessageCatalog, LookupAndMapValues) {
    const MessageCatalog catalog({{"a", "1"}, {"b", "2"}});
    EXPECT_TRUE(catalog.containsKey("a"));
    EXPECT_EQ(catalog.find("c"), nullptr);
    // Mapping returns a new catalog in the same order and leaves the source as it was.
    const MessageCatalog mapped = catalog.mapValues([](const QString& t) { return t + u'!'; });
    EXPECT_EQ(*mapped.find("b"), u("2!"));
    EXPECT_EQ(*catalog.find("b"), u("2"));
    EXPECT_EQ(mapped.entries().front().first, u("a"));
    EXPECT_EQ(MessageCatalog::empty().length(), 0);
    EXPECT_EQ(MessageCatalog().length(), 0);
}

TEST(Translator, FallsBackToEnglishWithEnglishRules) {
    const MessageCatalog german = cat({{"common.items", "{n, plural, one {# Artikel} other {# Artikel}}"}});
    const Translator de(german, english(), false, "de");
    // The number format follows the catalog that supplied the text: 1234.5 is "1.234,5" in the
    // German message and "1,234.5" in the English fallback.
    EXPECT_EQ(de.t("common.items", {{"n", 1234.5}}), u("1.234,5 Artikel"));
    EXPECT_EQ(de.t("common.onlyEnglish", {{"n", 1234.5}}), u("1,234.5 things"));
    EXPECT_TRUE(de.has("common.onlyEnglish"));
    EXPECT_FALSE(de.has("nope.key"));
    EXPECT_EQ(de.t("nope.key"), u("nope.key"));

    // Arabic rules would pick "two" for 2 in a native message; the English fallback must not.
    const Translator ar(MessageCatalog(), english(), true, "ar");
    EXPECT_EQ(ar.t("common.onlyEnglish", {{"n", -1234}}), u("-1,234 things"));
}

TEST(Translator, EnglishHasNoFallback) {
    const Translator en(english(), std::nullopt, false, "en");
    EXPECT_EQ(en.t("missing.key"), u("missing.key"));
    // In a left-to-right language a Latin name goes in bare, and only a right-to-left value is
    // isolated.
    EXPECT_EQ(en.t("common.hello", {{"name", "Anna"}}), u("Hello Anna"));
    EXPECT_EQ(en.t("common.hello", {{"name", u("علي")}}),
              u("Hello ") + kTranslatorFsi + u("علي") + kTranslatorPdi);
}

TEST(Translator, RightToLeftIsolatesNativeValuesAndPlainStripsEverything) {
    const QString native = rtlSafe(u("{name} أرسل {n, plural, one {رسالة} other {# رسائل}}"));
    const Translator ar(cat({{"chat.sent", native}}), english(), true, "ar");
    const QString shown = ar.t("chat.sent", {{"name", "Anna"}, {"n", -5}});
    EXPECT_TRUE(shown.contains(kTranslatorFsi + u("Anna") + kTranslatorPdi));
    // The mark U+200E before the number keeps the minus sign on the left of the digits inside
    // right-to-left text.
    EXPECT_TRUE(shown.contains(kTranslatorFsi + QChar(0x200E) + u("-5") + kTranslatorPdi));

    const QString plain = ar.tPlain("chat.sent", {{"name", "Anna"}, {"n", -5}});
    EXPECT_FALSE(hasAnyControl(plain));
    // The message has only "one" and "other", so -5 takes "other".
    EXPECT_EQ(plain, u("Anna أرسل -5 رسائل"));

    // English fallback texts in a right-to-left language only isolate right-to-left values.
    EXPECT_EQ(ar.t("common.hello", {{"name", "Anna"}}), u("Hello Anna"));
    EXPECT_EQ(ar.tPlain("missing"), u("missing"));
    // A missing key is shown as its own text, and the plain form strips marks from that too.
    EXPECT_EQ(ar.tPlain(QString(QChar(0x200F)) + u("k")), u("k"));
}

TEST(Translator, MalformedMessagesShowTheirRawText) {
    const Translator en(english(), std::nullopt, false, "en");
    EXPECT_EQ(en.t("common.broken", {{"n", 1}}), u("{n, plural, one {x}}"));
    EXPECT_EQ(en.tPlain("common.broken", {{"n", 1}}), u("{n, plural, one {x}}"));
}

TEST(Translator, ParsesEachTextOnceSharedWithThePlainTwin) {
    const Translator en(cat({{"a", "Hi {x}"}, {"b", "Hi {x}"}, {"c", "Other"}}), std::nullopt, false, "en");
    // Messages are parsed on first use, so a new translator has none. Parsed messages are kept by
    // text and not by key: "a" and "b" hold the same text, so three calls parse once. The plain
    // call for "c" raises the count of the full translator, which shows the shared store.
    EXPECT_EQ(en.parsedMessageCount(), 0);
    en.t("a", {{"x", 1}});
    en.t("a", {{"x", 2}});
    en.t("b", {{"x", 3}});
    EXPECT_EQ(en.parsedMessageCount(), 1);
    en.tPlain("c");
    EXPECT_EQ(en.parsedMessageCount(), 2);
    EXPECT_EQ(&en.plain(), &en.plain());
    EXPECT_TRUE(en.plain().isPlain());
    // The plain form of a plain translator is itself, so asking again never builds a further twin.
    EXPECT_EQ(&en.plain().plain(), &en.plain());
}

TEST(StringsScope, FoundFromBelowAndNotifiesOnNewTranslatorOnly) {
    // Parents are declared before their children, so each child is destroyed first and leaves its
    // parent, which then does not try to delete an object on the stack.
    QObject root;
    QObject child(&root);
    QObject grandChild(&child);
    auto first = std::make_shared<const Translator>(english(), std::nullopt, false, "en");
    auto scope = new StringsScope(first, &root);
    EXPECT_EQ(StringsScope::find(&grandChild), scope);
    EXPECT_EQ(StringsScope::translatorOf(&grandChild), first);

    int notified = 0;
    QObject::connect(scope, &StringsScope::changed, [&] { ++notified; });
    scope->setTranslator(first);
    EXPECT_EQ(notified, 0);
    // Translators are compared by identity: setting the same pointer is silent, while a new object
    // with equal content still notifies.
    scope->setTranslator(std::make_shared<const Translator>(english(), std::nullopt, false, "en"));
    EXPECT_EQ(notified, 1);

    // A nearer scope shadows the outer one.
    auto inner = new StringsScope(first, &child);
    EXPECT_EQ(StringsScope::find(&grandChild), inner);

    QObject orphan;
    // Without a scope above, find answers null, while translatorOf throws because it has nothing
    // to return.
    EXPECT_EQ(StringsScope::find(&orphan), nullptr);
    EXPECT_THROW(StringsScope::translatorOf(&orphan), std::logic_error);
}

}  // namespace
}  // namespace tobrix::l10n
