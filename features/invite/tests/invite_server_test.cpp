// The invitation screen and the join sheet driven through their widgets, against the real
// stand-in server.

#include <gtest/gtest.h>

#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "core/src/util/async.h"
#include "features/invite/public/invite.h"
#include "features/invite/public/invite_previews.h"
#include "features/invite/public/invite_sheet.h"
#include "features/invite/src/ui/invite_screens.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

#include <QApplication>
#include <QClipboard>

using namespace tobrix;
using namespace tobrix::invite;
using test::runTask;
using Action = InviteCard::Action;

namespace {

// The client is built over tokens and the api over the client, so the declaration order matters:
// members are destroyed in reverse, which takes the api down first and the tokens last.
struct Account {
    api::MemoryTokenStore tokens;
    std::unique_ptr<api::ApiClient> client;
    std::unique_ptr<api::TobrixApi> api;
    QString id;
};

// Registers a fresh user and stores the tokens from the answer, so later calls through this
// account are made as that user. The random part of the address keeps sign-ups apart, because many
// tests register the same names on one running server. The account lives on the heap so that the
// token store handed to the client keeps its address when the account is passed on.
std::unique_ptr<Account> signUp(const QString& origin, const QString& name) {
    auto account = std::make_unique<Account>();
    account->client = std::make_unique<api::ApiClient>(api::ApiConfig{origin}, account->tokens);
    account->api = std::make_unique<api::TobrixApi>(*account->client);
    const QString email =
        name.toLower() + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.org";
    const auto session = runTask(
        account->api->registerAccount(
            api::RegisterInput({.name = name, .email = email, .password = "correct horse", .locale = "en"})),
        std::chrono::seconds(20));
    runTask(account->tokens.setTokens(session.accessToken(), session.refreshToken()));
    account->id = session.user().id();
    return account;
}

// A session that is what the test says.
class FixedSession final : public api::SessionSource {
  public:
    // Only the status is set; the rest of the state keeps its defaults. Nothing changes it
    // afterwards, so a test needs a new object for another status.
    explicit FixedSession(api::SessionStatus status) { state_.status = status; }
    api::SessionState current() const override { return state_; }

  private:
    api::SessionState state_;
};

// The catalogs are loaded once and kept for the whole run, while each call builds a new translator
// from the English one.
std::shared_ptr<const l10n::Translator> english() {
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false, "en");
}

// Builds the expected wording from the same catalog the widgets use, so tests compare keys in
// effect and survive a change of the English text. The name argument is always passed, even when
// it is empty.
QString text(const char* key, const QString& name = QString()) {
    l10n::IcuArgs args;
    args.insert("name", name);
    return english()->t(QString::fromLatin1(key), args);
}

// Gives every test its own window, its own two accounts and a group owned by Ana, against a server
// shared by the suite. The screen's ways out are replaced by recorders: opened_ for plain steps,
// destinations_ for places reached and events_ for cache events, so a test can check what happened
// and in what order.
class InviteServerTest : public ::testing::Test {
  protected:
    // Runs once per suite. The derived fixture below forms a suite of its own and inherits this,
    // so it starts a second server after the first one has been torn down.
    static void SetUpTestSuite() {
        server_ = new test::ServerProcess();
        server_->start();
    }
    static void TearDownTestSuite() {
        delete server_;
        // Cleared because the pointer is static and shared with the derived fixture, which assigns
        // it again.
        server_ = nullptr;
    }

    // Needs the server running, since both sign-ups and the group creation are real requests. The
    // strings scope and toast host are put on the window first, so they are in place before a
    // screen or sheet is added.
    InviteServerTest() {
        new l10n::StringsScope(english(), &window_);
        toasts_ = (new ui::ToastHost(&window_))->controller();
        layout_ = new QVBoxLayout(&window_);
        window_.resize(420, 820);
        ana_ = signUp(server_->origin(), "Ana");
        bo_ = signUp(server_->origin(), "Bo");
        // The client chooses the group's id, so the tests know it without reading the answer to
        // the creation.
        groupId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
        runTask(ana_->client->request(
            "POST", "/groups",
            {.body = api::GroupCreate({.id = groupId_, .name = "Trip", .type = "trip", .currency = "EUR"})
                         .toJson()}));
    }

