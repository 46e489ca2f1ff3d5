// The assistant's screens as widgets: draft cards, the composer and its microphone, the screen's
// close paths and announcements, and the host's shortcut and consent sheet. Offscreen, over a real
// conversation whose service calls a test answers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/ui/assistant_host.h"
#include "features/assistant/src/ui/assistant_parts.h"
#include "features/assistant/src/ui/assistant_screen.h"
#include "features/assistant/src/ui/chat_views.h"
#include "features/assistant/src/ui/composer.h"
#include "features/assistant/src/ui/draft_card.h"
#include "features/assistant/tests/chat_fakes.h"
#include "features/assistant/tests/fake_recorder.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/nav/shell_buttons.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/pickers/date_field.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::assistant {
namespace {

using testsupport::FakeAssistant;
using testsupport::FakeRecorder;
using testsupport::FakeSession;

// The catalogs load once per run, while each call builds its own translator. Tests also use it to
// work out the expected wording instead of repeating it.
std::shared_ptr<const l10n::Translator> screensEnglish() {
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false, "en");
}

// Overrides replace whole top-level values, so a given reasons or options list takes the place of
// the empty one. Without overrides the draft is complete and asks nothing.
api::AssistantDraft draftOf(const std::string& overrides) {
    core::Json json =
        core::Json::parse(R"({"key":"d1","kind":"expense","reasons":[],"sourceText":"taxi 18 CHF",
        "amountCents":1800,"currency":"CHF","description":"Taxi","category":"transport","dateISO":"",
        "targetKind":"friend","targetId":"bo","payer":"me","options":[]})");
    json.update(core::Json::parse(overrides));
    return api::AssistantDraft::fromJson(json);
}

// An empty list gives a reply with nothing in it, which is enough to finish a turn when the test
// does not care about the answer.
api::AssistantResult resultWith(const std::vector<api::AssistantDraft>& drafts) {
    core::Json json = core::Json::parse(
        R"({"transcript":"","language":"en","saved":[],"pending":[],"answers":[],"failed":[],"notes":[]})");
    for (const auto& draft : drafts) {
        json["pending"].push_back(draft.toJson());
    }
    return api::AssistantResult::fromJson(json);
}

// Finds the first descendant of that name that is not hidden inside root. A hidden widget counts
// as absent, so tests compare with nullptr to check that a control is not on show. The root itself
// is not searched.
template <typename T = QWidget>
T* named(QWidget* root, const QString& name) {
    // Widgets added to a shown parent show once the loop runs.
    QCoreApplication::processEvents();
    for (T* found : root->findChildren<T*>(name)) {
        if (found->isVisibleTo(root)) {
            return found;
        }
    }
    return nullptr;
}

