/*
 * Runs an AssistantGate against a fake session and checks where it leads: to the chat route, to a
 * consent request, or nowhere. The callbacks handed to the gate write into the fixture, so a test
 * reads decisions back as pushed routes, chat contexts and request serials. An open stores its
 * context, then pushes the chat if consent exists; otherwise continueToChat does so once the
 * session carries consent. guardRoute checks the route afterwards and uses up the mark that the
 * gate pushed it, so the order of open and check decides the result.
 */
#include <gtest/gtest.h>

#include "features/assistant/src/state/assistant_gate.h"
#include "features/assistant/tests/chat_fakes.h"

namespace tobrix::assistant {
namespace {

using testsupport::FakeSession;

const ui::AssistantContext kBo{"friend", "f1", "Bo"};
const ui::AssistantContext kTrip{"group", "g1", "Trip"};

// The gate over a test session, recording what it asks of the app.
class GateFixture {
  public:
    // The callbacks capture this and the gate keeps pointers to sheets and chatOpen, so a fixture
    // has to stay at one address for its whole life.
    GateFixture() {
        AssistantGateServices services;
        services.session = [this] { return session.current(); };
        services.setChatContext = [this](const std::optional<ui::AssistantContext>& context) {
            chatContexts.push_back(context);
        };
        services.pushRoute = [this](const QString& location) { pushed.append(location); };
        services.sheets = &sheets;
        services.chatOpen = &chatOpen;
        gate = std::make_unique<AssistantGate>(std::move(services));
    }

    // The sheet requests seen so far.
    quint64 consentRequests() const {
        // The state holds just the latest request, so its serial doubles as the count: no request
        // reads as 0, and two opens without consent read as 2.
        const auto& latest = sheets.state().value();
        return latest ? latest->serial : 0;
    }

