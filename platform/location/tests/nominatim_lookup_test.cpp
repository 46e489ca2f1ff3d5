// The address lookup: request spacing on a virtual clock against a scripted loopback service,
// the reading of answers, and searches against the real stand-in server.
#include <gtest/gtest.h>

#include <QUrlQuery>
#include <functional>
#include <memory>

#include "core/src/util/async.h"
#include "platform/location/nominatim_lookup.h"
#include "testing/loopback_http_server.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using platform::AddressSuggestion;
using platform::LookupError;
using platform::NominatimLookup;

namespace {

const QString kWebOrigin = QStringLiteral("https://wallet.example");

// What became of one request issued by a test.
struct Outcome {
    // Set for success and failure alike; suggestions and failure tell which it was.
    bool done = false;
    std::optional<QList<AddressSuggestion>> suggestions;
    std::optional<LookupError::Kind> failure;
};

// The task and the outcome are taken by value, so the coroutine frame keeps both alive after the
// caller has returned. Just LookupError is recorded; another exception would leave done false.
QCoro::Task<> record(QCoro::Task<QList<AddressSuggestion>> task, std::shared_ptr<Outcome> out) {
    try {
        out->suggestions = co_await std::move(task);
    } catch (const LookupError& e) {
        out->failure = e.kind();
    }
    // Set last, so that whoever sees done also finds the result filled in.
    out->done = true;
}

// Drives a lookup whose spacing runs on virtual time while its requests travel over a real
// loopback connection. The handler stamps every arrival with the virtual clock, which lets the
// tests compare exact start times.
class SpacingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service.onHandler("GET", "/geo/search", [this](const test::CapturedRequest& request) {
            arrivals.append(time.nowMs() - t0);
            queries.append(QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("q")));
            // The query text selects the answer: "stall" gets none, "broken" gets a 500, and other
            // texts get one suggestion.
            if (queries.last() == QStringLiteral("stall")) {
                return test::ScriptedAnswer::stalled();
            }
            if (queries.last() == QStringLiteral("broken")) {
                return test::ScriptedAnswer::json(500, R"({"error":"down"})");
            }
            return test::ScriptedAnswer::json(200, R"([{"place_id":1,"display_name":"Somewhere"}])");
        });
        NominatimLookup::Options options;
        options.origin = service.origin() + QStringLiteral("/geo");
        options.webOrigin = kWebOrigin;
        options.clock = &time;
        options.timers = &time;
        // Qt measures this time-out in real time. A stalled request therefore ends after about 300
        // real milliseconds without moving the virtual clock, and the next one still has its full
        // 1000 virtual milliseconds to wait.
        options.timeoutMs = 300;
        // A new lookup has no earlier start on record, so its first request goes without waiting.
        lookup = std::make_unique<NominatimLookup>(options);
    }

    std::shared_ptr<Outcome> search(const QString& q) {
        auto out = std::make_shared<Outcome>();
        outcomes.push_back(out);
        // Detached, so several searches can be under way together; the outcome is stored
        // beforehand, which keeps outcomes in issue order.
        core::spawn(record(lookup->search(q, QStringLiteral("en")), out));
        return out;
    }

    // Virtual time moves only while the lookup waits on its clock; while a request is on the
    // network the real event loop runs, so every arrival is stamped with its true start time.
    void settle() {
        const auto allDone = [this] {
            return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->done; });
        };
        while (!allDone()) {
            // Steps of one millisecond let a spacing timer fire at its due time; a larger step
            // could run past it and stamp the arrival too late.
            if (time.pendingTimers() > 0) {
                time.advance(1);
            } else {
                // With no timer pending the lookup is busy on the network, so the real event loop
                // runs until a request schedules a wait or all are done. A failing ASSERT leaves
                // settle alone; the calling test goes on.
                ASSERT_TRUE(test::waitUntil([&] { return allDone() || time.pendingTimers() > 0; }));
            }
        }
    }

    test::VirtualTime time;
    // Initialised from time, so it must be declared after it.
    const qint64 t0 = time.nowMs();
    test::LoopbackHttpServer service;
    // Declared after time and service, so it is destroyed before the clock it points to and the
    // server it talks to.
    std::unique_ptr<NominatimLookup> lookup;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    QList<qint64> arrivals;
    QStringList queries;
};

