// A person who uses the keyboard alone: the account menu at the foot of the navigation opens where
// it can be seen and takes the focus, the join sheet takes the code as soon as it opens, and a
// new expense with an uneven split and a settle-up are done without the mouse, the focus checked
// after every key.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <functional>
#include <numeric>

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "data/tests/server_account.h"
#include "features/expense/src/ui/expense_sections.h"
#include "testing/journeys/journey_runner.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/input/clickable.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/testing/accessibility_audit.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

const QString kPassword = QStringLiteral("correct horse");

// The window as a person who is about to type finds it: in front, with the keyboard.
bool activate(AppInstance& app) {
    app.window().raise();
    app.window().activateWindow();
    QApplication::setActiveWindow(&app.window());
    return QTest::qWaitForWindowActive(&app.window());
}

// One key, delivered as the system delivers it: to the window, which hands it to the focus.
QWidget* hit(AppInstance& app, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(app.window().windowHandle(), key, modifiers);
    QTest::qWait(30);
    return QApplication::focusWidget();
}

// Presses Tab until the focus is where `arrived` says; after every key the focus must be on a
// control a person can see: inside the top sheet when one is open, shown, and either a text field
// or showing its focus ring.
bool tabUntil(AppInstance& app, const std::function<bool(QWidget*)>& arrived, const QString& what,
              int limit = 40) {
    for (int key = 0; key < limit; ++key) {
        QWidget* now = QApplication::focusWidget();
        if (now != nullptr && arrived(now)) {
            return true;
        }
        now = hit(app, Qt::Key_Tab);
        if (now == nullptr || !now->isVisible()) {
            ADD_FAILURE() << "Tab " << key << " left the focus on "
                          << ui::shots::describeWidget(now).toStdString();
            return false;
        }
        auto* ring = qobject_cast<ui::Clickable*>(now);
        const bool seen = ring == nullptr || ring->focusRingVisible();
        EXPECT_TRUE(seen) << "Tab " << key << " focused " << ui::shots::describeWidget(now).toStdString()
                          << " without a ring";
        if (QWidget* layer = app.find(QStringLiteral("adaptiveSheetLayer")); layer != nullptr) {
            EXPECT_TRUE(layer->isAncestorOf(now))
                << "Tab " << key << " left the sheet for " << ui::shots::describeWidget(now).toStdString();
        }
    }
    ADD_FAILURE() << "Tab never reached " << what.toStdString() << ", ended on "
                  << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
    return false;
}

// Tab until the focus is on (or inside) the shown widget named `objectName`.
bool tabTo(AppInstance& app, const QString& objectName, int limit = 40) {
    return tabUntil(
        app,
        [&](QWidget* now) {
            for (const QWidget* w = now; w != nullptr; w = w->parentWidget()) {
                if (w->objectName() == objectName && w->isVisible()) {
                    return true;
                }
            }
            return false;
        },
        objectName, limit);
}

// Tab until the focus is inside `target`.
bool tabInto(AppInstance& app, QWidget* target, int limit = 40) {
    const QPointer<QWidget> guarded = target;
    return tabUntil(
        app, [&](QWidget* now) { return guarded != nullptr && guarded->isAncestorOf(now); },
        ui::shots::describeWidget(target), limit);
}

// What a screen reader announces for the widget.
QString spokenName(QWidget* widget) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    return node != nullptr ? node->text(QAccessible::Name) : QString();
}

// An action row of the open menu or sheet labelled `label`.
QWidget* actionRow(const QString& label) {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String("actionRow") && widget->isVisible() &&
            widget->accessibleName() == label) {
            return widget;
        }
    }
    return nullptr;
}

// Walks to the action `label` with the keys a person would use there (the arrows in a menu, Tab in
// a sheet) and picks it with Return.
void pickAction(AppInstance& app, const QString& label) {
    QWidget* row = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (row = actionRow(label)) != nullptr; }, kSeen))
        << "no action " << label.toStdString();
    const Qt::Key step = app.find(QStringLiteral("anchoredMenu")) != nullptr ? Qt::Key_Down : Qt::Key_Tab;
    for (int key = 0; key < 12 && QApplication::focusWidget() != row; ++key) {
        hit(app, step);
    }
    ASSERT_EQ(QApplication::focusWidget(), row)
        << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
    hit(app, Qt::Key_Return);
}

