// The dashboard screen against the real stand-in server over loopback, with the user's query cache
// in a real database file: a new account, the demo account's full dashboard, a failed first load,
// and the pictures of each.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "data/src/query/query_key.h"
#include "data/tests/server_account.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/dashboard/public/get_started.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "features/dashboard/src/ui/get_started_card.h"
#include "features/dashboard/src/ui/hero_cards.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/provider.h"
#include "testing/loopback_http_server.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/virtual_time.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::dashboard;
using test::runTask;
using test::waitUntil;
namespace shots = tobrix::ui::shots;

namespace {

// The static local loads the English catalog on the first call and hands the same translator to
// each later one, so the window's strings and the expected texts in the tests come from one
// object.
std::shared_ptr<const l10n::Translator> dashboardEnglish() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// Stands in for the monitor's reachability check and answers yes without sending a request. It is
// a coroutine because the monitor is given a task to await.
QCoro::Task<bool> dashboardReachable() {
    co_return true;
}

// One user's side of the app: the query cache in a database file of its own, and the services
// the screen reads.
class DashboardDevice {
  public:
    // Members are built in the order they are declared below, not in the order of this list. That
    // order matters: db_ needs the path from dir_, cache_ needs db_ and monitor_, and getStarted_
    // needs prefs_ and session_. A test that wants to control pauses passes its own timer factory,
    // which goes only to the cache.
    DashboardDevice(std::shared_ptr<api::TobrixApi> api, std::shared_ptr<const api::AuthUser> user,
                    core::TimerFactory& timers = core::QtTimerFactory::instance())
        : db_(dir_.filePath(QStringLiteral("tobrix.sqlite"))),
          link_(true),
          monitor_(true, link_, [] { return dashboardReachable(); }),
          cache_(QStringLiteral("1:dashboard@http://127.0.0.1"), db_, monitor_, core::SystemClock::instance(),
                 timers),
          online_(true),
          api_(std::move(api)),
          session_(std::make_shared<data::testsupport::SignedInSession>(std::move(user))),
          prefs_(std::make_shared<platform::MemoryPreferencesStore>()),
          getStarted_(prefs_, session_) {
        // The container expects a shared pointer, but cache_ is a plain member. The empty deleter
        // lets the container hold it without ever deleting it. Without that deleter the cache
        // would be freed twice.
        container_ =
            std::make_unique<platform::ProviderContainer>(std::vector<platform::ProviderContainer::Override>{
                platform::ProviderContainer::overrideWith(
                    data::queryClientProvider, std::shared_ptr<data::QueryClient>(&cache_, [](auto*) {})),
                platform::ProviderContainer::overrideWith(data::apiProvider, api_)});
    }
    // A destructor's body runs before its members go, so the database is closed while the cache
    // still exists, and before dir_ deletes the directory that holds the file.
    ~DashboardDevice() { runTask(db_.close()); }

    // Collects what a screen needs as plain pointers to this device's members; no ownership
    // passes. Several screens made from one device therefore share its cache, preferences and
    // session.
    DashboardInputs inputs(QStringList* pushed = nullptr) {
        DashboardInputs inputs;
        inputs.container = container_.get();
        inputs.session = session_.get();
        inputs.online = &online_;
        inputs.getStarted = &getStarted_;
        inputs.clock = &core::SystemClock::instance();
        // The lambda keeps the pointer itself, so each pushed location lands in the caller's list
        // in order. With the default null the push does nothing, which suits screens that are only
        // drawn.
        inputs.navigation.push = [pushed](const QString& location) {
            if (pushed) {
                pushed->append(location);
            }
        };
        return inputs;
    }
    data::QueryClient& cache() { return cache_; }
    platform::MemoryPreferencesStore& prefs() { return *prefs_; }
    GetStartedController& getStarted() { return getStarted_; }
    platform::ProviderContainer& container() { return *container_; }
    data::FakeNetworkLink& link() { return link_; }

