// The settings screen and its sheets in a window: the notification switch, the layouts by window
// width, the rows that depend on the user, and pictures of every category and sheet.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "api/src/dto/requests_records.h"
#include "core/src/util/async.h"
#include "data/tests/session_fixtures.h"
#include "features/settings/public/settings_screen.h"
#include "features/settings/public/settings_sheets.h"
#include "features/settings/public/settings_widgets.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/input/clickable.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"
#include "ui/testing/text_fit_check.h"

using namespace tobrix;
using namespace tobrix::settings;
using namespace tobrix::data::testsupport;
using test::runTask;
using test::waitUntil;
namespace shots = tobrix::ui::shots;

namespace {

// Everything the screen is given, with fakes for the push client and the server.
struct ScreenWorld {
    // The screen gets a plain pointer to this session, so the world has to outlive each screen
    // opened from it.
    SettableSession session;
    std::shared_ptr<platform::Watched<bool>> online = std::make_shared<platform::Watched<bool>>(true);
    // Handed over when inputs() runs. A test that wants a fresh store must replace this before it
    // opens the screen.
    std::shared_ptr<platform::MemoryPreferencesStore> prefs =
        std::make_shared<platform::MemoryPreferencesStore>();
    // Read when the switch is used, not when inputs() runs, so a test can change the answer on a
    // screen that is already open.
    PushOutcome pushAnswer = PushOutcome::ok;
    bool deniedAnswer = false;
    int osSettingsOpened = 0;
    QStringList requests;
    QStringList pushed;
    // Owned here because the inputs carry only a plain pointer to it.
    std::unique_ptr<ui::ReduceTransparencyController> transparency =
        ui::ReduceTransparencyController::fixed();

    ScreenWorld() { session.setUser(userWith({})); }

    // Each call builds new actions and controllers over the same store and session. Several
    // functions capture `this`, so the world must not move afterwards.
    SettingsScreenInputs inputs() {
        SettingsScreenInputs in;
        in.session = &session;
        in.online = online;
        SettingsBackend backend;
        backend.updatePreferences = [this](api::PreferencesUpdate update) {
            requests.append(QString::fromStdString(update.toJson().dump()));
            return core::ready();
        };
        backend.updateCurrencies = [this](QStringList codes) {
            requests.append(codes.join(','));
            return core::ready();
        };
        backend.setConsent = [this](bool on) {
            requests.append(on ? QStringLiteral("consent on") : QStringLiteral("consent off"));
            return core::ready();
        };
        // Succeeds without changing the session. After a write the screen therefore still shows
        // the old user, and a test that needs new values must set them itself.
        backend.refreshUser = [] { return core::ready(); };
        // The lambda shares the flag itself, so a later set() on it is seen by the actions.
        std::shared_ptr<platform::Watched<bool>> flag = online;
        backend.online = [flag] { return flag->value(); };
        backend.impersonating = [this] { return session.current().impersonating; };
        in.actions = std::make_shared<SettingsActions>(backend);
        in.navOrder = std::make_shared<NavOrderController>(prefs);
        in.reduceTransparency = transparency.get();
        in.notifications = std::make_shared<NotificationsEnabled>(prefs);
        // The wanted state is ignored; the outcome is whatever the test has chosen.
        in.pushToggle = [this](bool) { return core::ready(pushAnswer); };
        in.pushDenied = [this] { return core::ready(deniedAnswer); };
        in.openOsSettings = [this] {
            ++osSettingsOpened;
            return core::ready();
        };
        in.languages.offered = [] {
            return QList<l10n::LocaleMeta>(l10n::assetLocales().begin(), l10n::assetLocales().end());
        };
        in.languages.current = [] { return QStringLiteral("en"); };
        in.languages.setLocale = [](QString) { return core::ready(true); };
        in.openWebPage = [](const QString&) {};
        in.logout = [] { return core::ready(); };
        in.push = [this](const QString& location) { pushed.append(location); };
        in.reopenGetStarted = [] {};
        return in;
    }
};

// How many texts below the widget read `text`.
int textsIn(const QWidget* root, const QString& text) {
    // The search goes through all levels below the root and does not check visibility, so a hidden
    // duplicate would raise the count too.
    int count = 0;
    for (const ui::TextLabel* label : root->findChildren<ui::TextLabel*>()) {
        count += label->text() == text ? 1 : 0;
    }
    return count;
}

class SettingsScreenTest : public ::testing::Test {
  protected:
    SettingsScreenTest() {
        // Wide enough for the split layout. Tests that want the single column resize to 390 before
        // opening the screen.
        window_.resize(1280, 800);
        new l10n::StringsScope(english(), &window_);
        new ui::ToastHost(&window_, &toasts_);
        window_.show();
    }

