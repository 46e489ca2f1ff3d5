// Asking the assistant on a friend's page for an expense, typed or spoken aloud: the draft shows,
// the user confirms it, the expense is on the server and on the friend's page, and undoing it takes
// it off both again.
// The spoken variant runs under scripts/with_pulseaudio, whose microphone hears what espeak-ng says.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <optional>

#include "api/src/api_client.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/state/assistant_gate.h"
#include "features/assistant/src/ui/draft_card.h"
#include "features/auth/src/state/auth_providers.h"
#include "testing/journeys/journey_runner.h"
#include "testing/spoken_words.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// Drives one expense through the running app, from the request to its undoing, and checks the
// saving and the undoing both in the app and on the server. The test body is a chain of journey
// steps sharing the local variables chat, boId, card and entryId, so later steps rely on what
// earlier ones filled in. A step that returns false ends the test. Typed and spoken requests
// differ only in how the words get in; from the draft on, both take the same path.
enum class Asked { typed, spoken };

// The name goes into the test's name and the journey's, so it has to be unique and made of
// letters, digits and underscores, as GoogleTest demands. The words are read as UTF-8.
struct AskCase {
    const char* name;
    Asked asked;
    const char* words;
};

// A client of its own, signed in as the demo user, to ask the server what it holds.
struct DemoClient {
    // Members are built in declaration order: client takes tokens and api takes client, so this
    // order must stay.
    api::MemoryTokenStore tokens;
    api::ApiClient client;
    api::TobrixApi api;

    // Logs in and blocks until both tokens are stored, so that later requests through api go out
    // as the demo user. The server has to be up by then, and a login that throws leaves no object
    // behind.
    DemoClient(const QString& origin, const QString& password)
        : client(api::ApiConfig{origin}, tokens), api(client) {
        const auto session = test::runTask(api.login(QStringLiteral("demo@tobrix.test"), password));
        test::runTask(tokens.setTokens(session.accessToken(), session.refreshToken()));
    }

    // The expense as the server holds it; none when it is gone.
    std::optional<api::ExpenseDetail> expense(const QString& id) {
        try {
            return test::runTask(api.expenseDetail(id));
        } catch (const api::ApiError& error) {
            // Only a 404 counts as gone. Another status, such as 500, is thrown on, so a failing
            // server can't pass for a successful undo.
            if (error.status() == 404) {
                return std::nullopt;
            }
            throw;
        }
    }
};

// The one saved entry of the conversation, once the confirmation is through.
std::optional<api::AssistantSaved> savedEntry(const assistant::AssistantChat& chat) {
    // Looks only at the first drafts message that has rows, and there at its first row. The result
    // is empty both before a draft exists and while it is unsaved, so callers can poll it.
    for (const auto& message : chat.current().messages) {
        if (const auto* drafts = message.as<assistant::DraftsMessage>(); drafts && !drafts->rows.isEmpty()) {
            return drafts->rows.first().saved;
        }
    }
    return std::nullopt;
}

// Reads the same row as savedEntry, so the two speak of one expense; false also while there is no
// row.
bool rowUndone(const assistant::AssistantChat& chat) {
    for (const auto& message : chat.current().messages) {
        if (const auto* drafts = message.as<assistant::DraftsMessage>(); drafts && !drafts->rows.isEmpty()) {
            return drafts->rows.first().undone;
        }
    }
    return false;
}

class AssistantJourney : public ::testing::TestWithParam<AskCase> {};

