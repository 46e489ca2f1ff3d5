// The wallet page's intents: what a tap or a submit does. Each reads the page's current view state,
// asks the user where it must, makes the write and tells how it went.

#include <QPointer>

#include "core/src/format/currency.h"
#include "core/src/format/money_format.h"
#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "features/invite/public/invite_sheet.h"
#include "features/people/public/group_view.h"
#include "features/statement/public/statement_export.h"
#include "features/statement/public/statement_service.h"
#include "features/wallet/public/wallet_detail_screen.h"
#include "features/wallet/public/wallet_model.h"
#include "features/wallet/public/wallet_providers.h"
#include "features/wallet/src/state/wallet_detail_state.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::wallet {

namespace {

// The writes, made outside the coroutines: g++ 12 mishandles capturing lambdas made inside one.
using WalletChange = std::function<QCoro::Task<>(WalletWrites&)>;

// This and the helpers below copy their arguments into the closure, so the change stays valid
// while write is suspended, even if the screen has gone. The closure does nothing until write
// calls it with the WalletWrites.
WalletChange renameChange(QString id, QString name) {
    return [id, name](WalletWrites& w) { return w.rename(id, name); };
}

// An empty cents value is passed on as it is, so the write can tell no target from a target of
// zero.
WalletChange targetChange(QString id, std::optional<qint64> cents) {
    return [id, cents](WalletWrites& w) { return w.setTarget(id, cents); };
}

WalletChange scopeChange(QString id, QString scope) {
    return [id, scope](WalletWrites& w) { return w.setViewScope(id, scope); };
}

WalletChange memberArchivedChange(QString id, QString userId, bool archived) {
    return [id, userId, archived](WalletWrites& w) { return w.setMemberArchived(id, userId, archived); };
}

WalletChange revokeChange(QString id, QString inviteId) {
    return [id, inviteId](WalletWrites& w) { return w.revokeInvite(id, inviteId); };
}

WalletChange leaveChange(QString id, QString me) {
    return [id, me](WalletWrites& w) { return w.leave(id, me); };
}

WalletChange addMemberChange(QString id, QString userId, WalletMemberChoice choice) {
    return [id, userId, choice](WalletWrites& w) {
        return w.addMember(id, userId, choice.viewScope, choice.displayName);
    };
}

// Links the invite sheet to addMember through two shared objects: state holds the people and
// members behind the suggestions, and chosen receives the id of the one tapped. Both are shared
// because the callbacks and the waiting coroutine each need them. Without a container there are no
// live updates, and the suggestions come from what state already holds.
invite::InviteSheetCallbacks suggestionCallbacks(platform::ProviderContainer* container, QString walletId,
                                                 std::shared_ptr<WalletMemberSuggestions> state,
                                                 std::shared_ptr<QString> chosen) {
    invite::InviteSheetCallbacks callbacks;
    // Worked out on each call, so after onChange the sheet gets a list built from the latest
    // state.
    callbacks.suggestions = [state] { return state->now(); };
    if (container) {
        callbacks.suggestionChanges = [container, walletId, state](QObject* context,
                                                                   std::function<void()> onChange) {
            // Both subscriptions sit behind shared pointers so that the closure returned below can
            // keep them alive and still be copied.
            auto people = std::make_shared<platform::Subscription>(people::knownPeopleProvider(
                *container, context, [state, onChange](const data::QueryState<QList<api::KnownPerson>>& q) {
                    // A query without data empties the known people, whereas the wallet query
                    // below leaves the last members in place, so a reload does not make present
                    // members look absent.
                    state->known = q.data.value_or(QList<api::KnownPerson>());
                    onChange();
                }));
            auto detail = std::make_shared<platform::Subscription>(
                walletDetailProvider(*container, walletId, context,
                                     [state, onChange](const data::QueryState<api::WalletDetail>& q) {
                                         if (q.data) {
                                             state->members = q.data->members();
                                             onChange();
                                         }
                                     }));
            // The sheet gets one subscription that ends both.
            return platform::Subscription([people, detail] {
                people->reset();
                detail->reset();
            });
        };
    }
    // Only the id is noted here. addMember acts on it after the invite sheet has closed, and an
    // empty string there means that nobody was chosen.
    callbacks.onAddSuggestion = [chosen](const QString& userId) { *chosen = userId; };
    return callbacks;
}

}  // namespace

