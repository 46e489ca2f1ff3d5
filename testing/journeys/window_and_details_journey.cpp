// The assembled program at the edges of everyday use: the assistant's way into the group expense
// sheet, what the entry pages show before their titles, the navigation and the menu bar across
// window resizes, a language switch that looks like a fresh start, a language only the service
// knows, and the letterhead mockup as assistive technology reads it.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QUrlQuery>

#include "api/src/tobrix_api.h"
#include "app/src/desktop/app_command.h"
#include "app/src/desktop/command_host.h"
#include "app/src/root/app_shell.h"
#include "app/src/root/device_shell.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "core/src/util/async.h"
#include "data/src/providers.h"
#include "features/assistant/src/ui/draft_card.h"
#include "features/entry/public/entry_screens.h"
#include "features/friend/public/friend_screen.h"
#include "features/invite/public/invite_sheet.h"
#include "features/offline/public/offline.h"
#include "features/people/public/group_screen.h"
#include "features/people/public/people_screen.h"
#include "features/people/src/state/group_state.h"
#include "features/statement/src/ui/letterhead_screen.h"
#include "features/wallet/public/wallet_detail_screen.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/l10n_controller.h"
#include "platform/router/router.h"
#include "testing/journeys/journey_runner.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/modal_layer.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/date_picker.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// Members are built in the order they are declared, so the runner exists before the constructor
// body starts the server on it. The password is read only after that start.
struct Demo {
    JourneyRunner journey;
    QString password;

    explicit Demo(const QString& name) : journey(name) {
        journey.startServer({QStringLiteral("--demo")});
        password = journey.demoPassword();
    }

    // A function that returns a reference cannot use the ASSERT macros, which return nothing. A
    // failed sign-in is therefore recorded, and the caller still gets the window.
    AppInstance& signedIn(const QString& name, QSize size = QSize(1280, 800)) {
        AppInstance& me = journey.open(name, size);
        EXPECT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
        EXPECT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        return me;
    }
};

platform::Router& routerOf(AppInstance& me) {
    return me.container().read(app::routerProvider)->router();
}

api::TobrixApi& apiOf(AppInstance& me) {
    return *me.container().read(data::apiProvider);
}

// Switches the language as the settings do; true once the switch went through.
bool switchLanguage(AppInstance& me, const QString& code) {
    auto localisation = me.container().read(l10n::l10nProvider);
    bool switched = false;
    // The lambda captures nothing on purpose. Its closure is gone at the end of this statement,
    // while parameters are kept in the coroutine's own frame and stay valid across the co_await.
    core::spawn(
        [](std::shared_ptr<l10n::L10nController> c, QString to, bool* done) -> QCoro::Task<> {
            *done = co_await c->setLocale(to);
        }(localisation, code, &switched),
        QStringLiteral("switch language"));
    // Both halves count: setLocale has to report success, and the controller has to carry the
    // requested code. A refused switch ends as false once the wait runs out.
    return test::waitUntil([&] { return switched && localisation->code() == code; }, kSeen);
}

// Resizes the window and waits until it has that size.
bool resizeTo(AppInstance& me, int width, int height = 820) {
    // A resize may be settled later by the window system or held back by a minimum size, so the
    // size is read back. A window that refuses the size gives false.
    me.window().resize(width, height);
    return test::waitUntil([&] { return me.window().size() == QSize(width, height); }, kSeen);
}

QList<api::FriendSummary> friendsOf(AppInstance& me) {
    return test::runTask(apiOf(me).friends()).friends();
}

}  // namespace

