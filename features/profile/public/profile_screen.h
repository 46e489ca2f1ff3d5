#pragma once

// The profile screen: who is signed in, the name, e-mail and password forms, signing out and the
// application's version.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/util/async.h"
#include "features/profile/public/profile_actions.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"

class QVBoxLayout;

namespace tobrix::api {
class AuthUser;
class SessionSource;
}  // namespace tobrix::api
namespace tobrix::ui {
class CollapsingScaffold;
}  // namespace tobrix::ui

namespace tobrix::profile {

// What the screen reads and calls. Null functions hide their parts.
struct ProfileScreenInputs {
    const api::SessionSource* session = nullptr;
    std::shared_ptr<const platform::Watched<bool>> online;  // none: online
    std::shared_ptr<ProfileActions> actions;
    std::function<QCoro::Task<>()> logout;
    // The signed-in user's unsent creations, which signing out drops.
    std::function<int()> unsentCount;
    // The running release, "2.0.0+57": version and build; none hides the line.
    std::optional<QString> appVersion;
    // The account deletion's part of the danger zone for this user (the delete box or the pending card).
    std::function<QWidget*(const api::AuthUser& user, QWidget* parent)> deletionPart;

    static ProfileScreenInputs from(platform::ProviderContainer& container);
};

// The version and build of a version text "2.0.0+57"; the build is empty without "+".
std::pair<QString, QString> versionParts(const QString& text);

class ProfileScreen : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kGap = 18;

    explicit ProfileScreen(ProfileScreenInputs inputs, QWidget* parent = nullptr);
    ~ProfileScreen() override;

    ui::AppTextField* nameField() const { return name_; }
    ui::AppTextField* emailField() const { return email_; }
    ui::AppTextField* emailPasswordField() const { return emailPassword_; }
    ui::AppTextField* currentPasswordField() const { return current_; }
    ui::AppTextField* newPasswordField() const { return next_; }
    const std::optional<QString>& emailError() const { return emailError_; }
    const std::optional<QString>& passwordError() const { return passwordError_; }

    void saveName();
    void saveEmail();
    void savePassword();
    void logout();

  private:
    void render();
    void applyButtons();
    QWidget* header(QWidget* parent);
    QWidget* form(const QString& title, const QString& description, QWidget* parent, QVBoxLayout** children);
    QWidget* submit(const QString& key, QPointer<ui::SubmitButton>* slot, QWidget* parent);
    std::shared_ptr<const api::AuthUser> user() const;
    bool hasPassword() const;
    bool online() const;

    ProfileScreenInputs inputs_;
    std::optional<l10n::Strings> strings_;
    bool savingName_ = false;
    bool savingEmail_ = false;
    bool savingPassword_ = false;
    std::optional<QString> emailError_;
    std::optional<QString> passwordError_;
    std::optional<bool> builtWithPassword_;

    ui::CollapsingScaffold* scaffold_ = nullptr;
    QWidget* host_ = nullptr;
    QPointer<QWidget> body_;
    QString nameText_, emailText_, emailPasswordText_, currentText_, nextText_;
    QPointer<ui::AppTextField> name_, email_, emailPassword_, current_, next_;
    QPointer<ui::SubmitButton> nameButton_, emailButton_, passwordButton_;
    core::LifetimeGuard guard_;
    platform::Subscription sessionWatch_;
    platform::Subscription onlineWatch_;
};

}  // namespace tobrix::profile
