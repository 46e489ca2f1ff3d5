/*
 * Builds the exceptions and failure records of service calls and the texts that describe them.
 * Each error constructor stores its description for what() as its last step. The free functions
 * sort out expected failures, print timestamps and mask invitation tokens.
 */
#include "api/src/errors.h"

#include <QDate>
#include <QTime>

namespace tobrix::api {

// Without a message the code stands in for it; code_ is declared before message_, so it already
// holds the moved value here.
ApiError::ApiError(QString code, qint64 status, std::optional<QString> message)
    : code_(std::move(code)), status_(status), message_(message ? *message : code_) {
    setWhat(ApiError::toString());
}

QString ApiError::toString() const {
    return QStringLiteral("ApiError(%1 %2)").arg(status_).arg(code_);
}

OfflineError::OfflineError(const QString& transportMessage)
    : ApiError(QStringLiteral("offline"), 0,
               transportMessage.isEmpty() ? QStringLiteral("No network connection") : transportMessage) {
    // The base constructor has already stored an ApiError text, so this call replaces it.
    setWhat(OfflineError::toString());
}

QString OfflineError::toString() const {
    return QStringLiteral("OfflineError(%1)").arg(message());
}

QString ApiFailure::toString() const {
    return QStringLiteral("ApiFailure(%1 %2 %3 %4)").arg(method, path).arg(status).arg(code);
}

bool isExpectedFailure(qint64 status, const QString& code) {
    return status == 401 || status == 0 || code == QLatin1String("offline");
}

QString isoMillis(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    const int year = d.year();
    // The sign is added after padding the absolute value, so year -5 gives -0005.
    QString yearText = QString::number(qAbs(year)).rightJustified(4, QLatin1Char('0'));
    if (year < 0) {
        yearText.prepend(QLatin1Char('-'));
    }
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(yearText)
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(t.msec(), 3, 10, QLatin1Char('0'));
}

QString redactFailurePath(const QString& path) {
    static const QString kMarker = QStringLiteral("/invites/");
    const qsizetype at = path.indexOf(kMarker);
    if (at < 0) {
        return path;
    }
    const qsizetype start = at + kMarker.size();
    // The token runs to the next slash, the query or the end of the path: /invites/abc/accept
    // becomes /invites/[redacted]/accept.
    qsizetype end = start;
    while (end < path.size() && path[end] != QLatin1Char('/') && path[end] != QLatin1Char('?')) {
        ++end;
    }
    if (end == start) {
        return path;
    }
    return path.left(start) + QStringLiteral("[redacted]") + path.mid(end);
}

}  // namespace tobrix::api
