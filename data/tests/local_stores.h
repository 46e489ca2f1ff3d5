#pragma once

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "data/src/query/query_client.h"
#include "data/tests/server_account.h"
#include "testing/run_task.h"

namespace tobrix::data::testsupport {

// One person's local side of the app over a real database file: a link the test flips, the
// monitor and watched flag that follow it, and the query cache. signIn() adds the session and
// the outbox that sends through the account's own client.
//
// Declare it after the server and the accounts it signs in (the sender keeps the account's
// client) and before whatever reads from it, so members are torn down in the right order.
class LocalStores {
  public:
    LocalStores()
        : db(dir.filePath(QStringLiteral("tobrix.sqlite"))),
          link(true),
          monitor(true, link, [] { return reachable(); }),
          cache(QStringLiteral("1:test@http://127.0.0.1"), db, monitor),
          online(monitor) {}
    ~LocalStores() { close(); }

    LocalStores(const LocalStores&) = delete;
    LocalStores& operator=(const LocalStores&) = delete;

    void signIn(const ServerAccount& account) {
        session = std::make_unique<SignedInSession>(account.user);
        sender = std::make_unique<ApiOutboxSender>(*account.client);
        const QString owner = account.id;
        outbox = std::make_unique<Outbox>(
            cache, [owner] { return std::optional<QString>(owner); }, db, monitor, *sender);
    }

    // Flips the link and waits until the monitor and the screens' flag have both seen it.
    void setOnline(bool up) {
        link.setUp(up);
        ASSERT_TRUE(
            test::waitUntil([&] { return monitor.isOnline() == up && online.value().value() == up; }));
    }

    QList<OutboxItem> rows() { return test::runTask(outbox->items()); }

    // Fixtures call this where they used to close the database, before their own members go.
    void close() {
        if (!closed_) {
            closed_ = true;
            test::runTask(db.close());
        }
    }

    QTemporaryDir dir;
    TobrixDatabase db;
    FakeNetworkLink link;
    OnlineMonitor monitor;
    QueryClient cache;
    IsOnline online;
    std::unique_ptr<SignedInSession> session;
    std::unique_ptr<ApiOutboxSender> sender;
    std::unique_ptr<Outbox> outbox;

  private:
    static QCoro::Task<bool> reachable() { co_return true; }

    bool closed_ = false;
};

}  // namespace tobrix::data::testsupport
