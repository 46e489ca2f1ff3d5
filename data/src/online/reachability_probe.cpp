/*
 * Builds a probe that sends one HEAD request and reports whether an HTTP status came back. The
 * runs share one client; each sends its request, puts a watchdog on the reply and suspends until
 * the reply finishes. The watchdog aborts a stalled reply, which also finishes it, so a timeout
 * and a refused connection reach the same final check.
 */
#include "data/src/online/reachability_probe.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

namespace tobrix::data {
namespace {

struct ProbeClient {
    QUrl origin;
    core::TimerFactory* timers;
    QNetworkAccessManager manager;
};

// Aborts the reply when it stalls: until the request is out, then between received pieces.
class Watchdog {
  public:
    Watchdog(QNetworkReply* reply, core::TimerFactory& timers) : reply_(reply), timers_(timers) {
        arm(kProbeConnectTimeoutMs);
        QObject::connect(reply, &QNetworkReply::requestSent, reply, [this] { arm(kProbeReceiveTimeoutMs); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                         [this] { arm(kProbeReceiveTimeoutMs); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [this] { arm(kProbeReceiveTimeoutMs); });
    }
    ~Watchdog() {
        // The connected lambdas capture this but have the reply as context, so they would outlive
        // the watchdog if they were not cut here.
        if (reply_) {
            QObject::disconnect(reply_, nullptr, reply_, nullptr);
        }
    }

  private:
    void arm(qint64 ms) {
        // Replacing timer_ drops the previous wait, so each sign of progress starts the count
        // again. The callback checks its own QPointer, as the reply may be gone.
        timer_ = timers_.start(ms, [reply = reply_] {
            if (reply && reply->isRunning()) {
                reply->abort();
            }
        });
    }

    QPointer<QNetworkReply> reply_;
    core::TimerFactory& timers_;
    std::unique_ptr<core::Timer> timer_;
};

QNetworkReply* send(ProbeClient& client) {
    QNetworkRequest request(client.origin);
    // A redirect is an answer too; following it would only test another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    return client.manager.head(request);
}

QCoro::Task<bool> probeOnce(std::shared_ptr<ProbeClient> client) {
    // deleteLater, because the coroutine can resume from inside the reply's own finished signal.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        send(*client), [](QNetworkReply* r) { r->deleteLater(); });
    auto watchdog = std::make_unique<Watchdog>(reply.get(), *client->timers);
    co_await reply.get();
    watchdog.reset();
    // Asks for a status code rather than error(): a 404 sets an error on the reply but still
    // proves that a server answered.
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

}  // namespace

Probe reachabilityProbe(QUrl origin, core::TimerFactory& timers) {
    auto client = std::make_shared<ProbeClient>();
    client->origin = std::move(origin);
    client->timers = &timers;
    // The lambda and each running probe share the client; timers is held by bare pointer and must
    // outlive them.
    return [client] { return probeOnce(client); };
}

}  // namespace tobrix::data
