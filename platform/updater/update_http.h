#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;

namespace tobrix::updater {

// A failure of the update HTTP adapter; its text form is "DownloadException: " + message.
class DownloadException : public std::runtime_error {
  public:
    explicit DownloadException(QString message)
        : std::runtime_error((QStringLiteral("DownloadException: ") + message).toStdString()),
          message_(std::move(message)) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

// The updater's HTTP side. It never carries the API's bearer token.
class UpdateHttp {
  public:
    virtual ~UpdateHttp() = default;
    // The body of a GET with "accept: application/json", as UTF-8 text. Any status other than 200
    // fails with "HTTP <status>"; malformed UTF-8 and transport errors fail too.
    virtual QCoro::Task<QString> getText(QUrl url) = 0;
};

// Over its own network access manager: redirects are followed but never from https to http,
// a transfer that stalls for 60 s ends, and failures name host and path, never the query.
class NetworkUpdateHttp final : public UpdateHttp {
  public:
    static constexpr int kReceiveTimeoutMs = 60'000;

    NetworkUpdateHttp();
    ~NetworkUpdateHttp() override;

    QCoro::Task<QString> getText(QUrl url) override;

  private:
    std::unique_ptr<QNetworkAccessManager> network_;
};

// "host/path" of a URL, for messages: queries may carry signed download parameters.
QString hostAndPath(const QUrl& url);

}  // namespace tobrix::updater
