/*
 * Checks how JSON answers about wallets become typed values, and that what the two query
 * definitions encode decodes back to an equal value. A case builds JSON from a text, hands it to
 * decodeWallets or decodeWalletDetail and compares the getters of the result with literal
 * expectations. The outer shape is strict and ends in data::FormatError, while a bad field takes
 * its default and a bad row is left out. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/query/query_key.h"
#include "features/wallet/public/wallet_queries.h"

using namespace tobrix;
using namespace tobrix::wallet;
using core::Json;

namespace {

Json parsed(const char* text) {
    return Json::parse(text);
}

// The detail with one wallet object, the given outer entries merged in.
api::WalletDetail detailWith(const char* wallet, const char* outer = "{}") {
    // The outer text is parsed first and the wallet set afterwards, so a "wallet" key in the outer
    // text would be overwritten by the wallet argument.
    Json value = parsed(outer);
    value["wallet"] = parsed(wallet);
    return decodeWalletDetail(value);
}

// Turns the outcome of a decode into one comparable text: the message of the FormatError, or
// "(accepted)" when nothing is thrown. Other exception types are not caught here and fail the
// calling test.
QString failureOf(const std::function<void()>& decode) {
    try {
        decode();
    } catch (const data::FormatError& error) {
        return QString::fromStdString(error.what());
    }
    return QStringLiteral("(accepted)");
}

}  // namespace

// The messages tell two stages apart: an answer of the wrong outer type is "Not a wallet detail",
// while an object whose wallet is absent or not an object is "No wallet".
TEST(WalletDecode, OnlyTheOuterShapeIsStrict) {
    EXPECT_EQ(failureOf([] { decodeWallets(parsed(R"({"id":"w1"})")); }), "Not a wallets answer");
    EXPECT_EQ(failureOf([] { decodeWallets(parsed("null")); }), "Not a wallets answer");
    EXPECT_EQ(failureOf([] { decodeWalletDetail(parsed(R"([{"wallet":{}}])")); }), "Not a wallet detail");
    EXPECT_EQ(failureOf([] { decodeWalletDetail(parsed(R"({"transactions":[]})")); }), "No wallet");
    EXPECT_EQ(failureOf([] { decodeWalletDetail(parsed(R"({"wallet":"w1"})")); }), "No wallet");
    // An empty wallet object passes, since the fields inside it have defaults.
    EXPECT_EQ(failureOf([] { decodeWalletDetail(parsed(R"({"wallet":{}})")); }), "(accepted)");
}

TEST(WalletDecode, SummaryFieldsFollowTheirValueRules) {
    struct Case {
        const char* row;
        QString id, name, kind, currency;
        qint64 balance;
        std::optional<qint64> target;
        qint64 members;
        bool archived;
    };
    // Fractions are cut toward zero, not rounded down: a balance of -12.9 gives -12, a target of
    // 99.5 gives 99 and 2.9 members give 2. A number written as text is not read: the balance
    // "1290" gives 0, and the target "5000" gives no target, which is different from a target of
    // 0.
    const Case cases[] = {
        {R"({"id":"w1","name":"Home","kind":"savings_group","currency":"USD","balanceCents":1250,
             "targetAmountCents":5000,"memberCount":2,"archived":true})",
         "w1", "Home", "savings_group", "USD", 1250, 5000, 2, true},
        // Missing and mistyped values take their defaults; a numeric id becomes its digits.
        {R"({"id":42,"name":7,"kind":"","currency":null,"balanceCents":"1290","targetAmountCents":"5000",
             "memberCount":2.9,"archived":"true"})",
         "42", "", "personal", "EUR", 0, std::nullopt, 2, false},
        {R"({})", "", "", "personal", "EUR", 0, std::nullopt, 0, false},
        {R"({"id":"w2","balanceCents":-12.9,"targetAmountCents":99.5})", "w2", "", "personal", "EUR", -12, 99,
         0, false},
    };
    for (const Case& c : cases) {
        Json list = Json::array();
        list.push_back(parsed(c.row));
        const auto rows = decodeWallets(list);
        // Stops the test here on a dropped row, because rows[0] below needs an element.
        ASSERT_EQ(rows.size(), 1) << c.row;
        const api::WalletSummary& row = rows[0];
        EXPECT_EQ(row.id(), c.id) << c.row;
        EXPECT_EQ(row.name(), c.name) << c.row;
        EXPECT_EQ(row.kind(), c.kind) << c.row;
        EXPECT_EQ(row.currency(), c.currency) << c.row;
        EXPECT_EQ(row.balanceCents(), c.balance) << c.row;
        EXPECT_EQ(row.targetAmountCents(), c.target) << c.row;
        EXPECT_EQ(row.memberCount(), c.members) << c.row;
        EXPECT_EQ(row.archived(), c.archived) << c.row;
    }
}

TEST(WalletDecode, BrokenRowsAreDroppedSilently) {
    // Two of the six list elements survive, in their order. In the balances of "b" the number 3
    // and the GBP entry without cents go, so the EUR entry moves from index 3 to index 1.
    const auto rows = decodeWallets(parsed(R"([1, "w", null, {"id":"a"}, [], {"id":"b",
        "balances":[{"currency":"USD","cents":5}, 3, {"currency":"GBP"}, {"currency":"EUR","cents":-7}]}])"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].id(), "a");
    EXPECT_TRUE(rows[0].balances().isEmpty());
    EXPECT_EQ(rows[1].id(), "b");
    ASSERT_EQ(rows[1].balances().size(), 2);
    EXPECT_EQ(rows[1].balances()[0], api::CurrencyAmount({.currency = "USD", .cents = 5}));
    EXPECT_EQ(rows[1].balances()[1], api::CurrencyAmount({.currency = "EUR", .cents = -7}));
}

TEST(WalletDecode, DetailWalletAndOuterFields) {
    // The numeric id 7 becomes the text "7", 100.7 is cut to 100, and the income "5" counts as 0
    // because it is text.
    const api::WalletDetail detail = detailWith(
        R"({"id":7,"name":"Trip","kind":"savings_group","currency":"USD","targetAmountCents":900,"archived":true})",
        R"({"balanceCents":100.7,"incomeCents":"5","expenseCents":30,"viewScope":"mine"})");
    EXPECT_EQ(detail.wallet(), api::WalletInfo({.id = "7",
                                                .name = "Trip",
                                                .kind = "savings_group",
                                                .currency = "USD",
                                                .targetAmountCents = 900,
                                                .archived = true}));
    EXPECT_EQ(detail.balanceCents(), 100);
    EXPECT_EQ(detail.incomeCents(), 0);
    EXPECT_EQ(detail.expenseCents(), 30);
    EXPECT_EQ(detail.viewScope(), "mine");

    // The scope is compared exactly, so "Mine" is not "mine" and falls back to "all". An empty
    // currency counts as a missing one.
    const api::WalletDetail bare = detailWith(R"({"currency":""})", R"({"viewScope":"Mine"})");
    EXPECT_EQ(bare.wallet().kind(), "personal");
    EXPECT_EQ(bare.wallet().currency(), "EUR");
    EXPECT_FALSE(bare.wallet().targetAmountCents().has_value());
    EXPECT_EQ(bare.viewScope(), "all");
}

// A transaction is stricter than a wallet summary: there the id 42 becomes "42", here it costs the
// whole row. The id and the time must both be texts that are not empty; the other fields fall
// back.
TEST(WalletDecode, TransactionRows) {
    struct Case {
        const char* walletCurrency;  // null: the wallet has none
        const char* row;
        // When false, the fields after it are not compared, so dropped cases leave them at their
        // defaults.
        bool kept;
        QString currency = {};
        QString direction = {};
        qint64 cents = 0;
        QString category = {};
        std::optional<QString> userId = {};
        std::optional<QString> note = {};
        bool archived = false;
    };
    const Case cases[] = {
        {"USD", R"({"id":"t1","occurredAt":"2025-03-01T10:00:00.000Z","direction":"income","amountCents":1290,
                    "currency":"GBP","category":"salary","userId":"u1","note":"pay","archived":true})",
         true, "GBP", "income", 1290, "salary", "u1", "pay", true},
        // Without a currency of its own the wallet's stands; without a wallet currency, EUR.
        {"USD", R"({"id":"t2","occurredAt":"x"})", true, "USD", "expense", 0, "general"},
        {nullptr, R"({"id":"t3","occurredAt":"x","currency":""})", true, "EUR", "expense", 0, "general"},
        {"", R"({"id":"t4","occurredAt":"x","currency":5})", true, "EUR", "expense", 0, "general"},
        // Direction in capitals is an expense; amounts keep their whole part, text amounts are 0.
        {"EUR", R"({"id":"t5","occurredAt":"x","direction":"INCOME","amountCents":12.9,"archived":"true"})",
         true, "EUR", "expense", 12, "general"},
        {"EUR", R"({"id":"t6","occurredAt":"x","amountCents":"1290","userId":3,"note":false,"category":""})",
         true, "EUR", "expense", 0, "general"},
        // A numeric id, a missing or empty id or time: the row is dropped.
        {"EUR", R"({"id":42,"occurredAt":"x"})", false},
        {"EUR", R"({"occurredAt":"x"})", false},
        {"EUR", R"({"id":"t7","occurredAt":""})", false},
        {"EUR", R"({"id":"t8","occurredAt":1700000000})", false},
    };
    for (const Case& c : cases) {
        // Starts as an empty object and not as null, because a wallet that is no object would be
        // refused with "No wallet" before a row is read.
        Json wallet = Json::object();
        if (c.walletCurrency) {
            wallet["currency"] = c.walletCurrency;
        }
        Json value = Json::object();
        value["wallet"] = wallet;
        value["transactions"] = Json::array({parsed(c.row)});
        const api::WalletDetail detail = decodeWalletDetail(value);
        ASSERT_EQ(detail.transactions().size(), c.kept ? 1 : 0) << c.row;
        if (!c.kept) {
            continue;
        }
        const api::WalletTx& tx = detail.transactions()[0];
        EXPECT_EQ(tx.currency(), c.currency) << c.row;
        EXPECT_EQ(tx.direction(), c.direction) << c.row;
        EXPECT_EQ(tx.amountCents(), c.cents) << c.row;
        EXPECT_EQ(tx.category(), c.category) << c.row;
        EXPECT_EQ(tx.userId(), c.userId) << c.row;
        EXPECT_EQ(tx.note(), c.note) << c.row;
        // A transaction's archived flag is optional, and this check treats an absent flag and
        // false alike.
        EXPECT_EQ(tx.archived().value_or(false), c.archived) << c.row;
    }
}

// Entries without a usable userId or id are dropped, as wallet rows are. An empty realName falls
// back to the name, so "u1" reads "Ann", while "Robert" stands for "u2".
TEST(WalletDecode, MembersAndInvites) {
    const api::WalletDetail detail = detailWith("{}", R"({
        "members": [3, {"userId":""}, {"name":"No id"},
                    {"userId":"u1","name":"Ann","realName":"","customName":"Annie","email":"a@x",
                     "image":"i.png","isOwner":true,"isYou":"true","archived":false},
                    {"userId":"u2","name":"Bo","realName":"Robert","email":4}],
        "pendingInvites": [{"id":""}, {"id":"i1","token":"tok","name":"Cy","email":"c@x","viewScope":"mine",
                           "createdAt":"2025-01-01T00:00:00.000Z"}, {"id":"i2","viewScope":"MINE"}]})");
    ASSERT_EQ(detail.members().size(), 2);
    EXPECT_EQ(detail.members()[0], api::WalletMember({.userId = "u1",
                                                      .name = "Ann",
                                                      .realName = "Ann",
                                                      .customName = "Annie",
                                                      .email = "a@x",
                                                      .image = "i.png",
                                                      .isOwner = true,
                                                      .isYou = false,
                                                      .archived = false}));
    EXPECT_EQ(detail.members()[1].realName(), "Robert");
    EXPECT_EQ(detail.members()[1].email(), "");
    // A missing customName stays absent, whereas the mistyped email above became an empty text.
    EXPECT_FALSE(detail.members()[1].customName().has_value());
    ASSERT_EQ(detail.pendingInvites().size(), 2);
    EXPECT_EQ(detail.pendingInvites()[0],
              api::PendingWalletInvite({.id = "i1",
                                        .token = "tok",
                                        .name = "Cy",
                                        .email = "c@x",
                                        .viewScope = "mine",
                                        .createdAt = "2025-01-01T00:00:00.000Z"}));
    EXPECT_EQ(detail.pendingInvites()[1].viewScope(), "all");
    EXPECT_EQ(detail.pendingInvites()[1].token(), "");

    // A list key holding an object reads as an empty list.
    EXPECT_TRUE(detailWith("{}", R"({"members":{"userId":"u1"}})").members().isEmpty());
}

TEST(WalletDecode, WhatTheEncoderWritesReadsBack) {
    const api::WalletDetail detail = detailWith(
        R"({"id":"w1","name":"Home","kind":"savings_group","currency":"USD","targetAmountCents":900})",
        R"({"balanceCents":5,"members":[{"userId":"u1","name":"Ann","realName":"Ann","email":"a@x",
             "isOwner":true,"isYou":true}],
            "transactions":[{"id":"t1","occurredAt":"2025-03-01T10:00:00.000Z","amountCents":5,
             "direction":"income","currency":"USD","category":"general"}]})");
    // The test uses the key, encode and decode of the definitions and awaits no request, so no
    // server has to listen at this address.
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{QStringLiteral("http://127.0.0.1:9")}, tokens);
    api::TobrixApi facade(client);
    const auto def = walletQuery(facade, QStringLiteral("w1"));
    EXPECT_EQ(def.key, data::QueryKeys::wallet(QStringLiteral("w1")));
    // Whole values are compared, so a field that encode left out would show up here, provided the
    // detail above sets it to something other than its default.
    EXPECT_EQ(def.decode(def.encode(detail)), detail);
    const auto listDef = walletsQuery(facade);
    EXPECT_EQ(listDef.key, data::QueryKeys::wallets());
    // One row has an empty list of balances and the other has no such key; both have to survive
    // the round trip.
    const QList<api::WalletSummary> rows =
        decodeWallets(parsed(R"([{"id":"w1","balances":[]},{"id":"w2"}])"));
    EXPECT_EQ(listDef.decode(listDef.encode(rows)), rows);
}
