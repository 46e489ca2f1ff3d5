#pragma once

#include <QCoroTask>
#include <QList>
#include <optional>

#include "platform/files/file_dialog.h"
#include "platform/files/picked_file.h"
#include "platform/providers/provider.h"

namespace tobrix::platform {

// The type filters of the pickers.
FileTypeFilter receiptImageFilter();  // "images": jpg, jpeg, png, webp, gif, bmp
FileTypeFilter receiptPdfFilter();    // "PDF": pdf
FileTypeFilter letterheadFilter();    // "letterhead": svg, png, jpg, jpeg, webp, heic, heif, gif, bmp, pdf

// Brings receipt images and PDF files in.
class ReceiptPicker {
  public:
    virtual ~ReceiptPicker() = default;
    // The sources offered here; callers offer camera and library only when listed.
    virtual QList<ReceiptSource> sources() const = 0;
    // One image the user chose, read whole; none when cancelled. Throws PickDenied, or
    // FileUnreadable for a file that cannot be read or is too large.
    virtual QCoro::Task<std::optional<PickedImage>> pick(ReceiptSource source) = 0;
    // One PDF file, like pick.
    virtual QCoro::Task<std::optional<PickedPdf>> pickPdf() = 0;
};

// The desktop's picker: the open-file dialog, whatever the source.
class DeviceReceiptPicker final : public ReceiptPicker {
  public:
    explicit DeviceReceiptPicker(AskOpenFile ask = askOpenFileWithDialog) : ask_(std::move(ask)) {}

    QList<ReceiptSource> sources() const override { return {ReceiptSource::file}; }
    QCoro::Task<std::optional<PickedImage>> pick(ReceiptSource source) override;
    QCoro::Task<std::optional<PickedPdf>> pickPdf() override;

  private:
    AskOpenFile ask_;
};

// Brings letterhead files in.
class LetterheadPicker {
  public:
    virtual ~LetterheadPicker() = default;
    virtual QList<LetterheadOrigin> sources() const = 0;
    // The chosen file, not read yet (its reader throws FileUnreadable); none when cancelled.
    virtual QCoro::Task<std::optional<PickedLetterheadFile>> pick(LetterheadOrigin origin) = 0;
};

// The desktop's letterhead picker: the open-file dialog. The file's type is the system's
// reading of its name and content; none when the system does not know it.
class DeviceLetterheadPicker final : public LetterheadPicker {
  public:
    explicit DeviceLetterheadPicker(AskOpenFile ask = askOpenFileWithDialog) : ask_(std::move(ask)) {}

    QList<LetterheadOrigin> sources() const override { return {LetterheadOrigin::file}; }
    QCoro::Task<std::optional<PickedLetterheadFile>> pick(LetterheadOrigin origin) override;

    // The letterhead candidate of a file on disk.
    static PickedLetterheadFile fileAt(const QString& path);

  private:
    AskOpenFile ask_;
};

inline const Provider<ReceiptPicker> receiptPickerProvider(QStringLiteral("receiptPickerProvider"),
                                                           [](ProviderContainer&) {
                                                               return std::make_shared<DeviceReceiptPicker>();
                                                           });

inline const Provider<LetterheadPicker> letterheadPickerProvider(
    QStringLiteral("letterheadPickerProvider"),
    [](ProviderContainer&) { return std::make_shared<DeviceLetterheadPicker>(); });

}  // namespace tobrix::platform
