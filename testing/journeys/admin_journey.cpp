// An administrator's round: the statistics of the user base, the user list, one user's details,
// the application as that user, and back to the administrator's own account.

#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <optional>

#include "api/src/api_client.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "app/src/routes/route_table.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "features/superadmin/src/state/admin_feed.h"
#include "features/superadmin/src/ui/superadmin_screen.h"
#include "platform/router/router.h"
#include "testing/journeys/journey_runner.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// Runs the application against a server started with demo data and checks two journeys made as its
// administrator. In the first, a separate signed-in client asks the server for the figures, and
// the window must show the same ones before, during and after acting as another user. In the
// second, the window is resized and the row heading the user list is compared by widget name.
// Steps run in order and pass results on through locals captured by reference, so a later step
// needs the session, ids, tokens or pointers that an earlier one stored.
QString adminPassword(const test::ServerProcess& server) {
    static const QRegularExpression kAdmin(QStringLiteral("admin sign-in: admin@tobrix.test / (\\S+)"));
    // Without a match the capture is an empty string, which both tests assert against before they
    // sign in.
    return kAdmin.match(server.startOutput()).captured(1);
}

// The digits of a shown count: the screen groups thousands and marks direction.
qint64 shownCount(const QString& text) {
    // Only digits are kept, so "1,204" and "+1,204" both give 1204; a minus sign is lost as well.
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit()) {
            digits += c;
        }
    }
    // Text without digits gives -1 rather than 0, so a missing figure cannot pass for a real count
    // of zero.
    return digits.isEmpty() ? -1 : digits.toLongLong();
}

// A client of its own, signed in as the administrator, to ask the server what it holds.
struct AdminClient {
    // Members are initialised in the order they are declared: the client is built from the tokens
    // and the api from the client, so this order must stay.
    api::MemoryTokenStore tokens;
    api::ApiClient client;
    api::TobrixApi api;

    // Signs in while the store is still empty, then puts the returned tokens into it, so that
    // later calls through api run as the administrator.
    AdminClient(const QString& origin, const QString& password)
        : client(api::ApiConfig{origin}, tokens), api(client) {
        const auto session = test::runTask(api.login(QStringLiteral("admin@tobrix.test"), password));
        test::runTask(tokens.setTokens(session.accessToken(), session.refreshToken()));
    }
};

// Whether the server still answers for the session that holds this access token.
bool sessionAnswers(const QString& origin, const QString& accessToken) {
    // A store of its own keeps the application's tokens out of the question: the answer concerns
    // only the access token passed in.
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{origin}, tokens);
    test::runTask(tokens.setTokens(accessToken, QString()));
    api::TobrixApi api(client);
    try {
        test::runTask(api.me());
        return true;
    } catch (const api::ApiError& error) {
        // Only a 401 counts as an ended session. Any other error goes on to the caller, so a
        // failing server is not mistaken for a closed session.
        if (error.status() == 401) {
            return false;
        }
        throw;
    }
}

// A null holder or one without a "stats-value" label gives an empty string, which shownCount turns
// into -1, so the comparison fails instead of crashing.
QString shownText(QWidget* holder) {
    auto* label = holder ? holder->findChild<ui::TextLabel*>(QStringLiteral("stats-value")) : nullptr;
    return label ? label->text() : QString();
}

}  // namespace

