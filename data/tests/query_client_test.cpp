/*
 * Drives QueryClient through sharing, retrying, pausing, persisting, restoring and invalidating,
 * using a real database file, a virtual clock and fetches answered by hand. A test builds a
 * definition, watches or reads it, and then answers the waiting fetch. The answer resumes the
 * client inside that call, while watcher states and database rows may arrive later and are waited
 * for. A task that depends on a fetch is started first, the fetch is answered, and the task is run
 * to its end afterwards; waiting for it before the answer would never finish. The last test uses a
 * server process in place of the manual fetches.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <algorithm>
#include <coroutine>
#include <deque>

#include "api/src/api_client.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/table_rows.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox_request.h"
#include "data/src/query/query_client.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using data::QueryClient;
using data::QueryKey;
using data::QueryState;
using data::QueryStatus;

namespace {

using Data = QStringList;
using State = QueryState<Data>;

// A fetch the test answers by hand; every call waits until answered, oldest first.
class ManualFetch {
  public:
    // The returned function holds a plain pointer to this object, so the ManualFetch must outlive
    // each definition made from it that can still fetch.
    std::function<QCoro::Task<Data>()> fn() {
        return [this] { return call(); };
    }
    // Counts fetches ever started, answered or not, which is what shows that a request was shared,
    // repeated or avoided.
    int calls() const { return calls_; }
    int waiting() const { return static_cast<int>(waiting_.size()); }

    // The value is stored before the resume because await_resume reads it straight away. The
    // resumed code runs inside this call up to its next suspension, so follow-up effects may
    // already be visible when succeed returns. The local shared pointer keeps the waiter alive
    // meanwhile, even if the coroutine that awaited it ends.
    void succeed(Data value) {
        auto waiter = next();
        waiter->value = std::move(value);
        waiter->handle.resume();
    }
    // The error is stored with its own type, so the client can tell an OfflineError from an
    // ApiError when it is rethrown inside the fetch.
    template <typename Error>
    void fail(Error error) {
        auto waiter = next();
        waiter->error = std::make_exception_ptr(std::move(error));
        waiter->handle.resume();
    }

  private:
    // Shared between the queue, which answers it, and the suspended awaiter, which reads the
    // answer. A null error means success.
    struct Waiter {
        std::coroutine_handle<> handle;
        Data value;
        std::exception_ptr error;
    };
    struct Awaiter {
        ManualFetch* owner;
        std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
        // Returning false makes the fetch suspend even when the test is about to answer at once,
        // so a run is in progress after the call.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            waiter->handle = handle;
            owner->waiting_.push_back(waiter);
        }
        Data await_resume() const {
            if (waiter->error) {
                std::rethrow_exception(waiter->error);
            }
            return waiter->value;
        }
    };
    // The waiter leaves the queue before it is resumed, so a fetch started during that resume
    // joins the queue as a separate entry and cannot be answered by mistake. With nothing waiting
    // it throws, which fails the test instead of resuming an invalid handle.
    std::shared_ptr<Waiter> next() {
        if (waiting_.empty()) {
            throw std::logic_error("no fetch is waiting");
        }
        auto waiter = waiting_.front();
        waiting_.pop_front();
        return waiter;
    }
    // QCoro tasks start running when called, so the count rises and the waiter is queued before
    // the caller receives the task.
    QCoro::Task<Data> call() {
        ++calls_;
        Awaiter awaiter{this};  // named: g++ 12 destroys a throwing temporary awaiter twice
        co_return co_await awaiter;
    }

    int calls_ = 0;
    std::deque<std::shared_ptr<Waiter>> waiting_;
};

// Throws on JSON that is no array; the restore test expects exactly this text to come back as the
// entry's error.
Data decodeList(const core::Json& json) {
    if (!json.is_array()) {
        throw std::runtime_error("not a list");
    }
    Data list;
    for (const auto& item : json) {
        list << core::toQString(item.get<std::string>());
    }
    return list;
}

// The item "unencodable" makes the encoder throw, which gives a test a value that can be shown but
// not written down.
core::Json encodeList(const Data& list) {
    core::Json json = core::Json::array();
    for (const auto& item : list) {
        if (item == QLatin1String("unencodable")) {
            throw std::runtime_error("cannot encode");
        }
        json.push_back(item.toStdString());
    }
    return json;
}

// Collects a watcher's states.
struct Watcher {
    data::QueryDef<Data> def;
    // Held by pointer so that its address stays the same when a Watcher is returned or moved
    // before listening starts.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    platform::Subscription subscription;
    std::vector<State> states;

    // Needs at least one received state, since back() on an empty vector is undefined; tests call
    // waitFor first.
    const State& last() const { return states.back(); }
    // Looks at the newest state alone, so a state that was already replaced by a later one does
    // not satisfy the predicate.
    bool waitFor(std::function<bool(const State&)> predicate) {
        return test::waitUntil([&] { return !states.empty() && predicate(states.back()); });
    }
};

// Milliseconds, and the start value of the virtual clock; ages of rows below are written as
// differences from it.
constexpr qint64 kNow = 1'700'000'000'000;
// A row is restored when its schema equals this text, so a row with another version or origin
// counts as foreign.
const QString kSchema = QStringLiteral("1:2.0.0+1@http://127.0.0.1:8787");

// The members are built in the order they are declared, not in the order of the initialiser list:
// the directory exists before the database file is opened in it, and the client comes last because
// it is given the database, the monitor and the clock. Destruction runs the other way round, so
// the client goes first while the services it refers to still exist.
class QueryClientTest : public ::testing::Test {
  protected:
    QueryClientTest()
        : time_(kNow),
          db_(dir_.filePath(QStringLiteral("tobrix.sqlite"))),
          link_(true),
          monitor_(
              true, link_, [] { return reachable(); }, time_),
          client_(std::make_unique<QueryClient>(kSchema, db_, monitor_, time_, time_)) {}

    // The monitor's probe succeeds at once, so after a failed fetch the monitor is back online as
    // soon as its next probe has run.
    static QCoro::Task<bool> reachable() { co_return true; }

    data::QueryDef<Data> def(QueryKey key, ManualFetch& fetch) {
        return {std::move(key), fetch.fn(), decodeList, encodeList};
    }

    static Watcher watch(const data::QueryDef<Data>& definition) { return Watcher{definition}; }
    // The callback keeps a reference to the watcher, so a Watcher must stay where it is and must
    // not be moved after this call.
    void listen(Watcher& watcher) {
        watcher.subscription =
            client_->queryValue(watcher.def, watcher.context.get(),
                                [&watcher](const State& state) { watcher.states.push_back(state); });
    }

    void goOffline() {
        link_.setUp(false);
        // An ASSERT in a helper leaves just the helper; the test itself would run on after a
        // failure here.
        ASSERT_FALSE(monitor_.isOnline());
    }

    // Writes straight to the table, past the client, so that tests can plant rows with any age,
    // schema or malformed text.
    void insertRow(const QString& key, const QString& json, qint64 fetchedAt,
                   const QString& schema = kSchema) {
        test::runTask(db_.connection().execute(
            QStringLiteral("INSERT INTO query_cache (key, json, fetched_at, schema) VALUES (?, ?, ?, ?)"),
            {key, json, fetchedAt, schema}));
    }

    // Ordering by key gives tests a fixed sequence to compare against when they list the rows that
    // are left.
    std::vector<data::QueryCacheRow> rows() {
        std::vector<data::QueryCacheRow> result;
        for (const auto& row :
             test::runTask(db_.connection().select(QStringLiteral("SELECT %1 FROM query_cache ORDER BY key")
                                                       .arg(data::QueryCacheRow::kColumns)))) {
            result.push_back(data::QueryCacheRow::fromRow(row));
        }
        return result;
    }

    QTemporaryDir dir_;
    test::VirtualTime time_;
    data::TobrixDatabase db_;
    data::FakeNetworkLink link_;
    data::OnlineMonitor monitor_;
    std::unique_ptr<QueryClient> client_;
};

const QueryKey kFriends{QStringLiteral("friends")};

// A state that still shows the old data during a background fetch does not count, because fetching
// must be over as well.
bool isSuccessWith(const State& state, const Data& data) {
    return state.status == QueryStatus::success && !state.fetching && state.data == data;
}

TEST_F(QueryClientTest, TwoWatchersShareOneFetchAndItsResultIsPersisted) {
    ManualFetch fetch;
    auto first = watch(def(kFriends, fetch));
    auto second = watch(def(kFriends, fetch));
    listen(first);
    listen(second);
    // The fetch starts inside listen, and the second watcher joins it without a call of its own.
    EXPECT_EQ(fetch.calls(), 1);
    ASSERT_TRUE(first.waitFor([](const State& s) { return s.fetching; }));
    EXPECT_EQ(first.last().status, QueryStatus::loading);
    EXPECT_EQ(first.last().toString(),
              "QueryState(QueryStatus.loading, hasData: false, fetching: true, paused: false, error: null)");

    // The clock moves between the request and the answer so that the stored fetchedAt can tell
    // them apart: it must be kNow + 5000, the time of the answer.
    time_.advance(5000);
    fetch.succeed({QStringLiteral("ana")});
    ASSERT_TRUE(first.waitFor([](const State& s) { return isSuccessWith(s, {QStringLiteral("ana")}); }));
    ASSERT_TRUE(second.waitFor([](const State& s) { return isSuccessWith(s, {QStringLiteral("ana")}); }));

    // The answer is written down after it is shown.
    ASSERT_TRUE(test::waitUntil([&] { return !rows().empty(); }));
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].key, R"(["friends"])");
    EXPECT_EQ(stored[0].json, R"(["ana"])");
    EXPECT_EQ(stored[0].fetchedAt, kNow + 5000);
    EXPECT_EQ(stored[0].schema, kSchema);
}

TEST_F(QueryClientTest, FreshDataIsServedAndStaleDataRefetchedInTheBackground) {
    // At 100 s a row is still fresh and is served without a request; at exactly 300 s it is
    // already stale.
    insertRow(R"(["friends"])", R"(["old"])", kNow - 100'000);
    insertRow(R"(["groups"])", R"(["old group"])", kNow - 300'000);
    test::runTask(client_->restore());

    ManualFetch friendsFetch;
    auto fresh = watch(def(kFriends, friendsFetch));
    listen(fresh);
    ASSERT_TRUE(fresh.waitFor([](const State& s) { return isSuccessWith(s, {QStringLiteral("old")}); }));
    EXPECT_EQ(friendsFetch.calls(), 0);

    ManualFetch groupsFetch;
    auto stale = watch(def(QueryKey{QStringLiteral("groups")}, groupsFetch));
    listen(stale);
    EXPECT_EQ(groupsFetch.calls(), 1);
    ASSERT_TRUE(stale.waitFor([](const State& s) { return s.fetching; }));
    EXPECT_EQ(stale.last().data, Data{QStringLiteral("old group")});
    // Having data keeps the status at success during the background fetch; fetching is the sole
    // sign that something is under way.
    EXPECT_EQ(stale.last().status, QueryStatus::success);
    groupsFetch.succeed({QStringLiteral("new group")});
    ASSERT_TRUE(
        stale.waitFor([](const State& s) { return isSuccessWith(s, {QStringLiteral("new group")}); }));

    // 200 s later the friends row turns 300 s old: a read now fetches first.
    time_.advance(200'000);
    auto read = client_->read(def(kFriends, friendsFetch));
    EXPECT_EQ(friendsFetch.calls(), 1);
    // The read handed back a pending task instead of the old value: a stale entry makes read wait
    // for the new answer, whereas a watcher sees the old data meanwhile.
    friendsFetch.succeed({QStringLiteral("fresh")});
    EXPECT_EQ(test::runTask(std::move(read)), Data{QStringLiteral("fresh")});
}

TEST_F(QueryClientTest, NonNetworkFailuresAreRetriedOnceAfterOneSecond) {
    struct Case {
        const char* name;
        bool hadData;
        bool secondSucceeds;
        QueryStatus status;
        bool error;
    };
    // The last two rows differ in what remains after both attempts fail: without data the status
    // becomes error, with data it stays success and the error is set beside it.
    const Case cases[] = {
        {"retry succeeds", false, true, QueryStatus::success, false},
        {"fails twice without data", false, false, QueryStatus::error, true},
        {"fails twice with data", true, false, QueryStatus::success, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new key for each case gives it an entry of its own, so the data and errors of one case
        // do not reach the next.
        const QueryKey key{QStringLiteral("friend"), QString::number(++n)};
        ManualFetch fetch;
        if (c.hadData) {
            // 400 s is past the 300 s limit, so the watcher gets the kept data and still fetches.
            // The age is taken from the current virtual time because earlier cases have moved the
            // clock.
            insertRow(key.storageKey(), R"(["kept"])", time_.nowMs() - 400'000);
            test::runTask(client_->restore());
        }
        auto watcher = watch(def(key, fetch));
        listen(watcher);
        fetch.fail(api::ApiError(QStringLiteral("server"), 500));
        // The predicate is never true, so this simply waits out 10 ms of real time and lets the
        // client deal with the failure before the virtual clock moves.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(10));
        // After 999 ms there must be no retry; the one further millisecond makes it 1000 and
        // starts the second call.
        time_.advance(999);
        EXPECT_EQ(fetch.calls(), 1);
        time_.advance(1);
        ASSERT_EQ(fetch.calls(), 2);
        if (c.secondSucceeds) {
            fetch.succeed({QStringLiteral("late")});
        } else {
            fetch.fail(api::ApiError(QStringLiteral("server"), 500));
        }
        ASSERT_TRUE(watcher.waitFor([](const State& s) { return !s.fetching; }));
        EXPECT_EQ(watcher.last().status, c.status);
        EXPECT_EQ(bool(watcher.last().error), c.error);
        EXPECT_FALSE(watcher.last().paused);
        // The second failure ends the run: no third attempt follows.
        EXPECT_EQ(fetch.calls(), 2);
        // A status of 500 means that the server did answer, so it must not turn the monitor
        // offline.
        EXPECT_TRUE(monitor_.isOnline());
        if (c.status == QueryStatus::error) {
            EXPECT_EQ(watcher.last().toString(),
                      "QueryState(QueryStatus.error, hasData: false, fetching: false, paused: false, error: "
                      "ApiError(500 server))");
        }
    }
}

TEST_F(QueryClientTest, NetworkFailurePausesWithoutRetryAndTellsTheMonitor) {
    // Two failures count as a network problem: an OfflineError, and an ApiError with status 0.
    // Both must lead to the same paused state.
    for (const bool offlineError : {true, false}) {
        SCOPED_TRACE(offlineError ? "OfflineError" : "status 0");
        const QueryKey key{QStringLiteral("group"), offlineError ? QStringLiteral("a") : QStringLiteral("b")};
        ManualFetch fetch;
        auto watcher = watch(def(key, fetch));
        listen(watcher);
        if (offlineError) {
            fetch.fail(api::OfflineError(QStringLiteral("no route")));
        } else {
            fetch.fail(api::ApiError(QStringLiteral("timeout"), 0));
        }
        ASSERT_TRUE(watcher.waitFor([](const State& s) { return s.paused && !s.fetching; }));
        // The entry stays in loading even though an error is set, because a pause is not a final
        // failure.
        EXPECT_EQ(watcher.last().status, QueryStatus::loading);
        EXPECT_TRUE(watcher.last().error);
        // Twice the one-second delay used for other failures, so a retry would have shown up by
        // now.
        time_.advance(2000);
        EXPECT_EQ(fetch.calls(), 1);
        EXPECT_FALSE(monitor_.isOnline());
        // The table is searched for this key instead of being expected empty, because on the
        // second pass it may hold the row stored by the first.
        for (const auto& row : rows()) {
            EXPECT_NE(row.key, key.storageKey());
        }

        // Back online (the next probe answers), refetchActive fetches the paused entry again.
        time_.advance(data::OnlineMonitor::kReprobeDelayMs);
        ASSERT_TRUE(test::waitUntil([&] { return monitor_.isOnline(); }));
        // The task is kept and finished after the answer; awaiting it here would block on a fetch
        // that nobody has answered yet.
        auto refetch = client_->refetchActive();
        ASSERT_EQ(fetch.calls(), 2);
        fetch.succeed({QStringLiteral("back")});
        test::runTask(std::move(refetch));
        ASSERT_TRUE(
            watcher.waitFor([](const State& s) { return isSuccessWith(s, {QStringLiteral("back")}); }));
        EXPECT_FALSE(watcher.last().error);
        EXPECT_FALSE(watcher.last().paused);
    }
}

TEST_F(QueryClientTest, OfflineWatchAndReadMakeNoRequest) {
    // The row is 400 s old and therefore stale, so being offline is the one thing that keeps the
    // watcher from fetching it.
    insertRow(R"(["friends"])", R"(["restored"])", kNow - 400'000);
    test::runTask(client_->restore());
    goOffline();

    // One fetch serves both keys, so a single count of zero at the end covers the watchers, the
    // reads and the refresh.
    ManualFetch fetch;
    auto withData = watch(def(kFriends, fetch));
    listen(withData);
    // Paused goes together with either status: success here, where restored data exists, and
    // loading below, where there is none.
    ASSERT_TRUE(withData.waitFor([](const State& s) { return s.paused; }));
    EXPECT_EQ(withData.last().status, QueryStatus::success);
    EXPECT_EQ(withData.last().data, Data{QStringLiteral("restored")});

    const QueryKey detail{QStringLiteral("expense-detail"), QStringLiteral("e1")};
    auto withoutData = watch(def(detail, fetch));
    listen(withoutData);
    ASSERT_TRUE(withoutData.waitFor([](const State& s) { return s.paused; }));
    EXPECT_EQ(withoutData.last().status, QueryStatus::loading);
    EXPECT_FALSE(withoutData.last().hasData);

    // A read falls back to restored data, and fails plainly where there is none.
    EXPECT_EQ(test::runTask(client_->read(def(kFriends, fetch))), Data{QStringLiteral("restored")});
    try {
        test::runTask(client_->read(def(detail, fetch)));
        FAIL() << "read without data succeeded";
    } catch (const data::QueryStateError& error) {
        EXPECT_STREQ(error.what(), R"(No answer for QueryKey(["expense-detail","e1"]))");
    }

    // refresh offline returns at once and marks nothing.
    const auto before = withData.states.size();
    test::runTask(client_->refresh(kFriends));
    // Gives a state that might be sent late 20 ms to arrive before the numbers are compared.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(withData.states.size(), before);
    EXPECT_EQ(fetch.calls(), 0);
}

TEST_F(QueryClientTest, ClearDuringAFetchStoresNothing) {
    ManualFetch fetch;
    auto watcher = watch(def(kFriends, fetch));
    listen(watcher);
    ASSERT_EQ(fetch.waiting(), 1);
    // The clear finishes without waiting for the open fetch, which is answered afterwards and must
    // leave neither data nor a row behind.
    test::runTask(client_->clear());
    fetch.succeed({QStringLiteral("previous user")});
    test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(watcher.last().status, QueryStatus::loading);
    EXPECT_FALSE(watcher.last().hasData);
    EXPECT_FALSE(watcher.last().fetching);
    EXPECT_TRUE(rows().empty());
    // The generation rises by one with the clear, and an answer requested under an earlier
    // generation is thrown away.
    EXPECT_EQ(client_->generation(), 1);

    // A clear that lands while the row is being written deletes the row again.
    auto refetch = client_->refetchActive();
    // The watcher survived the clear, so its entry still counts as active and is fetched again.
    ASSERT_EQ(fetch.calls(), 2);
    fetch.succeed({QStringLiteral("still previous")});  // the run now waits for its write
    // Both tasks are open at this point, and the clear starts before the refetch has finished its
    // write. They are run to the end one after the other, so the checks below see the result of
    // both.
    auto cleared = client_->clear();
    test::runTask(std::move(refetch));
    test::runTask(std::move(cleared));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(watcher.last().hasData);
    EXPECT_EQ(watcher.last().status, QueryStatus::loading);

    // The next fetch belongs to the new generation and is kept.
    auto again = client_->refetchActive();
    fetch.succeed({QStringLiteral("new user")});
    test::runTask(std::move(again));
    ASSERT_TRUE(
        watcher.waitFor([](const State& s) { return isSuccessWith(s, {QStringLiteral("new user")}); }));
    ASSERT_TRUE(test::waitUntil([&] { return !rows().empty(); }));
    EXPECT_EQ(rows().size(), 1u);
}

// An app instance that closes takes its database and monitor along while a task may still hold the
// cache: an answer that arrives afterwards is neither stored nor followed by new fetches.
TEST_F(QueryClientTest, AClosedClientTouchesNoneOfTheServicesItWasGiven) {
    // This test destroys its services early, so it builds a database, a monitor and a client of
    // its own; the fixture's clock and link are shared and stay alive.
    auto database = std::make_unique<data::TobrixDatabase>(dir_.filePath(QStringLiteral("closing.sqlite")));
    auto monitor = std::make_unique<data::OnlineMonitor>(
        true, link_, [] { return reachable(); }, time_);
    auto client = std::make_shared<QueryClient>(kSchema, *database, *monitor, time_, time_);
    ManualFetch fetch;
    Watcher watcher = watch(def(kFriends, fetch));
    watcher.subscription =
        client->queryValue(watcher.def, watcher.context.get(),
                           [&watcher](const State& state) { watcher.states.push_back(state); });
    // A reader awaits the answer and then its write, as a task of the closing instance would.
    auto reading = client->read(def(kFriends, fetch));
    // One waiting fetch for a watcher and a reader shows that the read joined the run already in
    // progress.
    ASSERT_EQ(fetch.waiting(), 1);
    fetch.succeed({QStringLiteral("ana")});  // the write waits for the answer's encoding

    // The order matters: the client is given references to the database and the monitor, so it is
    // closed before either is destroyed. The reader is still unfinished here and has to end
    // without reaching them.
    client->close();
    monitor.reset();
    database.reset();
    test::runTask(std::move(reading));

    // Both services are gone, so each of these calls must complete by itself without using them; a
    // single access would touch a destroyed object.
    test::runTask(client->refresh(kFriends));
    test::runTask(client->refreshAsked(kFriends));
    test::runTask(client->refetchActive());
    test::runTask(client->invalidate({kFriends}));
    test::runTask(client->clear());
    test::runTask(client->restore());
    Watcher late = watch(def(QueryKey{QStringLiteral("groups")}, fetch));
    late.subscription = client->queryValue(late.def, late.context.get(), [](const State&) {});
    EXPECT_EQ(fetch.calls(), 1) << "nothing is fetched once closed";
    // The subscriptions are given up after the close but before the client itself is released, so
    // cancelling on a closed client is exercised too.
    watcher.subscription = {};
    late.subscription = {};
    client.reset();

    // Opening the same file a second time shows what really reached the disk, independent of
    // anything the closed client kept in memory.
    data::TobrixDatabase reopened(dir_.filePath(QStringLiteral("closing.sqlite")));
    EXPECT_TRUE(
        test::runTask(reopened.connection().select(QStringLiteral("SELECT key FROM query_cache"))).empty())
        << "the answer that came after the close is not stored";
}

// A start waits only for the rows its first screens read; the others reach their entries, and an
// offline page already watching one, as they arrive, with the same rules; a clear in between keeps
// them out.
TEST_F(QueryClientTest, ARestoreInTwoPartsFilesTheRestAsItArrivesUnlessClearedFirst) {
    // One row for each outcome: one for the first part, one for the rest, one that is a
    // millisecond past the age limit, one from another schema and one with an unreadable key.
    const auto fillRows = [this] {
        insertRow(R"(["friends"])", R"(["first"])", kNow);
        insertRow(R"(["friend","1"])", R"(["later"])", kNow);
        insertRow(R"(["friend","2"])", R"(["too old"])", kNow - QueryClient::kMaxPersistedAgeMs - 1);
        insertRow(R"(["friend","3"])", R"(["other build"])", kNow, QStringLiteral("1:1.9.0@http://x"));
        insertRow(R"(not a key)", R"(["x"])", kNow);
    };
    // Selects the first part by the length of the key: "friends" has one part and is restored at
    // once, while the "friend" keys have two and come later.
    const auto onePart = [](const QueryKey& key) { return key.parts().size() == 1; };
    const QueryKey later{QStringLiteral("friend"), QStringLiteral("1")};
    fillRows();
    // Offline, a watcher starts no fetch, so the data that reaches the page below can come from
    // the rows alone.
    goOffline();

    test::runTask(client_->restore(onePart));
    ManualFetch fetch;
    EXPECT_EQ(client_->peek(def(kFriends, fetch)).data, Data{QStringLiteral("first")});
    // The page is watched without waiting for the second part, so the restore has to notify an
    // entry that already has a watcher.
    auto page = watch(def(later, fetch));
    listen(page);
    ASSERT_TRUE(page.waitFor([](const State& s) { return s.data == Data{QStringLiteral("later")}; }));
    // The absence of rows 2 and 3 means something only after the second part has ended, hence the
    // wait before the checks.
    test::runTask(core::awaited(client_->restoredRest()));
    EXPECT_EQ(fetch.calls(), 0);
    for (const char* id : {"2", "3"}) {
        EXPECT_FALSE(
            client_->peek(def(QueryKey{QStringLiteral("friend"), QString::fromLatin1(id)}, fetch)).hasData)
            << id;
    }
    QStringList left;
    for (const auto& row : rows()) {
        left << row.key;
    }
    // The expired and the foreign row have been deleted from the table; the row with the
    // unreadable key was passed over and is still there.
    EXPECT_EQ(left, (QStringList{R"(["friend","1"])", R"(["friends"])", R"(not a key)"}));

    // Signed out before the rest arrived: nothing of it is kept.
    test::runTask(client_->clear());
    fillRows();
    // A new client has no entries yet, so it behaves like the next start and has to take its data
    // from the rows just filled in.
    client_ = std::make_unique<QueryClient>(kSchema, db_, monitor_, time_, time_);
    test::runTask(client_->restore(onePart));
    // Started before the rest is awaited, so the second part of the restore meets a clear that is
    // already under way and has to drop what it read.
    auto clearing = client_->clear();
    test::runTask(core::awaited(client_->restoredRest()));
    test::runTask(std::move(clearing));
    EXPECT_FALSE(client_->peek(def(later, fetch)).hasData);
    // The first part was restored before the clear and must be gone as well, both from memory and
    // from the table.
    EXPECT_FALSE(client_->peek(def(kFriends, fetch)).hasData);
    EXPECT_TRUE(rows().empty());
}

TEST_F(QueryClientTest, RestoreDropsOldAndForeignRowsAndSkipsUnreadableOnes) {
    const qint64 weekMs = QueryClient::kMaxPersistedAgeMs;
    // The age limit is inclusive: a row exactly kMaxPersistedAgeMs old is kept, and the next one,
    // a millisecond older, is deleted.
    insertRow(R"(["friends"])", R"(["kept"])", kNow - weekMs);
    insertRow(R"(["groups"])", R"(["too old"])", kNow - weekMs - 1);
    insertRow(R"(["wallets"])", R"(["other build"])", kNow, QStringLiteral("1:1.9.0@http://127.0.0.1:8787"));
    insertRow(R"(not a key)", R"(["x"])", kNow);
    // Valid JSON but a key without parts, so there is no entry to file it under; the row is
    // skipped and stays in the table.
    insertRow(R"([])", R"(["x"])", kNow);
    insertRow(R"([1e400])", R"(["x"])", kNow);  // a number no double holds: one bad row, not all
    insertRow(R"(["dashboard"])", R"({broken)", kNow);
    // Nested deeper than any reader should follow: skipped like text that is no JSON.
    insertRow(R"(["deep"])", QString(70'000, u'[') + QString(70'000, u']'), kNow);
    insertRow(R"(["known-people"])", R"(["loaded"])", kNow);
    insertRow(R"(["me"])", R"({"not":"a list"})", kNow);
    // Text beyond ASCII comes back as it was written.
    const QString named = QStringLiteral("Caf\u00e9 \u0644\u06cc\u0644\u0627 \U0001F600");
    insertRow(R"(["people"])", QStringLiteral("[\"%1\"]").arg(named), kNow);

    // An entry that already has data keeps it.
    ManualFetch fetch;
    auto read = client_->read(def(QueryKey{QStringLiteral("known-people")}, fetch));
    fetch.succeed({QStringLiteral("live")});
    test::runTask(std::move(read));

    test::runTask(client_->restore());

    QStringList left;
    for (const auto& row : rows()) {
        left << row.key;
    }
    // Of the eleven rows just groups, too old, and wallets, from another build, are deleted. Rows
    // that cannot be read stay in the table and do not stop the others from being restored.
    EXPECT_EQ(left, (QStringList{R"(["dashboard"])", R"(["deep"])", R"(["friends"])", R"(["known-people"])",
                                 R"(["me"])", R"(["people"])", R"([1e400])", R"([])", R"(not a key)"}));

    EXPECT_EQ(client_->peek(def(kFriends, fetch)).data, Data{QStringLiteral("kept")});
    EXPECT_EQ(client_->peek(def(QueryKey{QStringLiteral("people")}, fetch)).data, Data{named});
    EXPECT_EQ(client_->peek(def(QueryKey{QStringLiteral("known-people")}, fetch)).data,
              Data{QStringLiteral("live")});
    const auto groups = client_->peek(def(QueryKey{QStringLiteral("groups")}, fetch));
    EXPECT_FALSE(groups.hasData);
    EXPECT_FALSE(groups.error);

    // A row whose text is not JSON counts as never restored: no data, no error, fetched on use.
    const QueryKey dashboard{QStringLiteral("dashboard")};
    const auto broken = client_->peek(def(dashboard, fetch));
    EXPECT_FALSE(broken.hasData);
    EXPECT_FALSE(broken.error);
    const auto deep = client_->peek(def(QueryKey{QStringLiteral("deep")}, fetch));
    EXPECT_FALSE(deep.hasData);
    EXPECT_FALSE(deep.error);
    EXPECT_EQ(broken.status, QueryStatus::loading);
    auto readBroken = client_->read(def(dashboard, fetch));
    // The first call was for the known-people entry, so a count of 2 means that the broken row led
    // to exactly one request.
    ASSERT_EQ(fetch.calls(), 2);
    fetch.succeed({QStringLiteral("fetched")});
    EXPECT_EQ(test::runTask(std::move(readBroken)), Data{QStringLiteral("fetched")});

    // Restored JSON that the definition rejects turns into the entry's error.
    const auto me = client_->peek(def(QueryKey{QStringLiteral("me")}, fetch));
    EXPECT_EQ(me.status, QueryStatus::error);
    EXPECT_EQ(data::failureText(me.error), "not a list");
    // Turning the rejected row into an error started no request; the count is unchanged since the
    // dashboard read.
    EXPECT_EQ(fetch.calls(), 2);
}

TEST_F(QueryClientTest, InvalidateMarksByPrefixAndRefetchesOnlyWatchedEntries) {
    // Separate fetches let the calls of the watched and the unwatched entry be counted apart.
    ManualFetch one;
    ManualFetch two;
    const QueryKey friend1{QStringLiteral("friend"), QStringLiteral("1")};
    const QueryKey friend2{QStringLiteral("friend"), QStringLiteral("2")};
    // A read leaves behind an entry that has fresh data and no watcher, the counterpart to the
    // watched one set up next.
    auto readTwo = client_->read(def(friend2, two));
    two.succeed({QStringLiteral("two")});
    test::runTask(std::move(readTwo));

    auto watcher = watch(def(friend1, one));
    listen(watcher);
    one.succeed({QStringLiteral("one")});
    ASSERT_TRUE(watcher.waitFor([](const State& s) { return isSuccessWith(s, {QStringLiteral("one")}); }));

    // A change that names no particular friend marks both keys beginning with "friend". The
    // watched entry is fetched during this call; the other is merely marked.
    auto invalidation =
        client_->apply(data::EntityChanged{data::ChangedKind::friend_, std::nullopt, std::nullopt, {}});
    EXPECT_EQ(one.calls(), 2);
    EXPECT_EQ(two.calls(), 1);
    one.succeed({QStringLiteral("one again")});
    test::runTask(std::move(invalidation));
    ASSERT_TRUE(
        watcher.waitFor([](const State& s) { return isSuccessWith(s, {QStringLiteral("one again")}); }));

    // The unwatched entry is stale now: the next read fetches.
    auto readAgain = client_->read(def(friend2, two));
    EXPECT_EQ(two.calls(), 2);
    two.succeed({QStringLiteral("two again")});
    EXPECT_EQ(test::runTask(std::move(readAgain)), Data{QStringLiteral("two again")});

    // Nothing matches: completes at once.
    test::runTask(client_->invalidate({QueryKey{QStringLiteral("wallet-trend")}}));

    // A cancelled watcher is no longer refetched.
    watcher.subscription.reset();
    test::runTask(client_->invalidate({QueryKey{QStringLiteral("friend")}}));
    // With its subscription gone the entry has no watcher, so the invalidation completes without a
    // fetch and the count stays at 2.
    EXPECT_EQ(one.calls(), 2);
}

TEST_F(QueryClientTest, AChangeDuringAFetchFetchesAgainAfterIt) {
    ManualFetch fetch;
    auto watcher = watch(def(kFriends, fetch));
    listen(watcher);
    ASSERT_EQ(fetch.calls(), 1);

    // The first answer was read before the change, so it cannot settle the invalidation.
    auto first = client_->invalidate({kFriends});
    auto second = client_->invalidate({kFriends});
    fetch.succeed({QStringLiteral("before the change")});
    ASSERT_TRUE(test::waitUntil([&] { return fetch.calls() == 2; }));
    // The follow-up has started but is unanswered, and the invalidation has to stay open until
    // that answer is in.
    EXPECT_FALSE(first.isReady());
    fetch.succeed({QStringLiteral("after the change")});
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    EXPECT_EQ(fetch.calls(), 2);  // both changes share the one follow-up
    ASSERT_TRUE(watcher.waitFor(
        [](const State& s) { return isSuccessWith(s, {QStringLiteral("after the change")}); }));
}

// The follow-up's own fetch may also have been read before a later change.
TEST_F(QueryClientTest, AChangeDuringTheFollowUpsFetchFetchesOnceMore) {
    ManualFetch fetch;
    auto watcher = watch(def(kFriends, fetch));
    listen(watcher);
    auto first = client_->invalidate({kFriends});
    fetch.succeed({QStringLiteral("before the first change")});
    ASSERT_TRUE(test::waitUntil([&] { return fetch.calls() == 2; }));

    auto second = client_->invalidate({kFriends});
    fetch.succeed({QStringLiteral("before the second change")});
    // The first invalidation is settled by the second fetch, which began after the first change.
    // The second change came while that fetch was running, so it needs a third.
    test::runTask(std::move(first));
    ASSERT_TRUE(test::waitUntil([&] { return fetch.calls() == 3; }));
    EXPECT_FALSE(second.isReady());
    fetch.succeed({QStringLiteral("after both")});
    test::runTask(std::move(second));
    EXPECT_EQ(fetch.calls(), 3);
    ASSERT_TRUE(
        watcher.waitFor([](const State& s) { return isSuccessWith(s, {QStringLiteral("after both")}); }));
}

TEST_F(QueryClientTest, RefreshJoinsTheRunningFetch) {
    ManualFetch fetch;
    auto watcher = watch(def(kFriends, fetch));
    listen(watcher);
    auto refresh = client_->refresh(kFriends);
    auto read = client_->read(def(kFriends, fetch));
    EXPECT_EQ(fetch.calls(), 1);
    fetch.succeed({QStringLiteral("shared")});
    test::runTask(std::move(refresh));
    EXPECT_EQ(test::runTask(std::move(read)), Data{QStringLiteral("shared")});
    // The joined run counts as fresh.
    test::runTask(client_->read(def(kFriends, fetch)));
    // The last read was served from memory: finishing the shared run made the entry fresh for
    // later reads too.
    EXPECT_EQ(fetch.calls(), 1);
}

TEST_F(QueryClientTest, KeysThatMayNotPersistAndUnencodableDataStayInMemory) {
    // Three reasons for writing nothing: a filtered receipts key, an admin key, and a group key
    // whose data the encoder refuses. Group data is otherwise persisted, so in the third case the
    // encoder alone prevents the row.
    const QueryKey filtered = data::QueryKeys::receipts(QStringLiteral("coffee"));
    const QueryKey admin =
        data::QueryKeys::adminUsers(QString(), QStringLiteral("name"), QStringLiteral("asc"), QString());
    const QueryKey unencodable{QStringLiteral("group"), QStringLiteral("u")};
    for (const auto& [key, value] :
         {std::pair{filtered, Data{QStringLiteral("r")}}, std::pair{admin, Data{QStringLiteral("a")}},
          std::pair{unencodable, Data{QStringLiteral("unencodable")}}}) {
        ManualFetch fetch;
        auto read = client_->read(def(key, fetch));
        fetch.succeed(value);
        // The reader gets its value even where encoding throws; that failure is not passed on to
        // the caller.
        EXPECT_EQ(test::runTask(std::move(read)), value);
    }
    EXPECT_TRUE(rows().empty());
}

// A long session visits many pages: what nobody watches any more keeps its written text, and its
// decoded data only within the budget, the most recently left first. Watched again, it is decoded
// from the text at once, without a request.
TEST_F(QueryClientTest, UnwatchedDataBeyondTheBudgetIsKeptAsTextAndDecodedAgainWhenWatched) {
    // About 1.1 million characters, enough to go over the budget without help from another entry.
    const Data large(1100, QString(1000, QLatin1Char('x')));
    const Data small{QStringLiteral("ana")};
    const QueryKey largeKey{QStringLiteral("group"), QStringLiteral("large")};
    ManualFetch fetchLarge;
    ManualFetch fetchSmall;
    auto first = watch(def(largeKey, fetchLarge));
    auto second = watch(def(kFriends, fetchSmall));
    listen(first);
    listen(second);
    fetchLarge.succeed(large);
    fetchSmall.succeed(small);
    ASSERT_TRUE(first.waitFor([&](const State& s) { return isSuccessWith(s, large); }));
    ASSERT_TRUE(second.waitFor([&](const State& s) { return isSuccessWith(s, small); }));
    // Both rows have to be written before the watchers leave, because an entry needs its written
    // text to be decoded from again.
    ASSERT_TRUE(test::waitUntil([&] { return rows().size() == 2; }));
    // Written, but watched: both stay decoded.
    EXPECT_EQ(client_->decodedCount(), 2);

    // The small entry is left first and the large one last. Going by recency alone the large one
    // would be kept, but it does not fit the budget, so the small one remains decoded.
    second.subscription.reset();
    first.subscription.reset();
    EXPECT_EQ(client_->decodedCount(), 1) << "the large answer is over the budget on its own";
    EXPECT_TRUE(client_->peek(def(kFriends, fetchSmall)).hasData);

    auto again = watch(def(largeKey, fetchLarge));
    listen(again);
    ASSERT_TRUE(again.waitFor([&](const State& s) { return isSuccessWith(s, large); }));
    // Still one call, so the data came back from the stored text and not from a new request.
    EXPECT_EQ(fetchLarge.calls(), 1);
    EXPECT_EQ(client_->decodedCount(), 2);
}

TEST_F(QueryClientTest, WritesThatFailReachWhoeverAwaitsTheRun) {
    // Without its table the write must fail, although the fetch itself succeeds.
    test::runTask(db_.connection().execute(QStringLiteral("DROP TABLE query_cache")));
    ManualFetch fetch;
    auto read = client_->read(def(kFriends, fetch));
    fetch.succeed({QStringLiteral("x")});
    // The read waits for the write as well as for the answer, so the database error surfaces here
    // instead of the value.
    EXPECT_THROW(test::runTask(std::move(read)), platform::SqlError);
    const auto state = client_->peek(def(kFriends, fetch));
    // The failed write must not leave the entry stuck in fetching, nor take away the data that had
    // already arrived.
    EXPECT_FALSE(state.fetching);
    EXPECT_TRUE(state.hasData);
}

TEST(QueryClientText, SchemaAndStatusTexts) {
    // Without a second argument the version in the text is 2.0.0+1; passing one replaces just that
    // part, between the leading "1:" and the "@" before the origin.
    EXPECT_EQ(data::cacheSchemaText(QStringLiteral("https://tobrix.example")),
              "1:2.0.0+1@https://tobrix.example");
    EXPECT_EQ(data::cacheSchemaText(QStringLiteral("http://127.0.0.1:8787"), QStringLiteral("2.1.0")),
              "1:2.1.0@http://127.0.0.1:8787");
    EXPECT_EQ(data::toString(QueryStatus::success), "QueryStatus.success");
}

}  // namespace

// ---- against the stand-in server, through the service facade ----------------------------------

namespace {

using Groups = QList<api::GroupSummary>;

// Keeps a reference to the service across the suspension, so the api must outlive the task. An
// account without a name yields an empty string.
QCoro::Task<QString> fetchOwnName(api::TobrixApi& api) {
    const api::AuthUser me = co_await api.me();
    co_return me.name().value_or(QString());
}

// The name is stored as a bare JSON string; encoder and decoder have to stay each other's inverse
// for the restore at the end to work.
data::QueryDef<QString> ownNameQuery(api::TobrixApi& api) {
    return {data::QueryKeys::me(), [&api] { return fetchOwnName(api); },
            [](const core::Json& json) { return core::toQString(json.get<std::string>()); },
            [](const QString& name) { return core::Json(name.toStdString()); }};
}

// Encoding goes through toJson and decoding through fromJson, so a stored list is read back by the
// same model code that handles the items.
data::QueryDef<Groups> groupsQuery(api::TobrixApi& api) {
    return {data::QueryKeys::groups(), [&api] { return api.groups(); },
            [](const core::Json& json) {
                return api::readList<api::GroupSummary>(
                    json, [](const core::Json& item) { return api::GroupSummary::fromJson(item); });
            },
            [](const Groups& groups) {
                core::Json json = core::Json::array();
                for (const auto& group : groups) {
                    json.push_back(group.toJson());
                }
                return json;
            }};
}

TEST_F(QueryClientTest, ServesServerDataRefetchesAcceptedCreationsAndRestoresThemNextRun) {
    test::ServerProcess server;
    // The server is started before its origin is read for the client's configuration.
    server.start();
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{server.origin()}, tokens);
    api::TobrixApi api(client);
    const api::RegisterInput registration(
        {.name = "Mira Query", .email = "mira@example.com", .password = "long enough", .locale = "en"});
    const auto session = test::runTask(api.registerAccount(registration));
    // The tokens have to be stored before the first query, since asking for the own account needs
    // a signed-in session.
    test::runTask(tokens.setTokens(session.accessToken(), session.refreshToken()));

    const auto nameQuery = ownNameQuery(api);
    std::vector<QueryState<QString>> names;
    QObject context;
    auto nameWatch = client_->queryValue(
        nameQuery, &context, [&names](const QueryState<QString>& state) { names.push_back(state); });
    ASSERT_TRUE(
        test::waitUntil([&] { return !names.empty() && names.back().hasData && !names.back().fetching; }));
    EXPECT_EQ(names.back().data, QStringLiteral("Mira Query"));

    // A creation built for the outbox, sent as the outbox sends it; its acceptance refetches the
    // watched group list.
    const auto groups = groupsQuery(api);
    std::vector<QueryState<Groups>> lists;
    auto groupsWatch = client_->queryValue(
        groups, &context, [&lists](const QueryState<Groups>& state) { lists.push_back(state); });
    ASSERT_TRUE(
        test::waitUntil([&] { return !lists.empty() && lists.back().hasData && !lists.back().fetching; }));
    // The new account starts without groups, so the single group seen later must be the one
    // created here.
    EXPECT_TRUE(lists.back().data->isEmpty());

    // The id is chosen on the client before sending, which lets the test compare it with the id
    // the server lists.
    const api::GroupCreate trip(
        {.id = data::newClientId(), .name = "Lisbon", .type = "trip", .currency = "EUR"});
    const auto request = data::OutboxRequest::createGroup(trip);
    api::RequestOptions send;
    send.body = request.body();
    test::runTask(client.request(QStringLiteral("POST"), request.path(), send));
    // Stands for the outbox reporting an accepted creation: the group list is watched, so it is
    // marked stale and fetched again.
    test::runTask(client_->apply(data::CreateAccepted::of(request)));
    ASSERT_TRUE(test::waitUntil([&] { return lists.back().hasData && lists.back().data->size() == 1; }));
    EXPECT_EQ(lists.back().data->at(0).id(), trip.id());
    EXPECT_EQ(lists.back().data->at(0).name(), "Lisbon");
    // Answers are written down after they are shown: the name's, and the list's with the new group.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto stored = rows();
        return stored.size() >= 2 && std::any_of(stored.begin(), stored.end(), [](const auto& row) {
                   return row.json.contains(QStringLiteral("Lisbon"));
               });
    }));
    // One row for the own name and one for the groups; the refetched list replaced its earlier row
    // instead of adding another.
    EXPECT_EQ(rows().size(), 2u);

    // The server goes away: a refresh pauses the entry and keeps the data.
    client.network().clearConnectionCache();  // an open keep-alive connection delays the server's exit
    server.stop();
    // Nothing answers any more, so the fetch fails as a network problem: the entry is paused, its
    // data stays and the monitor goes offline.
    test::runTask(client_->refresh(data::QueryKeys::me()));
    ASSERT_TRUE(test::waitUntil([&] { return names.back().paused; }));
    EXPECT_EQ(names.back().status, QueryStatus::success);
    EXPECT_EQ(names.back().data, QStringLiteral("Mira Query"));
    EXPECT_FALSE(monitor_.isOnline());
    // Both watches end before the client that serves them is replaced.
    nameWatch.reset();
    groupsWatch.reset();

    // The next run starts from the persisted rows, before any request.
    client_ = std::make_unique<QueryClient>(kSchema, db_, monitor_, time_, time_);
    test::runTask(client_->restore());
    // The server has stopped and peek is not a fetch, so the name and the group below can come
    // from nowhere but the stored rows.
    EXPECT_EQ(client_->peek(nameQuery).data, QStringLiteral("Mira Query"));
    const auto restored = client_->peek(groups);
    ASSERT_TRUE(restored.hasData);
    EXPECT_EQ(restored.data->at(0).name(), "Lisbon");
}

}  // namespace
