/*
 * Connects the server's general invitation and file handling to groups, wallets and placeholder
 * people by filling the function slots of LedgerHooks. An invitation is first judged by mayInvite,
 * and join then writes the membership and the friendships that follow from it. File reads go
 * through mayReadFile, which leans on attachmentFile and so on the same visibility checks as the
 * entries themselves. The order inside installHooks matters: the earlier mayInvite is saved before
 * it is replaced, and attachmentFile is set before mayReadFile copies it.
 */
#include "core/src/util/uuid.h"
#include "server/src/auth.h"
#include "server/src/ledger.h"
#include "server/src/util.h"

namespace tobrix::server::ledger {
namespace {

// Moves everything recorded for a placeholder person over to the account that took it over.
void takeOver(Store& store, const std::string& placeholderId, const std::string& userId, std::int64_t now) {
    // The ref changes together with the user id, as a registered member's ref is that id. Where
    // the account is already in the group, the update may collide with its existing row; OR IGNORE
    // then leaves the placeholder's row in place.
    store.exec("UPDATE OR IGNORE group_members SET user_id = ?1, ref = ?1 WHERE user_id = ?2",
               {userId, placeholderId});
    // Clears the rows the update had to skip. Run before it, this would delete the memberships
    // that are to be moved.
    store.exec("DELETE FROM group_members WHERE user_id = ?", {placeholderId});
    store.exec("UPDATE expense_splits SET user_id = ? WHERE user_id = ?", {userId, placeholderId});
    store.exec("UPDATE expenses SET paid_by_id = ? WHERE paid_by_id = ?", {userId, placeholderId});
    store.exec("UPDATE expenses SET friend_id = ? WHERE friend_id = ?", {userId, placeholderId});
    store.exec("UPDATE settlements SET from_user_id = ? WHERE from_user_id = ?", {userId, placeholderId});
    store.exec("UPDATE settlements SET to_user_id = ? WHERE to_user_id = ?", {userId, placeholderId});
    // Whoever had the placeholder as a friend gets the account instead, now in both directions,
    // since the account has a view of its own. If that person is the account itself, befriend does
    // nothing.
    for (const auto& row :
         store.query("SELECT user_id FROM friendships WHERE friend_id = ?", {placeholderId})) {
        befriend(store, text(row[0]), userId, now);
    }
    // The extra condition keeps a registered account from being deleted should its id ever arrive
    // here.
    store.exec("DELETE FROM users WHERE id = ? AND is_placeholder = 1", {placeholderId});
}

}  // namespace

void installHooks(StandInServer& server) {
    LedgerHooks& hooks = server.hooks();
    // The join hook keeps this pointer and reads the time at each call, so the clock must live as
    // long as the hooks.
    const core::Clock* clock = &server.clock();
    // A copy of the rule installed earlier. Without it, the fallback at the end of the new
    // mayInvite would have nothing but itself to call.
    const auto placeholderRule = hooks.mayInvite;

    hooks.targetName = [](Store& store, const std::string& kind,
                          const std::string& id) -> std::optional<std::string> {
        const auto rows = store.query(kind == "group" ? "SELECT name FROM ledger_groups WHERE id = ?"
                                                      : "SELECT name FROM wallets WHERE id = ?",
                                      {id});
        return rows.empty() ? std::nullopt : std::optional(text(rows[0][0]));
    };

    // Returning normally is the permission; a refusal leaves by exception. Kinds other than group
    // and wallet go on to the earlier rule.
    hooks.mayInvite = [placeholderRule](Store& store, const std::string& userId, const std::string& kind,
                                        const std::string& id) {
        if (kind == "group") {
            if (store.query("SELECT 1 FROM ledger_groups WHERE id = ?", {id}).empty()) {
                notFound();
            }
            if (!isGroupMember(store, id, userId)) {
                refuse(403, "forbidden", "Not a member");
            }
            return;
        }
        if (kind == "wallet") {
            // The LEFT JOIN tells two cases apart: no row means that the wallet does not exist,
            // while a row with a null second column means that the user is not a member.
            const auto rows = store.query(
                "SELECT w.archived, m.archived FROM wallets w LEFT JOIN wallet_members m"
                " ON m.wallet_id = w.id AND m.user_id = ? WHERE w.id = ?",
                {userId, id});
            if (rows.empty()) {
                notFound();
            }
            // The null test must come first, so that a missing membership is refused before its
            // flag is read as a number. A wallet archived as a whole blocks invitations just as
            // the member's own archiving does.
            if (std::holds_alternative<std::nullptr_t>(rows[0][1]) || integer(rows[0][0]) != 0 ||
                integer(rows[0][1]) != 0) {
                refuse(403, "forbidden", "Not an active member");
            }
            return;
        }
        placeholderRule(store, userId, kind, id);
    };

    hooks.join = [clock](Store& store, const std::string& userId, const std::string& inviterId,
                         const std::string& kind, const std::string& id, const std::string& viewScope) {
        const std::int64_t now = clock->nowMs();
        if (kind == "group") {
            // Accepting twice changes nothing, not even the friendships.
            if (isGroupMember(store, id, userId)) {
                return;
            }
            // An e-mail invitee already in the group becomes the account.
            const std::string email = canonicalEmail(userEmail(store, userId));
            // Shares recorded under the address become the account's, but only in this group; the
            // same address invited elsewhere waits for its own join.
            store.exec(
                "UPDATE expense_splits SET user_id = ?, invite_email = NULL WHERE invite_email = ?"
                " AND expense_id IN (SELECT id FROM expenses WHERE group_id = ?)",
                {userId, email, id});
            store.exec(
                "UPDATE group_members SET user_id = ?1, ref = ?1, invite_email = NULL"
                " WHERE group_id = ?2 AND ref = ?3",
                {userId, id, "e:" + email});
            // Asked again because the update above may have just made the user a member; a new row
            // is added only when no invited one was waiting.
            if (!isGroupMember(store, id, userId)) {
                // The new member goes to the end: positions 0 to 2 give 3, and an empty group
                // gives -1 + 1 = 0.
                const auto next = store.query(
                    "SELECT COALESCE(MAX(position), -1) + 1 FROM group_members WHERE group_id = ?", {id});
                store.exec("INSERT INTO group_members (group_id, ref, user_id, position) VALUES (?, ?, ?, ?)",
                           {id, userId, userId, integer(next[0][0])});
            }
            // Read after the membership is written, so the list includes the user, whom befriend
            // skips.
            for (const auto& other : groupUserIds(store, id)) {
                befriend(store, userId, other, now);
            }
        } else if (kind == "wallet") {
            // A member invites at most with the view she holds herself when the invitee joins.
            const auto inviter =
                store.query("SELECT granted_scope FROM wallet_members WHERE wallet_id = ? AND user_id = ?",
                            {id, inviterId});
            // An inviter who is no longer in the wallet counts as one with the narrow view, so the
            // invitee gets 'mine'.
            const bool inviterSeesAll = !inviter.empty() && text(inviter[0][0]) != "mine";
            const std::string granted = viewScope == "mine" || !inviterSeesAll ? "mine" : "all";
            // Someone who returns to a wallet is only taken out of the archive; the old scopes and
            // joining date stay, whatever this invitation offers.
            store.exec(
                "INSERT INTO wallet_members (wallet_id, user_id, view_scope, granted_scope, joined_at)"
                " VALUES (?, ?, ?, ?, ?) ON CONFLICT (wallet_id, user_id) DO UPDATE SET archived = 0",
                {id, userId, granted, granted, now});
            befriend(store, userId, inviterId, now);
        } else if (kind == "placeholder") {
            takeOver(store, id, userId, now);
            befriend(store, userId, inviterId, now);
        } else {
            befriend(store, userId, inviterId, now);
        }
    };

    hooks.audience = [](Store& store, const std::string& kind, const std::string& id) {
        if (kind == "group") {
            return groupUserIds(store, id);
        }
        if (kind == "wallet") {
            return walletUserIds(store, id);
        }
        return std::vector<std::string>{};
    };

    // The require call runs before the key is read, so a stranger gets a refusal and not a hint
    // that a file exists. An entry without a receipt gives no value. Any owner other than expense
    // and settlement is treated as a wallet transaction.
    hooks.attachmentFile = [](Store& store, const std::string& userId, const std::string& owner,
                              const std::string& id) -> std::optional<std::string> {
        std::vector<SqlRow> rows;
        if (owner == "expense") {
            requireExpense(store, id, userId);
            rows = store.query("SELECT file_key FROM expenses WHERE id = ?", {id});
        } else if (owner == "settlement") {
            requireSettlement(store, id, userId);
            rows = store.query("SELECT file_key FROM settlements WHERE id = ?", {id});
        } else {
            requireWalletTx(store, id, userId);
            rows = store.query("SELECT file_key FROM wallet_transactions WHERE id = ?", {id});
        }
        return rows.empty() ? std::nullopt : optText(rows[0][0]);
    };

    hooks.mayReadFile = [attachment = hooks.attachmentFile](Store& store, const std::string& userId,
                                                            const std::string& fileKey) {
        // One file may hang on several entries, as receipt or as thumbnail, so the search goes on
        // until one of them is visible to the user.
        for (const auto& [table, owner] :
             {std::pair{"expenses", "expense"}, std::pair{"settlements", "settlement"},
              std::pair{"wallet_transactions", "wallet-tx"}}) {
            for (const auto& row : store.query(
                     std::string("SELECT id FROM ") + table + " WHERE file_key = ?1 OR thumb_key = ?1",
                     {fileKey})) {
                // Whoever may see an entry may see the files attached to it.
                try {
                    // The returned key does not matter, only that no refusal was thrown. A Refused
                    // moves on to the next entry; any other exception still ends the request.
                    attachment(store, userId, owner, text(row[0]));
                    return true;
                } catch (const Refused&) {
                }
            }
        }
        return false;
    };
}

}  // namespace tobrix::server::ledger