// Fills the inputs from the container. openTx, goToWallets and exporter are not set here, so the
// methods that use them test them first.
WalletDetailInputs WalletDetailInputs::from(platform::ProviderContainer& container, const QString& walletId) {
    WalletDetailInputs inputs;
    inputs.services = WalletSheetServices::from(container);
    inputs.range = container.read(walletRangeProvider).get();
    inputs.ghosts =
        container.read(offline::ghostRowsProvider, QStringList{QStringLiteral("wallet"), walletId});
    inputs.editors = *container.read(offline::outboxEditorsProvider);
    // The callbacks below keep this plain pointer, so the container must outlive these inputs.
    platform::ProviderContainer* services = &container;
    inputs.openOutbox = [services](QWidget* context) {
        core::spawn(offline::showOutboxSheet(context, offline::OfflineServices::from(*services)),
                    QStringLiteral("outbox sheet"));
    };
    inputs.inviteSheet = [services, walletId](QWidget* context, QString title,
                                              invite::InviteSheetCallbacks callbacks) {
        invite::InviteTarget target;
        target.walletId = walletId;
        return invite::showInviteSheet(context, target, std::move(title), invite::inviteSheetDeps(*services),
                                       std::move(callbacks));
    };
    return inputs;
}

// Opens the sheet for a new entry, with currency and amount scope taken from the current view.
// Nothing happens before the view is loaded. Unlike editTx, it has no online check.
void WalletDetailScreen::addTx(std::optional<QString> direction) {
    if (!view_) {
        return;
    }
    WalletTxSheetOptions options;
    // A savings sheet chooses its own direction.
    options.direction = view_->isSavings() ? std::nullopt : std::move(direction);
    options.scope = view_->amountScope();
    core::spawn(
        showWalletTxSheet(this, inputs_.services, view_->isSavings(), view_->currency(), id_, options),
        QStringLiteral("wallet tx sheet"));
}

// An entry the user may not edit is passed over silently, and that test comes before the online
// one, so the offline message appears only for entries that could be edited.
void WalletDetailScreen::editTx(const api::WalletTx& tx) {
    if (!view_ || !view_->canEdit(tx)) {
        return;
    }
    if (!online()) {
        ui::Toast::show(this, strings_->commonNeedsInternet(), ui::ToastKind::info);
        return;
    }
    WalletTxSheetOptions options;
    options.editing = tx;
    options.scope = view_->amountScope();
    core::spawn(
        showWalletTxSheet(this, inputs_.services, view_->isSavings(), view_->currency(), id_, options),
        QStringLiteral("wallet tx edit"));
}

// A custom range needs two days from the user, so it goes through a sheet, and nothing is chosen
// unless that sheet returns them. Other ranges are set at once without days.
void WalletDetailScreen::chooseRange(WalletRange range) {
    if (range == WalletRange::custom) {
        core::spawn(editCustomRange(), QStringLiteral("wallet custom range"));
        return;
    }
    if (!inputs_.range) {
        return;
    }
    core::spawn(inputs_.range->choose({.range = range}), QStringLiteral("wallet range"));
}

QCoro::Task<> WalletDetailScreen::editCustomRange() {
    if (!inputs_.range) {
        co_return;
    }
    const core::Clock& clock =
        inputs_.services.clock ? *inputs_.services.clock : core::SystemClock::instance();
    const QString today = core::todayISO(clock);
    const WalletRangeChoice current = inputs_.range->choice();
    // A missing day falls back to today. Coming from a range without days, the sheet therefore
    // opens with today as both first and last day.
    const QString from = current.from.value_or(today);
    const QString to = current.to.value_or(today);
    // Copied before the wait, so the lines after it use only locals and do not read the screen's
    // members.
    WalletRangeController* controller = inputs_.range;
    const std::optional<WalletCustomDays> days = co_await showCustomRangeSheet(this, from, to, today);
    if (!days) {
        co_return;
    }
    WalletRangeChoice choice;
    choice.range = WalletRange::custom;
    choice.from = days->from;
    choice.to = days->to;
    co_await controller->choose(choice);
}