// Focuses the shown control `objectName` as Tab would and presses Space on it.
void press(AppInstance& app, const QString& objectName) {
    QWidget* control = app.waitFor(objectName);
    ASSERT_NE(control, nullptr) << objectName.toStdString();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control) << objectName.toStdString();
    hit(app, Qt::Key_Space);
}

// Back from a page that covers the navigation, as Escape or the back button would.
void leavePage(AppInstance& app) {
    if (app.find(QStringLiteral("headerBack")) != nullptr) {
        ASSERT_TRUE(app.click(QStringLiteral("headerBack")));
    }
}

// Once round the open sheet with Tab: the sheet opens with the focus inside; every stop is shown,
// inside the sheet, named for a screen reader and shows where it is (a text field's caret or a
// ring); Tab comes back to where it started; Escape closes the sheet. The pictures show the sheet as
// it opens and the first ring.
void walkSheet(JourneyRunner& journey, AppInstance& app, const QString& label, int limit = 40) {
    QWidget* layer = app.waitFor(QStringLiteral("adaptiveSheetLayer"));
    ASSERT_NE(layer, nullptr) << "no sheet";
    ASSERT_TRUE(test::waitUntil([&] { return layer->isAncestorOf(QApplication::focusWidget()); }, kSeen))
        << "the sheet opened with the focus on "
        << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
    QWidget* first = QApplication::focusWidget();
    journey.keepPictures(label + QStringLiteral("-opened"));
    bool ringKept = false;
    int stops = 0;
    // In reading order the focus goes up only once round: from the last control to the top.
    int upward = 0;
    QStringList order;
    QPointer<QWidget> previous = first;
    // Where a widget stands now, in the sheet: a list that scrolled to the focus moved both.
    const auto place = [&](QWidget* w) { return w->mapTo(layer, w->rect().center()).y(); };
    for (int key = 0; key < limit; ++key) {
        QWidget* now = hit(app, Qt::Key_Tab);
        ASSERT_TRUE(now != nullptr && now->isVisible() && layer->isAncestorOf(now))
            << "Tab " << key << " went to " << ui::shots::describeWidget(now).toStdString();
        EXPECT_FALSE(spokenName(now).isEmpty())
            << "unnamed stop " << ui::shots::describeWidget(now).toStdString();
        if (auto* ring = qobject_cast<ui::Clickable*>(now)) {
            EXPECT_TRUE(ring->focusRingVisible()) << ui::shots::describeWidget(now).toStdString();
            if (!ringKept) {
                journey.keepPictures(label + QStringLiteral("-ring"));
                ringKept = true;
            }
        } else {
            EXPECT_TRUE(qobject_cast<QLineEdit*>(now) != nullptr ||
                        qobject_cast<QTextEdit*>(now) != nullptr ||
                        qobject_cast<QPlainTextEdit*>(now) != nullptr)
                << "a stop that shows no focus: " << ui::shots::describeWidget(now).toStdString();
        }
        ++stops;
        if (previous != nullptr && place(now) < place(previous) - 8) {
            ++upward;
            order << ui::shots::describeWidget(previous) + QStringLiteral(" -> ") +
                         ui::shots::describeWidget(now);
        }
        previous = now;
        if (now == first) {
            break;
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), first) << "Tab did not come round in " << stops << " stops";
    EXPECT_GE(stops, 2);
    EXPECT_LE(upward, 1) << "the focus goes up at: " << order.join(QStringLiteral("; ")).toStdString();
    hit(app, Qt::Key_Escape);
    EXPECT_TRUE(
        test::waitUntil([&] { return app.find(QStringLiteral("adaptiveSheetLayer")) == nullptr; }, kSeen))
        << "Escape left the sheet open";
}

