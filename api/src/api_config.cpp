/*
 * Trims the base address so that appending a root such as "/api" does not double the slash.
 */
#include "api/src/api_config.h"

namespace tobrix::api {

QString ApiConfig::base() const {
    return baseUrl.endsWith(QLatin1Char('/')) ? baseUrl.chopped(1) : baseUrl;
}

}  // namespace tobrix::api