    // The window owns the screen. A test that opens several deletes the earlier one first, or
    // find() could return a widget of the old screen.
    SettingsScreen* open() {
        auto* screen = new SettingsScreen(world_.inputs(), &window_);
        // No layout ties the two together, so the size is passed on by hand here and after each
        // later resize of the window.
        screen->resize(window_.size());
        screen->show();
        QCoreApplication::processEvents();
        return screen;
    }

    // The shown one: replaced blocks stay hidden until their deletion runs.
    template <typename W = QWidget>
    W* find(const QString& name) {
        // Several widgets can carry the same name for a while, so taking the first match could
        // return one that is about to be deleted.
        for (W* widget : window_.findChildren<W*>(name)) {
            bool shown = true;
            for (QWidget* w = widget; w != nullptr && w != &window_; w = w->parentWidget()) {
                // A child that was never shown also reports isHidden(), so that alone would reject
                // new widgets. Only an explicit hide counts, on the widget or on an ancestor below
                // the window.
                shown = shown && !(w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden());
            }
            if (shown) {
                return widget;
            }
        }
        // Null is a normal answer: many checks use it to show that a row is absent.
        return nullptr;
    }

    QString toast() const { return toasts_.current() ? toasts_.current()->text : QString(); }

    // Declared before the window, so it is destroyed after it. The screens are children of the
    // window and point into this world.
    ScreenWorld world_;
    QWidget window_;
    ui::ToastController toasts_;
};

TEST_F(SettingsScreenTest, TheNotificationSwitchFollowsThePushClientsAnswer) {
    struct Case {
        const char* what;
        bool startsOn;
        bool on;
        PushOutcome answer;
        // What the device must hold after the answer. A denial puts "0" back, while a plain
        // failure keeps the user's choice and only shows a toast.
        QString stored;
        bool denied;
        QString toastText;
    };
    const QString generic = english()->t("errors.generic");
    const std::vector<Case> cases{
        {"on, allowed", false, true, PushOutcome::ok, "1", false, ""},
        {"on, blocked by the system", false, true, PushOutcome::denied, "0", true, ""},
        {"on, failed", false, true, PushOutcome::failed, "1", false, generic},
        {"off", true, false, PushOutcome::ok, "0", false, ""},
        {"off, failed", true, false, PushOutcome::failed, "0", false, generic},
    };
    for (const Case& c : cases) {
        world_.prefs = std::make_shared<platform::MemoryPreferencesStore>();
        // Written before open(), because the switch takes its first value from the store when the
        // controller is built.
        runTask(world_.prefs->setString("@tobrix:notifications", c.startsOn ? "1" : "0"));
        world_.pushAnswer = c.answer;
        // A toast left over from the failed case would otherwise be read as the answer of the next
        // one.
        toasts_.dismiss();
        SettingsScreen* screen = open();
        screen->select(SettingsCategory::alerts);
        auto* row = find<SwitchRow>("settings-notifications");
        ASSERT_NE(row, nullptr) << c.what;
        EXPECT_EQ(row->value(), c.startsOn) << c.what;
        row->toggle();
        ASSERT_TRUE(waitUntil([&] { return world_.prefs->getString("@tobrix:notifications") == c.stored; }))
            << c.what;
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->deniedFlag(), c.denied) << c.what;
        // The button to the system settings is there exactly when the denied flag is set, so it
        // must be missing after a plain failure.
        EXPECT_EQ(find<ui::AppButton>("settings-open-os") != nullptr, c.denied) << c.what;
        EXPECT_EQ(toast(), c.toastText) << c.what;
        // Looked up again, since the block with the first row may have been replaced after the
        // answer.
        EXPECT_EQ(find<SwitchRow>("settings-notifications")->value(), c.stored == "1") << c.what;
        delete screen;
    }
}

TEST_F(SettingsScreenTest, ABlockedSystemShowsTheWayToItsSettingsFromTheStart) {
    // Set before the screen opens and no switch is touched, so the screen has to ask for the
    // system's state by itself.
    world_.deniedAnswer = true;
    SettingsScreen* screen = open();
    screen->select(SettingsCategory::alerts);
    ASSERT_TRUE(waitUntil([&] { return find<ui::AppButton>("settings-open-os") != nullptr; }));
    find<ui::AppButton>("settings-open-os")->activate();
    EXPECT_TRUE(waitUntil([&] { return world_.osSettingsOpened == 1; }));
}

