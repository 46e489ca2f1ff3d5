// The program's own services for a copy started by a test: stores in a folder of the copy's own, a
// host that answers nothing and the system's language set to English.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "app/src/service_factory.h"
#include "data/src/online/network_link.h"
#include "platform/channel/method_channel.h"
#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage.h"

namespace tobrix::test::journey {

class SilentHost final : public platform::HostChannels {
  public:
    QCoro::Task<platform::ChannelValue> invoke(QString channel, QString method,
                                               platform::ChannelValue) override {
        throw platform::ChannelError::notImplemented(channel, method);
        co_return platform::ChannelValue();
    }
};

// The files live in `folder` and the credentials in `keychain`, so that a second run finds what the
// first one left. With `Reachability::asked` the program finds out whether the service answers as
// it does for a user (a stopped server takes it offline); `always` keeps it online.
class JourneyFactory final : public app::ServiceFactory {
  public:
    enum class Reachability { always, asked };

    JourneyFactory(
        platform::HostChannels& host, const QString& origin, QString folder,
        std::shared_ptr<platform::SecureStorage> keychain = std::make_shared<platform::MemorySecureStorage>(),
        Reachability reachability = Reachability::always)
        : ServiceFactory(host, origin),
          folder_(std::move(folder)),
          keychain_(std::move(keychain)),
          reachability_(reachability) {}

    QCoro::Task<std::shared_ptr<platform::PreferencesStore>> loadPreferences() override {
        auto load = platform::JsonPreferencesStore::load(folder_ + "/preferences.json");
        std::shared_ptr<platform::PreferencesStore> store = co_await std::move(load);
        co_return store;
    }
    std::shared_ptr<platform::SecureStorage> createSecureStorage() override { return keychain_; }
    QCoro::Task<QString> databaseFile() override { co_return folder_ + "/tobrix.sqlite"; }
    QCoro::Task<> excludeDatabaseFromBackup(QString) override { co_return; }
    std::shared_ptr<data::NetworkLink> networkLink() override {
        return std::make_shared<data::FakeNetworkLink>(true);
    }
    data::Probe reachabilityProbe(const api::ApiConfig& config) override {
        if (reachability_ == Reachability::asked) {
            return ServiceFactory::reachabilityProbe(config);
        }
        return []() -> QCoro::Task<bool> { co_return true; };
    }
    QStringList osPreferredLocales() override { return {"en-US"}; }

  private:
    QString folder_;
    std::shared_ptr<platform::SecureStorage> keychain_;
    Reachability reachability_;
};

}  // namespace tobrix::test::journey
