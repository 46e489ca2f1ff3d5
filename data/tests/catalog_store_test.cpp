/*
 * Checks how the catalog store keeps locales, the version and catalogs in the database, and what
 * it makes of damaged content. Normal values go in through the store, while writeRaw puts text
 * into the tables directly, so that content the store would not produce can be read back. Several
 * checks also compare the stored text itself, since that is the form a later start has to read.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "data/src/db/catalog_store.h"
#include "testing/run_task.h"

using namespace tobrix;
using data::DriftCatalogStore;
using l10n::LocaleMeta;
using l10n::MessageCatalog;

namespace {

class CatalogStoreTest : public ::testing::Test {
  protected:
    // The table picks its columns: prefs has key and value, while other names are taken to have
    // locale and json, as i18n_cache does. Table and column names cannot be bound in SQL, so they
    // are put into the statement text and only the values are bound.
    void writeRaw(const char* table, const char* key, const char* value) {
        const QString keyColumn = QString::fromUtf8(table) == QStringLiteral("prefs")
                                      ? QStringLiteral("key")
                                      : QStringLiteral("locale");
        const QString column = QString::fromUtf8(table) == QStringLiteral("prefs") ? QStringLiteral("value")
                                                                                   : QStringLiteral("json");
        test::runTask(
            db_.connection().execute(QStringLiteral("INSERT OR REPLACE INTO %1 (%2, %3) VALUES (?, ?)")
                                         .arg(QString::fromUtf8(table), keyColumn, column),
                                     {QString::fromUtf8(key), QString::fromUtf8(value)}));
    }

    QTemporaryDir dir_;
    data::TobrixDatabase db_{dir_.filePath(QStringLiteral("tobrix.sqlite"))};
    DriftCatalogStore store_{db_};
};

TEST_F(CatalogStoreTest, LocalesRoundTripInOrderWithKeysInOrder) {
    // A list that was not written reads as nullopt, unlike the empty list written further down,
    // which reads back as empty.
    EXPECT_EQ(test::runTask(store_.readLocales()), std::nullopt);
    const QList<LocaleMeta> locales = {{QStringLiteral("en"), QStringLiteral("English"), false},
                                       {QStringLiteral("ckb"), QStringLiteral("کوردی"), true}};
    test::runTask(store_.writeLocales(locales));
    EXPECT_EQ(test::runTask(db_.readPref(QStringLiteral("i18n.locales"))),
              QStringLiteral("[{\"code\":\"en\",\"label\":\"English\",\"rtl\":false},"
                             "{\"code\":\"ckb\",\"label\":\"کوردی\",\"rtl\":true}]"));
    EXPECT_EQ(test::runTask(store_.readLocales()), locales);
    test::runTask(store_.writeLocales({}));
    EXPECT_EQ(test::runTask(store_.readLocales()), QList<LocaleMeta>{});
}

TEST_F(CatalogStoreTest, OneBadLocaleRejectsTheWholeList) {
    // In turn: no JSON, an object in place of the list, a good entry followed by one without rtl,
    // a null entry, a number as code, a null label, a string as rtl, and a string as entry.
    const char* const bad[] = {
        "not json",
        "{\"code\":\"en\"}",
        "[{\"code\":\"en\",\"label\":\"English\",\"rtl\":false},{\"code\":\"de\",\"label\":\"Deutsch\"}]",
        "[null]",
        "[{\"code\":1,\"label\":\"x\",\"rtl\":false}]",
        "[{\"code\":\"en\",\"label\":null,\"rtl\":false}]",
        "[{\"code\":\"en\",\"label\":\"x\",\"rtl\":\"true\"}]",
        "[\"en\"]",
    };
    for (const char* text : bad) {
        EXPECT_EQ(DriftCatalogStore::decodeLocales(QString::fromUtf8(text)), std::nullopt) << text;
    }
    // The English entry of this list is valid, yet it is lost along with the German one.
    writeRaw("prefs", "i18n.locales", bad[2]);
    EXPECT_EQ(test::runTask(store_.readLocales()), std::nullopt);
}

TEST_F(CatalogStoreTest, VersionIsAPlainPref) {
    EXPECT_EQ(test::runTask(store_.readVersion()), std::nullopt);
    test::runTask(store_.writeVersion(QStringLiteral("2024-05-01")));
    test::runTask(store_.writeVersion(QStringLiteral("2024-06-01")));
    EXPECT_EQ(test::runTask(store_.readVersion()), QStringLiteral("2024-06-01"));
}

TEST_F(CatalogStoreTest, CatalogsAreFlattenedAndBrokenRowsSkipped) {
    // Nested keys are joined with dots, so title.x under auth becomes auth.title.x. The number,
    // the boolean, the list and the null are left out.
    writeRaw(
        "i18n_cache", "de",
        R"({"auth":{"password":"Passwort","title":{"x":"X"}},"n":1,"b":true,"l":["a"],"z":null,"top":"T"})");
    writeRaw("i18n_cache", "ar", "{broken");
    writeRaw("i18n_cache", "en", R"({"a":"A"})");
    const auto catalogs = test::runTask(store_.readOnlineCatalogs());
    // The broken Arabic row is skipped without keeping the other two from being read.
    EXPECT_EQ(catalogs.keys(), (QStringList{"de", "en"}));
    const auto& de = catalogs[QStringLiteral("de")];
    EXPECT_EQ(de.entries(), (std::vector<MessageCatalog::Entry>{
                                {"auth.password", "Passwort"}, {"auth.title.x", "X"}, {"top", "T"}}));

    // Written back, the catalog is stored in its flat form; a second write replaces the row.
    test::runTask(store_.writeOnlineCatalog(QStringLiteral("de"), de));
    EXPECT_EQ(test::runTask(db_.readI18nCatalogs()).value(QStringLiteral("de")),
              QStringLiteral(R"({"auth.password":"Passwort","auth.title.x":"X","top":"T"})"));
    test::runTask(store_.writeOnlineCatalog(QStringLiteral("de"),
                                            MessageCatalog(std::vector<MessageCatalog::Entry>{{"k", "v"}})));
    // The new catalog replaces the old one as a whole: of the three former entries none is merged
    // in.
    const auto again = test::runTask(store_.readOnlineCatalogs());
    EXPECT_EQ(again.value(QStringLiteral("de")),
              MessageCatalog(std::vector<MessageCatalog::Entry>{{"k", "v"}}));
    // German was overwritten in place, and the broken Arabic row is still there although reading
    // skips it.
    EXPECT_EQ(test::runTask(db_.connection().select(QStringLiteral("SELECT * FROM i18n_cache"))).size(), 3u);
}

}  // namespace
