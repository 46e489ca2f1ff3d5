#pragma once

// The named handlers of the route table (routes.cpp), one per endpoint.

#include <cstddef>
#include <string>

#include "server/src/call.h"

namespace tobrix::server {

inline constexpr std::size_t kMaxUploadBytes = 20 * 1024 * 1024;

// Accounts whose grace period has run out are removed for good.
void purgeDueDeletions(Store& store, std::int64_t nowMs);

// /auth
void registerAccount(Call& c);
void login(Call& c);
void refresh(Call& c);
void logout(Call& c);
void currentUser(Call& c);
void socialSignIn(Call& c);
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
// /invites
void createInvite(Call& c);
void invitePreview(Call& c);
void acceptInvite(Call& c);
// /receipts/upload and /api/files
void uploadReceipt(Call& c);
void serveAttachment(Call& c);
void serveStoredFile(Call& c);
// /stream
void eventStream(Call& c);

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
