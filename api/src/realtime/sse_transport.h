#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <stdexcept>

#include "api/src/api_client.h"

namespace tobrix::api {

using Headers = QMap<QString, QString>;

// A stream opened with a status other than 200.
class SseHttpException : public std::runtime_error {
  public:
    explicit SseHttpException(int statusCode)
        : std::runtime_error(QStringLiteral("SseHttpException(%1)").arg(statusCode).toStdString()),
          statusCode_(statusCode) {}
    int statusCode() const { return statusCode_; }
    QString toString() const { return QString::fromStdString(what()); }

  private:
    int statusCode_;
};

// An opened event stream.
class SseResponse {
  public:
    virtual ~SseResponse() = default;
    // The answer's status; 0 when it has none.
    virtual int statusCode() const = 0;
    // The next chunk of the body; nothing when the body ended. Throws when the connection fails.
    virtual QCoro::Task<std::optional<QByteArray>> nextChunk() = 0;
    // Ends the request and its connection; calling it again does nothing.
    virtual void close() = 0;
};

class SseTransport {
  public:
    virtual ~SseTransport() = default;
    virtual QCoro::Task<std::shared_ptr<SseResponse>> open(QUrl uri, Headers headers) = 0;
};

// Opens streams with a long-lived GET on the client's network access: its connect time-out and
// redirect rules, no transfer time-out, no interceptors, every status an answer.
class HttpSseTransport final : public SseTransport {
  public:
    explicit HttpSseTransport(ApiClient& client) : client_(client) {}
    QCoro::Task<std::shared_ptr<SseResponse>> open(QUrl uri, Headers headers) override;

  private:
    ApiClient& client_;
};

// The stream headers as the transport takes them, from the client's header list.
Headers toHeaders(const HeaderList& list);

}  // namespace tobrix::api
