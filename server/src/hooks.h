#pragma once

#include <functional>
#include <optional>
#include <string>

#include "server/src/refusal.h"
#include "server/src/store.h"

namespace tobrix::server {

// What the ledger side of the server plugs into the account side. The defaults know no groups,
// wallets or attachments; the ledger route groups replace them when they register.
struct LedgerHooks {
    // Name of the group or wallet, nullopt when it does not exist. kind is "group" or "wallet".
    std::function<std::optional<std::string>(Store&, const std::string& kind, const std::string& id)>
        targetName;
    // Refuses (throws Refused) unless this user may invite others into the group, wallet or for
    // the placeholder person.
    std::function<void(Store&, const std::string& userId, const std::string& kind, const std::string& id)>
        mayInvite;
    // Makes the user a member (or takes over the placeholder); runs inside the accept transaction.
    // viewScope is the accepted invitation's own ("all" when it names none).
    std::function<void(Store&, const std::string& userId, const std::string& inviterId,
                       const std::string& kind, const std::string& id, const std::string& viewScope)>
        join;
    // Users who hear about an accepted invitation besides the inviter and the new member.
    std::function<std::vector<std::string>(Store&, const std::string& kind, const std::string& id)> audience;
    // May this user read a stored file that someone else uploaded (a shared attachment)?
    std::function<bool(Store&, const std::string& userId, const std::string& fileKey)> mayReadFile;
    // The file key of the receipt attached to an entry; owner is "expense", "settlement" or
    // "wallet-tx". Refuses (throws Refused) when the user may not see the entry; nothing when it has
    // no attachment.
    std::function<std::optional<std::string>(Store&, const std::string& userId, const std::string& owner,
                                             const std::string& id)>
        attachmentFile;

    static LedgerHooks defaults();
};

}  // namespace tobrix::server