// A group expense drafted by the assistant opens the group's expense sheet, filled from the draft.
TEST(WindowAndDetailsJourney, TheAssistantOpensTheGroupExpenseSheetFromADraft) {
    Demo demo(QStringLiteral("details-assistant-sheet"));
    AppInstance& me = demo.signedIn(QStringLiteral("assistant"));
    // The card is found in the first step and used in the second. An ASSERT inside a step leaves
    // only its lambda, which is why the step's own result is asserted as well: the second step
    // must not run with a null card.
    assistant::AssistantDraftCard* card = nullptr;
    ASSERT_TRUE(demo.journey.step(QStringLiteral("ask for a dinner in the trip"), [&] {
        auto* commands = me.window().findChild<app::DesktopCommandHost*>();
        ASSERT_NE(commands, nullptr);
        commands->run(app::AppCommand::assistant);
        ASSERT_TRUE(me.click(QStringLiteral("assistant-consent-accept")));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("assistant")));
        QWidget* input = me.waitFor(QStringLiteral("assistant-input"));
        ASSERT_NE(input, nullptr);
        AppInstance::type(input, QStringLiteral("Dinner 60 EUR in Lisbon trip"));
        ASSERT_TRUE(me.click(QStringLiteral("assistant-send")));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // The loop does not stop at the first match, so with several visible cards the
                // last one found is kept.
                for (auto* found : me.window().findChildren<assistant::AssistantDraftCard*>()) {
                    if (found->isVisible()) {
                        card = found;
                    }
                }
                return card != nullptr;
            },
            kSeen));
        EXPECT_EQ(card->draft().targetKind(), QStringLiteral("group"));
    }));
    ASSERT_TRUE(demo.journey.step(QStringLiteral("details opens the filled sheet"), [&] {
        // The link is looked up inside this card and not in the whole window, so that another
        // draft's link cannot be taken for it.
        QWidget* details = card->findChild<QWidget*>(QStringLiteral("draft-details"));
        ASSERT_NE(details, nullptr) << "no details link on a group expense draft";
        AppInstance::click(details);
        auto* amount = me.waitFor<ui::AmountField>(QStringLiteral("expense-amount"));
        ASSERT_NE(amount, nullptr);
        // The sheet has to take the assistant's place, not merely open on top of it.
        EXPECT_TRUE(
            test::waitUntil([&] { return me.screen(QStringLiteral("assistant")) == nullptr; }, kSeen));
        // The amount typed as 60 arrives with its two decimals, and the description is the bare
        // word without the amount or the group.
        EXPECT_EQ(amount->text(), QStringLiteral("60.00"));
        auto* description = me.waitFor<ui::AppTextField>(QStringLiteral("expense-description"));
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description->text(), QStringLiteral("Dinner"));
        // The trip's members to split with.
        EXPECT_NE(me.waitFor(QStringLiteral("expense-payers")), nullptr);
    }));
}

