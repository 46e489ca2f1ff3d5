#pragma once
// Creating, storing files for and deleting receipts on the service. A receipt without a file is a
// queued creation like any other (see `OutboxRequest::createReceipt`); a file and the creation
// that refers to it, and deletions, need a connection and go straight to the service.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/requests_records.h"
#include "data/src/query/cache_event.h"
#include "platform/files/picked_file.h"
#include "platform/providers/provider.h"

namespace tobrix::api {
class TobrixApi;
}
namespace tobrix::core {
class Clock;
class ZoneRules;
}  // namespace tobrix::core

namespace tobrix::receipts {

class ReceiptUploader;

// The file stored for a receipt being created.
struct UploadedReceiptFile {
    QString fileKey;
    QString fileMime;
    QString fileName;
    std::optional<QString> thumbKey;  // images only

    friend bool operator==(const UploadedReceiptFile&, const UploadedReceiptFile&) = default;
};

// What reading a receipt's text found.
struct ScanResult {
    std::optional<qint64> amountCents;
    std::optional<QString> date;
    std::optional<QString> currency;
    std::optional<QString> merchant;

    friend bool operator==(const ScanResult&, const ScanResult&) = default;
};

// Reads the text of a receipt picture.
class ReceiptTextReader {
  public:
    virtual ~ReceiptTextReader() = default;
    virtual QCoro::Task<std::optional<ScanResult>> read(QByteArray image) = 0;
};

// This desktop has no text reading: nothing is ever found, at once.
class DeviceReceiptTextReader final : public ReceiptTextReader {
  public:
    QCoro::Task<std::optional<ScanResult>> read(QByteArray image) override;
};

class ReceiptWrites {
  public:
    using CacheEventSink = std::function<QCoro::Task<>(data::CacheEvent event)>;

    ReceiptWrites(api::TobrixApi& api, std::shared_ptr<ReceiptUploader> uploader,
                  std::shared_ptr<ReceiptTextReader> reader, CacheEventSink sink);

    // The picture as JPEG with a best-effort thumbnail; always named "receipt.jpg".
    QCoro::Task<UploadedReceiptFile> uploadImage(platform::PickedImage image);
    // The PDF as it is; the service's type and name, else "application/pdf" and the picked name.
    QCoro::Task<UploadedReceiptFile> uploadPdf(platform::PickedPdf pdf);
    // Creates a receipt whose file is stored already, then invalidates every receipt query.
    QCoro::Task<> createWithFile(api::ReceiptCreate body);
    // Deletes the receipt, then invalidates every receipt query.
    QCoro::Task<> remove(QString id);
    // The text of a receipt picture; none when nothing could be read.
    QCoro::Task<std::optional<ScanResult>> scan(QByteArray bytes);

  private:
    api::TobrixApi& api_;
    std::shared_ptr<ReceiptUploader> uploader_;
    std::shared_ptr<ReceiptTextReader> reader_;
    CacheEventSink sink_;
};

// The creation body: merchant and note trimmed (empty stays ""), no amount below 1 cent, the day
// at the current local time of day in UTC, the file's fields or nulls.
api::ReceiptCreate receiptCreateBody(qint64 amountCents, const QString& currency, const QString& day,
                                     const std::optional<UploadedReceiptFile>& file, const QString& clientId,
                                     const QString& merchant, const QString& note, const core::Clock& clock,
                                     const core::ZoneRules* zone = nullptr);

extern const platform::Provider<ReceiptTextReader> receiptTextReaderProvider;
// Over the container's API, uploader, text reader and cache-event sink.
extern const platform::Provider<ReceiptWrites> receiptWritesProvider;

}  // namespace tobrix::receipts
