#pragma once

#include "platform/location/device_locator.h"
#include "platform/location/nominatim_lookup.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"

namespace tobrix::platform {

// One lookup for the whole application, so that all its address requests are spaced together.
inline const Provider<AddressLookup> addressLookupProvider(
    QStringLiteral("addressLookupProvider"), [](ProviderContainer&) {
        const QString web = lookupWebOrigin();
        NominatimLookup::Options options;
        options.origin = geocoderOrigin(web);
        options.webOrigin = web;
        return std::shared_ptr<AddressLookup>(std::make_shared<NominatimLookup>(options));
    });

inline const Provider<DeviceLocator> deviceLocatorProvider(QStringLiteral("deviceLocatorProvider"),
                                                           [](ProviderContainer&) {
                                                               return std::shared_ptr<DeviceLocator>(
                                                                   std::make_shared<SystemDeviceLocator>());
                                                           });

// Whether the address field offers suggestions and "use my location": on in this build.
inline const Provider<Watched<bool>> addressLookupEnabledProvider(
    QStringLiteral("addressLookupEnabledProvider"),
    [](ProviderContainer&) { return std::make_shared<Watched<bool>>(true); });

}  // namespace tobrix::platform
