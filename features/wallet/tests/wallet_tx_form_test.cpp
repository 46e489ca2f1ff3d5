/*
 * Checks how a wallet transaction gets from typed text to a request, and how the last choice comes
 * back for the next sheet. The form turns text into cents and says whether it is dirty and ready.
 * A choice is stored per wallet as direction and currency in one string, parsed back by
 * lastWalletTx() and applied by walletTxDefaults(). The body tests fix both clock and zone,
 * because a body joins the chosen day with the clock's time of day.
 */
#include <gtest/gtest.h>

#include "core/src/time/zone_rules.h"
#include "features/expense/public/text_controller.h"
#include "features/wallet/public/wallet_tx_form.h"
#include "features/wallet/tests/wallet_test_support.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::wallet;
using namespace tobrix::wallet::testing_support;
using test::runTask;

namespace {

// 2026-03-01 10:11:12.345 UTC.
constexpr qint64 kNow = 1772359872345;

// Comparing the dumped text also pins the order of the keys and whether a key is left out or sent
// as null.
std::string dumped(const core::Json& json) {
    return json.dump();
}

}  // namespace

// Dirty asks whether something other than blanks was typed, while ready asks for an amount above
// zero. "abc", "0" and "-5" are thus dirty with 0 cents and not ready. In "1,234.5" the comma
// groups digits, which gives 123450.
TEST(WalletTxForm, DirtyAmountAndReady) {
    struct Case {
        QString amount, note;
        bool dirty;
        qint64 cents;
    };
    const Case cases[] = {
        {"", "", false, 0},   {"  ", " \t ", false, 0}, {"12.50", "", true, 1250},     {"", "rent", true, 0},
        {"abc", "", true, 0}, {"0", "", true, 0},       {"1,234.5", "", true, 123450}, {"-5", "", true, 0},
    };
    for (const Case& c : cases) {
        WalletTxForm form({.amount = c.amount, .note = c.note, .day = "2026-03-01", .today = "2026-03-01"});
        EXPECT_EQ(form.dirty(), c.dirty) << c.amount.toStdString() << "|" << c.note.toStdString();
        EXPECT_EQ(form.amountCents(), c.cents) << c.amount.toStdString();
        EXPECT_EQ(form.ready(), c.cents > 0) << c.amount.toStdString();
    }
    // Direction, currency, category and day never make a form dirty.
    WalletTxForm form({.currency = "EUR", .day = "2026-03-01", .today = "2026-03-01"});
    form.setDirection("expense");
    form.setCurrency("USD");
    form.setCategory(QStringLiteral("food"));
    form.setDay("2026-02-01");
    EXPECT_FALSE(form.dirty());
}

TEST(WalletTxForm, EveryChangeNotifiesAndRestoreOnce) {
    WalletTxForm form({.currency = "EUR", .day = "2026-03-01", .today = "2026-03-01"});
    int changes = 0;
    // Seven notifications are expected below: one for each of the five setters and one for each of
    // the two text edits.
    QObject::connect(&form, &WalletTxForm::changed, [&changes] { ++changes; });
    form.setDirection("expense");
    form.setCurrency("USD");
    form.setCategory(std::nullopt);
    form.setDay("2026-02-02");
    form.setSaving(true);
    form.amount().setText("5");
    form.note().setText("x");
    EXPECT_EQ(changes, 7);
    // These two flags are plain fields, so setting them notifies nobody and the count stays at 7.
    form.submitted = true;
    form.discarded = true;
    EXPECT_EQ(changes, 7);

    const WalletTxFormDraft draft{"w1",     "income",    "12,5", "GBP", QStringLiteral("gift"),
                                  " note ", "2026-01-31"};
    // Restoring replaces the direction, amount, currency, category, note and day but notifies
    // once, although text edits notify by themselves. `today` is not part of the draft and keeps
    // the form's value. The restored "12,5" reads as 1250, so here the comma is a decimal sign.
    form.restore(draft);
    EXPECT_EQ(changes, 8);
    EXPECT_EQ(form.direction(), "income");
    EXPECT_EQ(form.amount().text(), "12,5");
    EXPECT_EQ(form.currency(), "GBP");
    EXPECT_EQ(form.category(), QStringLiteral("gift"));
    EXPECT_EQ(form.note().text(), " note ");
    EXPECT_EQ(form.day(), "2026-01-31");
    EXPECT_EQ(form.today(), "2026-03-01");
    EXPECT_EQ(form.amountCents(), 1250);

    WalletTxForm other({.day = "2026-03-01", .today = "2026-03-01"});
    EXPECT_NE(form.quickKey(), other.quickKey());
}

