/*
 * Runs the repository against an in-memory store and a scripted service, and follows how shipped,
 * stored and downloaded texts come together in one snapshot. Loading from the store yields a
 * snapshot even when reading fails; a refresh yields one only when something changed, and nothing
 * otherwise. The later tests cover the reading of the service's answers and of the bundled files,
 * without a repository. Asynchronous calls are run to their end by a helper, so the tests
 * themselves read as plain sequences.
 */
#include <gtest/gtest.h>

#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/catalog_repository.h"
#include "l10n/tests/catalog_fakes.h"
#include "testing/run_task.h"
#include "testing/utf8.h"

namespace tobrix::l10n {
namespace {

using fakes::catalog;

using tobrix::test::u;

// Keeps the order of the list, so the comparisons below also check the order in which languages
// are offered.
QStringList codesOf(const QList<LocaleMeta>& locales) {
    QStringList codes;
    for (const LocaleMeta& meta : locales) {
        codes << meta.code;
    }
    return codes;
}

// The small shipped set. The languages deliberately differ in their keys: "common.back" exists in
// English alone, and ar and ckb have a single text each.
QMap<QString, MessageCatalog> assets() {
    return {{"en", catalog({{"common.close", "Close"}, {"common.save", "Save"}, {"common.back", "Back"}})},
            {"de", catalog({{"common.close", "Schließen"}, {"common.save", "Speichern"}})},
            {"ar", catalog({{"common.close", u("إغلاق")}})},
            {"ckb", catalog({{"common.close", u("داخستن")}})}};
}

class CatalogRepositoryTest : public ::testing::Test {
  protected:
    CatalogRepositoryTest() { reset(); }

    // A new repository over the same store, as at the next start.
    void reset() {
        // The repository takes ownership of both fakes, so the raw pointers are fetched before the
        // move. They stay valid until the next reset replaces the repository.
        auto store = std::make_unique<fakes::MemoryCatalogStore>();
        auto remote = std::make_unique<fakes::ScriptedRemote>();
        // Must happen before the new repository is assigned, because that destroys the old one
        // together with the fakes these pointers refer to. The copy carries over the stored data,
        // but also the recorded calls and the failure flags. On the first run the pointers are
        // still null and the fakes start empty.
        if (store_ != nullptr) {
            *store = *store_;
            *remote = *remote_;
        }
        store_ = store.get();
        remote_ = remote.get();
        repository_ = std::make_unique<CatalogRepository>(assets(), std::move(store), std::move(remote));
    }

    CatalogSnapshot loadCached() { return test::runTask(repository_->loadCached()); }
    std::optional<CatalogSnapshot> refresh() { return test::runTask(repository_->refresh()); }

