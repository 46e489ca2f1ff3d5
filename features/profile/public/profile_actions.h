#pragma once

// The changes of the signed-in user's own account, and the rules of the profile forms.

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "l10n/src/generated/strings.h"
#include "platform/providers/provider.h"

namespace tobrix::profile {

// What the profile changes go through; the container's services by default.
struct ProfileBackend {
    std::function<QCoro::Task<>(QString name)> updateName;
    std::function<QCoro::Task<>(QString email, QString password)> updateEmail;
    std::function<QCoro::Task<>(QString current, QString next)> updatePassword;
    std::function<QCoro::Task<>(QString locale)> requestDeletion;
    std::function<QCoro::Task<>(QString code)> confirmDeletion;
    std::function<QCoro::Task<>()> cancelDeletion;
    std::function<QCoro::Task<>()> refreshUser;  // never fails
    std::function<QCoro::Task<>()> logout;
    std::function<QString()> locale;

    static ProfileBackend from(platform::ProviderContainer& container);
};

// One call per change; every failure reaches the caller. A successful change refreshes the user.
class ProfileActions {
  public:
    explicit ProfileActions(ProfileBackend backend) : backend_(std::move(backend)) {}

    // Sends the name trimmed.
    QCoro::Task<> updateName(QString name);
    // Sends the e-mail trimmed and the password as typed.
    QCoro::Task<> updateEmail(QString email, QString password);
    QCoro::Task<> updatePassword(QString current, QString next);
    QCoro::Task<> requestDeletion();
    // Refreshes the user, then signs out.
    QCoro::Task<> confirmDeletion(QString code);
    QCoro::Task<> cancelDeletion();

  private:
    QCoro::Task<> thenRefresh(std::function<QCoro::Task<>()> call);

    ProfileBackend backend_;
};

extern const platform::Provider<ProfileActions> profileActionsProvider;

// Whether a typed name may be saved: 1 to 80 UTF-16 units after trimming, and not the current
// name (trimmed; none counts as empty).
bool canSaveName(const QString& text, const std::optional<QString>& current);

inline constexpr int kNameMaxLength = 80;
inline constexpr int kPasswordMinLength = 8;

// What a failed change shows.
enum class ProfileError { emailTaken, invalidEmail, currentPasswordWrong, generic };

// The error of the e-mail form, and of the password form, for the service's error code.
ProfileError emailError(const QString& code);
ProfileError passwordError(const QString& code);
QString profileErrorText(ProfileError error, const l10n::Strings& strings);

// A failure for lack of a connection: no answer, or status 0.
bool isConnectionFailure(const std::exception_ptr& error);
// The service's error code of a failure; empty for failures that are not service errors.
QString errorCodeOf(const std::exception_ptr& error);

}  // namespace tobrix::profile