// The demo account signed in, the window in front with the keyboard; null when that failed.
AppInstance* demoInFront(JourneyRunner& journey) {
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    EXPECT_FALSE(password.isEmpty()) << "the demo printed no sign-in";
    AppInstance& app = journey.open(QStringLiteral("demo"), QSize(1280, 800));
    const bool ok = !password.isEmpty() && journey.step(QStringLiteral("sign in"), [&] {
        ASSERT_TRUE(app.signIn(QStringLiteral("demo@tobrix.test"), password));
        ASSERT_TRUE(app.waitForScreen(QStringLiteral("dashboard")));
        ASSERT_TRUE(activate(app));
    });
    return ok ? &app : nullptr;
}

void typeKeys(AppInstance& app, const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(app.window().windowHandle(), c.toLatin1());
        QTest::qWait(5);
    }
    QTest::qWait(30);
}

void onboard(data::testsupport::ServerAccount& account) {
    api::PreferencesUpdate::Fields done;
    done.onboarded = true;
    test::runTask(account.api->updatePreferences(api::PreferencesUpdate(std::move(done))));
}

}  // namespace

// The account menu hangs from the avatar at the foot of the rail or sidebar: seen above the window's
// content, with the focus inside, closed again by Escape with the focus back on the avatar.
TEST(KeyboardJourney, TheAccountMenuOpensInSightAndClosesByKeyboard) {
    JourneyRunner journey(QStringLiteral("keyboard-account-menu"));
    journey.startServer();
    auto ann = data::testsupport::signUp(journey.server().origin(), QStringLiteral("Ann"));
    onboard(*ann);
    for (const QSize size : {QSize(1280, 800), QSize(800, 760)}) {
        AppInstance& app = journey.open(QStringLiteral("ann-%1").arg(size.width()), size);
        const bool ok = journey.step(QStringLiteral("the account menu at %1 px").arg(size.width()), [&] {
            ASSERT_TRUE(app.signIn(QStringLiteral("ann@example.org"), kPassword));
            ASSERT_TRUE(app.waitForScreen(QStringLiteral("dashboard")));
            QWidget* avatar = app.waitFor(QStringLiteral("userMenuButton"));
            ASSERT_NE(avatar, nullptr);
            ASSERT_TRUE(activate(app));
            avatar->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), avatar);
            hit(app, Qt::Key_Space);
            auto* card = app.waitFor(QStringLiteral("anchoredMenu"));
            ASSERT_NE(card, nullptr) << "no menu shown";
            QWidget* window = card->window();
            const QRect onWindow(card->mapTo(window, QPoint(0, 0)), card->size());
            EXPECT_TRUE(window->rect().contains(onWindow))
                << "menu at " << onWindow.x() << "," << onWindow.y() << " " << onWindow.width() << "x"
                << onWindow.height();
            EXPECT_GT(onWindow.height(), 40);
            // Nothing lies over the menu: what is under its middle belongs to it.
            QWidget* top = window->childAt(onWindow.center());
            EXPECT_TRUE(top != nullptr && (top == card || card->isAncestorOf(top)))
                << ui::shots::describeWidget(top).toStdString();
            const QImage picture = app.picture();
            EXPECT_NE(picture.pixelColor(onWindow.center()), QColor()) << "unpainted";
            journey.keepPictures(QStringLiteral("account-menu"));
            // The focus is inside the menu, and the arrows walk its items.
            EXPECT_TRUE(
                test::waitUntil([&] { return card->isAncestorOf(QApplication::focusWidget()); }, kSeen))
                << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
            // The arrows walk the items: Settings, Profile, Sign out.
            auto* menu = qobject_cast<ui::AnchoredMenu*>(card->parentWidget());
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->items().size(), 3U);
            EXPECT_EQ(hit(app, Qt::Key_Down), menu->items()[0]);
            EXPECT_TRUE(menu->items()[0]->focusRingVisible());
            EXPECT_EQ(hit(app, Qt::Key_Down), menu->items()[1]);
            EXPECT_EQ(hit(app, Qt::Key_Up), menu->items()[0]);
            hit(app, Qt::Key_Escape);
            EXPECT_TRUE(
                test::waitUntil([&] { return app.find(QStringLiteral("anchoredMenu")) == nullptr; }, kSeen));
            EXPECT_EQ(QApplication::focusWidget(), avatar)
                << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
        });
        if (!ok) {
            return;
        }
    }
}

