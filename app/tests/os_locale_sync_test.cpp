/*
 * Checks how the application's language and the system's language are kept in step. Two pure
 * functions come first: one reduces a language tag to a code the application knows, the other
 * decides from the supported, written, system and saved values whether to adopt the system's
 * language. The fixture then runs the real sync over in-memory fakes: a system tag travels from
 * the bridge to the controller, and a choice in the application travels back to the bridge. The
 * code last agreed with the system is kept in the preferences, and comparing against it tells a
 * change made in the system from an echo of the application's own.
 */
#include <gtest/gtest.h>

#include "app/src/os_locale_sync.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/catalog_repository.h"
#include "l10n/src/locale/l10n_controller.h"
#include "l10n/tests/catalog_fakes.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"

using namespace tobrix;
using app::languageCodeOf;
using app::osLocaleToAdopt;

namespace {

TEST(OsLocaleSyncTest, TheLanguageCodeOfATag) {
    struct Case {
        std::optional<QString> tag;
        std::optional<QString> code;
    };
    // Either separator, any letter case and surrounding spaces are accepted. For "ku" the script
    // decides, wherever it stands in the tag: Arabic gives "ckb", Latin stays "ku". A blank tag
    // counts as no tag.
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
        // What the application last handed to the system, or nothing if it never did.
        std::optional<QString> written;
        // Nothing here means that the current language stays.
        std::optional<QString> adopted;
    };
    // Without a saved choice a supported system language wins. With one, it wins only if it
    // differs from the written one. For "de-DE" against a written "de_CH" both reduce to "de", so
    // the system has not changed and the saved "en" stays.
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

// Even after a set the bridge reports nothing, which is the "system unknown" case above.
TEST(OsLocaleSyncTest, OnADesktopTheSystemNeverNamesALanguage) {
    app::ChannelOsLocaleBridge bridge;
    bridge.set("de");
    EXPECT_EQ(bridge.current(), std::nullopt);
}

// The system's language for the application, as a platform that has one keeps it.
class FakeOsLocaleBridge final : public app::OsLocaleBridge {
  public:
    std::optional<QString> current() const override { return system; }
    void set(const QString& code) override {
        handed.append(code);
        system = code;
    }
    std::optional<QString> system;
    // Filled only by set(). A test that assigns system directly plays the user changing it, and
    // leaves this list alone.
    QStringList handed;
};

class OsLocaleSyncFixture : public ::testing::Test {
  protected:
    OsLocaleSyncFixture() {
        localePrefs_ = std::make_shared<l10n::fakes::MemoryLocalePrefs>();
        auto remote = std::make_unique<l10n::fakes::ScriptedRemote>();
        // Has to be set before the remote is moved into the repository.
        remote->offline = true;
        controller_ = std::make_unique<l10n::L10nController>(
            localePrefs_, std::make_unique<l10n::CatalogRepository>(
                              l10n::BundledCatalogs::load(),
                              std::make_unique<l10n::fakes::MemoryCatalogStore>(), std::move(remote)));
        test::runTask(controller_->init({}));
        bridge_ = std::make_shared<FakeOsLocaleBridge>();
    }
    // The sync is returned unstarted, so a test can first set the system's language and the
    // failures it wants. It works on the fixture's own objects and must not outlive them.
    std::unique_ptr<app::OsLocaleSync> sync() {
        return std::make_unique<app::OsLocaleSync>(bridge_, *controller_, *localePrefs_, preferences_);
    }

    std::shared_ptr<l10n::fakes::MemoryLocalePrefs> localePrefs_;
    std::unique_ptr<l10n::L10nController> controller_;
    std::shared_ptr<FakeOsLocaleBridge> bridge_;
    platform::MemoryPreferencesStore preferences_;
};

TEST_F(OsLocaleSyncFixture, TheSystemLanguageIsTakenOnceAndNotHandedBack) {
    bridge_->system = "ar-IQ";
    auto synced = sync();
    test::runTask(synced->start());
    EXPECT_EQ(controller_->code(), "ar");
    EXPECT_EQ(localePrefs_->stored, "ar");  // adopted like a choice
    // Adopting also records the language as written, so the same system tag does not count as a
    // change next time.
    EXPECT_EQ(preferences_.getString(app::kOsLocaleWrittenKey), "ar");
    EXPECT_TRUE(bridge_->handed.isEmpty());

    // A choice in the application goes to the system and is remembered as written.
    ASSERT_TRUE(test::runTask(controller_->setLocale("de")));
    EXPECT_EQ(bridge_->handed, QStringList{"de"});
    // The store may be written after the setLocale task has ended, so this is polled, while the
    // bridge is checked at once.
    EXPECT_TRUE(test::waitUntil([&] { return preferences_.getString(app::kOsLocaleWrittenKey) == "de"; }));

    // On resume the system says what the application handed it: nothing changes.
    test::runTask(synced->adoptFromOs());
    EXPECT_EQ(controller_->code(), "de");

    // The user changes the system's language: it is adopted.
    bridge_->system = "ku-Arab-IQ";
    // The tag gives "ckb", the written code is "de": they differ, so the system wins over the
    // saved choice.
    test::runTask(synced->adoptFromOs());
    EXPECT_EQ(controller_->code(), "ckb");
    EXPECT_EQ(bridge_->handed, QStringList{"de"});
}

TEST_F(OsLocaleSyncFixture, AnUnreadableChoiceAndAFailingStoreChangeNothingElse) {
    // A saved choice that cannot be read counts as none, so the system's "de" is adopted even
    // though the preferences refuse writes.
    localePrefs_->failReads = true;
    preferences_.setFailWrites(true);
    bridge_->system = "de";
    auto synced = sync();
    test::runTask(synced->start());
    EXPECT_EQ(controller_->code(), "de");
    bridge_->system = "fr-FR";  // not offered
    test::runTask(synced->adoptFromOs());
    EXPECT_EQ(controller_->code(), "de");
}

}  // namespace