// Holds the fakes and the window that the widgets under test live in. Widgets get pointers to
// these members, so the window has to go before the chat does.
class AssistantScreensTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // On a repeated SetUp this assignment destroys the previous window, and with it the
        // widgets using the previous chat, before the chat itself is replaced below.
        window_ = std::make_unique<QWidget>();
        window_->resize(720, 800);
        new l10n::StringsScope(screensEnglish(), window_.get());
        layout_ = new QVBoxLayout(window_.get());
        // Signed in with a consent time, so the screens start without the consent step.
        session_.signIn(QStringLiteral("u1"), QStringLiteral("2026-12-01T00:00:00Z"));
        chat_ = std::make_unique<AssistantChat>(session_, fake_.services());
        recorder_ = std::make_shared<FakeRecorder>(time_);
        // GoogleTest builds a new fixture for each test, but the close path test calls SetUp again
        // on the same one, so the records are emptied by hand. The fake service is not reset,
        // which is why tests take its latest call with back().
        patches_.clear();
        confirms_ = ignores_ = closes_ = 0;
        opened_.clear();
    }
    void TearDown() override {
        // The widgets go first and the loop runs once more, so work they left queued finds the
        // chat still there.
        window_.reset();
        QCoreApplication::processEvents();
        chat_.reset();
    }

    ComposerInputs composerInputs() {
        ComposerInputs inputs;
        inputs.chat = chat_.get();
        inputs.online = &online_;
        inputs.preferences = &prefs_;
        // The recorder and the composer's timers run on the same virtual clock, so advancing time_
        // moves both together.
        inputs.recorder = recorder_;
        inputs.timers = &time_;
        return inputs;
    }

    AssistantComposer* showComposer() {
        auto* composer = new AssistantComposer(composerInputs(), window_.get());
        layout_->addWidget(composer);
        window_->show();
        QCoreApplication::processEvents();
        return composer;
    }

    AssistantScreen* showScreen() {
        AssistantScreenInputs inputs;
        inputs.chat = chat_.get();
        inputs.openFlag = &openFlag_;
        inputs.composer = composerInputs();
        inputs.todayIso = [] { return QStringLiteral("2026-12-16"); };
        inputs.close = [this] { ++closes_; };
        // Leaving for another page counts as a close too, and the action runs at once, so a test
        // sees the close and the opened page together.
        inputs.leaveTo = [this](std::function<void()> action) {
            ++closes_;
            action();
        };
        inputs.openFriend = [this](const QString& id) { opened_.append("friend:" + id); };
        inputs.openGroup = [this](const QString& id) { opened_.append("group:" + id); };
        inputs.openSaved = [this](const SavedEntryRoute& route) { opened_.append("saved:" + route.id); };
        auto* screen = new AssistantScreen(std::move(inputs), window_.get());
        layout_->addWidget(screen);
        window_->show();
        QCoreApplication::processEvents();
        return screen;
    }

    // The callbacks record and do nothing else. No patched draft comes back to the card unless the
    // test calls setDraft, so what changes after a choice is the card's own doing.
    AssistantDraftCard* showCard(const api::AssistantDraft& draft, bool busy = false) {
        DraftCardActions actions;
        actions.onPatch = [this](const api::AssistantDraft& next) { patches_.push_back(next); };
        actions.onConfirm = [this] { ++confirms_; };
        actions.onIgnore = [this] { ++ignores_; };
        auto* card = new AssistantDraftCard(
            draft, std::move(actions), busy, [] { return QStringLiteral("2026-12-16"); }, window_.get());
        layout_->addWidget(card);
        window_->show();
        QCoreApplication::processEvents();
        return card;
    }

    // The conversation with one drafts message holding the draft.
    QString chatWithDraft(const api::AssistantDraft& draft) {
        // The reply is resolved before the loop runs, so the last message is the one holding the
        // draft. Its id is what the screen's messageView and the confirm key are looked up by.
        chat_->sendText(QStringLiteral("taxi"));
        fake_.texts.back().reply.resolve(resultWith({draft}));
        QCoreApplication::processEvents();
        return chat_->current().messages.last().id();
    }

    ui::ConfirmDialog* openDialog() {
        for (auto* dialog : window_->findChildren<ui::ConfirmDialog*>()) {
            // An answered dialog can remain a child of the window while it closes, so it is passed
            // over in favour of one still waiting for an answer.
            if (!dialog->isClosing()) {
                return dialog;
            }
        }
        return nullptr;
    }

    test::VirtualTime time_;
    FakeAssistant fake_;
    FakeSession session_;
    std::unique_ptr<AssistantChat> chat_;
    std::shared_ptr<FakeRecorder> recorder_;
    platform::Watched<bool> online_{true};
    platform::Watched<bool> openFlag_{false};
    platform::MemoryPreferencesStore prefs_;
    std::unique_ptr<QWidget> window_;
    QVBoxLayout* layout_ = nullptr;
    std::vector<api::AssistantDraft> patches_;
    int confirms_ = 0;
    int ignores_ = 0;
    int closes_ = 0;
    QStringList opened_;
};

TEST_F(AssistantScreensTest, CardStartsInEditModeOnlyWhenTheDraftAsksSomething) {
    struct Case {
        const char* reasons;
        bool editing;
    };
    // Low confidence alone leaves the summary on show. A reason that names an unclear field opens
    // the editor, also when it comes together with low confidence.
    const Case cases[] = {{R"([])", false},
                          {R"(["lowConfidence"])", false},
                          {R"(["dateUnclear"])", true},
                          {R"(["lowConfidence","payerUnclear"])", true}};
    for (const Case& c : cases) {
        auto* card = showCard(draftOf(std::string(R"({"reasons":)") + c.reasons + "}"));
        EXPECT_EQ(card->editing(), c.editing) << c.reasons;
        EXPECT_EQ(named(card, "draft-summary") != nullptr, !c.editing) << c.reasons;
        EXPECT_EQ(named(card, "draft-edit") != nullptr, !c.editing) << c.reasons;
        // Deleting the card takes it out of the layout as well, so the next case starts with an
        // empty window.
        delete card;
    }
}

