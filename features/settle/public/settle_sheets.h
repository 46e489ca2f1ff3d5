#pragma once

// The settle-up sheets: recording a payment, picking whom to settle with, a group's suggested
// transfers, and editing a recorded payment. Each opens over `context` and completes when it has
// closed; toasts go to the opener's window, so they still show after the sheet has gone.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "features/settle/public/settle_model.h"

class QWidget;

namespace tobrix::api {
class FriendCurrencyBalance;
class SessionSource;
}  // namespace tobrix::api
namespace tobrix::core {
class Clock;
}
namespace tobrix::data {
class Outbox;
}
namespace tobrix::people {
class FriendWrites;
}
namespace tobrix::platform {
class ProviderContainer;
template <typename T>
class Watched;
}  // namespace tobrix::platform

namespace tobrix::settle {

// The services the sheets use, all long-lived.
struct SettleServices {
    // The friends, groups and group detail queries are watched through it.
    platform::ProviderContainer* container = nullptr;
    data::Outbox* outbox = nullptr;
    const platform::Watched<bool>* online = nullptr;
    const core::Clock* clock = nullptr;
    const api::SessionSource* session = nullptr;
    std::shared_ptr<people::FriendWrites> friendWrites;

    static SettleServices from(platform::ProviderContainer& container);
};

struct SettleSheetOptions {
    std::optional<QString> day;        // ISO date; default today
    std::optional<QString> editingId;  // a queued payment to replace
    std::optional<QString> groupId;    // written into the new payment
    bool lockDirection = false;        // hides both direction controls
    std::optional<SettlePrefill> prefill;
    QList<Suggestion> suggestions;
};

// Records one payment through the outbox. Without a prefill, a list of parties that cannot settle
// shows the error toast "errors.generic" and no sheet.
QCoro::Task<> showSettleSheet(QWidget* context, SettleServices services, QString currency, QString me,
                              QList<SettleParty> parties, SettleSheetOptions options = {});

// The settle sheet between the user and one friend of the friends answer, the friend's balances
// as suggestions and the direction locked.
QCoro::Task<> showSettleWithFriend(QWidget* context, SettleServices services,
                                   api::FriendCurrencyBalance friendRow);

// The friends and active groups with open balances; a pick opens the settle sheet for the friend
// or the group's suggested transfers.
QCoro::Task<> showSettleUpPicker(QWidget* context, SettleServices services);

// The server's suggested transfers of a group; one between two account holders opens the settle
// sheet prefilled with it, its direction locked, for the group.
QCoro::Task<> showGroupSettle(QWidget* context, SettleServices services, QString groupId);

// One recorded payment as its callers know it; the side that is the user carries "common.you".
struct EditableSettlement {
    QString id;
    qint64 amountCents = 0;
    QString currency;
    QString occurredAt;
    std::optional<QString> note;
    QString fromUserId;
    QString fromName;
    QString toUserId;
    QString toName;

    friend bool operator==(const EditableSettlement&, const EditableSettlement&) = default;
};

// Edits a recorded payment online (amount, currency, day, note, direction); asks before throwing
// changes away.
QCoro::Task<> showSettlementEditSheet(QWidget* context, SettleServices services,
                                      EditableSettlement settlement);

}  // namespace tobrix::settle
