/*
 * These tests check an outbox that stores creation requests as database rows and sends them in
 * order through a scripted sender. Tests usually queue rows while offline, go online, script the
 * answers, and then run a pass with submit or replay before comparing the stored rows with the
 * requests the sender saw. The current owner, the connectivity monitor and the clock are shared
 * fixture state, so changing one of them affects every outbox call that follows. Time moves only
 * by explicit advances, which lets retry delays be checked to the millisecond. The first tests
 * cover the plain values: back-off, failures and reading rows.
 */
#include <gtest/gtest.h>

#include "core/src/format/argument_error.h"
#include "data/tests/outbox_fixture.h"

using namespace tobrix;
using namespace tobrix::data;
using testsupport::Answer;

namespace {

// ---- values ------------------------------------------------------------------------------------

TEST(OutboxValuesTest, BackoffDoublesFromTwoSecondsAndStopsAtFiveMinutes) {
    // The pairs are attempts and seconds. Zero attempts waits as long as one; after that the delay
    // is 2 to the power n, until 512 at n = 9 would pass the cap and 300 is used instead. The huge
    // counts check that the doubling does not overflow before the cap applies.
    const std::pair<qint64, qint64> cases[] = {
        {0, 2},   {1, 2},   {2, 4},   {3, 8},    {4, 16},   {5, 32},        {6, 64},
        {7, 128}, {8, 256}, {9, 300}, {10, 300}, {64, 300}, {1000000, 300}, {INT64_MAX, 300},
    };
    for (const auto& [n, seconds] : cases) {
        SCOPED_TRACE(n);
        EXPECT_EQ(outboxBackoff(n), std::chrono::seconds(seconds));
    }
}

TEST(OutboxValuesTest, FailureKeepsAMessageOnlyWhenTheErrorHasItsOwn) {
    const OutboxFailure withMessage =
        OutboxFailure::of(api::ApiError("invalid", 422, QStringLiteral("Too long")));
    EXPECT_EQ(core::writeJson(withMessage.toJson()),
              R"({"code":"invalid","status":422,"message":"Too long"})");
    // Without a message of its own the failure leaves the key out of the JSON altogether.
    // Converting back to an ApiError then uses the code as the message, so the error text is not
    // empty.
    const OutboxFailure bare = OutboxFailure::of(api::ApiError("notFound", 404));
    EXPECT_EQ(core::writeJson(bare.toJson()), R"({"code":"notFound","status":404})");
    EXPECT_EQ(bare.toApiError().message(), "notFound");
    EXPECT_EQ(withMessage.toApiError().message(), "Too long");
    EXPECT_EQ(OutboxFailure::of(api::OfflineError()).code, "offline");

    struct Case {
        const char* json;
        OutboxFailure expected;
    };
    // Each field is read on its own, so one bad value does not spoil the others. A missing code
    // becomes generic, a fractional status is cut to its whole part (503.9 gives 503), a status
    // held as text counts as 0, and a null message is the same as none.
    const Case cases[] = {
        {R"({"code":"x","status":409,"message":"m"})", {"x", 409, QStringLiteral("m")}},
        {R"({})", {"generic", 0, std::nullopt}},
        {R"({"code":"x","status":503.9})", {"x", 503, std::nullopt}},
        {R"({"code":"x","status":"503","message":null})", {"x", 0, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(OutboxFailure::fromJson(core::Json::parse(c.json)), c.expected);
    }
}

TEST(OutboxValuesTest, RowsReadBackTolerantly) {
    OutboxRow row;
    row.id = QStringLiteral("c1");
    row.seq = 7;
    row.op = QStringLiteral("addComment");
    // The number 5 is stored as a JSON number but must come back as the text "5", because request
    // params hold strings only.
    row.payload = QStringLiteral(R"({"body":{"body":"hi","id":"c1"},"params":{"entity":"expense","n":5}})");
    row.owner = QStringLiteral("u1");
    row.createdAt = 1'700'000'000'123;
    row.attempts = 2;
    row.state = QStringLiteral("attention");
    row.lastError = QStringLiteral(R"({"code":"invalid","status":422})");
    row.nextAttemptAt = 0;
    const OutboxItem item = OutboxItem::fromRow(row);
    EXPECT_EQ(item.toString(), "OutboxItem(addComment c1 attention)");
    EXPECT_EQ(item.request.params(), (OutboxParams{{"entity", "expense"}, {"n", "5"}}));
    EXPECT_EQ(item.createdAt.toMSecsSinceEpoch(), 1'700'000'000'123);
    // Equal milliseconds would also pass for a local-time value, so the time spec is checked
    // separately.
    EXPECT_EQ(item.createdAt.timeSpec(), Qt::UTC);
    EXPECT_EQ(item.failure->status, 422);

    // A damaged row still reads: it can then be refused by the service and discarded by the user.
    row.op = QStringLiteral("CreateGroup");
    // Each damaged part has its own fallback: op names are matched with their case, so CreateGroup
    // is unknown and reads as createExpense; an unparsable payload gives an empty body and no
    // params; an unknown state reads as pending; and a last error that is not a JSON object gives
    // no failure.
    row.payload = QStringLiteral("{not json");
    row.state = QStringLiteral("weird");
    row.lastError = QStringLiteral("[1]");
    const OutboxItem damaged = OutboxItem::fromRow(row);
    EXPECT_EQ(damaged.request.op(), OutboxOp::createExpense);
    EXPECT_EQ(damaged.request.body(), core::Json::object());
    EXPECT_TRUE(damaged.request.params().isEmpty());
    EXPECT_EQ(damaged.state, OutboxState::pending);
    EXPECT_FALSE(damaged.failure.has_value());
}

// ---- queueing and sending ------------------------------------------------------------------------

class OutboxTest : public testsupport::OutboxFixture {};

// A submit made offline ends as queued without an error, since being offline beforehand is not a
// failed attempt: the attempts count stays 0 and no last error is stored.
TEST_F(OutboxTest, SubmittingOfflineStoresTheRowAndSendsNothing) {
    goOffline();
    // The group and both user ids appear in the params as well as in the body, while the other
    // fields appear in the body only.
    const api::SettlementCreate settlement({.id = "s1",
                                            .groupId = QStringLiteral("g1"),
                                            .fromUserId = "a",
                                            .toUserId = "b",
                                            .amountCents = 0,
                                            .currency = "",
                                            .occurredAt = ""});
    const auto result = test::runTask(outbox_->submit(OutboxRequest::createSettlement(settlement)));
    EXPECT_EQ(result.outcome, SubmitOutcome::queued);
    EXPECT_FALSE(result.error.has_value());
    EXPECT_TRUE(sender_.requests.isEmpty());

    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    // The whole row is compared as text, so a change to the stored payload's key order or layout
    // fails here too. The first row of an empty table gets seq 1, and a next attempt time of 0
    // means it is due at once.
    EXPECT_EQ(stored[0].toString(),
              R"(OutboxRow(id: s1, seq: 1, op: createSettlement, payload: {"body":)" +
                  QString::fromUtf8(core::writeJson(settlement.toJson())) +
                  R"(,"params":{"groupId":"g1","fromUserId":"a","toUserId":"b"}}, )"
                  R"(owner: u1, createdAt: 1700000000000, attempts: 0, state: pending, lastError: null, )"
                  R"(nextAttemptAt: 0))");
}

TEST_F(OutboxTest, QueueingTheSameIdTwiceKeepsTheFirstRow) {
    goOffline();
    const auto first = test::runTask(outbox_->enqueue(group(QStringLiteral("Trip"), QStringLiteral("g1"))));
    test::runTask(outbox_->enqueue(group(QStringLiteral("Other"), QStringLiteral("g2"))));
    // The clock moves on so that a row written anew by the second call would get a later creation
    // time than the first.
    time_.advance(1000);
    const auto again =
        test::runTask(outbox_->enqueue(group(QStringLiteral("Changed"), QStringLiteral("g1"))));
    EXPECT_TRUE(again.sameRowAs(first));
    // The second request's body is ignored: queueing an id that is already present returns the
    // stored row. Changing a queued row takes edit instead.
    EXPECT_EQ(again.request.body().at("name"), "Trip");
    EXPECT_EQ(rows().size(), 2u);

    // A new row follows the largest seq of the whole table, whoever owns it.
    owner_ = QStringLiteral("u2");
    // The table already holds seq 1 and 2 for u1, so the first row of u2 gets 3 instead of
    // starting again at 1. With no current owner the row is still stored, with seq 4 and a null
    // owner.
    EXPECT_EQ(test::runTask(outbox_->enqueue(group(QStringLiteral("Theirs")))).seq, 3);
    owner_.reset();
    const auto unowned = test::runTask(outbox_->enqueue(group(QStringLiteral("Nobody's"))));
    EXPECT_EQ(unowned.seq, 4);
    EXPECT_FALSE(unowned.owner.has_value());
}

TEST_F(OutboxTest, AcceptedCreationIsDeletedAndItsListsAreRefetchedBeforeSubmitCompletes) {
    int groupsFetches = 0;
    int walletFetches = 0;
    QObject context;
    const auto groups = cache_.queryValue(
        QueryDef<QStringList>{
            QueryKey{QStringLiteral("groups")}, [&] { return testsupport::countedFetch(&groupsFetches); },
            [](const core::Json&) { return QStringList(); }, [](const QStringList&) { return core::Json(); }},
        &context, [](const auto&) {});
    const auto wallets = cache_.queryValue(
        QueryDef<QStringList>{
            QueryKey{QStringLiteral("wallets")}, [&] { return testsupport::countedFetch(&walletFetches); },
            [](const core::Json&) { return QStringList(); }, [](const QStringList&) { return core::Json(); }},
        &context, [](const auto&) {});
    // Both first fetches must be over before the submit. Otherwise a late first fetch could be
    // mistaken for the refetch that the accepted creation causes.
    ASSERT_TRUE(test::waitUntil([&] { return groupsFetches == 1 && walletFetches == 1; }));

    sender_.script.push_back(Answer::ok());
    // The fetch counts are read straight after this without waiting, so the groups refetch has to
    // be finished by the time submit completes.
    const auto result = test::runTask(outbox_->submit(group(QStringLiteral("Trip"))));
    EXPECT_EQ(result.outcome, SubmitOutcome::sent);
    EXPECT_FALSE(result.error.has_value());
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(groupsFetches, 2);  // invalidated by an accepted group
    EXPECT_EQ(walletFetches, 1);  // not affected
    EXPECT_EQ(sender_.requests.size(), 1);
}

// The answer to the first of two queued rows decides the row, the outcome and whether the pass
// goes on to the second.
TEST_F(OutboxTest, TheAnswerDecidesTheRowTheOutcomeAndTheRestOfThePass) {
    struct Case {
        const char* what;
        Answer answer;
        SubmitOutcome outcome;
        const char* state;
        qint64 attempts;
        qint64 dueInMs;  // next_attempt_at − now; -1: stays 0
        const char* lastError;
        qint64 timerMs;  // -1: no retry timer
        bool online;
        // True when the pass went on: the second row was then sent, accepted and therefore
        // deleted.
        bool nextSent;
    };
    // The answers fall into four groups. 408, 429, 5xx and local faults count an attempt and wait
    // for the back-off. No answer does the same but also takes the monitor offline and leaves the
    // row due now. 401 stops the pass without touching the row or arming a timer. The other
    // statuses here, 302 and 150 included, park the row for attention and let the pass continue.
    const Case cases[] = {
        {"422", Answer::status_(422, "invalid", QStringLiteral("Too long")), SubmitOutcome::rejected,
         "attention", 0, -1, R"({"code":"invalid","status":422,"message":"Too long"})", -1, true, true},
        {"404", Answer::status_(404, "notFound"), SubmitOutcome::rejected, "attention", 0, -1,
         R"({"code":"notFound","status":404})", -1, true, true},
        {"302", Answer::status_(302, "moved"), SubmitOutcome::rejected, "attention", 0, -1,
         R"({"code":"moved","status":302})", -1, true, true},
        {"150", Answer::status_(150, "odd"), SubmitOutcome::rejected, "attention", 0, -1,
         R"({"code":"odd","status":150})", -1, true, true},
        {"401", Answer::status_(401, "unauthorized"), SubmitOutcome::queued, "pending", 0, -1, nullptr, -1,
         true, false},
        {"408", Answer::status_(408, "timeout"), SubmitOutcome::queued, "pending", 1, 2000,
         R"({"code":"timeout","status":408})", 2000, true, false},
        {"429", Answer::status_(429, "slowDown"), SubmitOutcome::queued, "pending", 1, 2000,
         R"({"code":"slowDown","status":429})", 2000, true, false},
        {"500", Answer::status_(500, "server"), SubmitOutcome::queued, "pending", 1, 2000,
         R"({"code":"server","status":500})", 2000, true, false},
        {"503", Answer::status_(503, "down"), SubmitOutcome::queued, "pending", 1, 2000,
         R"({"code":"down","status":503})", 2000, true, false},
        {"no answer", Answer::noAnswer(), SubmitOutcome::queued, "pending", 1, 0,
         R"({"code":"offline","status":0,"message":"Connection refused"})", 2000, false, false},
        {"local fault", Answer::fault(), SubmitOutcome::queued, "pending", 1, 2000,
         R"({"code":"generic","status":0})", 2000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table and the recorded requests are emptied so that each case counts from zero and
        // starts with seq 1 for its first row.
        test::runTask(outbox_->clear());
        sender_.requests.clear();
        // Both rows are queued while offline, so neither can be sent before the submit below
        // starts the pass.
        goOffline();
        const OutboxRequest first = group(QStringLiteral("First"));
        const OutboxRequest second = group(QStringLiteral("Second"));
        test::runTask(outbox_->enqueue(first));
        test::runTask(outbox_->enqueue(second));
        goOnline();
        sender_.script = {c.answer, Answer::ok()};

        const qint64 now = time_.nowMs();
        // The first request is already queued, so this submit adds no row and its outcome
        // describes the existing one. The same pass may also send the second row, whose answer
        // does not affect the result.
        const auto result = test::runTask(outbox_->submit(first));
        EXPECT_EQ(result.outcome, c.outcome);
        // A result that is only queued can still carry an error: a 503, a 401 or a lost connection
        // is passed on to the caller although the row stays. A local fault leaves the error empty
        // and shows only in the stored last error.
        if (c.outcome == SubmitOutcome::rejected || c.answer.kind == Answer::refused ||
            c.answer.kind == Answer::offline) {
            ASSERT_TRUE(result.error.has_value());
            EXPECT_EQ(result.error->status(), c.answer.status);
        } else {
            EXPECT_FALSE(result.error.has_value());
        }
        const auto stored = row(first.id());
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->state, c.state);
        EXPECT_EQ(stored->attempts, c.attempts);
        // For a 503 this is now + 2000. With no answer it is now + 0, a real timestamp that is
        // already due, unlike the plain 0 of rows that were parked or left untouched.
        EXPECT_EQ(stored->nextAttemptAt, c.dueInMs < 0 ? 0 : now + c.dueInMs);
        EXPECT_EQ(stored->lastError, c.lastError ? std::optional<QString>(c.lastError) : std::nullopt);
        EXPECT_EQ(outbox_->hasRetryTimer(), c.timerMs >= 0);
        EXPECT_EQ(monitor_.isOnline(), c.online);
        EXPECT_EQ(sender_.requests.size(), c.nextSent ? 2 : 1);
        EXPECT_EQ(row(second.id()).has_value(), !c.nextSent);
        if (c.timerMs >= 0) {
            // The timer is armed for the back-off, also when the row itself stays due at once.
            time_.advance(c.timerMs - 1);
            settle();
            // One millisecond before the back-off ends nothing more may have been sent, so the
            // count is still the single first attempt.
            EXPECT_EQ(sender_.requests.size(), 1);
            sender_.script = {Answer::ok(), Answer::ok()};
            time_.advance(1);
            settle();
            // Online, the timer's pass makes three requests in total: the first attempt, its retry
            // and then the second row. After no answer the timer still fires, but the monitor is
            // offline and the count stays at 1.
            EXPECT_EQ(sender_.requests.size(), c.online ? 3 : 1);
        }
    }
}

TEST_F(OutboxTest, RepeatedRetryableFailuresWaitLongerUpToFiveMinutes) {
    const OutboxRequest request = group(QStringLiteral("Trip"));
    sender_.script = {Answer::status_(503)};
    test::runTask(outbox_->submit(request));
    // Entry i is the delay in seconds after failure i + 1: the first failure waits 2, the eighth
    // 256, and from the ninth on the cap of 300 holds.
    const qint64 expected[] = {2, 4, 8, 16, 32, 64, 128, 256, 300, 300, 300};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(row(request.id())->attempts, qint64(i + 1));
        EXPECT_EQ(row(request.id())->nextAttemptAt, time_.nowMs() + expected[i] * 1000);
        // The next 503 has to be scripted before the clock moves, because the retry runs as soon
        // as the delay is over and would otherwise find no answer.
        sender_.script = {Answer::status_(503)};
        time_.advance(expected[i] * 1000 - 1);
        settle();
        // After i + 1 failures there have been i + 1 sends, and the last millisecond of the delay
        // must be what adds the next one.
        ASSERT_EQ(sender_.requests.size(), qsizetype(i + 1));
        time_.advance(1);
        settle();
        ASSERT_EQ(sender_.requests.size(), qsizetype(i + 2));
    }
}

TEST_F(OutboxTest, ARowWaitingForItsRetryHoldsBackLaterRowsEvenNewSubmissions) {
    const OutboxRequest first = group(QStringLiteral("First"));
    sender_.script = {Answer::status_(503)};
    test::runTask(outbox_->submit(first));

    const OutboxRequest later = group(QStringLiteral("Later"));
    // The service is reachable and this row is due, yet it stays queued, because a pass does not
    // skip an earlier row that is still waiting. A later creation may depend on an earlier one, so
    // the order has to hold.
    const auto result = test::runTask(outbox_->submit(later));
    EXPECT_EQ(result.outcome, SubmitOutcome::queued);
    EXPECT_EQ(sender_.sentIds(), QStringList{first.id()});

    sender_.script = {Answer::ok(), Answer::ok()};
    time_.advance(2000);
    settle();
    // Once the 2 seconds are over, one pass retries the first row and then goes straight on to the
    // later one, which needs no timer of its own.
    EXPECT_EQ(sender_.sentIds(), (QStringList{first.id(), first.id(), later.id()}));
    EXPECT_TRUE(rows().empty());
}

TEST_F(OutboxTest, ARowWithoutAnswerIsSentAtOnceWhenTheServiceIsReachableAgain) {
    const OutboxRequest request = group(QStringLiteral("Trip"));
    sender_.script = {Answer::noAnswer()};
    test::runTask(outbox_->submit(request));
    EXPECT_FALSE(monitor_.isOnline());

    // The timer finds the service still unreachable: nothing is sent.
    time_.advance(2000);
    settle();
    EXPECT_EQ(sender_.requests.size(), 1);

    // The re-probe answers; the reconnection's replay sends without waiting for a back-off.
    time_.advance(13000);
    // The 2 seconds above and these 13 make 15 since the failure. Reconnecting is asynchronous, so
    // the test waits for the monitor instead of reading it at once.
    ASSERT_TRUE(test::waitUntil([&] { return monitor_.isOnline(); }));
    sender_.script = {Answer::ok()};
    // The test starts this replay itself. The row was left due at the time of its failure, so the
    // pass can send it immediately.
    test::runTask(outbox_->replay());
    EXPECT_EQ(sender_.requests.size(), 2);
    EXPECT_TRUE(rows().empty());
}

TEST_F(OutboxTest, ALocalFaultIsRetriedWithoutGoingOfflineAndThenNeedsAttention) {
    const OutboxRequest broken = group(QStringLiteral("Broken"));
    const OutboxRequest fine = group(QStringLiteral("Fine"));
    goOffline();
    test::runTask(outbox_->enqueue(broken));
    test::runTask(outbox_->enqueue(fine));
    goOnline();

    // A fault that arises locally says nothing about the connection, so the monitor must stay
    // online. The first one stops the pass after a single request and leaves the second row
    // waiting.
    sender_.script = {Answer::fault()};
    test::runTask(outbox_->replay());
    EXPECT_TRUE(monitor_.isOnline());
    sender_.script = {Answer::fault()};
    time_.advance(2000);
    settle();
    EXPECT_EQ(row(broken.id())->attempts, 2);
    // The second fault doubles the delay from 2 to 4 seconds, the same back-off as for a refused
    // request.
    EXPECT_EQ(row(broken.id())->nextAttemptAt, time_.nowMs() + 4000);
    EXPECT_TRUE(monitor_.isOnline());

    // The third fault in a row parks the row for attention instead of scheduling another retry.
    // That frees the queue, so the same pass takes the second answer for the row behind it.
    sender_.script = {Answer::fault(), Answer::ok()};
    time_.advance(4000);
    settle();
    const auto parked = row(broken.id());
    ASSERT_TRUE(parked.has_value());
    EXPECT_EQ(parked->state, "attention");
    EXPECT_EQ(parked->lastError, R"({"code":"generic","status":0})");
    EXPECT_EQ(sender_.sentIds(), (QStringList{broken.id(), broken.id(), broken.id(), fine.id()}));
    EXPECT_FALSE(row(fine.id()).has_value());
    EXPECT_TRUE(monitor_.isOnline());
}

// ---- edit, discard, restore ------------------------------------------------------------------------

TEST_F(OutboxTest, EditChecksIdAndOpThenMakesTheRowDueAgain) {
    const OutboxRequest request = group(QStringLiteral("Trip"), QStringLiteral("g1"));
    // A refusal parks the row, which gives the edit a state and a last error to reset.
    sender_.script = {Answer::status_(422, "invalid")};
    test::runTask(outbox_->submit(request));
    const auto before = *row(QStringLiteral("g1"));
    ASSERT_EQ(before.state, "attention");

    // The error is caught by hand because its name, message and value are all checked, not just
    // its type.
    try {
        test::runTask(
            outbox_->edit(QStringLiteral("g1"), group(QStringLiteral("Trip"), QStringLiteral("g2"))));
        FAIL() << "a changed id must be refused";
    } catch (const core::ArgumentError& e) {
        EXPECT_EQ(e.name(), "request.id");
        EXPECT_EQ(e.message(), "must stay g1");
        EXPECT_EQ(e.value(), "g2");
    }
    // The wallet reuses the id g1 so that the id check passes and only the changed op can cause
    // the refusal.
    const api::WalletCreate wallet({.id = "g1", .name = "W", .kind = "personal", .currency = "EUR"});
    try {
        test::runTask(outbox_->edit(QStringLiteral("g1"), OutboxRequest::createWallet(wallet)));
        FAIL() << "a changed op must be refused";
    } catch (const core::ArgumentError& e) {
        EXPECT_EQ(e.name(), "request.op");
        EXPECT_EQ(e.message(), "must stay");
        EXPECT_EQ(e.value(), "createWallet");
    }
    // Both refused edits must leave the row exactly as it was, so the checks come before any
    // write.
    EXPECT_EQ(*row(QStringLiteral("g1")), before);
    // An id that is not in the table is a normal result and not an error, and the edit must not
    // insert a row for it.
    EXPECT_EQ(test::runTask(
                  outbox_->edit(QStringLiteral("nope"), group(QStringLiteral("X"), QStringLiteral("nope")))),
              OutboxChange::notQueued);
    EXPECT_EQ(rows().size(), 1u);

    // Offline, the edited row stays in the table and can be inspected before a pass sends it.
    goOffline();
    EXPECT_EQ(test::runTask(
                  outbox_->edit(QStringLiteral("g1"), group(QStringLiteral("Trip 2"), QStringLiteral("g1")))),
              OutboxChange::done);
    const auto edited = *row(QStringLiteral("g1"));
    EXPECT_EQ(edited.state, "pending");
    EXPECT_EQ(edited.attempts, 0);
    EXPECT_FALSE(edited.lastError.has_value());
    EXPECT_EQ(edited.nextAttemptAt, 0);
    // The edit resets the delivery state but keeps seq, creation time and owner, so the row holds
    // its place in the queue.
    EXPECT_EQ(edited.seq, before.seq);
    EXPECT_EQ(edited.createdAt, before.createdAt);
    EXPECT_EQ(edited.owner, before.owner);
    EXPECT_TRUE(edited.payload.contains("Trip 2"));

    goOnline();
    sender_.script = {Answer::ok()};
    test::runTask(outbox_->replay());
    EXPECT_EQ(sender_.requests.last().body().at("name"), "Trip 2");
}

TEST_F(OutboxTest, TheRowOnItsWayCannotBeEditedOrDiscardedAndIsCreatedOnce) {
    const OutboxRequest request = group(QStringLiteral("Trip"), QStringLiteral("g1"));
    goOffline();
    test::runTask(outbox_->enqueue(request));
    goOnline();
    // The replay runs without being awaited. No answer is scripted, so the sender keeps the
    // request open until finish is called, and the calls in between meet a row that is on its way.
    core::SharedTask<void> replay(outbox_->replay());
    ASSERT_TRUE(test::waitUntil([&] { return sender_.waiting(); }));
    EXPECT_EQ(outbox_->sendingId(), QStringLiteral("g1"));

    // The request has already left with the old body, so changing or removing the row now would
    // make it differ from what the service may accept. Both calls report sending, and discard
    // hands back no item to restore.
    EXPECT_EQ(test::runTask(
                  outbox_->edit(QStringLiteral("g1"), group(QStringLiteral("Other"), QStringLiteral("g1")))),
              OutboxChange::sending);
    const auto discarded = test::runTask(outbox_->discard(QStringLiteral("g1")));
    EXPECT_EQ(discarded.change, OutboxChange::sending);
    EXPECT_FALSE(discarded.item.has_value());
    EXPECT_TRUE(row(QStringLiteral("g1"))->payload.contains("\"Trip\""));

    sender_.finish(Answer::ok());
    ASSERT_TRUE(test::waitUntil([&] { return replay.isDone(); }));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(outbox_->sendingId().has_value());
    EXPECT_EQ(sender_.requests.size(), 1);

    // Once the send is over, the same calls find nothing to change.
    EXPECT_EQ(test::runTask(outbox_->discard(QStringLiteral("g1"))).change, OutboxChange::notQueued);
}

TEST_F(OutboxTest, DiscardThenRestoreGivesBackTheSameRowUnlessClearedMeanwhile) {
    const OutboxRequest first = group(QStringLiteral("First"));
    const OutboxRequest second = group(QStringLiteral("Second"));
    // A refused row, not a fresh one, is used for the round trip, so that restore has a state and
    // a failure to bring back.
    sender_.script = {Answer::status_(409, "idTaken")};
    test::runTask(outbox_->submit(first));
    goOffline();
    test::runTask(outbox_->enqueue(second));
    const auto before = rows();

    const auto discarded = test::runTask(outbox_->discard(first.id()));
    ASSERT_EQ(discarded.change, OutboxChange::done);
    ASSERT_TRUE(discarded.item.has_value());
    EXPECT_EQ(discarded.item->toString(), "OutboxItem(createGroup " + first.id() + " attention)");
    EXPECT_EQ(rows().size(), 1u);
    test::runTask(outbox_->restore(*discarded.item));
    EXPECT_EQ(rows(), before);  // same seq, attempts, state and failure

    // Another owner's item is not restored, and neither is one discarded before a clear.
    const auto again = test::runTask(outbox_->discard(first.id()));
    owner_ = QStringLiteral("u2");
    test::runTask(outbox_->restore(*again.item));
    EXPECT_FALSE(row(first.id()).has_value());
    owner_ = QStringLiteral("u1");
    // Under u1 again the owner check would pass, so only the clear since the discard can keep the
    // item out.
    test::runTask(outbox_->clear());
    test::runTask(outbox_->restore(*again.item));
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(test::runTask(outbox_->discard(first.id())).change, OutboxChange::notQueued);
}

TEST_F(OutboxTest, RetryNowMakesOnlyTheOwnersRowsDueAndKeepsTheirHistoryUntilSent) {
    const OutboxRequest refused = group(QStringLiteral("Refused"));
    const OutboxRequest waiting = group(QStringLiteral("Waiting"));
    // The answers are used in queue order: the 422 parks the first row and lets the pass go on,
    // and the 503 makes the second wait. The row of u2 takes no answer, because the pass runs for
    // u1.
    sender_.script = {Answer::status_(422, "invalid"), Answer::status_(503)};
    goOffline();
    test::runTask(outbox_->enqueue(refused));
    test::runTask(outbox_->enqueue(waiting));
    owner_ = QStringLiteral("u2");
    const OutboxRequest theirs = group(QStringLiteral("Theirs"));
    test::runTask(outbox_->enqueue(theirs));
    // The state is written straight to the database, since a pass for u1 never sends this row.
    // Being parked, it would visibly change if retryNow touched other owners.
    test::runTask(db_.connection().execute(
        QStringLiteral("UPDATE outbox SET state = 'attention' WHERE id = ?"), {theirs.id()}));
    owner_ = QStringLiteral("u1");
    goOnline();
    test::runTask(outbox_->replay());
    ASSERT_EQ(row(refused.id())->state, "attention");
    ASSERT_EQ(row(waiting.id())->attempts, 1);

    goOffline();  // so the rows can be looked at before they are sent
    test::runTask(outbox_->retryNow());
    EXPECT_EQ(row(refused.id())->state, "pending");
    // The old failure and attempt count stay although the row is pending again. Only the state and
    // the due time are reset, unlike an edit, which clears everything.
    EXPECT_EQ(row(refused.id())->lastError, R"({"code":"invalid","status":422})");
    EXPECT_EQ(row(waiting.id())->nextAttemptAt, 0);
    EXPECT_EQ(row(waiting.id())->attempts, 1);
    EXPECT_EQ(row(theirs.id())->state, "attention");

    goOnline();
    sender_.script = {Answer::ok(), Answer::ok()};
    // Online, retryNow also runs a pass, so no separate replay is needed to send both rows.
    test::runTask(outbox_->retryNow());
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].id, theirs.id());
}

