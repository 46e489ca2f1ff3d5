/*
 * Fetches text and files over HTTP for the updater as coroutines. getText waits for a whole reply
 * and accepts only status 200 with valid UTF-8. download streams into a .part file beside the
 * target, resumes it with a range request, and renames it once the length fits. A ReplyWatch per
 * request turns the reply's signals and a silence timer into wake-ups, after which the coroutine
 * looks at the reply again. Network trouble is thrown as DownloadException, trouble with local
 * files as std::runtime_error.
 */
#include "platform/updater/update_http.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include "core/src/util/async.h"

namespace tobrix::updater {
namespace {

// Replies and watchers may be dropped while one of their own signals is being delivered.
struct LaterDeleter {
    void operator()(QObject* object) const {
        if (object) {
            object->deleteLater();
        }
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, LaterDeleter>;

// Wakes a waiting download whenever its reply moves (queued, so the waiter never runs inside the
// reply's own signal), and marks a stall when nothing happened for the stall time.
class ReplyWatch : public QObject {
  public:
    // Starts the stall timer at once, so a server that never answers is noticed too. Each signal
    // restarts it: with 30000 ms, a slow transfer may take hours as long as no gap reaches 30
    // seconds.
    ReplyWatch(QNetworkReply* reply, int stallMs) {
        timer_.setSingleShot(true);
        timer_.setInterval(stallMs);
        connect(&timer_, &QTimer::timeout, this, [this] {
            stalled_ = true;
            wake_.notify();
        });
        const auto poke = [this] {
            timer_.start();
            wake_.notify();
        };
        connect(reply, &QNetworkReply::metaDataChanged, this, poke, Qt::QueuedConnection);
        connect(reply, &QNetworkReply::readyRead, this, poke, Qt::QueuedConnection);
        connect(reply, &QNetworkReply::finished, this, poke, Qt::QueuedConnection);
        timer_.start();
    }
    bool stalled() const { return stalled_; }
    core::Wakeup& wake() { return wake_; }

  private:
    QTimer timer_;
    core::Wakeup wake_;
    bool stalled_ = false;
};
using WatchPtr = std::unique_ptr<ReplyWatch, LaterDeleter>;

struct ContentRange {
    qint64 start = 0;
    std::optional<qint64> total;
};

std::optional<ContentRange> parseContentRange(const QByteArray& header) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"));
    const auto match = pattern.match(QString::fromLatin1(header));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    ContentRange range;
    bool ok = false;
    range.start = match.captured(1).toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    if (match.captured(3) != QStringLiteral("*")) {
        const qint64 total = match.captured(3).toLongLong(&ok);
        if (ok) {
            range.total = total;
        }
    }
    return range;
}

// The client's message without the queries of the addresses it names (they may carry signed
// download parameters); the kind of failure when there is no message.
QString clientMessage(const QNetworkReply& reply) {
    QString text = reply.errorString();
    static const QRegularExpression query(QStringLiteral("(\\b[a-z][a-z0-9+.-]*://[^\\s?#]*)[?#]\\S*"),
                                          QRegularExpression::CaseInsensitiveOption);
    text.replace(query, QStringLiteral("\\1"));
    if (text.trimmed().isEmpty()) {
        text = QString::fromLatin1(
            QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(static_cast<int>(reply.error())));
    }
    return text;
}

ReplyPtr startGet(QNetworkAccessManager& network, const QUrl& url, qint64 offset, int stallMs) {
    QNetworkRequest request(url);
    // Bytes as stored: the lengths and ranges below count the file, not a compressed transfer.
    request.setRawHeader("accept-encoding", "identity");
    // An offset of 500 asks for "bytes=500-", everything from the 501st byte on. A fresh download
    // sends no range, so a plain 200 is the expected answer.
    if (offset > 0) {
        request.setRawHeader("range", "bytes=" + QByteArray::number(offset) + '-');
    }
    // The watch decides when a transfer stalls; the manager's own limit only backs it up.
    request.setTransferTimeout(stallMs + 5000);
    return ReplyPtr(network.get(request));
}

// Prefers the total from the range header. Content-Length of a resumed reply counts only the
// remaining bytes, so the offset is added: 500 on disk and 1500 to come make 2000. Without either
// the size stays unknown.
std::optional<qint64> totalOf(const QNetworkReply& reply, const std::optional<ContentRange>& range,
                              qint64 offset) {
    if (range && range->total) {
        return range->total;
    }
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) {
        bool ok = false;
        const qint64 bytes = length.toLongLong(&ok);
        if (ok) {
            return offset + bytes;
        }
    }
    return std::nullopt;
}

void report(const UpdateHttp::Progress& onProgress, qint64 received, std::optional<qint64> total) {
    if (onProgress) {
        onProgress(received, total);
    }
}

}  // namespace

// Leaves out scheme, port, user info, query and fragment, so error texts built from it do not
// carry them.
QString hostAndPath(const QUrl& url) {
    return url.host() + url.path();
}

// The manager's time limit applies to getText; startGet sets its own on each request.
NetworkUpdateHttp::NetworkUpdateHttp(int stallMs)
    : network_(std::make_unique<QNetworkAccessManager>()), stallMs_(stallMs) {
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
    // Qt also flags an error for statuses such as 404, so an error alone does not mean the
    // connection failed. No status at all, or an error despite 200, is a broken transfer; a 404
    // goes on to the next check and is reported as HTTP 404.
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

QCoro::Task<QString> NetworkUpdateHttp::download(QUrl url, QString file, Progress onProgress) {
    const QString partPath = file + QStringLiteral(".part");
    QDir().mkpath(QFileInfo(file).absolutePath());
    // What an earlier attempt left in the .part file decides where to resume.
    qint64 offset = QFileInfo::exists(partPath) ? QFileInfo(partPath).size() : 0;

    ReplyPtr reply;
    WatchPtr watch;
    bool append = false;
    std::optional<ContentRange> range;
    while (true) {
        reply = startGet(*network_, url, offset, stallMs_);
        watch = WatchPtr(new ReplyWatch(reply.get(), stallMs_));
        // Waits only for the status, not for the body. A wake-up does not say what happened, so
        // the conditions are checked again after each one.
        while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
               !reply->isFinished()) {
            if (watch->stalled()) {
                reply->abort();
                throw DownloadException(QStringLiteral("connection stalled"));
            }
            co_await watch->wake().wait();
        }
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid()) {
            throw DownloadException(clientMessage(*reply));
        }
        const int status = statusValue.toInt();
        range = parseContentRange(reply->rawHeader("content-range"));
        // Appending is right only when the server starts exactly at the byte asked for; any other
        // start would leave a gap or an overlap in the file.
        if (status == 206 && offset > 0 && range && range->start == offset) {
            append = true;
            break;
        }
        // The server sent the whole file, so append stays false and the old .part is truncated
        // below.
        if (status == 200) {
            offset = 0;
            break;
        }
        reply->abort();  // the rest of this body is not wanted
        if ((status == 206 || status == 416) && offset > 0) {
            // The server will not resume here: start over, once, from zero.
            QFile::remove(partPath);
            // With the offset at zero this branch cannot be taken again, so the loop makes at most
            // two requests.
            offset = 0;
            continue;
        }
        throw DownloadException(QStringLiteral("HTTP ") + QString::number(status));
    }

