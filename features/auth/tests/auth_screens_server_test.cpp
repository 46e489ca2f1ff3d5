// The sign-in screens driven through their widgets, against the real stand-in server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/clock.h"
#include "data/src/sync/session_hooks.h"
#include "features/auth/public/auth_layout.h"
#include "features/auth/src/state/pending_invite.h"
#include "features/auth/src/state/session_controller.h"
#include "features/auth/src/state/session_prefs.h"
#include "features/auth/src/state/setup_marks.h"
#include "features/auth/src/state/token_vault.h"
#include "features/auth/src/ui/auth_screens.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/small_components.h"

using namespace tobrix;

namespace {

// One session over memory stores, talking to `origin`.
class Session {
  public:
    explicit Session(const QString& origin)
        : client_(api::ApiConfig{origin}, vault_),
          api_(client_),
          sessionPrefs_(prefs_),
          marks_(prefs_),
          invite_(prefs_),
          controller_(auth::SessionController::Dependencies{
              api_, vault_, sessionPrefs_, hooks_, core::SystemClock::instance(),
              [] { return std::optional<QString>("DE"); }, marks_, invite_, [] { return QString("en"); }}) {}

    // Login and registration go through the controller, so a success changes the session's status;
    // the two reset calls go straight to the API, past the controller. The callables capture this
    // and may run only while the Session lives.
    auth::AuthServices services() {
        auth::AuthServices s;
        s.login = [this](QString email, QString password) { return controller_.login(email, password); };
        s.registerAccount = [this](api::RegisterInput input) { return controller_.registerAccount(input); };
        s.requestPasswordReset = [this](QString email, QString locale) {
            return api_.requestPasswordReset(email, locale);
        };
        s.resetPassword = [this](QString token, QString password) {
            return api_.resetPassword(token, password);
        };
        s.languageCode = [] { return QString("en"); };
        s.deviceRegion = [] { return std::optional<QString>("DE"); };
        return s;
    }
    auth::SessionController& controller() { return controller_; }
    api::TobrixApi& api() { return api_; }

  private:
    // Members are built in this order, not in that of the initializer list: the vault needs
    // secure_, the client the vault, the API the client. The controller takes most of the others,
    // so it must stay last, which also makes it the first to be destroyed.
    platform::MemorySecureStorage secure_;
    platform::MemoryPreferencesStore prefs_;
    data::NoopSessionHooks hooks_;
    auth::TokenVault vault_{secure_};
    api::ApiClient client_;
    api::TobrixApi api_;
    auth::SessionPrefs sessionPrefs_;
    auth::SetupMarksController marks_;
    auth::PendingInvite invite_;
    auth::SessionController controller_;
};

// The catalogs are loaded on the first call and kept for the whole run; each call wraps the
// English one in a new translator.
std::shared_ptr<const l10n::Translator> english() {
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false, "en");
}

// Expected texts are looked up by key, so rewording a message in the catalog does not break these
// tests.
QString text(const char* key) {
    return english()->t(QString::fromLatin1(key));
}

// Accounts stay on the server shared by the suite, so a fixed address would already be taken the
// second time. QUuid prints lower-case hex, which keeps the whole address in lower case; the
// sign-in test relies on that.
QString uniqueEmail() {
    return "screen-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.com";
}

