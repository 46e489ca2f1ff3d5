#pragma once

#include <memory>

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::auth {

// The container's session, for features that only follow its state.
std::shared_ptr<api::SessionSource> sessionSourceOf(platform::ProviderContainer& container);

}  // namespace tobrix::auth
