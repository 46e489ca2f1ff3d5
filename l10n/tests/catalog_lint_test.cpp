/*
 * Holds the shipped catalogs against the key manifest the accessors are generated from, and checks
 * the checker itself with small made-up catalogs. The lint gathers problems as texts instead of
 * stopping at the first, so one run shows everything wrong with a file. Each message is parsed and
 * its tree walked to collect the placeholders it uses, which are then compared with the declared
 * ones in both directions.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include "core/src/util/json.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/message_catalog.h"
#include "l10n/src/engine/icu_message.h"
#include "l10n/src/generated/message_keys.h"

namespace tobrix::l10n {
namespace {

using Declared = QHash<QString, bool>;  // placeholder name -> is an integer

// Turns the generated key list into a lookup by key; a key without placeholders still gets an
// entry, with an empty map, so that it counts as known.
QHash<QString, Declared> manifest() {
    QHash<QString, Declared> keys;
    for (const MessageKey& key : messageKeys()) {
        Declared placeholders;
        for (const MessagePlaceholder& placeholder : key.placeholders) {
            placeholders.insert(placeholder.name, placeholder.isInteger);
        }
        keys.insert(key.key, placeholders);
    }
    return keys;
}

// Goes down through nested objects and builds the dotted key on the way, so {"a": {"plain": 3}}
// yields "a.plain: not a text". Arrays, numbers, booleans and null are reported where they stand
// and not entered; an empty object yields nothing.
void collectLeaves(const core::Json& value, const QString& path, QStringList& problems) {
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            collectLeaves(member,
                          path.isEmpty() ? core::toQString(name) : path + u'.' + core::toQString(name),
                          problems);
        }
    } else if (!value.is_string()) {
        problems << path + QStringLiteral(": not a text");
    }
}

// The plural categories a language's counts fall into: a plural that varies by category must
// answer each of them, or a count in that language shows the "other" form where it is wrong.
QStringList pluralCategoriesOf(const QString& code) {
    if (code == u"ar") {
        return {"zero", "one", "two", "few", "many", "other"};
    }
    return {"one", "other"};  // en, de and ckb
}

// Names used by a message, plural choices over names that are not integers, and plurals that
// miss a category of the language (a plural with only exact "=n" cases and "other" is fine).
void walk(const std::vector<IcuNode>& nodes, const Declared& declared, const QStringList& categories,
          QSet<QString>& used, const QString& key, QStringList& problems) {
    for (const IcuNode& node : nodes) {
        if (const auto* arg = std::get_if<IcuArg>(&node)) {
            // Only the name is recorded here. Whether it is declared is decided by the caller once
            // the whole message has been walked, so a name used several times is reported once.
            used.insert(arg->name);
        } else if (const auto* choice = std::get_if<IcuChoice>(&node)) {
            used.insert(choice->name);
            // An undeclared name is left out here because the caller reports it as an unknown
            // placeholder; otherwise one mistake would give two problems.
            if (choice->isPlural && declared.contains(choice->name) && !declared.value(choice->name)) {
                problems << key + QStringLiteral(": plural over the text placeholder ") + choice->name;
            }
            if (choice->isPlural) {
                QStringList given;
                for (const IcuBranch& branch : choice->branches) {
                    // Exact cases such as "=0" match a number, not a category, so they neither
                    // count as a category nor make up for a missing one.
                    if (!branch.selector.startsWith(u'=')) {
                        given << branch.selector;
                    }
                }
                for (const QString& selector : given) {
                    if (!categories.contains(selector)) {
                        problems << key + QStringLiteral(": plural category ") + selector +
                                        QStringLiteral(" does not exist in this language");
                    }
                }
                // With "=0 {none} other {# x}" only "other" remains and the check is skipped, even
                // for Arabic with its six categories. With "=1 {o} few {f} other {x}" in ckb,
                // "few" and "other" remain, so the missing "one" is reported despite the "=1"
                // case.
                if (given != QStringList{"other"}) {
                    for (const QString& category : categories) {
                        if (!given.contains(category)) {
                            problems << key + QStringLiteral(": plural without ") + category;
                        }
                    }
                }
            }
            // Branches may hold placeholders and further choices. They share the same set of used
            // names, so a placeholder that appears in a single branch is enough to count as used.
            for (const IcuBranch& branch : choice->branches) {
                walk(branch.nodes, declared, categories, used, key, problems);
            }
        }
    }
}

bool hasArabicIndicDigit(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Two ranges, because the Arabic-Indic digits and their extended forms, used for Persian
        // and Urdu among others, are encoded separately. Both lie below U+10000, so looking at
        // single UTF-16 units is enough.
        if ((u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9)) {
            return true;
        }
    }
    return false;
}

// Everything wrong with one catalog file against the key manifest.
QStringList lintCatalog(const QByteArray& fileText, const QHash<QString, Declared>& keys,
                        const QString& code) {
    const QStringList categories = pluralCategoriesOf(code);
    QStringList problems;
    const std::optional<core::Json> json = core::parseJson(fileText);
    if (!json || !json->is_object()) {
        // Returns at once, as there is nothing to walk; going on would bury the real cause under a
        // "missing" line for every key.
        return {QStringLiteral("the file is not a JSON object")};
    }
    collectLeaves(*json, QString(), problems);
    const MessageCatalog catalog = MessageCatalog::fromJson(*json);
    // The first loop finds keys the file lacks, the next one keys it has too many; neither could
    // find the other's faults.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (!catalog.containsKey(it.key())) {
            problems << it.key() + QStringLiteral(": missing");
        }
    }
    for (const auto& [key, text] : catalog.entries()) {
        if (!keys.contains(key)) {
            problems << key + QStringLiteral(": not a key of the manifest");
            // Without a declaration there are no placeholders to compare with, so the rest of the
            // checks is skipped for this key.
            continue;
        }
        if (const auto error = IcuMessage::check(text)) {
            problems << key + QStringLiteral(": does not parse: ") + error->toString();
            // The walk needs a parsed tree, so a text that fails the check must not get as far as
            // the parse below.
            continue;
        }
        // Subscripting a const QHash returns a copy; binding it to a const reference keeps that
        // copy alive until the end of this pass.
        const Declared& declared = keys[key];
        QSet<QString> used;
        walk(IcuMessage::parse(text).nodes, declared, categories, used, key, problems);
        for (const QString& name : used) {
            if (!declared.contains(name)) {
                problems << key + QStringLiteral(": unknown placeholder {") + name + u'}';
            }
        }
        // The opposite direction: a declared value that the text never shows, as when "Hi" stands
        // where "Hi {name}" is expected.
        for (auto d = declared.cbegin(); d != declared.cend(); ++d) {
            if (!used.contains(d.key())) {
                problems << key + QStringLiteral(": placeholder {") + d.key() + QStringLiteral("} unused");
            }
        }
        if (hasArabicIndicDigit(text)) {
            problems << key + QStringLiteral(": digits must be Latin");
        }
        // Trimmed first, so a text of blanks counts as empty too.
        if (text.trimmed().isEmpty()) {
            problems << key + QStringLiteral(": empty text");
        }
    }
    return problems;
}

QByteArray shipped(const QString& code) {
    QFile file(BundledCatalogs::resourcePath(code));
    // A file that cannot be opened gives empty bytes, which are no JSON object, so the lint
    // reports it instead of passing silently.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parameter is the locale code, which selects both the file to read and the plural categories
// to demand.
class CatalogLint : public ::testing::TestWithParam<const char*> {};

TEST_P(CatalogLint, EveryKeyOnceWithTheAccessorsPlaceholders) {
    const QStringList problems =
        lintCatalog(shipped(QString::fromLatin1(GetParam())), manifest(), QString::fromLatin1(GetParam()));
    // The number is that of all problems, while at most the first 40 are printed, so a badly
    // broken catalog does not flood the output.
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problem(s):\n"
                                    << problems.mid(0, 40).join(u'\n').toStdString();
}

// A newly shipped language has to be added here to be linted, and to pluralCategoriesOf when its
// plurals differ from "one" and "other".
INSTANTIATE_TEST_SUITE_P(ShippedCatalogs, CatalogLint, ::testing::Values("en", "de", "ar", "ckb"));

TEST(CatalogLintRules, EachFaultIsFound) {
    // One key of each kind: without placeholders, with an integer and with a text. The valid
    // catalogs come first, since a lint that complained about everything would pass the fault
    // cases below.
    const QHash<QString, Declared> keys{
        {"a.plain", {}}, {"a.count", {{"count", true}}}, {"a.name", {{"name", false}}}};
    const QString good = QStringLiteral(
        R"({"a": {"plain": "Text", "count": "{count, plural, one {# item} other {# items}}", "name": "Hi {name}"}})");
    EXPECT_EQ(lintCatalog(good.toUtf8(), keys, "en"), QStringList());
    const QString arabic = QStringLiteral(
        R"({"a": {"plain": "T", "count": "{count, plural, zero {z} one {o} two {t} few {# f} many {# m} other {# x}}",)"
        R"( "name": "{name}"}})");
    EXPECT_EQ(lintCatalog(arabic.toUtf8(), keys, "ar"), QStringList());
    const QString exactOnly = QStringLiteral(
        R"({"a": {"plain": "T", "count": "{count, plural, =0 {none} other {# x}}", "name": "{name}"}})");
    EXPECT_EQ(lintCatalog(exactOnly.toUtf8(), keys, "ar"), QStringList());

    struct Case {
        const char* why;
        const char* json;
        const char* expected;
        // Cases that do not depend on the plural rules leave this out and are linted as English.
        const char* code = "en";
    };
    const Case cases[] = {
        {"missing key", R"({"a": {"plain": "T", "count": "{count}"}})", "a.name: missing"},
        {"unknown key", R"({"a": {"plain": "T", "count": "{count}", "name": "{name}", "b": "x"}})",
         "a.b: not a key of the manifest"},
        {"unknown placeholder", R"({"a": {"plain": "{who}", "count": "{count}", "name": "{name}"}})",
         "a.plain: unknown placeholder {who}"},
        {"unused placeholder", R"({"a": {"plain": "T", "count": "{count}", "name": "Hi"}})",
         "a.name: placeholder {name} unused"},
        {"plural without other",
         R"({"a": {"plain": "T", "count": "{count, plural, one {#}}", "name": "{name}"}})",
         "a.count: does not parse"},
        {"broken braces", R"({"a": {"plain": "T}", "count": "{count}", "name": "{name}"}})",
         "a.plain: does not parse"},
        {"plural over a text",
         R"({"a": {"plain": "T", "count": "{count}", "name": "{name, plural, other {x}}"}})",
         "a.name: plural over the text placeholder name"},
        {"not a text", R"({"a": {"plain": 3, "count": "{count}", "name": "{name}"}})", "a.plain: not a text"},
        {"Arabic-Indic digits", R"({"a": {"plain": "٣ T", "count": "{count}", "name": "{name}"}})",
         "a.plain: digits must be Latin"},
        {"empty text", R"({"a": {"plain": " ", "count": "{count}", "name": "{name}"}})",
         "a.plain: empty text"},
        {"plural without one",
         R"({"a": {"plain": "T", "count": "{count, plural, =1 {o} few {f} other {x}}", "name": "{name}"}})",
         "a.count: plural without one", "ckb"},
        {"category the language lacks",
         R"({"a": {"plain": "T", "count": "{count, plural, one {o} few {f} other {x}}", "name": "{name}"}})",
         "a.count: plural category few does not exist in this language", "de"},
        {"Arabic plural without two",
         R"({"a": {"plain": "T", "count": "{count, plural, zero {z} one {o} few {f} many {m} other {x}}", "name": "{name}"}})",
         "a.count: plural without two", "ar"},
    };
    for (const Case& c : cases) {
        const QStringList problems = lintCatalog(QByteArray(c.json), keys, QString::fromLatin1(c.code));
        // A prefix among the problems is enough: parse errors end in the parser's own wording, and
        // one fault can cause several lines. The ckb case, for instance, also reports that "few"
        // does not exist there.
        const bool found = std::any_of(problems.begin(), problems.end(), [&](const QString& p) {
            return p.startsWith(QString::fromUtf8(c.expected));
        });
        EXPECT_TRUE(found) << c.why << ": " << problems.join(u'|').toStdString();
    }
    // Compared exactly, unlike the cases above: a wrong top level must give this single line and
    // no missing keys.
    EXPECT_EQ(lintCatalog("[]", keys, "en"), QStringList{"the file is not a JSON object"});
}

}  // namespace
}  // namespace tobrix::l10n