TEST(AdminJourney, StatisticsUserListActAsAUserAndReturn) {
    JourneyRunner journey(QStringLiteral("admin"));
    test::ServerProcess& server = journey.startServer({QStringLiteral("--demo")});
    const QString password = adminPassword(server);
    ASSERT_FALSE(password.isEmpty()) << server.startOutput().toStdString();
    // This sign-in is separate from the window's, so the expected figures do not pass through the
    // application's own state.
    AdminClient admin(server.origin(), password);
    // The table and the pane beside it need a wide window.
    AppInstance& app = journey.open(QStringLiteral("admin"), QSize(1600, 900));
    // Null until the sign-in step fills it in; the later steps use it without checking.
    auth::SessionController* session = nullptr;
    QString adminId;

    // An ASSERT inside the lambda leaves only the lambda. The ASSERT_TRUE around the step is what
    // ends the test, before later steps use values that were never set.
    ASSERT_TRUE(journey.step(QStringLiteral("sign in"), [&] {
        ASSERT_TRUE(app.signIn(QStringLiteral("admin@tobrix.test"), password));
        ASSERT_TRUE(app.waitForScreen(QStringLiteral("dashboard")));
        session = app.container().read(auth::sessionProvider).get();
        ASSERT_TRUE(session->current().user);
        adminId = session->current().user->id();
        EXPECT_EQ(session->current().user->role(), QStringLiteral("superadmin"));
    }));

    ASSERT_TRUE(journey.step(QStringLiteral("open the administration"), [&] {
        ASSERT_TRUE(app.click(QStringLiteral("rail.superadmin")));
        ASSERT_TRUE(app.waitForScreen(QStringLiteral("superadmin")));
    }));

    ASSERT_TRUE(journey.step(QStringLiteral("the statistics match the server"), [&] {
        ASSERT_TRUE(app.click(QStringLiteral("admin-stats")));
        ASSERT_TRUE(app.waitForScreen(QStringLiteral("superadmin-stats")));
        ASSERT_NE(app.waitFor(QStringLiteral("stats-totals")), nullptr);
        const api::AdminUserOverview overview = test::runTask(admin.api.adminOverview());
        // Guards the call to last() below, which must not be made on an empty list.
        ASSERT_FALSE(overview.months().isEmpty());
        // The second total is compared with the joins of the last listed month alone, not with a
        // sum over the months.
        const std::vector<std::pair<QString, qint64>> expected = {
            {QStringLiteral("stats-total-0"), overview.total()},
            {QStringLiteral("stats-total-1"), overview.months().last().joined()},
            {QStringLiteral("stats-total-2"), overview.active30d()},
        };
        // EXPECT rather than ASSERT, so one run reports every total that differs.
        for (const auto& [name, value] : expected) {
            EXPECT_EQ(shownCount(shownText(app.find(name))), value) << name.toStdString();
        }
        EXPECT_NE(app.find(QStringLiteral("growth-chart")), nullptr);
    }));

    QString demoId;
    ASSERT_TRUE(journey.step(QStringLiteral("find and open the demo user"), [&] {
        ASSERT_TRUE(app.click(QStringLiteral("headerBack")));
        ASSERT_TRUE(app.waitForScreen(QStringLiteral("superadmin")));
        auto* screen = qobject_cast<superadmin::SuperadminScreen*>(app.screen(QStringLiteral("superadmin")));
        ASSERT_NE(screen, nullptr);
        QWidget* search = app.waitFor(QStringLiteral("admin-search"));
        ASSERT_NE(search, nullptr);
        AppInstance::type(search, QStringLiteral("demo@tobrix"));
        AppInstance::key(search, Qt::Key_Return);
        // The list may already hold data from before the search, so hasData alone would not show
        // that the search has taken effect. The size is tested before the first user is read.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto* feed = screen->feedController();
                return feed && feed->feed().hasData && feed->feed().users.size() == 1 &&
                       feed->feed().users[0].email() == QStringLiteral("demo@tobrix.test");
            },
            kSeen));
        // The id is known only from the search result, and the names of the row and of the pane
        // are built from it.
        demoId = screen->feedController()->feed().users[0].id();
        ASSERT_TRUE(app.click(QStringLiteral("admin-user-") + demoId));
        ASSERT_NE(app.waitFor(QStringLiteral("admin-pane-") + demoId), nullptr);
        // The pane's figures are the server's.
        QWidget* rows = app.waitFor(QStringLiteral("admin-info-rows"));
        ASSERT_NE(rows, nullptr);
        const api::AdminUserStats stats = test::runTask(admin.api.adminUserStats(demoId));
        QStringList values;
        // The values are compared by position, so the order in which the labels are found matters.
        for (auto* value : rows->findChildren<QWidget*>(QStringLiteral("info-value"))) {
            if (auto* label = qobject_cast<ui::TextLabel*>(value)) {
                values << label->text();
            }
        }
        // The pane may show more values than these; only the first five are compared.
        ASSERT_GE(values.size(), 5);
        // The labels must hold plain digits: a count of 1204 is expected as "1204", without the
        // grouping that shownCount would strip.
        EXPECT_EQ(values.mid(0, 5),
                  (QStringList{QString::number(stats.friends()), QString::number(stats.groups()),
                               QString::number(stats.wallets()), QString::number(stats.receipts()),
                               QString::number(stats.expenses())}));
    }));

    QString actingToken;
    ASSERT_TRUE(journey.step(QStringLiteral("act as the demo user"), [&] {
        ASSERT_TRUE(app.click(QStringLiteral("admin-pane-open-as")));
        ASSERT_TRUE(app.click(QStringLiteral("confirmAccept")));
        // Until this flag turns, the session may still be the administrator's, and the id and
        // token read below could be the wrong ones.
        ASSERT_TRUE(test::waitUntil([&] { return session->current().impersonating; }, kSeen));
        ASSERT_TRUE(session->current().user);
        EXPECT_EQ(session->current().user->id(), demoId);
        // Kept outside the step because the last step asks the server about this same token after
        // the application has moved on to another.
        actingToken = app.container().read(auth::tokenVaultProvider)->accessToken().value_or(QString());
        EXPECT_TRUE(sessionAnswers(server.origin(), actingToken));
        // The demo user's own dashboard, without the administration.
        ASSERT_TRUE(app.waitForScreen(QStringLiteral("dashboard")));
        auto* dashboard = qobject_cast<dashboard::DashboardScreen*>(app.screen(QStringLiteral("dashboard")));
        ASSERT_NE(dashboard, nullptr);
        // The screen can be there before its data; the query's data is read only once the body
        // shows content.
        ASSERT_TRUE(
            test::waitUntil([&] { return dashboard->body() == dashboard::DashboardBody::content; }, kSeen));
        QStringList groups;
        for (const auto& balance : dashboard->query()->data->groupBalances()) {
            groups << balance.name();
        }
        EXPECT_TRUE(groups.contains(QStringLiteral("Lisbon trip"))) << groups.join(", ").toStdString();
        EXPECT_TRUE(
            test::waitUntil([&] { return app.find(QStringLiteral("rail.superadmin")) == nullptr; }, kSeen));
        // Nobody can miss whose account this is.
        QWidget* banner = app.waitFor(QStringLiteral("acting-as-banner"));
        ASSERT_NE(banner, nullptr);
        auto* text = banner->findChild<ui::TextLabel*>(QStringLiteral("acting-as-text"));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->text().contains(QStringLiteral("Demo"))) << text->text().toStdString();
        // However the address of the administration is spelt (escapes, repeated slashes, dots), it is
        // still the administration, closed to the user.
        platform::Router& router = app.container().read(app::routerProvider)->router();
        // Each spelling comes down to /superadmin once decoded and normalised. In the last, %2e%2e
        // is "..", %2F is "/" and %2E is ".", which gives "/../superadmin/.//".
        for (const QString spelling :
             {QStringLiteral("/super%61dmin"), QStringLiteral("/superadmin///"),
              QStringLiteral("/./superadmin/."), QStringLiteral("/friends/..//superadmin"),
              QStringLiteral("/%2e%2e/superadmin%2F%2E//")}) {
            router.go(spelling);
            ASSERT_TRUE(app.waitForScreen(QStringLiteral("dashboard"))) << spelling.toStdString();
            EXPECT_EQ(router.location().path, QStringLiteral("/dashboard")) << spelling.toStdString();
            EXPECT_EQ(app.screen(QStringLiteral("superadmin")), nullptr) << spelling.toStdString();
        }
    }));

    ASSERT_TRUE(journey.step(QStringLiteral("back to the administrator"), [&] {
        ASSERT_TRUE(app.click(QStringLiteral("acting-as-back")));
        ASSERT_TRUE(test::waitUntil([&] { return !session->current().impersonating; }, kSeen));
        ASSERT_TRUE(session->current().user);
        EXPECT_EQ(session->current().user->id(), adminId);
        // The administration again, with the whole list, not the search made before.
        ASSERT_TRUE(app.waitForScreen(QStringLiteral("superadmin")));
        // Looked up afresh, since the previous step saw the administration's screen gone and a
        // pointer from before would be stale.
        auto* screen = qobject_cast<superadmin::SuperadminScreen*>(app.screen(QStringLiteral("superadmin")));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(test::waitUntil(
            [&] { return screen->feedController() && screen->feedController()->feed().hasData; }, kSeen));
        // The search had narrowed the list to one user, so more than one shows that it was not
        // carried over.
        EXPECT_GT(screen->feedController()->feed().users.size(), 1);
        // Nothing failed on the way.
        EXPECT_EQ(app.find(QStringLiteral("confirmDialog")), nullptr);
        EXPECT_TRUE(
            test::waitUntil([&] { return app.find(QStringLiteral("acting-as-banner")) == nullptr; }, kSeen));
        // The acting session ended on the server, not only in the window.
        EXPECT_FALSE(sessionAnswers(server.origin(), actingToken));
        // And the administrator's own session goes on.
        const QString own = app.container().read(auth::tokenVaultProvider)->accessToken().value_or(QString());
        // Read after the return, so this is the token the application now uses, not the acting
        // one.
        EXPECT_TRUE(sessionAnswers(server.origin(), own));
    }));
}

