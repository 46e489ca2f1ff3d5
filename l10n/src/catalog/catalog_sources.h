#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "core/src/util/json.h"
#include "l10n/src/catalog/locale_meta.h"
#include "l10n/src/catalog/message_catalog.h"

namespace tobrix::l10n {

// What the application can show: one catalog per locale code and the languages the user may choose.
struct CatalogSnapshot {
    QMap<QString, MessageCatalog> catalogs;
    QList<LocaleMeta> locales;

    // The catalog of a code, or the empty catalog.
    const MessageCatalog& catalogOf(const QString& code) const;
    // The offered entry of a code, else the resolved metadata of the code.
    LocaleMeta metaOf(const QString& code) const;
    bool offers(const QString& code) const;
};

// The service's list of languages and the version of its catalogs.
struct RemoteManifest {
    QString version;  // empty when the service gave none
    QList<LocaleMeta> locales;

    // Lenient: anything of the wrong shape counts as absent; the four shipped languages keep
    // their own label and direction.
    static RemoteManifest fromJson(const core::Json& answer);
};

// The service's catalogs.
struct RemoteMessages {
    QString version;  // empty when absent
    QMap<QString, MessageCatalog> catalogs;

    static RemoteMessages fromJson(const core::Json& answer);
};

// How the catalog repository reaches the service. Failures of a request propagate.
class MessagesRemote {
  public:
    virtual ~MessagesRemote() = default;
    virtual QCoro::Task<RemoteManifest> fetchManifest() = 0;
    // Nothing when the service answers that the catalogs of `version` are current.
    virtual QCoro::Task<std::optional<RemoteMessages>> fetchMessages(std::optional<QString> version) = 0;
};

// Where the catalog repository keeps what it downloaded, for offline starts. Failures of the
// storage propagate; unreadable stored data does not.
class CatalogStore {
  public:
    virtual ~CatalogStore() = default;
    // Nothing when no list is stored or the stored list cannot be read.
    virtual QCoro::Task<std::optional<QList<LocaleMeta>>> readLocales() = 0;
    virtual QCoro::Task<> writeLocales(QList<LocaleMeta> locales) = 0;
    virtual QCoro::Task<std::optional<QString>> readVersion() = 0;
    virtual QCoro::Task<> writeVersion(QString version) = 0;
    virtual QCoro::Task<QMap<QString, MessageCatalog>> readOnlineCatalogs() = 0;
    // Replaces the stored catalog of that code.
    virtual QCoro::Task<> writeOnlineCatalog(QString locale, MessageCatalog catalog) = 0;
};

}  // namespace tobrix::l10n