    const std::optional<qint64> total = totalOf(*reply, range, offset);
    report(onProgress, offset, total);
    {
        // The enclosing scope closes the .part file before it is renamed, which matters on
        // Windows, where an open file generally cannot be moved.
        QFile out(partPath);
        const QIODevice::OpenMode mode = append ? (QIODevice::WriteOnly | QIODevice::Append)
                                                : (QIODevice::WriteOnly | QIODevice::Truncate);
        if (!out.open(mode)) {
            reply->abort();
            throw std::runtime_error(("cannot write " + partPath + ": " + out.errorString()).toStdString());
        }
        while (true) {
            // Buffered bytes are taken before the end or a stall is considered, so data that
            // arrived together with the finish is still written.
            const qint64 available = reply->bytesAvailable();
            if (available > 0) {
                const QByteArray chunk = reply->read(qMin<qint64>(available, 1 << 20));
                if (out.write(chunk) != chunk.size()) {
                    reply->abort();
                    throw std::runtime_error(
                        ("cannot write " + partPath + ": " + out.errorString()).toStdString());
                }
                offset += chunk.size();
                report(onProgress, offset, total);
                continue;
            }
            if (reply->isFinished()) {
                break;
            }
            if (watch->stalled()) {
                reply->abort();
                throw DownloadException(QStringLiteral("connection stalled"));
            }
            co_await watch->wake().wait();
        }
        // Checked after draining, so the bytes received before a break stay in .part for the next
        // attempt.
        if (reply->error() != QNetworkReply::NoError) {
            throw DownloadException(clientMessage(*reply));
        }
        if (!out.flush()) {
            throw std::runtime_error(("cannot write " + partPath + ": " + out.errorString()).toStdString());
        }
    }
    // offset now counts the bytes in .part, old and new. A transfer that ends early, say at 1500
    // of 2000, fails here and keeps the part. An unknown total skips the check.
    if (total && offset != *total) {
        throw DownloadException(QStringLiteral("incomplete: ") + QString::number(offset) +
                                QStringLiteral(" of ") + QString::number(*total) + QStringLiteral(" bytes"));
    }
    // QFile::rename does not overwrite, so the old target has to go first.
    if (QFileInfo::exists(file) && !QFile::remove(file)) {
        throw std::runtime_error(("cannot replace " + file).toStdString());
    }
    if (!QFile::rename(partPath, file)) {
        throw std::runtime_error(("cannot move " + partPath + " to " + file).toStdString());
    }
    co_return file;
}

}  // namespace tobrix::updater
