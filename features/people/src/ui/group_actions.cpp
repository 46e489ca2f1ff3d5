/*
 * Turns taps and menu choices on a group's page into dialogs, sheets and writes. A
 * GroupScreenActions object is a snapshot of the group, the user and the connection at one moment;
 * its methods check the services they need before acting. Flows that wait for the user are handed
 * to core::spawn with their own copies of ids and services, because the object itself may be a
 * temporary that is gone by then. Menu entries hold a copy of the whole object and call the same
 * methods that direct taps call, so both routes pass the same checks.
 */
#include "features/people/src/ui/group_actions.h"

#include "core/src/util/async.h"
#include "features/people/public/page_actions.h"
#include "features/people/public/people_archive.h"
#include "features/people/public/people_writes.h"
#include "features/people/src/state/group_state.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/provider.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::people {

namespace {

ui::ConfirmOptions removeQuestion(const l10n::Strings& s, const QString& name) {
    ui::ConfirmOptions options;
    options.title = s.groupsRemoveMemberConfirm(name);
    options.confirmLabel = s.groupsRemoveMember();
    options.destructive = true;
    return options;
}

// Asks first, then starts the removal and hands it to reportWrite. The parameters are taken by
// value because the coroutine goes on after removeMember has returned; references to the caller's
// strings would dangle at the first suspension.
QCoro::Task<> removeMemberFlow(QPointer<QWidget> context, std::shared_ptr<GroupWrites> writes,
                               QString groupId, QString ref, QString name) {
    if (!context || !writes) {
        co_return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context);
    // Looked up before the dialog opens, while the context is known to be alive. The QPointer
    // turns null by itself if the controller is destroyed during the wait.
    const QPointer<ui::ToastController> toasts = ui::Toast::of(context);
    const bool confirmed = co_await ui::showConfirmDialog(context, removeQuestion(s, name));
    // The page can be closed while the dialog is open, so the context is tested again after the
    // wait. A page that is gone counts like a refusal: nothing is written.
    if (!confirmed || !context) {
        co_return;
    }
    // Named values only: g++ 12 mishandles temporaries made inside a co_await expression.
    const QString done = s.groupsMemberRemoved();
    const QString fallback = s.commonErrorTitle();
    auto report = reportWrite(writes->removeMember(groupId, ref), toasts, s, done, fallback);
    co_await std::move(report);
}

// Made outside any coroutine: g++ 12 mishandles lambdas with captures made inside one.
invite::InviteSheetCallbacks groupInviteCallbacks(QWidget* context, platform::ProviderContainer* container,
                                                  std::shared_ptr<GroupWrites> writes, QString groupId,
                                                  QList<api::GroupMember> fallbackMembers) {
    // Strings and toasts are fetched now and copied into the callbacks below, so that none of
    // those has to use the raw context pointer later, when the page may be gone.
    const l10n::Strings s = l10n::StringsScope::of(context);
    const QPointer<ui::ToastController> toasts = ui::Toast::of(context);
    // The known people and the members, kept up to date while the sheet is open.
    struct Watch {
        QList<api::KnownPerson> known;
        QList<api::GroupMember> members;
        std::function<void()> changed;
        platform::Subscription knownWatch;
        platform::Subscription groupWatch;
    };
    // Shared by the suggestion callbacks and the provider callbacks: what a provider stores here
    // is what `suggestions` reads next. It has to be on the heap because this function returns
    // while the callbacks live on.
    auto watch = std::make_shared<Watch>();
    // Gives `suggestions` a member list to work with until the group watch first delivers data.
    watch->members = std::move(fallbackMembers);
    invite::InviteSheetCallbacks callbacks;
    callbacks.suggestions = [watch] { return inviteSuggestions(watch->known, watch->members); };
    callbacks.suggestionChanges = [watch, container, groupId](QObject* sheet,
                                                              std::function<void()> onChange) {
        // Stored before the watches start, so a provider that reports its state at once already
        // finds the callback that tells the sheet.
        watch->changed = std::move(onChange);
        if (container) {
            watch->knownWatch = knownPeopleProvider(
                *container, sheet, [watch](const data::QueryState<QList<api::KnownPerson>>& state) {
                    // A state without data empties the known list. The group watch below differs:
                    // it keeps the members it already had, so the fallback list survives until
                    // real data arrives.
                    watch->known = state.data.value_or(QList<api::KnownPerson>());
                    if (watch->changed) {
                        watch->changed();
                    }
                });
            watch->groupWatch = groupDetailProvider(*container, groupId, sheet,
                                                    [watch](const data::QueryState<api::GroupDetail>& state) {
                                                        if (state.data) {
                                                            watch->members = state.data->members();
                                                        }
                                                        if (watch->changed) {
                                                            watch->changed();
                                                        }
                                                    });
        }
        // The sheet holds the handle; the watches end with the sheet.
        return platform::Subscription(QObject::connect(sheet, &QObject::destroyed, [watch] {
            // Emptied by hand because the provider callbacks hold copies of `watch` themselves:
            // waiting for the last copy to go would tie the end of the subscriptions to the
            // callbacks they serve. Clearing `changed` also stops late calls into a destroyed
            // sheet.
            watch->changed = nullptr;
            watch->knownWatch = {};
            watch->groupWatch = {};
        }));
    };
    callbacks.onAddSuggestion = [writes, groupId, toasts, s](const QString& userId) {
        if (!writes) {
            return;
        }
        core::spawn(reportWrite(writes->addKnown(groupId, userId), toasts, s, s.inviteMemberAdded(),
                                s.errorsGeneric()),
                    QStringLiteral("add known person"));
    };
    callbacks.onAddByName = [writes, groupId, toasts, s](QString name,
                                                         std::optional<QString> email) -> QCoro::Task<> {
        if (!writes) {
            return core::ready();
        }
        // A failure goes back to the invite sheet, which reports it.
        auto added = [](std::shared_ptr<GroupWrites> w, QString id, QString n, std::optional<QString> e,
                        QPointer<ui::ToastController> t, QString done) -> QCoro::Task<> {
            co_await w->addByName(id, n, e);
            // An exception from addByName leaves the coroutine before this line, so the success
            // toast can't follow a failed write.
            pageToast(t, done, ui::ToastKind::success);
        };
        return added(writes, groupId, std::move(name), std::move(email), toasts, s.inviteMemberAdded());
    };
    return callbacks;
}

}  // namespace

