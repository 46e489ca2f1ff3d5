/*
 * Pins the exact JSON text of request bodies. A case in kCases builds a record, written()
 * serialises it, reads that JSON back and serialises it again, and two parameterised tests compare
 * both results with the same expected text. Because dumped text is compared, key order matters,
 * and so does the difference between a null and a key left out. The tests after the table check
 * Patch on its own and how strictly numbers are read.
 */
#include <gtest/gtest.h>

#include <functional>

#include "api/src/dto/requests_records.h"

using namespace tobrix;
using api::Patch;
using Json = core::Json;

namespace {

// The expected texts spell this timestamp out instead of using the constant, so a change here has
// to be repeated in them.
const QString kAt = QStringLiteral("2024-05-12T08:30:00.000Z");

// One split names a user and the other an email address, which covers both ways to identify a
// person. The shares add up to 1200 + 1200 = 2400, the amount used by the cases that take these
// splits.
QList<api::SplitInput> twoSplits() {
    return {api::SplitInput({.userId = QStringLiteral("u1"), .amountCents = 1200}),
            api::SplitInput({.inviteEmail = QStringLiteral("bo@example.org"), .amountCents = 1200})};
}
// Has to mirror twoSplits() exactly. The identifier a split does not use is still written, as
// null, so both objects carry the same three keys.
const char* const kTwoSplits =
    R"([{"userId":"u1","inviteEmail":null,"amountCents":1200},{"userId":null,"inviteEmail":"bo@example.org","amountCents":1200}])";

// A body as the app writes it, and as the stand-in server reads it back and would write it again.
struct Written {
    // The result of the first toJson(), before anything is read back.
    Json json;
    // The result of toJson() on a second record, which was read from json.
    Json reread;
};

// The record type is deduced from the argument, so a case only has to build its record. The type
// needs a toJson() and a static fromJson() that accepts what toJson() gives.
template <class R>
Written written(const R& record) {
    Json json = record.toJson();
    Json reread = R::fromJson(json).toJson();
    // Moving is fine only at this point: fromJson has finished with json, and reread was built
    // from a separate record.
    return {std::move(json), std::move(reread)};
}

// One row of the table: a record to build and the text that both the first and the second writing
// must give.
struct Case {
    // Becomes the last part of the test name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    // Held as a function so that the record is built while its test runs, not when the table is
    // initialised. Both tests call it, so each works on a fresh record.
    std::function<Written()> build;
    std::string expected;  // compact JSON: key order and every null matter
};

// Makes GoogleTest show the case name for a parameter. It has to stay in the namespace of Case to
// be found by argument-dependent lookup.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state; it only ties the two tests below to the table, so one new row adds two tests.
class RequestBodyTest : public ::testing::TestWithParam<Case> {};

TEST_P(RequestBodyTest, WritesExactKeysInWireOrder) {
    // dump() without arguments gives compact text. The expected keys are not in alphabetical
    // order, so this also relies on Json keeping the order in which keys were inserted.
    EXPECT_EQ(GetParam().build().json.dump(), GetParam().expected);
}

// The server decodes with the same readers: whatever the app writes reads back unchanged.
TEST_P(RequestBodyTest, ReadsBackWhatItWrites) {
    // Compares with the expected text and not just with the first JSON. A reader that lost a key,
    // or turned a missing key into null, would fail here even though the first test passes.
    EXPECT_EQ(GetParam().build().reread.dump(), GetParam().expected);
}

// The rows record, per body, which unset fields are sent as null and which are left out. The
// choice differs between bodies and even between fields of one body, so a new row should not be
// copied from another type without checking this.
const Case kCases[] = {
    // ---- creations ----
    {"expense_in_group_without_note",
     [] {
         // The input says "equal" while the expected text says "exact", so the given mode does not
         // reach the wire. The unset friendId is sent as null, but the unset note leaves no key at
         // all.
         return written(api::ExpenseCreate({.id = "e1",
                                   .groupId = QStringLiteral("g1"),
                                   .description = "Pizza",
                                   .amountCents = 2400,
                                   .currency = "EUR",
                                   .category = "food",
                                   .paidById = "u1",
                                   .splitMode = "equal",  // creations always go out as exact shares
                                   .occurredAt = kAt,
                                   .splits = twoSplits()}));
     },
     std::string(R"({"id":"e1","groupId":"g1","friendId":null,"description":"Pizza","amountCents":2400,)"
                 R"("currency":"EUR","category":"food","paidById":"u1","splitMode":"exact",)"
                 R"("occurredAt":"2024-05-12T08:30:00.000Z","splits":)") +
         kTwoSplits + "}"},
    {"expense_with_friend_puts_note_before_date",
     [] {
         // With no splitMode given, "exact" is still written. The empty list becomes [] and not
         // null, and -5 goes out unchanged, so the record does not enforce a positive amount.
         return written(api::ExpenseCreate({.id = "e2",
                                   .friendId = QStringLiteral("f1"),
                                   .description = "Taxi",
                                   .amountCents = -5,
                                   .currency = "JPY",
                                   .category = "transport",
                                   .paidById = "u2",
                                   .note = QStringLiteral("late"),
                                   .occurredAt = kAt,
                                   .splits = QList<api::SplitInput>()}));
     },
     R"({"id":"e2","groupId":null,"friendId":"f1","description":"Taxi","amountCents":-5,"currency":"JPY",)"
     R"("category":"transport","paidById":"u2","splitMode":"exact","note":"late",)"
     R"("occurredAt":"2024-05-12T08:30:00.000Z","splits":[]})"},
    {"settlement_without_group_or_note_sends_both_null",
     [] {
         // Unlike an expense creation, this body sends an unset note as null instead of leaving
         // the key out.
         return written(api::SettlementCreate({.id = "s1",
                                      .fromUserId = "u1",
                                      .toUserId = "u2",
                                      .amountCents = 1000,
                                      .currency = "EUR",
                                      .occurredAt = kAt}));
     },
     R"({"id":"s1","groupId":null,"fromUserId":"u1","toUserId":"u2","amountCents":1000,"currency":"EUR",)"
     R"("note":null,"occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"wallet_tx_without_note",
     [] {
         // The amount is 2^53 + 1, which a double cannot hold: passing through one would turn
         // 9007199254740993 into 9007199254740992. The case fails if writing or reading leaves
         // 64-bit integers. The unset note is left out here.
         return written(api::WalletTxCreate({.id = "t1",
                                    .walletId = "w1",
                                    .direction = "income",
                                    .amountCents = 9007199254740993,
                                    .currency = "EUR",
                                    .category = "salary",
                                    .occurredAt = kAt}));
     },
     R"({"id":"t1","walletId":"w1","direction":"income","amountCents":9007199254740993,"currency":"EUR",)"
     R"("category":"salary","occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"wallet_tx_with_note",
     [] {
         return written(api::WalletTxCreate({.id = "t2",
                                    .walletId = "w1",
                                    .direction = "expense",
                                    .amountCents = 1,
                                    .currency = "EUR",
                                    .category = "food",
                                    .note = QStringLiteral("Bäckerei"),
                                    .occurredAt = kAt}));
     },
     R"({"id":"t2","walletId":"w1","direction":"expense","amountCents":1,"currency":"EUR","category":"food",)"
     R"("note":"Bäckerei","occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"wallet_without_amounts_sends_nulls",
     [] {
         // Unset amounts are sent as null, which keeps them distinct from the zero in the next
         // case.
         return written(api::WalletCreate({.id = "w1", .name = "Home", .kind = "personal", .currency = "EUR"}));
     },
     R"({"id":"w1","name":"Home","kind":"personal","currency":"EUR","targetAmountCents":null,"startingAmountCents":null})"},
    {"savings_wallet_with_amounts",
     [] {
         // A starting amount of 0 must be written as 0. A check for a non-zero value instead of a
         // present one would turn it into null.
         return written(api::WalletCreate({.id = "w2",
                                  .name = "Trip",
                                  .kind = "savings_group",
                                  .currency = "CHF",
                                  .targetAmountCents = 100000,
                                  .startingAmountCents = 0}));
     },
     R"({"id":"w2","name":"Trip","kind":"savings_group","currency":"CHF","targetAmountCents":100000,"startingAmountCents":0})"},
    {"group",
     [] {
         return written(api::GroupCreate({.id = "g1", .name = "WG", .type = "flatshare", .currency = "EUR"}));
     },
     R"({"id":"g1","name":"WG","type":"flatshare","currency":"EUR"})"},
    {"friend_without_email", [] { return written(api::AddFriendInput({.name = "Mia"})); }, R"({"name":"Mia"})"},
    {"friend_with_email",
     [] { return written(api::AddFriendInput({.name = "Mia", .email = QStringLiteral("mia@example.org")})); },
     R"({"name":"Mia","email":"mia@example.org"})"},
    {"receipt_without_file_sends_every_key",
     [] {
         // Empty merchant and note stay empty strings, while the unset amount and the four file
         // fields become null. The body therefore has the same ten keys with or without a file.
         return written(api::ReceiptCreate({
             .id = "r1", .merchant = "", .currency = "EUR", .receiptDate = kAt, .note = ""}));
     },
     R"({"id":"r1","merchant":"","amountCents":null,"currency":"EUR","receiptDate":"2024-05-12T08:30:00.000Z",)"
     R"("note":"","fileKey":null,"fileMime":null,"fileName":null,"thumbKey":null})"},
    {"receipt_with_file",
     [] {
         return written(api::ReceiptCreate({.id = "r2",
                                   .merchant = "Migros",
                                   .amountCents = 8645,
                                   .currency = "CHF",
                                   .receiptDate = kAt,
                                   .note = "Einkauf",
                                   .fileKey = QStringLiteral("k1"),
                                   .fileMime = QStringLiteral("image/jpeg"),
                                   .fileName = QStringLiteral("bon.jpg"),
                                   .thumbKey = QStringLiteral("k2")}));
     },
     R"({"id":"r2","merchant":"Migros","amountCents":8645,"currency":"CHF","receiptDate":"2024-05-12T08:30:00.000Z",)"
     R"("note":"Einkauf","fileKey":"k1","fileMime":"image/jpeg","fileName":"bon.jpg","thumbKey":"k2"})"},

    // ---- updates ----
    {"expense_labels_only",
     [] {
         // Only the labels and the date are sent. The note and address patches keep their default,
         // which is absent, and the unset money fields leave no key either, so nothing is written
         // as null.
         return written(api::ExpenseUpdate({.description = "Pizza", .category = "food", .occurredAt = kAt}));
     },
     R"({"description":"Pizza","category":"food","occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"expense_labels_with_note_and_cleared_address",
     [] {
         // Shows two of the three patch states side by side: a value writes the note, and
         // set(std::nullopt) writes the address as null. The third state, absent, is covered by
         // the case above.
         return written(api::ExpenseUpdate({.description = "Pizza",
                                   .category = "food",
                                   .note = Patch<QString>::set(QStringLiteral("with Bo")),
                                   .address = Patch<QString>::set(std::nullopt),
                                   .occurredAt = kAt}));
     },
     R"({"description":"Pizza","category":"food","note":"with Bo","address":null,"occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"expense_note_emptied_is_cleared",
     [] {
         // Swaps the states of the case above, so a writer that treated note and address
         // differently, or mixed them up, would be caught.
         return written(api::ExpenseUpdate({.description = "Pizza",
                                   .category = "food",
                                   .note = Patch<QString>::set(std::nullopt),
                                   .address = Patch<QString>::set(QStringLiteral("Hauptstr. 1")),
                                   .occurredAt = kAt}));
     },
     R"({"description":"Pizza","category":"food","note":null,"address":"Hauptstr. 1","occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"expense_reprice_appends_money_fields",
     [] {
         // The money fields follow occurredAt, so the label part keeps the same order as in an
         // update without them. Here the splits add up to the amount, 1200 + 1200 = 2400.
         return written(api::ExpenseUpdate({.description = "Pizza",
                                   .category = "food",
                                   .occurredAt = kAt,
                                   .amountCents = 2400,
                                   .currency = QStringLiteral("EUR"),
                                   .paidById = QStringLiteral("u1"),
                                   .splitMode = QStringLiteral("exact"),
                                   .splits = twoSplits()}));
     },
     std::string(R"({"description":"Pizza","category":"food","occurredAt":"2024-05-12T08:30:00.000Z",)"
                 R"("amountCents":2400,"currency":"EUR","paidById":"u1","splitMode":"exact","splits":)") +
         kTwoSplits + "}"},
    {"settlement_update_note_cleared",
     [] {
         // In this body the note comes after occurredAt, whereas a settlement creation writes it
         // before. The null is an explicit request to clear the note.
         return written(api::SettlementUpdate({.amountCents = 500,
                                      .currency = "EUR",
                                      .occurredAt = kAt,
                                      .note = Patch<QString>::set(std::nullopt),
                                      .fromUserId = "u1",
                                      .toUserId = "u2"}));
     },
     R"({"amountCents":500,"currency":"EUR","occurredAt":"2024-05-12T08:30:00.000Z","note":null,"fromUserId":"u1","toUserId":"u2"})"},
    {"settlement_update_note_unchanged",
     [] {
         // Leaving .note out gives an absent patch, so the key disappears; compared with the case
         // above, that is the only difference between the two texts.
         return written(api::SettlementUpdate({
             .amountCents = 500, .currency = "EUR", .occurredAt = kAt, .fromUserId = "u1", .toUserId = "u2"}));
     },
     R"({"amountCents":500,"currency":"EUR","occurredAt":"2024-05-12T08:30:00.000Z","fromUserId":"u1","toUserId":"u2"})"},
    {"wallet_tx_update_note_unchanged",
     [] {
         // The note is not mentioned, so no key is sent. Writing null here would turn "unchanged"
         // into "cleared".
         return written(api::WalletTxUpdate({.direction = "expense",
                                    .amountCents = 700,
                                    .currency = "EUR",
                                    .category = "food",
                                    .occurredAt = kAt}));
     },
     R"({"direction":"expense","amountCents":700,"currency":"EUR","category":"food","occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"wallet_tx_update_note_cleared",
     [] {
         // The cleared note sits before occurredAt, as in a wallet transaction creation and unlike
         // a settlement update.
         return written(api::WalletTxUpdate({.direction = "income",
                                    .amountCents = 700,
                                    .currency = "EUR",
                                    .category = "gift",
                                    .note = Patch<QString>::set(std::nullopt),
                                    .occurredAt = kAt}));
     },
     R"({"direction":"income","amountCents":700,"currency":"EUR","category":"gift","note":null,"occurredAt":"2024-05-12T08:30:00.000Z"})"},
    {"wallet_rename", [] { return written(api::WalletUpdate({.name = QStringLiteral("Home")})); },
     R"({"name":"Home"})"},
    {"wallet_archive", [] { return written(api::WalletUpdate({.archived = false})); }, R"({"archived":false})"},
    {"wallet_scope", [] { return written(api::WalletUpdate({.viewScope = QStringLiteral("mine")})); },
     R"({"viewScope":"mine"})"},
    {"wallet_target_removed",
     [] { return written(api::WalletUpdate({.targetAmountCents = Patch<qint64>::set(std::nullopt)})); },
     R"({"targetAmountCents":null})"},
    {"wallet_target_set",
     [] { return written(api::WalletUpdate({.targetAmountCents = Patch<qint64>::set(0)})); },
     R"({"targetAmountCents":0})"},

    // ---- members and invitations ----
    {"group_member_known",
     [] { return written(api::AddGroupMemberInput({.memberUserId = QStringLiteral("u9")})); },
     R"({"memberUserId":"u9"})"},
    {"group_member_new_by_name",
     [] {
         // A member described by name and email sends no memberUserId key, not even as null; the
         // case above shows the reverse for a known user.
         return written(api::AddGroupMemberInput({.name = QStringLiteral("Bo"),
                                         .email = QStringLiteral("bo@example.org")}));
     },
     R"({"name":"Bo","email":"bo@example.org"})"},
    {"wallet_member",
     [] { return written(api::AddWalletMemberInput({.memberUserId = "u9", .viewScope = "all"})); },
     R"({"memberUserId":"u9","viewScope":"all"})"},
    {"wallet_member_named",
     [] {
         // displayName is appended only when it is set; the two keys before it are the same as in
         // the case without a name.
         return written(api::AddWalletMemberInput({
             .memberUserId = "u9", .viewScope = "mine", .displayName = QStringLiteral("B")}));
     },
     R"({"memberUserId":"u9","viewScope":"mine","displayName":"B"})"},
    {"group_invite_for_placeholder",
     [] {
         // walletId is unset but still sent as null, while the unset viewScope and inviteeName are
         // left out. One body thus follows both rules.
         return written(api::InviteCreate({.groupId = QStringLiteral("g1"),
                                  .placeholderUserId = QStringLiteral("p1"),
                                  .email = QStringLiteral("bo@example.org"),
                                  .locale = "de"}));
     },
     R"({"groupId":"g1","walletId":null,"placeholderUserId":"p1","email":"bo@example.org","locale":"de"})"},
    {"wallet_invite_with_scope_and_name",
     [] {
         // Mirrors the case above: now groupId, placeholderUserId and email are the nulls, and the
         // two optional keys appear after locale.
         return written(api::InviteCreate({.walletId = QStringLiteral("w1"),
                                  .locale = "en",
                                  .viewScope = QStringLiteral("mine"),
                                  .inviteeName = QStringLiteral("Bo")}));
     },
     R"({"groupId":null,"walletId":"w1","placeholderUserId":null,"email":null,"locale":"en","viewScope":"mine","inviteeName":"Bo"})"},

    // ---- account and settings ----
    {"register_without_region",
     [] {
         return written(api::RegisterInput({.name = "Lena", .email = "l@x.org", .password = "pw", .locale = "de"}));
     },
     R"({"name":"Lena","email":"l@x.org","password":"pw","locale":"de"})"},
    {"register_with_region",
     [] {
         // The empty name is written as "" and not dropped. region is added at the end only
         // because it is set; the case above has no such key.
         return written(api::RegisterInput({
             .name = "", .email = "l@x.org", .password = "pw", .locale = "de", .region = QStringLiteral("AT")}));
     },
     R"({"name":"","email":"l@x.org","password":"pw","locale":"de","region":"AT"})"},
    {"preferences_onboarded_only", [] { return written(api::PreferencesUpdate({.onboarded = true})); },
     R"({"onboarded":true})"},
    {"preferences_hidden_items_as_one_text",
     [] { return written(api::PreferencesUpdate({.hiddenNavItems = QStringLiteral("receipts,wallets")})); },
     R"({"hiddenNavItems":"receipts,wallets"})"},
    {"preferences_all",
     [] {
         // Presence decides what is written, not content: the empty hiddenNavItems and the false
         // onboarded both appear. A test for a non-empty or true value would lose them.
         return written(api::PreferencesUpdate({.locale = QStringLiteral("ar"),
                                       .theme = QStringLiteral("dark"),
                                       .hiddenNavItems = QStringLiteral(""),
                                       .country = QStringLiteral("EG"),
                                       .onboarded = false}));
     },
     R"({"locale":"ar","theme":"dark","hiddenNavItems":"","country":"EG","onboarded":false})"},
    {"pdf_settings_one_pad", [] { return written(api::PdfSettingsUpdate({.padBottom = 0})); },
     R"({"padBottom":0})"},
    {"pdf_settings_empty", [] { return written(api::PdfSettingsUpdate({})); }, R"({})"},

    // ---- assistant ----
    {"assistant_text_without_tz_still_sends_scope",
     [] { return written(api::AssistantTextInput({.requestId = "q1", .text = "Pizza 24"})); },
     R"({"requestId":"q1","text":"Pizza 24","scope":null})"},
    {"assistant_text_with_tz_and_scope",
     [] {
         // The scope is written as a nested object. In the case above the unset tz is left out
         // while the unset scope is sent as null, so the two optional fields follow different
         // rules.
         return written(api::AssistantTextInput({.requestId = "q2",
                                        .text = "x",
                                        .tz = QStringLiteral("Europe/Vienna"),
                                        .scope = api::AssistantRequestScope({.kind = "group", .id = "g1"})}));
     },
     R"({"requestId":"q2","text":"x","tz":"Europe/Vienna","scope":{"kind":"group","id":"g1"}})"},
    {"assistant_voice_meta_sends_every_key",
     [] {
         // tz is a plain string in this body, and the unset scope is again written as null.
         return written(api::AssistantVoiceMeta({
             .requestId = "q3", .tz = "UTC", .durationMs = 4200, .mimeType = "audio/m4a"}));
     },
     R"({"requestId":"q3","tz":"UTC","durationMs":4200,"mimeType":"audio/m4a","scope":null})"},
    {"assistant_undo_op",
     [] {
         return written(api::AssistantUndoOp({.kind = "expense", .id = "e1"}));
     },
     R"({"kind":"expense","id":"e1"})"},
};

// Uses the case name instead of the default index, so a failure reads like
// RequestBodyTest.ReadsBackWhatItWrites/wallet_rename and keeps its name when rows are moved.
INSTANTIATE_TEST_SUITE_P(Bodies, RequestBodyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes the patch states directly, without a record around them: of four calls only "b" and "c"
// leave a key.
TEST(PatchTest, WritesOnlyWhenPresentAndKeepsNull) {
    api::ObjectWriter out(4);
    out.writePatch("a", Patch<QString>::absent());
    out.writePatch("b", Patch<QString>::set(std::nullopt));
    out.writePatch("c", Patch<qint64>::set(7));
    // A default-constructed patch must behave like absent(). Updates rely on this, because a field
    // not named in their initialiser gets this value.
    out.writePatch("d", Patch<QString>{});
    EXPECT_EQ(out.finish().dump(), R"({"b":null,"c":7})");
}

// The reading side of the same rule, with SettlementUpdate standing for the records that hold a
// patch. Mixing up a missing key and a null would make an untouched note look like a cleared one.
TEST(PatchTest, ReadsAMissingKeyAsUnchangedAndNullAsCleared) {
    const auto note = [](const char* body) { return api::SettlementUpdate::fromJson(Json::parse(body)).note(); };
    // The other fields of the body, without braces, so that a note can be put in front. That
    // places the note earlier than toJson() would, so these reads also show that key order does
    // not matter to the reader.
    const char* const rest = R"("amountCents":5,"currency":"EUR","occurredAt":"d","fromUserId":"a","toUserId":"b")";
    // The joined string is a temporary, but it lives until the end of the full expression, so the
    // pointer from c_str() stays valid while it is parsed.
    EXPECT_EQ(note((std::string("{") + rest + "}").c_str()), Patch<QString>::absent());
    EXPECT_EQ(note((std::string(R"({"note":null,)") + rest + "}").c_str()), Patch<QString>::set(std::nullopt));
    EXPECT_EQ(note((std::string(R"({"note":"n",)") + rest + "}").c_str()),
              Patch<QString>::set(QStringLiteral("n")));
}

// Amounts in bodies are whole cents: a fraction is refused rather than dropped, as a record of an
// answer would do.
TEST(RequestReadingTest, RefusesFractionalAmountsButNotOtherNumbers) {
    const Json fractional = Json::parse(R"({"userId":"u1","inviteEmail":null,"amountCents":12.5})");
    // A try block is used instead of EXPECT_THROW because the key and the message of the error are
    // checked too.
    try {
        api::SplitInput::fromJson(fractional);
        // Reached only when fromJson returned normally; without it the test would pass with no
        // error raised.
        FAIL() << "a fractional amount was read";
    } catch (const api::DecodingError& error) {
        EXPECT_EQ(error.key(), "amountCents");
        EXPECT_EQ(error.message(), "expected a whole number, found a fraction");
    }
    // 1.0 is refused although its value is whole: the decimal point makes it a floating-point
    // number in JSON, and the check goes by that kind, not by the value.
    EXPECT_THROW(api::ExpenseUpdate::fromJson(Json::parse(
                     R"({"description":"d","category":"c","occurredAt":"o","amountCents":1.0})")),
                 api::DecodingError);
    // The strict rule belongs to amounts. A pad is cut to a whole number instead, so 12.7 reads as
    // 12 and is not rounded to 13.
    EXPECT_EQ(api::PdfSettingsUpdate::fromJson(Json::parse(R"({"padTop":12.7})")).padTop(), 12);
}

}  // namespace