TEST_F(AssistantScreensTest, EditingSwitchesForGoodAndKeepsWhatWasTyped) {
    auto* card = showCard(draftOf("{}"));
    named<ui::AppButton>(card, "draft-edit")->activate();
    ASSERT_TRUE(card->editing());
    EXPECT_EQ(named(card, "draft-edit"), nullptr);
    // The 1800 cents of the draft appear as 18.00.
    EXPECT_EQ(card->amountField()->text(), "18.00");
    // Clearing the amount clears it on the draft and disables saving.
    card->amountField()->field()->lineEdit()->clear();
    ASSERT_FALSE(patches_.empty());
    // An empty field is reported as no amount rather than as zero, and without an amount the card
    // cannot be confirmed.
    EXPECT_EQ(patches_.back().amountCents(), std::nullopt);
    EXPECT_FALSE(card->confirmAction()->isActive());
    // A later copy of the draft does not rewrite the typed text.
    QTest::keyClicks(card->amountField()->field()->lineEdit(), "25");
    // The new copy says 9900 cents and has no reasons, yet neither the typed 25 nor the edit mode
    // gives way to it.
    card->setDraft(draftOf(R"({"amountCents":9900})"), {}, false);
    EXPECT_EQ(card->amountField()->text(), "25");
    EXPECT_TRUE(card->editing());
}

TEST_F(AssistantScreensTest, CurrencyIsAPlainButtonWithoutCurrencyChoices) {
    // An unclear amount is used to get into edit mode while offering no currencies to pick from.
    auto* plain = showCard(draftOf(R"({"reasons":["amountUnclear"]})"));
    auto* button = named<SelectButton>(plain, "draft-currency");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->expandable());
    EXPECT_FALSE(button->isActive());
    EXPECT_NE(named(plain, "draft-heard"), nullptr);
    delete plain;
    auto* offered = showCard(draftOf(
        R"({"reasons":["currencyUnclear"],"options":[{"field":"currency","choices":[{"id":"EUR","label":"EUR"},{"id":"CHF","label":"CHF"}]}]})"));
    named<SelectButton>(offered, "draft-currency")->activate();
    EXPECT_EQ(offered->openField(), "currency");
    // Choosing both reports the patch and closes the list, so openField is empty again.
    named<ui::Clickable>(offered, "choice-EUR")->activate();
    EXPECT_EQ(patches_.back().currency(), "EUR");
    EXPECT_EQ(offered->openField(), std::nullopt);
}

TEST_F(AssistantScreensTest, OneListOpenAtATimeAndAGroupTargetDropsThePayerControl) {
    auto* card = showCard(draftOf(R"({"reasons":["targetUnclear"],"options":[
        {"field":"currency","choices":[{"id":"EUR","label":"EUR"}]},
        {"field":"target","choices":[{"id":"bo","label":"Bo"},{"id":"flat","label":"Flat","hint":"group"}]}]})"));
    // The base draft targets a friend, and that is the case in which the direction control is
    // shown.
    EXPECT_NE(named(card, "draft-direction-control"), nullptr);
    named<SelectButton>(card, "draft-currency")->activate();
    named<SelectButton>(card, "draft-pick-target")->activate();
    EXPECT_EQ(card->openField(), "target");
    QCoreApplication::processEvents();
    // Closed lists may stay in the card as hidden widgets, so the visible ones are counted, not
    // the existing ones.
    int open = 0;
    for (ChoiceList* list : card->findChildren<ChoiceList*>()) {
        open += list->isVisibleTo(card) ? 1 : 0;
    }
    EXPECT_EQ(open, 1);
    // The group hint on this choice turns the target kind from friend to group. The card drops the
    // direction control by itself, since the fixture's onPatch sends nothing back.
    named<ui::Clickable>(card, "choice-flat")->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(patches_.back().targetKind(), "group");
    EXPECT_EQ(named(card, "draft-direction-control"), nullptr);
}

