// The rules every generated record follows, checked on a few representative records.

#include <gtest/gtest.h>

#include <functional>

#include "api/src/dto/admin_records.h"
#include "api/src/dto/assistant_records.h"
#include "api/src/dto/receipts_records.h"
#include "api/tests/dto/record_test_support.h"
#include "api/tests/dto/sample_records.h"

namespace tobrix::api {
namespace {

using test::decodingFailure;
using test::json;

// Holds all ten ReceiptCard keys, so a test can spoil one member and know that the failure comes
// from that change alone.
const char* const kCard = R"({"id":"r1","merchant":"Bäckerei Öz","note":null,"amountCents":1250,
    "currency":"EUR","date":"2024-05-01","fileMime":"image/jpeg","hasFile":true,"hasThumb":false,
    "legacyImageUrl":null})";

// Parses the card anew on each call, so a change cannot leak into another case. An existing key
// keeps its position and just gets the new value.
core::Json cardWith(const char* key, const core::Json& value) {
    core::Json card = json(kCard);
    card[key] = value;
    return card;
}

// Erasing a key that the card does not have does nothing, so a mistyped name would leave a
// readable card instead of a spoiled one.
core::Json cardWithout(const char* key) {
    core::Json card = json(kCard);
    card.erase(key);
    return card;
}

