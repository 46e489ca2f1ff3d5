#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "data/src/db/tobrix_database.h"
#include "l10n/src/catalog/catalog_sources.h"

namespace tobrix::data {

using l10n::LocaleMeta;
using l10n::MessageCatalog;

inline constexpr const char* kLocalesPrefKey = "i18n.locales";
inline constexpr const char* kVersionPrefKey = "i18n.version";

// Keeps what the catalog repository fetched from the service: the offered languages and the
// catalog version in prefs, one catalog per language in i18n_cache. Database failures reach the
// caller; unreadable stored data does not.
class DriftCatalogStore final : public l10n::CatalogStore {
  public:
    explicit DriftCatalogStore(TobrixDatabase& database) : database_(database) {}

    // Null when nothing is stored or anything in the stored list does not fit.
    QCoro::Task<std::optional<QList<LocaleMeta>>> readLocales() override;
    QCoro::Task<> writeLocales(QList<LocaleMeta> locales) override;
    QCoro::Task<std::optional<QString>> readVersion() override;
    QCoro::Task<> writeVersion(QString version) override;
    // Rows that are not valid JSON are left out.
    QCoro::Task<QMap<QString, MessageCatalog>> readOnlineCatalogs() override;
    QCoro::Task<> writeOnlineCatalog(QString locale, MessageCatalog catalog) override;

    // The decoding rule of the stored language list, on its own.
    static std::optional<QList<LocaleMeta>> decodeLocales(const QString& text);

  private:
    TobrixDatabase& database_;
};

}  // namespace tobrix::data
