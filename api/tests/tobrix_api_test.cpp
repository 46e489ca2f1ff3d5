/*
 * Checks facade operations against a scripted server: which request goes out and which result or
 * error comes back. Most operations are rows of one table, each pairing a coroutine to run with
 * the request it should cause, and a single parameterized test registers the answer, runs the
 * coroutine and compares what the server captured. The separate tests cover what a row can't
 * express: wrong shapes, errors passed through, conditional catalog reads and the parts of
 * multipart bodies. An answer has to be registered before its call, because runTask sees the call
 * through to its result or exception. Scripted records come largely from JSON fixtures on disk, so
 * many expectations depend on those files too.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "api/src/dto/decoding_error.h"
#include "api/src/tobrix_api.h"
#include "api/tests/client_fixture.h"

using namespace tobrix;
using test::runTask;
using test::ScriptedAnswer;
using Json = core::Json;

namespace {

// A record fixture: "<file>#<JSON pointer>" in the records' fixture folder.
Json fixture(const std::string& reference) {
    // Splits at the first '#': "account#/AuthResponse/user" reads account.json and takes the
    // pointer "/AuthResponse/user". The pointer part has to start with a slash, or parsing it
    // throws.
    const auto hash = reference.find('#');
    // TOBRIX_DTO_FIXTURES has to be a macro holding a string literal, because it is joined to
    // "/%1.json" while compiling.
    QFile file(QStringLiteral(TOBRIX_DTO_FIXTURES "/%1.json")
                   .arg(QString::fromStdString(reference.substr(0, hash))));
    if (!file.open(QIODevice::ReadOnly)) {
        // Throwing stops the test that asked for the record and puts the reference in its failure
        // output, instead of scripting an empty answer that would fail later for a less obvious
        // reason.
        throw std::runtime_error("missing fixture " + reference);
    }
    // at() throws when the pointer leads nowhere, so a mistyped reference can't turn into a null
    // answer. A number in the pointer indexes a list: "/ReceiptsPage/items/0" takes the first item
    // of the page.
    return Json::parse(file.readAll().toStdString()).at(Json::json_pointer(reference.substr(hash + 1)));
}

// What a row's service answers inside "data": nullptr for {"ok":true}, "<fixture>", "list:<fixture>"
// for a list of it, "comments:<fixture>" for a comment thread holding it.
Json answerData(const char* answer) {
    // This has to come before the std::string below, which must not be built from a null pointer.
    if (answer == nullptr) {
        return Json::parse(R"({"ok":true})");
    }
    const std::string text(answer);
    if (text.starts_with("list:")) {
        // Five characters are the length of "list:". For "list:groups#/GroupSummary" the rest
        // names one group record, and the answer is a list holding just that record.
        return Json::array({fixture(text.substr(5))});
    }
    if (text.starts_with("comments:")) {
        Json thread = Json::object();
        // Nine characters are the length of "comments:". The answer is then {"comments":[record]},
        // an object around the list rather than the bare list that the "list:" form gives.
        thread["comments"] = Json::array({fixture(text.substr(9))});
        return thread;
    }
    return fixture(text);
}

// An attachment with a thumbnail key. The settlement row builds its own without one and expects
// "thumbKey":null, so both forms of the JSON are covered.
api::TxAttachment receiptFile() {
    return api::TxAttachment({.fileKey = "k1", .fileMime = "image/jpeg", .thumbKey = QStringLiteral("k2")});
}

// Gives operations with different result types the one type Call can hold. The result is dropped,
// but awaiting it still runs the decoding and lets an exception through to runTask. The task is
// taken by value so that it lives in this coroutine's frame; a reference would dangle once the
// row's lambda returns.
template <class T>
QCoro::Task<> discard(QCoro::Task<T> task) {
    co_await std::move(task);
}

using Call = std::function<QCoro::Task<>(api::TobrixApi&)>;

// Chooses the body checks for a row: none wants no bytes and no Content-Type, json wants exact
// bytes, and multipart wants the content type alone, leaving the parts to the upload tests further
// down.
enum class Body { none, json, multipart };

// One operation and the request it should cause. The text members are bare pointers, which works
// because the rows fill them with string literals that live as long as the program.
struct Row {
    // Becomes the last part of the GoogleTest name, so it has to be unique, non-empty and made of
    // letters, digits and underscores. A space or a dash stops the program when the tests are
    // registered.
    const char* name;
    // Takes the facade as an argument because the table is built before any test's SetUp has
    // created one.
    Call call;
    const char* method;
    // Escaping differs between path and query. In a path segment a space is expected as %20 ("e 1"
    // gives e%201), in a query value as + ("ly n" gives q=ly+n). A slash inside a value is %2F in
    // both, so an id can't add a path segment.
    const char* target;  // below /api/v1, with the query as sent
    bool bearer;
    Body kind;
    // Stays nullptr for the none and multipart rows, where the test doesn't read it.
    const char* body;    // the exact JSON bytes for Body::json
    const char* answer;  // "<file>#<pointer>" of a record fixture, or nullptr when the result is not read
};

// GoogleTest finds this through the namespace of Row, so the two have to stay together. Without it
// a failing row would be printed as raw bytes, pointers included, which says nothing about the
// operation.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Names for the bearer column, so that a row doesn't carry a bare true or false among its strings.
constexpr bool kBearer = true;
constexpr bool kAnon = false;

// Shared by the table and the receipt upload test, which checks the name, the type and the content
// "JPEG" again. A change here has to be made there too.
api::UploadFile jpeg() {
    return {QByteArray("JPEG"), std::nullopt, QStringLiteral("bon.jpg"), QStringLiteral("image/jpeg")};
}

// Bodies are compared byte for byte, so the key order in a row is part of the expectation. Absent
// values come in two forms: createInvite without a wallet still expects "walletId":null, while
// updateGroup without a name expects no "name" key, and with nothing to change expects {} rather
// than an empty body. A nullptr answer scripts {"ok":true}; that is enough for the two catalog
// rows as well, since the table test compares no result values.
const Row kRows[] = {
    // ---- account ----
    {"login", [](auto& api) { return discard(api.login("l@x.org", "pw")); }, "POST", "/auth/login", kAnon,
     Body::json, R"({"email":"l@x.org","password":"pw"})", "account#/AuthResponse"},
    {"register",
     [](auto& api) {
         // "api." is the lambda's parameter and "api::" the namespace. A name before :: is looked
         // up among namespaces and types, so the parameter doesn't hide the namespace.
         return discard(api.registerAccount(api::RegisterInput({.name = "Lena", .email = "l@x.org", .password = "pw", .locale = "de"})));
     },
     "POST", "/auth/register", kAnon, Body::json, R"({"name":"Lena","email":"l@x.org","password":"pw","locale":"de"})",
     "account#/AuthResponse"},
    {"google", [](auto& api) { return discard(api.google("idt")); }, "POST", "/auth/google", kAnon, Body::json,
     R"({"idToken":"idt"})", "account#/AuthResponse"},
    {"apple_without_name", [](auto& api) { return discard(api.apple("it", std::nullopt)); }, "POST", "/auth/apple",
     kAnon, Body::json, R"({"identityToken":"it","fullName":null})", "account#/AuthResponse"},
    {"apple_with_name", [](auto& api) { return discard(api.apple("it", QStringLiteral("Lena A"))); }, "POST",
     "/auth/apple", kAnon, Body::json, R"({"identityToken":"it","fullName":"Lena A"})", "account#/AuthResponse"},
    {"requestPasswordReset", [](auto& api) { return discard(api.requestPasswordReset("l@x.org", "de")); }, "POST",
     "/auth/password/reset-request", kAnon, Body::json, R"({"email":"l@x.org","locale":"de"})", nullptr},
    {"resetPassword", [](auto& api) { return discard(api.resetPassword("t1", "new")); }, "POST",
     "/auth/password/reset", kAnon, Body::json, R"({"token":"t1","password":"new"})", nullptr},
    {"logout_without_refresh_token", [](auto& api) { return discard(api.logout(std::nullopt)); }, "POST",
     "/auth/logout", kBearer, Body::json, R"({"refreshToken":null})", nullptr},
    {"logout", [](auto& api) { return discard(api.logout(QStringLiteral("r1"))); }, "POST", "/auth/logout", kBearer,
     Body::json, R"({"refreshToken":"r1"})", nullptr},
    {"me", [](auto& api) { return discard(api.me()); }, "GET", "/auth/me", kBearer, Body::none, nullptr,
     "account#/AuthResponse/user"},
    // ---- profile ----
    {"updateProfileName", [](auto& api) { return discard(api.updateProfileName("")); }, "PATCH", "/profile", kBearer,
     Body::json, R"({"name":""})", nullptr},
    {"updatePassword", [](auto& api) { return discard(api.updatePassword("old", "new")); }, "PATCH",
     "/profile/password", kBearer, Body::json, R"({"currentPassword":"old","newPassword":"new"})", nullptr},
    {"updateEmail", [](auto& api) { return discard(api.updateEmail("n@x.org", "pw")); }, "PATCH", "/profile/email",
     kBearer, Body::json, R"({"email":"n@x.org","password":"pw"})", nullptr},
    {"requestAccountDeletion", [](auto& api) { return discard(api.requestAccountDeletion("ar")); }, "POST",
     "/profile/delete/request", kBearer, Body::json, R"({"locale":"ar"})", nullptr},
    {"confirmAccountDeletion", [](auto& api) { return discard(api.confirmAccountDeletion("123456")); }, "POST",
     "/profile/delete/confirm", kBearer, Body::json, R"({"code":"123456"})", nullptr},
    {"cancelAccountDeletion", [](auto& api) { return discard(api.cancelAccountDeletion()); }, "POST",
     "/profile/delete/cancel", kBearer, Body::none, nullptr, nullptr},
    // ---- settings ----
    {"updatePreferences", [](auto& api) { return discard(api.updatePreferences(api::onboardedOnly())); },
     "PATCH", "/settings/preferences", kBearer, Body::json, R"({"onboarded":true})", nullptr},
    {"updateCurrencies", [](auto& api) { return discard(api.updateCurrencies({"EUR", "TRY"})); }, "PATCH",
     "/settings/currencies", kBearer, Body::json, R"({"codes":["EUR","TRY"]})", nullptr},
    {"updatePdfSettings", [](auto& api) { return discard(api.updatePdfSettings(api::PdfSettingsUpdate({.padTop = 24, .padBottom = 16}))); },
     "PATCH", "/settings/pdf", kBearer, Body::json, R"({"padTop":24,"padBottom":16})", nullptr},
    {"pdfBackground", [](auto& api) { return discard(api.pdfBackground()); }, "GET", "/settings/pdf/background",
     kBearer, Body::none, nullptr, "settings#/PdfBackground"},
    {"setPdfBackground", [](auto& api) { return discard(api.setPdfBackground("data:image/png;base64,AA==")); }, "PUT",
     "/settings/pdf/background", kBearer, Body::json, R"({"background":"data:image/png;base64,AA=="})",
     "settings#/SavedPdfBackground"},
    {"removePdfBackground", [](auto& api) { return discard(api.removePdfBackground()); }, "DELETE",
     "/settings/pdf/background", kBearer, Body::none, nullptr, nullptr},
    {"unregisterPush", [](auto& api) { return discard(api.unregisterPush("pt")); }, "POST", "/push/unregister",
     kBearer, Body::json, R"({"token":"pt"})", nullptr},
    // ---- catalogs ----
    {"messages", [](auto& api) { return discard(api.messages(std::nullopt)); }, "GET", "/messages", kAnon, Body::none,
     nullptr, nullptr},
    {"messagesManifest", [](auto& api) { return discard(api.messagesManifest()); }, "GET", "/messages/manifest", kAnon,
     Body::none, nullptr, nullptr},
    // ---- invitations ----
    {"createInvite",
     [](auto& api) { return discard(api.createInvite(api::InviteCreate({.groupId = QStringLiteral("g1"), .locale = "de"}))); }, "POST",
     "/invites", kBearer, Body::json, R"({"groupId":"g1","walletId":null,"placeholderUserId":null,"email":null,"locale":"de"})",
     "invites#/CreatedInvite"},
    {"invitePreview_token_is_one_segment", [](auto& api) { return discard(api.invitePreview("a/b c")); }, "GET",
     "/invites/a%2Fb%20c", kAnon, Body::none, nullptr, "invites#/InvitePreview"},
    {"acceptInvite", [](auto& api) { return discard(api.acceptInvite("a/b")); }, "POST", "/invites/accept", kBearer,
     Body::json, R"({"token":"a/b"})", "invites#/AcceptedInvite"},
    // ---- ledger reads ----
    {"dashboard", [](auto& api) { return discard(api.dashboard()); }, "GET", "/dashboard", kBearer, Body::none,
     nullptr, "dashboard#/DashboardData"},
    {"friends", [](auto& api) { return discard(api.friends()); }, "GET", "/friends", kBearer, Body::none, nullptr,
     "friends#/FriendsResponse"},
    {"knownPeople", [](auto& api) { return discard(api.knownPeople()); }, "GET", "/friends/known", kBearer,
     Body::none, nullptr, "list:friends#/KnownPerson"},
    {"friendDetail", [](auto& api) { return discard(api.friendDetail("f/1")); }, "GET", "/friends/f%2F1", kBearer,
     Body::none, nullptr, "friends#/FriendDetail"},
    {"groups", [](auto& api) { return discard(api.groups()); }, "GET", "/groups", kBearer, Body::none, nullptr,
     "list:groups#/GroupSummary"},
    {"groupDetail", [](auto& api) { return discard(api.groupDetail("g1")); }, "GET", "/groups/g1", kBearer,
     Body::none, nullptr, "groups#/GroupDetail"},
    {"wallets", [](auto& api) { return discard(api.wallets()); }, "GET", "/wallets", kBearer, Body::none, nullptr,
     "list:wallets#/WalletSummary"},
    {"walletDetail", [](auto& api) { return discard(api.walletDetail("w1")); }, "GET", "/wallets/w1", kBearer,
     Body::none, nullptr, "wallets#/WalletDetail"},
    {"expenseDetail", [](auto& api) { return discard(api.expenseDetail("e1")); }, "GET", "/expenses/e1", kBearer,
     Body::none, nullptr, "details#/ExpenseDetail"},
    {"settlementDetail", [](auto& api) { return discard(api.settlementDetail("s1")); }, "GET", "/settlements/s1",
     kBearer, Body::none, nullptr, "details#/SettlementDetail"},
    {"walletTxDetail", [](auto& api) { return discard(api.walletTxDetail("t1")); }, "GET", "/wallet-transactions/t1",
     kBearer, Body::none, nullptr, "details#/WalletTxDetail"},
    {"comments_of_expense", [](auto& api) { return discard(api.comments(api::CommentEntity::expense, "e 1")); },
     "GET", "/expenses/e%201/comments", kBearer, Body::none, nullptr, "comments:details#/TxComment"},
    {"comments_of_settlement", [](auto& api) { return discard(api.comments(api::CommentEntity::settlement, "s1")); },
     "GET", "/settlements/s1/comments", kBearer, Body::none, nullptr, "comments:details#/TxComment"},
    {"comments_of_wallet_tx", [](auto& api) { return discard(api.comments(api::CommentEntity::walletTx, "t1")); },
     "GET", "/wallet-transactions/t1/comments", kBearer, Body::none, nullptr, "comments:details#/TxComment"},
    // ---- ledger changes ----
    {"addFriend",
     [](auto& api) { return discard(api.addFriend(api::AddFriendInput({.name = "Mia", .email = QStringLiteral("mia@x.org")}))); }, "POST",
     "/friends", kBearer, Body::json, R"({"name":"Mia","email":"mia@x.org"})", nullptr},
    {"setFriendArchived", [](auto& api) { return discard(api.setFriendArchived("f1", true)); }, "PATCH",
     "/friends/f1", kBearer, Body::json, R"({"archived":true})", nullptr},
    {"renameFriend", [](auto& api) { return discard(api.renameFriend("f1", "Mia B")); }, "PATCH", "/friends/f1",
     kBearer, Body::json, R"({"name":"Mia B"})", nullptr},
    {"updateGroup_name_and_flag",
     [](auto& api) { return discard(api.updateGroup("g1", QStringLiteral("WG"), false)); }, "PATCH", "/groups/g1",
     kBearer, Body::json, R"({"name":"WG","archived":false})", nullptr},
    {"updateGroup_only_archived", [](auto& api) { return discard(api.updateGroup("g1", std::nullopt, true)); },
     "PATCH", "/groups/g1", kBearer, Body::json, R"({"archived":true})", nullptr},
    {"updateGroup_nothing", [](auto& api) { return discard(api.updateGroup("g1")); }, "PATCH", "/groups/g1",
     kBearer, Body::json, R"({})", nullptr},
    {"addGroupMember",
     [](auto& api) { return discard(api.addGroupMember("g1", api::AddGroupMemberInput({.memberUserId = QStringLiteral("u9")}))); }, "POST",
     "/groups/g1/members", kBearer, Body::json, R"({"memberUserId":"u9"})", nullptr},
    {"removeGroupMember_ref_is_one_segment", [](auto& api) { return discard(api.removeGroupMember("g1", "p/7")); },
     "DELETE", "/groups/g1/members/p%2F7", kBearer, Body::none, nullptr, nullptr},
    {"renameGroupMember", [](auto& api) { return discard(api.renameGroupMember("g1", "p7", "Bo")); }, "PATCH",
     "/groups/g1/members/p7", kBearer, Body::json, R"({"name":"Bo"})", nullptr},
    {"updateExpense_clears_note",
     [](auto& api) {
         // Setting the patch to an empty optional still has to write the key, as "note":null,
         // which is how a note is cleared. The fields are named in the order the struct declares
         // them, as C++ requires of designated initializers.
         return discard(api.updateExpense("e1", api::ExpenseUpdate({.description = "Pizza",
                                                 .category = "food",
                                                 .note = api::Patch<QString>::set(std::nullopt),
                                                 .occurredAt = "d"})));
     },
     "PATCH", "/expenses/e1", kBearer, Body::json, R"({"description":"Pizza","category":"food","note":null,"occurredAt":"d"})",
     nullptr},
    {"deleteExpense", [](auto& api) { return discard(api.deleteExpense("e1")); }, "DELETE", "/expenses/e1", kBearer,
     Body::none, nullptr, nullptr},
    {"setExpenseAttachment", [](auto& api) { return discard(api.setExpenseAttachment("e1", receiptFile())); },
     "PATCH", "/expenses/e1", kBearer, Body::json,
     R"({"attachment":{"fileKey":"k1","fileMime":"image/jpeg","thumbKey":"k2"}})", nullptr},
    {"setExpenseAttachment_detach", [](auto& api) { return discard(api.setExpenseAttachment("e1", std::nullopt)); },
     "PATCH", "/expenses/e1", kBearer, Body::json, R"({"attachment":null})", nullptr},
    {"updateSettlement",
     [](auto& api) {
         // This row and the settlement attachment row below share method and path, so the body
         // alone tells the two operations apart: this one sends the five fields and no
         // "attachment" key.
         return discard(api.updateSettlement(
             "s1", api::SettlementUpdate({.amountCents = 5, .currency = "EUR", .occurredAt = "d", .fromUserId = "u1", .toUserId = "u2"})));
     },
     "PATCH", "/settlements/s1", kBearer, Body::json,
     R"({"amountCents":5,"currency":"EUR","occurredAt":"d","fromUserId":"u1","toUserId":"u2"})", nullptr},
    {"deleteSettlement", [](auto& api) { return discard(api.deleteSettlement("s1")); }, "DELETE", "/settlements/s1",
     kBearer, Body::none, nullptr, nullptr},
    {"setSettlementAttachment",
     [](auto& api) {
         // The thumbnail key is not set, yet the expected bytes hold "thumbKey":null: an
         // attachment goes out with its three keys even when there is no thumbnail.
         return discard(
             api.setSettlementAttachment("s1", api::TxAttachment({.fileKey = "k1", .fileMime = "application/pdf"})));
     },
     "PATCH", "/settlements/s1", kBearer, Body::json,
     R"({"attachment":{"fileKey":"k1","fileMime":"application/pdf","thumbKey":null}})", nullptr},
    {"updateWalletTransaction",
     [](auto& api) {
         // Here the patch carries a value, so "note":"n" is expected: the counterpart to the
         // cleared note in the expense row.
         return discard(api.updateWalletTransaction("t1", api::WalletTxUpdate({.direction = "income",
                                                           .amountCents = 7,
                                                           .currency = "EUR",
                                                           .category = "gift",
                                                           .note = api::Patch<QString>::set(QStringLiteral("n")),
                                                           .occurredAt = "d"})));
     },
     "PATCH", "/wallet-transactions/t1", kBearer, Body::json,
     R"({"direction":"income","amountCents":7,"currency":"EUR","category":"gift","note":"n","occurredAt":"d"})", nullptr},
    {"setWalletTransactionArchived", [](auto& api) { return discard(api.setWalletTransactionArchived("t1", false)); },
     "PATCH", "/wallet-transactions/t1", kBearer, Body::json, R"({"archived":false})", nullptr},
    {"setWalletTxAttachment_detach", [](auto& api) { return discard(api.setWalletTxAttachment("t1", std::nullopt)); },
     "PATCH", "/wallet-transactions/t1", kBearer, Body::json, R"({"attachment":null})", nullptr},
    {"deleteComment", [](auto& api) { return discard(api.deleteComment("c1")); }, "DELETE", "/comments/c1", kBearer,
     Body::none, nullptr, nullptr},
    {"updateWallet_removes_target",
     [](auto& api) { return discard(api.updateWallet("w1", api::WalletUpdate({.targetAmountCents = api::Patch<qint64>::set(std::nullopt)}))); },
     "PATCH", "/wallets/w1", kBearer, Body::json, R"({"targetAmountCents":null})", nullptr},
    {"addWalletMember",
     [](auto& api) { return discard(api.addWalletMember("w1", api::AddWalletMemberInput({.memberUserId = "u9", .viewScope = "mine"}))); },
     "POST", "/wallets/w1/members", kBearer, Body::json, R"({"memberUserId":"u9","viewScope":"mine"})", nullptr},
    {"removeWalletMember_user_is_one_segment", [](auto& api) { return discard(api.removeWalletMember("w1", "u/9")); },
     "DELETE", "/wallets/w1/members/u%2F9", kBearer, Body::none, nullptr, nullptr},
    {"setWalletMemberArchived", [](auto& api) { return discard(api.setWalletMemberArchived("w1", "u9", true)); },
     "PATCH", "/wallets/w1/members/u9", kBearer, Body::json, R"({"archived":true})", nullptr},
    {"revokeWalletInvite", [](auto& api) { return discard(api.revokeWalletInvite("i1")); }, "POST",
     "/wallets/invites/i1/revoke", kBearer, Body::none, nullptr, nullptr},
    // ---- receipts and uploads ----
    {"receipts_first_page", [](auto& api) { return discard(api.receipts("")); }, "GET", "/receipts?limit=24", kBearer,
     Body::none, nullptr, "receipts#/ReceiptsPage"},
    {"receipts_empty_cursor_left_out", [](auto& api) { return discard(api.receipts("", QStringLiteral(""))); }, "GET",
     "/receipts?limit=24", kBearer, Body::none, nullptr, "receipts#/ReceiptsPage"},
    {"receipts_next_page_untrimmed_search",
     [](auto& api) { return discard(api.receipts(" Mi&gros ", QStringLiteral("c/2"))); }, "GET",
     "/receipts?cursor=c%2F2&q=+Mi%26gros+&limit=24", kBearer, Body::none, nullptr, "receipts#/ReceiptsPage"},
    {"receipt", [](auto& api) { return discard(api.receipt("rc/1")); }, "GET", "/receipts/rc%2F1", kBearer, Body::none,
     nullptr, "receipts#/ReceiptsPage/items/0"},
    {"createReceipt",
     [](auto& api) {
         // Five fields are not set here and are expected as null in their fixed places,
         // "amountCents" between "merchant" and "currency" for one. The empty note is a value of
         // its own and stays "" instead of turning into null.
         return discard(api.createReceipt(api::ReceiptCreate({.id = "r1", .merchant = "M", .currency = "EUR", .receiptDate = "d", .note = ""})));
     },
     "POST", "/receipts", kBearer, Body::json,
     R"({"id":"r1","merchant":"M","amountCents":null,"currency":"EUR","receiptDate":"d","note":"","fileKey":null,"fileMime":null,"fileName":null,"thumbKey":null})",
     nullptr},
    {"deleteReceipt", [](auto& api) { return discard(api.deleteReceipt("r1")); }, "DELETE", "/receipts/r1", kBearer,
     Body::none, nullptr, nullptr},
    {"uploadReceipt", [](auto& api) { return discard(api.uploadReceipt(jpeg())); }, "POST", "/receipts/upload",
     kBearer, Body::multipart, nullptr, "receipts#/UploadedFile"},
    // ---- assistant ----
    {"assistantStatus_without_question_mark", [](auto& api) { return discard(api.assistantStatus()); }, "GET",
     "/assistant", kBearer, Body::none, nullptr, "assistant#/AssistantStatus"},
    {"assistantText", [](auto& api) { return discard(api.assistantText(api::AssistantTextInput({.requestId = "q1", .text = "Pizza"}))); },
     "POST", "/assistant/interpret", kBearer, Body::json, R"({"requestId":"q1","text":"Pizza","scope":null})",
     "assistant#/AssistantResult"},
    {"assistantVoice",
     [](auto& api) {
         // What is in the file doesn't matter here, because a multipart row checks just the
         // content type. The parts and the meta text are compared in the voice message test.
         return discard(api.assistantVoice(jpeg(), api::AssistantVoiceMeta({.requestId = "q1", .tz = "UTC", .durationMs = 1, .mimeType = "a/b"})));
     },
     "POST", "/assistant/interpret", kBearer, Body::multipart, nullptr, "assistant#/AssistantResult"},
    {"assistantConfirm",
     [](auto& api) { return discard(api.assistantConfirm({Json::parse(R"({"key":"d1","kind":"expense"})")})); },
     "POST", "/assistant/confirm", kBearer, Body::json, R"({"actions":[{"key":"d1","kind":"expense"}]})",
     "assistant#/AssistantConfirmResult"},
    {"assistantUndo_two_in_order",
     [](auto& api) { return discard(api.assistantUndo({api::AssistantUndoOp({.kind = "expense", .id = "e1"}), api::AssistantUndoOp({.kind = "settlement", .id = "s1"})})); }, "POST",
     "/assistant/undo", kBearer, Body::json, R"({"ops":[{"kind":"expense","id":"e1"},{"kind":"settlement","id":"s1"}]})",
     "assistant#/AssistantUndoResult"},
    {"assistantUndo_empty", [](auto& api) { return discard(api.assistantUndo({})); }, "POST", "/assistant/undo",
     kBearer, Body::json, R"({"ops":[]})", "assistant#/AssistantUndoResult"},
    {"assistantConsent", [](auto& api) { return discard(api.assistantConsent(false)); }, "POST", "/assistant/consent",
     kBearer, Body::json, R"({"accepted":false})", "assistant#/AssistantConsent"},
    // ---- administration ----
    {"adminUsers_defaults", [](auto& api) { return discard(api.adminUsers()); }, "GET", "/admin/users?offset=0",
     kBearer, Body::none, nullptr, "admin#/AdminUsersPage"},
    {"adminUsers_every_option",
     [](auto& api) {
         // The query order is fixed by the facade, not by this list: offset comes last here but
         // second in the target, after q. Setting ascending gives dir=asc, while the next row
         // leaves it unset and expects no dir at all. Offset is sent even at its default, as
         // offset=0 in the adminUsers_defaults row shows.
         return discard(api.adminUsers({.q = "ly n",
                                        .sort = api::AdminSort::name,
                                        .ascending = true,
                                        .filter = api::AdminFilter::google,
                                        .offset = 50}));
     },
     "GET", "/admin/users?q=ly+n&offset=50&sort=name&dir=asc&filter=google", kBearer, Body::none, nullptr,
     "admin#/AdminUsersPage"},
    {"adminUsers_created_descending",
     [](auto& api) { return discard(api.adminUsers({.sort = api::AdminSort::created, .filter = api::AdminFilter::deleting})); },
     "GET", "/admin/users?offset=0&sort=created&filter=deleting", kBearer, Body::none, nullptr, "admin#/AdminUsersPage"},
    {"adminUserStats", [](auto& api) { return discard(api.adminUserStats("ü/1")); }, "GET",
     "/admin/users/%C3%BC%2F1/stats", kBearer, Body::none, nullptr, "admin#/AdminUserStats"},
    {"adminDeleteUser", [](auto& api) { return discard(api.adminDeleteUser("u 1")); }, "DELETE", "/admin/users/u%201",
     kBearer, Body::none, nullptr, nullptr},
    {"impersonate", [](auto& api) { return discard(api.impersonate("u1")); }, "POST", "/admin/users/u1/impersonate",
     kBearer, Body::none, nullptr, "account#/AuthResponse"},
    {"adminOverview", [](auto& api) { return discard(api.adminOverview()); }, "GET", "/admin/overview", kBearer,
     Body::none, nullptr, "admin#/AdminUserOverview"},
};

// Adds a facade to the base fixture, which supplies the scripted server and the client. Each test
// gets its own instance, so registered answers and the facade don't carry over from one row to the
// next.
class FacadeTest : public test::ClientFixture {
  protected:
    void SetUp() override {
        // Has to run first, so that the base's own preparation is done before client is
        // dereferenced below.
        ClientFixture::SetUp();
        facade = std::make_unique<api::TobrixApi>(*client);
    }

    // Held by pointer because the facade can't be built until SetUp has a client to give it.
    std::unique_ptr<api::TobrixApi> facade;
};

// The row parameter is added in a class of its own, so that the TEST_F tests can use FacadeTest
// and run once, without a row.
class FacadeTableTest : public FacadeTest, public ::testing::WithParamInterface<Row> {};

// Each operation: method, path, query, bearer or none, body bytes, and its answer read as its record.
TEST_P(FacadeTableTest, SendsItsRequestAndReadsItsAnswer) {
    const Row& row = GetParam();
    const QByteArray target = QByteArray("/api/v1") + row.target;
    // Answers are registered by path alone, while the captured target includes the query.
    // "/api/v1/receipts?limit=24" gives "/api/v1/receipts"; without a '?' indexOf returns -1 and
    // the full length is used instead.
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    // Built before anything is sent, so an unreadable fixture fails the row here and not as an odd
    // answer from the server.
    const Json data = answerData(row.answer);
    server.on(row.method, path, ScriptedAnswer::data(QByteArray::fromStdString(data.dump())));

    // An answer that doesn't decode as the operation's record throws and ends the row here.
    // Decoding without an exception is all that is asked of the result; its values are not
    // compared.
    ASSERT_NO_THROW(runTask(row.call(*facade)));

    // Exactly one request: a repeated or additional one fails the row. It is an ASSERT because
    // first() below needs a list that isn't empty.
    ASSERT_EQ(server.requests().size(), 1);
    const test::CapturedRequest& sent = server.requests().first();
    EXPECT_EQ(sent.method, QByteArray(row.method));
    // Compared as bytes with the query included, so the parameter order and the case of the
    // escapes count: %2f would not match %2F.
    EXPECT_EQ(sent.target, target);
    // Rows with and without a bearer run with the same client setup. An anonymous row therefore
    // shows that the operation itself leaves the token off, not that there was none to send.
    EXPECT_EQ(sent.header("Authorization"), row.bearer ? QByteArray("Bearer a1") : QByteArray());
    switch (row.kind) {
        case Body::none:
            // Applies to POST rows such as cancelAccountDeletion as well as to reads. An operation
            // that sends {} belongs under json, since its body is two bytes long.
            EXPECT_TRUE(sent.body.isEmpty());
            EXPECT_FALSE(sent.hasHeader("Content-Type"));
            break;
        case Body::json:
            // Text comparison rather than parsed JSON, so a changed key order, added whitespace or
            // a null in place of a left-out key fails the row.
            EXPECT_EQ(sent.body, QByteArray(row.body));
            EXPECT_EQ(sent.header("Content-Type"), "application/json");
            break;
        case Body::multipart:
            // Just the start is compared, because the rest of the header carries the boundary that
            // separates the parts.
            EXPECT_TRUE(sent.header("Content-Type").startsWith("multipart/form-data"));
            break;
    }
}

// The row name ends the test name, as in
// Operations/FacadeTableTest.SendsItsRequestAndReadsItsAnswer/login, so a single operation can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Operations, FacadeTableTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever the real status, a wrong shape is the one error with status 200.
TEST_F(FacadeTest, WrongShapedObjectAnswersGiveTheUnexpectedAnswerError) {
    // Each of these is something other than the object a receipt needs: a list or a text inside
    // the envelope, or a whole body that is null, empty or a number. The real statuses 200, 201
    // and 204 are mixed in because the error must not repeat them.
    const ScriptedAnswer answers[] = {
        ScriptedAnswer::data(R"([{"id":"rc_1"}])"), ScriptedAnswer::json(201, R"({"data":[]})"),
        ScriptedAnswer::json(200, "null"),          ScriptedAnswer::json(204, ""),
        ScriptedAnswer::data(R"("text")"),          ScriptedAnswer::json(201, "12"),
    };
    for (const auto& answer : answers) {
        // The path is the same in each round, so the test relies on the newest registration being
        // the one that is answered.
        server.on("GET", "/api/v1/receipts/r1", answer);
        const auto failure = test::failureOf(facade->receipt("r1"));
        // Guards the dereferences below, and prints the body because the rounds are otherwise
        // indistinguishable in the output.
        ASSERT_TRUE(failure) << answer.body.toStdString();
        EXPECT_EQ(failure->code, "generic");
        EXPECT_EQ(failure->status, 200);
        EXPECT_EQ(failure->message, "Unexpected answer");
        // The server did answer, so a wrong shape must not look like a lost connection.
        EXPECT_FALSE(failure->offline);
    }
}

// A list read gives either the full list or an error. Were bad entries skipped instead, a caller
// could take a shortened list for the complete one.
TEST_F(FacadeTest, ListReadsFailAsAWholeOnAWrongShape) {
    const Json group = fixture("groups#/GroupSummary");
    server.on("GET", "/api/v1/groups", ScriptedAnswer::data("[]"));
    // An empty list is a valid answer, which shows that the failures below come from the shape and
    // not from having no entries.
    EXPECT_TRUE(runTask(facade->groups()).isEmpty());
    // A good group followed by a text. The good one must not be returned on its own; the loop also
    // tries the bare group object without a list around it.
    Json mixed = Json::array({group, "x"});
    for (const QByteArray& wrong :
         {QByteArray::fromStdString(group.dump()), QByteArray::fromStdString(mixed.dump())}) {
        server.on("GET", "/api/v1/groups", ScriptedAnswer::data(wrong));
        const auto failure = test::failureOf(facade->groups());
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, "Unexpected answer");
        EXPECT_EQ(failure->status, 200);
    }
    // A thread without its "comments" list is the same error, even with status 200.
    for (const char* wrong : {R"({"items":[]})", R"({"comments":null})", R"({"comments":{}})", "[]"}) {
        // Four ways to lack the list: no "comments" key, null, an object in its place, and a bare
        // list where the thread object belongs.
        server.on("GET", "/api/v1/wallet-transactions/t1/comments", ScriptedAnswer::data(wrong));
        const auto failure = test::failureOf(facade->comments(api::CommentEntity::walletTx, "t1"));
        ASSERT_TRUE(failure) << wrong;
        EXPECT_EQ(failure->code, "generic");
        EXPECT_EQ(failure->message, "Unexpected answer");
    }
    // The same thread object with an empty list is accepted, so it is the type of "comments" that
    // counts and not its length.
    server.on("GET", "/api/v1/wallet-transactions/t1/comments", ScriptedAnswer::data(R"({"comments":[]})"));
    EXPECT_TRUE(runTask(facade->comments(api::CommentEntity::walletTx, "t1")).isEmpty());
}

// Calls the list reader directly, without server or client, so a failure here points at the reader
// and not at the transport.
TEST(ReadListTest, NeedsAListOfObjectsAndReturnsNothingPartial) {
    const auto read = [](const char* answer) {
        return api::readList<api::UploadedFile>(Json::parse(answer), &api::UploadedFile::fromJson);
    };
    EXPECT_TRUE(read("[]").isEmpty());
    const auto two = read(
        R"([{"fileKey":"k1","fileMime":"","fileName":"a"},{"fileKey":"k2","fileMime":"","fileName":"b"}])");
    ASSERT_EQ(two.size(), 2);
    // The second entry comes out second: the order of the answer is kept.
    EXPECT_EQ(two[1].fileKey(), "k2");
    // Not a list at all (an object, null), a list whose second entry is a text, and a list whose
    // entry is itself a list.
    for (const char* wrong :
         {R"({"items":[]})", "null", R"([{"fileKey":"k1","fileMime":"","fileName":"a"},"x"])", "[[]]"}) {
        // Caught by hand because the fields of the error are compared; EXPECT_THROW would check
        // just its type. Any other exception type leaves the loop and fails the test.
        try {
            read(wrong);
            // Reached when read() returned normally, which would otherwise let the round pass
            // without a single check.
            ADD_FAILURE() << wrong;
        } catch (const api::ApiError& e) {
            EXPECT_EQ(e.code(), "generic");
            EXPECT_EQ(e.status(), 200);
            EXPECT_EQ(e.message(), "Unexpected answer");
        }
    }
}

// Three sources of failure have to stay distinguishable for callers: an error sent by the service,
// a record that can't be decoded, and a connection that broke.
TEST_F(FacadeTest, ClientAndReaderFailuresPassThroughUnchanged) {
    server.on("GET", "/api/v1/receipts/r1", ScriptedAnswer::error(403, "notOwn", "Not yours"));
    const auto refused = test::failureOf(facade->receipt("r1"));
    ASSERT_TRUE(refused);
    // Code, status and message are the scripted ones, not the "generic" and 200 that a wrong shape
    // gives.
    EXPECT_EQ(refused->code, "notOwn");
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->message, "Not yours");

    // A record missing a required member fails as a decoding error, not as an ApiError.
    server.on("GET", "/api/v1/receipts/r1", ScriptedAnswer::data(R"({"id":"r1"})"));
    // {"id":"r1"} is an object, so it gets past the shape check and fails later, when the record
    // itself is read.
    EXPECT_THROW(runTask(facade->receipt("r1")), api::DecodingError);

    server.on("GET", "/api/v1/auth/me", ScriptedAnswer::dropped());
    const auto offline = test::failureOf(facade->me());
    ASSERT_TRUE(offline);
    EXPECT_TRUE(offline->offline);
}

// A null and an absent "onboardedAt" both mean there is no date, but only the present key says
// that the service reported the state. The same record is sent twice, first with the key set to
// null and then without it.
TEST_F(FacadeTest, MeKnowsTheOnboardingStateOnlyFromTheKey) {
    Json user = fixture("account#/AuthResponse/user");
    // Assigning also adds the key if the fixture has none, so the first half doesn't depend on how
    // the fixture was written.
    user["onboardedAt"] = nullptr;
    server.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(QByteArray::fromStdString(user.dump())));
    EXPECT_TRUE(runTask(facade->me()).onboardedKnown());
    user.erase("onboardedAt");
    server.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(QByteArray::fromStdString(user.dump())));
    EXPECT_FALSE(runTask(facade->me()).onboardedKnown());
}

TEST_F(FacadeTest, MessagesAskWithTheQuotedTagAndGiveNullWhenUnchanged) {
    const QByteArray catalog = R"({"messages":{"de":{"a":"b"}},"version":"v8"})";
    struct Case {
        std::optional<QString> tag;
        ScriptedAnswer answer;
        QByteArray ifNoneMatch;  // empty: no such header
        Json expected;
    };
    // No tag and an empty tag both expect an unconditional request. "v7" goes out as "v7" with the
    // quotes in the header value, and the full catalog comes back because the version has moved on
    // to v8. Asking with v8 gets a 304 without a body, which has to become JSON null and not an
    // error.
    const Case cases[] = {
        {std::nullopt, ScriptedAnswer::data(catalog), "", Json::parse(catalog.toStdString())},
        {QStringLiteral(""), ScriptedAnswer::data(catalog), "", Json::parse(catalog.toStdString())},
        {QStringLiteral("v7"), ScriptedAnswer::data(catalog), "\"v7\"", Json::parse(catalog.toStdString())},
        {QStringLiteral("v8"), ScriptedAnswer::json(304, ""), "\"v8\"", Json(nullptr)},
    };
    for (const auto& c : cases) {
        // Drops the request of the round before, so that the count of one below holds in each
        // round.
        server.clearRequests();
        server.on("GET", "/api/v1/messages", c.answer);
        EXPECT_EQ(runTask(facade->messages(c.tag)), c.expected);
        ASSERT_EQ(server.requests().size(), 1);
        const auto& sent = server.requests().first();
        // Both checks are needed: an empty header value would compare equal to the empty
        // expectation, and hasHeader tells it from a header that wasn't sent.
        EXPECT_EQ(sent.hasHeader("If-None-Match"), !c.ifNoneMatch.isEmpty());
        EXPECT_EQ(sent.header("If-None-Match"), c.ifNoneMatch);
        EXPECT_FALSE(sent.hasHeader("Authorization"));
    }
    // The 304 round has run by now, and it must not have left an entry in the fixture's list of
    // failures.
    EXPECT_TRUE(failures.isEmpty());

    // A tag that would break the header fails the call without sending anything.
    server.clearRequests();
    // The quote inside v"9 would end the quoted tag early. The call is made outside EXPECT_THROW,
    // so the exception has to come from running the task; one thrown while creating it would
    // escape and fail the test.
    auto broken = facade->messages(QStringLiteral("v\"9"));
    EXPECT_THROW(runTask(std::move(broken)), std::invalid_argument);
    EXPECT_TRUE(server.requests().isEmpty());
}

// One part of a multipart body: its header block and its content.
struct Part {
    QByteArray headers;
    QByteArray content;
};

// Takes a captured multipart body apart, in the order the parts were sent. It expects the layout
// that RFC 2046 describes: delimiter, CRLF, headers, blank line, content, CRLF, next delimiter.
QList<Part> partsOf(const test::CapturedRequest& sent) {
    QByteArray boundary = sent.header("Content-Type");
    // Nine is the length of "boundary=". Everything after it is taken, so the boundary has to be
    // the last parameter of the header.
    boundary = boundary.mid(boundary.indexOf("boundary=") + 9);
    // A boundary may be quoted in the header, but the delimiters in the body carry it without
    // quotes.
    if (boundary.startsWith('"')) {
        boundary = boundary.mid(1, boundary.size() - 2);
    }
    QList<Part> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = sent.body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        // Two dashes right after a delimiter mark the closing one, so no part follows.
        if (sent.body.mid(start, 2) == "--") {
            break;
        }
        const qsizetype next = sent.body.indexOf(delimiter, start);
        // With start at 40 and the next delimiter at 100, the block begins at 42, after the CRLF,
        // and is 56 bytes long. It ends at 97, leaving out the CRLF at 98 and 99 that belongs to
        // the delimiter.
        const QByteArray block = sent.body.mid(start + 2, next - start - 4);  // without the CRLFs around it
        // The first blank line ends the headers, so blank lines further on stay part of the
        // content.
        const qsizetype split = block.indexOf("\r\n\r\n");
        parts.append({block.left(split), block.mid(split + 4)});
        // Continues at the delimiter just found, which ends this part and opens the next one or
        // closes the body. If none was found, this is -1 and the loop stops.
        at = next;
    }
    return parts;
}

// The table checks no more than the content type of an upload; here the parts themselves are read,
// once for an image and once for a thumbnail.
TEST_F(FacadeTest, ReceiptUploadsSendTheFileAndMarkOnlyThumbnails) {
    server.on("POST", "/api/v1/receipts/upload",
              ScriptedAnswer::data(QByteArray::fromStdString(fixture("receipts#/UploadedFile").dump())));
    const auto uploaded = runTask(facade->uploadReceipt(jpeg()));
    // The result is compared with the fixture decoded by the record's own reader, so the test
    // needs no copy of the fixture's values.
    EXPECT_EQ(uploaded, api::UploadedFile::fromJson(fixture("receipts#/UploadedFile")));
    runTask(facade->uploadReceipt(jpeg(), true));
    ASSERT_EQ(server.requests().size(), 2);

    const auto image = partsOf(server.requests()[0]);
    // Exactly one part: a normal image carries no "purpose" at all, rather than one with a
    // different value.
    ASSERT_EQ(image.size(), 1);
    EXPECT_TRUE(image[0].headers.contains(R"(name="file"; filename="bon.jpg")"));
    EXPECT_TRUE(image[0].headers.contains("Content-Type: image/jpeg"));
    EXPECT_EQ(image[0].content, "JPEG");

    const auto thumb = partsOf(server.requests()[1]);
    // The file comes first and the purpose second; the indexes below depend on that order.
    ASSERT_EQ(thumb.size(), 2);
    EXPECT_TRUE(thumb[0].headers.contains(R"(name="file")"));
    EXPECT_TRUE(thumb[1].headers.contains(R"(name="purpose")"));
    EXPECT_EQ(thumb[1].content, "thumb");
}

TEST_F(FacadeTest, VoiceMessagesSendTheRecordingAndTheMetaAsJsonText) {
    server.on("POST", "/api/v1/assistant/interpret",
              ScriptedAnswer::data(QByteArray::fromStdString(fixture("assistant#/AssistantResult").dump())));
    const api::UploadFile recording{QByteArray("M4A"), std::nullopt, QStringLiteral("voice.m4a"),
                                    QStringLiteral("audio/m4a")};
    // The scope is set here, so it has to appear as a nested object. The assistantText row leaves
    // it out and expects "scope":null.
    const api::AssistantVoiceMeta meta({.requestId = "q1",
                                        .tz = "Europe/Vienna",
                                        .durationMs = 4200,
                                        .mimeType = "audio/m4a",
                                        .scope = api::AssistantRequestScope({.kind = "wallet", .id = "w1"})});
    const auto result = runTask(facade->assistantVoice(recording, meta));
    EXPECT_EQ(result, api::AssistantResult::fromJson(fixture("assistant#/AssistantResult")));

    const auto parts = partsOf(server.requests().last());
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(parts[0].headers.contains(R"(name="audio"; filename="voice.m4a")"));
    EXPECT_EQ(parts[0].content, "M4A");
    EXPECT_TRUE(parts[1].headers.contains(R"(name="meta")"));
    // The meta part is compared as text, so key order counts, the duration stays an unquoted
    // number and the scope comes last.
    EXPECT_EQ(
        parts[1].content,
        R"({"requestId":"q1","tz":"Europe/Vienna","durationMs":4200,"mimeType":"audio/m4a","scope":{"kind":"wallet","id":"w1"}})");
}

}  // namespace
