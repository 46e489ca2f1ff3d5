/*
 * Checks the assistant's drafts, results, status and undo answers, and the admin records, by
 * decoding JSON, writing it back and comparing. The exact dumps fix key order and show which
 * absent fields become null and which are left out. Lists count in order for equality, and a bad
 * nested item makes the whole enclosing record fail, with the error naming the inner key. The
 * draft builder is shared by the draft tests and by the result test that embeds a draft.
 */
#include <gtest/gtest.h>

#include "api/src/dto/admin_records.h"
#include "api/src/dto/assistant_records.h"
#include "api/tests/dto/record_test_support.h"

namespace tobrix::api {
namespace {

using test::decodingFailure;
using test::json;

// Leaves out walletId, the counterparty keys and createTarget, and gives the second choice no
// hint, so tests can watch how absent values are written.
core::Json draftJson() {
    return json(R"({"key":"d1","kind":"expense","reasons":["amountUnclear"],"sourceText":"pizza 12 with Bo",
        "amountCents":1200,"currency":"EUR","description":"Pizza","category":"food","dateISO":"2024-05-01",
        "targetKind":"friend","targetId":"f1","payer":"me","options":[
          {"field":"person","choices":[{"id":"f1","label":"Bo","hint":null},{"id":"f2","label":"Bob"}]}]})");
}

// Two kinds of absence meet here. An erased amountCents comes back as null, while null
// createTarget and payer disappear from the output.
TEST(AssistantDraftTest, WriterKeepsItsOrderAndLeavesAbsentPlaceKeysOut) {
    core::Json object = draftJson();
    object.erase("amountCents");
    object["createTarget"] = nullptr;
    object["payer"] = nullptr;
    // Added behind "options" in the input, yet the dump has walletId and counterpartyLabel ahead
    // of it, in the writer's own order.
    object["counterpartyLabel"] = "Bo";
    object["walletId"] = "w1";
    const auto draft = AssistantDraft::fromJson(object);
    EXPECT_FALSE(draft.amountCents().has_value());
    EXPECT_FALSE(draft.createTarget().has_value());

    EXPECT_EQ(
        draft.toJson().dump(),
        R"({"key":"d1","kind":"expense","reasons":["amountUnclear"],"sourceText":"pizza 12 with Bo",)"
        R"("amountCents":null,"currency":"EUR","description":"Pizza","category":"food","dateISO":"2024-05-01",)"
        R"("targetKind":"friend","targetId":"f1","walletId":"w1","counterpartyLabel":"Bo","options":[)"
        R"({"field":"person","choices":[{"id":"f1","label":"Bo","hint":null},{"id":"f2","label":"Bob","hint":null}]}]})");
    // Dropping keys loses nothing for a draft, because a missing key and a null one read as the
    // same absent value.
    EXPECT_EQ(AssistantDraft::fromJson(draft.toJson()), draft);
}

TEST(AssistantDraftTest, CreateTargetIsWrittenUnchangedWhenPresent) {
    core::Json object = draftJson();
    object["createTarget"] = json(R"({"kind":"wallet","name":"Trip"})");
    const auto draft = AssistantDraft::fromJson(object);
    ASSERT_TRUE(draft.createTarget().has_value());
    EXPECT_EQ(draft.toJson()["createTarget"], object["createTarget"]);
    // An absent target is fine, but one that is present must be complete. The error carries the
    // inner key "name", not "createTarget".
    EXPECT_EQ(decodingFailure(AssistantDraft::fromJson,
                              [&] {
                                  core::Json broken = object;
                                  broken["createTarget"] = json(R"({"kind":"wallet"})");
                                  return broken;
                              }())
                  .key(),
              "name");
}

TEST(AssistantDraftTest, ListsMayBeEmptyButNotMissing) {
    core::Json object = draftJson();
    object["reasons"] = json("[]");
    object["options"] = json("[]");
    // A whole number written as a floating-point value is accepted for cents and reads as 1200.
    object["amountCents"] = 1200.0;
    const auto draft = AssistantDraft::fromJson(object);
    EXPECT_TRUE(draft.reasons().isEmpty());
    EXPECT_EQ(draft.amountCents(), 1200);

    // An empty list is a valid answer; a missing one is a decoding error, so the reader never
    // fills in an empty list for this key.
    object.erase("options");
    EXPECT_EQ(decodingFailure(AssistantDraft::fromJson, object).key(), "options");
}

TEST(AssistantDraftTest, OptionOrderTakesPartInEquality) {
    core::Json object = draftJson();
    // A second option is needed for the swap to change anything; both drafts then hold the same
    // options in a different order.
    object["options"].push_back(json(R"({"field":"currency","choices":[]})"));
    core::Json swapped = object;
    std::swap(swapped["options"][0], swapped["options"][1]);
    EXPECT_NE(AssistantDraft::fromJson(object), AssistantDraft::fromJson(swapped));
}

// Chained copies each change one field. Clearing amountCents and targetKind shows the two absence
// rules again: the first is written as null, the second loses its key.
TEST(AssistantDraftTest, CopyReplacesSingleFieldsAndCarriesListsOver) {
    const auto draft = AssistantDraft::fromJson(draftJson());
    const auto edited = draft.withAmountCents(std::nullopt)
                            .withCurrency(QStringLiteral("USD"))
                            .withTargetKind(std::nullopt)
                            .withCounterpartyId(QStringLiteral("p9"));
    EXPECT_FALSE(edited.amountCents().has_value());
    EXPECT_EQ(edited.currency(), "USD");
    EXPECT_FALSE(edited.targetKind().has_value());
    EXPECT_EQ(edited.counterpartyId(), "p9");
    EXPECT_EQ(edited.targetId(), draft.targetId());
    // QList shares its data between copies until one is modified, so this proves the list was
    // carried over without a deep copy. Equality alone would not show that.
    EXPECT_TRUE(edited.options().isSharedWith(draft.options()));
    EXPECT_EQ(draft.amountCents(), 1200);  // the original is untouched

    const core::Json written = edited.toJson();
    EXPECT_FALSE(written.contains("targetKind"));
    EXPECT_TRUE(written["amountCents"].is_null());
    EXPECT_EQ(AssistantDraft::fromJson(written), edited);
}

// Empty strings and empty lists are all valid and round-trip unchanged, but leaving out a list
// such as "notes" fails the read.
TEST(AssistantResultTest, EmptyResultNeedsEveryList) {
    const core::Json empty = json(R"({"transcript":"","language":"","saved":[],"pending":[],"answers":[],
        "failed":[],"notes":[]})");
    const auto result = AssistantResult::fromJson(empty);
    EXPECT_TRUE(result.saved().isEmpty());
    EXPECT_EQ(result.toJson(), empty);