// Ctrl+J opens the join sheet with its code field taking the typing at once.
TEST(KeyboardJourney, TheJoinSheetTakesTheCodeAsItOpens) {
    JourneyRunner journey(QStringLiteral("keyboard-join"));
    journey.startServer();
    auto ann = data::testsupport::signUp(journey.server().origin(), QStringLiteral("Ann"));
    onboard(*ann);
    AppInstance& app = journey.open(QStringLiteral("ann"), QSize(1280, 800));
    journey.step(QStringLiteral("Ctrl+J and type"), [&] {
        ASSERT_TRUE(app.signIn(QStringLiteral("ann@example.org"), kPassword));
        ASSERT_TRUE(app.waitForScreen(QStringLiteral("dashboard")));
        ASSERT_TRUE(activate(app));
        hit(app, Qt::Key_J, Qt::ControlModifier);
        QWidget* code = app.waitFor(QStringLiteral("join-code"));
        ASSERT_NE(code, nullptr) << "no join sheet";
        auto* line = code->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == line; }, kSeen))
            << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
        for (const Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_C}) {
            hit(app, key);
        }
        EXPECT_EQ(line->text(), QStringLiteral("ABC"));
        hit(app, Qt::Key_Escape);
        EXPECT_TRUE(test::waitUntil([&] { return app.find(QStringLiteral("join-code")) == nullptr; }, kSeen));
    });
}