// The context is kept in a QPointer, so an object held by an open menu sees null once the page is
// destroyed, not a stale pointer. `view` may be empty, and `online` is the connection at the
// moment of construction, not a live value.
GroupScreenActions::GroupScreenActions(QWidget* context, GroupServices services, QString groupId,
                                       QString myId, std::optional<GroupView> view, bool online)
    : context_(context),
      services_(std::move(services)),
      groupId_(std::move(groupId)),
      myId_(std::move(myId)),
      view_(std::move(view)),
      online_(online) {}

QString GroupScreenActions::name() const {
    return view_ ? view_->detail().group().name() : QString();
}

void GroupScreenActions::addExpense() const {
    // The view is tested too, because the callback is given the loaded group itself and not only
    // its id.
    if (!view_ || !context_ || !services_.addExpense) {
        return;
    }
    services_.addExpense(context_, *view_);
}

void GroupScreenActions::settleUp() const {
    if (!context_) {
        return;
    }
    core::spawn(settle::showGroupSettle(context_, services_.settle, groupId_),
                QStringLiteral("group settle"));
}

void GroupScreenActions::invitePeople() const {
    if (!context_ || !services_.invite) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    invite::InviteTarget target;
    // A group id makes this an invitation into the group, with suggestions and adding by name
    // through the callbacks. inviteMember sets `placeholderUserId` instead and passes no
    // callbacks.
    target.groupId = groupId_;
    invite::InviteSheetCallbacks callbacks =
        groupInviteCallbacks(context_, services_.container, services_.writes, groupId_,
                             view_ ? view_->members() : QList<api::GroupMember>());
    core::spawn(services_.invite(context_, target, s.groupsInvite(), std::move(callbacks)),
                QStringLiteral("invite people"));
}

void GroupScreenActions::inviteMember(const api::GroupMember& member) const {
    // Without a user id there is no placeholder to point the invitation at, so the call does
    // nothing. The test also guards the dereference below.
    if (!context_ || !services_.invite || !member.userId()) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    invite::InviteTarget target;
    target.placeholderUserId = *member.userId();
    core::spawn(services_.invite(context_, target, s.friendsInviteToApp(), {}),
                QStringLiteral("invite member"));
}

