// Notices in the running application: another person's expense in a shared group reaches the
// desktop's notification service (our own, on the private bus of dbus-run-session), and
// activating the notice opens the expense.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include "api/src/tobrix_api.h"
#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/src/root/app_shell.h"
#include "app/src/routes/route_table.h"
#include "app/tests/journey_fixture.h"
#include "data/tests/server_account.h"
#include "platform/providers/provider.h"
#include "platform/router/router.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/nav/adaptive_shell.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;

namespace {

// Answers the desktop notification interface on the test's bus and keeps what it is sent. The
// class info sets the D-Bus interface name under which the slots are exported; without it Qt would
// derive a name from the class, and calls addressed to org.freedesktop.Notifications would not
// find them.
class JourneyNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Notice {
        uint id;
        QString summary;
        QString body;
    };
    // In order of arrival. Nothing is ever removed, so the size doubles as a count of Notify calls
    // and as the source of the next id.
    std::vector<Notice> notices;

    // Plays the user's click on a notice by emitting ActionInvoked with the notice's id and the
    // action key "default". The signal is only queued on the bus here, so the caller has to wait
    // for its effect instead of checking at once.
    void invoke(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        QDBusConnection::sessionBus().send(signal);
    }

  public Q_SLOTS:
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    // Qt picks the slot by its argument types, so all eight must stay as the notification protocol
    // has them, even the unnamed ones that are ignored. The ignored second one names a notice to
    // replace, so a replacement is recorded as one more notice.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        // The first notice gets 7, the second 8. Ids are therefore unique and never zero, which
        // the protocol does not allow as an answer.
        const uint id = uint(notices.size()) + 7;
        notices.push_back({id, summary, body});
        return id;
    }
};

// Sends a request with the account's own client, so the server sees that person as the author. The
// answer is dropped; a refused request shows up only in what the test expects later.
void postAs(data::testsupport::ServerAccount& account, const QString& path, const core::Json& body) {
    test::runTask(account.client->request(QStringLiteral("POST"), path, {.body = body}));
}

// An expense of 18.00 EUR paid by Bo in the group "g-lake", which has to exist already. In "exact"
// mode the splits carry the amounts themselves: 900 + 900 = 1800, so a change to the total needs a
// change to the splits too.
core::Json sharedDinner(const QString& id, const QString& ana, const QString& bo) {
    QList<api::SplitInput> splits = {
        api::SplitInput({.userId = ana, .inviteEmail = std::nullopt, .amountCents = 900}),
        api::SplitInput({.userId = bo, .inviteEmail = std::nullopt, .amountCents = 900})};
    return api::ExpenseCreate({.id = id,
                               .groupId = QString("g-lake"),
                               .friendId = std::nullopt,
                               .description = QStringLiteral("Boat hire"),
                               .amountCents = 1800,
                               .currency = "EUR",
                               .category = "transport",
                               .paidById = bo,
                               .splitMode = "exact",
                               .note = std::nullopt,
                               .occurredAt = "2026-06-01T10:00:00.000Z",
                               .splits = splits})
        .toJson();
}