TEST_F(SettingsScreenTest, TheSelectedCategorySurvivesChangesOfWindowClass) {
    SettingsScreen* screen = open();
    // At 1280 the screen is split and starts on the account category without any selection.
    EXPECT_TRUE(screen->splitLayout());
    EXPECT_NE(find("settings-pane-account"), nullptr);
    find<ui::ListRow>("settings-category-currencies")->activate();
    EXPECT_EQ(screen->selected(), SettingsCategory::currencies);
    ASSERT_TRUE(waitUntil([&] { return find("settings-pane-currencies") != nullptr; }));
    // The identity card belongs to another category, and the split layout builds only the pane of
    // the selected one.
    EXPECT_EQ(find("settings-identity"), nullptr);
    // The pane's heading names the category once; its blocks do not repeat it.
    EXPECT_EQ(textsIn(find("settings-pane-currencies"), "Currencies"), 1);

    // Both sizes change: the screen decides its layout from its own width, which does not follow
    // the window here.
    window_.resize(390, 720);
    screen->resize(window_.size());
    ASSERT_TRUE(waitUntil([&] { return !screen->splitLayout(); }));
    // One column of every block.
    EXPECT_NE(find("settings-column"), nullptr);
    EXPECT_NE(find("settings-identity"), nullptr);
    EXPECT_NE(find("settings-currency-EUR"), nullptr);
    EXPECT_NE(find("settings-logout"), nullptr);
    // In the one column the block carries the title itself.
    EXPECT_EQ(textsIn(find("settings-column"), "Currencies"), 1);

    window_.resize(1280, 800);
    screen->resize(window_.size());
    ASSERT_TRUE(waitUntil([&] { return screen->splitLayout(); }));
    // The column has no pane to remember the choice, so the screen must have kept the selected
    // category through the narrow layout.
    EXPECT_NE(find("settings-pane-currencies"), nullptr);
}

TEST_F(SettingsScreenTest, RowsFollowTheUsersRoleNameAndImpersonation) {
    struct Case {
        const char* what;
        core::Json fields;
        bool impersonating;
        QString title;
        // Whether the e-mail has its own line. It is false when the blank name has already moved
        // the address to the title.
        bool secondLine;
        bool superadminRow;
        bool backRow;
    };
    const std::vector<Case> cases{
        {"a user", core::Json::object(), false, "Ana Lima", true, false, false},
        {"no name", {{"name", "  "}}, false, "ana@example.org", false, false, false},
        {"an administrator", {{"role", "superadmin"}}, false, "Ana Lima", true, true, false},
        {"viewing as someone", core::Json::object(), true, "Ana Lima", true, false, true},
    };
    // In the single column the rows of all categories exist at once, so no category has to be
    // selected before looking for them.
    window_.resize(390, 720);
    for (const Case& c : cases) {
        // Replaces the session's user before the screen opens. The fields are laid over the
        // fixture's user, so an empty object gives Ana Lima as she is.
        world_.session.setUser(userWith(c.fields), c.impersonating);
        SettingsScreen* screen = open();
        EXPECT_EQ(find<ui::TextLabel>("settings-identity-title")->text(), c.title) << c.what;
        EXPECT_EQ(find("settings-identity-email") != nullptr, c.secondLine) << c.what;
        EXPECT_EQ(find("settings-superadmin") != nullptr, c.superadminRow) << c.what;
        EXPECT_EQ(find("settings-back-to-admin") != nullptr, c.backRow) << c.what;
        delete screen;
    }
}

