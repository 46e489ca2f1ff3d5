#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/api_client.h"
#include "api/src/files.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "features/receipts/public/attachment_target.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"

namespace tobrix::api {
class SessionSource;
}

namespace tobrix::receipts {

// A user's thumbnails on disk: one file per cache key, named by the key percent-encoded as a URI
// component, then ".jpg". Files older than seven days are stale. File-system failures never
// reach the caller: reading gives none, writing and deleting do nothing. The work runs off the
// UI thread.
class ThumbCache {
  public:
    static constexpr qint64 kMaxAgeSeconds = 604'800;

    // The clock must outlive the cache.
    explicit ThumbCache(QString directory, const core::Clock& clock = core::SystemClock::instance());

    const QString& directory() const { return directory_; }
    QString fileOf(const QString& key) const;

    // None when missing, stale (older than kMaxAgeSeconds) or unreadable.
    QCoro::Task<std::optional<QByteArray>> read(QString key) const;
    // Creates the folder when needed, writes and flushes.
    QCoro::Task<> write(QString key, QByteArray bytes) const;
    // Deletes the folder's plain files whose names begin with the encoded prefix.
    QCoro::Task<> deleteWithPrefix(QString prefix) const;
    // Deletes the folder with everything in it.
    QCoro::Task<> deleteAll() const;

  private:
    QString directory_;
    const core::Clock& clock_;
};

// encodeURIComponent of the text; "." and ".." become "%2E" and "%2E%2E" so that no user id
// can name the cache folder itself or its parent.
QString cacheFolderName(const QString& userId);
// <cacheRoot>/attachments/<cacheFolderName(userId)>; without a user the "attachments" folder.
QString thumbCacheDirectory(const QString& cacheRoot, const QString& userId);

// Opens a user's cache; none when there is no cache location.
using ThumbCacheOpener = std::function<QCoro::Task<std::shared_ptr<ThumbCache>>(QString userId)>;
// Under the platform's application cache location.
extern const platform::Provider<ThumbCacheOpener> thumbCacheOpenerProvider;

// The most recently used thumbnails in memory, at most `capacity`, the least recently used
// leaving first.
class ThumbMemory {
  public:
    explicit ThumbMemory(int capacity) : capacity_(capacity) {}
    // A hit becomes the most recently used.
    std::optional<QByteArray> take(const QString& key);
    void remember(const QString& key, QByteArray bytes);
    void forgetPrefix(const QString& prefix);
    // Oldest first.
    QStringList keys() const;

  private:
    int capacity_;
    QList<QPair<QString, QByteArray>> entries_;  // most recently used last
};

// Opens the cache once, on first need, and hands the same answer to every later caller.
class CacheHandle {
  public:
    CacheHandle(ThumbCacheOpener opener, QString userId);
    QCoro::Task<std::shared_ptr<ThumbCache>> get();