// The page grows at once, but drawing is queued, so the tap handler that called this has finished
// before render runs. With this as the context object, Qt drops the queued call if the screen is
// destroyed first. The two toggles below do the same.
void WalletDetailScreen::showMore() {
    page_->loadMore();
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

void WalletDetailScreen::retry() {
    // Both are needed to name the query to refresh. The failure is dropped here because the screen
    // shows it from its own state.
    if (inputs_.services.container && !id_.isEmpty()) {
        core::spawn(
            core::ignoringFailure(refreshWallet(*inputs_.services.container, id_), "the screen shows it"),
            QStringLiteral("retry wallet"));
    }
}

void WalletDetailScreen::openTx(const QString& txId) {
    if (inputs_.openTx) {
        inputs_.openTx(txId);
    }
}

void WalletDetailScreen::openOutbox() {
    if (inputs_.openOutbox) {
        inputs_.openOutbox(this);
    }
}

// The one path for the page's writes: runs the change, shows a toast and returns whether it
// succeeded. An empty done text means a silent success, while a failure still gets its message.
// undoLabel and onUndo reach only the success toast. Exceptions from the change are caught here,
// so callers look at the returned value instead.
QCoro::Task<bool> WalletDetailScreen::write(std::function<QCoro::Task<>(WalletWrites&)> change, QString done,
                                            QString undoLabel, std::function<void()> onUndo) {
    // Taken first: the screen may be gone when the write returns.
    const l10n::Strings strings = *strings_;
    QPointer<ui::ToastController> toasts = ui::Toast::of(this);
    // The coroutine holds its own reference, so the writes object lives until the change has
    // finished, even when the screen's inputs have gone.
    std::shared_ptr<WalletWrites> writes = inputs_.services.writes;
    // With nothing to write through, the result is false and no toast is shown.
    if (!writes) {
        co_return false;
    }
    std::exception_ptr failure;
    try {
        co_await change(*writes);
    } catch (...) {
        failure = std::current_exception();
    }
    // The toast host can vanish during the write. The outcome is still returned, so leave can go
    // on to the wallet list without a toast.
    if (!toasts) {
        co_return !failure;
    }
    ui::ToastMessage message;
    if (failure) {
        message.text = walletWriteFailureText(strings, failure);
        message.kind = ui::ToastKind::error;
        toasts->show(message);
        co_return false;
    }
    if (!done.isEmpty()) {
        message.text = done;
        message.kind = ui::ToastKind::success;
        message.actionLabel = undoLabel;
        message.onAction = onUndo;
        toasts->show(message);
    }
    co_return true;
}

// Asks for a new name and writes it. Cancelling or handing back the same name writes nothing.
QCoro::Task<> WalletDetailScreen::rename() {
    if (!view_) {
        co_return;
    }
    // A copy, because the view can be replaced while the prompt is open, and the answer must be
    // compared with the name the prompt started from.
    const QString current = view_->name();
    QPointer<WalletDetailScreen> self(this);
    ui::PromptOptions prompt;
    prompt.initialValue = current;
    prompt.label = strings_->walletWalletName();
    prompt.title = strings_->walletEditWallet();
    // Same limit as kNameLength in new_wallet_sheet.cpp.
    prompt.maxLength = 60;
    const std::optional<QString> text = co_await ui::showPromptSheet(this, prompt);
    if (!self || !text || *text == current) {
        co_return;
    }
    const QString id = id_;
    const QString name = *text;
    co_await write(renameChange(id, name), strings_->walletRenamed());
}

// Asks for a savings target as text in the wallet's currency. The text shown first is also what
// the answer is compared with, so confirming without an edit writes nothing. Text that cannot be
// read as an amount ends with a message and leaves the target as it was.
QCoro::Task<> WalletDetailScreen::editTarget() {
    if (!view_) {
        co_return;
    }
    const std::optional<qint64> target = view_->detail().wallet().targetAmountCents();
    const QString currency = view_->currency();
    // No target gives an empty prompt. Otherwise the cents are formatted for the app's language.
    const QString initial = target ? core::formatAmountInput(*target, currency, languageCode()) : QString();
    QPointer<WalletDetailScreen> self(this);
    ui::PromptOptions prompt;
    prompt.initialValue = initial;
    prompt.label = strings_->walletTarget() + QStringLiteral(" (") + core::currencySymbol(currency) +
                   QStringLiteral(")");
    prompt.title = strings_->walletEditTarget();
    prompt.kind = ui::PromptKind::decimal;
    const std::optional<QString> text = co_await ui::showPromptSheet(this, prompt);
    if (!self || !text) {
        co_return;
    }
    const WalletTargetChange change = walletTargetChange(*text, initial);
    if (change.kind == WalletTargetChange::Kind::unchanged) {
        co_return;
    }
    if (change.kind == WalletTargetChange::Kind::unreadable) {
        ui::Toast::show(this, strings_->expensesEnterAmount(), ui::ToastKind::info);
        co_return;
    }
    const QString id = id_;
    const std::optional<qint64> cents = change.cents;
    co_await write(targetChange(id, cents), strings_->walletTargetUpdated());
}

// Archives or restores the wallet and can offer to take it back. setArchived(true, true) shows a
// toast whose action calls setArchived(false, false), and that second toast has no action, so undo
// goes one step only. It is a plain function that returns a task; as a coroutine it would have to
// move its capturing lambdas out, like the helpers at the top.
QCoro::Task<> WalletDetailScreen::setArchived(bool archived, bool offerUndo) {
    const QString id = id_;
    QString undoLabel;
    std::function<void()> onUndo;
    if (offerUndo) {
        undoLabel = strings_->assistantUndo();
        // The toast can outlast the screen, so undo holds it weakly and does nothing once it is
        // gone.
        QPointer<WalletDetailScreen> self(this);
        onUndo = [self, archived] {
            if (self) {
                core::spawn(self->setArchived(!archived, false), QStringLiteral("undo wallet archive"));
            }
        };
    }
    WalletChange change = [id, archived](WalletWrites& w) { return w.setArchived(id, archived); };
    return core::ignoringFailure(
        write(std::move(change), archived ? strings_->walletArchivedToast() : strings_->walletRestoredToast(),
              undoLabel, onUndo),
        "the toast tells");
}

// Works like setArchived, but for one entry and only while online. Undo comes back through this
// function, so the online check is made again when the action is tapped.
QCoro::Task<> WalletDetailScreen::setTxArchived(api::WalletTx tx, bool archived, bool offerUndo) {
    if (!online()) {
        ui::Toast::show(this, strings_->commonNeedsInternet(), ui::ToastKind::info);
        // A finished task instead of co_return, which would turn this into a coroutine with
        // capturing lambdas inside.
        return core::ready();
    }
    const QString id = id_;
    const QString txId = tx.id();
    QString undoLabel;
    std::function<void()> onUndo;
    if (offerUndo) {
        undoLabel = strings_->assistantUndo();
        QPointer<WalletDetailScreen> self(this);
        // The entry is copied into the action, as the caller's one may be gone by the time of the
        // tap.
        onUndo = [self, tx, archived] {
            if (self) {
                core::spawn(self->setTxArchived(tx, !archived, false),
                            QStringLiteral("undo wallet tx archive"));
            }
        };
    }
    WalletChange change = [id, txId, archived](WalletWrites& w) {
        return w.setTxArchived(id, txId, archived);
    };
    return core::ignoringFailure(
        write(std::move(change), archived ? strings_->walletTxArchived() : strings_->walletTxRestored(),
              undoLabel, onUndo),
        "the toast tells");
}

// Writes the scope the user tapped. The control may already show the new choice, so each path that
// does not save it draws the page again to put it back.
QCoro::Task<> WalletDetailScreen::setViewScope(QString scope) {
    if (!online()) {
        ui::Toast::show(this, strings_->commonNeedsInternet(), ui::ToastKind::info);
        // The control shows the scope the server has, not the one tapped.
        render();
        co_return;
    }
    QPointer<WalletDetailScreen> self(this);
    const QString id = id_;
    // The empty text means no success toast; a failure is still told by write.
    const bool done = co_await write(scopeChange(id, scope), QString());
    // write returns after a wait, so the screen is tested before it draws.
    if (!done && self) {
        render();
    }
}

void WalletDetailScreen::toggleArchivedTx() {
    showArchivedTx_ = !showArchivedTx_;
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

void WalletDetailScreen::toggleArchivedMembers() {
    showArchivedMembers_ = !showArchivedMembers_;
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

// Offers what the view allows for this member. Before the view is loaded the action is none, and
// if the menu comes out empty no sheet opens. Offline is passed to walletMemberMenu, so an entry
// can carry a reason for being disabled.
QCoro::Task<> WalletDetailScreen::memberMenu(api::WalletMember member) {
    const MemberAction action = view_ ? view_->memberAction(member) : MemberAction::none;
    std::vector<ui::MenuAction> menu;
    for (const WalletDetailMenuEntry& entry : walletMemberMenu(action, online(), *strings_)) {
        ui::MenuAction item{.label = entry.label,
                            .icon = entry.icon,
                            .disabledReason = entry.disabledReason,
                            .destructive = true};
        // Leaving concerns the user, so it takes no member. Any other kind archives the member
        // whose menu this is.
        if (entry.kind == WalletDetailMenuEntry::Kind::leave) {
            item.onSelected = [this] { return leave(); };
        } else {
            item.onSelected = [this, member] { return archiveMember(member); };
        }
        menu.push_back(item);
    }
    if (menu.empty()) {
        return core::ready();
    }
    return ui::showActionSheet(this, menu, member.name());
}

// The invite is copied into each action, so it is still there when the user picks one after this
// function has returned.
QCoro::Task<> WalletDetailScreen::inviteMenu(api::PendingWalletInvite invite) {
    std::vector<ui::MenuAction> menu;
    for (const WalletDetailMenuEntry& entry : walletInviteMenu(online(), *strings_)) {
        menu.push_back({.label = entry.label,
                        .icon = entry.icon,
                        .disabledReason = entry.disabledReason,
                        .destructive = true,
                        .onSelected = [this, invite] { return revokeInvite(invite); }});
    }
    return ui::showActionSheet(this, menu, inviteName(*strings_, invite));
}

// The shared question before archiving a member, revoking an invite or leaving. It returns true
// only if the app was online, the user agreed and the screen still exists. Being offline is told
// before asking, so nobody confirms something that cannot be done. The online state is not read
// again after the dialog.
QCoro::Task<bool> WalletDetailScreen::confirmMemberChange(QString confirmLabel, QString title) {
    if (!online()) {
        ui::Toast::show(this, strings_->commonNeedsInternet(), ui::ToastKind::info);
        co_return false;
    }
    QPointer<WalletDetailScreen> self(this);
    ui::ConfirmOptions options;
    options.title = std::move(title);
    options.confirmLabel = std::move(confirmLabel);
    options.cancelLabel = strings_->commonCancel();
    const bool confirmed = co_await ui::showConfirmDialog(this, options);
    co_return confirmed&& self;
}

// Asks first, then writes. The screen is tested again before id_ is read, because the question is
// a wait during which it can close.
QCoro::Task<> WalletDetailScreen::archiveMember(api::WalletMember member) {
    QPointer<WalletDetailScreen> self(this);
    const bool go = co_await confirmMemberChange(strings_->walletArchiveMember(),
                                                 strings_->walletArchiveMemberConfirm(member.name()));
    if (!go || !self) {
        co_return;
    }
    co_await write(memberArchivedChange(id_, member.userId(), true), strings_->walletMemberArchived());
}

// The counterpart of archiveMember, with the same change and the flag turned. It asks no question,
// so it makes the online check itself, which archiveMember gets from confirmMemberChange.
QCoro::Task<> WalletDetailScreen::restoreMember(api::WalletMember member) {
    if (!online()) {
        ui::Toast::show(this, strings_->commonNeedsInternet(), ui::ToastKind::info);
        co_return;
    }
    co_await write(memberArchivedChange(id_, member.userId(), false), strings_->walletMemberRestored());
}

// The name in the question comes from inviteName, as in the menu title, so the user sees the same
// one in both places.
QCoro::Task<> WalletDetailScreen::revokeInvite(api::PendingWalletInvite invite) {
    QPointer<WalletDetailScreen> self(this);
    const bool go = co_await confirmMemberChange(
        strings_->walletRevokeInvite(), strings_->walletRevokeInviteConfirm(inviteName(*strings_, invite)));
    if (!go || !self) {
        co_return;
    }
    co_await write(revokeChange(id_, invite.id()), strings_->walletInviteRevoked());
}

// Takes the user out of the wallet after a question, then moves to the wallet list. A failed write
// returns false and the user stays on the page.
QCoro::Task<> WalletDetailScreen::leave() {
    QPointer<WalletDetailScreen> self(this);
    // Taken before the write: the screen may be gone when it returns.
    const std::function<void()> goToWallets = embedded_ ? std::function<void()>() : inputs_.goToWallets;
    const bool go =
        co_await confirmMemberChange(strings_->walletLeaveWallet(), strings_->walletLeaveWalletConfirm());
    if (!go || !self) {
        co_return;
    }
    const bool left = co_await write(leaveChange(id_, me_), strings_->walletMemberRemoved());
    if (left && goToWallets) {
        goToWallets();
    }
}

// Adds a known person in three waits: the invite sheet, where a suggestion may be tapped, the
// member sheet, which asks for scope and display name, and the write. Closing either sheet without
// a choice ends it, and after each sheet the screen is tested before its members are used.
QCoro::Task<> WalletDetailScreen::addMember() {
    if (!view_ || !inputs_.inviteSheet) {
        co_return;
    }
    QPointer<WalletDetailScreen> self(this);
    auto state = std::make_shared<WalletMemberSuggestions>();
    // Starts from the members already on the page, so the suggestions know them before the first
    // update arrives.
    state->members = view_->detail().members();
    auto chosen = std::make_shared<QString>();
    co_await inputs_.inviteSheet(this, strings_->walletAddMember(),
                                 suggestionCallbacks(inputs_.services.container, id_, state, chosen));
    if (!self || chosen->isEmpty()) {
        co_return;
    }
    // Looked up after the sheet has closed, from the same state the subscriptions kept up to date.
    const QString name = state->nameOf(*chosen);
    const std::optional<WalletMemberChoice> choice = co_await showWalletMemberSheet(this, name);
    if (!self || !choice) {
        co_return;
    }
    // The toast uses the display name if one was given, otherwise the person's own name.
    co_await write(addMemberChange(id_, *chosen, *choice),
                   strings_->walletMemberAdded(choice->displayName.value_or(name)));
}

// Hands the exporter the wallet and the range now on the page. Without a view or an exporter it
// returns a finished task.
QCoro::Task<> WalletDetailScreen::exportStatement() {
    if (!view_ || !inputs_.exporter) {
        return core::ready();
    }
    statement::WalletStatementRequest request;
    request.walletId = id_;
    request.title = view_->name();
    request.range = toString(view_->choice().range);
    // The days go along only with a custom range. For any other range the request carries just its
    // name, so days left in the choice cannot contradict it.
    if (view_->choice().range == WalletRange::custom) {
        request.from = view_->choice().from;
        request.to = view_->choice().to;
    }
    return inputs_.exporter(this, std::move(request));
}

}  // namespace tobrix::wallet