TEST_F(SettingsScreenTest, CurrencyRowsOfferRemovalOnlyBesideAnotherCode) {
    window_.resize(390, 720);
    // An empty list still yields a EUR row. Being the only one, it offers no removal.
    world_.session.setUser(userWith({{"currencies", ""}}));
    SettingsScreen* screen = open();
    EXPECT_NE(find("settings-currency-EUR"), nullptr);
    EXPECT_EQ(find("settings-currency-remove-EUR"), nullptr);
    delete screen;

    world_.session.setUser(userWith({{"currencies", "EUR,USD,GBP"}}));
    screen = open();
    EXPECT_NE(find("settings-currency-remove-EUR"), nullptr);
    // Making the third the default sends it first.
    find<ui::ListRow>("settings-currency-GBP")->activate();
    // Activating GBP in EUR, USD, GBP sends the whole list with GBP moved to the front, not just
    // the chosen code.
    ASSERT_TRUE(waitUntil([&] { return world_.requests.size() == 1; }));
    EXPECT_EQ(world_.requests.first(), "GBP,EUR,USD");
    // The default row has no tap.
    find<ui::ListRow>("settings-currency-EUR")->activate();
    // The fake refresh left the session alone, so EUR is still the default row here. Running the
    // events gives an unwanted second request the chance to appear before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(world_.requests.size(), 1);
}

TEST_F(SettingsScreenTest, OfflineWritesAreNotSentAndSaySo) {
    // The backend reads this same flag, so the write ends as offline before anything is sent.
    world_.online->set(false);
    SettingsScreen* screen = open();
    screen->setConsent(true);
    ASSERT_TRUE(waitUntil([&] { return !toast().isEmpty(); }));
    EXPECT_EQ(toast(), english()->t("pwa.offline"));
    EXPECT_TRUE(world_.requests.isEmpty());
}

TEST_F(SettingsScreenTest, MovingTabsStoresTheOrderOnTheDeviceOnly) {
    // Receipts is hidden, which leaves dashboard, friends and wallet as the visible tabs. That
    // makes wallet the last one that counts for moving down.
    world_.session.setUser(userWith({{"hiddenNavItems", "receipts"}}));
    SettingsScreen* screen = open();
    screen->select(SettingsCategory::navigation);
    // The last visible tab cannot go down, the hidden one cannot move.
    EXPECT_FALSE(find<ui::TapTarget>("nav-down-wallet")->effectiveEnabled());
    EXPECT_FALSE(find<ui::TapTarget>("nav-up-receipts")->effectiveEnabled());
    EXPECT_FALSE(find<ui::TapTarget>("nav-up-dashboard")->effectiveEnabled());
    // Wallet swaps with friends, so the stored order is dashboard, wallet, friends, with the
    // hidden receipts still at the end.
    find<ui::TapTarget>("nav-up-wallet")->activate();
    ASSERT_TRUE(waitUntil([&] { return world_.prefs->getStringList("@tobrix:navOrder").has_value(); }));
    EXPECT_EQ(world_.prefs->getStringList("@tobrix:navOrder"),
              (QStringList{"dashboard", "wallet", "friends", "receipts"}));
    // Which tabs are hidden goes to the server, but their order does not, so the move must leave
    // no request behind.
    EXPECT_TRUE(world_.requests.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return find<ui::TapTarget>("nav-down-friends") != nullptr; }));
    // After the move friends is the last visible tab, so its down button must now be the disabled
    // one.
    EXPECT_FALSE(find<ui::TapTarget>("nav-down-friends")->effectiveEnabled());
}

TEST_F(SettingsScreenTest, SigningOutWithUnsentCreationsAsksFirst) {
    // Captured by reference and read at each sign-out, so changing it later affects the screen
    // that is already open.
    int unsent = 2;
    int signedOut = 0;
    SettingsScreenInputs inputs = world_.inputs();
    inputs.unsentCount = [&] { return unsent; };
    inputs.logout = [&] {
        ++signedOut;
        return core::ready();
    };
    window_.resize(390, 720);
    auto* screen = new SettingsScreen(std::move(inputs), &window_);
    screen->resize(window_.size());
    screen->show();
    // Waits for a visible confirmation and returns null if none appears in time. The guarded
    // pointer turns null by itself once the dialog is deleted, which the check after the first
    // answer relies on.
    auto nextDialog = [&] {
        QPointer<ui::ConfirmDialog> dialog;
        waitUntil([&] {
            for (auto* open : window_.findChildren<ui::ConfirmDialog*>()) {
                if (open->isVisible()) {
                    dialog = open;
                }
            }
            return dialog != nullptr;
        });
        return dialog;
    };
    find<ui::AppButton>("settings-logout")->activate();
    QPointer<ui::ConfirmDialog> first = nextDialog();
    ASSERT_NE(first, nullptr);
    first->answer(false);
    // The refused dialog must be gone before the next sign-out, or nextDialog() could return it
    // again instead of the new one.
    ASSERT_TRUE(waitUntil([&] { return first.isNull() || !first->isVisible(); }));
    EXPECT_EQ(signedOut, 0);
    find<ui::AppButton>("settings-logout")->activate();
    QPointer<ui::ConfirmDialog> second = nextDialog();
    ASSERT_NE(second, nullptr);
    second->answer(true);
    ASSERT_TRUE(waitUntil([&] { return signedOut == 1; }));
    // Without unsent rows it signs out at once.
    unsent = 0;
    find<ui::AppButton>("settings-logout")->activate();
    // No dialog is answered this time, so the count can reach 2 only if the sign-out did not wait
    // for one.
    ASSERT_TRUE(waitUntil([&] { return signedOut == 2; }));
}

