/*
 * Raises a target's version in a copy of the map and publishes that copy; a target not yet in the
 * map counts as 0, so its first bump gives 1.
 */
#include "features/receipts/public/attachment_target.h"

namespace tobrix::receipts {

AttachmentVersions::Map AttachmentVersions::bump(const AttachmentTarget& target) {
    Map next = state_.value();
    const QString key = target.key();
    next.insert(key, next.value(key, 0) + 1);
    state_.set(next);
    return next;
}

const platform::Provider<AttachmentVersions> attachmentVersionsProvider(
    QStringLiteral("attachmentVersionsProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<AttachmentVersions>(); });

}  // namespace tobrix::receipts
