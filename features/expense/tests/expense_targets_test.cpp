// The choices of the new-expense picker and the currency a new expense starts in.

#include <gtest/gtest.h>

#include "features/expense/public/expense_targets.h"

using namespace tobrix;
using namespace tobrix::expense;

namespace {

api::CurrencyBalance balance(const char* currency, qint64 net) {
    return api::CurrencyBalance({.currency = currency, .net = net});
}

api::FriendCurrencyBalance friendRow(const char* id,
                                     QList<api::CurrencyBalance> balances = QList<api::CurrencyBalance>(),
                                     std::optional<bool> archived = std::nullopt,
                                     std::optional<QString> lastCurrency = std::nullopt) {
    return api::FriendCurrencyBalance({.id = id,
                                       .name = QStringLiteral("Friend ") + id,
                                       .image = std::nullopt,
                                       .isPlaceholder = std::nullopt,
                                       .archived = archived,
                                       .balances = balances,
                                       .lastCurrency = lastCurrency});
}

api::GroupSummary groupRow(const char* id, bool archived = false, const char* currency = "EUR") {
    return api::GroupSummary({.id = id,
                              .name = QStringLiteral("Group ") + id,
                              .type = "trip",
                              .currency = currency,
                              .memberCount = 2,
                              .balances = QList<api::CurrencyBalance>(),
                              .archived = archived});
}

QStringList encoded(const QList<TargetChoice>& choices) {
    QStringList out;
    for (const TargetChoice& choice : choices) {
        out.append(targetOf(choice).encode());
    }
    return out;
}

}  // namespace

// Archived groups and friends are no choices; recent targets keep their order and skip what is
// archived or no longer listed. A group and a friend with the same id stay apart.
TEST(TargetChoices, ActiveTargetsAndTheRecentOnesAmongThem) {
    const TargetChoices choices =
        targetChoices({friendRow("7"), friendRow("f2", {}, true), friendRow("f3", {}, false)},
                      {groupRow("7"), groupRow("g2", true), groupRow("g3")},
                      {{TargetKind::friend_, "f3"},
                       {TargetKind::group, "g2"},
                       {TargetKind::group, "gone"},
                       {TargetKind::friend_, "7"},
                       {TargetKind::friend_, "f2"},
                       {TargetKind::group, "7"}});
    ASSERT_EQ(choices.groups.size(), 2);
    EXPECT_EQ(choices.groups[0].group.id(), "7");
    EXPECT_EQ(choices.groups[1].group.id(), "g3");
    ASSERT_EQ(choices.friends.size(), 2);
    EXPECT_EQ(choices.friends[1].row.id(), "f3");
    EXPECT_EQ(encoded(choices.recent), QStringList({"friend:f3", "friend:7", "group:7"}));
    EXPECT_EQ(nameOf(choices.recent[2]), "Group 7");
}

// The preferred currency, then the last used one, then the user's first, then "EUR".
TEST(DefaultExpenseCurrency, FirstRuleThatApplies) {
    struct Case {
        QStringList mine;
        std::optional<QString> last;
        std::optional<QString> preferred;
        QString expected;
    };
    const QList<Case> cases{
        {{"USD"}, QStringLiteral("GBP"), QStringLiteral("JPY"), "JPY"},
        {{"USD"}, QStringLiteral("GBP"), QStringLiteral(""), "GBP"},
        {{"USD"}, QStringLiteral("GBP"), std::nullopt, "GBP"},
        {{"USD", "IQD"}, QStringLiteral(""), std::nullopt, "USD"},
        {{"USD"}, std::nullopt, std::nullopt, "USD"},
        {{}, std::nullopt, std::nullopt, "EUR"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaultExpenseCurrency(c.mine, c.last, c.preferred), c.expected)
            << c.expected.toStdString();
    }
}

// A group with a currency opens in it even when another was used last; one without falls back.
TEST(DefaultExpenseCurrency, GroupCurrencyWinsOverTheLastOne) {
    EXPECT_EQ(defaultExpenseCurrency({"USD"}, QStringLiteral("GBP"), groupRow("g", false, "IQD").currency()),
              "IQD");
    EXPECT_EQ(defaultExpenseCurrency({"USD"}, QStringLiteral("GBP"), groupRow("g", false, "").currency()),
              "GBP");
}

// A friend opens in the currency of the largest open balance (the first of equal ones), else in
// the friend's last currency, else the last used one.
TEST(FriendExpenseCurrency, LargestOpenBalanceThenLastCurrency) {
    struct Case {
        api::FriendCurrencyBalance row;
        std::optional<QString> last;
        QString expected;
    };
    const QList<Case> cases{
        {friendRow("a", {balance("USD", 500), balance("EUR", -900)}), QStringLiteral("GBP"), "EUR"},
        {friendRow("b", {balance("USD", -700), balance("EUR", 700)}), std::nullopt, "USD"},
        {friendRow("c", {balance("USD", 0)}, std::nullopt, QStringLiteral("JPY")), QStringLiteral("GBP"),
         "JPY"},
        {friendRow("d", {}), QStringLiteral("GBP"), "GBP"},
        {friendRow("e", {}), std::nullopt, "IQD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(friendExpenseCurrency(c.row, {"IQD"}, c.last), c.expected) << c.row.id().toStdString();
    }
}
