// The settings screen and sheet against the real stand-in server over loopback: currencies, tabs,
// consent and theme as the server stores them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "data/tests/server_account.h"
#include "data/tests/session_fixtures.h"
#include "features/settings/public/settings_screen.h"
#include "features/settings/public/settings_sheets.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/theme_preference.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"

using namespace tobrix;
using namespace tobrix::settings;
using namespace tobrix::data::testsupport;
using test::runTask;
using test::waitUntil;

namespace {

// Reads the account back from the server and puts it into the session. The impersonating flag is
// taken from the session after the reply has arrived and passed on unchanged, so a refresh does
// not end an impersonation. The coroutine holds only the two raw pointers, so both objects must
// outlive it.
QCoro::Task<> refreshFrom(api::TobrixApi* api, SettableSession* session) {
    const api::AuthUser user = co_await api->me();
    session->setUser(user, session->current().impersonating);
}

// Runs the settings code against a server process and an account made anew for each test. What the
// user does goes through the callbacks of backend() to the server, and the refreshed user comes
// back into session_. The tests therefore compare two sides: session_ is what the client knows,
// serverUser() is what the server stored.
class SettingsServerTest : public ::testing::Test {
  protected:
    // The server has to run before the sign-up, which needs its origin, and the session needs its
    // user before a screen is opened on it. The strings scope and the toast host are children of
    // window_, which deletes them.
    SettingsServerTest() {
        server_.start();
        ana_ = data::testsupport::signUp(server_.origin(), QStringLiteral("Ana"));
        session_.setUser(*ana_->user);
        window_.resize(1280, 800);
        new l10n::StringsScope(english(), &window_);
        new ui::ToastHost(&window_, &toasts_);
        window_.show();
    }

    SettingsBackend backend() {
        api::TobrixApi* api = ana_->api.get();
        SettableSession* session = &session_;
        SettingsBackend b;
        b.updatePreferences = [api](api::PreferencesUpdate update) { return api->updatePreferences(update); };
        b.updateCurrencies = [api](QStringList codes) { return api->updateCurrencies(codes); };
        // The outer lambda is no coroutine itself: it hands its captures as arguments to one
        // without captures. Arguments are copied into the coroutine frame, while captures live in
        // the lambda object and would dangle if that went away while the call was suspended.
        b.setConsent = [api](bool on) -> QCoro::Task<> {
            return [](api::TobrixApi* a, bool accepted) -> QCoro::Task<> {
                co_await a->assistantConsent(accepted);
            }(api, on);
        };
        b.refreshUser = [api, session] { return refreshFrom(api, session); };
        // Read at each call, so a test can switch the connection after the screen or sheet exists.
        b.online = [this] { return online_->value(); };
        b.impersonating = [session] { return session->current().impersonating; };
        // Only records the theme, so a test can count local applications apart from what reached
        // the server.
        b.applyTheme = [this](ui::ThemePreference theme) {
            applied_.push_back(theme);
            return core::ready();
        };
        return b;
    }

    // The screen belongs to window_ and sits in no layout, hence the explicit size. Every call
    // builds new actions, but they share the fixture's session, preferences and online switch.
    SettingsScreen* open() {
        SettingsScreenInputs inputs;
        inputs.session = &session_;
        inputs.online = online_;
        inputs.actions = std::make_shared<SettingsActions>(backend());
        inputs.navOrder = std::make_shared<NavOrderController>(prefs_);
        inputs.notifications = std::make_shared<NotificationsEnabled>(prefs_);
        auto* screen = new SettingsScreen(std::move(inputs), &window_);
        screen->resize(window_.size());
        screen->show();
        return screen;
    }

    api::AuthUser serverUser() { return runTask(ana_->api->me()); }
    QString toast() const { return toasts_.current() ? toasts_.current()->text : QString(); }

    // The shown one: replaced blocks stay hidden until their deletion runs.
    template <typename W = QWidget>
    W* find(const QString& name) {
        for (W* widget : window_.findChildren<W*>(name)) {
            bool shown = true;
            for (QWidget* w = widget; w != nullptr && w != &window_; w = w->parentWidget()) {
                // Both conditions are needed: a child that was never shown also reports
                // isHidden(), but lacks the explicit attribute. Only a widget or ancestor hidden
                // on purpose is skipped, and a new one still waiting to be shown is found.
                shown = shown && !(w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden());
            }
            if (shown) {
                return widget;
            }
        }
        return nullptr;
    }

