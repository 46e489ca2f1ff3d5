/*
 * Declares the four authentication screens and the callbacks by which they lead to one another.
 * The application builds a screen from its services and an AuthNavigation; the screen creates its
 * form as a child and keeps raw pointers to its widgets, which Qt's parent tree owns. The screens
 * share one private cycle: retranslate() takes in the strings, apply() puts the form's state on
 * the widgets, and submit() starts the form's work. The accessors give outside code the form and
 * the main widgets.
 */
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "features/auth/src/state/auth_forms.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::ui {
// Forward declarations are enough here, as this header handles these widgets through pointers
// alone.
class AppTextField;
class PasswordField;
class SubmitButton;
class AppFormController;
}  // namespace tobrix::ui

namespace tobrix::auth {

class AuthFooter;
class AuthHeading;
class AuthLink;
class AuthPage;
class InlineBanner;
class SocialAuthArea;

// Where the sign-in screens lead; the application binds them to its routes.
struct AuthNavigation {
    // A callback may stay empty: the screens test it before each call, and the link then does
    // nothing.
    std::function<void()> openLogin;           // replaces the page
    std::function<void()> openRegister;        // replaces the page
    std::function<void()> openForgotPassword;  // on top of the login screen
};

// The sign-in screen. After a sign-in the router's guard moves on; the screen never navigates.
class LoginScreen : public QWidget {
    Q_OBJECT

  public:
    LoginScreen(AuthServices services, AuthNavigation navigation, QWidget* parent = nullptr);

    // Gives a mutable form from a const method, since constness covers the pointer and not the
    // form it points to.
    LoginForm& form() const { return *form_; }
    ui::AppTextField* emailField() const { return email_; }
    ui::PasswordField* passwordField() const { return password_; }
    ui::SubmitButton* submitButton() const { return submit_; }
    InlineBanner* banner() const { return banner_; }
    SocialAuthArea* socialArea() const { return social_; }

  private:
    void retranslate(const l10n::Strings& strings);
    void apply();
    void submit();

    LoginForm* form_;
    AuthNavigation navigation_;
    // Empty until the first retranslate(), so apply() has to test it before translating. Being
    // held by value, it needs the full Strings type in this header.
    std::optional<l10n::Strings> strings_;
    AuthHeading* heading_;
    ui::AppTextField* email_;
    ui::PasswordField* password_;
    AuthLink* forgot_;
    InlineBanner* banner_;
    ui::SubmitButton* submit_;
    SocialAuthArea* social_;
    AuthFooter* footer_;
};

class RegisterScreen : public QWidget {
    Q_OBJECT

  public:
    RegisterScreen(AuthServices services, AuthNavigation navigation, QWidget* parent = nullptr);

    RegisterForm& form() const { return *form_; }
    ui::AppTextField* nameField() const { return name_; }
    ui::AppTextField* emailField() const { return email_; }
    ui::PasswordField* passwordField() const { return password_; }
    ui::SubmitButton* submitButton() const { return submit_; }
    SocialAuthArea* socialArea() const { return social_; }

  private:
    void retranslate(const l10n::Strings& strings);
    void apply();
    void submit();

    RegisterForm* form_;
    AuthNavigation navigation_;
    std::optional<l10n::Strings> strings_;
    // Moves the focus when the form reports invalid input; the other three screens have no such
    // controller.
    ui::AppFormController* validation_;
    AuthHeading* heading_;
    ui::AppTextField* name_;
    ui::AppTextField* email_;
    ui::PasswordField* password_;
    ui::SubmitButton* submit_;
    SocialAuthArea* social_;
    AuthFooter* footer_;
};

class ForgotPasswordScreen : public QWidget {
    Q_OBJECT

  public:
    ForgotPasswordScreen(AuthServices services, AuthNavigation navigation, QWidget* parent = nullptr);

    ForgotPasswordForm& form() const { return *form_; }
    ui::AppTextField* emailField() const { return email_; }
    ui::SubmitButton* submitButton() const { return submit_; }
    // The confirmation that replaces the form once sent.
    QWidget* confirmation() const { return confirmation_; }

  private:
    void retranslate(const l10n::Strings& strings);
    void apply();
    void submit();

    ForgotPasswordForm* form_;
    // This screen uses openLogin alone, for the back link.
    AuthNavigation navigation_;
    std::optional<l10n::Strings> strings_;
    AuthHeading* heading_;
    ui::AppTextField* email_;
    ui::SubmitButton* submit_;
    // Typed as QWidget because the concrete class is local to the source file, where a static_cast
    // reaches its own methods.
    QWidget* confirmation_;
    AuthLink* back_;
};

class ResetPasswordScreen : public QWidget {
    Q_OBJECT

  public:
    ResetPasswordScreen(AuthServices services, AuthNavigation navigation, QString token,
                        QWidget* parent = nullptr);

    ResetPasswordForm& form() const { return *form_; }
    ui::PasswordField* passwordField() const { return password_; }
    ui::SubmitButton* submitButton() const { return submit_; }
    InlineBanner* banner() const { return banner_; }

  private:
    void retranslate(const l10n::Strings& strings);
    void apply();
    void submit();

    ResetPasswordForm* form_;
    // openLogin serves both the back link and the form's done signal.
    AuthNavigation navigation_;
    std::optional<l10n::Strings> strings_;
    AuthHeading* heading_;
    ui::PasswordField* password_;
    InlineBanner* banner_;
    ui::SubmitButton* submit_;
    AuthLink* back_;
};

}  // namespace tobrix::auth
