#pragma once

// The expense sheets other screens open: the new-expense flow (pick a group or a friend, then the
// matching sheet), the group expense sheet for a new or queued expense, the edit sheet of a stored
// expense, the edit flag of the expense detail page, and the editor of queued group expenses.
// Each sheet opens over `context` and completes when it has closed; toasts go to the opener's
// window, so they still show after the sheet has gone.

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/rules/quick_amounts.h"
#include "features/expense/public/expense_model.h"
#include "features/expense/public/expense_targets.h"
#include "features/expense/src/state/address_field_controller.h"
#include "features/expense/src/ui/expense_save.h"
#include "features/friend/public/friend_expense.h"
#include "platform/files/picked_file.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class ExpenseDetail;
class SessionSource;
}  // namespace tobrix::api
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
class PreferencesStore;
class ProviderContainer;
template <typename T>
class Watched;
}  // namespace tobrix::platform

namespace tobrix::expense {

class ExpenseForm;
class ExpenseWrites;

// Builds the receipt row at the foot of the sheet for its form.
using ExpenseReceiptRow = std::function<QWidget*(QWidget* parent, ExpenseForm& form)>;

// The application's receipt row (a picker for a new expense, the entry's receipt for an edit).
extern const platform::Provider<std::optional<ExpenseReceiptRow>> expenseReceiptRowProvider;

// The services the sheets use, all long-lived.
struct ExpenseServices {
    // The friends, groups, group detail, friend detail and dashboard queries are read through it.
    platform::ProviderContainer* container = nullptr;
    data::Outbox* outbox = nullptr;
    const platform::Watched<bool>* online = nullptr;
    const core::Clock* clock = nullptr;
    const api::SessionSource* session = nullptr;
    const offline::FormDraftStores* drafts = nullptr;
    std::shared_ptr<platform::PreferencesStore> prefs;
    std::shared_ptr<ExpenseWrites> writes;
    ReceiptJobs receipts;
    std::optional<ExpenseReceiptRow> receiptRow;
    // The address field of the edit sheet; without a lookup it is a plain text field.
    AddressFieldServices address;
    const platform::Watched<bool>* addressLookupEnabled = nullptr;
    // Told once a new expense with somebody else in it was sent; optional.
    std::function<void()> sharedAction;
    friends::FriendSheetServices friendSheet;

    static ExpenseServices from(platform::ProviderContainer& container);
};

// What the new-expense flow hands on: starting values and a scanned receipt (a group expense
// takes the receipt; a one-to-one expense does not).
struct NewExpenseOptions {
    std::optional<ExpensePrefill> prefill;
    std::optional<platform::PickedImage> receipt;
};

// The picker of groups and friends, then the sheet of the picked one; completes when that sheet
// has closed, or when the picker closed without a choice.
QCoro::Task<> showNewExpense(QWidget* context, ExpenseServices services, NewExpenseOptions options = {});

// Remembers the target and opens its sheet: a group's in the group's currency (else the last
// used), a friend's one-to-one sheet in the currency of the largest open balance.
QCoro::Task<> openExpenseFor(QWidget* context, ExpenseServices services, TargetChoice choice,
                             NewExpenseOptions options = {});

struct ExpenseSheetOptions {
    QList<Participant> members;  // known to the caller; the sheet loads the group's anyway
    std::optional<ExpensePrefill> prefill;
    std::optional<QString> queuedId;  // a queued creation to replace
    std::optional<platform::PickedImage> receipt;
    std::optional<QList<core::AmountSample>> scope;  // learned amounts of the group's expenses
};

// The sheet of a new group expense, or of a queued one (with a queued id).
QCoro::Task<> showExpenseSheet(QWidget* context, ExpenseServices services, QString currency, QString groupId,
                               ExpenseSheetOptions options = {});

// The edit sheet of a stored expense; `members` are its group's (empty for a one-to-one expense
// or when the group is not cached).
QCoro::Task<> showExpenseEditSheet(QWidget* context, ExpenseServices services, EditingExpense editing,
                                   QList<Participant> members);

// The edit sheet of a detail, with the members of its group as the cache holds them.
QCoro::Task<> openExpenseEdit(QWidget* context, ExpenseServices services, api::ExpenseDetail detail);

// Wraps an expense detail page and opens its edit sheet once when the page's location asks for
// it ("?edit=1"): as soon as the detail is there and, for a group expense, the group's detail has
// loaded or failed.
class ExpenseEditFlag : public QWidget {
    Q_OBJECT

  public:
    // `takeFlag` is true once when the location carries the flag, which it removes first.
    // `locationChanges` (optional) calls back after every change of the location.
    ExpenseEditFlag(
        ExpenseServices services, QWidget* page, std::function<bool()> takeFlag,
        std::function<platform::Subscription(QObject*, std::function<void()>)> locationChanges = {},
        QWidget* parent = nullptr);
    ~ExpenseEditFlag() override;

    QWidget* page() const { return page_; }
    // The detail as the page has it; none while it loads.
    void setDetail(std::optional<api::ExpenseDetail> detail);
    // Whether the flag may fire now.
    bool listening() const;

  private:
    void check();

    ExpenseServices services_;
    QPointer<QWidget> page_;
    std::function<bool()> takeFlag_;
    std::shared_ptr<api::ExpenseDetail> detail_;
    bool groupSettled_ = false;
    std::optional<QString> watchedGroup_;
    platform::Subscription group_;
    platform::Subscription location_;
};

// The editor of queued group expenses; `services` is asked when it opens.
offline::OutboxEditor groupExpenseOutboxEditor(std::function<std::optional<ExpenseServices>()> services);

}  // namespace tobrix::expense