    core::Json withoutNotes = empty;
    withoutNotes.erase("notes");
    EXPECT_EQ(decodingFailure(AssistantResult::fromJson, withoutNotes).key(), "notes");
}

TEST(AssistantResultTest, ScopeIsOptionalButCompleteWhileSubjectNeedsOnlyItsKind) {
    // The negative amount is deliberate input: cents are signed, and -1200 must come through as it
    // is.
    const char* const saved = R"({"kind":"expense","id":"e1","sourceText":"pizza","summary":{"title":"Pizza",
        "amountCents":-1200,"currency":"EUR","scope":null,"direction":null,"occurredAt":"2024-05-01"}})";
    const auto entry = AssistantSaved::fromJson(json(saved));
    EXPECT_FALSE(entry.summary().scope().has_value());
    EXPECT_EQ(entry.summary().amountCents(), -1200);

    core::Json partialScope = json(saved);
    // A null scope means none, but a scope object without its name is refused. The error names the
    // nested record AssistantScope, although decoding started at AssistantSaved.
    partialScope["summary"]["scope"] = json(R"({"kind":"friend","id":"f1"})");
    const auto error = decodingFailure(AssistantSaved::fromJson, partialScope);
    EXPECT_EQ(error.record(), "AssistantScope");
    EXPECT_EQ(error.key(), "name");

    // In contrast to a scope, a subject with nothing but its kind is accepted, and its missing id
    // and name are written as null.
    const auto subject = AssistantAnswerSubject::fromJson(json(R"({"kind":"friend"})"));
    EXPECT_EQ(subject.toJson().dump(), R"({"kind":"friend","id":null,"name":null})");
    const auto row = AssistantAnswerRow::fromJson(json(R"({"currency":"EUR","cents":-250})"));
    EXPECT_EQ(row.cents(), -250);
}

TEST(AssistantResultTest, SavedOrderTakesPartInEqualityAndDraftsRoundTrip) {
    const char* const first = R"({"kind":"expense","id":"e1","sourceText":"a","summary":{"title":"A",
        "amountCents":1,"currency":"EUR","occurredAt":"d"}})";
    const char* const second = R"({"kind":"settlement","id":"s1","sourceText":"b","summary":{"title":"B",
        "amountCents":2,"currency":"EUR","occurredAt":"d"}})";
    // Decodes a fresh result on each call, so the equality checks below compare separately built
    // records and not one object with itself.
    const auto result = [&](const char* a, const char* b) {
        core::Json object = json(R"({"transcript":"t","language":"de","pending":[],"answers":[],"failed":[],
            "notes":["partiallyUnderstood"]})");
        // Two JSON objects in braces make an array, which keeps the order of the arguments.
        object["saved"] = {json(a), json(b)};
        object["pending"].push_back(draftJson());
        return AssistantResult::fromJson(object);
    };
    EXPECT_EQ(result(first, second), result(first, second));
    EXPECT_NE(result(first, second), result(second, first));
    EXPECT_EQ(AssistantResult::fromJson(result(first, second).toJson()), result(first, second));
    // Drafts inside a result keep their own writer.
    EXPECT_FALSE(result(first, second).toJson()["pending"][0].contains("walletId"));
}

