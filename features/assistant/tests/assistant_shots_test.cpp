// Pictures of the assistant for people to look at: the welcome, a thread with every kind of
// message, a draft card as summary and as edit rows, the composer idle, holding, locked and near
// the end of a take, and the consent sheet.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/ui/assistant_host.h"
#include "features/assistant/src/ui/assistant_screen.h"
#include "features/assistant/src/ui/draft_card.h"
#include "features/assistant/tests/chat_fakes.h"
#include "features/assistant/tests/fake_recorder.h"
#include "platform/preferences/preferences_store.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/testing/screenshot.h"

namespace tobrix::assistant {
namespace {

namespace shots = tobrix::ui::shots;
using testsupport::FakeAssistant;
using testsupport::FakeRecorder;
using testsupport::FakeSession;

// The path names the picture that renderMatrix wrote. The check stops at the file being there: no
// pixels are compared, so a changed look does not fail these tests.
void expectPicture(const QString& path) {
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

const char* kShotDraft = R"({"key":"d1","kind":"expense","reasons":[],"sourceText":"taxi 18 CHF in Flat",
    "amountCents":1800,"currency":"CHF","description":"Taxi","category":"transport","dateISO":"2026-12-14",
    "targetKind":"group","targetId":"flat","payer":"me","targetLabel":"Flat in Zurich",
    "options":[{"field":"currency","choices":[{"id":"CHF","label":"CHF"},{"id":"EUR","label":"EUR"}]},
               {"field":"target","choices":[{"id":"bo","label":"Bo"},
                                            {"id":"flat","label":"Flat in Zurich","hint":"group"}]}]})";

// The overrides replace whole top-level values and leave the other keys alone: {"targetId":null}
// sets the id to null and keeps the amount of 1800 cents. The default "{}" gives the base draft
// unchanged.
api::AssistantDraft shotDraft(const char* overrides = "{}") {
    core::Json json = core::Json::parse(kShotDraft);
    json.update(core::Json::parse(overrides));
    return api::AssistantDraft::fromJson(json);
}

// One conversation for every picture of a kind; it outlives the screens built over it.
struct ShotWorld {
    test::VirtualTime time;
    FakeAssistant fake;
    FakeSession session;
    std::unique_ptr<AssistantChat> chat;
    // Built from the virtual clock, so it must stay declared below it. The composer's timers get
    // the same clock, and one advance moves both.
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>(time);
    platform::Watched<bool> online{true};
    platform::Watched<bool> open{false};
    platform::MemoryPreferencesStore prefs;

    ShotWorld() {
        session.signIn(QStringLiteral("u1"), QStringLiteral("2026-12-01T00:00:00Z"));
        chat = std::make_unique<AssistantChat>(session, fake.services());
    }

    // Each call builds a new screen over the same chat, recorder and clock. The inputs hold plain
    // pointers to this world's members, so the world must outlive the screen.
    AssistantScreen* screen() {
        AssistantScreenInputs inputs;
        inputs.chat = chat.get();
        inputs.openFlag = &open;
        inputs.composer.online = &online;
        inputs.composer.preferences = &prefs;
        inputs.composer.recorder = recorder;
        inputs.composer.timers = &time;
        // A fixed day keeps the pictures the same whenever they are taken; the base draft of
        // 2026-12-14 lies two days before it.
        inputs.todayIso = [] { return QStringLiteral("2026-12-16"); };
        inputs.openFriend = [](const QString&) {};
        inputs.openGroup = [](const QString&) {};
        return new AssistantScreen(std::move(inputs));
    }
};

// Builds three exchanges in order: a mixed result, a failed question and a voice take without a
// reply. Each answer goes to texts.back(), so it must be given before the next text is sent.
void fillThread(ShotWorld& world) {
    AssistantChat& chat = *world.chat;
    chat.setContext(ui::AssistantContext{QStringLiteral("group"), QStringLiteral("flat"),
                                         QStringLiteral("Flat in Zurich")});
    chat.sendText(QStringLiteral("lunch 40 EUR with Bo and taxi 18 CHF in Flat, and the cinema"));
    // One text is answered with several outcomes at once: the lunch is saved, the cinema failed,
    // and two drafts are added below as pending.
    core::Json result = core::Json::parse(R"({"transcript":"","language":"en","answers":[],"notes":[],
        "saved":[{"kind":"expense","id":"e1","sourceText":"lunch 40 EUR with Bo","summary":{"title":"Lunch",
          "amountCents":4000,"currency":"EUR","scope":{"kind":"friend","id":"bo","name":"Bo"},
          "occurredAt":"2026-12-16"}}],
        "failed":[{"sourceText":"and the cinema","error":"aiUnavailable"}],"pending":[]})");
    result["pending"].push_back(shotDraft().toJson());
    // The taxi draft turned into a settlement: 25 EUR are 2500 cents, the expense's target,
    // options and category are emptied, and payerUnclear leaves one question open.
    result["pending"].push_back(
        shotDraft(R"({"key":"d2","kind":"settlement","sourceText":"Bo paid me back 25","amountCents":2500,
            "currency":"EUR","targetKind":"friend","targetId":null,"counterpartyId":"bo","counterpartyLabel":"Bo",
            "settleDirection":"they_paid_me","reasons":["payerUnclear"],"targetLabel":null,"options":[],"dateISO":"",
            "category":"","description":""})")
            .toJson());
    world.fake.texts.back().reply.resolve(api::AssistantResult::fromJson(result));
    // The reply wakes the waiting coroutine; running the event loop here lets the chat take in the
    // result before the next message is sent.
    QCoreApplication::processEvents();
    chat.sendText(QStringLiteral("what do I owe Bo?"));
    world.fake.texts.back().reply.fail(api::OfflineError());
    QCoreApplication::processEvents();
    // A take of 4.2 seconds that the test never answers, so the thread ends with a message still
    // waiting.
    chat.sendVoice(QStringLiteral("/tmp/none.m4a"), 4200);
    QCoreApplication::processEvents();
}

