/*
 * Runs the small actions a people page offers: deleting an entry, renaming something, and building
 * the menu for an entry. The delete and rename flows ask the user first, start the write only
 * after an answer, and hand it to reportWrite, which turns the outcome into a success or error
 * toast. Pages are held through QPointer, because a page can be closed while a dialog or a request
 * is pending. The strings and the toast controller are fetched before the first wait, so the later
 * steps do not have to reach them through the page.
 */
#include "features/people/public/page_actions.h"

#include "core/src/util/async.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/strings_scope.h"

namespace tobrix::people {

namespace {

ui::ConfirmOptions entryDeleteQuestion(const l10n::Strings& s, bool expense) {
    ui::ConfirmOptions options;
    options.title = s.commonDeleteConfirm();
    options.confirmLabel = expense ? s.expensesDeleteExpense() : s.settleDeletePayment();
    options.destructive = true;
    return options;
}

// The context and the remove call are taken by value so that they live in the coroutine frame
// across the waits. A reference could dangle as soon as the caller returns.
QCoro::Task<> deleteEntryFlow(QPointer<QWidget> context, bool expense,
                              std::function<QCoro::Task<>()> remove) {
    if (!context || !remove) {
        co_return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context);
    const QPointer<ui::ToastController> toasts = ui::Toast::of(context);
    const bool confirmed = co_await ui::showConfirmDialog(context, entryDeleteQuestion(s, expense));
    // The page may have been destroyed while the dialog was open. In that case nothing is deleted,
    // even if the user confirmed.
    if (!confirmed || !context) {
        co_return;
    }
    // Named values only: g++ 12 mishandles temporaries made inside a co_await expression.
    const QString done = expense ? s.expensesDeleted() : s.commonDeleted();
    const QString fallback = s.commonDeleteFailed();
    // remove() is called here and not earlier because the call creates the write itself; before
    // the confirmation only the callable exists.
    auto report = reportWrite(remove(), toasts, s, done, fallback);
    co_await std::move(report);
}

}  // namespace

// The toast is dropped silently when its controller is already gone, as can happen after a long
// write.
void pageToast(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind) {
    if (toasts) {
        toasts->show(ui::ToastMessage{.text = text, .kind = kind});
    }
}

// Adapts a plain callback to the task type that menu entries expect. The lambda is not a coroutine
// itself: it runs the action at once and returns a finished task. An empty action would throw
// std::bad_function_call when chosen, so it has to be set.
std::function<QCoro::Task<>()> menuStep(std::function<void()> action) {
    return [action = std::move(action)]() -> QCoro::Task<> {
        action();
        return core::ready();
    };
}

// Awaits the write and shows done on success or an error text on failure. An exception from the
// write ends here as a toast, so the flows awaiting this need no handling of their own. The
// fallback is used when writeErrorText finds no specific message.
QCoro::Task<> reportWrite(QCoro::Task<> write, QPointer<ui::ToastController> toasts, l10n::Strings s,
                          QString done, QString fallback) {
    std::exception_ptr failure;
    try {
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        pageToast(toasts, writeErrorText(s.translator(), failure, fallback), ui::ToastKind::error);
    } else {
        pageToast(toasts, done, ui::ToastKind::success);
    }
}

// The current name goes in as initialValue, which renameFlow later reads back to recognise an
// unchanged name.
ui::PromptOptions namePrompt(const QString& title, const QString& label, const QString& current,
                             int maxLength) {
    ui::PromptOptions options;
    options.title = title;
    options.label = label;
    options.initialValue = current;
    options.maxLength = maxLength;
    return options;
}

QCoro::Task<> renameFlow(QPointer<QWidget> context, ui::PromptOptions prompt,
                         std::function<QCoro::Task<>(QString)> write, QString done) {
    if (!context || !write) {
        co_return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context);
    const QPointer<ui::ToastController> toasts = ui::Toast::of(context);
    const QString current = prompt.initialValue;
    const std::optional<QString> entered = co_await ui::showPromptSheet(context, prompt);
    // Three cases end without a write: the sheet was dismissed, the name is unchanged, or the page
    // is gone. With an initial value of "Trip", entering "Trip" writes nothing, while "trip" does,
    // because the comparison is case-sensitive.
    if (!entered || *entered == current || !context) {
        co_return;
    }
    const QString fallback = s.commonErrorTitle();
    auto report = reportWrite(write(*entered), toasts, s, done, fallback);
    co_await std::move(report);
}

// Entry point for plain, non-coroutine callers. Offline, it shows a notice and asks no question;
// online, it starts the flow and returns without waiting for it.
void deletePageEntry(QWidget* context, bool online, bool expense, std::function<QCoro::Task<>()> remove) {
    if (!context) {
        return;
    }
    if (!online) {
        ui::Toast::show(context, l10n::StringsScope::of(context).commonNeedsInternet(), ui::ToastKind::info);
        return;
    }
    core::spawn(deleteEntryFlow(context, expense, std::move(remove)), QStringLiteral("delete entry"));
}

ui::MenuAction exportMenuAction(const QString& label, std::function<void()> exportPdf) {
    return ui::MenuAction{
        .label = label, .icon = QStringLiteral("download"), .onSelected = menuStep(std::move(exportPdf))};
}

// Builds one menu entry per state, in the order given. The callbacks passed to menuStep are
// copied, so those entries do not depend on calls staying alive.
std::vector<ui::MenuAction> entryMenuActions(QWidget* context, const QList<EntryActionState>& states,
                                             const EntryMenuCalls& calls) {
    std::vector<ui::MenuAction> actions;
    if (!context) {
        return actions;
    }
    const l10n::Strings s = l10n::StringsScope::of(context);
    for (const EntryActionState& action : states) {
        // Only edit and remove pass this reason on; open and copyAmount are added without looking
        // at needsInternet.
        const QString reason = action.needsInternet ? s.commonNeedsInternet() : QString();
        switch (action.kind) {
            case EntryActionKind::open:
                actions.push_back(ui::MenuAction{.label = s.desktopOpen(),
                                                 .icon = QStringLiteral("open_in_new"),
                                                 .onSelected = menuStep(calls.open)});
                break;
            case EntryActionKind::edit:
                actions.push_back(ui::MenuAction{.label = s.commonEdit(),
                                                 .icon = QStringLiteral("edit"),
                                                 .disabledReason = reason,
                                                 .onSelected = menuStep(calls.edit)});
                break;
            case EntryActionKind::copyAmount:
                actions.push_back(ui::copyAmountAction(context, calls.copyCents, calls.currency));
                break;
            case EntryActionKind::remove:
                actions.push_back(ui::MenuAction{.label = s.commonDelete(),
                                                 .icon = QStringLiteral("delete"),
                                                 .disabledReason = reason,
                                                 .destructive = true,
                                                 .onSelected = menuStep(calls.remove)});
                break;
        }
    }
    return actions;
}

}  // namespace tobrix::people
