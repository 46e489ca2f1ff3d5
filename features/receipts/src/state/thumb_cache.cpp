/*
 * Loads receipt pictures and keeps thumbnails in two layers, a bounded list in memory and a folder
 * on disk per user. A thumbnail request goes through loadThumb(), which asks memory, then disk,
 * then the server, and fills the faster layers on the way back. Originals are downloaded each time
 * and not kept. File work runs on background threads through QtConcurrent, and a failed read
 * counts as a miss rather than an exception. ReceiptLoaders follows the session, hands the user id
 * to both per-user sources and has the thumbnail folder deleted when a user signs out.
 */
#include "features/receipts/public/thumb_cache.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include "api/src/session_source.h"
#include "core/src/util/encoding.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"

namespace tobrix::receipts {
namespace {

const QString kJpg = QStringLiteral(".jpg");

// ---- file work, off the UI thread; failures end in "nothing" ----

std::optional<QByteArray> readFresh(const QString& path, qint64 nowMs, qint64 maxAgeMs) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        return std::nullopt;
    }
    const QDateTime modified = info.lastModified();
    if (!modified.isValid() || nowMs - modified.toMSecsSinceEpoch() > maxAgeMs) {
        return std::nullopt;  // stale: the next download overwrites it
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll() has no error result of its own, so the file is asked; part of a picture must not
    // pass for a whole one.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void writeFlushed(const QString& directory, const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(directory)) {
        return;
    }
    // Receipt pictures are the user's alone: the user's folder and the folder above it (0700),
    // and each file (0600) before its bytes go in.
    QFile::setPermissions(QFileInfo(directory).absolutePath(), kOwnerOnlyFolder);
    QFile::setPermissions(directory, kOwnerOnlyFolder);
    // QSaveFile writes to a temporary file and renames it on commit(), so a reader sees the old
    // picture or the new one, not half of one. If a step fails, commit() is not reached and the
    // destructor drops the temporary file.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.setPermissions(kOwnerOnlyFile) &&
        file.write(bytes) == bytes.size()) {
        file.commit();
    }
}

void deleteStartingWith(const QString& directory, const QString& encodedPrefix) {
    const QDir dir(directory);
    if (!dir.exists()) {
        return;
    }
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        if (file.fileName().startsWith(encodedPrefix) && !QFile::remove(file.absoluteFilePath())) {
            return;
        }
    }
}

void deleteFolder(const QString& directory) {
    QDir(directory).removeRecursively();
}

// Plain functions: g++ 12 miscompiles lambdas made inside coroutines.
QFuture<std::optional<QByteArray>> readInBackground(const QString& path, qint64 nowMs, qint64 maxAgeMs) {
    // QtConcurrent::run copies its arguments, so the references need to live only until this call
    // returns.
    return QtConcurrent::run(readFresh, path, nowMs, maxAgeMs);
}
QFuture<void> writeInBackground(const QString& directory, const QString& path, const QByteArray& bytes) {
    return QtConcurrent::run(writeFlushed, directory, path, bytes);
}
QFuture<void> sweepInBackground(const QString& directory, const QString& encodedPrefix) {
    return QtConcurrent::run(deleteStartingWith, directory, encodedPrefix);
}
QFuture<void> removeInBackground(const QString& directory) {
    return QtConcurrent::run(deleteFolder, directory);
}

QCoro::Task<std::shared_ptr<ThumbCache>> openUnderCacheLocation(QString userId) {
    const QString root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // No cache location gives a null cache, which loadThumb() takes as memory and server only.
    if (root.isEmpty()) {
        co_return std::shared_ptr<ThumbCache>();
    }
    co_return std::make_shared<ThumbCache>(thumbCacheDirectory(root, userId));
}

// Used when there is no opener, so that CacheHandle::get() has a task to share in either case.
QCoro::Task<std::shared_ptr<ThumbCache>> noCache() {
    co_return std::shared_ptr<ThumbCache>();
}