// Busy blocks both actions, so a draft being saved can be neither saved twice nor ignored halfway.
// The second part uses the fixed today of 2026-12-16: the draft-date control shows for the 14th
// and goes once the draft is dated the 16th.
TEST_F(AssistantScreensTest, BusyCardNeitherSavesNorIgnoresAndTheDateGoesAtToday) {
    auto* busy = showCard(draftOf("{}"), true);
    EXPECT_FALSE(busy->confirmAction()->isActive());
    EXPECT_TRUE(busy->confirmAction()->busy());
    EXPECT_FALSE(busy->ignoreAction()->isActive());
    delete busy;
    auto* dated = showCard(draftOf(R"({"reasons":["dateUnclear"],"dateISO":"2026-12-14"})"));
    ASSERT_NE(named(dated, "draft-date"), nullptr);
    dated->setDraft(
        patches_.empty() ? draftOf(R"({"reasons":["dateUnclear"],"dateISO":"2026-12-16"})") : patches_.back(),
        {}, false);
    EXPECT_EQ(named(dated, "draft-date"), nullptr);
}

TEST_F(AssistantScreensTest, UnknownKindsAndFieldsStillShowAndCanBeIgnored) {
    // Neither the kind nor the pet field is one the other tests use. The picker's name is built
    // from the field name, so an unfamiliar field still gets a control.
    auto* card = showCard(draftOf(R"({"kind":"loan","reasons":["targetUnclear"],
        "options":[{"field":"pet","choices":[{"id":"p1","label":"Rex"}]}]})"));
    EXPECT_NE(named(card, "draft-pick-pet"), nullptr);
    card->ignoreAction()->activate();
    EXPECT_EQ(ignores_, 1);
}

TEST_F(AssistantScreensTest, ComposerSendsWithTheChordOnceAndEnterStartsALine) {
    auto* composer = showComposer();
    QPlainTextEdit* editor = composer->input()->textEdit();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    EXPECT_NE(named(composer, "assistant-mic"), nullptr);
    // Blank text counts as nothing to send, so the chord that follows must not reach the service.
    QTest::keyClicks(editor, "   ");
    EXPECT_FALSE(composer->canSend());
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(fake_.texts.empty());
    editor->clear();
    QTest::keyClicks(editor, "taxi 18");
    // Plain Enter adds a line break to the text. It is trimmed on sending, so the service gets
    // \"taxi 18\" without the break.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(fake_.texts.empty());
    EXPECT_TRUE(composer->input()->text().contains('\n'));
    EXPECT_NE(named(composer, "assistant-send"), nullptr);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    // The first chord has already emptied the editor, so the second one, with the other modifier,
    // finds nothing to send.
    QTest::keyClick(editor, Qt::Key_Return, Qt::MetaModifier);
    ASSERT_EQ(fake_.texts.size(), 1u);
    EXPECT_EQ(fake_.texts[0].input.text(), "taxi 18");
    EXPECT_TRUE(composer->input()->text().isEmpty());
}

TEST_F(AssistantScreensTest, ComposerLimitsTextAndCutsPastesWholeCharacters) {
    auto* composer = showComposer();
    EXPECT_EQ(composer->maxChars(), 1000);
    composer->setMaxChars(5);
    composer->input()->textEdit()->setFocus();
    // "ab" and two emoji of two code units each: the limit falls inside the second one.
    composer->input()->textEdit()->insertPlainText(QString::fromUtf8("ab\xF0\x9F\x9A\x95\xF0\x9F\x9A\x95"));
    // The letters take code units 1 and 2, the emoji 3 to 4 and 5 to 6. A limit of 5 would keep
    // half of the second emoji, so the cut moves back to 4 units.
    EXPECT_EQ(composer->input()->text(), QString::fromUtf8("ab\xF0\x9F\x9A\x95"));
}

TEST_F(AssistantScreensTest, StatusLineSaysWhyTheBarCannotRecordOrSend) {
    auto* composer = showComposer();
    EXPECT_FALSE(composer->statusLine()->isVisibleTo(window_.get()));
    // The checks follow without running the event loop, so the composer has to update the line and
    // announce it within the set call.
    online_.set(false);
    EXPECT_EQ(composer->statusLine()->objectName(), "assistant-offline");
    EXPECT_TRUE(composer->statusLine()->isVisibleTo(window_.get()));
    EXPECT_EQ(composer->announcer()->lastText(), l10n::Strings(screensEnglish()).assistantOffline());
    online_.set(true);
    EXPECT_FALSE(composer->statusLine()->isVisibleTo(window_.get()));
}

