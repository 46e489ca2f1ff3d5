/*
 * Builds inputs for statement tests as JSON and passes them through the features' own decoders, so
 * tests get the decoded types without a server. Small builders each make one row; friendView,
 * groupView and walletDetail wrap an array of such rows into a whole detail. The net, totals and
 * wallet balance in those details are fixed and not worked out from the rows, so they need not
 * agree with them. Translators share catalogs that are loaded once per process.
 */
#pragma once

// Small friend, group and wallet details made in code, and the shipped English and Arabic texts,
// for the statement tests.

#include <QDateTime>
#include <QString>
#include <memory>

#include "core/src/util/json.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/group_view.h"
#include "features/wallet/public/wallet_queries.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"

namespace tobrix::statement::testing {

inline std::shared_ptr<const l10n::Translator> translatorFor(const QString& code) {
    // Loaded on the first call and kept, so later calls for other languages only look up their
    // catalog.
    static const auto catalogs = l10n::BundledCatalogs::load();
    const bool english = code == QLatin1String("en");
    const bool rtl = code == QLatin1String("ar") || code == QLatin1String("ckb");
    // English gets no second catalog, while other languages carry the English one along with their
    // own.
    return std::make_shared<const l10n::Translator>(
        catalogs.value(code), english ? std::nullopt : std::optional(catalogs.value(QStringLiteral("en"))),
        rtl, code);
}

// The static shared pointer keeps the translator alive, so the returned reference stays valid
// after the call.
inline const l10n::Translator& english() {
    static const auto translator = translatorFor(QStringLiteral("en"));
    return *translator;
}

inline const l10n::Translator& arabic() {
    static const auto translator = translatorFor(QStringLiteral("ar"));
    return *translator;
}

// A moment at midday UTC, so its local day is the same in every zone the tests run in.
inline QDateTime sampleNow() {
    return QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
}

// The sign of youOwe gives the direction: negative means the friend owes you. Only the total
// follows from it; paidByYou stays true and both share fields stay 0, so a test that depends on
// those must set them on the returned object.
inline core::Json friendExpense(const char* id, const char* currency, qint64 youOwe,
                                const char* description = "Lunch", const char* category = "food",
                                const char* at = "2026-03-02T12:00:00.000Z") {
    core::Json item = core::Json::parse(
        R"({"kind":"expense","yourShareCents":0,"friendShareCents":0,"note":null,"address":null,"paidByYou":true})");
    item["id"] = id;
    item["currency"] = currency;
    // The total is twice the debt and never negative, as in an even split: youOwe of -1500 gives
    // 3000.
    item["amountCents"] = youOwe < 0 ? -youOwe * 2 : youOwe * 2;
    item["youOwe"] = youOwe;
    item["description"] = description;
    item["category"] = category;
    item["occurredAt"] = at;
    return item;
}

// The amount is stored as given; fromYou alone tells which way the money went.
inline core::Json friendPayment(const char* id, const char* currency, qint64 amount, bool fromYou,
                                const char* at = "2026-03-03T12:00:00.000Z") {
    core::Json item = core::Json::parse(R"({"kind":"settlement"})");
    item["id"] = id;
    item["currency"] = currency;
    item["amountCents"] = amount;
    item["fromYou"] = fromYou;
    item["occurredAt"] = at;
    return item;
}

inline people::FriendView friendView(const core::Json& activity, const char* name = "Fay") {
    core::Json detail = core::Json::parse(
        R"({"friend":{"id":"f1","email":"fay@example.org","isPlaceholder":false,"archived":false},"net":[]})");
    detail["friend"]["name"] = name;
    detail["activity"] = activity;
    return people::FriendView(people::decodeFriendDetail(detail), QStringLiteral("EUR"));
}

// The name doubles as ref and userId, so members of one group need different names. Balances are
// passed as JSON text and parsed here.
inline core::Json groupMember(const char* name, bool isYou, const char* balances = "[]") {
    core::Json row = core::Json::parse(R"({"isPlaceholder":false})");
    row["ref"] = name;
    row["userId"] = name;
    row["name"] = name;
    row["isYou"] = isYou;
    row["balances"] = core::Json::parse(balances);
    return row;
}

inline core::Json groupEntry(const char* kind, const char* id, const char* title, qint64 cents,
                             const char* payer, const char* toName = nullptr,
                             const char* at = "2026-03-05T12:00:00.000Z") {
    core::Json row = core::Json::parse(R"({"category":"food","currency":"EUR","mine":true})");
    row["kind"] = kind;
    row["id"] = id;
    row["title"] = title;
    row["amountCents"] = cents;
    row["payerName"] = payer;
    row["occurredAt"] = at;
    // The key is left out altogether when there is no receiver, rather than being set to null.
    if (toName != nullptr) {
        row["toName"] = toName;
    }
    return row;
}

// Spending is fixed at 1,234.50 EUR and 20.00 USD, with your share a third of the euros (41150 of
// 123450 cents), whatever activity holds.
inline people::GroupView groupView(const core::Json& members, const core::Json& activity,
                                   const char* type = "trip", const char* name = "Lisbon") {
    core::Json detail = core::Json::parse(R"({"transfers":[],
        "totalSpentByCurrency":[{"currency":"EUR","cents":123450},{"currency":"USD","cents":2000}],
        "yourShareByCurrency":[{"currency":"EUR","cents":41150}],"expenseCount":7})");
    detail["group"] = core::Json::parse(R"({"id":"g1","currency":"EUR","archived":false,"ownerId":"me"})");
    detail["group"]["name"] = name;
    detail["group"]["type"] = type;
    detail["members"] = members;
    detail["activity"] = activity;
    return people::GroupView(people::decodeGroupDetail(detail));
}

inline core::Json walletTx(const char* id, const char* direction, qint64 cents, const char* note,
                           const char* at = "2026-03-10T12:00:00.000Z", const char* currency = "EUR") {
    core::Json row = core::Json::parse(R"({"userId":"me","category":"general"})");
    row["id"] = id;
    row["direction"] = direction;
    row["amountCents"] = cents;
    row["currency"] = currency;
    row["occurredAt"] = at;
    // A null pointer must not reach the JSON string constructor, so a missing note becomes an
    // explicit JSON null and the key stays present.
    row["note"] = note == nullptr ? core::Json() : core::Json(note);
    return row;
}

inline api::WalletDetail walletDetail(const core::Json& transactions, const char* name = "Household") {
    core::Json detail = core::Json::parse(R"({"balanceCents":0,"incomeCents":0,"expenseCents":0,"members":[],
        "pendingInvites":[],"viewScope":"all"})");
    detail["wallet"] = core::Json::parse(
        R"({"id":"w1","kind":"personal","currency":"EUR","archived":false,"ownerId":"me","viewScope":"all"})");
    detail["wallet"]["name"] = name;
    detail["transactions"] = transactions;
    return wallet::decodeWalletDetail(detail);
}

}  // namespace tobrix::statement::testing