    // Ana is always the one who invites, and the body goes through the same inviteCreateFor the
    // application code offers. An empty target makes a friend invitation.
    api::CreatedInvite invite(const InviteTarget& target) {
        return runTask(ana_->api->createInvite(inviteCreateFor(target, std::nullopt, "en", "all", "")));
    }

    // Wires a screen to one account. The account, the session and the previews are kept by pointer
    // or reference, so they must outlive the screen that takes these dependencies.
    InviteScreenDeps deps(Account& who, FixedSession& session, InvitePreviews& previews) {
        InviteScreenDeps d;
        usePreviews(d, previews);
        d.session = &session;
        api::TobrixApi* api = who.api.get();
        // Accepting is the real call against the server; only the sink for its cache event is
        // replaced, so the event ends up in events_.
        d.accept = [this, api](QString token) {
            return acceptInvite(
                *api, [this](data::CacheEvent e) { return record(std::move(e)); }, token);
        };
        d.enterCode = [this](QWidget*) { opened_.append("join sheet"); };
        // Writes into the same list as the login and register steps, which lets a test check that
        // the token was parked before the screen moved on.
        d.parkToken = [this](QString token) { return park(token); };
        d.openLogin = [this] { opened_.append("login"); };
        d.openRegister = [this] { opened_.append("register"); };
        d.openRoot = [this] { opened_.append("/"); };
        d.openDestination = [this](const InviteDestination& to) { destinations_.push_back(to); };
        return d;
    }

    // Expects a realtime change: std::get throws if the event holds something else, so another
    // kind of event makes the test fail.
    QCoro::Task<> record(data::CacheEvent event) {
        events_.push_back(std::get<data::RealtimeChange>(event));
        co_return;
    }
    QCoro::Task<> park(QString token) {
        opened_.append("parked " + token);
        co_return;
    }

    // Adding the screen to the window's layout makes the window its parent and owner. A test that
    // deletes the screen earlier is fine, since Qt then takes it out of the window.
    InviteScreen* showScreen(const QString& token, InviteScreenDeps d) {
        auto* screen = new InviteScreen(token, std::move(d));
        layout_->addWidget(screen);
        window_.show();
        return screen;
    }
    // Gives up after 20 seconds and returns false, so callers assert the result before reading
    // what they waited for.
    static bool waitFor(const std::function<bool()>& condition) {
        return test::waitUntil(condition, std::chrono::seconds(20));
    }
    // Empty when no toast is showing, so a comparison fails cleanly instead of reading through a
    // null pointer.
    QString toast() const { return toasts_->current() ? toasts_->current()->text : QString(); }

    static test::ServerProcess* server_;
    QWidget window_;
    ui::ToastController* toasts_;
    QVBoxLayout* layout_;
    std::unique_ptr<Account> ana_;
    std::unique_ptr<Account> bo_;
    QString groupId_;
    QStringList opened_;
    std::vector<InviteDestination> destinations_;
    std::vector<data::RealtimeChange> events_;
};

test::ServerProcess* InviteServerTest::server_ = nullptr;