// One server process serves the whole suite, while the window, the toasts and the list of opened
// screens are new for each test. Tests therefore share accounts and mails, but no widgets.
class AuthScreensTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new test::ServerProcess();
        server_->start();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // The scope and the toast host are children of window_, which deletes them, and toasts_ is the
    // host's controller, so neither raw pointer is deleted here. The translator scope is in place
    // before a test adds its first screen.
    AuthScreensTest() {
        new l10n::StringsScope(english(), &window_);
        toasts_ = (new ui::ToastHost(&window_))->controller();
        layout_ = new QVBoxLayout(&window_);
        window_.resize(400, 800);
    }

    // Adding to the layout makes window_ the parent, so a screen the test does not delete goes
    // with the window. Tests that loop delete theirs, which also takes it out of the layout before
    // the next round.
    template <typename Screen>
    Screen* show(Screen* screen) {
        layout_->addWidget(screen);
        window_.show();
        return screen;
    }

    // Navigation is only recorded, in call order, so a test can compare the whole list and would
    // notice a second or an unexpected call.
    auth::AuthNavigation navigation() {
        return {[this] { opened_.append("login"); }, [this] { opened_.append("register"); },
                [this] { opened_.append("forgot-password"); }};
    }

    // Uses a Session of its own, so the one under test stays signed out. The name "Someone" is
    // checked later to tell this account from a second attempt on the same address.
    void registerUser(const QString& email, const QString& password) {
        Session other(server_->origin());
        test::runTask(other.api().registerAccount(
            api::RegisterInput(api::RegisterInput::Fields{"Someone", email, password, "en", {}})));
    }

    // Sends real key events to the editor instead of setting its text. Typing adds to what is
    // there: "1234567" and then "8" leaves "12345678".
    static void type(ui::AppTextField* field, const QString& text) {
        QTest::keyClicks(field->editor(), text);
    }
    static void clear(ui::AppTextField* field) {
        field->editor()->setFocus();
        QTest::keyClick(field->editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field->editor(), Qt::Key_Backspace);
    }
    static void enter(ui::AppTextField* field) { QTest::keyClick(field->editor(), Qt::Key_Return); }
    static bool pressable(ui::SubmitButton* button) { return button->button()->isButtonActive(); }
    // Asks the window for its focus child rather than the application, so the answer does not
    // depend on the platform having made the test window active.
    QWidget* focused() const { return window_.focusWidget(); }
    // An empty string means that no toast is showing; tests compare with QString() to check that a
    // failure was told elsewhere.
    QString toast() const { return toasts_->current() ? toasts_->current()->text : QString(); }
    std::optional<ui::ToastKind> toastKind() const {
        return toasts_->current() ? std::optional<ui::ToastKind>(toasts_->current()->kind) : std::nullopt;
    }

    // The token of the last reset mail sent to `email`.
    static QString mailedResetToken(const QString& email) {
        QDir mail(server_->dataDir() + "/mail");
        QString token;
        // Files are visited in name order and a later match replaces an earlier one, so the token
        // comes from the matching mail whose name sorts last. Without a match the result stays
        // empty.
        for (const QString& name : mail.entryList({"*-reset.txt"}, QDir::Files, QDir::Name)) {
            QFile file(mail.filePath(name));
            file.open(QIODevice::ReadOnly);
            const QString body = QString::fromUtf8(file.readAll());
            if (body.contains("To: " + email)) {
                token = QRegularExpression("Reset token: (\\S+)").match(body).captured(1);
            }
        }
        return token;
    }

    static test::ServerProcess* server_;
    QWidget window_;
    ui::ToastController* toasts_;
    QVBoxLayout* layout_;
    QStringList opened_;
};

test::ServerProcess* AuthScreensTest::server_ = nullptr;

// ---- login ----

TEST_F(AuthScreensTest, LoginWithAnEmptyFieldSaysSoAndFocusesIt) {
    // A blank e-mail counts as missing, so three spaces put the focus on that field although the
    // password is filled in. The second row has only the password missing, and the focus goes
    // there.
    struct Case {
        const char* email;
        const char* password;
        bool focusEmail;
    };
    for (const Case& c : {Case{"   ", "any password", true}, Case{"a@example.com", "", false}}) {
        Session session(server_->origin());
        auto* screen = new auth::LoginScreen(session.services(), navigation());
        show(screen);
        type(screen->emailField(), c.email);
        type(screen->passwordField(), c.password);
        // The sign-in button can be pressed with a field missing and answers with the banner,
        // unlike the registration button, which is inactive until the form is complete.
        screen->submitButton()->button()->activate();
        EXPECT_EQ(screen->banner()->text(), text("auth.fillAllFields")) << c.email;
        EXPECT_FALSE(screen->banner()->isHidden());
        EXPECT_EQ(focused(),
                  c.focusEmail ? screen->emailField()->editor() : screen->passwordField()->editor())
            << c.email;
        // Read at once, with no wait: a form with a missing field must not start a request.
        EXPECT_FALSE(screen->form().state().busy);
        // The screen's services capture the session, which ends with this round, so the screen
        // goes first.
        delete screen;
    }
}

