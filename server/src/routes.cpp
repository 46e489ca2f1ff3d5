/*
 * Holds the endpoint table and drives both admission and dispatch from it. registerAllRoutes hands
 * each row to the HTTP listener and installs admitRequest as the gate, which looks the request up
 * in the same table with findRoute and decides on sign-in and body size before the handler runs.
 * Both sides must pick the same row for a request, so the table's order and the matching rules
 * matter to each of them. Handlers are reached through serveRoute.
 */
#include "server/src/routes.h"

#include <array>
#include <regex>
#include <vector>

#include "server/src/envelope.h"
#include "server/src/handlers.h"
#include "server/src/ledger.h"

namespace tobrix::server {
namespace {

using enum Access;
using enum Method;
using namespace ledger;

// Patterns are matched against the whole path, in this order within a method.
constexpr std::array kRoutes = std::to_array<Route>({
    // ---- sign-in, registration, tokens ----
    {post, "/api/v1/auth/register", anyone, &registerAccount},
    {post, "/api/v1/auth/login", anyone, &login},
    {post, "/api/v1/auth/refresh", anyone, &refresh},
    {post, "/api/v1/auth/logout", signedIn, &logout},
    {get, "/api/v1/auth/me", signedIn, &currentUser},
    {post, "/api/v1/auth/google", anyone, &googleSignIn},
    {post, "/api/v1/auth/apple", anyone, &socialSignIn},
    {post, "/api/v1/auth/password/reset-request", anyone, &requestPasswordReset},
    {post, "/api/v1/auth/password/reset", anyone, &resetPassword},
    // ---- profile ----
    {patch, "/api/v1/profile", signedIn, &updateProfileName},
    {patch, "/api/v1/profile/password", signedIn, &changePassword},
    {patch, "/api/v1/profile/email", signedIn, &changeEmail},
    {post, "/api/v1/profile/delete/request", signedIn, &requestDeletion},
    {post, "/api/v1/profile/delete/confirm", signedIn, &confirmDeletion},
    {post, "/api/v1/profile/delete/cancel", signedIn, &cancelDeletion},
    // ---- settings ----
    {patch, "/api/v1/settings/preferences", signedIn, &updatePreferences},
    {patch, "/api/v1/settings/currencies", signedIn, &updateCurrencies},
    {patch, "/api/v1/settings/pdf", signedIn, &updatePdfSettings},
    {get, "/api/v1/settings/pdf/background", signedIn, &pdfBackground},
    {put, "/api/v1/settings/pdf/background", signedIn, &setPdfBackground,
     kMaxBackgroundChars + kBodyEnvelopeBytes},
    {del, "/api/v1/settings/pdf/background", signedIn, &removePdfBackground},
    // ---- push ----
    {post, "/api/v1/push/register", signedIn, &registerPush},
    {post, "/api/v1/push/unregister", signedIn, &unregisterPush},
    // ---- message catalogs ----
    {get, "/api/v1/messages/manifest", anyone, &messagesManifest},
    {get, "/api/v1/messages", anyone, &messages},
    // ---- invitations (a link is previewed before anyone signs in) ----
    {post, "/api/v1/invites", signedIn, &createInvite},
    {get, "/api/v1/invites/([^/]+)", anyone, &invitePreview},
    {post, "/api/v1/invites/accept", signedIn, &acceptInvite},
    // ---- files ----
    {post, "/api/v1/receipts/upload", signedIn, &uploadReceipt, kMaxUploadBytes + kBodyEnvelopeBytes},
    {get, "/api/files/(expense|settlement|wallet-tx)/([^/]+)", signedIn, &serveAttachment},
    {get, "/api/files/([^/]+)", signedIn, &serveReceiptFile},
    {get, "/api/(friends|groups|wallets)/([^/]+)/pdf", signedIn, &statementPdf},
    // ---- receipt library ----
    {post, "/api/v1/receipts", signedIn, &createReceipt},
    {get, "/api/v1/receipts", signedIn, &listReceipts},
    {get, "/api/v1/receipts/([^/]+)", signedIn, &getReceipt},
    {del, "/api/v1/receipts/([^/]+)", signedIn, &deleteReceipt},
    // ---- administration ----
    {get, "/api/v1/admin/users", signedIn, &adminUsers},
    {get, "/api/v1/admin/users/([^/]+)/stats", signedIn, &adminUserStats},
    {get, "/api/v1/admin/overview", signedIn, &adminOverview},
    {del, "/api/v1/admin/users/([^/]+)", signedIn, &adminDeleteUser},
    {post, "/api/v1/admin/users/([^/]+)/impersonate", signedIn, &adminImpersonate},
    // ---- event stream ----
    {get, "/api/v1/stream", signedIn, &eventStream},
    // ---- friends ----
    {get, "/api/v1/friends", signedIn, &listFriends},
    {get, "/api/v1/friends/known", signedIn, &knownPeople},
    {get, "/api/v1/friends/([^/]+)", signedIn, &getFriend},
    {post, "/api/v1/friends", signedIn, &addFriend},
    {patch, "/api/v1/friends/([^/]+)", signedIn, &updateFriend},
    // ---- groups ----
    {get, "/api/v1/groups", signedIn, &listGroups},
    {post, "/api/v1/groups", signedIn, &createGroup},
    {get, "/api/v1/groups/([^/]+)", signedIn, &getGroup},
    {patch, "/api/v1/groups/([^/]+)", signedIn, &updateGroup},
    {post, "/api/v1/groups/([^/]+)/members", signedIn, &addGroupMember},
    {del, "/api/v1/groups/([^/]+)/members/([^/]+)", signedIn, &removeGroupMember},
    {patch, "/api/v1/groups/([^/]+)/members/([^/]+)", signedIn, &renameGroupMember},
    // ---- expenses and settlements ----
    {post, "/api/v1/expenses", signedIn, &createExpense},
    {get, "/api/v1/expenses/([^/]+)", signedIn, &getExpense},
    {patch, "/api/v1/expenses/([^/]+)", signedIn, &updateExpense},
    {del, "/api/v1/expenses/([^/]+)", signedIn, &deleteExpense},
    {post, "/api/v1/settlements", signedIn, &createSettlement},
    {get, "/api/v1/settlements/([^/]+)", signedIn, &getSettlement},
    {patch, "/api/v1/settlements/([^/]+)", signedIn, &updateSettlement},
    {del, "/api/v1/settlements/([^/]+)", signedIn, &deleteSettlement},
    // ---- comment threads ----
    {get, "/api/v1/(expenses|settlements|wallet-transactions)/([^/]+)/comments", signedIn, &listComments},
    {post, "/api/v1/(expenses|settlements|wallet-transactions)/([^/]+)/comments", signedIn, &addComment},
    {del, "/api/v1/comments/([^/]+)", signedIn, &deleteComment},
    // ---- wallets ----
    {get, "/api/v1/wallets", signedIn, &listWallets},
    {post, "/api/v1/wallets", signedIn, &createWallet},
    {get, "/api/v1/wallets/([^/]+)", signedIn, &getWallet},
    {patch, "/api/v1/wallets/([^/]+)", signedIn, &updateWallet},
    {post, "/api/v1/wallets/([^/]+)/members", signedIn, &addWalletMember},
    {del, "/api/v1/wallets/([^/]+)/members/([^/]+)", signedIn, &removeWalletMember},
    {patch, "/api/v1/wallets/([^/]+)/members/([^/]+)", signedIn, &updateWalletMember},
    {post, "/api/v1/wallets/invites/([^/]+)/revoke", signedIn, &revokeWalletInvite},
    {post, "/api/v1/wallets/([^/]+)/transactions", signedIn, &addWalletTx},
    {get, "/api/v1/wallet-transactions/([^/]+)", signedIn, &getWalletTx},
    {patch, "/api/v1/wallet-transactions/([^/]+)", signedIn, &updateWalletTx},
    // ---- dashboard ----
    {get, "/api/v1/dashboard", signedIn, &getDashboard},
    // ---- assistant ----
    {get, "/api/v1/assistant", signedIn, &assistantStatus},
    {post, "/api/v1/assistant/consent", signedIn, &assistantConsent},
    {post, "/api/v1/assistant/interpret", signedIn, &assistantInterpret, kMaxAudioBytes + kBodyEnvelopeBytes},
    {post, "/api/v1/assistant/confirm", signedIn, &assistantConfirm},
    {post, "/api/v1/assistant/undo", signedIn, &assistantUndo},
    // ---- address lookup and the sign-in provider (origin root) ----
    {get, "/geo/search", anyone, &geoSearch},
    {get, "/geo/reverse", anyone, &geoReverse},
    {get, "/oauth/authorize", anyone, &oauthAuthorizeForm},
    {post, "/oauth/authorize", anyone, &oauthAuthorizeDecision},
    {post, "/oauth/token", anyone, &oauthToken},
    // ---- releases and web pages (origin root) ----
    {get, "/v1/version.json", anyone, &releaseManifest},
    {get, "/releases/([^/]+)", anyone, &releaseFile},
    {get, "/(en|de|ar|ckb)/privacy", anyone, &privacyPage},
});

// Gives the text that findRoute compares with the request's method. A new Method value needs a
// case here and in the switch of registerAllRoutes: without this one the gate would not find its
// rows, without the other no handler would be registered. The empty string at the end equals no
// real request method.
const char* methodName(Method method) {
    switch (method) {
        case get:
            return "GET";
        case post:
            return "POST";
        case put:
            return "PUT";
        case patch:
            return "PATCH";
        case del:
            return "DELETE";
    }
    return "";
}

// The route serving a request, matched as the HTTP library matches it (HEAD as GET).
const Route* findRoute(const httplib::Request& req) {
    // Compiled once, at the first request, because building the expressions for each lookup would
    // be slow. Entry i belongs to kRoutes[i], so the two must keep the same order and length.
    static const std::vector<std::regex> patterns = [] {
        std::vector<std::regex> out;
        for (const Route& route : kRoutes) {
            out.emplace_back(route.pattern);
        }
        return out;
    }();
    // The table has no HEAD rows. Without this step a HEAD request for "/api/v1/friends" would
    // count as an unknown path and skip the sign-in check of the GET row.
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (std::size_t i = 0; i < kRoutes.size(); ++i) {
        // The first match wins, and the whole path must match. GET "/api/v1/friends/known" fits
        // both its own row and "/api/v1/friends/([^/]+)"; it reaches knownPeople because that row
        // stands first. A fixed path therefore has to come before a pattern of the same method
        // that also covers it. Comparing the method first spares most of the regex work.
        if (method == methodName(kRoutes[i].method) && std::regex_match(req.path, patterns[i])) {
            return &kRoutes[i];
        }
    }
    return nullptr;
}

}  // namespace

// A view of the constant table, not a copy; it stays valid for the life of the program.
std::span<const Route> routeTable() {
    return kRoutes;
}

// Rows that end in a size, such as the receipt upload, set their own limit; the others take the
// default of Route.
std::size_t routeBodyLimit(const Route& route) {
    return route.maxBodyBytes;
}

// Runs as the listener's gate. A refusal has already written its answer to res; otherwise the
// result carries the body limit of the row found. Only the presence of a valid sign-in is tested
// here, and the identity found is not passed on.
Admission admitRequest(StandInServer& server, const httplib::Request& req, httplib::Response& res) {
    const Route* route = findRoute(req);
    // No row fits, but the path may still belong to a base route, so a request without a body goes
    // on with the default Admission. If declaredBodyLength gives no value, SIZE_MAX stands in for
    // it: a body of undeclared length is refused just like one of 10 bytes, while a length of 0
    // passes.
    if (route == nullptr) {
        // The base routes take no body.
        if (declaredBodyLength(req).value_or(SIZE_MAX) > 0) {
            sendError(res, 404, "notFound", "Not found");
            return {.refused = true};
        }
        return {};
    }
    // The access test comes first, so routes open to anyone skip the token lookup. Refusing here
    // means that a caller without a valid token cannot make the server read a large upload.
    if (route->access == signedIn && !authenticate(server.store(), req, server.clock().nowMs())) {
        sendError(res, 401, "unauthorized", "Sign-in required");
        return {.refused = true};
    }
    return {.bodyLimit = routeBodyLimit(*route)};
}

void registerAllRoutes(StandInServer& server) {
    HttpListener& http = server.http();
    // The ceiling for the whole server equals the limit of the receipt upload row; the gate then
    // gives each route its own limit. A row that needs more than this has to raise the ceiling
    // too.
    http.set_payload_max_length(kMaxUploadBytes + kBodyEnvelopeBytes);
    // The gate and the handlers below keep a plain pointer to the server, so the server must
    // outlive every request the listener handles.
    http.setGate([self = &server](const httplib::Request& req, httplib::Response& res) {
        return admitRequest(*self, req, res);
    });
    for (const Route& route : kRoutes) {
        StandInServer* self = &server;
        // Points into kRoutes, which has static storage, so the stored handler can still use the
        // row after the loop has ended.
        const Route* row = &route;
        auto serve = [self, row](const httplib::Request& req, httplib::Response& res) {
            serveRoute(*self, *row, req, res);
        };
        // The HTTP library tries the handlers of a method in the order they were added.
        // Registering in table order makes it choose the row that findRoute chose; otherwise one
        // row's access and body limit could be applied to another row's handler.
        switch (route.method) {
            case get:
                http.Get(route.pattern, serve);
                break;
            case post:
                http.Post(route.pattern, serve);
                break;
            case put:
                http.Put(route.pattern, serve);
                break;
            case patch:
                http.Patch(route.pattern, serve);
                break;
            case del:
                http.Delete(route.pattern, serve);
                break;
        }
    }
    installHooks(server);
    // Both clean-ups run once per call and take the time from the server's clock, so a replaced
    // clock also decides what is due.
    purgeDueDeletions(server.store(), server.clock().nowMs());
    sweepOrphanUploads(server, server.clock().nowMs());
}

}  // namespace tobrix::server
