#pragma once

#include <QCoroTask>

#include "api/src/dto/account_records.h"

namespace tobrix::data {

// The side effects of session changes, one link of a chain per library. The session controller
// calls them: at sign-out pauseSync first, then its own steps, then clearPdfCache,
// clearQueryCache, clearOutbox, and resumeSync last, ignoring each step's failure; around the
// start and end of an impersonation it pauses and resumes sync.
class SessionHooks {
  public:
    virtual ~SessionHooks() = default;
    virtual QCoro::Task<> pauseSync() = 0;
    virtual QCoro::Task<> resumeSync() = 0;
    virtual QCoro::Task<> clearQueryCache() = 0;
    virtual QCoro::Task<> clearOutbox() = 0;
    virtual QCoro::Task<> clearPdfCache() = 0;
    virtual QCoro::Task<> unregisterPush() = 0;
    virtual QCoro::Task<> syncPdfSettings(api::AuthUser user) = 0;
};

}  // namespace tobrix::data
