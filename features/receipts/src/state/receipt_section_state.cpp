/*
 * Decides what a receipt section shows and allows from the attachment, the right to edit and a
 * running upload. An upload wins over everything, then a stored file, then a non-empty legacy URL.
 * Actions need an image to act on, while taking files needs only the right to edit and no upload.
 */
#include "features/receipts/public/receipt_section_state.h"

namespace tobrix::receipts {

namespace {

ReceiptBody bodyOf(const api::AttachmentInfo& attachment, bool editable, bool uploading) {
    if (uploading) {
        return ReceiptBody::job;
    }
    if (attachment.hasFile()) {
        return ReceiptBody::attachment;
    }
    // A missing URL and an empty one count the same.
    if (!attachment.legacyImageUrl().value_or(QString()).isEmpty()) {
        return ReceiptBody::legacy;
    }
    return editable ? ReceiptBody::add : ReceiptBody::none;
}

}  // namespace

bool hasReceiptImage(const api::AttachmentInfo& attachment) {
    return attachment.hasFile() || !attachment.legacyImageUrl().value_or(QString()).isEmpty();
}

ReceiptSectionState receiptSectionState(const api::AttachmentInfo& attachment, bool editable,
                                        bool uploading) {
    return ReceiptSectionState{.body = bodyOf(attachment, editable, uploading),
                               .showsActions = editable && hasReceiptImage(attachment) && !uploading,
                               .takesFiles = editable && !uploading};
}

}  // namespace tobrix::receipts
