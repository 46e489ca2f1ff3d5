/*
 * Checks the invitation rules as plain function calls on data built in memory, with no server and
 * no window. A preview or a failure is wrapped in an outcome, inviteCardFor turns it into a card
 * together with the session, the relation and the code-entry flag, and the tests compare the
 * card's fields and buttons. The remaining tests cover what surrounds the card: error keys, the
 * destination after accepting, the request body, the shared text and the code formatter. Messages
 * are compared as catalog keys, and only the shared-text test loads real catalogs. The tests share
 * no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "core/src/util/json.h"
#include "features/invite/public/invite.h"
#include "features/invite/src/ui/invite_screens.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"

using namespace tobrix;
using namespace tobrix::invite;
using Action = InviteCard::Action;
using Kind = InviteCard::Kind;

namespace {

// An id is filled in exactly when its name is present, so a test selects a group or wallet
// invitation just by passing a name. Presence is what counts, not content: an empty QString still
// yields groupId "g1". With neither name the preview stands for a friend invitation.
api::InvitePreview preview(const char* status, std::optional<QString> groupName = std::nullopt,
                           std::optional<QString> walletName = std::nullopt,
                           std::optional<QString> inviter = QStringLiteral("Ana")) {
    return api::InvitePreview(
        api::InvitePreview::Fields{.status = QString::fromLatin1(status),
                                   .inviterName = inviter,
                                   .groupId = groupName ? std::optional<QString>("g1") : std::nullopt,
                                   .groupName = groupName,
                                   .walletId = walletName ? std::optional<QString>("w1") : std::nullopt,
                                   .walletName = walletName});
}

// A null failure beside a present preview marks a successful fetch. The failure cases below build
// the opposite pair, and an outcome with neither is still loading.
PreviewOutcome answered(api::InvitePreview p) {
    return PreviewOutcome{p, nullptr};
}

// Keeps the order of the buttons, so comparing the result also checks which button comes first.
std::vector<Action> actions(const InviteCard& card) {
    std::vector<Action> out;
    for (const auto& b : card.buttons) {
        out.push_back(b.action);
    }
    return out;
}

// Each row fixes one combination of outcome, session, relation and code entry, and names the
// expected kind, message key and buttons. A new card state needs a row here, with its buttons in
// display order.
TEST(InviteRulesTest, TheCardFollowsThePreviewAndTheSession) {
    struct Case {
        const char* name;
        PreviewOutcome outcome;
        bool signedIn;
        InviteRelation relation;
        bool enterCode;
        Kind kind;
        QString message;
        std::vector<Action> actions;
        std::vector<bool> primary;
    };
    // Two kinds of failure that must read differently: no connection gives "invite.offline", while
    // an error answered by the server, here status 500, gives "errors.generic". Both offer only a
    // retry.
    const auto offline = std::make_exception_ptr(api::OfflineError());
    const auto broken = std::make_exception_ptr(api::ApiError("boom", 500));
    const auto valid = answered(preview("valid", QStringLiteral("Trip")));
    // Entering another code needs both a signed-in session and the enterCode flag. With both, it
    // is the primary button and goToApp is secondary; without either one, goToApp stands alone and
    // becomes primary. The "valid, visitor" row passes the member relation on purpose: without a
    // session the relation is ignored and the card offers login and registration.
    const std::vector<Case> cases = {
        {"loading", {}, true, InviteRelation::none, true, Kind::loading, "common.loading", {}, {}},
        {"no answer",
         {std::nullopt, offline},
         false,
         InviteRelation::none,
         true,
         Kind::problem,
         "invite.offline",
         {Action::retry},
         {true}},
        {"server failure",
         {std::nullopt, broken},
         true,
         InviteRelation::none,
         true,
         Kind::problem,
         "errors.generic",
         {Action::retry},
         {true}},
        {"expired, signed in",
         answered(preview("expired")),
         true,
         InviteRelation::none,
         true,
         Kind::unusable,
         "invite.expired",
         {Action::enterAnotherCode, Action::goToApp},
         {true, false}},
        {"used, signed in",
         answered(preview("used")),
         true,
         InviteRelation::none,
         true,
         Kind::unusable,
         "invite.invalid",
         {Action::enterAnotherCode, Action::goToApp},
         {true, false}},
        {"invalid, visitor",
         answered(preview("invalid")),
         false,
         InviteRelation::none,
         true,
         Kind::unusable,
         "invite.invalid",
         {Action::goToApp},
         {true}},
        {"expired, no code entry",
         answered(preview("expired")),
         true,
         InviteRelation::none,
         false,
         Kind::unusable,
         "invite.expired",
         {Action::goToApp},
         {true}},
        {"valid, visitor",
         valid,
         false,
         InviteRelation::member,
         true,
         Kind::invitation,
         "",
         {Action::login, Action::registerAccount},
         {true, false}},
        {"valid, signed in",
         valid,
         true,
         InviteRelation::none,
         true,
         Kind::invitation,
         "",
         {Action::accept},
         {true}},
        {"valid, own",
         valid,
         true,
         InviteRelation::own,
         true,
         Kind::invitation,
         "",
         {Action::copyLink},
         {true}},
        {"valid, member",
         valid,
         true,
         InviteRelation::member,
         true,
         Kind::invitation,
         "",
         {Action::open},
         {true}},
    };
    for (const Case& c : cases) {
        const InviteCard card = inviteCardFor(c.outcome, c.signedIn, c.relation, c.enterCode);
        EXPECT_EQ(card.kind, c.kind) << c.name;
        // An empty message in a row means "not checked", as in the invitation rows, whose text
        // sits in the prompt instead.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(card.message, c.message) << c.name;
        }
        EXPECT_EQ(actions(card), c.actions) << c.name;
        // Bounded by both lists, so a card with too few buttons is reported by the comparison
        // above and does not read past the end here.
        for (size_t i = 0; i < c.primary.size() && i < card.buttons.size(); ++i) {
            EXPECT_EQ(card.buttons[i].primary, c.primary[i]) << c.name << " button " << i;
        }
    }
}

// The prompt key follows from what the preview names, and promptName is the name put into it: the
// group, the wallet, or the inviter for a friend invitation.
TEST(InviteRulesTest, TheInvitationCardSaysWhatTheInvitationIsFor) {
    struct Case {
        const char* name;
        api::InvitePreview preview;
        QString prompt;
        QString promptName;
        std::optional<QString> highlight;
        std::optional<QString> note;
    };
    // The last two rows are the edges. A missing inviter gives an empty promptName, not a missing
    // one. A group whose name is empty still counts as a group because the name is present, but it
    // gets no highlight, as there is nothing to emphasise.
    const std::vector<Case> cases = {
        {"group", preview("valid", QStringLiteral("Trip")), "invite.joinPrompt", "Trip",
         QStringLiteral("Trip"), std::nullopt},
        {"wallet", preview("valid", std::nullopt, QStringLiteral("Home")), "invite.walletPrompt", "Home",
         QStringLiteral("Home"), std::nullopt},
        {"friend", preview("valid"), "invite.friendPrompt", "Ana", std::nullopt, std::nullopt},
        {"friend of nobody known", preview("valid", std::nullopt, std::nullopt, std::nullopt),
         "invite.friendPrompt", "", std::nullopt, std::nullopt},
        {"group with an empty name", preview("valid", QString()), "invite.joinPrompt", "", std::nullopt,
         std::nullopt},
    };
    // Signed in and without a relation, which is the state in which the card carries no note; the
    // notes are checked after the loop.
    for (const Case& c : cases) {
        const InviteCard card = inviteCardFor(answered(c.preview), true, InviteRelation::none, true);
        EXPECT_EQ(card.prompt, c.prompt) << c.name;
        EXPECT_EQ(card.promptName, c.promptName) << c.name;
        EXPECT_EQ(card.highlight, c.highlight) << c.name;
        EXPECT_EQ(card.note, c.note) << c.name;
    }
    // A visitor is told to sign in first; a member opens the wallet when only a wallet is named.
    EXPECT_EQ(inviteCardFor(answered(preview("valid")), false, InviteRelation::none, true).note,
              QString("invite.loginRequired"));
    // Uses a wallet without a group because the label of the open button depends on it: here it
    // must be the wallet wording.
    const InviteCard member = inviteCardFor(answered(preview("valid", std::nullopt, QStringLiteral("Home"))),
                                            true, InviteRelation::member, true);
    EXPECT_EQ(member.buttons.at(0).label, "invite.openWallet");
    EXPECT_EQ(member.note, QString("invite.alreadyMember"));
    // A preview that says nothing about the viewer's relation must count as none, so the card
    // offers to accept.
    EXPECT_EQ(inviteRelation(preview("valid", QStringLiteral("Trip"))), InviteRelation::none);
}

// The same error may read differently on the two paths. Of these rows only status 410 does:
// accepting from a link says "invite.invalid", joining by code says "invite.expired". An ApiError
// with status 0 stands for no answer and is treated like being offline, while a 503 is an answer
// and falls to the general invalid message.
TEST(InviteRulesTest, FailuresOfAcceptingAndJoiningHaveTheirMessages) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString accept;
        QString join;
    };
    const std::vector<Case> cases = {
        {"offline", std::make_exception_ptr(api::OfflineError()), "common.needsInternet",
         "common.needsInternet"},
        {"no answer", std::make_exception_ptr(api::ApiError("x", 0)), "common.needsInternet",
         "common.needsInternet"},
        {"expired", std::make_exception_ptr(api::ApiError("expiredReset", 410)), "invite.invalid",
         "invite.expired"},
        {"unknown", std::make_exception_ptr(api::ApiError("invalidInvite", 404)), "invite.invalid",
         "invite.invalid"},
        {"used", std::make_exception_ptr(api::ApiError("inviteUsed", 409)), "invite.invalid",
         "invite.invalid"},
        {"own", std::make_exception_ptr(api::ApiError("ownInvite", 400)), "invite.invalid", "invite.invalid"},
        {"server down", std::make_exception_ptr(api::ApiError("busy", 503)), "invite.invalid",
         "invite.invalid"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(acceptErrorKey(c.error), c.accept) << c.name;
        EXPECT_EQ(joinErrorKey(c.error), c.join) << c.name;
    }
}

// The order of precedence matters when both ids are present: group "g" with wallet "w" must lead
// to the group. With neither, the friends destination carries an empty id.
TEST(InviteRulesTest, AnAcceptedInvitationLeadsToItsGroupElseItsWalletElseTheFriends) {
    using D = InviteDestination;
    auto accepted = [](std::optional<QString> group, std::optional<QString> wallet) {
        return api::AcceptedInvite(
            api::AcceptedInvite::Fields{.ok = true, .groupId = group, .walletId = wallet});
    };
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(joinDestination(accepted("g", "w")), (D{D::Kind::group, "g"}));
    EXPECT_EQ(joinDestination(accepted(std::nullopt, "w")), (D{D::Kind::wallet, "w"}));
    EXPECT_EQ(joinDestination(accepted(std::nullopt, std::nullopt)), (D{D::Kind::friends, ""}));
}

// viewScope and inviteeName belong to wallet invitations only. The group row passes "mine" and
// "Sam" and both must be dropped from its body.
TEST(InviteRulesTest, TheRequestCarriesTheTargetAndTheWalletStepOnlyForWallets) {
    struct Case {
        const char* name;
        InviteTarget target;
        std::optional<QString> email;
        QString scope;
        QString invitee;
        const char* json;
    };
    // Absent ids and e-mail are written as null, whereas an absent inviteeName leaves its key out.
    // The name is trimmed first: "   " becomes empty and is left out, "  Sam Lee " is sent as "Sam
    // Lee".
    const std::vector<Case> cases = {
        {"group",
         {.groupId = "g1"},
         std::nullopt,
         "mine",
         "Sam",
         R"({"groupId":"g1","walletId":null,"placeholderUserId":null,"email":null,"locale":"de"})"},
        {"friend placeholder with e-mail",
         {.placeholderUserId = "p1"},
         QString("a@b.c"),
         "all",
         "",
         R"({"groupId":null,"walletId":null,"placeholderUserId":"p1","email":"a@b.c","locale":"de"})"},
        {"wallet, default scope, no name",
         {.walletId = "w1"},
         std::nullopt,
         "all",
         "   ",
         R"({"groupId":null,"walletId":"w1","placeholderUserId":null,"email":null,"locale":"de","viewScope":"all"})"},
        {"wallet, own entries, a name",
         {.walletId = "w1"},
         std::nullopt,
         "mine",
         "  Sam Lee ",
         R"({"groupId":null,"walletId":"w1","placeholderUserId":null,"email":null,"locale":"de","viewScope":"mine","inviteeName":"Sam Lee"})"},
    };
    // Compares the serialized text, so the order of the keys is part of the expectation as well as
    // their values.
    for (const Case& c : cases) {
        const api::InviteCreate request = inviteCreateFor(c.target, c.email, "de", c.scope, c.invitee);
        EXPECT_EQ(request.toJson().dump(), std::string(c.json)) << c.name;
    }
}

// The link and code get pasted into other programs, where an invisible direction mark would become
// part of them. The Arabic text is the one to check, since right-to-left formatting is what would
// bring such marks in.
TEST(InviteRulesTest, TheSharedTextHoldsTheLinkAndTheCodeWithoutDirectionMarks) {
    const auto catalogs = l10n::BundledCatalogs::load();
    const l10n::Translator english(catalogs.value("en"), std::nullopt, false, "en");
    EXPECT_EQ(invitePayload(english, "ABC2345", "https://x.test/en/invite/t"),
              "Join me on Tobrix Wallet:\nhttps://x.test/en/invite/t\nInvitation code: ABC2345");
    // Arabic is built with the English catalog as its fallback and with the right-to-left flag
    // set, unlike the English translator above.
    const l10n::Translator arabic(catalogs.value("ar"), catalogs.value("en"), true, "ar");
    const QString shared = invitePayload(arabic, "ABC2345", "https://x.test/ar/invite/t");
    for (const QChar mark :
         {QChar(0x200E), QChar(0x200F), QChar(0x2066), QChar(0x2067), QChar(0x2068), QChar(0x2069)}) {
        EXPECT_FALSE(shared.contains(mark)) << int(mark.unicode());
    }
    // The code must be the very last thing in the text, with nothing after it that a reader could
    // copy along.
    EXPECT_TRUE(shared.endsWith(": ABC2345"));
}

// The formatter changes the text under the cursor, so the selection has to be checked along with
// the letters.
TEST(InviteRulesTest, TypedCodesBecomeCapitals) {
    const ui::TextInputFormatter upper = upperCaseFormatter();
    // The two 3s are the selection's base and extent: a cursor after "abc". Capitals keep the
    // length at five here, so the cursor must stay at 3.
    const ui::TextEditingValue typed{"abc2x", 3, 3, -1, -1};
    const ui::TextEditingValue shown = upper({}, typed);
    EXPECT_EQ(shown.text, "ABC2X");
    EXPECT_EQ(shown.selectionBase, 3);
    EXPECT_EQ(shown.selectionExtent, 3);
    // Capitals can lengthen the text: the six letters of "straße" become the seven of "STRASSE".
    // The cursor was at 2, but once the length differs the expected place is the end, 7.
    EXPECT_EQ(upper({}, {QString::fromUtf8("straße"), 2, 2, -1, -1}).selectionBase, 7);
}

}  // namespace