// Covers the way of someone without a session: load the preview, be told to sign in, choose to
// register. The token has to be parked on the way, or the invitation would be lost behind the
// registration.
TEST_F(InviteServerTest, AVisitorIsShownTheGroupAndSignsUpWithTheTokenParked) {
    const api::CreatedInvite created = invite({.groupId = groupId_});
    FixedSession visitor(api::SessionStatus::guest);
    InvitePreviews previews(*bo_->api);
    auto* screen = showScreen(created.token(), deps(*bo_, visitor, previews));
    // Checked before any waiting: the answer can only be handled once events are processed, so the
    // first card shown is the loading one.
    EXPECT_EQ(screen->card().kind, InviteCard::Kind::loading);
    ASSERT_TRUE(waitFor([&] { return screen->card().kind != InviteCard::Kind::loading; }));
    EXPECT_EQ(screen->card().kind, InviteCard::Kind::invitation);
    // Compares the finished sentences, which checks key and name together. The temporary byte
    // array from toLatin1 lives until the whole expression ends, so passing it as a plain pointer
    // is fine.
    EXPECT_EQ(text(screen->card().prompt.toLatin1(), screen->card().promptName),
              text("invite.joinPrompt", "Trip"));
    EXPECT_EQ(screen->card().highlight, QString("Trip"));
    EXPECT_EQ(screen->card().note, QString("invite.loginRequired"));
    ASSERT_NE(screen->button(Action::registerAccount), nullptr);
    screen->button(Action::registerAccount)->activate();
    // Waits for two entries because parking is a task of its own and registration opens after it.
    // The comparison below also fixes that order.
    ASSERT_TRUE(waitFor([&] { return opened_.size() == 2; }));
    EXPECT_EQ(opened_, (QStringList{"parked " + created.token(), "register"}));
}

// Follows one acceptance through to its effects: the button's busy state, the destination, the
// toast, the cache event and finally the server's own view of the membership.
TEST_F(InviteServerTest, AcceptingJoinsTheGroupAndGoesThere) {
    const api::CreatedInvite created = invite({.groupId = groupId_});
    FixedSession signedIn(api::SessionStatus::authed);
    InvitePreviews previews(*bo_->api);
    auto* screen = showScreen(created.token(), deps(*bo_, signedIn, previews));
    ASSERT_TRUE(waitFor([&] { return screen->button(Action::accept) != nullptr; }));
    screen->button(Action::accept)->activate();
    // Read directly after the press, without waiting: the busy state must be set at once, or a
    // second press could start another request.
    EXPECT_TRUE(screen->accepting());
    EXPECT_TRUE(screen->button(Action::accept)->isLoading());
    // A second press while the first runs does nothing.
    screen->button(Action::accept)->activate();
    ASSERT_TRUE(waitFor([&] { return !destinations_.empty(); }));
    EXPECT_EQ(destinations_, (std::vector<InviteDestination>{{InviteDestination::Kind::group, groupId_}}));
    EXPECT_EQ(toast(), text("invite.accepted"));
    // One event and, above, one destination although the button was pressed twice, which shows
    // that the second press was swallowed.
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].type, "invite.accepted");
    EXPECT_EQ(events_[0].groupId, groupId_);
    // Bo is a member now: the group's detail answers him.
    EXPECT_NO_THROW(runTask(bo_->api->groupDetail(groupId_)));
}

// The card offers to accept here, so the refusal comes from the accept call itself and takes the
// path of a failed request.
TEST_F(InviteServerTest, AFailedAcceptSaysItAndCanBeTriedAgain) {
    // Ana accepting her own invitation is refused.
    const api::CreatedInvite created = invite({});
    FixedSession signedIn(api::SessionStatus::authed);
    InvitePreviews previews(*ana_->api);
    auto* screen = showScreen(created.token(), deps(*ana_, signedIn, previews));
    ASSERT_TRUE(waitFor([&] { return screen->button(Action::accept) != nullptr; }));
    EXPECT_EQ(text(screen->card().prompt.toLatin1(), screen->card().promptName),
              text("invite.friendPrompt", "Ana"));
    // A friend invitation names no group or wallet, so there is nothing to highlight; the inviter
    // appears only in the prompt.
    EXPECT_EQ(screen->card().highlight, std::nullopt);
    screen->button(Action::accept)->activate();
    // Waiting for the end of the busy state covers the failure path too, where no destination ever
    // arrives to wait for.
    ASSERT_TRUE(waitFor([&] { return !screen->accepting(); }));
    EXPECT_EQ(toast(), text("invite.invalid"));
    EXPECT_EQ(toasts_->current()->kind, ui::ToastKind::error);
    EXPECT_TRUE(destinations_.empty());
    EXPECT_TRUE(events_.empty());
    // A failure must leave the button usable again. The checks before it make sure the failure
    // neither navigated nor sent an event.
    EXPECT_TRUE(screen->button(Action::accept)->isButtonActive());
}

