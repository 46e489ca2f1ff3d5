// What a screen reader hears of the running program, read from outside over the accessibility
// (AT-SPI) bus of a session of the test's own: the dashboard's titles are headings, Bo's row reads
// its €45, and a toast is a notification named by its text while it shows.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <algorithm>
#include <functional>

#include "features/dashboard/public/dashboard_screen.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "testing/journeys/journey_runner.h"
#include "ui/src/overlays/toast.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

struct HeardNode {
    int depth;
    QString role;
    QString name;
};

// The tree as the reader program prints it; empty when it could not read.
QList<HeardNode> readTree(bool* noBus) {
    QProcess reader;
    reader.start(QStringLiteral(TOBRIX_ATSPI_READER), {});
    // The program answers the reader from its event loop, so wait with it running.
    test::waitUntil([&] { return reader.state() == QProcess::NotRunning; }, kSeen);
    if (reader.state() != QProcess::NotRunning) {
        reader.kill();
        reader.waitForFinished();
        return {};
    }
    *noBus = reader.exitCode() == 2;
    QList<HeardNode> nodes;
    for (const QString& line : QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n')) {
        const QStringList parts = line.split(u'\t');
        if (parts.size() == 3) {
            nodes.append({parts[0].toInt(), parts[1], parts[2]});
        }
    }
    return nodes;
}

bool hasNode(const QList<HeardNode>& nodes, const std::function<bool(const HeardNode&)>& matches) {
    return std::any_of(nodes.begin(), nodes.end(), matches);
}

// A node named `rowStart…` with a node below it whose name holds `amount`.
bool rowReadsAmount(const QList<HeardNode>& nodes, const QString& rowStart, const QString& amount) {
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].name.startsWith(rowStart)) {
            continue;
        }
        for (qsizetype j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j) {
            if (nodes[j].name.contains(amount)) {
                return true;
            }
        }
    }
    return false;
}

QString headings(const QList<HeardNode>& nodes) {
    QStringList names;
    for (const HeardNode& node : nodes) {
        if (node.role == QStringLiteral("heading")) {
            names << node.name;
        }
    }
    return names.join(QStringLiteral(" | "));
}

}  // namespace

TEST(AtspiJourney, HeadingsAnAmountInARowAndAToastAreHeardOnTheAccessibilityBus) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus: run under dbus-run-session";
    }
    JourneyRunner journey(QStringLiteral("atspi"));
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    ASSERT_FALSE(password.isEmpty());
    AppInstance& me = journey.open(QStringLiteral("demo"));

    bool noBus = false;
    QList<HeardNode> tree;
    // Reads until `heard` holds of the tree or the bound passes (the program joins the bus a little
    // after it starts, and screens fill as their data comes).
    const auto hear = [&](const std::function<bool(const QList<HeardNode>&)>& heard) {
        return test::waitUntil(
            [&] {
                tree = readTree(&noBus);
                return noBus || heard(tree);
            },
            kSeen);
    };

    journey.step(QStringLiteral("sign in to the filled dashboard"), [&] {
        ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        auto* screen = qobject_cast<dashboard::DashboardScreen*>(me.screen(QStringLiteral("dashboard")));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(
            test::waitUntil([screen] { return screen->body() == dashboard::DashboardBody::content; }, kSeen));
    });
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    journey.step(QStringLiteral("the page and section titles are headings"), [&] {
        const bool heard = hear([](const QList<HeardNode>& nodes) {
            return hasNode(nodes, [](const HeardNode& n) {
                return n.role == QStringLiteral("heading") && n.name == QStringLiteral("Overview");
            });
        });
        if (noBus) {
            GTEST_SKIP() << "the session has no accessibility bus (at-spi2-core)";
        }
        EXPECT_TRUE(heard) << "headings heard: " << headings(tree).toStdString() << " of " << tree.size()
                           << " nodes";
        EXPECT_GE(std::count_if(tree.begin(), tree.end(),
                                [](const HeardNode& n) { return n.role == QStringLiteral("heading"); }),
                  2);
    });
    if (noBus) {
        return;
    }
    journey.step(QStringLiteral("Bo's row reads the €45 on the screen"), [&] {
        EXPECT_TRUE(hear([](const QList<HeardNode>& nodes) {
            return rowReadsAmount(nodes, QStringLiteral("Bo"), QString::fromUtf8("€45"));
        }));
    });
    journey.step(QStringLiteral("a toast is announced"), [&] {
        const QString text = QStringLiteral("Copied to the clipboard");
        ui::Toast::show(&me.window(), text);
        ASSERT_TRUE(test::waitUntil([&] { return me.toasts().contains(text); }, kSeen));
        // Held as while the pointer rests on it, so it is still there when the reader comes by.
        ui::ToastController* toasts = ui::Toast::of(&me.window());
        ASSERT_NE(toasts, nullptr);
        toasts->setPaused(true);
        EXPECT_TRUE(hear([&](const QList<HeardNode>& nodes) {
            return hasNode(nodes, [&](const HeardNode& n) {
                return (n.role == QStringLiteral("notification") || n.role == QStringLiteral("alert")) &&
                       n.name == text;
            });
        }));
    });
}
