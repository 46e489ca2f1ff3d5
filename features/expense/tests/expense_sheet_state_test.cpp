// The sheet's rules without its widgets: which currencies it offers and when a group's load
// counts as failed (the split then shows the retry instead of waiting).

#include <gtest/gtest.h>

#include "features/expense/src/state/expense_sheet_state.h"

using namespace tobrix;
using namespace tobrix::expense;

TEST(ExpenseSheetState, CurrencyChoicesPutAMissingFormCurrencyFirst) {
    struct Case {
        QString form;
        QString mine;
        QStringList expected;
    };
    const QList<Case> cases{
        {"EUR", "EUR,USD", {"EUR", "USD"}},
        {"USD", "EUR,USD", {"EUR", "USD"}},
        {"IQD", "EUR,USD", {"IQD", "EUR", "USD"}},
        // No list of the user's: the default list, after the form's own.
        {"IQD", "", {"IQD", "EUR"}},
        {"EUR", "", {"EUR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.form + " / " + c.mine).toStdString());
        EXPECT_EQ(expenseCurrencyOptions(c.form, c.mine), c.expected);
    }
}

TEST(ExpenseSheetState, AGroupLoadFailsOnlyWithoutDataAndWithoutAFetchUnderWay) {
    struct Case {
        const char* name;
        data::QueryStatus status;
        bool hasData;
        bool fetching;
        bool paused;
        bool failed;
    };
    const QList<Case> cases{
        {"before the first fetch", data::QueryStatus::loading, false, false, false, false},
        {"fetching", data::QueryStatus::loading, false, true, false, false},
        {"error", data::QueryStatus::error, false, false, false, true},
        {"error, retrying", data::QueryStatus::error, false, true, false, false},
        {"waiting for a connection", data::QueryStatus::loading, false, false, true, true},
        {"error beside cached data", data::QueryStatus::error, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data::QueryState<api::GroupDetail> state;
        state.status = c.status;
        state.hasData = c.hasData;
        state.fetching = c.fetching;
        state.paused = c.paused;
        EXPECT_EQ(groupFailed(state), c.failed);
    }
}
