// The profile screen against the real stand-in server over loopback: the name, a wrong current
// password, a first password on an account made by a social sign-in, the offline state and
// signing out with unsent creations; and its pictures.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>

#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "data/src/query/query_client.h"
#include "data/tests/server_account.h"
#include "data/tests/session_fixtures.h"
#include "features/offline/public/offline.h"
#include "features/profile/public/profile_actions.h"
#include "features/profile/public/profile_screen.h"
#include "l10n/src/catalog/strings_scope.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::profile;
using data::testsupport::english;
using data::testsupport::SettableSession;
using data::testsupport::userWith;
using test::runTask;
using test::waitUntil;
namespace shots = tobrix::ui::shots;

namespace {

// Reads the account from the server and puts it into the session, which is where the screen gets
// its user from. The pointers are used again after the wait, so both objects have to outlive the
// task.
QCoro::Task<> refreshProfile(api::TobrixApi* api, SettableSession* session) {
    const api::AuthUser user = co_await api->me();
    session->setUser(user);
}

// Turns the account into one made by a social sign-in: linked, without a password.
void dropPassword(const QString& dataDir, const QString& userId) {
    sqlite3* db = nullptr;
    // A failed ASSERT leaves only this helper, not the test that called it. The test therefore
    // checks hasPassword itself before it goes on.
    ASSERT_EQ(sqlite3_open((dataDir + "/tobrix-server.sqlite").toUtf8().constData(), &db), SQLITE_OK);
    // The running server works on the same database file, so a lock it holds is waited for up to
    // 5000 ms instead of failing the update at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE users SET password_hash = NULL, google_linked = 1 WHERE id = ?",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    // The bytes are kept in a local because constData points into them. SQLITE_TRANSIENT makes
    // SQLite take its own copy during the bind.
    const QByteArray id = userId.toUtf8();
    sqlite3_bind_text(statement, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    // SQLITE_DONE says that the statement ran, not that a row matched: an unknown id would give
    // the same result.
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    // The statement has to go first, because sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Gives each test its own server process, a freshly signed-up account, a session holding that user
// and a window for the screen. The steps in the constructor depend on each other: signing up needs
// the origin of a started server, and the session needs the user that comes back.
class ProfileServerTest : public ::testing::Test {
  protected:
    ProfileServerTest() {
        server_.start();
        ana_ = data::testsupport::signUp(server_.origin(), QStringLiteral("Ana"));
        session_.setUser(*ana_->user);
        window_.resize(720, 1400);
        // Both objects are children of the window, which owns and deletes them. They are made
        // before a screen opens, so its texts and toasts find them in place.
        new l10n::StringsScope(english(), &window_);
        new ui::ToastHost(&window_, &toasts_);
        window_.show();
    }

    // Builds the screen on real requests to the server, so a test can check a change by reading
    // the account back. The deletion and logout calls of the backend are left unset, as the tests
    // using this screen do not reach them.
    ProfileScreen* open() {
        api::TobrixApi* api = ana_->api.get();
        SettableSession* session = &session_;
        ProfileBackend backend;
        backend.updateName = [api](QString name) { return api->updateProfileName(name); };
        backend.updateEmail = [api](QString email, QString password) {
            return api->updateEmail(email, password);
        };
        backend.updatePassword = [api](QString current, QString next) {
            return api->updatePassword(current, next);
        };
        backend.refreshUser = [api, session] { return refreshProfile(api, session); };
        ProfileScreenInputs inputs;
        inputs.session = &session_;
        inputs.online = online_;
        inputs.actions = std::make_shared<ProfileActions>(backend);
        // Signing out is only counted, so the account stays usable for further requests in the
        // test.
        inputs.logout = [this] {
            ++logouts_;
            return core::ready();
        };
        inputs.unsentCount = [this] { return unsent_; };
        inputs.appVersion = QStringLiteral("2.0.0+57");
        auto* screen = new ProfileScreen(std::move(inputs), &window_);
        // The size is set by hand because the window has no layout that would do it. Handling the
        // pending events afterwards lets the new widgets settle before a test looks them up.
        screen->resize(window_.size());
        screen->show();
        QCoreApplication::processEvents();
        return screen;
    }

    // The shown one: replaced blocks stay hidden until their deletion runs.
    template <typename W = QWidget>
    W* find(const QString& name) {
        // Several widgets can carry the same name while a replaced block waits for its deletion,
        // so the first match is not good enough.
        for (W* widget : window_.findChildren<W*>(name)) {
            bool shown = true;
            for (QWidget* w = widget; w != nullptr && w != &window_; w = w->parentWidget()) {
                // Qt also reports a widget as hidden when it has not been shown yet, so only an
                // explicit hide counts. Walking up the parents catches a button that is not hidden
                // itself but sits in a hidden block.
                shown = shown && !(w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden());
            }
            if (shown) {
                return widget;
            }
        }
        return nullptr;
    }
    ui::SubmitButton* button(const QString& name) { return find<ui::SubmitButton>(name); }
    // A button that cannot be found counts as not enabled, so a wait for true simply goes on until
    // the button is there.
    bool enabled(const QString& name) {
        ui::SubmitButton* b = button(name);
        return b != nullptr && b->button()->isButtonActive();
    }
    // Replaces the whole content, since insert overwrites the selection: typing "  " over "Ana"
    // leaves just the blanks. The events are handled before returning, so the state of the button
    // can be checked right away.
    void type(ui::AppTextField* field, const QString& text) {
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        field->lineEdit()->insert(text);
        QCoreApplication::processEvents();
    }
    QString toast() const { return toasts_.current() ? toasts_.current()->text : QString(); }

    test::ServerProcess server_;
    std::unique_ptr<data::testsupport::ServerAccount> ana_;
    SettableSession session_;
    // The screen shares this value through its inputs, so setting it in a test switches the open
    // screen between online and offline.
    std::shared_ptr<platform::Watched<bool>> online_ = std::make_shared<platform::Watched<bool>>(true);
    int logouts_ = 0;
    int unsent_ = 0;
    QWidget window_;
    ui::ToastController toasts_;
};

TEST_F(ProfileServerTest, ANewNameIsSavedTrimmedAndTheButtonRestsAfterwards) {
    ProfileScreen* screen = open();
    EXPECT_EQ(screen->nameField()->text(), "Ana");
    EXPECT_FALSE(enabled("profile-name-save"));
    // The saved name is filled in: nothing is required, so no hint says so.
    EXPECT_FALSE(button("profile-name-save")->reasonShown());
    // With blanks only, the required name is missing, so the button rests and now also shows its
    // reason.
    type(screen->nameField(), "  ");
    EXPECT_FALSE(enabled("profile-name-save"));
    EXPECT_TRUE(button("profile-name-save")->reasonShown());
    type(screen->nameField(), "  Ana Lima ");
    ASSERT_TRUE(enabled("profile-name-save"));
    button("profile-name-save")->button()->activate();
    ASSERT_TRUE(waitUntil([&] { return toast() == english()->t("profile.nameUpdated"); }));
    // Asking the server proves that the trimmed name was stored, not merely shown.
    EXPECT_EQ(runTask(ana_->api->me()).name(), QStringLiteral("Ana Lima"));
    // The button rests again once the session holds the new name, because the trimmed text in the
    // field then equals the saved one. That can come after the toast, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return !enabled("profile-name-save"); }));
    EXPECT_EQ(find<ui::TextLabel>("profile-display-name")->text(), "Ana Lima");
}

TEST_F(ProfileServerTest, AWrongCurrentPasswordShowsUnderItsFieldAndTheSessionStays) {
    ProfileScreen* screen = open();
    type(screen->currentPasswordField(), "not the one");
    // Seven characters are one too few, and the form itself stops them. With eight the button
    // wakes although the current password is wrong, as only the server can tell that.
    type(screen->newPasswordField(), "1234567");
    EXPECT_FALSE(enabled("profile-password-save"));
    EXPECT_TRUE(button("profile-password-save")->reasonShown());
    type(screen->newPasswordField(), "12345678");
    ASSERT_TRUE(enabled("profile-password-save"));
    button("profile-password-save")->button()->activate();
    ASSERT_TRUE(waitUntil([&] { return screen->passwordError().has_value(); }));
    EXPECT_EQ(*screen->passwordError(), english()->t("profile.currentPasswordWrong"));
    // The refusal has to mark the field that caused it and leave the new password unmarked.
    EXPECT_EQ(screen->currentPasswordField()->error(), screen->passwordError());
    EXPECT_FALSE(screen->newPasswordField()->isInvalid());
    // Still signed in: the service answers with the same account.
    EXPECT_EQ(runTask(ana_->api->me()).id(), ana_->id);

    // In the e-mail form the same code shows under the new address.
    type(screen->emailField(), "ana.new@example.org");
    type(screen->emailPasswordField(), "not the one");
    button("profile-email-save")->button()->activate();
    ASSERT_TRUE(waitUntil([&] { return screen->emailError().has_value(); }));
    EXPECT_EQ(screen->emailField()->error(), english()->t("profile.currentPasswordWrong"));
}

TEST_F(ProfileServerTest, TheServersEmailRefusalsShowUnderTheNewAddress) {
    data::testsupport::signUp(server_.origin(), QStringLiteral("Bob"));
    ProfileScreen* screen = open();
    struct Case {
        QString email;
        QString error;
    };
    const std::vector<Case> cases{{"bob@example.org", english()->t("profile.emailTaken")},
                                  {"not an address", english()->t("errors.invalidEmail")}};
    for (const Case& c : cases) {
        type(screen->emailField(), c.email);
        type(screen->emailPasswordField(), "correct horse");
        // The button is active even for "not an address": the form leaves judging the address to
        // the server, whose refusal is what the test wants to see.
        ASSERT_TRUE(enabled("profile-email-save"));
        button("profile-email-save")->button()->activate();
        // The wait compares the text itself, because an error from the previous case may still be
        // showing and its mere presence would prove nothing.
        ASSERT_TRUE(waitUntil([&] { return screen->emailError() == c.error; })) << c.email.toStdString();
        EXPECT_EQ(screen->emailField()->error(), c.error);
    }
    // A new address is taken, and the form empties.
    type(screen->emailField(), "ana.lima@example.org");
    type(screen->emailPasswordField(), "correct horse");
    button("profile-email-save")->button()->activate();
    ASSERT_TRUE(waitUntil([&] { return toast() == english()->t("profile.emailUpdated"); }));
    EXPECT_EQ(runTask(ana_->api->me()).email(), "ana.lima@example.org");
    // Checked without a further wait, so the form has to be empty by the time the toast is up.
    EXPECT_TRUE(screen->emailField()->text().isEmpty());
    EXPECT_FALSE(screen->emailError().has_value());
}

TEST_F(ProfileServerTest, AFirstPasswordTurnsTheFormIntoChangePassword) {
    dropPassword(server_.dataDir(), ana_->id);
    // The row was changed behind the session's back, so the user is read again before the screen
    // opens. Otherwise the screen would still start with a password.
    runTask(refreshProfile(ana_->api.get(), &session_));
    ASSERT_FALSE(session_.current().user->hasPassword());
    ProfileScreen* screen = open();
    // Without a password there is nothing to confirm with, so neither form has a field for the
    // current one.
    EXPECT_EQ(screen->currentPasswordField(), nullptr);
    EXPECT_EQ(screen->emailPasswordField(), nullptr);
    EXPECT_NE(find("profile-google"), nullptr);
    EXPECT_EQ(button("profile-password-save")->button()->accessibleName(),
              english()->t("profile.setPassword"));
    type(screen->newPasswordField(), "a first password");
    ASSERT_TRUE(enabled("profile-password-save"));
    button("profile-password-save")->button()->activate();
    ASSERT_TRUE(waitUntil([&] { return toast() == english()->t("profile.passwordUpdated"); }));
    // The fields for the current password appear only after the refreshed user reports a password,
    // so this is a wait of its own after the toast.
    ASSERT_TRUE(waitUntil([&] { return screen->currentPasswordField() != nullptr; }));
    EXPECT_NE(screen->emailPasswordField(), nullptr);
    EXPECT_TRUE(session_.current().user->hasPassword());
    // The new password signs in.
    EXPECT_NO_THROW(runTask(ana_->api->login("ana@example.org", "a first password")));
}

TEST_F(ProfileServerTest, OfflineTheButtonsRestAndSayWhy) {
    ProfileScreen* screen = open();
    // A new name makes the button active first, so that going offline is the only thing left that
    // can put it to rest.
    type(screen->nameField(), "Ana Lima");
    ASSERT_TRUE(enabled("profile-name-save"));
    online_->set(false);
    ASSERT_TRUE(waitUntil([&] { return !enabled("profile-name-save"); }));
    // The screen has three of these wrappers, and each has to carry a note while offline.
    EXPECT_EQ(window_.findChildren<ui::NeedsInternet*>().size(), 3);
    for (auto* wrapper : window_.findChildren<ui::NeedsInternet*>()) {
        EXPECT_NE(wrapper->note(), nullptr);
    }
    online_->set(true);
    // Nothing is typed again, so this also shows that the entered name survived the offline spell.
    ASSERT_TRUE(waitUntil([&] { return enabled("profile-name-save"); }));
}

// Stands in for the monitor's reachability check and answers yes without asking a server.
QCoro::Task<bool> alwaysReachable() {
    co_return true;
}

// Signing out drops the user's unsent creations: with rows in a real outbox the user is asked
// first, naming their count; with none it signs out at once.
TEST_F(ProfileServerTest, SigningOutWithUnsentCreationsAsksFirst) {
    // Declared before the database, so the directory is removed after the database object is gone.
    QTemporaryDir dir;
    data::TobrixDatabase db(dir.filePath(QStringLiteral("tobrix.sqlite")));
    // Link and monitor both start offline, which keeps the two creations queued instead of sending
    // them.
    data::FakeNetworkLink link(false);
    data::OnlineMonitor monitor(false, link, [] { return alwaysReachable(); });
    data::QueryClient cache(QStringLiteral("1:test@http://127.0.0.1"), db, monitor);
    data::ApiOutboxSender sender(*ana_->client);
    const QString owner = ana_->id;
    data::Outbox outbox(
        cache, [owner] { return std::optional<QString>(owner); }, db, monitor, sender);
    offline::OutboxItems items(session_, outbox);
    runTask(outbox.enqueue(data::OutboxRequest::createGroup(
        api::GroupCreate({.id = "g-queued", .name = "Trip", .currency = "EUR"}))));
    runTask(outbox.enqueue(data::OutboxRequest::createGroup(
        api::GroupCreate({.id = "g-queued-2", .name = "Flat", .currency = "EUR"}))));
    // The list follows the outbox with a delay, and the question takes its count from the list, so
    // both rows have to arrive before the screen is used.
    ASSERT_TRUE(waitUntil([&] { return items.items().value().size() == 2; }));

    ProfileScreenInputs inputs;
    inputs.session = &session_;
    inputs.logout = [this] {
        ++logouts_;
        return core::ready();
    };
    // The count is read from the list at each call. The same screen therefore sees 2 at first and
    // 0 after the outbox is cleared.
    inputs.unsentCount = [&items] { return static_cast<int>(items.items().value().size()); };
    auto* screen = new ProfileScreen(std::move(inputs), &window_);
    screen->resize(window_.size());
    screen->show();

    // Waits for a visible question and returns it in a QPointer, which turns null when the dialog
    // is deleted. A dialog still on show would be found again, so a test has to wait until the
    // previous one is gone before it calls this a second time.
    auto nextDialog = [&] {
        QPointer<ui::ConfirmDialog> dialog;
        waitUntil([&] {
            for (auto* shown : window_.findChildren<ui::ConfirmDialog*>()) {
                if (shown->isVisible()) {
                    dialog = shown;
                }
            }
            return dialog != nullptr;
        });
        return dialog;
    };
    find<ui::AppButton>("profile-logout")->activate();
    QPointer<ui::ConfirmDialog> first = nextDialog();
    ASSERT_NE(first, nullptr);
    auto* message = first->findChild<ui::TextLabel*>(QStringLiteral("confirmMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), l10n::Strings(english()).pwaLogoutQueued(2));
    // Declining closes the question and must not sign out, so the counter stays at 0. Accepting
    // the second question brings it to 1.
    first->answer(false);
    ASSERT_TRUE(waitUntil([&] { return first.isNull() || !first->isVisible(); }));
    EXPECT_EQ(logouts_, 0);

    find<ui::AppButton>("profile-logout")->activate();
    QPointer<ui::ConfirmDialog> second = nextDialog();
    ASSERT_NE(second, nullptr);
    second->answer(true);
    ASSERT_TRUE(waitUntil([&] { return logouts_ == 1; }));

    // With the outbox empty, the next press has to sign out directly. The wait matters because a
    // list that still held rows would bring up the question again.
    runTask(outbox.clear());
    ASSERT_TRUE(waitUntil([&] { return items.items().value().isEmpty(); }));
    find<ui::AppButton>("profile-logout")->activate();
    ASSERT_TRUE(waitUntil([&] { return logouts_ == 2; }));
    // No new question was asked.
    for (auto* asked : window_.findChildren<ui::ConfirmDialog*>()) {
        // Answered dialogs can remain children of the window until they are deleted, so their
        // presence is fine as long as they are closing or hidden.
        EXPECT_TRUE(asked->isClosing() || !asked->isVisible());
    }
    runTask(db.close());
}

// Pictures.

std::shared_ptr<SettableSession> shotSession(bool password) {
    // The two flags are opposites: an account without a password is shown as linked to a social
    // sign-in, like the one dropPassword makes.
    auto session = std::make_shared<SettableSession>();
    session->setUser(userWith({{"hasPassword", password}, {"googleLinked", !password}}));
    return session;
}

QWidget* shotScreen(bool password) {
    auto session = shotSession(password);
    ProfileScreenInputs inputs;
    inputs.session = session.get();
    // The backend stays empty because the pictures are taken without submitting a form.
    inputs.actions = std::make_shared<ProfileActions>(ProfileBackend{});
    inputs.logout = [] { return core::ready(); };
    inputs.appVersion = QStringLiteral("2.0.0+57");
    auto* screen = new ProfileScreen(std::move(inputs));
    // The inputs hold only a plain pointer to the session. The empty handler keeps a shared one,
    // so the session lives until the screen is destroyed.
    QObject::connect(screen, &QObject::destroyed, [session] {});
    return screen;
}

TEST(ProfileShots, WithAndWithoutAPassword) {
    // A function that builds the screen is passed rather than a finished one, and each call
    // returns a new screen with its own session.
    shots::renderMatrix("profile", "profile", [] { return shotScreen(true); });
    shots::renderMatrix("profile", "profile-no-password", [] { return shotScreen(false); },
                        {shots::compact(), shots::wide()});
    // The whole column, down to the danger zone and the version.
    shots::renderMatrix("profile", "profile-whole", [] { return shotScreen(true); },
                        {shots::ShotSize{"tall", QSize(720, 1500)}}, {shots::ShotTheme::light});
}

}  // namespace