// A payment and a wallet entry show their tinted square before the title; another member's
// wallet entry names its author after the catalog's "Paid by" label.
TEST(WindowAndDetailsJourney, EntryPagesShowTheirLeadingVisual) {
    Demo demo(QStringLiteral("details-entry-headers"));
    AppInstance& me = demo.signedIn(QStringLiteral("entries"));
    const l10n::Strings s = l10n::StringsScope::of(&me.window());

    // The first step fills these ids and everything after it depends on them: the page addresses
    // below are built from them.
    QString paymentId;
    QString boIncomeId;
    QString ownExpenseId;
    ASSERT_TRUE(demo.journey.step(QStringLiteral("find the entries"), [&] {
        for (const api::GroupSummary& group : test::runTask(apiOf(me).groups())) {
            const api::GroupDetail detail = test::runTask(apiOf(me).groupDetail(group.id()));
            for (const api::GroupActivity& entry : detail.activity()) {
                // The isEmpty check keeps the first settlement met, although the loops run on
                // through all groups.
                if (entry.kind() == QLatin1String("settlement") && paymentId.isEmpty()) {
                    paymentId = entry.id();
                }
            }
        }
        for (const api::WalletSummary& wallet : test::runTask(apiOf(me).wallets())) {
            const api::WalletDetail detail = test::runTask(apiOf(me).walletDetail(wallet.id()));
            for (const api::WalletTx& tx : detail.transactions()) {
                // The two conditions are independent, so one pass over the wallets fills both ids,
                // each with its first match. Bo's deposit is recognised by its note alone.
                if (tx.note() == QStringLiteral("My share") && boIncomeId.isEmpty()) {
                    boIncomeId = tx.id();
                }
                if (tx.direction() == QLatin1String("expense") && ownExpenseId.isEmpty()) {
                    ownExpenseId = tx.id();
                }
            }
        }
        ASSERT_FALSE(paymentId.isEmpty());
        ASSERT_FALSE(boIncomeId.isEmpty());
        ASSERT_FALSE(ownExpenseId.isEmpty());
    }));

    // One row describes one entry page: where it lies, which screen shows it, and how its square
    // looks. The positive flag chooses both colours, that of the glyph and that of the tint behind
    // it.
    struct Case {
        const char* name;
        QString location;
        QString screen;
        QString glyph;
        int glyphSize;
        bool positive;
    };
    // The table can be built only now, because the addresses need the ids that the step above has
    // found.
    const Case cases[] = {
        {"payment", app::AppRoutes::settlement(paymentId), QStringLiteral("settlement-detail"),
         QStringLiteral("payments"), 26, true},
        {"wallet income", app::AppRoutes::walletTx(boIncomeId), QStringLiteral("wallet-tx-detail"),
         QStringLiteral("south_west"), 24, true},
        {"wallet expense", app::AppRoutes::walletTx(ownExpenseId), QStringLiteral("wallet-tx-detail"),
         QStringLiteral("north_east"), 24, false},
    };
    for (const Case& c : cases) {
        demo.journey.step(QString::fromLatin1(c.name), [&] {
            routerOf(me).go(c.location);
            entry::EntryDetailFrame* screen = nullptr;
            // Both wallet cases use the same screen name, so the name alone could match the page
            // of the entry before. The address has to end with the screen's entry id, and the body
            // has to be past loading, before the square is examined.
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    screen = qobject_cast<entry::EntryDetailFrame*>(me.screen(c.screen));
                    return screen && c.location.endsWith(screen->entryId()) &&
                           screen->body() == entry::EntryDetailFrame::Body::content &&
                           screen->scaffold()->leading() != nullptr &&
                           screen->scaffold()->leading()->isVisible();
                },
                kSeen));
            QWidget* leading = screen->scaffold()->leading();
            EXPECT_EQ(leading->size(), QSize(48, 48));
            EXPECT_TRUE(leading->isVisible());
            auto* glyph = leading->findChild<ui::IconGlyph*>();
            ASSERT_NE(glyph, nullptr);
            EXPECT_EQ(glyph->name(), c.glyph);
            // The glyph is smaller than the 48 px square around it, and its size depends on the
            // kind of entry: 26 for a payment, 24 for a wallet entry.
            EXPECT_EQ(glyph->width(), c.glyphSize);
            const ui::TobrixTokens& tokens = ui::TobrixTokens::of(leading);
            EXPECT_EQ(glyph->currentColor(), c.positive ? tokens.positive : tokens.danger);
            // The tint is read from the drawn picture, at the middle of its width and three pixels
            // from the top: (24, 3) for 48 px at a scale of one. That spot avoids the corners and
            // lies above the glyph.
            const QImage picture = leading->grab().toImage();
            EXPECT_EQ(picture.pixelColor(picture.width() / 2, 3),
                      c.positive ? tokens.positiveSoft : tokens.dangerSoft);
            // The scaffold has to name the same icon that the square draws.
            EXPECT_EQ(screen->scaffold()->icon(), c.glyph);
            demo.journey.keepPictures(QString::fromLatin1(c.name));
        });
    }

    demo.journey.step(QStringLiteral("Bo's deposit names him after the label"), [&] {
        routerOf(me).go(app::AppRoutes::walletTx(boIncomeId));
        // Waiting for the author first makes sure that the page is filled before the texts of its
        // hero are collected.
        QWidget* author = me.waitFor(QStringLiteral("wallet-tx-author"));
        ASSERT_NE(author, nullptr);
        QStringList texts;
        for (const ui::TextLabel* label :
             me.waitFor(QStringLiteral("wallet-tx-hero"))->findChildren<ui::TextLabel*>()) {
            texts << label->text();
        }
        // The list is searched for whole texts, so the label and the name each have to be a text
        // label of their own. A joined "Paid by Bo" would not match.
        EXPECT_TRUE(texts.contains(s.txdetailPaidBy())) << texts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Bo"))) << texts.join(QStringLiteral(" | ")).toStdString();
    });
}

namespace {

// Whether the window's navigation and menu bar are those of its width: the tab bar (with its
// add button) below 600, the rail or sidebar above; the menu bar from 600 on, drawn where it
// stands, and its first menu opening on a click there.
void expectFollowsWidth(AppInstance& me, const QString& when) {
    // This check runs many times in one test. The trace adds the caller's words to each failure
    // below, so that the round and the width can be told apart.
    SCOPED_TRACE(when.toStdString());
    // The border itself belongs to the wide side: 599 is compact, 600 is not.
    const bool compact = me.window().width() < 600;
    const auto rail = [&] {
        return me.find(QStringLiteral("navRail")) != nullptr ||
               me.find(QStringLiteral("navSidebar")) != nullptr;
    };
    // A page pushed over the navigation covers it; otherwise it is that of the width.
    if (me.find(QStringLiteral("adaptiveShell")) != nullptr) {
        // One condition covers both kinds of navigation, so a window that shows both, or neither,
        // does not pass. At 520 the capsule must be there and the rail gone; at 1100 it is the
        // other way round.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return (me.find(QStringLiteral("tabs-capsule")) != nullptr) == compact && rail() == !compact;
            },
            kSeen))
            << "tab bar " << (me.find(QStringLiteral("tabs-capsule")) != nullptr) << ", rail " << rail();
    }
    QMenuBar* bar = me.window().menuBar();
    ASSERT_NE(bar, nullptr);
    if (compact) {
        EXPECT_TRUE(test::waitUntil([&] { return !bar->isVisible(); }, kSeen));
        return;
    }
    // The bar has to be visible, have a height and hold at least one action. The last point is
    // also what allows taking the first action below, which an empty list does not have.
    ASSERT_TRUE(test::waitUntil(
        [&] { return bar->isVisible() && bar->height() > 0 && !bar->actions().isEmpty(); }, kSeen));
    QAction* file = bar->actions().constFirst();
    const QRect place = bar->actionGeometry(file);
    // The geometry is in the bar's own coordinates. An empty one would have no centre to click on.
    ASSERT_FALSE(place.isEmpty());
    // What a click there reaches is the bar itself.
    EXPECT_EQ(QApplication::widgetAt(bar->mapToGlobal(place.center())), bar);
    // QTest hands the click straight to the bar, even if something else lies over it. Only the
    // widgetAt check above shows that a real click would arrive there too.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, place.center());
    QMenu* menu = file->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return menu->isVisible(); }, kSeen)) << "File opened nothing";
    // An open menu takes the mouse and keyboard input, so it is closed before the caller resizes
    // or clicks again.
    menu->close();
    EXPECT_TRUE(test::waitUntil([&] { return !menu->isVisible(); }, kSeen));
}

}  // namespace

