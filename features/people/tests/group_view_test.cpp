/*
 * Checks how stored JSON becomes a group's details and what is then worked out from them:
 * balances, who can take part in a payment, prefilled transfers and invite suggestions. The first
 * tests fix where decoding throws, where it falls back to a default and where it drops a row. The
 * later ones build members as JSON and send them through the same decoder before asking for
 * derived values, so a change in decoding can show up as a failure there too. The tests share no
 * state; each builds its own input.
 */
#include <gtest/gtest.h>

#include "data/src/query/query_key.h"
#include "features/people/public/group_view.h"

using namespace tobrix;
using namespace tobrix::people;

namespace {

// Also takes bare values that aren't objects, such as 7, null or 1e30, which the decoding tests
// need as bad or odd input.
core::Json groupJson(const char* text) {
    return core::Json::parse(text);
}

// The name ends up equal to the ref, which the settle parties test relies on. A null userId is
// written as JSON null, so the key exists but holds no id.
core::Json member(const char* ref, const char* userId, bool isYou, const char* balances = "[]",
                  bool placeholder = false) {
    core::Json row = groupJson(R"({"name":"Someone"})");
    row["ref"] = ref;
    row["userId"] = userId == nullptr ? core::Json() : core::Json(userId);
    row["isYou"] = isYou;
    row["isPlaceholder"] = placeholder;
    row["balances"] = groupJson(balances);
    row["name"] = ref;
    return row;
}

// Everything but the members is empty, so what a test sees comes from the member rows alone. The
// group's currency is EUR, and none of the balances used here depend on it.
api::GroupDetail groupDetailWith(const core::Json& members) {
    core::Json detail =
        groupJson(R"({"group":{"id":"g1","name":"Trip","type":"trip","currency":"EUR","archived":false,
        "ownerId":"u1"},"transfers":[],"activity":[],"totalSpentByCurrency":[],"yourShareByCurrency":[],
        "expenseCount":0})");
    detail["members"] = members;
    return decodeGroupDetail(detail);
}

// Comparing refs is enough to show which rows were kept and in what order, and a failure prints a
// short list.
QStringList refsOf(const QList<api::GroupMember>& members) {
    QStringList refs;
    for (const auto& m : members) {
        refs.append(m.ref());
    }
    return refs;
}

}  // namespace

TEST(GroupDecode, OnlyTheShapeIsStrict) {
    struct Bad {
        const char* text;
        const char* message;
    };
    // Two checks in a fixed order: the value must be an object, then it must hold a group that is
    // an object. "{}" passes the first and fails the second; a group that is a list gives the same
    // message as no group at all.
    for (const Bad& bad : {Bad{"[]", "Not a group detail"}, Bad{"7", "Not a group detail"},
                           Bad{"{}", "No group"}, Bad{R"({"group":[]})", "No group"}}) {
        try {
            decodeGroupDetail(groupJson(bad.text));
            // Reached only when the decoder didn't throw. Without this line a decoder that accepts
            // bad input would pass the test unnoticed.
            ADD_FAILURE() << bad.text;
        } catch (const data::FormatError& error) {
            EXPECT_STREQ(error.what(), bad.message) << bad.text;
        }
    }
    // An object and null are both refused: a list of people must be a list, and null doesn't stand
    // for an empty one.
    for (const char* text : {"{}", "null"}) {
        try {
            decodeKnownPeople(groupJson(text));
            ADD_FAILURE() << text;
        } catch (const data::FormatError& error) {
            EXPECT_STREQ(error.what(), "Not a list");
        }
    }
}

