/*
 * Splits wallet summaries into archived and unarchived lists and adds up the unarchived balances
 * into one figure per currency. The view owns its list and home currency, and its accessors
 * compute afresh from them, so no result is cached and calls can come in any order. For the
 * totals, amounts pass from balancesOf() into per-currency sums, then through a zero filter and a
 * sort that puts the home currency first.
 */
#include "features/wallet/public/wallet_list.h"

#include <algorithm>
#include <limits>

#include "core/src/format/currency.h"
#include "core/src/rules/splits.h"
#include "features/wallet/public/wallet_model.h"

namespace tobrix::wallet {

namespace {

// Negating the smallest qint64 would overflow, so it maps to the largest one instead.
qint64 absoluteCents(qint64 cents) {
    return cents == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max()
                                                       : (cents < 0 ? -cents : cents);
}

}  // namespace

QString homeCurrencyOf(const QString& currenciesText) {
    const QStringList codes = core::parseCurrencies(currenciesText);
    return codes.isEmpty() ? QStringLiteral("EUR") : codes.first();
}

WalletTabView::WalletTabView(QList<api::WalletSummary> wallets, QString homeCurrency)
    : wallets_(std::move(wallets)), homeCurrency_(std::move(homeCurrency)) {}

QList<api::WalletSummary> WalletTabView::active() const {
    QList<api::WalletSummary> rows;
    for (const api::WalletSummary& row : wallets_) {
        if (!row.archived()) {
            rows.append(row);
        }
    }
    return rows;
}

QList<api::WalletSummary> WalletTabView::archived() const {
    QList<api::WalletSummary> rows;
    for (const api::WalletSummary& row : wallets_) {
        if (row.archived()) {
            rows.append(row);
        }
    }
    return rows;
}

bool WalletTabView::hasArchived() const {
    return std::any_of(wallets_.begin(), wallets_.end(),
                       [](const api::WalletSummary& row) { return row.archived(); });
}

QList<api::CurrencyAmount> WalletTabView::totals() const {
    QList<std::pair<QString, qint64>> sums;
    for (const api::WalletSummary& row : wallets_) {
        if (row.archived()) {
            continue;
        }
        for (const api::CurrencyAmount& amount : balancesOf(row)) {
            // A linear search keeps the currencies in order of first appearance, which decides
            // ties in the sort below.
            auto it = std::find_if(sums.begin(), sums.end(),
                                   [&](const auto& entry) { return entry.first == amount.currency(); });
            if (it == sums.end()) {
                sums.append({amount.currency(), amount.cents()});
            } else {
                it->second = core::detail::saturatingAdd(it->second, amount.cents());
            }
        }
    }
    QList<api::CurrencyAmount> kept;
    for (const auto& [currency, cents] : sums) {
        // A currency that nets to zero is dropped unless it is the home one: EUR 500 and -500 with
        // home EUR stays as EUR 0. A home currency that no unarchived wallet holds is not added.
        if (cents != 0 || currency == homeCurrency_) {
            kept.append(api::CurrencyAmount({.currency = currency, .cents = cents}));
        }
    }
    // After the home currency, size counts without its sign, so USD -900 comes before GBP 300.
    std::stable_sort(kept.begin(), kept.end(),
                     [this](const api::CurrencyAmount& a, const api::CurrencyAmount& b) {
                         const bool aHome = a.currency() == homeCurrency_;
                         const bool bHome = b.currency() == homeCurrency_;
                         if (aHome != bHome) {
                             return aHome;
                         }
                         return absoluteCents(a.cents()) > absoluteCents(b.cents());
                     });
    return kept;
}

// A summary without a per-currency list still yields one amount, its single balance in its own
// currency, so totals() needs no special case.
QList<api::CurrencyAmount> WalletTabView::balancesOf(const api::WalletSummary& row) {
    if (!row.balances().isEmpty()) {
        return row.balances();
    }
    return {api::CurrencyAmount({.currency = row.currency(), .cents = row.balanceCents()})};
}

// Empty when the wallet has no target above zero; otherwise capped at 100.
std::optional<qint64> WalletTabView::percentOf(const api::WalletSummary& row) {
    return targetPercent(row.balanceCents(), row.targetAmountCents());
}

}  // namespace tobrix::wallet