// Narrowing the window below 600 and widening it again, over and over, brings back the menu bar
// and the wide navigation every time, with a friend open in the people pane.
TEST(WindowAndDetailsJourney, TheMenuBarAndNavigationFollowEveryResize) {
    Demo demo(QStringLiteral("details-resize-menu"));
    AppInstance& me = demo.signedIn(QStringLiteral("resize"), QSize(1100, 820));
    ASSERT_TRUE(demo.journey.step(QStringLiteral("open Bo in the people pane"), [&] {
        QString boId;
        for (const auto& row : friendsOf(me)) {
            if (row.name() == QStringLiteral("Bo")) {
                boId = row.id();
            }
        }
        // The later steps open Bo by this id, so a demo without him ends the step here.
        ASSERT_FALSE(boId.isEmpty());
        routerOf(me).go(QStringLiteral("/friends"));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("friends")));
        auto* people = qobject_cast<people::PeopleScreen*>(me.screen(QStringLiteral("friends")));
        ASSERT_NE(people, nullptr);
        // As a click on Bo's row does.
        people->openFriend(boId);
        ASSERT_NE(me.waitFor(QStringLiteral("friend-entries")), nullptr);
        // The same check before the first resize tells a window that was wrong from the start
        // apart from one that a resize has broken.
        expectFollowsWidth(me, QStringLiteral("at the start"));
    }));
    // Each round crosses the 600 border twice, down to 520 and back to 1100. The first failing
    // round keeps its pictures and ends the loop, as later rounds would only start from the broken
    // state.
    for (int round = 1; round <= 4; ++round) {
        const bool ok = demo.journey.step(QStringLiteral("narrow and widen, round %1").arg(round), [&] {
            ASSERT_TRUE(resizeTo(me, 520));
            expectFollowsWidth(me, QStringLiteral("narrow, round %1").arg(round));
            ASSERT_TRUE(resizeTo(me, 1100));
            expectFollowsWidth(me, QStringLiteral("wide, round %1").arg(round));
        });
        if (!ok) {
            demo.journey.keepPictures(QStringLiteral("resize round %1").arg(round));
            break;
        }
    }
}

// A language switch in the settings of a wide window, a narrow window with a friend's page and
// the keyboard's Tab, then wide again: the wide navigation is back.
TEST(WindowAndDetailsJourney, TheNavigationFollowsTheWidthAfterALanguageSwitchAndAFriendsPage) {
    Demo demo(QStringLiteral("details-resize-language"));
    AppInstance& me = demo.signedIn(QStringLiteral("language"), QSize(1440, 900));
    QString deeId;
    for (const auto& row : friendsOf(me)) {
        if (row.name() == QStringLiteral("Dee")) {
            deeId = row.id();
        }
    }
    ASSERT_FALSE(deeId.isEmpty());
    for (int round = 1; round <= 3; ++round) {
        const bool ok = demo.journey.step(QStringLiteral("round %1").arg(round), [&] {
            // A round ends at this size too, so from the second round on this returns at once; it
            // states the width that the steps below rely on.
            ASSERT_TRUE(resizeTo(me, 1440, 900));
            routerOf(me).go(QStringLiteral("/settings"));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("settings")));
            // Central Kurdish is written from right to left, so the two switches mirror the layout
            // and turn it back while the wide navigation is shown.
            ASSERT_TRUE(switchLanguage(me, QStringLiteral("ckb")));
            ASSERT_TRUE(switchLanguage(me, QStringLiteral("en")));
            expectFollowsWidth(me, QStringLiteral("wide after the switch"));
            ASSERT_TRUE(resizeTo(me, 400, 900));
            // The page is pushed and not gone to, so it lies over the navigation. Where the shell
            // cannot be found, expectFollowsWidth checks the menu bar alone.
            routerOf(me).push(app::AppRoutes::friendOf(deeId));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("friend-detail")));
            // Tab moves the keyboard focus while the window is narrow, so the widening that
            // follows also runs with the focus moved.
            QTest::keyClick(&me.window(), Qt::Key_Tab);
            expectFollowsWidth(me, QStringLiteral("narrow on Dee's page"));
            ASSERT_TRUE(resizeTo(me, 1440, 900));
            expectFollowsWidth(me, QStringLiteral("wide again"));
            routerOf(me).go(QStringLiteral("/dashboard"));
            // Without this wait the last check could miss the shell, skip the navigation and look
            // only at the menu bar.
            ASSERT_TRUE(
                test::waitUntil([&] { return me.find(QStringLiteral("adaptiveShell")) != nullptr; }, kSeen));
            expectFollowsWidth(me, QStringLiteral("wide on the dashboard"));
        });
        if (!ok) {
            demo.journey.keepPictures(QStringLiteral("language round %1").arg(round));
            break;
        }
    }
}

