// The rules of the settings screen and sheets: tabs, currencies and the searches.

#include <gtest/gtest.h>

#include "data/tests/session_fixtures.h"
#include "features/settings/public/settings_model.h"
#include "features/settings/public/settings_screen.h"
#include "features/settings/public/settings_state.h"
#include "testing/utf8.h"

using namespace tobrix;
using namespace tobrix::settings;

namespace {

// Drops order and duplicates, so an order seen in a result cannot have come from the way a case
// lists its ids.
QSet<QString> setOf(const QStringList& ids) {
    return QSet<QString>(ids.begin(), ids.end());
}

// Keeps the order of the rows, which lets the searches be checked for order as well as content.
QStringList codesOf(const QList<core::Currency>& rows) {
    QStringList codes;
    for (const core::Currency& row : rows) {
        codes.append(row.code);
    }
    return codes;
}

TEST(SettingsModelTest, HiddenTabsAreWrittenInNaturalOrderWhateverTheOrderOfHiding) {
    struct Case {
        QStringList hidden;
        // The fixed order is friends, wallet, receipts. Hiding receipts, wallet, friends therefore
        // gives "friends,wallet,receipts".
        QString csv;
    };
    const std::vector<Case> cases{
        {{}, QString()},
        {{"wallet"}, "wallet"},
        {{"receipts", "friends"}, "friends,receipts"},
        {{"receipts", "wallet", "friends"}, "friends,wallet,receipts"},
        // The dashboard can never be hidden, and unknown ids are not written.
        {{"dashboard", "notes", "wallet"}, "wallet"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hiddenNavCsv(setOf(c.hidden)), c.csv) << c.hidden.join(',').toStdString();
    }
}

TEST(SettingsModelTest, SwitchingATabChangesOnlyHideableTabs) {
    struct Case {
        QStringList hidden;
        QString id;
        // True shows the tab and takes its id out of the hidden set; false adds it. Switching off
        // the dashboard or an unknown id leaves the set as it was.
        bool on;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {{}, "wallet", false, {"wallet"}},
        {{"wallet"}, "wallet", true, {}},
        {{"wallet"}, "friends", false, {"wallet", "friends"}},
        {{}, "dashboard", false, {}},
        {{"wallet"}, "unknown", false, {"wallet"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withNavItem(setOf(c.hidden), c.id, c.on), setOf(c.expected)) << c.id.toStdString();
    }
}

TEST(SettingsModelTest, MovingATabSwapsItWithItsVisibleNeighbour) {
    struct Case {
        const char* what;
        QStringList order;
        QStringList hidden;
        QString id;
        // 1 moves towards the end and -1 towards the start, counted in visible tabs.
        int delta;
        // No value means the move is impossible, which differs from returning an unchanged order.
        std::optional<QStringList> expected;
    };
    const std::vector<Case> cases{
        {"down from the start",
         {},
         {},
         "dashboard",
         1,
         QStringList{"friends", "dashboard", "wallet", "receipts"}},
        {"up at the start", {}, {}, "dashboard", -1, std::nullopt},
        {"down at the end", {}, {}, "receipts", 1, std::nullopt},
        {"last visible down", {}, {"receipts"}, "wallet", 1, std::nullopt},
        {"a hidden tab", {}, {"wallet"}, "wallet", -1, std::nullopt},
        // The hidden tab between them keeps its place.
        {"over a hidden tab",
         {},
         {"wallet"},
         "receipts",
         -1,
         QStringList{"dashboard", "receipts", "wallet", "friends"}},
        {"a saved order",
         {"wallet", "dashboard"},
         {},
         "dashboard",
         1,
         QStringList{"wallet", "friends", "dashboard", "receipts"}},
        {"unknown saved ids dropped",
         {"notes", "receipts"},
         {},
         "receipts",
         1,
         QStringList{"dashboard", "receipts", "friends", "wallet"}},
        {"unknown id", {}, {}, "settings", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        // An empty order stands for dashboard, friends, wallet, receipts. With wallet hidden,
        // receipts going up swaps with friends, its nearest visible tab, and wallet stays third.
        // Saved orders are completed first: wallet, dashboard becomes wallet, dashboard, friends,
        // receipts before the dashboard moves down.
        EXPECT_EQ(movedNavOrder(c.order, setOf(c.hidden), c.id, c.delta), c.expected) << c.what;
    }
}

TEST(SettingsModelTest, NavRowsListVisibleTabsInTheUsersOrderThenHiddenOnes) {
    // The number is how many leading rows are visible; the rows from that index on are hidden.
    EXPECT_EQ(navRows({}, {}), (NavRows{{"dashboard", "friends", "wallet", "receipts"}, 4}));
    // The saved order lacks friends, so it follows the saved visible tabs. The hidden wallet loses
    // its second place and goes last, leaving 3 visible rows.
    EXPECT_EQ(navRows(setOf({"wallet"}), {"receipts", "wallet", "dashboard"}),
              (NavRows{{"receipts", "dashboard", "friends", "wallet"}, 3}));
    // Reading is not the exact reverse of writing: "notes" comes back as receipts, the space
    // before wallet is trimmed and the dashboard is dropped.
    EXPECT_EQ(hiddenNavOf("notes, wallet,dashboard"), setOf({"receipts", "wallet"}));
}

TEST(SettingsModelTest, TabRowsMoveOnlyAmongTheVisibleOnesAndTheDashboardStaysOn) {
    // Receipts, dashboard and friends shown in the user's order; the wallet hidden.
    const std::vector<NavRowState> rows =
        navRowStates(navRows(setOf({"wallet"}), {"receipts", "wallet", "dashboard"}));
    // After the id come shown, can go up, can go down, and locked on. Friends cannot go down
    // although wallet follows it, because wallet is hidden and does not count as a neighbour.
    const std::vector<NavRowState> expected{
        {"receipts", true, false, true, false},
        {"dashboard", true, true, true, true},
        {"friends", true, true, false, false},
        {"wallet", false, false, false, false},
    };
    EXPECT_EQ(rows, expected);
}

TEST(SettingsModelTest, TheIdentityCardNamesTheUserOnce) {
    struct Case {
        const char* what;
        std::optional<core::Json> user;
        // Title and second line. When the name is null or blank the e-mail moves up to the title
        // and the second line stays empty, so the address is not shown twice.
        SettingsIdentity identity;
    };
    const std::vector<Case> cases{
        {"signed out", std::nullopt, {"Tobrix Wallet", ""}},
        {"a name", core::Json{{"name", "  Ana Lima "}}, {"Ana Lima", "ana@example.org"}},
        {"no name", core::Json{{"name", nullptr}}, {"ana@example.org", ""}},
        {"a blank name", core::Json{{"name", "  "}}, {"ana@example.org", ""}},
    };
    for (const Case& c : cases) {
        api::SessionState session;
        if (c.user) {
            session.user = std::make_shared<const api::AuthUser>(data::testsupport::userWith(*c.user));
        }
        EXPECT_EQ(settingsIdentity(session), c.identity) << c.what;
    }
}

TEST(SettingsModelTest, TheDefaultCurrencyComesFirstAndRemovingTheLastLeavesEuro) {
    const QStringList list{"EUR", "USD", "GBP"};
    // The first code is the default, so choosing one moves it to the front. It is not duplicated,
    // and the others keep their order.
    EXPECT_EQ(withDefaultCurrency(list, "GBP"), (QStringList{"GBP", "EUR", "USD"}));
    EXPECT_EQ(withDefaultCurrency(list, "EUR"), list);
    EXPECT_EQ(withoutCurrency(list, "EUR"), (QStringList{"USD", "GBP"}));
    EXPECT_EQ(withoutCurrency(list, "CHF"), list);
    EXPECT_EQ(withoutCurrency({"USD"}, "USD"), (QStringList{"EUR"}));
}

TEST(SettingsModelTest, CurrencySearchMatchesCodeNameOrSymbolInTableOrder) {
    EXPECT_EQ(filterCurrencies("  ").size(), core::currencies().size());
    // Here the query matches the symbol. The loop asks for contained codes and not for an exact
    // list, since a currency name with these letters would match too.
    const QStringList kr = codesOf(filterCurrencies("kr"));
    for (const char* code : {"SEK", "NOK", "DKK", "ISK"}) {
        EXPECT_TRUE(kr.contains(QString::fromLatin1(code))) << code;
    }
    // Table order is kept.
    EXPECT_LT(kr.indexOf("SEK"), kr.indexOf("ISK"));
    EXPECT_EQ(codesOf(filterCurrencies("usd")), QStringList{"USD"});
    EXPECT_TRUE(codesOf(filterCurrencies("Swiss")).contains("CHF"));
    EXPECT_TRUE(filterCurrencies("zzzz").isEmpty());
}

TEST(SettingsModelTest, LanguageSearchFindsCodesAndFoldedLabels) {
    const QList<l10n::LocaleMeta> locales{{"en", "English", false},
                                          {"de", "Deutsch", false},
                                          {"ar", test::u("العربية"), true},
                                          {"ckb", test::u("کوردی (سۆرانی)"), true}};
    auto codes = [&](const QString& query) {
        QStringList found;
        for (const l10n::LocaleMeta& locale : filterLocales(locales, query)) {
            found.append(locale.code);
        }
        return found;
    };
    EXPECT_EQ(codes(""), (QStringList{"en", "de", "ar", "ckb"}));
    // The query is trimmed and compared without regard to case.
    EXPECT_EQ(codes(" CKB "), QStringList{"ckb"});
    EXPECT_EQ(codes("deut"), QStringList{"de"});
    EXPECT_EQ(codes(test::u("العربیة")), QStringList{"ar"});  // Persian yeh folds to Arabic yeh
    EXPECT_TRUE(codes("xx").isEmpty());
}

TEST(SettingsModelTest, ToggledCodeAppendsOrRemovesEveryOccurrence) {
    EXPECT_EQ(toggledCode({"EUR"}, "USD"), (QStringList{"EUR", "USD"}));
    EXPECT_EQ(toggledCode({"EUR", "USD", "EUR"}, "EUR"), QStringList{"USD"});
    EXPECT_EQ(toggledCode({}, "EUR"), QStringList{"EUR"});
}

TEST(SettingsModelTest, TheCurrencyFormIsDirtyOnAnyChangeOfOrder) {
    CurrencyForm form({"EUR", "USD"});
    EXPECT_FALSE(form.dirty());
    // The first toggle leaves USD and the second appends EUR at the end, giving USD, EUR. Order
    // matters because the first code is the default.
    form.toggle("EUR");
    form.toggle("EUR");  // the same codes, now in another order
    EXPECT_EQ(form.selection(), (QStringList{"USD", "EUR"}));
    EXPECT_TRUE(form.dirty());
    form.toggle("USD");
    form.toggle("EUR");
    EXPECT_TRUE(form.selection().isEmpty());
    // Being changed is not enough to save: at least one code must be selected.
    EXPECT_FALSE(form.canSave());
}

}  // namespace
