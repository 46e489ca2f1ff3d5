// The ledger families (dashboard, friends, entry details, groups, wallets): which keys each record
// requires, and the rules beyond the common ones, as tables over the family fixtures.

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/src/dto/dashboard_records.h"
#include "api/src/dto/details_records.h"
#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "api/src/dto/wallets_records.h"
#include "api/tests/dto/record_test_support.h"

namespace tobrix::api {
namespace {

using test::decodingFailure;
using test::json;
using Pointer = core::Json::json_pointer;

// All ledger fixtures in one object: {"dashboard": {...}, "friends": {...}, ...}.
const core::Json& fixtures() {
    // Built on the first call and kept for the whole run, so the files are read once. Callers get
    // a const reference and have to copy a value before they change it.
    static const core::Json all = [] {
        core::Json result = core::Json::object();
        for (const char* family : {"dashboard", "friends", "details", "groups", "wallets"}) {
            // The family name serves twice, as the file name and as the top-level key, so
            // "friends" is read from friends.json and found under /friends.
            QFile file(QStringLiteral(TOBRIX_DTO_FIXTURES "/%1.json").arg(QLatin1String(family)));
            if (!file.open(QIODevice::ReadOnly)) {
                // Marks the test as failed but goes on to load the other families. Lookups below
                // the missing one then throw.
                ADD_FAILURE() << "missing fixture " << family;
                continue;
            }
            // A file that cannot be parsed becomes JSON null under its family name, so the trouble
            // shows up at the first pointer lookup below it.
            result[family] = core::parseJson(file.readAll()).value_or(nullptr);
        }
        return result;
    }();
    return all;
}

// A value to read: a fixture object (none: JSON null), changed by a JSON merge patch (a null member
// removes the key), then with the member at `remove` taken out.
struct Input {
    // A JSON pointer into the combined fixtures, such as /friends/FriendDetail/activity/0. Leave
    // it null to give a bare value, such as a number, through the patch.
    const char* base;
    const char* patch = "{}";
    // Needed where a merge patch cannot reach: a patch replaces an array as a whole, so taking
    // paidByYou out of /recent/1 while keeping the other entries needs a pointer.
    const char* remove = nullptr;
};

core::Json build(const Input& input) {
    // Copies the fixture, so that the patch and the removal below leave the shared object as it
    // was.
    core::Json value = input.base != nullptr ? fixtures().at(Pointer(input.base)) : core::Json(nullptr);
    // A patch that is an object is merged member by member. Any other patch replaces the whole
    // value, which is how a null base with the patch 1250 becomes the number 1250. The default {}
    // leaves a fixture object unchanged, but would turn a null base into an empty object.
    value.merge_patch(json(input.patch));
    if (input.remove != nullptr) {
        const Pointer where(input.remove);
        // Splits the pointer into the parent and its last part, so /paidBy/name erases name from
        // the object at /paidBy. The parent has to exist and has to be an object, or the JSON
        // library throws.
        value.at(where.parent_pointer()).erase(where.back());
    }
    return value;
}

// The same array with its elements, or the same object with its keys, in reverse order.
core::Json reversedOrder(const core::Json& value) {
    // Reverses the outer level alone: {"EUR":[1,2],"USD":[3]} becomes {"USD":[3],"EUR":[1,2]},
    // with the inner lists untouched. This lets a test turn the map keys without also changing the
    // order of amounts.
    if (value.is_array()) {
        core::Json result = core::Json::array();
        for (auto it = value.crbegin(); it != value.crend(); ++it) {
            result.push_back(*it);
        }
        return result;
    }
    core::Json result = core::Json::object();
    // Objects are stored as pairs in insertion order, so walking them backwards gives the reversed
    // keys. A value that is neither array nor object makes get_ref throw.
    const auto& members = value.get_ref<const core::Json::object_t&>();
    for (auto it = members.crbegin(); it != members.crend(); ++it) {
        // Keys within one object are unique, so each assignment appends a new member and the order
        // of this loop becomes the order of the result.
        result[it->first] = it->second;
    }
    return result;
}

// Hides the record type behind plain JSON functions, so that the tables below can name a record by
// a string and mix different types in one loop.
struct Io {
    // Reads, writes, and reads the written JSON into an equal record with an equal hash and text
    // form; gives the written JSON.
    std::function<core::Json(const core::Json&)> readWrite;
    // Reads both values and tells whether the records are equal; equal records must hash alike.
    std::function<bool(const core::Json&, const core::Json&)> equal;
};

template <class Record>
Io io() {
    return {[](const core::Json& value) {
                // A DecodingError from this first read passes straight to the caller. The tests
                // depend on that: some hand readWrite to decodingFailure, others catch the error
                // themselves.
                const Record read = Record::fromJson(value);
                const core::Json written = read.toJson();
                const Record again = Record::fromJson(written);
                // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used
                // in a function that gives one back.
                EXPECT_EQ(again, read);
                EXPECT_EQ(qHash(again), qHash(read));
                EXPECT_EQ(again.toString(), read.toString());
                // The caller checks this first output, so values that reading changed, such as
                // 1234.9 cut to 1234, can be looked at in the form in which they are written.
                return written;
            },
            [](const core::Json& a, const core::Json& b) {
                const Record first = Record::fromJson(a);
                const Record second = Record::fromJson(b);
                if (first == second) {
                    EXPECT_EQ(qHash(first), qHash(second));
                    return true;
                }
                // Nothing is said about the hashes here, since unequal records may share one.
                return false;
            }};
}

// Gives the functions for a record by the name used in the tables. The map is built once and lives
// until the program ends, so the returned reference stays valid.
const Io& record(const std::string& name) {
    static const std::map<std::string, Io> all = {
        {"DashboardData", io<DashboardData>()},
        {"CurrencyTotals", io<CurrencyTotals>()},
        {"GroupBalanceRow", io<GroupBalanceRow>()},
        {"FriendBalanceRow", io<FriendBalanceRow>()},
        {"CurrencyBalance", io<CurrencyBalance>()},
        {"CurrencyAmount", io<CurrencyAmount>()},
        {"TrendPoint", io<TrendPoint>()},
        {"WalletListItem", io<WalletListItem>()},
        {"RecentItem", io<RecentItem>()},
        {"RecentContext", io<RecentContext>()},
        {"LearnedAmountsByDomain", io<LearnedAmountsByDomain>()},
        {"FriendsResponse", io<FriendsResponse>()},
        {"FriendSummary", io<FriendSummary>()},
        {"FriendCurrencyBalance", io<FriendCurrencyBalance>()},
        {"KnownPerson", io<KnownPerson>()},
        {"FriendDetail", io<FriendDetail>()},
        {"FriendInfo", io<FriendInfo>()},
        {"FriendNet", io<FriendNet>()},
        {"FriendActivity", io<FriendActivity>()},
        {"FriendExpenseActivity", io<FriendExpenseActivity>()},
        {"FriendSettlementActivity", io<FriendSettlementActivity>()},
        {"ExpenseDetail", io<ExpenseDetail>()},
        {"ExpenseSplitDetail", io<ExpenseSplitDetail>()},
        {"PartyRef", io<PartyRef>()},
        {"AttachmentInfo", io<AttachmentInfo>()},
        {"SettlementDetail", io<SettlementDetail>()},
        {"WalletTxDetail", io<WalletTxDetail>()},
        {"TxComment", io<TxComment>()},
        {"GroupSummary", io<GroupSummary>()},
        {"GroupDetail", io<GroupDetail>()},
        {"GroupInfo", io<GroupInfo>()},
        {"GroupMember", io<GroupMember>()},
        {"GroupTransfer", io<GroupTransfer>()},
        {"GroupActivity", io<GroupActivity>()},
        {"WalletSummary", io<WalletSummary>()},
        {"WalletDetail", io<WalletDetail>()},
        {"WalletInfo", io<WalletInfo>()},
        {"WalletMember", io<WalletMember>()},
        {"PendingWalletInvite", io<PendingWalletInvite>()},
        {"WalletTx", io<WalletTx>()},
    };
    // An unlisted name throws std::out_of_range, which the handlers for DecodingError do not
    // catch. A record that is new to a table below therefore needs an entry here first.
    return all.at(name);
}

// Every key of every record, as required or optional. The fixture object of each row holds all of
// the record's keys, so the table must name each of them.
TEST(LedgerRecordsTest, EachRequiredKeyIsNeededAndEachOptionalKeyMayBeMissing) {
    // One row splits the keys of a record into those whose absence makes reading fail and those
    // that may be left out.
    struct Presence {
        const char* record;
        const char* base;
        std::vector<const char*> required;
        std::vector<const char*> optional;
    };
    // The base has to be an element that holds all keys, which is why some rows pick a later one:
    // /walletList/1 has a target amount, whereas /walletList/0 is used further below as the item
    // without one. The two activity kinds list kind as optional because they are read directly
    // here; the union around them cannot do without it.
    const Presence table[] = {
        {"DashboardData",
         "/dashboard/DashboardData",
         {"byCurrency", "groupBalances", "friendBalances", "walletTotals", "walletTrend", "recent"},
         {"walletCurrency", "walletList", "learnedAmounts"}},
        {"CurrencyTotals",
         "/dashboard/DashboardData/byCurrency/0",
         {"currency", "owedCents", "oweCents", "netCents"},
         {}},
        {"GroupBalanceRow",
         "/dashboard/DashboardData/groupBalances/0",
         {"id", "name", "currency", "net"},
         {}},
        {"FriendBalanceRow", "/dashboard/DashboardData/friendBalances/0", {"id", "name", "balances"}, {}},
        {"CurrencyBalance", "/dashboard/DashboardData/friendBalances/0/balances/0", {"currency", "net"}, {}},
        {"CurrencyAmount", "/dashboard/DashboardData/walletTotals/0", {"currency", "cents"}, {}},
        {"TrendPoint", "/dashboard/DashboardData/walletTrend/0", {"label", "value"}, {}},
        {"WalletListItem",
         "/dashboard/DashboardData/walletList/1",
         {"id", "name", "kind", "currency", "balanceCents"},
         {"targetAmountCents"}},
        {"RecentItem",
         "/dashboard/DashboardData/recent/0",
         {"id", "kind", "direction", "description", "category", "amountCents", "currency", "occurredAt",
          "paidByYou", "context"},
         {}},
        {"RecentContext", "/dashboard/DashboardData/recent/0/context", {"name", "href"}, {}},
        {"LearnedAmountsByDomain", "/dashboard/DashboardData/learnedAmounts", {"expenses", "wallet"}, {}},

        {"FriendsResponse", "/friends/FriendsResponse", {"friends", "byCurrency"}, {}},
        {"FriendSummary",
         "/friends/FriendsResponse/friends/0",
         {"id", "name", "email", "isPlaceholder", "net"},
         {"image"}},
        {"FriendCurrencyBalance",
         "/friends/FriendsResponse/byCurrency/0",
         {"id", "name", "balances"},
         {"image", "isPlaceholder", "archived", "lastCurrency"}},
        {"KnownPerson", "/friends/KnownPerson", {"userId", "name", "isPlaceholder"}, {}},
        // "net" takes any value, so it is never missing.
        {"FriendDetail", "/friends/FriendDetail", {"friend", "activity"}, {"net", "globalAmounts"}},
        {"FriendInfo",
         "/friends/FriendDetail/friend",
         {"id", "name", "email", "isPlaceholder", "archived"},
         {"image"}},
        {"FriendExpenseActivity",
         "/friends/FriendDetail/activity/0",
         {"id", "description", "category", "amountCents", "currency", "paidByYou", "youOwe", "yourShareCents",
          "friendShareCents", "occurredAt"},
         {"createdByYou", "enteredByMe", "note", "address", "imageUrl", "kind"}},
        {"FriendSettlementActivity",
         "/friends/FriendDetail/activity/1",
         {"id", "amountCents", "currency", "fromYou", "occurredAt"},
         {"createdByYou", "note", "kind"}},

        {"ExpenseDetail",
         "/details/ExpenseDetail",
         {"id", "scope", "description", "amountCents", "currency", "category", "splitMode", "occurredAt",
          "paidBy", "splits", "attachment"},
         {"groupId", "groupName", "friendId", "friendName", "note", "address", "createdByYou"}},
        {"ExpenseSplitDetail",
         "/details/ExpenseDetail/splits/0",
         {"name", "amountCents", "isYou"},
         {"userId", "inviteEmail"}},
        {"PartyRef", "/details/ExpenseDetail/paidBy", {"id", "name", "isYou"}, {}},
        {"AttachmentInfo",
         "/details/ExpenseDetail/attachment",
         {"hasFile", "hasThumb"},
         {"fileMime", "legacyImageUrl"}},
        {"SettlementDetail",
         "/details/SettlementDetail",
         {"id", "scope", "amountCents", "currency", "occurredAt", "from", "to", "createdByYou", "attachment"},
         {"groupId", "groupName", "note"}},
        {"WalletTxDetail",
         "/details/WalletTxDetail",
         {"id", "walletId", "walletName", "direction", "amountCents", "currency", "category", "occurredAt",
          "author", "attachment", "canEdit"},
         {"note"}},
        {"TxComment",
         "/details/TxComment",
         {"id", "body", "authorId", "authorName", "createdAt", "mine"},
         {}},

        {"GroupSummary",
         "/groups/GroupSummary",
         {"id", "name", "type", "currency", "memberCount", "balances", "archived"},
         {}},
        {"GroupDetail",
         "/groups/GroupDetail",
         {"group", "members", "transfers", "activity", "totalSpentByCurrency", "yourShareByCurrency",
          "expenseCount"},
         {}},
        {"GroupInfo",
         "/groups/GroupDetail/group",
         {"id", "name", "type", "currency", "archived", "ownerId"},
         {}},
        {"GroupMember",
         "/groups/GroupDetail/members/0",
         {"ref", "name", "balances", "isYou", "isPlaceholder"},
         {"userId"}},
        {"GroupTransfer",
         "/groups/GroupDetail/transfers/0",
         {"fromName", "toName", "amountCents", "currency"},
         {"fromUserId", "toUserId"}},
        {"GroupActivity",
         "/groups/GroupDetail/activity/1",
         {"kind", "id", "title", "category", "amountCents", "currency", "payerName", "mine", "occurredAt"},
         {"paidById", "toUserId", "toName", "enteredByMe", "note"}},

        {"WalletSummary",
         "/wallets/WalletSummary",
         {"id", "name", "kind", "currency", "balanceCents", "balances", "memberCount", "archived"},
         {"targetAmountCents"}},
        {"WalletDetail",
         "/wallets/WalletDetail",
         {"wallet", "balanceCents", "incomeCents", "expenseCents", "members", "pendingInvites", "viewScope",
          "transactions"},
         {}},
        {"WalletInfo",
         "/wallets/WalletDetail/wallet",
         {"id", "name", "kind", "currency", "archived"},
         {"targetAmountCents"}},
        {"WalletMember",
         "/wallets/WalletDetail/members/1",
         {"userId", "name", "realName", "email", "isOwner", "isYou", "archived"},
         {"customName", "image"}},
        {"PendingWalletInvite",
         "/wallets/WalletDetail/pendingInvites/0",
         {"id", "token", "name", "viewScope", "createdAt"},
         {"email"}},
        {"WalletTx",
         "/wallets/WalletDetail/transactions/0",
         {"id", "direction", "amountCents", "currency", "category", "occurredAt"},
         {"userId", "note", "archived"}},
    };
    for (const Presence& row : table) {
        SCOPED_TRACE(row.record);
        // Stays a reference to the shared fixture; each check below works on its own copy.
        const core::Json& object = fixtures().at(Pointer(row.base));
        size_t named = 0;
        for (const auto& [key, value] : object.items()) {
            const auto listed = [&key](const std::vector<const char*>& keys) {
                // Compares the characters, since key is a std::string. Asking for exactly one
                // match means that a key entered twice in the same list does not count as listed.
                return std::count(keys.begin(), keys.end(), key) == 1;
            };
            // Comparing the two answers with != acts as an exclusive or: a key in neither list
            // fails, and so does a key in both.
            EXPECT_TRUE(listed(row.required) != listed(row.optional)) << key;
            ++named;
        }
        // Covers the other direction. The loop above finds fixture keys that the table lacks,
        // while this count finds table keys that the fixture lacks: with four keys in the object
        // and five in the row, 4 is not 5.
        EXPECT_EQ(named, row.required.size() + row.optional.size());

        const Io& io = record(row.record);
        for (const char* key : row.required) {
            SCOPED_TRACE(key);
            // A fresh copy per key, so that exactly one key is missing and the error can have no
            // other cause.
            core::Json without = object;
            without.erase(key);
            // The failure comes from the first read inside readWrite, before anything is written
            // or compared.
            const DecodingError error = decodingFailure(io.readWrite, without);
            EXPECT_EQ(error.record(), row.record);
            EXPECT_EQ(error.key(), key);
        }
        for (const char* key : row.optional) {
            SCOPED_TRACE(key);
            core::Json without = object;
            without.erase(key);
            try {
                // Leaving the key out must not remove it from the output: contains is true for a
                // null member too. What the field is written as is left to the table of
                // exceptional values, because it is not null for each of them; a missing kind, for
                // example, comes back as its default name.
                EXPECT_TRUE(io.readWrite(without).contains(key));
            } catch (const DecodingError& error) {
                // Reports an optional key that turned out to be required, and lets the loop go on
                // to the remaining keys.
                ADD_FAILURE() << error.what();
            }
        }
    }
}

TEST(LedgerRecordsTest, ExceptionalValuesReadAndAreWrittenAsTheRulesSay) {
    // One row reads a changed fixture, writes it and looks at chosen places of the result. The
    // surrounding members are not compared here.
    struct Rule {
        const char* what;
        const char* record;
        Input input;
        // JSON pointers into the written object, with the JSON each must hold.
        std::vector<std::pair<const char*, const char*>> written;
    };
    // In these patches a null member means that the key is gone, so "net missing" and "net null"
    // are different inputs: the first removes net from a friend detail, the second hands a bare
    // null to FriendNet. The pointer for a bare value is empty and stands for the whole output.
    // Patches merge into nested objects, so the learned amounts keep EUR from the fixture and gain
    // USD, where 12.9 becomes 12 and -0.5 becomes 0. Unknown kinds, types and directions are kept
    // as text and do not fail.
    const Rule table[] = {
        {"dashboard without a wallet list",
         "DashboardData",
         {"/dashboard/DashboardData", R"({"walletList":null})"},
         {{"/walletList", "null"}}},
        {"dashboard with an empty wallet list",
         "DashboardData",
         {"/dashboard/DashboardData", R"({"walletList":[]})"},
         {{"/walletList", "[]"}}},
        {"dashboard without learned amounts",
         "DashboardData",
         {"/dashboard/DashboardData", R"({"learnedAmounts":null})"},
         {{"/learnedAmounts", "null"}}},
        {"trend value with a fraction",
         "TrendPoint",
         {"/dashboard/DashboardData/walletTrend/0", R"({"value":1234.9})"},
         {{"/value", "1234"}}},
        {"learned amounts with fractions",
         "LearnedAmountsByDomain",
         {"/dashboard/DashboardData/learnedAmounts", R"({"wallet":{"USD":[12.9,-0.5]}})"},
         {{"/wallet", R"({"EUR":[320000],"USD":[12,0]})"}}},

        {"net as a number", "FriendNet", {nullptr, "1250"}, {{"", "1250"}}},
        {"net as a number with a fraction", "FriendNet", {nullptr, "1250.7"}, {{"", "1250"}}},
        {"net as zero", "FriendNet", {nullptr, "0"}, {{"", "0"}}},
        {"net array keeps its objects only",
         "FriendNet",
         {nullptr, R"([{"currency":"EUR","net":-500},7,"x",null,[1]])"},
         {{"", R"([{"currency":"EUR","net":-500}])"}}},
        {"net missing", "FriendDetail", {"/friends/FriendDetail", R"({"net":null})"}, {{"/net", "[]"}}},
        {"net null", "FriendNet", {nullptr, "null"}, {{"", "[]"}}},
        {"net as text", "FriendNet", {nullptr, R"("1250")"}, {{"", "[]"}}},
        {"net as a flag", "FriendNet", {nullptr, "true"}, {{"", "[]"}}},
        {"net as an object", "FriendNet", {nullptr, R"({"currency":"EUR","net":5})"}, {{"", "[]"}}},
        {"friend without global amounts",
         "FriendDetail",
         {"/friends/FriendDetail", R"({"globalAmounts":null})"},
         {{"/globalAmounts", "null"}}},
        {"expense kind without its kind name",
         "FriendExpenseActivity",
         {"/friends/FriendDetail/activity/0", R"({"kind":null})"},
         {{"/kind", R"("expense")"}}},
        {"settlement kind without its kind name",
         "FriendSettlementActivity",
         {"/friends/FriendDetail/activity/1", R"({"kind":null})"},
         {{"/kind", R"("settlement")"}}},
        {"a kind read directly keeps another kind name",
         "FriendExpenseActivity",
         {"/friends/FriendDetail/activity/0", R"({"kind":"expense_v1"})"},
         {{"/kind", R"("expense_v1")"}}},
        {"friend balance without archived and placeholder flags",
         "FriendCurrencyBalance",
         {"/friends/FriendsResponse/byCurrency/0", R"({"archived":null,"isPlaceholder":null})"},
         {{"/archived", "null"}, {"/isPlaceholder", "null"}}},

        {"expense without createdByYou",
         "ExpenseDetail",
         {"/details/ExpenseDetail", R"({"createdByYou":null})"},
         {{"/createdByYou", "null"}}},
        {"expense amount written as a whole float",
         "ExpenseDetail",
         {"/details/ExpenseDetail", R"({"amountCents":1250.0})"},
         {{"/amountCents", "1250"}}},
        {"expense without splits",
         "ExpenseDetail",
         {"/details/ExpenseDetail", R"({"splits":[]})"},
         {{"/splits", "[]"}}},
        {"split line without user and invitation",
         "ExpenseSplitDetail",
         {"/details/ExpenseDetail/splits/0", R"({"userId":null,"inviteEmail":null})"},
         {{"/userId", "null"}, {"/inviteEmail", "null"}}},
        {"wallet transaction with an unknown direction",
         "WalletTxDetail",
         {"/details/WalletTxDetail", R"({"direction":"transfer"})"},
         {{"/direction", R"("transfer")"}}},

        {"expense count written as a whole float",
         "GroupDetail",
         {"/groups/GroupDetail", R"({"expenseCount":3.0})"},
         {{"/expenseCount", "3"}}},
        {"group without any rows",
         "GroupDetail",
         {"/groups/GroupDetail",
          R"({"members":[],"transfers":[],"activity":[],"totalSpentByCurrency":[],"yourShareByCurrency":[]})"},
         {{"/members", "[]"},
          {"/transfers", "[]"},
          {"/activity", "[]"},
          {"/totalSpentByCurrency", "[]"},
          {"/yourShareByCurrency", "[]"}}},
        {"member without an account",
         "GroupMember",
         {"/groups/GroupDetail/members/0", R"({"userId":null})"},
         {{"/userId", "null"}}},
        {"activity row without enteredByMe",
         "GroupActivity",
         {"/groups/GroupDetail/activity/0", R"({"enteredByMe":null})"},
         {{"/enteredByMe", "null"}}},
        {"activity row of an unknown kind",
         "GroupActivity",
         {"/groups/GroupDetail/activity/0", R"({"kind":"refund"})"},
         {{"/kind", R"("refund")"}}},
        {"group of an unknown type",
         "GroupSummary",
         {"/groups/GroupSummary", R"({"type":"hostel"})"},
         {{"/type", R"("hostel")"}}},

        {"wallet row without a target",
         "WalletSummary",
         {"/wallets/WalletSummary", R"({"targetAmountCents":null})"},
         {{"/targetAmountCents", "null"}}},
        {"member count written as a whole float",
         "WalletSummary",
         {"/wallets/WalletSummary", R"({"memberCount":2.0})"},
         {{"/memberCount", "2"}}},
        {"wallet of an unknown kind",
         "WalletSummary",
         {"/wallets/WalletSummary", R"({"kind":"family"})"},
         {{"/kind", R"("family")"}}},
        {"transaction without archived flag and author",
         "WalletTx",
         {"/wallets/WalletDetail/transactions/0", R"({"archived":null,"userId":null})"},
         {{"/archived", "null"}, {"/userId", "null"}}},
        {"member without custom name and image",
         "WalletMember",
         {"/wallets/WalletDetail/members/1", R"({"customName":null,"image":null})"},
         {{"/customName", "null"}, {"/image", "null"}}},
        {"wallet without members, invitations and transactions",
         "WalletDetail",
         {"/wallets/WalletDetail", R"({"members":[],"pendingInvites":[],"transactions":[]})"},
         {{"/members", "[]"}, {"/pendingInvites", "[]"}, {"/transactions", "[]"}}},
    };
    for (const Rule& rule : table) {
        SCOPED_TRACE(rule.what);
        // Declared outside the try block because the checks after it still need it.
        core::Json written;
        try {
            // Also runs the round trip, so each row proves that its unusual value survives being
            // written and read again with an equal record, hash and text.
            written = record(rule.record).readWrite(build(rule.input));
        } catch (const DecodingError& error) {
            ADD_FAILURE() << error.what();
            // Skips the pointer checks, which would throw on a value that was never filled.
            continue;
        }
        for (const auto& [pointer, expected] : rule.written) {
            SCOPED_TRACE(pointer);
            // Uses the checked lookup, so a key missing from the output throws instead of passing
            // for null.
            EXPECT_EQ(written.at(Pointer(pointer)), json(expected));
        }
    }
}

TEST(LedgerRecordsTest, EqualityFollowsOrderOfListsButNotOfMapKeys) {
    // Two inputs for the same record, with the second one optionally turned round after it was
    // built.
    struct Pair {
        const char* what;
        const char* record;
        Input first;
        Input second;
        // A list or map in the second value whose order is turned round.
        const char* reverse;
        // Whether the two records must compare equal. When they do, equal also checks that their
        // hashes agree.
        bool equal;
    };
    // Rows that reverse a list and expect inequality need a fixture list that reads differently
    // backwards; a list with one element would come out the same. Reversing /expenses turns just
    // the currencies and stays equal, while reversing /expenses/EUR changes the amounts of one
    // currency and does not. The row with the same id patches a settlement into an expense by
    // adding the fields that the expense requires, so the kinds have to differ even where the
    // shared values agree.
    const Pair table[] = {
        {"wallet item: no target versus a target of 0",
         "WalletListItem",
         {"/dashboard/DashboardData/walletList/0"},
         {"/dashboard/DashboardData/walletList/0", R"({"targetAmountCents":0})"},
         nullptr,
         false},
        {"wallet row: no target versus a target of 0",
         "WalletSummary",
         {"/wallets/WalletSummary", R"({"targetAmountCents":null})"},
         {"/wallets/WalletSummary", R"({"targetAmountCents":0})"},
         nullptr,
         false},
        {"net: the number 0 versus an empty list",
         "FriendNet",
         {nullptr, "0"},
         {nullptr, "[]"},
         nullptr,
         false},
        {"net: a list versus the same list with junk",
         "FriendNet",
         {nullptr, R"([{"currency":"EUR","net":5}])"},
         {nullptr, R"([1,{"currency":"EUR","net":5},"x"])"},
         nullptr,
         true},
        {"recent entries in another order",
         "DashboardData",
         {"/dashboard/DashboardData"},
         {"/dashboard/DashboardData"},
         "/recent",
         false},
        {"learned currencies in another key order",
         "LearnedAmountsByDomain",
         {"/dashboard/DashboardData/learnedAmounts"},
         {"/dashboard/DashboardData/learnedAmounts"},
         "/expenses",
         true},
        {"learned amounts of one currency in another order",
         "LearnedAmountsByDomain",
         {"/dashboard/DashboardData/learnedAmounts"},
         {"/dashboard/DashboardData/learnedAmounts"},
         "/expenses/EUR",
         false},
        {"global amounts in another key order",
         "FriendDetail",
         {"/friends/FriendDetail"},
         {"/friends/FriendDetail"},
         "/globalAmounts",
         true},
        {"friend activity in another order",
         "FriendDetail",
         {"/friends/FriendDetail"},
         {"/friends/FriendDetail"},
         "/activity",
         false},
        {"an expense and a settlement with the same id, amount, currency and date",
         "FriendActivity",
         {"/friends/FriendDetail/activity/1"},
         {"/friends/FriendDetail/activity/1",
          R"({"kind":"expense","description":"Settle","category":"other","paidByYou":false,"youOwe":0,
              "yourShareCents":0,"friendShareCents":0})"},
         nullptr,
         false},
        {"the kept kind name takes no part",
         "FriendExpenseActivity",
         {"/friends/FriendDetail/activity/0"},
         {"/friends/FriendDetail/activity/0", R"({"kind":"expense_v1"})"},
         nullptr,
         true},
        {"splits in another order",
         "ExpenseDetail",
         {"/details/ExpenseDetail"},
         {"/details/ExpenseDetail"},
         "/splits",
         false},
        {"members in another order",
         "GroupDetail",
         {"/groups/GroupDetail"},
         {"/groups/GroupDetail"},
         "/members",
         false},
        {"transactions in another order",
         "WalletDetail",
         {"/wallets/WalletDetail"},
         {"/wallets/WalletDetail"},
         "/transactions",
         false},
    };
    for (const Pair& pair : table) {
        SCOPED_TRACE(pair.what);
        // Built into a variable, unlike the first value, because it may still be changed before
        // the comparison.
        core::Json second = build(pair.second);
        if (pair.reverse != nullptr) {
            // A reference into the second value, so the assignment below replaces the list or map
            // in place. The reversed copy is complete before it is assigned, so nothing is
            // overwritten while it is still being read.
            core::Json& turned = second.at(Pointer(pair.reverse));
            turned = reversedOrder(turned);
        }
        // Both reads happen inside equal, so a DecodingError here would leave the test instead of
        // counting as unequal.
        EXPECT_EQ(record(pair.record).equal(build(pair.first), second), pair.equal);
    }
}

TEST(LedgerRecordsTest, OneBadPartMakesTheWholeAnswerUnreadable) {
    // Separates the record that is asked to read from the record that reports the failure, because
    // the error comes from the innermost record that could not be read.
    struct Failure {
        const char* what;
        const char* record;
        Input input;
        // Where the reading failed, and the message when it matters.
        const char* failedRecord;
        const char* key;
        // Left null in rows where the record and the key say enough.
        const char* message = nullptr;
    };
    // The blame follows one rule. A part of the wrong JSON type is reported by the record that
    // holds it: a group given as text names GroupDetail and group. A part that is an object but
    // lacks a member is reported by its own record: a payer without a name names PartyRef and
    // name. With both learned maps gone, the error names expenses. A net list skips junk such as
    // 7, but an object in it is read strictly, so {"currency":"EUR"} fails for its missing net.
    const Failure table[] = {
        {"learned amounts as an empty object",
         "DashboardData",
         {"/dashboard/DashboardData", R"({"learnedAmounts":{"expenses":null,"wallet":null}})"},
         "LearnedAmountsByDomain",
         "expenses"},
        {"learned amounts without the wallet map",
         "DashboardData",
         {"/dashboard/DashboardData", R"({"learnedAmounts":{"wallet":null}})"},
         "LearnedAmountsByDomain",
         "wallet"},
        {"learned amount given as text",
         "LearnedAmountsByDomain",
         {"/dashboard/DashboardData/learnedAmounts", R"({"expenses":{"EUR":["500"]}})"},
         "LearnedAmountsByDomain",
         "expenses"},
        {"recent entry without paidByYou",
         "DashboardData",
         {"/dashboard/DashboardData", "{}", "/recent/1/paidByYou"},
         "RecentItem",
         "paidByYou"},
        {"wallet list that is an object",
         "DashboardData",
         {"/dashboard/DashboardData", R"({"walletList":{"id":"w_home"}})"},
         "DashboardData",
         "walletList"},

        {"net balance object without its net",
         "FriendDetail",
         {"/friends/FriendDetail", R"({"net":[{"currency":"EUR"}]})"},
         "CurrencyBalance",
         "net"},
        {"net number outside the 64-bit range", "FriendNet", {nullptr, "1e300"}, "FriendNet", "net"},
        {"activity kind with a capital letter",
         "FriendActivity",
         {"/friends/FriendDetail/activity/0", R"({"kind":"Expense"})"},
         "FriendActivity",
         "kind",
         R"(Invalid union type "Expense"!)"},
        {"activity without a kind",
         "FriendDetail",
         {"/friends/FriendDetail", "{}", "/activity/1/kind"},
         "FriendActivity",
         "kind",
         R"(Invalid union type "null"!)"},
        {"activity row that is text",
         "FriendDetail",
         {"/friends/FriendDetail", R"({"activity":["e_1001"]})"},
         "FriendDetail",
         "activity"},

        {"expense amount as text",
         "ExpenseDetail",
         {"/details/ExpenseDetail", R"({"amountCents":"8640"})"},
         "ExpenseDetail",
         "amountCents"},
        {"split line that is not an object",
         "ExpenseDetail",
         {"/details/ExpenseDetail", R"({"splits":[[]]})"},
         "ExpenseDetail",
         "splits"},
        {"payer without a name",
         "ExpenseDetail",
         {"/details/ExpenseDetail", "{}", "/paidBy/name"},
         "PartyRef",
         "name"},
        {"settlement without createdByYou",
         "SettlementDetail",
         {"/details/SettlementDetail", R"({"createdByYou":null})"},
         "SettlementDetail",
         "createdByYou"},

        {"transfer row that is a number",
         "GroupDetail",
         {"/groups/GroupDetail", R"({"transfers":[5]})"},
         "GroupDetail",
         "transfers"},
        {"one member without isYou",
         "GroupDetail",
         {"/groups/GroupDetail", "{}", "/members/2/isYou"},
         "GroupMember",
         "isYou"},
        {"activity row without mine",
         "GroupDetail",
         {"/groups/GroupDetail", "{}", "/activity/1/mine"},
         "GroupActivity",
         "mine"},
        {"group that is text",
         "GroupDetail",
         {"/groups/GroupDetail", R"({"group":"g_7f3a"})"},
         "GroupDetail",
         "group"},

        {"transaction that is not an object",
         "WalletDetail",
         {"/wallets/WalletDetail", R"({"transactions":["wt_301"]})"},
         "WalletDetail",
         "transactions"},
        {"transaction without a direction",
         "WalletDetail",
         {"/wallets/WalletDetail", "{}", "/transactions/1/direction"},
         "WalletTx",
         "direction"},
        {"member count as text",
         "WalletSummary",
         {"/wallets/WalletSummary", R"({"memberCount":"3"})"},
         "WalletSummary",
         "memberCount"},
    };
    for (const Failure& failure : table) {
        SCOPED_TRACE(failure.what);
        // The input is built before decodingFailure is entered, so a wrong pointer in a table row
        // surfaces as an error of the JSON library and is not taken for the expected failure.
        const DecodingError error = decodingFailure(record(failure.record).readWrite, build(failure.input));
        EXPECT_EQ(error.record(), failure.failedRecord);
        EXPECT_EQ(error.key(), failure.key);
        // Guards the comparison, since most rows leave the message null.
        if (failure.message != nullptr) {
            EXPECT_EQ(error.message(), failure.message);
        }
    }
}

TEST(LedgerRecordsTest, FriendActivityIsReadByKindAndWritesItsKindLast) {
    const auto detail = FriendDetail::fromJson(fixtures().at(Pointer("/friends/FriendDetail")));
    // Ends the test early if the fixture changes, before the elements are taken by index. The
    // values checked below are tied to that fixture.
    ASSERT_EQ(detail.activity().size(), 3);
    const FriendActivity& expense = detail.activity()[0];
    const FriendActivity& settlement = detail.activity()[1];
    // The two ASSERT lines make sure that each row was read as the expected kind before its
    // pointer is used.
    ASSERT_NE(expense.asExpense(), nullptr);
    ASSERT_NE(settlement.asSettlement(), nullptr);
    EXPECT_EQ(settlement.occurredAt(), "2024-05-12T10:00:00.000Z");
    EXPECT_EQ(expense.asExpense()->youOwe(), 4320);
    // Compares just the beginning of the text, which holds the union name, the kind and the first
    // fields, so later fields of the fixture can change freely.
    EXPECT_TRUE(expense.toString().startsWith("FriendActivity.expense(id: e_1001, description: "));
    EXPECT_TRUE(settlement.toString().startsWith("FriendActivity.settlement(id: s_204, amountCents: 2770"));
    // Looks for the letters anywhere in the text, so a description or note in the fixture that
    // contains "kind" would fail this check too.
    EXPECT_FALSE(expense.toString().contains("kind"));
    const core::Json written = settlement.toJson();
    // Goes to the stored pairs directly, because a lookup by key could not tell where a member
    // stands.
    EXPECT_EQ(written.get_ref<const core::Json::object_t&>().front().first, "id");
    EXPECT_EQ(written.get_ref<const core::Json::object_t&>().back().first, "kind");

    // This fixture has the list form of net, so the balances are filled and the single number is
    // absent.
    EXPECT_EQ(detail.net().balances().size(), 2);
    EXPECT_FALSE(detail.net().singleNet().has_value());
    // The text form names the field as the schema does, not as C++ has to.
    EXPECT_TRUE(detail.toString().startsWith("FriendDetail(friend: FriendInfo(id: u_ana"));
}

TEST(LedgerRecordsTest, FriendNetEqualityHashAndText) {
    // The first argument is the list of balances and the second the single number. This value has
    // the number alone, and the next one has the list alone.
    const FriendNet single({}, 1250);
    const FriendNet list({CurrencyBalance({.currency = "EUR", .net = -500})});
    // The fraction is cut while reading, so 1250.2 and 1250 give equal records with equal hashes
    // and nothing of the .2 is kept.
    EXPECT_EQ(FriendNet::fromJson(json("1250.2")), single);
    EXPECT_EQ(qHash(FriendNet::fromJson(json("1250.2"))), qHash(single));
    EXPECT_EQ(FriendNet::fromJson(json("[]")), FriendNet::empty());
    // A net of 0 and an empty list are different values: the first is written as 0, the second as
    // []. Code that treated the two as the same would lose the form that was received.
    EXPECT_NE(FriendNet({}, 0), FriendNet::empty());
    // Stricter than hashing in general requires, since unequal values may collide. A changed hash
    // function has to keep these two apart for the test to pass.
    EXPECT_NE(qHash(FriendNet({}, 0)), qHash(FriendNet::empty()));
    EXPECT_EQ(single.toString(), "1250");
    EXPECT_EQ(list.toString(), "[CurrencyBalance(currency: EUR, net: -500)]");
    // The empty value is written as an empty array and not as null, which matches how a missing
    // net is written back.
    EXPECT_EQ(FriendNet::empty().toJson(), core::Json::array());
}

TEST(LedgerRecordsTest, AttachmentReferenceAlwaysWritesTheThumbnailKey) {
    // The thumbnail key is left out of the initializer, which compiles because it is optional, and
    // it still appears in the JSON as null. A reader of that JSON can count on all three keys
    // being there.
    const TxAttachment withoutThumb({.fileKey = "receipts/u_me/e_1001.jpg", .fileMime = "image/jpeg"});
    EXPECT_EQ(withoutThumb.toJson().dump(),
              R"({"fileKey":"receipts/u_me/e_1001.jpg","fileMime":"image/jpeg","thumbKey":null})");
    const TxAttachment withThumb(
        {.fileKey = "receipts/u_me/e_1001.jpg", .fileMime = "image/jpeg", .thumbKey = "thumbs/e_1001.webp"});
    EXPECT_EQ(withThumb.toJson()["thumbKey"], "thumbs/e_1001.webp");
    // The two differ in the thumbnail key alone, so the optional field has to take part in
    // equality.
    EXPECT_NE(withThumb, withoutThumb);
}

}  // namespace
}  // namespace tobrix::api