TEST_F(SpacingTest, RequestsStartInCallOrderASecondApart) {
    struct Case {
        const char* what;
        // Searches issued at these offsets (ms from the start); the names double as queries.
        std::vector<std::pair<qint64, QString>> issued;
        // Milliseconds from the start of the case, in the order the service saw the requests.
        QList<qint64> expectedArrivals;
        // One entry for each issued search; nullopt stands for success.
        std::vector<std::optional<LookupError::Kind>> expectedFailures;
    };
    const std::vector<Case> cases = {
        {"three at once go at 0, 1 and 2 s in issue order",
         {{0, "one"}, {0, "two"}, {0, "three"}},
         {0, 1000, 2000},
         {std::nullopt, std::nullopt, std::nullopt}},
        {"one issued 3 s after the previous start goes at once",
         {{0, "one"}, {3000, "two"}},
         {0, 3000},
         {std::nullopt, std::nullopt}},
        {"one issued half a second after waits for the rest of the second",
         {{0, "one"}, {500, "two"}},
         {0, 1000},
         {std::nullopt, std::nullopt}},
        {"a time-out holds up nothing: the next goes a second after it started",
         {{0, "stall"}, {0, "two"}},
         {0, 1000},
         {LookupError::Kind::timeout, std::nullopt}},
        {"an error status is passed on and the next still goes",
         {{0, "broken"}, {0, "two"}, {0, "three"}},
         {0, 1000, 2000},
         {LookupError::Kind::status, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called by hand because the cases share one fixture and GoogleTest runs SetUp just once
        // for the test. Each case thereby gets a lookup without a previous start, so its first
        // request is expected at 0.
        SetUp();
        outcomes.clear();
        arrivals.clear();
        queries.clear();
        const qint64 start = time.nowMs();
        for (const auto& [at, q] : c.issued) {
            while (time.nowMs() - start < at) {
                // A pending timer belongs to a queued request, so time moves in single steps to
                // let that request start when due, even before the next search is issued.
                if (time.pendingTimers() > 0) {
                    time.advance(1);
                } else {
                    // Requests in flight must finish before the clock may jump, or they could be
                    // stamped with a later time than their start.
                    ASSERT_TRUE(test::waitUntil([&] {
                        return time.pendingTimers() > 0 || std::all_of(outcomes.begin(), outcomes.end(),
                                                                       [](const auto& o) { return o->done; });
                    }));
                    if (time.pendingTimers() == 0) {
                        // Nothing is left to happen before the next issue, so the rest is skipped
                        // in one go. For the search at 500 this moves the clock from 0 to 500; the
                        // lookup then waits another 500 and the request arrives at 1000.
                        time.advance(at - (time.nowMs() - start));
                    }
                }
            }
            search(q);
        }
        settle();
        QList<qint64> relative;
        for (qint64 a : arrivals) {
            // Arrivals count from t0, which is the same for all cases. If the first case ends at
            // 2000 and 5000 are added, the second starts at 7000, and its arrival stamped 10000
            // becomes 3000.
            relative.append(a - (start - t0));
        }
        EXPECT_EQ(relative, c.expectedArrivals);
        QStringList expectedOrder;
        for (const auto& issued : c.issued) {
            expectedOrder.append(issued.second);
        }
        EXPECT_EQ(queries, expectedOrder);
        // Fatal, because the loop below indexes both lists together.
        ASSERT_EQ(outcomes.size(), c.expectedFailures.size());
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i]->failure, c.expectedFailures[i]) << "request " << i;
            // A request must end with either suggestions or a failure, not with both or neither.
            EXPECT_EQ(outcomes[i]->suggestions.has_value(), !c.expectedFailures[i].has_value()) << i;
        }
        // The next case starts well clear of this one's spacing.
        time.advance(5000);
    }
}

TEST(NominatimRequestTest, SendsTheServiceParametersAndNamesTheApplication) {
    test::LoopbackHttpServer service;
    service.on("GET", "/geo/search", test::ScriptedAnswer::json(200, "[]"));
    service.on("GET", "/geo/reverse", test::ScriptedAnswer::json(200, R"({"display_name":"Erbil"})"));
    test::VirtualTime time;
    // The origin ends in a slash on purpose: the service answers at /geo/search, so the slash must
    // not be doubled when the path is added.
    NominatimLookup lookup(
        {.origin = service.origin() + "/geo/", .webOrigin = kWebOrigin, .clock = &time, .timers = &time});
    EXPECT_TRUE(
        test::runTask(lookup.search(QStringLiteral("Main St 1 & Co"), QStringLiteral("ar"))).isEmpty());
    // Nothing else moves this clock, so without the step the reverse lookup would wait on a
    // spacing timer that never fires.
    time.advance(1000);
    EXPECT_EQ(test::runTask(lookup.reverse(36.19, 44.01, QStringLiteral("de"))), QStringLiteral("Erbil"));

    // Fatal, since the requests are picked by index below.
    ASSERT_EQ(service.requests().size(), 2);
    for (const auto& request : service.requests()) {
        EXPECT_EQ(request.header("User-Agent"), "TobrixWallet/1.0 (https://wallet.example)");
        EXPECT_EQ(request.header("Accept"), "application/json");
    }
    // The ampersand in the search text has to travel encoded. Sent raw it would end q after "Main
    // St 1 " and add a fifth item to the list.
    const QUrlQuery search(QString::fromUtf8(service.requests()[0].query));
    EXPECT_EQ(search.queryItems(QUrl::FullyDecoded),
              (QList<QPair<QString, QString>>{
                  {"format", "jsonv2"}, {"limit", "5"}, {"q", "Main St 1 & Co"}, {"accept-language", "ar"}}));
    const QUrlQuery reverse(QString::fromUtf8(service.requests()[1].query));
    EXPECT_EQ(reverse.queryItemValue("lat"), "36.1900000");
    EXPECT_EQ(reverse.queryItemValue("lon"), "44.0100000");
    EXPECT_EQ(reverse.queryItemValue("accept-language"), "de");
    EXPECT_EQ(reverse.queryItemValue("format"), "jsonv2");
}