TEST_F(AuthScreensTest, AFailedSignInKeepsTheEmailAndSaysWhy) {
    const QString known = uniqueEmail();
    registerUser(known, "right password");
    struct Case {
        QString email;
        const char* password;
    };
    // A wrong password and an address without an account must give the same message, so the answer
    // does not tell which addresses are registered.
    for (const Case& c : {Case{known, "wrong password"}, Case{uniqueEmail(), "right password"}}) {
        Session session(server_->origin());
        auto* screen = new auth::LoginScreen(session.services(), navigation());
        show(screen);
        type(screen->emailField(), "  " + c.email + " ");
        type(screen->passwordField(), c.password);
        enter(screen->passwordField());
        // While the service answers: busy, and the e-mail cannot change (the password can).
        EXPECT_TRUE(screen->form().state().busy);
        EXPECT_TRUE(screen->submitButton()->isBusy());
        EXPECT_FALSE(screen->emailField()->editor()->isEnabled());
        EXPECT_TRUE(screen->passwordField()->editor()->isEnabled());
        // An assertion that stops the test, because the checks below would otherwise judge a
        // request still under way.
        ASSERT_TRUE(test::waitUntil([&] { return !screen->form().state().busy; }));
        EXPECT_EQ(screen->banner()->text(), text("auth.invalidCredentials"));
        // The field keeps the blanks as they were typed; any trimming is for the request and must
        // not show in the editor.
        EXPECT_EQ(screen->emailField()->text(), "  " + c.email + " ");
        EXPECT_TRUE(screen->emailField()->editor()->isEnabled());
        // Nothing here restores a saved session, so only a successful sign-in would move the
        // status on from loading.
        EXPECT_EQ(session.controller().current().status, api::SessionStatus::loading);
        // The banner already tells the failure; a toast would say it twice.
        EXPECT_EQ(toast(), QString());
        // Typing again takes the message away.
        type(screen->passwordField(), "x");
        EXPECT_TRUE(screen->banner()->isHidden());
        delete screen;
    }
}

TEST_F(AuthScreensTest, AThrottledSignInSaysToWaitNotThatThePasswordIsWrong) {
    const QString email = uniqueEmail();
    registerUser(email, "right password");
    Session session(server_->origin());
    // Five wrong passwords for one address use up its attempts, sent through the API to spare the
    // screen. The sixth attempt, made on the screen, has the right password and is still refused,
    // which shows that the limit is checked ahead of the password's result.
    for (int i = 0; i < 5; ++i) {
        EXPECT_THROW(test::runTask(session.api().login(email, "wrong password"), std::chrono::seconds(20)),
                     api::ApiError);
    }
    auto* screen = show(new auth::LoginScreen(session.services(), navigation()));
    type(screen->emailField(), email);
    type(screen->passwordField(), "right password");
    enter(screen->passwordField());
    ASSERT_TRUE(test::waitUntil([&] { return !screen->form().state().busy; }));
    EXPECT_EQ(screen->banner()->text(), text("auth.tooManyAttempts"));
    EXPECT_EQ(session.controller().current().status, api::SessionStatus::loading);
}

