#pragma once

#include "data/src/sync/session_hooks.h"

namespace tobrix::data {

class Outbox;
class QueryClient;

// The local store's link: pauses, resumes and clears the outbox and clears the query cache;
// everything else goes to the next link.
class DataSessionHooks final : public SessionHooks {
  public:
    DataSessionHooks(SessionHooks& inner, QueryClient& cache, Outbox& outbox)
        : inner_(inner), cache_(cache), outbox_(outbox) {}

    // Waits at most 5 s for a running pass.
    QCoro::Task<> pauseSync() override;
    QCoro::Task<> resumeSync() override;
    QCoro::Task<> clearQueryCache() override;
    QCoro::Task<> clearOutbox() override;
    QCoro::Task<> clearPdfCache() override;
    QCoro::Task<> unregisterPush() override;
    QCoro::Task<> syncPdfSettings(api::AuthUser user) override;

  private:
    SessionHooks& inner_;
    QueryClient& cache_;
    Outbox& outbox_;
};

}  // namespace tobrix::data
