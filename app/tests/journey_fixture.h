// What the journeys through the running application share: a host that answers nothing and the
// real services against the stand-in server, with files in a folder of the test's own.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

#include "app/src/service_factory.h"
#include "data/src/online/network_link.h"
#include "platform/channel/method_channel.h"
#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"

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
// first one left.
class JourneyFactory final : public app::ServiceFactory {
  public:
    JourneyFactory(
        platform::HostChannels& host, const QString& origin, QString folder,
        std::shared_ptr<platform::SecureStorage> keychain = std::make_shared<platform::MemorySecureStorage>())
        : ServiceFactory(host, origin), folder_(std::move(folder)), keychain_(std::move(keychain)) {}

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
    data::Probe reachabilityProbe(const api::ApiConfig&) override {
        return []() -> QCoro::Task<bool> { co_return true; };
    }
    QStringList osPreferredLocales() override { return {"en-US"}; }

  private:
    QString folder_;
    std::shared_ptr<platform::SecureStorage> keychain_;
};

inline QWidget* shownScreen(QMainWindow& window, const QString& name) {
    QWidget* screen = window.findChild<QWidget*>("screen." + name);
    return screen && screen->isVisible() ? screen : nullptr;
}

inline bool waitForScreen(QMainWindow& window, const QString& name) {
    return waitUntil([&] { return shownScreen(window, name) != nullptr; }, std::chrono::seconds(20));
}

}  // namespace tobrix::test::journey
