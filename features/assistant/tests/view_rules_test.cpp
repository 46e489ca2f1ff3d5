// The rules behind the assistant's screens: the lines of a draft card, the composer's status and
// button, announcements, timings and where links lead.

#include <gtest/gtest.h>

#include "features/assistant/src/state/composer_state.h"
#include "features/assistant/src/state/view_rules.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::assistant {
namespace {

using api::AssistantDraft;

// Both objects are function statics: the catalogs are loaded once, and the returned reference
// stays valid for every test. Comparing with these strings keeps most expectations free of the
// English wording.
const l10n::Strings& english() {
    static const auto catalogs = l10n::BundledCatalogs::load();
    static const l10n::Strings strings(
        std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false, "en"));
    return strings;
}

// A draft from the service's JSON, with the fields a case changes laid over a plain expense.
AssistantDraft draftOf(const char* overrides) {
    core::Json json = core::Json::parse(R"({"key":"d1","kind":"expense","reasons":[],"sourceText":"taxi 18",
        "amountCents":1800,"currency":"CHF","description":"Taxi","category":"transport","dateISO":"",
        "options":[]})");
    // Replaces whole top-level values, so a row's options list takes the place of the empty one.
    // Fields a row leaves out stay as above: 1800 cents, CHF, transport.
    json.update(core::Json::parse(overrides));
    return AssistantDraft::fromJson(json);
}

// A fragment, not complete JSON: a row puts it after a trailing comma and adds the closing brace.
// The currency option comes first and also has a match when the draft is in EUR, so code that
// ignored the option's field would answer EUR instead of Dee.
const char* kPersonOption =
    R"("options":[{"field":"currency","choices":[{"id":"EUR","label":"EUR"}]},
                  {"field":"person","choices":[{"id":"bo","label":"Bo"},{"id":"dee","label":"Dee"}]}])";

TEST(DraftLinesTest, DirectionFollowsKindAndWhoPaid) {
    struct Case {
        const char* fields;
        QString expected;
    };
    const l10n::Strings& s = english();
    // The kind decides which field is read: payer for an expense with a friend, settleDirection
    // for a settlement, txDirection for a wallet entry. A missing payer reads as me and a missing
    // txDirection as spending. A group expense has no direction, so its text is empty.
    const Case cases[] = {
        {R"({"targetKind":"friend","payer":"me"})", s.expensesYouGive()},
        {R"({"targetKind":"friend","payer":"person"})", s.expensesYouGet()},
        {R"({"targetKind":"friend"})", s.expensesYouGive()},
        {R"({"targetKind":"group","payer":"person"})", QString()},
        {R"({"kind":"settlement","settleDirection":"they_paid_me"})", s.expensesYouGet()},
        {R"({"kind":"settlement","settleDirection":"i_paid_them"})", s.expensesYouGive()},
        {R"({"kind":"walletTx","txDirection":"income"})", s.walletIncome()},
        {R"({"kind":"walletTx","txDirection":"spend"})", s.walletExpense()},
        {R"({"kind":"walletTx"})", s.walletExpense()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draftDirectionText(draftOf(c.fields), s), c.expected) << c.fields;
    }
}

TEST(DraftLinesTest, WhereLineTakesTheFirstChosenOptionThenTheLabel) {
    struct Case {
        // Some rows are joined with kPersonOption at run time and need an owning string; c_str()
        // below stays valid for the call.
        std::string fields;
        // Here nullopt means that the card has no such line at all, which differs from an empty
        // text.
        std::optional<QString> expected;
    };
    // A choice counts as chosen when its id equals the id the draft holds for that option's field:
    // dee in targetId finds Dee, w2 in walletId finds Card. zed is among no choices, so the target
    // label is used.
    const Case cases[] = {
        // The person chosen among the options; the currency option never counts.
        {std::string(R"({"targetKind":"friend","targetId":"dee","currency":"EUR",)") + kPersonOption + "}",
         QStringLiteral("Dee")},
        // No choice matches: the target label.
        {std::string(R"({"targetKind":"friend","targetId":"zed","targetLabel":"Zed",)") + kPersonOption + "}",
         QStringLiteral("Zed")},
        // ... unless a target is to be created.
        {R"({"targetLabel":"Trip","createTarget":{"kind":"group","name":"Trip"}})", std::nullopt},
        {R"({})", std::nullopt},
        // A group expense's person option names the payer, not the place.
        {R"({"targetKind":"group","targetId":"g1","counterpartyId":"bo","targetLabel":"Flat",
             "options":[{"field":"person","choices":[{"id":"bo","label":"Bo"}]}]})",
         QStringLiteral("Bo")},
        {R"({"kind":"walletTx","walletId":"w2","options":[{"field":"wallet","choices":[
             {"id":"w1","label":"Cash"},{"id":"w2","label":"Card"}]}]})",
         QStringLiteral("Card")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draftWhereLine(draftOf(c.fields.c_str())), c.expected) << c.fields;
    }
}

