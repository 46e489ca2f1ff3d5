#pragma once

// The read-only view of one wallet's detail for the signed-in user over a date range, and the
// small rules on wallet transactions that the wallet screens and statements share.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "api/src/dto/friends_records.h"
#include "api/src/dto/wallets_records.h"
#include "core/src/rules/quick_amounts.h"
#include "features/wallet/public/wallet_range.h"

namespace tobrix::l10n {
class Translator;
}

namespace tobrix::wallet {

// Income and expense of one currency, both as positive sums of amounts.
struct CurrencyFlow {
    QString currency;
    qint64 income = 0;
    qint64 expense = 0;

    friend bool operator==(const CurrencyFlow&, const CurrencyFlow&) = default;
};

// What a member row offers.
enum class MemberAction { none, leave, ownerCantLeave, archive };

QString toString(MemberAction action);

// Exactly "income"; every other direction counts as expense.
bool isIncome(const api::WalletTx& tx);
// The amount for income, its negation otherwise.
qint64 signedCents(const api::WalletTx& tx);
// The ISO text as local time: with "Z" or an offset it is an instant, without a zone a local
// wall-clock time (a day alone is its local midnight). None when it does not read.
std::optional<QDateTime> localTimeOf(const QString& text);
// The balance as a whole percentage of the target, halves away from zero, at most 100 and with
// no lower bound; none without a target above 0. Exact for every 64-bit amount.
std::optional<qint64> targetPercent(qint64 balanceCents, std::optional<qint64> targetCents);
// The trimmed note; else the category's label unless it is "general"; else "add income" or
// "add expense".
QString walletTxTitle(const l10n::Translator& translator, const api::WalletTx& tx);

// The known people who may join: no placeholders and no active members, in the people's order.
// Archived members may be added again.
QList<api::KnownPerson> walletMemberSuggestions(const QList<api::KnownPerson>& known,
                                                const QList<api::WalletMember>& members);

// Everything the wallet screens ask of one detail, for one user, range and moment. Lists are
// computed on first use and kept; the view never changes the detail.
class WalletView {
  public:
    WalletView(api::WalletDetail detail, WalletRangeChoice choice, QString myUserId, const QDateTime& now);

    const api::WalletDetail& detail() const { return detail_; }
    const WalletRangeChoice& choice() const { return choice_; }
    const QString& myUserId() const { return myUserId_; }
    const std::optional<DateWindow>& window() const { return window_; }

    const QString& id() const { return detail_.wallet().id(); }
    const QString& name() const { return detail_.wallet().name(); }
    const QString& currency() const { return detail_.wallet().currency(); }
    bool archived() const { return detail_.wallet().archived(); }
    bool isSavings() const { return detail_.wallet().kind() == QLatin1String("savings_group"); }

    // The transactions the user sees, in server order: with the view scope "mine" only their own.
    const QList<api::WalletTx>& visible() const;
    // The visible ones that are not archived and lie in the window.
    const QList<api::WalletTx>& filtered() const;
    // The visible archived ones in the window.
    const QList<api::WalletTx>& archivedInPeriod() const;
    // Visible transactions (archived ones too) outside the window; 0 without a window.
    int hiddenCount() const;
    // The detail has no transactions at all, before any filtering.
    bool hasNoTransactions() const { return detail_.transactions().isEmpty(); }

    // Net per currency over every active visible transaction, whatever the range; the wallet
    // currency always stands, the others only when not 0; largest amount first.
    const QList<api::CurrencyAmount>& overall() const;
    qint64 balanceCents() const;
    QList<api::CurrencyAmount> otherBalances() const;
    // Income and expense per currency in the range: the wallet currency first, then by volume.
    const QList<CurrencyFlow>& flows() const;
    // The nets of flows that are not 0, largest first.
    QList<api::CurrencyAmount> periodNet() const;
    // End-of-day balances (main units) of the wallet currency on the days of the range that have
    // transactions, after the balance carried into the range when there is a window.
    const QList<double>& trend() const;
    // Target progress of a savings wallet; none for other kinds.
    std::optional<qint64> percent() const;
    // One learned-amount sample per transaction that is not archived, whatever the view scope.
    QList<core::AmountSample> amountScope() const;
    // A wider preset to offer while the range hides transactions.
    std::optional<WalletRange> wider() const;

    bool meActive() const;
    QList<api::WalletMember> activeMembers() const;
    QList<api::WalletMember> archivedMembers() const;
    const QList<api::PendingWalletInvite>& pendingInvites() const { return detail_.pendingInvites(); }
    bool canAddMember() const { return meActive() && !archived(); }
    bool showViewScope() const;
    bool canEdit(const api::WalletTx& tx) const;
    MemberAction memberAction(const api::WalletMember& member) const;

  private:
    // Epoch ms of each transaction's time, by index into the detail; none when it does not read.
    const std::vector<std::optional<qint64>>& times() const;
    const std::vector<qsizetype>& visibleIndexes() const;
    bool inWindow(qsizetype index) const;

    api::WalletDetail detail_;
    WalletRangeChoice choice_;
    QString myUserId_;
    std::optional<DateWindow> window_;
    qint64 fromMs_ = 0;
    std::optional<qint64> toMs_;

    mutable std::optional<std::vector<std::optional<qint64>>> times_;
    mutable std::optional<std::vector<qsizetype>> visibleIndexes_;
    mutable std::optional<QList<api::WalletTx>> visible_;
    mutable std::optional<QList<api::WalletTx>> filtered_;
    mutable std::optional<QList<api::WalletTx>> archivedInPeriod_;
    mutable std::optional<QList<api::CurrencyAmount>> overall_;
    mutable std::optional<QList<CurrencyFlow>> flows_;
    mutable std::optional<QList<double>> trend_;
};

}  // namespace tobrix::wallet
