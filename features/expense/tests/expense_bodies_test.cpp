/*
 * Pins the exact JSON text that new and edited expenses are sent with, and the rules that fill in
 * the description, note and time. The tests call the body builders directly with a virtual clock
 * and fixed-offset zones, so the machine's own time and zone play no part in the expected strings.
 * Bodies are compared as whole strings, so a changed key order, or a null where a key was left
 * out, fails. The tests share just constants and stateless helpers, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include "api/src/dto/requests_records.h"
#include "core/src/time/zone_rules.h"
#include "core/src/util/json.h"
#include "data/src/outbox/outbox_request.h"
#include "features/expense/src/state/expense_writes.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::expense;

namespace {

// 2026-03-01T10:11:12.345Z
constexpr qint64 kNow = 1772359872345;

// Stands in for the lookup of category labels. The prefix shows in an expected string that the
// lookup was used, and with which key.
QString bodiesLabel(const QString& key) {
    return QStringLiteral("Label ") + key;
}

QByteArray wire(const core::Json& json) {
    return core::writeJson(json);
}

// Three ways to name a person: by user id, by email and by name alone. On the wire the last has
// both userId and inviteEmail null, and the name itself is not sent. The three shares of 1000 add
// up to the total of 3000 used below.
const QList<ParticipantShare> kShares{
    {Participant{"u1", QStringLiteral("u1"), std::nullopt, "Ana"}, 1000},
    {Participant{"e:dee@example.org", std::nullopt, QStringLiteral("dee@example.org"), "Dee"}, 1000},
    {Participant{"n:2:Sam", std::nullopt, std::nullopt, "Sam"}, 1000},
};

}  // namespace

TEST(ExpenseBodies, LabelsFallBackToTheCategory) {
    struct Case {
        const char* category;
        const char* description;
        ExpenseLabels expected;
    };
    // Trimming comes before the check for emptiness, so a description of blanks gets the label
    // too. In the last row one space comes from the label helper and one from the key.
    const Case cases[] = {
        {"food", "  Pizza  ", {"food", "Pizza"}},
        {"food", " \t ", {"food", "Label food"}},
        {"", "", {"general", "Label general"}},
        {" ", "", {" ", "Label  "}},  // the key itself is not trimmed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expenseLabels(QString::fromUtf8(c.category), bodiesLabel, QString::fromUtf8(c.description)),
                  c.expected)
            << c.category << "/" << c.description;
    }
}

TEST(ExpenseBodies, CreationBodyGolden) {
    test::VirtualTime clock(kNow);
    const core::FixedOffsetZone utc(0);
    // The blank note leaves the note key out of a creation body altogether, while an update body
    // sends it as null.
    const api::ExpenseCreate body =
        groupExpenseBody(3000, QString(), bodiesLabel, QStringLiteral("EUR"), QStringLiteral("2026-03-04"),
                         QStringLiteral("   "), QStringLiteral("g1"), QStringLiteral("c1"),
                         QStringLiteral("  "), clock, QStringLiteral("u1"), kShares, &utc);
    EXPECT_EQ(wire(body.toJson()),
              R"({"id":"c1","groupId":"g1","friendId":null,"description":"Label general","amountCents":3000,)"
              R"("currency":"EUR","category":"general","paidById":"u1","splitMode":"exact",)"
              R"("occurredAt":"2026-03-04T10:11:12.345Z","splits":[)"
              R"({"userId":"u1","inviteEmail":null,"amountCents":1000},)"
              R"({"userId":null,"inviteEmail":"dee@example.org","amountCents":1000},)"
              R"({"userId":null,"inviteEmail":null,"amountCents":1000}]})");

    // A note is trimmed and written before the time.
    const api::ExpenseCreate noted = groupExpenseBody(
        1000, QStringLiteral("food"), bodiesLabel, QStringLiteral("EUR"), QStringLiteral("2026-03-04"),
        QStringLiteral("Pizza"), QStringLiteral("g1"), QStringLiteral("c2"), QStringLiteral(" with tip "),
        clock, QStringLiteral("u2"), kShares.mid(0, 1), &utc);
    // The payer u2 holds no share here, and the body is built all the same: payer and splits are
    // independent inputs.
    EXPECT_EQ(
        wire(noted.toJson()),
        R"({"id":"c2","groupId":"g1","friendId":null,"description":"Pizza","amountCents":1000,)"
        R"("currency":"EUR","category":"food","paidById":"u2","splitMode":"exact","note":"with tip",)"
        R"("occurredAt":"2026-03-04T10:11:12.345Z","splits":[{"userId":"u1","inviteEmail":null,"amountCents":1000}]})");

    // The request takes its id from the body, and the body's null friendId becomes an absent
    // parameter, not an empty one.
    const data::OutboxRequest request = data::OutboxRequest::createExpense(body);
    EXPECT_EQ(request.id(), "c1");
    EXPECT_EQ(request.param(QStringLiteral("groupId")), QStringLiteral("g1"));
    EXPECT_FALSE(request.param(QStringLiteral("friendId")).has_value());
}

TEST(ExpenseBodies, UpdateBodyGoldens) {
    test::VirtualTime clock(kNow);
    const core::FixedOffsetZone utc(0);
    // Category, day and description are fixed, so the goldens differ by the reprice, address and
    // note alone.
    const auto update = [&](const Reprice& reprice, const char* address, const char* note) {
        return wire(expenseUpdateBody(QString::fromUtf8(address), QStringLiteral("food"), bodiesLabel,
                                      QStringLiteral("2026-02-20"), QStringLiteral("Dinner"),
                                      QString::fromUtf8(note), clock, reprice, &utc)
                        .toJson());
    };
    // Money left alone; a blank address and an emptied note are sent as null, so both clear.
    EXPECT_EQ(update(NoReprice{}, "  ", ""),
              R"({"description":"Dinner","category":"food","note":null,"address":null,)"
              R"("occurredAt":"2026-02-20T10:11:12.345Z"})");
    EXPECT_EQ(update(NoReprice{}, " Main St 1 ", " late "),
              R"({"description":"Dinner","category":"food","note":"late","address":"Main St 1",)"
              R"("occurredAt":"2026-02-20T10:11:12.345Z"})");
    // A reprice adds its keys after occurredAt. Without one they are absent, not null, which is
    // how untouched money is told apart from cleared text.
    EXPECT_EQ(
        update(GroupReprice{3000, "USD", "u1", kShares}, "", "x"),
        R"({"description":"Dinner","category":"food","note":"x","address":null,)"
        R"("occurredAt":"2026-02-20T10:11:12.345Z","amountCents":3000,"currency":"USD","paidById":"u1",)"
        R"("splitMode":"exact","splits":[{"userId":"u1","inviteEmail":null,"amountCents":1000},)"
        R"({"userId":null,"inviteEmail":"dee@example.org","amountCents":1000},)"
        R"({"userId":null,"inviteEmail":null,"amountCents":1000}]})");
    // The other party paid: it comes first with 0, the user second with the whole amount.
    EXPECT_EQ(
        update(DirectReprice{2000, "EUR", "f1", "u1"}, "", ""),
        R"({"description":"Dinner","category":"food","note":null,"address":null,)"
        R"("occurredAt":"2026-02-20T10:11:12.345Z","amountCents":2000,"currency":"EUR","paidById":"f1",)"
        R"("splitMode":"exact","splits":[{"userId":"f1","inviteEmail":null,"amountCents":0},)"
        R"({"userId":"u1","inviteEmail":null,"amountCents":2000}]})");
}

TEST(ExpenseBodies, TheDayTakesTheLocalTimeOfDay) {
    test::VirtualTime clock(kNow);
    const core::FixedOffsetZone utc(0);
    const core::FixedOffsetZone tokyo(9 * 3600 * 1000);  // 19:11 local now
    // Gives the instant sent for a picked day: the clock's time of day as read in the zone, put on
    // that day and turned back into UTC.
    const auto at = [&](const char* day, const core::ZoneRules& zone) {
        return groupExpenseBody(100, "general", bodiesLabel, "EUR", day, "x", "g1", "c1", "", clock, "u1",
                                kShares.mid(0, 1), &zone)
            .occurredAt();
    };
    // 19:11 on 4 March in Tokyo is 10:11 UTC on the same date, so both zones agree here.
    EXPECT_EQ(at("2026-03-04", tokyo), "2026-03-04T10:11:12.345Z");
    EXPECT_EQ(at("2026-03-04", utc), "2026-03-04T10:11:12.345Z");
    clock.setNow(kNow + 5 * 3600 * 1000);  // 00:11 of the next day in Tokyo
    // 00:11 on 4 March in Tokyo is 15:11 UTC on 3 March, so the UTC date sent lies one day before
    // the picked one.
    EXPECT_EQ(at("2026-03-04", tokyo), "2026-03-03T15:11:12.345Z");
    // A day that does not read keeps the current instant.
    EXPECT_EQ(at("2026-13-01", utc), "2026-03-01T15:11:12.345Z");
}
