// Receipts and uploads, the assistant and the administration panel.

#include "api/src/facade_shapes.h"
#include "api/src/tobrix_api.h"

namespace tobrix::api {

namespace {

using core::Json;
using shapes::body;
using shapes::seg;
using shapes::text;
using namespace shapes::methods;

// The receipts feed pages by a fixed size.
constexpr qint64 kReceiptsPageSize = 24;

// The parameter named text hides the imported shapes::text, so the helper is called with its
// namespace in this function. A search for "taxi" without a cursor gives q=taxi and limit=24.
QueryParams receiptsQuery(const QString& text, const std::optional<QString>& cursor) {
    QueryParams query;
    // A missing cursor and an empty one both mean the first page, so neither sends the parameter.
    if (cursor && !cursor->isEmpty()) {
        query.emplace_back(QStringLiteral("cursor"), shapes::text(*cursor));
    }
    if (!text.isEmpty()) {
        query.emplace_back(QStringLiteral("q"), shapes::text(text));  // untrimmed
    }
    query.emplace_back(QStringLiteral("limit"), kReceiptsPageSize);
    return query;
}

// Leaves out what equals the service's default, except the offset, which is sent even when it is
// 0. A default AdminUsersQuery gives just offset=0; with ascending set it becomes offset=0 and
// dir=asc.
QueryParams adminUsersQuery(const AdminUsersQuery& options) {
    QueryParams query;
    if (!options.q.isEmpty()) {
        query.emplace_back(QStringLiteral("q"), text(options.q));
    }
    query.emplace_back(QStringLiteral("offset"), options.offset);
    if (options.sort != AdminSort::lastLogin) {  // the service's default order
        query.emplace_back(QStringLiteral("sort"), text(wireString(options.sort)));
    }
    if (options.ascending) {  // descending is the default
        query.emplace_back(QStringLiteral("dir"), "asc");
    }
    if (options.filter) {
        query.emplace_back(QStringLiteral("filter"), text(wireString(*options.filter)));
    }
    return query;
}

}  // namespace

// ---- receipts and uploads ----

QCoro::Task<ReceiptsPage> TobrixApi::receipts(const QString& text, const std::optional<QString>& cursor) {
    return shapes::object<ReceiptsPage>(get(QStringLiteral("/receipts"), receiptsQuery(text, cursor)));
}

QCoro::Task<ReceiptCard> TobrixApi::receipt(const QString& id) {
    return shapes::object<ReceiptCard>(get(QStringLiteral("/receipts/") + seg(id)));
}

QCoro::Task<> TobrixApi::createReceipt(const ReceiptCreate& input) {
    return shapes::none(send(kPost, QStringLiteral("/receipts"), input.toJson()));
}

QCoro::Task<> TobrixApi::deleteReceipt(const QString& id) {
    return shapes::none(send(kDelete, QStringLiteral("/receipts/") + seg(id)));
}

QCoro::Task<UploadedFile> TobrixApi::uploadReceipt(const UploadFile& file, bool thumb) {
    MultipartBody form;
    form.files.append({QStringLiteral("file"), file});
    // Only a thumbnail names its purpose; an ordinary upload carries the file part alone.
    if (thumb) {
        form.fields.append({QStringLiteral("purpose"), QStringLiteral("thumb")});
    }
    // Moved, because the form may hold the whole file in memory and is not needed here afterwards.
    return shapes::object<UploadedFile>(send(kPost, QStringLiteral("/receipts/upload"), std::move(form)));
}

// ---- assistant ----

QCoro::Task<AssistantStatus> TobrixApi::assistantStatus() {
    return shapes::object<AssistantStatus>(get(QStringLiteral("/assistant")));
}

QCoro::Task<AssistantResult> TobrixApi::assistantText(const AssistantTextInput& input) {
    // Typed and spoken input share this endpoint: a JSON body here, a multipart body in
    // assistantVoice.
    return shapes::object<AssistantResult>(
        send(kPost, QStringLiteral("/assistant/interpret"), input.toJson()));
}

QCoro::Task<AssistantResult> TobrixApi::assistantVoice(const UploadFile& recording,
                                                       const AssistantVoiceMeta& meta) {
    MultipartBody form;
    form.files.append({QStringLiteral("audio"), recording});
    // A form field holds text, so the metadata travels as a JSON document inside a string.
    // fromUtf8 decodes the written bytes so that characters outside ASCII survive.
    form.fields.append({QStringLiteral("meta"), QString::fromUtf8(core::writeJson(meta.toJson()))});
    return shapes::object<AssistantResult>(
        send(kPost, QStringLiteral("/assistant/interpret"), std::move(form)));
}

QCoro::Task<AssistantConfirmResult> TobrixApi::assistantConfirm(const QList<Json>& actions) {
    // Starts as an explicit array because a default Json is null: with no actions the body is
    // {"actions":[]} and not {"actions":null}.
    Json list = Json::array();
    for (const Json& action : actions) {
        list.push_back(action);
    }
    return shapes::object<AssistantConfirmResult>(
        send(kPost, QStringLiteral("/assistant/confirm"), body({{"actions", std::move(list)}})));
}

QCoro::Task<AssistantUndoResult> TobrixApi::assistantUndo(const QList<AssistantUndoOp>& ops) {
    Json list = Json::array();
    for (const AssistantUndoOp& op : ops) {
        // The operations go out in the caller's order; nothing here sorts or reverses them.
        list.push_back(op.toJson());
    }
    return shapes::object<AssistantUndoResult>(
        send(kPost, QStringLiteral("/assistant/undo"), body({{"ops", std::move(list)}})));
}

QCoro::Task<AssistantConsent> TobrixApi::assistantConsent(bool accepted) {
    // A refusal is sent as well, as {"accepted":false}, so both answers reach the service.
    return shapes::object<AssistantConsent>(
        send(kPost, QStringLiteral("/assistant/consent"), body({{"accepted", accepted}})));
}

// ---- administration ----

QCoro::Task<AdminUsersPage> TobrixApi::adminUsers(const AdminUsersQuery& query) {
    // The query is built before get is called, so the default argument's temporary only has to
    // last for this call.
    return shapes::object<AdminUsersPage>(get(QStringLiteral("/admin/users"), adminUsersQuery(query)));
}

QCoro::Task<AdminUserStats> TobrixApi::adminUserStats(const QString& userId) {
    return shapes::object<AdminUserStats>(
        get(QStringLiteral("/admin/users/") + seg(userId) + QStringLiteral("/stats")));
}

QCoro::Task<> TobrixApi::adminDeleteUser(const QString& userId) {
    return shapes::none(send(kDelete, QStringLiteral("/admin/users/") + seg(userId)));
}

QCoro::Task<AuthResponse> TobrixApi::impersonate(const QString& userId) {
    // Only returns the other user's session. Nothing in this method puts its tokens into a store,
    // so switching to them is up to the caller.
    return shapes::object<AuthResponse>(
        send(kPost, QStringLiteral("/admin/users/") + seg(userId) + QStringLiteral("/impersonate")));
}

QCoro::Task<AdminUserOverview> TobrixApi::adminOverview() {
    return shapes::object<AdminUserOverview>(get(QStringLiteral("/admin/overview")));
}

}  // namespace tobrix::api
