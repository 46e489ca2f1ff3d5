/*
 * Stands in for the catalog store, the message service and the locale preference with plain
 * memory, so tests need neither disk nor network. A test sets the public fields first, runs the
 * code under test, then reads the same fields back to see what was stored or asked. The failure
 * flags can be switched at any moment and hold until they are switched back.
 */
#pragma once

#include <QStringList>
#include <stdexcept>

#include "l10n/src/catalog/catalog_sources.h"
#include "l10n/src/locale/locale_prefs.h"

namespace tobrix::l10n::fakes {

inline MessageCatalog catalog(std::initializer_list<MessageCatalog::Entry> entries) {
    return MessageCatalog(std::vector<MessageCatalog::Entry>(entries));
}

// A store in memory that can be told to fail; records the order of its calls.
class MemoryCatalogStore final : public CatalogStore {
  public:
    std::optional<QList<LocaleMeta>> locales;
    std::optional<QString> version;
    QMap<QString, MessageCatalog> catalogs;
    bool failReads = false;
    bool failWrites = false;
    QStringList calls;

    QCoro::Task<std::optional<QList<LocaleMeta>>> readLocales() override {
        // The call is recorded before the failure flag is looked at, so a failed attempt shows up
        // in the list as well; the other methods of this store do the same.
        calls << QStringLiteral("readLocales");
        if (failReads) {
            // The co_return below makes this a coroutine, so the exception is kept in the task and
            // reaches the caller when it awaits, not at the call itself.
            throw std::runtime_error("read");
        }
        co_return std::optional<QList<LocaleMeta>>(locales);  // copies: co_return moves from lvalues
    }
    QCoro::Task<> writeLocales(QList<LocaleMeta> value) override {
        calls << QStringLiteral("writeLocales");
        if (failWrites) {
            throw std::runtime_error("write");
        }
        locales = std::move(value);
        // Needed although there is no value: without it the function would not be a coroutine and
        // would have to return a task itself.
        co_return;
    }
    QCoro::Task<std::optional<QString>> readVersion() override {
        calls << QStringLiteral("readVersion");
        if (failReads) {
            throw std::runtime_error("read");
        }
        co_return std::optional<QString>(version);
    }
    QCoro::Task<> writeVersion(QString value) override {
        calls << QStringLiteral("writeVersion");
        if (failWrites) {
            throw std::runtime_error("write");
        }
        version = std::move(value);
        co_return;
    }
    QCoro::Task<QMap<QString, MessageCatalog>> readOnlineCatalogs() override {
        calls << QStringLiteral("readOnlineCatalogs");
        if (failReads) {
            throw std::runtime_error("read");
        }
        co_return QMap<QString, MessageCatalog>(catalogs);
    }
    QCoro::Task<> writeOnlineCatalog(QString locale, MessageCatalog value) override {
        // The locale is part of the entry, as in "writeOnlineCatalog de", so a test can tell which
        // languages were written and in which order.
        calls << QStringLiteral("writeOnlineCatalog ") + locale;
        if (failWrites) {
            throw std::runtime_error("write");
        }
        catalogs.insert(locale, std::move(value));
        co_return;
    }
};

// A service that answers what it is given, or fails like a missing network.
class ScriptedRemote final : public MessagesRemote {
  public:
    RemoteManifest manifest;
    std::optional<RemoteMessages> messages;  // nothing: "not modified"
    bool offline = false;
    QList<std::optional<QString>> messageRequests;  // the version sent with each request

    QCoro::Task<RemoteManifest> fetchManifest() override {
        if (offline) {
            throw std::runtime_error("offline");
        }
        co_return RemoteManifest(manifest);
    }
    QCoro::Task<std::optional<RemoteMessages>> fetchMessages(std::optional<QString> version) override {
        // Noted before the offline check, so an empty list proves that no request was tried at
        // all, not merely that none succeeded.
        messageRequests.append(version);
        if (offline) {
            throw std::runtime_error("offline");
        }
        co_return std::optional<RemoteMessages>(messages);
    }
};

class MemoryLocalePrefs final : public LocalePrefs {
  public:
    std::optional<QString> stored;
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;

    QCoro::Task<std::optional<QString>> readLocale() override {
        if (failReads) {
            throw std::runtime_error("read");
        }
        co_return std::optional<QString>(stored);
    }
    QCoro::Task<> writeLocale(QString code) override {
        // Counts attempts: a write that fails is included, while the stored code stays as it was.
        ++writes;
        if (failWrites) {
            throw std::runtime_error("write");
        }
        stored = std::move(code);
        co_return;
    }
};

}  // namespace tobrix::l10n::fakes
