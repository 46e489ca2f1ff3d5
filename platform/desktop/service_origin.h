#pragma once

#include <QString>
#include <QUrl>

#include "platform/providers/provider.h"

namespace tobrix::platform {

// The service web origin: TOBRIX_SERVICE_ORIGIN when set, else the build setting.
QString serviceOrigin();

// The address of one of the product's web pages: the origin without one trailing "/", then
// "/", the locale code, "/" and the page ("contact", "privacy", ...).
QUrl webPage(const QString& origin, const QString& locale, const QString& page);

// The service web origin; start-up overrides it with the one it uses everywhere else.
inline const Provider<QString> webOriginProvider(QStringLiteral("webOriginProvider"), [](ProviderContainer&) {
    return std::make_shared<QString>(serviceOrigin());
});

}  // namespace tobrix::platform
