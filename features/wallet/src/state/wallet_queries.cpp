/*
 * Turns the API's JSON answers about wallets into typed records and packages each request, with
 * its key, decoder and JSON encoder, as a query definition. The two decoders are strict about the
 * outer shape and throw a FormatError when it is wrong, but inside it they forgive: a missing or
 * mistyped field gets a default, and a broken list element is left out. The row readers are built
 * from the small helpers at the top, which take any JSON value, and requiredText is how a reader
 * refuses a row by throwing to _rows. A detail answer is read wallet first, because its currency
 * is the default for the transactions.
 */
#include "features/wallet/public/wallet_queries.h"

#include <cmath>
#include <exception>
#include <functional>
#include <limits>

#include "api/src/tobrix_api.h"
#include "data/src/query/query_key.h"

namespace tobrix::wallet {

namespace {

// Returns a reference, either into the given object or to one shared null value, so the result is
// valid only as long as the object is. Since an absent key reads as null, the helpers below need
// no separate test for it.
const core::Json& member(const core::Json& object, const char* key) {
    static const core::Json missing;
    const auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

QString textOrEmpty(const core::Json& value) {
    return value.is_string() ? core::toQString(value.get_ref<const std::string&>()) : QString();
}

// An empty string counts as absent here, so "" and null both give the fallback.
QString nonEmptyOr(const core::Json& value, const QString& fallback) {
    const QString text = textOrEmpty(value);
    return text.isEmpty() ? fallback : text;
}

// Unlike nonEmptyOr this keeps an empty string as a present value: "" stays "", and only null, a
// missing key or another type gives none.
std::optional<QString> textOrNone(const core::Json& value) {
    return value.is_string() ? std::optional<QString>(textOrEmpty(value)) : std::nullopt;
}

// A string as it is, null or missing as "", anything else in its JSON notation (42 gives "42").
QString textForm(const core::Json& value) {
    // Strings are taken out before dump(), which would put quotation marks around them.
    if (value.is_string()) {
        return textOrEmpty(value);
    }
    if (value.is_null()) {
        return {};
    }
    return core::toQString(value.dump());
}

// A number's whole part, truncated toward zero; none for anything else and for numbers beyond
// the 64-bit range.
std::optional<qint64> _intOrNull(const core::Json& value) {
    // The unsigned case has to come first, because is_number_integer() is also true for unsigned
    // values and the signed read would then turn a number above the qint64 maximum negative.
    if (value.is_number_unsigned()) {
        const auto whole = value.get<std::uint64_t>();
        if (whole > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(whole);
    }
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        // Truncation drops the fraction on both sides of zero: 12.9 gives 12 and -12.9 gives -12.
        const double whole = std::trunc(value.get<double>());
        // The upper bound is exclusive because 2^63 is exact as a double while the qint64 maximum,
        // 2^63 - 1, is not. The test is written as a negation so that NaN, for which both
        // comparisons are false, is turned away too; casting such values would be undefined
        // behaviour.
        if (!(whole >= -0x1p63 && whole < 0x1p63)) {
            return std::nullopt;
        }
        return static_cast<qint64>(whole);
    }
    return std::nullopt;
}

// For fields where a missing amount and an amount of zero mean the same to the record;
// targetAmountCents uses _intOrNull directly to keep the two apart.
qint64 wholeOrZero(const core::Json& value) {
    return _intOrNull(value).value_or(0);
}

// There is no conversion from other types: 1 and "true" both give false.
bool trueOnly(const core::Json& value) {
    return value.is_boolean() && value.get<bool>();
}

// Narrows the scope to two known words. Anything other than exactly "mine", including a missing
// field or "Mine", becomes "all".
QString exactMine(const core::Json& value) {
    return textOrEmpty(value) == QLatin1String("mine") ? QStringLiteral("mine") : QStringLiteral("all");
}

// The row is refused; the list reader drops it.
struct RejectedRow : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Refuses a missing value, a value of another type and an empty string alike. The exception is
// meant for _rows, so a reader that calls this has to run under it.
QString requiredText(const core::Json& value, const char* message) {
    const QString text = textOrEmpty(value);
    if (text.isEmpty()) {
        throw RejectedRow(message);
    }
    return text;
}

// The rows the reader accepts, in order: anything but a list gives none, and an element that is
// not an object or that the reader refuses is dropped without a word.
template <typename Row>
QList<Row> _rows(const core::Json& list, const std::function<Row(const core::Json&)>& reader) {
    QList<Row> rows;
    if (!list.is_array()) {
        return rows;
    }
    for (const core::Json& element : list) {
        if (!element.is_object()) {
            continue;
        }
        try {
            // A throwing reader appends nothing, so the list [good, 5, refused, good] yields the
            // first and the last row in that order. Only exceptions derived from std::exception
            // are swallowed.
            rows.append(reader(element));
        } catch (const std::exception&) {
            // One broken row never spoils the rest.
        }
    }
    return rows;
}

// A wallet without an id is still accepted, with "" as its id, since nothing here goes through
// requiredText. The nested balances have their own _rows call, so a balance that cannot be read
// drops out alone and the wallet stays.
api::WalletSummary _summary(const core::Json& json) {
    return api::WalletSummary(
        {.id = textForm(member(json, "id")),
         .name = textOrEmpty(member(json, "name")),
         .kind = nonEmptyOr(member(json, "kind"), QStringLiteral("personal")),
         .currency = nonEmptyOr(member(json, "currency"), QStringLiteral("EUR")),
         .balanceCents = wholeOrZero(member(json, "balanceCents")),
         .balances = _rows<api::CurrencyAmount>(member(json, "balances"), &api::CurrencyAmount::fromJson),
         .targetAmountCents = _intOrNull(member(json, "targetAmountCents")),
         .memberCount = wholeOrZero(member(json, "memberCount")),
         .archived = trueOnly(member(json, "archived"))});
}

api::WalletMember _member(const core::Json& json) {
    // Read ahead of the record because it is also the fallback for realName.
    const QString name = textOrEmpty(member(json, "name"));
    return api::WalletMember({.userId = requiredText(member(json, "userId"), "No member id"),
                              .name = name,
                              .realName = nonEmptyOr(member(json, "realName"), name),
                              .customName = textOrNone(member(json, "customName")),
                              .email = textOrEmpty(member(json, "email")),
                              .image = textOrNone(member(json, "image")),
                              .isOwner = trueOnly(member(json, "isOwner")),
                              .isYou = trueOnly(member(json, "isYou")),
                              .archived = trueOnly(member(json, "archived"))});
}

// Only the id is required; an invite without a token, name or date is kept with those texts empty.
api::PendingWalletInvite _invite(const core::Json& json) {
    return api::PendingWalletInvite({.id = requiredText(member(json, "id"), "No invite id"),
                                     .token = textOrEmpty(member(json, "token")),
                                     .name = textOrEmpty(member(json, "name")),
                                     .email = textOrNone(member(json, "email")),
                                     .viewScope = exactMine(member(json, "viewScope")),
                                     .createdAt = textOrEmpty(member(json, "createdAt"))});
}

// Unlike a wallet's id, a numeric transaction id is refused rather than turned into text.
api::WalletTx _tx(const core::Json& json, const QString& walletCurrency) {
    // Both required fields are read before the record is built, so a row without an id or a time
    // is refused as a whole.
    const QString id = requiredText(member(json, "id"), "Bad wallet tx");
    const QString occurredAt = requiredText(member(json, "occurredAt"), "Bad wallet tx");
    // Every direction other than exactly "income" is counted as an expense, a missing one
    // included.
    const bool income = textOrEmpty(member(json, "direction")) == QLatin1String("income");
    return api::WalletTx({.id = id,
                          .userId = textOrNone(member(json, "userId")),
                          .direction = income ? QStringLiteral("income") : QStringLiteral("expense"),
                          .amountCents = wholeOrZero(member(json, "amountCents")),
                          .currency = nonEmptyOr(member(json, "currency"), walletCurrency),
                          .category = nonEmptyOr(member(json, "category"), QStringLiteral("general")),
                          .note = textOrNone(member(json, "note")),
                          .occurredAt = occurredAt,
                          .archived = trueOnly(member(json, "archived"))});
}

// Uses the same id form and the same defaults as _summary, so a wallet with the numeric id 42 is
// "42" in the list and in its detail.
api::WalletInfo walletInfo(const core::Json& json) {
    return api::WalletInfo({.id = textForm(member(json, "id")),
                            .name = textOrEmpty(member(json, "name")),
                            .kind = nonEmptyOr(member(json, "kind"), QStringLiteral("personal")),
                            .currency = nonEmptyOr(member(json, "currency"), QStringLiteral("EUR")),
                            .targetAmountCents = _intOrNull(member(json, "targetAmountCents")),
                            .archived = trueOnly(member(json, "archived"))});
}

}  // namespace

// The fetch lambda keeps a plain pointer to api, so the API object must outlive the definition and
// every fetch started from it.
data::QueryDef<QList<api::WalletSummary>> walletsQuery(api::TobrixApi& api) {
    return data::QueryDef<QList<api::WalletSummary>>{
        data::QueryKeys::wallets(),
        [api = &api] { return api->wallets(); },
        decodeWallets,
        [](const QList<api::WalletSummary>& rows) {
            // Starts as an explicit array so that an empty list is written as [] and not as null,
            // which decodeWallets would reject.
            core::Json list = core::Json::array();
            for (const api::WalletSummary& row : rows) {
                list.push_back(row.toJson());
            }
            return list;
        },
    };
}

// The id is copied into the fetch lambda, as the caller's string may be gone by the time the fetch
// runs. The key also carries the id, which keeps the details of different wallets apart.
data::QueryDef<api::WalletDetail> walletQuery(api::TobrixApi& api, const QString& walletId) {
    return data::QueryDef<api::WalletDetail>{
        data::QueryKeys::wallet(walletId),
        [api = &api, walletId] { return api->walletDetail(walletId); },
        decodeWalletDetail,
        [](const api::WalletDetail& detail) { return detail.toJson(); },
    };
}

QList<api::WalletSummary> decodeWallets(const core::Json& value) {
    // An answer that is not a list is an error rather than an empty list; otherwise a failed
    // answer would look like a user without wallets.
    if (!value.is_array()) {
        throw data::FormatError(QStringLiteral("Not a wallets answer"), core::toQString(value.dump()));
    }
    return _rows<api::WalletSummary>(value, _summary);
}

api::WalletDetail decodeWalletDetail(const core::Json& value) {
    if (!value.is_object()) {
        throw data::FormatError(QStringLiteral("Not a wallet detail"), core::toQString(value.dump()));
    }
    const core::Json& wallet = member(value, "wallet");
    // The wallet object is the one part of a detail that has no default. Missing members, invites
    // or transactions merely give empty lists.
    if (!wallet.is_object()) {
        throw data::FormatError(QStringLiteral("No wallet"), core::toQString(value.dump()));
    }
    api::WalletInfo info = walletInfo(wallet);
    // Copied out before info is moved into the record below: the initialisers run in order, so by
    // the time the transactions are read info has already been moved from. With a wallet in GBP, a
    // row without a currency becomes GBP; if the wallet names none either, both are EUR.
    const QString currency = info.currency();
    return api::WalletDetail(
        {.wallet = std::move(info),
         .balanceCents = wholeOrZero(member(value, "balanceCents")),
         .incomeCents = wholeOrZero(member(value, "incomeCents")),
         .expenseCents = wholeOrZero(member(value, "expenseCents")),
         .members = _rows<api::WalletMember>(member(value, "members"), _member),
         .pendingInvites = _rows<api::PendingWalletInvite>(member(value, "pendingInvites"), _invite),
         .viewScope = exactMine(member(value, "viewScope")),
         .transactions =
             _rows<api::WalletTx>(member(value, "transactions"),
                                  [&currency](const core::Json& row) { return _tx(row, currency); })});
}

}  // namespace tobrix::wallet
