#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "api/src/api_client.h"
#include "api/src/dto/account_records.h"
#include "api/src/dto/admin_choices.h"
#include "api/src/dto/admin_records.h"
#include "api/src/dto/assistant_records.h"
#include "api/src/dto/comment_entity.h"
#include "api/src/dto/dashboard_records.h"
#include "api/src/dto/details_records.h"
#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "api/src/dto/invites_records.h"
#include "api/src/dto/receipts_records.h"
#include "api/src/dto/requests_records.h"
#include "api/src/dto/settings_records.h"
#include "api/src/dto/wallets_records.h"
#include "api/src/errors.h"
#include "api/src/multipart.h"
#include "core/src/util/json.h"

namespace tobrix::api {

// What every operation throws when an answer does not have the expected shape: code "generic",
// status 200 (whatever the real status was), message "Unexpected answer".
const ApiError& unexpectedAnswer();

// What the first-run setup sends when it is done: only "onboarded": true.
PreferencesUpdate onboardedOnly();

// The answer as a JSON object, or the unexpected-answer error.
const core::Json& requireObject(const core::Json& answer);

// Reads a JSON list of objects with the reader; any other shape, or one element that is not an
// object, throws the unexpected-answer error and nothing is returned.
template <class R, class Reader>
QList<R> readList(const core::Json& answer, Reader&& reader) {
    if (!answer.is_array()) {
        throw unexpectedAnswer();
    }
    QList<R> records;
    records.reserve(static_cast<qsizetype>(answer.size()));
    for (const core::Json& element : answer) {
        if (!element.is_object()) {
            throw unexpectedAnswer();
        }
        records.append(reader(element));
    }
    return records;
}

// The options of the administration user list. The defaults are the list as first shown.
struct AdminUsersQuery {
    QString q;
    AdminSort sort = AdminSort::lastLogin;
    bool ascending = false;
    std::optional<AdminFilter> filter;  // none: all users
    qint64 offset = 0;
};

// The typed door to the service: one operation per endpoint. Failures of the client pass
// through unchanged; the facade keeps no state, so calls may overlap freely.
class TobrixApi {
  public:
    explicit TobrixApi(ApiClient& client) : client_(client) {}

    // ---- account ----
    QCoro::Task<AuthResponse> login(const QString& email, const QString& password);
    QCoro::Task<AuthResponse> registerAccount(const RegisterInput& input);
    QCoro::Task<AuthResponse> google(const QString& idToken);
    QCoro::Task<AuthResponse> apple(const QString& identityToken, const std::optional<QString>& fullName);
    QCoro::Task<> requestPasswordReset(const QString& email, const QString& locale);
    QCoro::Task<> resetPassword(const QString& token, const QString& password);
    QCoro::Task<> logout(const std::optional<QString>& refreshToken);
    QCoro::Task<AuthUser> me();

    // ---- profile ----
    QCoro::Task<> updateProfileName(const QString& name);
    QCoro::Task<> updatePassword(const QString& currentPassword, const QString& newPassword);
    QCoro::Task<> updateEmail(const QString& email, const QString& password);
    QCoro::Task<> requestAccountDeletion(const QString& locale);
    QCoro::Task<> confirmAccountDeletion(const QString& code);
    QCoro::Task<> cancelAccountDeletion();

    // ---- settings ----
    QCoro::Task<> updatePreferences(const PreferencesUpdate& update);
    QCoro::Task<> updateCurrencies(const QList<QString>& codes);
    QCoro::Task<> updatePdfSettings(const PdfSettingsUpdate& update);
    QCoro::Task<PdfBackground> pdfBackground();
    QCoro::Task<SavedPdfBackground> setPdfBackground(const QString& dataUri);
    QCoro::Task<> removePdfBackground();

    // ---- push ----
    QCoro::Task<> unregisterPush(const QString& token);

    // ---- message catalogs ----
    // The decoded catalog; null when the service answers 304 to the stored tag (given without
    // quotes). A null or empty tag asks unconditionally.
    QCoro::Task<core::Json> messages(const std::optional<QString>& entityTag);
    QCoro::Task<core::Json> messagesManifest();

    // ---- invitations ----
    QCoro::Task<CreatedInvite> createInvite(const InviteCreate& input);
    QCoro::Task<InvitePreview> invitePreview(const QString& token);
    QCoro::Task<AcceptedInvite> acceptInvite(const QString& token);

