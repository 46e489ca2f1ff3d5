/*
 * Checks the exact JSON text that request bodies turn into. Each row of a table pairs a function
 * that builds one body with the text expected from it; a single parameterised test calls the
 * function, dumps the result and compares the two strings. The rows together record which unset
 * fields go out as null and which lose their key, a difference that varies from body to body. A
 * separate test at the end covers Patch, with which update bodies tell an untouched field from a
 * cleared one, without a body around it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "api/src/request_bodies.h"

using namespace tobrix;
using api::Patch;
using Json = core::Json;

namespace {

// The date travels as plain text and comes out unchanged. The expected strings spell it out again,
// so a change here must be repeated in each of them.
const QString kAt = QStringLiteral("2024-05-12T08:30:00.000Z");

// Must stay in step with kTwoSplits, which is the text these two entries are expected to produce.
QList<api::SplitInput> twoSplits() {
    // One split names a user, the other only an invited address, so each leaves the other's field
    // unset. The shares add up to 2400, the amount used by the two bodies that take this list.
    return {{.userId = QStringLiteral("u1"), .amountCents = 1200},
            {.inviteEmail = QStringLiteral("bo@example.org"), .amountCents = 1200}};
}
// A split writes userId and inviteEmail even when unset, as null, so both entries show the same
// three keys. It is a plain pointer to a literal, so it is ready when the table below joins it
// into longer strings during start-up.
const char* const kTwoSplits =
    R"([{"userId":"u1","inviteEmail":null,"amountCents":1200},{"userId":null,"inviteEmail":"bo@example.org","amountCents":1200}])";

// One row of the table. A new body or a new combination of unset fields needs only another row,
// not another test.
struct Case {
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and hold only letters, digits and underscores.
    const char* name;
    // Wrapped in a function so that the body is built when its test runs. An exception thrown
    // while building then fails that one test instead of ending the program during static
    // initialisation.
    std::function<Json()> build;
    std::string expected;  // compact JSON: key order and every null matter
};

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the same namespace as
// Case. Without it a failing row would be described by the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class RequestBodyTest : public ::testing::TestWithParam<Case> {};

TEST_P(RequestBodyTest, WritesExactKeysInWireOrder) {
    // Compares text, not parsed values: two objects with the same keys in another order would be
    // equal as JSON but fail here.
    EXPECT_EQ(GetParam().build().dump(), GetParam().expected);
}

// Designated initialisers must follow the order in which the fields are declared, so the order
// inside the braces below is that of the struct. The wire order is the one in the expected string,
// and the two can differ.
const Case kCases[] = {
    // ---- creations ----
    {"expense_in_group_without_note",
     [] {
         // The unset friendId goes out as null, but the unset note has no key at all. The mode is
         // given as "equal" and still comes out as "exact", so this row would catch the field
         // being copied through.
         return api::ExpenseCreate{.id = "e1",
                                   .groupId = QStringLiteral("g1"),
                                   .description = "Pizza",
                                   .amountCents = 2400,
                                   .currency = "EUR",
                                   .category = "food",
                                   .paidById = "u1",
                                   .splitMode = "equal",  // creations always go out as exact shares
                                   .occurredAt = kAt,
                                   .splits = twoSplits()}
             .toJson();
     },
     std::string(R"({"id":"e1","groupId":"g1","friendId":null,"description":"Pizza","amountCents":2400,)"
                 R"("currency":"EUR","category":"food","paidById":"u1","splitMode":"exact",)"
                 R"("occurredAt":"2024-05-12T08:30:00.000Z","splits":)") +
         kTwoSplits + "}"},
    {"expense_with_friend_puts_note_before_date",
     [] {
         // In the struct the note follows the date, on the wire it comes before it. The row also
         // covers defaults: no mode is given and "exact" is written, no splits are given and an
         // empty array is written. The negative amount passes through as -5.
         return api::ExpenseCreate{.id = "e2",
                                   .friendId = QStringLiteral("f1"),
                                   .description = "Taxi",
                                   .amountCents = -5,
                                   .currency = "JPY",
                                   .category = "transport",
                                   .paidById = "u2",
                                   .occurredAt = kAt,
                                   .note = QStringLiteral("late")}
             .toJson();
     },
     R"({"id":"e2","groupId":null,"friendId":"f1","description":"Taxi","amountCents":-5,"currency":"JPY",)"
     R"("category":"transport","paidById":"u2","splitMode":"exact","note":"late",)"
     R"("occurredAt":"2024-05-12T08:30:00.000Z","splits":[]})"},
    {"settlement_without_group_or_note_sends_both_null",
     [] {
         // Unlike an expense, a settlement keeps the note key when there is no note and writes
         // null.
         return api::SettlementCreate{.id = "s1",
                                      .fromUserId = "u1",
                                      .toUserId = "u2",
                                      .amountCents = 1000,
                                      .currency = "EUR",
                                      .occurredAt = kAt}
             .toJson();
     },
     R"({"id":"s1","groupId":null,"fromUserId":"u1","toUserId":"u2","amountCents":1000,"currency":"EUR",)"
     R"("note":null,"occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"wallet_tx_without_note",
     [] {
         // The amount is 2^53 + 1, the first whole number a double can't hold. If it passed
         // through a double on the way it would come out as 9007199254740992, so the row proves
         // that amounts stay 64-bit integers.
         return api::WalletTxCreate{.id = "t1",
                                    .walletId = "w1",
                                    .direction = "income",
                                    .amountCents = 9007199254740993,
                                    .currency = "EUR",
                                    .category = "salary",
                                    .occurredAt = kAt}
             .toJson();
     },
     R"({"id":"t1","walletId":"w1","direction":"income","amountCents":9007199254740993,"currency":"EUR",)"
     R"("category":"salary","occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"wallet_tx_with_note",
     [] {
         return api::WalletTxCreate{.id = "t2",
                                    .walletId = "w1",
                                    .direction = "expense",
                                    .amountCents = 1,
                                    .currency = "EUR",
                                    .category = "food",
                                    .note = QStringLiteral("Bäckerei"),
                                    .occurredAt = kAt}
             .toJson();
     },
     R"({"id":"t2","walletId":"w1","direction":"expense","amountCents":1,"currency":"EUR","category":"food",)"
     R"("note":"Bäckerei","occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"wallet_without_amounts_sends_nulls",
     [] {
         // Both amounts are optional and go out as null when unset, so the keys are there for a
         // plain wallet too.
         return api::WalletCreate{.id = "w1", .name = "Home", .kind = "personal", .currency = "EUR"}.toJson();
     },
     R"({"id":"w1","name":"Home","kind":"personal","currency":"EUR","targetAmountCents":null,"startingAmountCents":null})"},
    {"savings_wallet_with_amounts",
     [] {
         // A starting amount of 0 is a set value and must be written as 0. A check for truth
         // instead of presence would turn it into null.
         return api::WalletCreate{.id = "w2",
                                  .name = "Trip",
                                  .kind = "savings_group",
                                  .currency = "CHF",
                                  .targetAmountCents = 100000,
                                  .startingAmountCents = 0}
             .toJson();
     },
     R"({"id":"w2","name":"Trip","kind":"savings_group","currency":"CHF","targetAmountCents":100000,"startingAmountCents":0})"},
    {"group",
     [] {
         // A body without optional fields: the four values go out as given, in declaration order.
         return api::GroupCreate{.id = "g1", .name = "WG", .type = "flatshare", .currency = "EUR"}.toJson();
     },
     R"({"id":"g1","name":"WG","type":"flatshare","currency":"EUR"})"},
    {"friend_without_email", [] { return api::AddFriendInput{.name = "Mia"}.toJson(); }, R"({"name":"Mia"})"},
    {"friend_with_email",
     [] { return api::AddFriendInput{.name = "Mia", .email = QStringLiteral("mia@example.org")}.toJson(); },
     R"({"name":"Mia","email":"mia@example.org"})"},
    {"receipt_without_file_sends_every_key",
     [] {
         // Empty and unset differ here: the empty merchant and note stay "", while the missing
         // amount and the four file fields become null.
         return api::ReceiptCreate{
             .id = "r1", .merchant = "", .currency = "EUR", .receiptDate = kAt, .note = ""}
             .toJson();
     },
     R"({"id":"r1","merchant":"","amountCents":null,"currency":"EUR","receiptDate":"2024-05-12T08:30:00.000Z",)"
     R"("note":"","fileKey":null,"fileMime":null,"fileName":null,"thumbKey":null})"},
    {"receipt_with_file",
     [] {
         // Has the same ten keys in the same order as the receipt without a file, so only the
         // values change between the two.
         return api::ReceiptCreate{.id = "r2",
                                   .merchant = "Migros",
                                   .amountCents = 8645,
                                   .currency = "CHF",
                                   .receiptDate = kAt,
                                   .note = "Einkauf",
                                   .fileKey = QStringLiteral("k1"),
                                   .fileMime = QStringLiteral("image/jpeg"),
                                   .fileName = QStringLiteral("bon.jpg"),
                                   .thumbKey = QStringLiteral("k2")}
             .toJson();
     },
     R"({"id":"r2","merchant":"Migros","amountCents":8645,"currency":"CHF","receiptDate":"2024-05-12T08:30:00.000Z",)"
     R"("note":"Einkauf","fileKey":"k1","fileMime":"image/jpeg","fileName":"bon.jpg","thumbKey":"k2"})"},

    // ---- updates ----
    {"expense_labels_only",
     [] {
         // In an update a missing key means the field was not touched. Note and address default to
         // that state, and the money fields are left out as well, so only the three labels remain.
         return api::ExpenseUpdate{.description = "Pizza", .category = "food", .occurredAt = kAt}.toJson();
     },
     R"({"description":"Pizza","category":"food","occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"expense_labels_with_note_and_cleared_address",
     [] {
         // Patch::set(std::nullopt) is a change in its own right: it writes the key with null.
         // Leaving the patch out, as in the row above, writes no key.
         return api::ExpenseUpdate{.description = "Pizza",
                                   .category = "food",
                                   .note = Patch<QString>::set(QStringLiteral("with Bo")),
                                   .address = Patch<QString>::set(std::nullopt),
                                   .occurredAt = kAt}
             .toJson();
     },
     R"({"description":"Pizza","category":"food","note":"with Bo","address":null,"occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"expense_note_emptied_is_cleared",
     [] {
         // The mirror of the row before, with the null in note and the text in address. Together
         // they show that each patch is written on its own and that the order stays note, address,
         // date.
         return api::ExpenseUpdate{.description = "Pizza",
                                   .category = "food",
                                   .note = Patch<QString>::set(std::nullopt),
                                   .address = Patch<QString>::set(QStringLiteral("Hauptstr. 1")),
                                   .occurredAt = kAt}
             .toJson();
     },
     R"({"description":"Pizza","category":"food","note":null,"address":"Hauptstr. 1","occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"expense_reprice_appends_money_fields",
     [] {
         // The money fields follow the date in one block, and the splits use the same format as in
         // a creation. Note and address are untouched, so no key stands between category and
         // occurredAt.
         return api::ExpenseUpdate{.description = "Pizza",
                                   .category = "food",
                                   .occurredAt = kAt,
                                   .amountCents = 2400,
                                   .currency = QStringLiteral("EUR"),
                                   .paidById = QStringLiteral("u1"),
                                   .splitMode = QStringLiteral("exact"),
                                   .splits = twoSplits()}
             .toJson();
     },
     std::string(R"({"description":"Pizza","category":"food","occurredAt":"2024-05-12T08:30:00.000Z",)"
                 R"("amountCents":2400,"currency":"EUR","paidById":"u1","splitMode":"exact","splits":)") +
         kTwoSplits + "}"},
    {"settlement_update_note_cleared",
     [] {
         // The note is declared before the date but written after it. Other updates, such as the
         // one for wallet transactions, write the note first, so the order can't be carried over
         // from one body to another.
         return api::SettlementUpdate{.amountCents = 500,
                                      .currency = "EUR",
                                      .note = Patch<QString>::set(std::nullopt),
                                      .occurredAt = kAt,
                                      .fromUserId = "u1",
                                      .toUserId = "u2"}
             .toJson();
     },
     R"({"amountCents":500,"currency":"EUR","occurredAt":"2024-05-12T08:30:00.000Z","note":null,"fromUserId":"u1","toUserId":"u2"})"},
    {"settlement_update_note_unchanged",
     [] {
         // The note is left at its default and its key disappears, where the row above sends null
         // for it.
         return api::SettlementUpdate{
             .amountCents = 500, .currency = "EUR", .occurredAt = kAt, .fromUserId = "u1", .toUserId = "u2"}
             .toJson();
     },
     R"({"amountCents":500,"currency":"EUR","occurredAt":"2024-05-12T08:30:00.000Z","fromUserId":"u1","toUserId":"u2"})"},
    {"wallet_tx_update_note_unchanged",
     [] {
         // The untouched note leaves no gap: occurredAt follows category directly.
         return api::WalletTxUpdate{.direction = "expense",
                                    .amountCents = 700,
                                    .currency = "EUR",
                                    .category = "food",
                                    .occurredAt = kAt}
             .toJson();
     },
     R"({"direction":"expense","amountCents":700,"currency":"EUR","category":"food","occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"wallet_tx_update_note_cleared",
     [] {
         // The cleared note is written as null before the date, in the place where a creation
         // writes its text.
         return api::WalletTxUpdate{.direction = "income",
                                    .amountCents = 700,
                                    .currency = "EUR",
                                    .category = "gift",
                                    .note = Patch<QString>::set(std::nullopt),
                                    .occurredAt = kAt}
             .toJson();
     },
     R"({"direction":"income","amountCents":700,"currency":"EUR","category":"gift","note":null,"occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"wallet_rename", [] { return api::WalletUpdate{.name = QStringLiteral("Home")}.toJson(); },
     R"({"name":"Home"})"},
    {"wallet_archive", [] { return api::WalletUpdate{.archived = false}.toJson(); }, R"({"archived":false})"},
    {"wallet_scope", [] { return api::WalletUpdate{.viewScope = QStringLiteral("mine")}.toJson(); },
     R"({"viewScope":"mine"})"},
    {"wallet_target_removed",
     [] { return api::WalletUpdate{.targetAmountCents = Patch<qint64>::set(std::nullopt)}.toJson(); },
     R"({"targetAmountCents":null})"},
    {"wallet_target_set",
     [] { return api::WalletUpdate{.targetAmountCents = Patch<qint64>::set(0)}.toJson(); },
     R"({"targetAmountCents":0})"},

    // ---- members and invitations ----
    {"group_member_known",
     [] { return api::AddGroupMemberInput{.memberUserId = QStringLiteral("u9")}.toJson(); },
     R"({"memberUserId":"u9"})"},
    {"group_member_new_by_name",
     [] {
         // The unset memberUserId has no key here, while an invitation below writes its unset ids
         // as null.
         return api::AddGroupMemberInput{.name = QStringLiteral("Bo"),
                                         .email = QStringLiteral("bo@example.org")}
             .toJson();
     },
     R"({"name":"Bo","email":"bo@example.org"})"},
    {"wallet_member",
     [] { return api::AddWalletMemberInput{.memberUserId = "u9", .viewScope = "all"}.toJson(); },
     R"({"memberUserId":"u9","viewScope":"all"})"},
    {"wallet_member_named",
     [] {
         // The display name is added at the end only when it is set; the row above shows the body
         // without it.
         return api::AddWalletMemberInput{
             .memberUserId = "u9", .viewScope = "mine", .displayName = QStringLiteral("B")}
             .toJson();
     },
     R"({"memberUserId":"u9","viewScope":"mine","displayName":"B"})"},
    {"group_invite_for_placeholder",
     [] {
         // The first five keys are present whatever is set, here with null for walletId. The scope
         // and the invitee's name are unset and have no key, so one body follows both conventions.
         return api::InviteCreate{.groupId = QStringLiteral("g1"),
                                  .placeholderUserId = QStringLiteral("p1"),
                                  .email = QStringLiteral("bo@example.org"),
                                  .locale = "de"}
             .toJson();
     },
     R"({"groupId":"g1","walletId":null,"placeholderUserId":"p1","email":"bo@example.org","locale":"de"})"},
    {"wallet_invite_with_scope_and_name",
     [] {
         // The opposite choice of fields: three of the first five keys are null, and the two
         // optional ones are appended after locale.
         return api::InviteCreate{.walletId = QStringLiteral("w1"),
                                  .locale = "en",
                                  .viewScope = QStringLiteral("mine"),
                                  .inviteeName = QStringLiteral("Bo")}
             .toJson();
     },
     R"({"groupId":null,"walletId":"w1","placeholderUserId":null,"email":null,"locale":"en","viewScope":"mine","inviteeName":"Bo"})"},

    // ---- account and settings ----
    {"register_without_region",
     [] {
         // An unset region is left out and not sent as null.
         return api::RegisterInput{.name = "Lena", .email = "l@x.org", .password = "pw", .locale = "de"}
             .toJson();
     },
     R"({"name":"Lena","email":"l@x.org","password":"pw","locale":"de"})"},
    {"register_with_region",
     [] {
         // An empty name is still a value and goes out as "". Region, once set, comes last.
         return api::RegisterInput{
             .name = "", .email = "l@x.org", .password = "pw", .locale = "de", .region = QStringLiteral("AT")}
             .toJson();
     },
     R"({"name":"","email":"l@x.org","password":"pw","locale":"de","region":"AT"})"},
    {"preferences_onboarded_only", [] { return api::PreferencesUpdate::onboardedOnly().toJson(); },
     R"({"onboarded":true})"},
    {"preferences_hidden_items_as_one_text",
     [] { return api::PreferencesUpdate{.hiddenNavItems = QStringLiteral("receipts,wallets")}.toJson(); },
     R"({"hiddenNavItems":"receipts,wallets"})"},
    {"preferences_all",
     [] {
         // Both the empty text and the false are set values and must be written. Dropping them as
         // empty would make it impossible to show all items again or to reset the flag.
         return api::PreferencesUpdate{.locale = QStringLiteral("ar"),
                                       .theme = QStringLiteral("dark"),
                                       .hiddenNavItems = QStringLiteral(""),
                                       .country = QStringLiteral("EG"),
                                       .onboarded = false}
             .toJson();
     },
     R"({"locale":"ar","theme":"dark","hiddenNavItems":"","country":"EG","onboarded":false})"},
    {"pdf_settings_one_pad", [] { return api::PdfSettingsUpdate{.padBottom = 0}.toJson(); },
     R"({"padBottom":0})"},
    {"pdf_settings_empty", [] { return api::PdfSettingsUpdate{}.toJson(); }, R"({})"},

    // ---- assistant ----
    {"assistant_text_without_tz_still_sends_scope",
     [] { return api::AssistantTextInput{.requestId = "q1", .text = "Pizza 24"}.toJson(); },
     R"({"requestId":"q1","text":"Pizza 24","scope":null})"},
    {"assistant_text_with_tz_and_scope",
     [] {
         // tz is written only when set and stands before scope, while scope keeps its key even
         // when it is null. The scope's two values are given by position: kind, then id.
         return api::AssistantTextInput{.requestId = "q2",
                                        .text = "x",
                                        .tz = QStringLiteral("Europe/Vienna"),
                                        .scope = api::AssistantRequestScope{"group", "g1"}}
             .toJson();
     },
     R"({"requestId":"q2","text":"x","tz":"Europe/Vienna","scope":{"kind":"group","id":"g1"}})"},
    {"assistant_voice_meta_sends_every_key",
     [] {
         // Only the scope can be missing from this body, and it then goes out as null.
         return api::AssistantVoiceMeta{
             .requestId = "q3", .tz = "UTC", .durationMs = 4200, .mimeType = "audio/m4a"}
             .toJson();
     },
     R"({"requestId":"q3","tz":"UTC","durationMs":4200,"mimeType":"audio/m4a","scope":null})"},
    {"assistant_undo_op",
     [] {
         // Filled by position, so swapping the two strings would still compile; the expected text
         // is what catches it.
         return api::AssistantUndoOp{"expense", "e1"}.toJson();
     },
     R"({"kind":"expense","id":"e1"})"},
};

// The last argument builds the test names from the rows. Without it the tests would be numbered,
// and a failure would not say which body broke.
INSTANTIATE_TEST_SUITE_P(Bodies, RequestBodyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatchTest, WritesOnlyWhenPresentAndKeepsNull) {
    // Starts as an explicit empty object, to which each patch below adds its key or nothing.
    Json map = Json::object();
    // An absent patch must leave the map alone, so "a" is missing from the result.
    Patch<QString>::absent().writeTo(map, "a");
    Patch<QString>::set(std::nullopt).writeTo(map, "b");
    Patch<qint64>::set(7).writeTo(map, "c");
    // A default-constructed patch has to act like absent(). The update rows above depend on this,
    // since they simply don't mention the fields they leave untouched.
    Patch<QString>{}.writeTo(map, "d");
    // Of four writes two leave a key: "b" with its null and "c" with 7.
    EXPECT_EQ(map.dump(), R"({"b":null,"c":7})");
}

}  // namespace