namespace {

// The size each visible text of the page takes, by its text.
QMap<QString, QSize> textSizes(QWidget* page) {
    // The size hint is what a text asks for in its font, independent of the room that the layout
    // gave it. A text that appears twice has one entry, that of the label found last.
    QMap<QString, QSize> sizes;
    for (ui::TextLabel* label : page->findChildren<ui::TextLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            sizes.insert(label->text(), label->sizeHint());
        }
    }
    return sizes;
}

// A missing screen is recorded as a failure and gives an empty map instead of a null access.
QMap<QString, QSize> settingsTexts(AppInstance& me) {
    routerOf(me).go(QStringLiteral("/settings"));
    EXPECT_TRUE(me.waitForScreen(QStringLiteral("settings")));
    QWidget* page = me.screen(QStringLiteral("settings"));
    return page ? textSizes(page) : QMap<QString, QSize>();
}

}  // namespace

// Switching the language while the program runs sets its texts exactly as a start in that
// language does, both ways between the directions.
TEST(WindowAndDetailsJourney, ALanguageSwitchLooksLikeAFreshStart) {
    Demo demo(QStringLiteral("details-language-type"));
    AppInstance& me = demo.signedIn(QStringLiteral("type"));
    // The order matters: the second pass starts in the Arabic that the first one left behind, so
    // both directions of the switch are covered.
    for (const char* code : {"ar", "en"}) {
        const QString language = QString::fromLatin1(code);
        demo.journey.step(QStringLiteral("switch to %1 and start again").arg(language), [&] {
            ASSERT_TRUE(switchLanguage(me, language));
            // The map holds copies of texts and sizes, not labels, so it stays usable after the
            // restart has replaced the window.
            const QMap<QString, QSize> switched = settingsTexts(me);
            ASSERT_FALSE(switched.isEmpty());
            ASSERT_TRUE(me.restart());
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
            // The comparison means something only if the restarted program came up in the switched
            // language by itself.
            ASSERT_EQ(me.container().read(l10n::l10nProvider)->code(), language);
            const QMap<QString, QSize> fresh = settingsTexts(me);
            for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
                // Only texts present in both runs are compared; one that shows up in a single run
                // is passed over.
                if (switched.contains(it.key())) {
                    EXPECT_EQ(switched.value(it.key()), it.value()) << it.key().toStdString();
                }
            }
        });
    }
}