TEST_F(AssistantScreensTest, MouseClicksStartAndSendALockedTake) {
    auto* composer = showComposer();
    QWidget* mic = named(composer, "assistant-mic");
    ASSERT_NE(mic, nullptr);
    // Released outside the button: nothing.
    QTest::mousePress(mic, Qt::LeftButton, {}, QPoint(22, 22));
    // The button is pressed inside and released at x 120, which does not count as a click, so the
    // recorder must not start.
    QTest::mouseRelease(mic, Qt::LeftButton, {}, QPoint(120, 22));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder_->startCalls, 0);
    QTest::mouseClick(mic, Qt::LeftButton, {}, QPoint(22, 22));
    // A mouse click goes straight to a locked take, where a touch begins by holding. Starting
    // takes a while to come through, so the phase is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return composer->voice()->phase() == VoicePhase::locked; }));
    EXPECT_NE(named(composer, "assistant-locked-row"), nullptr);
    EXPECT_NE(named(composer, "assistant-trash"), nullptr);
    EXPECT_NE(named(composer, "assistant-stop"), nullptr);
    // Gives the take a length of 1.5 seconds without any real waiting.
    time_.advance(1500);
    // During a locked take the chord sends the take, not text.
    composer->sendShortcut();
    ASSERT_TRUE(test::waitUntil([&] { return !fake_.voices.empty(); }));
    EXPECT_EQ(composer->voice()->phase(), VoicePhase::idle);
}

TEST_F(AssistantScreensTest, HeldTouchSlidesToCancelAndLocksWhenSlidUp) {
    auto* composer = showComposer();
    const QPointF origin(500, 700);
    // The pointer is passed to the composer directly with made-up global positions, so the
    // distances are exact and do not depend on the layout.
    MicPointer touch{7, false, origin, 1'000'000};
    composer->pointerDown(touch);
    ASSERT_TRUE(test::waitUntil([&] { return composer->voice()->phase() == VoicePhase::holding; }));
    // A second pointer is ignored while the first is held.
    composer->pointerDown(MicPointer{8, false, origin, 1'000'000});
    // Sliding left by 80 shows in the drag offset but keeps the take; at 90 it is cancelled
    // without waiting for the finger to lift.
    touch.global = origin - QPointF(80, 0);
    composer->pointerMove(touch);
    EXPECT_DOUBLE_EQ(composer->dragOffset(), 80);
    EXPECT_EQ(composer->voice()->phase(), VoicePhase::holding);
    touch.global = origin - QPointF(90, 0);
    composer->pointerMove(touch);
    EXPECT_EQ(composer->voice()->phase(), VoicePhase::idle);
    EXPECT_EQ(recorder_->cancelCalls, 1);
    // Lifting the finger after a cancel puts the offset back to 0, ready for the next gesture.
    composer->pointerUp(touch);
    EXPECT_DOUBLE_EQ(composer->dragOffset(), 0);

    // A new gesture with its own id, since the first one ended in a cancel. Moving 75 up and not
    // sideways locks the take while the finger is still down.
    MicPointer again{9, false, origin, 2'000'000};
    composer->pointerDown(again);
    ASSERT_TRUE(test::waitUntil([&] { return composer->voice()->phase() == VoicePhase::holding; }));
    again.global = origin - QPointF(0, 75);
    composer->pointerMove(again);
    EXPECT_EQ(composer->voice()->phase(), VoicePhase::locked);
}

TEST_F(AssistantScreensTest, TouchEventsReachTheMicrophone) {
    auto* composer = showComposer();
    QWidget* mic = named(composer, "assistant-mic");
    QPointingDevice* device = QTest::createTouchDevice();
    // Events go to the window in window coordinates, so this also covers the way from the window
    // to the button. The sequence is sent when the temporary object ends with the statement.
    QTest::touchEvent(window_.get(), device)
        .press(0, mic->mapTo(window_.get(), QPoint(22, 22)), window_.get());
    ASSERT_TRUE(test::waitUntil([&] { return composer->voice()->phase() == VoicePhase::holding; }));
    // Lifted at once: a quick tap, which leaves the take running hands-free.
    QTest::touchEvent(window_.get(), device)
        .release(0, mic->mapTo(window_.get(), QPoint(22, 22)), window_.get());
    ASSERT_TRUE(test::waitUntil([&] { return composer->voice()->phase() == VoicePhase::locked; }));
}

