/*
 * Selects the queued creations that belong in a list named by a query key and derives what such a
 * row shows: title, amount, currency, kind label and failure text. Membership is decided from the
 * op and the request's parameters, with the body consulted only for who paid an expense; the
 * display values come from the body. Since a stored body can have any shape, each member's type is
 * checked before it is read, and an unusable one leaves its value unset instead of failing.
 */
#include "data/src/outbox/pending_rows.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/src/format/js_number.h"
#include "core/src/text/error_message.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::data {

namespace {

// The trimmed text of a body member, or none when it is not a non-blank text.
std::optional<QString> textMember(const core::Json& body, const char* name) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string()) {
        return std::nullopt;
    }
    // Trimming comes before the emptiness test, so a text of blanks counts as missing and the
    // caller can try its next choice.
    const QString trimmed = core::jsTrim(core::toQString(it->get<std::string>()));
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// A parameter that is not set never matches, not even an empty value.
bool paramIs(const OutboxRequest& request, const char* name, const QString& value) {
    const std::optional<QString> param = request.param(QString::fromLatin1(name));
    return param && *param == value;
}

// Group rows are ruled out before any user id is compared, so an expense in a group stays out of
// the friend's list even if it names that friend. A settlement without a group from "u1" to "u2"
// matches for both "u1" and "u2".
bool belongsToFriend(const OutboxItem& item, const QString& id) {
    const OutboxRequest& request = item.request;
    if (request.op() != OutboxOp::createExpense && request.op() != OutboxOp::createSettlement) {
        return false;
    }
    if (request.param(QStringLiteral("groupId"))) {
        return false;
    }
    if (paramIs(request, "friendId", id) || paramIs(request, "fromUserId", id) ||
        paramIs(request, "toUserId", id)) {
        return true;
    }
    if (request.op() == OutboxOp::createExpense && request.body().is_object()) {
        // A one-to-one expense the friend paid may be filed without the friend's id.
        const auto paidBy = request.body().find("paidById");
        return paidBy != request.body().end() && paidBy->is_string() &&
               core::toQString(paidBy->get<std::string>()) == id;
    }
    return false;
}

// The key's first part names the list and the second, where there is one, the id. An unknown or
// empty key matches nothing, and lists about a single object need the id to match a parameter.
bool belongs(const QStringList& parts, const OutboxItem& item) {
    const QString first = parts.value(0);
    const std::optional<QString> id = parts.size() >= 2 ? std::optional<QString>(parts[1]) : std::nullopt;
    const OutboxOp op = item.request.op();
    // Group and one-to-one rows both count here, and further key parts are ignored.
    if (first == QLatin1String("dashboard")) {
        return op == OutboxOp::createExpense || op == OutboxOp::createSettlement;
    }
    if (first == QLatin1String("friends")) {
        return op == OutboxOp::addFriend;
    }
    if (first == QLatin1String("friend")) {
        return id && belongsToFriend(item, *id);
    }
    if (first == QLatin1String("groups")) {
        return op == OutboxOp::createGroup;
    }
    if (first == QLatin1String("group")) {
        return (op == OutboxOp::createExpense || op == OutboxOp::createSettlement) && id &&
               paramIs(item.request, "groupId", *id);
    }
    if (first == QLatin1String("wallets")) {
        return op == OutboxOp::createWallet;
    }
    if (first == QLatin1String("wallet")) {
        return op == OutboxOp::addWalletTx && id && paramIs(item.request, "walletId", *id);
    }
    // A key with a non-empty second part gets no queued receipts; a missing or empty one gets them
    // all.
    if (first == QLatin1String("receipts")) {
        return op == OutboxOp::createReceipt && (!id || id->isEmpty());
    }
    // Needs the entity and its id as second and third parts; the entity is compared as the key
    // name stored by the factory, not as the path segment.
    if (first == QLatin1String("comments")) {
        return op == OutboxOp::addComment && parts.size() >= 3 && paramIs(item.request, "entity", parts[1]) &&
               paramIs(item.request, "entityId", parts[2]);
    }
    return false;
}

}  // namespace