// A new expense with a friend and then a settle-up, with the keyboard alone.
TEST(KeyboardJourney, ANewExpenseWithAFriendAndASettleUpByKeyboardAlone) {
    JourneyRunner journey(QStringLiteral("keyboard-expense"));
    journey.startServer();
    auto ann = data::testsupport::signUp(journey.server().origin(), QStringLiteral("Ann"));
    auto ben = data::testsupport::signUp(journey.server().origin(), QStringLiteral("Ben"));
    onboard(*ann);
    onboard(*ben);
    test::runTask(ann->api->addFriend(
        api::AddFriendInput({.name = "Ben", .email = QStringLiteral("ben@example.org")})));
    AppInstance& app = journey.open(QStringLiteral("ann"), QSize(1280, 800));
    if (!journey.step(QStringLiteral("sign in"), [&] {
            ASSERT_TRUE(app.signIn(QStringLiteral("ann@example.org"), kPassword));
            ASSERT_TRUE(app.waitForScreen(QStringLiteral("dashboard")));
            ASSERT_TRUE(activate(app));
        })) {
        return;
    }
    if (!journey.step(QStringLiteral("Ctrl+N, pick Ben"), [&] {
            hit(app, Qt::Key_N, Qt::ControlModifier);
            ASSERT_NE(app.waitFor(QStringLiteral("target-picker")), nullptr);
            ASSERT_NE(app.waitFor(QStringLiteral("target-friend-") + ben->id), nullptr);
            journey.keepPictures(QStringLiteral("picker"));
            ASSERT_TRUE(tabTo(app, QStringLiteral("target-friend-") + ben->id));
            journey.keepPictures(QStringLiteral("picker-focused"));
            hit(app, Qt::Key_Return);
            QWidget* amount = app.waitFor(QStringLiteral("friend-expense-amount"));
            ASSERT_NE(amount, nullptr);
            // The amount takes the typing at once.
            ASSERT_TRUE(
                test::waitUntil([&] { return amount->isAncestorOf(QApplication::focusWidget()); }, kSeen))
                << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
        })) {
        return;
    }
    if (!journey.step(QStringLiteral("amount, description, Enter saves"), [&] {
            QWidget* amount = app.find(QStringLiteral("friend-expense-amount"));
            ASSERT_NE(amount, nullptr);
            for (const Qt::Key key : {Qt::Key_4, Qt::Key_2}) {
                EXPECT_TRUE(amount->isAncestorOf(hit(app, key)))
                    << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
            }
            EXPECT_EQ(amount->findChild<QLineEdit*>()->text(), QStringLiteral("42"));
            ASSERT_TRUE(tabTo(app, QStringLiteral("friend-expense-description")));
            EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr)
                << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
            typeKeys(app, QStringLiteral("lunch"));
            journey.keepPictures(QStringLiteral("friend-expense-filled"));
            hit(app, Qt::Key_Return);
            ASSERT_TRUE(test::waitUntil(
                [&] { return app.find(QStringLiteral("friend-expense-body")) == nullptr; }, kSeen))
                << "the sheet stayed open";
            // Back where the person started, and the server holds what Ben owes.
            // Nothing had the focus before Ctrl+N, so nothing has it back; the next Tab goes on in
            // the window.
            QWidget* next = hit(app, Qt::Key_Tab);
            EXPECT_TRUE(next != nullptr && next->isVisible() && app.window().isAncestorOf(next))
                << ui::shots::describeWidget(next).toStdString();
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    const api::FriendsResponse friends = test::runTask(ann->api->friends());
                    for (const api::FriendCurrencyBalance& row : friends.byCurrency()) {
                        for (const api::CurrencyBalance& balance : row.balances()) {
                            if (balance.net() == 4200) {
                                return true;
                            }
                        }
                    }
                    return false;
                },
                kSeen))
                << "the server has no 42.00 owed by Ben";
        })) {
        return;
    }
    journey.step(QStringLiteral("to Ben's page and settle up"), [&] {
        const QString row = QStringLiteral("friend-") + ben->id;
        ASSERT_NE(app.waitFor(row), nullptr);
        ASSERT_TRUE(tabTo(app, row, 60));
        hit(app, Qt::Key_Return);
        // The focus goes into the page that opened, not back to the window's first control.
        QWidget* page = app.waitFor(QStringLiteral("screen.friend-detail"));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return page->isAncestorOf(QApplication::focusWidget()); }, kSeen))
            << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
        ASSERT_NE(app.waitFor(QStringLiteral("friend-settle-up")), nullptr);
        ASSERT_TRUE(tabUntil(
            app,
            [&](QWidget* now) {
                EXPECT_TRUE(page->isAncestorOf(now)) << ui::shots::describeWidget(now).toStdString();
                for (const QWidget* w = now; w != nullptr; w = w->parentWidget()) {
                    if (w->objectName() == QStringLiteral("friend-settle-up")) {
                        return true;
                    }
                }
                return false;
            },
            QStringLiteral("friend-settle-up inside the page"), 8));
        hit(app, Qt::Key_Return);
        QWidget* amount = app.waitFor(QStringLiteral("settle-amount"));
        ASSERT_NE(amount, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return amount->isAncestorOf(QApplication::focusWidget()); }, kSeen))
            << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
        journey.keepPictures(QStringLiteral("settle-sheet"));
        hit(app, Qt::Key_Return);
        EXPECT_TRUE(
            test::waitUntil([&] { return app.find(QStringLiteral("settle-amount")) == nullptr; }, kSeen))
            << "the settle sheet stayed open";
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const api::FriendsResponse friends = test::runTask(ann->api->friends());
                for (const api::FriendCurrencyBalance& line : friends.byCurrency()) {
                    for (const api::CurrencyBalance& balance : line.balances()) {
                        if (balance.net() != 0) {
                            return false;
                        }
                    }
                }
                return true;
            },
            kSeen))
            << "the server still has a balance with Ben";
    });
}

