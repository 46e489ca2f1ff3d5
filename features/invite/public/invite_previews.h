#pragma once

#include <QHash>
#include <QString>

#include "core/src/util/async.h"
#include "features/invite/public/invite.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::invite {

// The previews of invitations, fetched once per token and kept for the run; only invalidate()
// fetches a token again, so opening the same link twice shows the first answer. A failed fetch
// is not repeated by itself.
class InvitePreviews {
  public:
    explicit InvitePreviews(api::TobrixApi& api) : api_(api) {}

    // The outcome now; the first call for a token starts its fetch.
    PreviewOutcome outcome(const QString& token);
    // Forgets the outcome and fetches again.
    void invalidate(const QString& token);
    // Called with the token whenever an outcome changes.
    [[nodiscard]] platform::Subscription changes(QObject* context,
                                                 std::function<void(const QString&)> onChange) const {
        return changes_.subscribe(context, std::move(onChange));
    }

  private:
    struct Entry {
        PreviewOutcome outcome;
        qint64 generation = 0;
    };
    void start(const QString& token);
    QCoro::Task<> fetch(QString token, qint64 generation);

    api::TobrixApi& api_;
    QHash<QString, Entry> entries_;
    qint64 generation_ = 0;
    platform::Listeners<QString> changes_;
    core::LifetimeGuard guard_;
};

// The previews over the container's API.
extern const platform::Provider<InvitePreviews> invitePreviewsProvider;

}  // namespace tobrix::invite