GhostEntry GhostEntry::of(const OutboxItem& item) {
    GhostEntry ghost{item, QString(), std::nullopt, std::nullopt};
    const core::Json& body = item.request.body();
    // The order decides: the first non-blank text wins, so a blank description with merchant
    // "Cafe" gives "Cafe". If none is found the title stays empty, which pendingTitle() relies on.
    for (const char* name : {"description", "name", "merchant", "body", "note"}) {
        if (const auto text = textMember(body, name)) {
            ghost.title = *text;
            break;
        }
    }
    if (body.is_object()) {
        const auto amount = body.find("amountCents");
        if (amount != body.end() && amount->is_number()) {
            if (amount->is_number_float()) {
                const double value = amount->get<double>();
                // Converting a double outside the qint64 range is undefined, so the bounds sit
                // just inside 2^63 (about 9.22e18). The fraction is dropped: 1250.7 becomes 1250.
                if (std::isfinite(value) && value > -9.2e18 && value < 9.2e18) {
                    ghost.amountCents = static_cast<qint64>(value);
                }
            } else if (amount->is_number_unsigned()) {
                // Unsigned numbers are handled apart because one above 2^63 − 1 does not fit
                // qint64; it leaves the amount unset instead of turning negative.
                const auto value = amount->get<std::uint64_t>();
                if (value <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
                    ghost.amountCents = static_cast<qint64>(value);
                }
            } else {
                ghost.amountCents = amount->get<qint64>();
            }
        }
    }
    ghost.currency = textMember(body, "currency");
    return ghost;
}

// Keeps the order of items. State and owner are not looked at, so rows needing attention are
// included and a caller wanting one owner's rows must filter them beforehand.
QList<GhostEntry> ghostsFor(const QueryKey& key, const QList<OutboxItem>& items) {
    QList<GhostEntry> out;
    for (const OutboxItem& item : items) {
        if (belongs(key.parts(), item)) {
            out.append(GhostEntry::of(item));
        }
    }
    return out;
}

QString pendingKindLabel(const l10n::Strings& strings, OutboxOp op) {
    switch (op) {
        case OutboxOp::createExpense:
            return strings.pwaKindExpense();
        case OutboxOp::createSettlement:
            return strings.pwaKindSettlement();
        case OutboxOp::addWalletTx:
            return strings.pwaKindWalletTx();
        case OutboxOp::createWallet:
            return strings.pwaKindWallet();
        case OutboxOp::createGroup:
            return strings.pwaKindGroup();
        case OutboxOp::addFriend:
            return strings.pwaKindFriend();
        case OutboxOp::addComment:
            return strings.pwaKindComment();
        case OutboxOp::createReceipt:
            return strings.pwaKindReceipt();
    }
    // Reached only for a value outside the enum; a new op needs its own case above, or it would be
    // labelled as an expense.
    return strings.pwaKindExpense();
}

// Falls back to the kind's label when the body yields no title.
QString pendingTitle(const l10n::Strings& strings, const OutboxItem& item) {
    const GhostEntry ghost = GhostEntry::of(item);
    return ghost.title.isEmpty() ? pendingKindLabel(strings, item.request.op()) : ghost.title;
}

// Tries four sources from most to least specific: the message known for the error's code, a
// catalogue text under the stored code, the message stored with the failure, and the generic text.
// A translated text therefore wins over the stored message.
QString plainFailureReason(const l10n::Translator& translator, const OutboxFailure& failure) {
    if (const auto message = core::apiErrorMessage(failure.toApiError().code())) {
        l10n::IcuArgs args;
        if (message->values()) {
            for (auto it = message->values()->cbegin(); it != message->values()->cend(); ++it) {
                args.insert(it.key(), it.value());
            }
        }
        return translator.t(QStringLiteral("errors.") + message->key(), args);
    }
    const QString byCode = QStringLiteral("errors.") + failure.code;
    // Checked before translating, so a code without a text of its own falls through to the stored
    // message.
    if (translator.has(byCode)) {
        return translator.t(byCode);
    }
    // A message of only blanks counts as none, so the user gets the generic text rather than an
    // empty line.
    const QString message = core::jsTrim(failure.message.value_or(QString()));
    if (!message.isEmpty()) {
        return message;
    }
    return translator.t(QStringLiteral("errors.generic"));
}

}  // namespace tobrix::data
