#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "core/src/util/async.h"
#include "platform/location/address_lookup.h"

class QNetworkAccessManager;
class QUrlQuery;

namespace tobrix::core {
class Clock;
class TimerFactory;
}  // namespace tobrix::core

namespace tobrix::platform {

// The address lookup over a Nominatim-style geocoding service. Its requests run one at a time in
// call order and start at least a second apart, as the public service demands of its clients; a
// failed request holds up none after it.
class NominatimLookup final : public AddressLookup {
  public:
    static constexpr qint64 kSpacingMs = 1000;

    struct Options {
        QString origin;                        // the service, e.g. "http://127.0.0.1:8787/geo"
        QString webOrigin;                     // named in the User-Agent
        const core::Clock* clock = nullptr;    // the system clock when none
        core::TimerFactory* timers = nullptr;  // Qt timers when none
        int timeoutMs = 10'000;                // connecting, and each wait for answer bytes
        qint64 maxAnswerBytes = 1 << 20;       // a longer answer counts as malformed
    };

    explicit NominatimLookup(Options options);
    ~NominatimLookup() override;

    QCoro::Task<QList<AddressSuggestion>> search(QString query, QString language) override;
    QCoro::Task<std::optional<QString>> reverse(double lat, double lon, QString language) override;

    QByteArray userAgent() const;

  private:
    // The body of a GET of path under the origin, spaced behind the requests before it.
    QCoro::Task<QByteArray> spacedGet(const QString& path, const QUrlQuery& query);
    QCoro::Task<QByteArray> startWhenDue(core::SharedTask<void> previous, QUrl url);
    QCoro::Task<QByteArray> get(QUrl url);

    Options options_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::optional<qint64> lastStartMs_;
    core::SharedTask<void> tail_;
    core::LifetimeGuard guard_;
};

// The service web origin the lookup names in its User-Agent: TOBRIX_SERVICE_ORIGIN when set, else
// the build setting (as everywhere else in the application).
QString lookupWebOrigin();
// The geocoder's origin: TOBRIX_GEOCODER_ORIGIN when set, else the build setting, else the
// service origin followed by "/geo" (the stand-in server's address lookup).
QString geocoderOrigin(const QString& serviceOrigin);

}  // namespace tobrix::platform
