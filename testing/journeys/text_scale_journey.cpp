// Large text on the desktop reaches the navigation and the texts: the settings portal reports a
// text-scaling factor of 1.5 on a session bus of the test's own, the tab bar and the rail drop
// their labels, and the page title is drawn half as large again.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include "testing/journeys/journey_runner.h"
#include "ui/src/nav/glass_tab_bar.h"
#include "ui/src/nav/nav_rail.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// The desktop portal's settings, answering the GNOME text-scaling factor.
class FakeSettingsPortal final : public QDBusVirtualObject {
  public:
    explicit FakeSettingsPortal(double textScale) : textScale_(textScale) {}

    // The description stays empty because calls are answered in handleMessage, whether or not the
    // caller can introspect the path.
    QString introspect(const QString&) const override { return {}; }

    // Returning false leaves a message unhandled, and Qt then answers it with an error of its own.
    // Returning true means that a reply, good or bad, has already been sent from here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Read") || message.arguments().size() != 2) {
            return false;
        }
        const QString ns = message.arguments().at(0).toString();
        const QString key = message.arguments().at(1).toString();
        if (ns == QStringLiteral("org.gnome.desktop.interface") &&
            key == QStringLiteral("text-scaling-factor")) {
            // QDBusVariant makes the reply argument a D-Bus variant that holds the double. A bare
            // double would go out under a different signature.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(textScale_))));
        } else {
            // Any other setting gets an explicit error, so that a caller is not left waiting for
            // an answer until its call times out.
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("no such setting")));
        }
        return true;
    }

  private:
    double textScale_;
};

// The tree is searched afresh on each call, so a polling caller also sees items created since its
// last look. An item under a hidden parent counts as not visible.
template <class Item>
QList<Item*> shownItems(AppInstance& me) {
    QList<Item*> shown;
    for (Item* item : me.window().findChildren<Item*>()) {
        if (item->isVisible()) {
            shown << item;
        }
    }
    return shown;
}

}  // namespace

TEST(TextScaleJourney, LargeDesktopTextHidesTheNavigationLabels) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        GTEST_SKIP() << "no session bus: run under dbus-run-session";
    }
    // Declared before the runner, the portal is destroyed after it and so outlives the windows
    // that the journey opens.
    FakeSettingsPortal portal(1.5);
    // The object is in place before the name is claimed, and both before a window opens, so
    // whoever finds the service also finds its settings. Claiming a name that another process owns
    // fails and ends the test here.
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    JourneyRunner journey(QStringLiteral("text-scale"));
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    ASSERT_FALSE(password.isEmpty());

    journey.step(QStringLiteral("the tab bar of a narrow window"), [&] {
        AppInstance& me = journey.open(QStringLiteral("narrow"), QSize(420, 820));
        ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        // The label check below passes on an empty list, so at least one visible tab has to exist
        // first.
        ASSERT_TRUE(test::waitUntil([&] { return !shownItems<ui::TabItem>(me).isEmpty(); }, kSeen));
        EXPECT_TRUE(test::waitUntil(
            [&] {
                for (ui::TabItem* item : shownItems<ui::TabItem>(me)) {
                    if (item->showsLabel()) {
                        return false;
                    }
                }
                return true;
            },
            kSeen));
    });
    journey.step(QStringLiteral("the rail of a medium window"), [&] {
        AppInstance& me = journey.open(QStringLiteral("medium"), QSize(760, 820));
        ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        // Without this wait the loop below could run over no items and check nothing.
        ASSERT_TRUE(test::waitUntil([&] { return !shownItems<ui::RailItem>(me).isEmpty(); }, kSeen));
        for (ui::RailItem* item : shownItems<ui::RailItem>(me)) {
            EXPECT_FALSE(item->showsLabel()) << item->objectName().toStdString();
        }
    });
    journey.step(QStringLiteral("the page title grows with the text"), [&] {
        AppInstance& me = journey.open(QStringLiteral("title"), QSize(760, 820));
        ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        auto* title = qobject_cast<ui::TextLabel*>(me.waitFor(QStringLiteral("scaffoldTitle")));
        ASSERT_NE(title, nullptr);
        // The style's size is the designed one, while the pixel size of its font carries the
        // scaling: a designed 20 has to be drawn at 30, and 21 at 32, since 31.5 rounds up.
        const int designed = qRound(title->style().size);
        // The box has to grow along with the font, or the larger glyphs would be cut off.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return title->style().font().pixelSize() == qRound(designed * 1.5) &&
                       title->height() >= qRound(designed * 1.5);
            },
            kSeen))
            << "a title of " << designed << " px is drawn at " << title->style().font().pixelSize()
            << " px in a box " << title->height() << " px high";
        journey.keepPictures(QStringLiteral("dashboard-text150"));
    });
}
