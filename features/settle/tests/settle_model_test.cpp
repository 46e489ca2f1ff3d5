/*
 * Checks the settle rules as plain functions, with no widgets or services. Fixed parties, a
 * virtual clock and a zero-offset zone make the results repeatable. The early tests cover the
 * building blocks, the Defaults table shows them combined into a starting draft, and the last two
 * compare request bodies as exact JSON text.
 */
#include <gtest/gtest.h>

#include <limits>

#include "api/src/dto/requests_records.h"
#include "core/src/time/zone_rules.h"
#include "core/src/util/json.h"
#include "features/settle/public/settle_model.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::settle;

namespace {

const QString kMe = QStringLiteral("u1");
const SettleParty kYou{QStringLiteral("u1"), QStringLiteral("You")};
const SettleParty kFay{QStringLiteral("f1"), QStringLiteral("Fay")};
const SettleParty kGus{QStringLiteral("f2"), QStringLiteral("Gus")};

// 2026-03-01T10:11:12.345Z
constexpr qint64 kNow = 1772359872345;

}  // namespace

// Zero balances are dropped and the rest ordered by absolute value. EUR 500 and USD -500 tie, so
// they keep their input order, and CHF -20 comes last.
TEST(SettleRules, SuggestionsSortByMagnitudeAndKeepTiesInOrder) {
    const QList<Suggestion> input{{"EUR", 500}, {"USD", -500}, {"GBP", 0}, {"CHF", -20}};
    EXPECT_EQ(sortedSuggestions(input), (QList<Suggestion>{{"EUR", 500}, {"USD", -500}, {"CHF", -20}}));
    // The caller's list still has its four entries, so sorting works on a copy.
    EXPECT_EQ(input.size(), 4);
    EXPECT_TRUE(sortedSuggestions({}).isEmpty());
    EXPECT_TRUE(sortedSuggestions({{"EUR", 0}, {"USD", 0}}).isEmpty());
    // The smallest 64-bit balance has the largest magnitude, without overflow.
    const qint64 min = std::numeric_limits<qint64>::min();
    // The minimum's magnitude is one more than the maximum and does not fit in a qint64, so a
    // plain absolute value would overflow.
    EXPECT_EQ(sortedSuggestions({{"A", std::numeric_limits<qint64>::max()}, {"B", min}}).first().currency, "B");
}

