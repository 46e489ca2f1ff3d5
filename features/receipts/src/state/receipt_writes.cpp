/*
 * Sends receipt changes to the server and tells the caches about them. Uploads come first and
 * return an UploadedReceiptFile; receiptCreateBody() puts its keys into the create request, and
 * createWithFile() sends that. Create and remove report to the sink only after the server call has
 * finished, so a call that throws reports nothing. scan() works apart from this and writes
 * nothing.
 */
#include "features/receipts/public/receipt_writes.h"

#include "api/src/errors.h"
#include "api/src/multipart.h"
#include "api/src/tobrix_api.h"
#include "core/src/format/js_number.h"
#include "core/src/time/dates.h"
#include "core/src/time/zone_rules.h"
#include "data/src/providers.h"
#include "features/invite/public/invite.h"
#include "features/receipts/public/pending_receipts.h"

namespace tobrix::receipts {
namespace {

const QString kPdfMime = QStringLiteral("application/pdf");

// A create passes no id, a remove passes the id it deleted.
data::CacheEvent receiptsChanged(std::optional<QString> id) {
    return data::CacheEvent(
        data::EntityChanged{data::ChangedKind::receipt, std::move(id), std::nullopt, std::nullopt});
}

api::UploadFile pdfPart(const platform::PickedPdf& pdf) {
    api::UploadFile file;
    file.bytes = pdf.bytes;
    file.filename = pdf.name;
    file.contentType = kPdfMime;
    return file;
}

UploadedReceiptFile storedPdf(const api::UploadedFile& answer, const QString& pickedName) {
    // The server's type and name win; an empty one falls back to application/pdf or the name of
    // the picked file. A PDF gets no thumbnail key.
    return UploadedReceiptFile{answer.fileKey(), answer.fileMime().isEmpty() ? kPdfMime : answer.fileMime(),
                               answer.fileName().isEmpty() ? pickedName : answer.fileName(), std::nullopt};
}

}  // namespace

QCoro::Task<std::optional<ScanResult>> DeviceReceiptTextReader::read(QByteArray) {
    // Reads nothing and yields no result, so scan() ends empty with this reader and scanFillOf()
    // then fills no field.
    co_return std::nullopt;
}

ReceiptWrites::ReceiptWrites(api::TobrixApi& api, std::shared_ptr<ReceiptUploader> uploader,
                             std::shared_ptr<ReceiptTextReader> reader, CacheEventSink sink)
    : api_(api), uploader_(std::move(uploader)), reader_(std::move(reader)), sink_(std::move(sink)) {}

QCoro::Task<UploadedReceiptFile> ReceiptWrites::uploadImage(platform::PickedImage image) {
    auto uploading = uploader_->upload(std::move(image));
    const api::TxAttachment stored = co_await std::move(uploading);
    // The name is fixed rather than taken from the picked image; type and keys come from the
    // stored attachment.
    co_return UploadedReceiptFile{stored.fileKey(), stored.fileMime(), QStringLiteral("receipt.jpg"),
                                  stored.thumbKey()};
}

QCoro::Task<UploadedReceiptFile> ReceiptWrites::uploadPdf(platform::PickedPdf pdf) {
    const QString name = pdf.name;
    auto sending = api_.uploadReceipt(pdfPart(pdf), false);
    const api::UploadedFile answer = co_await std::move(sending);
    co_return storedPdf(answer, name);
}

QCoro::Task<> ReceiptWrites::createWithFile(api::ReceiptCreate body) {
    auto creating = api_.createReceipt(body);
    co_await std::move(creating);
    // Runs once the create call has finished; reporting earlier could make caches reload a list
    // without the new receipt.
    auto reporting = sink_(receiptsChanged(std::nullopt));
    co_await std::move(reporting);
}

QCoro::Task<> ReceiptWrites::remove(QString id) {
    auto removing = api_.deleteReceipt(id);
    co_await std::move(removing);
    auto reporting = sink_(receiptsChanged(id));
    co_await std::move(reporting);
}

QCoro::Task<std::optional<ScanResult>> ReceiptWrites::scan(QByteArray bytes) {
    // Having no reader is allowed and gives the same answer as a reader that found nothing.
    if (!reader_) {
        co_return std::nullopt;
    }
    auto reading = reader_->read(std::move(bytes));
    std::optional<ScanResult> result = co_await std::move(reading);
    co_return result;
}

// An amount below 1 is sent as no amount: the 0 that amountCents() gives for unreadable text
// becomes nullopt, while 1 goes out as 1 cent. Without a file, all four file fields stay unset.
api::ReceiptCreate receiptCreateBody(qint64 amountCents, const QString& currency, const QString& day,
                                     const std::optional<UploadedReceiptFile>& file, const QString& clientId,
                                     const QString& merchant, const QString& note, const core::Clock& clock,
                                     const core::ZoneRules* zone) {
    // The caller gives a day only, so the clock supplies the time of day. A null zone means the
    // system's zone.
    const QDateTime when = core::dateWithCurrentTime(day, clock, zone ? *zone : core::ZoneRules::system());
    return api::ReceiptCreate(
        {.id = clientId,
         .merchant = core::jsTrim(merchant),
         .amountCents = amountCents >= 1 ? std::optional<qint64>(amountCents) : std::nullopt,
         .currency = currency,
         .receiptDate = api::isoMillis(when),
         .note = core::jsTrim(note),
         .fileKey = file ? std::optional<QString>(file->fileKey) : std::nullopt,
         .fileMime = file ? std::optional<QString>(file->fileMime) : std::nullopt,
         .fileName = file ? std::optional<QString>(file->fileName) : std::nullopt,
         .thumbKey = file ? file->thumbKey : std::nullopt});
}

const platform::Provider<ReceiptTextReader> receiptTextReaderProvider(
    QStringLiteral("receiptTextReaderProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<DeviceReceiptTextReader>(); });

const platform::Provider<ReceiptWrites> receiptWritesProvider(
    QStringLiteral("receiptWritesProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<ReceiptWrites>(
            *container.read(data::apiProvider), container.read(attachmentUploaderProvider),
            container.read(receiptTextReaderProvider), *container.read(invite::cacheEventSinkProvider));
    });

}  // namespace tobrix::receipts
