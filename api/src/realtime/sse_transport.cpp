/*
 * Opens long-lived HTTP streams and hands their bodies to coroutines chunk by chunk. open() sends
 * the GET, waits until the reply has a status or has ended, and passes it to a response object,
 * whose nextChunk() drains buffered bytes and waits for more in turn. Both waits share one awaiter
 * that turns the reply's signals into a single resume. The reply is held in a QPointer because it
 * can be destroyed during a wait, so it has to be tested again afterwards.
 */
#include "api/src/realtime/sse_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <coroutine>

namespace tobrix::api {
namespace {

// Resumes the awaiting coroutine on the first of several signals of the reply.
class ReplyEvent {
  public:
    enum Wait { HeadersOrEnd, DataOrEnd };
    ReplyEvent(QNetworkReply* reply, Wait wait) : reply_(reply), wait_(wait) {}

    // Checks the state before suspending, because an earlier signal does not come again: a reply
    // that had already finished would leave the coroutine waiting forever.
    bool await_ready() const {
        if (!reply_ || reply_->isFinished()) {
            return true;
        }
        return wait_ == DataOrEnd ? reply_->bytesAvailable() > 0
                                  : reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }
    void await_suspend(std::coroutine_handle<> handle) {
        // Shared by the copies of the lambda that the three connections hold. When readyRead and
        // finished both fire, the second finds true and returns; another handle.resume() would hit
        // a coroutine that has moved on.
        auto resumed = std::make_shared<bool>(false);
        auto context = std::make_shared<QObject>();
        auto resume = [handle, resumed, context]() mutable {
            if (*resumed) {
                return;
            }
            *resumed = true;
            QObject::disconnect(context.get(), nullptr, nullptr, nullptr);
            // Resume outside the signal emission, so the reply may be destroyed by the coroutine.
            QTimer::singleShot(0, [handle] { handle.resume(); });
            context.reset();
        };
        QObject::connect(reply_, &QNetworkReply::finished, context.get(), resume);
        // Covers a reply deleted before it finished; without this the wait would never end.
        QObject::connect(reply_, &QObject::destroyed, context.get(), resume);
        if (wait_ == DataOrEnd) {
            QObject::connect(reply_, &QIODevice::readyRead, context.get(), resume);
        } else {
            QObject::connect(reply_, &QNetworkReply::metaDataChanged, context.get(), resume);
        }
    }
    void await_resume() const noexcept {}

  private:
    QPointer<QNetworkReply> reply_;
    Wait wait_;
};

class HttpSseResponse final : public SseResponse {
  public:
    HttpSseResponse(QNetworkReply* reply, int status) : reply_(reply), status_(status) {}
    ~HttpSseResponse() override { close(); }

    int statusCode() const override { return status_; }

    QCoro::Task<std::optional<QByteArray>> nextChunk() override {
        for (;;) {
            if (!reply_ || closed_) {
                co_return std::nullopt;
            }
            // Buffered bytes come before the end test: a reply that finished with 40 bytes unread
            // gives those 40 first, and its end or error on the next call.
            if (reply_->bytesAvailable() > 0) {
                co_return reply_->readAll();
            }
            if (reply_->isFinished()) {
                const auto error = reply_->error();
                // abort() leaves OperationCanceledError, so a cancelled request counts as a plain
                // end.
                if (error != QNetworkReply::NoError && error != QNetworkReply::OperationCanceledError) {
                    throw std::runtime_error(reply_->errorString().toStdString());
                }
                co_return std::nullopt;
            }
            ReplyEvent more(reply_, ReplyEvent::DataOrEnd);
            co_await more;
        }
    }

    void close() override {
        if (closed_) {
            return;
        }
        // Set before abort(), which makes the reply finish: a waiting nextChunk() then wakes to a
        // closed stream and returns nothing.
        closed_ = true;
        if (reply_) {
            reply_->abort();
            reply_->deleteLater();
        }
    }

  private:
    QPointer<QNetworkReply> reply_;
    int status_;
    bool closed_ = false;
};

}  // namespace

// The transport keeps a reference to this client, so the client must outlive it.
std::unique_ptr<SseTransport> ApiClient::eventStream() {
    return std::make_unique<HttpSseTransport>(*this);
}

Headers toHeaders(const HeaderList& list) {
    Headers out;
    for (const auto& [name, value] : list) {
        out.insert(name, value);
    }
    return out;
}

namespace {

QNetworkRequest streamRequest(const ApiClient& client, const QUrl& uri, const Headers& headers) {
    QNetworkRequest request(uri);
    Headers all{{QStringLiteral("Accept"), QStringLiteral("text/event-stream")},
                {QStringLiteral("Cache-Control"), QStringLiteral("no-cache")}};
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // A given header replaces a default of the same name, whatever its case.
        for (auto d = all.begin(); d != all.end();) {
            d = d.key().compare(it.key(), Qt::CaseInsensitive) == 0 ? all.erase(d) : std::next(d);
        }
        // The loop above also drops headers given earlier: with "ACCEPT" and "accept" both given,
        // "accept" sorts last and only its value is sent.
        all.insert(it.key(), it.value());
    }
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    }
    client.applyTransportSettings(request, /*withTransferTimeout=*/false);
    return request;
}

}  // namespace

QCoro::Task<std::shared_ptr<SseResponse>> HttpSseTransport::open(QUrl uri, Headers headers) {
    const QNetworkRequest request = streamRequest(client_, uri, headers);
    QPointer<QNetworkReply> reply = client_.network().get(request);
    const auto connectTimedOut = client_.guardConnect(reply);
    ReplyEvent answered(reply, ReplyEvent::HeadersOrEnd);
    co_await answered;

    if (!reply) {
        throw std::runtime_error("No connection to the event stream: the request was dropped");
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const QString description =
            *connectTimedOut ? QStringLiteral("Connection timed out") : reply->errorString();
        // No response object has taken the reply over yet, so it is released here.
        reply->deleteLater();
        throw std::runtime_error(("No connection to the event stream: " + description).toStdString());
    }
    co_return std::make_shared<HttpSseResponse>(reply, status.toInt());
}

}  // namespace tobrix::api