TEST(AssistantShotsTest, WelcomeAndThread) {
    ShotWorld welcome;
    expectPicture(shots::renderMatrix("assistant", "welcome", [&] { return welcome.screen(); }));
    ShotWorld thread;
    fillThread(thread);
    expectPicture(shots::renderMatrix("assistant", "thread", [&] { return thread.screen(); }));
    // Tall enough for the whole conversation.
    expectPicture(shots::renderMatrix("assistant", "thread-whole", [&] { return thread.screen(); },
                                      {shots::ShotSize{QStringLiteral("compact"), QSize(390, 1900)},
                                       shots::ShotSize{QStringLiteral("wide"), QSize(1280, 1500)}}));
    QCoreApplication::processEvents();
}

TEST(AssistantShotsTest, DraftCardInBothModes) {
    for (const bool editing : {false, true}) {
        const char* name = editing ? "draft-edit" : "draft-summary";
        expectPicture(shots::renderMatrix("assistant", name, [editing] {
            // The card scrolls in the thread: taller than the window, it keeps its height.
            auto* page = new QScrollArea;
            page->setFocusPolicy(Qt::NoFocus);  // as the thread's own: no Tab stop of its own
            page->setWidgetResizable(true);
            page->setFrameShape(QFrame::NoFrame);
            page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto* column = new QWidget;
            column->setAutoFillBackground(false);
            page->viewport()->setAutoFillBackground(false);
            auto* layout = new QVBoxLayout(column);
            layout->setContentsMargins(16, 16, 16, 16);
            // The draft alone decides the mode, since the card gets the same other arguments both
            // times: open reasons and no target bring up the edit rows, while a draft with a group
            // to create shows as a summary.
            const api::AssistantDraft draft =
                editing
                    ? shotDraft(R"({"reasons":["amountUnclear","targetUnclear","dateUnclear"],"targetId":null,
                                        "createTarget":null})")
                    : shotDraft(R"({"createTarget":{"kind":"group","name":"Ski trip"},"targetId":null,
                                        "options":[]})");
            auto* card = new AssistantDraftCard(
                draft, {}, false, [] { return QStringLiteral("2026-12-16"); }, column);
            layout->addWidget(card);
            layout->addStretch(1);
            page->setWidget(column);
            // QScrollArea::setWidget turns the widget's background filling on, so it has to be
            // switched off again after that call.
            column->setAutoFillBackground(false);
            return page;
        }));
    }
}

TEST(AssistantShotsTest, ComposerStates) {
    enum class Take { idle, holding, locked, warning };
    const std::pair<Take, const char*> states[] = {{Take::idle, "composer-idle"},
                                                   {Take::holding, "composer-holding"},
                                                   {Take::locked, "composer-locked"},
                                                   {Take::warning, "composer-warning"}};
    for (const auto& [take, name] : states) {
        // A fresh world per picture: each takes its own recording.
        std::vector<std::unique_ptr<ShotWorld>> worlds;
        // The builder can run more than once for one name, and the worlds are kept outside it
        // because the screens point into them. Held by unique_ptr, they stay at their addresses
        // when the vector grows.
        expectPicture(shots::renderMatrix("assistant", name, [&worlds, take = take] {
            worlds.push_back(std::make_unique<ShotWorld>());
            ShotWorld& world = *worlds.back();
            AssistantScreen* screen = world.screen();
            AssistantComposer* composer = screen->composer();
            if (take == Take::holding) {
                composer->pointerDown(MicPointer{1, false, QPointF(300, 600), 1'000'000});
                // The pointer moves 40 pixels to the left and is not released, so the picture
                // catches the hold in the middle of a drag.
                composer->pointerMove(MicPointer{1, false, QPointF(260, 600), 1'100'000});
            } else if (take != Take::idle) {
                world.recorder->currentLevel = 0.6;
                if (take == Take::warning) {
                    // The recorder reports this elapsed time itself, so the warning near the end
                    // shows without the virtual clock running that far.
                    world.recorder->elapsedOverride = 27'300;
                }
                core::spawn(composer->voice()->toggle(), QStringLiteral("shot"));
                // The toggle is a coroutine: the event loop lets it start the take first, and
                // moving the virtual clock on by 300 then lets timers that are due fire.
                QCoreApplication::processEvents();
                world.time.advance(300);
            }
            QCoreApplication::processEvents();
            return screen;
        }));
        // What the screens left queued runs while their worlds still exist.
        QCoreApplication::processEvents();
    }
}

TEST(AssistantShotsTest, ConsentSheet) {
    expectPicture(shots::renderMatrix("assistant", "consent", [] {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("consent-page"));
        // The sheet opens once the page has its window.
        QTimer::singleShot(0, page, [page] {
            // Nothing awaits the sheet here and no button is pressed, so its task is left to run
            // by itself and a failure of it is ignored.
            core::spawn(core::ignoringFailure(showAssistantConsentSheet(page, {}), "consent shot"),
                        QStringLiteral("consent shot"));
        });
        return page;
    }));
}

}  // namespace
}  // namespace tobrix::assistant
