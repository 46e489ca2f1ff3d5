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
#include "features/setup/public/setup_screen.h"
#include "platform/channel/method_channel.h"
#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/widgets/buttons.h"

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

// Walks the first-run setup through to its end and leaves it "for later": the language and the
// currencies as suggested, no name. False when a step did not come.
inline bool finishSetupLater(QMainWindow& window) {
    if (!waitForScreen(window, "setup")) {
        return false;
    }
    auto* screen = qobject_cast<setup::SetupScreen*>(shownScreen(window, "setup"));
    if (!screen) {
        return false;
    }
    const auto reached = [screen](const char* step) {
        return waitUntil(
            [&] {
                return screen->stepContent() &&
                       screen->stepContent()->objectName() ==
                           QLatin1String("setup-step-") + QLatin1String(step) &&
                       !screen->flow().state().busy;
            },
            std::chrono::seconds(20));
    };
    screen->continueButton()->button()->activate();
    if (!reached("currency")) {
        return false;
    }
    screen->continueButton()->button()->activate();
    if (!reached("profile")) {
        return false;
    }
    screen->skipButton()->activate();
    if (!reached("start")) {
        return false;
    }
    screen->laterButton()->activate();
    return true;
}

}  // namespace tobrix::test::journey
