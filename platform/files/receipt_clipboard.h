#pragma once

#include <QCoroTask>
#include <optional>

#include "platform/files/picked_file.h"
#include "platform/providers/provider.h"

class QMimeData;

namespace tobrix::platform {

// Reads a receipt image from the clipboard.
class ReceiptClipboard {
  public:
    virtual ~ReceiptClipboard() = default;
    // The clipboard's image as a PNG file named "pasted.png"; none when it holds no image, an
    // empty one or one too large to take. Never throws.
    virtual QCoro::Task<std::optional<PickedImage>> readImage() = 0;
};

// The system clipboard. PNG bytes on the clipboard are taken as they are; any other image the
// system can read is turned into PNG.
class PasteboardReceiptClipboard final : public ReceiptClipboard {
  public:
    QCoro::Task<std::optional<PickedImage>> readImage() override;

    // The image of clipboard contents, by the rules above.
    static std::optional<PickedImage> imageOf(const QMimeData* data);
};

inline const Provider<ReceiptClipboard> receiptClipboardProvider(
    QStringLiteral("receiptClipboardProvider"),
    [](ProviderContainer&) { return std::make_shared<PasteboardReceiptClipboard>(); });

}  // namespace tobrix::platform