    ui::AdaptiveSheet* openSheet() {
        ui::AdaptiveSheet* found = nullptr;
        // The sheet may appear only after events have run, so this polls. If the wait ends without
        // a visible sheet the result is null, which callers must check.
        waitUntil([&] {
            for (auto* sheet : window_.findChildren<ui::AdaptiveSheet*>()) {
                if (sheet->isVisible()) {
                    found = sheet;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    test::ServerProcess server_;
    std::unique_ptr<data::testsupport::ServerAccount> ana_;
    SettableSession session_;
    std::shared_ptr<platform::Watched<bool>> online_ = std::make_shared<platform::Watched<bool>>(true);
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_ =
        std::make_shared<platform::MemoryPreferencesStore>();
    std::vector<ui::ThemePreference> applied_;
    QWidget window_;
    ui::ToastController toasts_;
};

TEST_F(SettingsServerTest, CurrenciesChangeThroughTheSheetAndItStaysOpenWhileOffline) {
    // This call bypasses the screen's actions, so the session learns of the two currencies only
    // through the refresh that follows.
    runTask(ana_->api->updateCurrencies({"EUR", "USD"}));
    runTask(refreshFrom(ana_->api.get(), &session_));
    SettingsScreen* screen = open();
    screen->select(SettingsCategory::currencies);
    find<ui::AppButton>("settings-add-currency")->activate();
    ui::AdaptiveSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Becomes null when the sheet is deleted, so the later checks can ask about it whether it was
    // merely hidden or already destroyed.
    QPointer<ui::AdaptiveSheet> guard(sheet);

    // Offline: nothing is sent, the sheet keeps the selection.
    online_->set(false);
    // GBP is picked only once. The second press of the done button sends EUR,USD,GBP without a new
    // pick, which shows that the selection survived the offline attempt.
    sheet->findChild<ui::ListRow*>("currency-GBP")->activate();
    auto* done = sheet->findChild<ui::SubmitButton*>("currency-done");
    ASSERT_NE(done, nullptr);
    done->button()->activate();
    ASSERT_TRUE(waitUntil([&] { return toast() == english()->t("pwa.offline"); }));
    EXPECT_TRUE(guard && guard->isVisible());
    // The online switch is only a value the client code reads; this request goes straight to the
    // server and works while it is false.
    EXPECT_EQ(serverUser().currencies(), "EUR,USD");

    online_->set(true);
    done->button()->activate();
    ASSERT_TRUE(waitUntil([&] { return guard.isNull() || !guard->isVisible(); }));
    EXPECT_EQ(serverUser().currencies(), "EUR,USD,GBP");
    EXPECT_EQ(toast(), english()->t("settings.saved"));
    ASSERT_TRUE(waitUntil([&] { return find("settings-currency-GBP") != nullptr; }));

    // The third one made the default goes first.
    find<ui::ListRow>("settings-currency-GBP")->activate();
    ASSERT_TRUE(waitUntil([&] { return session_.current().user->currencies() == "GBP,EUR,USD"; }));
    EXPECT_EQ(serverUser().currencies(), "GBP,EUR,USD");
}

TEST_F(SettingsServerTest, HidingATabOffersAnUndoThatRestoresIt) {
    SettingsScreen* screen = open();
    screen->setNav("wallet", false);
    // Waits for a toast with an action, not just any toast, because the undo is run from it below.
    ASSERT_TRUE(waitUntil(
        [&] { return toasts_.current().has_value() && !toasts_.current()->actionLabel.isEmpty(); }));
    EXPECT_EQ(serverUser().hiddenNavItems(), "wallet");
    EXPECT_EQ(session_.current().user->hiddenNavItems(), "wallet");
    EXPECT_EQ(toasts_.current()->actionLabel, english()->t("common.undo"));
    toasts_.current()->onAction();
    ASSERT_TRUE(waitUntil([&] { return session_.current().user->hiddenNavItems().isEmpty(); }));
    EXPECT_TRUE(serverUser().hiddenNavItems().isEmpty());

    // Showing it again reports nothing on success.
    screen->setNav("receipts", false);
    ASSERT_TRUE(waitUntil([&] { return session_.current().user->hiddenNavItems() == "receipts"; }));
    screen->setNav("friends", false);
    // The stored list does not follow the order of hiding: receipts went first and friends second,
    // yet the result is "friends,receipts".
    ASSERT_TRUE(waitUntil([&] { return session_.current().user->hiddenNavItems() == "friends,receipts"; }));
    EXPECT_EQ(serverUser().hiddenNavItems(), "friends,receipts");
    // Clears what the earlier hiding left on display; otherwise the final check could not tell it
    // from a toast raised by showing the tab.
    toasts_.dismiss();
    screen->setNav("friends", true);
    ASSERT_TRUE(waitUntil([&] { return serverUser().hiddenNavItems() == "receipts"; }));
    // The server can hold the new value before the client has handled the reply, so pending events
    // run before the absence of a toast is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(toasts_.current().has_value());
}

TEST_F(SettingsServerTest, ConsentAndThemeReachTheServer) {
    SettingsScreen* screen = open();
    screen->setConsent(true);
    // Consent is held as an optional value: present once given, absent again after it is revoked.
    ASSERT_TRUE(waitUntil([&] { return session_.current().user->aiConsentAt().has_value(); }));
    EXPECT_EQ(toast(), english()->t("settings.saved"));
    screen->setConsent(false);
    ASSERT_TRUE(waitUntil([&] { return !session_.current().user->aiConsentAt().has_value(); }));
    EXPECT_EQ(toast(), english()->t("assistant.consentRevoked"));

    SettingsActions actions(backend());
    runTask(actions.setTheme(ui::ThemePreference::dark));
    EXPECT_EQ(serverUser().theme(), "dark");
    // Same user, now impersonated. The light theme is still applied locally, making two entries in
    // applied_, but the server keeps "dark" from the first call.
    session_.setUser(*session_.current().user, true);
    runTask(actions.setTheme(ui::ThemePreference::light));
    EXPECT_EQ(serverUser().theme(), "dark");
    EXPECT_EQ(applied_.size(), 2u);
}

}  // namespace