// Drives both forms of a dead invitation, one already spent and one with an unknown token. Both
// read as "invite.invalid" and differ only in the buttons that the session allows.
TEST_F(InviteServerTest, AnUnusableInvitationOffersAnotherCodeOrTheApplication) {
    const api::CreatedInvite created = invite({});
    runTask(bo_->api->acceptInvite(created.token()));  // single use: now spent
    struct Case {
        QString token;
        api::SessionStatus status;
        std::vector<Action> actions;
    };
    const std::vector<Case> cases = {
        {created.token(), api::SessionStatus::authed, {Action::enterAnotherCode, Action::goToApp}},
        {"no-such-token", api::SessionStatus::guest, {Action::goToApp}},
    };
    // The session and previews live for one round only, so the screen that uses them is deleted at
    // the end of the round, before they go out of scope.
    for (const Case& c : cases) {
        FixedSession session(c.status);
        InvitePreviews previews(*bo_->api);
        auto* screen = showScreen(c.token, deps(*bo_, session, previews));
        ASSERT_TRUE(waitFor([&] { return screen->card().kind != InviteCard::Kind::loading; }));
        EXPECT_EQ(screen->card().kind, InviteCard::Kind::unusable);
        EXPECT_EQ(screen->card().message, "invite.invalid");
        std::vector<Action> shown;
        for (const auto& b : screen->card().buttons) {
            shown.push_back(b.action);
        }
        EXPECT_EQ(shown, c.actions) << c.token.toStdString();
        // Presses the first button of each row: another code for the signed-in user, the
        // application for the guest. The two together leave "join sheet" and "/" in opened_.
        screen->button(c.actions.front())->activate();
        delete screen;
    }
    EXPECT_EQ(opened_, (QStringList{"join sheet", "/"}));
}

// The account is put together by hand because signing up needs a server that answers. Its client
// points at a local port where the test expects no answer, so each fetch fails as a lost
// connection.
TEST_F(InviteServerTest, APreviewWithoutAConnectionCanBeFetchedAgain) {
    Account offline;
    offline.client = std::make_unique<api::ApiClient>(api::ApiConfig{"http://127.0.0.1:9"}, offline.tokens);
    offline.api = std::make_unique<api::TobrixApi>(*offline.client);
    FixedSession visitor(api::SessionStatus::guest);
    InvitePreviews previews(*offline.api);
    auto* screen = showScreen("some-token", deps(offline, visitor, previews));
    ASSERT_TRUE(waitFor([&] { return screen->card().kind == InviteCard::Kind::problem; }));
    EXPECT_EQ(screen->card().message, "invite.offline");
    // The same link opened again shows the kept answer; only "try again" fetches anew.
    EXPECT_EQ(previews.outcome("some-token").failure != nullptr, true);
    // Retry must go back to loading at once, which the next line reads without waiting. That also
    // proves a new fetch began, since otherwise the problem card would simply have stayed and the
    // last wait would pass at once.
    screen->button(Action::retry)->activate();
    EXPECT_EQ(screen->card().kind, InviteCard::Kind::loading);
    ASSERT_TRUE(waitFor([&] { return screen->card().kind == InviteCard::Kind::problem; }));
}