namespace {

// The user row that heads the list's view (the first whose bottom is below the view's top), and where
// its top is in the view.
struct RowInView {
    // The widget's object name, "admin-user-" and the user's id, which identifies the user
    // whatever shape the row has.
    QString name;
    // Zero or negative when the row starts at or above the view's upper edge.
    int top = 0;
};

// Compares all matching rows instead of relying on the order they are found in. With rows 40 high
// at -50, -10 and 30, the first ends at -10 and is passed over, and the one at -10 wins. Gives
// nothing when no row qualifies.
std::optional<RowInView> firstRowInView(QWidget* screen, QScrollArea* area) {
    std::optional<RowInView> first;
    for (QWidget* row : screen->findChildren<QWidget*>()) {
        // isVisible() stays true for a row scrolled out of view, so the position is tested
        // separately below.
        if (!row->isVisible() || !row->objectName().startsWith(QStringLiteral("admin-user-"))) {
            continue;
        }
        const int top = row->mapTo(area->viewport(), QPoint(0, 0)).y();
        if (top + row->height() > 0 && (!first || top < first->top)) {
            first = RowInView{row->objectName(), top};
        }
    }
    return first;
}

void turnWheel(QScrollArea* area, int notches) {
    QWidget* viewport = area->viewport();
    for (int turn = 0; turn < notches; ++turn) {
        const QPointF at(viewport->rect().center());
        // An angle delta of 120 is one notch of an ordinary wheel; the minus sign scrolls down.
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        // Lets the event loop run between notches, so that work set off by one turn can happen
        // before the next.
        QTest::qWait(20);
    }
}

}  // namespace

