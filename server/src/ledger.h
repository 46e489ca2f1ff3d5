#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/src/dto/details_records.h"
#include "core/src/util/json.h"
#include "server/src/call.h"
#include "server/src/refusal.h"
#include "server/src/stand_in_server.h"
#include "server/src/store.h"

namespace tobrix::server::ledger {

using core::Json;

inline const std::string kV1 = "/api/v1";

// The largest amount the app reads or writes (2^53 − 1 cents). No amount or share may exceed it,
// nor may the amounts of one group, one pair of people or one wallet add up beyond it per
// currency, so that no balance computed from them can overflow.
inline constexpr std::int64_t kMaxCents = 9007199254740991;

// The value itself, or a 422 "invalid" failure: a code of the currency table; a client id of 1 to
// 64 characters; an amount above zero and at most kMaxCents; an ISO 8601 date (the app's reading).
std::string cleanCurrency(const std::string& raw);
std::string cleanId(const std::string& raw);
std::int64_t positiveCents(std::int64_t cents, const std::string& key = "amountCents");
std::string cleanDate(const std::string& raw, const std::string& key = "occurredAt");

// total + value, held at the ends of the 64-bit range instead of wrapping.
std::int64_t addClamped(std::int64_t total, std::int64_t value);

// Refuses 422 unless `amount` fits in `volume`, the sum of the context's amounts in the currency
// (the changed entry's old amount already left out).
void requireRoom(double volume, std::int64_t amount);
// The sums of the amounts of a group, of the one-to-one entries of two people, and of a wallet's
// transactions in one currency, leaving out the entry with id `except`.
double groupVolume(Store& store, const std::string& groupId, const std::string& currency,
                   const std::string& except);
double pairVolume(Store& store, const std::string& a, const std::string& b, const std::string& currency,
                  const std::string& except);
double walletVolume(Store& store, const std::string& walletId, const std::string& currency,
                    const std::string& except);

// A creation under the client's id. isRepeat answers a known id itself: 200 with the id for a
// repeat by its creator, 409 "idTaken" for someone else's. insertOnce runs the check again and
// the insert in one transaction, so requests racing with one id insert once; true when it did.
bool isRepeat(Call& c, const char* table, const char* creatorColumn, const std::string& id);
bool insertOnce(Call& c, const char* table, const char* creatorColumn, const std::string& id,
                const std::function<void()>& insert);

// Per-currency sums.
using CurrencyMap = std::map<std::string, std::int64_t>;
// Non-zero entries, the larger magnitude first (ties by currency code): [{"currency", key}].
Json currencyList(const CurrencyMap& amounts, const char* key, bool keepZero = false);

// Names as shown to others: the account's name, else its e-mail address.
std::string userName(Store& store, const std::string& userId);
std::string userEmail(Store& store, const std::string& userId);
bool userExists(Store& store, const std::string& userId);
bool isPlaceholder(Store& store, const std::string& userId);

// Group membership of registered (or placeholder) people.
bool isGroupMember(Store& store, const std::string& groupId, const std::string& userId);
std::vector<std::string> groupUserIds(Store& store, const std::string& groupId);
// Refuses 404 when the group does not exist, 403 when the user is not a member.
void requireGroupMember(Store& store, const std::string& groupId, const std::string& userId);

// Wallet members that are not archived.
std::vector<std::string> walletUserIds(Store& store, const std::string& walletId);
// The members who may read a transaction of this creator: those who see everyone's, and the
// creator; a member who sees only her own hears nothing of the others'.
std::vector<std::string> walletTxAudience(Store& store, const std::string& walletId,
                                          const std::string& creatorId);

// Friendship in both directions (placeholders only hold the creator's side).
void befriend(Store& store, const std::string& a, const std::string& b, std::int64_t now);

// Net balances by the sign rule (positive: the other side owes the user).
// Pairwise: person id -> currency -> what that person owes the user through the one-to-one entries
// of the two (expenses outside groups and payments outside groups). Group debts stay in their
// groups, so that each debt is counted once.
std::map<std::string, CurrencyMap> pairwiseNets(Store& store, const std::string& userId);

// Every balance the user holds, each debt once: the one-to-one nets of each friend (archived ones
// too) and the user's net in each group (archived ones too).
struct BalanceSheet {
    std::map<std::string, CurrencyMap> friends;
    std::map<std::string, CurrencyMap> groups;
};
BalanceSheet balanceSheet(Store& store, const std::string& userId);

// Group: member ref -> currency -> what the group owes the member.
std::map<std::string, CurrencyMap> groupNets(Store& store, const std::string& groupId);

struct Party {
    std::string ref;
    std::string name;
    std::int64_t net;
};
struct Transfer {
    std::size_t from;  // indexes into the parties given
    std::size_t to;
    std::int64_t amount;
};
// Greedy settle-up of one currency: the largest debtor pays the largest creditor (ties by name,
// then ref) until everyone is even; at most n-1 payments. The nets must add up to zero.
std::vector<Transfer> settleUp(const std::vector<Party>& parties);

struct GroupTransfer {
    std::string fromRef;
    std::string fromName;
    std::string toRef;
    std::string toName;
    std::int64_t amount;
    std::string currency;
};
// The group's settle-up suggestions, the group's currency first, then by currency code.
std::vector<GroupTransfer> groupTransfers(Store& store, const std::string& groupId,
                                          const std::map<std::string, CurrencyMap>& nets);

// Visibility of entries; each refuses 404 for an unknown id and 403 for a stranger.
struct ExpenseRow {
    std::string id;
    std::optional<std::string> groupId;
    std::optional<std::string> friendId;
    std::string paidById;
    std::string createdBy;
};
ExpenseRow requireExpense(Store& store, const std::string& id, const std::string& userId);
struct SettlementRow {
    std::string id;
    std::optional<std::string> groupId;
    std::string fromUserId;
    std::string toUserId;
    std::string createdBy;
};
SettlementRow requireSettlement(Store& store, const std::string& id, const std::string& userId);
struct WalletTxRow {
    std::string id;
    std::string walletId;
    std::string userId;
};
WalletTxRow requireWalletTx(Store& store, const std::string& id, const std::string& userId);
// Users who see an entry (and hear about its changes).
std::vector<std::string> expenseAudience(Store& store, const std::string& id);
std::vector<std::string> settlementAudience(Store& store, const std::string& id);

// {"hasFile", "hasThumb", "fileMime"?}
Json attachmentJson(const SqlValue& fileKey, const SqlValue& fileMime, const SqlValue& thumbKey);
// The attachment an entry update names, its files checked to be the caller's own; an absent
// attachment detaches.
struct Attachment {
    std::optional<std::string> fileKey;
    std::optional<std::string> fileMime;
    std::optional<std::string> thumbKey;
};
Attachment checkedAttachment(Store& store, const std::optional<api::TxAttachment>& given,
                             const std::string& userId);
// When the body of an entry update is {"attachment": …}: sets (or clears) the entry's receipt in
// table (a fixed name of this code) and says true; false for any other update.
bool updatedAttachment(Call& c, const char* table, const std::string& id);

// Quick amounts: per currency, up to 8 distinct amounts the user entered in the last 180 days,
// most frequent first, ties by latest use.
Json learnedAmounts(Store& store, const std::string& table, const std::string& userColumn,
                    const std::string& userId, std::int64_t now);

// What the friend, group and wallet detail endpoints answer, with their rights checks (404 for an
// unknown id or someone not a friend, 403 for a stranger to a group or wallet).
Json friendDetailData(Store& store, const std::string& me, const std::string& friendId, std::int64_t now);
Json groupDetailData(Store& store, const std::string& me, const std::string& groupId);
Json walletDetailData(Store& store, const std::string& me, const std::string& walletId, std::int64_t now);

void installHooks(StandInServer& server);

// Seeds the demo account and its lived-in month once; gives the password to print on the first start.
std::optional<std::string> seedDemo(StandInServer& server);
// Seeds, once, a superadmin, sixty varied accounts and receipts of every kind for the demo account;
// gives the admin's password to print on the first start.
std::optional<std::string> seedDemoAdmin(StandInServer& server);
// A fresh random password for an account seeded earlier, so that every start of a demo server can
// print a sign-in that works; none when no account has that e-mail.
std::optional<std::string> renewDemoPassword(StandInServer& server, const std::string& email);

}  // namespace tobrix::server::ledger
