#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/src/util/json.h"
#include "server/src/stand_in_server.h"
#include "server/src/store.h"

namespace tobrix::server::ledger {

using core::Json;

// A refusal thrown from deep inside a handler; the route wrapper answers it.
struct Refused {
    int status;
    std::string code;
    std::string message;
};
[[noreturn]] void refuse(int status, const std::string& code, const std::string& message);
[[noreturn]] void notFound();
[[noreturn]] void invalid(const std::string& message);

// What a ledger handler gets: the server, the signed-in user and the time of the request.
struct Context {
    StandInServer& server;
    Store& store;
    std::string me;
    std::int64_t now;

    void publish(const std::vector<std::string>& userIds, const ChangeEvent& event) const;
};

inline const std::string kV1 = "/api/v1";

// {"data": {"ok": true}}.
void ok(httplib::Response& res, int status = 200);
// {"data": {"id": id}}: 201 when the creation is new, 200 for a repeat of the same client id.
void created(httplib::Response& res, const std::string& id, bool fresh);
// The value itself, or a 422 "invalid" failure.
std::string cleanCurrency(const std::string& raw);
std::string cleanId(const std::string& raw);

using Handler = std::function<void(Context&, const httplib::Request&, httplib::Response&)>;
// Checks the bearer token, runs the handler and answers a Refused it throws.
httplib::Server::Handler guarded(StandInServer& server, Handler handler);

// The request body as an object, or a 400 refusal.
Json objectBody(const httplib::Request& req);

// Body readers that refuse with 422 "invalid" when the member has the wrong type.
std::string requiredText(const Json& body, const char* key);
std::optional<std::string> optionalText(const Json& body, const char* key);
std::int64_t requiredCents(const Json& body, const char* key);
std::optional<std::int64_t> optionalCents(const Json& body, const char* key);
bool requiredFlag(const Json& body, const char* key);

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

// Friendship in both directions (placeholders only hold the creator's side).
void befriend(Store& store, const std::string& a, const std::string& b, std::int64_t now);

// Net balances by the sign rule (positive: the other side owes the user).
// Pairwise: person id -> currency -> what that person owes the user: one-to-one entries as they
// are, group entries through the group's suggested payments (so paying them settles everyone).
// byGroup, when given, receives the nets of each of the user's groups.
std::map<std::string, CurrencyMap> pairwiseNets(
    Store& store, const std::string& userId,
    std::map<std::string, std::map<std::string, CurrencyMap>>* byGroup = nullptr);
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
// Reads {"attachment": TxAttachment | null}; the caller must own the files it names.
struct Attachment {
    std::optional<std::string> fileKey;
    std::optional<std::string> fileMime;
    std::optional<std::string> thumbKey;
};
Attachment readAttachment(Store& store, const Json& body, const std::string& userId);

// Quick amounts: per currency, up to 8 distinct amounts the user entered in the last 180 days,
// most frequent first, ties by latest use.
Json learnedAmounts(Store& store, const std::string& table, const std::string& userColumn,
                    const std::string& userId, std::int64_t now);

// Route groups of the ledger.
void registerPeopleRoutes(StandInServer& server);    // /friends, /groups
void registerEntryRoutes(StandInServer& server);     // /expenses, /settlements, /comments
void registerWalletRoutes(StandInServer& server);    // /wallets, /wallet-transactions
void registerDashboardRoute(StandInServer& server);  // /dashboard
void installHooks(StandInServer& server);

// Seeds the demo account and its ledger once; gives the password to print on the first start.
std::optional<std::string> seedDemo(StandInServer& server);

}  // namespace tobrix::server::ledger