// Turns the actions allowed for this member into menu entries, in the order the free function
// returns them.
std::vector<ui::MenuAction> GroupScreenActions::memberActions(const api::GroupMember& member) const {
    std::vector<ui::MenuAction> actions;
    if (!context_) {
        return actions;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    // A full copy for the menu callbacks. GroupContent calls these methods on the temporary that
    // its actions() returns, so a captured `this` would dangle by the time an entry is chosen.
    const GroupScreenActions self = *this;
    // The `people::` prefix is needed: inside the class the plain name finds this method, which
    // hides the free function.
    for (const MemberActionState& state : people::memberActions(member, online_)) {
        // Stays empty unless the action needs a connection that is missing. Edit and remove pass
        // it on; the invite entry has no disabled reason.
        const QString reason = state.needsInternet ? s.commonNeedsInternet() : QString();
        switch (state.kind) {
            case MemberAction::edit:
                actions.push_back(
                    ui::MenuAction{.label = s.groupsEditMember(),
                                   .icon = QStringLiteral("drive_file_rename_outline"),
                                   .disabledReason = reason,
                                   .onSelected = menuStep([self, member] { self.renameMember(member); })});
                break;
            case MemberAction::invite:
                actions.push_back(
                    ui::MenuAction{.label = s.friendsInviteToApp(),
                                   .icon = QStringLiteral("person_add_alt"),
                                   .onSelected = menuStep([self, member] { self.inviteMember(member); })});
                break;
            case MemberAction::remove:
                actions.push_back(
                    ui::MenuAction{.label = s.groupsRemoveMember(),
                                   .icon = QStringLiteral("remove"),
                                   .disabledReason = reason,
                                   .destructive = true,
                                   .onSelected = menuStep([self, member] { self.removeMember(member); })});
                break;
        }
    }
    return actions;
}

void GroupScreenActions::memberMenu(const api::GroupMember& member) const {
    if (!context_) {
        return;
    }
    core::spawn(ui::showActionSheet(context_, memberActions(member), member.name()),
                QStringLiteral("member menu"));
}

void GroupScreenActions::removeMember(const api::GroupMember& member) const {
    if (!context_) {
        return;
    }
    // The menu entry already carries a reason when offline, but the row's own remove action in
    // membersCard calls this method directly, so the connection is checked here as well.
    if (!online_) {
        ui::Toast::show(context_, l10n::StringsScope::of(context_).commonNeedsInternet(),
                        ui::ToastKind::info);
        return;
    }
    core::spawn(removeMemberFlow(context_, services_.writes, groupId_, member.ref(), member.name()),
                QStringLiteral("remove member"));
}

void GroupScreenActions::renameMember(const api::GroupMember& member) const {
    if (!context_ || !services_.writes) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    const std::shared_ptr<GroupWrites> writes = services_.writes;
    const QString id = groupId_;
    const QString ref = member.ref();
    // The write runs later, with the text the user entered. The lambda therefore owns the service,
    // the group id and the member's ref, and needs neither this object nor the member.
    core::spawn(renameFlow(
                    context_, namePrompt(s.groupsEditMember(), s.commonName(), member.name(), 80),
                    [writes, id, ref](QString entered) { return writes->renameMember(id, ref, entered); },
                    s.groupsMemberSaved()),
                QStringLiteral("rename member"));
}

// Wires the entry's menu to open, edit and deleteEntry. Each call owns a copy of this object and
// of the entry, so the menu acts on the entry it was opened for even if the list changes
// meanwhile.
std::vector<ui::MenuAction> GroupScreenActions::rowActions(const api::GroupActivity& entry) const {
    const GroupScreenActions self = *this;
    EntryMenuCalls calls;
    calls.open = [self, entry] { self.open(entry); };
    calls.edit = [self, entry] { self.edit(entry); };
    calls.remove = [self, entry] { self.deleteEntry(entry); };
    calls.copyCents = entry.amountCents();
    calls.currency = entry.currency();
    return entryMenuActions(context_, groupEntryActions(entry, online_), calls);
}

void GroupScreenActions::rowMenu(const api::GroupActivity& entry) const {
    if (!context_) {
        return;
    }
    core::spawn(ui::showActionSheet(context_, rowActions(entry)), QStringLiteral("group entry menu"));
}

// Payments and expenses go to different callbacks. A callback that isn't set makes the tap do
// nothing.
void GroupScreenActions::open(const api::GroupActivity& entry) const {
    if (isPayment(entry)) {
        if (services_.openSettlement) {
            services_.openSettlement(entry.id());
        }
    } else if (services_.openExpense) {
        services_.openExpense(entry.id());
    }
}

// An expense is edited elsewhere and only its id is passed on. A payment is edited in a sheet
// here, which starts from a copy of the entry's values.
void GroupScreenActions::edit(const api::GroupActivity& entry) const {
    if (!isPayment(entry)) {
        if (services_.editExpense) {
            services_.editExpense(entry.id());
        }
        return;
    }
    if (!GroupView::canEditSettlement(entry) || !context_) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    settle::EditableSettlement editable;
    editable.id = entry.id();
    editable.amountCents = entry.amountCents();
    editable.currency = entry.currency();
    editable.occurredAt = entry.occurredAt();
    editable.note = entry.note();
    // `paidById` and `toUserId` are dereferenced without a test of their own, so this relies on
    // canEditSettlement letting through only entries that have both.
    editable.fromUserId = *entry.paidById();
    // The user's own side is shown as "you": with `myId_` "u1" and a payment from "u1" to "u2",
    // the sender gets commonYou and the receiver the name from the entry. A receiver without a
    // name becomes an empty string.
    editable.fromName = editable.fromUserId == myId_ ? s.commonYou() : entry.payerName();
    editable.toUserId = *entry.toUserId();
    editable.toName = editable.toUserId == myId_ ? s.commonYou() : entry.toName().value_or(QString());
    core::spawn(settle::showSettlementEditSheet(context_, services_.settle, editable),
                QStringLiteral("edit group payment"));
}

void GroupScreenActions::deleteEntry(const api::GroupActivity& entry) const {
    const bool expense = !isPayment(entry);
    std::function<QCoro::Task<>()> remove;
    if (services_.writes) {
        // Nothing is deleted yet: the function starts the matching delete only when
        // deletePageEntry calls it. Without a write service `remove` stays empty and is passed on
        // like that.
        remove = [writes = services_.writes, id = entry.id(), expense] {
            return expense ? writes->deleteExpense(id) : writes->deleteSettlement(id);
        };
    }
    deletePageEntry(context_, online_, expense, std::move(remove));
}

std::vector<ui::MenuAction> GroupScreenActions::groupMenu(bool withExport) const {
    std::vector<ui::MenuAction> actions;
    if (!context_) {
        return actions;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    const QString reason = online_ ? QString() : s.commonNeedsInternet();
    const GroupScreenActions self = *this;
    if (withExport) {
        actions.push_back(exportMenuAction(s.groupsExportPdf(), [self] { self.exportStatement(); }));
    }
    actions.push_back(ui::MenuAction{.label = s.groupsEditGroup(),
                                     .icon = QStringLiteral("drive_file_rename_outline"),
                                     .disabledReason = reason,
                                     .onSelected = menuStep([self] { self.rename(); })});
    // Without a view the group counts as not archived. The flag picks the label, icon and hint,
    // and is also captured, so the entry does what its label said: if it is true, the menu offers
    // restoring and calls setArchived(false).
    const bool archived = view_ && view_->detail().group().archived();
    actions.push_back(
        ui::MenuAction{.label = archived ? s.groupsRestore() : s.groupsArchive(),
                       .icon = archived ? QStringLiteral("unarchive") : QStringLiteral("archive"),
                       .hint = archived ? QString() : s.groupsArchiveHint(),
                       .disabledReason = reason,
                       .onSelected = menuStep([self, archived] { self.setArchived(!archived); })});
    return actions;
}

void GroupScreenActions::setArchived(bool archived) const {
    // Archiving goes through the provider container, not through `services_.writes`, so it is the
    // container that must be present.
    if (!context_ || !services_.container) {
        return;
    }
    core::spawn(setGroupArchived(context_, *services_.container, archived, groupId_),
                QStringLiteral("archive group"));
}

void GroupScreenActions::rename() const {
    if (!context_ || !services_.writes) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context_);
    const std::shared_ptr<GroupWrites> writes = services_.writes;
    const QString id = groupId_;
    // The prompt starts with the current name, or with an empty one while no view is loaded. As in
    // renameMember, the write lambda holds its own service and id.
    core::spawn(renameFlow(
                    context_, namePrompt(s.groupsEditGroup(), s.groupsGroupName(), name(), 60),
                    [writes, id](QString entered) { return writes->rename(id, entered); }, s.groupsRenamed()),
                QStringLiteral("rename group"));
}

void GroupScreenActions::exportStatement() const {
    // The view is required because the exporter is given the group's name, and name() is empty
    // without it.
    if (!context_ || !view_ || !services_.exporter) {
        return;
    }
    core::spawn(services_.exporter(context_, groupId_, name()), QStringLiteral("group statement"));
}

}  // namespace tobrix::people