// Memory, then disk, then the server; what was downloaded goes to disk, and every answer to
// memory. `owner` keeps the loader (and so memory and cache) alive while this runs.
QCoro::Task<QByteArray> loadThumb(std::shared_ptr<void> owner, ThumbMemory& memory, CacheHandle& cache,
                                  api::ApiClient& client, QString key, QString url) {
    if (std::optional<QByteArray> hit = memory.take(key)) {
        co_return std::move(*hit);
    }
    auto opening = cache.get();
    const std::shared_ptr<ThumbCache> disk = co_await std::move(opening);
    std::optional<QByteArray> bytes;
    if (disk) {
        auto reading = disk->read(key);
        bytes = co_await std::move(reading);
    }
    if (!bytes) {
        // If the download throws, neither disk nor memory gets an entry, and the next request
        // tries again.
        auto downloading = client.download(url);
        api::ApiFile file = co_await std::move(downloading);
        bytes = std::move(file.bytes);
        if (disk) {
            auto writing = disk->write(key, *bytes);
            co_await std::move(writing);
        }
    }
    // Disk hits are remembered as well, so the next request for the key needs no file work while
    // the entry lasts.
    memory.remember(key, *bytes);
    (void)owner;
    co_return QByteArray(*bytes);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Disk cache

ThumbCache::ThumbCache(QString directory, const core::Clock& clock)
    : directory_(std::move(directory)), clock_(clock) {}

QString ThumbCache::fileOf(const QString& key) const {
    // Keys can hold a slash, as in note/7@0, and must be encoded to stay one file name inside
    // directory_.
    return directory_ + QLatin1Char('/') + core::encodePathSegment(key) + kJpg;
}

QCoro::Task<std::optional<QByteArray>> ThumbCache::read(QString key) const {
    // Path and time are worked out before the first suspension, and members are not touched after
    // it. The maximum age is in seconds and readFresh() wants milliseconds.
    auto reading = readInBackground(fileOf(key), clock_.nowMs(), kMaxAgeSeconds * 1000);
    std::optional<QByteArray> bytes = co_await std::move(reading);
    co_return bytes;
}

QCoro::Task<> ThumbCache::write(QString key, QByteArray bytes) const {
    auto writing = writeInBackground(directory_, fileOf(key), bytes);
    co_await std::move(writing);
}

QCoro::Task<> ThumbCache::deleteWithPrefix(QString prefix) const {
    // File names on disk are encoded keys, so the prefix must be encoded too. This works as long
    // as the encoder treats each character by itself, so that the encoded prefix also begins the
    // encoded key.
    auto sweeping = sweepInBackground(directory_, core::encodePathSegment(prefix));
    co_await std::move(sweeping);
}

QCoro::Task<> ThumbCache::deleteAll() const {
    auto removing = removeInBackground(directory_);
    co_await std::move(removing);
}

QString cacheFolderName(const QString& userId) {
    // As folder names, . and .. would mean the attachments folder itself and the cache root above
    // it, and deleteAll() would then remove far more than one user's thumbnails. Spelled as %2E
    // they are ordinary names.
    if (userId == QLatin1String(".")) {
        return QStringLiteral("%2E");
    }
    if (userId == QLatin1String("..")) {
        return QStringLiteral("%2E%2E");
    }
    return core::encodePathSegment(userId);
}

QString thumbCacheDirectory(const QString& cacheRoot, const QString& userId) {
    const QString attachments = cacheRoot + QStringLiteral("/attachments");
    // An empty id gives the attachments folder, which is the parent of each user's folder.
    return userId.isEmpty() ? attachments : attachments + QLatin1Char('/') + cacheFolderName(userId);
}

const platform::Provider<ThumbCacheOpener> thumbCacheOpenerProvider(
    QStringLiteral("thumbCacheOpenerProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<ThumbCacheOpener>(openUnderCacheLocation); });

// ---------------------------------------------------------------------------------------------
// Memory

std::optional<QByteArray> ThumbMemory::take(const QString& key) {
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) {
            // Moving the entry to the end marks it as the most recently used, since remember()
            // drops from the front. With capacity 2, storing a and b, taking a and storing c
            // leaves a and c.
            auto entry = entries_.takeAt(i);
            QByteArray bytes = entry.second;
            entries_.append(std::move(entry));
            return bytes;
        }
    }
    return std::nullopt;
}

void ThumbMemory::remember(const QString& key, QByteArray bytes) {
    // An old entry for the key is removed first, so a key appears once at most and new bytes
    // replace the old.
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) {
            entries_.removeAt(i);
            break;
        }
    }
    entries_.append({key, std::move(bytes)});
    while (entries_.size() > capacity_) {
        entries_.removeFirst();
    }
}