// The string is split at the first bar only, which is why "income|EUR|x" gives the currency
// "EUR|x". The direction must match exactly, so "Income" is refused, and an empty part on either
// side makes the whole value unreadable.
TEST(WalletTxPrefs, RememberedChoiceReadsOnlyWhenWellFormed) {
    struct Case {
        std::optional<QString> stored;
        std::optional<LastWalletTx> last;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"expense|EUR", LastWalletTx{"expense", "EUR"}},
        {"income|USD", LastWalletTx{"income", "USD"}},
        {"income|", std::nullopt},
        {"|EUR", std::nullopt},
        {"gift|EUR", std::nullopt},
        {"Income|EUR", std::nullopt},
        {"income", std::nullopt},
        {"income|EUR|x", LastWalletTx{"income", "EUR|x"}},
    };
    for (const Case& c : cases) {
        platform::MemoryPreferencesStore prefs;
        if (c.stored) {
            runTask(prefs.setString(kLastTxKeyPrefix + "w1", *c.stored));
        }
        EXPECT_EQ(lastWalletTx(prefs, "w1"), c.last) << c.stored.value_or("(none)").toStdString();
        // The wallet id is part of the key, so a choice stored for w1 must not show up for w2.
        EXPECT_EQ(lastWalletTx(prefs, "w2"), std::nullopt);
    }
}

// The direction comes from the caller, then from the stored choice, then falls back to income. The
// stored currency is used only if it is one of the user's or the wallet's own; otherwise the
// wallet's currency is taken. The two parts are judged separately, so a refused JPY still leaves
// expense in place.
TEST(WalletTxPrefs, DefaultsFollowTheLastChoice) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        std::optional<QString> direction;
        QString walletCurrency;
        WalletTxDefaults defaults;
    };
    // USD is missing here on purpose, so a remembered USD can be accepted only because it is the
    // wallet's currency.
    const QStringList mine{"EUR", "GBP"};
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, "USD", {"USD", "income"}},
        {"caller's direction wins", "expense|GBP", QStringLiteral("income"), "USD", {"GBP", "income"}},
        {"remembered direction", "expense|GBP", std::nullopt, "USD", {"GBP", "expense"}},
        {"wallet currency remembered", "expense|USD", std::nullopt, "USD", {"USD", "expense"}},
        {"currency nobody uses", "expense|JPY", std::nullopt, "USD", {"USD", "expense"}},
        {"malformed", "gift|GBP", std::nullopt, "USD", {"USD", "income"}},
        {"malformed with a direction", "income|", QStringLiteral("expense"), "USD", {"USD", "expense"}},
    };
    for (const Case& c : cases) {
        platform::MemoryPreferencesStore prefs;
        if (c.stored) {
            runTask(prefs.setString(kLastTxKeyPrefix + "w1", *c.stored));
        }
        EXPECT_EQ(walletTxDefaults(prefs, mine, c.direction, c.walletCurrency, "w1"), c.defaults) << c.name;
    }
}