TEST(NominatimAnswerTest, SearchAnswersAreReadTolerantly) {
    struct Case {
        const char* what;
        QByteArray body;
        QList<AddressSuggestion> expected;
    };
    // A bad element costs only itself, whereas a body that is not an array gives an empty list. In
    // the last row the byte C3 opens a two-byte UTF-8 sequence that the quote after it cannot
    // complete, so it becomes U+FFFD and the quote still closes the text.
    const std::vector<Case> cases = {
        {"numeric and text place ids",
         R"([{"place_id":123,"display_name":"A"},{"place_id":"x9","display_name":"B"}])",
         {{"123", "A"}, {"x9", "B"}}},
        {"elements without a text display name are left out, their neighbours kept",
         R"([{"place_id":1,"display_name":"A"},{"place_id":2},{"place_id":3,"display_name":7},"text",null,
             {"place_id":4,"display_name":"D"}])",
         {{"1", "A"}, {"4", "D"}}},
        {"an error object", R"({"error":"Unable to geocode"})", {}},
        {"not JSON", "<html>busy</html>", {}},
        {"an empty body", "", {}},
        {"at most five",
         R"([{"place_id":1,"display_name":"1"},{"place_id":2,"display_name":"2"},{"place_id":3,"display_name":"3"},
             {"place_id":4,"display_name":"4"},{"place_id":5,"display_name":"5"},{"place_id":6,"display_name":"6"}])",
         {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}}},
        {"a missing place id", R"([{"display_name":"A"}])", {{"", "A"}}},
        {"malformed UTF-8 is replaced", "[{\"place_id\":1,\"display_name\":\"K\xC3\"}]", {{"1", "K\uFFFD"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::suggestionsFromAnswer(c.body), c.expected) << c.what;
    }

    struct ReverseCase {
        const char* what;
        QByteArray body;
        std::optional<QString> expected;
    };
    // An empty name counts as none, so callers need not test for empty text. An array is the shape
    // of a search answer and is not accepted here, even with a usable name inside.
    const std::vector<ReverseCase> reverses = {
        {"a display name", R"({"place_id":1,"display_name":"Erbil, Iraq"})", "Erbil, Iraq"},
        {"an empty display name", R"({"display_name":""})", std::nullopt},
        {"an error object", R"({"error":"Unable to geocode"})", std::nullopt},
        {"a display name that is not text", R"({"display_name":["x"]})", std::nullopt},
        {"an array", R"([{"display_name":"x"}])", std::nullopt},
        {"not JSON", "nope", std::nullopt},
    };
    for (const ReverseCase& c : reverses) {
        EXPECT_EQ(platform::displayNameFromAnswer(c.body), c.expected) << c.what;
    }
}

