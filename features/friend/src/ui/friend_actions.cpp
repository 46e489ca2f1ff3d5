#include "features/friend/src/ui/friend_actions.h"

#include "core/src/util/async.h"
#include "features/friend/src/state/friend_screen_state.h"
#include "features/people/public/people_archive.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::friends {

namespace {

void toastOn(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind) {
    if (toasts) {
        toasts->show(ui::ToastMessage{.text = text, .kind = kind});
    }
}

ui::PromptOptions renamePrompt(const l10n::Strings& s, const QString& current) {
    ui::PromptOptions options;
    options.title = s.friendsRenameFriend();
    options.label = s.friendsFriendName();
    options.initialValue = current;
    options.maxLength = 80;
    return options;
}

ui::ConfirmOptions deleteQuestion(const l10n::Strings& s, bool expense) {
    ui::ConfirmOptions options;
    options.title = s.commonDeleteConfirm();
    options.confirmLabel = expense ? s.expensesDeleteExpense() : s.settleDeletePayment();
    options.destructive = true;
    return options;
}

QCoro::Task<> renameFlow(QPointer<QWidget> context, std::shared_ptr<people::FriendWrites> writes,
                         QString friendId, QString current) {
    if (!context) {
        co_return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context);
    const QPointer<ui::ToastController> toasts = ui::Toast::of(context);
    const std::optional<QString> entered = co_await ui::showPromptSheet(context, renamePrompt(s, current));
    if (!entered || *entered == current || !context) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await writes->rename(friendId, *entered);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        toastOn(toasts, people::writeErrorText(s.translator(), failure, s.commonErrorTitle()),
                ui::ToastKind::error);
    } else {
        toastOn(toasts, s.friendsRenamed(), ui::ToastKind::success);
    }
}

QCoro::Task<> deleteFlow(QPointer<QWidget> context, std::shared_ptr<people::FriendWrites> writes, QString id,
                         bool expense) {
    if (!context) {
        co_return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context);
    const QPointer<ui::ToastController> toasts = ui::Toast::of(context);
    const bool confirmed = co_await ui::showConfirmDialog(context, deleteQuestion(s, expense));
    if (!confirmed || !context) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        if (expense) {
            co_await writes->deleteExpense(id);
        } else {
            co_await writes->deleteSettlement(id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        toastOn(toasts, people::writeErrorText(s.translator(), failure, s.commonDeleteFailed()),
                ui::ToastKind::error);
    } else {
        toastOn(toasts, expense ? s.expensesDeleted() : s.commonDeleted(), ui::ToastKind::success);
    }
}

std::function<QCoro::Task<>()> later(std::function<void()> action) {
    return [action = std::move(action)]() -> QCoro::Task<> {
        action();
        return core::ready();
    };
}

QMap<QString, QList<qint64>> globalOf(const people::FriendView& view) {
    QMap<QString, QList<qint64>> global;
    for (const auto& [currency, amounts] : view.globalAmounts()) {
        global.insert(currency.toUpper(), amounts);
    }
    return global;
}

}  // namespace

FriendScreenActions::FriendScreenActions(QWidget* context, FriendServices services, QString friendId,
                                         QString myId, std::optional<people::FriendView> view, bool online)
    : context_(context),
      services_(std::move(services)),
      friendId_(std::move(friendId)),
      myId_(std::move(myId)),
      view_(std::move(view)),
      online_(online) {}

QString FriendScreenActions::name() const {
    return view_ ? view_->detail().friendInfo().name() : QString();
}

void FriendScreenActions::settleUp() const {
    if (!view_ || !context_) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    settle::SettleSheetOptions options;
    options.lockDirection = true;
    for (const core::FriendBalance& balance : view_->stats().balances) {
        options.suggestions.append(settle::Suggestion{balance.currency, balance.net});
    }
    const QList<settle::SettleParty> parties{{myId_, s.commonYou()}, {friendId_, name()}};
    core::spawn(settle::showSettleSheet(context_, services_.settle, view_->primaryCurrency(), myId_, parties,
                                        options),
                QStringLiteral("friend settle up"));
}

void FriendScreenActions::addExpense() const {
    if (!view_ || !context_) {
        return;
    }
    FriendSheetOptions options;
    options.counterpartRegistered = !view_->detail().friendInfo().isPlaceholder();
    options.global = globalOf(*view_);
    options.scope = view_->amountScope();
    core::spawn(showFriendExpenseSheet(context_, services_.sheet, view_->primaryCurrency(), friendId_, name(),
                                       myId_, options),
                QStringLiteral("friend expense"));
}

void FriendScreenActions::rename() const {
    core::spawn(renameFlow(context_, services_.settle.friendWrites, friendId_, name()),
                QStringLiteral("rename friend"));
}

void FriendScreenActions::setArchived(bool archived) const {
    if (!context_ || !services_.container) {
        return;
    }
    core::spawn(people::setFriendArchived(context_, *services_.container, archived, friendId_, name()),
                QStringLiteral("archive friend"));
}

void FriendScreenActions::invite() const {
    if (!context_ || !services_.invite) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    core::spawn(services_.invite(context_, friendId_, s.friendsInviteToApp()),
                QStringLiteral("invite friend"));
}

