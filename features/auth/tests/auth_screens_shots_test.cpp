// Pictures of the sign-in screens in their states, for people to look at.

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "features/auth/public/auth_layout.h"
#include "features/auth/screens/auth_screens.h"
#include "ui/src/forms/text_field.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
namespace shots = tobrix::ui::shots;

namespace {

QCoro::Task<> failWith(api::ApiError error) {
    throw error;
    co_return;
}

// Every call fails with `error`, at once.
auth::AuthServices failing(const api::ApiError& error) {
    auth::AuthServices s;
    s.login = [error](QString, QString) { return failWith(error); };
    s.registerAccount = [error](api::RegisterInput) { return failWith(error); };
    s.requestPasswordReset = [error](QString, QString) { return failWith(error); };
    s.resetPassword = [error](QString, QString) { return failWith(error); };
    s.languageCode = [] { return QString("en"); };
    s.deviceRegion = [] { return std::optional<QString>(); };
    return s;
}

void type(ui::AppTextField* field, const QString& text) {
    QTest::keyClicks(field->editor(), text);
}

void expectPicture(const QString& sheet) {
    EXPECT_TRUE(QFile::exists(sheet)) << sheet.toStdString();
}

TEST(AuthScreensShots, Login) {
    expectPicture(shots::renderMatrix("auth", "login", [] {
        return new auth::LoginScreen(failing(api::ApiError("invalidCredentials", 400)), {});
    }));
    expectPicture(shots::renderMatrix("auth", "login-error", [] {
        auto* screen = new auth::LoginScreen(failing(api::ApiError("invalidCredentials", 400)), {});
        type(screen->emailField(), "sam@example.com");
        type(screen->passwordField(), "wrong password");
        core::spawn(screen->form().submit());
        return screen;
    }));
}

TEST(AuthScreensShots, Register) {
    expectPicture(shots::renderMatrix("auth", "register", [] {
        return new auth::RegisterScreen(failing(api::ApiError("emailInUse", 409)), {});
    }));
    expectPicture(shots::renderMatrix("auth", "register-errors", [] {
        auto* screen = new auth::RegisterScreen(failing(api::ApiError("emailInUse", 409)), {});
        type(screen->nameField(), "Sam Rivers");
        type(screen->emailField(), "sam@example.com");
        type(screen->passwordField(), "long enough");
        core::spawn(screen->form().submit());
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(screen->passwordField()->editor(), Qt::Key_Backspace);
        }
        return screen;
    }));
}

TEST(AuthScreensShots, ForgotPassword) {
    expectPicture(shots::renderMatrix("auth", "forgot-password", [] {
        return new auth::ForgotPasswordScreen(failing(api::ApiError("busy", 503)), {});
    }));
    expectPicture(shots::renderMatrix("auth", "forgot-password-sent", [] {
        auto* screen = new auth::ForgotPasswordScreen(failing(api::ApiError("busy", 503)), {});
        type(screen->emailField(), "sam@example.com");
        core::spawn(screen->form().submit());
        return screen;
    }));
}

TEST(AuthScreensShots, ResetPassword) {
    expectPicture(shots::renderMatrix("auth", "reset-password", [] {
        auto* screen = new auth::ResetPasswordScreen(failing(api::ApiError("expiredReset", 400)), {}, "t");
        type(screen->passwordField(), "short");
        return screen;
    }));
    expectPicture(shots::renderMatrix("auth", "reset-password-expired", [] {
        auto* screen = new auth::ResetPasswordScreen(failing(api::ApiError("expiredReset", 400)), {}, "t");
        type(screen->passwordField(), "long enough");
        core::spawn(screen->form().submit());
        return screen;
    }));
}

}  // namespace