TEST(DraftLinesTest, PaidByLineOnlyForGroupExpenses) {
    const l10n::Strings& s = english();
    const QString paidBy = s.expensesPaidBy();
    struct Case {
        std::string fields;
        std::optional<QString> expected;
    };
    // The name is sought in steps: me gives You, a person is looked up among the option's choices
    // by counterpartyId, then counterpartyLabel is used, and with none of these the line is the
    // bare label without a colon. Anything but a group expense has no line.
    const Case cases[] = {
        {R"({"targetKind":"group","payer":"me"})", paidBy + ": " + s.commonYou()},
        {std::string(R"({"targetKind":"group","payer":"person","counterpartyId":"dee",)") + kPersonOption +
             "}",
         paidBy + ": Dee"},
        {R"({"targetKind":"group","payer":"person","counterpartyId":"x","counterpartyLabel":"Xi"})",
         paidBy + ": Xi"},
        {R"({"targetKind":"group","payer":"person"})", paidBy},
        {R"({"targetKind":"friend","payer":"me"})", std::nullopt},
        {R"({"kind":"settlement","payer":"me"})", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draftPaidByLine(draftOf(c.fields.c_str()), s), c.expected) << c.fields;
    }
}

TEST(DraftLinesTest, MetaLineJoinsCategoryAndADayOtherThanToday) {
    const l10n::Strings& s = english();
    // The day is passed in, so the result does not depend on the clock of the machine running the
    // test.
    const QString today = QStringLiteral("2026-12-16");
    struct Case {
        const char* fields;
        QString expected;
    };
    // The parts are left out one by one: general and an empty category say nothing, a settlement
    // shows no category, and a date equal to today is dropped. The separator appears only when
    // both parts remain.
    const Case cases[] = {
        {R"({"category":"transport"})", s.categoriesTransport()},
        {R"({"category":"general"})", QString()},
        {R"({"category":""})", QString()},
        {R"({"kind":"settlement","category":"food"})", QString()},
        {R"({"category":"food","dateISO":"2026-12-16"})", s.categoriesFood()},
        {R"({"category":"general","dateISO":"2026-12-14"})", QStringLiteral("Dec 14, 2026")},
        {R"({"category":"food","dateISO":"2026-12-14"})", s.categoriesFood() + " · Dec 14, 2026"},
        // A category this version does not know is still shown.
        {R"({"category":"pets"})", QStringLiteral("pets")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draftMetaLine(draftOf(c.fields), s, today), c.expected) << c.fields;
    }
}

TEST(DraftLinesTest, CategoriesByKind) {
    EXPECT_EQ(draftCategories(draftOf(R"({"kind":"settlement"})")), QStringList());
    // The lists are compared in order, which is part of the expectation. Wallet entries offer
    // salary but neither accommodation nor utilities; for expenses it is the other way round. A
    // settlement offers none.
    EXPECT_EQ(draftCategories(draftOf(R"({"kind":"walletTx"})")),
              QStringList({"general", "salary", "food", "groceries", "transport", "entertainment", "shopping",
                           "health", "gift"}));
    EXPECT_EQ(draftCategories(draftOf(R"({})")),
              QStringList({"general", "food", "groceries", "transport", "accommodation", "entertainment",
                           "utilities", "shopping", "health", "gift"}));
}

