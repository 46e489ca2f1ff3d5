#pragma once

// What the wallet list screen shows, from the list query, the user's currencies, the queued
// creations and the screen's own choices; and archiving with its one undo. No widgets here.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/wallets_records.h"
#include "data/src/query/query_client.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::ui {
class ToastController;
}

namespace tobrix::wallet {

class WalletWrites;

enum class WalletListBody { loading, error, content };

struct WalletListState {
    WalletListBody body = WalletListBody::loading;
    bool empty = false;  // the list answered with no wallet at all
    // The hero: the first total large, the others below; 0 in the home currency without any.
    QList<api::CurrencyAmount> totals;
    bool showSwitch = false;
    bool showingArchived = false;  // the effective flag: asked for and there are archived wallets
    QString archivedLabel;         // "Archived (2)"
    bool showGhosts = false;       // the queued-creation card
    QList<api::WalletSummary> rows;

    bool operator==(const WalletListState&) const = default;
};

// `query` is none before the first answer of the watch.
WalletListState walletListState(const std::optional<data::QueryState<QList<api::WalletSummary>>>& query,
                                const QString& homeCurrency, bool showArchived, int ghostCount,
                                const l10n::Strings& strings);

// Refresh by pull or command: online only, and not while the first load runs without data.
bool canRefreshWallets(const std::optional<data::QueryState<QList<api::WalletSummary>>>& query, bool online);

// One wallet card.
struct WalletCardState {
    QString name;
    QString kindLabel;  // "Archived · Savings" when archived
    QString semanticLabel;
    bool savings = false;
    bool archived = false;
    bool selected = false;
    QList<api::CurrencyAmount> amounts;
    bool showProgress = false;
    double fill = 0;  // 0 to 1
    QString progressText;

    bool operator==(const WalletCardState&) const = default;
};

WalletCardState walletCardState(const api::WalletSummary& row, bool selected, const l10n::Strings& strings,
                                const QString& languageCode);

// "{percent}% of {target}" with the target as plain money (no plus, no direction marks).
QString walletProgressText(const l10n::Strings& strings, qint64 percent, qint64 targetCents,
                           const QString& currency, const QString& languageCode);

// The entries of a card's menu: open, then archive or restore (disabled offline).
struct WalletMenuEntry {
    enum class Kind { open, archive, restore };
    Kind kind = Kind::open;
    QString label;
    QString icon;
    QString hint;
    QString disabledReason;

    bool operator==(const WalletMenuEntry&) const = default;
};
QList<WalletMenuEntry> walletCardMenu(const api::WalletSummary& row, bool online,
                                      const l10n::Strings& strings);

// What archiving needs, captured when it starts so that an undo still works after the list rebuilt.
struct ArchiveContext {
    std::function<QCoro::Task<>(QString walletId, bool archived)> setArchived;
    QPointer<ui::ToastController> toasts;
    std::optional<l10n::Strings> strings;
};

// Archives (true) or restores (false) without asking; the success toast offers one undo when
// `offerUndo`, which applies the opposite without a further undo. A failure shows the error toast.
QCoro::Task<> setWalletArchived(ArchiveContext context, QString walletId, bool archived,
                                bool offerUndo = true);

}  // namespace tobrix::wallet
