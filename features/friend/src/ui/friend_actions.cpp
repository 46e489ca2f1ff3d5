/*
 * Carries out what the user picks on a friend page: settling, adding an expense, renaming,
 * archiving, inviting, exporting, and opening, editing or deleting a single entry. An action reads
 * its inputs from the view and services copied in at construction, then passes the resulting task
 * to core::spawn with a short label. The menu builders return callbacks that hold a copy of the
 * whole object, so an open menu keeps the ids, view and online flag it was built with. The page
 * widget sits in a QPointer, so such a copy sees null once the widget is destroyed.
 */
#include "features/friend/src/ui/friend_actions.h"

#include "core/src/util/async.h"
#include "features/friend/src/state/friend_screen_state.h"
#include "features/people/public/page_actions.h"
#include "features/people/public/people_archive.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::friends {

namespace {

// Keys are upper-cased, so a lookup must use upper case too. Source keys that differ only in case
// collapse into one entry, and insert() keeps the list that comes last.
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

// Gives an empty string without a view. rename() and setArchived() don't require a view, so they
// can run with an empty name.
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
    // The net keeps its sign and zero nets aren't filtered out: balances of EUR 1250 and USD -300
    // become two suggestions, 1250 and -300.
    for (const core::FriendBalance& balance : view_->stats().balances) {
        options.suggestions.append(settle::Suggestion{balance.currency, balance.net});
    }
    // The user comes first and the friend second, the same order openQueuedPayment() uses for its
    // parties.
    const QList<settle::SettleParty> parties{{myId_, s.commonYou()}, {friendId_, name()}};
    core::spawn(settle::showSettleSheet(context_, services_.settle, view_->primaryCurrency(), myId_, parties,
                                        options),
                QStringLiteral("friend settle up"));
}

void FriendScreenActions::addExpense() const {
    if (!view_ || !context_) {
        return;
    }
    // The draft stays unset, and that is what makes showFriendExpenseSheet() treat this as a new
    // expense and not as an edit.
    FriendSheetOptions options;
    options.counterpartRegistered = !view_->detail().friendInfo().isPlaceholder();
    options.global = globalOf(*view_);
    options.scope = view_->amountScope();
    core::spawn(showFriendExpenseSheet(context_, services_.sheet, view_->primaryCurrency(), friendId_, name(),
                                       myId_, options),
                QStringLiteral("friend expense"));
}

void FriendScreenActions::rename() const {
    if (!context_) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    // The callback runs when the name is submitted, by which time this object, often a temporary,
    // may be gone. It therefore holds its own copies of the shared pointer and the id instead of
    // capturing this.
    const std::shared_ptr<people::FriendWrites> writes = services_.settle.friendWrites;
    const QString id = friendId_;
    core::spawn(
        people::renameFlow(
            context_, people::namePrompt(s.friendsRenameFriend(), s.friendsFriendName(), name(), 80),
            [writes, id](QString entered) { return writes->rename(id, entered); }, s.friendsRenamed()),
        QStringLiteral("rename friend"));
}

// The argument is the state wanted, not the present one: friendMenu() passes the opposite of what
// the view says.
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
    // There are three outcomes: nothing ends here, allAtOnce exports without asking, and the
    // remaining case lets the user pick a filter from an action sheet first.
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
    // The page can close while the filter sheet is open, so the callback tests a guarded pointer
    // before it calls the exporter.
    const QPointer<QWidget> context = context_;
    const QString id = friendId_;
    const QString title = name();
    // A plain function that returns the exporter's task, not a coroutine. Its captures need to
    // live only for the call; with a co_await in the body they would have to outlive the
    // suspension as well.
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

std::vector<ui::MenuAction> FriendScreenActions::friendMenu(bool withExport, bool withInvite) const {
    std::vector<ui::MenuAction> actions;
    if (!context_) {
        return actions;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    // Empty while online. Offline, rename and archive carry this text as their disabledReason,
    // while export and invite are added without one.
    const QString reason = online_ ? QString() : s.commonNeedsInternet();
    // The returned actions outlive this object when it is a temporary, as in
    // actions().friendMenu(). Capturing this instead would leave them with a dangling pointer.
    const FriendScreenActions self = *this;
    if (withExport) {
        actions.push_back(people::exportMenuAction(s.friendsExportPdf(), [self] { self.exportStatement(); }));
    }
    if (withInvite) {
        actions.push_back(ui::MenuAction{.label = s.friendsInviteToApp(),
                                         .icon = QStringLiteral("person_add_alt"),
                                         .onSelected = people::menuStep([self] { self.invite(); })});
    }
    // Renaming is offered for placeholder friends only, and not while there is no view to tell.
    if (view_ && view_->detail().friendInfo().isPlaceholder()) {
        actions.push_back(ui::MenuAction{.label = s.friendsRenameFriend(),
                                         .icon = QStringLiteral("drive_file_rename_outline"),
                                         .disabledReason = reason,
                                         .onSelected = people::menuStep([self] { self.rename(); })});
    }
    // Without a view this is false, so the menu offers to archive. The value is captured below, so
    // a tap reverses the state the label was built from even if the page has changed since.
    const bool archived = view_ && view_->detail().friendInfo().archived();
    actions.push_back(
        ui::MenuAction{.label = archived ? s.groupsRestore() : s.groupsArchive(),
                       .icon = archived ? QStringLiteral("unarchive") : QStringLiteral("archive"),
                       .disabledReason = reason,
                       .onSelected = people::menuStep([self, archived] { self.setArchived(!archived); })});
    return actions;
}

std::vector<ui::MenuAction> FriendScreenActions::rowActions(const api::FriendActivity& entry) const {
    const FriendScreenActions self = *this;
    people::EntryMenuCalls calls;
    // The entry is captured by value because the caller's reference need not last as long as the
    // menu.
    calls.open = [self, entry] { self.open(entry); };
    calls.edit = [self, entry] { self.edit(entry); };
    calls.remove = [self, entry] { self.deleteEntry(entry); };
    const api::FriendExpenseActivity* expense = entry.asExpense();
    // For an expense the amount to copy is youOwe(), not the full total; for a payment it is the
    // payment's amount.
    calls.copyCents = expense ? expense->youOwe() : entry.amountCents();
    calls.currency = entry.currency();
    return people::entryMenuActions(context_, rowActionStates(entry, online_), calls);
}

void FriendScreenActions::rowMenu(const api::FriendActivity& entry) const {
    if (!context_) {
        return;
    }
    core::spawn(ui::showActionSheet(context_, rowActions(entry)), QStringLiteral("entry menu"));
}

// An entry that isn't an expense is treated as a settlement. An opener that hasn't been set makes
// the call do nothing.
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
    // Expenses have no edit sheet here, so editing one opens it through open().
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
    // The sheet wants explicit sender and receiver. With fromYou() true, myId_ is the sender and
    // friendId_ the receiver; otherwise ids and names swap together.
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
    const std::shared_ptr<people::FriendWrites> writes = services_.settle.friendWrites;
    // The id and kind are read now, since the delete callback may run after the entry reference
    // has ended. The kind picks the matching call, deleteExpense() or deleteSettlement().
    const QString id = entry.id();
    const bool expense = entry.asExpense() != nullptr;
    people::deletePageEntry(context_, online_, expense, [writes, id, expense] {
        return expense ? writes->deleteExpense(id) : writes->deleteSettlement(id);
    });
}

}  // namespace tobrix::friends