TEST_F(AssistantScreensTest, EveryClosePathAsksWhileDraftsAreOpen) {
    enum class Path { escape, done, barrier };
    for (Path path : {Path::escape, Path::done, Path::barrier}) {
        // Each path needs an untouched screen and chat. GoogleTest has already called SetUp once,
        // so the first pass simply replaces that window.
        SetUp();
        SCOPED_TRACE(static_cast<int>(path));
        auto* screen = showScreen();
        chatWithDraft(draftOf("{}"));
        auto attempt = [&] {
            switch (path) {
                case Path::escape:
                    QTest::keyClick(screen, Qt::Key_Escape);
                    break;
                case Path::done:
                    named<ui::AppButton>(screen, "assistant-done")->activate();
                    break;
                case Path::barrier:
                    // Asking the guard is itself the attempt: it refuses and brings up the
                    // question.
                    EXPECT_FALSE(ui::PopGuard::allows(screen));
                    break;
            }
        };
        attempt();
        ui::ConfirmDialog* ask = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (ask = openDialog()) != nullptr; }));
        // A second attempt while the question is open asks nothing more.
        attempt();
        // All dialogs are counted here, closing ones included, so a second question could not slip
        // by unnoticed.
        EXPECT_EQ(window_->findChildren<ui::ConfirmDialog*>().size(), 1);
        // Answering no keeps both the screen and the drafts, and the next attempt has to ask
        // afresh.
        ask->answer(false);
        QCoreApplication::processEvents();
        EXPECT_EQ(closes_, 0);
        EXPECT_TRUE(chat_->current().hasOpenDrafts());
        attempt();
        ASSERT_TRUE(test::waitUntil([&] { return (ask = openDialog()) != nullptr; }));
        ask->answer(true);
        // The close comes some time after the answer, so it is waited for. By then the drafts are
        // gone from the chat.
        ASSERT_TRUE(test::waitUntil([&] { return closes_ == 1; }));
        EXPECT_FALSE(chat_->current().hasOpenDrafts());
        // GoogleTest calls TearDown once more after the last pass; resetting the empty pointers
        // again does nothing.
        TearDown();
    }
}

TEST_F(AssistantScreensTest, WithoutDraftsEveryPathClosesAtOnce) {
    auto* screen = showScreen();
    QTest::keyClick(screen, Qt::Key_Escape);
    named<ui::AppButton>(screen, "assistant-done")->activate();
    EXPECT_TRUE(ui::PopGuard::allows(screen));
    // Escape and the done button each call close, while the guard merely gives permission, so the
    // count is 2 and not 3. The screen outlives the first close because the fixture's close just
    // counts.
    EXPECT_EQ(closes_, 2);
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(AssistantScreensTest, AssistantMessagesAreAnnouncedAndTheUsersAreNot) {
    auto* screen = showScreen();
    ASSERT_TRUE(test::waitUntil([&] { return openFlag_.value(); }));
    EXPECT_NE(named(screen, "assistant-welcome"), nullptr);
    chat_->sendText(QStringLiteral("how much do I owe Bo?"));
    // The loop runs twice so that an announcement queued by the first round would also have come
    // out before the count is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->announcer()->count(), 0);
    EXPECT_EQ(named(screen, "assistant-welcome"), nullptr);
    core::Json answer = core::Json::parse(
        R"({"transcript":"","language":"en","saved":[],"pending":[],"failed":[],"notes":[],
            "answers":[{"metric":"balance","subject":{"kind":"friend"},"rows":[],"text":"You owe Bo 12 EUR"}]})");
    fake_.texts.back().reply.resolve(api::AssistantResult::fromJson(answer));
    // The user's own message added nothing, so the answer brings the count to exactly 1.
    ASSERT_TRUE(test::waitUntil([&] { return screen->announcer()->count() == 1; }));
    EXPECT_EQ(screen->announcer()->lastText(), "You owe Bo 12 EUR");
}

