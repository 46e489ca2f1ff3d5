/*
 * Tests how a friend's JSON is decoded and what FriendView derives from the activity, along with
 * the helpers localDayOf and startCase. Small builders make expense and payment items, and
 * detailWith() wraps them in a fixed friend and sends them through the real decoder, so the view
 * tests depend on decoding as well. ScopedZone changes the time zone of the whole process for the
 * one test that needs it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "data/src/query/query_key.h"
#include "features/people/public/friend_view.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::people;

namespace {

core::Json friendJson(const char* text) {
    return core::Json::parse(text);
}

// youOwe is signed, and the tests pair a positive value with paidByYou true and a negative one
// with false. The helper does not enforce this, so a new case has to keep the two in step.
core::Json expense(const char* id, const char* currency, qint64 amount, qint64 youOwe, bool paidByYou,
                   const char* at, const char* enteredByMe = nullptr) {
    core::Json item =
        friendJson(R"({"kind":"expense","description":"Lunch","category":"food","yourShareCents":0,
        "friendShareCents":0,"note":null,"address":null})");
    item["id"] = id;
    item["currency"] = currency;
    item["amountCents"] = amount;
    item["youOwe"] = youOwe;
    item["paidByYou"] = paidByYou;
    item["occurredAt"] = at;
    // Left out entirely when null, so an item without the key can be tested. The text is parsed,
    // which makes "true" a JSON boolean and not a string.
    if (enteredByMe != nullptr) {
        item["enteredByMe"] = friendJson(enteredByMe);
    }
    return item;
}

core::Json payment(const char* id, const char* currency, qint64 amount, bool fromYou, const char* at) {
    core::Json item = friendJson(R"({"kind":"settlement"})");
    item["id"] = id;
    item["currency"] = currency;
    item["amountCents"] = amount;
    item["fromYou"] = fromYou;
    item["occurredAt"] = at;
    return item;
}

api::FriendDetail detailWith(const core::Json& activity) {
    // net is empty on purpose to the tests: any balance a view reports has to come from the
    // activity.
    core::Json detail =
        friendJson(R"({"friend":{"id":"f1","name":"Fay","email":"fay@example.org","isPlaceholder":false,
        "archived":false},"net":[]})");
    detail["activity"] = activity;
    return decodeFriendDetail(detail);
}

QStringList friendIdsOf(const QList<api::FriendActivity>& activity) {
    QStringList ids;
    for (const auto& item : activity) {
        ids.append(item.id());
    }
    return ids;
}

// Sets TZ for one scope and restores the previous zone.
class ScopedZone {
  public:
    // The old value is copied into a string before setenv, which may invalidate the pointer that
    // getenv returned. tzset then makes the C library read the new zone.
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        // A variable that was not set before is removed again, since an empty TZ is not the same
        // as none.
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

}  // namespace

TEST(FriendDecode, OnlyTheShapeIsStrict) {
    struct Bad {
        const char* text;
        const char* message;
    };
    // Only two things are refused: a document that is not an object, and a friend that is missing
    // or not an object.
    for (const Bad& bad : {Bad{"[]", "Not a friend detail"}, Bad{"null", "Not a friend detail"},
                           Bad{"{}", "No friend"}, Bad{R"({"friend":"f1"})", "No friend"}}) {
        try {
            decodeFriendDetail(friendJson(bad.text));
            // Reached only if nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << bad.text;
        } catch (const data::FormatError& error) {
            EXPECT_STREQ(error.what(), bad.message) << bad.text;
            // Compared with the parsed and dumped text, so spacing in the input does not matter.
            EXPECT_EQ(error.source(), QString::fromStdString(friendJson(bad.text).dump()));
        }
    }

    // Wrong types inside a valid shape give defaults, not errors. The number 42 is accepted as an
    // id, while the number 7 is no email and the string "true" is no boolean.
    const api::FriendDetail lenient = decodeFriendDetail(friendJson(R"({"friend":{"id":42,"email":7,"image":5,
        "isPlaceholder":"true","archived":true},"net":[{"currency":5}],"activity":{},
        "globalAmounts":{"EUR":[500,12.9,"7",-3.5,1e30],"USD":"x"}})"));
    EXPECT_EQ(lenient.friendInfo().id(), "42");
    EXPECT_EQ(lenient.friendInfo().name(), "");
    EXPECT_EQ(lenient.friendInfo().email(), "");
    EXPECT_FALSE(lenient.friendInfo().image().has_value());
    EXPECT_FALSE(lenient.friendInfo().isPlaceholder());
    EXPECT_TRUE(lenient.friendInfo().archived());
    EXPECT_TRUE(lenient.activity().isEmpty());
    EXPECT_EQ(lenient.net(), api::FriendNet::empty());
    // Fractions are cut towards zero, 12.9 to 12 and -3.5 to -3. The string "7" and 1e30, which is
    // beyond 64 bits, are dropped, and so is USD, whose value is no list.
    EXPECT_EQ(lenient.globalAmounts(), (api::OrderedMap<QList<qint64>>{{"EUR", {500, 12, -3}}}));
    // A list in place of the object gives no value at all, which is different from an empty map.
    EXPECT_FALSE(
        decodeFriendDetail(friendJson(R"({"friend":{},"globalAmounts":[1]})")).globalAmounts().has_value());
}

TEST(FriendDecode, ActivityItemsThatDoNotReadAreSkipped) {
    // Mixes two good items with an unknown kind, a bare number and an expense that lacks youOwe;
    // each bad one must vanish without taking its neighbours along.
    core::Json activity =
        core::Json::array({expense("e1", "EUR", 1000, 500, true, "2026-03-01T10:00:00.000Z"),
                           friendJson(R"({"kind":"comment","id":"c1"})"), friendJson("5"),
                           payment("p1", "EUR", 500, false, "2026-03-02T10:00:00.000Z")});
    core::Json broken = expense("e2", "EUR", 100, 50, true, "2026-03-03T10:00:00.000Z");
    broken.erase("youOwe");
    activity.push_back(broken);
    const api::FriendDetail detail = detailWith(activity);
    EXPECT_EQ(friendIdsOf(detail.activity()), (QStringList{"e1", "p1"}));
    // The skipped items are no longer part of detail, so writing it out and reading it back has to
    // give an equal value.
    EXPECT_EQ(decodeFriendDetail(detail.toJson()), detail);
}

TEST(FriendViewTest, WithoutActivity) {
    // With no activity there is no currency to go by, so the one passed as second argument is
    // used.
    const FriendView view(detailWith(core::Json::array()), QStringLiteral("CHF"));
    EXPECT_TRUE(view.isEmpty());
    EXPECT_FALSE(view.primaryBalance().has_value());
    EXPECT_EQ(view.primaryCurrency(), "CHF");
    EXPECT_TRUE(view.openCurrencies().isEmpty());
    EXPECT_EQ(view.statRow(), (FriendStatRow{{}, {}, 0, "CHF"}));
    EXPECT_FALSE(view.hasSettledHistory());
    EXPECT_TRUE(view.globalAmounts().isEmpty());
}

TEST(FriendViewTest, EverythingSettled) {
    // The expense leaves 1000 in the user's favour and the friend pays 1000, so USD ends at zero.
    const FriendView view(detailWith(core::Json::array({
                              expense("e1", "USD", 2000, 1000, true, "2026-03-01T10:00:00.000Z"),
                              payment("p1", "USD", 1000, false, "2026-03-02T10:00:00.000Z"),
                          })),
                          QStringLiteral("CHF"));
    EXPECT_FALSE(view.primaryBalance().has_value());
    EXPECT_EQ(view.primaryCurrency(), "USD");  // the first item's
    // False although everything is settled: the flag is about settled items beside open ones, as
    // in SettledHistoryBesideOpenEntries.
    EXPECT_FALSE(view.hasSettledHistory());
    EXPECT_EQ(view.statRow(), (FriendStatRow{{}, {}, 0, "USD"}));
    // p1 is the item that brought USD to zero, so the closing is recorded under its id.
    EXPECT_EQ(view.stats().closedAt.value("p1"), QStringList{"USD"});
}

TEST(FriendViewTest, OpenBalancesInTwoCurrencies) {
    const FriendView view(detailWith(core::Json::array({
                              expense("e1", "EUR", 1000, 500, true, "2026-03-01T10:00:00.000Z", "true"),
                              expense("e2", "USD", 4000, -2000, false, "2026-03-02T10:00:00.000Z"),
                          })),
                          QStringLiteral("CHF"));
    ASSERT_TRUE(view.primaryBalance().has_value());
    // -2000 USD comes before 500 EUR although the EUR item is first in the activity; the sign is
    // kept here.
    EXPECT_EQ(*view.primaryBalance(), (core::FriendBalance{"USD", -2000}));
    EXPECT_EQ(view.primaryCurrency(), "USD");
    EXPECT_EQ(view.otherBalances(), (QList<core::FriendBalance>{{"EUR", 500}}));
    // The first list holds what is owed to the user and the second what the user owes, there
    // without a sign: -2000 appears as 2000. Then follow the number of open items and the primary
    // currency.
    EXPECT_EQ(view.statRow(), (FriendStatRow{{{500, "EUR"}}, {{2000, "USD"}}, 2, "USD"}));
    ASSERT_EQ(view.openCurrencies().size(), 2);
    EXPECT_EQ(view.openCurrencies()[0].currency, "EUR");  // in the order of the activity

    const QList<core::AmountSample> scope = view.amountScope();
    ASSERT_EQ(scope.size(), 2);
    // The sample takes the full amount of the expense, 1000, not the 500 that is open.
    EXPECT_EQ(scope[0].amountCents, 1000);
    EXPECT_TRUE(scope[0].mine);
    EXPECT_EQ(scope[0].direction, core::AmountDirection::give);
    EXPECT_EQ(scope[0].atMs, 1772359200000);
    // e2 has no enteredByMe key, and a missing key counts as not mine.
    EXPECT_FALSE(scope[1].mine);
    EXPECT_EQ(scope[1].direction, core::AmountDirection::get);
}

TEST(FriendViewTest, SettledHistoryBesideOpenEntries) {
    // e1 and p1 cancel out at 500, which makes the settled history; e2 and e3 then leave -300 + 50
    // = -250 open.
    const FriendView view(detailWith(core::Json::array({
                              expense("e1", "EUR", 1000, 500, true, "2026-03-01T10:00:00.000Z"),
                              payment("p1", "EUR", 500, false, "2026-03-02T10:00:00.000Z"),
                              expense("e2", "EUR", 600, -300, false, "2026-03-03T10:00:00.000Z", "false"),
                              expense("e3", "EUR", 100, 50, true, "not a date"),
                          })),
                          QStringLiteral("CHF"));
    EXPECT_TRUE(view.hasSettledHistory());
    // A date that cannot be read gives 0; the sample itself is kept.
    EXPECT_EQ(view.amountScope().last().atMs, 0);
    EXPECT_EQ(view.statRow().openCount, static_cast<int>(view.stats().openIds.size()));
}

TEST(FriendViewTest, LocalDayFollowsTheSystemZone) {
    // The clock supplies the day whenever there is no readable date, so the results do not depend
    // on when the test runs.
    test::VirtualTime clock(1772359200000);  // 2026-03-01T10:00:00Z
    const QString lateEvening = QStringLiteral("2024-03-01T23:30:00.000Z");
    {
        const ScopedZone zone("UTC0");
        EXPECT_EQ(localDayOf(core::DateValue(lateEvening), clock), "2024-03-01");
    }
    {
        // POSIX zone strings count hours west of UTC, hence the minus sign for a zone to the east.
        // 23:30Z becomes 00:30 on the next day.
        const ScopedZone zone("XXX-1");  // one hour ahead of UTC
        EXPECT_EQ(localDayOf(core::DateValue(lateEvening), clock), "2024-03-02");
        // The same instant as lateEvening, given as a QDateTime in place of text; both forms must
        // land on the same local day.
        EXPECT_EQ(localDayOf(core::DateValue(QDateTime::fromMSecsSinceEpoch(1709335800000, Qt::UTC)), clock),
                  "2024-03-02");
        // An empty text, an unreadable one and no value all fall back to the clock's day, at 11:00
        // local time still the 1st.
        EXPECT_EQ(localDayOf(core::DateValue(QString()), clock), "2026-03-01");
        EXPECT_EQ(localDayOf(core::DateValue(QStringLiteral("yesterday")), clock), "2026-03-01");
        EXPECT_EQ(localDayOf(std::nullopt, clock), "2026-03-01");
        clock.setNow(1772406000000);  // 2026-03-01T23:00:00Z, already the 2nd there
        EXPECT_EQ(localDayOf(std::nullopt, clock), "2026-03-02");
    }
    // An explicit zone is passed here, so the system zone, restored by now, plays no part. The
    // year must keep its leading zero.
    EXPECT_EQ(localDayOf(core::DateValue(QStringLiteral("0900-01-05T12:00:00.000Z")), clock,
                         core::FixedOffsetZone::utc()),
              "0900-01-05");
}

TEST(FriendViewTest, StartCaseUpperCasesTheFirstCodePointOnly) {
    struct Case {
        QString text;
        QString expected;
    };
    // Upper case can change the length: the first ß becomes SS, while the second ß stays. The
    // Deseret letter takes two QChars, so the first code point has to be converted as a pair. A
    // digit has no upper case and stays as it is.
    const Case cases[] = {
        {"", ""},
        {"settled", "Settled"},
        {"ßtraße", "SStraße"},
        {QString::fromUtf8("\U00010428x"), QString::fromUtf8("\U00010400x")},  // Deseret, beyond 16 bits
        {"1abc", "1abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startCase(c.text), c.expected) << c.text.toStdString();
    }
}
