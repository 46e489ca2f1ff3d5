// The application's sending side in a process of its own, for the crash test: opens the database,
// sends every queued row of one owner to the service and exits with 0 when the queue is empty.
//
//     tobrix_outbox_runner <database file> <service origin> <owner id>
//
// The tokens come from TOBRIX_RUNNER_ACCESS and TOBRIX_RUNNER_REFRESH. Before each request the
// runner prints "sending <id>", after an accepted one "sent <id>", at the end "done <rows left>".
// With TOBRIX_RUNNER_STALL_AFTER=n it stops for 10 s after the n-th accepted request, before the
// outbox has taken the row out: the moment a crash leaves a created row still queued.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "api/src/api_client.h"
#include "api/src/token_store.h"
#include "core/src/util/async.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/online/reachability_probe.h"
#include "data/src/outbox/outbox.h"
#include "data/src/query/query_client.h"

using namespace tobrix;

namespace {

void say(const QString& line) {
    std::fputs(qUtf8Printable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class TellingSender final : public data::OutboxSender {
  public:
    TellingSender(api::ApiClient& client, int stallAfter) : inner_(client), stallAfter_(stallAfter) {}

    QCoro::Task<> send(data::OutboxRequest request) override {
        const QString id = request.id();
        say(QStringLiteral("sending ") + id);
        auto sending = inner_.send(std::move(request));
        co_await std::move(sending);
        say(QStringLiteral("sent ") + id);
        if (++accepted_ == stallAfter_) {
            co_await core::delay(core::QtTimerFactory::instance(), 10000);
        }
    }

  private:
    data::ApiOutboxSender inner_;
    int stallAfter_;
    int accepted_ = 0;
};

QCoro::Task<> run(data::Outbox& outbox, data::TobrixDatabase& db) {
    int exitCode = 1;
    try {
        co_await outbox.replay();
        const auto left = co_await outbox.items();
        say(QStringLiteral("done %1").arg(left.size()));
        co_await db.close();
        exitCode = left.isEmpty() ? 0 : 3;
    } catch (const std::exception& e) {
        say(QStringLiteral("failed ") + QString::fromUtf8(e.what()));
    }
    QCoreApplication::exit(exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fputs("usage: tobrix_outbox_runner <database> <origin> <owner>\n", stderr);
        return 2;
    }
    const QString databasePath = args[1];
    const QString origin = args[2];
    const QString owner = args[3];

    data::TobrixDatabase db(databasePath);
    api::MemoryTokenStore tokens(qEnvironmentVariable("TOBRIX_RUNNER_ACCESS"),
                                 qEnvironmentVariable("TOBRIX_RUNNER_REFRESH"));
    api::ApiClient client(api::ApiConfig{origin}, tokens);
    data::FakeNetworkLink link(true);
    data::OnlineMonitor monitor(true, link, data::reachabilityProbe(QUrl(origin)));
    data::QueryClient cache(data::cacheSchemaText(origin), db, monitor);
    TellingSender sender(client, qEnvironmentVariableIntValue("TOBRIX_RUNNER_STALL_AFTER"));
    data::Outbox outbox(
        cache, [owner] { return std::optional<QString>(owner); }, db, monitor, sender);

    QTimer::singleShot(0, &app, [&] { core::spawn(run(outbox, db), QStringLiteral("outbox runner")); });
    return app.exec();
}
