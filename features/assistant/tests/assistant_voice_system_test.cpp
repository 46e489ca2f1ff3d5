// A hands-free take recorded for real and sent to the stand-in server: run under
// scripts/with_pulseaudio, whose default input hears whatever is played.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "core/src/util/clock.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/state/chat_rules.h"
#include "features/assistant/src/state/voice_take_controller.h"
#include "features/assistant/src/ui/composer.h"
#include "features/assistant/tests/chat_fakes.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/voice/qt_voice_backend.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/spoken_words.h"

namespace tobrix::assistant {
namespace {

using test::runTask;

TEST(AssistantVoiceSystemTest, ASpokenTakeEndsOnSilenceAndBecomesADraft) {
    // Without the prepared sound server the test fails at once instead of being skipped, as there
    // would be no input that hears the played words.
    ASSERT_EQ(qgetenv("TOBRIX_TEST_PULSEAUDIO"), "running") << "run under scripts/with_pulseaudio";
    test::ServerProcess process;
    process.start({"--demo"});
    const auto match =
        QRegularExpression(QStringLiteral("demo sign-in: (\\S+) / (\\S+)")).match(process.startOutput());
    ASSERT_TRUE(match.hasMatch());
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{process.origin()}, tokens);
    api::TobrixApi api(client);
    const auto signedIn = runTask(api.login(match.captured(1), match.captured(2)));
    runTask(tokens.setTokens(signedIn.accessToken(), signedIn.refreshToken()));
    runTask(api.assistantConsent(true));
    testsupport::FakeSession session;
    session.signIn(signedIn.user().id(), QStringLiteral("now"));

    AssistantChatServices services = AssistantChatServices::over(api);
    services.timeZone = deviceTimeZone;
    AssistantChat chat(session, std::move(services));

    QTemporaryDir folder;
    // The callbacks below hold references to the events, the sent take and the chat, so all three
    // are declared before the controller and outlive it.
    std::vector<VoiceEvent> events;
    std::optional<platform::VoiceTake> sent;
    VoiceTakeInputs inputs;
    // A real device records in real time, so the recorder gets the system clock and Qt timers
    // rather than a virtual clock. The takes go into the temporary folder, which is deleted
    // together with its object.
    inputs.recorder = std::make_shared<platform::DeviceVoiceRecorder>(
        platform::makeQtVoiceBackend, folder.path(), core::SystemClock::instance(),
        core::QtTimerFactory::instance());
    inputs.mayRecord = [] { return true; };
    inputs.onEvent = [&](VoiceEvent event) { events.push_back(event); };
    // The take is kept before it is sent, so that the test can wait for it and later look for its
    // file; the chat is handed the path and the length, not the sound.
    inputs.onTake = [&](const platform::VoiceTake& take) {
        sent = take;
        chat.sendVoice(take.path, take.durationMs);
    };
    VoiceTakeController voice(std::move(inputs));

    test::SpokenWords words;
    // The speech is made before recording starts; otherwise the time this takes would be silence
    // within the take.
    ASSERT_TRUE(words.synthesize(
        {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("160")},
        QStringLiteral("twelve dollars taxi with bo")))
        << words.error().toStdString();
    // This starts a take that needs no held button, and the phase is locked by the time the task
    // has ended. Playing comes after that, so the first word falls into the recording.
    runTask(voice.toggle());
    ASSERT_EQ(voice.phase(), VoicePhase::locked);
    ASSERT_TRUE(words.play()) << words.error().toStdString();

    // Nobody presses anything: two seconds of silence after the speech send the take.
    ASSERT_TRUE(test::waitUntil([&] { return sent.has_value(); }, std::chrono::seconds(90)))
        << "speech counted: " << voice.speechMs() << " ms";
    // The whole list is compared, so an extra event or a different order fails as well as a
    // missing one.
    EXPECT_EQ(events, (std::vector<VoiceEvent>{VoiceEvent::started, VoiceEvent::locked, VoiceEvent::sent}));
    EXPECT_GE(sent->durationMs, 2000);
    EXPECT_EQ(voice.phase(), VoicePhase::idle);

    ASSERT_TRUE(test::waitUntil([&] { return chat.current().sendPhase == SendPhase::idle; },
                                std::chrono::seconds(90)));
    const QList<ChatMessage>& messages = chat.current().messages;
    // The message the thread opens with, the voice message and the drafts. The size is asserted
    // because the lines after it index the list.
    ASSERT_EQ(messages.size(), 3);
    ASSERT_TRUE(messages[1].is<UserVoiceMessage>());
    EXPECT_EQ(messages[1].as<UserVoiceMessage>()->transcript, "twelve dollars taxi with bo");
    ASSERT_TRUE(messages[2].is<DraftsMessage>()) << messages[2].body().index();
    const api::AssistantDraft draft = messages[2].as<DraftsMessage>()->drafts.front();
    // "Twelve dollars" in the transcript becomes 12 × 100 = 1200 cents in USD, and the spoken "bo"
    // is matched to the friend Bo.
    EXPECT_EQ(draft.amountCents(), 1200);
    EXPECT_EQ(draft.currency(), "USD");
    EXPECT_EQ(draft.targetLabel(), "Bo");