void ThumbMemory::forgetPrefix(const QString& prefix) {
    entries_.removeIf(
        [&prefix](const QPair<QString, QByteArray>& entry) { return entry.first.startsWith(prefix); });
}

QStringList ThumbMemory::keys() const {
    QStringList keys;
    for (const auto& entry : entries_) {
        keys.append(entry.first);
    }
    return keys;
}

CacheHandle::CacheHandle(ThumbCacheOpener opener, QString userId)
    : opener_(std::move(opener)), userId_(std::move(userId)) {}

QCoro::Task<std::shared_ptr<ThumbCache>> CacheHandle::get() {
    // The first call opens the cache and later calls await the same task, so the folder is opened
    // once per handle even when several thumbnails load at once. A null result is kept as well.
    if (!opened_.isValid()) {
        opened_ = core::SharedTask<std::shared_ptr<ThumbCache>>(opener_ ? opener_(userId_) : noCache());
    }
    return core::awaited(opened_);
}

// ---------------------------------------------------------------------------------------------
// Loaders

AttachmentLoader::AttachmentLoader(api::ApiClient& client, ThumbCacheOpener opener, QString userId)
    : client_(client), urls_(client.config), cache_(std::move(opener), std::move(userId)) {}

QString AttachmentLoader::keyOf(const AttachmentTarget& target, qint64 version) {
    // The version is part of the key, so a new version misses the entries of the old one.
    return target.key() + QLatin1Char('@') + QString::number(version);
}

QString AttachmentLoader::thumbUrl(const AttachmentTarget& target, qint64 version) const {
    // Version 0 is left out of the URL, though keyOf() still writes it as @0.
    return urls_.attachment(target.owner, target.id, version != 0 ? std::optional(version) : std::nullopt,
                            true);
}

QString AttachmentLoader::originalUrl(const AttachmentTarget& target, qint64 version) const {
    return urls_.attachment(target.owner, target.id, version != 0 ? std::optional(version) : std::nullopt,
                            false);
}

QCoro::Task<QByteArray> AttachmentLoader::original(AttachmentTarget target, qint64 version) {
    // Held for the length of the coroutine, as the loader may lose its last outside owner while
    // the download runs. shared_from_this() needs the loader to be owned by a shared_ptr.
    const std::shared_ptr<AttachmentLoader> self = shared_from_this();
    auto downloading = client_.download(originalUrl(target, version));
    api::ApiFile file = co_await std::move(downloading);
    co_return std::move(file.bytes);
}

QCoro::Task<QByteArray> AttachmentLoader::thumb(AttachmentTarget target, qint64 version) {
    return loadThumb(shared_from_this(), memory_, cache_, client_, keyOf(target, version),
                     thumbUrl(target, version));
}

QCoro::Task<> AttachmentLoader::forget(AttachmentTarget target) {
    const std::shared_ptr<AttachmentLoader> self = shared_from_this();
    // The @ closes the key, so all versions of one target match, while a target whose key merely
    // begins the same, such as one ending in 12 instead of 1, does not.
    const QString prefix = target.key() + QLatin1Char('@');
    memory_.forgetPrefix(prefix);
    auto opening = cache_.get();
    const std::shared_ptr<ThumbCache> disk = co_await std::move(opening);
    if (disk) {
        auto deleting = disk->deleteWithPrefix(prefix);
        co_await std::move(deleting);
    }
}

