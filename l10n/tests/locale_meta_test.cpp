/*
 * Checks the description of a language: its code, label and writing direction. Bundled languages
 * form a fixed, ordered list whose entries override whatever label or direction comes from
 * elsewhere, and other codes are completed from what is given. The last test covers the text form
 * and the JSON form, which must survive a round trip.
 */
#include <gtest/gtest.h>

#include "l10n/src/catalog/locale_meta.h"
#include "testing/utf8.h"

namespace tobrix::l10n {
namespace {

using tobrix::test::u;

TEST(LocaleMeta, AssetLocalesInOrder) {
    const auto& locales = assetLocales();
    ASSERT_EQ(locales.size(), 4u);
    EXPECT_EQ(locales[0], (LocaleMeta{"en", "English", false}));
    EXPECT_EQ(locales[1], (LocaleMeta{"de", "Deutsch", false}));
    EXPECT_EQ(locales[2], (LocaleMeta{"ar", u("العربية"), true}));
    EXPECT_EQ(locales[3], (LocaleMeta{"ckb", u("کوردی (سۆرانی)"), true}));
    EXPECT_FALSE(bundledLocaleMeta("fr").has_value());
}

TEST(LocaleMeta, ResolveKeepsBundledEntriesAndCompletesOthers) {
    struct Row {
        QString code;
        std::optional<QString> label;
        std::optional<bool> rtl;
        LocaleMeta expected;
    };
    // For ar and de the given label and direction are discarded. A code with a region is not a
    // bundled entry: its missing label becomes the code itself, and its missing direction follows
    // the language part, so ckb-IQ is right-to-left. An empty label counts as missing.
    const Row rows[] = {
        {"ar", u("Arabic"), false, {"ar", u("العربية"), true}},
        {"de", u("German"), true, {"de", "Deutsch", false}},
        {"ckb-IQ", std::nullopt, std::nullopt, {"ckb-IQ", "ckb-IQ", true}},
        {"ar_EG", std::nullopt, std::nullopt, {"ar_EG", "ar_EG", true}},
        {"fr", u(""), std::nullopt, {"fr", "fr", false}},
        {"fr", u("Français"), std::nullopt, {"fr", u("Français"), false}},
        {"he", u("עברית"), true, {"he", u("עברית"), true}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(resolveLocaleMeta(row.code, row.label, row.rtl), row.expected) << row.code.toStdString();
    }
    EXPECT_EQ(normalizeLocaleMeta({"ckb", "Sorani", false}), assetLocales()[3]);
}

TEST(LocaleMeta, TextAndJsonForms) {
    const LocaleMeta ar{"ar", u("العربية"), true};
    EXPECT_EQ(ar.toString(), u("LocaleMeta(ar, العربية, rtl)"));
    EXPECT_EQ(LocaleMeta({"en", "English", false}).toString(), u("LocaleMeta(en, English, ltr)"));
    EXPECT_EQ(core::writeJson(ar.toJson()), QByteArray(R"({"code":"ar","label":"العربية","rtl":true})"));
    EXPECT_EQ(LocaleMeta::fromJson(ar.toJson()), ar);
    // All three fields must be present with their exact type; the number 1 is not taken for true.
    for (const char* bad : {R"({"code":"x","label":"X"})", R"({"code":"x","label":"X","rtl":1})",
                            R"({"code":1,"label":"X","rtl":true})", R"(["x"])", "null"}) {
        EXPECT_FALSE(LocaleMeta::fromJson(core::Json::parse(bad)).has_value()) << bad;
    }
}

}  // namespace
}  // namespace tobrix::l10n
