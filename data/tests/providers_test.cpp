/*
 * Checks that reading a service provider which nobody has overridden fails with a message naming
 * the service that bootstrap() has to supply.
 */
#include <gtest/gtest.h>

#include "data/src/providers.h"

using namespace tobrix;

namespace {

// Reads the provider in a fresh container, so no override can be present, and returns the text of
// the error. If the read succeeds, the returned "no failure" makes the caller's comparison fail
// with a readable difference.
template <typename T>
std::string failureOf(const platform::Provider<T>& provider) {
    platform::ProviderContainer container;
    try {
        container.read(provider);
    } catch (const platform::ProviderStateError& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace

TEST(BootstrapProvidersTest, EachNamesItsServiceWhenNotOverridden) {
    EXPECT_EQ(failureOf(data::apiClientProvider),
              "ApiClient is created by bootstrap() and must be overridden");
    EXPECT_EQ(failureOf(data::databaseProvider),
              "TobrixDatabase is created by bootstrap() and must be overridden");
    EXPECT_EQ(failureOf(data::onlineMonitorProvider),
              "OnlineMonitor is created by bootstrap() and must be overridden");
    EXPECT_EQ(failureOf(data::queryClientProvider),
              "QueryClient is created by bootstrap() and must be overridden");
    EXPECT_EQ(failureOf(data::outboxProvider), "Outbox is created by bootstrap() and must be overridden");
}