  private:
    // Declared first and so destroyed last, after the database inside it is gone.
    QTemporaryDir dir_;
    data::TobrixDatabase db_;
    data::FakeNetworkLink link_;
    data::OnlineMonitor monitor_;
    data::QueryClient cache_;
    // This is the flag the screen reads. Nothing here ties it to link_ or monitor_, so taking the
    // link down through link() changes what the cache's monitor sees and leaves this one true.
    platform::Watched<bool> online_;
    std::shared_ptr<api::TobrixApi> api_;
    std::shared_ptr<data::testsupport::SignedInSession> session_;
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_;
    GetStartedController getStarted_;
    // Declared last and so destroyed first, while the cache and the api it refers to are still
    // there.
    std::unique_ptr<platform::ProviderContainer> container_;
};

// The demo account of a server started with --demo, signed in with its own client.
std::unique_ptr<data::testsupport::ServerAccount> signInDemo(const test::ServerProcess& server) {
    // The password is known only from the line the server prints at start, so the server must have
    // been started with --demo. Without a match captured(1) is an empty string and the login below
    // is tried with that.
    const QString password = QRegularExpression(QStringLiteral("demo sign-in: demo@tobrix.test / (\\S+)"))
                                 .match(server.startOutput())
                                 .captured(1);
    auto account = std::make_unique<data::testsupport::ServerAccount>();
    // The client is built on the account's own token store, and that store gets its tokens only
    // after the login has answered. The account is made on the heap first, so the store keeps its
    // address when the account is returned.
    account->client = std::make_unique<api::ApiClient>(api::ApiConfig{server.origin()}, account->tokens);
    account->api = std::make_shared<api::TobrixApi>(*account->client);
    const api::AuthResponse session =
        runTask(account->api->login(QStringLiteral("demo@tobrix.test"), password));
    // Stores both tokens of the login answer, so that the requests the screen makes afterwards can
    // carry the session.
    runTask(account->tokens.setTokens(session.accessToken(), session.refreshToken()));
    account->user = std::make_shared<const api::AuthUser>(session.user());
    account->id = session.user().id();
    return account;
}

// Holds one shown window per test. The screens a test opens are its children and go with it.
class DashboardScreenServerTest : public ::testing::Test {
  protected:
    DashboardScreenServerTest() {
        // Placed on the window before any screen is opened, so the English texts are there when
        // the first one is built.
        new l10n::StringsScope(dashboardEnglish(), &window_);
        // At 1280 pixels the lists have room for two columns, which the demo test waits for before
        // it narrows its screen to 700.
        window_.resize(1280, 900);
        window_.show();
    }

    // Returns at once, before any data has come; callers wait with loaded(). The window has no
    // layout, so the size is set by hand, and a child added to a window already on show stays
    // hidden until show() is called on it.
    DashboardScreen* open(DashboardDevice& device, QStringList* pushed = nullptr) {
        auto* screen = new DashboardScreen(device.inputs(pushed), &window_);
        screen->resize(window_.size());
        screen->show();
        return screen;
    }

    // Polls until the content shows and gives false after 20 seconds. An error body does not end
    // the wait early, so a failed load takes the whole time before the assertion reports it.
    static bool loaded(DashboardScreen* screen) {
        return waitUntil([screen] { return screen->body() == DashboardBody::content; },
                         std::chrono::seconds(20));
    }

    // Built on the same translator as the window's scope, so a test compares the screen with the
    // very texts it was given instead of with copied English.
    l10n::Strings strings() const { return l10n::Strings(dashboardEnglish()); }

    QWidget window_;
};

// Each call of the builder makes a fresh screen without a parent on the same device. It finds the
// cache already filled and the preferences as the test left them, so a picture shows the state at
// the moment it is taken.
shots::ContentBuilder screenOf(DashboardDevice* device) {
    return [device]() -> QWidget* { return new DashboardScreen(device->inputs()); };
}

}  // namespace

