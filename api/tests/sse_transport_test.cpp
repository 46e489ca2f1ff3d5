/*
 * Tests the HTTP transport for event streams against a real server that runs on its own thread in
 * this process. A test starts the server, opens a stream through an ApiClient and reads chunks
 * until the response reports the end, passing them to the parser where the events matter. The
 * server keeps the headers it saw, so a test can also tell what was sent, or that nothing was.
 * Other cases cover long streams, refused headers, error statuses and a port where no one answers.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <atomic>
#include <chrono>
#include <thread>

#include "api/src/api_client.h"
#include "api/src/realtime/sse_parser.h"
#include "api/src/realtime/sse_transport.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::api;

namespace {

// Shared by the server, which stops after this many events, and the test, which expects to count
// the same number.
constexpr int kLongStreamEvents = 3000;

// How many receivers a signal of the object has (QObject::receivers is protected).
struct ReceiverCount : QObject {
    static int of(QObject* object, const char* signal) {
        return static_cast<ReceiverCount*>(object)->receivers(signal);
    }
};

// A small event-stream server on a free loopback port, in this process.
class StreamServer {
  public:
    StreamServer() {
        server_.Get("/stream", [this](const httplib::Request& req, httplib::Response& res) {
            // Recorded before the token is checked, so the headers are known for refused requests
            // too.
            seenAccept = req.get_header_value("Accept");
            seenAuthorization = req.get_header_value("Authorization");
            if (req.get_header_value("Authorization") != "Bearer good") {
                res.status = 401;
                return;
            }
            res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
                // Three blocks, but the first is only a comment, so a reader gets two events.
                const std::string events = ": hello\n\ndata: {\"type\":\"a\"}\n\ndata: {\"type\":\"b\"}\n\n";
                sink.write(events.data(), events.size());
                sink.done();
                return true;
            });
        });
        // Many small chunks, as a stream open for a long time delivers them.
        server_.Get("/long", [](const httplib::Request&, httplib::Response& res) {
            // The provider is called again for each piece, so the count has to live outside a
            // single call. The shared pointer keeps it alive after this handler has returned.
            auto sent = std::make_shared<int>(0);
            res.set_chunked_content_provider("text/event-stream", [sent](size_t, httplib::DataSink& sink) {
                if (*sent == kLongStreamEvents) {
                    sink.done();
                    return true;
                }
                const std::string event = "data: {\"type\":\"e" + std::to_string((*sent)++) + "\"}\n\n";
                sink.write(event.data(), event.size());
                // The short pause lets the client catch up between events. Without it many events
                // could arrive in one read, and the test needs many separate waits.
                std::this_thread::sleep_for(std::chrono::microseconds(150));
                return true;
            });
        });
        // Binding happens before the thread starts, so the port is already known when a test asks
        // for the address.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Holds the constructor until the server accepts requests; otherwise a test's first
        // request could come too early.
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }
    ~StreamServer() {
        // stop() makes the listening call return. Joining first would wait forever.
        server_.stop();
        thread_.join();
    }
    QUrl url() const { return QUrl(origin() + QStringLiteral("/stream")); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    std::string seenAccept;
    std::string seenAuthorization;

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Takes the shared pointer by value, so the coroutine keeps the response alive while it is
// suspended.
QCoro::Task<QList<SseEvent>> readAll(std::shared_ptr<SseResponse> response) {
    SseParser parser;
    QList<SseEvent> events;
    // An empty optional marks the end of the stream; an empty chunk would still be a value and
    // keep the loop going.
    while (auto chunk = co_await response->nextChunk()) {
        events += parser.feed(*chunk);
    }
    co_return events;
}

}  // namespace

TEST(HttpSseTransportTest, OpensWithStreamHeadersAndReadsEvents) {
    StreamServer server;
    MemoryTokenStore tokens;
    ApiClient client(ApiConfig{server.origin()}, tokens);
    auto transport = client.eventStream();
    auto response = test::runTask(transport->open(server.url(), {{"Authorization", "Bearer good"}}));
    EXPECT_EQ(response->statusCode(), 200);
    const auto events = test::runTask(readAll(response));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].data, R"({"type":"b"})");
    // The test passes only Authorization, so this header must have been added on the way.
    EXPECT_EQ(server.seenAccept, "text/event-stream");
    response->close();
    response->close();  // a second close does nothing
}

TEST(HttpSseTransportTest, ALongStreamKeepsItsReceiversBounded) {
    StreamServer server;
    MemoryTokenStore tokens;
    ApiClient client(ApiConfig{server.origin()}, tokens);
    auto transport = client.eventStream();
    auto response = test::runTask(transport->open(QUrl(server.origin() + QStringLiteral("/long")), {}));
    int chunks = 0;
    // Has no captures and gets what it needs as parameters, because a coroutine copies its
    // parameters into its own frame but not a lambda's captures.
    auto read = [](std::shared_ptr<SseResponse> stream, int* count) -> QCoro::Task<int> {
        SseParser parser;
        int events = 0;
        while (auto chunk = co_await stream->nextChunk()) {
            ++*count;
            events += static_cast<int>(parser.feed(*chunk).size());
        }
        co_return events;
    };
    // The pauses alone take 3000 times 150 microseconds, about half a second, so 30 seconds leaves
    // room for slow machines.
    EXPECT_EQ(test::runTask(read(response, &chunks), std::chrono::seconds(30)), kLongStreamEvents);
    EXPECT_GT(chunks, 100);  // many separate waits, not one big read
    const auto replies = client.network().findChildren<QNetworkReply*>();
    ASSERT_EQ(replies.size(), 1);
    // If each wait left its connection behind, the count would grow with the chunks and pass 100.
    // The limit of 2 holds however long the stream runs. It is checked before close(), while the
    // reply still exists.
    EXPECT_LE(ReceiverCount::of(replies.first(), SIGNAL(readyRead())), 2);
    EXPECT_LE(ReceiverCount::of(replies.first(), SIGNAL(finished())), 2);
    response->close();
}

TEST(HttpSseTransportTest, OutsideTextNeverReachesAHeaderUnchecked) {
    StreamServer server;
    MemoryTokenStore tokens;
    ApiClient client(ApiConfig{server.origin()}, tokens);
    HttpSseTransport transport(client);
    // One value contains a line break that would start a second header, and one name contains a
    // space. Both must be refused with an exception.
    for (const Headers& headers :
         {Headers{{"Authorization", "Bearer good\r\nX-Injected: 1"}}, Headers{{"Bad Name", "v"}}}) {
        EXPECT_THROW(test::runTask(transport.open(server.url(), headers)), std::invalid_argument);
    }
    EXPECT_TRUE(server.seenAuthorization.empty());  // nothing was sent
}

TEST(HttpSseTransportTest, AnyStatusIsAnAnswer) {
    StreamServer server;
    MemoryTokenStore tokens;
    ApiClient client(ApiConfig{server.origin()}, tokens);
    HttpSseTransport transport(client);
    // The server answers any other token with 401. That must come back as a response with a status
    // and not as an exception.
    auto response = test::runTask(transport.open(server.url(), {{"Authorization", "Bearer bad"}}));
    EXPECT_EQ(response->statusCode(), 401);
    response->close();
}

TEST(HttpSseTransportTest, NoServerIsAConnectionFailure) {
    MemoryTokenStore tokens;
    ApiClient client(ApiConfig{QStringLiteral("http://127.0.0.1:1")}, tokens);
    HttpSseTransport transport(client);
    try {
        test::runTask(transport.open(QUrl("http://127.0.0.1:1/stream"), {}));
        // Reached only if open() returned normally, which would be the wrong outcome here.
        ADD_FAILURE() << "expected a failure";
    } catch (const std::runtime_error& e) {
        // Only the start of the message is fixed, since the rest is the reason and can differ
        // between systems.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("No connection to the event stream: "))
            << e.what();
    }
}
