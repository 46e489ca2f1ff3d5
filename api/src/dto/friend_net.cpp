/*
 * Reads, writes, prints, compares and hashes a net balance that is either one number or a list of
 * currency balances. fromJson picks the form by JSON type; toJson and toString let the number win
 * over the list.
 */
#include "api/src/dto/friend_net.h"

namespace tobrix::api {

namespace {

using BalanceList = detail::ValueIo<QList<CurrencyBalance>>;

}  // namespace

FriendNet::FriendNet(QList<CurrencyBalance> balances, std::optional<qint64> singleNet)
    : balances_(std::move(balances)), singleNet_(singleNet) {}

const FriendNet& FriendNet::empty() {
    static const FriendNet none;
    return none;
}

FriendNet FriendNet::fromJson(const core::Json& json) {
    const detail::ReadPlace place{"FriendNet", "net", &json};
    if (json.is_number()) {
        // Out of the 64-bit range fails as every integer field does.
        return FriendNet({}, detail::readInteger(json, place));
    }
    // Null, text, booleans and objects end here and become the empty value, which toJson writes as
    // [].
    if (!json.is_array()) {
        return empty();
    }
    QList<CurrencyBalance> balances;
    balances.reserve(static_cast<qsizetype>(json.size()));
    for (const core::Json& element : json) {
        if (element.is_object()) {
            balances.append(CurrencyBalance::fromJson(element));
        }
    }
    return FriendNet(std::move(balances));
}

core::Json FriendNet::toJson() const {
    // The test is on presence, not on value, so a single net of 0 is still written as 0.
    return singleNet_ ? core::Json(*singleNet_) : BalanceList::write(balances_);
}

QString FriendNet::toString() const {
    QString text;
    if (singleNet_) {
        text = QString::number(*singleNet_);
    } else {
        BalanceList::text(text, balances_);
    }
    return text;
}

bool FriendNet::operator==(const FriendNet& other) const {
    return singleNet_ == other.singleNet_ && balances_ == other.balances_;
}

// Covers the same two fields as operator==, so equal values get equal hashes for the same seed.
size_t qHash(const FriendNet& net, size_t seed) {
    RecordHash hash(seed, "FriendNet");
    hash.add(net.singleNet());
    hash.add(net.balances());
    return hash.value();
}

}  // namespace tobrix::api
