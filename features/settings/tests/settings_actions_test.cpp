// The settings writes over a recording backend, the device settings and the currency sheet's form.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "features/settings/public/settings_providers.h"
#include "features/settings/public/settings_sheets.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"
#include "ui/src/theme/theme_preference.h"

using namespace tobrix;
using namespace tobrix::settings;
using test::runTask;

namespace {

// Records what the actions send and answers with the failure it is given.
struct RecordingBackend {
    QStringList calls;
    // Null makes the fake succeed. Anything else is thrown again for each recorded call, so one
    // stored exception can serve several writes.
    std::exception_ptr failure;
    bool online = true;
    bool impersonating = false;
    int refreshes = 0;
    std::vector<ui::ThemePreference> applied;

    // The call is noted before the failure is raised, so a refused request still counts as sent.
    // The throw happens inside the coroutine and reaches the code that awaits the task.
    QCoro::Task<> answer(QString call) {
        calls.append(call);
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }

    // The functions capture `this`, so the recording has to stay in place and outlive the actions
    // built from it. The tests declare it first for that reason.
    SettingsBackend backend() {
        SettingsBackend b;
        b.updatePreferences = [this](api::PreferencesUpdate update) {
            return answer(QStringLiteral("preferences ") + QString::fromStdString(update.toJson().dump()));
        };
        b.updateCurrencies = [this](QStringList codes) {
            return answer(QStringLiteral("currencies ") + codes.join(','));
        };
        b.setConsent = [this](bool accepted) {
            return answer(QStringLiteral("consent ") +
                          (accepted ? QStringLiteral("on") : QStringLiteral("off")));
        };
        // Counted apart from `calls`, so the size of that list is the number of writes alone. It
        // also ignores `failure`.
        b.refreshUser = [this]() -> QCoro::Task<> {
            ++refreshes;
            return core::ready();
        };
        b.online = [this] { return online; };
        b.impersonating = [this] { return impersonating; };
        b.applyTheme = [this](ui::ThemePreference theme) -> QCoro::Task<> {
            applied.push_back(theme);
            return core::ready();
        };
        return b;
    }
};

TEST(SettingsActionsTest, AWriteReportsItsOutcomeAndRefreshesOnlyAfterSuccess) {
    struct Case {
        const char* what;
        bool online;
        std::exception_ptr failure;
        WriteResult result;
        // How many calls reached the backend. It separates the two ways to be offline: 0 when the
        // flag already says so, 1 when the request was tried and got no answer.
        int requests;
        int refreshes;
    };
    const std::vector<Case> cases{
        {"sent", true, nullptr, WriteResult::ok, 1, 1},
        {"offline: no request", false, nullptr, WriteResult::offline, 0, 0},
        {"no answer", true, std::make_exception_ptr(api::OfflineError()), WriteResult::offline, 1, 0},
        {"status 0", true, std::make_exception_ptr(api::ApiError("network", 0)), WriteResult::offline, 1, 0},
        {"refused", true, std::make_exception_ptr(api::ApiError("invalidCurrency", 400)), WriteResult::failed,
         1, 0},
        {"anything else", true, std::make_exception_ptr(std::runtime_error("boom")), WriteResult::failed, 1,
         0},
    };
    for (const Case& c : cases) {
        RecordingBackend recording;
        recording.online = c.online;
        recording.failure = c.failure;
        SettingsActions actions(recording.backend());
        // With status 0 the request is recorded, the error carries no server status, and the
        // result is offline. Status 400 takes the same path but ends as failed. Neither refreshes
        // the user.
        EXPECT_EQ(runTask(actions.setCurrencies({"USD", "EUR"})), c.result) << c.what;
        EXPECT_EQ(recording.calls.size(), c.requests) << c.what;
        EXPECT_EQ(recording.refreshes, c.refreshes) << c.what;
    }
}

TEST(SettingsActionsTest, EachWriteSendsOnlyItsOwnField) {
    RecordingBackend recording;
    SettingsActions actions(recording.backend());
    // Hidden in the order receipts, friends but expected as "friends,receipts", because hidden
    // tabs have a fixed order. The currencies below keep the order given, since their first code
    // is the default.
    runTask(actions.setHiddenNav({"receipts", "friends"}));
    runTask(actions.setCountry("IQ"));
    runTask(actions.setConsent(true));
    runTask(actions.setCurrencies({"GBP", "EUR"}));
    EXPECT_EQ(recording.calls,
              (QStringList{R"(preferences {"hiddenNavItems":"friends,receipts"})",
                           R"(preferences {"country":"IQ"})", "consent on", "currencies GBP,EUR"}));
}

TEST(SettingsActionsTest, TheThemeIsAppliedAlwaysAndSentOnlyOnlineAndNotImpersonating) {
    struct Case {
        const char* what;
        bool online;
        bool impersonating;
        bool fails;
        bool sent;
    };
    const std::vector<Case> cases{
        {"online", true, false, false, true},
        {"offline", false, false, false, false},
        {"impersonating", true, true, false, false},
        {"the server refuses", true, false, true, true},
    };
    for (const Case& c : cases) {
        RecordingBackend recording;
        recording.online = c.online;
        recording.impersonating = c.impersonating;
        if (c.fails) {
            recording.failure = std::make_exception_ptr(api::ApiError("generic", 500));
        }
        SettingsActions actions(recording.backend());
        // A refusal must not escape from setTheme: with status 500 the request is recorded, the
        // error is swallowed and the theme stays applied.
        EXPECT_NO_THROW(runTask(actions.setTheme(ui::ThemePreference::dark))) << c.what;
        EXPECT_EQ(recording.applied, std::vector<ui::ThemePreference>{ui::ThemePreference::dark}) << c.what;
        EXPECT_EQ(recording.calls, c.sent ? QStringList{R"(preferences {"theme":"dark"})"} : QStringList())
            << c.what;
        // Unlike the other writes, a theme that was sent successfully does not refresh the user
        // either.
        EXPECT_EQ(recording.refreshes, 0) << c.what;
    }
}

TEST(SettingsActionsTest, DeviceSettingsReadAndStoreTheirKeys) {
    struct Case {
        std::optional<QString> stored;
        bool on;
    };
    // Only the exact text "0" switches notifications off. A missing key and an unexpected value
    // such as "off" both count as on.
    for (const Case& c : std::vector<Case>{{std::nullopt, true}, {"0", false}, {"1", true}, {"off", true}}) {
        auto store = std::make_shared<platform::MemoryPreferencesStore>();
        if (c.stored) {
            runTask(store->setString("@tobrix:notifications", *c.stored));
        }
        EXPECT_EQ(NotificationsEnabled(store).state().value(), c.on)
            << c.stored.value_or("none").toStdString();
    }
    auto store = std::make_shared<platform::MemoryPreferencesStore>();
    NotificationsEnabled notifications(store);
    runTask(notifications.set(false));
    EXPECT_EQ(store->getString("@tobrix:notifications"), QStringLiteral("0"));
    EXPECT_FALSE(notifications.state().value());

    NavOrderController order(store);
    EXPECT_TRUE(order.state().value().isEmpty());
    runTask(order.save({"wallet", "dashboard"}));
    EXPECT_EQ(store->getStringList("@tobrix:navOrder"), (QStringList{"wallet", "dashboard"}));
    // A second controller over the same store reads the order back, which shows that it was stored
    // and not just kept in the first one's memory.
    EXPECT_EQ(NavOrderController(store).state().value(), (QStringList{"wallet", "dashboard"}));
}

TEST(SettingsActionsTest, TheCurrencySheetSavesOnceAtATimeAndKeepsItsSelectionWhenRefused) {
    // Holds the first save open until notify(), so the test can look at the form while it is
    // saving.
    core::Wakeup release;
    QList<QStringList> saves;
    bool answer = false;
    auto done = [&](QStringList codes) -> QCoro::Task<bool> {
        saves.append(codes);
        // The inner coroutine gets its pointers as parameters, which are copied into its frame.
        // Captures would belong to the temporary closure and be gone once it resumes after the
        // wait.
        return [](core::Wakeup* wake, bool* result) -> QCoro::Task<bool> {
            co_await wake->wait();
            co_return *result;
        }(&release, &answer);
    };
    CurrencySheetState state({"EUR"}, done);
    state.toggle("USD");
    std::optional<bool> first;
    // Started without waiting for its end: the submit runs as far as the pending save and stays
    // there while the checks below run.
    core::spawn([](CurrencySheetState* s, std::optional<bool>* out) -> QCoro::Task<> {
        *out = co_await s->submit();
    }(&state, &first));
    EXPECT_TRUE(state.form.saving());
    // A second press while the first runs is ignored.
    EXPECT_FALSE(runTask(state.submit()));
    EXPECT_EQ(saves.size(), 1);
    // `answer` is still false, so the resumed save reports a refusal. The form must then leave the
    // saving state and keep both codes.
    release.notify();
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }));
    EXPECT_FALSE(*first);
    EXPECT_FALSE(state.form.saving());
    EXPECT_EQ(state.form.selection(), (QStringList{"EUR", "USD"}));
    EXPECT_TRUE(state.form.dirty());

    // An empty selection is never handed on.
    state.toggle("EUR");
    // Each toggle removes one code: EUR, USD becomes USD, then nothing. The count of saves
    // therefore stays at 1.
    state.toggle("USD");
    EXPECT_FALSE(runTask(state.submit()));
    EXPECT_EQ(saves.size(), 1);
}

}  // namespace
