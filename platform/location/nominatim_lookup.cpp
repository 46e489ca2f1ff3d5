/*
 * Fetches address suggestions and place names from a geocoding service over HTTP, one request at a
 * time. search and reverse build a query and hand it to spacedGet, which queues it behind tail_;
 * startWhenDue waits for the request before it and then for the spacing counted from lastStartMs_,
 * and get does the transfer. An oversized body is passed on as an empty one, which reads as no
 * result, while a transport failure or a status outside 2xx reaches the caller as LookupError. The
 * free functions at the end choose the origins, the environment coming before the build settings.
 */
#include "platform/location/nominatim_lookup.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include "core/src/util/clock.h"
#include "tobrix/build_config.h"

namespace tobrix::platform {

namespace {

// Names a dynamic property on the reply. get needs it to tell an abort for size from a time-out,
// as both end in a cancelled operation.
const char* const kTooLarge = "tobrixAnswerTooLarge";

// Stops reading an answer that grows past the limit; the reply then carries a mark. A plain
// function: lambdas with captures misbehave when made inside a coroutine.
void limitAnswer(QNetworkReply* reply, qint64 maxBytes) {
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64) {
                         // received is the running total, so an answer of exactly maxBytes still
                         // passes. The mark is set before abort, because abort emits finished and
                         // the waiting coroutine may look for the mark at once.
                         if (received > maxBytes && !reply->property(kTooLarge).toBool()) {
                             reply->setProperty(kTooLarge, true);
                             reply->abort();
                         }
                     });
}

// Fixed notation keeps very small values out of exponent form; 36.19 is sent as 36.1900000.
QString coordinateText(double value) {
    return QString::number(value, 'f', 7);
}

QUrlQuery searchQuery(const QString& query, const QString& language) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    q.addQueryItem(QStringLiteral("limit"), QStringLiteral("5"));
    q.addQueryItem(QStringLiteral("q"), query);
    q.addQueryItem(QStringLiteral("accept-language"), language);
    return q;
}

QUrlQuery reverseQuery(double lat, double lon, const QString& language) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    q.addQueryItem(QStringLiteral("lat"), coordinateText(lat));
    q.addQueryItem(QStringLiteral("lon"), coordinateText(lon));
    q.addQueryItem(QStringLiteral("accept-language"), language);
    return q;
}

}  // namespace

