// The dashboard in the running application against a demo server: it fills from the service, an
// expense another member adds reaches it through the event stream, and the shell's add button opens
// the quick-add sheet.

#include <gtest/gtest.h>

#include <QDir>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/tests/journey_fixture.h"
#include "data/tests/server_account.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/clickable.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/widgets/cards.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// findChild searches the whole tree below the screen by object name, so the id "e-eve-dinner" is
// matched as "recent-e-eve-dinner" as soon as that row widget exists, visible or not.
bool dashJourneyHasRow(dashboard::DashboardScreen* screen, const QString& id) {
    return screen->findChild<ui::ListRow*>(QStringLiteral("recent-") + id) != nullptr;
}

}  // namespace

TEST(DashboardJourneyTest, TheDemoDashboardFillsAndFollowsAnotherMembersExpense) {
    test::ServerProcess server;
    server.start({QStringLiteral("--demo")});
    // The password is taken from the running server, so the server has to be started first. Both
    // sign-ins of the demo user below use it, the one typed in the window and the one of the
    // second client.
    const QString password = demoPasswordOf(server);
    ASSERT_FALSE(password.isEmpty());
    // Locals are destroyed in reverse order: the application run goes before the window, host and
    // folder it was built from, and the server goes last.
    QTemporaryDir folder;
    SilentHost host;
    QMainWindow window;
    window.resize(1280, 800);
    window.show();
    app::AppRun run(window, std::make_unique<JourneyFactory>(host, server.origin(), folder.path()));
    run.start();
    ASSERT_TRUE(waitForScreen(window, "login"));
    typeSignIn(window, "demo@tobrix.test", password);
    ASSERT_TRUE(waitForScreen(window, "dashboard"));
    // The cast is unchecked and rests on the screen's name, which waitForScreen has just seen in
    // the window.
    auto* screen = static_cast<dashboard::DashboardScreen*>(shownScreen(window, "dashboard"));
    // The balances are read through query()->data below, so the test waits for the content body
    // before it touches them.
    ASSERT_TRUE(test::waitUntil([screen] { return screen->body() == dashboard::DashboardBody::content; }));
    EXPECT_NE(screen->heroCards(), nullptr);
    ASSERT_FALSE(screen->query()->data->groupBalances().isEmpty());
    const QString groupId = screen->query()->data->groupBalances().first().id();

    // Eve joins that group by the demo user's invitation and adds a dinner they share.
    api::MemoryTokenStore demoTokens;
    // A second session of the same demo user with its own token store. The invitation is made
    // here, outside the window, so the running application takes no part in it.
    api::ApiClient demoClient(api::ApiConfig{server.origin()}, demoTokens);
    api::TobrixApi demoApi(demoClient);
    const api::AuthResponse demoSession =
        test::runTask(demoApi.login(QStringLiteral("demo@tobrix.test"), password));
    // The tokens of the login go into the store before createInvite, which has to run as the demo
    // user.
    test::runTask(demoTokens.setTokens(demoSession.accessToken(), demoSession.refreshToken()));
    const api::CreatedInvite invite =
        test::runTask(demoApi.createInvite(api::InviteCreate({.groupId = groupId,
                                                              .walletId = std::nullopt,
                                                              .placeholderUserId = std::nullopt,
                                                              .email = std::nullopt})));
    auto eve = data::testsupport::signUp(server.origin(), QStringLiteral("Eve"));
    // Eve has to be a member before she posts, because the expense names this group and splits the
    // amount between her and the demo user.
    test::runTask(eve->api->acceptInvite(invite.token()));
    const QString today = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // The id is fixed so that the row can be looked up by name afterwards. Amounts are in cents,
    // and the two splits of 2100 add up to the 4200 of the expense.
    const api::ExpenseCreate dinner(
        {.id = "e-eve-dinner",
         .groupId = groupId,
         .friendId = std::nullopt,
         .description = "Dinner by Eve",
         .amountCents = 4200,
         .currency = "EUR",
         .paidById = eve->id,
         .occurredAt = today,
         .splits = QList<api::SplitInput>{
             api::SplitInput({.userId = eve->id, .amountCents = 2100}),
             api::SplitInput({.userId = demoSession.user().id(), .amountCents = 2100})}});
    test::runTask(
        eve->client->request(QStringLiteral("POST"), QStringLiteral("/expenses"), {.body = dinner.toJson()}));

    // No refresh by hand: the event stream brings it.
    ASSERT_TRUE(
        test::waitUntil([screen] { return dashJourneyHasRow(screen, QStringLiteral("e-eve-dinner")); },
                        std::chrono::seconds(30)));

    // Saving a picture does not create missing folders, so the folder is made first.
    QDir().mkpath(ui::shots::screenshotRoot() + "/dashboard");
    QTest::qWait(400);
    window.grab().save(ui::shots::screenshotRoot() + "/dashboard/journey-dashboard.png");

    // The shell's add button: the quick-add sheet, the new expense first.
    auto* add = window.findChild<ui::Clickable*>(QStringLiteral("quickAddButton"));
    ASSERT_NE(add, nullptr);
    add->activate();
    ui::ActionRow* first = nullptr;
    // The rows are looked for again on each poll, since the sheet may appear some time after
    // activate(). `first` is captured by reference and keeps the row of the last poll.
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<ui::ActionRow*> rows = window.findChildren<ui::ActionRow*>();
        first = rows.isEmpty() ? nullptr : rows.first();
        return first != nullptr;
    }));
    // The icon tells which action comes first without depending on the language of its label.
    EXPECT_EQ(first->action().icon, QStringLiteral("receipt_long"));
    QTest::qWait(600);
    window.grab().save(ui::shots::screenshotRoot() + "/dashboard/journey-quick-add.png");
}
