/*
 * Chooses the service origin and joins page addresses to it.
 */
#include "platform/desktop/service_origin.h"

#include "tobrix/build_config.h"

namespace tobrix::platform {

QString serviceOrigin() {
    const QString fromEnv = qEnvironmentVariable("TOBRIX_SERVICE_ORIGIN");
    // A variable that is set but empty counts as unset.
    return fromEnv.isEmpty() ? QString::fromUtf8(build::kServiceOrigin) : fromEnv;
}

QUrl webPage(const QString& origin, const QString& locale, const QString& page) {
    QString base = origin;
    // A slash kept here would double the one added below.
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return QUrl(base + QLatin1Char('/') + locale + QLatin1Char('/') + page);
}

}  // namespace tobrix::platform
