#include "platform/updater/update_http.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace tobrix::updater {

QString hostAndPath(const QUrl& url) {
    return url.host() + url.path();
}

NetworkUpdateHttp::NetworkUpdateHttp() : network_(std::make_unique<QNetworkAccessManager>()) {
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    network_->setTransferTimeout(kReceiveTimeoutMs);
}

NetworkUpdateHttp::~NetworkUpdateHttp() = default;

QCoro::Task<QString> NetworkUpdateHttp::getText(QUrl url) {
    QNetworkRequest request(url);
    request.setRawHeader("accept", "application/json");
    std::unique_ptr<QNetworkReply> reply(network_->get(request));
    co_await qCoro(reply.get()).waitForFinished();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool broken = reply->error() != QNetworkReply::NoError;
    if (!status.isValid() || (broken && status.toInt() == 200)) {
        // Qt's own error text would repeat the whole URL.
        throw DownloadException(QStringLiteral("no answer from ") + hostAndPath(url) +
                                QStringLiteral(" (network error ") +
                                QString::number(static_cast<int>(reply->error())) + QLatin1Char(')'));
    }
    if (status.toInt() != 200) {
        throw DownloadException(QStringLiteral("HTTP ") + QString::number(status.toInt()));
    }
    const QByteArray body = reply->readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        throw DownloadException(QStringLiteral("malformed UTF-8 from ") + hostAndPath(url));
    }
    co_return text;
}

}  // namespace tobrix::updater
