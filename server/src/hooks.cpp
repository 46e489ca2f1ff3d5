/*
 * Supplies the hooks used until a ledger replaces them: names, audiences and attachments come back
 * empty, joining does nothing and reading another's file is denied. Only mayInvite consults the
 * store, since placeholder people live in the users table.
 */
#include "server/src/hooks.h"

#include "server/src/util.h"

namespace tobrix::server {

LedgerHooks LedgerHooks::defaults() {
    LedgerHooks hooks;
    hooks.targetName = [](Store&, const std::string&, const std::string&) -> std::optional<std::string> {
        return std::nullopt;
    };
    hooks.mayInvite = [](Store& store, const std::string& userId, const std::string& kind,
                         const std::string& id) {
        // Groups and wallets are unknown here, so inviting into one is answered as not found.
        if (kind != "placeholder") {
            notFound();
        }
        const auto rows =
            store.query("SELECT created_by FROM users WHERE id = ? AND is_placeholder = 1", {id});
        // A real account's id also ends here, as the query takes placeholders only. Reading
        // rows[0] below relies on notFound() not returning.
        if (rows.empty()) {
            notFound();
        }
        if (optText(rows[0][0]) != userId) {
            refuse(403, "notOwn", "This person is not yours to invite");
        }
    };
    hooks.join = [](Store&, const std::string&, const std::string&, const std::string&, const std::string&,
                    const std::string&) {};
    hooks.audience = [](Store&, const std::string&, const std::string&) {
        return std::vector<std::string>{};
    };
    hooks.mayReadFile = [](Store&, const std::string&, const std::string&) { return false; };
    hooks.attachmentFile = [](Store&, const std::string&, const std::string&,
                              const std::string&) -> std::optional<std::string> { return std::nullopt; };
    return hooks;
}

}  // namespace tobrix::server