// Runs the join sheet twice in one opening: first with a code nobody issued, then with a real one.
// This shows that an error keeps the sheet open and that the same field can then succeed.
TEST_F(InviteServerTest, JoiningByCodeTakesTheCodeInCapitalsAndPushesTheGroup) {
    const api::CreatedInvite created = invite({.groupId = groupId_});
    window_.show();
    auto* opener = new QWidget();
    layout_->addWidget(opener);
    std::vector<InviteDestination> pushed;
    JoinSheetDeps joinDeps;
    api::TobrixApi* api = bo_->api.get();
    joinDeps.accept = [this, api](QString code) {
        return acceptInvite(
            *api, [this](data::CacheEvent e) { return record(std::move(e)); }, code);
    };
    joinDeps.pushDestination = [&pushed](const InviteDestination& to) { pushed.push_back(to); };
    bool closed = false;
    // Runs the sheet's task with the opener as its context. The callback fires when the task ends,
    // so closed tells whether the sheet is still up.
    core::runFor(opener, showJoinSheet(opener, joinDeps), [&closed] { closed = true; });
    JoinBody* body = nullptr;
    // The sheet is found by searching the window for its body, as showing it returns only a task.
    // The search is repeated until the body has been created.
    ASSERT_TRUE(waitFor([&] { return (body = window_.findChild<JoinBody*>()) != nullptr; }));
    EXPECT_FALSE(body->joinButton()->button()->isButtonActive());

    // A code that is no invitation: told under the field; the sheet stays.
    QTest::keyClicks(body->codeField()->editor(), "zzzzzzz");
    EXPECT_EQ(body->codeField()->text(), "ZZZZZZZ");
    QTest::keyClick(body->codeField()->editor(), Qt::Key_Return);
    // The Return key must submit just like the button does, and the sheet is busy at once.
    EXPECT_TRUE(body->busy());
    ASSERT_TRUE(waitFor([&] { return !body->busy(); }));
    EXPECT_EQ(body->codeField()->error(), text("invite.invalid"));
    EXPECT_FALSE(closed);

    // The real code, typed small with blanks around it and more than twelve characters pasted.
    body->codeField()->editor()->setFocus();
    // Selects the refused code so that the next keys replace it instead of being added behind it.
    QTest::keyClick(body->codeField()->editor(), Qt::Key_A, Qt::ControlModifier);
    // The field keeps twelve characters. One blank, a seven-character code, three blanks and "xyz"
    // make fourteen, so what remains ends in the first letter of "xyz", already turned into a
    // capital.
    QTest::keyClicks(body->codeField()->editor(), " " + created.code().toLower() + "   xyz");
    EXPECT_EQ(body->codeField()->text(), " " + created.code() + "   X");
    // Typing clears the old error, so the message never stands beside a code it was not about.
    EXPECT_EQ(body->codeField()->error(), std::nullopt);
    // Removes the stray X but leaves the blanks on both sides. The join below still succeeds, so
    // the blanks must not count as part of the code.
    QTest::keyClick(body->codeField()->editor(), Qt::Key_Backspace);
    body->joinButton()->button()->activate();
    ASSERT_TRUE(waitFor([&] { return closed; }));
    EXPECT_EQ(pushed, (std::vector<InviteDestination>{{InviteDestination::Kind::group, groupId_}}));
    EXPECT_EQ(toast(), text("invite.joined"));
    // Only the successful attempt sends an event; the refused code before it must leave none.
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].groupId, groupId_);
}

// ---- invite sheet ----

