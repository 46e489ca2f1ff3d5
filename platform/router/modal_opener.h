#pragma once

#include <QString>
#include <functional>

#include "platform/providers/provider.h"

namespace tobrix::platform {

// Opens a location as a page over the current one. Start-up puts the app router behind it; the
// default does nothing.
using ModalOpener = std::function<void(const QString& location)>;

inline const Provider<ModalOpener> modalOpenerProvider(QStringLiteral("modalOpenerProvider"),
                                                       [](ProviderContainer&) {
                                                           return std::make_shared<ModalOpener>(
                                                               [](const QString&) {});
                                                       });

}  // namespace tobrix::platform