    fakes::MemoryCatalogStore* store_ = nullptr;
    fakes::ScriptedRemote* remote_ = nullptr;
    std::unique_ptr<CatalogRepository> repository_;
};

TEST_F(CatalogRepositoryTest, FirstStartWithoutNetworkRunsOnTheShippedTexts) {
    remote_->offline = true;
    const CatalogSnapshot snapshot = loadCached();
    EXPECT_EQ(codesOf(snapshot.locales), (QStringList{"en", "de", "ar", "ckb"}));
    // Sorted by code because QMap orders its keys, whereas the locale list above keeps the shipped
    // order.
    EXPECT_EQ(snapshot.catalogs.keys(), (QStringList{"ar", "ckb", "de", "en"}));
    EXPECT_EQ(snapshot.catalogOf("de"), assets()["de"]);
    EXPECT_EQ(refresh(), std::nullopt);
    // The failed refresh has not replaced the snapshot that loading produced.
    EXPECT_EQ(repository_->last()->catalogs, snapshot.catalogs);
}

// The stored "Zu" would win if it could be read; the failure is swallowed and the shipped
// "Schließen" shows instead.
TEST_F(CatalogRepositoryTest, AFailingStoreAtStartGivesTheShippedTexts) {
    store_->catalogs = {{"de", catalog({{"common.close", "Zu"}})}};
    store_->failReads = true;
    const CatalogSnapshot snapshot = loadCached();
    EXPECT_EQ(*snapshot.catalogOf("de").find("common.close"), u("Schließen"));
    EXPECT_EQ(snapshot.locales.size(), 4);
}

TEST_F(CatalogRepositoryTest, ServiceTextsOverrideShippedTextsKeyByKey) {
    remote_->manifest = {"v1", {}};
    remote_->messages =
        RemoteMessages{"v1", {{"de", catalog({{"common.new", "Neu"}, {"common.close", "Zu"}})}}};
    const auto snapshot = refresh();
    ASSERT_TRUE(snapshot.has_value());
    // Shipped order first with the service's text in place, keys only the service has after them.
    EXPECT_EQ(snapshot->catalogOf("de").entries(),
              (std::vector<MessageCatalog::Entry>{
                  {"common.close", "Zu"}, {"common.save", "Speichern"}, {"common.new", "Neu"}}));
    EXPECT_EQ(snapshot->catalogOf("en"), assets()["en"]);
    EXPECT_EQ(store_->version, u("v1"));
    // Nothing was loaded beforehand, so the refresh begins by reading the cache itself. The
    // version is written last: a run cut short before that leaves the old version in place, and
    // the next refresh asks for the texts again.
    EXPECT_EQ(store_->calls, (QStringList{"readLocales", "readOnlineCatalogs", "writeLocales", "readVersion",
                                          "readOnlineCatalogs", "writeOnlineCatalog de", "writeVersion"}));
}

// The service's Arabic texts read right to left as the shipped ones do, even a message of names
// and an arrow alone; a left-to-right language's texts stay as sent.
TEST_F(CatalogRepositoryTest, ServiceTextsOfARightToLeftLanguageGetTheirDirectionMark) {
    remote_->manifest = {"v1", {}};
    remote_->messages = RemoteMessages{"v1",
                                       {{"ar", catalog({{"groups.transferLine", u("{from} ← {to}")}})},
                                        {"de", catalog({{"groups.transferLine", u("{from} → {to}")}})}}};
    const auto snapshot = refresh();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(*snapshot->catalogOf("ar").find("groups.transferLine"), QChar(0x200F) + u("{from} ← {to}"));
    EXPECT_EQ(*snapshot->catalogOf("de").find("groups.transferLine"), u("{from} → {to}"));
}

// Equal versions save the download, but the locale list is compared separately. Here "fr" appears
// under the unchanged "v7", which gives a new snapshot and still no request for messages.
TEST_F(CatalogRepositoryTest, AnUnchangedVersionAsksForNoMessages) {
    store_->version = u("v7");
    remote_->manifest = {"v7", {}};
    EXPECT_EQ(refresh(), std::nullopt);
    EXPECT_TRUE(remote_->messageRequests.isEmpty());

    // The same version with another locale list is a change.
    remote_->manifest = {"v7", {resolveLocaleMeta("fr", u("Français"), false)}};
    const auto snapshot = refresh();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(codesOf(snapshot->locales), (QStringList{"en", "de", "ar", "ckb", "fr"}));
    EXPECT_TRUE(remote_->messageRequests.isEmpty());
}

// An empty manifest version cannot confirm that the stored texts are current, so the service is
// asked, with the stored "v3" for it to compare.
TEST_F(CatalogRepositoryTest, NotModifiedWithoutAManifestVersionChangesNothing) {
    store_->version = u("v3");
    remote_->manifest = {"", {}};
    remote_->messages = std::nullopt;
    EXPECT_EQ(refresh(), std::nullopt);
    EXPECT_EQ(remote_->messageRequests, (QList<std::optional<QString>>{u("v3")}));

    // An answer without catalogs is no change either.
    remote_->messages = RemoteMessages{"v4", {}};
    EXPECT_EQ(refresh(), std::nullopt);
    // "v4" must not be stored: no texts came with it, and keeping it would make the old ones pass
    // for current.
    EXPECT_EQ(store_->version, u("v3"));
}

TEST_F(CatalogRepositoryTest, ANewLanguageFromTheServiceIsOfferedAndKeptForOfflineStarts) {
    remote_->manifest = {"v2", {resolveLocaleMeta("fr", u("Français"), false)}};
    remote_->messages = RemoteMessages{"", {{"fr", catalog({{"common.close", "Fermer"}})}}};
    const auto snapshot = refresh();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->locales.last(), (LocaleMeta{"fr", u("Français"), false}));
    EXPECT_EQ(snapshot->catalogOf("fr"), catalog({{"common.close", "Fermer"}}));
    EXPECT_EQ(store_->version, u("v2"));  // the messages gave none, so the manifest's