TEST_F(AuthScreensTest, ASignInWithTheRightPasswordOpensTheSession) {
    const QString email = uniqueEmail();
    registerUser(email, "right password");
    Session session(server_->origin());
    auto* screen = show(new auth::LoginScreen(session.services(), navigation()));
    // Upper case and outer blanks must still find the account, and the session must then report
    // the address in the form it was registered with.
    type(screen->emailField(), " " + email.toUpper() + " ");
    type(screen->passwordField(), "right password");
    screen->submitButton()->button()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return !screen->form().state().busy; }));
    EXPECT_EQ(session.controller().current().status, api::SessionStatus::authed);
    EXPECT_EQ(session.controller().current().user->email(), email);
    EXPECT_TRUE(screen->banner()->isHidden());
    // The guard moves on; the screen itself never navigates.
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(AuthScreensTest, LoginLinksLeadToTheOtherScreens) {
    Session session(server_->origin());
    auto* screen = show(new auth::LoginScreen(session.services(), navigation()));
    // The links are found by object name and then by the tap target inside. Renaming either object
    // breaks this lookup, as findChild gives null when nothing matches.
    screen->findChild<QWidget*>("login-forgot")->findChild<ui::TapTarget*>()->activate();
    screen->findChild<QWidget*>("login-to-register")->findChild<ui::TapTarget*>()->activate();
    EXPECT_EQ(opened_, (QStringList{"forgot-password", "register"}));
}

// ---- registration ----

TEST_F(AuthScreensTest, RegistrationIsOfferedOnlyForACompleteForm) {
    struct Case {
        const char* name;
        const char* email;
        const char* password;
        bool pressable;
        bool tooShortShown;  // as the error under the password
        bool helpShown;      // the rule as help, while the password is empty
    };
    // The limit is 8 characters: "1234567" has 7 and is refused, "12345678" passes, and so does "
    // 45678" with 3 blanks and 5 digits. Name and e-mail are judged without their blanks, so a
    // field of spaces alone keeps the button inactive.
    const std::vector<Case> cases = {
        {"Ada", "ada@example.com", "", false, false, true},
        {"Ada", "ada@example.com", "1234567", false, true, false},
        {"Ada", "ada@example.com", "12345678", true, false, false},
        {"Ada", "ada@example.com", "   45678", true, false, false},  // blanks count in a password
        {"   ", "ada@example.com", "12345678", false, false, false},
        {"Ada", "  ", "12345678", false, false, false},
    };
    for (const Case& c : cases) {
        Session session(server_->origin());
        auto* screen = show(new auth::RegisterScreen(session.services(), navigation()));
        type(screen->nameField(), c.name);
        type(screen->emailField(), c.email);
        type(screen->passwordField(), c.password);
        // Joins the three inputs with bars, so a failing row made of blanks can still be
        // recognized in the output.
        const std::string label = std::string(c.name) + "|" + c.email + "|" + c.password;
        EXPECT_EQ(pressable(screen->submitButton()), c.pressable) << label;
        // The reason is the exact opposite of the button's state: whenever it cannot be pressed,
        // the form says why.
        EXPECT_EQ(screen->submitButton()->reasonShown(), !c.pressable) << label;
        // An empty password is not yet an error; the rule is shown as help until the first
        // character, and as an error while there are 1 to 7.
        EXPECT_EQ(screen->passwordField()->error(),
                  c.tooShortShown ? std::optional<QString>(text("auth.passwordTooShort")) : std::nullopt)
            << label;
        // Help counts as shown only if its widget is not hidden and has text, so either way of
        // taking it away passes.
        EXPECT_EQ(!screen->passwordField()->helpWidget()->isHidden() &&
                      !screen->passwordField()->helpWidget()->text().isEmpty(),
                  c.helpShown)
            << label;
        delete screen;
    }
}

