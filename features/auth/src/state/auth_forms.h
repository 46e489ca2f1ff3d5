#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "core/src/util/async.h"
#include "features/auth/src/state/social_run.h"

namespace tobrix::api {
class RegisterInput;
}

namespace tobrix::auth {

// Input rules of the sign-in forms, checked before anything is sent. Lengths count UTF-16 units,
// as typed: a password is never trimmed.
inline constexpr int kMinPasswordLength = 8;
bool isPasswordLongEnough(const QString& password);
// 1 to 7 units: an empty field is not "too short".
bool isPasswordTooShort(const QString& password);
// Non-empty once trimmed.
bool isGiven(const QString& text);

// What the sign-in screens ask of the session and the service; the application binds them to
// the session controller and the API, tests to whatever they watch.
struct AuthServices {
    std::function<QCoro::Task<>(QString email, QString password)> login;
    std::function<QCoro::Task<>(api::RegisterInput input)> registerAccount;
    std::function<QCoro::Task<>(QString email, QString locale)> requestPasswordReset;
    std::function<QCoro::Task<>(QString token, QString password)> resetPassword;
    std::function<QString()> languageCode;
    std::function<std::optional<QString>()> deviceRegion;
    // True when the service ended the last session (not the user): the login form opens saying so.
    std::function<bool()> sessionEndedElsewhere;
    // The social sign-in area's implementations and sign-ins; without them it shows nothing.
    SocialServices social;
};

enum class AuthField { none, name, email, password };

// A notice the screen shows as a toast: a message key and whether it tells of a failure.
struct AuthToast {
    QString key;
    bool error = true;
};

// The login form. Texts are message keys; the screen translates them.
class LoginForm : public QObject {
    Q_OBJECT

  public:
    struct State {
        QString email;
        QString password;
        std::optional<QString> error;
        bool busy = false;
        bool operator==(const State&) const = default;
    };

    // Opens with "auth.sessionEnded" as its error when the service ended the last session.
    explicit LoginForm(AuthServices services, QObject* parent = nullptr);
    const State& state() const { return state_; }

    // Typing in either field clears the error.
    void setEmail(const QString& email);
    void setPassword(const QString& password);
    // Nothing while busy; empty fields set "auth.fillAllFields" and ask for focus; else signs in.
    // A failure shows its message; a success leaves the rest to the router's guard.
    QCoro::Task<> submit();

  Q_SIGNALS:
    void changed();
    void focusRequested(tobrix::auth::AuthField field);

  private:
    void update(State next);

    AuthServices services_;
    State state_;
    core::LifetimeGuard guard_;
};

class RegisterForm : public QObject {
    Q_OBJECT

  public:
    struct State {
        QString name;
        QString email;
        QString password;
        bool busy = false;
        std::optional<QString> emailError;
        std::optional<QString> passwordError;
        bool operator==(const State&) const = default;

        // Name and e-mail given and the password long enough.
        bool complete() const;
        // The password field's error: a set error, else "auth.passwordTooShort" while too short.
        std::optional<QString> shownPasswordError() const;
    };

    explicit RegisterForm(AuthServices services, QObject* parent = nullptr);
    const State& state() const { return state_; }

    void setName(const QString& name);
    void setEmail(const QString& email);
    void setPassword(const QString& password);
    QCoro::Task<> submit();

  Q_SIGNALS:
    void changed();
    // The failure put its message under a field: focus the first invalid one.
    void focusFirstInvalid();
    void toast(tobrix::auth::AuthToast toast);

  private:
    void update(State next);

    AuthServices services_;
    State state_;
    core::LifetimeGuard guard_;
};

class ForgotPasswordForm : public QObject {
    Q_OBJECT

  public:
    struct State {
        QString email;
        bool busy = false;
        bool sent = false;
        bool operator==(const State&) const = default;
        bool canSubmit() const { return !busy && isGiven(email); }
    };

    explicit ForgotPasswordForm(AuthServices services, QObject* parent = nullptr);
    const State& state() const { return state_; }

    void setEmail(const QString& email);
    // Only an offline failure keeps the form (with a toast); any answer shows the confirmation,
    // so the screen never tells whether an address has an account.
    QCoro::Task<> submit();

  Q_SIGNALS:
    void changed();
    void toast(tobrix::auth::AuthToast toast);

  private:
    void update(State next);

    AuthServices services_;
    State state_;
    core::LifetimeGuard guard_;
};

class ResetPasswordForm : public QObject {
    Q_OBJECT

  public:
    struct State {
        QString token;
        QString password;
        bool busy = false;
        std::optional<QString> error;
        bool operator==(const State&) const = default;
        bool canSubmit() const { return !busy && isPasswordLongEnough(password); }
    };

    ResetPasswordForm(AuthServices services, QString token, QObject* parent = nullptr);
    const State& state() const { return state_; }

    void setPassword(const QString& password);
    QCoro::Task<> submit();

  Q_SIGNALS:
    void changed();
    void toast(tobrix::auth::AuthToast toast);
    // The new password is set: back to the login screen.
    void done();

  private:
    void update(State next);

    AuthServices services_;
    State state_;
    core::LifetimeGuard guard_;
};

}  // namespace tobrix::auth