    // ---- ledger reads ----
    QCoro::Task<DashboardData> dashboard();
    QCoro::Task<FriendsResponse> friends();
    QCoro::Task<QList<KnownPerson>> knownPeople();
    QCoro::Task<FriendDetail> friendDetail(const QString& id);
    QCoro::Task<QList<GroupSummary>> groups();
    QCoro::Task<GroupDetail> groupDetail(const QString& id);
    QCoro::Task<QList<WalletSummary>> wallets();
    QCoro::Task<WalletDetail> walletDetail(const QString& id);
    QCoro::Task<ExpenseDetail> expenseDetail(const QString& id);
    QCoro::Task<SettlementDetail> settlementDetail(const QString& id);
    QCoro::Task<WalletTxDetail> walletTxDetail(const QString& id);
    QCoro::Task<QList<TxComment>> comments(CommentEntity entity, const QString& entryId);

    // ---- ledger changes; creations other than a friend with an e-mail go through the outbox ----
    QCoro::Task<> addFriend(const AddFriendInput& input);
    QCoro::Task<> setFriendArchived(const QString& id, bool archived);
    QCoro::Task<> renameFriend(const QString& id, const QString& name);
    // Sends only what is given; with neither the body is {}.
    QCoro::Task<> updateGroup(const QString& id, const std::optional<QString>& name = std::nullopt,
                              std::optional<bool> archived = std::nullopt);
    QCoro::Task<> addGroupMember(const QString& groupId, const AddGroupMemberInput& input);
    // memberRef: GroupMember.ref, which names registered and placeholder members alike.
    QCoro::Task<> removeGroupMember(const QString& groupId, const QString& memberRef);
    QCoro::Task<> renameGroupMember(const QString& groupId, const QString& memberRef, const QString& name);
    QCoro::Task<> updateExpense(const QString& id, const ExpenseUpdate& update);
    QCoro::Task<> deleteExpense(const QString& id);
    // No attachment detaches the file.
    QCoro::Task<> setExpenseAttachment(const QString& id, const std::optional<TxAttachment>& attachment);
    QCoro::Task<> updateSettlement(const QString& id, const SettlementUpdate& update);
    QCoro::Task<> deleteSettlement(const QString& id);
    QCoro::Task<> setSettlementAttachment(const QString& id, const std::optional<TxAttachment>& attachment);
    QCoro::Task<> updateWalletTransaction(const QString& id, const WalletTxUpdate& update);
    QCoro::Task<> setWalletTransactionArchived(const QString& id, bool archived);
    QCoro::Task<> setWalletTxAttachment(const QString& id, const std::optional<TxAttachment>& attachment);
    QCoro::Task<> deleteComment(const QString& id);
    QCoro::Task<> updateWallet(const QString& id, const WalletUpdate& update);
    QCoro::Task<> addWalletMember(const QString& walletId, const AddWalletMemberInput& input);
    QCoro::Task<> removeWalletMember(const QString& walletId, const QString& userId);
    QCoro::Task<> setWalletMemberArchived(const QString& walletId, const QString& userId, bool archived);
    QCoro::Task<> revokeWalletInvite(const QString& inviteId);

    // ---- receipts and uploads ----
    // The first page goes without a cursor; the next passes the previous page's nextCursor.
    QCoro::Task<ReceiptsPage> receipts(const QString& text,
                                       const std::optional<QString>& cursor = std::nullopt);
    QCoro::Task<ReceiptCard> receipt(const QString& id);
    QCoro::Task<> createReceipt(const ReceiptCreate& input);
    QCoro::Task<> deleteReceipt(const QString& id);
    QCoro::Task<UploadedFile> uploadReceipt(const UploadFile& file, bool thumb = false);

    // ---- assistant ----
    QCoro::Task<AssistantStatus> assistantStatus();
    QCoro::Task<AssistantResult> assistantText(const AssistantTextInput& input);
    QCoro::Task<AssistantResult> assistantVoice(const UploadFile& recording, const AssistantVoiceMeta& meta);
    // Action objects built by the caller from confirmed drafts; sent unchanged.
    QCoro::Task<AssistantConfirmResult> assistantConfirm(const QList<core::Json>& actions);
    QCoro::Task<AssistantUndoResult> assistantUndo(const QList<AssistantUndoOp>& ops);
    QCoro::Task<AssistantConsent> assistantConsent(bool accepted);

    // ---- administration ----
    QCoro::Task<AdminUsersPage> adminUsers(const AdminUsersQuery& query = {});
    QCoro::Task<AdminUserStats> adminUserStats(const QString& userId);
    QCoro::Task<> adminDeleteUser(const QString& userId);
    // The session of that user.
    QCoro::Task<AuthResponse> impersonate(const QString& userId);
    QCoro::Task<AdminUserOverview> adminOverview();

  private:
    QCoro::Task<core::Json> get(const QString& path, QueryParams query = {}, bool anonymous = false);
    QCoro::Task<core::Json> send(const QString& method, const QString& path, RequestBody body = {},
                                 bool anonymous = false);

    ApiClient& client_;
};

}  // namespace tobrix::api
