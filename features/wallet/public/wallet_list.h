#pragma once

// The wallet list as the wallet tab shows it: active and archived rows, the totals of the active
// wallets and the per-row amounts and target progress.

#include <QList>
#include <QString>
#include <optional>

#include "api/src/dto/wallets_records.h"

namespace tobrix::wallet {

// The first of the user's currencies ("EUR" when the text names none).
QString homeCurrencyOf(const QString& currenciesText);

class WalletTabView {
  public:
    WalletTabView(QList<api::WalletSummary> wallets, QString homeCurrency);

    const QList<api::WalletSummary>& wallets() const { return wallets_; }
    const QString& homeCurrency() const { return homeCurrency_; }

    // In server order.
    QList<api::WalletSummary> active() const;
    QList<api::WalletSummary> archived() const;
    bool hasArchived() const;

    // The balances of the active rows summed per currency: sums of 0 dropped except the home
    // currency's; the home currency first, the others largest amount first, ties in first-seen
    // order.
    QList<api::CurrencyAmount> totals() const;

    // The row's balances, or its one balance in its own currency when the list is empty.
    static QList<api::CurrencyAmount> balancesOf(const api::WalletSummary& row);
    // Target progress of any kind of wallet with a target.
    static std::optional<qint64> percentOf(const api::WalletSummary& row);

  private:
    QList<api::WalletSummary> wallets_;
    QString homeCurrency_;
};

}  // namespace tobrix::wallet