// A group expense split unevenly, with the keyboard alone: the group picked, the amount typed, the
// split opened, one person's share typed over the even one and another left out, then saved; the
// server holds the shares as typed.
TEST(KeyboardJourney, AGroupExpenseSplitUnevenlyByKeyboardAlone) {
    JourneyRunner journey(QStringLiteral("keyboard-group-expense"));
    AppInstance* demo = demoInFront(journey);
    ASSERT_NE(demo, nullptr);
    AppInstance& app = *demo;
    api::TobrixApi& api = *app.container().read(data::apiProvider);
    QString trip;
    for (const api::GroupSummary& group : test::runTask(api.groups())) {
        if (group.name() == QLatin1String("Lisbon trip")) {
            trip = group.id();
        }
    }
    ASSERT_FALSE(trip.isEmpty()) << "the demo has no Lisbon trip";
    const api::GroupDetail before = test::runTask(api.groupDetail(trip));
    QString bo;
    QString cy;
    for (const api::GroupMember& member : before.members()) {
        if (member.name() == QLatin1String("Bo")) {
            bo = member.ref();
        } else if (member.name() == QLatin1String("Cy")) {
            cy = member.ref();
        }
    }
    ASSERT_FALSE(bo.isEmpty() || cy.isEmpty()) << "the trip has no Bo or no Cy";
    ASSERT_EQ(before.members().size(), 3);

    if (!journey.step(QStringLiteral("Ctrl+N, pick the trip, type the amount"), [&] {
            hit(app, Qt::Key_N, Qt::ControlModifier);
            ASSERT_NE(app.waitFor(QStringLiteral("target-group-") + trip), nullptr);
            ASSERT_TRUE(tabUntil(
                app,
                [&](QWidget* now) {
                    return now->objectName() == QStringLiteral("target-group-") + trip ||
                           now->objectName() == QStringLiteral("target-chip-group-") + trip;
                },
                QStringLiteral("the trip")));
            hit(app, Qt::Key_Return);
            QWidget* amount = app.waitFor(QStringLiteral("expense-amount"));
            ASSERT_NE(amount, nullptr);
            ASSERT_TRUE(
                test::waitUntil([&] { return amount->isAncestorOf(QApplication::focusWidget()); }, kSeen))
                << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
            for (const Qt::Key key : {Qt::Key_9, Qt::Key_0}) {
                EXPECT_TRUE(amount->isAncestorOf(hit(app, key)))
                    << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
            }
            EXPECT_EQ(amount->findChild<QLineEdit*>()->text(), QStringLiteral("90"));
        })) {
        return;
    }
    if (!journey.step(QStringLiteral("open the split and type Bo's share"), [&] {
            ASSERT_TRUE(tabTo(app, QStringLiteral("split-summary")));
            hit(app, Qt::Key_Space);
            auto* row = app.waitFor<expense::ShareRow>(QStringLiteral("share-") + bo);
            ASSERT_NE(row, nullptr) << "the split editor did not open";
            journey.keepPictures(QStringLiteral("split-open"));
            ASSERT_TRUE(tabInto(app, row->field()));
            EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr)
                << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
            for (const Qt::Key key : {Qt::Key_5, Qt::Key_0}) {
                EXPECT_TRUE(row->field()->isAncestorOf(hit(app, key)))
                    << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
            }
            EXPECT_EQ(row->field()->text(), QStringLiteral("50"));
            // Space on Cy's name leaves Cy out; the focus stays on it.
            QWidget* toggle = app.find(QStringLiteral("toggle-") + cy);
            ASSERT_NE(toggle, nullptr);
            ASSERT_TRUE(tabInto(app, toggle->parentWidget()));
            ASSERT_EQ(QApplication::focusWidget(), toggle)
                << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
            EXPECT_EQ(hit(app, Qt::Key_Space), toggle)
                << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
            EXPECT_FALSE(app.find<expense::ShareRow>(QStringLiteral("share-") + cy)->field()->isVisible());
            journey.keepPictures(QStringLiteral("split-uneven"));
        })) {
        return;
    }
    journey.step(QStringLiteral("describe and save"), [&] {
        ASSERT_TRUE(tabTo(app, QStringLiteral("expense-description")));
        EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr)
            << ui::shots::describeWidget(QApplication::focusWidget()).toStdString();
        typeKeys(app, QStringLiteral("tram"));
        ASSERT_TRUE(tabTo(app, QStringLiteral("expense-save"), 80));
        hit(app, Qt::Key_Space);
        ASSERT_TRUE(
            test::waitUntil([&] { return app.find(QStringLiteral("expense-body")) == nullptr; }, kSeen))
            << "the sheet stayed open";
        // Nothing had the focus before Ctrl+N, so nothing has it back; the next Tab goes on in the window.
        QWidget* next = hit(app, Qt::Key_Tab);
        EXPECT_TRUE(next != nullptr && next->isVisible() && app.window().isAncestorOf(next))
            << ui::shots::describeWidget(next).toStdString();
        QString made;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const api::GroupDetail after = test::runTask(api.groupDetail(trip));
                for (const api::GroupActivity& entry : after.activity()) {
                    if (entry.kind() == QLatin1String("expense") &&
                        entry.title().compare(QLatin1String("tram"), Qt::CaseInsensitive) == 0) {
                        made = entry.id();
                    }
                }
                return !made.isEmpty();
            },
            kSeen))
            << "the server has no such expense";
        const api::ExpenseDetail detail = test::runTask(api.expenseDetail(made));
        EXPECT_EQ(detail.amountCents(), 9000);
        QMap<QString, qint64> shares;
        for (const api::ExpenseSplitDetail& split : detail.splits()) {
            shares.insert(split.name(), split.amountCents());
        }
        // Bo's typed share, the rest to the one person still in; Cy owes nothing.
        EXPECT_EQ(shares.value(QStringLiteral("Bo")), 5000);
        EXPECT_EQ(shares.value(QStringLiteral("Cy")), 0);
        const qint64 rest = std::accumulate(shares.cbegin(), shares.cend(), qint64(0)) - 5000;
        EXPECT_EQ(rest, 4000);
        EXPECT_TRUE(std::find(shares.cbegin(), shares.cend(), 4000) != shares.cend())
            << "no one holds the other 40.00";
    });
}