    // The take stays for a retry until its conversation ends.
    EXPECT_TRUE(QFile::exists(sent->path));
    // The file is checked right after this without waiting, so the end of the conversation has to
    // delete it within the call.
    session.signOut();
    EXPECT_FALSE(QFile::exists(sent->path));
}

// Takes the same way as the test above, but through the widget: the composer has its own take
// controller and is given the chat, so no take callbacks are set here.
TEST(AssistantVoiceSystemTest, AClickOnTheComposersMicrophoneRecordsADraft) {
    ASSERT_EQ(qgetenv("TOBRIX_TEST_PULSEAUDIO"), "running") << "run under scripts/with_pulseaudio";
    test::ServerProcess process;
    process.start({"--demo"});
    const auto match =
        QRegularExpression(QStringLiteral("demo sign-in: (\\S+) / (\\S+)")).match(process.startOutput());
    ASSERT_TRUE(match.hasMatch());
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{process.origin()}, tokens);
    api::TobrixApi api(client);
    const auto signedIn = runTask(api.login(match.captured(1), match.captured(2)));
    runTask(tokens.setTokens(signedIn.accessToken(), signedIn.refreshToken()));
    runTask(api.assistantConsent(true));
    testsupport::FakeSession session;
    session.signIn(signedIn.user().id(), QStringLiteral("now"));
    AssistantChatServices services = AssistantChatServices::over(api);
    services.timeZone = deviceTimeZone;
    AssistantChat chat(session, std::move(services));

    // The user agreed to the microphone explainer before.
    platform::MemoryPreferencesStore prefs;
    runTask(prefs.setBool(QString::fromLatin1(AssistantComposer::kMicExplainedKey), true));
    platform::Watched<bool> online(true);
    QTemporaryDir folder;
    ComposerInputs inputs;
    inputs.chat = &chat;
    inputs.online = &online;
    inputs.preferences = &prefs;
    inputs.recorder = std::make_shared<platform::DeviceVoiceRecorder>(
        platform::makeQtVoiceBackend, folder.path(), core::SystemClock::instance(),
        core::QtTimerFactory::instance());
    QWidget window;
    static const auto catalogs = l10n::BundledCatalogs::load();
    new l10n::StringsScope(
        std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false, "en"), &window);
    // The window owns the composer and was declared after the chat, the preferences and the online
    // flag, so it is destroyed before the things the composer's inputs point to.
    auto* composer = new AssistantComposer(std::move(inputs), &window);
    (new QVBoxLayout(&window))->addWidget(composer);
    window.resize(600, 200);
    window.show();
    // The microphone may become usable only some time after the window is shown, so a click made
    // right away could come too early.
    ASSERT_TRUE(test::waitUntil([&] { return composer->voice()->micUsable(); }, std::chrono::seconds(60)));

    test::SpokenWords words;
    ASSERT_TRUE(words.synthesize(
        {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("160")},
        QStringLiteral("twelve dollars taxi")))
        << words.error().toStdString();
    // A short click, unlike a hold, starts a take that runs on by itself, which the locked phase
    // awaited below confirms.
    QTest::mouseClick(composer->mic(), Qt::LeftButton, {}, QPoint(22, 22));
    ASSERT_TRUE(test::waitUntil([&] { return composer->voice()->phase() == VoicePhase::locked; },
                                std::chrono::seconds(60)));
    ASSERT_TRUE(words.play()) << words.error().toStdString();
    // The silence after the words sends the take; the answer holds the draft.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // An error message does not end this wait and would show as a timeout. The 120 seconds
            // have to cover the speech, the silence and the answer.
            const QList<ChatMessage>& messages = chat.current().messages;
            return !messages.isEmpty() && messages.last().is<DraftsMessage>();
        },
        std::chrono::seconds(120)));
    const api::AssistantDraft draft = chat.current().messages.last().as<DraftsMessage>()->drafts.front();
    EXPECT_EQ(draft.amountCents(), 1200);
    EXPECT_EQ(draft.currency(), "USD");
    EXPECT_EQ(composer->voice()->phase(), VoicePhase::idle);
}

}  // namespace
}  // namespace tobrix::assistant
