/*
 * Builds the API facade over the client read from the same container, so the client's provider
 * must be overridden there before the facade is first read.
 */
#include "data/src/providers.h"

#include "api/src/tobrix_api.h"

namespace tobrix::data {

const platform::Provider<api::TobrixApi> apiProvider(QStringLiteral("apiProvider"),
                                                     [](platform::ProviderContainer& container) {
                                                         return std::make_shared<api::TobrixApi>(
                                                             *container.read(apiClientProvider));
                                                     });

}  // namespace tobrix::data