// One sheet of each feature the journeys above do not walk, opened from the keyboard and walked
// round with Tab (see walkSheet); the pictures are in the journey's folder.
TEST(KeyboardJourney, OneSheetOfEachFeatureWalksRoundWithItsFocusInSight) {
    JourneyRunner journey(QStringLiteral("keyboard-sheets"));
    AppInstance* demo = demoInFront(journey);
    ASSERT_NE(demo, nullptr);
    AppInstance& app = *demo;
    api::TobrixApi& api = *app.container().read(data::apiProvider);
    QString wallet;
    for (const api::WalletSummary& summary : test::runTask(api.wallets())) {
        if (summary.kind() == QLatin1String("personal")) {
            wallet = summary.id();
        }
    }
    ASSERT_FALSE(wallet.isEmpty()) << "the demo has no personal wallet";
    struct Sheet {
        QString label;
        int stops;  // at most, once round
        std::function<void()> open;
    };
    const std::vector<Sheet> sheets = {
        {QStringLiteral("add-friend"), 40,
         [&] {
             ASSERT_TRUE(app.click(QStringLiteral("rail.friends")));
             press(app, QStringLiteral("people-add"));
             pickAction(app, QStringLiteral("Add friend"));
         }},
        {QStringLiteral("wallet-entry"), 40,
         [&] {
             ASSERT_TRUE(app.click(QStringLiteral("rail.dashboard")));
             ASSERT_TRUE(app.click(QStringLiteral("wallet-row-") + wallet));
             press(app, QStringLiteral("wallet-add-money"));
         }},
        {QStringLiteral("receipt"), 40,
         [&] {
             leavePage(app);
             ASSERT_TRUE(app.click(QStringLiteral("rail.receipts")));
             press(app, QStringLiteral("receipts-new"));
             pickAction(app, QStringLiteral("Add without a file"));
         }},
        {QStringLiteral("currency"), 400,  // a stop for every currency
         [&] {
             leavePage(app);
             ASSERT_TRUE(app.click(QStringLiteral("rail.settings")));
             ASSERT_TRUE(app.click(QStringLiteral("settings-category-currencies")));
             press(app, QStringLiteral("settings-add-currency"));
         }},
    };
    for (const Sheet& sheet : sheets) {
        journey.step(QStringLiteral("open and walk the %1 sheet").arg(sheet.label), [&] {
            sheet.open();
            if (!::testing::Test::HasFatalFailure()) {
                walkSheet(journey, app, sheet.label, sheet.stops);
            }
        });
    }
}