// Follows one account through three states that build on each other: first steps, settled, and a
// wallet. The order cannot be changed freely, because hiding the card is stored and later screens
// on this device obey it.
TEST_F(DashboardScreenServerTest, ANewAccountGetsTheFirstStepsUntilItHidesThem) {
    test::ServerProcess server;
    server.start();
    auto ana = data::testsupport::signUp(server.origin(), QStringLiteral("Ana"));
    DashboardDevice device(ana->api, ana->user);
    QStringList pushed;
    DashboardScreen* screen = open(device, &pushed);
    // Everything below reads widgets that exist only once the content is built, so the test stops
    // here if it never comes.
    ASSERT_TRUE(loaded(screen));
    EXPECT_EQ(screen->greeting(), strings().dashboardGreeting(QStringLiteral("Ana")));

    // No balances, no activity: the card with every step open and "add friend" as the way on.
    GetStartedCard* card = screen->getStartedCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(screen->heroCards(), nullptr);
    EXPECT_EQ(card->mainButton()->accessibleName(), strings().friendsAddFriend());
    // Activating the button calls push before it returns, so the list can be checked without a
    // wait.
    card->mainButton()->activate();
    EXPECT_EQ(pushed, QStringList{QStringLiteral("/friends?new=friend")});

    // The invite step: ticked at once, the add-friend sheet, the user's id stored once.
    screen->startStep(StartStep::invite);
    EXPECT_EQ(pushed.size(), 2);
    EXPECT_EQ(pushed.last(), QStringLiteral("/friends?new=friend"));
    // The card is asked for again on each poll instead of using the pointer from above, because
    // the screen may have replaced it, and there may be none for a moment.
    ASSERT_TRUE(waitUntil([screen] {
        return screen->getStartedCard() && screen->getStartedCard()->rowOf(StartStep::invite)->isDone();
    }));
    // Comparing with a list of exactly one id also fails if the id was stored twice.
    ASSERT_TRUE(waitUntil([&] {
        return device.prefs().getStringList(QString::fromLatin1(kGetStartedInvitedKey)) ==
               QStringList{ana->id};
    }));
    // The expense step adds a friend while there is no new-expense flow, and runs the flow once set.
    screen->startStep(StartStep::expense);
    EXPECT_EQ(pushed.size(), 3);
    QWidget* ranOn = nullptr;
    // Setting the action on the container is enough: the open screen looks it up when the step
    // starts and need not be rebuilt.
    setQuickAction(device.container(), newExpenseActionProvider,
                   [&ranOn](QWidget* context) { ranOn = context; });
    screen->startStep(StartStep::expense);
    // The action gets the screen itself as its context. The unchanged count after it shows that
    // the add-friend location is no longer pushed as well.
    EXPECT_EQ(ranOn, screen);
    EXPECT_EQ(pushed.size(), 3);
    // Fetched again for the hide button further down, since the earlier pointer may be out of date
    // after the tick.
    card = screen->getStartedCard();
    // The empty activity card offers the quick-add sheet.
    auto* empty = screen->findChild<ui::EmptyState*>(QStringLiteral("recent-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty->actionButton(), nullptr);
    // Nothing in the first list: the second takes the whole row.
    ASSERT_TRUE(waitUntil([screen] { return screen->listLayout() == DashboardLayout::secondAlone; }));

    // Taken before the card is hidden; afterwards a new screen on this device would show the
    // settled card.
    shots::renderMatrix(QStringLiteral("dashboard"), QStringLiteral("new-user"), screenOf(&device));

    // Hiding the card: at once the settled card, and the user's id in the stored list.
    card->hideButton()->activate();
    ASSERT_TRUE(waitUntil([screen] { return screen->heroCards() != nullptr; }));
    EXPECT_EQ(screen->getStartedCard(), nullptr);
    EXPECT_NE(screen->heroCards()->settledCard(), nullptr);
    // The hero cards may appear before the preference is written, so the stored list has a wait of
    // its own.
    ASSERT_TRUE(waitUntil([&] {
        return device.prefs().getStringList(QString::fromLatin1(kGetStartedDismissedKey)) ==
               QStringList{ana->id};
    }));
    shots::renderMatrix(QStringLiteral("dashboard"), QStringLiteral("settled"), screenOf(&device));

    // A wallet of her own brings the wallet card, whose row opens the wallet.
    runTask(ana->client->request(QStringLiteral("POST"), QStringLiteral("/wallets"),
                                 {.body = api::WalletCreate({.id = "w-home",
                                                             .name = "Household",
                                                             .kind = "personal",
                                                             .currency = "EUR",
                                                             .targetAmountCents = std::nullopt,
                                                             .startingAmountCents = 25000})
                                              .toJson()}));
    // The cache knows nothing of a request made past it, so the summary must be fetched again
    // before the wallet can show.
    runTask(device.cache().refresh(data::QueryKeys::dashboard()));
    ui::AppCard* wallet = nullptr;
    // The condition also assigns: it keeps the pointer from the poll that found the card, for use
    // below.
    ASSERT_TRUE(
        waitUntil([&] { return (wallet = screen->findChild<ui::AppCard*>("wallet-card")) != nullptr; }));
    auto* row = wallet->findChild<ui::ListRow*>(QStringLiteral("wallet-row-w-home"));
    ASSERT_NE(row, nullptr);
    row->activate();
    EXPECT_EQ(pushed.last(), QStringLiteral("/wallet/w-home"));
    // The card and its row are separate targets. The row leads to the one wallet, the card around
    // it to the list of them.
    wallet->activate();
    EXPECT_EQ(pushed.last(), QStringLiteral("/wallet"));
    shots::renderMatrix(QStringLiteral("dashboard"), QStringLiteral("wallet-card"), screenOf(&device));
}

// The expected values are worked out from the summary the screen itself loaded, not from fixed
// figures, so the demo data can change without breaking the test.
TEST_F(DashboardScreenServerTest, TheDemoAccountsDashboardFillsAndFollowsTheWidth) {
    test::ServerProcess server;
    server.start({QStringLiteral("--demo")});
    auto demo = signInDemo(server);
    DashboardDevice device(demo->api, demo->user);
    QStringList pushed;
    DashboardScreen* screen = open(device, &pushed);
    ASSERT_TRUE(loaded(screen));
    // A copy, so the expectations below stay with one summary even if the query is replaced later.
    const api::DashboardData summary = *screen->query()->data;
    // These two must hold before the rest means anything: first() on an empty list is not allowed,
    // and a loop over no recent items would pass without checking one.
    ASSERT_FALSE(summary.byCurrency().isEmpty());
    ASSERT_FALSE(summary.recent().isEmpty());

    // The hero cards for the first currency, one tile per currency when there are several.
    HeroCards* hero = screen->heroCards();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->current()->currency(), summary.byCurrency().first().currency());
    // Three currencies give three tiles. A single one gives none, as there is nothing to choose
    // between.
    EXPECT_EQ(hero->tiles().size(), summary.byCurrency().size() > 1 ? summary.byCurrency().size() : 0);

    // Groups at most three, friends at most five, and every recent item as a row.
    const auto rows = [screen](const char* card) {
        QWidget* box = screen->findChild<QWidget*>(QString::fromLatin1(card));
        return box ? box->findChildren<ui::ListRow*>().size() : -1;
    };
    // The type is spelled out because std::min needs both arguments to be of one type. With seven
    // friend balances the next check expects five rows, with two it expects two.
    EXPECT_EQ(rows("group-balances"), std::min<qsizetype>(summary.groupBalances().size(), kShownGroups));
    EXPECT_EQ(rows("friend-balances"), std::min<qsizetype>(summary.friendBalances().size(), kShownFriends));
    EXPECT_EQ(rows("recent-activity"), summary.recent().size());
    EXPECT_EQ(showWalletCard(summary), screen->findChild<QWidget*>("wallet-card") != nullptr);

    // Wide: two columns, each card inside its column; narrow: one.
    ASSERT_TRUE(waitUntil([screen] { return screen->listLayout() == DashboardLayout::twoColumns; }));
    // Lets the pending layout and resize events run, so the positions read below are the final
    // ones.
    QTest::qWait(50);
    for (const char* name : {"wallet-card", "group-balances", "friend-balances", "recent-activity"}) {
        QWidget* card = screen->findChild<QWidget*>(QString::fromLatin1(name));
        // Which cards exist depends on the data, so an absent one is passed over here; the row
        // counts above already cover the three lists.
        if (!card) {
            continue;
        }
        QWidget* column = card->parentWidget();
        // Climbs from the card to the column that holds it, known by the prefix of its object
        // name. The loop ends only at such a widget, so each card listed here must sit inside one.
        while (!column->objectName().startsWith(QStringLiteral("dashboard-"))) {
            column = column->parentWidget();
        }
        // Puts the card's rectangle into the column's coordinates. One pixel too many is enough to
        // fail: a card at 0 with a width of 601 is not contained in a column of 600.
        const QRect inColumn(card->mapTo(column, QPoint(0, 0)), card->size());
        EXPECT_TRUE(column->rect().contains(inColumn))
            << name << " " << inColumn.x() << "+" << inColumn.width() << " in " << column->width();
    }
    // Only the screen is narrowed; the window keeps its 1280 pixels. The layout therefore follows
    // the screen's own width.
    screen->resize(700, 900);
    ASSERT_TRUE(waitUntil([screen] { return screen->listLayout() == DashboardLayout::oneColumn; }));

    // A group row leads to its group; a recent row to its entity when its link names one.
    const api::GroupBalanceRow& group = summary.groupBalances().first();
    // The row's name joins group and currency, so a group with balances in two currencies has two
    // distinct rows. The location uses the id alone.
    screen->findChild<ui::ListRow*>(group.id() + QLatin1Char('-') + group.currency())->activate();
    EXPECT_EQ(pushed.last(), QStringLiteral("/groups/") + group.id());
    for (const api::RecentItem& item : summary.recent()) {
        auto* row = screen->findChild<ui::ListRow*>(QStringLiteral("recent-") + item.id());
        ASSERT_NE(row, nullptr);
        // entityLocation gives nothing for a link that names no entity, and such a row must not
        // react to a click.
        EXPECT_EQ(row->isInteractive(), entityLocation(item.context().href()).has_value())
            << item.context().href().toStdString();
        // A share you borrowed is money you owe, whatever its unsigned figure.
        auto* amount = row->findChild<ui::Money*>(QStringLiteral("amount"));
        ASSERT_NE(amount, nullptr);
        if (item.kind() == QLatin1String("expense")) {
            const ui::TobrixTokens& tokens = ui::TobrixTokens::of(amount);
            // The colour comes from who paid, not from the sign of the amount: positive when you
            // paid, danger when someone else did. Items of other kinds are left out of this check.
            EXPECT_EQ(amount->resolvedColor(), item.paidByYou() ? tokens.positive : tokens.danger)
                << item.description().toStdString();
        }
    }

    shots::renderMatrix(QStringLiteral("dashboard"), QStringLiteral("full"), screenOf(&device));
    // One extra picture, 1600 pixels high, beside the usual set of sizes.
    shots::renderShot(new DashboardScreen(device.inputs()), QStringLiteral("dashboard"),
                      QStringLiteral("full-tall"), {.size = {QStringLiteral("tall"), QSize(1280, 1600)}});
}

TEST_F(DashboardScreenServerTest, AFailedFirstLoadShowsTheErrorWithRetryAndLoadingShowsPlaceholders) {
    test::ServerProcess server;
    server.start();
    auto ana = data::testsupport::signUp(server.origin(), QStringLiteral("Ana"));
    // The service refuses her worn-out session: an answer, not a network failure.
    runTask(ana->tokens.setTokens(QStringLiteral("worn-out"), QStringLiteral("worn-out")));
    // The cache tries a failed fetch once more after a pause; here the pause passes on a virtual
    // clock as soon as it starts.
    test::VirtualTime retryPauses;
    // The pause starts only when the first real answer has come back over loopback, at a moment
    // the test cannot know. So each poll looks for a waiting timer and moves the virtual clock
    // past it, until the second failure puts up the error.
    const auto failed = [&retryPauses](DashboardScreen* shown) {
        return waitUntil([&] {
            if (retryPauses.pendingTimers() > 0) {
                retryPauses.advance(data::QueryClient::kRetryDelayMs);
            }
            return shown->body() == DashboardBody::error;
        });
    };
    // The virtual clock is declared before the device and so outlives the cache that sets timers
    // on it.
    DashboardDevice device(ana->api, ana->user, retryPauses);
    DashboardScreen* screen = open(device);
    // The result is not asserted here, because the checks below report the query's state and its
    // error text, which say more than a timeout would. The query must exist before that message
    // can read it.
    failed(screen);
    ASSERT_TRUE(screen->query().has_value());
    ASSERT_EQ(screen->body(), DashboardBody::error)
        << screen->query()->toString().toStdString()
        << data::failureText(screen->query()->error).toStdString();
    auto* error = screen->findChild<ui::ErrorState*>(QStringLiteral("dashboard-error"));
    ASSERT_NE(error, nullptr);
    ASSERT_NE(error->actionButton(), nullptr);
    EXPECT_EQ(error->actionButton()->accessibleName(), strings().commonRetry());
    error->actionButton()->activate();
    // Checked straight after the press, while the new attempt is still under way: the error stays
    // up instead of giving way to the placeholders.
    EXPECT_EQ(screen->body(), DashboardBody::error);
    // Each picture's screen asks again: it is taken once its answer has failed too.
    shots::renderMatrix(QStringLiteral("dashboard"), QStringLiteral("error"),
                        [&device, &failed]() -> QWidget* {
                            auto* shown = new DashboardScreen(device.inputs());
                            failed(shown);
                            return shown;
                        });

    // Without any state yet: the placeholders, and no refresh.
    shots::renderMatrix(QStringLiteral("dashboard"), QStringLiteral("skeleton"),
                        [] { return new DashboardScreen(DashboardInputs{}); });
    DashboardScreen waiting(DashboardInputs{});
    EXPECT_EQ(waiting.body(), DashboardBody::loading);
    EXPECT_FALSE(waiting.scaffold()->refreshCommandEnabled());
}

// A refresh the user asks for goes out at once, also while the app believes it is offline; one
// that fails says so while the figures from before stay.
TEST_F(DashboardScreenServerTest, AnAskedRefreshIsTriedAtOnceAndItsFailureIsShown) {
    // A scripted server takes the place of the real one, since the test needs broken answers on
    // demand and a count of the requests.
    test::LoopbackHttpServer server;
    const QByteArray path = "/api/v1/dashboard";
    // Empty lists throughout still make a valid summary, so the screen reaches its content state
    // with nothing in it.
    const QByteArray summary = R"({"byCurrency": [], "groupBalances": [], "friendBalances": [],
        "walletTotals": [], "walletTrend": [], "recent": []})";
    server.on("GET", path, test::ScriptedAnswer::data(summary));
    api::MemoryTokenStore tokens(QStringLiteral("access"), QStringLiteral("refresh"));
    api::ApiClient client(api::ApiConfig{server.origin()}, tokens);
    // The scripted server has no sign-up, so the user is put together from JSON by hand.
    auto user =
        std::make_shared<const api::AuthUser>(api::AuthUser::fromJson(core::Json{{"id", "u1"},
                                                                                 {"name", "Ana"},
                                                                                 {"email", "ana@example.org"},
                                                                                 {"role", "user"},
                                                                                 {"locale", "en"},
                                                                                 {"currencies", "EUR"},
                                                                                 {"theme", "system"},
                                                                                 {"hiddenNavItems", ""},
                                                                                 {"pdfPadTop", 22},
                                                                                 {"pdfPadBottom", 22},
                                                                                 {"hasPassword", true},
                                                                                 {"googleLinked", false}}));
    DashboardDevice device(std::make_shared<api::TobrixApi>(client), user);
    auto* host = new ui::ToastHost(&window_);
    QStringList toasts;
    // The signal can also come when there is no current toast, hence the check. The texts are
    // collected in a list, so one that has already gone by the time of the poll is still found.
    QObject::connect(host->controller(), &ui::ToastController::changed, &window_, [&] {
        if (host->controller()->current()) {
            toasts << host->controller()->current()->text;
        }
    });
    DashboardScreen* screen = open(device);
    ASSERT_TRUE(loaded(screen));
    // Waits for the previous refresh to finish, so that each press starts one of its own. A failed
    // ASSERT inside a lambda leaves only the lambda; the test itself goes on.
    const auto press = [&] {
        ASSERT_TRUE(waitUntil([&] { return !screen->scaffold()->refreshing(); }));
        ASSERT_NE(screen->scaffold()->refreshButton(), nullptr);
        QTest::mouseClick(screen->scaffold()->refreshButton(), Qt::LeftButton);
    };

    struct Case {
        const char* name;
        test::ScriptedAnswer answer;
        QString toast;
    };
    const l10n::Strings s = strings();
    // The first five cases all get an answer that cannot be used: two error statuses, and three
    // with status 200 whose body is no JSON, is cut off, or holds a list where an object belongs.
    // In the last the connection is dropped without an answer, so the toast speaks of being
    // offline instead.
    const Case cases[] = {
        {"500", test::ScriptedAnswer::error(500, "internal"), s.commonRefreshFailed()},
        {"503", test::ScriptedAnswer::json(503, "{}"), s.commonRefreshFailed()},
        {"garbage", test::ScriptedAnswer::json(200, "<html>busy</html>"), s.commonRefreshFailed()},
        {"truncated", test::ScriptedAnswer::json(200, "{\"data\": {\"groupBal"), s.commonRefreshFailed()},
        {"wrong shape", test::ScriptedAnswer::json(200, "{\"data\": [1, 2]}"), s.commonRefreshFailed()},
        {"reset", test::ScriptedAnswer::dropped(), s.pwaOffline()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", path, c.answer);
        // Five cases expect the same text, so a toast left over from the case before would satisfy
        // the wait at once.
        toasts.clear();
        press();
        ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
        EXPECT_EQ(toasts.last(), c.toast);
        EXPECT_EQ(screen->body(), DashboardBody::content);
    }

    // Without a network link the app believes it is offline; a pressed refresh still asks.
    device.link().setUp(false);
    server.on("GET", path, test::ScriptedAnswer::data(summary));
    // The first load and the cases above have already been counted, so only a rise from here
    // proves that a new request went out.
    const int before = server.count("GET", path);
    toasts.clear();
    press();
    EXPECT_TRUE(waitUntil([&] { return server.count("GET", path) > before; })) << "the refresh was not tried";
    // A failure toast could come only when the refresh ends. Waiting for that first makes the
    // empty list below mean success, not a check made too early.
    ASSERT_TRUE(waitUntil([&] { return !screen->scaffold()->refreshing(); }));
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(QStringLiteral(" | ")).toStdString();
}