// Absent examples stay distinct from an empty list all the way through: one is written as null,
// the other as [], the two records are unequal, and each survives its own round trip.
TEST(AssistantStatusTest, AbsentExamplesAreNotAnEmptyList) {
    const auto bare =
        AssistantStatus::fromJson(json(R"({"enabled":true,"maxTextChars":500.9,"maxAudioBytes":1})"));
    EXPECT_FALSE(bare.examples().has_value());
    EXPECT_FALSE(bare.aiConsentAt().has_value());
    // Fractions are cut off: 500.9 becomes 500, and the written JSON carries the shortened number.
    EXPECT_EQ(bare.maxTextChars(), 500);
    EXPECT_EQ(bare.toJson().dump(),
              R"({"enabled":true,"maxTextChars":500,"maxAudioBytes":1,"examples":null,"aiConsentAt":null})");

    const auto empty = AssistantStatus::fromJson(
        json(R"({"enabled":true,"maxTextChars":500,"maxAudioBytes":1,"examples":[]})"));
    ASSERT_TRUE(empty.examples().has_value());
    EXPECT_TRUE(empty.examples()->isEmpty());
    EXPECT_NE(empty, bare);
    EXPECT_EQ(empty.toJson()["examples"], json("[]"));
    EXPECT_EQ(AssistantStatus::fromJson(bare.toJson()), bare);
    EXPECT_EQ(AssistantStatus::fromJson(empty.toJson()), empty);
    // The text form prints absent fields as the word null, in the order used by the JSON.
    EXPECT_EQ(bare.toString(),
              "AssistantStatus(enabled: true, maxTextChars: 500, maxAudioBytes: 1, "
              "examples: null, aiConsentAt: null)");
}

// Both items are read in order, and the one without an error gets an explicit null when written.
TEST(AssistantUndoTest, OneUnreadableItemFailsTheAnswer) {
    const auto answer = AssistantUndoResult::fromJson(json(R"({"results":[
        {"id":"e1","kind":"expense","ok":false,"error":"notOwn"},{"id":"s1","kind":"settlement","ok":true}]})"));
    EXPECT_EQ(answer.results()[0].error(), "notOwn");
    EXPECT_FALSE(answer.results()[1].error().has_value());
    EXPECT_TRUE(answer.toJson()["results"][1]["error"].is_null());

    // The item lacks "ok", which has no default, so the whole answer is refused instead of the
    // item being skipped.
    EXPECT_EQ(decodingFailure(AssistantUndoResult::fromJson,
                              json(R"({"results":[{"id":"e1","kind":"expense","error":"x"}]})"))
                  .key(),
              "ok");
    // Consent is looser: an empty object is valid and means no consent date.
    EXPECT_FALSE(AssistantConsent::fromJson(json("{}")).aiConsentAt().has_value());
}

TEST(AdminRecordsTest, RowsNeedTheirFlagsAndWriteAbsentFieldsAsNull) {
    const auto page = AdminUsersPage::fromJson(json(R"({"users":[],"count":0,"hasMore":false})"));
    EXPECT_EQ(page.toJson().dump(), R"({"users":[],"count":0,"hasMore":false})");

    const char* const row = R"({"id":"u1","email":"a@b.c","role":"user","isPlaceholder":false,
        "createdAt":"2023-01-01"})";
    // The row omits name, image, lastLoginAt and deletionScheduledAt. Each is written as null in
    // its fixed place, so a row has the same keys whatever was read.
    EXPECT_EQ(AdminUserRow::fromJson(json(row)).toJson().dump(),
              R"({"id":"u1","name":null,"email":"a@b.c","image":null,"role":"user","isPlaceholder":false,)"
              R"("lastLoginAt":null,"createdAt":"2023-01-01","deletionScheduledAt":null})");

    // Dropping the flag from a single row fails the page that holds it, and the key reported is
    // the row's, not "users".
    core::Json withoutFlag = json(row);
    withoutFlag.erase("isPlaceholder");
    core::Json pageJson = json(R"({"count":1,"hasMore":false})");
    pageJson["users"] = {withoutFlag};
    EXPECT_EQ(decodingFailure(AdminUsersPage::fromJson, pageJson).key(), "isPlaceholder");

    // The month is kept as the text received; "May 2024" is not turned into a date.
    const auto month = AdminOverviewMonth::fromJson(json(R"({"month":"May 2024","joined":3,"total":40})"));
    EXPECT_EQ(month.month(), "May 2024");
}

}  // namespace
}  // namespace tobrix::api