TEST(GroupDecode, TheGroupNeverFailsAndRowsAreDropped) {
    struct Case {
        const char* group;
        const char* expenseCount;
        QString id;
        QString currency;
        bool archived;
        qint64 count;
    };
    // Fields inside the group never throw. The number 7 becomes the id "7", an empty or numeric
    // currency becomes EUR, and archived counts only as a real boolean, so the text "true" is
    // false. The count is cut towards zero: 3.9 gives 3 and -2.5 gives -2, not -3. The text "4"
    // gives 0, and so does 1e30, which is far beyond what a qint64 can hold.
    const Case cases[] = {
        {R"({"id":"g1","currency":"USD","archived":true})", "3", "g1", "USD", true, 3},
        {R"({"id":7,"currency":""})", "3.9", "7", "EUR", false, 3},
        {R"({"currency":5,"archived":"true"})", "\"4\"", "", "EUR", false, 0},
        {R"({"id":null})", "-2.5", "", "EUR", false, -2},
        {R"({})", "1e30", "", "EUR", false, 0},
    };
    for (const Case& c : cases) {
        // This object has no members key, so the loop also shows that a group without one decodes
        // to an empty list.
        core::Json stored = core::Json::object();
        stored["group"] = groupJson(c.group);
        stored["expenseCount"] = groupJson(c.expenseCount);
        const api::GroupDetail detail = decodeGroupDetail(stored);
        EXPECT_EQ(detail.group().id(), c.id) << c.group;
        EXPECT_EQ(detail.group().currency(), c.currency) << c.group;
        EXPECT_EQ(detail.group().archived(), c.archived) << c.group;
        EXPECT_EQ(detail.expenseCount(), c.count) << c.expenseCount;
        EXPECT_TRUE(detail.members().isEmpty());
    }

    core::Json members = core::Json::array({member("u1", "u1", true), member("u2", "u2", false)});
    core::Json noRef = member("x", "u3", false);
    noRef.erase("ref");
    // The row without a ref goes between two good ones, so the test would notice if a bad row
    // ended the reading early. The list pushed at the end covers a row that isn't an object.
    members.insert(members.begin() + 1, noRef);
    members.push_back(groupJson("[]"));
    const api::GroupDetail detail = groupDetailWith(members);
    EXPECT_EQ(refsOf(detail.members()), (QStringList{"u1", "u2"}));
    // Writing the decoded group out and reading it again must give an equal value, so nothing that
    // survived decoding may be lost on the way through JSON.
    EXPECT_EQ(decodeGroupDetail(detail.toJson()), detail);

    const QList<api::KnownPerson> known = decodeKnownPeople(groupJson(
        R"([{"userId":"a","name":"A","isPlaceholder":false},{"userId":"b"},5,{"userId":"c","name":"C",
        "isPlaceholder":true}])"));
    // The row for "b" lacks a name and 5 isn't an object, so both go. "c" moves up from the fourth
    // place to index 1.
    ASSERT_EQ(known.size(), 2);
    EXPECT_EQ(known[1].userId(), "c");
}

TEST(GroupViewTest, DerivedValues) {
    struct Case {
        const char* name;
        core::Json members;
        bool onlyMe;
        QStringList settleIds;
        std::optional<QString> primary;  // "currency net"
        QStringList others;
    };
    // The order matters: EUR 0 is skipped, USD -1250 is the first open balance and so the primary
    // one, and GBP 300 is left for the others.
    const auto balances =
        R"([{"currency":"EUR","net":0},{"currency":"USD","net":-1250},{"currency":"GBP","net":300}])";
    // A placeholder without an id still counts as company, so onlyMe is false, but it can't take
    // part in a payment and is left out of settleIds. In the last case the user comes second, so
    // the balances must be found by isYou and not by position.
    const Case cases[] = {
        {"no members", core::Json::array(), true, {}, std::nullopt, {}},
        {"only the user",
         core::Json::array({member("u1", "u1", true, R"([{"currency":"EUR","net":0}])")}),
         true,
         {"u1"},
         std::nullopt,
         {}},
        {"the user and a placeholder without an id",
         core::Json::array({member("u1", "u1", true), member("n:1", nullptr, false, "[]", true)}),
         false,
         {"u1"},
         std::nullopt,
         {}},
        {"zero, minus and plus",
         core::Json::array({member("u2", "u2", false), member("u1", "u1", true, balances)}),
         false,
         {"u2", "u1"},
         "USD -1250",
         {"GBP 300"}},
    };
    for (const Case& c : cases) {
        const GroupView view(groupDetailWith(c.members));
        EXPECT_EQ(view.onlyMe(), c.onlyMe) << c.name;
        QStringList ids;
        for (const auto& m : view.settleMembers()) {
            // The dereference holds only because settleMembers leaves out members without a user
            // id.
            ids.append(*m.userId());
        }
        EXPECT_EQ(ids, c.settleIds) << c.name;
        const auto primary = view.primaryBalance();
        // Turned into text such as "USD -1250", so currency and net are compared together and no
        // primary balance stays an empty optional.
        EXPECT_EQ(primary
                      ? std::optional<QString>(primary->currency() + " " + QString::number(primary->net()))
                      : std::nullopt,
                  c.primary)
            << c.name;
        QStringList others;
        for (const auto& b : view.otherBalances()) {
            others.append(b.currency() + " " + QString::number(b.net()));
        }
        EXPECT_EQ(others, c.others) << c.name;
    }

    const GroupView view(
        groupDetailWith(core::Json::array({member("u2", "u2", false), member("u1", "u1", true, balances)})));
    // The user's name gives way to the label passed in, while u2 keeps its own. The order is that
    // of the members.
    EXPECT_EQ(view.settleParties(QStringLiteral("You")),
              (QList<settle::SettleParty>{{"u2", "u2"}, {"u1", "You"}}));
    EXPECT_EQ(GroupView::openOf(view.members()[1]).size(), 2);
}