TEST_F(SettingsScreenTest, BackToTheAdministratorStopsViewingThenReplacesTheLocation) {
    world_.session.setUser(userWith({}), true);
    QStringList steps;
    SettingsScreenInputs inputs = world_.inputs();
    // Both functions write to one list, so the check sees their order and not merely that both
    // ran.
    inputs.stopImpersonating = [&] {
        steps.append("stop");
        return core::ready();
    };
    inputs.replace = [&](const QString& location) { steps.append("replace " + location); };
    window_.resize(390, 720);
    auto* screen = new SettingsScreen(std::move(inputs), &window_);
    screen->resize(window_.size());
    screen->show();
    find<ui::ListRow>("settings-back-to-admin")->activate();
    ASSERT_TRUE(waitUntil([&] { return steps.size() == 2; }));
    // Impersonation must end before the location changes, so that the administrator's page opens
    // in the administrator's own session.
    EXPECT_EQ(steps, (QStringList{"stop", "replace /superadmin"}));
}

// The sheets, opened over a page of the window.
class SettingsSheetTest : public SettingsScreenTest {
  protected:
    // Waits for a sheet that is visible and not on its way out, so a closing one from an earlier
    // step is passed over. Returns null if none appears in time.
    ui::AdaptiveSheet* shownSheet() {
        ui::AdaptiveSheet* found = nullptr;
        waitUntil([&] {
            for (auto* sheet : window_.findChildren<ui::AdaptiveSheet*>()) {
                if (sheet->isVisible() && !sheet->isClosing()) {
                    found = sheet;
                }
            }
            return found != nullptr;
        });
        return found;
    }
    // The guarded pointer is tested first because a closed sheet may already be deleted; the other
    // two calls would then have no object to ask.
    bool sheetGone(QPointer<ui::AdaptiveSheet> sheet) {
        return waitUntil([&] { return sheet.isNull() || !sheet->isVisible() || sheet->isClosing(); });
    }
};

TEST_F(SettingsSheetTest, TheCurrencySheetNeedsOneCodeAndItsSearchCanBeCleared) {
    std::optional<QStringList> saved;
    bool closed = false;
    // The callback runs when the sheet's task has finished, so `closed` shows that the whole flow
    // ended and not just that Done was pressed.
    core::runFor(&window_,
                 showCurrencySheet(&window_,
                                   [&](QStringList codes) {
                                       saved = codes;
                                       return core::ready(true);
                                   },
                                   {"EUR"}),
                 [&] { closed = true; });
    QPointer<ui::AdaptiveSheet> sheet = shownSheet();
    ASSERT_NE(sheet, nullptr);
    auto* done = sheet->findChild<ui::SubmitButton*>("currency-done");
    // EUR is the only selected code, so tapping it empties the selection. Done turns inactive and
    // shows the reason.
    sheet->findChild<ui::ListRow*>("currency-EUR")->activate();
    ASSERT_TRUE(waitUntil([&] { return !done->button()->isButtonActive(); }));
    EXPECT_TRUE(done->reasonShown());

    auto* list = sheet->findChild<SearchableList*>();
    // A search without matches replaces the rows by a message with a button that clears the query.
    // The rows must return after it is pressed.
    list->setQuery("zzz");
    ASSERT_TRUE(waitUntil([&] { return find("sheet-no-match") != nullptr; }));
    find<ui::AppButton>("sheet-clear-search")->activate();
    ASSERT_TRUE(waitUntil([&] { return find("currency-CHF") != nullptr; }));
    EXPECT_TRUE(list->search()->text().isEmpty());

    // The selection was empty before this tap, so the saved list is CHF alone. Searching in
    // between must not bring EUR back.
    find<ui::ListRow>("currency-CHF")->activate();
    ASSERT_TRUE(waitUntil([&] { return done->button()->isButtonActive(); }));
    done->button()->activate();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(saved, QStringList{"CHF"});
}

