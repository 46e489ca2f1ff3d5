#pragma once

#include <functional>
#include <optional>
#include <string>

#include "server/src/store.h"

namespace tobrix::server {

// Outcome of a check that may be refused: status 0 means allowed.
struct Refusal {
    int status = 0;
    std::string code;
    std::string message;
    explicit operator bool() const { return status != 0; }
};

// What the ledger side of the server plugs into the account side. The defaults know no groups,
// wallets or attachments; the ledger route groups replace them when they register.
struct LedgerHooks {
    // Name of the group or wallet, nullopt when it does not exist. kind is "group" or "wallet".
    std::function<std::optional<std::string>(Store&, const std::string& kind, const std::string& id)>
        targetName;
    // May this user invite others into the group, wallet or for the placeholder person?
    std::function<Refusal(Store&, const std::string& userId, const std::string& kind, const std::string& id)>
        mayInvite;
    // Makes the user a member (or takes over the placeholder); runs inside the accept transaction.
    std::function<void(Store&, const std::string& userId, const std::string& inviterId,
                       const std::string& kind, const std::string& id)>
        join;
    // Users who hear about an accepted invitation besides the inviter and the new member.
    std::function<std::vector<std::string>(Store&, const std::string& kind, const std::string& id)> audience;
    // May this user read a stored file that someone else uploaded (a shared attachment)?
    std::function<bool(Store&, const std::string& userId, const std::string& fileKey)> mayReadFile;
    // The file key of the receipt attached to an entry; owner is "expense", "settlement" or
    // "wallet-tx". A refusal answers as it says; nullopt without a refusal is 404.
    std::function<std::optional<std::string>(Store&, const std::string& userId, const std::string& owner,
                                             const std::string& id, Refusal& refusal)>
        attachmentFile;

    static LedgerHooks defaults();
};

}  // namespace tobrix::server