TEST(DraftLinesTest, TypedAmountsBecomeCentsOrNone) {
    struct Case {
        QString text;
        std::optional<qint64> cents;
    };
    // Text that is no number, the empty one included, clears the draft's 1800 cents instead of
    // keeping them. A draft without an amount cannot be confirmed, so a stale sum does not survive
    // in the field's place.
    const Case cases[] = {{"18", 1800}, {"18.50", 1850}, {"", std::nullopt}, {"abc", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(withAmountText(draftOf("{}"), c.text).amountCents(), c.cents) << c.text.toStdString();
    }
}

TEST(ComposerRulesTest, StatusLineByPriority) {
    struct Case {
        bool online, tooShort, running, micUsable, hasText;
        ComposerStatus expected;
    };
    // Offline comes before everything else. A take that was too short is reported next, but not
    // while a new one is running. A missing recorder is mentioned only when nothing is running and
    // the field is empty, since typed text can be sent without it.
    const Case cases[] = {
        {false, true, false, false, false, ComposerStatus::offline},
        {true, true, false, true, false, ComposerStatus::tooShort},
        {true, true, true, true, false, ComposerStatus::none},
        {true, false, false, false, false, ComposerStatus::noRecorder},
        {true, false, false, false, true, ComposerStatus::none},
        {true, false, true, false, false, ComposerStatus::none},
        {true, false, false, true, false, ComposerStatus::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composerStatus(c.online, c.tooShort, c.running, c.micUsable, c.hasText), c.expected)
            << c.online << c.tooShort << c.running << c.micUsable << c.hasText;
    }
}

TEST(ComposerRulesTest, ButtonIsTheMicrophoneUnlessThereIsTextOrNoMicrophone) {
    struct Case {
        bool running, hasText, micUsable;
        ComposerButton expected;
    };
    // A running take keeps the microphone button whatever the other two say, because that button
    // also ends the take. Otherwise text or an unusable microphone turns it into the send button.
    const Case cases[] = {
        {false, false, true, ComposerButton::mic}, {false, true, true, ComposerButton::send},
        {true, true, true, ComposerButton::mic},   {false, false, false, ComposerButton::send},
        {true, false, false, ComposerButton::mic},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composerButton(c.running, c.hasText, c.micUsable), c.expected)
            << c.running << c.hasText << c.micUsable;
    }
}