TEST(CommonRulesTest, IntegersAreTruncatedTowardZeroAndMustFit) {
    struct Case {
        const char* cents;
        qint64 expected;
    };
    // The 64-bit limits have to come through exactly: 9223372036854775807 has no exact double and
    // would round up to 2^63, which is out of range. The last case is the largest double below
    // 2^63, which is 2^63 - 1024 = 9223372036854774784.
    const Case cases[] = {
        {"12.7", 12},
        {"-12.9", -12},
        {"1250.0", 1250},
        {"-0.5", 0},
        {"1e3", 1000},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", -9223372036854775807LL - 1},
        {"9.2233720368547748e18", 9223372036854774784LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        // The number is pasted in as text so that the JSON parser picks its kind: 1250.0 arrives
        // as a floating-point value and 1250 would arrive as an integer. The optional label is
        // left out.
        const auto row = AssistantAnswerRow::fromJson(
            json((std::string(R"({"currency":"EUR","cents":)") + c.cents + "}").c_str()));
        EXPECT_EQ(row.cents(), c.expected);
    }

    // The first value is 2^63, one past the signed maximum, and the second is the unsigned 64-bit
    // maximum, which a plain cast would turn into -1. The others are doubles beyond the range,
    // where a C++ cast to an integer is undefined, so the range has to be checked before
    // converting.
    for (const char* outside :
         {"9223372036854775808", "18446744073709551615", "9.3e18", "-9.3e18", "1e300"}) {
        SCOPED_TRACE(outside);
        const auto error =
            decodingFailure(AssistantAnswerRow::fromJson,
                            json((std::string(R"({"currency":"EUR","cents":)") + outside + "}").c_str()));
        EXPECT_EQ(error.record(), "AssistantAnswerRow");
        EXPECT_EQ(error.key(), "cents");
    }
}

TEST(CommonRulesTest, UnreadableObjectsFailAsAWholeNamingRecordAndKey) {
    struct Case {
        const char* what;
        // Returns nothing, so that readers of different record types fit into one table; the
        // lambdas below drop the record they read.
        std::function<void(const core::Json&)> read;
        core::Json value;
        const char* record;
        const char* key;
    };
    const auto card = [](const core::Json& v) { ReceiptCard::fromJson(v); };
    const auto page = [](const core::Json& v) { ReceiptsPage::fromJson(v); };
    const auto stats = [](const core::Json& v) { AdminUserStats::fromJson(v); };
    // The expected record shows who is blamed. A list element that is not an object is the fault
    // of the list's owner, so ["r1"] names ReceiptsPage and items. An element that is an object
    // but lacks a key is the fault of its own record, so the card without an id names ReceiptCard
    // and id.
    const Case cases[] = {
        {"required text missing", card, cardWithout("currency"), "ReceiptCard", "currency"},
        {"required text null", card, cardWith("currency", nullptr), "ReceiptCard", "currency"},
        {"required flag missing", card, cardWithout("hasThumb"), "ReceiptCard", "hasThumb"},
        {"digits in a string are no integer", card, cardWith("amountCents", "1250"), "ReceiptCard",
         "amountCents"},
        {"a number is no text", card, cardWith("merchant", 7), "ReceiptCard", "merchant"},
        {"a number is no flag", card, cardWith("hasFile", 1), "ReceiptCard", "hasFile"},
        {"a text is no flag", card, cardWith("hasFile", "true"), "ReceiptCard", "hasFile"},
        {"a flag is no integer", card, cardWith("amountCents", true), "ReceiptCard", "amountCents"},
        {"not an object", card, json("[1]"), "ReceiptCard", ""},
        {"list not an array", page, json(R"({"items":{}})"), "ReceiptsPage", "items"},
        {"text element in a record list", page, json(R"({"items":["r1"]})"), "ReceiptsPage", "items"},
        {"one malformed element", page, core::Json{{"items", {json(kCard), cardWithout("id")}}},
         "ReceiptCard", "id"},
        {"nested failure", stats, json(R"({"friends":1,"groups":1,"wallets":1,"receipts":1,"expenses":1,
            "entriesLast30d":1,"locale":"de","createdAt":"2024","googleLinked":false,"hasPassword":null})"),
         "AdminUserStats", "hasPassword"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DecodingError error = decodingFailure(c.read, c.value);
        EXPECT_EQ(error.record(), c.record);
        EXPECT_EQ(error.key(), c.key);
        EXPECT_FALSE(error.message().isEmpty());
    }
}

// Leaving a required field out of a constructor's designated initializer does not compile.
static_assert(!std::is_default_constructible_v<ReceiptCard::Fields>);
// The counterpart to the check above: this Fields can be built from nothing, so a missing default
// constructor comes from a record's own required members and is not a property of all Fields
// types.
static_assert(std::is_default_constructible_v<AssistantConsent::Fields>);

TEST(CommonRulesTest, DecodingErrorIsItsOwnKindOfFailure) {
    // Code that catches std::runtime_error therefore catches decoding failures as well.
    static_assert(std::is_base_of_v<std::runtime_error, DecodingError>);
    const auto error = decodingFailure(ReceiptCard::fromJson, cardWith("currency", 978));
    // The text is put together from the record, a dot, the key, the expected kind and the kind
    // found. The value itself, 978, does not appear in it.
    EXPECT_STREQ(error.what(), "ReceiptCard.currency: expected text, found a number");
    EXPECT_EQ(error.object()["id"], "r1");

    // The error keeps the object's own members only: never a deep copy of outside input.
    auto nested = cardWith("currency", 978);
    nested["extra"] = core::Json::parse("[[[1]], {\"a\": {}}]");
    const auto shallow = decodingFailure(ReceiptCard::fromJson, nested);
    EXPECT_EQ(shallow.object()["id"], "r1");
    // The text member id keeps its value while the nested array reads as null, so a deeply nested
    // input does not make the error deep as well.
    EXPECT_TRUE(shallow.object()["extra"].is_null());
}

TEST(CommonRulesTest, AbsentOptionalFieldsAreWrittenAsNullAndReadBackEqual) {
    core::Json sparse = json(kCard);
    // These are the five optional keys of the card; removing any other key would make the read
    // fail.
    for (const char* key : {"merchant", "note", "amountCents", "fileMime", "legacyImageUrl"}) {
        sparse.erase(key);
    }
    const auto fromMissing = ReceiptCard::fromJson(sparse);
    const auto fromNull = ReceiptCard::fromJson(cardWith("merchant", nullptr));
    EXPECT_FALSE(fromMissing.merchant().has_value());
    EXPECT_FALSE(fromMissing.amountCents().has_value());
    EXPECT_FALSE(fromNull.merchant().has_value());

    const core::Json written = fromMissing.toJson();
    // The compact dump pins the key order as well as the values: each absent field is written as
    // null in its declared place instead of being left out.
    EXPECT_EQ(
        written.dump(),
        R"({"id":"r1","merchant":null,"note":null,"amountCents":null,"currency":"EUR","date":"2024-05-01",)"
        R"("fileMime":null,"hasFile":true,"hasThumb":false,"legacyImageUrl":null})");
    EXPECT_EQ(ReceiptCard::fromJson(written), fromMissing);
}

TEST(CommonRulesTest, WriterUsesDeclaredOrderAndDropsUnknownKeys) {
    // The keys are out of order, zzz belongs to no field, and four optional keys are missing, so
    // one input covers sorting, dropping and filling with null.
    const core::Json shuffled = json(R"({"hasThumb":true,"zzz":[1,2],"currency":"USD","id":"r9","date":"d",
        "hasFile":false,"merchant":"M"})");
    const auto card = ReceiptCard::fromJson(shuffled);
    // JSON objects here keep insertion order, so this text shows the order in which the writer
    // adds its fields. Adding or moving a field of ReceiptCard changes this expectation.
    EXPECT_EQ(card.toJson().dump(),
              R"({"id":"r9","merchant":"M","note":null,"amountCents":null,"currency":"USD","date":"d",)"
              R"("fileMime":null,"hasFile":false,"hasThumb":true,"legacyImageUrl":null})");
}