ReceiptFileLoader::ReceiptFileLoader(api::ApiClient& client, ThumbCacheOpener opener, QString userId)
    : client_(client), urls_(client.config), cache_(std::move(opener), std::move(userId)) {}

QString ReceiptFileLoader::keyOf(const QString& receiptId) {
    return QStringLiteral("note/") + receiptId + QStringLiteral("@0");
}

QCoro::Task<api::ApiFile> ReceiptFileLoader::original(QString receiptId) {
    const std::shared_ptr<ReceiptFileLoader> self = shared_from_this();
    auto downloading = client_.download(urls_.receipt(receiptId));
    api::ApiFile file = co_await std::move(downloading);
    co_return file;
}

QCoro::Task<QByteArray> ReceiptFileLoader::thumb(QString receiptId) {
    return loadThumb(shared_from_this(), memory_, cache_, client_, keyOf(receiptId),
                     urls_.receipt(receiptId, true));
}

// ---------------------------------------------------------------------------------------------
// Per user

QCoro::Task<> deleteThumbFolder(ThumbCacheOpener opener, QString userId) {
    // With openUnderCacheLocation() an empty id would lead to the folder above all users, and
    // deleteAll() would clear it.
    if (userId.isEmpty() || !opener) {
        co_return;
    }
    auto opening = opener(userId);
    const std::shared_ptr<ThumbCache> cache = co_await std::move(opening);
    if (cache) {
        auto removing = cache->deleteAll();
        co_await std::move(removing);
    }
}

ReceiptLoaders::ReceiptLoaders(const api::SessionSource& session, api::ApiClient& client,
                               ThumbCacheOpener opener, QObject* parent)
    : QObject(parent),
      opener_(opener),
      attachments_([&client, opener](const QString& userId) -> std::shared_ptr<AttachmentSource> {
          return std::make_shared<AttachmentLoader>(client, opener, userId);
      }),
      receiptFiles_([&client, opener](const QString& userId) -> std::shared_ptr<ReceiptFileSource> {
          return std::make_shared<ReceiptFileLoader>(client, opener, userId);
      }) {
    session_ = session.sessionValue(this, [this](const api::SessionState& state) {
        const QString id = state.user ? state.user->id() : QString();
        // Runs before signedIn_ is updated, as it needs the id of the user who has just left. A
        // guest state with no earlier sign-in deletes nothing.
        if (state.status == api::SessionStatus::guest && !signedIn_.isEmpty()) {
            core::spawn(deleteThumbFolder(opener_, signedIn_), QStringLiteral("deleting thumbnails"));
        }
        // Loading keeps the last id, so a sign-out that passes through it (authed, loading, guest)
        // still finds the folder to delete.
        if (state.status != api::SessionStatus::loading) {
            signedIn_ = state.status == api::SessionStatus::authed ? id : QString();
        }
        attachments_.setUser(id);
        receiptFiles_.setUser(id);
    });
}

const platform::Provider<ReceiptLoaders> receiptLoadersProvider(
    QStringLiteral("receiptLoadersProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<ReceiptLoaders>(*auth::sessionSourceOf(container),
                                                *container.read(data::apiClientProvider),
                                                *container.read(thumbCacheOpenerProvider));
    });

const platform::Provider<PerUser<AttachmentSource>> attachmentLoaderProvider(
    QStringLiteral("attachmentLoaderProvider"), [](platform::ProviderContainer& container) {
        const auto loaders = container.read(receiptLoadersProvider);
        // Shares ownership with the whole ReceiptLoaders while pointing at one member, so the
        // object around that member lives as long as this pointer.
        return std::shared_ptr<PerUser<AttachmentSource>>(loaders, &loaders->attachments());
    });

const platform::Provider<PerUser<ReceiptFileSource>> receiptFileLoaderProvider(
    QStringLiteral("receiptFileLoaderProvider"), [](platform::ProviderContainer& container) {
        const auto loaders = container.read(receiptLoadersProvider);
        return std::shared_ptr<PerUser<ReceiptFileSource>>(loaders, &loaders->receiptFiles());
    });

}  // namespace tobrix::receipts