TEST(ComposerRulesTest, TheBarForThePhaseTheConnectionAndTheText) {
    using P = VoicePhase;
    struct Case {
        const char* name;
        // The order is phase, online, too short, microphone usable, has text. It differs from the
        // parameters of composerStatus, where running stands third, so rows cannot be copied
        // between the two tables.
        ComposerFacts facts;
        QString statusName;
        bool micShown;
        QString micLabel;
        bool sendEnabled;
        bool inputShown;
    };
    // Outside a take, sending needs both text and a connection: offline text brings up the send
    // button but leaves it disabled. A held take hides the input and keeps sending disabled, while
    // a locked one enables it and relabels the microphone button.
    const Case cases[] = {
        {"empty field", {P::idle, true, false, true, false}, "", true, "Record a voice message", false, true},
        {"text", {P::idle, true, false, true, true}, "", false, "Record a voice message", true, true},
        {"text offline",
         {P::idle, false, false, true, true},
         "assistant-offline",
         false,
         "Record a voice message",
         false,
         true},
        {"no recorder",
         {P::idle, true, false, false, false},
         "assistant-no-recorder",
         false,
         "Record a voice message",
         false,
         true},
        {"too short",
         {P::idle, true, true, true, false},
         "assistant-too-short",
         true,
         "Record a voice message",
         false,
         true},
        {"held take",
         {P::holding, true, false, true, false},
         "",
         true,
         "Record a voice message",
         false,
         false},
        {"locked take", {P::locked, true, false, true, true}, "", true, "Stop and send", true, false},
    };
    for (const Case& c : cases) {
        const ComposerState got = composerState(c.facts, english());
        EXPECT_EQ(got.statusName, c.statusName) << c.name;
        // The status name and its text must be present together or missing together.
        EXPECT_EQ(got.statusLine.isEmpty(), c.statusName.isEmpty()) << c.name;
        EXPECT_EQ(got.micShown, c.micShown) << c.name;
        EXPECT_EQ(got.micLabel, c.micLabel) << c.name;
        // The hint is expected in every phase of the table but the locked one.
        EXPECT_EQ(got.micHint.isEmpty(), c.facts.phase == P::locked) << c.name;
        EXPECT_EQ(got.sendEnabled, c.sendEnabled) << c.name;
        EXPECT_EQ(got.inputShown, c.inputShown) << c.name;
    }
    // Toward the reading start is leftward, or rightward right to left; the hint stops at the range.
    const TakeDrag ltr = takeDrag({100, 100}, {40, 70}, false);
    // From x 100 to 40 is 60 to the left, and from y 100 to 70 is 30 up, since y grows downward on
    // the screen.
    EXPECT_EQ(ltr.sideways, 60);
    EXPECT_EQ(ltr.up, 30);
    EXPECT_EQ(ltr.hintOffset, 60);
    const TakeDrag rtl = takeDrag({100, 100}, {40, 70}, true);
    // The same movement leads away from the reading start when the layout runs right to left, so
    // it counts as negative and the hint stays at 0 instead of moving the wrong way.
    EXPECT_EQ(rtl.sideways, -60);
    EXPECT_EQ(rtl.hintOffset, 0);
    // A drag of 200 in the right direction is cut to the range.
    EXPECT_EQ(takeDrag({100, 100}, {300, 100}, true).hintOffset, kSlideRange);
    // Enter alone starts a new line; with Ctrl or Cmd it sends.
    EXPECT_FALSE(isSendChord(Qt::Key_Return, Qt::NoModifier));
    // The keypad's Enter arrives with KeypadModifier set as well, so the modifiers have to be
    // tested bit by bit; comparing them for equality with Ctrl would miss this key.
    EXPECT_TRUE(isSendChord(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier));
    // On macOS Qt reports Cmd as ControlModifier and the Control key as MetaModifier, so both
    // flags must count.
    EXPECT_TRUE(isSendChord(Qt::Key_Return, Qt::MetaModifier));
    EXPECT_FALSE(isSendChord(Qt::Key_Space, Qt::ControlModifier));
}

TEST(ComposerRulesTest, LimitComesFromTheStatusOnceKnown) {
    // Until the status has been fetched a limit of 1000 applies; the service's own value then
    // replaces it, even when it is lower.
    EXPECT_EQ(composerMaxChars(std::nullopt), 1000);
    const auto status = api::AssistantStatus::fromJson(
        core::Json::parse(R"({"enabled":true,"maxTextChars":400,"maxAudioBytes":100,"aiConsentAt":null})"));
    EXPECT_EQ(composerMaxChars(status), 400);
}

TEST(ComposerRulesTest, SlideHintFadesAndMovesWithinItsBounds) {
    struct Case {
        double offset, opacity, shift;
    };
    // The opacity fits 1 - offset / 90 with a floor of 0.15: 45 gives 0.5, and 80 would give about
    // 0.11 but stays at the floor. The shift is half the offset up to 40, so 90 gives 40 rather
    // than 45.
    const Case cases[] = {{0, 1, 0}, {45, 0.5, 22.5}, {80, 0.15, 40}, {90, 0.15, 40}};
    for (const Case& c : cases) {
        EXPECT_NEAR(slideHintOpacity(c.offset), c.opacity, 1e-9) << c.offset;
        EXPECT_NEAR(slideHintShift(c.offset), c.shift, 1e-9) << c.offset;
    }
    // A silent bar keeps its base height of 8. Sound adds up to 30, scaled by the level and the
    // bar's own weight: level 1 with weight 0.35 gives 18.5.
    EXPECT_DOUBLE_EQ(meterBarHeight(0, 1), 8);
    EXPECT_DOUBLE_EQ(meterBarHeight(1, 0.35), 8 + 30 * 0.35);
}

