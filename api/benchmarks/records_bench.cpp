// Decoding realistic large answers into records, next to a bare parse of the same bytes: two 1 MB
// lists and a group detail with 5,000 activity rows.

#include <benchmark/benchmark.h>

#include <time.h>

#include <QByteArray>
#include <map>
#include <string>

#include "api/src/api_client.h"
#include "api/src/dto/admin_records.h"
#include "api/src/dto/groups_records.h"
#include "api/src/dto/receipts_records.h"
#include "api/src/group_detail_answer.h"
#include "core/src/util/json.h"

namespace {

using tobrix::core::Json;

// A lower bound, not an exact size: buildAnswer stops after the first batch that reaches it, so
// the texts come out somewhat longer.
constexpr size_t kAnswerBytes = 1024 * 1024;

// Grows an array of realistic elements until the written answer reaches about 1 MB.
template <class MakeElement>
std::string buildAnswer(const char* listKey, Json tail, MakeElement make) {
    // The list is created before the tail is copied in. A tail member with the same name as
    // listKey would replace the array, so the two names must differ.
    Json answer = Json::object();
    answer[listKey] = Json::array();
    for (auto& [key, value] : tail.items()) {
        answer[key] = value;
    }
    std::string text;
    size_t index = 0;
    // Each dump writes the whole answer again, so the size is checked only once per 256 elements;
    // the text overshoots by less than one batch.
    while (text.size() < kAnswerBytes) {
        // index runs on across batches (0 to 255, then 256 to 511), so ids built from it stay
        // unique, while i only counts the batch.
        for (int i = 0; i < 256; ++i, ++index) {
            answer[listKey].push_back(make(index));
        }
        text = answer.dump();
    }
    return text;
}

// The text is built on the first call and kept for the life of the program. The benchmarks call
// this before their timed loop, so the building is not measured, and the reference they hold stays
// valid.
const std::string& receiptsAnswer() {
    static const std::string text = buildAnswer(
        "items", Json{{"nextCursor", "eyJkIjoiMjAyMS0wOC0zMCIsImlkIjoicmNfMTIifQ"}}, [](size_t i) {
            // Names with umlauts, accents and Arabic letters put multi-byte UTF-8 into the text,
            // so parsing is not measured on ASCII alone.
            static const char* const merchants[] = {"Migros", "Bäckerei Öz", "مطعم البيت", "Lidl",
                                                    "Café Noir"};
            // The file fields hang together on this flag. Element 3 has no file: fileMime is null,
            // hasThumb false and legacyImageUrl set. Element 4 has one: image/jpeg, hasThumb true
            // and a null legacyImageUrl.
            const bool hasFile = i % 3 != 0;
            // Different divisors spread the nulls over the fields, so the decoder meets many
            // mixtures. Amounts wrap below 250000: element 1 gives 7919, element 32 gives 253408 -
            // 250000 = 3408. The month is 1 to 9 and the day 10 to 19, so the fixed leading digits
            // make a valid date: element 13 gives 2024-05-13.
            return Json{{"id", "rc_" + std::to_string(100000 + i)},
                        {"merchant", i % 7 == 0 ? Json(nullptr) : Json(merchants[i % 5])},
                        {"note", i % 2 == 0 ? Json(nullptr)
                                            : Json("Wocheneinkauf für die WG, Teil " + std::to_string(i))},
                        {"amountCents", i % 11 == 0 ? Json(nullptr) : Json((i * 7919) % 250000)},
                        {"currency", i % 4 == 0 ? "CHF" : "EUR"},
                        {"date", "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10)},
                        {"fileMime", hasFile ? Json("image/jpeg") : Json(nullptr)},
                        {"hasFile", hasFile},
                        {"hasThumb", hasFile && i % 2 == 0},
                        {"legacyImageUrl",
                         hasFile ? Json(nullptr)
                                 : Json("https://files.example.org/legacy/" + std::to_string(i) + ".jpg")}};
        });
    return text;
}

// Built once on first use, like receiptsAnswer, but with count and hasMore as its tail instead of
// a cursor.
const std::string& adminUsersAnswer() {
    static const std::string text =
        buildAnswer("users", Json{{"count", 48120}, {"hasMore", true}}, [](size_t i) {
            // One id feeds the id, the e-mail address and the avatar address, so those strings
            // differ from element to element.
            const std::string id = "u_" + std::to_string(500000 + i);
            // Element 0 meets every divisor at once: null name, avatar, superadmin, placeholder,
            // no last login and a deletion date. Element 1 meets none: a name, no avatar, a plain
            // user with a login and no deletion date.
            return Json{
                {"id", id},
                {"name", i % 5 == 0 ? Json(nullptr) : Json("Person Nummer " + std::to_string(i))},
                {"email", id + "@example.org"},
                {"image",
                 i % 3 == 0 ? Json("https://cdn.example.org/avatars/" + id + ".webp") : Json(nullptr)},
                {"role", i % 97 == 0 ? "superadmin" : "user"},
                {"isPlaceholder", i % 13 == 0},
                {"lastLoginAt", i % 4 == 0 ? Json(nullptr) : Json("2024-05-12T07:58:01.000Z")},
                {"createdAt", "2023-01-04T10:00:00.000Z"},
                {"deletionScheduledAt", i % 50 == 0 ? Json("2024-06-01T00:00:00.000Z") : Json(nullptr)}};
        });
    return text;
}

// A busy group: 12 members, their open transfers, and 5,000 expenses and payments.
const std::string& groupDetailAnswer() {
    // The lambda is called on the spot to initialise the static, so the temporary trees are freed
    // once the text exists.
    static const std::string text = [] {
        static const char* const names[] = {"Jonas", "Ana Sousa", "Rui",  "Lena Fischer", "كريم",  "Yuki",
                                            "Marta", "Olek",      "Sami", "Bäcker Ömer",  "Chloé", "Tom"};
        // Must equal the number of entries in names, because member and payer numbers below this
        // limit index that array directly.
        constexpr size_t kMembers = 12;
        constexpr size_t kEntries = 5000;
        Json members = Json::array();
        Json transfers = Json::array();
        for (size_t m = 0; m < kMembers; ++m) {
            // Members 4 and 9 become placeholders. They get a ref such as p_4 and no user id, and
            // the activity rows below apply the same rule to their payer.
            const bool placeholder = m % 5 == 4;
            const std::string id = "u_" + std::to_string(7000 + m);
            // The cast keeps the balance signed: member 0 gets -6000 and member 5 gets 250. In
            // size_t arithmetic the balances of members 0 to 4 would wrap to huge numbers.
            members.push_back(
                Json{{"ref", placeholder ? "p_" + std::to_string(m) : id},
                     {"userId", placeholder ? Json(nullptr) : Json(id)},
                     {"name", names[m]},
                     {"balances",
                      Json::array({Json{{"currency", "EUR"}, {"net", 1250 * static_cast<int64_t>(m) - 6000}},
                                   Json{{"currency", "USD"}, {"net", 0}}})},
                     {"isYou", m == 0},
                     {"isPlaceholder", placeholder}});
            // Member 0 is the receiver of every transfer, so it gets none of its own; that leaves
            // eleven transfers, from 1250 to 13750 cents.
            if (m > 0) {
                transfers.push_back(Json{{"fromName", names[m]},
                                         {"toName", names[0]},
                                         {"fromUserId", placeholder ? Json(nullptr) : Json(id)},
                                         {"toUserId", "u_7000"},
                                         {"amountCents", 1250 * m},
                                         {"currency", "EUR"}});
            }
        }
        Json activity = Json::array();
        for (size_t i = 0; i < kEntries; ++i) {
            // Every ninth row, starting with row 0, is a settlement: 556 of the 5,000. The
            // expenseCount below is worked out from this rule and must change with it.
            const bool settlement = i % 9 == 0;
            const size_t payer = i % kMembers;
            // The kind decides the id prefix, title, category and receiver together: row 0 is
            // s_200000, paid to member 0, and row 1 is e_200001 without a receiver. Adding 100
            // keeps each amount above zero, so row 1 has 8019 cents.
            activity.push_back(Json{
                {"kind", settlement ? "settlement" : "expense"},
                {"id", (settlement ? "s_" : "e_") + std::to_string(200000 + i)},
                {"title", settlement ? std::string("Ausgleich")
                                     : "Einkauf Supermarkt, Woche " + std::to_string(i % 52)},
                {"category", settlement ? "settlement" : (i % 3 == 0 ? "groceries" : "food")},
                {"amountCents", (i * 7919) % 250000 + 100},
                {"currency", i % 10 == 0 ? "USD" : "EUR"},
                {"payerName", names[payer]},
                {"paidById", payer % 5 == 4 ? Json(nullptr) : Json("u_" + std::to_string(7000 + payer))},
                {"toUserId", settlement ? Json("u_7000") : Json(nullptr)},
                {"toName", settlement ? Json(names[0]) : Json(nullptr)},
                {"mine", payer == 0},
                {"enteredByMe", i % 4 == 0 ? Json(nullptr) : Json(payer == 0)},
                {"occurredAt",
                 "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "T18:30:00.000Z"},
                {"note", i % 6 == 0 ? Json("geteilt mit allen") : Json(nullptr)}});
        }
        // The totals and shares are fixed figures, not sums of the rows. expenseCount is derived:
        // 5000 - 555 - 1 = 4444, where the last 1 stands for the settlement at row 0. The formula
        // holds as long as kEntries is not a multiple of nine.
        const Json answer{
            {"group", Json{{"id", "g_7f3a"},
                           {"name", "WG Kastanienallee"},
                           {"type", "flatshare"},
                           {"currency", "EUR"},
                           {"archived", false},
                           {"ownerId", "u_7000"}}},
            {"members", members},
            {"transfers", transfers},
            {"activity", activity},
            {"totalSpentByCurrency", Json::array({Json{{"currency", "EUR"}, {"cents", 512345678}},
                                                  Json{{"currency", "USD"}, {"cents", 6543210}}})},
            {"yourShareByCurrency", Json::array({Json{{"currency", "EUR"}, {"cents", 42695473}},
                                                 Json{{"currency", "USD"}, {"cents", 545267}}})},
            {"expenseCount", kEntries - kEntries / 9 - 1}};
        return answer.dump();
    }();
    return text;
}

// The baseline for parseAndDecode. The answer comes as a function pointer so that its text is
// built here, ahead of the loop, and only for benchmarks that run.
void bareParse(benchmark::State& state, const std::string& (*answer)()) {
    const std::string& bytes = answer();
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from dropping a parse whose result nobody reads. The
        // temporary tree dies at the end of the statement, so freeing it is part of the measured
        // time.
        benchmark::DoNotOptimize(Json::parse(bytes));
    }
    // Total bytes over all iterations; the library divides them by the time and reports a
    // throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Repeats bareParse with the decoding added, so the difference between the two is what
// Record::fromJson costs, including the building and freeing of the record.
template <class Record>
void parseAndDecode(benchmark::State& state, const std::string& (*answer)()) {
    const std::string& bytes = answer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Record::fromJson(Json::parse(bytes)));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Times the decoding alone: the tree is parsed once before the loop and, being const, is read
// unchanged by each iteration.
template <class Record>
void decodeParsed(benchmark::State& state, const std::string& (*answer)()) {
    const std::string& bytes = answer();
    const Json parsed = Json::parse(bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Record::fromJson(parsed));
    }
    // Still counted in bytes of the source text, though no text is read in the loop, so the rate
    // can be set beside those of the parsing benchmarks.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Times the way back, from record to tree to text. The rate is based on the size of the answer
// that was read, not of the text written.
template <class Record>
void writeRecord(benchmark::State& state, const std::string& (*answer)()) {
    const std::string& bytes = answer();
    const Record record = Record::fromJson(Json::parse(bytes));
    for (auto _ : state) {
        benchmark::DoNotOptimize(record.toJson().dump());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

using tobrix::api::AdminUsersPage;
using tobrix::api::GroupDetail;
using tobrix::api::ReceiptsPage;

// BENCHMARK registers functions that take only the state, so these thin wrappers fix the record
// type and the answer for each case.
void BM_ReceiptsBareParse(benchmark::State& state) {
    bareParse(state, receiptsAnswer);
}
void BM_ReceiptsParseAndDecode(benchmark::State& state) {
    parseAndDecode<ReceiptsPage>(state, receiptsAnswer);
}
void BM_ReceiptsDecodeParsed(benchmark::State& state) {
    decodeParsed<ReceiptsPage>(state, receiptsAnswer);
}
void BM_ReceiptsWrite(benchmark::State& state) {
    writeRecord<ReceiptsPage>(state, receiptsAnswer);
}
void BM_AdminUsersBareParse(benchmark::State& state) {
    bareParse(state, adminUsersAnswer);
}
void BM_AdminUsersParseAndDecode(benchmark::State& state) {
    parseAndDecode<AdminUsersPage>(state, adminUsersAnswer);
}
void BM_AdminUsersDecodeParsed(benchmark::State& state) {
    decodeParsed<AdminUsersPage>(state, adminUsersAnswer);
}
void BM_GroupDetailBareParse(benchmark::State& state) {
    bareParse(state, groupDetailAnswer);
}
void BM_GroupDetailParseAndDecode(benchmark::State& state) {
    parseAndDecode<GroupDetail>(state, groupDetailAnswer);
}
void BM_GroupDetailDecodeParsed(benchmark::State& state) {
    decodeParsed<GroupDetail>(state, groupDetailAnswer);
}
void BM_GroupDetailWrite(benchmark::State& state) {
    writeRecord<GroupDetail>(state, groupDetailAnswer);
}

// The client's whole path from the bytes of an answer, {"data": …}, to the record, next to a plain
// (unordered) nlohmann::json parse of the same bytes. "Before" repairs the UTF-8 of every answer
// and copies the data member out, as the client did; "after" is what ApiClient::request does now.
const QByteArray& envelope(const std::string& (*answer)()) {
    // Keyed by the address of the answer function. A std::map keeps its elements in place when
    // others are added, so references returned earlier stay valid. No lock guards it, so the
    // benchmarks must run on one thread.
    static std::map<const std::string& (*)(), QByteArray> made;
    auto& bytes = made[answer];
    // Empty means not built yet; a finished text holds at least the braces and the data key, so it
    // is built once per answer.
    if (bytes.isEmpty()) {
        bytes = QByteArray::fromStdString("{\"data\":" + answer() + "}");
    }
    return bytes;
}

// Reads the same enveloped bytes as the client path and goes through iterators, so no copy into a
// std::string is counted.
void plainParse(benchmark::State& state, const std::string& (*answer)()) {
    const QByteArray& bytes = envelope(answer);
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(bytes.cbegin(), bytes.cend()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

template <class Record>
void clientPathBefore(benchmark::State& state, const std::string& (*answer)()) {
    const QByteArray& bytes = envelope(answer);
    for (auto _ : state) {
        // The last argument turns exceptions off: broken input would give a discarded value
        // instead of a throw.
        const Json decoded = Json::parse(tobrix::core::repairUtf8(bytes), nullptr, false);
        // Copies the whole data tree, which is part of the cost being compared. The iterator is
        // used unchecked because envelope always writes a data member.
        const Json data = *decoded.find("data");
        benchmark::DoNotOptimize(Record::fromJson(data));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Counts processor time of the calling thread only, so waiting and time given to other processes
// stay out. A single value means nothing by itself; callers subtract two. 2 s and 500000000 ns
// give 2.5.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The client's path; `vs_plain` is its CPU time over that of a plain parse of the same bytes, each
// iteration measured against one plain parse beside it (the goal for the administration list: at
// most 1.3, from 1.56 before objects grew without copying their members).
template <class Record>
void clientPath(benchmark::State& state, const std::string& (*answer)()) {
    const QByteArray& bytes = envelope(answer);
    double pathSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const double begin = threadCpuSeconds();
        {
            // The inner block ends before the clock is read again, so freeing the tree and the
            // record counts towards the path, just as the plain parse pays for freeing its own
            // tree.
            Json decoded = tobrix::core::parseJson(bytes).value_or(Json(nullptr));
            benchmark::DoNotOptimize(Record::fromJson(tobrix::api::answerData(std::move(decoded))));
        }
        const double middle = threadCpuSeconds();
        // Keeps the comparison parse out of the time the library reports. The ratio does not
        // depend on this, since it uses its own clock readings.
        state.PauseTiming();
        const double plainBegin = threadCpuSeconds();
        benchmark::DoNotOptimize(nlohmann::json::parse(bytes.cbegin(), bytes.cend()));
        plainSeconds += threadCpuSeconds() - plainBegin;
        state.ResumeTiming();
        pathSeconds += middle - begin;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    // A ratio of the two sums, not a mean of ratios: 13 ms against 10 ms gives 1.3. Without any
    // measured plain time it reports 0 instead of dividing by zero.
    state.counters["vs_plain"] = plainSeconds > 0 ? pathSeconds / plainSeconds : 0;
}

// The group answer read from its text (what TobrixApi::groupDetail does since every change in a
// large group refetches it), against one plain parse of the same bytes beside each iteration.
void BM_GroupDetailFromText(benchmark::State& state) {
    const QByteArray& bytes = envelope(groupDetailAnswer);
    double pathSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const double begin = threadCpuSeconds();
        // Takes the enveloped bytes themselves, so unlike clientPath there is no separate
        // parseJson and answerData step here.
        benchmark::DoNotOptimize(tobrix::api::readGroupDetailAnswer(bytes));
        const double middle = threadCpuSeconds();
        state.PauseTiming();
        const double plainBegin = threadCpuSeconds();
        benchmark::DoNotOptimize(nlohmann::json::parse(bytes.cbegin(), bytes.cend()));
        plainSeconds += threadCpuSeconds() - plainBegin;
        state.ResumeTiming();
        pathSeconds += middle - begin;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["vs_plain"] = plainSeconds > 0 ? pathSeconds / plainSeconds : 0;
}

void BM_GroupDetailPlainParse(benchmark::State& state) {
    plainParse(state, groupDetailAnswer);
}
void BM_GroupDetailClientPathBefore(benchmark::State& state) {
    clientPathBefore<GroupDetail>(state, groupDetailAnswer);
}
void BM_GroupDetailClientPath(benchmark::State& state) {
    clientPath<GroupDetail>(state, groupDetailAnswer);
}
void BM_ReceiptsPlainParse(benchmark::State& state) {
    plainParse(state, receiptsAnswer);
}
void BM_ReceiptsClientPathBefore(benchmark::State& state) {
    clientPathBefore<ReceiptsPage>(state, receiptsAnswer);
}
void BM_ReceiptsClientPath(benchmark::State& state) {
    clientPath<ReceiptsPage>(state, receiptsAnswer);
}
void BM_AdminUsersPlainParse(benchmark::State& state) {
    plainParse(state, adminUsersAnswer);
}
void BM_AdminUsersClientPathBefore(benchmark::State& state) {
    clientPathBefore<AdminUsersPage>(state, adminUsersAnswer);
}
void BM_AdminUsersClientPath(benchmark::State& state) {
    clientPath<AdminUsersPage>(state, adminUsersAnswer);
}

// Registered in groups per answer so that the figures to compare stand next to each other. The
// order does not affect them: each benchmark fetches its text before its loop, whichever runs
// first.
BENCHMARK(BM_GroupDetailPlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupDetailClientPathBefore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupDetailClientPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupDetailFromText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptsPlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptsClientPathBefore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptsClientPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdminUsersPlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdminUsersClientPathBefore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdminUsersClientPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptsBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptsParseAndDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptsDecodeParsed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptsWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdminUsersBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdminUsersParseAndDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdminUsersDecodeParsed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupDetailBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupDetailParseAndDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupDetailDecodeParsed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupDetailWrite)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace, where the linker would not find
// it.
BENCHMARK_MAIN();
