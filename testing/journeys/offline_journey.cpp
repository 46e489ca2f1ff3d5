// Working without the service: the server goes away while the demo account has its screens open;
// two expenses and a wallet transaction are recorded as a person would, wait with their pending
// marks under the offline banner, and reach the service exactly once when it comes back.

#include <gtest/gtest.h>

#include <QStringList>

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "l10n/src/catalog/strings_scope.h"
#include "testing/journeys/journey_runner.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/outbox_views.h"
#include "ui/src/widgets/row_list.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// The service returns after a stop, and the program finds out on its next probe (every 15 s).
constexpr std::chrono::milliseconds kBackOnline = 45s;

// The three texts are typed into the sheets and later serve as search keys, both for the pending
// rows and in the server's answers. They must differ from each other, and no demo entry may share
// a text and its amount, or the counts of exactly one at the end would be off.
const QString kTaxi = QStringLiteral("Offline taxi");
const QString kMarket = QStringLiteral("Offline market");
const QString kTopUp = QStringLiteral("Offline top-up");

// The titles of the pending rows the program shows now, in screen order.
QStringList pendingTitles(const AppInstance& app) {
    // Collects from all top-level windows, so an entry drawn in two places appears twice in the
    // list.
    QStringList titles;
    for (QWidget* top : app.windows()) {
        for (auto* row : top->findChildren<ui::PendingRow*>()) {
            // A row on a page that is not in front may still exist as a widget; isVisible() is
            // false for it, because it also covers hidden parents.
            if (row->isVisible() && row->objectName().startsWith(QLatin1String("ghost-"))) {
                titles << row->view().title;
            }
        }
    }
    return titles;
}

// Whether the group page shows the row of that entry.
bool showsEntry(const AppInstance& app, const QString& id) {
    // A missing list counts as "not shown" instead of failing, so this can be polled with
    // waitUntil while the page is still being built.
    const auto* list = app.find<ui::RowListView>(QStringLiteral("group-activity-list"));
    return list != nullptr && list->rowModel()->rowOf(QStringLiteral("entry-") + id) >= 0;
}

// The waiting mark of each shown pending row titled `title`.
QStringList pendingStatuses(const AppInstance& app, const QString& title) {
    // The result has one element per matching row. Comparing it with a one-element list therefore
    // checks the wording and also that the entry is drawn exactly once.
    QStringList statuses;
    for (QWidget* top : app.windows()) {
        for (auto* row : top->findChildren<ui::PendingRow*>()) {
            if (row->isVisible() && row->view().title == title) {
                // The strings come from the row's own scope, so the text is in the language that
                // the row is drawn in.
                statuses << row->view().statusText(l10n::StringsScope::of(row));
            }
        }
    }
    return statuses;
}

// An empty result stands for a missing banner as well as a hidden one; callers read it as "no
// notice on screen".
QString bannerText(const AppInstance& app) {
    auto* banner = app.find<ui::OfflineBanner>(QStringLiteral("offlineBanner"));
    return banner && banner->isShown() ? banner->text() : QString();
}

// The ids of the group's expenses with that title and amount, as the server holds them.
QStringList expensesTitled(api::TobrixApi& api, const QString& groupId, const QString& title, qint64 cents) {
    // Asks the server through the API instead of reading the screen, and returns all matches, so a
    // caller can tell an expense that was lost (0 ids) from one delivered twice (2 ids).
    QStringList ids;
    const api::GroupDetail detail = test::runTask(api.groupDetail(groupId));
    for (const api::GroupActivity& item : detail.activity()) {
        // Amounts are whole cents: the "12.40" typed into the sheet has to come back as 1240.
        if (item.kind() == QLatin1String("expense") && item.title() == title && item.amountCents() == cents) {
            ids << item.id();
        }
    }
    return ids;
}

