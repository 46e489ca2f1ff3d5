/*
 * Builds the entries of the quick-add sheet and the shared slots behind three of them. A slot is a
 * provider holding a pointer to a QuickAction, and setQuickAction replaces the action behind that
 * pointer. Building the entries copies the actions set at that moment, so an action set later
 * shows in the next sheet, not in one already open. A chosen entry runs through runOn, which skips
 * the action when the view it was built for is gone.
 */
#include "features/dashboard/public/quick_actions.h"

#include <QPointer>
#include <QWidget>

#include "core/src/util/async.h"
#include "features/settle/public/settle_sheets.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/overlays/menu_actions.h"

namespace tobrix::dashboard {

namespace {

// Runs an action on the view once the sheet has closed, while that view still exists.
std::function<QCoro::Task<>()> runOn(QWidget* context, std::function<void(QWidget*)> action) {
    // QPointer turns null when the widget is destroyed. A raw pointer kept in the closure would
    // dangle if the view went away while the sheet was open.
    QPointer<QWidget> guard = context;
    return [guard, action = std::move(action)]() -> QCoro::Task<> {
        if (guard) {
            action(guard);
        }
        // The lambda is a plain function, not a coroutine, so the action has already run when the
        // caller gets this task.
        return core::ready();
    };
}

}  // namespace

// The slot starts with an empty action, and quickAddEntries leaves the entry out until
// setQuickAction fills it.
const platform::Provider<QuickAction> newExpenseActionProvider(QStringLiteral("newExpenseActionProvider"),
                                                               [](platform::ProviderContainer&) {
                                                                   return std::make_shared<QuickAction>();
                                                               });

// Unlike the other two slots, this one starts with a working action, so settling up is offered
// without a call to setQuickAction.
const platform::Provider<QuickAction> settleUpActionProvider(
    QStringLiteral("settleUpActionProvider"), [](platform::ProviderContainer& container) {
        // The action keeps this pointer, as do the copies held by sheet entries, so the container
        // must outlive them all.
        platform::ProviderContainer* owner = &container;
        return std::make_shared<QuickAction>([owner](QWidget* context) {
            // A QuickAction returns nothing while the picker is a task, so the task is handed to
            // spawn instead of being awaited here.
            core::spawn(settle::showSettleUpPicker(context, settle::SettleServices::from(*owner)),
                        QStringLiteral("settle-up picker"));
        });
    });

const platform::Provider<QuickAction> scanReceiptActionProvider(QStringLiteral("scanReceiptActionProvider"),
                                                                [](platform::ProviderContainer&) {
                                                                    return std::make_shared<QuickAction>();
                                                                });

// Assigns through the shared pointer, so it counts on read() giving the same object to this call
// and to quickAddEntries.
void setQuickAction(platform::ProviderContainer& container, const platform::Provider<QuickAction>& provider,
                    QuickAction action) {
    *container.read(provider) = std::move(action);
}

std::vector<ui::MenuAction> quickAddEntries(QWidget* context, platform::ProviderContainer& container,
                                            const DashboardNavigation& navigation, const l10n::Strings& s) {
    const QuickAction newExpense = *container.read(newExpenseActionProvider);
    const QuickAction settleUp = *container.read(settleUpActionProvider);
    const QuickAction scan = *container.read(scanReceiptActionProvider);
    // Copied out of navigation because showQuickAdd passes its own parameter, which is destroyed
    // when that function returns, while the entries live as long as the sheet.
    const auto push = navigation.push;
    const auto pushTo = [push](QString location) {
        return [push, location](QWidget*) {
            // Without a push function the entry is still listed but choosing it does nothing.
            if (push) {
                push(location);
            }
        };
    };
    std::vector<ui::MenuAction> entries;
    if (newExpense) {
        entries.push_back({s.dashboardQuickAdd(),
                           QStringLiteral("receipt_long"),
                           {},
                           {},
                           false,
                           runOn(context, newExpense)});
    }
    if (settleUp) {
        entries.push_back(
            {s.friendsSettleUp(), QStringLiteral("swap_horiz"), {}, {}, false, runOn(context, settleUp)});
    }
    entries.push_back({s.friendsAddFriend(),
                       QStringLiteral("person_add"),
                       {},
                       {},
                       false,
                       runOn(context, pushTo(QStringLiteral("/friends?new=friend")))});
    entries.push_back({s.groupsNewGroup(),
                       QStringLiteral("group_add"),
                       {},
                       {},
                       false,
                       runOn(context, pushTo(QStringLiteral("/friends?new=group")))});
    const auto join = navigation.joinWithCode;
    entries.push_back(
        {s.inviteJoinWithCode(), QStringLiteral("pin"), {}, {}, false, runOn(context, [join](QWidget* on) {
             if (join) {
                 join(on);
             }
         })});
    if (scan) {
        entries.push_back({s.dashboardScanReceipt(),
                           QStringLiteral("document_scanner"),
                           {},
                           {},
                           false,
                           runOn(context, scan)});
    }
    return entries;
}

QCoro::Task<> showQuickAdd(QWidget* context, platform::ProviderContainer& container,
                           DashboardNavigation navigation) {
    const l10n::Strings s = l10n::StringsScope::of(context);
    return ui::showActionSheet(context, quickAddEntries(context, container, navigation, s),
                               s.dashboardQuickAddTitle());
}

}  // namespace tobrix::dashboard
