// Another member adds an expense: from the moment that member's POST leaves until Ana's open group
// page shows the new row. Drives the real GroupDetailScreen in a shown window over the real
// stand-in server on loopback, the real query cache and the real event stream, for a group with
// 40 expenses and one with 10,000.
//
// Anchors, measured in the same run: the POST itself, the server's answer to the group's detail
// (the refetch a change causes) as bytes, and the same answer parsed to a JSON tree (how the page
// read it before it was read from the text), each on its own.
//
// usage: tobrix_group_realtime_benchmark [large group's expenses]   (default 10000)

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/clock.h"
#include "core/src/util/uuid.h"
#include "data/src/providers.h"
#include "data/src/realtime/realtime_coordinator.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/offline/public/offline.h"
#include "features/people/benchmarks/group_page_fixture.h"
#include "features/people/public/group_screen.h"
#include "features/people/public/people_writes.h"
#include "features/people/src/state/group_state.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/provider.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/row_list.h"

namespace {

using namespace tobrix;
using namespace tobrix::people;
using data::testsupport::ServerAccount;

constexpr int kRounds = 40;

// Percentiles in milliseconds; both stay 0 when there were no samples.
struct Figures {
    double p50 = 0;
    double p95 = 0;
};

// Takes a copy, so sorting leaves the caller's samples in their order of measurement.
Figures figures(std::vector<double> ms) {
    if (ms.empty()) {
        return {};
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        // Picks a sample without interpolating. For 40 samples, p50 is index 20 and p95 index 38,
        // the second slowest. The min keeps the index in range for a q close to 1.
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    return {at(0.5), at(0.95)};
}

double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Flushes layout and paint work that is already queued, so a time read afterwards includes drawing
// the row and not just changing the model.
void paintPending() {
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

api::ExpenseCreate expense(const QString& id, const QString& groupId, const QString& payer,
                           const QString& other, qint64 cents, const QString& title, const QString& at) {
    QList<api::SplitInput> splits;
    // The payer's share is 0 and the other member owes the whole amount, so the exact shares add
    // up to the total: 0 + 2000 for an expense of 2000 cents.
    splits.append(api::SplitInput({.userId = payer, .inviteEmail = std::nullopt, .amountCents = 0}));
    splits.append(api::SplitInput({.userId = other, .inviteEmail = std::nullopt, .amountCents = cents}));
    return api::ExpenseCreate({.id = id,
                               .groupId = groupId,
                               .friendId = std::nullopt,
                               .description = title,
                               .amountCents = cents,
                               .currency = QStringLiteral("EUR"),
                               .category = QStringLiteral("food"),
                               .paidById = payer,
                               .splitMode = QStringLiteral("exact"),
                               .note = std::nullopt,
                               .occurredAt = at,
                               .splits = splits});
}

// Posts `count` expenses of Ana's, a few at a time.
void seed(ServerAccount& ana, const QString& groupId, const QString& cy, int count) {
    constexpr int kInFlight = 8;
    // The inner loop advances the count. Each batch starts up to 8 requests and waits for them all
    // before the next: 40 expenses make 5 batches, and a count of 10 would make one of 8 and one
    // of 2.
    for (int done = 0; done < count;) {
        std::vector<QCoro::Task<core::Json>> batch;
        for (int i = 0; i < kInFlight && done < count; ++i, ++done) {
            const api::ExpenseCreate body =
                expense(data::newClientId(), groupId, ana.id, cy, 1000 + done, QStringLiteral("Groceries"),
                        QStringLiteral("2026-03-01T10:00:00.000Z"));
            batch.push_back(ana.client->request(QStringLiteral("POST"), QStringLiteral("/expenses"),
                                                {.body = body.toJson()}));
        }
        for (auto& task : batch) {
            test::runTask(std::move(task));
        }
    }
}

// The id is chosen on the client, so it can be returned without reading the answer. Cy joins as a
// known person, which is why main makes the two friends before calling this.
QString newGroup(ServerAccount& ana, GroupWrites& writes, const QString& name, const QString& cy) {
    const QString id = data::newClientId();
    test::runTask(ana.client->request(
        QStringLiteral("POST"), QStringLiteral("/groups"),
        {.body =
             api::GroupCreate({.id = id, .name = name, .type = "flatshare", .currency = "EUR"}).toJson()}));
    test::runTask(writes.addKnown(id, cy));
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // At least 40. Text that is not a number converts to 0 and so also ends up as 40.
    const int large = argc > 1 ? std::max(40, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;

    bench::GroupPageFixture fx;
    ServerAccount* ana = fx.ana.get();
    // Cy has an account and client apart from Ana's stores, so his posts leave no trace in her
    // cache; her page has to learn of them from the server.
    auto cy = data::testsupport::signUp(fx.server.origin(), QStringLiteral("Cy"));
    test::runTask(ana->api->addFriend(
        api::AddFriendInput({.name = QStringLiteral("Cy"), .email = QStringLiteral("cy@example.org")})));
    GroupServices& services = fx.services;

    const std::pair<QString, int> groups[] = {
        {newGroup(*ana, *services.writes, QStringLiteral("Small"), cy->id), 40},
        {newGroup(*ana, *services.writes, QStringLiteral("Large"), cy->id), large}};
    // Seeding comes before the coordinator exists, so thousands of change events do not run
    // through Ana's stream ahead of the measurement.
    for (const auto& [id, count] : groups) {
        seed(*ana, id, cy->id, count);
    }

    // Ana's app hears the service's change events, as the app's coordinator does.
    data::RealtimeCoordinator::Dependencies deps;
    // These are borrowed from the fixture. The coordinator is declared after it and is therefore
    // destroyed first.
    deps.session = fx.stores->session.get();
    deps.client = ana->client.get();
    deps.queries = &fx.stores->cache;
    data::RealtimeCoordinator realtime(std::move(deps));
    realtime.start();
    // Rounds may start only with the stream up, or the first ones would measure connecting as
    // well.
    if (!test::waitUntil([&] { return realtime.isConnected(); })) {
        std::fprintf(stderr, "the event stream did not connect\n");
        return 1;
    }

    QVBoxLayout* layout = fx.showWindow();
    QWidget& root = fx.root;

    std::printf("another member adds an expense until Ana's open group page shows it, %d rounds each\n",
                kRounds);
    // Runs on across both groups and is not reset for the second.
    int day = 1;
    for (const auto& [groupId, count] : groups) {
        auto* screen = new GroupDetailScreen(groupId, false, services, &root);
        layout->addWidget(screen);
        // Waits for the first load, so that opening the page does not count towards any round.
        if (!test::waitUntil([&] { return screen->state().mode == GroupScreenMode::content; })) {
            std::fprintf(stderr, "the group did not load\n");
            return 1;
        }
        paintPending();
        const auto shows = [&](const QString& id) {
            auto* list = screen->findChild<ui::RowListView*>(QStringLiteral("group-activity-list"));
            // Asks for the top row, not just for presence. The list is looked up each time and may
            // be missing or hidden, which counts as not shown.
            return list && list->isVisible() && list->rowModel()->rowOf(QStringLiteral("entry-") + id) == 0;
        };
        std::vector<double> posts;
        std::vector<double> shown;
        std::vector<double> answers;
        std::vector<double> treeAnswers;
        // The first round opens the stream for sure; it is not counted.
        for (int round = -1; round < kRounds; ++round) {
            const QString id = data::newClientId();
            // Each round is dated one day later, so its expense is newer than the seeded ones from
            // March and belongs at the top. Day 1 gives 2026-04-02, day 27 gives 04-28 and day 28
            // gives 05-01; the day of the month stays within 1 to 28 and is valid in every month.
            const QString at = QStringLiteral("2026-%1-%2T10:00:00.000Z")
                                   .arg(4 + day / 28, 2, 10, QLatin1Char('0'))
                                   .arg(1 + day % 28, 2, 10, QLatin1Char('0'));
            ++day;
            const api::ExpenseCreate body =
                expense(id, groupId, cy->id, ana->id, 2000 + round, QStringLiteral("Dinner"), at);
            QElapsedTimer timer;
            // Started before the POST, so the time until shown includes the POST and is not added
            // to it.
            timer.start();
            test::runTask(cy->client->request(QStringLiteral("POST"), QStringLiteral("/expenses"),
                                              {.body = body.toJson()}));
            const double post = msSince(timer);
            // The row is checked before any waiting, so one that is already there costs no extra
            // pass. Each pass handles events for about 5 ms at most, which keeps the check
            // frequent.
            while (!shows(id) && timer.elapsed() < 10000) {
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            if (!shows(id)) {
                std::fprintf(stderr, "the expense did not show within 10 s\n");
                return 1;
            }
            // Painting comes before the clock is read, so the figure covers the row being drawn.
            paintPending();
            const double seen = msSince(timer);
            // Let the page settle, then time the server's answer on its own.
            for (int i = 0; i < 20; ++i) {
                // Work left over from the change would otherwise share the thread with the GET
                // below and lengthen its time.
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            QElapsedTimer get;
            get.start();
            test::runTask(
                ana->client->requestBody(QStringLiteral("GET"), QStringLiteral("/groups/") + groupId));
            const double answer = msSince(get);
            get.restart();
            // The same path as the request before, now with parsing, so the gap between the two
            // figures is roughly the cost of building the tree.
            test::runTask(ana->client->request(QStringLiteral("GET"), QStringLiteral("/groups/") + groupId));
            const double parsed = msSince(get);
            // Round -1 goes through every step, both GETs included, and only its figures are
            // dropped.
            if (round >= 0) {
                posts.push_back(post);
                shown.push_back(seen);
                answers.push_back(answer);
                treeAnswers.push_back(parsed);
            }
        }
        const Figures p = figures(posts);
        const Figures s = figures(shown);
        const Figures a = figures(answers);
        const Figures t = figures(treeAnswers);
        // The goal is printed for the reader to compare with the answer's figures on the next
        // line; it does not affect the exit code, which is 1 only when connecting, loading or
        // showing times out.
        std::printf(
            "  %5d-expense group: shown p50 %7.1f ms, p95 %7.1f ms   (goal p95 <= 50 ms + the server's "
            "answer)\n",
            count, s.p50, s.p95);
        std::printf(
            "  %5s anchors: the POST p50 %6.1f / p95 %6.1f ms; GET of the group's detail (its bytes) p50 "
            "%6.1f / p95 %6.1f ms\n",
            "", p.p50, p.p95, a.p50, a.p95);
        std::printf("  %5s          the same GET parsed to a JSON tree p50 %6.1f / p95 %6.1f ms\n", "", t.p50,
                    t.p95);
        // Removed before the next group opens, so this page no longer reacts to events or takes
        // layout space during the other group's rounds.
        delete screen;
        paintPending();
    }
    return 0;
}
