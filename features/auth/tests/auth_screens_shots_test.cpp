// Pictures of the sign-in screens in their states, for people to look at.

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "features/auth/public/auth_layout.h"
#include "features/auth/src/state/social_sign_in.h"
#include "features/auth/src/ui/auth_screens.h"
#include "features/auth/src/ui/social_area.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/widgets/small_components.h"
#include "ui/testing/screenshot.h"

#include <QRandomGenerator>

using namespace tobrix;
namespace shots = tobrix::ui::shots;

namespace {

// The co_return after the throw is never reached, but its presence makes this function a
// coroutine. Without it the exception would leave the call itself; with it the exception is kept
// in the returned task and surfaces where that task is awaited.
QCoro::Task<> failWith(api::ApiError error) {
    throw error;
    co_return;
}

// Every call fails with `error`, at once.
auth::AuthServices failing(const api::ApiError& error) {
    // Members not assigned below keep their defaults, so a caller can add to the returned
    // services, as withSocial does, or override one hook.
    auth::AuthServices s;
    // The lambdas copy `error`, because the reference is usually bound to a temporary at the call
    // site that is gone by the time a form submits.
    s.login = [error](QString, QString) { return failWith(error); };
    s.registerAccount = [error](api::RegisterInput) { return failWith(error); };
    s.requestPasswordReset = [error](QString, QString) { return failWith(error); };
    s.resetPassword = [error](QString, QString) { return failWith(error); };
    s.languageCode = [] { return QString("en"); };
    s.deviceRegion = [] { return std::optional<QString>(); };
    return s;
}

// Sign in with Apple as a system that offers it and a browser that opens whatever it is given.
class OfferedApple final : public auth::NativeAppleSignIn {
  public:
    QCoro::Task<bool> isAvailable() override { co_return true; }
    // Ends normally but with no credential, so it neither signs in nor throws.
    QCoro::Task<std::optional<auth::AppleCredential>> signIn() override { co_return std::nullopt; }
};

// Takes the services by value and gives them a fresh SocialSignIn on each call, so screens built
// from the same base do not share one.
auth::AuthServices withSocial(auth::AuthServices s, bool apple) {
    // Static, so the generator and the clock outlive the screens built from the returned services.
    // The fixed seed makes the random sequence the same in each run.
    static QRandomGenerator random(3);
    static test::VirtualTime time;
    s.social.social = std::make_shared<auth::SocialSignIn>();
    // Without this the Apple member stays null and Google is the only provider offered.
    if (apple) {
        s.social.social->apple = std::make_shared<OfferedApple>();
    }
    // The opener reports success without launching anything, so no answer comes back from a
    // browser and a started flow stays in its waiting state.
    s.social.social->google = std::make_shared<auth::LoopbackGoogleSignIn>(
        auth::LoopbackGoogleSignIn::Settings{"client", QUrl("https://accounts.example/auth"),
                                             QUrl("https://accounts.example/token")},
        [](const QUrl&) { return true; }, nullptr, random, time);
    return s;
}

void type(ui::AppTextField* field, const QString& text) {
    QTest::keyClicks(field->editor(), text);
}

// Checks only that the sheet exists; its looks are left to people. The path is printed when the
// check fails.
void expectPicture(const QString& sheet) {
    EXPECT_TRUE(QFile::exists(sheet)) << sheet.toStdString();
}

TEST(AuthScreensShots, Login) {
    // The screen is passed as a factory, so it is built when renderMatrix calls for it and not
    // before. Whatever brings it into its state has to happen inside the lambda.
    expectPicture(shots::renderMatrix("auth", "login", [] {
        return new auth::LoginScreen(failing(api::ApiError("invalidCredentials", 400)), {});
    }));
    expectPicture(shots::renderMatrix("auth", "login-error", [] {
        auto* screen = new auth::LoginScreen(failing(api::ApiError("invalidCredentials", 400)), {});
        type(screen->emailField(), "sam@example.com");
        type(screen->passwordField(), "wrong password");
        // No wait is needed before the screen is returned, since the failing service throws
        // without suspending.
        core::spawn(screen->form().submit());
        return screen;
    }));
}

// Signed out because the service ended the session: the screen opens saying why.
TEST(AuthScreensShots, LoginAfterTheSessionEndedElsewhere) {
    expectPicture(shots::renderMatrix("auth", "login-session-ended", [] {
        auth::AuthServices services = failing(api::ApiError("invalidCredentials", 400));
        // Replaces just this hook; the other services still fail as before.
        services.sessionEndedElsewhere = [] { return true; };
        auto* screen = new auth::LoginScreen(services, {});
        // Nothing was typed or submitted, so the message must come from building the screen. The
        // check sits in the factory because a picture without the message would still satisfy
        // expectPicture.
        EXPECT_EQ(screen->form().state().error, std::optional<QString>(QStringLiteral("auth.sessionEnded")));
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
        // Six backspaces cut the 11 characters of "long enough" down to "long " with 5. They come
        // after the submit, so the form is sent with the full password and only then holds the
        // short one; the other way round, the short one would be submitted.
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
    // The request behind this picture fails with 503 too, so the sheet shows what the form makes
    // of that failure after a submit.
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
        // Typed but not submitted: the picture shows the screen while a five-character password is
        // being entered, before the service is asked.
        type(screen->passwordField(), "short");
        return screen;
    }));
    expectPicture(shots::renderMatrix("auth", "reset-password-expired", [] {
        auto* screen = new auth::ResetPasswordScreen(failing(api::ApiError("expiredReset", 400)), {}, "t");
        type(screen->passwordField(), "long enough");
        // Here the password is the longer one and the form is submitted, so expiredReset from the
        // service is the error behind the picture.
        core::spawn(screen->form().submit());
        return screen;
    }));
}

TEST(AuthScreensShots, SocialArea) {
    const auto failed = failing(api::ApiError("invalidCredentials", 400));
    // Apple and Google are both offered here; the register sheet below passes false and offers
    // Google alone. `failed` is copied into each lambda, so the factories do not depend on this
    // scope.
    expectPicture(shots::renderMatrix(
        "auth", "login-social", [failed] { return new auth::LoginScreen(withSocial(failed, true), {}); }));
    expectPicture(shots::renderMatrix("auth", "register-social", [failed] {
        return new auth::RegisterScreen(withSocial(failed, false), {});
    }));
    // While the browser flow waits: progress on Google's button, the hint and its cancel link.
    expectPicture(shots::renderMatrix("auth", "login-social-waiting", [failed] {
        auto* screen = new auth::LoginScreen(withSocial(failed, true), {});
        screen->socialArea()->buttons()->button(auth::SocialProvider::google)->activate();
        return screen;
    }));
}

TEST(AuthScreensSocialArea, NothingShowsWithoutProvidersAndTheCancelLinkEndsTheWait) {
    const auto failed = failing(api::ApiError("invalidCredentials", 400));
    // The parent of everything created below: Qt deletes the strings scope and both screens with
    // it, which is why the plain `new` calls have no matching delete.
    QWidget window;
    new l10n::StringsScope(
        std::make_shared<const l10n::Translator>(l10n::BundledCatalogs::load().value(QStringLiteral("en")),
                                                 std::nullopt, false, QStringLiteral("en")),
        &window);
    auto* plain = new auth::LoginScreen(failed, {}, &window);
    // isHidden is asked instead of isVisible because the window is never shown: isVisible would be
    // false for each child, whether or not the screen had hidden it.
    EXPECT_TRUE(plain->socialArea()->isHidden());
    // With no provider there is no button row at all, so buttons() must be checked for null before
    // use.
    EXPECT_EQ(plain->socialArea()->buttons(), nullptr);

    auto* offered = new auth::LoginScreen(withSocial(failed, false), {}, &window);
    auth::SocialAuthArea* area = offered->socialArea();
    // These two are ASSERTs because the lines after them dereference the row and index its first
    // button.
    ASSERT_NE(area->buttons(), nullptr);
    ASSERT_EQ(area->buttons()->buttons().size(), 1);
    EXPECT_EQ(area->buttons()->buttons()[0]->objectName(), "social.google");
    EXPECT_FALSE(area->isHidden());
    area->buttons()->button(auth::SocialProvider::google)->activate();
    // Checked directly after activate, without a wait: the run must already be in its waiting
    // state, with the hint shown and the button blocked against a second start.
    EXPECT_TRUE(area->run().state().waitingInBrowser);
    EXPECT_FALSE(area->browserHint()->isHidden());
    EXPECT_FALSE(area->buttons()->buttons()[0]->isAvailable());
    area->cancelLink()->target()->activate();
    // Cancelling may finish later than the click, so the test waits for the run to stop before it
    // looks at the widgets.
    ASSERT_TRUE(test::waitUntil([&] { return !area->run().state().running; }));
    EXPECT_TRUE(area->browserHint()->isHidden());
    EXPECT_TRUE(area->buttons()->buttons()[0]->isAvailable());
}

}  // namespace
