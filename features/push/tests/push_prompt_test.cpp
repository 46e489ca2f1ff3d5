/*
 * Plays the notification explanation through real widgets: a shared action raises the controller's
 * counter, the host opens a question over the window its callback returns, and the answer closes
 * it again. One test walks through signed out, signed in, a repeated action and an answer, each
 * step building on the state the one before left.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "features/push/public/push.h"
#include "features/push/public/push_coordinator.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/overlays/toast.h"

using namespace tobrix;

namespace {

// Always blocked, so every shared action counts; PushClient's own isBlocked would keep the prompt
// silent.
QCoro::Task<bool> promptBlocked() {
    co_return true;
}

// The prompt over a window, with a system that blocks notices (not this build's, but the one the
// explanation is for).
class PushPromptTest : public ::testing::Test {
  protected:
    PushPromptTest()
        : client_(api::ApiConfig{QStringLiteral("http://127.0.0.1:9")}, tokens_),
          api_(client_),
          push_(
              std::make_shared<push::NoPushGateway>(), api_, prefs_, [] { return true; },
              [] { return false; }),
          prompt_([] { return promptBlocked(); }) {
        static const QMap<QString, l10n::MessageCatalog> catalogs = l10n::BundledCatalogs::load();
        new l10n::StringsScope(std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt,
                                                                        false, QStringLiteral("en")),
                               &window_);
        window_.resize(800, 600);
        window_.show();
    }

    ui::ConfirmDialog* question() {
        // Null both when no popup is open and when the top one is not a ConfirmDialog.
        return qobject_cast<ui::ConfirmDialog*>(ui::OverlayHost::of(&window_)->topPopup());
    }

    api::MemoryTokenStore tokens_;
    api::ApiClient client_;
    api::TobrixApi api_;
    platform::MemoryPreferencesStore prefs_;
    push::PushClient push_;
    push::PushPromptController prompt_;
    ui::ToastController toasts_;
    // Declared last and so destroyed first, while the controller, client and toasts that the
    // prompt host uses still exist.
    QWidget window_;
};

TEST_F(PushPromptTest, ASharedActionExplainsNotificationsOnceAtATime) {
    bool signedIn = false;
    new push::PushPromptHost(
        prompt_, push_, [&]() -> QWidget* { return signedIn ? &window_ : nullptr; }, &toasts_, &window_);
    // Nobody signed in: no question.
    test::runTask(prompt_.sharedActionDone());
    // The counter records the request, even though no window was available to show a question on.
    EXPECT_EQ(prompt_.counter(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(question(), nullptr);

    signedIn = true;
    test::runTask(prompt_.sharedActionDone());
    ASSERT_TRUE(test::waitUntil([&] { return question() != nullptr; }));
    ui::ConfirmDialog* first = question();
    // Already stored while the question is open, before any answer.
    EXPECT_EQ(prefs_.getBool(QLatin1String(push::kPushExplainedKey)), true);
    // A second action while the question is open asks nothing more.
    test::runTask(prompt_.sharedActionDone());
    QCoreApplication::processEvents();
    // The same pointer and a popup count of 1 together show that no second dialog was stacked on
    // or swapped in.
    EXPECT_EQ(question(), first);
    EXPECT_EQ(ui::OverlayHost::of(&window_)->popupCount(), 1);

    first->answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return ui::OverlayHost::of(&window_)->popupCount() == 0; }));
    // Allowing succeeded: no error notice; the next action may ask again.
    EXPECT_TRUE(toasts_.current() == std::nullopt);
    test::runTask(prompt_.sharedActionDone());
    // The stored explained flag is true by now, so it does not keep a later action from asking.
    EXPECT_TRUE(test::waitUntil([&] { return question() != nullptr; }));
}

}  // namespace
