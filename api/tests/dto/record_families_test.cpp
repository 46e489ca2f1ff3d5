// One realistic answer per family: read, written and read again, the written JSON equal to the answer.

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <map>

#include "api/src/dto/account_records.h"
#include "api/src/dto/admin_records.h"
#include "api/src/dto/assistant_records.h"
#include "api/src/dto/dashboard_records.h"
#include "api/src/dto/details_records.h"
#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "api/src/dto/invites_records.h"
#include "api/src/dto/receipts_records.h"
#include "api/src/dto/settings_records.h"
#include "api/src/dto/wallets_records.h"
#include "api/tests/dto/record_test_support.h"

namespace tobrix::api {
namespace {

// Reads a record, writes it, reads the output and checks it is equal; gives the written JSON.
using RoundTrip = std::function<core::Json(const core::Json&)>;

// The record type is fixed by the template argument and hidden behind RoundTrip, so unrelated
// record types can share one map.
template <class Record>
RoundTrip roundTrip() {
    return [](const core::Json& answer) {
        const Record read = Record::fromJson(answer);
        const core::Json written = read.toJson();
        const Record again = Record::fromJson(written);
        // Both sides come from fromJson, so a key the reader ignores would be missing from both
        // and go unseen here; the caller closes that gap by comparing the returned JSON with the
        // answer.
        EXPECT_EQ(again, read);
        EXPECT_EQ(qHash(again), qHash(read));
        EXPECT_EQ(again.toString(), read.toString());
        return written;
    };
}

// Maps the top-level names used in the fixture files to the matching check. It is built once, on
// the first call.
const std::map<std::string, RoundTrip>& roundTrips() {
    static const std::map<std::string, RoundTrip> all = {
        {"AuthResponse", roundTrip<AuthResponse>()},
        {"PdfBackground", roundTrip<PdfBackground>()},
        {"SavedPdfBackground", roundTrip<SavedPdfBackground>()},
        {"ReceiptsPage", roundTrip<ReceiptsPage>()},
        {"UploadedFile", roundTrip<UploadedFile>()},
        {"InvitePreview", roundTrip<InvitePreview>()},
        {"CreatedInvite", roundTrip<CreatedInvite>()},
        {"AcceptedInvite", roundTrip<AcceptedInvite>()},
        {"AssistantResult", roundTrip<AssistantResult>()},
        {"AssistantConfirmResult", roundTrip<AssistantConfirmResult>()},
        {"AssistantStatus", roundTrip<AssistantStatus>()},
        {"AssistantConsent", roundTrip<AssistantConsent>()},
        {"AssistantUndoResult", roundTrip<AssistantUndoResult>()},
        {"AdminUsersPage", roundTrip<AdminUsersPage>()},
        {"AdminUserStats", roundTrip<AdminUserStats>()},
        {"AdminUserOverview", roundTrip<AdminUserOverview>()},
        {"DashboardData", roundTrip<DashboardData>()},
        {"FriendsResponse", roundTrip<FriendsResponse>()},
        {"KnownPerson", roundTrip<KnownPerson>()},
        {"FriendDetail", roundTrip<FriendDetail>()},
        {"ExpenseDetail", roundTrip<ExpenseDetail>()},
        {"SettlementDetail", roundTrip<SettlementDetail>()},
        {"WalletTxDetail", roundTrip<WalletTxDetail>()},
        {"TxComment", roundTrip<TxComment>()},
        {"GroupSummary", roundTrip<GroupSummary>()},
        {"GroupDetail", roundTrip<GroupDetail>()},
        {"WalletSummary", roundTrip<WalletSummary>()},
        {"WalletDetail", roundTrip<WalletDetail>()},
    };
    return all;
}

class RecordFamilyTest : public testing::TestWithParam<const char*> {};

TEST_P(RecordFamilyTest, AnswersSurviveReadWriteRead) {
    // The parameter is a file name without its ending: "account" opens account.json in the fixture
    // directory. The macro has to expand to a string literal, since it is joined with the text
    // after it.
    QFile file(QStringLiteral(TOBRIX_DTO_FIXTURES "/%1.json").arg(QLatin1String(GetParam())));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const auto fixture = core::parseJson(file.readAll());
    ASSERT_TRUE(fixture.has_value());
    // The key of an entry selects the record type and its value is the answer to read.
    for (const auto& [name, answer] : fixture->items()) {
        SCOPED_TRACE(name);
        const auto found = roundTrips().find(name);
        // Stops before the iterator is used. A fixture name without an entry in roundTrips() fails
        // here, so a new record type needs both.
        ASSERT_NE(found, roundTrips().end());
        // Catches what the inner checks cannot: a key that was dropped, added or changed between
        // the answer and the written JSON.
        EXPECT_EQ(found->second(answer), answer);
    }
}

// A new family needs its name here as well as its fixture file, otherwise the file is not read.
INSTANTIATE_TEST_SUITE_P(Families, RecordFamilyTest,
                         testing::Values("account", "settings", "receipts", "invites", "assistant", "admin",
                                         "dashboard", "friends", "details", "groups", "wallets"));

}  // namespace
}  // namespace tobrix::api
