#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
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

    // Bytes received so far and the total size when known.
    using Progress = std::function<void(qint64 received, std::optional<qint64> total)>;
    // Fetches the URL into `file`, resuming "<file>.part" when the server allows it (at most two
    // requests: the resumption and one from zero). Gives the file's path. Fails with
    // DownloadException; an incomplete body keeps the ".part" file for the next attempt.
    virtual QCoro::Task<QString> download(QUrl url, QString file, Progress onProgress) = 0;
};

// Over its own network access manager: redirects are followed but never from https to http,
// a transfer that stalls for 60 s ends, and failures name host and path, never the query.
class NetworkUpdateHttp final : public UpdateHttp {
  public:
    static constexpr int kReceiveTimeoutMs = 60'000;

    // `stallMs`: how long a download may go without a byte before it fails.
    explicit NetworkUpdateHttp(int stallMs = kReceiveTimeoutMs);
    ~NetworkUpdateHttp() override;

    QCoro::Task<QString> getText(QUrl url) override;
    QCoro::Task<QString> download(QUrl url, QString file, Progress onProgress) override;

  private:
    std::unique_ptr<QNetworkAccessManager> network_;
    int stallMs_;
};

// "host/path" of a URL, for messages: queries may carry signed download parameters.
QString hostAndPath(const QUrl& url);

}  // namespace tobrix::updater
