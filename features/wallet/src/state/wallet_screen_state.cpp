/*
 * Derives what the wallet list displays as plain values, and runs the archive and restore action.
 * The state functions compute their results from their arguments alone and can be called again
 * after each change. WalletTabView does the sorting into active and archived wallets and the sums,
 * while the code here decides which of them appear and with what text. Archiving is a coroutine
 * that reports by toast; its success toast can start the same coroutine again in the opposite
 * direction.
 */
#include "features/wallet/src/state/wallet_screen_state.h"

#include <algorithm>

#include "core/src/util/async.h"
#include "features/people/public/people_writes.h"
#include "features/wallet/public/wallet_list.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/money.h"

namespace tobrix::wallet {

namespace {

// The card's text is a translated sentence with the amount set inside it, and these invisible
// characters would otherwise be carried along into that sentence.
QString withoutBidiControls(QString text) {
    static const QList<QChar> controls{QChar(0x200E), QChar(0x200F), QChar(0x061C), QChar(0x2066),
                                       QChar(0x2067), QChar(0x2068), QChar(0x2069)};
    for (const QChar control : controls) {
        text.remove(control);
    }
    return text;
}

// The pointer is null once the controller has been destroyed, which can happen while a request is
// still running; the message is then dropped. An empty text shows nothing either.
void showListToast(const QPointer<ui::ToastController>& toasts, ui::ToastMessage message) {
    if (toasts && !message.text.isEmpty()) {
        toasts->show(std::move(message));
    }
}

}  // namespace

WalletListState walletListState(const std::optional<data::QueryState<QList<api::WalletSummary>>>& query,
                                const QString& homeCurrency, bool showArchived, int ghostCount,
                                const l10n::Strings& strings) {
    WalletListState state;
    if (!query || !query->hasData) {
        // Data decides before status: the error body appears only when there is nothing to show,
        // so a failed refresh keeps the earlier list on screen. No query yet counts as loading.
        state.body = query && query->status == data::QueryStatus::error ? WalletListBody::error
                                                                        : WalletListBody::loading;
        return state;
    }
    state.body = WalletListBody::content;
    const WalletTabView view(*query->data, homeCurrency);
    if (view.wallets().isEmpty()) {
        state.empty = true;
        // Queued creations can be shown even when the list is empty, so a first wallet made
        // offline is visible. The other fields keep their defaults.
        state.showGhosts = ghostCount > 0;
        return state;
    }
    state.totals = view.totals();
    if (state.totals.isEmpty()) {
        state.totals.append(api::CurrencyAmount({.currency = homeCurrency, .cents = 0}));
    }
    state.showSwitch = view.hasArchived();
    // The wish to see archived wallets is ignored when there are none, so restoring the last one
    // leads back to the active list without the caller resetting its flag.
    state.showingArchived = showArchived && view.hasArchived();
    state.archivedLabel = strings.commonArchived() + QStringLiteral(" (") +
                          QString::number(view.archived().size()) + QLatin1Char(')');
    // Queued creations belong beside the active wallets and are hidden in the archived view.
    state.showGhosts = ghostCount > 0 && !state.showingArchived;
    state.rows = state.showingArchived ? view.archived() : view.active();
    return state;
}

bool canRefreshWallets(const std::optional<data::QueryState<QList<api::WalletSummary>>>& query, bool online) {
    if (!online || !query) {
        return false;
    }
    // Without data a refresh is allowed only after an error, where it serves as the retry.
    return query->hasData || query->status == data::QueryStatus::error;
}

QString walletProgressText(const l10n::Strings& strings, qint64 percent, qint64 targetCents,
                           const QString& currency, const QString& languageCode) {
    // The amount is formatted in the user's language first and stripped afterwards, as the
    // direction characters come from the formatted text.
    const ui::MoneyText target = ui::buildMoneyText(targetCents, currency, languageCode, false);
    return strings.walletTargetProgress(percent, withoutBidiControls(target.logical()));
}

WalletCardState walletCardState(const api::WalletSummary& row, bool selected, const l10n::Strings& strings,
                                const QString& languageCode) {
    WalletCardState card;
    card.name = row.name();
    card.savings = row.kind() == QLatin1String("savings_group");
    card.archived = row.archived();
    card.selected = selected;
    const QString kind = card.savings ? strings.walletKindSavings() : strings.walletKindPersonal();
    card.kindLabel = card.archived ? strings.walletArchivedLabel() + QStringLiteral(" · ") + kind : kind;
    card.semanticLabel = row.name() + QStringLiteral(", ") + card.kindLabel;
    card.amounts = WalletTabView::balancesOf(row);
    const std::optional<qint64> percent = WalletTabView::percentOf(row);
    // percentOf can give none, and the text needs the target as well, so both must be there before
    // any progress is shown.
    if (percent && row.targetAmountCents()) {
        card.showProgress = true;
        // Only the bar is limited. A wallet at 130 percent gets a fill of 1.0 while its text still
        // says 130; a negative percentage gives an empty bar.
        card.fill = static_cast<double>(std::clamp<qint64>(*percent, 0, 100)) / 100.0;
        card.progressText =
            walletProgressText(strings, *percent, *row.targetAmountCents(), row.currency(), languageCode);
    }
    return card;
}

QList<WalletMenuEntry> walletCardMenu(const api::WalletSummary& row, bool online,
                                      const l10n::Strings& strings) {
    QList<WalletMenuEntry> entries;
    entries.append({WalletMenuEntry::Kind::open, strings.desktopOpen(), QStringLiteral("open_in_new"),
                    QString(), QString()});
    // An empty reason stands for an enabled entry. Opening carries none in either case, since it
    // works offline too.
    const QString offline = online ? QString() : strings.commonNeedsInternet();
    if (row.archived()) {
        entries.append({WalletMenuEntry::Kind::restore, strings.groupsRestore(), QStringLiteral("unarchive"),
                        QString(), offline});
    } else {
        entries.append({WalletMenuEntry::Kind::archive, strings.groupsArchive(), QStringLiteral("archive"),
                        strings.walletArchiveHint(), offline});
    }
    return entries;
}

namespace {

// The toasts are made outside the coroutine: g++ 12 mishandles braced initialisers and capturing
// lambdas made inside one.
ui::ToastMessage archiveFailedToast(const l10n::Strings& strings, std::exception_ptr failure) {
    return ui::ToastMessage{
        .text = people::writeErrorText(strings.translator(), failure, strings.commonErrorTitle()),
        .kind = ui::ToastKind::error};
}

ui::ToastMessage archivedToast(const ArchiveContext& context, const QString& walletId, bool archived,
                               bool offerUndo) {
    const l10n::Strings& strings = *context.strings;
    ui::ToastMessage message{.text = archived ? strings.walletArchivedToast() : strings.walletRestoredToast(),
                             .kind = ui::ToastKind::success};
    if (offerUndo) {
        // The callback owns copies of the context and the id, because it may run long after the
        // coroutine that made the toast has ended. After archiving, archived is true, so the undo
        // calls setWalletArchived with false; the last argument, also false, stops a chain of
        // undos.
        message.actionLabel = strings.assistantUndo();
        message.onAction = [context, walletId, archived] {
            core::spawn(setWalletArchived(context, walletId, !archived, false),
                        QStringLiteral("undo archive"));
        };
    }
    return message;
}

}  // namespace

QCoro::Task<> setWalletArchived(ArchiveContext context, QString walletId, bool archived, bool offerUndo) {
    // Without the action or the texts there is nothing to run or report, so the call ends
    // silently.
    if (!context.setArchived || !context.strings) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await context.setArchived(walletId, archived);
    } catch (...) {
        // Any exception is held until the handler has been left, and the error text is then made
        // from it. Nothing is thrown on to the caller, which matters for the undo, as that runs
        // detached.
        failure = std::current_exception();
    }
    if (failure) {
        showListToast(context.toasts, archiveFailedToast(*context.strings, failure));
        co_return;
    }
    showListToast(context.toasts, archivedToast(context, walletId, archived, offerUndo));
}

}  // namespace tobrix::wallet
