// Friends, groups, wallets, entries, their attachments and comment threads.

#include "api/src/facade_shapes.h"
#include "api/src/group_detail_answer.h"
#include "api/src/tobrix_api.h"

namespace tobrix::api {

namespace {

using core::Json;
using shapes::seg;
using namespace shapes::methods;

// Each id in these path helpers goes through seg before it is joined to the literal parts. Reads
// and changes of one friend share this address, so an edit here moves them together.
QString friendPath(const QString& id) {
    return QStringLiteral("/friends/") + seg(id);
}
QString groupPath(const QString& id) {
    return QStringLiteral("/groups/") + seg(id);
}
QString walletPath(const QString& id) {
    return QStringLiteral("/wallets/") + seg(id);
}
// The entity picks the collection and the id the record in it. Detail reads, updates, deletions
// and comment threads build on this one path, so pathSegment has to match the service's routes for
// all of them.
QString entryPath(CommentEntity entity, const QString& id) {
    return QLatin1Char('/') + pathSegment(entity) + QLatin1Char('/') + seg(id);
}

// An empty optional is passed on instead of skipping the request, because a call without an
// attachment is how a file gets detached. The three attachment setters share this body and differ
// only in the entry path.
Json attachmentBody(const std::optional<TxAttachment>& attachment) {
    return AttachmentUpdate({.attachment = attachment}).toJson();
}

// The thread sits in the "comments" member of an object answer.
QCoro::Task<QList<TxComment>> commentList(QCoro::Task<Json> pending) {
    // The task can only be moved, not copied. The answer stays in a named local because
    // requireObject hands back a reference to it and the iterator below points into it.
    const Json answer = co_await std::move(pending);
    const Json& object = requireObject(answer);
    const auto member = object.find("comments");
    // A missing "comments" member becomes JSON null, which is no array, so readList throws the
    // unexpected-answer error; an empty thread has to arrive as []. The conditional yields a
    // temporary Json that lives until readList has built its records.
    co_return readList<TxComment>(member == object.end() ? Json(nullptr) : *member, &TxComment::fromJson);
}

}  // namespace

// ---- reads ----

QCoro::Task<DashboardData> TobrixApi::dashboard() {
    // The one-line operations are plain functions, not coroutines: get is called right away, and
    // the shapes helper around it decides how the answer is read. An id is read while the path is
    // built, before the method returns.
    return shapes::object<DashboardData>(get(QStringLiteral("/dashboard")));
}

QCoro::Task<FriendsResponse> TobrixApi::friends() {
    return shapes::object<FriendsResponse>(get(QStringLiteral("/friends")));
}

// Read as a list at the top level, like groups and wallets, whereas friends() reads an object.
QCoro::Task<QList<KnownPerson>> TobrixApi::knownPeople() {
    return shapes::list<KnownPerson>(get(QStringLiteral("/friends/known")));
}

QCoro::Task<FriendDetail> TobrixApi::friendDetail(const QString& id) {
    return shapes::object<FriendDetail>(get(friendPath(id)));
}

QCoro::Task<QList<GroupSummary>> TobrixApi::groups() {
    return shapes::list<GroupSummary>(get(QStringLiteral("/groups")));
}

// Unlike the operations around it this is a coroutine. A QCoro task runs at once up to its first
// suspension, so the id reference is used for the path before the caller regains control.
QCoro::Task<GroupDetail> TobrixApi::groupDetail(const QString& id) {
    // Read from the text: a large group's answer runs to megabytes, refetched on every change.
    const QByteArray body = co_await client_.requestBody(kGet, groupPath(id));
    // This route bypasses get and shapes::object, so a change to those two does not reach group
    // details.
    co_return readGroupDetailAnswer(body);
}

QCoro::Task<QList<WalletSummary>> TobrixApi::wallets() {
    return shapes::list<WalletSummary>(get(QStringLiteral("/wallets")));
}

QCoro::Task<WalletDetail> TobrixApi::walletDetail(const QString& id) {
    return shapes::object<WalletDetail>(get(walletPath(id)));
}

QCoro::Task<ExpenseDetail> TobrixApi::expenseDetail(const QString& id) {
    return shapes::object<ExpenseDetail>(get(entryPath(CommentEntity::expense, id)));
}

QCoro::Task<SettlementDetail> TobrixApi::settlementDetail(const QString& id) {
    return shapes::object<SettlementDetail>(get(entryPath(CommentEntity::settlement, id)));
}

QCoro::Task<WalletTxDetail> TobrixApi::walletTxDetail(const QString& id) {
    return shapes::object<WalletTxDetail>(get(entryPath(CommentEntity::walletTx, id)));
}

// The answer is an object that holds the thread, hence commentList and not shapes::list.
QCoro::Task<QList<TxComment>> TobrixApi::comments(CommentEntity entity, const QString& entryId) {
    return commentList(get(entryPath(entity, entryId) + QStringLiteral("/comments")));
}

// ---- changes ----

QCoro::Task<> TobrixApi::addFriend(const AddFriendInput& input) {
    return shapes::none(send(kPost, QStringLiteral("/friends"), input.toJson()));
}

// Archiving and renaming are the same PATCH on the friend's path; each fills one field of
// FriendUpdate and leaves the other at its default.
QCoro::Task<> TobrixApi::setFriendArchived(const QString& id, bool archived) {
    return shapes::none(send(kPatch, friendPath(id), FriendUpdate({.archived = archived}).toJson()));
}

QCoro::Task<> TobrixApi::renameFriend(const QString& id, const QString& name) {
    return shapes::none(send(kPatch, friendPath(id), FriendUpdate({.name = name}).toJson()));
}

QCoro::Task<> TobrixApi::updateGroup(const QString& id, const std::optional<QString>& name,
                                     std::optional<bool> archived) {
    // Both optionals go on untouched: archived = false counts as given and is sent, while nullopt
    // leaves the member out. A call with just the name "Trip" therefore sends only the name.
    return shapes::none(
        send(kPatch, groupPath(id), GroupUpdate({.name = name, .archived = archived}).toJson()));
}

QCoro::Task<> TobrixApi::addGroupMember(const QString& groupId, const AddGroupMemberInput& input) {
    return shapes::none(send(kPost, groupPath(groupId) + QStringLiteral("/members"), input.toJson()));
}

QCoro::Task<> TobrixApi::removeGroupMember(const QString& groupId, const QString& memberRef) {
    return shapes::none(send(kDelete, groupPath(groupId) + QStringLiteral("/members/") + seg(memberRef)));
}

QCoro::Task<> TobrixApi::renameGroupMember(const QString& groupId, const QString& memberRef,
                                           const QString& name) {
    return shapes::none(send(kPatch, groupPath(groupId) + QStringLiteral("/members/") + seg(memberRef),
                             MemberRename({.name = name}).toJson()));
}

QCoro::Task<> TobrixApi::updateExpense(const QString& id, const ExpenseUpdate& update) {
    return shapes::none(send(kPatch, entryPath(CommentEntity::expense, id), update.toJson()));
}

QCoro::Task<> TobrixApi::deleteExpense(const QString& id) {
    return shapes::none(send(kDelete, entryPath(CommentEntity::expense, id)));
}

QCoro::Task<> TobrixApi::setExpenseAttachment(const QString& id,
                                              const std::optional<TxAttachment>& attachment) {
    // Uses the same method and path as updateExpense; only the body tells the two apart.
    return shapes::none(send(kPatch, entryPath(CommentEntity::expense, id), attachmentBody(attachment)));
}

QCoro::Task<> TobrixApi::updateSettlement(const QString& id, const SettlementUpdate& update) {
    return shapes::none(send(kPatch, entryPath(CommentEntity::settlement, id), update.toJson()));
}

QCoro::Task<> TobrixApi::deleteSettlement(const QString& id) {
    return shapes::none(send(kDelete, entryPath(CommentEntity::settlement, id)));
}

QCoro::Task<> TobrixApi::setSettlementAttachment(const QString& id,
                                                 const std::optional<TxAttachment>& attachment) {
    return shapes::none(send(kPatch, entryPath(CommentEntity::settlement, id), attachmentBody(attachment)));
}

QCoro::Task<> TobrixApi::updateWalletTransaction(const QString& id, const WalletTxUpdate& update) {
    return shapes::none(send(kPatch, entryPath(CommentEntity::walletTx, id), update.toJson()));
}

QCoro::Task<> TobrixApi::setWalletTransactionArchived(const QString& id, bool archived) {
    // Expenses and settlements have a delete operation in this class, wallet transactions have
    // none; this flag is how one is put away, and false takes that back.
    return shapes::none(send(kPatch, entryPath(CommentEntity::walletTx, id),
                             ArchivedUpdate({.archived = archived}).toJson()));
}

QCoro::Task<> TobrixApi::setWalletTxAttachment(const QString& id,
                                               const std::optional<TxAttachment>& attachment) {
    return shapes::none(send(kPatch, entryPath(CommentEntity::walletTx, id), attachmentBody(attachment)));
}

QCoro::Task<> TobrixApi::deleteComment(const QString& id) {
    // A comment is addressed by its own id alone, so neither the entry nor its kind is needed.
    return shapes::none(send(kDelete, QStringLiteral("/comments/") + seg(id)));
}

QCoro::Task<> TobrixApi::updateWallet(const QString& id, const WalletUpdate& update) {
    return shapes::none(send(kPatch, walletPath(id), update.toJson()));
}

QCoro::Task<> TobrixApi::addWalletMember(const QString& walletId, const AddWalletMemberInput& input) {
    return shapes::none(send(kPost, walletPath(walletId) + QStringLiteral("/members"), input.toJson()));
}

QCoro::Task<> TobrixApi::removeWalletMember(const QString& walletId, const QString& userId) {
    // Wallet members are named by user id, not by the reference used for group members; the two
    // must not be mixed up.
    return shapes::none(send(kDelete, walletPath(walletId) + QStringLiteral("/members/") + seg(userId)));
}

QCoro::Task<> TobrixApi::setWalletMemberArchived(const QString& walletId, const QString& userId,
                                                 bool archived) {
    return shapes::none(send(kPatch, walletPath(walletId) + QStringLiteral("/members/") + seg(userId),
                             ArchivedUpdate({.archived = archived}).toJson()));
}

QCoro::Task<> TobrixApi::revokeWalletInvite(const QString& inviteId) {
    // The path hangs under /wallets/invites and not under one wallet, so the invite id is enough.
    // No body is given, so send falls back to its empty default.
    return shapes::none(
        send(kPost, QStringLiteral("/wallets/invites/") + seg(inviteId) + QStringLiteral("/revoke")));
}

}  // namespace tobrix::api
