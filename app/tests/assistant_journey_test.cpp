// The assistant in the running application against the stand-in server, as a new user meets it:
// Ctrl+K asks for consent, then the chat opens; a typed expense becomes a draft whose amount the
// user corrects before saving it, and the saved entry is undone again.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/src/routes/route_table.h"
#include "app/src/service_factory.h"
#include "app/tests/journey_fixture.h"
#include "data/src/online/network_link.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/ui/assistant_parts.h"
#include "features/assistant/src/ui/assistant_screen.h"
#include "features/assistant/src/ui/chat_views.h"
#include "features/assistant/src/ui/draft_card.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "platform/channel/method_channel.h"
#include "platform/preferences/preferences_store.h"
#include "platform/router/router.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/widgets/buttons.h"

using namespace tobrix;

namespace {

using AssistantJourneyHost = test::journey::SilentHost;
using AssistantJourneyFactory = test::journey::JourneyFactory;
// The lookup gives the widget of the named screen while it is shown and null otherwise, so the
// test uses it both as a condition to wait on and as the screen itself.
constexpr auto assistantShown = &test::journey::shownScreen;

// Searches the whole tree under root and skips hidden widgets, so a hidden widget of the same name
// is not picked by mistake. When none is visible the result is null, which the waits below use as
// "not there yet".
template <typename T = QWidget>
T* visibleNamed(QWidget* root, const QString& name) {
    for (T* found : root->findChildren<T*>(name)) {
        if (found->isVisible()) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

TEST(AssistantJourneyTest, ConsentTypeCorrectSaveUndo) {
    test::ServerProcess server;
    server.start({"--demo"});
    // The demo server prints its own sign-in. From "demo sign-in: a@b / pw" the two groups would
    // capture "a@b" and "pw"; neither may contain a space.
    const auto match =
        QRegularExpression(QStringLiteral("demo sign-in: (\\S+) / (\\S+)")).match(server.startOutput());
    // Stops here if the line is missing, since the sign-in form could not be filled, and prints
    // what the server said instead.
    ASSERT_TRUE(match.hasMatch()) << server.startOutput().toStdString();

    QTemporaryDir folder;
    AssistantJourneyHost host;
    QMainWindow window;
    window.resize(1280, 800);
    // The run is declared after folder, host and window, so it is destroyed before them and can
    // use them until its end.
    app::AppRun run(window, std::make_unique<AssistantJourneyFactory>(host, server.origin(), folder.path()));
    run.start();
    ASSERT_TRUE(test::waitUntil([&] { return assistantShown(window, "login") != nullptr; }));
    QWidget* login = assistantShown(window, "login");
    QTest::keyClicks(login->findChild<ui::AppTextField*>("login-email")->editor(), match.captured(1));
    auto* password = login->findChild<ui::AppTextField*>("login-password");
    QTest::keyClicks(password->editor(), match.captured(2));
    // Return in the password field submits the form; no button is pressed for it.
    QTest::keyClick(password->editor(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil(
        [&] { return assistantShown(window, "setup") || assistantShown(window, "dashboard"); }));
    // Signing in may land on the setup page or directly on the dashboard. Both ways meet at the
    // dashboard before the test goes on.
    if (assistantShown(window, "setup")) {
        ASSERT_TRUE(test::journey::finishSetupLater(window));
        ASSERT_TRUE(test::waitUntil([&] { return assistantShown(window, "dashboard") != nullptr; }));
    }
    // Qt matches window shortcuts only in the active window, so Ctrl+K would have no effect before
    // this.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Ctrl+K: no consent yet, so the consent sheet first.
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    ui::AdaptiveSheet* sheet = nullptr;
    // The lambda assigns sheet as well as testing it, so the pointer is set once the wait
    // succeeds. The draft card and the saved row are fetched the same way.
    ASSERT_TRUE(test::waitUntil([&] { return (sheet = window.findChild<ui::AdaptiveSheet*>()) != nullptr; }));
    visibleNamed<ui::AppButton>(sheet, "assistant-consent-accept")->activate();
    ASSERT_TRUE(test::waitUntil([&] { return assistantShown(window, "assistant") != nullptr; }));
    auth::SessionController& session = *run.bootstrap()->container().read(auth::sessionProvider);
    EXPECT_TRUE(session.current().user->aiConsentAt().has_value());

    // Type, send with Ctrl+Enter, and wait for the draft.
    auto* screen = qobject_cast<assistant::AssistantScreen*>(assistantShown(window, "assistant"));
    ASSERT_NE(screen, nullptr);
    QPlainTextEdit* input = screen->composer()->input()->textEdit();
    input->setFocus();
    QTest::keyClicks(input, "taxi 18 CHF in Flat");
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
    assistant::AssistantDraftCard* card = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (card = screen->findChild<assistant::AssistantDraftCard*>()) != nullptr; }));

    // Correct the amount, then save.
    if (!card->editing()) {
        // A card may already be open for editing. The edit button is pressed only when it is not,
        // because the amount is typed into the card's own field.
        visibleNamed<ui::AppButton>(card, "draft-edit")->activate();
    }
    QLineEdit* amount = card->amountField()->field()->lineEdit();
    // Selecting the old amount makes the typed keys replace it; otherwise they would be inserted
    // beside the digits already there.
    amount->selectAll();
    QTest::keyClicks(amount, "19.50");
    // The draft follows the field before anything is saved: 19.50 is held as 1950 cents.
    EXPECT_EQ(card->draft().amountCents(), 1950);
    card->confirmAction()->activate();
    assistant::AssistantChat& chat = *run.bootstrap()->container().read(assistant::assistantChatProvider);
    // Reads the chat's state afresh on each call and looks at the first drafts message that has
    // rows. It returns that message's first row, empty until the save has been recorded, so it can
    // be polled.
    const auto savedRow = [&]() -> std::optional<api::AssistantSaved> {
        for (const auto& message : chat.current().messages) {
            if (const auto* drafts = message.as<assistant::DraftsMessage>();
                drafts && !drafts->rows.isEmpty()) {
                return drafts->rows.first().saved;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(test::waitUntil([&] { return savedRow().has_value(); }));
    // 1950 rather than 1800 shows that the corrected amount was saved, not the one from the typed
    // sentence.
    EXPECT_EQ(savedRow()->summary().amountCents(), 1950);
    // The last draft is saved: the stack says so instead of asking for a review.
    EXPECT_TRUE(test::waitUntil([&] { return visibleNamed(screen, "drafts-done") != nullptr; }));
    EXPECT_EQ(savedRow()->summary().currency(), "CHF");

    // Undo the saved row from its card.
    const QString rowName = "saved-row-" + savedRow()->id();
    QWidget* row = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (row = visibleNamed(screen, rowName)) != nullptr; }));
    visibleNamed<ui::Clickable>(row, "saved-row-undo")->activate();
    // The undone row stays in the chat with a flag set, so the wait looks for the flag and not for
    // the row to disappear.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& message : chat.current().messages) {
            if (const auto* drafts = message.as<assistant::DraftsMessage>();
                drafts && !drafts->rows.isEmpty() && drafts->rows.first().undone) {
                return true;
            }
        }
        return false;
    }));

    // Done closes the page: no draft is left open.
    visibleNamed<ui::AppButton>(screen, "assistant-done")->activate();
    EXPECT_TRUE(test::waitUntil([&] { return assistantShown(window, "assistant") == nullptr; }));
}