class InviteSheetTest : public InviteServerTest {
  protected:
    // The sheet's services over `who`'s account; every request is noted as JSON before it goes.
    InviteSheetDeps sheetDeps(Account& who) {
        // Sharing, events and the connection state are replaced by the fixture's own members,
        // while creating an invitation stays a real request through the given account. The account
        // has to outlive the sheet.
        InviteSheetDeps d;
        api::TobrixApi* api = who.api.get();
        // Noted before the call is made, so a request that fails is counted as well and tests can
        // check that none was sent at all.
        d.create = [this, api](api::InviteCreate request) {
            requests_.append(QString::fromStdString(request.toJson().dump()));
            return api->createInvite(request);
        };
        d.sink = [this](data::CacheEvent e) { return record(std::move(e)); };
        // Reads the member at the moment of the call, so a later change of online_ is seen.
        // Listeners are told separately through onlineChanges.
        d.online = [this] { return online_; };
        d.onlineChanges = [this](QObject* context, std::function<void(bool)> onChange) {
            return onlineListeners_.subscribe(context, std::move(onChange));
        };
        d.shareText = [this](QString text) { return shareText(text); };
        d.sharedAction = [this] { ++sharedActions_; };
        d.languageCode = [] { return QString("en"); };
        return d;
    }
    QCoro::Task<> shareText(QString text) {
        shared_.append(text);
        co_return;
    }
    // Opens the sheet on a page of the test window and returns its body.
    InviteBody* open(const InviteTarget& target, InviteSheetDeps d, InviteSheetCallbacks callbacks = {}) {
        window_.show();
        auto* page = new QWidget();
        layout_->addWidget(page);
        // Reset here because one test may open several sheets in turn, and each has to be waited
        // for on its own.
        closed_ = false;
        core::runFor(page, showInviteSheet(page, target, "Invite", std::move(d), std::move(callbacks)),
                     [this] { closed_ = true; });
        InviteBody* body = nullptr;
        // Bodies of earlier sheets may still be children of the window, so those already handed
        // out are skipped. This uses EXPECT because ASSERT would need a function returning void;
        // after a timeout the result is null and the callers check for that.
        EXPECT_TRUE(waitFor([&] {
            for (InviteBody* b : window_.findChildren<InviteBody*>()) {
                if (!bodies_.contains(b)) {
                    body = b;
                }
            }
            return body != nullptr;
        }));
        bodies_.append(body);
        return body;
    }
    // The flag is set before the listeners run, so a listener that asks online() again gets the
    // same answer it was told.
    void setOnline(bool online) {
        online_ = online;
        onlineListeners_.notify(online);
    }

    // Lets a test change the connection while a sheet is open; each subscription is tied to the
    // context object the sheet passes in.
    platform::Listeners<bool> onlineListeners_;
    QList<InviteBody*> bodies_;
    bool online_ = true;
    bool closed_ = false;
    QStringList requests_;
    QStringList shared_;
    int sharedActions_ = 0;
};

// Walks through the three ways to hand on a friend invitation in one sheet: copying the code,
// sharing the text and sending a mail. Only the mail makes a second request and closes the sheet.
TEST_F(InviteSheetTest, AFriendInvitationIsMadeAtOnceAndHandedOnAsCodeLinkOrMail) {
    InviteBody* body = open({.placeholderUserId = std::nullopt}, sheetDeps(*ana_));
    ASSERT_NE(body, nullptr);
    // Asked for as the sheet opened; nothing can be handed on before the answer.
    EXPECT_TRUE(body->creating());
    EXPECT_TRUE(body->showsCode());
    // Seven middle dots hold the place of the seven-character code, and the controls around it
    // stay locked meanwhile.
    EXPECT_EQ(body->shownCode(), QString::fromUtf8("\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7"));
    EXPECT_FALSE(body->shareButton()->isButtonActive());
    EXPECT_FALSE(body->emailField()->editor()->isEnabled());
    EXPECT_TRUE(body->shareButton()->isLoading());
    ASSERT_TRUE(waitFor([&] { return body->invitation().has_value(); }));
    const api::CreatedInvite created = *body->invitation();
    EXPECT_EQ(body->shownCode(), created.code());
    // Exactly one request so far, without an e-mail. The wallet fields are absent because the
    // target names no wallet.
    EXPECT_EQ(requests_,
              QStringList{
                  R"({"groupId":null,"walletId":null,"placeholderUserId":null,"email":null,"locale":"en"})"});

    // The box copies the code, not the link.
    body->codeBox()->activate();
    EXPECT_EQ(QApplication::clipboard()->text(), created.code());
    EXPECT_EQ(toast(), text("invite.linkCopied"));

    // Sharing hands on the link and the code.
    body->shareButton()->activate();
    ASSERT_TRUE(waitFor([&] { return sharedActions_ == 1; }));
    ASSERT_EQ(shared_.size(), 1);
    EXPECT_TRUE(shared_[0].contains(created.url()));
    EXPECT_TRUE(shared_[0].endsWith(": " + created.code()));

    // An address of blanks cannot be sent; a real one is trimmed, mailed, and the sheet closes.
    QTest::keyClicks(body->emailField()->editor(), "   ");
    EXPECT_FALSE(body->sendButton()->effectiveEnabled());
    // Typed behind the three blanks already in the field, so the address has blanks on both sides.
    // The toast and the request must both show it trimmed.
    QTest::keyClicks(body->emailField()->editor(), "cy@example.org  ");
    EXPECT_TRUE(body->sendButton()->effectiveEnabled());
    body->sendButton()->activate();
    EXPECT_TRUE(body->sending());
    ASSERT_TRUE(waitFor([&] { return closed_; }));
    EXPECT_EQ(toast(), english()->t("invite.invited", {{"email", QString("cy@example.org")}}));
    // Mailing counts as handing on too: one action from the share button and one from the mail.
    EXPECT_EQ(sharedActions_, 2);
    // The mail needs a request of its own that carries the address; the first one, made on
    // opening, had null there.
    EXPECT_TRUE(requests_.last().contains(R"("email":"cy@example.org")"));
}

