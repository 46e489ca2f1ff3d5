// The new-expense flow as the running application wires it, against the stand-in server's demo
// data: signed in as the demo account, a dinner of the Lisbon trip recorded with an uneven split
// reaches the group, and, shared with others, is followed by the notification prompt once.

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "api/src/tobrix_api.h"
#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/src/feature_links.h"
#include "app/tests/journey_fixture.h"
#include "core/src/util/async.h"
#include "data/src/providers.h"
#include "features/expense/public/expense_sheets.h"
#include "features/expense/src/state/expense_form.h"
#include "features/expense/src/ui/expense_sections.h"
#include "features/expense/src/ui/expense_sheet.h"
#include "features/push/public/push.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/widgets/cards.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;

namespace {

// The folder is made first because QPixmap::save() does not create it. A picture of the same name
// from an earlier run is overwritten.
void keepExpenseShot(QMainWindow& window, const QString& name) {
    const QString folder = ui::shots::screenshotRoot() + QStringLiteral("/expense");
    QDir().mkpath(folder);
    window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace

TEST(ExpenseJourneyTest, ADinnerWithAnUnevenSplitReachesTheGroup) {
    test::journey::DemoApp demo;
    demo.signIn();
    // An ASSERT inside signIn() leaves only the helper it stands in, so the test has to stop
    // itself here before it uses the run.
    if (HasFatalFailure()) {
        return;
    }
    QMainWindow& window = demo.window;
    app::AppRun& run = *demo.run;
    platform::ProviderContainer& container = run.bootstrap()->container();
    api::TobrixApi& api = *container.read(data::apiProvider);
    QString lisbon;
    for (const api::GroupSummary& group : test::runTask(api.groups())) {
        if (group.name() == QLatin1String("Lisbon trip")) {
            lisbon = group.id();
        }
    }
    ASSERT_FALSE(lisbon.isEmpty());

    // The prompt's shared-action call as start-up bound it, counted on its way.
    const std::shared_ptr<push::SharedAction> prompt = container.read(push::sharedActionProvider);
    int sharedActions = 0;
    *prompt = [toPrompt = *prompt, &sharedActions] {
        // The wrapper holds a copy of the former call, so the real prompt still runs after the
        // count. Assigning through the shared pointer changes the one object that all its holders
        // use, and it has to happen before the expense is saved.
        ++sharedActions;
        toPrompt();
    };
    // As the new-expense command starts it.
    app::startNewExpense(container, window.centralWidget());
    expense::TargetPicker* picker = nullptr;
    // The picker can exist before its groups are there, so the wait asks for its list content too;
    // the group's row is looked up right after.
    ASSERT_TRUE(test::waitUntil([&] {
        picker = window.findChild<expense::TargetPicker*>();
        return picker && picker->content() == expense::TargetPicker::Content::list;
    }));
    keepExpenseShot(window, QStringLiteral("app-new-expense-picker-wide"));
    auto* row = picker->findChild<ui::ListRow*>("target-group-" + lisbon);
    ASSERT_NE(row, nullptr);
    row->activate();

    expense::ExpenseBody* body = nullptr;
    // The members are loaded separately from the sheet's appearance, and the steps below read them
    // to choose whose share to change.
    ASSERT_TRUE(test::waitUntil([&] {
        body = window.findChild<expense::ExpenseBody*>();
        return body && body->isVisible() && body->form()->membersLoaded();
    }));
    expense::ExpenseForm* form = body->form();
    ASSERT_GE(form->members().size(), 2);
    QWidget* amount = body->amountCard()->amountField()->field()->editor();
    amount->setFocus();
    QTest::keyClicks(amount, "45");
    QTest::keyClicks(body->descriptionField()->lineEdit(), "Journey dinner");
    body->splitSection()->summary()->activate();
    expense::SplitEditor* editor = body->splitSection()->editor();
    ASSERT_NE(editor, nullptr);
    QString other;
    // Picks the first included member other than the signed-in one. Members without a user id are
    // passed over, because the check at the end looks for this ref among the user ids of the saved
    // split lines.
    for (const expense::Participant& member : form->members()) {
        if (member.userId && *member.userId != form->myId() && form->included().contains(member.ref)) {
            other = member.ref;
            break;
        }
    }
    ASSERT_FALSE(other.isEmpty());
    QWidget* share = editor->row(other)->field()->field()->editor();
    share->setFocus();
    // Selects whatever share the field already holds, so that the typed 30 replaces it and is not
    // added to its digits.
    QTest::keyClick(share, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(share, "30");
    // One member now has 30 of the 45 as a fixed share, and the form must accept that before the
    // save.
    ASSERT_FALSE(form->issue().has_value());
    keepExpenseShot(window, QStringLiteral("app-expense-sheet-wide"));
    window.findChild<expense::ExpenseFooter*>()->save();

    // Asks the server itself, not the sheet, and repeats until the expense is stored. The
    // description is compared on each expense's detail. The amounts are in cents: the typed 45
    // must come back as 4500 and the other member's 30 as 3000. A missing or different line counts
    // as not yet there, so a wrong split ends in a timeout.
    ASSERT_TRUE(test::waitUntil([&] {
        const api::GroupDetail detail = test::runTask(api.groupDetail(lisbon));
        for (const api::GroupActivity& item : detail.activity()) {
            if (item.kind() == QLatin1String("expense") &&
                test::runTask(api.expenseDetail(item.id())).description() ==
                    QLatin1String("Journey dinner")) {
                const api::ExpenseDetail saved = test::runTask(api.expenseDetail(item.id()));
                for (const api::ExpenseSplitDetail& line : saved.splits()) {
                    if (line.userId() == other) {
                        return line.amountCents() == 3000 && saved.amountCents() == 4500;
                    }
                }
            }
        }
        return false;
    }));
    // Waiting for the count to pass zero shows only that the call came. The further 200 ms give a
    // second call time to arrive, so that the exact check below can catch it.
    EXPECT_TRUE(test::waitUntil([&] { return sharedActions > 0; }));
    QTest::qWait(200);
    EXPECT_EQ(sharedActions, 1);
}
