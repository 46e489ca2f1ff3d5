/*
 * Checks how the last expense targets and the last currency are kept in the preferences. A target
 * is stored as one text, its kind and id joined by a colon; reading drops whatever does not
 * decode, and remembering rewrites the recent list with the new target in front. The tests run on
 * an in-memory store and look both at the reading functions and at the raw stored values, so the
 * stored form is fixed too.
 */
#include <gtest/gtest.h>

#include "features/expense/public/expense_prefs.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::expense;

namespace {

ExpenseTarget group(const QString& id) {
    return ExpenseTarget{TargetKind::group, id};
}
ExpenseTarget friendOf(const QString& id) {
    return ExpenseTarget{TargetKind::friend_, id};
}

QStringList encoded(const QList<ExpenseTarget>& targets) {
    QStringList out;
    for (const auto& target : targets) {
        out << target.encode();
    }
    return out;
}

}  // namespace

TEST(ExpenseTarget, DecodesOnlyAKindAndAnId) {
    struct Case {
        const char* text;
        std::optional<ExpenseTarget> expected;
    };
    // The text is cut at the first colon. The part before it must be a known kind to the letter,
    // without other case or a leading space, and the part after it must not be empty.
    const Case cases[] = {
        {"group:42", group("42")},
        {"friend:u-7", friendOf("u-7")},
        {"friend:a:b", friendOf("a:b")},  // later colons belong to the id
        {"group::", group(":")},
        {":42", std::nullopt},
        {"group:", std::nullopt},
        {"group42", std::nullopt},
        {"", std::nullopt},
        {"wallet:1", std::nullopt},
        {"Group:1", std::nullopt},
        {" group:1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpenseTarget::decode(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
    EXPECT_EQ(group("42").encode(), "group:42");
    EXPECT_EQ(friendOf("a:b").encode(), "friend:a:b");
    EXPECT_EQ(ExpenseTarget::decode(friendOf("a:b").encode()), friendOf("a:b"));
}

TEST(ExpenseTarget, RecentTargetsStartWithTheLastOneAndSkipWhatDoesNotRead) {
    // The last target leads, and its second appearance in the list is skipped, as is the repeated
    // g1. "nonsense" and ":x" do not decode. That leaves seven targets, f1 and g1 to g6, and the
    // limit of six cuts off g6.
    platform::MemoryPreferencesStore prefs({
        {kLastTargetKey, QStringLiteral("friend:f1")},
        {kRecentTargetsKey, QStringList{"group:g1", "nonsense", "friend:f1", "group:g2", "group:g1", ":x",
                                        "group:g3", "group:g4", "group:g5", "group:g6"}},
    });
    EXPECT_EQ(encoded(recentTargets(prefs)),
              (QStringList{"friend:f1", "group:g1", "group:g2", "group:g3", "group:g4", "group:g5"}));

    // The recent value would decode as a target, but it is a plain string where a list is
    // expected, so it reads as no list at all.
    platform::MemoryPreferencesStore stale({{kLastTargetKey, QStringLiteral("bad")},
                                            {kRecentTargetsKey, QStringLiteral("group:g1")}});  // not a list
    EXPECT_TRUE(recentTargets(stale).isEmpty());
    EXPECT_FALSE(lastTarget(stale).has_value());
}

TEST(ExpenseTarget, RememberingMovesATargetToTheFrontAndCutsTheList) {
    platform::MemoryPreferencesStore prefs;
    // Seven targets against a limit of six: the oldest, g1, falls off the end.
    for (const char* id : {"g1", "g2", "g3", "g4", "g5", "g6", "g7"}) {
        test::runTask(rememberTarget(prefs, group(QString::fromLatin1(id))));
    }
    EXPECT_EQ(prefs.getStringList(kRecentTargetsKey),
              (QStringList{"group:g7", "group:g6", "group:g5", "group:g4", "group:g3", "group:g2"}));

    // g4 is in the list already, so it moves to the front and leaves no second entry; the list
    // keeps its six targets.
    test::runTask(rememberTarget(prefs, group("g4")));
    EXPECT_EQ(prefs.getString(kLastTargetKey), QStringLiteral("group:g4"));
    EXPECT_EQ(prefs.getStringList(kRecentTargetsKey),
              (QStringList{"group:g4", "group:g7", "group:g6", "group:g5", "group:g3", "group:g2"}));

    // A bad stored text is dropped by the next rewrite.
    test::runTask(prefs.setStringList(kRecentTargetsKey, {"oops", "friend:f1"}));
    // The list just stored does not name g4. It comes back in second place because the last-target
    // key still holds it, and the rewrite starts from both keys.
    test::runTask(rememberTarget(prefs, friendOf("f2")));
    EXPECT_EQ(prefs.getStringList(kRecentTargetsKey), (QStringList{"friend:f2", "group:g4", "friend:f1"}));
}

TEST(ExpenseTarget, TheLastCurrencyIsRemembered) {
    platform::MemoryPreferencesStore prefs;
    EXPECT_FALSE(lastExpenseCurrency(prefs).has_value());
    test::runTask(rememberExpenseCurrency(prefs, QStringLiteral("CHF")));
    EXPECT_EQ(lastExpenseCurrency(prefs), QStringLiteral("CHF"));
    // Reads the literal key: under another key, a currency that is already stored would no longer
    // be found.
    EXPECT_EQ(prefs.getString(QStringLiteral("tobrix.expense.lastCurrency")), QStringLiteral("CHF"));
}
