/*
 * Serves the remote side of the message catalog by awaiting the facade's requests and turning
 * their JSON answers into manifest and catalog records; a null catalog answer becomes nullopt
 * instead of being parsed.
 */
#include "api/src/messages_remote.h"

#include "api/src/tobrix_api.h"

namespace tobrix::api {

QCoro::Task<l10n::RemoteManifest> ApiMessagesRemote::fetchManifest() {
    auto request = api_.messagesManifest();
    const core::Json answer = co_await std::move(request);
    co_return l10n::RemoteManifest::fromJson(answer);
}

QCoro::Task<std::optional<l10n::RemoteMessages>> ApiMessagesRemote::fetchMessages(
    std::optional<QString> version) {
    auto request = api_.messages(version);
    const core::Json answer = co_await std::move(request);
    if (answer.is_null()) {
        co_return std::nullopt;  // not modified
    }
    co_return l10n::RemoteMessages::fromJson(answer);
}

}  // namespace tobrix::api
