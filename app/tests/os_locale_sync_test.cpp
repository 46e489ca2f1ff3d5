#include <gtest/gtest.h>

#include "app/src/os_locale_sync.h"

using namespace tobrix;
using app::languageCodeOf;
using app::osLocaleToAdopt;

namespace {

TEST(OsLocaleSyncTest, TheLanguageCodeOfATag) {
    struct Case {
        std::optional<QString> tag;
        std::optional<QString> code;
    };
    const std::vector<Case> cases = {
        {"ku-Arab-IQ", "ckb"}, {"ku-Latn", "ku"},
        {"ku_IQ_arab", "ckb"}, {"KU-ARAB", "ckb"},
        {"de_AT", "de"},       {"EN", "en"},
        {" ar-EG ", "ar"},     {"   ", std::nullopt},
        {"", std::nullopt},    {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(languageCodeOf(c.tag), c.code) << c.tag.value_or("(none)").toStdString();
    }
}

TEST(OsLocaleSyncTest, TheSystemLanguageIsAdoptedOnlyWhenTheUserDidNotChooseOrChangedItThere) {
    const QStringList supported = app::kBuiltInLanguages;
    struct Case {
        const char* name;
        std::optional<QString> os;
        std::optional<QString> saved;
        std::optional<QString> written;
        std::optional<QString> adopted;
    };
    const std::vector<Case> cases = {
        {"never chosen", "de-DE", std::nullopt, std::nullopt, "de"},
        {"chosen in the app, nothing written", "de-DE", "en", std::nullopt, std::nullopt},
        {"changed in the system since the app wrote en", "de-DE", "en", "en", "de"},
        {"same as saved", "de-DE", "de", std::nullopt, std::nullopt},
        {"unsupported", "fr-FR", std::nullopt, std::nullopt, std::nullopt},
        {"system unknown", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"written tag in another form", "de-DE", "en", "de_CH", std::nullopt},
        {"Kurdish in Arabic script", "ku-Arab", "en", "en", "ckb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(osLocaleToAdopt(supported, c.written, c.os, c.saved), c.adopted) << c.name;
    }
}

TEST(OsLocaleSyncTest, OnADesktopTheSystemNeverNamesALanguage) {
    app::ChannelOsLocaleBridge bridge;
    bridge.set("de");
    EXPECT_EQ(bridge.current(), std::nullopt);
}

}  // namespace