// ---- owners, clearing, holding ----------------------------------------------------------------------

TEST_F(OutboxTest, RowsAreSentOnlyForTheirOwnerAndAdoptedOrDroppedWhenUnowned) {
    goOffline();
    owner_.reset();
    const OutboxRequest unowned = group(QStringLiteral("Unowned"));
    test::runTask(outbox_->enqueue(unowned));
    owner_ = QStringLiteral("u2");
    const OutboxRequest theirs = group(QStringLiteral("Theirs"));
    test::runTask(outbox_->enqueue(theirs));
    owner_ = QStringLiteral("u1");
    goOnline();
    // Neither row belongs to u1: one has another owner and one has none, and an unowned row is not
    // treated as the current user's until it is adopted.
    test::runTask(outbox_->replay());
    EXPECT_TRUE(sender_.requests.isEmpty());

    test::runTask(outbox_->adoptUnowned(QStringLiteral("u1")));
    EXPECT_EQ(row(unowned.id())->owner, QStringLiteral("u1"));
    sender_.script = {Answer::ok()};
    test::runTask(outbox_->replay());
    EXPECT_EQ(sender_.sentIds(), QStringList{unowned.id()});

    goOffline();
    owner_.reset();
    const OutboxRequest orphan = group(QStringLiteral("Orphan"));
    test::runTask(outbox_->enqueue(orphan));
    // Only rows without an owner are dropped, so the row of u2 survives even though nobody is the
    // current owner.
    test::runTask(outbox_->dropUnowned());
    EXPECT_FALSE(row(orphan.id()).has_value());
    EXPECT_TRUE(row(theirs.id()).has_value());

    // Unlike dropUnowned, clear removes the rows of every owner, here while no owner is set.
    test::runTask(outbox_->clear());
    EXPECT_TRUE(rows().empty());
}