  private:
    ThumbCacheOpener opener_;
    QString userId_;
    core::SharedTask<std::shared_ptr<ThumbCache>> opened_;
};

// Pictures of an entry's attachment, by target and version.
class AttachmentSource {
  public:
    virtual ~AttachmentSource() = default;
    virtual QCoro::Task<QByteArray> original(AttachmentTarget target, qint64 version) = 0;
    virtual QCoro::Task<QByteArray> thumb(AttachmentTarget target, qint64 version) = 0;
    // Drops every cached thumbnail of the target, at every version.
    virtual QCoro::Task<> forget(AttachmentTarget target) = 0;
};

// Thumbnails under "<target key>@<version>" in memory (32) and on disk; full images always from
// the server. The address carries "v=<version>" once the version is above 0.
class AttachmentLoader final : public AttachmentSource,
                               public std::enable_shared_from_this<AttachmentLoader> {
  public:
    static constexpr int kMemoryEntries = 32;

    AttachmentLoader(api::ApiClient& client, ThumbCacheOpener opener, QString userId);

    QCoro::Task<QByteArray> original(AttachmentTarget target, qint64 version) override;
    QCoro::Task<QByteArray> thumb(AttachmentTarget target, qint64 version) override;
    QCoro::Task<> forget(AttachmentTarget target) override;

    const ThumbMemory& memory() const { return memory_; }
    static QString keyOf(const AttachmentTarget& target, qint64 version);
    QString thumbUrl(const AttachmentTarget& target, qint64 version) const;
    QString originalUrl(const AttachmentTarget& target, qint64 version) const;

  private:
    QCoro::Task<QByteArray> thumbAt(QString key, QString url);

    api::ApiClient& client_;
    api::FileUrls urls_;
    CacheHandle cache_;
    ThumbMemory memory_{kMemoryEntries};
};

// Files of the receipts feed, by receipt id.
class ReceiptFileSource {
  public:
    virtual ~ReceiptFileSource() = default;
    virtual QCoro::Task<api::ApiFile> original(QString receiptId) = 0;
    virtual QCoro::Task<QByteArray> thumb(QString receiptId) = 0;
};

// Thumbnails under "note/<id>@0" in memory (48) and on disk; the full file from the server.
class ReceiptFileLoader final : public ReceiptFileSource,
                                public std::enable_shared_from_this<ReceiptFileLoader> {
  public:
    static constexpr int kMemoryEntries = 48;

    ReceiptFileLoader(api::ApiClient& client, ThumbCacheOpener opener, QString userId);

    QCoro::Task<api::ApiFile> original(QString receiptId) override;
    QCoro::Task<QByteArray> thumb(QString receiptId) override;

    const ThumbMemory& memory() const { return memory_; }
    static QString keyOf(const QString& receiptId);

  private:
    api::ApiClient& client_;
    api::FileUrls urls_;
    CacheHandle cache_;
    ThumbMemory memory_{kMemoryEntries};
};

// A value made anew for every signed-in user id (the empty text while nobody is signed in).
template <typename T>
class PerUser {
  public:
    using Make = std::function<std::shared_ptr<T>(const QString& userId)>;

    explicit PerUser(Make make) : make_(std::move(make)) { current_.set(make_(QString())); }

    const platform::Watched<std::shared_ptr<T>>& current() const { return current_; }
    std::shared_ptr<T> value() const { return current_.value(); }

    // Rebuilds when the id differs from the last one.
    void setUser(const QString& userId) {
        if (userId == user_) {
            return;
        }
        user_ = userId;
        current_.set(make_(userId));
    }

  private:
    Make make_;
    QString user_;
    platform::Watched<std::shared_ptr<T>> current_;
};

// Both loaders of the signed-in user, rebuilt (with empty memory and that user's folder) when
// the user id changes. At sign-out the user's thumbnail folder is deleted: receipts are
// financial papers and the next person at the computer may be someone else.
class ReceiptLoaders : public QObject {
    Q_OBJECT

  public:
    ReceiptLoaders(const api::SessionSource& session, api::ApiClient& client, ThumbCacheOpener opener,
                   QObject* parent = nullptr);

    PerUser<AttachmentSource>& attachments() { return attachments_; }
    PerUser<ReceiptFileSource>& receiptFiles() { return receiptFiles_; }

  private:
    ThumbCacheOpener opener_;
    PerUser<AttachmentSource> attachments_;
    PerUser<ReceiptFileSource> receiptFiles_;
    QString signedIn_;
    platform::Subscription session_;
};

// Deletes the user's thumbnail folder (nothing for the empty id).
QCoro::Task<> deleteThumbFolder(ThumbCacheOpener opener, QString userId);

// The loaders of the container's session and API client; the two below are their parts.
extern const platform::Provider<ReceiptLoaders> receiptLoadersProvider;
// value() is the signed-in user's loader.
extern const platform::Provider<PerUser<AttachmentSource>> attachmentLoaderProvider;
extern const platform::Provider<PerUser<ReceiptFileSource>> receiptFileLoaderProvider;

}  // namespace tobrix::receipts
