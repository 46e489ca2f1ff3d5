#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "api/src/dto/dashboard_records.h"
#include "core/src/util/json.h"

namespace tobrix::api {

// The net balance with one friend. The service sends either a list of per-currency balances or,
// from older code paths, one bare number; anything else counts as nothing to show.
class FriendNet {
  public:
    FriendNet() = default;
    explicit FriendNet(QList<CurrencyBalance> balances, std::optional<qint64> singleNet = std::nullopt);

    // No balances and no single number.
    static const FriendNet& empty();

    // Takes any JSON value, also null. A number gives singleNet (fraction dropped); an array gives
    // the balances of its object elements, skipping other elements; anything else the empty value.
    // Fails only for an object element that is not a readable CurrencyBalance.
    static FriendNet fromJson(const core::Json& json);

    // The number when there is one, otherwise the array of balances (possibly empty).
    core::Json toJson() const;
    QString toString() const;
    bool operator==(const FriendNet& other) const;

    const QList<CurrencyBalance>& balances() const { return balances_; }
    std::optional<qint64> singleNet() const { return singleNet_; }

  private:
    QList<CurrencyBalance> balances_;
    std::optional<qint64> singleNet_;
};

size_t qHash(const FriendNet& net, size_t seed = 0);

}  // namespace tobrix::api