NominatimLookup::NominatimLookup(Options options)
    : options_(std::move(options)),
      network_(std::make_unique<QNetworkAccessManager>()),
      tail_(core::ready()) {
    if (!options_.clock) {
        options_.clock = &core::SystemClock::instance();
    }
    if (!options_.timers) {
        options_.timers = &core::QtTimerFactory::instance();
    }
    // Redirects are followed unless they lead from https to http, which would send the typed query
    // unencrypted.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

NominatimLookup::~NominatimLookup() = default;

QByteArray NominatimLookup::userAgent() const {
    return "TobrixWallet/1.0 (" + options_.webOrigin.toUtf8() + ")";
}

QCoro::Task<QList<AddressSuggestion>> NominatimLookup::search(QString query, QString language) {
    // QCoro tasks start running when called, so a search takes its place in the queue at the call,
    // before anyone awaits it.
    auto request = spacedGet(QStringLiteral("/search"), searchQuery(query, language));
    const QByteArray body = co_await std::move(request);
    co_return suggestionsFromAnswer(body);
}

QCoro::Task<std::optional<QString>> NominatimLookup::reverse(double lat, double lon, QString language) {
    auto request = spacedGet(QStringLiteral("/reverse"), reverseQuery(lat, lon, language));
    const QByteArray body = co_await std::move(request);
    co_return displayNameFromAnswer(body);
}

// Not a coroutine: it runs to its end at the call, so the reference parameters need not outlive it
// and tail_ is already replaced when the next request is made.
QCoro::Task<QByteArray> NominatimLookup::spacedGet(const QString& path, const QUrlQuery& query) {
    QString base = options_.origin;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    QUrl url(base + path);
    url.setQuery(query);
    // Chained in call order: this request starts once the one before it has finished, and the
    // next waits for this one whatever its outcome.
    core::SharedTask<QByteArray> mine(startWhenDue(tail_, std::move(url)));
    // startWhenDue took the old tail_ by value, so replacing the member does not cut the request
    // off from the one it waits for.
    tail_ = core::SharedTask<void>(
        core::ignoringFailure(core::awaited(mine), "a failed request holds up none after it"));
    return core::awaited(mine);
}

QCoro::Task<QByteArray> NominatimLookup::startWhenDue(core::SharedTask<void> previous, QUrl url) {
    // Taken before the first suspension, since the lookup may be destroyed during a wait; after
    // both waits the token is asked before a member is touched.
    const auto alive = guard_.token();
    co_await previous;
    if (!alive.isAlive()) {
        throw LookupError(LookupError::Kind::network, 0, QStringLiteral("the address lookup was closed"));
    }
    if (lastStartMs_) {
        // Counted from the previous start, not its end: 500 ms after that start leaves 500 to
        // wait, while a request that took 1200 ms gives -200 and the next goes at once.
        const qint64 wait = kSpacingMs - (options_.clock->nowMs() - *lastStartMs_);
        if (wait > 0) {
            co_await core::delay(*options_.timers, wait);
            if (!alive.isAlive()) {
                throw LookupError(LookupError::Kind::network, 0,
                                  QStringLiteral("the address lookup was closed"));
            }
        }
    }
    lastStartMs_ = options_.clock->nowMs();
    auto request = get(std::move(url));
    co_return co_await std::move(request);
}

QCoro::Task<QByteArray> NominatimLookup::get(QUrl url) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent());
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(options_.timeoutMs);
    std::unique_ptr<QNetworkReply> reply(network_->get(request));
    limitAnswer(reply.get(), options_.maxAnswerBytes);
    co_await qCoro(reply.get()).waitForFinished();
    // Has to come before the error checks, which would take this abort for a time-out.
    if (reply->property(kTooLarge).toBool()) {
        co_return QByteArray();
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                              reply->error() == QNetworkReply::TimeoutError;
        // Qt's own texts would repeat the whole address with the typed query.
        throw LookupError(
            timedOut ? LookupError::Kind::timeout : LookupError::Kind::network, 0,
            (timedOut ? QStringLiteral("no answer in time from ") : QStringLiteral("no answer from ")) +
                url.host() + url.path());
    }
    const int code = status.toInt();
    // Checked ahead of reply->error(), because Qt sets an error for 4xx and 5xx answers too; a 500
    // would otherwise be reported as a network failure without its code.
    if (code < 200 || code > 299) {
        throw LookupError(LookupError::Kind::status, code, QStringLiteral("HTTP ") + QString::number(code));
    }
    if (reply->error() != QNetworkReply::NoError) {
        // The answer broke off after its status: what came is not a whole answer.
        throw LookupError(reply->error() == QNetworkReply::OperationCanceledError
                              ? LookupError::Kind::timeout
                              : LookupError::Kind::network,
                          0, QStringLiteral("the answer broke off from ") + url.host() + url.path());
    }
    co_return reply->readAll();
}

QString lookupWebOrigin() {
    // A variable that is set but empty counts as unset.
    const QString fromEnv = qEnvironmentVariable("TOBRIX_SERVICE_ORIGIN");
    return fromEnv.isEmpty() ? QString::fromUtf8(build::kServiceOrigin) : fromEnv;
}

QString geocoderOrigin(const QString& serviceOrigin) {
    const QString fromEnv = qEnvironmentVariable("TOBRIX_GEOCODER_ORIGIN");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
    const QString built = QString::fromUtf8(build::kGeocoderOrigin);
    if (!built.isEmpty()) {
        return built;
    }
    QString base = serviceOrigin;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + QStringLiteral("/geo");
}

}  // namespace tobrix::platform