    FakeSession session;
    AssistantSheetRequests sheets;
    AssistantChatOpen chatOpen{false};
    std::vector<std::optional<ui::AssistantContext>> chatContexts;
    QStringList pushed;
    // Declared last so that it is destroyed first, while the session, sheets and flag it points to
    // still exist.
    std::unique_ptr<AssistantGate> gate;
};

enum class Who { guest, noConsent, emptyConsent, consented };

void signIn(FakeSession& session, Who who) {
    switch (who) {
        case Who::guest:
            session.signOut();
            break;
        case Who::noConsent:
            session.signIn("u1");
            break;
        case Who::emptyConsent:
            // The consent time is present but empty, which the gate has to treat like a missing
            // one.
            session.signIn("u1", QString(""));
            break;
        case Who::consented:
            session.signIn("u1", QString("2024-05-01T10:00:00.000Z"));
            break;
    }
}

TEST(AssistantGateTest, OpenLeadsToTheChatOrTheConsentSheet) {
    const struct {
        const char* name;
        Who who;
        bool chatOpen;
        bool pushes;
        bool asksConsent;
    } cases[] = {
        {"signed out", Who::guest, false, false, false},
        {"no consent", Who::noConsent, false, false, true},
        {"empty consent time", Who::emptyConsent, false, false, true},
        {"consented", Who::consented, false, true, false},
        {"consented, chat already open", Who::consented, true, false, false},
        {"no consent, chat already open", Who::noConsent, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case restarts the serials and the recorded lists, so the counts
        // below are absolute.
        GateFixture f;
        signIn(f.session, c.who);
        f.chatOpen.set(c.chatOpen);
        f.gate->open(kBo);
        // The context is stored even when the open leads nowhere, as for a guest or a chat that is
        // already open.
        EXPECT_EQ(f.gate->pendingContext(), kBo) << "replaced whatever follows";
        EXPECT_EQ(f.pushed, c.pushes ? QStringList{"/assistant"} : QStringList{});
        EXPECT_EQ(f.consentRequests(), c.asksConsent ? 1u : 0u);
        EXPECT_EQ(f.chatContexts.size(), c.pushes ? 1u : 0u);
        EXPECT_EQ(f.gate->openedByGate(), c.pushes);
        if (c.pushes) {
            EXPECT_EQ(f.chatContexts[0], kBo);
        }
    }
}

TEST(AssistantGateTest, AcceptedConsentContinuesWithTheContextOfTheOpen) {
    GateFixture f;
    signIn(f.session, Who::noConsent);
    f.gate->open(kTrip);
    // The second open replaces the pending context, so the chat later gets Bo and not Trip.
    f.gate->open(kBo);
    EXPECT_EQ(f.consentRequests(), 2u) << "two requests are two distinct values";
    EXPECT_TRUE(f.pushed.isEmpty());

    signIn(f.session, Who::consented);  // the consent sheet updates the session user
    f.gate->continueToChat();
    EXPECT_EQ(f.pushed, QStringList{"/assistant"});
    ASSERT_EQ(f.chatContexts.size(), 1u);
    EXPECT_EQ(f.chatContexts[0], kBo);

    // The router then checks the route the gate pushed: the context stays.
    EXPECT_EQ(f.gate->guardRoute(), AssistantGateStep::chat);
    EXPECT_EQ(f.chatContexts.size(), 1u);
    EXPECT_FALSE(f.gate->openedByGate());

    // Opening without a context clears the chat's.
    f.gate->open();
    EXPECT_EQ(f.chatContexts.back(), std::nullopt);
}

TEST(AssistantGateTest, TheRouteCheckAsksForConsentOrDropsAForeignContext) {
    // byGate tells whether the route under check is the gate's own push; keepsPending and
    // clearsChatContext are what the check does to the stored context and to the chat's.
    const struct {
        const char* name;
        Who who;
        bool byGate;
        AssistantGateStep step;
        bool asksConsent;
        bool keepsPending;
        bool clearsChatContext;
    } cases[] = {
        {"link without consent", Who::noConsent, false, AssistantGateStep::consentSheet, true, false, false},
        {"gate's own push, consent withdrawn", Who::noConsent, true, AssistantGateStep::consentSheet, true,
         true, false},
        {"link while signed out", Who::guest, false, AssistantGateStep::consentSheet, true, false, false},
        {"link with consent", Who::consented, false, AssistantGateStep::chat, false, true, true},
        {"gate's own push with consent", Who::consented, true, AssistantGateStep::chat, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GateFixture f;
        // Consent is needed here whatever the case says: without it the open would push nothing
        // and leave no mark for the check to find.
        signIn(f.session, Who::consented);
        f.gate->open(kBo);
        if (!c.byGate) {
            EXPECT_EQ(f.gate->guardRoute(), AssistantGateStep::chat);  // that push's own check
        }
        signIn(f.session, c.who);
        f.chatContexts.clear();
        const quint64 before = f.consentRequests();

        EXPECT_EQ(f.gate->guardRoute(), c.step);
        EXPECT_FALSE(f.gate->openedByGate()) << "cleared by every check";
        EXPECT_EQ(f.consentRequests() - before, c.asksConsent ? 1u : 0u);
        EXPECT_EQ(f.gate->pendingContext().has_value(), c.keepsPending);
        // A list holding one empty context means the chat's context was cleared; an empty list
        // means it was not touched.
        EXPECT_EQ(f.chatContexts, c.clearsChatContext
                                      ? std::vector<std::optional<ui::AssistantContext>>{std::nullopt}
                                      : std::vector<std::optional<ui::AssistantContext>>{});
    }
}

TEST(AssistantGateTest, WithoutConsentTheRouteStaysWhereItWas) {
    const struct {
        // Where the user is when the assistant route is asked for. The root and the assistant's
        // own path, with or without a trailing slash, fall back to the dashboard; another location
        // comes back with its query and fragment intact.
        const char* current;  // none for a router being built
        std::optional<QString> redirect;
    } cases[] = {
        {nullptr, "/dashboard"},
        {"/", "/dashboard"},
        {"/assistant", "/dashboard"},
        {"/assistant/", "/dashboard"},
        {"/friends/f1?tab=activity#top", "/friends/f1?tab=activity#top"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current ? c.current : "none");
        const std::optional<platform::Location> current =
            c.current ? platform::Location::parse(QString::fromLatin1(c.current)) : std::nullopt;
        GateFixture f;
        signIn(f.session, Who::noConsent);
        EXPECT_EQ(assistantRouteRedirect(*f.gate, current), c.redirect);
        signIn(f.session, Who::consented);
        // With consent there is no redirect, wherever the user was.
        EXPECT_EQ(assistantRouteRedirect(*f.gate, current), std::nullopt);
    }
}

}  // namespace
}  // namespace tobrix::assistant
