#include <gtest/gtest.h>

#include <limits>

#include "data/src/outbox/outbox.h"
#include "features/expense/public/queued_expense.h"

using namespace tobrix;
using namespace tobrix::expense;

namespace {

core::Json json(const char* text) {
    return core::Json::parse(text);
}

// Wraps a body as a queued create request; only the body differs between the cases.
data::OutboxItem queued(const core::Json& body) {
    return data::OutboxItem{data::OutboxRequest::restore(data::OutboxOp::createExpense, QStringLiteral("c1"), body, {})};
}

QString label(const QString& key) {
    return QStringLiteral("Label of ") + key;
}

// An empty instant gives "today"; any other comes back inside the text, so a test can see that it
// arrived unchanged.
QString dayOf(const QString& instant) {
    return instant.isEmpty() ? QStringLiteral("today") : QStringLiteral("day of ") + instant;
}

}  // namespace

TEST(QueuedExpense, CentsTakeTheWholePartOfANumberOnly) {
    struct Case {
        core::Json value;
        qint64 expected;
    };
    // Fractions are cut towards zero, so -3.9 gives -3 and not -4. Both ends of the 64-bit range
    // are still read exactly, and 9.2e18 lies just below the upper one.
    const Case cases[] = {
        {json("1250"), 1250},
        {json("12.9"), 12},
        {json("-3.9"), -3},
        {json("-0.5"), 0},
        {json("\"1290\""), 0},
        {json("null"), 0},
        {json("true"), 0},
        {json("[5]"), 0},
        {json("{\"cents\":5}"), 0},
        {json("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {json("-9223372036854775808"), std::numeric_limits<qint64>::min()},
        // Beyond 64 bits: unreadable, not a wrapped or undefined value.
        {json("18446744073709551615"), 0},
        {json("1e30"), 0},
        {json("-1e19"), 0},
        {json("9.2e18"), 9200000000000000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_cents(c.value), c.expected) << c.value.dump();
    }
}

TEST(QueuedExpense, SharesByRefFromTheStoredSplits) {
    // The second "u1" entry replaces the first one's 500 with 0, because its amount is text, yet
    // keeps the first place. Emails are lowercased behind "e:". The entry with neither id nor
    // email and the bare "u9" are dropped, while the numeric userId 7 gives way to the email
    // beside it.
    const RefMap<qint64> shares = queuedShares(json(R"([
        {"userId":"u1","inviteEmail":null,"amountCents":500},
        {"userId":null,"inviteEmail":"Ann@Example.ORG","amountCents":300.7},
        {"userId":null,"inviteEmail":null,"amountCents":100},
        {"userId":7,"inviteEmail":"bo@example.org"},
        "u9",
        {"userId":"u1","inviteEmail":null,"amountCents":"12"}
    ])"));
    EXPECT_EQ(shares, (RefMap<qint64>{{"u1", 0}, {"e:ann@example.org", 300}, {"e:bo@example.org", 0}}));
    EXPECT_EQ(refsOf(shares), (QStringList{"u1", "e:ann@example.org", "e:bo@example.org"}));
    // Splits that aren't a list give no shares.
    EXPECT_TRUE(queuedShares(json(R"({"u1":5})")).isEmpty());
    EXPECT_TRUE(queuedShares(json("null")).isEmpty());
}

TEST(QueuedExpense, OnlyBodiesWithAGroupAreGroupEntries) {
    EXPECT_TRUE(isGroupEntry(queued(json(R"({"groupId":"g1","friendId":null})"))));
    EXPECT_FALSE(isGroupEntry(queued(json(R"({"groupId":null,"friendId":"f1"})"))));
    EXPECT_FALSE(isGroupEntry(queued(json(R"({"friendId":"f1"})"))));
    // A groupId must be text; a number counts as no group.
    EXPECT_FALSE(isGroupEntry(queued(json(R"({"groupId":42})"))));
    EXPECT_FALSE(isGroupEntry(queued(json("[]"))));
}

TEST(QueuedExpense, RebuildsTheSheetsValuesFromTheBody) {
    const QueuedGroupExpense full = queuedGroupExpense(QStringLiteral("c1"), json(R"({
        "id":"c1","groupId":"g1","friendId":null,"description":"Label of food","amountCents":1250,
        "currency":"EUR","category":"food","paidById":"u2","splitMode":"exact","note":"with tip",
        "occurredAt":"2026-03-01T19:00:00.000Z",
        "splits":[{"userId":"u1","inviteEmail":null,"amountCents":625},
                  {"userId":"u2","inviteEmail":null,"amountCents":625}]})"),
                                                       label, dayOf);
    EXPECT_EQ(full.id, "c1");
    EXPECT_EQ(full.groupId, "g1");
    EXPECT_EQ(full.currency, "EUR");
    // Compared as a whole, so a wrong value in one field fails the test even where the others
    // match.
    ExpensePrefill expected;
    expected.amountCents = 1250;
    expected.description = QString();  // it was filled in from the category's label
    expected.category = QStringLiteral("food");
    expected.day = QStringLiteral("day of 2026-03-01T19:00:00.000Z");
    expected.currency = QStringLiteral("EUR");
    expected.note = QStringLiteral("with tip");
    expected.paidById = QStringLiteral("u2");
    expected.shares = RefMap<qint64>{{"u1", 625}, {"u2", 625}};
    EXPECT_EQ(full.prefill, expected);

    // Values of the wrong kind count as missing.
    const QueuedGroupExpense odd = queuedGroupExpense(QStringLiteral("c2"), json(R"({
        "groupId":"g1","description":"Dinner","amountCents":"12","currency":5,"category":"",
        "paidById":null,"note":7,"occurredAt":1772359200000,"splits":{}})"),
                                                      label, dayOf);
    EXPECT_EQ(odd.currency, "");
    // The amount is the text "12", which is not read as a number.
    EXPECT_EQ(odd.prefill.amountCents, 0);
    EXPECT_EQ(odd.prefill.description, QStringLiteral("Dinner"));
    // An empty category falls back to "general", like a missing one.
    EXPECT_EQ(odd.prefill.category, QStringLiteral("general"));
    // The numeric occurredAt is not used as an instant, so the day comes out as for an empty one.
    EXPECT_EQ(odd.prefill.day, QStringLiteral("today"));
    EXPECT_EQ(odd.prefill.note, QString());
    EXPECT_EQ(odd.prefill.paidById, QString());
    EXPECT_EQ(odd.prefill.shares, RefMap<qint64>());

    // Under another language the old label no longer matches and stays as typed text.
    const auto other = [](const QString& key) { return QStringLiteral("Etikett ") + key; };
    // Here the label for "food" is "Etikett food", which differs from the stored "Label of food",
    // so the description is kept instead of being emptied.
    EXPECT_EQ(queuedGroupExpense(QStringLiteral("c1"), json(R"({"description":"Label of food","category":"food"})"),
                                 other, dayOf)
                  .prefill.description,
              QStringLiteral("Label of food"));
}