TEST(NominatimAnswerTest, BadServicesGiveNothingOrTheirFailure) {
    test::LoopbackHttpServer service;
    test::VirtualTime time;
    // The origin has no /geo here, so the scripted paths are plain /search and /reverse.
    NominatimLookup::Options options{.origin = service.origin(),
                                     .webOrigin = kWebOrigin,
                                     .clock = &time,
                                     .timers = &time,
                                     .timeoutMs = 300,
                                     .maxAnswerBytes = 4096};
    NominatimLookup lookup(options);
    // Runs a search to its end and gives the kind of its failure, or nullopt when it succeeded;
    // the suggestions themselves are dropped.
    const auto failureOf =
        [&](QCoro::Task<QList<AddressSuggestion>> task) -> std::optional<LookupError::Kind> {
        try {
            test::runTask(std::move(task));
        } catch (const LookupError& e) {
            return e.kind();
        }
        return std::nullopt;
    };

    // An oversized answer is malformed, not a failure.
    service.on("GET", "/search", test::ScriptedAnswer::json(200, "[" + QByteArray(8192, ' ') + "]"));
    EXPECT_TRUE(test::runTask(lookup.search("a", "en")).isEmpty());
    // The virtual clock stands still during runTask, so it is moved by the full spacing before the
    // next request on the same lookup.
    time.advance(1000);
    // This is well-formed JSON with a proper name, but at more than 8192 bytes it exceeds the
    // limit of 4096; without the limit the long name would come back.
    service.on("GET", "/reverse",
               test::ScriptedAnswer::json(200, R"({"display_name":")" + QByteArray(8192, 'x') + "\"}"));
    EXPECT_EQ(test::runTask(lookup.reverse(1, 2, "en")), std::nullopt);

    time.advance(1000);
    service.on("GET", "/search", test::ScriptedAnswer::stalled());
    EXPECT_EQ(failureOf(lookup.search("a", "en")), LookupError::Kind::timeout)
        << "a service that never answers";
    time.advance(1000);
    // The connection closes before a status arrives and nothing was cancelled, which makes this a
    // network failure rather than a time-out.
    service.on("GET", "/search", test::ScriptedAnswer::dropped());
    EXPECT_EQ(failureOf(lookup.search("a", "en")), LookupError::Kind::network);
    time.advance(1000);
    service.on("GET", "/search", test::ScriptedAnswer::json(429, R"({"error":"slow down"})"));
    EXPECT_EQ(failureOf(lookup.search("a", "en")), LookupError::Kind::status);

    time.advance(1000);
    // A separate lookup has its own queue and no earlier start, so it tries to connect at once.
    NominatimLookup nowhere(
        {.origin = "http://127.0.0.1:1", .webOrigin = kWebOrigin, .clock = &time, .timers = &time});
    EXPECT_EQ(failureOf(nowhere.search("a", "en")), LookupError::Kind::network) << "nothing listens";
}

// Holds the lookup by reference across the wait, so the lookup must outlive the task; the server
// test runs the task to its end while its lookup is in scope.
QCoro::Task<QStringList> searchNames(NominatimLookup& lookup, QString q) {
    const QList<AddressSuggestion> found = co_await lookup.search(q, QStringLiteral("en"));
    QStringList out;
    for (const auto& s : found) {
        out.append(s.displayName);
    }
    co_return out;
}

// Turns a missing name into an empty list, so that searches and reverse lookups can share one kind
// of check.
QCoro::Task<QStringList> reverseName(NominatimLookup& lookup, double lat, double lon) {
    const std::optional<QString> name = co_await lookup.reverse(lat, lon, QStringLiteral("ar"));
    QStringList out;
    if (name) {
        out.append(*name);
    }
    co_return out;
}

TEST(NominatimServerTest, SearchesAndReverseLookupsOnTheStandInServer) {
    // Each case is the first request its server sees. The server spaces requests by when they
    // arrive and the lookup by when it starts them, so on a busy machine two requests started a
    // second apart can arrive closer; the lookup's spacing is proven on a virtual clock above.
    struct Case {
        const char* what;
        // Takes the lookup as a parameter because it is created later, once the server of the case
        // has an origin.
        std::function<QCoro::Task<QStringList>(NominatimLookup&)> run;
        std::function<void(const QStringList&)> check;
    };
    const auto exactly = [](QStringList expected) {
        // Captured by value: the check runs long after exactly has returned and its parameter is
        // gone.
        return [expected](const QStringList& got) { EXPECT_EQ(got, expected); };
    };
    const std::vector<Case> cases = {
        {"a prefix finds the largest city first",
         [](NominatimLookup& lookup) { return searchNames(lookup, "Berl"); },
         [](const QStringList& got) {
             // Fatal, so that first() is not called on an empty list; it returns from this check,
             // not from the test.
             ASSERT_GE(got.size(), 2);
             EXPECT_LE(got.size(), 5);
             EXPECT_EQ(got.first(), "Berlin, Berlin, Germany");
         }},
        {"a city of Kurdistan", [](NominatimLookup& lookup) { return searchNames(lookup, "Erbil"); },
         exactly({"Erbil, Arbīl, Iraq"})},
        {"nothing matches", [](NominatimLookup& lookup) { return searchNames(lookup, "Zzqxv"); },
         exactly({})},
        {"a point in Berlin", [](NominatimLookup& lookup) { return reverseName(lookup, 52.52, 13.40); },
         exactly({"Berlin, Berlin, Germany"})},
        {"mid-ocean", [](NominatimLookup& lookup) { return reverseName(lookup, -30.0, -20.0); }, exactly({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ServerProcess server;
        server.start();
        // Without a clock or timers in the options this lookup runs on the system clock and Qt
        // timers. It sends a single request, so no spacing delay slows the test. geocoderOrigin
        // gives the server's /geo path unless the environment or the build names another geocoder.
        NominatimLookup lookup(
            {.origin = platform::geocoderOrigin(server.origin()), .webOrigin = server.origin()});
        c.check(test::runTask(c.run(lookup)));
    }
}

}  // namespace