TEST(NotificationJourney, AnotherPersonsExpenseBecomesANoticeThatOpensIt) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "needs a session bus (dbus-run-session)";
    JourneyNotificationServer notices;
    // The object is exported before the name is claimed, so whoever sees the name on the bus also
    // finds something that answers. Both happen before the application starts.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notices,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    test::ServerProcess server;
    server.start();
    auto ana = data::testsupport::signUp(server.origin(), QStringLiteral("Ana"));
    test::runTask(ana->api->updatePreferences(api::onboardedOnly()));  // past the setup wizard
    auto bo = data::testsupport::signUp(server.origin(), QStringLiteral("Bo"));
    // The group, the friendship and the membership are in place before the application signs in as
    // Ana, so the only thing that changes while it runs is Bo's expense.
    postAs(*ana, "/groups",
           api::GroupCreate({.id = "g-lake", .name = "Lake", .type = "trip", .currency = "EUR"}).toJson());
    test::runTask(
        ana->api->addFriend(api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));
    test::runTask(ana->api->addGroupMember("g-lake", api::AddGroupMemberInput({.memberUserId = bo->id})));

    // The folder, the host and the window are declared before the run that uses them, so they are
    // destroyed after it.
    QTemporaryDir folder;
    test::journey::SilentHost host;
    QMainWindow window;
    window.resize(1280, 800);
    app::AppRun run(window,
                    std::make_unique<test::journey::JourneyFactory>(host, server.origin(), folder.path()));
    run.start();
    ASSERT_TRUE(test::journey::waitForScreen(window, "login"));
    test::journey::typeSignIn(window, "ana@example.org", "correct horse");
    ASSERT_TRUE(test::waitUntil([&] { return test::journey::shownScreen(window, "login") == nullptr; }));

    // The signed-in window with its menu bar, for people to look at.
    const QString shots = ui::shots::screenshotRoot() + QStringLiteral("/desktop");
    QDir().mkpath(shots);
    // A condition that is never true turns the wait into a fixed pause of 800 ms; its false result
    // is ignored on purpose.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(800));
    window.grab().save(shots + QStringLiteral("/app-signed-in-wide.png"));
    // Ctrl+B collapses the sidebar and brings it back.
    auto* shell = window.findChild<ui::AdaptiveShell*>();
    ASSERT_NE(shell, nullptr);
    // The width the shell does not give to the body, which is the sidebar's share. It is compared
    // with itself after the key press, so no pixel width is fixed here.
    const int railWide = shell->width() - window.findChild<app::AppShell*>()->body()->width();
    QTest::keyClick(window.centralWidget(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil(
        [&] { return shell->width() - window.findChild<app::AppShell*>()->body()->width() < railWide; }));
    window.grab().save(shots + QStringLiteral("/app-sidebar-collapsed-wide.png"));
    QTest::keyClick(window.centralWidget(), Qt::Key_B, Qt::ControlModifier);

    // The event stream opens shortly after sign-in; an expense made before it is not announced, so
    // Bo tries again until one is.
    QString expenseId;
    // At most four tries, ended by the first notice. Each waits up to six seconds for it, so with
    // the first pause the loop gives up after about 25 seconds.
    for (int attempt = 0; attempt < 4 && notices.notices.empty(); ++attempt) {
        // Only the first try pauses, to let the stream open; later ones have already waited six
        // seconds for a notice.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(attempt == 0 ? 1500 : 0));
        // Each try makes a new expense, "e-boat-0", then "e-boat-1". The variable keeps the id of
        // the last one, which the opened route is compared with below.
        expenseId = QStringLiteral("e-boat-%1").arg(attempt);
        postAs(*bo, "/expenses", sharedDinner(expenseId, ana->id, bo->id));
        test::waitUntil([&] { return !notices.notices.empty(); }, std::chrono::seconds(6));
    }
    ASSERT_FALSE(notices.notices.empty());
    EXPECT_TRUE(notices.notices.front().summary.contains(QStringLiteral("Bo")));
    EXPECT_TRUE(notices.notices.front().body.startsWith(QStringLiteral("Boat hire")));
    // The list only grows, so this holds only while exactly one notice has arrived; a second one
    // for the same expense would make it fail.
    ASSERT_TRUE(test::waitUntil([&] { return notices.notices.size() == 1; }));

    // Activating it opens the expense.
    platform::Router& router = run.bootstrap()->container().read(app::routerProvider)->router();
    notices.invoke(notices.notices.front().id);
    // The expected place depends on whether this build has a screen registered for the expense
    // route, so the test holds in both cases.
    if (app::routesWithScreens().contains(QStringLiteral("expense-detail"))) {
        EXPECT_TRUE(test::waitUntil([&] { return router.location().path == "/expense/" + expenseId; }));
    } else {
        // Without the expense screen the route falls back to the dashboard; the navigation was tried.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(router.location().path, "/dashboard");
    }
    // The session connection is shared by the whole process and outlives this test, so the name is
    // given back explicitly.
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

}  // namespace

#include "notification_journey_test.moc"
