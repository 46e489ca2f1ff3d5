/*
 * Times two pieces of people logic on generated data, without any widgets. The first benchmark
 * derives a friend's statistics from a long activity; the second sorts friends and groups into
 * lists and searches the active ones by name. Both prepare their input before the timed loop and
 * rebuild the derived object inside it, so the figures show the cost of a fresh computation.
 * Results go through DoNotOptimize, as otherwise the compiler could drop work whose result is
 * unused.
 */
#include <benchmark/benchmark.h>

#include "features/people/public/friend_view.h"
#include "features/people/public/people_lists.h"

using namespace tobrix;
using namespace tobrix::people;

namespace {

// A friend with n entries over three currencies: expenses either way and a payment now and then
// that closes a cycle, dated a day apart.
api::FriendDetail friendWith(int n) {
    core::Json activity = core::Json::array();
    const char* currencies[] = {"EUR", "USD", "GBP"};
    for (int i = 0; i < n; ++i) {
        const QString at = QDateTime::fromMSecsSinceEpoch(1704067200000LL + qint64(i) * 86400000LL, Qt::UTC)
                               .toString(Qt::ISODateWithMs);
        core::Json item = core::Json::object();
        item["id"] = "a" + std::to_string(i);
        item["currency"] = currencies[i % 3];
        item["occurredAt"] = at.toStdString();
        // Every tenth entry is a payment. As the currency goes by i % 3, payments reach all three
        // in turn: entry 9 is in EUR, 19 in USD and 29 in GBP.
        if (i % 10 == 9) {
            item["kind"] = "settlement";
            item["amountCents"] = 700;
            item["fromYou"] = false;
        } else {
            item["kind"] = "expense";
            item["description"] = "Lunch";
            item["category"] = "food";
            item["amountCents"] = 2000 + i % 17;
            item["paidByYou"] = i % 2 == 0;
            // The two amounts differ in sign and size, so an even and an odd entry add up to 100
            // and do not simply cancel out.
            item["youOwe"] = i % 2 == 0 ? 1000 : -900;
            item["yourShareCents"] = 1000;
            item["friendShareCents"] = 1000;
            item["enteredByMe"] = true;
        }
        activity.push_back(item);
    }
    // The detail goes through the app's own reader, which throws unless "friend" is an object; the
    // activity is attached before decoding.
    core::Json detail = core::Json::parse(
        R"({"friend":{"id":"f1","name":"Fay","email":"","isPlaceholder":false,"archived":false},"net":[]})");
    detail["activity"] = activity;
    return decodeFriendDetail(detail);
}

// The view takes the detail by value and computes its statistics on construction, so each round
// pays for the copy, that computation and the three derived reads.
void BM_FriendView(benchmark::State& state) {
    const api::FriendDetail detail = friendWith(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const FriendView view(detail, QStringLiteral("EUR"));
        benchmark::DoNotOptimize(view.statRow());
        benchmark::DoNotOptimize(view.amountScope());
        benchmark::DoNotOptimize(view.hasSettledHistory());
    }
}
// 10,000 entries hold 1,000 payments and 9,000 expenses.
BENCHMARK(BM_FriendView)->Arg(10000)->Unit(benchmark::kMillisecond);

// The argument counts friends and groups together: 5000 makes 2,500 of each.
void BM_PeopleListsAndSearch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)) / 2;  // half friends, half groups
    QList<api::FriendCurrencyBalance> friends;
    QList<api::GroupSummary> groups;
    for (int i = 0; i < n; ++i) {
        // Every third name starts with "Ana ", such as "Ana 12", and the others with "Bo ", so the
        // search has both hits and misses to go through.
        const QString name = (i % 3 == 0 ? QStringLiteral("Ana ") : QStringLiteral("Bo ")) + QString::number(i);
        friends.append(api::FriendCurrencyBalance({.id = QString::number(i),
                                                   .name = name,
                                                   .image = std::nullopt,
                                                   .isPlaceholder = false,
                                                   .archived = i % 7 == 0,
                                                   .balances = QList<api::CurrencyBalance>(),
                                                   .lastCurrency = std::nullopt}));
        // Every fifth group is archived and every seventh friend, so both lists have active and
        // archived rows to separate.
        groups.append(api::GroupSummary({.id = QString::number(i),
                                         .name = name,
                                         .type = QStringLiteral("trip"),
                                         .currency = QStringLiteral("EUR"),
                                         .memberCount = 3,
                                         .balances = QList<api::CurrencyBalance>(),
                                         .archived = i % 5 == 0}));
    }
    const auto nameOfFriend = [](const api::FriendCurrencyBalance& row) { return row.name(); };
    const auto nameOfGroup = [](const api::GroupSummary& row) { return row.name(); };
    for (auto _ : state) {
        // Built inside the loop, so separating the rows is timed along with the two searches.
        const PeopleLists lists(friends, groups);
        benchmark::DoNotOptimize(filterByName(lists.activeFriends(), QStringLiteral("ana 1"), nameOfFriend));
        benchmark::DoNotOptimize(filterByName(lists.activeGroups(), QStringLiteral("ana 1"), nameOfGroup));
    }
}
BENCHMARK(BM_PeopleListsAndSearch)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's own main is enough here, as only plain values are built and no application object
// is needed.
BENCHMARK_MAIN();