TEST_F(OutboxTest, AChangeOfUserStopsThePassBeforeTheNextRow) {
    const OutboxRequest first = group(QStringLiteral("First"));
    const OutboxRequest second = group(QStringLiteral("Second"));
    goOffline();
    test::runTask(outbox_->enqueue(first));
    test::runTask(outbox_->enqueue(second));
    goOnline();
    core::SharedTask<void> replay(outbox_->replay());
    ASSERT_TRUE(test::waitUntil([&] { return sender_.waiting(); }));
    // The user changes while the first request is open. Its acceptance must still delete its row,
    // or the creation would be sent again later, but the second row belongs to u1 and must not go
    // out under u2.
    owner_ = QStringLiteral("u2");
    sender_.finish(Answer::ok());
    ASSERT_TRUE(test::waitUntil([&] { return replay.isDone(); }));
    EXPECT_EQ(sender_.sentIds(), QStringList{first.id()});
    EXPECT_FALSE(row(first.id()).has_value());
    EXPECT_TRUE(row(second.id()).has_value());
}

TEST_F(OutboxTest, APassThatStartedBeforeAClearWritesNothingAfterIt) {
    struct Case {
        const char* what;
        Answer answer;
    };
    // Each answer would normally write something: delete the row, park it, or store an attempt and
    // arm the retry timer. None of this may happen once the table has been cleared.
    const Case cases[] = {
        {"accepted", Answer::ok()},
        {"refused", Answer::status_(422)},
        {"retryable", Answer::status_(503)},
        {"local fault", Answer::fault()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OutboxRequest request = group(QStringLiteral("Trip"));
        core::SharedTask<SubmitResult> submit(outbox_->submit(request));
        // The request must be open before the clear, so that its answer arrives for a pass that
        // began earlier.
        ASSERT_TRUE(test::waitUntil([&] { return sender_.waiting(); }));
        test::runTask(outbox_->clear());
        // The same creation queued again after the clear (the next user's rows, say) stays as queued.
        goOffline();
        // The new row has the same id as the one in flight, so a late answer applied by id alone
        // would delete or change it.
        test::runTask(outbox_->enqueue(request));
        const auto queued = rows();
        sender_.finish(c.answer);
        ASSERT_TRUE(test::waitUntil([&] { return submit.isDone(); }));
        settle();
        EXPECT_EQ(rows(), queued);
        EXPECT_FALSE(outbox_->hasRetryTimer());
        goOnline();
        test::runTask(outbox_->clear());
    }
}

TEST_F(OutboxTest, HoldStopsSendingAfterTheRequestInFlightAndWaitsAtMostFiveSeconds) {
    const OutboxRequest first = group(QStringLiteral("First"));
    const OutboxRequest second = group(QStringLiteral("Second"));
    goOffline();
    test::runTask(outbox_->enqueue(first));
    test::runTask(outbox_->enqueue(second));
    goOnline();
    core::SharedTask<void> replay(outbox_->replay());
    ASSERT_TRUE(test::waitUntil([&] { return sender_.waiting(); }));

    core::SharedTask<void> hold(outbox_->hold());
    time_.advance(4999);
    // Waiting on a condition that is never true runs the event loop for 20 ms of real time, which
    // gives a hold that ended too early the chance to show it.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_FALSE(hold.isDone());
    time_.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return hold.isDone(); }));
    EXPECT_FALSE(replay.isDone());  // the request in flight is not cancelled

    // The hold gave up waiting but is still in force: the open request may finish and its row is
    // settled, yet the pass ends before the second row.
    sender_.finish(Answer::ok());
    ASSERT_TRUE(test::waitUntil([&] { return replay.isDone(); }));
    EXPECT_EQ(sender_.sentIds(), QStringList{first.id()});

    // Held, nothing is sent; release alone does not send either.
    test::runTask(outbox_->replay());
    outbox_->release();
    settle();
    EXPECT_EQ(sender_.requests.size(), 1);
    sender_.script = {Answer::ok()};
    test::runTask(outbox_->replay());
    EXPECT_EQ(sender_.sentIds(), (QStringList{first.id(), second.id()}));

    // Held while idle: completes at once.
    test::runTask(outbox_->hold(), std::chrono::milliseconds(500));
    outbox_->release();
}