// By keyboard: the search takes the typing at once, Enter on a row ticks that row and keeps the
// focus on it, so the next key never reaches the Done button.
TEST_F(SettingsSheetTest, TheCurrencySheetTakesTheKeyboardAndEnterChoosesOnlyTheRow) {
    window_.activateWindow();
    // Without an active window Qt has no focus widget, and the key presses below would have no
    // receiver.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    std::optional<QStringList> saved;
    core::runFor(&window_,
                 showCurrencySheet(&window_,
                                   [&](QStringList codes) {
                                       saved = codes;
                                       return core::ready(true);
                                   },
                                   {"EUR"}),
                 [] {});
    QPointer<ui::AdaptiveSheet> sheet = shownSheet();
    ASSERT_NE(sheet, nullptr);
    auto* search = sheet->findChild<SearchableList*>()->search();
    // The focus sits on an inner editor of the search field, so the test asks for a descendant and
    // not for the field itself.
    ASSERT_TRUE(waitUntil([&] { return search->isAncestorOf(QApplication::focusWidget()); }));
    QTest::keyClicks(QApplication::focusWidget(), "us");
    const auto shownRows = [&] {
        QStringList names;
        for (auto* row : sheet->findChildren<ui::ListRow*>()) {
            // Only visible rows count, since rows filtered out by the query may still exist as
            // children of the sheet.
            if (row->isVisible()) {
                names << row->objectName();
            }
        }
        return names;
    };
    ASSERT_TRUE(waitUntil([&] {
        return shownRows().contains("currency-USD") && !shownRows().contains("currency-EUR");
    })) << shownRows().join(' ').toStdString();
    // Tab walks from the search to the rows; every stop on the way is a control of the sheet.
    for (int key = 0; key < 10 && QApplication::focusWidget()->objectName() != "currency-USD"; ++key) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_TRUE(now != nullptr && sheet->isAncestorOf(now));
        // A scroll area can take the focus without showing it, and a keyboard user would seem to
        // lose their place for one key press.
        EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(now), nullptr) << "an invisible stop";
    }
    // The walk gives up after ten presses, so a broken tab order fails here and does not loop
    // forever.
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "currency-USD");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        // The focused widget is asked for afresh on each try, because the tick may rebuild the
        // rows. The focus must end on the USD row again, with its ring visible.
        auto* row = qobject_cast<ui::Clickable*>(QApplication::focusWidget());
        return row != nullptr && row->objectName() == "currency-USD" && row->checked() == true &&
               row->focusRingVisible();
    })) << QApplication::focusWidget()->objectName().toStdString();
    // Space must untick the same row, which also shows that the second key still went to the row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        auto* row = qobject_cast<ui::Clickable*>(QApplication::focusWidget());
        return row != nullptr && row->objectName() == "currency-USD" && row->checked() != true;
    }));
    // Nothing was saved and the sheet is still open, so neither key was taken by Done.
    EXPECT_FALSE(saved.has_value());
    EXPECT_FALSE(sheet.isNull() || sheet->isClosing());
}

TEST_F(SettingsSheetTest, DismissingTheCurrencySheetAsksOnlyAfterAChangeOfSelectionOrOrder) {
    struct Case {
        const char* what;
        // Tapped in turn from EUR, USD. EUR twice leaves USD, EUR, a new order that counts as a
        // change. GBP twice returns to EUR, USD, so nothing would be lost and no question is
        // asked.
        QStringList toggles;
        bool asks;
    };
    const std::vector<Case> cases{
        {"untouched", {}, false},
        {"a code added", {"GBP"}, true},
        {"the same codes in another order", {"EUR", "EUR"}, true},
        {"added and taken back", {"GBP", "GBP"}, false},
    };
    for (const Case& c : cases) {
        core::spawn(
            showCurrencySheet(&window_, [](QStringList) { return core::ready(true); }, {"EUR", "USD"}));
        QPointer<ui::AdaptiveSheet> sheet = shownSheet();
        ASSERT_NE(sheet, nullptr) << c.what;
        for (const QString& code : c.toggles) {
            sheet->findChild<ui::ListRow*>("currency-" + code)->activate();
        }
        QCoreApplication::processEvents();
        // Not awaited: when the sheet asks first, closing waits for an answer that the test gives
        // only further down.
        core::spawn(sheet->requestClose());
        QCoreApplication::processEvents();
        if (c.asks) {
            ASSERT_TRUE(waitUntil([&] { return sheet && sheet->isConfirming(); })) << c.what;
            // Throw the change away.
            for (auto* question : window_.findChildren<ui::ConfirmDialog*>()) {
                // Skips a question that is still closing from an earlier case, so only the current
                // one is answered.
                if (question->isVisible() && !question->isClosing()) {
                    question->answer(true);
                }
            }
        }
        EXPECT_TRUE(sheetGone(sheet)) << c.what;
    }
}

