#pragma once

#include <QCoroTask>
#include <optional>

#include "platform/files/picked_file.h"

class QWidget;

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::receipts {

// The picked image as it may be uploaded: a HEIC or HEIF photo becomes the host's JPEG. None
// when the host cannot convert ("desktop.heicUnsupported") or the conversion failed
// ("desktop.heicFailed"); the user has then been told by an error toast on the context's window.
// Other failures pass on.
QCoro::Task<std::optional<platform::PickedImage>> prepareReceiptImage(QWidget* context,
                                                                      platform::ProviderContainer& container,
                                                                      platform::PickedImage image);

}  // namespace tobrix::receipts