TEST_F(OutboxTest, ReplaysAskedForDuringAPassFoldIntoOneMorePass) {
    const OutboxRequest first = group(QStringLiteral("First"));
    goOffline();
    test::runTask(outbox_->enqueue(first));
    goOnline();
    core::SharedTask<void> a(outbox_->replay());
    ASSERT_TRUE(test::waitUntil([&] { return sender_.waiting(); }));
    const OutboxRequest second = group(QStringLiteral("Second"));
    // The second row is added while the pass is busy with the first, and both replays below are
    // asked for before that pass can end.
    test::runTask(outbox_->enqueue(second));
    core::SharedTask<void> b(outbox_->replay());
    core::SharedTask<void> c(outbox_->replay());
    // The scripted answer is for the second row, while finish answers the request already open.
    // Only one is provided, so a request beyond these two would find no scripted answer.
    sender_.script = {Answer::ok()};
    sender_.finish(Answer::ok());
    ASSERT_TRUE(test::waitUntil([&] { return a.isDone() && b.isDone() && c.isDone(); }));
    EXPECT_EQ(sender_.sentIds(), (QStringList{first.id(), second.id()}));
}

// ---- watching, import, creation sheets ----------------------------------------------------------------

TEST_F(OutboxTest, WatchListsKnownRowsOfEveryOwnerAfterEachChange) {
    std::vector<QStringList> lists;
    QObject context;
    // The callback first runs with the current, empty list and then after changes. The returned
    // handle keeps the watch alive, and resetting it ends the calls.
    auto watch = outbox_->itemsValue(&context, [&](const QList<OutboxItem>& items) {
        QStringList texts;
        for (const auto& item : items) {
            texts << item.request.body().value("name", "?").c_str();
        }
        lists.push_back(texts);
    });
    ASSERT_TRUE(test::waitUntil([&] { return lists.size() == 1; }));
    EXPECT_TRUE(lists.back().isEmpty());

    goOffline();
    test::runTask(outbox_->enqueue(group(QStringLiteral("A"))));
    owner_ = QStringLiteral("u2");
    test::runTask(outbox_->enqueue(group(QStringLiteral("B"))));
    // An op that is not known keeps this row out of both the watched list and items, although
    // fromRow on its own would read it as a createExpense.
    test::runTask(db_.connection().execute(QStringLiteral(
        "INSERT INTO outbox (id, seq, op, payload, created_at) VALUES ('x', 99, 'bogus', '{}', 0)")));
    ASSERT_TRUE(test::waitUntil([&] { return lists.back() == QStringList{"A", "B"}; }));
    EXPECT_EQ(test::runTask(outbox_->items()).size(), 2);

    test::runTask(outbox_->clear());
    ASSERT_TRUE(test::waitUntil([&] { return lists.back().isEmpty(); }));
    watch.reset();
    const auto seen = lists.size();
    test::runTask(outbox_->enqueue(group(QStringLiteral("C"))));
    // The 50 ms of real time give a late callback the chance to arrive, so an unchanged count
    // shows that the watch has really ended.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(lists.size(), seen);
}

