/*
 * Builds what the application shows from the shipped texts, the stored copy of the service's texts
 * and a fresh download. loadCached() reads the store and sets last_; refresh() asks the service
 * for its manifest, downloads catalogs when their version is not the stored one, stores them and
 * replaces last_ if something changed. Both pass their locale list and catalogs to merge(), which
 * does no input or output. Inside refresh() a failing store call is absorbed by safely(), while a
 * failing request ends the refresh with nothing.
 */
#include "l10n/src/catalog/catalog_repository.h"

#include <exception>

#include "l10n/src/catalog/locale_meta.h"
#include "l10n/src/engine/bidi.h"

namespace tobrix::l10n {
namespace {

// The action's result, or nothing when it failed.
template <typename T>
QCoro::Task<std::optional<T>> safely(QCoro::Task<T> action) {
    // The await has to stand inside the try: an exception kept in the task is rethrown there, not
    // where the task was created.
    try {
        co_return co_await std::move(action);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Tasks without a result need their own overload, because there is no value to wrap in an
// optional; true means the action finished without an exception.
QCoro::Task<bool> safely(QCoro::Task<> action) {
    try {
        co_await std::move(action);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Appends the service entries behind the shipped ones and lets the catalog constructor settle
// duplicates. Shipped a=1, b=2 with service b=3, c=4 becomes a=1, b=3, c=4.
MessageCatalog overlay(const MessageCatalog& base, const MessageCatalog& over) {
    if (over.isEmpty()) {
        return base;
    }
    std::vector<MessageCatalog::Entry> entries = base.entries();
    entries.insert(entries.end(), over.entries().begin(), over.entries().end());
    // A key given twice keeps its first place and takes the later (service) text.
    return MessageCatalog(entries);
}

}  // namespace

// An empty version passes, so callers that need a real one must test for emptiness themselves.
bool isUsableCatalogVersion(const QString& version) {
    for (const QChar c : version) {
        // A quote would end a quoted header value early, and a carriage return or line feed would
        // end the header line.
        if (c == u'"' || c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return false;
        }
    }
    return true;
}

CatalogRepository::CatalogRepository(QMap<QString, MessageCatalog> assetCatalogs,
                                     std::unique_ptr<CatalogStore> store,
                                     std::unique_ptr<MessagesRemote> remote)
    : assetCatalogs_(std::move(assetCatalogs)), store_(std::move(store)), remote_(std::move(remote)) {}

// A suspended refresh() holds its own share of this flag, so the flag outlives the repository and
// can still be read afterwards.
CatalogRepository::~CatalogRepository() {
    *alive_ = false;
}

// Depends on nothing but the shipped catalogs and its arguments, and leaves last_ alone; the
// callers decide whether to keep the result.
CatalogSnapshot CatalogRepository::merge(const QList<LocaleMeta>& locales,
                                         const QMap<QString, MessageCatalog>& online) const {
    CatalogSnapshot snapshot;
    QStringList codes = assetCatalogs_.keys();
    for (auto it = online.cbegin(); it != online.cend(); ++it) {
        if (!codes.contains(it.key())) {
            codes.append(it.key());
        }
    }
    // A language that is listed but has no texts still gets an entry in the snapshot, with an
    // empty catalog.
    for (const LocaleMeta& meta : locales) {
        if (!codes.contains(meta.code)) {
            codes.append(meta.code);
        }
    }
    for (const QString& code : codes) {
        // The service's texts of a right-to-left language get the same direction marks as the
        // shipped ones, or a message of names alone would read in the first name's direction.
        bool rtl = bundledLocaleMeta(code).value_or(LocaleMeta{}).rtl;
        // The given list overrides the shipped direction, and a code known to neither stays left
        // to right. If a code is listed twice, the last entry decides, as it does for the offered
        // list below.
        for (const LocaleMeta& meta : locales) {
            rtl = meta.code == code ? meta.rtl : rtl;
        }
        // The marks are added here and not before storing, so the store keeps the service's texts
        // as they came.
        const MessageCatalog over = rtl ? online.value(code).mapValues(rtlSafe) : online.value(code);
        snapshot.catalogs.insert(code, overlay(assetCatalogs_.value(code), over));
    }
    // Shipped languages stay on offer even when the given list omits them. Given entries replace a
    // shipped one in place or go to the end: fr, de yields en, de, ar, ckb, fr.
    snapshot.locales = QList<LocaleMeta>(assetLocales().begin(), assetLocales().end());
    for (const LocaleMeta& meta : locales) {
        bool replaced = false;
        for (LocaleMeta& offered : snapshot.locales) {
            if (offered.code == meta.code) {
                offered = meta;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            snapshot.locales.append(meta);
        }
    }
    return snapshot;
}

QCoro::Task<CatalogSnapshot> CatalogRepository::loadCached() {
    QList<LocaleMeta> locales(assetLocales().begin(), assetLocales().end());
    QMap<QString, MessageCatalog> online;
    try {
        auto readingLocales = store_->readLocales();
        const std::optional<QList<LocaleMeta>> stored = co_await std::move(readingLocales);
        // An empty stored list counts as no list, so the shipped languages remain.
        if (stored && !stored->isEmpty()) {
            locales.clear();
            for (const LocaleMeta& meta : *stored) {
                locales.append(normalizeLocaleMeta(meta));
            }
        }
        auto readingCatalogs = store_->readOnlineCatalogs();
        online = co_await std::move(readingCatalogs);
    } catch (...) {
        online.clear();  // the shipped texts serve; a list already read stays
    }
    last_ = merge(locales, online);
    co_return CatalogSnapshot(*last_);  // a copy: QCoro moves from an lvalue given to co_return
}

QCoro::Task<std::optional<CatalogSnapshot>> CatalogRepository::refresh() {
    // Copied into the coroutine's own frame: after a wait, members may be touched only once this
    // flag has been found still true.
    const std::shared_ptr<bool> alive = alive_;
    try {
        // The comparison at the end needs a snapshot to compare with, so a first refresh loads the
        // stored state itself.
        if (!last_) {
            auto loading = loadCached();
            co_await std::move(loading);
            if (!*alive) {
                co_return std::nullopt;
            }
        }
        // A copy, because another call can replace last_ while this one waits.
        const CatalogSnapshot current = *last_;
        auto fetchingManifest = remote_->fetchManifest();
        const RemoteManifest manifest = co_await std::move(fetchingManifest);
        if (!*alive) {
            co_return std::nullopt;
        }
        // A manifest without languages says nothing about them, so the current list is kept.
        const QList<LocaleMeta> locales = manifest.locales.isEmpty() ? current.locales : manifest.locales;
        co_await safely(store_->writeLocales(locales));
        if (!*alive) {
            co_return std::nullopt;
        }

        // readVersion() already yields an optional, so safely() wraps it a second time; value_or()
        // turns a failed read and a missing version into the same empty result.
        std::optional<QString> storedVersion =
            (co_await safely(store_->readVersion())).value_or(std::nullopt);
        if (!*alive) {
            co_return std::nullopt;
        }
        // With the version dropped, the comparison below cannot match, and the service is asked
        // for its catalogs without naming a version.
        if (storedVersion && !isUsableCatalogVersion(*storedVersion)) {
            storedVersion.reset();
        }
        QMap<QString, MessageCatalog> catalogs =
            (co_await safely(store_->readOnlineCatalogs())).value_or(QMap<QString, MessageCatalog>());
        if (!*alive) {
            co_return std::nullopt;
        }

        bool changed = false;
        // A manifest without a version cannot show that the stored texts are current, so the
        // service is asked anyway. Stored "7" against manifest "7" skips the request; no stored
        // version never equals a manifest version.
        if (manifest.version.isEmpty() || manifest.version != storedVersion) {
            auto fetchingMessages = remote_->fetchMessages(storedVersion);
            const std::optional<RemoteMessages> messages = co_await std::move(fetchingMessages);
            if (!*alive) {
                co_return std::nullopt;
            }
            if (messages && !messages->catalogs.isEmpty()) {
                // A received catalog replaces the stored one of its code as a whole; codes missing
                // from the answer keep their stored catalog.
                for (auto it = messages->catalogs.cbegin(); it != messages->catalogs.cend(); ++it) {
                    catalogs.insert(it.key(), it.value());
                }
                for (auto it = messages->catalogs.cbegin(); it != messages->catalogs.cend(); ++it) {
                    co_await safely(store_->writeOnlineCatalog(it.key(), it.value()));
                    if (!*alive) {
                        co_return std::nullopt;
                    }
                }
                // The answer's own version goes first, then the manifest's. If both are empty
                // nothing is written, and the previously stored version stays.
                const QString version = messages->version.isEmpty() ? manifest.version : messages->version;
                if (!version.isEmpty()) {
                    co_await safely(store_->writeVersion(version));
                    if (!*alive) {
                        co_return std::nullopt;
                    }
                }
                changed = true;
            }
        }

        CatalogSnapshot merged = merge(locales, catalogs);
        // New texts alone are enough for a new snapshot. Without them the language lists decide,
        // and their order counts too.
        if (!changed && merged.locales == current.locales) {
            co_return std::nullopt;
        }
        // Must come before co_return, which moves out of merged.
        last_ = merged;
        co_return merged;
    } catch (...) {
        co_return std::nullopt;  // no network or no service: the stored locale list waits for the next start
    }
}

}  // namespace tobrix::l10n