TEST_F(AssistantScreensTest, ThreadFollowsOnlyWhenNearItsEnd) {
    // A small window, so that a few short turns are enough to make the thread scroll.
    window_->resize(390, 500);
    auto* screen = showScreen();
    for (int i = 0; i < 8; ++i) {
        chat_->sendText(QStringLiteral("lunch %1").arg(i));
        fake_.texts.back().reply.resolve(resultWith({}));
        QCoreApplication::processEvents();
    }
    QScrollBar* bar = screen->thread()->verticalScrollBar();
    // The steps below move up to 200 from the end, so the range has to be larger than that before
    // they start.
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 200 && bar->value() == bar->maximum(); }));
    // At 81 from the end the reader counts as having scrolled away and a new message leaves the
    // position alone. At 80, tried further down, the thread still follows.
    bar->setValue(bar->maximum() - 81);
    const int held = bar->value();
    chat_->sendText(QStringLiteral("one more"));
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(bar->value(), held);
    // Finishes the pending turn before the next text is sent.
    fake_.texts.back().reply.resolve(resultWith({}));
    QCoreApplication::processEvents();
    bar->setValue(bar->maximum() - 80);
    chat_->sendText(QStringLiteral("and another"));
    ASSERT_TRUE(test::waitUntil([&] { return bar->value() == bar->maximum() && bar->value() > held; }));

    // A follow already on its way stops when the reader scrolls away before it runs.
    fake_.texts.back().reply.resolve(resultWith({}));
    bar->setValue(bar->maximum() - 200);
    const int away = bar->value();
    // The wait is meant to run out: for 600 milliseconds the position must stay where the reader
    // put it.
    EXPECT_FALSE(test::waitUntil([&] { return bar->value() != away; }, std::chrono::milliseconds(600)));
}

TEST_F(AssistantScreensTest, TappingOwnBubbleTakesItsTextBackIntoTheComposerOnce) {
    auto* screen = showScreen();
    chat_->sendText(QStringLiteral("taxi 18 CHF"));
    fake_.texts.back().reply.resolve(resultWith({}));
    QCoreApplication::processEvents();
    // The user's message is at index 1, after the one the conversation starts with.
    const QString id = chat_->current().messages[1].id();
    ChatBubble* bubble = nullptr;
    for (ChatBubble* candidate : screen->messageView(id)->findChildren<ChatBubble*>()) {
        bubble = candidate;
    }
    ASSERT_NE(bubble, nullptr);
    EXPECT_TRUE(bubble->options().mine);
    bubble->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->composer()->input()->text(), "taxi 18 CHF");
    // The composer takes the text and clears the request, so a later change of the chat cannot
    // fill the field a second time.
    EXPECT_FALSE(chat_->current().prefill.has_value());
    // Consumed: typing on is not overwritten by the same request.
    screen->composer()->input()->setText(QStringLiteral("taxi 19 CHF"));
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->composer()->input()->text(), "taxi 19 CHF");
}

TEST_F(AssistantScreensTest, DraftsInTheThreadConfirmAndOpenDetails) {
    auto* screen = showScreen();
    const QString id = chatWithDraft(draftOf(R"({"targetId":"bo"})"));
    ChatMessageView* view = screen->messageView(id);
    ASSERT_NE(view, nullptr);
    AssistantDraftCard* card = view->draftsStack()->card("d1");
    ASSERT_NE(card, nullptr);
    named<ui::AppButton>(card, "draft-details")->activate();
    // The details action follows the draft's own target: kind friend and id bo lead to the friend
    // page.
    EXPECT_EQ(opened_, QStringList({"friend:bo"}));
    card->confirmAction()->activate();
    ASSERT_EQ(fake_.confirms.size(), 1u);
    // The busy mark joins the message id and the draft key, so the same key in another message is
    // not marked. The confirm call stays unanswered here, which keeps the card busy.
    EXPECT_EQ(chat_->current().confirmBusy, id + ":d1");
    EXPECT_TRUE(card->confirmAction()->busy());
}