TEST_F(AuthScreensTest, ATakenEmailIsToldUnderItsFieldWhichTakesTheFocus) {
    const QString email = uniqueEmail();
    registerUser(email, "first password");
    Session session(server_->origin());
    auto* screen = show(new auth::RegisterScreen(session.services(), navigation()));
    type(screen->nameField(), "Second");
    type(screen->emailField(), email);
    type(screen->passwordField(), "second password");
    focused();
    screen->submitButton()->button()->activate();
    EXPECT_TRUE(screen->submitButton()->isBusy());
    // Registration locks the name along with the e-mail while the request runs.
    EXPECT_FALSE(screen->nameField()->editor()->isEnabled());
    EXPECT_FALSE(screen->emailField()->editor()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !screen->form().state().busy; }));
    EXPECT_EQ(screen->emailField()->error(), text("auth.emailInUse"));
    // The focus is waited for, not read at once: the editor is disabled during the request and a
    // disabled widget cannot take the focus, so it can arrive only after the field is enabled
    // again.
    ASSERT_TRUE(test::waitUntil([&] { return focused() == screen->emailField()->editor(); }));
    EXPECT_EQ(toast(), QString());
    EXPECT_EQ(session.controller().current().status, api::SessionStatus::loading);
    // Nothing was half-made: the first account still signs in with its own password.
    Session first(server_->origin());
    test::runTask(first.controller().login(email, "first password"), std::chrono::seconds(20));
    // The account still has the name from registerUser, not "Second", so the refused registration
    // changed nothing on it.
    EXPECT_EQ(first.controller().current().user->name(), QString("Someone"));
    // Editing the address withdraws the error, since it spoke of the address as it was sent.
    type(screen->emailField(), "x");
    EXPECT_EQ(screen->emailField()->error(), std::nullopt);
}

TEST_F(AuthScreensTest, RegistrationSendsTrimmedNamesAndThePasswordAsTyped) {
    const QString email = uniqueEmail();
    Session session(server_->origin());
    auto* screen = show(new auth::RegisterScreen(session.services(), navigation()));
    type(screen->nameField(), "  Ada Lovelace ");
    type(screen->emailField(), " " + email + "  ");
    type(screen->passwordField(), " spaced password ");
    enter(screen->passwordField());
    ASSERT_TRUE(test::waitUntil([&] { return !screen->form().state().busy; }));
    // Stops the test unless the session is open, because the user is read next.
    ASSERT_EQ(session.controller().current().status, api::SessionStatus::authed);
    EXPECT_EQ(session.controller().current().user->name(), QString("Ada Lovelace"));
    EXPECT_EQ(session.controller().current().user->email(), email);
    Session again(server_->origin());
    // Proves that the blanks reached the server: the password without them is refused and the one
    // typed is accepted. The second login needs no check of its own, because runTask throws on a
    // failure and that fails the test.
    EXPECT_THROW(test::runTask(again.api().login(email, "spaced password"), std::chrono::seconds(20)),
                 api::ApiError);
    test::runTask(again.api().login(email, " spaced password "), std::chrono::seconds(20));
}

TEST_F(AuthScreensTest, RegistrationWithoutAConnectionIsAToast) {
    // Nothing listens on the discard port.
    Session session(QStringLiteral("http://127.0.0.1:9"));
    auto* screen = show(new auth::RegisterScreen(session.services(), navigation()));
    type(screen->nameField(), "Ada");
    type(screen->emailField(), uniqueEmail());
    type(screen->passwordField(), "long enough");
    screen->submitButton()->button()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return !screen->form().state().busy; }));
    // A missing connection concerns no single field, so it is told in a toast and the e-mail field
    // gets no error. The input stays and the button can be pressed again, so the user can retry
    // without typing.
    EXPECT_EQ(toast(), text("common.needsInternet"));
    EXPECT_EQ(toastKind(), ui::ToastKind::error);
    EXPECT_EQ(screen->emailField()->error(), std::nullopt);
    EXPECT_EQ(screen->nameField()->text(), "Ada");
    EXPECT_TRUE(pressable(screen->submitButton()));
}

// ---- forgotten password ----

TEST_F(AuthScreensTest, AResetRequestShowsTheSameConfirmationForAnyAddress) {
    const QString known = uniqueEmail();
    registerUser(known, "some password");
    // Both rounds, with and without an account, must look alike on the screen; the only difference
    // checked is the mail, read for the known address after the loop.
    for (const QString& email : {known, uniqueEmail()}) {
        Session session(server_->origin());
        auto* screen = show(new auth::ForgotPasswordScreen(session.services(), navigation()));
        EXPECT_FALSE(pressable(screen->submitButton()));
        type(screen->emailField(), "  " + email);
        enter(screen->emailField());
        EXPECT_TRUE(screen->submitButton()->isBusy());
        ASSERT_TRUE(test::waitUntil([&] { return !screen->form().state().busy; }));
        EXPECT_TRUE(screen->form().state().sent);
        EXPECT_FALSE(screen->confirmation()->isHidden());
        // After sending, the confirmation takes the place of the field instead of appearing beside
        // it.
        EXPECT_TRUE(screen->emailField()->isHidden());
        EXPECT_EQ(toast(), QString());
        delete screen;
    }
    EXPECT_FALSE(mailedResetToken(known).isEmpty());
}