// The other party is the first one who is not the user, or the first entry if there is nobody
// else. Having one is not enough to settle: the user alone and a list without the user both yield
// a party, yet canSettle is false.
TEST(SettleRules, OtherPartyAndWhetherAPairCanSettle) {
    struct Case {
        const char* name;
        QList<SettleParty> parties;
        std::optional<SettleParty> other;
        bool canSettle;
    };
    const Case cases[] = {
        {"user and friend", {kYou, kFay}, kFay, true},
        {"friend listed first", {kFay, kYou}, kFay, true},
        {"user only", {kYou}, kYou, false},
        {"nobody", {}, std::nullopt, false},
        {"without the user", {kFay, kGus}, kFay, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(otherParty(c.parties, kMe), c.other) << c.name;
        EXPECT_EQ(canSettle(c.parties, kMe), c.canSettle) << c.name;
    }
}

TEST(SettleRules, CanRecordNeedsTwoPeopleAndACent) {
    EXPECT_TRUE(canRecord(1, "u1", "f1"));
    EXPECT_FALSE(canRecord(0, "u1", "f1"));
    EXPECT_FALSE(canRecord(-5, "u1", "f1"));
    EXPECT_FALSE(canRecord(100, "u1", "u1"));
    EXPECT_FALSE(canRecord(100, "", "f1"));
    EXPECT_FALSE(canRecord(100, "u1", ""));
}

// A positive balance means the friend owes the user, so 1234 moves from f1 to u1; -1234 moves the
// same amount from u1 to f1. Zero proposes no transfer.
TEST(SettleRules, ApplySuggestionPointsTheTransferTheRightWay) {
    EXPECT_EQ(applySuggestion({"EUR", 1234}, kMe, "f1"), (TransferProposal{1234, "f1", "u1"}));
    EXPECT_EQ(applySuggestion({"EUR", -1234}, kMe, "f1"), (TransferProposal{1234, "u1", "f1"}));
    EXPECT_FALSE(applySuggestion({"EUR", 0}, kMe, "f1").has_value());
}

// Expected drafts read from, to, currency, amount. In the largest balance case, CHF -900 beats USD
// 200 by magnitude, and its sign makes the user pay 900. With nothing open, the draft falls back
// to EUR, no amount and the user as payer.
TEST(SettleRules, Defaults) {
    struct Case {
        const char* name;
        QList<SettleParty> parties;
        std::optional<SettlePrefill> prefill;
        QList<Suggestion> suggestions;
        SettleDraft expected;
    };
    const Case cases[] = {
        {"the user owes", {kYou, kFay}, std::nullopt, {{"USD", -1234}}, {"u1", "f1", "USD", 1234}},
        {"the friend owes", {kYou, kFay}, std::nullopt, {{"USD", 1234}}, {"f1", "u1", "USD", 1234}},
        {"the largest balance first",
         {kYou, kFay},
         std::nullopt,
         {{"GBP", 0}, {"USD", 200}, {"CHF", -900}},
         {"u1", "f1", "CHF", 900}},
        {"settled", {kYou, kFay}, std::nullopt, {{"USD", 0}}, {"u1", "f1", "EUR", std::nullopt}},
        {"only the user", {kYou}, std::nullopt, {}, {"u1", "u1", "EUR", std::nullopt}},
        {"no parties", {}, std::nullopt, {}, {"u1", "", "EUR", std::nullopt}},
        // A prefill is taken as it is, even one the form cannot record.
        {"prefill", {kYou, kFay}, SettlePrefill{"u1", "u1", 700, "JPY"}, {{"USD", 5}}, {"u1", "u1", "JPY", 700}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settleDefaults(QStringLiteral("EUR"), kMe, c.parties, c.prefill, c.suggestions), c.expected)
            << c.name;
    }
}

TEST(SettleRules, CreationBodyGolden) {
    test::VirtualTime clock(kNow);
    const core::FixedOffsetZone utc(0);
    // The payer is the fourth argument and the payee the eighth, both plain strings, so the
    // compiler would not notice them exchanged. The expected time joins the chosen day,
    // 2026-02-27, with the clock's time of day, 10:11:12.345.
    const auto body = settlementBody(1234, "EUR", "2026-02-27", "u1", std::nullopt, "c1",
                                     QStringLiteral("Settled up"), "f1", clock, utc);
    EXPECT_EQ(core::writeJson(body.toJson()),
              R"({"id":"c1","groupId":null,"fromUserId":"u1","toUserId":"f1","amountCents":1234,)"
              R"("currency":"EUR","note":"Settled up","occurredAt":"2026-02-27T10:11:12.345Z"})");
    // A missing group or note is written as null, not left out, which the exact text comparison
    // pins down along with the key order.
    const auto inGroup =
        settlementBody(5, "USD", "2026-02-27", "f1", QStringLiteral("g1"), "c2", std::nullopt, "u1", clock, utc);
    EXPECT_EQ(core::writeJson(inGroup.toJson()),
              R"({"id":"c2","groupId":"g1","fromUserId":"f1","toUserId":"u1","amountCents":5,)"
              R"("currency":"USD","note":null,"occurredAt":"2026-02-27T10:11:12.345Z"})");
}

TEST(SettleRules, EditBodyGoldens) {
    test::VirtualTime clock(kNow);
    const core::FixedOffsetZone utc(0);
    // Fixes everything except the note and the swap flag, the two inputs these cases vary.
    const auto edit = [&](const char* note, bool swapped) {
        return core::writeJson(
            settlementEditBody(900, "EUR", "2026-02-27", "u1", QString::fromUtf8(note), clock, swapped, "f1", utc)
                .toJson());
    };
    // Spaces around the note are trimmed, and the parties keep their order when not swapped.
    EXPECT_EQ(edit("  thanks ", false),
              R"({"amountCents":900,"currency":"EUR","occurredAt":"2026-02-27T10:11:12.345Z","note":"thanks",)"
              R"("fromUserId":"u1","toUserId":"f1"})");
    // A note of spaces alone becomes null, and swapping exchanges the ids, so u1 to f1 is sent as
    // f1 to u1.
    EXPECT_EQ(edit("   ", true),
              R"({"amountCents":900,"currency":"EUR","occurredAt":"2026-02-27T10:11:12.345Z","note":null,)"
              R"("fromUserId":"f1","toUserId":"u1"})");
}
