/*
 * Drives a chat conversation against a fake session and fake services, then checks the messages,
 * phases, toasts and cache events that result. A test calls an intent on the chat, finds the
 * request the fake recorded and settles its reply by hand, so replies can come late or out of
 * order. Small builders make the replies from JSON. Text and voice sends show their outcome once
 * the reply is settled, while an accepted confirmation or undo returns a task that must be run to
 * its end after that. Expectations read the chat's current state by position, message id or list
 * of kinds.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "api/src/tobrix_api.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/state/chat_rules.h"
#include "features/assistant/tests/chat_fakes.h"
#include "testing/run_task.h"

namespace tobrix::assistant {
namespace {

using testsupport::FakeAssistant;
using testsupport::FakeSession;

core::Json chatParsed(const char* text) {
    return core::Json::parse(text);
}

// Starts from a result with nothing in it and replaces whole top-level keys with those in changes.
// Passing only "pending" therefore leaves "saved", "answers", "failed" and "notes" as empty
// arrays.
api::AssistantResult chatResultOf(const core::Json& changes = core::Json::object()) {
    core::Json json = chatParsed(
        R"({"transcript":"","language":"en","saved":[],"pending":[],"answers":[],"failed":[],"notes":[]})");
    json.update(changes);
    return api::AssistantResult::fromJson(json);
}

// Entries from here differ only in their id, so tests tell them apart by id and not by title or
// amount.
core::Json savedJson(const char* id) {
    core::Json json = chatParsed(R"({"kind":"expense","id":"","sourceText":"taxi 9","summary":{"title":"Taxi",
        "amountCents":900,"currency":"EUR","scope":null,"direction":null,"occurredAt":"2024-05-01T10:00:00.000Z"}})");
    json["id"] = id;
    return json;
}

// The amount has two distinct unusable forms: nullopt leaves amountCents null, while 0 is written
// as a real zero, because the check below asks whether a value is present and not whether it is
// nonzero.
core::Json draftJson(const char* key, std::optional<qint64> cents = 1200) {
    core::Json json =
        chatParsed(R"({"key":"","kind":"expense","reasons":[],"sourceText":"pizza 12","amountCents":null,
        "currency":"EUR","description":"Pizza","category":"food","dateISO":"","options":[]})");
    json["key"] = key;
    if (cents) {
        json["amountCents"] = *cents;
    }
    return json;
}

core::Json answerJson(const char* text) {
    core::Json json = chatParsed(R"({"metric":"balance","subject":{"kind":"friend"},"rows":[],"text":""})");
    json["text"] = text;
    return json;
}

api::AssistantConfirmResult confirmResult(const core::Json& saved, const core::Json& failed) {
    return api::AssistantConfirmResult::fromJson(core::Json{{"saved", saved}, {"failed", failed}});
}

// Takes id and outcome pairs, so {{"e1", true}, {"e2", false}} gives e1 a null error and e2 the
// error "gone". An empty list still yields a results array, just one with no elements.
api::AssistantUndoResult undoResult(const std::vector<std::pair<const char*, bool>>& items) {
    core::Json results = core::Json::array();
    for (const auto& [id, ok] : items) {
        results.push_back(
            {{"id", id}, {"kind", "expense"}, {"ok", ok}, {"error", ok ? core::Json() : core::Json("gone")}});
    }
    return api::AssistantUndoResult::fromJson(core::Json{{"results", results}});
}

// Turns the conversation into a list of short names so one comparison checks both kind and order.
QStringList chatKindsOf(const AssistantChatState& state) {
    // Indexed by body().index(), so the names must stay in the order of the body's alternatives. A
    // new alternative needs its name at the same position, or later kinds would be misnamed and
    // the last one would read past the end.
    static const char* names[] = {"greeting", "userText", "userVoice", "thinking",      "answer",    "saved",
                                  "drafts",   "failed",   "error",     "notUnderstood", "micBlocked"};
    QStringList kinds;
    for (const ChatMessage& message : state.messages) {
        kinds.append(QString::fromLatin1(names[message.body().index()]));
    }
    return kinds;
}

// Gives each test a signed-in user and a new conversation, with helpers to look messages up by
// kind or id. Ids are the steadier handle, since positions shift when messages are added, replaced
// or removed.
class AssistantChatTest : public ::testing::Test {
  protected:
    // The user is signed in before the chat is built, so the later sign-ins and sign-outs in the
    // tests are the first session changes the chat lives through.
    void SetUp() override {
        session.signIn(QStringLiteral("u1"));
        chat = std::make_unique<AssistantChat>(session, fake.services());
    }

    const AssistantChatState& state() const { return chat->current(); }
    const ChatMessage& at(qsizetype i) const { return state().messages.at(i); }
    // The id of the last message of that kind.
    template <typename T>
    QString lastOf() const {
        // Walks backwards so that the newest message of the kind wins. The index is signed, which
        // lets the loop end after position 0 and skip an empty list.
        for (qsizetype i = state().messages.size() - 1; i >= 0; --i) {
            if (at(i).is<T>()) {
                return at(i).id();
            }
        }
        // A null id stands for "no such message"; a test compares against QString() to show that a
        // message has gone.
        return {};
    }
    template <typename T>
    const T& bodyOf(const QString& id) const {
        // Finds the message by id and dereferences its body as T, so the caller must name the kind
        // that message has now. An unknown id throws, which fails the test at once instead of
        // returning a dangling reference.
        for (const ChatMessage& message : state().messages) {
            if (message.id() == id) {
                return *message.as<T>();
            }
        }
        throw std::logic_error("no such message");
    }

    // A drafts message from one interpretation with the drafts given.
    QString draftsFrom(const core::Json& pending) {
        // The reply settled is that of the newest text request, so this also works while older
        // ones are still open. The drafts message takes the placeholder's place before the call
        // returns.
        chat->sendText(QStringLiteral("pizza 12"));
        fake.texts.back().reply.resolve(chatResultOf({{"pending", pending}}));
        return lastOf<DraftsMessage>();
    }
    // A saved message from one interpretation with the entries given.
    QString savedFrom(const core::Json& saved) {
        // The reply carries saved entries, so this raises one cache event. Tests that count later
        // events must reset the counter or allow for it.
        chat->sendText(QStringLiteral("taxi 9"));
        fake.texts.back().reply.resolve(chatResultOf({{"saved", saved}}));
        return lastOf<SavedMessage>();
    }

    // Members are destroyed in reverse order, so the chat, which is built from the session and the
    // fake's services, must stay declared after both.
    FakeSession session;
    FakeAssistant fake;
    std::unique_ptr<AssistantChat> chat;
};

TEST_F(AssistantChatTest, BlankTextSendsNothing) {
    // The last sample mixes a tab, a newline, spaces and a no-break space, so trimming has to
    // cover more than the plain space.
    for (const char* text : {"", "   ", "\t\n  \u00a0"}) {
        chat->sendText(QString::fromUtf8(text));
    }
    EXPECT_TRUE(state().greetingOnly());
    EXPECT_TRUE(fake.texts.empty());
}

TEST_F(AssistantChatTest, AnswersLandWhereTheirPlaceholdersStandWhateverTheirOrder) {
    // The padding around the text is deliberate: the stored message and the request are both
    // expected without it.
    chat->sendText(QStringLiteral("  lunch 40 with Bo  "));
    chat->sendText(QStringLiteral("what do I owe Cy"));
    ASSERT_EQ(fake.texts.size(), 2u);
    EXPECT_EQ(chatKindsOf(state()),
              (QStringList{"greeting", "userText", "thinking", "userText", "thinking"}));
    EXPECT_EQ(state().sendPhase, SendPhase::thinking);
    EXPECT_EQ(chat->inFlight(), 2);

    // The body is the message as it stands: same request id, trimmed text, the zone, no scope.
    const UserTextMessage first = *at(1).as<UserTextMessage>();
    EXPECT_EQ(first.text, "lunch 40 with Bo");
    EXPECT_EQ(fake.texts[0].input, textInputFor(first, QStringLiteral("Etc/GMT-1")));
    EXPECT_NE(fake.texts[0].input.requestId(), fake.texts[1].input.requestId());

    // The second request is answered first. Its answer must replace the placeholder at position 4
    // and leave the one at position 2, which belongs to the first request.
    fake.texts[1].reply.resolve(chatResultOf({{"answers", core::Json::array({answerJson("You owe Cy 5")})}}));
    EXPECT_EQ(chatKindsOf(state()), (QStringList{"greeting", "userText", "thinking", "userText", "answer"}));
    EXPECT_EQ(state().sendPhase, SendPhase::thinking) << "the first request still runs";

    fake.texts[0].reply.resolve(chatResultOf({{"pending", core::Json::array({draftJson("d1")})}}));
    EXPECT_EQ(chatKindsOf(state()), (QStringList{"greeting", "userText", "drafts", "userText", "answer"}));
    EXPECT_EQ(state().sendPhase, SendPhase::idle);
    EXPECT_EQ(chat->inFlight(), 0);
    // The replies held an answer and a draft but no saved entry, and a draft alone does not touch
    // the cache.
    EXPECT_EQ(fake.cacheEvents, 0) << "nothing was saved";
}

TEST_F(AssistantChatTest, TheScopeIsTheContextWhenTheMessageIsMade) {
    // Only the kind and id of this context reach the request scope; the label "Bo" does not.
    chat->setContext(ui::AssistantContext{"friend", "f1", "Bo"});
    chat->sendText(QStringLiteral("lunch 40"));
    // Cleared after the first send, so a scope read later than the moment of sending would show up
    // as missing from the first message.
    chat->setContext(std::nullopt);
    EXPECT_FALSE(state().context);
    fake.zone.reset();
    chat->sendText(QStringLiteral("lunch 41"));

    EXPECT_EQ(fake.texts[0].input.scope(), api::AssistantRequestScope({.kind = "friend", .id = "f1"}));
    EXPECT_EQ(at(1).as<UserTextMessage>()->scope, fake.texts[0].input.scope());
    EXPECT_EQ(core::writeJson(fake.texts[1].input.toJson()).contains("\"tz\""), false) << "no zone, no key";
    EXPECT_FALSE(fake.texts[1].input.scope());
}

TEST_F(AssistantChatTest, AFailedRequestOffersARetryWithTheSameRequestId) {
    chat->sendText(QStringLiteral("lunch 40"));
    // Kept to check that the error points back at the user message and not at the placeholder it
    // replaced.
    const QString userId = at(1).id();
    // A service answer that is not an object reads as the unexpected-answer error.
    fake.texts[0].reply.fail(api::unexpectedAnswer());
    EXPECT_EQ(chatKindsOf(state()), (QStringList{"greeting", "userText", "error"}));
    const ErrorMessage error = *at(2).as<ErrorMessage>();
    EXPECT_EQ(error.code, ChatErrorCode::generic);
    EXPECT_EQ(error.retryOf, userId);
    EXPECT_EQ(state().sendPhase, SendPhase::idle);

    // Sent before the retry so the order shows: coffee's placeholder is at position 3 and the
    // retry's at 4, where the offline error then lands.
    chat->sendText(QStringLiteral("and coffee 3"));
    // Position 2 is still the error, because the coffee message and its placeholder were added
    // after it. Reusing the request id marks the retry as the same request and not a new one.
    chat->retry(at(2).id());
    ASSERT_EQ(fake.texts.size(), 3u);
    EXPECT_EQ(fake.texts[2].input.requestId(), fake.texts[0].input.requestId());
    EXPECT_EQ(fake.texts[2].input.text(), "lunch 40");
    // The error goes; the new placeholder comes last.
    EXPECT_EQ(chatKindsOf(state()),
              (QStringList{"greeting", "userText", "userText", "thinking", "thinking"}));

    fake.texts[2].reply.fail(api::OfflineError());
    EXPECT_EQ(at(4).as<ErrorMessage>()->code, ChatErrorCode::offline);
    EXPECT_EQ(state().sendPhase, SendPhase::thinking) << "coffee still runs";
    chat->retry(QStringLiteral("no such message"));
    EXPECT_EQ(fake.texts.size(), 3u);
}

TEST_F(AssistantChatTest, RetryOfAnErrorWhoseMessageIsGoneDoesNothing) {
    chat->sendText(QStringLiteral("lunch 40"));
    fake.texts[0].reply.fail(api::ApiError("aiUnavailable", 503));
    // The id is taken now because the message itself is gone once another user signs in.
    const QString errorId = at(2).id();
    EXPECT_EQ(at(2).as<ErrorMessage>()->code, ChatErrorCode::aiUnavailable);
    session.signIn(QStringLiteral("u1"));  // the same user: nothing resets
    // The three messages are the greeting, the user text and the error.
    EXPECT_EQ(state().messages.size(), 3);

    // Another conversation has no message to retry.
    session.signIn(QStringLiteral("u2"));
    chat->retry(errorId);
    EXPECT_EQ(fake.texts.size(), 1u);
    EXPECT_TRUE(state().greetingOnly());
}

TEST_F(AssistantChatTest, AVoiceTakeIsUploadedAndTakesItsTranscript) {
    // Both passes share one conversation, so messages pile up; that is why the body looks up the
    // latest voice call and the latest voice message instead of fixed positions.
    for (const char* transcript : {"", "lunch forty with bo"}) {
        SCOPED_TRACE(transcript);
        fake.zone.reset();
        chat->sendVoice(QStringLiteral("/tmp/voice-1.m4a"), 2300);
        EXPECT_EQ(state().sendPhase, SendPhase::uploading);
        const auto& call = fake.voices.back().input;
        EXPECT_EQ(call.first.path, "/tmp/voice-1.m4a");
        EXPECT_FALSE(call.first.bytes);
        EXPECT_EQ(call.first.filename, "voice.m4a");
        EXPECT_EQ(call.first.contentType, "audio/m4a");
        // The exact bytes are compared, so key order counts too. Unlike a text request, a voice
        // request keeps its "tz" key when there is no zone.
        EXPECT_EQ(core::writeJson(call.second.toJson()),
                  QByteArray(R"({"requestId":")") + call.second.requestId().toUtf8() +
                      R"(","tz":"","durationMs":2300,"mimeType":"audio/m4a","scope":null})");
        // Taken before the reply, since the transcript is written into this same message and its
        // id has to stay valid.
        const QString voiceId = lastOf<UserVoiceMessage>();

        fake.voices.back().reply.resolve(chatResultOf({{"transcript", transcript}}));
        const UserVoiceMessage& voice = bodyOf<UserVoiceMessage>(voiceId);
        // The first character decides: a transcript with no characters is expected to be stored as
        // no transcript at all.
        EXPECT_EQ(voice.transcript, *transcript ? std::optional<QString>(transcript) : std::nullopt);
        EXPECT_EQ(voice.durationMs, 2300);
        EXPECT_EQ(state().sendPhase, SendPhase::idle);
        // Apart from the transcript the result is empty, so the placeholder becomes a
        // not-understood message even when words were heard.
        EXPECT_TRUE(state().messages.back().is<NotUnderstoodMessage>());
    }
}

TEST_F(AssistantChatTest, ASignOutMidRequestDropsTheLateAnswerAndTheTakes) {
    QTemporaryDir dir;
    // A real file is needed here, because the test checks that sign-out removes it from disk.
    const QString take = dir.filePath(QStringLiteral("voice-1.m4a"));
    QFile file(take);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    chat->setContext(ui::AssistantContext{"group", "g1", "Trip"});
    chat->sendText(QStringLiteral("taxi 9"));
    chat->sendVoice(take, 1500);
    session.signOut();
    EXPECT_TRUE(state().greetingOnly());
    EXPECT_EQ(state().sendPhase, SendPhase::idle);
    EXPECT_FALSE(state().context);
    EXPECT_EQ(chat->inFlight(), 0);
    EXPECT_FALSE(QFile::exists(take)) << "a take does not outlive its conversation";

    // Both late replies would leave a trace if they were accepted: the first a saved message and a
    // cache event, the second an error message.
    fake.texts[0].reply.resolve(chatResultOf({{"saved", core::Json::array({savedJson("e1")})}}));
    fake.voices[0].reply.fail(api::OfflineError());
    EXPECT_TRUE(state().greetingOnly());
    EXPECT_EQ(state().sendPhase, SendPhase::idle);
    EXPECT_EQ(chat->inFlight(), 0);
    EXPECT_EQ(fake.cacheEvents, 0);
}

TEST_F(AssistantChatTest, AnswersThatSavedAtOnceAnnounceItToTheCache) {
    const QString savedId = savedFrom(core::Json::array({savedJson("e1")}));
    EXPECT_EQ(fake.cacheEvents, 1);
    EXPECT_EQ(bodyOf<SavedMessage>(savedId).state, SavedState::open);
}

// Confirms the same draft twice, first with a partial failure and then cleanly, to show when a
// draft leaves its message and when it stays.
TEST_F(AssistantChatTest, ConfirmingSendsTheActionAndRecordsWhatWasSaved) {
    const QString draftsId = draftsFrom(core::Json::array({draftJson("d1"), draftJson("d2")}));

    // One saved, one failed: every draft stays, one row, the failure at the very end.
    auto confirming = chat->confirmDraft(draftsId, QStringLiteral("d1"));
    // The busy marker joins message id and draft key with a colon, which tells one draft's card
    // from another. It is set by the call itself, before the task is run.
    EXPECT_EQ(state().confirmBusy, draftsId + ":d1");
    ASSERT_EQ(fake.confirms.size(), 1u);
    EXPECT_EQ(fake.confirms[0].input,
              QList<core::Json>{draftToAction(api::AssistantDraft::fromJson(draftJson("d1")))});
    // Puts two newer messages below the drafts, so the failure can be seen to go to the end of the
    // conversation and not next to its drafts.
    chat->sendText(QStringLiteral("meanwhile"));
    fake.confirms[0].reply.resolve(
        confirmResult(core::Json::array({savedJson("e1")}),
                      chatParsed(R"([{"sourceText":"the cinema","error":"generic"}])")));
    test::runTask(std::move(confirming));
    EXPECT_FALSE(state().confirmBusy);
    EXPECT_EQ(fake.cacheEvents, 1);
    EXPECT_EQ(bodyOf<DraftsMessage>(draftsId).drafts.size(), 2);
    ASSERT_EQ(bodyOf<DraftsMessage>(draftsId).rows.size(), 1);
    EXPECT_EQ(bodyOf<DraftsMessage>(draftsId).rows[0].saved.id(), "e1");
    // mid(3) skips the greeting, the user text and the drafts message.
    EXPECT_EQ(chatKindsOf(state()).mid(3), (QStringList{"userText", "thinking", "failed"}));

    // Saved without failures: the draft goes, the message stays for its rows.
    auto again = chat->confirmDraft(draftsId, QStringLiteral("d1"));
    fake.confirms[1].reply.resolve(confirmResult(core::Json::array({savedJson("e2")}), core::Json::array()));
    test::runTask(std::move(again));
    EXPECT_EQ(bodyOf<DraftsMessage>(draftsId).drafts.size(), 1);
    EXPECT_EQ(bodyOf<DraftsMessage>(draftsId).rows.size(), 2);
    EXPECT_TRUE(fake.toasts.isEmpty());
}

TEST_F(AssistantChatTest, ConfirmingDoesNothingWithoutAnAmountOrWhileAnotherRuns) {
    const QString draftsId = draftsFrom(core::Json::array(
        {draftJson("none", std::nullopt), draftJson("zero", 0), draftJson("d1"), draftJson("d2")}));
    for (const char* key : {"none", "zero", "missing"}) {
        // No reply is settled for these, so the task can finish only because a rejected
        // confirmation sends no request. "missing" is a key that none of the drafts has.
        test::runTask(chat->confirmDraft(draftsId, QString::fromLatin1(key)));
    }
    test::runTask(chat->confirmDraft(QStringLiteral("no such message"), QStringLiteral("d1")));
    EXPECT_TRUE(fake.confirms.empty());
    EXPECT_FALSE(state().confirmBusy);

    // Left open on purpose: the calls that follow must meet a confirmation still in progress.
    auto first = chat->confirmDraft(draftsId, QStringLiteral("d1"));
    test::runTask(chat->confirmDraft(draftsId, QStringLiteral("d2")));
    EXPECT_EQ(fake.confirms.size(), 1u) << "one confirmation at a time; the second is not queued";

    // Ignoring every draft keeps the one being confirmed.
    chat->ignoreAllDrafts();
    ASSERT_EQ(bodyOf<DraftsMessage>(draftsId).drafts.size(), 1);
    EXPECT_EQ(bodyOf<DraftsMessage>(draftsId).drafts[0].key(), "d1");

    fake.confirms[0].reply.fail(api::OfflineError());
    test::runTask(std::move(first));
    EXPECT_FALSE(state().confirmBusy);
    EXPECT_EQ(bodyOf<DraftsMessage>(draftsId).drafts.size(), 1) << "a failed confirmation keeps the draft";
    EXPECT_EQ(fake.toasts,
              (QList<QPair<QString, ChatToastKind>>{{"assistant.failedTitle", ChatToastKind::error}}));
    // Neither the drafts nor the failed confirmation saved anything, so the count never leaves
    // zero.
    EXPECT_EQ(fake.cacheEvents, 0);
}

TEST_F(AssistantChatTest, UndoingTwoOfThreeLeavesTheThirdToUndoLater) {
    const QString savedId = savedFrom(core::Json::array({savedJson("e1"), savedJson("e2"), savedJson("e3")}));
    // Drops the event raised when the entries were saved, so the counts below belong to the undos
    // alone.
    fake.cacheEvents = 0;

    auto undo = chat->undoSaved(savedId);
    EXPECT_EQ(state().undoBusy, savedId);
    test::runTask(chat->undoSaved(savedId));
    ASSERT_EQ(fake.undos.size(), 1u) << "a second undo while one runs is ignored";
    EXPECT_EQ(fake.undos[0].input, undoOpsFor(bodyOf<SavedMessage>(savedId).saved));
    // The service reports on each entry separately. With e2 refused, e1 and e3 are recorded as
    // undone, the message stays open for another try, and the toast reports a failure although the
    // cache still hears of the change.
    fake.undos[0].reply.resolve(undoResult({{"e1", true}, {"e2", false}, {"e3", true}}));
    test::runTask(std::move(undo));
    EXPECT_EQ(bodyOf<SavedMessage>(savedId).undoneIds, (QStringList{"e1", "e3"}));
    EXPECT_EQ(bodyOf<SavedMessage>(savedId).state, SavedState::open);
    EXPECT_FALSE(state().undoBusy);
    EXPECT_EQ(fake.toasts.back(),
              (QPair<QString, ChatToastKind>{"assistant.undoFailed", ChatToastKind::error}));
    EXPECT_EQ(fake.cacheEvents, 1);

    // A second undo sends only what is not yet undone, here e2 alone. Its id is appended to the
    // earlier two, and with all three undone the state changes from open to undone.
    auto rest = chat->undoSaved(savedId);
    ASSERT_EQ(fake.undos.size(), 2u);
    ASSERT_EQ(fake.undos[1].input.size(), 1);
    EXPECT_EQ(fake.undos[1].input[0].id(), "e2");
    fake.undos[1].reply.resolve(undoResult({{"e2", true}}));
    test::runTask(std::move(rest));
    EXPECT_EQ(bodyOf<SavedMessage>(savedId).undoneIds, (QStringList{"e1", "e3", "e2"}));
    EXPECT_EQ(bodyOf<SavedMessage>(savedId).state, SavedState::undone);
    EXPECT_EQ(fake.toasts.back(),
              (QPair<QString, ChatToastKind>{"assistant.undone", ChatToastKind::success}));
    EXPECT_EQ(fake.cacheEvents, 2);

    test::runTask(chat->undoSaved(savedId));
    EXPECT_EQ(fake.undos.size(), 2u) << "nothing is left to undo";
}

// Covers a request that fails as a whole, then a message the user chose to keep, for which undo no
// longer sends a request.
TEST_F(AssistantChatTest, AKeptOrFailedUndoChangesNothing) {
    const QString savedId = savedFrom(core::Json::array({savedJson("e1")}));
    auto undo = chat->undoSaved(savedId);
    fake.undos[0].reply.fail(api::ApiError("generic", 500));
    test::runTask(std::move(undo));
    EXPECT_TRUE(bodyOf<SavedMessage>(savedId).undoneIds.isEmpty());
    EXPECT_FALSE(state().undoBusy);
    EXPECT_EQ(fake.toasts.back().first, "assistant.undoFailed");

    chat->keepSaved(savedId);
    EXPECT_EQ(bodyOf<SavedMessage>(savedId).state, SavedState::kept);
    test::runTask(chat->undoSaved(savedId));
    EXPECT_EQ(fake.undos.size(), 1u);
}

TEST_F(AssistantChatTest, UndoingARowMarksItOnlyWhenEveryResultIsOk) {
    const QString draftsId = draftsFrom(core::Json::array({draftJson("d1")}));
    auto confirm = chat->confirmDraft(draftsId, QStringLiteral("d1"));
    fake.confirms[0].reply.resolve(
        confirmResult(core::Json::array({savedJson("e1"), savedJson("e2")}), core::Json::array()));
    test::runTask(std::move(confirm));
    // Copied out of the row, because the loop below changes the rows it came from and reuses this
    // entry on each pass.
    const api::AssistantSaved e1 = bodyOf<DraftsMessage>(draftsId).rows[0].saved;

    // The cases share one row, so the successful one must stay last: once the row is marked
    // undone, a case expecting false could not pass. An absent answer means the request itself
    // fails.
    const struct {
        const char* name;
        std::optional<api::AssistantUndoResult> answer;
        bool undone;
    } cases[] = {
        {"no results", undoResult({}), false},
        {"not ok", undoResult({{"e1", false}}), false},
        {"refused", std::nullopt, false},
        {"ok", undoResult({{"e1", true}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto undo = chat->undoRow(draftsId, e1);
        EXPECT_EQ(state().undoBusy, draftsId + ":e1");
        if (c.answer) {
            fake.undos.back().reply.resolve(*c.answer);
        } else {
            fake.undos.back().reply.fail(api::OfflineError());
        }
        test::runTask(std::move(undo));
        EXPECT_EQ(fake.undos.back().input, undoOpsFor({e1}));
        EXPECT_FALSE(state().undoBusy);
        EXPECT_EQ(bodyOf<DraftsMessage>(draftsId).rows[0].undone, c.undone);
        // The second row came from the same confirmation but was not asked to be undone, so it
        // must never change.
        EXPECT_FALSE(bodyOf<DraftsMessage>(draftsId).rows[1].undone);
        EXPECT_EQ(fake.toasts.back().first, c.undone ? "assistant.undone" : "assistant.undoFailed");
    }
}

TEST_F(AssistantChatTest, LocalEditsOfDraftsAndNotes) {
    const QString draftsId = draftsFrom(core::Json::array({draftJson("d1"), draftJson("d2")}));
    // Starts from the same JSON as the draft in the chat and so has the same key, d2, by which the
    // patch finds what to replace.
    const api::AssistantDraft edited = api::AssistantDraft::fromJson(draftJson("d2")).withCurrency("CHF");
    chat->patchDraft(draftsId, edited);
    EXPECT_EQ(bodyOf<DraftsMessage>(draftsId).drafts[1], edited);
    EXPECT_EQ(bodyOf<DraftsMessage>(draftsId).drafts[0].currency(), "EUR");

    chat->ignoreDraft(draftsId, QStringLiteral("d1"));
    EXPECT_EQ(bodyOf<DraftsMessage>(draftsId).drafts.size(), 1);
    chat->ignoreDraft(draftsId, QStringLiteral("d2"));
    EXPECT_EQ(lastOf<DraftsMessage>(), QString()) << "a message without drafts and rows goes";
    EXPECT_FALSE(state().hasOpenDrafts());

    // Called twice because repeated notes must leave a single message.
    chat->noteMicBlocked();
    chat->noteMicBlocked();
    EXPECT_EQ(chatKindsOf(state()).count("micBlocked"), 1);

    // Position 1 is still the user's text, as only the drafts message after it was removed.
    chat->editIntoComposer(at(1).id());
    ASSERT_TRUE(state().prefill);
    EXPECT_EQ(state().prefill->text, "pizza 12");
    const ComposerPrefill first = *state().prefill;
    chat->editIntoComposer(at(1).id());
    // The text is the same both times, yet the values must differ, so that asking again for the
    // same message still counts as a change.
    EXPECT_NE(*state().prefill, first) << "every request is a new value";
    chat->consumePrefill();
    EXPECT_FALSE(state().prefill);
    // Runs after the prefill was consumed, so a prefill made from this id would be noticed.
    chat->editIntoComposer(QStringLiteral("greeting"));
    EXPECT_FALSE(state().prefill);
}

}  // namespace
}  // namespace tobrix::assistant