TEST(ComposerRulesTest, TimerWarnsFromTwentyFiveSeconds) {
    struct Case {
        qint64 ms;
        QString text;
        bool warns;
    };
    // Seconds are cut, not rounded, so 24'999 still reads 0:24 without a warning. From 25'000 the
    // seconds left until 30 are added: at 29'001 the clock shows 29 and the rest is 1. The added
    // number and the warning flag must switch at the same moment.
    const Case cases[] = {
        {0, "0:00", false},         {24'999, "0:24", false},    {25'000, "0:25 · 5", true},
        {29'001, "0:29 · 1", true}, {30'000, "0:30 · 0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(takeTimerText(c.ms), c.text) << c.ms;
        EXPECT_EQ(takeTimerWarns(c.ms), c.warns) << c.ms;
    }
}

TEST(ThreadRulesTest, BubbleClockRoundsHalvesUp) {
    struct Case {
        qint64 ms;
        QString text;
    };
    // Unlike the running timer, a finished clip is rounded to the nearest second. This has to
    // happen before the split into minutes: 59'500 becomes 60 seconds and then 1:00, where
    // splitting first would give 0:60.
    const Case cases[] = {{1'499, "0:01"}, {1'500, "0:02"}, {59'500, "1:00"}, {125'000, "2:05"}, {0, "0:00"}};
    for (const Case& c : cases) {
        EXPECT_EQ(bubbleClock(c.ms), c.text) << c.ms;
    }
}

TEST(ThreadRulesTest, ThinkingDotsFollowOneWave) {
    // The first argument is the position in a cycle of 1200 ms, as a fraction from 0 to 1; the
    // second is the dot's index. The first dot starts at 0.3 and peaks 450 ms into the cycle.
    EXPECT_NEAR(thinkingDotOpacity(0, 0), 0.3, 1e-9);
    EXPECT_NEAR(thinkingDotOpacity(450.0 / 1200.0, 0), 1.0, 1e-9);
    // The second dot runs 150 ms behind the first.
    EXPECT_NEAR(thinkingDotOpacity(600.0 / 1200.0, 1), 1.0, 1e-9);
    EXPECT_NEAR(thinkingDotOpacity(0, 2), thinkingDotOpacity(600.0 / 1200.0, 0), 1e-9);
}

TEST(ThreadRulesTest, AnnouncementsByKind) {
    const l10n::Strings& s = english();
    // Two drafts with different keys, so that the count in the announcement can be told apart from
    // a fixed 1.
    DraftsMessage drafts{{draftOf("{}"), draftOf(R"({"key":"d2"})")}, {}, false};
    struct Case {
        ChatMessage::Body body;
        QString expected;
    };
    // Failures, results and replies are read out. The user's own messages, the thinking dots, the
    // greeting and the blocked microphone give an empty text, which means there is nothing to
    // announce. An answer is announced in its own words, without a title before it.
    const Case cases[] = {
        {NotUnderstoodMessage{}, s.assistantNotUnderstoodTitle() + " " + s.assistantNotUnderstoodBody()},
        {ErrorMessage{ChatErrorCode::offline, "m1"}, s.assistantFailedTitle() + ". " + s.assistantOffline()},
        {FailedMessage{api::AssistantFailure::fromJson(
             core::Json::parse(R"({"sourceText":"x","error":"aiUnavailable"})"))},
         s.assistantFailedTitle() + ". " + s.errorsAiUnavailable()},
        {drafts, s.assistantReviewTitle() + " (2). " + s.assistantReviewHint()},
        {SavedMessage{}, s.assistantSavedIntro()},
        {AnswerMessage{"You owe Bo 12 EUR"}, QStringLiteral("You owe Bo 12 EUR")},
        {UserTextMessage{"taxi", "r1", std::nullopt}, QString()},
        {ThinkingMessage{}, QString()},
        {GreetingMessage{}, QString()},
        {MicBlockedMessage{}, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(announcementFor(ChatMessage(QStringLiteral("m"), c.body), s), c.expected)
            << c.expected.toStdString();
    }
}

TEST(ThreadRulesTest, ErrorTexts) {
    const l10n::Strings& s = english();
    EXPECT_EQ(chatErrorText(s, ChatErrorCode::aiUnavailable), s.errorsAiUnavailable());
    EXPECT_EQ(chatErrorText(s, ChatErrorCode::offline), s.assistantOffline());
    EXPECT_EQ(chatErrorText(s, ChatErrorCode::aiConsentRequired), s.errorsAiConsentRequired());
    EXPECT_EQ(chatErrorText(s, ChatErrorCode::generic), s.errorsGeneric());
    // Builds a failure with a given error string, since the service names the reason as text and
    // not as a ChatErrorCode.
    const auto failure = [](const char* error) {
        core::Json json = core::Json::parse(R"({"sourceText":""})");
        json["error"] = error;
        return api::AssistantFailure::fromJson(json);
    };
    EXPECT_EQ(chatFailedText(s, failure("aiUnavailable")), s.errorsAiUnavailable());
    // A reason the chat has no text for ends in the generic sentence, so the raw code does not
    // reach the user.
    EXPECT_EQ(chatFailedText(s, failure("rateLimited")), s.errorsGeneric());
}

TEST(ThreadRulesTest, TheContextChipNamesWhatTheChatIsAbout) {
    // Kept here as well because english() does not hand out its catalogs, and this test needs
    // several languages from them.
    static const auto catalogs = l10n::BundledCatalogs::load();
    struct Case {
        const char* kind;
        QString expected;
    };
    const std::vector<Case> cases{
        {"wallet", "Wallet: Everyday"},
        {"group", "Group: Trip"},
        {"friend", "With Bo"},
    };
    const QStringList names{"Everyday", "Trip", "Bo"};
    // The cases and names run in parallel, so a new case needs its name at the same place in both
    // lists.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ui::AssistantContext context{cases[i].kind, "id", names[int(i)]};
        EXPECT_EQ(contextLine(english(), context), cases[i].expected) << cases[i].kind;
        // No language asks a question and then puts a colon after it.
        for (const char* language : {"en", "de", "ar", "ckb"}) {
            const l10n::Strings strings(std::make_shared<const l10n::Translator>(
                catalogs.value(language), std::nullopt, false, language));
            const QString line = contextLine(strings, context);
            // The second pattern is the Arabic question mark followed by a colon; looking for the
            // Latin one alone would let Arabic and Kurdish lines pass unchecked.
            EXPECT_FALSE(line.contains(QStringLiteral("?:")) || line.contains(QString::fromUtf8("\u061F:")))
                << language << " " << line.toStdString();
            // Catches a translation that has lost the place for the name.
            EXPECT_TRUE(line.contains(names[int(i)])) << language;
        }
    }
}

TEST(ThreadRulesTest, GapsWidthAndFollowing) {
    const ChatMessage mine(QStringLiteral("a"), UserTextMessage{"hi", "r", std::nullopt});
    const ChatMessage alsoMine(QStringLiteral("b"), UserVoiceMessage{});
    const ChatMessage theirs(QStringLiteral("c"), AnswerMessage{"ok"});
    // A null predecessor means the first message of the thread, which gets no gap. After that the
    // sender decides and not the kind of message: text followed by voice from the user is 9, a
    // change of side is 18.
    EXPECT_EQ(messageGap(nullptr, mine), 0);
    EXPECT_EQ(messageGap(&mine, alsoMine), 9);
    EXPECT_EQ(messageGap(&alsoMine, theirs), 18);
    // The width fits 82 percent of the space given, 410 of 500, up to a cap of 520 that the wide
    // window reaches.
    EXPECT_EQ(bubbleMaxWidth(500), 410);
    EXPECT_EQ(bubbleMaxWidth(1280), 520);
    // The view still follows when it is exactly 80 short of the end; at 81 it stays where the
    // reader left it.
    EXPECT_TRUE(followsEnd(920, 1000));
    EXPECT_FALSE(followsEnd(919, 1000));
}

TEST(ThreadRulesTest, DetailsLeadToTheRightPlace) {
    struct Case {
        const char* fields;
        // Fixes the order of the alternatives: 0 for nowhere, then wallet, group expense sheet,
        // group and friend. Reordering the variant means renumbering these rows.
        int kind;  // index in DraftDetails
        QString id;
    };
    // An expense in a group opens the expense sheet, a settlement there opens the group itself. A
    // person comes from targetId for an expense and from counterpartyId for a settlement. Without
    // the needed id there is nowhere to go.
    const Case cases[] = {
        {R"({"kind":"walletTx","walletId":"w1"})", 1, "w1"},
        {R"({"kind":"walletTx"})", 0, ""},
        {R"({"targetKind":"group","targetId":"g1"})", 2, "g1"},
        {R"({"kind":"settlement","targetKind":"group","targetId":"g1"})", 3, "g1"},
        {R"({"targetKind":"friend","targetId":"bo"})", 4, "bo"},
        {R"({"kind":"settlement","counterpartyId":"dee"})", 4, "dee"},
        {R"({"kind":"settlement"})", 0, ""},
    };
    for (const Case& c : cases) {
        const DraftDetails details = draftDetailsOf(draftOf(c.fields));
        // Must stop the row here: if the wrong alternative were held, the chain below would
        // compare another field or, for index 0, nothing at all.
        ASSERT_EQ(static_cast<int>(details.index()), c.kind) << c.fields;
        if (const auto* wallet = std::get_if<WalletDetails>(&details)) {
            EXPECT_EQ(wallet->walletId, c.id);
        } else if (const auto* sheet = std::get_if<GroupExpenseDetails>(&details)) {
            EXPECT_EQ(sheet->groupId, c.id);
        } else if (const auto* group = std::get_if<GroupDetails>(&details)) {
            EXPECT_EQ(group->groupId, c.id);
        } else if (const auto* person = std::get_if<FriendDetails>(&details)) {
            EXPECT_EQ(person->friendId, c.id);
        }
    }
}

TEST(ThreadRulesTest, GroupExpenseSheetIsFilledFromTheDraft) {
    // std::get throws if the draft leads anywhere else, which fails the test before a field is
    // read.
    const auto details = std::get<GroupExpenseDetails>(draftDetailsOf(draftOf(
        R"({"targetKind":"group","targetId":"g1","payer":"person","counterpartyId":"bo","category":"",
            "dateISO":"2026-12-14","description":"Taxi"})")));
    // The amount and currency are not in the row; they come from the defaults in draftOf.
    EXPECT_EQ(details.amountCents, 1800);
    EXPECT_EQ(details.currency, "CHF");
    EXPECT_EQ(details.description, "Taxi");
    // An empty category reaches the sheet as no category, not as an empty name.
    EXPECT_EQ(details.category, std::nullopt);
    EXPECT_EQ(details.day, "2026-12-14");
    EXPECT_EQ(details.paidById, "bo");
    const auto mine = std::get<GroupExpenseDetails>(draftDetailsOf(
        draftOf(R"({"targetKind":"group","targetId":"g1","payer":"me","counterpartyId":"bo"})")));
    // counterpartyId alone does not make Bo the payer. With payer set to me it is ignored, and no
    // id stands for the user.
    EXPECT_EQ(mine.paidById, std::nullopt);
}

TEST(ThreadRulesTest, SavedEntriesOpenByKind) {
    const auto saved = [](const char* kind) {
        core::Json json = core::Json::parse(R"({"id":"e1","sourceText":"","summary":{"title":"Taxi",
            "amountCents":1800,"currency":"CHF","occurredAt":"2026-12-16"}})");
        json["kind"] = kind;
        return api::AssistantSaved::fromJson(json);
    };
    // The optional second argument, false by default, is passed through as the last field of the
    // route.
    EXPECT_EQ(savedEntryRoute(saved("expense")), (SavedEntryRoute{SavedEntryKind::expense, "e1", false}));
    EXPECT_EQ(savedEntryRoute(saved("settlement"), true),
              (SavedEntryRoute{SavedEntryKind::settlement, "e1", true}));
    // A saved wallet entry carries income as its kind, whereas a draft uses walletTx and keeps the
    // direction in a separate field.
    EXPECT_EQ(savedEntryRoute(saved("income")), (SavedEntryRoute{SavedEntryKind::walletTx, "e1", false}));
}

}  // namespace
}  // namespace tobrix::assistant