TEST_F(OutboxTest, ImportAppendsForOneOwnerInListOrder) {
    goOffline();
    test::runTask(outbox_->enqueue(group(QStringLiteral("Existing"))));
    // Imported rows keep the time given with their entry instead of the clock's. The second entry
    // is 5 seconds later, which gives 1600000005999 with the milliseconds intact.
    const QDateTime earlier = QDateTime::fromMSecsSinceEpoch(1'600'000'000'999, Qt::UTC);
    std::vector<std::pair<OutboxRequest, QDateTime>> entries{
        {group(QStringLiteral("One")), earlier}, {group(QStringLiteral("Two")), earlier.addSecs(5)}};
    // The import is a static call on the database and takes its owner as an argument, so the
    // fixture's current owner plays no part. Its rows are numbered after the existing seq 1, hence
    // 2 and 3.
    test::runTask(Outbox::importFor(db_, entries, QStringLiteral("legacy")));
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].seq, 2);
    EXPECT_EQ(stored[1].owner, QStringLiteral("legacy"));
    EXPECT_EQ(stored[1].createdAt, 1'600'000'000'999);
    EXPECT_EQ(stored[2].seq, 3);
    EXPECT_EQ(stored[2].createdAt, 1'600'000'005'999);
}

TEST_F(OutboxTest, ASheetNavigatesOnlyWhenItsCreationWasAcceptedAtOnce) {
    goOffline();
    const auto offline = CreateSubmission::start(*outbox_, group(QStringLiteral("Offline")), false);
    EXPECT_FALSE(test::runTask(offline.shouldNavigate(), std::chrono::milliseconds(100)));
    // The answer about navigating can come before the submission itself is done. Waiting for the
    // result here keeps a late write from landing after the clear.
    ASSERT_TRUE(test::waitUntil([&] { return offline.result().isDone(); }));
    test::runTask(outbox_->clear());

    goOnline();
    struct Case {
        Answer answer;
        bool navigates;
    };
    // Only an accepted creation leads on to its page. A refused one needs attention and a 503
    // leaves the row queued, so in both cases there is nothing on the service to show yet.
    for (const Case& c :
         {Case{Answer::ok(), true}, Case{Answer::status_(422), false}, Case{Answer::status_(503), false}}) {
        sender_.script = {c.answer};
        const auto submission = CreateSubmission::start(*outbox_, group(QStringLiteral("Online")), true);
        EXPECT_EQ(test::runTask(submission.shouldNavigate()), c.navigates);
        test::runTask(outbox_->clear());
    }
}

}  // namespace