TEST_P(AssistantJourney, AskConfirmUndo) {
    const AskCase& ask = GetParam();
    if (ask.asked == Asked::spoken && qgetenv("TOBRIX_TEST_PULSEAUDIO") != "running") {
        GTEST_SKIP() << "the spoken request needs scripts/with_pulseaudio";
    }
    JourneyRunner journey(QStringLiteral("assistant-") + QLatin1String(ask.name));
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    ASSERT_FALSE(password.isEmpty());
    DemoClient demo(journey.server().origin(), password);
    AppInstance& me = journey.open(QStringLiteral("demo"));
    assistant::AssistantChat* chat = nullptr;

    // An ASSERT inside the lambda leaves only the lambda, not the test. The outer ASSERT_TRUE on
    // the step's result is what keeps later steps from running on unset variables such as chat.
    ASSERT_TRUE(journey.step(QStringLiteral("sign in"), [&] {
        ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        chat = me.container().read(assistant::assistantChatProvider).get();
    }));

    QString boId;
    ASSERT_TRUE(journey.step(QStringLiteral("open Bo's page"), [&] {
        const api::FriendsResponse friends = test::runTask(demo.api.friends());
        // The id is looked up on the server because the row's widget is named after it: an id of 7
        // would give friend-7.
        for (const auto& friendRow : friends.friends()) {
            if (friendRow.name() == QStringLiteral("Bo")) {
                boId = friendRow.id();
            }
        }
        ASSERT_FALSE(boId.isEmpty());
        ASSERT_TRUE(me.click(QStringLiteral("friend-") + boId));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("friend-detail")));
        ASSERT_NE(me.waitFor(QStringLiteral("friend-entries")), nullptr);
    }));

    ASSERT_TRUE(journey.step(QStringLiteral("open the assistant and agree"), [&] {
        ASSERT_TRUE(me.click(QStringLiteral("assistantButton")));
        // The demo user has not agreed yet: the consent sheet comes first.
        ASSERT_TRUE(me.click(QStringLiteral("assistant-consent-accept")));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("assistant")));
    }));

    test::SpokenWords words;
    ASSERT_TRUE(journey.step(QStringLiteral("ask for the expense"), [&] {
        if (ask.asked == Asked::typed) {
            QWidget* input = me.waitFor(QStringLiteral("assistant-input"));
            ASSERT_NE(input, nullptr);
            AppInstance::type(input, QString::fromUtf8(ask.words));
            ASSERT_TRUE(me.click(QStringLiteral("assistant-send")));
        } else {
            // The speech is made before the microphone opens, so that the time this takes does not
            // fall into the recording, where silence ends the take.
            ASSERT_TRUE(words.synthesize(
                {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("150")},
                QString::fromUtf8(ask.words)))
                << words.error().toStdString();
            ASSERT_TRUE(me.click(QStringLiteral("assistant-mic")));
            // Where the system has not granted the microphone yet, a word about it comes first.
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    // Either widget may come first, so the wait accepts both; waiting for the stop
                    // button alone would run out of time behind an open explanation.
                    return me.find(QStringLiteral("assistant-stop")) != nullptr ||
                           me.find(QStringLiteral("confirmAccept")) != nullptr;
                },
                kSeen));
            if (QWidget* explainer = me.find(QStringLiteral("confirmAccept"))) {
                AppInstance::click(explainer);
            }
            // Playing starts only once the stop button shows, otherwise the first words could be
            // lost.
            ASSERT_NE(me.waitFor(QStringLiteral("assistant-stop")), nullptr);
            ASSERT_TRUE(words.play()) << words.error().toStdString();
            // The silence after the words sends the take.
            EXPECT_TRUE(test::waitUntil([&] { return !words.playing(); }, kSeen));
        }
    }));

    assistant::AssistantDraftCard* card = nullptr;
    ASSERT_TRUE(journey.step(QStringLiteral("the draft shows"), [&] {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // Cleared on each poll, so that a card found earlier but since hidden or deleted
                // is not kept. findChildren also returns hidden widgets, hence the visibility
                // check.
                card = nullptr;
                for (auto* found : me.window().findChildren<assistant::AssistantDraftCard*>()) {
                    if (found->isVisible()) {
                        card = found;
                    }
                }
                return card != nullptr;
            },
            std::chrono::minutes(3)));
        // Amounts are in cents: 24 euros make 2400, whether written in digits or spoken as words.
        EXPECT_EQ(card->draft().amountCents(), 2400);
        EXPECT_EQ(card->draft().currency(), QStringLiteral("EUR"));
        EXPECT_EQ(card->draft().targetLabel(), QStringLiteral("Bo"));
    }));

    QString entryId;
    ASSERT_TRUE(journey.step(QStringLiteral("confirm the draft"), [&] {
        AppInstance::click(card->findChild<QWidget*>(QStringLiteral("draft-confirm")));
        // Saving finishes some time after the click; savedEntry stays empty until then, and the
        // next line dereferences it.
        ASSERT_TRUE(test::waitUntil([&] { return savedEntry(*chat).has_value(); }, kSeen));
        const api::AssistantSaved saved = *savedEntry(*chat);
        EXPECT_EQ(saved.kind(), QStringLiteral("expense"));
        entryId = saved.id();
        ASSERT_NE(me.waitFor(QStringLiteral("saved-row-") + entryId), nullptr);
        const auto onServer = demo.expense(entryId);
        ASSERT_TRUE(onServer.has_value());
        EXPECT_EQ(onServer->amountCents(), 2400);
        EXPECT_EQ(onServer->currency(), QStringLiteral("EUR"));
    }));

    ASSERT_TRUE(journey.step(QStringLiteral("Bo's page lists it"), [&] {
        ASSERT_TRUE(me.click(QStringLiteral("assistant-done")));
        // The friend's page stays visible under the assistant: wait until the assistant has closed
        // (its page gone and the gate told so), as a user sees it go before opening it again.
        const auto* chatOpen = me.container().read(assistant::assistantChatOpenProvider).get();
        ASSERT_TRUE(test::waitUntil(
            [&] { return me.screen(QStringLiteral("assistant")) == nullptr && !chatOpen->value(); }, kSeen));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("friend-detail")));
        EXPECT_NE(me.waitFor(QStringLiteral("entry-") + entryId), nullptr);
    }));

    ASSERT_TRUE(journey.step(QStringLiteral("undo it"), [&] {
        // The conversation is still there when the assistant opens again.
        ASSERT_TRUE(me.click(QStringLiteral("assistantButton")));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("assistant")));
        QWidget* row = me.waitFor(QStringLiteral("saved-row-") + entryId);
        ASSERT_NE(row, nullptr);
        QWidget* undo = row->findChild<QWidget*>(QStringLiteral("saved-row-undo"));
        ASSERT_NE(undo, nullptr);
        AppInstance::click(undo);
        // Waits for the app to mark the row undone before the server is asked below, where an
        // empty result means a 404.
        ASSERT_TRUE(test::waitUntil([&] { return rowUndone(*chat); }, kSeen));
        QWidget* toast = me.waitFor(QStringLiteral("toastPill"));
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->accessibleName(), QStringLiteral("Undone"));
        EXPECT_FALSE(demo.expense(entryId).has_value());
    }));

    ASSERT_TRUE(journey.step(QStringLiteral("gone from Bo's page"), [&] {
        ASSERT_TRUE(me.click(QStringLiteral("assistant-done")));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("friend-detail")));
        // The page may still show the entry when it comes into view, so its absence is awaited
        // rather than checked once.
        EXPECT_TRUE(
            test::waitUntil([&] { return me.find(QStringLiteral("entry-") + entryId) == nullptr; }, kSeen));
    }));
}

// Yields the tests Asked/AssistantJourney.AskConfirmUndo/typed and the same ending in /spoken.
// Both sentences must lead to one draft, 2400 cents in EUR for Bo, since the steps check fixed
// values.
INSTANTIATE_TEST_SUITE_P(
    Asked, AssistantJourney,
    ::testing::Values(AskCase{"typed", Asked::typed, "I paid 24 euros for lunch with Bo"},
                      AskCase{"spoken", Asked::spoken, "twenty four euros for lunch with Bo"}),
    [](const ::testing::TestParamInfo<AskCase>& info) { return info.param.name; });

}  // namespace