// In a group the sheet leads with adding members by name and keeps the code behind a button.
// Adding someone closes the sheet through the caller's callback, and the sheet itself sends no
// request for it.
TEST_F(InviteSheetTest, AGroupShowsItsCodeOnlyOnAskingAndAddsMembersByName) {
    QStringList added;
    InviteSheetCallbacks callbacks;
    // Returns a finished task instead of being a coroutine, so the entry is written during the
    // call. A missing e-mail would appear as "none".
    callbacks.onAddByName = [&added](QString name, std::optional<QString> email) -> QCoro::Task<> {
        added.append(name + "|" + email.value_or("none"));
        return core::ready();
    };
    callbacks.suggestions = [] {
        return QList<api::KnownPerson>{
            api::KnownPerson({.userId = "u-dee", .name = "Dee", .isPlaceholder = false})};
    };
    QString suggested;
    callbacks.onAddSuggestion = [&suggested](const QString& id) { suggested = id; };
    InviteBody* body = open({.groupId = groupId_}, sheetDeps(*ana_), callbacks);
    ASSERT_NE(body, nullptr);
    // Requested on opening all the same.
    ASSERT_TRUE(waitFor([&] { return body->invitation().has_value(); }));
    // The invitation has already arrived, yet the code stays hidden: whether it is shown depends
    // on asking, not on having it.
    EXPECT_FALSE(body->showsCode());
    EXPECT_FALSE(body->orShareLinkButton()->isHidden());
    EXPECT_FALSE(body->chips()->isHidden());
    body->orShareLinkButton()->activate();
    EXPECT_TRUE(body->showsCode());
    EXPECT_TRUE(body->orShareLinkButton()->isHidden());
    EXPECT_EQ(body->shownCode(), body->invitation()->code());

    EXPECT_FALSE(body->addMemberButton()->button()->isButtonActive());
    QTest::keyClicks(body->memberNameField()->editor(), "  ");
    // Two blanks are no name, so the button stays inactive. The real name is then typed behind
    // them, which makes the trimmed "Pat Lee" in the result a check of both ends.
    EXPECT_FALSE(body->addMemberButton()->button()->isButtonActive());
    QTest::keyClicks(body->memberNameField()->editor(), "Pat Lee ");
    QTest::keyClicks(body->memberEmailField()->editor(), " pat@example.org ");
    body->addMemberButton()->button()->activate();
    ASSERT_TRUE(waitFor([&] { return closed_; }));
    EXPECT_EQ(added, QStringList{"Pat Lee|pat@example.org"});
    // Adding by name must not also trigger the callback for a suggested person.
    EXPECT_TRUE(suggested.isEmpty());
}