// The ids of the wallet's transactions with that note and amount, as the server holds them.
QStringList transactionsNoted(api::TobrixApi& api, const QString& walletId, const QString& note,
                              qint64 cents) {
    QStringList ids;
    const api::WalletDetail detail = test::runTask(api.walletDetail(walletId));
    for (const api::WalletTx& tx : detail.transactions()) {
        // The note is optional. A transaction without one is compared as an empty string, so it
        // cannot match the non-empty note searched for here.
        if (tx.note().value_or(QString()) == note && tx.amountCents() == cents) {
            ids << tx.id();
        }
    }
    return ids;
}

// Fills the open expense sheet with an amount and a description, and saves it.
void recordExpense(AppInstance& app, const QString& amount, const QString& description) {
    // The assertions here end only this helper, not the step that called it, so a caller has to
    // look at HasFatalFailure() before it goes on.
    QWidget* field = app.waitFor(QStringLiteral("expense-amount"));
    ASSERT_NE(field, nullptr) << "the expense sheet did not open";
    // The members come from what the program had cached before it went offline.
    ASSERT_TRUE(app.waitFor(QStringLiteral("expense-payers")) != nullptr);
    AppInstance::type(field, amount);
    AppInstance::type(app.find(QStringLiteral("expense-description")), description);
    // A person waits until the button takes presses (it says why while it does not).
    auto* save = app.waitFor<ui::SubmitButton>(QStringLiteral("expense-save"));
    ASSERT_NE(save, nullptr);
    // Evaluated only when the assertion below fails, so the message quotes the label as it reads
    // at that moment and not as it was when the sheet opened.
    const auto why = [save] { return save->findChild<ui::TextLabel*>()->text(); };
    ASSERT_TRUE(test::waitUntil([&] { return save->button()->isButtonActive(); }, kSeen))
        << "the save button stays off: " << why().toStdString();
    ASSERT_TRUE(app.click(QStringLiteral("expense-save")));
    // Waits until the sheet is gone, since the callers go on to work with the page behind it.
    ASSERT_TRUE(test::waitUntil([&] { return app.find(QStringLiteral("expense-body")) == nullptr; }, kSeen))
        << "the expense sheet stayed open";
}

}  // namespace