    // Simulates the next start: the store keeps its content while the new repository has no
    // snapshot yet, so "fr" can only come from what the refresh wrote.
    reset();
    remote_->offline = true;
    const CatalogSnapshot offline = loadCached();
    EXPECT_EQ(codesOf(offline.locales), (QStringList{"en", "de", "ar", "ckb", "fr"}));
    EXPECT_EQ(offline.catalogOf("fr"), catalog({{"common.close", "Fermer"}}));
}

// The download contains only "common.save". The stored "Shut" is not merged into it, so
// "common.close" falls back to the shipped "Close"; a text withdrawn by the service thus does not
// linger.
TEST_F(CatalogRepositoryTest, ADownloadedCatalogReplacesTheStoredOneWhole) {
    store_->catalogs = {{"en", catalog({{"common.close", "Shut"}, {"common.save", "Keep"}})}};
    remote_->manifest = {"v2", {}};
    remote_->messages = RemoteMessages{"v2", {{"en", catalog({{"common.save", "Store"}})}}};
    EXPECT_EQ(*loadCached().catalogOf("en").find("common.close"), u("Shut"));
    const auto snapshot = refresh();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(*snapshot->catalogOf("en").find("common.close"), u("Close"));
    EXPECT_EQ(*snapshot->catalogOf("en").find("common.save"), u("Store"));
}

TEST_F(CatalogRepositoryTest, StoreFailuresDuringARefreshAreIgnoredOneByOne) {
    remote_->manifest = {"v5", {}};
    remote_->messages = RemoteMessages{"v5", {{"de", catalog({{"common.close", "Zu"}})}}};
    store_->failWrites = true;
    const auto snapshot = refresh();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(*snapshot->catalogOf("de").find("common.close"), u("Zu"));
    // The version write is the last step, so its presence shows that the earlier failures did not
    // end the refresh. The snapshot is complete even though nothing was stored.
    EXPECT_TRUE(store_->calls.contains("writeVersion"));
}

// The values contain a quote, a line break and a control character. Stored and announced versions
// are equal here, yet the messages are requested all the same, and without a version.
TEST_F(CatalogRepositoryTest, AStoredVersionThatCannotGoIntoAHeaderCountsAsNone) {
    for (const QString& bad : {u("v1\"x"), u("v1\r\nX-Evil: 1"), u("v\x7f")}) {
        store_->version = bad;
        remote_->manifest = {bad, {}};
        remote_->messages = std::nullopt;
        // The list grows with each refresh, so it is emptied to make the comparison cover this
        // pass alone.
        remote_->messageRequests.clear();
        refresh();
        EXPECT_EQ(remote_->messageRequests, (QList<std::optional<QString>>{std::nullopt}))
            << bad.toStdString();
    }
}

TEST_F(CatalogRepositoryTest, AFailedManifestKeepsWhatWasThere) {
    loadCached();
    remote_->offline = true;
    EXPECT_EQ(refresh(), std::nullopt);
    // Requests are recorded even when offline, so the empty list shows that the refresh stopped at
    // the manifest.
    EXPECT_TRUE(remote_->messageRequests.isEmpty());
}

TEST(RemoteAnswers, ManifestAndMessagesAreReadLeniently) {
    const auto manifest = RemoteManifest::fromJson(core::Json::parse(
        R"({"version": 3, "locales": {"fr": {"label": "Français", "rtl": "no"}, "ar": {"label": "Arabic", "rtl": false},
            "ckb-IQ": 7, "he": {"rtl": true}}})"));
    EXPECT_EQ(manifest.version, QString());
    // Each entry survives its bad parts. A non-boolean "rtl" counts as false for fr, known Arabic
    // keeps its own name and direction whatever the service says, and the bare 7 leaves ckb-IQ
    // with its code as label and the direction of its language. The order is that of the answer,
    // not alphabetical.
    EXPECT_EQ(manifest.locales, (QList<LocaleMeta>{{"fr", u("Français"), false},
                                                   {"ar", u("العربية"), true},
                                                   {"ckb-IQ", "ckb-IQ", true},
                                                   {"he", "he", true}}));
    EXPECT_TRUE(RemoteManifest::fromJson(core::Json::array()).locales.isEmpty());
    EXPECT_TRUE(
        RemoteManifest::fromJson(core::Json::parse(R"({"version":"v","locales":[]})")).locales.isEmpty());

    const auto messages = RemoteMessages::fromJson(core::Json::parse(
        R"({"version": "v9", "messages": {"de": {"common": {"close": "Zu"}}, "fr": "x"}})"));
    EXPECT_EQ(messages.version, u("v9"));
    EXPECT_EQ(messages.catalogs.value("de"), catalog({{"common.close", "Zu"}}));
    // A language whose value is not an object is kept with an empty catalog rather than dropped,
    // and does not spoil its neighbours.
    EXPECT_TRUE(messages.catalogs.contains("fr"));
    EXPECT_TRUE(messages.catalogs.value("fr").isEmpty());
    EXPECT_TRUE(RemoteMessages::fromJson(core::Json("text")).catalogs.isEmpty());
}

// Only a text that needs the mark gets it: "a" in Arabic starts with a placeholder, "b" with an
// Arabic letter. Unlike the service's answers, shipped texts are read strictly, and broken JSON
// throws.
TEST(BundledCatalogs, RightToLeftTextsGetTheirMarkAndBrokenJsonFails) {
    const auto catalogs = BundledCatalogs::fromJsonTexts(
        {{"en", R"({"a": "{count} items"})"}, {"ar", R"({"a": "{count} عناصر", "b": "عناصر"})"}});
    EXPECT_EQ(*catalogs["en"].find("a"), u("{count} items"));
    EXPECT_EQ(*catalogs["ar"].find("a"), u("\u200F{count} عناصر"));
    EXPECT_EQ(*catalogs["ar"].find("b"), u("عناصر"));
    EXPECT_THROW(BundledCatalogs::fromJsonTexts({{"de", "{broken"}}), std::runtime_error);
}

TEST(BundledCatalogs, TheShippedFilesLoad) {
    const auto catalogs = BundledCatalogs::load();
    EXPECT_EQ(catalogs.keys(), (QStringList{"ar", "ckb", "de", "en"}));
}

}  // namespace
}  // namespace tobrix::l10n
