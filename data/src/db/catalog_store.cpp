/*
 * Turns languages and message catalogs into JSON text for the database and back. The language list
 * and the version are stored as prefs under fixed keys, while a catalog gets a row of its own
 * under its locale. Reads decode after the database answers, and text that does not parse becomes
 * a missing value instead of an error.
 */
#include "data/src/db/catalog_store.h"

namespace tobrix::data {

using core::Json;

// One element that does not fit rejects the whole list, so a caller never gets part of it. An
// empty array is valid and gives an empty list, not null.
std::optional<QList<LocaleMeta>> DriftCatalogStore::decodeLocales(const QString& text) {
    const auto json = core::parseJson(text.toUtf8());
    if (!json || !json->is_array()) {
        return std::nullopt;
    }
    QList<LocaleMeta> locales;
    for (const auto& element : *json) {
        auto locale = LocaleMeta::fromJson(element);
        if (!locale) {
            return std::nullopt;
        }
        locales.append(std::move(*locale));
    }
    return locales;
}

QCoro::Task<std::optional<QList<LocaleMeta>>> DriftCatalogStore::readLocales() {
    auto reading = database_.readPref(QString::fromLatin1(kLocalesPrefKey));
    const auto stored = co_await std::move(reading);
    if (!stored) {
        co_return std::nullopt;
    }
    co_return decodeLocales(*stored);
}

// The list is one pref value, so a write replaces the earlier list as a whole.
QCoro::Task<> DriftCatalogStore::writeLocales(QList<LocaleMeta> locales) {
    Json list = Json::array();
    for (const auto& locale : locales) {
        list.push_back(locale.toJson());
    }
    auto writing =
        database_.writePref(QString::fromLatin1(kLocalesPrefKey), QString::fromUtf8(core::writeJson(list)));
    co_await std::move(writing);
}

QCoro::Task<std::optional<QString>> DriftCatalogStore::readVersion() {
    return database_.readPref(QString::fromLatin1(kVersionPrefKey));
}

QCoro::Task<> DriftCatalogStore::writeVersion(QString version) {
    return database_.writePref(QString::fromLatin1(kVersionPrefKey), std::move(version));
}

QCoro::Task<QMap<QString, MessageCatalog>> DriftCatalogStore::readOnlineCatalogs() {
    auto reading = database_.readI18nCatalogs();
    const auto rows = co_await std::move(reading);
    QMap<QString, MessageCatalog> catalogs;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const auto json = core::parseJson(it.value().toUtf8());
        if (json) {
            catalogs.insert(it.key(), MessageCatalog::fromJson(*json));
        }
    }
    co_return catalogs;
}

// A second write for the same locale replaces the stored catalog, because the database call is an
// upsert.
QCoro::Task<> DriftCatalogStore::writeOnlineCatalog(QString locale, MessageCatalog catalog) {
    return database_.writeI18nCatalog(std::move(locale),
                                      QString::fromUtf8(core::writeJson(catalog.toJson())));
}

}  // namespace tobrix::data
