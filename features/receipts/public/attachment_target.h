#pragma once

#include <QHashFunctions>
#include <QMap>
#include <QString>
#include <optional>

#include "api/src/files.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"

namespace tobrix::receipts {

// The entry that owns a receipt attachment. Its key ("expense/…", "settlement/…",
// "wallet-tx/…") is its identity everywhere: jobs, caches and versions.
struct AttachmentTarget {
    api::AttachmentOwner owner = api::AttachmentOwner::expense;
    QString id;
    std::optional<QString> walletId;  // only the wallet-transaction screen knows it

    QString key() const { return api::segmentOf(owner) + QLatin1Char('/') + id; }

    // The wallet id takes no part: the same owner and id are the same target.
    bool operator==(const AttachmentTarget& other) const { return key() == other.key(); }
};

inline size_t qHash(const AttachmentTarget& target, size_t seed = 0) {
    return qHash(target.key(), seed);
}

// A counter per target key that only grows for the whole run: every write bumps it, so that
// cached and shown pictures of the entry load afresh. An absent key is version 0.
class AttachmentVersions {
  public:
    using Map = QMap<QString, qint64>;

    qint64 of(const AttachmentTarget& target) const { return state_.value().value(target.key(), 0); }
    // Stores the target's version plus one in a new map (so that listeners hear of it).
    Map bump(const AttachmentTarget& target);

    const platform::Watched<Map>& state() const { return state_; }

  private:
    platform::Watched<Map> state_;
};

extern const platform::Provider<AttachmentVersions> attachmentVersionsProvider;

}  // namespace tobrix::receipts
