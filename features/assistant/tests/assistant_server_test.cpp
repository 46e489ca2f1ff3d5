// The conversation against the stand-in server over loopback, in its demo account.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/query/query_client.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/state/assistant_gate.h"
#include "features/assistant/src/state/chat_rules.h"
#include "features/assistant/tests/chat_fakes.h"
#include "testing/loopback_http_server.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

namespace tobrix::assistant {
namespace {

using test::runTask;

// Gtest builds a new fixture for each test, so each gets its own server process, sign-in and
// conversation. Requests go through the real client, while the session is a fake and the toasts
// and cache events are collected here for the test to read.
class AssistantServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        process.start({"--demo"});
        // The server prints its demo login at start, and the two groups take the parts around the
        // slash: "demo sign-in: a / b" gives "a" as captured(1) and "b" as captured(2).
        const auto match =
            QRegularExpression(QStringLiteral("demo sign-in: (\\S+) / (\\S+)")).match(process.startOutput());
        // A fatal failure in SetUp keeps gtest from running the test body, which would otherwise
        // use a chat that was never built.
        ASSERT_TRUE(match.hasMatch()) << process.startOutput().toStdString();
        client = std::make_unique<api::ApiClient>(api::ApiConfig{process.origin()}, tokens);
        api = std::make_unique<api::TobrixApi>(*client);
        const auto signedIn = runTask(api->login(match.captured(1), match.captured(2)));
        // The tokens have to be in the store before the next call, because the consent request is
        // made as the signed-in user.
        runTask(tokens.setTokens(signedIn.accessToken(), signedIn.refreshToken()));
        const auto consent = runTask(api->assistantConsent(true));
        session.signIn(signedIn.user().id(), consent.aiConsentAt());

        // Calls to the assistant reach the real server; the hooks set below let a test count cache
        // events and read toast keys.
        AssistantChatServices services = AssistantChatServices::over(*api);
        services.cacheEvents = [this](data::CacheEvent) {
            ++cacheEvents;
            return core::ready();
        };
        services.toast = [this](const QString& key, ChatToastKind) { toasts.append(key); };
        services.timeZone = deviceTimeZone;
        chat = std::make_unique<AssistantChat>(session, std::move(services));
    }

    // Bo's balance in euros as the friends list gives it (positive: Bo owes the user).
    std::pair<QString, qint64> bo() {
        const auto friends = runTask(api->friends());
        for (const auto& row : friends.byCurrency()) {
            if (row.name() == QLatin1String("Bo")) {
                for (const auto& balance : row.balances()) {
                    if (balance.currency() == QLatin1String("EUR")) {
                        return {row.id(), balance.net()};
                    }
                }
                return {row.id(), 0};
            }
        }
        ADD_FAILURE() << "the demo account has no friend Bo";
        return {};
    }

    // An idle send phase alone is not taken as the end: a thinking message anywhere in the thread
    // also means that an answer is still to come.
    bool settled() const {
        for (const ChatMessage& message : chat->current().messages) {
            if (message.is<ThinkingMessage>()) {
                return false;
            }
        }
        return chat->current().sendPhase == SendPhase::idle;
    }

    const ChatMessage* last() const { return &chat->current().messages.back(); }

    // Members are destroyed from the last to the first: the chat goes before the session and the
    // API it was built on, and the server process goes last.
    test::ServerProcess process;
    api::MemoryTokenStore tokens;
    std::unique_ptr<api::ApiClient> client;
    std::unique_ptr<api::TobrixApi> api;
    testsupport::FakeSession session;
    int cacheEvents = 0;
    QStringList toasts;
    std::unique_ptr<AssistantChat> chat;
};

TEST_F(AssistantServerTest, ATypedExpenseIsConfirmedAndThenUndone) {
    const auto [boId, before] = bo();

    chat->sendText(QStringLiteral("lunch 40 EUR with Bo"));
    ASSERT_TRUE(test::waitUntil([this] { return settled(); }));
    // A copy, because confirming rewrites this message while its id is needed again for the undo.
    const ChatMessage drafts = *last();
    ASSERT_TRUE(drafts.is<DraftsMessage>()) << drafts.body().index();
    ASSERT_EQ(drafts.as<DraftsMessage>()->drafts.size(), 1);
    const api::AssistantDraft draft = drafts.as<DraftsMessage>()->drafts.front();
    EXPECT_EQ(draft.kind(), "expense");
    EXPECT_EQ(draft.amountCents(), 4000);
    EXPECT_EQ(draft.currency(), "EUR");
    EXPECT_EQ(draft.targetId(), boId);
    EXPECT_TRUE(draftCanConfirm(draft));
    EXPECT_EQ(bo().second, before) << "a draft saves nothing";

    runTask(chat->confirmDraft(drafts.id(), draft.key()));
    // Confirming changes the message in place: it stays the last one, its draft leaves the list
    // and one saved row takes its place.
    ASSERT_TRUE(chat->current().messages.back().is<DraftsMessage>());
    const DraftsMessage confirmed = *chat->current().messages.back().as<DraftsMessage>();
    EXPECT_TRUE(confirmed.drafts.isEmpty());
    ASSERT_EQ(confirmed.rows.size(), 1);
    EXPECT_EQ(cacheEvents, 1);
    EXPECT_TRUE(toasts.isEmpty());
    const qint64 owed = bo().second;
    // The balance is read from the server again, and the test asks for a rise, not an exact share,
    // so it does not depend on how the 40 EUR are split.
    EXPECT_GT(owed, before) << "the user paid: Bo owes a share";

    runTask(chat->undoRow(drafts.id(), confirmed.rows.front().saved));
    // Undo keeps the row and marks it, and the balance returns to the value read at the start.
    EXPECT_TRUE(chat->current().messages.back().as<DraftsMessage>()->rows.front().undone);
    EXPECT_EQ(bo().second, before);
    EXPECT_EQ(cacheEvents, 2);
    EXPECT_EQ(toasts, QStringList{"assistant.undone"});
}