TEST(OfflineJourney, EntriesRecordedOfflineArriveOnceTheServiceReturns) {
    JourneyRunner journey(QStringLiteral("offline"));
    // The server has to run before the application opens and signs in to the demo account.
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    ASSERT_FALSE(password.isEmpty());
    // The same instance is used to the end, across the restart as well. Pointers to its widgets
    // must not be carried over that restart, which is why the reopened dashboard is looked up
    // anew.
    AppInstance& me = journey.open(QStringLiteral("me"));

    // Declared outside the steps because the lambdas fill them by reference and later steps read
    // them.
    dashboard::DashboardScreen* dashboard = nullptr;
    QString groupId;
    QString groupRow;
    QString walletId;
    QString cachedEntry;  // a row of the group page the program cached while online
    // A failed assertion leaves only the lambda, so the test has to check what step() returns and
    // stop by itself. Going on would run later steps with empty ids.
    if (!journey.step(QStringLiteral("sign in and let the dashboard load"), [&] {
            ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
            dashboard = qobject_cast<dashboard::DashboardScreen*>(me.screen(QStringLiteral("dashboard")));
            ASSERT_NE(dashboard, nullptr);
            // The query's data is dereferenced right below, so the dashboard must have reached its
            // content state first.
            ASSERT_TRUE(test::waitUntil(
                [&] { return dashboard->body() == dashboard::DashboardBody::content; }, kSeen));
            const api::DashboardData& data = *dashboard->query()->data;
            ASSERT_FALSE(data.groupBalances().isEmpty());
            groupId = data.groupBalances().first().id();
            // The dashboard's row for a group is named by group and currency: id "g1" with "EUR"
            // gives "g1-EUR". The bare id is kept as well, for the target choice and the API
            // calls.
            groupRow = groupId + QLatin1Char('-') + data.groupBalances().first().currency();
            // The wallet list is optional; has_value() is tested first so that isEmpty() is not
            // called on an absent list.
            ASSERT_TRUE(data.walletList().has_value() && !data.walletList()->isEmpty());
            for (const api::WalletListItem& wallet : *data.walletList()) {
                if (wallet.kind() == QLatin1String("personal")) {
                    walletId = wallet.id();
                    break;
                }
            }
            ASSERT_FALSE(walletId.isEmpty()) << "the demo has no personal wallet";
            // The starting point for the later steps: with no banner now, the one that appears
            // after the stop can be put down to the stop.
            EXPECT_TRUE(bannerText(me).isEmpty()) << bannerText(me).toStdString();
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("look at the people, the wallet and the group while online"), [&] {
            // These visits matter for what they leave behind. The offline steps open the same
            // wallet and group pages and the expense sheet's members, and by then nothing can be
            // fetched.
            ASSERT_TRUE(me.click(QStringLiteral("rail.friends")));
            ASSERT_NE(me.waitFor(QStringLiteral("people-sections")), nullptr);
            ASSERT_TRUE(me.click(QStringLiteral("rail.dashboard")));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
            ASSERT_TRUE(me.click(QStringLiteral("wallet-row-") + walletId));
            ASSERT_NE(me.waitFor(QStringLiteral("wallet-add-money")), nullptr);
            ASSERT_TRUE(me.click(QStringLiteral("headerBack")));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
            ASSERT_TRUE(me.click(groupRow));
            ASSERT_NE(me.waitFor(QStringLiteral("group-add-expense")), nullptr);
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    // Looked up again on each poll, because the list may not exist yet when the
                    // page opens.
                    const auto* list = me.find<ui::RowListView>(QStringLiteral("group-activity-list"));
                    if (list == nullptr) {
                        return false;
                    }
                    for (const ui::RowItem& row : list->rowModel()->rows()) {
                        if (row.key.startsWith(QLatin1String("entry-"))) {
                            // Cuts off the six characters of "entry-", so "entry-42" leaves "42";
                            // showsEntry() puts the prefix back when it looks for the row after
                            // the restart.
                            cachedEntry = row.key.mid(6);
                            return true;
                        }
                    }
                    return false;
                },
                kSeen))
                << "the group shows no entry";
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("the server stops and the program finds out"), [&] {
            journey.server().stop();
            // What a person does who wonders whether the list is current: refresh it.
            ASSERT_TRUE(me.click(QStringLiteral("scaffoldRefresh")));
            const QString offline = l10n::StringsScope::of(&me.window()).pwaOffline();
            // Only the start is compared, because the banner can carry a count of waiting entries
            // after this text, as the wallet step checks.
            ASSERT_TRUE(test::waitUntil([&] { return bannerText(me).startsWith(offline); }, kSeen))
                << "banner: \"" << bannerText(me).toStdString() << "\"";
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("record two expenses offline"), [&] {
            // The first from the group's own button.
            ASSERT_TRUE(me.click(QStringLiteral("group-add-expense")));
            recordExpense(me, QStringLiteral("12.40"), kTaxi);
            // recordExpense() returns normally even when an assertion in it failed, so without
            // this check the step would carry on with a sheet that may still be open.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            // The pending row has to be on the group page before that page is left; otherwise a
            // late row could not be told from a missing one.
            ASSERT_TRUE(test::waitUntil([&] { return pendingTitles(me).contains(kTaxi); }, kSeen))
                << pendingTitles(me).join(QStringLiteral(", ")).toStdString();
            // The second from the dashboard, through the shell's add button and the choice of
            // where it goes.
            ASSERT_TRUE(me.click(QStringLiteral("headerBack")));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
            ASSERT_TRUE(me.click(QStringLiteral("quickAddButton")));
            // The choices in the menu share the object name "actionRow", so the right one is found
            // by its accessible name in the program's current language.
            const QString quickAdd = l10n::StringsScope::of(&me.window()).dashboardQuickAdd();
            QWidget* entry = nullptr;
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    for (QWidget* top : me.windows()) {
                        for (QWidget* row : top->findChildren<QWidget*>(QStringLiteral("actionRow"))) {
                            if (row->isVisible() && row->accessibleName() == quickAdd) {
                                entry = row;
                            }
                        }
                    }
                    // Polled because the menu opens after the click; the pointer is filled by the
                    // same search that ends the wait, so it is set when click() gets it.
                    return entry != nullptr;
                },
                kSeen));
            AppInstance::click(entry);
            // Picking the group leads to the same expense sheet as the group's own button, so
            // recordExpense() serves both ways in.
            ASSERT_TRUE(me.click(QStringLiteral("target-group-") + groupId));
            recordExpense(me, QStringLiteral("7.85"), kMarket);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            ASSERT_TRUE(me.click(groupRow));
            // Waits for both titles in one reading of the screen: the second expense must be added
            // beside the first, not replace it.
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    const QStringList titles = pendingTitles(me);
                    return titles.contains(kTaxi) && titles.contains(kMarket);
                },
                kSeen))
                << pendingTitles(me).join(QStringLiteral(", ")).toStdString();
            const QString waiting = l10n::StringsScope::of(&me.window()).pwaWaitingToSend();
            // Each list must hold the waiting text exactly once; a row drawn twice or in another
            // state fails here.
            EXPECT_EQ(pendingStatuses(me, kTaxi), QStringList{waiting});
            EXPECT_EQ(pendingStatuses(me, kMarket), QStringList{waiting});
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("record a wallet transaction offline"), [&] {
            ASSERT_TRUE(me.click(QStringLiteral("headerBack")));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
            ASSERT_TRUE(me.click(QStringLiteral("wallet-row-") + walletId));
            ASSERT_TRUE(me.click(QStringLiteral("wallet-add-money")));
            QWidget* amount = me.waitFor(QStringLiteral("wallet-tx-amount"));
            ASSERT_NE(amount, nullptr) << "the transaction sheet did not open";
            // Typed as whole units: "30" is looked up as 3000 cents after the server returns.
            AppInstance::type(amount, QStringLiteral("30"));
            AppInstance::type(me.find(QStringLiteral("wallet-tx-note")), kTopUp);
            ASSERT_TRUE(me.click(QStringLiteral("wallet-tx-save")));
            // The sheet's body going away shows that the save was taken without an answer from the
            // server.
            ASSERT_TRUE(
                test::waitUntil([&] { return me.find(QStringLiteral("wallet-tx-body")) == nullptr; }, kSeen))
                << "the transaction sheet stayed open";
            ASSERT_TRUE(test::waitUntil([&] { return pendingTitles(me).contains(kTopUp); }, kSeen))
                << pendingTitles(me).join(QStringLiteral(", ")).toStdString();
            const l10n::Strings s = l10n::StringsScope::of(&me.window());
            EXPECT_EQ(pendingStatuses(me, kTopUp), QStringList{s.pwaWaitingToSend()});
            // Three entries wait by now: two expenses and this transaction. The full text is
            // compared, so the offline notice, the separator and the count must all be right.
            EXPECT_EQ(bannerText(me), s.pwaOffline() + QStringLiteral(" · ") + s.pwaWaitingCount(3));
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("quit and reopen while still offline"), [&] {
            ASSERT_TRUE(me.restart());
            // Signed in from the stored session; what the last run fetched shows again.
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
            auto* reopened =
                qobject_cast<dashboard::DashboardScreen*>(me.screen(QStringLiteral("dashboard")));
            ASSERT_NE(reopened, nullptr);
            const l10n::Strings s = l10n::StringsScope::of(&me.window());
            // The count is still three after the restart, so the waiting entries were stored
            // outside the running program and not just held in memory.
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    return bannerText(me) == s.pwaOffline() + QStringLiteral(" · ") + s.pwaWaitingCount(3);
                },
                kSeen))
                << "banner: \"" << bannerText(me).toStdString() << "\"";
            // A soft check: if the dashboard's content is missing, the step still goes on to
            // report on the group and wallet pages.
            EXPECT_TRUE(
                test::waitUntil([&] { return reopened->body() == dashboard::DashboardBody::content; }, kSeen))
                << "the dashboard shows " << static_cast<int>(reopened->body());
            // A single item's page shows what the last run cached, beside what waits to be sent.
            ASSERT_TRUE(me.click(groupRow));
            // This entry was noted before the server stopped and the server is still down, so its
            // row can only come from what was stored locally.
            EXPECT_TRUE(test::waitUntil([&] { return showsEntry(me, cachedEntry); }, kSeen))
                << "the cached entry " << cachedEntry.toStdString() << " is not shown";
            EXPECT_TRUE(test::waitUntil([&] { return pendingTitles(me).contains(kTaxi); }, kSeen))
                << pendingTitles(me).join(QStringLiteral(", ")).toStdString();
            ASSERT_TRUE(me.click(QStringLiteral("headerBack")));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
            // The step ends on the wallet page, and the last step counts on that: it looks for the
            // transaction's row there before it goes back.
            ASSERT_TRUE(me.click(QStringLiteral("wallet-row-") + walletId));
            ASSERT_TRUE(test::waitUntil([&] { return pendingTitles(me).contains(kTopUp); }, kSeen))
                << pendingTitles(me).join(QStringLiteral(", ")).toStdString();
        })) {
        return;
    }

    // The result of the last step is not needed, as no step follows that depends on it.
    journey.step(QStringLiteral("the server returns and everything arrives once"), [&] {
        journey.server().start();
        // The program is not told of the return, so the wait has to outlast its probe interval: 45
        // s leaves room for three probes of 15 s.
        ASSERT_TRUE(test::waitUntil([&] { return bannerText(me).isEmpty(); }, kBackOnline))
            << "banner: \"" << bannerText(me).toStdString() << "\"";
        // Being online again and having sent the entries are separate events, so the pending rows
        // get a wait of their own after the banner has gone.
        EXPECT_TRUE(test::waitUntil([&] { return pendingTitles(me).isEmpty(); }, kSeen))
            << pendingTitles(me).join(QStringLiteral(", ")).toStdString();
        // Uses the client of the running program, so the questions go out under the account it is
        // signed in with.
        api::TobrixApi& api = *me.container().read(data::apiProvider);
        const QStringList topUp = transactionsNoted(api, walletId, kTopUp, 3000);
        // Exactly one: none would mean the entry was lost, two that it was sent twice. It is a
        // hard assertion because first() below needs an element.
        ASSERT_EQ(topUp.size(), 1) << topUp.join(QStringLiteral(", ")).toStdString();
        const QStringList taxi = expensesTitled(api, groupId, kTaxi, 1240);
        ASSERT_EQ(taxi.size(), 1) << taxi.join(QStringLiteral(", ")).toStdString();
        const QStringList market = expensesTitled(api, groupId, kMarket, 785);
        ASSERT_EQ(market.size(), 1) << market.join(QStringLiteral(", ")).toStdString();
        // The screens show what the server now holds in place of the pending rows.
        EXPECT_NE(me.waitFor(QStringLiteral("tx-") + topUp.first()), nullptr);
        ASSERT_TRUE(me.click(QStringLiteral("headerBack")));
        ASSERT_TRUE(me.click(groupRow));
        EXPECT_TRUE(test::waitUntil([&] { return showsEntry(me, taxi.first()); }, kSeen));
        EXPECT_TRUE(test::waitUntil([&] { return showsEntry(me, market.first()); }, kSeen));
        // Repeated here because pendingTitles() sees only visible rows, and the earlier check
        // looked at the wallet page, not at the group's.
        EXPECT_TRUE(pendingTitles(me).isEmpty())
            << pendingTitles(me).join(QStringLiteral(", ")).toStdString();
    });
}
