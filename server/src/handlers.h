#pragma once

// The named handlers of the route table (routes.cpp), one per endpoint.

#include <cstddef>
#include <string>

#include "server/src/call.h"

namespace tobrix::server {

inline constexpr std::size_t kMaxUploadBytes = 20 * 1024 * 1024;
// A letterhead's data URI, and a voice message's audio.
inline constexpr std::size_t kMaxBackgroundChars = 4'194'304;
inline constexpr std::int64_t kMaxAudioBytes = 2'000'000;
// Room for the rest of a body around a file it carries: its other fields or multipart headers.
inline constexpr std::size_t kBodyEnvelopeBytes = 64 * 1024;
// An upload that nothing references a day after it came is deleted (a sheet closed before saving
// leaves one behind); uploads look for such files at most once an hour.
inline constexpr std::int64_t kOrphanUploadTtlMs = 24LL * 60 * 60 * 1000;
inline constexpr std::int64_t kSweepEveryMs = 60LL * 60 * 1000;

// A confirmed deletion waits this long, and can be cancelled meanwhile.
inline constexpr std::int64_t kDeletionGraceMs = 30LL * 24 * 60 * 60 * 1000;

// Accounts whose grace period has run out are removed for good.
void purgeDueDeletions(Store& store, std::int64_t nowMs);

// /auth
void registerAccount(Call& c);
void login(Call& c);
void refresh(Call& c);
void logout(Call& c);
void currentUser(Call& c);
void socialSignIn(Call& c);
void googleSignIn(Call& c);
void requestPasswordReset(Call& c);
void resetPassword(Call& c);
// /profile
void updateProfileName(Call& c);
void changePassword(Call& c);
void changeEmail(Call& c);
void requestDeletion(Call& c);
void confirmDeletion(Call& c);
void cancelDeletion(Call& c);
// /settings
void updatePreferences(Call& c);
void updateCurrencies(Call& c);
void updatePdfSettings(Call& c);
void pdfBackground(Call& c);
void setPdfBackground(Call& c);
void removePdfBackground(Call& c);
// /push
void registerPush(Call& c);
void unregisterPush(Call& c);
// /messages
void messagesManifest(Call& c);
void messages(Call& c);
// The served catalog of one locale code; empty when there is none.
Json catalogFor(const StandInServer& server, const std::string& code);
// /api/{friends|groups|wallets}/{id}/pdf
void statementPdf(Call& c);
// /invites
void createInvite(Call& c);
void invitePreview(Call& c);
void acceptInvite(Call& c);
// /receipts/upload and /api/files
void uploadReceipt(Call& c);
void serveAttachment(Call& c);
// Keeps the bytes as a new upload of the owner; gives its key.
std::string storeUpload(StandInServer& server, const std::string& ownerId, const std::string& bytes,
                        const std::string& mime, const std::string& name, bool thumb, std::int64_t now);
// Answers with the stored bytes of an upload; false when there are none. Rights are the caller's.
bool sendStoredFile(Call& c, const std::string& key);
void sweepOrphanUploads(StandInServer& server, std::int64_t nowMs);
// /receipts
void createReceipt(Call& c);
void listReceipts(Call& c);
void getReceipt(Call& c);
void deleteReceipt(Call& c);
void serveReceiptFile(Call& c);
// Case and accents do not count in a search: "Café" and "cafe" fold alike.
std::string searchFold(const std::string& text);
// /stream
void eventStream(Call& c);
// /geo (address lookup, anonymous)
void geoSearch(Call& c);
void geoReverse(Call& c);
// /oauth (the stand-in sign-in provider)
void oauthAuthorizeForm(Call& c);
void oauthAuthorizeDecision(Call& c);
void oauthToken(Call& c);
// /admin (superadmins in their own session only)
void adminUsers(Call& c);
void adminUserStats(Call& c);
void adminOverview(Call& c);
void adminDeleteUser(Call& c);
void adminImpersonate(Call& c);
// Makes the account of this e-mail a superadmin; false when there is none.
bool grantSuperadmin(Store& store, const std::string& email);

namespace ledger {

// /friends
void listFriends(Call& c);
void knownPeople(Call& c);
void getFriend(Call& c);
void addFriend(Call& c);
void updateFriend(Call& c);
// /groups
void listGroups(Call& c);
void createGroup(Call& c);
void getGroup(Call& c);
void updateGroup(Call& c);
void addGroupMember(Call& c);
void removeGroupMember(Call& c);
void renameGroupMember(Call& c);
// /expenses, /settlements, comments
void createExpense(Call& c);
void getExpense(Call& c);
void updateExpense(Call& c);
void deleteExpense(Call& c);
void createSettlement(Call& c);
void getSettlement(Call& c);
void updateSettlement(Call& c);
void deleteSettlement(Call& c);
void listComments(Call& c);
void addComment(Call& c);
void deleteComment(Call& c);
// /wallets, /wallet-transactions
void listWallets(Call& c);
void createWallet(Call& c);
void getWallet(Call& c);
void updateWallet(Call& c);
void addWalletMember(Call& c);
void removeWalletMember(Call& c);
void updateWalletMember(Call& c);
void revokeWalletInvite(Call& c);
void addWalletTx(Call& c);
void getWalletTx(Call& c);
void updateWalletTx(Call& c);
// /dashboard
void getDashboard(Call& c);

}  // namespace ledger

// /assistant
void assistantStatus(Call& c);
void assistantConsent(Call& c);
void assistantInterpret(Call& c);
void assistantConfirm(Call& c);
void assistantUndo(Call& c);

// Releases at the origin's root.
void releaseManifest(Call& c);
void releaseFile(Call& c);
// Web pages of the origin ("/<locale>/privacy").
void privacyPage(Call& c);

}  // namespace tobrix::server