TEST_F(SettingsSheetTest, TheMainCurrencySheetClosesWithTheChosenCode) {
    // The outer optional tells whether the sheet has ended, the inner one whether a code was
    // chosen. A dismissed sheet gives a set outer value that holds nothing.
    std::optional<std::optional<QString>> chosen;
    core::runFor(&window_, showMainCurrencySheet(&window_, "EUR"),
                 [&](std::optional<QString> code) { chosen = code; });
    QPointer<ui::AdaptiveSheet> sheet = shownSheet();
    ASSERT_NE(sheet, nullptr);
    find<ui::ListRow>("currency-USD")->activate();
    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, QStringLiteral("USD"));

    // Without this the old USD result would satisfy the wait below before the second sheet had
    // closed.
    chosen.reset();
    core::runFor(&window_, showMainCurrencySheet(&window_, "EUR"),
                 [&](std::optional<QString> code) { chosen = code; });
    sheet = shownSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->closeNow(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, std::nullopt);
}

TEST_F(SettingsSheetTest, TheLanguageSheetSwitchesOnlyToAnotherLanguageAndAlwaysCloses) {
    struct Case {
        QString tapped;
        bool accepted;
        // The codes passed to setLocale. Tapping "en", the current language, asks for nothing,
        // while "ar" is asked for and refused; the sheet closes in all three cases.
        QStringList asked;
    };
    for (const Case& c : std::vector<Case>{{"de", true, {"de"}}, {"en", true, {}}, {"ar", false, {"ar"}}}) {
        QStringList asked;
        LanguageChoices choices;
        choices.offered = [] {
            return QList<l10n::LocaleMeta>(l10n::assetLocales().begin(), l10n::assetLocales().end());
        };
        choices.current = [] { return QStringLiteral("en"); };
        const bool accepted = c.accepted;
        choices.setLocale = [&asked, accepted](QString code) {
            asked.append(code);
            return core::ready(accepted);
        };
        bool closed = false;
        core::runFor(&window_, showLanguageSheet(&window_, choices), [&] { closed = true; });
        QPointer<ui::AdaptiveSheet> sheet = shownSheet();
        ASSERT_NE(sheet, nullptr);
        find<ui::ListRow>("language-" + c.tapped)->activate();
        ASSERT_TRUE(waitUntil([&] { return closed; })) << c.tapped.toStdString();
        EXPECT_EQ(asked, c.asked) << c.tapped.toStdString();
        // The finished sheet must leave the window first, or the next case could find its rows
        // instead of the new ones.
        ASSERT_TRUE(waitUntil([&] { return sheet.isNull() || !sheet->isVisible(); }));
    }
}

// Pictures.

QWidget* shotScreen(SettingsCategory category, std::shared_ptr<ScreenWorld> world) {
    // Created without a parent, and it holds plain pointers into the world. The caller must keep
    // the world alive as long as the screen.
    auto* screen = new SettingsScreen(world->inputs());
    screen->select(category);
    return screen;
}

// The fields are picked so that optional parts appear in the pictures: several currencies, a
// hidden tab, the administrator's row and a consent that was already given.
std::shared_ptr<ScreenWorld> shotWorld() {
    auto world = std::make_shared<ScreenWorld>();
    world->session.setUser(userWith({{"currencies", "EUR,USD,IQD"},
                                     {"hiddenNavItems", "receipts"},
                                     {"role", "superadmin"},
                                     {"aiConsentAt", "2026-11-02T10:00:00Z"}}));
    return world;
}

