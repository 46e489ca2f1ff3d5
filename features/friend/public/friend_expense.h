#pragma once

// The one-to-one expense sheet: one of two people paid an amount the other owes in full. Every
// save goes through the outbox, so the sheet works offline.

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/src/rules/quick_amounts.h"
#include "features/expense/public/expense_model.h"
#include "features/settle/public/settle_sheets.h"

class QWidget;

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::core {
class Clock;
}
namespace tobrix::data {
class Outbox;
}
namespace tobrix::offline {
class FormDraftStores;
struct OutboxEditor;
}  // namespace tobrix::offline
namespace tobrix::platform {
class ProviderContainer;
template <typename T>
class Watched;
}  // namespace tobrix::platform

namespace tobrix::friends {

// A queued one-to-one expense reopened for editing.
struct FriendExpenseDraft {
    QString id;  // the queued request's id, kept when saved again
    bool youGive = true;
    qint64 amountCents = 0;
    QString currency;
    QString description;
    QString day;

    friend bool operator==(const FriendExpenseDraft&, const FriendExpenseDraft&) = default;
};

// The services the sheet uses, all long-lived.
struct FriendSheetServices {
    data::Outbox* outbox = nullptr;
    const platform::Watched<bool>* online = nullptr;
    const core::Clock* clock = nullptr;
    const api::SessionSource* session = nullptr;
    const offline::FormDraftStores* drafts = nullptr;
    // Told once a new expense with a registered friend was sent; optional.
    std::function<void()> sharedAction;

    static FriendSheetServices from(platform::ProviderContainer& container);
};

struct FriendSheetOptions {
    bool counterpartRegistered = false;
    std::optional<FriendExpenseDraft> draft;
    QMap<QString, QList<qint64>> global;  // learned amounts by currency
    std::optional<expense::ExpensePrefill> prefill;
    QList<core::AmountSample> scope;
};

// Opens the sheet over `context`; completes when it has closed. Toasts go to the opener's window.
QCoro::Task<> showFriendExpenseSheet(QWidget* context, FriendSheetServices services, QString currency,
                                     QString friendId, QString friendName, QString myId,
                                     FriendSheetOptions options = {});

// What the editors of queued entries open their sheets with.
struct FriendEditorServices {
    platform::ProviderContainer* container = nullptr;  // the query cache, for names it holds
    FriendSheetServices sheet;
    settle::SettleServices settle;

    static FriendEditorServices from(platform::ProviderContainer& container);
};

// The editors of queued one-to-one expenses and payments, in this order. `services` is asked
// when an editor opens, so it may come to exist after the editors are made.
std::vector<offline::OutboxEditor> friendOutboxEditors(
    std::function<std::optional<FriendEditorServices>()> services);

}  // namespace tobrix::friends
