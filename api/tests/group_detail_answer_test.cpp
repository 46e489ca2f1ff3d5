/*
 * Compares two ways of reading a group answer: readGroupDetailAnswer, which may take the activity
 * rows straight from the text, and a reference that parses the whole body into a JSON tree. Each
 * case runs through both, and the records or failure messages must be equal. A separate call to
 * readGroupDetailDirect tells whether the direct path took the body, so a case that silently drops
 * to the slower path is noticed as well. The last test checks that rows read directly share their
 * repeated strings.
 */
#include "api/src/group_detail_answer.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <exception>
#include <optional>
#include <string>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/json.h"

using namespace tobrix;

namespace {

// A group answer around the given activity text.
QByteArray answerWith(const std::string& activity, const std::string& tail = {}) {
    // The tail lands after "expenseCount", still inside the "data" object, which lets a case
    // append a second "activity" member there.
    return QByteArray::fromStdString(
        R"({"data":{"group":{"id":"g1","name":"Flat","type":"home","currency":"EUR","archived":false,)"
        R"("ownerId":"u1"},"members":[{"ref":"u1","userId":"u1","name":"Ana","balances":[],"isYou":true,)"
        R"("isPlaceholder":false}],"transfers":[],"activity":)" +
        activity +
        R"(,"totalSpentByCurrency":[{"currency":"EUR","cents":1200}],"yourShareByCurrency":[],)"
        R"("expenseCount":1)" +
        tail + "}}");
}

// The cases below edit this row by text replacement, so pieces such as "1200", "Dinner" and
// "mine":true must stay in it exactly as written.
const std::string kRow =
    R"({"kind":"expense","id":"e1","title":"Dinner","category":"food","amountCents":1200,)"
    R"("currency":"EUR","payerName":"Ana","paidById":"u1","mine":true,"enteredByMe":true,)"
    R"("occurredAt":"2026-03-01T19:00:00.000Z"})";

// What the tree reader makes of the bytes: the record, or the failure's message.
struct Reading {
    std::optional<api::GroupDetail> detail;
    std::string failure;
};

// Runs a reader and turns a std::exception into its message, so that a failed read can be compared
// just like a successful one. On success the failure text stays empty.
template <class Read>
Reading reading(Read read) {
    try {
        return {read(), {}};
    } catch (const std::exception& error) {
        return {std::nullopt, error.what()};
    }
}

Reading throughTree(const QByteArray& body) {
    return reading([&] {
        // A body that does not parse goes on as a JSON null, so broken text ends in the same
        // failure as an answer that is null.
        return api::GroupDetail::fromJson(
            api::requireObject(api::answerData(core::parseJson(body).value_or(core::Json(nullptr)))));
    });
}

struct Case {
    const char* name;
    QByteArray body;
    bool direct;  // read from the text; otherwise left to the tree reader
};

// Every shape gives what the tree reader gives, failures included; only the plain one is read
// from the text.
TEST(GroupDetailAnswer, ReadsEveryShapeAsTheTreeReaderDoes) {
    // The amount is the smallest 64-bit integer. Its digits without the sign do not fit into a
    // signed 64-bit value, so a reader that negates at the end would overflow here.
    const std::string payment =
        R"({"kind":"settlement","id":"s1","title":"","category":"general","amountCents":-9223372036854775808,)"
        R"("currency":"EUR","payerName":"Bo","paidById":"u2","toUserId":"u1","toName":"Ana","mine":false,)"
        R"("enteredByMe":null,"occurredAt":"2026-03-02T10:00:00.000Z","note":null})";
    const std::string escaped =
        R"({"kind":"expense","id":"e2","title":"\"Tapas\" \\ \/ \u0645\u0637\u0639\u0645 \ud83c\udf55\n",)"
        R"("category":"food","amountCents":9223372036854775807,"currency":"EUR","payerName":"Ana",)"
        R"("mine":true,"occurredAt":"2026-03-01T19:00:00.000Z","note":"caf\u00e9"})";
    // JSON allows whitespace between tokens and the number -0, so neither may push the row off the
    // direct path.
    const std::string spaced =
        "[ \n {\"kind\" : \"expense\" , \"id\":\"e1\",\"title\":\"Dinner\",\"category\":"
        "\"food\",\"amountCents\":-0,\"currency\":\"EUR\",\"payerName\":\"Ana\",\"mine\":"
        "false,\"occurredAt\":\"2026-03-01T19:00:00.000Z\"}\t]";
    // Gives a list with one changed row. The first match is replaced, and text that does not occur
    // makes std::string::replace throw, so a mistyped case cannot pass unnoticed.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string row = kRow;
        row.replace(row.find(from), from.size(), to);
        return "[" + row + "]";
    };
    // The flag is true where the activity rows suit the direct reader. In "other top-level
    // members", mid(1) drops the opening brace to join the texts, and the "]" inside a string must
    // not end the list. "beyond 64 bits" is one above the largest amount, and "truncated" cuts the
    // body before its activity. In the last two cases the rows are fine but the group around them
    // is not.
    const Case cases[] = {
        {"plain", answerWith("[" + kRow + "," + kRow + "]"), true},
        {"empty activity", answerWith("[]"), true},
        {"payment with nulls and the smallest amount", answerWith("[" + payment + "]"), true},
        {"escapes and the largest amount", answerWith("[" + escaped + "," + kRow + "]"), true},
        {"spaces and negative zero", answerWith(spaced), true},
        {"other top-level members", QByteArray(R"({"meta":{"a":[1,"]"]},)") + answerWith("[]").mid(1), true},
        {"fraction", answerWith(replaced("1200", "12.5")), false},
        {"exponent", answerWith(replaced("1200", "1e3")), false},
        {"beyond 64 bits", answerWith(replaced("1200", "9223372036854775808")), false},
        {"amount as text", answerWith(replaced("1200", "\"1200\"")), false},
        {"leading zero", answerWith(replaced("1200", "01200")), false},
        {"unknown member", answerWith(replaced(R"("mine":true)", R"("mine":true,"extra":[1])")), false},
        {"duplicate member", answerWith(replaced(R"("mine":true)", R"("mine":true,"mine":false)")), false},
        {"required missing", answerWith(replaced(R"("mine":true,)", "")), false},
        {"required null", answerWith(replaced(R"("title":"Dinner")", R"("title":null)")), false},
        {"escaped member name", answerWith(replaced(R"("title")", R"("t\u0069tle")")), false},
        {"lone surrogate", answerWith(replaced("Dinner", R"(\udc00)")), false},
        {"control character", answerWith(replaced("Dinner", "Din\tner")), false},
        {"row not an object", answerWith("[1]"), false},
        {"activity not a list", answerWith("{}"), false},
        {"no activity", QByteArray(R"({"data":{"group":{}}})"), false},
        {"data null", QByteArray(R"({"data":null})"), false},
        {"two activities", answerWith("[]", R"(,"activity":[])"), false},
        {"broken UTF-8", answerWith(replaced("Dinner", "Din\xC3(ner")), false},
        {"trailing text", answerWith("[]") + "x", false},
        {"truncated", answerWith("[" + kRow + "]").left(200), false},
        {"the rest fails to read", answerWith("[" + kRow + "]").replace("\"Flat\"", "7"), true},
        {"the rest is no JSON", answerWith("[" + kRow + "]").replace("\"Flat\"", "Flat"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading tree = throughTree(c.body);
        const Reading read = reading([&] { return api::readGroupDetailAnswer(c.body); });
        // Messages are compared as well as records, so callers see the same error whichever path
        // read the body.
        EXPECT_EQ(read.failure, tree.failure);
        EXPECT_EQ(read.detail, tree.detail);
        const bool direct = api::detail::readGroupDetailDirect(c.body).has_value();
        // The flag alone is not enough: when the rest of the answer is bad, the tree reader has no
        // record, and the direct reader must then return nothing either.
        EXPECT_EQ(direct, c.direct && tree.detail.has_value());
    }
}

// Rows that repeat a name or a label share one string instead of a copy each.
TEST(GroupDetailAnswer, RepeatedNamesAndLabelsShareOneString) {
    const auto detail = api::detail::readGroupDetailDirect(answerWith("[" + kRow + "," + kRow + "]"));
    ASSERT_TRUE(detail.has_value());
    const api::GroupActivity& first = detail->activity()[0];
    // Both rows come from the same text, so equal contents would prove nothing; isSharedWith
    // checks that the two strings use one buffer. The ids are equal too, yet stay separate, since
    // sharing is meant for values that repeat across rows.
    const api::GroupActivity& second = detail->activity()[1];
    EXPECT_TRUE(first.payerName().isSharedWith(second.payerName()));
    EXPECT_TRUE(first.category().isSharedWith(second.category()));
    EXPECT_TRUE(first.title().isSharedWith(second.title()));
    EXPECT_FALSE(first.id().isSharedWith(second.id()));
}

}  // namespace
