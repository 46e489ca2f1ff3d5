/*
 * Runs DbusLocalNotifier against a fake notification service on the session bus and checks both
 * what it sends and which activations it reports. The service exists only after a test calls
 * serve, so a test can begin without one. Notify calls are collected in the fake's notices, and
 * invoke sends signals the other way. A test that needs other capabilities sets them before init.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

#include "features/push/public/dbus_local_notifier.h"
#include "testing/run_task.h"

using namespace tobrix;
using test::runTask;

namespace {

// The desktop's notification service as far as the notifier uses it, on the private session bus
// of dbus-run-session.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    // The arguments of one Notify call, without the icon and the timeout.
    struct Notice {
        QString appName;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    std::vector<Notice> notices;

    // The id is not compared with notices, so a test can also activate a notice that was never
    // shown.
    void invoke(uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        QDBusConnection::sessionBus().send(signal);
    }

  public Q_SLOTS:
    // Names and parameter types of these slots have to match the D-Bus interface, because
    // ExportAllSlots publishes them as they are.
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replaces, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        notices.push_back({appName, replaces, summary, body, actions, hints});
        // The count is taken after the push, so new notices get 101, 102 and so on, well away from
        // the ids 0 and 1 the tests pass to show. A non-zero replaces id is handed back unchanged.
        return replaces != 0 ? replaces : uint(notices.size()) + 100;
    }
};

class DbusNotifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected()) << "needs a session bus (dbus-run-session)";
    }
    // The object is registered before the name, so whoever sees the service can already call it.
    void serve() {
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    // Runs after tests that never served as well. Giving up the name lets the next test start
    // without a service.
    void TearDown() override {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeNotificationServer server;
};

TEST_F(DbusNotifierTest, WithoutANotificationServiceNothingIsShown) {
    push::DbusLocalNotifier notifier;
    EXPECT_FALSE(runTask(notifier.init("Notifications")));
    // Has to complete quietly although init answered false.
    runTask(notifier.show("body", 0, QString("/expense/1"), "title"));
    // The first answer stands for the run, even once a service appears.
    serve();
    EXPECT_FALSE(runTask(notifier.init("Notifications")));
    EXPECT_FALSE(runTask(notifier.requestPermission()));
    EXPECT_TRUE(server.notices.empty());
}

TEST_F(DbusNotifierTest, ShowsNoticesAndReportsActivationsOfItsOwn) {
    serve();
    int raised = 0;
    push::DbusLocalNotifier notifier([&raised] { ++raised; });
    QObject context;
    QStringList taps;
    auto subscription = notifier.taps(&context, [&taps](const QString& payload) { taps << payload; });

    ASSERT_TRUE(runTask(notifier.init("Benachrichtigungen")));
    EXPECT_EQ(notifier.channelName(), "Benachrichtigungen");
    EXPECT_TRUE(runTask(notifier.requestPermission()));
    EXPECT_EQ(runTask(notifier.launchPayload()), std::nullopt);

    // The route already holds "%20"; it must come back from the tap exactly so, neither decoded
    // nor encoded twice.
    runTask(
        notifier.show("Dinner <b>at</b> sea & co", 0, QString("/expense/abc%20d"), "Bo added an expense"));
    ASSERT_EQ(server.notices.size(), 1u);
    const auto& notice = server.notices.front();
    EXPECT_EQ(notice.appName, "Tobrix Wallet");
    EXPECT_EQ(notice.summary, "Bo added an expense");
    // The service reads no markup: the body goes as it is.
    EXPECT_EQ(notice.body, "Dinner <b>at</b> sea & co");
    // Actions are pairs of key and label. "default" is the key for activating the notice itself,
    // and the title serves as its label.
    EXPECT_EQ(notice.actions, (QStringList{"default", "Bo added an expense"}));
    EXPECT_EQ(notice.hints.value("desktop-entry").toString(), "tobrix-wallet");

    // A notice without a route offers no action.
    runTask(notifier.show("Body", 1, std::nullopt, "Title"));
    EXPECT_TRUE(server.notices.back().actions.isEmpty());

    // Activating our notice reports its route and raises the window; others are ignored.
    server.invoke(101, "default");
    server.invoke(555, "default");
    server.invoke(101, "other-action");
    ASSERT_TRUE(test::waitUntil([&] { return !taps.isEmpty(); }));
    // The condition never holds, so this waits the full 200 ms. Wrong activations get time to
    // arrive before the exact counts are checked.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(taps, QStringList{"/expense/abc%20d"});
    EXPECT_EQ(raised, 1);
}

TEST_F(DbusNotifierTest, EscapesBodiesForAServiceThatReadsMarkup) {
    // Added before init, in which the notifier learns whether the service reads markup.
    server.capabilities << QStringLiteral("body-markup");
    serve();
    push::DbusLocalNotifier notifier;
    ASSERT_TRUE(runTask(notifier.init("Notifications")));
    EXPECT_TRUE(notifier.readsMarkup());
    const QString body = QStringLiteral("<a href='x'>x</a> & <b>");
    runTask(notifier.show(body, 0, QString("/expense/1"), "T"));
    ASSERT_EQ(server.notices.size(), 1u);
    // Only &, < and > are replaced; the apostrophes stay.
    EXPECT_EQ(server.notices[0].body, QStringLiteral("&lt;a href='x'&gt;x&lt;/a&gt; &amp; &lt;b&gt;"));
}

}  // namespace

#include "dbus_notifier_test.moc"