TEST(WalletTxPrefs, AnExpenseInDollarsOpensTheNextSheet) {
    platform::MemoryPreferencesStore prefs;
    EXPECT_EQ(walletTxDefaults(prefs, {"EUR"}, std::nullopt, "USD", "w1"),
              (WalletTxDefaults{"USD", "income"}));
    // The currency is passed before the direction, but the stored string has the direction first,
    // as the next check shows.
    runTask(rememberWalletTx(prefs, "w1", "USD", "expense"));
    EXPECT_EQ(prefs.getString(kLastTxKeyPrefix + "w1"), "expense|USD");
    EXPECT_EQ(walletTxDefaults(prefs, {"EUR"}, std::nullopt, "USD", "w1"),
              (WalletTxDefaults{"USD", "expense"}));
    // In a euro wallet of a user without dollars the direction stays, the currency falls back.
    runTask(rememberWalletTx(prefs, "w2", "USD", "expense"));
    EXPECT_EQ(walletTxDefaults(prefs, {"EUR"}, std::nullopt, "EUR", "w2"),
              (WalletTxDefaults{"EUR", "expense"}));
    // The same stored choice gives USD once the user has dollars. The fallback to EUR above
    // therefore did not overwrite what was remembered.
    EXPECT_EQ(walletTxDefaults(prefs, {"EUR", "USD"}, std::nullopt, "EUR", "w2"),
              (WalletTxDefaults{"USD", "expense"}));
}

// The day 2026-02-27 is joined with the clock's 10:11:12.345 to form `occurredAt`. The note is
// trimmed, and a blank one is left out of the body altogether. Without a category the body says
// "general", and a personal wallet sends that even when one was chosen.
TEST(WalletTxBodies, CreationBodies) {
    test::VirtualTime clock(kNow);
    const core::ZoneRules& utc = core::FixedOffsetZone::utc();
    struct Case {
        const char* name;
        std::optional<QString> category;
        QString note;
        bool savings;
        std::string json;
    };
    const Case cases[] = {
        {"savings with a category", QStringLiteral("salary"), "  March pay ", true,
         R"({"id":"c1","walletId":"w1","direction":"income","amountCents":1250,"currency":"EUR","category":"salary","note":"March pay","occurredAt":"2026-02-27T10:11:12.345Z"})"},
        {"savings without a category", std::nullopt, "", true,
         R"({"id":"c1","walletId":"w1","direction":"income","amountCents":1250,"currency":"EUR","category":"general","occurredAt":"2026-02-27T10:11:12.345Z"})"},
        {"personal ignores the category", QStringLiteral("salary"), "   ", false,
         R"({"id":"c1","walletId":"w1","direction":"income","amountCents":1250,"currency":"EUR","category":"general","occurredAt":"2026-02-27T10:11:12.345Z"})"},
    };
    for (const Case& c : cases) {
        const api::WalletTxCreate body = walletTxBody(1250, c.category, "EUR", "2026-02-27", "income", "c1",
                                                      c.note, clock, c.savings, "w1", &utc);
        EXPECT_EQ(dumped(body.toJson()), c.json) << c.name;
    }
}

// The body has no direction argument of its own and takes it from the edited transaction. An
// emptied note is sent as null, unlike in a creation body, because leaving the key out would not
// tell the server to clear the old note. The time of day comes from the clock and not from the
// transaction's stored 12:00.
TEST(WalletTxBodies, EditBodiesKeepTheDirectionAndClearAnEmptiedNote) {
    test::VirtualTime clock(kNow);
    const core::ZoneRules& utc = core::FixedOffsetZone::utc();
    const api::WalletTx edited = tx({.id = "t1", .direction = "expense", .cents = 900, .note = "old"});
    EXPECT_EQ(
        dumped(walletTxUpdateBody(2000, QStringLiteral("food"), "USD", "2026-02-28", " lunch ", clock, edited,
                                  &utc)
                   .toJson()),
        R"({"direction":"expense","amountCents":2000,"currency":"USD","category":"food","note":"lunch","occurredAt":"2026-02-28T10:11:12.345Z"})");
    EXPECT_EQ(
        dumped(
            walletTxUpdateBody(2000, std::nullopt, "USD", "2026-02-28", "  ", clock, edited, &utc).toJson()),
        R"({"direction":"expense","amountCents":2000,"currency":"USD","category":"general","note":null,"occurredAt":"2026-02-28T10:11:12.345Z"})");
}

// The comparison covers the order as well as the names, so a category added elsewhere in the list
// has to be placed here too. "general" leads, the value a body carries when nothing was chosen.
TEST(WalletTxBodies, CategoriesInPickerOrder) {
    EXPECT_EQ(walletTxCategories(), (QStringList{"general", "salary", "food", "groceries", "transport",
                                                 "entertainment", "shopping", "health", "gift"}));
}
