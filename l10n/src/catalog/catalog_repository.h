#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

#include "l10n/src/catalog/catalog_sources.h"

namespace tobrix::l10n {

// Combines the catalogs shipped with the application, the service's catalogs and the stored copy
// of them into snapshots: service texts override shipped ones key by key. Knows its sources only
// through their interfaces, so it needs neither the database nor the network.
class CatalogRepository {
  public:
    CatalogRepository(QMap<QString, MessageCatalog> assetCatalogs, std::unique_ptr<CatalogStore> store,
                      std::unique_ptr<MessagesRemote> remote);
    ~CatalogRepository();
    CatalogRepository(const CatalogRepository&) = delete;
    CatalogRepository& operator=(const CatalogRepository&) = delete;

    // The shipped catalogs with the stored service catalogs over them; no network. Never fails:
    // a failing store gives the shipped texts.
    QCoro::Task<CatalogSnapshot> loadCached();
    // A new snapshot when the service had something new, else nothing (also on any failure).
    QCoro::Task<std::optional<CatalogSnapshot>> refresh();

    const std::optional<CatalogSnapshot>& last() const { return last_; }

    // The snapshot of the given locale list and service catalogs over the shipped catalogs.
    CatalogSnapshot merge(const QList<LocaleMeta>& locales,
                          const QMap<QString, MessageCatalog>& online) const;

  private:
    QMap<QString, MessageCatalog> assetCatalogs_;
    std::unique_ptr<CatalogStore> store_;
    std::unique_ptr<MessagesRemote> remote_;
    std::optional<CatalogSnapshot> last_;
    // A refresh waits on the store and the network; the repository may be gone when it resumes.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A stored version goes into a request header: one holding '"' or control characters counts as
// no version at all.
bool isUsableCatalogVersion(const QString& version);

}  // namespace tobrix::l10n
