/*
 * Pins the value rules of the expense model: how group members and stored split lines become
 * `Participant` values with a ref, how two member lists merge, which activity entries become
 * amount samples, how an edit starts from a stored detail, and on which local day an instant
 * falls. Most inputs are JSON texts read through the DTO readers, so a key that is left out is
 * tested as well as one that is there. Lists are compared whole, so their order counts too. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "api/src/dto/details_records.h"
#include "api/src/dto/groups_records.h"
#include "core/src/time/zone_rules.h"
#include "features/expense/public/expense_model.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::expense;

namespace {

api::ExpenseSplitDetail line(const char* json) {
    return api::ExpenseSplitDetail::fromJson(core::Json::parse(json));
}

// Either optional may be empty: a person with an account has only the id here, an invited one only
// the email, and a person known by name alone has neither.
Participant person(QString ref, std::optional<QString> userId, std::optional<QString> email, QString name) {
    return Participant{std::move(ref), std::move(userId), std::move(email), std::move(name)};
}

}  // namespace

TEST(ExpenseModel, ParticipantsCarryTheirInvitationEmailFromTheRef) {
    const auto members = QList<api::GroupMember>{
        api::GroupMember::fromJson(core::Json::parse(
            R"({"ref":"u1","userId":"u1","name":"Ana","balances":[],"isYou":true,"isPlaceholder":false})")),
        api::GroupMember::fromJson(core::Json::parse(
            R"({"ref":"e:bo@example.org","name":"Bo","balances":[],"isYou":false,"isPlaceholder":false})")),
    };
    EXPECT_EQ(participantsOf(members),
              (QList<Participant>{person("u1", QStringLiteral("u1"), std::nullopt, "Ana"),
                                  person("e:bo@example.org", std::nullopt, QStringLiteral("bo@example.org"), "Bo")}));
}

TEST(ExpenseModel, StoredSharesBuildTheirRefs) {
    const QList<Participant> members{
        person("u1", QStringLiteral("u1"), std::nullopt, "Ana"),
        person("e:cy@example.org", std::nullopt, QStringLiteral("cy@example.org"), "Cy"),
    };
    // Bo's line has both an account and an invitation email: the account wins, so the ref is "u2"
    // and the email is dropped. Dee's line has only the email: the ref takes it in lower case,
    // while the email field keeps the case as stored.
    const QList<api::ExpenseSplitDetail> lines{
        line(R"({"userId":"u2","inviteEmail":"x@example.org","name":"Bo","amountCents":100,"isYou":false})"),
        line(R"({"inviteEmail":"Dee@Example.ORG","name":"Dee","amountCents":200,"isYou":false})"),
        // Name-only lines: one matches a member with an account, one an invited member.
        line(R"({"name":"Ana","amountCents":300,"isYou":false})"),
        line(R"({"name":"Cy","amountCents":400,"isYou":false})"),
        // Two people of the same name that match nobody stay two people.
        line(R"({"name":"Sam","amountCents":500,"isYou":false})"),
        line(R"({"name":"Sam","amountCents":600,"isYou":false})"),
    };
    // The number in an "n:" ref is the position of the line in the whole list, counted from zero.
    // The two Sams stand at 4 and 5, which keeps their refs apart although their names are equal.
    EXPECT_EQ(storedShares(lines, members),
              (QList<StoredShare>{
                  {person("u2", QStringLiteral("u2"), std::nullopt, "Bo"), 100},
                  {person("e:dee@example.org", std::nullopt, QStringLiteral("Dee@Example.ORG"), "Dee"), 200},
                  {person("u1", QStringLiteral("u1"), std::nullopt, "Ana"), 300},
                  {person("e:cy@example.org", std::nullopt, QStringLiteral("cy@example.org"), "Cy"), 400},
                  {person("n:4:Sam", std::nullopt, std::nullopt, "Sam"), 500},
                  {person("n:5:Sam", std::nullopt, std::nullopt, "Sam"), 600},
              }));
}

TEST(ExpenseModel, MergeKeepsTheFreshOrderAndTheFirstOccurrenceOfARef) {
    const Participant ana = person("u1", QStringLiteral("u1"), std::nullopt, "Ana");
    const Participant anaRenamed = person("u1", QStringLiteral("u1"), std::nullopt, "Ana B.");
    const Participant bo = person("u2", QStringLiteral("u2"), std::nullopt, "Bo");
    const Participant sam = person("n:0:Sam", std::nullopt, std::nullopt, "Sam");
    // The first list is the fresh one. Its "Ana B." beats the older "Ana", because a ref that is
    // already taken is passed over. Sam is missing there, so he is appended, and only once
    // although he is listed twice.
    EXPECT_EQ(mergeMembers({anaRenamed, bo}, {ana, sam, sam}), (QList<Participant>{anaRenamed, bo, sam}));
    // With no fresh members the second list comes through in its own order, unsorted.
    EXPECT_EQ(mergeMembers({}, {sam, ana}), (QList<Participant>{sam, ana}));
}

TEST(ExpenseModel, ParticipantsAreValues) {
    const Participant a = person("e:x@y.z", std::nullopt, QStringLiteral("x@y.z"), "X");
    const Participant same = person("e:x@y.z", std::nullopt, QStringLiteral("x@y.z"), "X");
    // Differs from the others in the email alone, so comparing refs is not enough to make two
    // participants equal.
    const Participant otherEmail = person("e:x@y.z", std::nullopt, std::nullopt, "X");
    EXPECT_EQ(a, same);
    // Equal values must hash alike, or the set below could keep both and count three.
    EXPECT_EQ(qHash(a), qHash(same));
    EXPECT_NE(a, otherEmail);
    QSet<Participant> set{a, same, otherEmail};
    EXPECT_EQ(set.size(), 2);
}

TEST(ExpenseModel, GroupAmountScopeTakesTheGroupsExpensesOnly) {
    // A settlement stands between the two expenses and must drop out, so e2 moves up to index 1 in
    // the samples.
    const auto detail = api::GroupDetail::fromJson(core::Json::parse(R"({
      "group": {"id":"g1","name":"Trip","type":"trip","currency":"EUR","archived":false,"ownerId":"u1"},
      "members": [], "transfers": [], "totalSpentByCurrency": [], "yourShareByCurrency": [], "expenseCount": 2,
      "activity": [
        {"kind":"expense","id":"e1","title":"A","category":"food","amountCents":1250,"currency":"EUR",
         "payerName":"Ana","mine":true,"enteredByMe":true,"occurredAt":"2026-03-01T10:00:00.000Z"},
        {"kind":"settlement","id":"s1","title":"","category":"","amountCents":99,"currency":"EUR",
         "payerName":"Bo","mine":false,"occurredAt":"2026-03-02T10:00:00.000Z"},
        {"kind":"expense","id":"e2","title":"B","category":"","amountCents":700,"currency":"USD",
         "payerName":"Bo","mine":false,"occurredAt":"not a date"}
      ]})"));
    const QList<core::AmountSample> samples = groupAmountScope(detail);
    ASSERT_EQ(samples.size(), 2);
    EXPECT_EQ(samples[0].amountCents, 1250);
    EXPECT_EQ(samples[0].currency, "EUR");
    // 2026-03-01T10:00:00Z in milliseconds since the epoch.
    EXPECT_EQ(samples[0].atMs, 1772359200000);
    EXPECT_TRUE(samples[0].mine);
    EXPECT_FALSE(samples[0].direction.has_value());
    EXPECT_EQ(samples[1].amountCents, 700);
    // A date that cannot be read gives 0; the expense itself stays in the list.
    EXPECT_EQ(samples[1].atMs, 0);
    EXPECT_FALSE(samples[1].mine);  // enteredByMe missing
}

TEST(ExpenseModel, AnExpenseWithoutTheCreatorFlagCountsAsTheUsersOwn) {
    const char* base = R"({"id":"e1","scope":"group","groupId":"g1","description":"Taxi","amountCents":900,
      "currency":"EUR","category":"transport","splitMode":"exact","occurredAt":"2026-03-01T10:00:00.000Z",
      "paidBy":{"id":"u1","name":"Ana","isYou":true},
      "splits":[{"userId":"u1","name":"Ana","amountCents":900,"isYou":true}],
      "attachment":{"hasFile":false,"hasThumb":false}})";
    // The base text has no createdByYou. The same object gets the key further down, so nothing
    // else differs between the three readings.
    core::Json json = core::Json::parse(base);
    const EditingExpense own = EditingExpense::fromDetail(api::ExpenseDetail::fromJson(json));
    EXPECT_TRUE(own.createdByYou);
    EXPECT_EQ(own.groupId, QStringLiteral("g1"));
    EXPECT_EQ(own.paidById, "u1");
    EXPECT_EQ(own.paidByName, "Ana");
    EXPECT_FALSE(own.note.has_value());
    ASSERT_EQ(own.splits.size(), 1);

    json["createdByYou"] = false;
    EXPECT_FALSE(EditingExpense::fromDetail(api::ExpenseDetail::fromJson(json)).createdByYou);
    json["createdByYou"] = true;
    EXPECT_TRUE(EditingExpense::fromDetail(api::ExpenseDetail::fromJson(json)).createdByYou);
}

TEST(ExpenseModel, LocalDayOfAnInstant) {
    test::VirtualTime time(1772359200000);  // 2026-03-01T10:00:00Z
    // Offsets are in milliseconds, positive to the east of UTC.
    const core::FixedOffsetZone tokyo(9 * 3600 * 1000);
    const core::FixedOffsetZone honolulu(-10 * 3600 * 1000);
    // 20:30 UTC plus nine hours is 05:30 on the next day.
    EXPECT_EQ(localDayOf(QStringLiteral("2026-03-01T20:30:00.000Z"), time, tokyo), "2026-03-02");
    // 05:00 UTC minus ten hours is 19:00 on the day before, which in 2026 is 28 February.
    EXPECT_EQ(localDayOf(QStringLiteral("2026-03-01T05:00:00.000Z"), time, honolulu), "2026-02-28");
    // Text that is no instant falls back to the clock's present day in the zone: 10:00 UTC is
    // 19:00 in Tokyo, still 1 March.
    EXPECT_EQ(localDayOf(QStringLiteral("yesterday"), time, tokyo), "2026-03-01");
    // An empty text falls back in the same way. 10:00 UTC is exactly midnight in Honolulu, so this
    // also checks that 00:00 belongs to the day that begins.
    EXPECT_EQ(localDayOf(QString(), time, honolulu), "2026-03-01");
}
