#pragma once

#include "platform/channel/method_channel.h"
#include "platform/providers/provider.h"

namespace tobrix::platform {

// The host's channels, for the adapters that talk to the host; start-up hands in the ones the
// host bound before the app ran.
inline const Provider<HostChannels> hostChannelsProvider(
    QStringLiteral("hostChannelsProvider"),
    Provider<HostChannels>::bootstrapOnly(QStringLiteral("HostChannels")));

}  // namespace tobrix::platform
