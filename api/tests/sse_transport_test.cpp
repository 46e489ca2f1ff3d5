#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "api/src/api_client.h"
#include "api/src/realtime/sse_parser.h"
#include "api/src/realtime/sse_transport.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::api;

namespace {

// A small event-stream server on a free loopback port, in this process.
class StreamServer {
  public:
    StreamServer() {
        server_.Get("/stream", [this](const httplib::Request& req, httplib::Response& res) {
            seenAccept = req.get_header_value("Accept");
            seenAuthorization = req.get_header_value("Authorization");
            if (req.get_header_value("Authorization") != "Bearer good") {
                res.status = 401;
                return;
            }
            res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
                const std::string events = ": hello\n\ndata: {\"type\":\"a\"}\n\ndata: {\"type\":\"b\"}\n\n";
                sink.write(events.data(), events.size());
                sink.done();
                return true;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }
    ~StreamServer() {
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

QCoro::Task<QList<SseEvent>> readAll(std::shared_ptr<SseResponse> response) {
    SseParser parser;
    QList<SseEvent> events;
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
    EXPECT_EQ(server.seenAccept, "text/event-stream");
    response->close();
    response->close();  // a second close does nothing
}

TEST(HttpSseTransportTest, AnyStatusIsAnAnswer) {
    StreamServer server;
    MemoryTokenStore tokens;
    ApiClient client(ApiConfig{server.origin()}, tokens);
    HttpSseTransport transport(client);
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
        ADD_FAILURE() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("No connection to the event stream: "))
            << e.what();
    }
}