TEST_F(AssistantScreensTest, HostOffersTheAssistantOnlyWhileSignedIn) {
    AssistantSheetRequests requests;
    platform::Watched<bool> chatOpen(false);
    QStringList pushed;
    // A separate session that starts signed out, as the fixture's own is already signed in with
    // consent.
    FakeSession session;
    AssistantGateServices gateServices;
    gateServices.session = [&session] { return session.current(); };
    gateServices.setChatContext = [](const std::optional<ui::AssistantContext>&) {};
    gateServices.pushRoute = [&pushed](const QString& location) { pushed.append(location); };
    gateServices.sheets = &requests;
    gateServices.chatOpen = &chatOpen;
    AssistantGate gate(gateServices);
    AssistantHostInputs inputs;
    inputs.session = &session;
    inputs.gate = &gate;
    inputs.sheets = &requests;
    int accepts = 0;
    inputs.consent.accept = [&accepts, &session]() -> QCoro::Task<> {
        ++accepts;
        // Accepting has to put the consent time into the session, because the gate reads the
        // session again before it pushes the chat.
        session.signIn(QStringLiteral("u1"), QStringLiteral("2026-12-16T00:00:00Z"));
        co_return;
    };
    auto* host = new AssistantHost(std::move(inputs), window_.get());
    window_->show();
    window_->activateWindow();
    // The shortcut needs an active window; without this wait a key press could go nowhere and the
    // signed-out checks would pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(host->scope()->available());
    EXPECT_TRUE(pushed.isEmpty());
    EXPECT_EQ(window_->findChild<ui::AdaptiveSheet*>(), nullptr);

    // Signed in without consent: the consent sheet; declining opens nothing.
    session.signIn(QStringLiteral("u1"));
    EXPECT_TRUE(host->scope()->available());
    QTest::keyClick(window_.get(), Qt::Key_K, Qt::ControlModifier);
    ui::AdaptiveSheet* sheet = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (sheet = window_->findChild<ui::AdaptiveSheet*>()) != nullptr; }));
    named<ui::AppButton>(sheet, "assistant-consent-decline")->activate();
    // The host has to be done with the declined sheet before the shortcut is pressed again.
    ASSERT_TRUE(test::waitUntil([&] { return !host->presenting(); }));
    EXPECT_TRUE(pushed.isEmpty());

    // Cmd+K asks again; agreeing records it and continues to the chat.
    QTest::keyClick(window_.get(), Qt::Key_K, Qt::MetaModifier);
    ASSERT_TRUE(test::waitUntil([&] {
        for (auto* s : window_->findChildren<ui::AdaptiveSheet*>()) {
            // The declined sheet may still be a child of the window while it closes, so the one
            // that is not closing is picked.
            if (!s->isClosing()) {
                sheet = s;
                return true;
            }
        }
        return false;
    }));
    named<ui::AppButton>(sheet, "assistant-consent-accept")->activate();
    ASSERT_TRUE(test::waitUntil([&] { return !pushed.isEmpty(); }));
    EXPECT_EQ(accepts, 1);
    // One agreement leads to one push, with no second shortcut needed.
    EXPECT_EQ(pushed, QStringList({"/assistant"}));
}

TEST_F(AssistantScreensTest, FailedConsentKeepsTheSheetOpenForAnotherTry) {
    ConsentServices services;
    services.accept = []() -> QCoro::Task<> {
        throw std::runtime_error("offline");
        // Never reached, but it makes the lambda a coroutine, so the error is stored in the task
        // and comes out when the footer awaits it, not at the call.
        co_return;
    };
    QStringList toasts;
    services.errorToast = [&toasts](const QString& text) { toasts.append(text); };
    window_->show();
    // The task is kept in a variable while the sheet is up. It is not awaited, since the sheet is
    // expected to stay open.
    auto waiting = showAssistantConsentSheet(window_.get(), services);
    ui::AdaptiveSheet* sheet = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (sheet = window_->findChild<ui::AdaptiveSheet*>()) != nullptr; }));
    auto* footer = sheet->findChild<AssistantConsentFooter*>();
    ASSERT_NE(footer, nullptr);
    // The footer's accept is run to its end instead of pressing the button, so the checks below
    // see the state after the failure was handled.
    test::runTask(footer->accept());
    EXPECT_EQ(toasts, QStringList({l10n::Strings(screensEnglish()).errorsGeneric()}));
    EXPECT_FALSE(footer->busy());
    EXPECT_FALSE(sheet->isClosing());
    // The buttons work again after the failure, so the user can decline as well as retry.
    EXPECT_TRUE(named<ui::AppButton>(sheet, "assistant-consent-decline")->isButtonActive());
}

}  // namespace
}  // namespace tobrix::assistant
