/*
 * Checks the plain functions behind the chat: naming a time zone, turning a service answer into
 * messages, mapping exceptions to chat codes, editing and serialising drafts, copying the chat
 * state and building request bodies. The table-driven tests state their inputs as small JSON
 * changes merged over a complete default object, so a row shows just what matters to it. Drafts
 * and results are built through the real fromJson, so a change in parsing can fail these tests
 * too. Where the code under test writes JSON, the order of the keys is compared along with their
 * values.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <stdexcept>

#include "api/src/errors.h"
#include "features/assistant/src/state/chat_rules.h"

namespace tobrix::assistant {
namespace {

using namespace std::chrono_literals;
using api::AssistantDraft;

core::Json parsed(const char* text) {
    return core::Json::parse(text);
}

// A minimal draft: an expense of 12.00 EUR with nothing optional; `changes` is merged over it.
AssistantDraft draftWith(const core::Json& changes = core::Json::object()) {
    core::Json json = parsed(R"({"key":"d1","kind":"expense","reasons":[],"sourceText":"pizza 12",
        "amountCents":1200,"currency":"EUR","description":"","category":"","dateISO":"","options":[]})");
    // The merge works on top-level keys and replaces whole values: a row's options list takes the
    // place of the empty one, and an explicit null for amountCents overwrites the 1200 instead of
    // being skipped.
    json.update(changes);
    return AssistantDraft::fromJson(json);
}

// Returns the keys in the object's own iteration order, so a test can assert the order as well as
// the set. This relies on core::Json keeping insertion order; with sorted keys, amountCents would
// come before kind and the expected lists below would fail.
std::vector<std::string> keysOf(const core::Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

// Etc names count hours west of Greenwich, which is why one hour east is written Etc/GMT-1.
// Offsets with a remainder of minutes, or more than fourteen hours either way, have no such name
// and give nullopt.
TEST(TimeZoneNameTest, WholeHoursWithinFourteenGetAnEtcNameWithTheSignInverted) {
    const struct {
        std::chrono::seconds offset;
        std::optional<QString> name;
    } cases[] = {
        {0s, "UTC"},
        {1h, "Etc/GMT-1"},
        {14h, "Etc/GMT-14"},
        {-5h, "Etc/GMT+5"},
        {-12h, "Etc/GMT+12"},
        {-14h, "Etc/GMT+14"},
        {5h + 30min, std::nullopt},
        {15h, std::nullopt},
        {-15h, std::nullopt},
        {-30min, std::nullopt},
        {59s, "UTC"},
        {-59s, "UTC"},
        {2h + 30s, "Etc/GMT-2"},  // whole minutes, truncated toward zero
    };
    for (const auto& c : cases) {
        // Rows have no name here, so the offset in seconds identifies the failing one: 5h + 30min
        // is reported as 19800.
        SCOPED_TRACE(c.offset.count());
        EXPECT_EQ(timeZoneNameFor(c.offset), c.name);
    }
}

// The kinds of messages as short names, for comparing lists.
QString kindOf(const ChatMessage& message) {
    // The index of the body's active alternative picks the name, so this array must follow the
    // order of the alternatives in the body type. Adding or moving an alternative without changing
    // the array mislabels messages or reads past its end.
    static const char* names[] = {"greeting", "userText", "userVoice", "thinking",      "answer",    "saved",
                                  "drafts",   "failed",   "error",     "notUnderstood", "micBlocked"};
    return QString::fromLatin1(names[message.body().index()]);
}

QStringList kindsOf(const QList<ChatMessage>& messages) {
    QStringList kinds;
    for (const ChatMessage& message : messages) {
        kinds.append(kindOf(message));
    }
    return kinds;
}

// Fills every section with an empty value first, so a row that sets one section still yields a
// complete result and an empty object stands for an answer with nothing in it.
api::AssistantResult resultOf(const core::Json& changes) {
    core::Json json = parsed(
        R"({"transcript":"","language":"en","saved":[],"pending":[],"answers":[],"failed":[],"notes":[]})");
    json.update(changes);
    return api::AssistantResult::fromJson(json);
}

const char* kSaved =
    R"({"kind":"expense","id":"e1","sourceText":"taxi 9","summary":{"title":"Taxi","amountCents":900,
        "currency":"EUR","scope":null,"direction":null,"occurredAt":"2024-05-01T10:00:00.000Z"}})";
const char* kDraft = R"({"key":"d1","kind":"expense","reasons":[],"sourceText":"pizza 12","amountCents":1200,
        "currency":"EUR","description":"","category":"","dateISO":"","options":[]})";
const char* kAnswer = R"({"metric":"balance","subject":{"kind":"friend"},"rows":[],"text":"You owe Bo 5"})";
const char* kFailure = R"({"sourceText":"and the cinema","error":"generic"})";

// Answers come first, then saved entries, drafts and failures. Answers and failures give one
// message each, while all saved entries share one message and all drafts another: two answers, two
// saved and two pending make four messages, not six.
TEST(ResultBubblesTest, AnAnswerBecomesMessagesInTheirFixedOrder) {
    const core::Json saved = parsed(kSaved), draft = parsed(kDraft), answer = parsed(kAnswer),
                     failure = parsed(kFailure);
    const struct {
        const char* name;
        core::Json result;
        QStringList kinds;
        // The partial flag expected on the drafts message. It is true when something failed beside
        // the drafts or the notes hold partiallyUnderstood; any other note leaves it false. Rows
        // that produce no drafts message hold nullopt, and value() below is not reached for them.
        std::optional<bool> partial;
    } cases[] = {
        {"nothing at all", core::Json::object(), {"notUnderstood"}, std::nullopt},
        {"only notes",
         {{"notes", core::Json::array({"partiallyUnderstood"})}},
         {"notUnderstood"},
         std::nullopt},
        {"failures only",
         {{"failed", core::Json::array({failure, failure})}},
         {"failed", "failed"},
         std::nullopt},
        {"answers, saved and drafts",
         {{"answers", core::Json::array({answer, answer})},
          {"saved", core::Json::array({saved, saved})},
          {"pending", core::Json::array({draft, draft})}},
         {"answer", "answer", "saved", "drafts"},
         false},
        {"drafts and failures",
         {{"pending", core::Json::array({draft})}, {"failed", core::Json::array({failure})}},
         {"drafts", "failed"},
         true},
        {"drafts with the note",
         {{"pending", core::Json::array({draft})}, {"notes", core::Json::array({"partiallyUnderstood"})}},
         {"drafts"},
         true},
        {"drafts with another note",
         {{"pending", core::Json::array({draft})}, {"notes", core::Json::array({"other"})}},
         {"drafts"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ChatMessage> bubbles = resultBubbles(resultOf(c.result));
        EXPECT_EQ(kindsOf(bubbles), c.kinds);
        // A set drops repeats, so two messages sharing an id would make it smaller than the list.
        QSet<QString> ids;
        for (const ChatMessage& message : bubbles) {
            ids.insert(message.id());
            EXPECT_FALSE(message.fromUser());
        }
        EXPECT_EQ(ids.size(), bubbles.size()) << "every message gets its own id";
        for (const ChatMessage& message : bubbles) {
            if (const auto* drafts = message.as<DraftsMessage>()) {
                EXPECT_EQ(drafts->partial, c.partial.value());
                // A new drafts message has no saved rows yet; these belong to drafts that have
                // been dealt with later.
                EXPECT_TRUE(drafts->rows.isEmpty());
            }
            if (const auto* savedMessage = message.as<SavedMessage>()) {
                // Both entries are copies of kSaved with the id e1, yet two are expected: saved
                // entries are not merged by id.
                EXPECT_EQ(savedMessage->saved.size(), 2);
                EXPECT_TRUE(savedMessage->undoneIds.isEmpty());
                EXPECT_EQ(savedMessage->state, SavedState::open);
            }
        }
    }
}

// The order of the checks matters. A 0 beside the code means no answer arrived and wins over the
// code itself: aiUnavailable with 0 is offline, the same code with 503 is aiUnavailable. Codes
// without a chat code of their own, and exceptions that are not API errors, end as generic.
TEST(ErrorCodeTest, AFailureBecomesItsChatCodeFirstMatchFirst) {
    const struct {
        const char* name;
        // A null pointer is a legal input and gives generic. Rethrowing a null exception_ptr is
        // undefined behaviour, so codeOf has to keep that case apart from the others.
        std::exception_ptr error;
        ChatErrorCode code;
        const char* key;
    } cases[] = {
        {"no connection", std::make_exception_ptr(api::OfflineError()), ChatErrorCode::offline,
         "assistant.offline"},
        {"no answer", std::make_exception_ptr(api::ApiError("timeout", 0)), ChatErrorCode::offline,
         "assistant.offline"},
        {"no answer wins over the code", std::make_exception_ptr(api::ApiError("aiUnavailable", 0)),
         ChatErrorCode::offline, "assistant.offline"},
        {"assistant down", std::make_exception_ptr(api::ApiError("aiUnavailable", 503)),
         ChatErrorCode::aiUnavailable, "errors.aiUnavailable"},
        {"no consent", std::make_exception_ptr(api::ApiError("aiConsentRequired", 403)),
         ChatErrorCode::aiConsentRequired, "errors.aiConsentRequired"},
        {"other code", std::make_exception_ptr(api::ApiError("invalid", 422)), ChatErrorCode::generic,
         "errors.generic"},
        {"not an answer", std::make_exception_ptr(std::runtime_error("parse")), ChatErrorCode::generic,
         "errors.generic"},
        {"nothing", std::exception_ptr(), ChatErrorCode::generic, "errors.generic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeOf(c.error), c.code);
        // Chains both functions, so each row covers the way from an exception to its text key. The
        // offline key sits under assistant, the other keys here under errors.
        EXPECT_EQ(messageKeyOf(codeOf(c.error)), c.key);
    }
}

// Where a person goes depends on the draft: into targetId for a one-to-one expense, but into
// counterpartyId for a settlement or when the target is a group, whose id must stay. A target
// choice counts as a group when its hint says so and as a friend otherwise. An unknown option
// field falls back to targetId and leaves the target kind alone.
TEST(PickChoiceTest, AChoiceFillsTheFieldItsOptionEditsAndSetsTheTargetKind) {
    const struct {
        const char* name;
        core::Json draft;
        const char* optionField;
        core::Json choice;
        DraftTargetField field;
        // The target kind after the choice, not the change made to it: the group expense keeps the
        // group it had, and the currency and wallet rows still have none.
        std::optional<QString> targetKind;
    } cases[] = {
        {"currency",
         {},
         "currency",
         {{"id", "USD"}, {"label", "USD"}},
         DraftTargetField::currency,
         std::nullopt},
        {"wallet",
         {{"kind", "walletTx"}},
         "wallet",
         {{"id", "w1"}, {"label", "Home"}},
         DraftTargetField::walletId,
         std::nullopt},
        {"person in a one-to-one expense",
         {},
         "person",
         {{"id", "f1"}, {"label", "Bo"}},
         DraftTargetField::targetId,
         "friend"},
        {"person in a group expense",
         {{"targetKind", "group"}, {"targetId", "g1"}},
         "person",
         {{"id", "f1"}, {"label", "Bo"}},
         DraftTargetField::counterpartyId,
         "group"},
        {"person in a settlement",
         {{"kind", "settlement"}},
         "person",
         {{"id", "f1"}, {"label", "Bo"}},
         DraftTargetField::counterpartyId,
         std::nullopt},
        {"group",
         {{"targetKind", "friend"}},
         "group",
         {{"id", "g1"}, {"label", "Trip"}},
         DraftTargetField::targetId,
         "group"},
        {"target that is a group",
         {},
         "target",
         {{"id", "g1"}, {"label", "Trip"}, {"hint", "group"}},
         DraftTargetField::targetId,
         "group"},
        {"target that is a person",
         {{"targetKind", "group"}},
         "target",
         {{"id", "f1"}, {"label", "Bo"}},
         DraftTargetField::targetId,
         "friend"},
        {"unknown field",
         {},
         "colour",
         {{"id", "x"}, {"label", "X"}},
         DraftTargetField::targetId,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty {} in a row builds a null Json, not an empty object, so it is turned into an
        // object before the common fields are added.
        core::Json changes = c.draft.is_null() ? core::Json::object() : c.draft;
        // Reasons, a label and an option are filled in so that the final comparison can notice if
        // pickChoice drops or changes them. The option's choices are empty, which also shows that
        // pickChoice works from the choice it is handed and does not look it up in the draft.
        changes["reasons"] = core::Json::array({"personUnclear"});
        changes["targetLabel"] = "label";
        changes["options"] = parsed(R"([{"field":"person","choices":[]}])");
        const AssistantDraft before = draftWith(changes);
        const QString optionField = QString::fromLatin1(c.optionField);
        // Asked of the draft as it was before the choice, because its kind and target kind decide
        // the field and the choice may change the latter.
        EXPECT_EQ(draftFieldFor(before, optionField), c.field);

        const AssistantDraft after =
            pickChoice(before, api::AssistantChoice::fromJson(c.choice), optionField);
        const QString id = QString::fromStdString(c.choice.at("id").get<std::string>());
        // Reads the one field the row expects to be filled. The switch has no default, so
        // compilers that warn about unhandled enumerators will point here when a field is added.
        const auto field = [&](const AssistantDraft& d) -> std::optional<QString> {
            switch (c.field) {
                case DraftTargetField::currency:
                    return d.currency();
                case DraftTargetField::walletId:
                    return d.walletId();
                case DraftTargetField::targetId:
                    return d.targetId();
                case DraftTargetField::counterpartyId:
                    return d.counterpartyId();
            }
            return std::nullopt;
        };
        EXPECT_EQ(field(after), id);
        EXPECT_EQ(after.targetKind(), c.targetKind);
        // Everything else stays, the labels, options and reasons included.
        AssistantDraft restored = after.withTargetKind(before.targetKind());
        // Takes back the expected edits, the target kind above and the chosen field here; equality
        // with the first draft then shows that nothing else moved. In the group row, targetId goes
        // from g1 back to unset and the kind from group back to friend.
        switch (c.field) {
            case DraftTargetField::currency:
                restored = restored.withCurrency(before.currency());
                break;
            case DraftTargetField::walletId:
                restored = restored.withWalletId(before.walletId());
                break;
            case DraftTargetField::targetId:
                restored = restored.withTargetId(before.targetId());
                break;
            case DraftTargetField::counterpartyId:
                restored = restored.withCounterpartyId(before.counterpartyId());
                break;
        }
        EXPECT_EQ(restored, before);
    }
}

TEST(DraftActionTest, KeysComeInTheirFixedOrderAndOnlyWhenSet) {
    // The default draft holds description, category and dateISO as empty strings, and none of them
    // appears in the action: an empty string counts as not set.
    EXPECT_EQ(keysOf(draftToAction(draftWith())),
              (std::vector<std::string>{"kind", "amountCents", "currency", "sourceText"}));

    // Sets the optional fields together, although wallet and settlement fields make little sense
    // on an expense. All of them reach the action, so draftToAction goes by what is set and does
    // not filter by kind.
    const AssistantDraft full = draftWith(parsed(R"({
        "sourceText":"lunch","description":"Lunch","category":"food","dateISO":"2024-05-01",
        "txDirection":"income","walletId":"w1","settleDirection":"i_paid_them","counterpartyId":"p1",
        "shareMode":"equal","payer":"me","targetId":"t1","targetKind":"group",
        "createTarget":{"kind":"group","name":"Trip"},"targetLabel":"Trip","counterpartyLabel":"Bo",
        "reasons":["dateUnclear"],"options":[{"field":"currency","choices":[]}]})"));
    const core::Json action = draftToAction(full);
    // The order is that of draftToAction, not of the JSON above, where sourceText comes first. The
    // key, both labels, the reasons and the options are set in the draft but must stay out of the
    // action.
    EXPECT_EQ(keysOf(action),
              (std::vector<std::string>{"kind", "amountCents", "currency", "description", "category",
                                        "dateISO", "targetKind", "targetId", "payer", "shareMode",
                                        "counterpartyId", "settleDirection", "walletId", "txDirection",
                                        "createTarget", "sourceText"}));
    EXPECT_EQ(core::writeJson(action["createTarget"]), R"({"kind":"group","name":"Trip"})");
    EXPECT_EQ(action["amountCents"], 1200);
    EXPECT_EQ(action["sourceText"], "lunch");

    // A draft without an amount still says so: the service refuses it rather than guessing.
    EXPECT_TRUE(draftToAction(draftWith(parsed(R"({"amountCents":null})")))["amountCents"].is_null());
}

// The two answers are independent. Confirming depends on the amount alone, with 1 cent as the
// lowest value that passes, so a draft with an open question such as payerUnclear can still be
// confirmed. lowConfidence by itself is not a question, but it does not hide another reason beside
// it.
TEST(DraftChecksTest, ConfirmNeedsACentAndQuestionsAreReasonsOtherThanConfidence) {
    const struct {
        core::Json changes;
        bool canConfirm;
        bool asks;
    } cases[] = {
        {parsed(R"({"amountCents":null})"), false, false},
        {parsed(R"({"amountCents":0})"), false, false},
        {parsed(R"({"amountCents":-5})"), false, false},
        {parsed(R"({"amountCents":1})"), true, false},
        {parsed(R"({"reasons":["lowConfidence"]})"), true, false},
        {parsed(R"({"reasons":["lowConfidence","dateUnclear"]})"), true, true},
        {parsed(R"({"reasons":["payerUnclear"]})"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes.dump());
        const AssistantDraft draft = draftWith(c.changes);
        EXPECT_EQ(draftCanConfirm(draft), c.canConfirm);
        EXPECT_EQ(draftAsksQuestion(draft), c.asks);
    }
}

TEST(ChatStateTest, CopyKeepsAbsentFieldsAndClearFlagsWin) {
    const AssistantChatState initial;
    EXPECT_TRUE(initial.greetingOnly());
    EXPECT_EQ(initial.messages.front().id(), "greeting");
    EXPECT_EQ(initial.sendPhase, SendPhase::idle);

    // Designated initialisers must follow the order in which the members are declared, so new
    // fields have to be inserted here at their declared place.
    const AssistantChatState busy = initial.copyWith({.sendPhase = SendPhase::uploading,
                                                      .confirmBusy = QStringLiteral("m:d"),
                                                      .undoBusy = QStringLiteral("s"),
                                                      .context = ui::AssistantContext{"friend", "f1", "Bo"},
                                                      .prefill = ComposerPrefill{"hi", 1}});
    // An omitted field means keep the old value. An empty optional therefore cannot ask for a
    // reset, which is what the clear flags are for.
    const AssistantChatState kept = busy.copyWith({});
    EXPECT_EQ(kept.sendPhase, SendPhase::uploading);
    EXPECT_EQ(kept.confirmBusy, "m:d");
    EXPECT_EQ(kept.undoBusy, "s");
    EXPECT_EQ(kept.context->name, "Bo");
    EXPECT_EQ(kept.prefill->text, "hi");

    // Each field gets both a new value and its clear flag, so the result tells which of them wins:
    // the field must end empty, holding neither the old value nor the new one.
    const AssistantChatState cleared = busy.copyWith({.confirmBusy = QStringLiteral("x:y"),
                                                      .undoBusy = QStringLiteral("z"),
                                                      .context = ui::AssistantContext{"group", "g1", "Trip"},
                                                      .prefill = ComposerPrefill{"again", 2},
                                                      .clearConfirmBusy = true,
                                                      .clearUndoBusy = true,
                                                      .clearContext = true,
                                                      .clearPrefill = true});
    EXPECT_FALSE(cleared.confirmBusy);
    EXPECT_FALSE(cleared.undoBusy);
    EXPECT_FALSE(cleared.context);
    EXPECT_FALSE(cleared.prefill);
    EXPECT_EQ(cleared.sendPhase, SendPhase::uploading);
}

TEST(ChatStateTest, OpenDraftsNeedADraftNotJustSavedRows) {
    const api::AssistantSaved saved = api::AssistantSaved::fromJson(parsed(kSaved));
    AssistantChatState state;
    // The first list holds the drafts still waiting, the second the rows already saved. With only
    // a saved row nothing is open, yet the message itself is enough to end the greeting-only
    // state.
    state.messages.append(ChatMessage::fresh(DraftsMessage{{}, {ChatSavedRow{saved, false}}, false}));
    EXPECT_FALSE(state.hasOpenDrafts());
    EXPECT_FALSE(state.greetingOnly());
    // One message with a waiting draft is enough, even though the earlier one has none.
    state.messages.append(ChatMessage::fresh(DraftsMessage{{draftWith()}, {}, false}));
    EXPECT_TRUE(state.hasOpenDrafts());

    // Differs from the first entry only in its id, so live() can leave out the undone e1 solely by
    // comparing ids.
    core::Json second = parsed(kSaved);
    second["id"] = "e2";
    SavedMessage message{{saved, api::AssistantSaved::fromJson(second)}, {"e1"}, SavedState::open};
    // An assertion that stops the test, because front() on an empty list is undefined.
    ASSERT_EQ(message.live().size(), 1);
    EXPECT_EQ(message.live().front().id(), "e2");
}

TEST(RequestBodyTest, TextAndVoiceBodiesCarryTheirKeysInOrder) {
    const api::AssistantRequestScope scope({.kind = "friend", .id = "f1"});
    const UserTextMessage typed{"lunch 40", "r1", scope};
    // Compares the written text, so key order counts. Without a time zone the text body leaves tz
    // out, while the voice body below sends it as an empty string; a missing scope is written as
    // null in both.
    EXPECT_EQ(core::writeJson(textInputFor(typed, QStringLiteral("Etc/GMT-1")).toJson()),
              R"({"requestId":"r1","text":"lunch 40","tz":"Etc/GMT-1","scope":{"kind":"friend","id":"f1"}})");
    EXPECT_EQ(
        core::writeJson(textInputFor(UserTextMessage{"lunch 40", "r1", std::nullopt}, std::nullopt).toJson()),
        R"({"requestId":"r1","text":"lunch 40","scope":null})");

    // The path of the recording stays out of the metadata; only the length and the type of the
    // clip are sent.
    const UserVoiceMessage spoken{"r2", "/tmp/voice-1.m4a", "audio/m4a", 2300, std::nullopt, std::nullopt};
    EXPECT_EQ(core::writeJson(voiceMetaFor(spoken, std::nullopt).toJson()),
              R"({"requestId":"r2","tz":"","durationMs":2300,"mimeType":"audio/m4a","scope":null})");
    // The scope keeps the kind and id of the context and drops its display name. Without a context
    // there is no scope.
    EXPECT_EQ(scopeOf(ui::AssistantContext{"wallet", "w1", "Home"}),
              api::AssistantRequestScope({.kind = "wallet", .id = "w1"}));
    EXPECT_FALSE(scopeOf(std::nullopt));
}

}  // namespace
}  // namespace tobrix::assistant
