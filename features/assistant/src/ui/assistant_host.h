#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/assistant/src/state/assistant_gate.h"
#include "platform/providers/subscription.h"

class QShortcut;

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::platform {
class ProviderContainer;
}
namespace tobrix::ui {
class AppButton;
class AssistantScope;
}  // namespace tobrix::ui

namespace tobrix::assistant {

// What the consent sheet calls.
struct ConsentServices {
    // Records the consent with the service and refreshes the signed-in user; throws on failure.
    std::function<QCoro::Task<>()> accept;
    // Shows a failure as an error toast.
    std::function<void(const QString& text)> errorToast;
    // Opens the privacy page in the user's language.
    std::function<void()> openPrivacy;
};

// The consent sheet: true when the user agreed and the service recorded it; none when declined
// or dismissed.
QCoro::Task<std::optional<bool>> showAssistantConsentSheet(QWidget* context, ConsentServices services);

// What the sheet shows: what is shared with the assistant and how to withdraw.
class AssistantConsentBody : public QWidget {
    Q_OBJECT

  public:
    AssistantConsentBody(std::function<void()> openPrivacy, QWidget* parent = nullptr);
};

// Agree (sends the consent once, the sheet stays open on failure) and "not now".
class AssistantConsentFooter : public QWidget {
    Q_OBJECT

  public:
    AssistantConsentFooter(ConsentServices services, QWidget* parent = nullptr);
    bool busy() const { return busy_; }
    QCoro::Task<> accept();

  private:
    void apply();

    ConsentServices services_;
    bool busy_ = false;
    ui::AppButton* accept_;
    ui::AppButton* decline_;
};

struct AssistantHostInputs {
    const api::SessionSource* session = nullptr;
    AssistantGate* gate = nullptr;
    AssistantSheetRequests* sheets = nullptr;
    // Where sheets open; none before the window is ready.
    std::function<QWidget*()> sheetContext;
    ConsentServices consent;
};

// Over the container's session, gate, service and link opener.
AssistantHostInputs assistantHostInputs(platform::ProviderContainer& container,
                                        std::function<QCoro::Task<>()> refreshUser);

// Makes the assistant reachable from everywhere inside the app while a user is signed in: Ctrl+K
// and Cmd+K open it, the header buttons find it through the assistant scope, and the sheet the gate
// asks for (the consent sheet) is presented, one at a time.
class AssistantHost : public QObject {
    Q_OBJECT

  public:
    static constexpr int kRetries = 5;

    AssistantHost(AssistantHostInputs inputs, QWidget* root);
    ~AssistantHost() override;

    bool signedIn() const { return signedIn_; }
    bool presenting() const { return presenting_; }
    ui::AssistantScope* scope() const { return scope_; }
    // Presents a requested sheet; retried on the next frames while there is nowhere to show it.
    void present(AssistantSheet sheet, int tries = 0);

  private:
    void follow(bool signedIn);
    QCoro::Task<> presentIn(QWidget* context, AssistantSheet sheet);

    AssistantHostInputs inputs_;
    QPointer<QWidget> root_;
    ui::AssistantScope* scope_;
    QShortcut* control_;
    QShortcut* command_;
    bool signedIn_ = false;
    bool presenting_ = false;
    platform::Subscription session_;
    platform::Subscription requests_;
};

}  // namespace tobrix::assistant
