/*
 * Pins down the string-part keys that name queries: how they compare and prefix-match, the JSON
 * array text used to store them, and which of them are persisted. The storage text ties the tests
 * together: storageKey() writes it, and fromStorage() reads it back or throws a FormatError. The
 * last test's table checks it for many key families along with shouldPersistQuery(). Expected
 * texts are spelled out literally, so a change in the shape of a listed key fails here.
 */
#include <gtest/gtest.h>

#include <QHash>

#include "data/src/query/query_key.h"

using namespace tobrix;
using data::CommentEntity;
using data::QueryKey;
using data::QueryKeys;

namespace {

TEST(QueryKeyTest, PrefixMatching) {
    const QueryKey friendHead{QStringLiteral("friend")};
    const auto friend42 = QueryKeys::friend_(QStringLiteral("42"));
    EXPECT_TRUE(friendHead.isPrefixOf(friend42));
    EXPECT_TRUE(friendHead.isPrefixOf(friendHead));
    // Parts are compared whole, not as joined text: "friend" begins the word "friends", yet it is
    // no prefix of that key.
    EXPECT_FALSE(friendHead.isPrefixOf(QueryKeys::friends()));
    EXPECT_FALSE(friend42.isPrefixOf(friendHead));
    EXPECT_TRUE(friend42.isPrefixOf(friend42));
}

TEST(QueryKeyTest, EqualityAndHashFollowTheParts) {
    QHash<QueryKey, int> map;
    map.insert(QueryKeys::receipts(), 1);
    // receipts() without an argument still carries a second, empty part, and a null QString equals
    // an empty one in Qt, so this separately built key finds the entry.
    EXPECT_EQ(map.value(QueryKey({QStringLiteral("receipts"), QString()})), 1);
    // An empty part counts: the third one makes this a different key although it holds no text.
    EXPECT_NE(QueryKeys::friend_(QStringLiteral("1")),
              QueryKey({QStringLiteral("friend"), QStringLiteral("1"), QString()}));
    EXPECT_FALSE(map.contains(QueryKey({QStringLiteral("receipts")})));
}

TEST(QueryKeyTest, StorageRoundTrips) {
    // The parts hold what JSON must escape or an encoding could mangle: a quote, a backslash, a
    // newline, non-ASCII text, a character that needs two UTF-16 units, and empty parts.
    const std::vector<QueryKey> keys = {
        QueryKeys::dashboard(),
        QueryKeys::comments(CommentEntity::walletTx, QStringLiteral("a\"b\\c")),
        QueryKeys::receipts(),
        QueryKeys::receipts(QStringLiteral("caf\u00e9 \U0001F600\n")),
        QueryKeys::adminUsers(QStringLiteral("x"), QStringLiteral("createdAt"), QStringLiteral("desc"),
                              QString()),
    };
    for (const auto& key : keys) {
        EXPECT_EQ(QueryKey::fromStorage(key.storageKey()), key) << key.toString().toStdString();
    }
    EXPECT_EQ(QueryKeys::comments(CommentEntity::walletTx, QStringLiteral("a\"b")).storageKey(),
              QStringLiteral(R"(["comments","wallet_tx","a\"b"])"));
    EXPECT_EQ(QueryKeys::friend_(QStringLiteral("42")).toString(),
              QStringLiteral(R"(QueryKey(["friend","42"]))"));
}

TEST(QueryKeyTest, FromStorageReadsOtherValuesAsTextAndRefusesTheRest) {
    // Elements that are not strings become their JSON text, so null comes back as the four-letter
    // part "null".
    EXPECT_EQ(QueryKey::fromStorage(QStringLiteral("[1, true, null, \"x\"]")).parts(),
              (QStringList{"1", "true", "null", "x"}));
    struct Case {
        const char* text;
        const char* message;  // null: a key
    };
    // Text that parses but is no array, or is an empty one, gives one message; text that cannot be
    // parsed gives the other. 1e400 falls in the second group because it exceeds the range of a
    // double. Nested arrays are accepted.
    const Case cases[] = {{"{}", "Not a query key"}, {"\"friend\"", "Not a query key"},
                          {"[]", "Not a query key"}, {"[", "Not JSON"},
                          {"", "Not JSON"},          {"[1e400]", "Not JSON"},
                          {"[[[[1]]]]", nullptr}};
    for (const auto& c : cases) {
        try {
            QueryKey::fromStorage(QString::fromUtf8(c.text));
            if (c.message) {
                ADD_FAILURE() << "no error for " << c.text;
            }
        } catch (const data::FormatError& e) {
            ASSERT_TRUE(c.message) << "refused " << c.text;
            EXPECT_STREQ(e.what(), c.message) << c.text;
            EXPECT_EQ(e.source(), QString::fromUtf8(c.text));
        }
    }
}

TEST(QueryKeyTest, CommentKeyNames) {
    EXPECT_EQ(data::commentEntityFromKeyName(QStringLiteral("wallet_tx")), CommentEntity::walletTx);
    EXPECT_EQ(data::commentEntityFromKeyName(QStringLiteral("expense")), CommentEntity::expense);
    EXPECT_EQ(data::commentEntityFromKeyName(QStringLiteral("settlement")), CommentEntity::settlement);
    // Names must match exactly; an unknown or empty name yields nullopt instead of a default
    // entity.
    EXPECT_EQ(data::commentEntityFromKeyName(QStringLiteral("wallet-transactions")), std::nullopt);
    EXPECT_EQ(data::commentEntityFromKeyName(QString()), std::nullopt);
}

TEST(QueryKeyTest, KeyFamiliesAndPersistence) {
    struct Case {
        QueryKey key;
        QString storage;
        bool persisted;
    };
    const QString id = QStringLiteral("7");
    // Persistence depends on the parts: receipts are kept when the second part is missing or
    // empty, but not with "taxi" or "id:9". admin-users is refused even as a bare key while
    // admin-user-stats is kept, so a test for the shared beginning "admin-user" would be wrong.
    const std::vector<Case> cases = {
        {QueryKeys::dashboard(), R"(["dashboard"])", true},
        {QueryKeys::friends(), R"(["friends"])", true},
        {QueryKeys::groups(), R"(["groups"])", true},
        {QueryKeys::wallets(), R"(["wallets"])", true},
        {QueryKeys::knownPeople(), R"(["known-people"])", true},
        {QueryKeys::friend_(id), R"(["friend","7"])", true},
        {QueryKeys::group(id), R"(["group","7"])", true},
        {QueryKeys::wallet(id), R"(["wallet","7"])", true},
        {QueryKeys::expenseDetail(id), R"(["expense-detail","7"])", true},
        {QueryKeys::settlementDetail(id), R"(["settlement-detail","7"])", true},
        {QueryKeys::walletTxDetail(id), R"(["wallet-tx-detail","7"])", true},
        {QueryKeys::comments(CommentEntity::expense, id), R"(["comments","expense","7"])", true},
        {QueryKeys::comments(CommentEntity::settlement, id), R"(["comments","settlement","7"])", true},
        {QueryKeys::receipts(), R"(["receipts",""])", true},
        {QueryKey({QStringLiteral("receipts")}), R"(["receipts"])", true},
        {QueryKeys::receipts(QStringLiteral("taxi")), R"(["receipts","taxi"])", false},
        {QueryKey({QStringLiteral("receipts"), QStringLiteral("id:9")}), R"(["receipts","id:9"])", false},
        {QueryKeys::assistantStatus(QStringLiteral("de")), R"(["assistant-status","de"])", true},
        {QueryKeys::adminUsers(QString(), QStringLiteral("name"), QStringLiteral("asc"), QString()),
         R"(["admin-users","","name","asc",""])", false},
        {QueryKey({QStringLiteral("admin-users")}), R"(["admin-users"])", false},
        {QueryKeys::adminUserStats(id), R"(["admin-user-stats","7"])", true},
        {QueryKeys::adminOverview(), R"(["admin-overview"])", true},
        {QueryKeys::walletTrend(), R"(["wallet-trend"])", true},
        {QueryKeys::me(), R"(["me"])", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.key.storageKey(), c.storage);
        EXPECT_EQ(data::shouldPersistQuery(c.key), c.persisted) << c.storage.toStdString();
    }
}

}  // namespace
