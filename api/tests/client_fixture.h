/*
 * Lets a test drive a real client against a loopback server and see how calls end. Requests run to
 * completion on the spot, and thrown API errors become plain values that can be compared. The
 * server, token store, clock and failure list outlive a client swap, so a test can rebuild the
 * client and keep their state.
 */
#pragma once

#include <gtest/gtest.h>

#include <QList>
#include <memory>
#include <optional>

#include "api/src/api_client.h"
#include "testing/loopback_http_server.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

namespace tobrix::test {

// How a call failed, flattened for table comparisons.
struct CallFailure {
    QString code;
    qint64 status = 0;
    QString message;
    bool offline = false;
};

// An empty result means the task succeeded; its value is dropped. Exceptions other than the two
// API kinds pass through to the test.
template <typename T>
std::optional<CallFailure> failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const api::OfflineError& e) {
        // Caught ahead of ApiError, so an offline error keeps its flag even where it also counts
        // as an ApiError.
        return CallFailure{e.code(), e.status(), e.message(), true};
    } catch (const api::ApiError& e) {
        return CallFailure{e.code(), e.status(), e.message(), false};
    }
    return std::nullopt;
}

// A client against a scriptable loopback server, with a fixed clock and recorded failures.
class ClientFixture : public ::testing::Test {
  protected:
    void SetUp() override { makeClient({}); }

    // Also usable mid-test for other transport settings. The callback belongs to the client
    // object, so each new one must be wired to the list again.
    void makeClient(api::TransportSettings transport) {
        client = std::make_unique<api::ApiClient>(api::ApiConfig{server.origin() + QStringLiteral("/")},
                                                  store, time, transport);
        client->onFailure = [this](const api::ApiFailure& f) { failures.append(f); };
    }

    core::Json call(const QString& method, const QString& path, api::RequestOptions options = {}) {
        return runTask(client->request(method, path, std::move(options)));
    }
    std::optional<CallFailure> callFails(const QString& method, const QString& path,
                                         api::RequestOptions options = {}) {
        return failureOf(client->request(method, path, std::move(options)));
    }

    LoopbackHttpServer server;
    api::MemoryTokenStore store{QStringLiteral("a1"), QStringLiteral("r1")};
    VirtualTime time;
    // Declared after the server, store and clock, so it is destroyed before them.
    std::unique_ptr<api::ApiClient> client;
    QList<api::ApiFailure> failures;
};

}  // namespace tobrix::test