TEST(GroupViewTest, TransfersAndPayments) {
    const auto transfer = [](const char* from, const char* to) {
        core::Json row = groupJson(R"({"fromName":"A","toName":"B","amountCents":1250,"currency":"USD"})");
        row["fromUserId"] = from == nullptr ? core::Json() : core::Json(from);
        row["toUserId"] = to == nullptr ? core::Json() : core::Json(to);
        return api::GroupTransfer::fromJson(row);
    };
    // Both names are filled in on every transfer here, so a name isn't enough: without both user
    // ids there is no prefill. With both, the amount and currency are carried over unchanged.
    EXPECT_FALSE(GroupView::prefillOf(transfer(nullptr, "u2")).has_value());
    EXPECT_FALSE(GroupView::prefillOf(transfer("u1", nullptr)).has_value());
    EXPECT_EQ(GroupView::prefillOf(transfer("u1", "u2")), (settle::SettlePrefill{"u1", "u2", 1250, "USD"}));

    const auto entry = [](const char* kind, const char* paidBy, const char* to) {
        core::Json row =
            groupJson(R"({"id":"a1","title":"","category":"general","amountCents":100,"currency":"EUR",
            "payerName":"A","mine":true,"occurredAt":"2026-03-01T10:00:00.000Z"})");
        row["kind"] = kind;
        row["paidById"] = paidBy == nullptr ? core::Json() : core::Json(paidBy);
        row["toUserId"] = to == nullptr ? core::Json() : core::Json(to);
        return api::GroupActivity::fromJson(row);
    };
    // mine is true in all three entries, so the refusals come from the missing receiver and from
    // the kind. An expense isn't an editable payment even when both ids are set.
    EXPECT_TRUE(GroupView::canEditSettlement(entry("settlement", "u1", "u2")));
    EXPECT_FALSE(GroupView::canEditSettlement(entry("settlement", "u1", nullptr)));
    EXPECT_FALSE(GroupView::canEditSettlement(entry("expense", "u1", "u2")));
}

TEST(GroupViewTest, InviteSuggestionsLeaveOutMembers) {
    const auto person = [](const char* id) {
        return api::KnownPerson({.userId = id, .name = id, .isPlaceholder = false});
    };
    const api::GroupDetail detail =
        groupDetailWith(core::Json::array({member("B", "B", true), member("n:1", nullptr, false)}));
    // Members are matched by user id. B is left out, but the person "n:1" stays, because the
    // member with that ref has no user id to match. The remaining people keep their order.
    const QList<api::KnownPerson> suggestions =
        inviteSuggestions({person("A"), person("B"), person("C"), person("n:1")}, detail.members());
    EXPECT_EQ(suggestions, (QList<api::KnownPerson>{person("A"), person("C"), person("n:1")}));
}