void FriendScreenActions::exportStatement() const {
    if (!context_ || !services_.exporter) {
        return;
    }
    const ExportChoice choice = exportChoice(view_);
    if (choice == ExportChoice::nothing) {
        return;
    }
    if (choice == ExportChoice::allAtOnce) {
        core::spawn(services_.exporter(context_, friendId_, name(), people::StatementFilter::all),
                    QStringLiteral("friend statement"));
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    const FriendExporter exporter = services_.exporter;
    const QPointer<QWidget> context = context_;
    const QString id = friendId_;
    const QString title = name();
    auto run = [exporter, context, id, title](people::StatementFilter filter) -> QCoro::Task<> {
        if (!context) {
            return core::ready();
        }
        return exporter(context, id, title, filter);
    };
    std::vector<ui::MenuAction> choices{
        ui::MenuAction{.label = s.exportFilterSince(),
                       .icon = QStringLiteral("schedule"),
                       .onSelected = [run] { return run(people::StatementFilter::since); }},
        ui::MenuAction{.label = s.exportFilterAll(), .icon = QStringLiteral("history"), .onSelected = [run] {
                           return run(people::StatementFilter::all);
                       }}};
    core::spawn(ui::showActionSheet(context_, std::move(choices), s.friendsExportPdf()),
                QStringLiteral("statement filter"));
}

std::vector<ui::MenuAction> FriendScreenActions::friendMenu() const {
    std::vector<ui::MenuAction> actions;
    if (!context_) {
        return actions;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    const QString reason = online_ ? QString() : s.commonNeedsInternet();
    const FriendScreenActions self = *this;
    if (view_ && view_->detail().friendInfo().isPlaceholder()) {
        actions.push_back(ui::MenuAction{.label = s.friendsRenameFriend(),
                                         .icon = QStringLiteral("drive_file_rename_outline"),
                                         .disabledReason = reason,
                                         .onSelected = later([self] { self.rename(); })});
    }
    const bool archived = view_ && view_->detail().friendInfo().archived();
    actions.push_back(
        ui::MenuAction{.label = archived ? s.groupsRestore() : s.groupsArchive(),
                       .icon = archived ? QStringLiteral("unarchive") : QStringLiteral("archive"),
                       .disabledReason = reason,
                       .onSelected = later([self, archived] { self.setArchived(!archived); })});
    return actions;
}

std::vector<ui::MenuAction> FriendScreenActions::rowActions(const api::FriendActivity& entry) const {
    std::vector<ui::MenuAction> actions;
    if (!context_) {
        return actions;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    const FriendScreenActions self = *this;
    for (const RowActionState& action : rowActionStates(entry, online_)) {
        const QString reason = action.needsInternet ? s.commonNeedsInternet() : QString();
        switch (action.kind) {
            case RowActionKind::open:
                actions.push_back(ui::MenuAction{.label = s.desktopOpen(),
                                                 .icon = QStringLiteral("open_in_new"),
                                                 .onSelected = later([self, entry] { self.open(entry); })});
                break;
            case RowActionKind::edit:
                actions.push_back(ui::MenuAction{.label = s.commonEdit(),
                                                 .icon = QStringLiteral("edit"),
                                                 .disabledReason = reason,
                                                 .onSelected = later([self, entry] { self.edit(entry); })});
                break;
            case RowActionKind::copyAmount: {
                const api::FriendExpenseActivity* expense = entry.asExpense();
                actions.push_back(ui::copyAmountAction(
                    context_, expense ? expense->youOwe() : entry.amountCents(), entry.currency()));
                break;
            }
            case RowActionKind::remove:
                actions.push_back(
                    ui::MenuAction{.label = s.commonDelete(),
                                   .icon = QStringLiteral("delete"),
                                   .disabledReason = reason,
                                   .destructive = true,
                                   .onSelected = later([self, entry] { self.deleteEntry(entry); })});
                break;
        }
    }
    return actions;
}

void FriendScreenActions::rowMenu(const api::FriendActivity& entry) const {
    if (!context_) {
        return;
    }
    core::spawn(ui::showActionSheet(context_, rowActions(entry)), QStringLiteral("entry menu"));
}

void FriendScreenActions::open(const api::FriendActivity& entry) const {
    if (entry.asExpense()) {
        if (services_.openExpense) {
            services_.openExpense(entry.id());
        }
    } else if (services_.openSettlement) {
        services_.openSettlement(entry.id());
    }
}

void FriendScreenActions::edit(const api::FriendActivity& entry) const {
    const api::FriendSettlementActivity* payment = entry.asSettlement();
    if (!payment) {
        open(entry);
        return;
    }
    if (!context_) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    settle::EditableSettlement editable;
    editable.id = payment->id();
    editable.amountCents = payment->amountCents();
    editable.currency = payment->currency();
    editable.occurredAt = payment->occurredAt();
    editable.note = payment->note();
    if (payment->fromYou()) {
        editable.fromUserId = myId_;
        editable.fromName = s.commonYou();
        editable.toUserId = friendId_;
        editable.toName = name();
    } else {
        editable.fromUserId = friendId_;
        editable.fromName = name();
        editable.toUserId = myId_;
        editable.toName = s.commonYou();
    }
    core::spawn(settle::showSettlementEditSheet(context_, services_.settle, editable),
                QStringLiteral("edit payment"));
}

void FriendScreenActions::deleteEntry(const api::FriendActivity& entry) const {
    if (!context_) {
        return;
    }
    if (!online_) {
        ui::Toast::show(context_, l10n::StringsScope::of(context_).commonNeedsInternet(),
                        ui::ToastKind::info);
        return;
    }
    core::spawn(deleteFlow(context_, services_.settle.friendWrites, entry.id(), entry.asExpense() != nullptr),
                QStringLiteral("delete entry"));
}

}  // namespace tobrix::friends
