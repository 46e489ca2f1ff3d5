// The entry pages as the running application opens them by their locations, against the stand-in
// server's demo data: an expense with its receipt and a comment written on it, and a payment whose
// "edit" flag opens the payment edit sheet once and leaves the location.

#include <gtest/gtest.h>

#include <QDir>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "api/src/tobrix_api.h"
#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "app/tests/journey_fixture.h"
#include "data/src/providers.h"
#include "features/entry/public/comment_thread.h"
#include "features/entry/public/entry_screens.h"
#include "features/entry/src/state/comment_thread_state.h"
#include "features/receipts/public/receipt_section.h"
#include "platform/router/router.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/widgets/category_icon.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;

namespace {

using EntryJourneyHost = test::journey::SilentHost;
using EntryJourneyFactory = test::journey::JourneyFactory;

struct EntryJourneyDemo {
    QString expenseWithReceipt;
    QString payment;
};

// The demo trip's dinner with a receipt and one of its payments.
EntryJourneyDemo entryJourneyDemo(api::TobrixApi& api) {
    EntryJourneyDemo demo;
    for (const api::GroupSummary& group : test::runTask(api.groups())) {
        const api::GroupDetail detail = test::runTask(api.groupDetail(group.id()));
        for (const api::GroupActivity& item : detail.activity()) {
            if (item.kind() == QLatin1String("settlement") && demo.payment.isEmpty()) {
                demo.payment = item.id();
            }
            if (item.kind() == QLatin1String("expense") && demo.expenseWithReceipt.isEmpty() &&
                test::runTask(api.expenseDetail(item.id())).attachment().hasFile()) {
                demo.expenseWithReceipt = item.id();
            }
        }
    }
    return demo;
}

void entryJourneyShot(QMainWindow& window, const QString& name) {
    const QString folder = ui::shots::screenshotRoot() + QStringLiteral("/entry");
    QDir().mkpath(folder);
    window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace

TEST(EntryJourneyTest, EntryPagesOpenByTheirLocations) {
    test::ServerProcess server;
    server.start({"--demo"});
    QTemporaryDir folder;
    EntryJourneyHost host;
    QMainWindow window;
    window.resize(1280, 800);
    app::AppRun run(window, std::make_unique<EntryJourneyFactory>(host, server.origin(), folder.path()));
    test::journey::signInToTheDemo(server, window, run);
    if (HasFatalFailure()) {
        return;
    }
    platform::ProviderContainer& container = run.bootstrap()->container();
    const EntryJourneyDemo demo = entryJourneyDemo(*container.read(data::apiProvider));
    ASSERT_FALSE(demo.expenseWithReceipt.isEmpty());
    ASSERT_FALSE(demo.payment.isEmpty());
    platform::Router& router = container.read(app::routerProvider)->router();

    // The expense: its receipt picture, and a comment sent through the outbox arrives.
    router.push(app::AppRoutes::expense(demo.expenseWithReceipt));
    ASSERT_TRUE(test::journey::waitForScreen(window, "expense-detail"));
    auto* expense =
        qobject_cast<entry::ExpenseDetailScreen*>(test::journey::shownScreen(window, "expense-detail"));
    ASSERT_NE(expense, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return expense->body() == entry::EntryDetailFrame::Body::content; }));
    ASSERT_NE(expense->receiptSection(), nullptr);
    EXPECT_EQ(expense->receiptSection()->body(), receipts::ReceiptSection::Body::attachment);
    // The header carries the expense's category icon before its title.
    const QString category =
        test::runTask(container.read(data::apiProvider)->expenseDetail(demo.expenseWithReceipt)).category();
    auto* icon = expense->scaffold()->findChild<ui::CategoryIcon*>(QStringLiteral("entry-header-icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->category(), category);
    auto* title = expense->scaffold()->findChild<QWidget*>(QStringLiteral("scaffoldTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_LT(icon->mapTo(&window, QPoint()).x(), title->mapTo(&window, QPoint()).x());
    entry::CommentThread* thread = expense->thread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return thread->state().body != entry::CommentBody::placeholder; }));
    const int before = static_cast<int>(thread->state().bubbles.size());
    QTest::keyClicks(thread->input()->editor(), "Looks right to me");
    QTest::keyClick(thread->input()->editor(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<entry::CommentBubble>& bubbles = thread->state().bubbles;
        return bubbles.size() == before + 1 && !bubbles.last().queued;
    }));
    EXPECT_TRUE(thread->state().bubbles.last().deletable);
    QTest::qWait(1500);  // the receipt picture
    entryJourneyShot(window, QStringLiteral("app-expense-wide"));

    // The payment with "?edit=1": the edit sheet opens once the payment is there, and the flag leaves
    // the location.
    router.push(app::AppRoutes::settlement(demo.payment, true));
    ASSERT_TRUE(test::journey::waitForScreen(window, "settlement-detail"));
    ASSERT_TRUE(
        test::waitUntil([&] { return window.findChild<QWidget*>("settlement-edit-body") != nullptr; }));
    EXPECT_FALSE(router.location().toString().contains(QStringLiteral("edit")));
    EXPECT_EQ(router.location().path, QStringLiteral("/settlement/") + demo.payment);
}