TEST_F(AuthScreensTest, AResetRequestWithoutAConnectionKeepsTheForm) {
    Session session(QStringLiteral("http://127.0.0.1:9"));
    auto* screen = show(new auth::ForgotPasswordScreen(session.services(), navigation()));
    type(screen->emailField(), "someone@example.com");
    enter(screen->emailField());
    ASSERT_TRUE(test::waitUntil([&] { return !screen->form().state().busy; }));
    // This screen has its own offline text, not the common.needsInternet of registration. The form
    // is not marked as sent, so the field and its address stay for another try.
    EXPECT_EQ(toast(), text("pwa.offline"));
    EXPECT_FALSE(screen->form().state().sent);
    EXPECT_FALSE(screen->emailField()->isHidden());
    EXPECT_EQ(screen->emailField()->text(), "someone@example.com");
}

// ---- new password ----

TEST_F(AuthScreensTest, AMailedLinkSetsANewPasswordOnceAndLeadsBackToSignIn) {
    const QString email = uniqueEmail();
    registerUser(email, "old password");
    Session session(server_->origin());
    test::runTask(session.api().requestPasswordReset(email, "en"));
    // Read without waiting, so the server has to write the mail before it answers the request.
    const QString token = mailedResetToken(email);
    ASSERT_FALSE(token.isEmpty());

    auto* screen = show(new auth::ResetPasswordScreen(session.services(), navigation(), token));
    // Seven characters first, then one more in the same field: the error and the inactive button
    // must hold at 7 and give way at 8.
    type(screen->passwordField(), "1234567");
    EXPECT_FALSE(pressable(screen->submitButton()));
    EXPECT_EQ(screen->passwordField()->error(), text("auth.passwordTooShort"));
    type(screen->passwordField(), "8");
    EXPECT_TRUE(pressable(screen->submitButton()));
    enter(screen->passwordField());
    EXPECT_TRUE(screen->submitButton()->isBusy());
    // Waits for the navigation rather than for the form to stop being busy, because a successful
    // reset ends by leaving the screen.
    ASSERT_TRUE(test::waitUntil([&] { return !opened_.isEmpty(); }));
    EXPECT_EQ(opened_, QStringList{"login"});
    EXPECT_EQ(toast(), text("auth.resetDone"));
    EXPECT_EQ(toastKind(), ui::ToastKind::success);
    // Signing in with the 8 typed characters shows that the server took the new password, not just
    // that the screen reported success.
    test::runTask(session.controller().login(email, "12345678"), std::chrono::seconds(20));
    EXPECT_EQ(session.controller().current().status, api::SessionStatus::authed);

    // The same link again, and one that never was: each says the link is not valid.
    for (const QString& used : {token, QString("not-a-token"), QString()}) {
        // Each link gets a new session, so nothing carries over from the sign-in above; only the
        // server knows that the first token has been used.
        Session other(server_->origin());
        auto* again = show(new auth::ResetPasswordScreen(other.services(), navigation(), used));
        type(again->passwordField(), "another password");
        enter(again->passwordField());
        ASSERT_TRUE(test::waitUntil([&] { return !again->form().state().busy; }));
        // A spent token and an unknown one read the same, in the banner and not under the
        // password, since the fault lies with the link.
        EXPECT_EQ(again->banner()->text(), text("auth.invalidReset")) << used.toStdString();
        EXPECT_TRUE(pressable(again->submitButton()));
        delete again;
    }
}

}  // namespace
