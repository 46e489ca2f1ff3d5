#pragma once

#include "l10n/src/catalog/catalog_sources.h"

namespace tobrix::api {

class TobrixApi;

// The service side of the catalog repository: the manifest and catalogs through the facade.
class ApiMessagesRemote final : public l10n::MessagesRemote {
  public:
    explicit ApiMessagesRemote(TobrixApi& api) : api_(api) {}

    QCoro::Task<l10n::RemoteManifest> fetchManifest() override;
    QCoro::Task<std::optional<l10n::RemoteMessages>> fetchMessages(std::optional<QString> version) override;

  private:
    TobrixApi& api_;
};

}  // namespace tobrix::api