// The list is read at one size and the window is narrowed and widened again: the table turns into
// cards (a narrow column of them beside the user's pane, then the whole width) and back, and the
// list shows the user it showed, not the same distance from its start;
// unscrolled, the search stays in view.
TEST(AdminJourney, TheUserListKeepsItsPlaceAcrossWindowSizes) {
    JourneyRunner journey(QStringLiteral("admin-sizes"));
    test::ServerProcess& server = journey.startServer({QStringLiteral("--demo")});
    const QString password = adminPassword(server);
    ASSERT_FALSE(password.isEmpty()) << server.startOutput().toStdString();
    AppInstance& app = journey.open(QStringLiteral("admin"), QSize(1440, 900));
    // This and the scroll area are set in the first step; settled() reads both, so it must not be
    // called earlier.
    superadmin::SuperadminScreen* screen = nullptr;
    QScrollArea* area = nullptr;
    // Waits only for the window's width; the contents may still be rebuilding, so each call is
    // followed by settled().
    const auto resizeTo = [&](int width) {
        app.window().resize(width, 900);
        return test::waitUntil([&] { return app.window().width() == width; }, kSeen);
    };
    // What a resize set off has run: the rows are built, shown and laid out.
    const auto settled = [&] {
        const bool shown = test::waitUntil([&] { return firstRowInView(screen, area).has_value(); }, kSeen);
        for (int round = 0; round < 5; ++round) {
            // Handling one layout request can post another, hence several rounds instead of one.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        // Asked again because the rounds above may have replaced the rows that were first seen.
        return shown && firstRowInView(screen, area).has_value();
    };

    ASSERT_TRUE(journey.step(QStringLiteral("open the administration"), [&] {
        ASSERT_TRUE(app.signIn(QStringLiteral("admin@tobrix.test"), password));
        ASSERT_TRUE(app.waitForScreen(QStringLiteral("dashboard")));
        ASSERT_TRUE(app.click(QStringLiteral("rail.superadmin")));
        ASSERT_TRUE(app.waitForScreen(QStringLiteral("superadmin")));
        screen = qobject_cast<superadmin::SuperadminScreen*>(app.screen(QStringLiteral("superadmin")));
        ASSERT_NE(screen, nullptr);
        // More than 20 users leave the list long enough to scroll, and make sure the fourth,
        // picked later, exists.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto* feed = screen->feedController();
                return feed && feed->feed().hasData && feed->feed().users.size() > 20;
            },
            kSeen));
        area = screen->scaffold()->scrollArea();
        ASSERT_TRUE(settled());
    }));

    // Must come before the step that turns the wheel, as it needs the list at its start. It ends
    // at 1440, the width the next step begins with.
    journey.step(QStringLiteral("unscrolled, the search stays in view at every size"), [&] {
        for (const int width : {1024, 800, 400, 1440}) {
            ASSERT_TRUE(resizeTo(width));
            ASSERT_TRUE(settled());
            QWidget* search = app.waitFor(QStringLiteral("admin-search"));
            ASSERT_NE(search, nullptr);
            EXPECT_GE(search->mapTo(area->viewport(), QPoint(0, 0)).y(), 0) << "at " << width << " px";
        }
    });

    journey.step(QStringLiteral("scrolled, the same user heads the list at every size"), [&] {
        // One user open in the pane beside the list, as while reading through it.
        const QString picked = screen->feedController()->feed().users[3].id();
        ASSERT_TRUE(app.click(QStringLiteral("admin-user-") + picked));
        ASSERT_NE(app.waitFor(QStringLiteral("admin-pane-") + picked), nullptr);
        turnWheel(area, 12);
        // The reference for every width below, taken after the pane has opened and the wheel has
        // turned.
        const std::optional<RowInView> before = firstRowInView(screen, area);
        ASSERT_TRUE(before.has_value());
        // Had the list not moved, its first user would head it at every size and the comparison
        // would prove nothing.
        ASSERT_GT(area->verticalScrollBar()->value(), 0);
        // Each width is compared with the same starting row, not with the width before, so small
        // slips cannot add up unnoticed.
        for (const int width : {1024, 800, 400, 1440}) {
            ASSERT_TRUE(resizeTo(width));
            ASSERT_TRUE(settled());
            const std::optional<RowInView> now = firstRowInView(screen, area);
            // Only the name is compared; the row's exact offset may change with the layout. A
            // missing row gives an empty name and so a mismatch.
            EXPECT_EQ(now.value_or(RowInView{}).name.toStdString(), before->name.toStdString())
                << "at " << width << " px";
            journey.keepPictures(QStringLiteral("scrolled-%1").arg(width));
        }
    });
}