// A wallet invitation needs choices first, so opening the sheet sends nothing and the request goes
// out only on the generate button. Each round starts without a connection and gets it back while
// the sheet is open.
TEST_F(InviteSheetTest, AWalletInvitationWaitsForItsStepAndCarriesNameAndScope) {
    const QString walletId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The wallet must exist on the server and belong to Ana before she can invite anyone to it.
    runTask(ana_->client->request(
        "POST", "/wallets",
        {.body = api::WalletCreate({.id = walletId, .name = "Home", .kind = "personal", .currency = "EUR"})
                     .toJson()}));
    struct Case {
        const char* name;
        bool mine;
        const char* expected;
    };
    // The expected texts are the ends of the request body. In the first row the closing brace
    // directly after the scope shows that no inviteeName was sent for an empty name; in the second
    // "  Sam " must arrive trimmed.
    for (const Case& c : {Case{"", false, R"("viewScope":"all"})"},
                          Case{"  Sam ", true, R"("viewScope":"mine","inviteeName":"Sam"})"}}) {
        // Both lists are emptied for each round, so the checks for exactly one request and one
        // event below count this sheet alone.
        requests_.clear();
        events_.clear();
        online_ = false;
        InviteBody* body = open({.walletId = walletId}, sheetDeps(*ana_));
        ASSERT_NE(body, nullptr);
        // This is where wallets differ from friends and groups, whose invitation is requested on
        // opening.
        EXPECT_TRUE(requests_.isEmpty());
        EXPECT_FALSE(body->generateButton()->button()->isButtonActive());
        // The inactive button has to explain itself; the reason here is the missing connection.
        EXPECT_TRUE(body->generateButton()->reasonShown());
        // The sheet must pick up the change through its listener, with no reopening, so that the
        // button becomes active.
        setOnline(true);
        QTest::keyClicks(body->inviteeNameField()->editor(), c.name);
        // The first round leaves the scope untouched, which checks that the default is "all".
        if (c.mine) {
            body->scopeButton("mine")->activate();
        }
        EXPECT_TRUE(body->generateButton()->button()->isButtonActive());
        body->generateButton()->button()->activate();
        ASSERT_TRUE(waitFor([&] { return body->invitation().has_value(); }));
        ASSERT_EQ(requests_.size(), 1);
        EXPECT_TRUE(requests_[0].endsWith(c.expected)) << requests_[0].toStdString();
        EXPECT_TRUE(body->showsCode());
        // Waited for separately, because the invitation may be visible in the sheet before its
        // event has been recorded.
        ASSERT_TRUE(waitFor([&] { return events_.size() == 1; }));
        EXPECT_EQ(events_[0].type, "wallet.invite");
        EXPECT_EQ(events_[0].walletId, walletId);
        // Closes this sheet so the next round begins with a new one; waiting for closed_ makes
        // sure its task has ended.
        ui::AdaptiveSheetScope::closeWith(body);
        ASSERT_TRUE(waitFor([&] { return closed_; }));
    }
}

// Keeps two things apart: whether the request succeeds and what the connection state says. The
// client can reach nothing in either round, while online_ is first false and then true, so the
// same failure has to offer different help.
TEST_F(InviteSheetTest, WithoutAConnectionTheCodeKeepsItsDotsAndTheSheetSaysWhy) {
    Account offline;
    offline.client = std::make_unique<api::ApiClient>(api::ApiConfig{"http://127.0.0.1:9"}, offline.tokens);
    offline.api = std::make_unique<api::TobrixApi>(*offline.client);
    for (bool online : {false, true}) {
        online_ = online;
        InviteBody* body = open({}, sheetDeps(offline));
        ASSERT_NE(body, nullptr);
        // The request is tried even while the sheet is told it is offline, so failed() becomes
        // true in both rounds.
        ASSERT_TRUE(waitFor([&] { return body->failed(); }));
        EXPECT_EQ(toast(), text("common.needsInternet"));
        EXPECT_EQ(toasts_->current()->kind, ui::ToastKind::error);
        // After a failure the seven placeholder characters are still there, so the box keeps its
        // size and shows no partial code.
        EXPECT_EQ(body->shownCode().size(), 7);
        // Offline: the reason instead of "try again"; online: "try again".
        EXPECT_EQ(!body->offlineText()->isHidden(), !online);
        EXPECT_EQ(!body->retryButton()->isHidden(), online);
        ui::AdaptiveSheetScope::closeWith(body);
        ASSERT_TRUE(waitFor([&] { return closed_; }));
    }
}

}  // namespace
