/*
 * Puts an outbox under test over a real SQLite file, virtual time and a sender that answers as
 * told. A submitted request reaches FakeSender::send, which records it, takes the next Answer or
 * suspends until finish(), and then returns or throws according to that answer. The fixture's
 * parts share one time source, database and monitor, so a test can change the link, the owner or
 * the answer and then read the resulting rows straight from the table.
 */
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

#include "api/src/errors.h"
#include "data/src/db/table_rows.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "data/src/query/query_client.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

namespace tobrix::data::testsupport {

// How the fake service answers one send.
struct Answer {
    enum Kind { accepted, refused, offline, localFault };
    Kind kind = accepted;
    int status = 201;
    QString code;
    std::optional<QString> message;

    static Answer ok() { return {}; }
    // The trailing underscore keeps the name apart from the field status, which a member function
    // may not share.
    static Answer status_(int status, QString code = QStringLiteral("failed"),
                          std::optional<QString> message = std::nullopt) {
        return {refused, status, std::move(code), std::move(message)};
    }
    static Answer noAnswer() { return {offline, 0, {}, {}}; }
    static Answer fault() { return {localFault, 0, {}, {}}; }
};

// A sender that records every request. Scripted answers are used in order; without one, the
// send waits until the test answers it with finish(), like a request on the wire.
class FakeSender final : public OutboxSender {
  public:
    std::deque<Answer> script;
    QList<OutboxRequest> requests;

    QCoro::Task<> send(OutboxRequest request) override {
        // Recorded before the answer is known, so a test can inspect a request that is still
        // waiting.
        requests.append(request);
        Answer answer;
        if (script.empty()) {
            Gate gate{this};  // named: g++ 12 destroys a throwing temporary awaiter twice
            answer = co_await gate;
        } else {
            answer = script.front();
            // Removed before raise() may throw, so a failing answer is used up too and the next
            // send gets the one after it.
            script.pop_front();
        }
        raise(answer);
    }

    bool waiting() const { return handle_ != nullptr; }
    void finish(Answer answer) {
        if (!handle_) {
            throw std::logic_error("no send is waiting");
        }
        // Must be stored before resuming: await_resume() reads it as soon as the coroutine
        // continues, inside the resume() call.
        pending_ = answer;
        // The handle is cleared before the coroutine runs on, because the same resume() may lead
        // into another send that stores its own handle; clearing afterwards would lose that one.
        std::exchange(handle_, nullptr).resume();
    }

    QStringList sentIds() const {
        QStringList ids;
        for (const auto& request : requests) {
            ids << request.id();
        }
        return ids;
    }

  private:
    struct Gate {
        FakeSender* owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { owner->handle_ = handle; }
        Answer await_resume() const { return owner->pending_; }
    };

    static void raise(const Answer& answer) {
        switch (answer.kind) {
            case Answer::accepted:
                return;
            case Answer::refused:
                throw api::ApiError(answer.code, answer.status, answer.message);
            case Answer::offline:
                throw api::OfflineError(QStringLiteral("Connection refused"));
            case Answer::localFault:
                throw std::runtime_error("cannot encode");
        }
    }

    // Set only while a send is suspended. There is one slot, so no more than one send may wait at
    // a time.
    std::coroutine_handle<> handle_;
    Answer pending_;
};

inline QCoro::Task<bool> alwaysReachable() {
    co_return true;
}

// The first call yields {"1"}, the second {"2"}, so a result shows which fetch made it; the
// counter must outlive the task.
inline QCoro::Task<QStringList> countedFetch(int* calls) {
    ++*calls;
    co_return QStringList{QString::number(*calls)};
}

inline constexpr qint64 kStart = 1'700'000'000'000;

// A group creation as a sheet would queue it.
inline OutboxRequest groupRequest(const QString& name, const QString& id = newClientId(),
                                  const QString& currency = QStringLiteral("EUR")) {
    return OutboxRequest::createGroup(
        api::GroupCreate({.id = id, .name = name, .type = "trip", .currency = currency}));
}

// A real database in a temporary folder, an outbox over a fake sender, and virtual time.
class OutboxFixture : public ::testing::Test {
  protected:
    OutboxFixture()
        : time_(kStart),
          db_(dir_.filePath(QStringLiteral("tobrix.sqlite"))),
          link_(true),
          monitor_(
              true, link_, [] { return alwaysReachable(); }, time_),
          cache_(QStringLiteral("1:test@http://127.0.0.1"), db_, monitor_, time_, time_),
          outbox_(std::make_unique<Outbox>(
              cache_, [this] { return owner_; }, db_, monitor_, sender_, time_, time_)) {}

    ~OutboxFixture() override {
        // Nothing may still run against the outbox when it goes.
        test::waitUntil([this] { return !outbox_->isRunning(); });
        // The outbox was built over db_, so it goes first; the close is asynchronous and is run to
        // its end while db_ still exists.
        outbox_.reset();
        test::runTask(db_.close());
    }

    static OutboxRequest group(const QString& name, const QString& id = newClientId()) {
        return groupRequest(name, id);
    }

    void goOffline() {
        link_.setUp(false);
        // ASSERT macros return from this helper alone, so a failure is recorded but the test body
        // runs on.
        ASSERT_FALSE(monitor_.isOnline());
    }
    void goOnline() {
        link_.setUp(true);
        ASSERT_TRUE(monitor_.isOnline());
    }

    std::vector<OutboxRow> rows() {
        std::vector<OutboxRow> result;
        for (const auto& row :
             test::runTask(db_.connection().select(QStringLiteral("SELECT %1 FROM outbox ORDER BY seq")
                                                       .arg(QLatin1String(OutboxRow::kColumns))))) {
            result.push_back(OutboxRow::fromRow(row));
        }
        return result;
    }
    std::optional<OutboxRow> row(const QString& id) {
        for (auto& r : rows()) {
            if (r.id == id) {
                return r;
            }
        }
        return std::nullopt;
    }

    // Waits until the sending loop and the work it started are over.
    void settle() {
        ASSERT_TRUE(test::waitUntil([this] { return !outbox_->isRunning(); }));
    }

    // Declaration order matters: members are built from the top and destroyed from the bottom, so
    // the folder outlives the database file in it and the monitor and cache outlive the outbox.
    QTemporaryDir dir_;
    test::VirtualTime time_;
    TobrixDatabase db_;
    FakeNetworkLink link_;
    OnlineMonitor monitor_;
    QueryClient cache_;
    FakeSender sender_;
    std::optional<QString> owner_ = QStringLiteral("u1");
    std::unique_ptr<Outbox> outbox_;
};

}  // namespace tobrix::data::testsupport