// A language that only the service offers and Qt knows: the typed date field hints the order it
// reads, and a date typed as hinted is taken.
TEST(WindowAndDetailsJourney, TheDateHintOfAServedLanguageIsTheOrderTheFieldReads) {
    Demo demo(QStringLiteral("details-served-date"));
    const QString folder = demo.journey.server().dataDir() + QStringLiteral("/catalogs");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* code : {"en", "de", "ar", "ckb"}) {
        // QFile::copy does not overwrite: it fails if the target exists, so the folder must not
        // hold these catalogs yet.
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/l10n/messages/%1.json").arg(QLatin1String(code)),
                                folder + QStringLiteral("/%1.json").arg(QLatin1String(code))));
    }
    QFile english(QStringLiteral(":/l10n/messages/en.json"));
    ASSERT_TRUE(english.open(QIODevice::ReadOnly));
    // The French catalog is the English one under another name, without its l10n entry. Its texts
    // stay English, which does no harm here, as only the date order is examined.
    QJsonObject french = QJsonDocument::fromJson(english.readAll()).object();
    french.remove(QStringLiteral("l10n"));
    QFile added(folder + QStringLiteral("/fr.json"));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.write(QJsonDocument(french).toJson());
    // Closing writes out what is still buffered, so the whole catalog is on disk before the
    // program starts and asks for it.
    added.close();

    AppInstance& me = demo.signedIn(QStringLiteral("french"));
    ASSERT_TRUE(demo.journey.step(QStringLiteral("switch to French"), [&] {
        auto localisation = me.container().read(l10n::l10nProvider);
        // The refresh runs in the background. The snapshot may be null until it is done, so the
        // wait tests for it before asking whether French is on offer.
        core::spawn(localisation->refresh(), QStringLiteral("catalogs"));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return localisation->snapshot() && localisation->snapshot()->offers(QStringLiteral("fr"));
            },
            kSeen));
        ASSERT_TRUE(switchLanguage(me, QStringLiteral("fr")));
    }));
    demo.journey.step(QStringLiteral("type a date as hinted"), [&] {
        QWidget* screen = me.screen(QStringLiteral("dashboard"));
        ASSERT_NE(screen, nullptr);
        // The picker's task ends only when the picker does, and this test never confirms it. It is
        // therefore spawned and not waited for. The screen goes in as a parameter because the
        // closure does not outlive the statement.
        core::spawn(
            [](QWidget* context) -> QCoro::Task<> {
                co_await ui::showDatePicker(context, {.initial = QDate(2026, 12, 17)});
            }(screen),
            QStringLiteral("date picker"));
        auto* panel = me.waitFor<ui::DatePickerPanel>(QStringLiteral("datePicker"));
        ASSERT_NE(panel, nullptr);
        // The panel is put into its typing mode first, since the checks below work on the text
        // field.
        panel->setMode(ui::DatePickerPanel::Mode::input);
        auto* editor = qobject_cast<QLineEdit*>(panel->input()->editor());
        ASSERT_NE(editor, nullptr);
        // Both dates have a day above 12, so they can be read in one order only: 17/12/2026 taken
        // as month and day would name a month 17.
        EXPECT_EQ(editor->text(), QStringLiteral("17/12/2026"));
        EXPECT_EQ(editor->placeholderText(), QStringLiteral("dd/mm/yyyy"));
        panel->input()->setText(QStringLiteral("25/12/2026"));
        // The value is asked from the panel directly, so the typed text is checked without closing
        // the picker.
        EXPECT_EQ(panel->confirmValue(), std::optional<QDate>(QDate(2026, 12, 25)));
    });
}

// The mockup's body area is named for assistive technology and lies where it is drawn.
TEST(WindowAndDetailsJourney, TheLetterheadBodyAreaIsNamed) {
    Demo demo(QStringLiteral("details-letterhead"));
    AppInstance& me = demo.signedIn(QStringLiteral("letterhead"));
    demo.journey.step(QStringLiteral("the body area"), [&] {
        routerOf(me).go(QString::fromLatin1(app::AppRoutes::kPdfLetterhead));
        auto* mockup = me.waitFor<statement::LetterheadMockup>(QStringLiteral("letterhead-mockup"));
        ASSERT_NE(mockup, nullptr);
        QWidget* body = mockup->bodyArea();
        ASSERT_NE(body, nullptr);
        const QString name = l10n::StringsScope::of(mockup).settingsPdfBody();
        EXPECT_EQ(body->accessibleName(), name);
        // The drawn rectangle has fractions and a widget has not. toAlignedRect widens to whole
        // pixels: a left edge of 10.4 with a width of 30 runs from 10 to 41, which makes the width
        // 31.
        EXPECT_EQ(body->geometry(), mockup->bodyRect().toAlignedRect());
        // The interface belongs to Qt's accessibility cache and is not deleted here.
        QAccessibleInterface* page = QAccessible::queryAccessibleInterface(mockup);
        ASSERT_NE(page, nullptr);
        bool found = false;
        // Only the mockup's direct children are looked at, so the body area has to be one of them.
        // A null child is stepped over.
        for (int i = 0; i < page->childCount(); ++i) {
            if (QAccessibleInterface* child = page->child(i);
                child && child->text(QAccessible::Name) == name) {
                found = true;
            }
        }
        EXPECT_TRUE(found);
    });
}

