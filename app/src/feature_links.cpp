/*
 * Ties features together through callbacks placed in the provider container, so that one feature
 * can start a flow another owns. linkFeatures() fills the slots for the dashboard actions, the
 * share notice and the receipt flow's step into a new expense; its closures hold a plain pointer
 * to the container, which therefore has to outlive them. Flows started by an action are coroutines
 * handed to core::spawn, while the receipt step returns its task to the caller.
 * pushSettingsOverrides() instead returns overrides for the caller to apply.
 */
#include "app/src/feature_links.h"

#include <QPointer>
#include <QWidget>

#include "core/src/util/async.h"
#include "features/dashboard/public/quick_actions.h"
#include "features/expense/public/expense_sheets.h"
#include "features/offline/public/offline.h"
#include "features/push/public/push.h"
#include "features/receipts/public/new_receipt.h"
#include "features/settings/public/settings_providers.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "l10n/src/l10n_providers.h"
#include "platform/desktop/share_service.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::app {
namespace {

// The two enums are separate types, so values are matched by name. `failed` breaks out to the last
// return, which also takes a value outside the enumerators.
settings::PushOutcome settingsOutcome(push::PushOutcome outcome) {
    switch (outcome) {
        case push::PushOutcome::ok:
            return settings::PushOutcome::ok;
        case push::PushOutcome::denied:
            return settings::PushOutcome::denied;
        case push::PushOutcome::failed:
            break;
    }
    return settings::PushOutcome::failed;
}

// The client is taken by value so that the coroutine's frame keeps a share of it until the switch
// has finished, even if the closure that started it is gone.
QCoro::Task<settings::PushOutcome> switchPush(std::shared_ptr<push::PushClient> client, bool on) {
    auto change = on ? client->turnOn() : client->turnOff();
    const push::PushOutcome outcome = co_await std::move(change);
    co_return settingsOutcome(outcome);
}

QCoro::Task<> newExpenseWithReceipt(QWidget* context, expense::ExpenseServices services,
                                    platform::PickedImage receipt, expense::ExpensePrefill prefill) {
    expense::NewExpenseOptions options;
    options.prefill = std::move(prefill);
    options.receipt = std::move(receipt);
    auto flow = expense::showNewExpense(context, std::move(services), std::move(options));
    co_await std::move(flow);
}

}  // namespace

// Yields an empty function when the provider holds null, so users of the result have to test it
// before calling.
std::function<void()> sharedActionOf(platform::ProviderContainer& container) {
    const std::shared_ptr<push::SharedAction> action = container.read(push::sharedActionProvider);
    return action ? *action : std::function<void()>();
}

expense::ExpenseServices expenseServices(platform::ProviderContainer& container) {
    expense::ExpenseServices services = expense::ExpenseServices::from(container);
    services.sharedAction = sharedActionOf(container);
    // The friend sheet carries its own copy of the callback, so setting it on the outer services
    // alone would not reach that sheet.
    services.friendSheet.sharedAction = services.sharedAction;
    return services;
}

std::vector<platform::ProviderContainer::Override> pushSettingsOverrides(
    std::shared_ptr<push::PushClient> client) {
    using platform::ProviderContainer;
    // Every closure holds its own share of the client, which lives at least as long as one of them
    // does. The client must not be null, since they call it unchecked.
    return {
        ProviderContainer::overrideWith(
            settings::pushToggleProvider,
            std::make_shared<settings::PushToggle>([client](bool on) { return switchPush(client, on); })),
        ProviderContainer::overrideWith(
            settings::pushDeniedProvider,
            std::make_shared<settings::PushDenied>([client] { return client->isBlocked(); })),
        ProviderContainer::overrideWith(
            settings::openOsSettingsProvider,
            std::make_shared<settings::OpenOsSettings>([client] { return client->openSystemSettings(); })),
    };
}

void startNewExpense(platform::ProviderContainer& container, QWidget* context) {
    core::spawn(expense::showNewExpense(context, expenseServices(container)), QStringLiteral("new expense"));
}

void startNewReceipt(platform::ProviderContainer& container, QWidget* context) {
    core::spawn(receipts::startNewReceipt(context, container), QStringLiteral("new receipt"));
}

void linkFeatures(platform::ProviderContainer& container) {
    platform::ProviderContainer* owner = &container;
    dashboard::setQuickAction(container, dashboard::newExpenseActionProvider,
                              [owner](QWidget* context) { startNewExpense(*owner, context); });
    dashboard::setQuickAction(container, dashboard::scanReceiptActionProvider, [owner](QWidget* context) {
        core::spawn(receipts::startScanFlow(context, *owner), QStringLiteral("receipt scan"));
    });
    // A shared text is on the clipboard: a notice says so and, for a link, offers an e-mail.
    *container.read(platform::shareNoticeProvider) = [owner](platform::SendByMail sendByMail) {
        ui::ToastController* toasts = owner->read(offline::toastControllerProvider).get();
        // Read on every share, so the notice uses the language current at that moment.
        const l10n::Strings s(owner->read(l10n::l10nProvider)->translator());
        ui::ToastMessage message{s.commonCopiedToClipboard(), ui::ToastKind::success, {}, {}};
        if (sendByMail) {
            message.actionLabel = s.commonSendByEmail();
            // The action may run long after this call, when `s` is gone, so it carries the error
            // text by value. A false result from sendByMail() brings up a second toast with that
            // text.
            message.onAction = [sendByMail, toasts, failed = s.errorsGeneric()] {
                if (!sendByMail()) {
                    toasts->show({failed, ui::ToastKind::error, {}, {}});
                }
            };
        }
        toasts->show(std::move(message));
    };
    *container.read(receipts::showNewExpenseProvider) =
        [owner](QWidget* context, platform::PickedImage receipt, expense::ExpensePrefill prefill) {
            return newExpenseWithReceipt(context, expenseServices(*owner), std::move(receipt),
                                         std::move(prefill));
        };
}

}  // namespace tobrix::app