TEST_F(AssistantServerTest, WithdrawnConsentEndsAsAnErrorThatCanBeRetried) {
    // The consent is withdrawn at the server while the fake session still carries the consent time
    // from SetUp, so the refusal comes from the server's answer.
    runTask(api->assistantConsent(false));
    chat->sendText(QStringLiteral("taxi 12 EUR with Bo"));
    ASSERT_TRUE(test::waitUntil([this] { return settled(); }));
    ASSERT_TRUE(last()->is<ErrorMessage>());
    EXPECT_EQ(last()->as<ErrorMessage>()->code, ChatErrorCode::aiConsentRequired);

    runTask(api->assistantConsent(true));
    // The retry is given the error message's id and no text: the draft for 1200 cents shows that
    // "taxi 12 EUR with Bo" was sent a second time.
    chat->retry(last()->id());
    ASSERT_TRUE(test::waitUntil([this] { return settled(); }));
    ASSERT_TRUE(last()->is<DraftsMessage>());
    EXPECT_EQ(last()->as<DraftsMessage>()->drafts.front().amountCents(), 1200);
}

TEST_F(AssistantServerTest, TheStatusIsCachedPerLanguageAndFollowsASwitch) {
    QTemporaryDir dir;
    data::TobrixDatabase database(dir.filePath(QStringLiteral("tobrix.sqlite")));
    data::FakeNetworkLink link(true);
    data::OnlineMonitor monitor(true, link, [] { return core::ready(true); });
    data::QueryClient queries(QStringLiteral("1:test@") + process.origin(), database, monitor);

    QString language = QStringLiteral("en");
    // The watch reads the language through the lambda, and languageChanged() tells it to look
    // again after the variable has been assigned.
    AssistantStatusWatch watch(queries, *api, [&language] { return language; });
    // The state can be null, so it is tested before its fields. A running refetch counts as not
    // loaded, even with older data present.
    const auto loaded = [&watch] {
        const auto& state = watch.status().value();
        return state && state->hasData && !state->fetching;
    };
    ASSERT_TRUE(test::waitUntil(loaded));
    EXPECT_TRUE(watch.status().value()->data->enabled());
    EXPECT_TRUE(watch.status().value()->data->aiConsentAt());
    EXPECT_TRUE(queries.peek(assistantStatusQuery(*api, QStringLiteral("en"))).hasData);

    language = QStringLiteral("de");
    watch.languageChanged();
    EXPECT_EQ(watch.languageCode(), "de");
    // Both parts are needed: loaded() alone could still be true from the English status, and the
    // cached German entry alone does not show that the watch has finished.
    ASSERT_TRUE(test::waitUntil(
        [&] { return queries.peek(assistantStatusQuery(*api, QStringLiteral("de"))).hasData && loaded(); }));
    EXPECT_TRUE(queries.peek(assistantStatusQuery(*api, QStringLiteral("en"))).hasData)
        << "kept under its own key";

    // Withdrawn consent shows once the status is fetched again.
    runTask(api->assistantConsent(false));
    runTask(queries.refresh(data::QueryKeys::assistantStatus(QStringLiteral("de"))));
    ASSERT_TRUE(test::waitUntil([&] { return loaded() && !watch.status().value()->data->aiConsentAt(); }));
}

// Answers the server should never give still end as a message with a retry.
TEST(AssistantBadAnswerTest, AnAnswerThatIsNotAResultBecomesAnErrorMessage) {
    const struct {
        const char* name;
        test::ScriptedAnswer answer;
        ChatErrorCode code;
    } cases[] = {
        {"a list", test::ScriptedAnswer::data("[]"), ChatErrorCode::generic},
        {"a text", test::ScriptedAnswer::data(R"("drafts")"), ChatErrorCode::generic},
        {"an object of the wrong shape", test::ScriptedAnswer::data(R"({"pending":"many"})"),
         ChatErrorCode::generic},
        {"not JSON", test::ScriptedAnswer::json(200, "<html>"), ChatErrorCode::generic},
        {"the assistant is off", test::ScriptedAnswer::error(503, "aiUnavailable"),
         ChatErrorCode::aiUnavailable},
        {"the connection drops", test::ScriptedAnswer::dropped(), ChatErrorCode::offline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackHttpServer server;
        server.on("POST", "/api/v1/assistant/interpret", c.answer);
        api::MemoryTokenStore tokens(QStringLiteral("access"), QStringLiteral("refresh"));
        api::ApiClient client(api::ApiConfig{server.origin()}, tokens);
        api::TobrixApi api(client);
        testsupport::FakeSession session;
        session.signIn(QStringLiteral("u1"));
        AssistantChat chat(session, AssistantChatServices::over(api));

        chat.sendText(QStringLiteral("lunch 40"));
        ASSERT_TRUE(test::waitUntil([&] { return chat.current().sendPhase == SendPhase::idle; }));
        const ChatMessage& last = chat.current().messages.back();
        ASSERT_TRUE(last.is<ErrorMessage>()) << last.body().index();
        EXPECT_EQ(last.as<ErrorMessage>()->code, c.code);
        // Index 1 is the user's text, behind the message the thread opens with, so a retry leads
        // back to what was typed.
        EXPECT_EQ(last.as<ErrorMessage>()->retryOf, chat.current().messages.at(1).id());
    }
}

}  // namespace
}  // namespace tobrix::assistant
