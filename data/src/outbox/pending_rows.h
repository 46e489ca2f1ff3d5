#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "data/src/outbox/outbox.h"
#include "data/src/query/query_key.h"

namespace tobrix::l10n {
class Strings;
class Translator;
}  // namespace tobrix::l10n

namespace tobrix::data {

// A queued creation shown in the list it will appear in once the service has it, read from the
// request's body alone.
struct GhostEntry {
    OutboxItem item;
    QString title;  // possibly empty
    std::optional<qint64> amountCents;
    std::optional<QString> currency;

    static GhostEntry of(const OutboxItem& item);
};

// The ghosts of the items that belong to the list of `key`, in queue order.
QList<GhostEntry> ghostsFor(const QueryKey& key, const QList<OutboxItem>& items);

// The ghost's title, or the kind's name when it has none.
QString pendingTitle(const l10n::Strings& strings, const OutboxItem& item);
QString pendingKindLabel(const l10n::Strings& strings, OutboxOp op);
// Why the service refused a creation, in the user's words.
QString plainFailureReason(const l10n::Translator& translator, const OutboxFailure& failure);

}  // namespace tobrix::data