// The friend, group and wallet pages show their activity a page at a time with one counter: a
// page of 15 entries for a friend and a group, 20 for a wallet; show more adds a page.
TEST(WindowAndDetailsJourney, ActivityPagesShowOnePageAtATime) {
    Demo demo(QStringLiteral("details-paging"));
    AppInstance& me = demo.signedIn(QStringLiteral("paging"));
    QString tripId;
    QString boId;
    for (const api::GroupSummary& group : test::runTask(apiOf(me).groups())) {
        if (group.name() == QStringLiteral("Lisbon trip")) {
            tripId = group.id();
        }
    }
    for (const auto& row : friendsOf(me)) {
        if (row.name() == QStringLiteral("Bo")) {
            boId = row.id();
        }
    }
    const QList<api::WalletSummary> wallets = test::runTask(apiOf(me).wallets());
    ASSERT_FALSE(tripId.isEmpty());
    ASSERT_FALSE(boId.isEmpty());
    ASSERT_FALSE(wallets.isEmpty());

    demo.journey.step(QStringLiteral("the trip's activity"), [&] {
        // The service's own count is the measure. It has to be above 15, or there would be no
        // second page to ask for.
        const qsizetype total = test::runTask(apiOf(me).groupDetail(tripId)).activity().size();
        ASSERT_GT(total, 15);
        routerOf(me).go(app::AppRoutes::group(tripId));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("group-detail")));
        auto* page = qobject_cast<people::GroupDetailScreen*>(me.screen(QStringLiteral("group-detail")));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->paging().pageSize(), 15);
        EXPECT_EQ(page->paging().visibleCount(), 15);
        // The counter holds its value at once, while the rows arrive with the data and need a
        // wait.
        ASSERT_TRUE(test::waitUntil([&] { return page->state().rows.size() == 15; }, kSeen));
        ASSERT_TRUE(me.click(QStringLiteral("group-load-more")));
        // The rows stop at what there is, the counter does not: with 22 entries the second page
        // brings the rows to 22 and the counter to 30.
        EXPECT_TRUE(test::waitUntil(
            [&] { return page->state().rows.size() == std::min<qsizetype>(total, 30); }, kSeen));
        EXPECT_EQ(page->paging().visibleCount(), 30);
    });
    demo.journey.step(QStringLiteral("Bo's entries"), [&] {
        routerOf(me).go(app::AppRoutes::friendOf(boId));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("friend-detail")));
        auto* page = qobject_cast<friends::FriendDetailScreen*>(me.screen(QStringLiteral("friend-detail")));
        ASSERT_NE(page, nullptr);
        // For Bo and for the wallet only the counters are checked, so their number of entries in
        // the demo does not matter.
        EXPECT_EQ(page->paging().pageSize(), 15);
        EXPECT_EQ(page->paging().visibleCount(), 15);
    });
    demo.journey.step(QStringLiteral("a wallet's transactions"), [&] {
        // Any wallet will do, because the page size does not depend on its contents.
        routerOf(me).go(app::AppRoutes::walletOf(wallets.constFirst().id()));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("wallet-detail")));
        auto* page = qobject_cast<wallet::WalletDetailScreen*>(me.screen(QStringLiteral("wallet-detail")));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->paging().pageSize(), 20);
        EXPECT_EQ(page->paging().visibleCount(), 20);
    });
}

namespace {

// Takes the addresses the desktop would hand to the mail program.
class MailCatcher : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> opened;

  public Q_SLOTS:
    // QDesktopServices calls this slot by its name, so it has to stay a slot called open with a
    // single QUrl, in a class with Q_OBJECT. The moc include at the end of the file belongs to
    // this class.
    void open(const QUrl& url) { opened.append(url); }
};

}  // namespace

