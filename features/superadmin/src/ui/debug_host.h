#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "api/src/errors.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::superadmin {

// What the debug host needs: the session it follows, the API client's failure hook, the window
// its dialogs open over, the clipboard and the share service.
struct DebugHostInputs {
    using Hook = std::function<void(const api::ApiFailure&)>;
    const api::SessionSource* session = nullptr;
    // Sets the hook; an empty function clears it.
    std::function<void(Hook)> setHook;
    std::function<QCoro::Task<>(QString)> share;
    std::function<void(const QString&)> copy;
};

// Over the container's session, API client and share service, and the system clipboard.
DebugHostInputs debugHostInputs(platform::ProviderContainer& container);

// Shows a superadmin (or an administrator acting as another user) every unexpected failure of a
// service call in a dialog whose details can be copied and shared. One dialog at a time: failures
// that arrive while one is scheduled or shown are dropped. No content of its own.
class AdminDebugHost : public QObject {
    Q_OBJECT

  public:
    // Dialogs open over `window`.
    AdminDebugHost(DebugHostInputs inputs, QWidget* window);
    ~AdminDebugHost() override;

    bool isArmed() const { return armed_; }
    bool isOpen() const { return open_; }
    // The hook's handler: returns at once and never throws.
    void onFailure(const api::ApiFailure& failure);

  private:
    void arm(bool enabled);
    QCoro::Task<> showDialog(api::ApiFailure failure);

    DebugHostInputs inputs_;
    QPointer<QWidget> window_;
    platform::Subscription session_;
    bool armed_ = false;
    bool open_ = false;
};

}  // namespace tobrix::superadmin
