/*
 * Answers the session steps that concern the outbox and the query cache with those two objects,
 * and passes the remaining steps to the inner link unchanged.
 */
#include "data/src/sync/data_session_hooks.h"

#include "core/src/util/async.h"
#include "data/src/outbox/outbox.h"
#include "data/src/query/query_client.h"

namespace tobrix::data {

QCoro::Task<> DataSessionHooks::pauseSync() {
    return outbox_.hold();
}

QCoro::Task<> DataSessionHooks::resumeSync() {
    // Runs during the call itself, not when the returned task is awaited.
    outbox_.release();
    return core::ready();
}

QCoro::Task<> DataSessionHooks::clearQueryCache() {
    return cache_.clear();
}

QCoro::Task<> DataSessionHooks::clearOutbox() {
    return outbox_.clear();
}

QCoro::Task<> DataSessionHooks::clearPdfCache() {
    return inner_.clearPdfCache();
}

QCoro::Task<> DataSessionHooks::unregisterPush() {
    return inner_.unregisterPush();
}

QCoro::Task<> DataSessionHooks::syncPdfSettings(api::AuthUser user) {
    return inner_.syncPdfSettings(std::move(user));
}

}  // namespace tobrix::data
