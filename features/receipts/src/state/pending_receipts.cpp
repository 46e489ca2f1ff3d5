/*
 * Turns a picked picture into an attachment and keeps a job for each target whose upload is
 * running or has failed. The uploader encodes and sends the full image, then a thumbnail;
 * PendingReceipts runs it, passes the result to the attach write, and removes the job on success
 * or keeps the picture as failed for a retry. The jobs sit in one watched map keyed by target,
 * replaced as a whole on each change. Another signed-in user empties the map and makes running
 * uploads stale.
 */
#include "features/receipts/public/pending_receipts.h"

#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/receipts/public/attachment_writes.h"

namespace tobrix::receipts {
namespace {

const QString kReceiptName = QStringLiteral("receipt.jpg");
const QString kJpegType = QStringLiteral("image/jpeg");

api::UploadFile jpegFile(const QByteArray& bytes) {
    return api::UploadFile{bytes, std::nullopt, kReceiptName, kJpegType};
}

// The type named by the server wins; an empty one falls back to image/jpeg, the type the file was
// sent with.
api::TxAttachment attachmentOf(const api::UploadedFile& full, const std::optional<QString>& thumbKey) {
    return api::TxAttachment({.fileKey = full.fileKey(),
                              .fileMime = full.fileMime().isEmpty() ? kJpegType : full.fileMime(),
                              .thumbKey = thumbKey});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Uploader

AttachmentUploader::AttachmentUploader(api::TobrixApi& api, JpegEncoder encode)
    : api_(api), encode_(std::move(encode)) {}

// An exception while encoding or sending the full image leaves the coroutine, so the caller gets
// no attachment at all. The thumbnail is made from the encoded full image, not from the picked
// bytes.
QCoro::Task<api::TxAttachment> AttachmentUploader::upload(platform::PickedImage image) {
    auto encodingFull = encode_(image.bytes, kFullRendition.maxWidth, kFullRendition.quality);
    const QByteArray full = co_await std::move(encodingFull);
    const api::UploadFile fullFile = jpegFile(full);
    auto sendingFull = api_.uploadReceipt(fullFile, false);
    const api::UploadedFile uploaded = co_await std::move(sendingFull);

    // The thumbnail is a nicety: without it the views load the full image.
    std::optional<QString> thumbKey;
    try {
        auto encodingThumb = encode_(full, kThumbRendition.maxWidth, kThumbRendition.quality);
        const QByteArray thumb = co_await std::move(encodingThumb);
        const api::UploadFile thumbFile = jpegFile(thumb);
        auto sendingThumb = api_.uploadReceipt(thumbFile, true);
        const api::UploadedFile thumbUploaded = co_await std::move(sendingThumb);
        thumbKey = thumbUploaded.fileKey();
    } catch (...) {
        thumbKey.reset();
    }
    co_return attachmentOf(uploaded, thumbKey);
}

// ---------------------------------------------------------------------------------------------
// Jobs

PendingReceipts::PendingReceipts(const api::SessionSource* session, UploaderSource uploader,
                                 AttachWrite attach, QObject* parent)
    : QObject(parent), uploader_(std::move(uploader)), attach_(std::move(attach)) {
    if (session != nullptr) {
        session_ = session->sessionValue(this, [this](const api::SessionState& state) {
            std::optional<QString> id = state.user ? std::optional<QString>(state.user->id()) : std::nullopt;
            // The flag lets the first report through even when nobody is signed in; otherwise an
            // empty id would equal the still empty user_ and be skipped. Later reports with the
            // same id must not clear the jobs, or running uploads would be cut off.
            if (followed_ && id == user_) {
                return;
            }
            followed_ = true;
            user_ = std::move(id);
            clear();
        });
    }
}

std::optional<ReceiptJob> PendingReceipts::of(const AttachmentTarget& target) const {
    const auto it = jobs_.value().constFind(target.key());
    if (it == jobs_.value().constEnd()) {
        return std::nullopt;
    }
    // Returns a copy, so it stays valid when the map is replaced.
    return *it;
}

QCoro::Task<bool> PendingReceipts::start(AttachmentTarget target, platform::PickedImage image) {
    // Taken before anything is awaited, so that a clear() at any later moment makes this run
    // stale.
    const core::LifetimeGuard::Token token = guard_.token();
    put(ReceiptJob{target, image, ReceiptJobState::uploading});
    bool attached = false;
    try {
        const std::shared_ptr<ReceiptUploader> uploader = uploader_();
        auto uploading = uploader->upload(image);
        const api::TxAttachment attachment = co_await std::move(uploading);
        // Another user's tokens would write (or be refused) under the wrong account.
        if (token.isCurrent()) {
            auto writing = attach_(target, attachment);
            co_await std::move(writing);
            attached = true;
        }
    } catch (...) {
        attached = false;
    }
    // After a clear() the map belongs to another user, so this run may neither remove its job nor
    // mark it as failed there. The result still tells whether the attachment was written.
    if (!token.isCurrent()) {
        co_return attached;
    }
    if (attached) {
        drop(target);
    } else {
        put(ReceiptJob{target, image, ReceiptJobState::failed});
    }
    co_return attached;
}

// Stores the picture as a failed job without sending it, so that retry() can pick it up.
void PendingReceipts::park(AttachmentTarget target, platform::PickedImage image) {
    put(ReceiptJob{std::move(target), std::move(image), ReceiptJobState::failed});
}

QCoro::Task<bool> PendingReceipts::retry(AttachmentTarget target) {
    const std::optional<ReceiptJob> job = of(target);
    if (!job) {
        co_return false;
    }
    auto starting = start(job->target, job->image);
    const bool attached = co_await std::move(starting);
    co_return attached;
}

void PendingReceipts::drop(const AttachmentTarget& target) {
    if (!jobs_.value().contains(target.key())) {
        return;
    }
    Jobs next = jobs_.value();
    next.remove(target.key());
    jobs_.set(std::move(next));
}

void PendingReceipts::put(ReceiptJob job) {
    Jobs next = jobs_.value();
    // Read before the job is moved from. Inserting under an existing key replaces the old job, so
    // a target has one job at most.
    const QString key = job.target.key();
    next.insert(key, std::move(job));
    jobs_.set(std::move(next));
}

void PendingReceipts::clear() {
    // The guard advances before watchers see the empty map: a job that one of them starts in
    // response then holds a current token, while older runs find theirs stale and do not put their
    // jobs back.
    guard_.advance();
    jobs_.set(Jobs());
}

// ---------------------------------------------------------------------------------------------
// Providers

const platform::Provider<ReceiptUploader> attachmentUploaderProvider(
    QStringLiteral("attachmentUploaderProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<AttachmentUploader>(*container.read(data::apiProvider),
                                                    *container.read(jpegEncoderProvider));
    });

const platform::Provider<PendingReceipts> pendingReceiptsProvider(
    QStringLiteral("pendingReceiptsProvider"), [](platform::ProviderContainer& container) {
        // The uploader and the attachment writer are read from the container at each use, through
        // this plain pointer, so the container must outlive the jobs.
        platform::ProviderContainer* place = &container;
        return std::make_shared<PendingReceipts>(
            auth::sessionSourceOf(container).get(),
            [place] { return place->read(attachmentUploaderProvider); },
            [place](AttachmentTarget target, api::TxAttachment attachment) {
                return place->read(attachmentWritesProvider)->set(std::move(target), std::move(attachment));
            });
    });

}  // namespace tobrix::receipts