TEST(CommonRulesTest, ListsCompareInOrderAndHashAlikeWhenEqual) {
    const core::Json a = json(kCard);
    const core::Json b = cardWith("id", "r2");
    // Builds a two-card page with a fixed cursor, so two pages differ just by the cards passed and
    // their order.
    const auto page = [](core::Json first, core::Json second) {
        return ReceiptsPage::fromJson(
            core::Json{{"items", {std::move(first), std::move(second)}}, {"nextCursor", "c"}});
    };
    EXPECT_EQ(page(a, b), page(a, b));
    // Equal pages are built separately, so the hash has to come from the content. Hashes of
    // unequal pages are not compared, because a collision between them is allowed.
    EXPECT_EQ(qHash(page(a, b)), qHash(page(a, b)));
    EXPECT_NE(page(a, b), page(b, a));
    // Same items, but no cursor instead of "c", which shows that the optional field takes part in
    // equality too.
    EXPECT_NE(page(a, b), ReceiptsPage({.items = page(a, b).items(), .nextCursor = std::nullopt}));
}

TEST(CommonRulesTest, TextFormListsFieldsInOrderWithNullAndEmptyLists) {
    const auto page = ReceiptsPage::fromJson(json(R"({"items":[]})"));
    EXPECT_EQ(page.toString(), "ReceiptsPage(items: [], nextCursor: null)");

    const auto file = UploadedFile::fromJson(json(R"({"fileKey":"k1","fileMime":"","fileName":"a b.pdf"})"));
    // Text is printed without quotes, so an empty fileMime leaves nothing between the colon and
    // the comma, whereas an absent value would print null.
    EXPECT_EQ(file.toString(), "UploadedFile(fileKey: k1, fileMime: , fileName: a b.pdf)");

    const auto answer = AssistantAnswer::fromJson(json(R"({"metric":"owed","subject":{"kind":"friend"},
        "rows":[{"currency":"EUR","cents":-5}],"text":"You owe 0.05"})"));
    EXPECT_EQ(
        answer.toString(),
        "AssistantAnswer(metric: owed, subject: AssistantAnswerSubject(kind: friend, id: null, name: null), "
        "rows: [AssistantAnswerRow(currency: EUR, cents: -5, label: null)], text: You owe 0.05)");
}

TEST(CommonRulesTest, ListAccessorsShareTheStoredList) {
    const auto page = ReceiptsPage::fromJson(core::Json{{"items", {json(kCard)}}});
    const QList<ReceiptCard> copy = page.items();
    // True if both lists point at the same data block. An accessor that built a new list on each
    // call would fail here even with equal elements. The copy is const, so nothing in this test
    // can detach it.
    EXPECT_TRUE(copy.isSharedWith(page.items()));
}

// The discriminator stands first in one activity and last in the other, so reading cannot depend
// on its position. USD comes before EUR, so a map that sorted its keys would be noticed.
const char* const kDetail = R"({"displayName":"Ana","net":[1,2],"activity":[
    {"kind":"expense","id":"e1","amount":{"currency":"EUR","cents":500},"occurredAt":"2024-05-01","note":null},
    {"id":"s1","fromYou":true,"occurredAt":"2024-05-02","kind":"settlement"}],
    "byCurrency":{"USD":[100,200],"EUR":[]},"extra":null})";

TEST(CommonRulesTest, MapsKeepKeyOrderButCompareAndHashRegardlessOfIt) {
    const auto detail = SampleDetail::fromJson(json(kDetail));
    EXPECT_EQ(detail.byCurrency().entries().first().first, "USD");
    EXPECT_EQ(detail.toJson()["byCurrency"].dump(), R"({"USD":[100,200],"EUR":[]})");
    EXPECT_FALSE(detail.extra().has_value());

    core::Json reordered = json(kDetail);
    reordered["byCurrency"] = json(R"({"EUR":[],"USD":[100,200]})");
    const auto other = SampleDetail::fromJson(reordered);
    EXPECT_EQ(detail, other);
    EXPECT_EQ(qHash(detail), qHash(other));

    // The order of keys is ignored, but the order within one currency's list counts: [200,100] is
    // not [100,200].
    reordered["byCurrency"] = json(R"({"EUR":[],"USD":[200,100]})");
    EXPECT_NE(detail, SampleDetail::fromJson(reordered));

    reordered["extra"] = json("{}");
    EXPECT_NE(detail, SampleDetail::fromJson(reordered));  // absent is not empty

    // A bad element, a value that is no list and a value that is no object are all reported under
    // the field byCurrency, without naming the currency inside it.
    for (const char* bad : {R"({"USD":[1,"2"]})", R"({"USD":3})", "[]"}) {
        SCOPED_TRACE(bad);
        core::Json broken = json(kDetail);
        broken["byCurrency"] = json(bad);
        EXPECT_EQ(decodingFailure(SampleDetail::fromJson, broken).key(), "byCurrency");
    }
}