TEST(SettingsShots, EveryCategoryWideAndTheOneColumn) {
    for (SettingsCategory category : settingsCategories()) {
        shots::renderMatrix("settings", "settings-" + categoryName(category),
                            [category] {
                                // A new world is made on each call, so pictures share no state.
                                auto world = shotWorld();
                                auto* screen = shotScreen(category, world);
                                // The world lives as long as the screen.
                                QObject::connect(screen, &QObject::destroyed, [world] {});
                                return screen;
                            },
                            {shots::wide()});
    }
    shots::renderMatrix("settings", "settings-column",
                        [] {
                            auto world = shotWorld();
                            // Brings the button to the system settings into the column, which the
                            // wide pictures do not show.
                            world->deniedAnswer = true;
                            auto* screen = shotScreen(SettingsCategory::account, world);
                            // The slot is empty and serves only to hold the shared pointer.
                            // destroyed() is emitted from QObject's destructor, after the screen's
                            // own has run, so the world is still there while the screen is torn
                            // down.
                            QObject::connect(screen, &QObject::destroyed, [world] {});
                            return screen;
                        },
                        {shots::compact(), shots::medium()});
}

TEST(SettingsShots, EveryTextShowsWholeOrWraps) {
    // German is the longest; the one column is the narrowest place, the panes the widest texts.
    const struct {
        shots::ShotSize size;
        SettingsCategory category;
    } cases[] = {{shots::compact(), SettingsCategory::account},
                 {shots::wide(), SettingsCategory::navigation},
                 {shots::wide(), SettingsCategory::currencies}};
    for (const auto& c : cases) {
        auto world = shotWorld();
        shots::ShotOptions options;
        options.size = c.size;
        options.language = QStringLiteral("de");
        QWidget* screen = shotScreen(c.category, world);
        QObject::connect(screen, &QObject::destroyed, [world] {});
        shots::renderImage(screen, options);
        // These belong to the latest rendering, so they are read before the next case renders its
        // own.
        for (const shots::TextFitProblem& problem : shots::lastTextFitProblems()) {
            // Only a text that is a user's name may be cut, since its length is not under the
            // translators' control.
            EXPECT_TRUE(problem.userName)
                << c.size.name.toStdString() << ": " << shots::describe(problem).toStdString();
        }
    }
}

QWidget* sheetPage(std::function<void(QWidget*)> open) {
    auto* page = new QWidget();
    // The sheet needs the page to be in its window, so opening waits for the next turn of the
    // event loop. With the page as context, the timer is dropped if the page is deleted first.
    QTimer::singleShot(0, page, [page, open] { open(page); });
    return page;
}

TEST(SettingsShots, TheSheetsWithASearch) {
    shots::renderMatrix("settings", "currency-sheet", [] {
        return sheetPage([](QWidget* page) {
            core::spawn(showCurrencySheet(page, [](QStringList) { return core::ready(true); },
                                          {"EUR", "SEK", "USD"}));
            // Queued after the sheet was started, so its list should exist by the time this runs;
            // the check covers the case where it does not. The search begins at the window because
            // the sheet need not be a child of the page.
            QTimer::singleShot(0, page, [page] {
                if (auto* list = page->window()->findChild<SearchableList*>()) {
                    list->setQuery("kr");
                }
            });
        });
    });
    shots::renderMatrix(
        "settings", "currency-sheet-empty",
        [] {
            return sheetPage([](QWidget* page) {
                core::spawn(showCurrencySheet(page, [](QStringList) { return core::ready(true); }, {"EUR"}));
                QTimer::singleShot(0, page, [page] {
                    if (auto* list = page->window()->findChild<SearchableList*>()) {
                        // Matches no currency, so the picture shows the message and the clear
                        // button in place of rows.
                        list->setQuery("zzz");
                    }
                });
            });
        },
        {shots::compact()});
    shots::renderMatrix("settings", "main-currency-sheet", [] {
        return sheetPage([](QWidget* page) { core::spawn(showMainCurrencySheet(page, "USD")); });
    });
    shots::renderMatrix("settings", "language-sheet", [] {
        return sheetPage([](QWidget* page) {
            LanguageChoices choices;
            choices.offered = [] {
                return QList<l10n::LocaleMeta>(l10n::assetLocales().begin(), l10n::assetLocales().end());
            };
            choices.current = [] { return QStringLiteral("en"); };
            choices.setLocale = [](QString) { return core::ready(true); };
            core::spawn(showLanguageSheet(page, choices));
            QTimer::singleShot(0, page, [page] {
                if (auto* list = page->window()->findChild<SearchableList*>()) {
                    // Leaves the Kurdish entry, whose label is written from right to left, in a
                    // sheet whose current language is English.
                    list->setQuery("ckb");
                }
            });
        });
    });
}

}  // namespace
