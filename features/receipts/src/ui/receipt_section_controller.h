#pragma once

// What the receipt block and the expense sheet's receipt row both do with a drop.

#include <QList>
#include <QWidget>
#include <functional>

#include "platform/files/picked_file.h"

namespace tobrix::receipts {

// Tells "errors.generic" by a toast.
void toastGenericError(const QWidget* place);

// Reads the first image of a drop and hands it on; offline, without an image or when it cannot be
// read, a toast tells instead (as the add button, which is disabled offline).
void takeDroppedImage(QWidget* owner, bool online, const QList<platform::DroppedFile>& files,
                      std::function<void(platform::PickedImage)> take);

}  // namespace tobrix::receipts
