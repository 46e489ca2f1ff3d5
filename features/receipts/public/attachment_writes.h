#pragma once

#include <QCoroTask>
#include <functional>
#include <optional>

#include "api/src/dto/details_records.h"
#include "data/src/query/cache_event.h"
#include "features/receipts/public/attachment_target.h"
#include "platform/providers/provider.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::receipts {

// The one write that sets or clears an entry's attachment (online only).
class AttachmentWrites {
  public:
    using CacheEventSink = std::function<QCoro::Task<>(data::CacheEvent event)>;
    using AfterWrite = std::function<QCoro::Task<>(AttachmentTarget target)>;

    AttachmentWrites(api::TobrixApi& api, CacheEventSink sink, AfterWrite afterWrite);

    // PATCHes the entry (none removes the attachment), then drops the target's cached thumbnails
    // and bumps its version, then reports EntityChanged. A failed PATCH passes on unchanged and
    // nothing after it runs.
    QCoro::Task<> set(AttachmentTarget target, std::optional<api::TxAttachment> attachment);

  private:
    api::TobrixApi& api_;
    CacheEventSink sink_;
    AfterWrite afterWrite_;
};

// The event that tells the query cache about a write to the target.
data::EntityChanged changedEventOf(const AttachmentTarget& target);

// Over the container's API and cache-event sink; after a write it forgets the target on the
// current attachment loader and then bumps the target's version.
extern const platform::Provider<AttachmentWrites> attachmentWritesProvider;

}  // namespace tobrix::receipts