TEST(CommonRulesTest, UnionReadsTheKindItsDiscriminatorNames) {
    const auto detail = SampleDetail::fromJson(json(kDetail));
    ASSERT_EQ(detail.activity().size(), 2);
    const SampleActivity& first = detail.activity()[0];
    // Stops the test before the pointer is used below. The accessor of a kind that the value does
    // not hold gives null.
    ASSERT_NE(first.asExpense(), nullptr);
    EXPECT_EQ(first.asSettlement(), nullptr);
    EXPECT_EQ(first.asExpense()->amount().cents(), 500);
    // The union answers for the date itself, so a caller does not have to find out the kind first.
    EXPECT_EQ(detail.activity()[1].occurredAt(), "2024-05-02");
    EXPECT_EQ(first.toString(),
              "SampleActivity.expense(id: e1, amount: SampleAmount(currency: EUR, cents: 500), "
              "occurredAt: 2024-05-01, note: null)");

    // A kind writes its own fields, then the kept kind name.
    EXPECT_EQ(detail.activity()[1].toJson().dump(),
              R"({"id":"s1","fromYou":true,"occurredAt":"2024-05-02","kind":"settlement"})");
    EXPECT_EQ(SampleDetail::fromJson(detail.toJson()), detail);

    struct Case {
        const char* object;
        const char* message;
    };
    // Kind names are matched with regard to case, so "Expense" is not "expense". A missing kind
    // and a null kind give the same message, and a number is shown by its JSON text.
    const Case unreadable[] = {
        {R"({"kind":"Expense","id":"e1"})", R"(Invalid union type "Expense"!)"},
        {R"({"id":"e1"})", R"(Invalid union type "null"!)"},
        {R"({"kind":null,"id":"e1"})", R"(Invalid union type "null"!)"},
        {R"({"kind":7,"id":"e1"})", R"(Invalid union type "7"!)"},
    };
    for (const Case& c : unreadable) {
        SCOPED_TRACE(c.object);
        const auto error = decodingFailure(SampleActivity::fromJson, json(c.object));
        EXPECT_EQ(error.record(), "SampleActivity");
        EXPECT_EQ(error.key(), "kind");
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.object()["id"], "e1");
    }
}

TEST(CommonRulesTest, UnionKindKeepsItsKindNameOutsideEqualityHashAndText) {
    // Read directly as one kind, an object needs no kind key: the kind name falls back to
    // "expense" and is then written out.
    const auto read = SampleExpense::fromJson(
        json(R"({"id":"e1","amount":{"currency":"EUR","cents":5},"occurredAt":"d"})"));
    EXPECT_EQ(read.kind(), "expense");
    EXPECT_EQ(
        read.toJson().dump(),
        R"({"id":"e1","amount":{"currency":"EUR","cents":5},"occurredAt":"d","note":null,"kind":"expense"})");

    // Differs from the record read above by the kind name alone, so the checks below show that the
    // name reaches the JSON but not equality, hash or text.
    const SampleExpense renamed({.id = "e1",
                                 .amount = SampleAmount({.currency = "EUR", .cents = 5}),
                                 .occurredAt = "d",
                                 .kind = "legacy-expense"});
    EXPECT_EQ(renamed, read);
    EXPECT_EQ(qHash(renamed), qHash(read));
    EXPECT_EQ(renamed.toString(), read.toString());
    EXPECT_EQ(renamed.toJson()["kind"], "legacy-expense");

    // Two kinds with the same id and date are never equal.
    const SampleActivity expense = read;
    const SampleActivity settlement = SampleSettlement({.id = "e1", .fromYou = false, .occurredAt = "d"});
    EXPECT_NE(expense, settlement);
}

TEST(CommonRulesTest, ExternalFieldTypesSeeAnyValueAndWriteOnlyRecordsWrite) {
    struct Case {
        const char* net;
        std::optional<qint64> expected;
    };
    // The string "null" stands for a JSON null, while a null pointer means that the key is
    // removed. Neither they nor the text "x" make the read fail; they give no value. The number
    // 1250.7 is cut to 1250.
    const Case cases[] = {
        {"1250.7", 1250}, {"null", std::nullopt}, {"\"x\"", std::nullopt}, {nullptr, std::nullopt}};
    for (const Case& c : cases) {
        core::Json detail = json(kDetail);
        if (c.net != nullptr) {
            detail["net"] = json(c.net);
        } else {
            detail.erase("net");
        }
        EXPECT_EQ(SampleDetail::fromJson(detail).net().value(), c.expected);
    }

    // The thumb left out of the initializer is still written, as null.
    const SampleAttachment attachment({.fileKey = "k1"});
    EXPECT_EQ(attachment.toJson().dump(), R"({"fileKey":"k1","thumb":null})");
}

}  // namespace
}  // namespace tobrix::api
