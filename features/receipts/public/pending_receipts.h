#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/details_records.h"
#include "core/src/util/async.h"
#include "features/receipts/public/attachment_target.h"
#include "features/receipts/public/receipt_image.h"
#include "platform/files/picked_file.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"

namespace tobrix::api {
class SessionSource;
class TobrixApi;
}  // namespace tobrix::api

namespace tobrix::receipts {

// Uploads a receipt image and says what the entry's attachment write needs.
class ReceiptUploader {
  public:
    virtual ~ReceiptUploader() = default;
    virtual QCoro::Task<api::TxAttachment> upload(platform::PickedImage image) = 0;
};

// The full image (1400 px, quality 70), then a best-effort thumbnail made from it (900 px,
// quality 60, purpose "thumb"); both go as "receipt.jpg", "image/jpeg", whatever the picked name.
// A failed thumbnail leaves the thumb key out; a failed full image fails the upload.
class AttachmentUploader final : public ReceiptUploader {
  public:
    AttachmentUploader(api::TobrixApi& api, JpegEncoder encode);
    QCoro::Task<api::TxAttachment> upload(platform::PickedImage image) override;

  private:
    api::TobrixApi& api_;
    JpegEncoder encode_;
};

enum class ReceiptJobState { uploading, failed };

// One entry's receipt on its way to the server; the image stays for a retry.
struct ReceiptJob {
    AttachmentTarget target;
    platform::PickedImage image;
    ReceiptJobState state = ReceiptJobState::uploading;
    bool operator==(const ReceiptJob& other) const {
        return target == other.target && image == other.image && state == other.state;
    }
};

// The receipt jobs of the signed-in user, one per target key; emptied whenever the user id
// changes and never stored.
class PendingReceipts : public QObject {
    Q_OBJECT

  public:
    using Jobs = QMap<QString, ReceiptJob>;
    // Read when a run needs them, so that they may change between runs.
    using UploaderSource = std::function<std::shared_ptr<ReceiptUploader>()>;
    // Sets the entry's attachment (AttachmentWrites::set of the container's writes).
    using AttachWrite = std::function<QCoro::Task<>(AttachmentTarget target, api::TxAttachment attachment)>;

    // Without a session the jobs are only emptied by their own outcomes.
    PendingReceipts(const api::SessionSource* session, UploaderSource uploader, AttachWrite attach,
                    QObject* parent = nullptr);

    const platform::Watched<Jobs>& jobs() const { return jobs_; }
    std::optional<ReceiptJob> of(const AttachmentTarget& target) const;

    // Uploads the image and attaches it: true when attached (the job is gone), false otherwise
    // (the job stays, failed). When runs for one target overlap, the last to end decides. A run
    // that ends after the user changed leaves the new user's jobs alone.
    QCoro::Task<bool> start(AttachmentTarget target, platform::PickedImage image);
    // A failed job without any upload; the user retries it later.
    void park(AttachmentTarget target, platform::PickedImage image);
    // Starts the target's job again; false without a job.
    QCoro::Task<bool> retry(AttachmentTarget target);
    // Removes the target's job, if any.
    void drop(const AttachmentTarget& target);

  private:
    void put(ReceiptJob job);
    void clear();

    UploaderSource uploader_;
    AttachWrite attach_;
    std::optional<QString> user_;
    bool followed_ = false;
    platform::Watched<Jobs> jobs_;
    platform::Subscription session_;
    core::LifetimeGuard guard_;
};

// Over the container's API and JPEG encoder.
extern const platform::Provider<ReceiptUploader> attachmentUploaderProvider;
// Follows the container's session.
extern const platform::Provider<PendingReceipts> pendingReceiptsProvider;

}  // namespace tobrix::receipts
