#pragma once

// The creation shortcuts the dashboard, its quick-add sheet and the shell offer: three replaceable
// actions read at the moment they run, and the sheet itself.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <vector>

#include "platform/providers/provider.h"

class QWidget;

namespace tobrix::l10n {
class Strings;
}
namespace tobrix::ui {
struct MenuAction;
}

namespace tobrix::dashboard {

// Runs over the view it is started from. An empty action hides or bypasses what would start it.
using QuickAction = std::function<void(QWidget* context)>;

// Opens the new-expense flow; empty until the app sets it (the sheet then leaves its entry out,
// the get-started card's expense step adds a friend instead).
extern const platform::Provider<QuickAction> newExpenseActionProvider;
// Opens the settle-up picker over the container's services.
extern const platform::Provider<QuickAction> settleUpActionProvider;
// Starts the receipt scan flow; empty until the app sets it.
extern const platform::Provider<QuickAction> scanReceiptActionProvider;

// Replaces the action a provider holds for the rest of the container's life.
void setQuickAction(platform::ProviderContainer& container, const platform::Provider<QuickAction>& provider,
                    QuickAction action);

// Where the dashboard's links and shortcuts lead; the app binds them to its router.
struct DashboardNavigation {
    std::function<void(const QString& location)> push;
    // The join-by-code sheet over the given view.
    std::function<void(QWidget* context)> joinWithCode;
};

// The quick-add entries in their order, over the actions read now; the chosen one runs with
// `context`.
std::vector<ui::MenuAction> quickAddEntries(QWidget* context, platform::ProviderContainer& container,
                                            const DashboardNavigation& navigation,
                                            const l10n::Strings& strings);

// Opens the quick-add sheet over `context`; completes when it closed and the chosen entry ran.
QCoro::Task<> showQuickAdd(QWidget* context, platform::ProviderContainer& container,
                           DashboardNavigation navigation);

}  // namespace tobrix::dashboard
