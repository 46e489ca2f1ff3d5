#pragma once

// Where one feature starts a flow that another feature owns. The features stay apart; the app
// joins them once, over the container.

#include <functional>
#include <memory>
#include <vector>

#include "platform/providers/provider.h"

class QWidget;

namespace tobrix::expense {
struct ExpenseServices;
}
namespace tobrix::push {
class PushClient;
}

namespace tobrix::app {

// The settings screen's notification switch, blocked state and system settings, over the client.
std::vector<platform::ProviderContainer::Override> pushSettingsOverrides(
    std::shared_ptr<push::PushClient> client);

// What the push feature does after an action shared with other people: the notification prompt.
std::function<void()> sharedActionOf(platform::ProviderContainer& container);

// The expense sheets' services as the app runs them: a new expense shared with others, in a group
// or with a friend, is followed by the notification prompt.
expense::ExpenseServices expenseServices(platform::ProviderContainer& container);

// The dashboard's new-expense and scan actions, and the scan flow's way into a new expense.
void linkFeatures(platform::ProviderContainer& container);

// The new-expense flow and the new-receipt menu over `context`, as the desktop commands start them.
void startNewExpense(platform::ProviderContainer& container, QWidget* context);
void startNewReceipt(platform::ProviderContainer& container, QWidget* context);

}  // namespace tobrix::app