// Sharing an invitation puts it on the clipboard and says so; the notice's action writes an
// e-mail with it through the desktop's mail handler.
TEST(WindowAndDetailsJourney, SharingPutsTheTextOnTheClipboardAndOffersAnEmail) {
    Demo demo(QStringLiteral("details-share"));
    AppInstance& me = demo.signedIn(QStringLiteral("share"));
    MailCatcher mail;
    // The handler is set for the whole process and refers to the local catcher, so it has to be
    // removed again before the test ends.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mail, "open");
    demo.journey.step(QStringLiteral("share the trip's invitation"), [&] {
        QString tripId;
        for (const api::GroupSummary& group : test::runTask(apiOf(me).groups())) {
            if (group.name() == QStringLiteral("Lisbon trip")) {
                tripId = group.id();
            }
        }
        ASSERT_FALSE(tripId.isEmpty());
        // Emptied first, so that a text found there later can only come from this share.
        QGuiApplication::clipboard()->clear();
        invite::InviteTarget target;
        target.groupId = tripId;
        // The sheet stays open while the test works in it, so its task runs in the background
        // instead of being waited for.
        core::spawn(
            invite::showInviteSheet(me.screen(QStringLiteral("dashboard")), target,
                                    QStringLiteral("Lisbon trip"), invite::inviteSheetDeps(me.container())),
            QStringLiteral("invite sheet"));
        ASSERT_TRUE(me.click(QStringLiteral("invite-or-share-link")));
        // The invitation is made as the sheet opens; its code replaces the dots.
        QWidget* box = me.waitFor(QStringLiteral("invite-code"));
        ASSERT_NE(box, nullptr);
        auto* code = box->findChild<ui::TextLabel*>();
        ASSERT_NE(code, nullptr);
        // The second condition is needed because an empty label holds no dots either and would
        // pass for a finished code.
        ASSERT_TRUE(test::waitUntil(
            [&] { return !code->text().contains(QChar(0x00B7)) && !code->text().trimmed().isEmpty(); },
            kSeen));
        QWidget* share = me.waitFor(QStringLiteral("invite-share"));
        ASSERT_NE(share, nullptr);
        AppInstance::click(share);
        const l10n::Strings s = l10n::StringsScope::of(&me.window());
        auto* toasts = me.container().read(offline::toastControllerProvider).get();
        // There may be no notice yet, so the current one is tested before its text is read.
        ASSERT_TRUE(test::waitUntil(
            [&] { return toasts->current() && toasts->current()->text == s.commonCopiedToClipboard(); },
            kSeen));
        const QString shared = QGuiApplication::clipboard()->text();
        EXPECT_TRUE(shared.contains(QStringLiteral("http"))) << shared.toStdString();
        ASSERT_EQ(toasts->current()->actionLabel, s.commonSendByEmail());
        // The notice's action is called directly, without a click on its button.
        toasts->current()->onAction();
        // The handler runs within the call, so the address is already there. The count is asserted
        // before the first entry is used.
        ASSERT_EQ(mail.opened.size(), 1);
        EXPECT_EQ(mail.opened.first().scheme(), QStringLiteral("mailto"));
        // The address carries the text percent-encoded, for instance %3A%2F%2F for ://. Full
        // decoding turns it back, so that it can be compared with the clipboard.
        EXPECT_EQ(QUrlQuery(mail.opened.first()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                  shared);
    });
    // An ASSERT that fails in the step leaves only its lambda, so this line runs even then and no
    // handler is left pointing at a destroyed catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

// The window's orientation rule runs with the window: asked once at the start and again only when
// the shortest side crosses 600; the drawn tab bar is the one in use.
TEST(WindowAndDetailsJourney, TheOrientationRuleFollowsTheWindowAndTheDrawnTabBarIsUsed) {
    Demo demo(QStringLiteral("details-orientation"));
    AppInstance& me = demo.signedIn(QStringLiteral("orientation"), QSize(900, 700));
    demo.journey.step(QStringLiteral("resizes"), [&] {
        auto* policy = me.window().findChild<app::OrientationPolicy*>();
        ASSERT_NE(policy, nullptr);
        EXPECT_EQ(policy->phoneSized(), std::optional<bool>(false));
        // The number at the start is not fixed beyond being at least one, so the later checks
        // count from here.
        const int start = policy->requests();
        EXPECT_GE(start, 1);
        // The shorter side decides, not the width: at 900 by 599 the window counts as phone-sized
        // although it is wide.
        ASSERT_TRUE(resizeTo(me, 900, 599));
        EXPECT_EQ(policy->phoneSized(), std::optional<bool>(true));
        EXPECT_EQ(policy->requests(), start + 1);
        // 600 is already outside the phone size, so this resize crosses the border and asks again.
        // Going on to 1000 by 700 crosses nothing, which leaves two requests above the start.
        ASSERT_TRUE(resizeTo(me, 900, 600));
        ASSERT_TRUE(resizeTo(me, 1000, 700));
        EXPECT_EQ(policy->phoneSized(), std::optional<bool>(false));
        EXPECT_EQ(policy->requests(), start + 2);
        // A phone-sized window is allowed two orientations, any other all four.
        EXPECT_EQ(app::preferredOrientations(true).size(), 2);
        EXPECT_EQ(app::preferredOrientations(false).size(), 4);
    });
    demo.journey.step(QStringLiteral("no native tab bar"), [&] {
        const app::NativeTabBarSetup& setup = *me.container().read(app::nativeTabBarSetupProvider);
        EXPECT_FALSE(setup.flag);
        EXPECT_FALSE(setup.iosMajor.has_value());
        EXPECT_EQ(me.container().read(app::nativeTabBarHostProvider).get(), nullptr);
        auto* shell = me.window().findChild<app::AppShell*>();
        ASSERT_NE(shell, nullptr);
        EXPECT_FALSE(shell->usesNativeTabBar());
        // Below 600 the tab bar is the navigation in use, so the narrow window has to show the
        // drawn capsule.
        ASSERT_TRUE(resizeTo(me, 420, 820));
        EXPECT_NE(me.waitFor(QStringLiteral("tabs-capsule")), nullptr);
    });
}

#include "window_and_details_journey.moc"
