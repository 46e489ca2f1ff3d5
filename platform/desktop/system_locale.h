#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/providers/provider.h"

namespace tobrix::platform {

// The system's preferred languages as BCP 47 tags ("de-AT", "en"), most preferred first; empty
// when the system names none (the "C" and "POSIX" locales name none).
QStringList osPreferredLocales();

// The region of the first tag ("DE" for "de-DE", "419" for "es-419"), upper-cased; none when
// the list is empty or the first tag has no region. Withdrawn codes give their successors:
// BU -> MM, DD -> DE, FX -> FR, TP -> TL, YD -> YE, ZR -> CD.
std::optional<QString> regionOf(const QStringList& tags);

// Reads the system's preferred languages at every call.
using DeviceRegion = std::function<std::optional<QString>()>;

inline const Provider<DeviceRegion> deviceRegionProvider(QStringLiteral("deviceRegionProvider"),
                                                         [](ProviderContainer&) {
                                                             return std::make_shared<DeviceRegion>([] {
                                                                 return regionOf(osPreferredLocales());
                                                             });
                                                         });

}  // namespace tobrix::platform
