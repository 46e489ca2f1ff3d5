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

// The end of the chain, and the hooks of a container that start-up did not fill: every step
// completes at once.
class NoopSessionHooks final : public SessionHooks {
  public:
    QCoro::Task<> pauseSync() override { co_return; }
    QCoro::Task<> resumeSync() override { co_return; }
    QCoro::Task<> clearQueryCache() override { co_return; }
    QCoro::Task<> clearOutbox() override { co_return; }
    QCoro::Task<> clearPdfCache() override { co_return; }
    QCoro::Task<> unregisterPush() override { co_return; }
    QCoro::Task<> syncPdfSettings(api::AuthUser) override { co_return; }
};

}  // namespace tobrix::data
