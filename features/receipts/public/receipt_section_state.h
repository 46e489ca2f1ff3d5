#pragma once

// What the receipt block of an entry shows, as plain values built from the entry's attachment,
// whether the user may change it and whether an upload for it is under way. No widget here.

#include "api/src/dto/details_records.h"

namespace tobrix::receipts {

// The block's body: the upload on its way, the stored picture, an address of the earlier
// generation, the add button, or "no receipt".
enum class ReceiptBody { job, attachment, legacy, add, none };

struct ReceiptSectionState {
    ReceiptBody body = ReceiptBody::none;
    // Replace and remove over the title.
    bool showsActions = false;
    // Drop and paste: only where an upload may start.
    bool takesFiles = false;

    friend bool operator==(const ReceiptSectionState&, const ReceiptSectionState&) = default;
};

// A stored file or an address of the earlier generation.
bool hasReceiptImage(const api::AttachmentInfo& attachment);

ReceiptSectionState receiptSectionState(const api::AttachmentInfo& attachment, bool editable, bool uploading);

}  // namespace tobrix::receipts
