/*
 * Runs a real server process and drives it over HTTP as three signed-in people, checking that what
 * one person writes is what the others read back. Entries are mostly created by posting JSON
 * bodies to a path, while reads, edits and deletions go through the typed facade on the same
 * client. The small builder functions produce those bodies, and the fixture supplies the accounts,
 * friendships and groups. Each test seeds its entries first and then compares balances, counts,
 * error codes or stream events from more than one side. All amounts are whole cents, so the sums
 * can be compared exactly.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "api/src/group_detail_answer.h"
#include "api/src/tobrix_api.h"
#include "api/tests/client_fixture.h"
#include "testing/server_process.h"

using namespace tobrix;
using test::runTask;

namespace {

// The builders that date an entry all use this one instant, so entries tie when sorted by time.
// Tests therefore count entries or look them up by id instead of relying on their position in an
// activity list.
const QString kWhen = QStringLiteral("2026-03-01T19:00:00.000Z");

// One signed-in person with a client of their own.
struct Person {
    // Declaration order matters here: the client is built on the store and the facade on the
    // client. Members are destroyed in reverse, so the facade goes first and the store last.
    api::MemoryTokenStore store;
    std::unique_ptr<api::ApiClient> client;
    std::unique_ptr<api::TobrixApi> api;
    QString id;
    QString name;
    QString email;

    // What the outbox sends for a creation; the answer names the created id.
    QString create(const QString& path, const core::Json& body) {
        // Goes straight to the client instead of the facade, so a test can choose the id, the path
        // and the exact body, and can send the same body twice.
        api::RequestOptions options;
        options.body = body;
        const core::Json answer = runTask(client->request(QStringLiteral("POST"), path, std::move(options)));
        return QString::fromStdString(answer.at("id").get<std::string>());
    }
    // Sends the same request as create, but hands back the failure with its status and code. The
    // result is empty when the server accepted the body, so callers assert that it holds a value
    // before reading it.
    std::optional<test::CallFailure> createFails(const QString& path, const core::Json& body) {
        api::RequestOptions options;
        options.body = body;
        return test::failureOf(client->request(QStringLiteral("POST"), path, std::move(options)));
    }
    // Gives the answer as untyped JSON, for checks on which keys are present before a typed reader
    // has touched it.
    core::Json raw(const QString& path) { return runTask(client->request(QStringLiteral("GET"), path)); }
};

// A share for someone with an account. A person known only by e-mail has no user id and needs a
// SplitInput with inviteEmail instead.
api::SplitInput share(const Person& who, qint64 cents) {
    return api::SplitInput({.userId = who.id, .amountCents = cents});
}

// Nothing here checks that the splits add up to the amount, so the caller has to pass shares that
// do, such as 2000 + 3000 + 5000 for 10000. The friend and the note stay unset.
api::ExpenseCreate groupExpense(const QString& id, const QString& groupId, const Person& payer, qint64 amount,
                                QList<api::SplitInput> splits, const QString& currency = "EUR") {
    return api::ExpenseCreate({.id = id,
                               .groupId = groupId,
                               .description = "Dinner",
                               .amountCents = amount,
                               .currency = currency,
                               .category = "food",
                               .paidById = payer.id,
                               .occurredAt = kWhen,
                               .splits = std::move(splits)});
}

// The payer's share is worked out as amount minus otherShare, so the two splits add up to the
// amount. With 3000 and 1800 the payer carries 1200 and the other person owes 1800. The friend is
// named as seen by the payer, so the payer is the one who should send it.
api::ExpenseCreate friendExpense(const QString& id, const Person& payer, const Person& other, qint64 amount,
                                 qint64 otherShare, const QString& currency,
                                 std::optional<QString> note = std::nullopt) {
    return api::ExpenseCreate(
        {.id = id,
         .friendId = other.id,
         .description = "Dinner",
         .amountCents = amount,
         .currency = currency,
         .category = "food",
         .paidById = payer.id,
         .note = std::move(note),
         .occurredAt = kWhen,
         .splits = QList<api::SplitInput>{share(payer, amount - otherShare), share(other, otherShare)}});
}

// Takes plain ids instead of persons because suggested transfers supply only ids. Without a
// groupId the payment is one-to-one between the two people. The amount is positive, and the
// direction lies in from and to: the debtor pays the creditor.
api::SettlementCreate payment(const QString& id, const std::optional<QString>& groupId, const QString& from,
                              const QString& to, qint64 amount, const QString& currency,
                              std::optional<QString> note = std::nullopt) {
    return api::SettlementCreate({.id = id,
                                  .groupId = groupId,
                                  .fromUserId = from,
                                  .toUserId = to,
                                  .amountCents = amount,
                                  .currency = currency,
                                  .note = std::move(note),
                                  .occurredAt = kWhen});
}

// Builds an edit that leaves amount and splits unset. Category and time are copied from the entry
// as it was read, so only the description and possibly the note change. The note is a patch with
// three states: absent, a text, or null.
api::ExpenseUpdate labelsOnly(const api::ExpenseDetail& e, api::Patch<QString> note,
                              const QString& description) {
    return api::ExpenseUpdate({.description = description,
                               .category = e.category(),
                               .note = std::move(note),
                               .occurredAt = e.occurredAt()});
}

// A starting amount shows up later as a transaction of its own, so a wallet created with one
// already lists one entry. Target and starting amount are independent and may both be left out.
api::WalletCreate walletIn(const QString& id, const QString& name, const QString& kind,
                           std::optional<qint64> target = std::nullopt,
                           std::optional<qint64> starting = std::nullopt) {
    return api::WalletCreate({.id = id,
                              .name = name,
                              .kind = kind,
                              .currency = "EUR",
                              .targetAmountCents = target,
                              .startingAmountCents = starting});
}

// The amount is positive for both directions, and the direction decides the sign in the balance:
// an expense of 300 takes a wallet from 2500 to 2200, an income of 700 takes one from 5000 to
// 5700.
api::WalletTxCreate walletTxIn(const QString& id, const QString& walletId, const QString& direction,
                               qint64 amount, const QString& category, std::optional<QString> note) {
    return api::WalletTxCreate({.id = id,
                                .walletId = walletId,
                                .direction = direction,
                                .amountCents = amount,
                                .currency = "EUR",
                                .category = category,
                                .note = std::move(note),
                                .occurredAt = kWhen});
}

// The status a call failed with; 0 when it succeeded.
template <class T>
qint64 statusOf(QCoro::Task<T> task) {
    // A QCoro task can be moved but not copied, so it is handed over here and cannot be awaited
    // again by the caller.
    const auto failure = test::failureOf(std::move(task));
    return failure ? failure->status : 0;
}

// The net of a balance list in one currency; an empty list is zero.
qint64 netIn(const QList<api::CurrencyBalance>& balances, const QString& currency) {
    // A currency that is not in the list gives zero as well, so a result of 0 covers both a
    // settled currency and one with no row at all.
    for (const auto& b : balances) {
        if (b.currency() == currency) {
            return b.net();
        }
    }
    return 0;
}

// The raw event stream of one person; collects the "data:" lines as JSON.
class EventTap {
  public:
    // The authorization headers are read once, when the tap is built, so the person must already
    // be signed in. They are set by hand because the request goes to the network manager directly
    // and not through the client's own request call.
    explicit EventTap(api::ApiClient& client) {
        QNetworkRequest request(client.config.stream());
        for (const auto& [name, value] : client.authHeaders()) {
            request.setRawHeader(name.toUtf8(), value.toUtf8());
        }
        request.setRawHeader("Accept", "text/event-stream");
        reply_ = client.network().get(request);
        // Signals arrive from the event loop, so connecting after get() loses no data, but nothing
        // is buffered until a loop runs. The reply is also the context object, so the connection
        // ends when the reply is deleted.
        QObject::connect(reply_, &QNetworkReply::readyRead, reply_, [this] { buffer_ += reply_->readAll(); });
    }
    ~EventTap() {
        // An event stream has no natural end, so the open request is aborted before the reply is
        // deleted. The buffer is still alive at this point, because members are destroyed only
        // after the destructor's body.
        reply_->abort();
        delete reply_;
    }
    // Lines that begin with a colon are comments in the event stream format. This one tells that
    // the server has accepted the stream, and events() passes over it because it does not start
    // with "data: ".
    bool connected() const { return buffer_.contains(": connected"); }
    // Parses the whole buffer again on each call, so the result holds everything received so far,
    // in order of arrival. Callers can poll it without keeping a position.
    std::vector<core::Json> events() const {
        std::vector<core::Json> out;
        for (const QByteArray& line : buffer_.split('\n')) {
            if (line.startsWith("data: ")) {
                // The prefix "data: " is six characters long, hence mid(6). A line that has
                // arrived only in part does not parse and is left out; a later call picks it up
                // once the rest is in the buffer.
                if (auto event = core::parseJson(line.mid(6))) {
                    out.push_back(std::move(*event));
                }
            }
        }
        return out;
    }

  private:
    // Owned by the tap: the destructor aborts and deletes it, and nothing else should.
    QNetworkReply* reply_ = nullptr;
    QByteArray buffer_;
};

// GoogleTest builds a new fixture object for each test, so every test starts its own server
// process and registers the three people again. That is why the same e-mail addresses can be used
// in each test.
class LedgerThroughFacade : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come first, because join reads the server's origin and registers an account right
        // away.
        process.start();
        ana = join("Ana", "ana@example.org");
        bo = join("Bo", "bo@example.org");
        cy = join("Cy", "cy@example.org");
    }

    // Registers a new account and returns a person whose client is signed in. The person lives on
    // the heap, so the store the client was built on keeps its address when the pointer is moved
    // into the fixture.
    std::unique_ptr<Person> join(const QString& name, const QString& email) {
        auto p = std::make_unique<Person>();
        p->client = std::make_unique<api::ApiClient>(api::ApiConfig{process.origin()}, p->store);
        p->api = std::make_unique<api::TobrixApi>(*p->client);
        const auto session = runTask(p->api->registerAccount(
            api::RegisterInput({.name = name, .email = email, .password = "correct horse", .locale = "en"})));
        // Registration only returns the tokens. They are put into the store here so that later
        // requests by this client count as this person.
        runTask(p->store.setTokens(session.accessToken(), session.refreshToken()));
        p->id = session.user().id();
        p->name = name;
        p->email = email;
        return p;
    }

    // Called from one side only. The friendship then shows for both, as the per-currency test
    // reads it from either person.
    void befriend(Person& who, const Person& other) {
        runTask(who.api->addFriend(api::AddFriendInput({.name = other.name, .email = other.email})));
    }

    // A EUR group of the owner with the others as members.
    QString makeGroup(Person& owner, const QString& id, const std::vector<Person*>& others) {
        const api::GroupCreate body({.id = id, .name = "Trip", .type = "trip", .currency = "EUR"});
        // An EXPECT and not an ASSERT, since GoogleTest's fatal assertions work only in functions
        // that return void. It also confirms that the server kept the id chosen by the test.
        EXPECT_EQ(owner.create(QStringLiteral("/groups"), body.toJson()), id);
        for (Person* other : others) {
            // The other person is first added as a friend by e-mail and then joins the group by
            // account id, so every group made here also leaves its members in the owner's friend
            // list.
            befriend(owner, *other);
            runTask(owner.api->addGroupMember(id, api::AddGroupMemberInput({.memberUserId = other->id})));
        }
        return id;
    }

    // Finds the person behind an id that came back from the server, so that the test can act as
    // them. Members without an account of their own, such as placeholders, are not found and end
    // in the exception.
    Person& byId(const QString& id) {
        for (Person* p : {ana.get(), bo.get(), cy.get()}) {
            if (p->id == id) {
                return *p;
            }
        }
        throw std::runtime_error("unknown person");
    }

    // Declared before the people, so it is destroyed after them and the server outlives their
    // clients.
    test::ServerProcess process;
    std::unique_ptr<Person> ana;
    std::unique_ptr<Person> bo;
    std::unique_ptr<Person> cy;
};

TEST_F(LedgerThroughFacade, UnevenThreePersonGroupNetsToZeroThroughTheSuggestedPayments) {
    // Ana pays 10000 and 999, Bo pays 3001, and the uneven shares leave Ana as the only creditor
    // with two debtors.
    const QString g = makeGroup(*ana, "g-trip", {bo.get(), cy.get()});
    ana->create("/expenses",
                groupExpense("e-1", g, *ana, 10000, {share(*ana, 2000), share(*bo, 3000), share(*cy, 5000)})
                    .toJson());
    bo->create(
        "/expenses",
        groupExpense("e-2", g, *bo, 3001, {share(*ana, 1000), share(*bo, 1000), share(*cy, 1001)}).toJson());
    ana->create(
        "/expenses",
        groupExpense("e-3", g, *ana, 999, {share(*ana, 333), share(*bo, 333), share(*cy, 333)}).toJson());

    // Read as Cy, who paid nothing, so "your share" equals what Cy owes. The total is 10000 + 3001
    // + 999 = 14000, and Cy's share is 5000 + 1001 + 333 = 6334.
    const auto detail = runTask(cy->api->groupDetail(g));
    EXPECT_EQ(detail.group().ownerId(), ana->id);
    EXPECT_EQ(detail.expenseCount(), 3);
    ASSERT_EQ(detail.totalSpentByCurrency().size(), 1);
    EXPECT_EQ(detail.totalSpentByCurrency()[0].cents(), 14000);
    EXPECT_EQ(detail.yourShareByCurrency()[0].cents(), 6334);
    std::map<QString, qint64> nets;
    qint64 sum = 0;
    for (const auto& m : detail.members()) {
        nets[m.userId().value_or("")] = netIn(m.balances(), "EUR");
        sum += netIn(m.balances(), "EUR");
        EXPECT_EQ(m.isYou(), m.userId() == cy->id);
    }
    // Every cent one member is owed is owed by another, so the nets must cancel out. Ana paid
    // 10999 and carries 3333, which gives 7666. Bo paid 3001 and carries 4333, which gives -1332.
    // Cy's -6334 closes the sum.
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(nets[ana->id], 7666);
    EXPECT_EQ(nets[bo->id], -1332);
    EXPECT_EQ(nets[cy->id], -6334);
    ASSERT_EQ(detail.activity().size(), 3);

    // At most n-1 payments, each from a debtor to a creditor.
    ASSERT_FALSE(detail.transfers().isEmpty());
    EXPECT_LE(detail.transfers().size(), 2);
    int n = 0;
    for (const auto& t : detail.transfers()) {
        // Must hold before the ids are dereferenced below. A member without an account would have
        // no user id here, but all three members of this group have one.
        ASSERT_TRUE(t.fromUserId() && t.toUserId());
        EXPECT_LT(nets[*t.fromUserId()], 0);
        EXPECT_GT(nets[*t.toUserId()], 0);
        // The debtor records the payment, as in the app, using the server's own suggestion
        // unchanged. The ids run s-1, s-2 and so on, and s-1 is read back at the end of the test.
        Person& payer = byId(*t.fromUserId());
        payer.create("/settlements", payment(QStringLiteral("s-%1").arg(++n), g, *t.fromUserId(),
                                             *t.toUserId(), t.amountCents(), t.currency())
                                         .toJson());
    }

    const auto settled = runTask(ana->api->groupDetail(g));
    EXPECT_TRUE(settled.transfers().isEmpty());
    for (const auto& m : settled.members()) {
        EXPECT_EQ(netIn(m.balances(), "EUR"), 0) << m.name().toStdString();
    }
    // Three expenses plus two payments. Ana is the only creditor, so each of the two debtors makes
    // exactly one payment.
    EXPECT_EQ(settled.activity().size(), 5);

    // Everyone's dashboard, friend list and group list agree that nothing is open.
    for (Person* p : {ana.get(), bo.get(), cy.get()}) {
        // The dashboard, the friend list and the group list are separate answers, so each is
        // checked for each person. Settled groups drop out of groupBalances, while the groups
        // answer still lists them.
        const auto board = runTask(p->api->dashboard());
        for (const auto& row : board.byCurrency()) {
            EXPECT_EQ(row.netCents(), 0) << p->name.toStdString();
            EXPECT_EQ(row.owedCents(), 0);
            EXPECT_EQ(row.oweCents(), 0);
        }
        EXPECT_TRUE(board.groupBalances().isEmpty());
        for (const auto& row : board.friendBalances()) {
            EXPECT_EQ(netIn(row.balances(), "EUR"), 0);
        }
        const auto groups = runTask(p->api->groups());
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups[0].memberCount(), 3);
        EXPECT_EQ(netIn(groups[0].balances(), "EUR"), 0);
    }

    // The entries read back through their own records.
    const auto expense = runTask(bo->api->expenseDetail("e-2"));
    EXPECT_EQ(expense.groupId(), g);
    EXPECT_EQ(expense.paidBy().id(), bo->id);
    EXPECT_TRUE(expense.paidBy().isYou());
    EXPECT_EQ(expense.splits().size(), 3);
    EXPECT_EQ(expense.createdByYou(), true);
    const auto settlement = runTask(ana->api->settlementDetail("s-1"));
    EXPECT_EQ(settlement.groupId(), g);
    EXPECT_FALSE(settlement.attachment().hasFile());
}

TEST_F(LedgerThroughFacade, RepeatedCreationsAreIdempotentAndKeepTheClientId) {
    const QString g = makeGroup(*ana, "g-idem", {bo.get()});
    const api::WalletCreate wallet = walletIn("w-1", "Cash", "personal", std::nullopt, 2500);
    const core::Json expense =
        groupExpense("e-idem", g, *ana, 900, {share(*ana, 450), share(*bo, 450)}).toJson();
    const core::Json settlement = payment("s-idem", g, bo->id, ana->id, 450, "EUR").toJson();
    const core::Json tx = walletTxIn("t-1", "w-1", "expense", 300, "food", QStringLiteral("Bread")).toJson();
    core::Json comment = core::Json::object();
    comment["body"] = "Was good";
    comment["id"] = "c-1";
    const core::Json placeholder =
        api::AddFriendInput({.name = "Dee", .placeholderUserId = QStringLiteral("p-dee")}).toJson();

    // One creation request together with the id the server must answer with, whichever round it is
    // sent in.
    struct Creation {
        Person* who;
        QString path;
        core::Json body;
        QString id;
    };
    // The order matters in the first round: the comment needs the expense to exist, and the
    // transaction needs its wallet. Each body is sent by someone entitled to it, so a refusal
    // cannot hide a broken repeat.
    const std::vector<Creation> creations{
        {ana.get(), "/groups",
         api::GroupCreate({.id = g, .name = "Trip", .type = "trip", .currency = "EUR"}).toJson(), g},
        {ana.get(), "/expenses", expense, "e-idem"},
        {bo.get(), "/settlements", settlement, "s-idem"},
        {ana.get(), "/wallets", wallet.toJson(), "w-1"},
        {ana.get(), "/wallets/w-1/transactions", tx, "t-1"},
        {bo.get(), "/expenses/e-idem/comments", comment, "c-1"},
        {ana.get(), "/friends", placeholder, "p-dee"},
    };
    // The second round sends the same bodies again. The same id has to come back, and the counts
    // below show that no second entry was stored.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : creations) {
            // The group exists from the fixture already, so its first round is a repeat too.
            EXPECT_EQ(c.who->create(c.path, c.body), c.id) << c.path.toStdString() << " round " << round;
        }
    }

    const auto detail = runTask(ana->api->groupDetail(g));
    EXPECT_EQ(detail.expenseCount(), 1);
    // One expense and one payment; with duplicates this would be 4.
    EXPECT_EQ(detail.activity().size(), 2);
    EXPECT_EQ(detail.members().size(), 2);
    const auto walletDetail = runTask(ana->api->walletDetail("w-1"));
    EXPECT_EQ(walletDetail.transactions().size(), 2);  // the starting amount and the bread
    // 2500 to start with minus 300 for the bread. Had the repeated transaction been booked twice,
    // the balance would be 1900.
    EXPECT_EQ(walletDetail.balanceCents(), 2200);
    EXPECT_EQ(runTask(ana->api->walletTxDetail("t-1")).note(), "Bread");
    EXPECT_EQ(runTask(ana->api->comments(api::CommentEntity::expense, "e-idem")).size(), 1);
    const auto friends = runTask(ana->api->friends());
    // Counts the matches instead of stopping at the first, because a second Dee is exactly what a
    // repeat must not produce.
    int dees = 0;
    for (const auto& f : friends.friends()) {
        dees += f.name() == "Dee" ? 1 : 0;
        if (f.name() == "Dee") {
            EXPECT_EQ(f.id(), "p-dee");
            EXPECT_TRUE(f.isPlaceholder());
        }
    }
    EXPECT_EQ(dees, 1);

    // Someone else's id is not taken over.
    const auto taken = cy->createFails("/wallets", walletIn("w-1", "Mine", "personal").toJson());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 409);
    EXPECT_EQ(taken->code, "idTaken");
}

TEST_F(LedgerThroughFacade, OutsidersAreRefused) {
    const QString g = makeGroup(*ana, "g-closed", {bo.get()});
    ana->create("/expenses",
                groupExpense("e-in", g, *ana, 1000, {share(*ana, 500), share(*bo, 500)}).toJson());
    // A one-to-one expense outside the group, so that the refusal is tested for entries that have
    // no group membership to check.
    ana->create("/expenses", friendExpense("e-pair", *ana, *bo, 800, 400, "EUR").toJson());
    ana->create("/settlements", payment("s-in", g, ana->id, bo->id, 100, "EUR").toJson());

    const api::ExpenseUpdate edit({.description = "Mine now", .category = "food", .occurredAt = kWhen});
    struct Case {
        const char* what;
        std::optional<test::CallFailure> failure;
    };
    // The calls run while this list is being built, from top to bottom, and only their failures
    // are kept. Reads, an edit, a self-invitation and a creation are all covered, and Cy attempts
    // each of them from outside the group.
    const std::vector<Case> cases{
        {"group detail", test::failureOf(cy->api->groupDetail(g))},
        {"group expense", test::failureOf(cy->api->expenseDetail("e-in"))},
        {"one-to-one expense", test::failureOf(cy->api->expenseDetail("e-pair"))},
        {"group payment", test::failureOf(cy->api->settlementDetail("s-in"))},
        {"comments", test::failureOf(cy->api->comments(api::CommentEntity::expense, "e-in"))},
        {"expense edit", test::failureOf(cy->api->updateExpense("e-in", edit))},
        {"member added",
         test::failureOf(cy->api->addGroupMember(g, api::AddGroupMemberInput({.memberUserId = cy->id})))},
        {"expense created",
         cy->createFails("/expenses", groupExpense("e-cy", g, *cy, 100, {share(*cy, 100)}).toJson())},
    };
    for (const auto& c : cases) {
        // Stops the test if a call went through, since the checks below read the failure. The
        // streamed text tells which case it was.
        ASSERT_TRUE(c.failure) << c.what;
        EXPECT_EQ(c.failure->status, 403) << c.what;
        EXPECT_EQ(c.failure->code, "forbidden") << c.what;
    }
    // An id that does not exist answers 404, whereas a group that exists but is closed to Cy
    // answers 403.
    const auto unknown = test::failureOf(cy->api->groupDetail("no-such-group"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    // Shows that the attempt to add themselves to the group left no trace.
    EXPECT_TRUE(runTask(cy->api->groups()).isEmpty());
}

TEST_F(LedgerThroughFacade, BalancesAreKeptPerCurrencyFromEachSide) {
    befriend(*ana, *bo);
    // Bo owes 1800 and then another 100, so EUR stands at 1900 in Ana's favour. In the CHF expense
    // Bo pays and Ana owes 1250. The two currencies are never offset against each other.
    ana->create("/expenses", friendExpense("e-eur", *ana, *bo, 3000, 1800, "EUR").toJson());
    bo->create("/expenses", friendExpense("e-chf", *bo, *ana, 5000, 1250, "CHF").toJson());
    ana->create("/expenses", friendExpense("e-eur2", *ana, *bo, 200, 100, "EUR").toJson());

    struct Side {
        Person* who;
        Person* other;
        qint64 eur;
        qint64 chf;
    };
    // The same debts seen from both ends: the numbers are equal and only the signs differ.
    for (const Side& s : {Side{ana.get(), bo.get(), 1900, -1250}, Side{bo.get(), ana.get(), -1900, 1250}}) {
        const auto friends = runTask(s.who->api->friends());
        // There is one row per friend, not one per currency; both currencies sit in the balances
        // of that row.
        ASSERT_EQ(friends.byCurrency().size(), 1);
        EXPECT_EQ(friends.byCurrency()[0].id(), s.other->id);
        EXPECT_EQ(netIn(friends.byCurrency()[0].balances(), "EUR"), s.eur);
        EXPECT_EQ(netIn(friends.byCurrency()[0].balances(), "CHF"), s.chf);

        const auto detail = runTask(s.who->api->friendDetail(s.other->id));
        EXPECT_EQ(detail.friendInfo().id(), s.other->id);
        EXPECT_EQ(netIn(detail.net().balances(), "EUR"), s.eur);
        EXPECT_EQ(netIn(detail.net().balances(), "CHF"), s.chf);
        EXPECT_EQ(detail.activity().size(), 3);

        const auto board = runTask(s.who->api->dashboard());
        std::map<QString, qint64> byCurrency;
        for (const auto& row : board.byCurrency()) {
            byCurrency[row.currency()] = row.netCents();
            // The net has to match the two gross figures of its own row. For Ana, EUR is 1900 owed
            // to her and nothing owed by her.
            EXPECT_EQ(row.netCents(), row.owedCents() - row.oweCents());
        }
        EXPECT_EQ(byCurrency.size(), 2u);
        EXPECT_EQ(byCurrency["EUR"], s.eur);
        EXPECT_EQ(byCurrency["CHF"], s.chf);
        ASSERT_EQ(board.friendBalances().size(), 1);
        EXPECT_EQ(netIn(board.friendBalances()[0].balances(), "CHF"), s.chf);
    }

    // A payment in one currency leaves the other open.
    bo->create("/settlements", payment("s-eur", std::nullopt, bo->id, ana->id, 1900, "EUR").toJson());
    const auto after = runTask(ana->api->friends());
    EXPECT_EQ(netIn(after.byCurrency()[0].balances(), "EUR"), 0);
    EXPECT_EQ(netIn(after.byCurrency()[0].balances(), "CHF"), -1250);
}

TEST_F(LedgerThroughFacade, DashboardAnswerReadsWithTheStrictReader) {
    // Checked one by one, so that a missing key is named in the failure message instead of
    // surfacing only as a reader error.
    const char* keys[] = {"byCurrency",     "groupBalances", "friendBalances", "walletTotals",  "walletTrend",
                          "walletCurrency", "walletList",    "recent",         "learnedAmounts"};
    // A new account, then one with a group, a wallet and entries.
    const core::Json empty = cy->raw("/dashboard");
    for (const char* key : keys) {
        EXPECT_TRUE(empty.contains(key)) << key;
    }
    EXPECT_NO_THROW(api::DashboardData::fromJson(empty));

    const QString g = makeGroup(*ana, "g-dash", {bo.get()});
    ana->create("/expenses",
                groupExpense("e-d1", g, *ana, 4200, {share(*ana, 2100), share(*bo, 2100)}).toJson());
    ana->create("/wallets", walletIn("w-d", "Cash", "personal", 10000, 5000).toJson());
    ana->create("/wallets/w-d/transactions",
                walletTxIn("t-d", "w-d", "income", 700, "salary", std::nullopt).toJson());

    // Nothing is written between this raw read and the typed one below, so the two must compare
    // equal after parsing.
    const core::Json raw = ana->raw("/dashboard");
    for (const char* key : keys) {
        EXPECT_TRUE(raw.contains(key)) << key;
    }
    const auto board = runTask(ana->api->dashboard());
    EXPECT_EQ(api::DashboardData::fromJson(raw), board);
    ASSERT_EQ(board.groupBalances().size(), 1);
    EXPECT_EQ(board.groupBalances()[0].id(), g);
    // Bo's half of 4200, which Ana paid in full.
    EXPECT_EQ(board.groupBalances()[0].net(), 2100);
    ASSERT_EQ(board.walletTotals().size(), 1);
    // The starting amount of 5000 plus the income of 700. The target of 10000 is only a goal and
    // does not count towards the total.
    EXPECT_EQ(board.walletTotals()[0].cents(), 5700);
    EXPECT_EQ(board.walletCurrency(), "EUR");
    EXPECT_EQ(board.walletTrend().size(), 30);
    // The wallet list is optional in the typed answer, so it is asserted before it is
    // dereferenced. The same goes for the learned amounts below.
    ASSERT_TRUE(board.walletList());
    ASSERT_EQ(board.walletList()->size(), 1);
    EXPECT_EQ((*board.walletList())[0].targetAmountCents(), 10000);
    EXPECT_EQ(board.recent().size(), 3);  // the expense, the starting amount and the income
    ASSERT_TRUE(board.learnedAmounts());
    EXPECT_TRUE(board.learnedAmounts()->expenses().contains(u"EUR"));

    const auto summaries = runTask(ana->api->wallets());
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries[0].balanceCents(), 5700);
}

TEST_F(LedgerThroughFacade, LeftOutNoteIsKeptAndNullClearsIt) {
    befriend(*ana, *bo);
    ana->create("/expenses",
                friendExpense("e-note", *ana, *bo, 1000, 500, "EUR", QStringLiteral("Taxi")).toJson());
    bo->create("/settlements",
               payment("s-note", std::nullopt, bo->id, ana->id, 500, "EUR", QStringLiteral("Cash")).toJson());
    ana->create("/wallets", walletIn("w-n", "Cash", "personal").toJson());
    ana->create("/wallets/w-n/transactions",
                walletTxIn("t-n", "w-n", "expense", 300, "food", QStringLiteral("Bread")).toJson());

    // The readers fetch the entry anew on each call, so the loop below sees what the server stored
    // and not an earlier answer.
    const auto expenseNote = [&] { return runTask(ana->api->expenseDetail("e-note")).note(); };
    const auto settlementNote = [&] { return runTask(ana->api->settlementDetail("s-note")).note(); };
    const auto txNote = [&] { return runTask(ana->api->walletTxDetail("t-n")).note(); };
    // The current entry is read just before each edit, because labelsOnly copies its category and
    // time into the update.
    const auto expenseEdit = [&](api::Patch<QString> note) {
        runTask(ana->api->updateExpense(
            "e-note", labelsOnly(runTask(ana->api->expenseDetail("e-note")), std::move(note), "Taxi home")));
    };
    // Also changes the amount from 500 to 600. This shows at the end that an edit whose note was
    // left out still saved its other fields.
    const auto settlementEdit = [&](api::Patch<QString> note) {
        runTask(ana->api->updateSettlement("s-note", api::SettlementUpdate({.amountCents = 600,
                                                                            .currency = "EUR",
                                                                            .occurredAt = kWhen,
                                                                            .note = std::move(note),
                                                                            .fromUserId = bo->id,
                                                                            .toUserId = ana->id})));
    };
    // Raises the amount from 300 to 350 for the same reason. Unlike the expense edit, direction,
    // amount and currency are all sent along.
    const auto txEdit = [&](api::Patch<QString> note) {
        runTask(ana->api->updateWalletTransaction("t-n", api::WalletTxUpdate({.direction = "expense",
                                                                              .amountCents = 350,
                                                                              .currency = "EUR",
                                                                              .category = "food",
                                                                              .note = std::move(note),
                                                                              .occurredAt = kWhen})));
    };

    // Brings the three kinds of entry to one shape, so that the same sequence of edits runs
    // against each of them.
    struct Case {
        const char* what;
        std::function<std::optional<QString>()> read;
        std::function<void(api::Patch<QString>)> edit;
        QString stored;
    };
    const std::vector<Case> cases{{"expense", expenseNote, expenseEdit, "Taxi"},
                                  {"settlement", settlementNote, settlementEdit, "Cash"},
                                  {"wallet transaction", txNote, txEdit, "Bread"}};
    for (const auto& c : cases) {
        // The order is needed: leaving the note out can only be told apart from clearing it while
        // the original text is still stored. After that the note is replaced, and last it is set
        // to null, which must empty it.
        c.edit(api::Patch<QString>::absent());
        EXPECT_EQ(c.read(), c.stored) << c.what << ": a left-out note is kept";
        c.edit(api::Patch<QString>::set(QStringLiteral("Changed")));
        EXPECT_EQ(c.read(), "Changed") << c.what;
        c.edit(api::Patch<QString>::set(std::nullopt));
        EXPECT_FALSE(c.read().has_value()) << c.what << ": null clears the note";
    }
    // The other fields of the edits did land.
    EXPECT_EQ(runTask(ana->api->expenseDetail("e-note")).description(), "Taxi home");
    EXPECT_EQ(runTask(ana->api->settlementDetail("s-note")).amountCents(), 600);
    EXPECT_EQ(runTask(ana->api->walletTxDetail("t-n")).amountCents(), 350);
}

// The records in their less common states: members without an account, shares by e-mail, wallet
// members and pending invitations, attachments and comment threads of every kind of entry.
TEST_F(LedgerThroughFacade, RecordsReadInTheirRicherStates) {
    const QString g = makeGroup(*ana, "g-rich", {bo.get()});
    // Given only a name, Dee becomes a placeholder with a user id. Eve is given with an e-mail
    // address too and stays without a user id until she has an account, so she is addressed by the
    // member's ref.
    runTask(ana->api->addGroupMember(g, api::AddGroupMemberInput({.name = QStringLiteral("Dee")})));
    runTask(
        ana->api->addGroupMember(g, api::AddGroupMemberInput({.name = QStringLiteral("Eve"),
                                                              .email = QStringLiteral("eve@example.org")})));
    QString deeId;
    QString eveRef;
    const auto before = runTask(ana->api->groupDetail(g));
    // The server assigns these identifiers, so they are looked up by name. The assertions after
    // the loop stop the test if either was not found, as the expense and the renaming depend on
    // them.
    for (const auto& m : before.members()) {
        if (m.name() == "Dee") {
            EXPECT_TRUE(m.isPlaceholder());
            deeId = m.userId().value_or("");
        } else if (m.name() == "Eve") {
            EXPECT_FALSE(m.userId().has_value());
            eveRef = m.ref();
        }
    }
    ASSERT_FALSE(deeId.isEmpty());
    ASSERT_FALSE(eveRef.isEmpty());
    // Four shares of 250 from 1000, with Ana paying. Dee is named by user id and Eve by the
    // invited address, and both kinds must be accepted in one split list.
    const api::ExpenseCreate e = groupExpense(
        "e-rich", g, *ana, 1000,
        {share(*ana, 250), share(*bo, 250), api::SplitInput({.userId = deeId, .amountCents = 250}),
         api::SplitInput({.inviteEmail = QStringLiteral("eve@example.org"), .amountCents = 250})});
    ana->create("/expenses", e.toJson());
    // Renamed after the expense was created, so the transfers read below must show the new name
    // for a debt that already existed.
    runTask(ana->api->renameGroupMember(g, eveRef, "Evelyn"));

    const auto detail = runTask(bo->api->groupDetail(g));
    EXPECT_EQ(detail.members().size(), 4);
    // Ana is owed 750, and Bo, Dee and Eve each owe 250, so each of them gets one transfer.
    EXPECT_EQ(detail.transfers().size(), 3);
    bool eveOwes = false;
    for (const auto& t : detail.transfers()) {
        // A debtor without an account appears by name only, which is why the missing user id is
        // part of the match.
        eveOwes = eveOwes || (t.fromName() == "Evelyn" && !t.fromUserId() && t.amountCents() == 250);
    }
    EXPECT_TRUE(eveOwes);
    const auto expense = runTask(bo->api->expenseDetail("e-rich"));
    ASSERT_EQ(expense.splits().size(), 4);
    EXPECT_EQ(expense.splits()[3].inviteEmail(), "eve@example.org");
    EXPECT_FALSE(expense.splits()[3].userId().has_value());
    EXPECT_EQ(expense.createdByYou(), false);
    EXPECT_EQ(runTask(ana->api->knownPeople()).size(), 2);  // Bo and Dee

    // An attachment comes and goes.
    const api::UploadFile image{QByteArray("\xFF\xD8\xFF\xE0 bon"), std::nullopt, QStringLiteral("bon.jpg"),
                                QStringLiteral("image/jpeg")};
    // The upload comes first because the attachment refers to the file by the key and type in its
    // answer. It is set by Ana and read by Bo, so the change is seen from the other side.
    const auto uploaded = runTask(ana->api->uploadReceipt(image));
    const api::TxAttachment attachment(
        {.fileKey = uploaded.fileKey(), .fileMime = uploaded.fileMime(), .thumbKey = std::nullopt});
    runTask(ana->api->setExpenseAttachment("e-rich", attachment));
    EXPECT_TRUE(runTask(bo->api->expenseDetail("e-rich")).attachment().hasFile());
    // No attachment at all means that the existing one is removed.
    runTask(ana->api->setExpenseAttachment("e-rich", std::nullopt));
    EXPECT_FALSE(runTask(bo->api->expenseDetail("e-rich")).attachment().hasFile());

    // A shared wallet with a named member, a pending invitation and an archived transaction.
    ana->create("/wallets", walletIn("w-rich", "Holiday", "savings_group", 50000, 1000).toJson());
    runTask(ana->api->addWalletMember(
        "w-rich", api::AddWalletMemberInput(
                      {.memberUserId = bo->id, .viewScope = "all", .displayName = QStringLiteral("Bobby")})));
    // Cy is only invited and has not accepted, so this must show up as a pending invitation and
    // not as a third member.
    runTask(ana->api->createInvite(api::InviteCreate({.walletId = QStringLiteral("w-rich"),
                                                      .email = QStringLiteral("cy@example.org"),
                                                      .locale = "en",
                                                      .viewScope = QStringLiteral("mine"),
                                                      .inviteeName = QStringLiteral("Cy")})));
    bo->create("/wallets/w-rich/transactions",
               walletTxIn("t-rich", "w-rich", "income", 400, "gift", std::nullopt).toJson());
    // Archiving keeps the transaction in the list but takes it out of the balance: two
    // transactions are expected below, but a balance of 1000 and not 1400.
    runTask(bo->api->setWalletTransactionArchived("t-rich", true));
    // Setting the patch to null clears the target of 50000. The name is left out of the update and
    // so is not part of the change.
    runTask(ana->api->updateWallet(
        "w-rich", api::WalletUpdate({.targetAmountCents = api::Patch<qint64>::set(std::nullopt)})));

    const auto wallet = runTask(ana->api->walletDetail("w-rich"));
    EXPECT_FALSE(wallet.wallet().targetAmountCents().has_value());
    EXPECT_EQ(wallet.balanceCents(), 1000);
    EXPECT_EQ(wallet.members().size(), 2);
    for (const auto& m : wallet.members()) {
        // Exactly Ana must be marked as the owner. The display name given when Bo was added comes
        // back as his custom name.
        EXPECT_EQ(m.isOwner(), m.userId() == ana->id);
        if (m.userId() == bo->id) {
            EXPECT_EQ(m.customName(), "Bobby");
        }
    }
    ASSERT_EQ(wallet.pendingInvites().size(), 1);
    EXPECT_EQ(wallet.pendingInvites()[0].email(), "cy@example.org");
    EXPECT_EQ(wallet.transactions().size(), 2);
    // Bo is a member but not the owner, and the pending invitation that Ana sees is not shown to
    // him.
    EXPECT_TRUE(runTask(bo->api->walletDetail("w-rich")).pendingInvites().isEmpty());
    EXPECT_EQ(runTask(bo->api->wallets()).size(), 1);
    EXPECT_TRUE(runTask(bo->api->walletTxDetail("t-rich")).canEdit());

    // Comment threads of all three kinds of entry.
    bo->create("/settlements", payment("s-rich", g, bo->id, ana->id, 250, "EUR").toJson());
    core::Json comment = core::Json::object();
    comment["body"] = "Thanks";
    comment["id"] = "c-s";
    ana->create("/settlements/s-rich/comments", comment);
    // The same body is used again with a new id, since an id that was already used would count as
    // a repeat of the first comment.
    comment["id"] = "c-t";
    ana->create("/wallet-transactions/t-rich/comments", comment);
    const auto onPayment = runTask(bo->api->comments(api::CommentEntity::settlement, "s-rich"));
    ASSERT_EQ(onPayment.size(), 1);
    // Ana wrote it and Bo reads it, so it must not be marked as his own.
    EXPECT_FALSE(onPayment[0].mine());
    EXPECT_EQ(onPayment[0].authorId(), ana->id);
    EXPECT_EQ(runTask(bo->api->comments(api::CommentEntity::walletTx, "t-rich")).size(), 1);
    runTask(ana->api->deleteComment("c-t"));
    EXPECT_TRUE(runTask(bo->api->comments(api::CommentEntity::walletTx, "t-rich")).isEmpty());

    // The group's expense and payment stay in the group: the friend's activity is their
    // one-to-one entries only.
    const auto friendView = runTask(ana->api->friendDetail(bo->id));
    EXPECT_TRUE(friendView.activity().isEmpty());
    EXPECT_GE(runTask(ana->api->groupDetail(g)).activity().size(), 2);
}

// The facade's changes are bodies and paths the service reads: each lands as the screens expect.
TEST_F(LedgerThroughFacade, ChangesThroughTheFacadeLand) {
    const QString g = makeGroup(*ana, "g-change", {bo.get(), cy.get()});
    // Only a person added by name can be renamed.
    core::Json dee = api::AddFriendInput({.name = "Dee"}).toJson();
    // The id is set by the test so that the rename below can address the new friend without
    // looking it up first.
    dee["placeholderUserId"] = "p-dee";
    ana->create("/friends", dee);
    runTask(ana->api->renameFriend("p-dee", "Deedee"));
    EXPECT_EQ(runTask(ana->api->friendDetail("p-dee")).friendInfo().name(), "Deedee");
    // Bo has an account, so the name is his own and the server refuses the change.
    EXPECT_EQ(statusOf(ana->api->renameFriend(bo->id, "Bobby")), 403);
    runTask(ana->api->setFriendArchived(bo->id, true));
    EXPECT_TRUE(runTask(ana->api->friendDetail(bo->id)).friendInfo().archived());
    runTask(ana->api->setFriendArchived(bo->id, false));
    EXPECT_FALSE(runTask(ana->api->friendDetail(bo->id)).friendInfo().archived());

    runTask(ana->api->updateGroup(g, QStringLiteral("Alps")));
    // The name is left out here and only the archived flag is sent. The name "Alps" from the call
    // before has to survive.
    runTask(ana->api->updateGroup(g, std::nullopt, true));
    // Stored by value on purpose: the whole answer is a temporary that is gone after this
    // statement, and a reference into it could dangle.
    auto group = runTask(bo->api->groupDetail(g)).group();
    EXPECT_EQ(group.name(), "Alps");
    EXPECT_TRUE(group.archived());
    runTask(ana->api->updateGroup(g, std::nullopt, false));
    EXPECT_FALSE(runTask(bo->api->groupDetail(g)).group().archived());

    ana->create("/expenses",
                groupExpense("e-ch", g, *ana, 800, {share(*ana, 400), share(*bo, 400)}).toJson());
    // Bo still owes 400 from the expense above, so he cannot be removed. Cy has no share in it,
    // stands at zero and can be.
    const auto open = test::failureOf(ana->api->removeGroupMember(g, bo->id));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->code, "memberHasBalance");
    runTask(ana->api->removeGroupMember(g, cy->id));
    EXPECT_EQ(runTask(ana->api->groupDetail(g)).members().size(), 2);
    // The group still exists, so a former member gets 403 like any outsider and not 404.
    EXPECT_EQ(statusOf(cy->api->groupDetail(g)), 403);

    // Created and deleted by Bo, then looked up by Ana: a deleted payment is gone for everyone and
    // answers 404.
    bo->create("/settlements", payment("s-ch", g, bo->id, ana->id, 400, "EUR").toJson());
    runTask(bo->api->deleteSettlement("s-ch"));
    EXPECT_EQ(statusOf(ana->api->settlementDetail("s-ch")), 404);
    runTask(ana->api->deleteExpense("e-ch"));
    EXPECT_EQ(runTask(ana->api->groupDetail(g)).expenseCount(), 0);

    ana->create("/wallets", walletIn("w-ch", "Box", "savings_group").toJson());
    runTask(ana->api->updateWallet("w-ch", api::WalletUpdate({.name = QStringLiteral("Jar")})));
    runTask(ana->api->addWalletMember(
        "w-ch", api::AddWalletMemberInput({.memberUserId = bo->id, .viewScope = "all"})));
    // An archived member stays in the member list with a flag, which the loop below checks for
    // both people. Only the removal further down shortens the list to one.
    runTask(ana->api->setWalletMemberArchived("w-ch", bo->id, true));
    const auto archived = runTask(ana->api->walletDetail("w-ch"));
    EXPECT_EQ(archived.wallet().name(), "Jar");
    for (const auto& m : archived.members()) {
        EXPECT_EQ(m.archived(), m.userId() == bo->id);
    }
    runTask(ana->api->removeWalletMember("w-ch", bo->id));
    // No e-mail address is given here; a wallet and a locale are enough for an invitation. It is
    // then revoked by the id the server gave it.
    runTask(ana->api->createInvite(api::InviteCreate({.walletId = QStringLiteral("w-ch"), .locale = "en"})));
    auto wallet = runTask(ana->api->walletDetail("w-ch"));
    EXPECT_EQ(wallet.members().size(), 1);
    ASSERT_EQ(wallet.pendingInvites().size(), 1);
    runTask(ana->api->revokeWalletInvite(wallet.pendingInvites()[0].id()));
    EXPECT_TRUE(runTask(ana->api->walletDetail("w-ch")).pendingInvites().isEmpty());
    // The owner cannot be removed, even as the last member left and at their own request.
    const auto ownerLeaves = test::failureOf(ana->api->removeWalletMember("w-ch", ana->id));
    ASSERT_TRUE(ownerLeaves);
    EXPECT_EQ(ownerLeaves->code, "ownerRemove");
}

TEST_F(LedgerThroughFacade, ChangesReachTheOtherMembersStream) {
    const QString g = makeGroup(*ana, "g-live", {bo.get()});
    EventTap tap(*bo->client);
    // The expense must not be created before the stream is open, as its event could otherwise go
    // out before Bo is listening and the wait below would run into its limit.
    ASSERT_TRUE(test::waitUntil([&] { return tap.connected(); }));

    ana->create("/expenses",
                groupExpense("e-live", g, *ana, 600, {share(*ana, 300), share(*bo, 300)}).toJson());
    // Returns the first event of the given type, as a copy, because the list from events() lasts
    // only as long as the loop. Other events in between are skipped. Both returns spell out the
    // optional type, since a lambda deduces one type from all of them.
    const auto arrived = [&](const std::string& type) {
        for (const auto& event : tap.events()) {
            if (event.value("type", "") == type) {
                return std::optional<core::Json>(event);
            }
        }
        return std::optional<core::Json>();
    };
    // An ASSERT, because the next statement dereferences the result and may do so only once the
    // event is there.
    ASSERT_TRUE(test::waitUntil([&] { return arrived("expense.created").has_value(); }));
    const core::Json event = *arrived("expense.created");
    // Ana is named as the one who acted although the event arrives on Bo's stream.
    EXPECT_EQ(event.value("groupId", ""), g.toStdString());
    EXPECT_EQ(event.value("actorId", ""), ana->id.toStdString());
    EXPECT_EQ(event.value("entityKind", ""), "expense");
    EXPECT_EQ(event.value("entityId", ""), "e-live");

    // A comment names the entry it belongs to, which the desktop notice reads.
    core::Json comment = core::Json::object();
    comment["body"] = "Mine was cold";
    comment["id"] = "c-live";
    ana->create("/expenses/e-live/comments", comment);
    ASSERT_TRUE(test::waitUntil([&] { return arrived("comment.created").has_value(); }));
    const core::Json commented = *arrived("comment.created");
    EXPECT_EQ(commented.value("entityKind", ""), "expense");
    // The id is that of the expense, e-live, and not that of the comment, c-live.
    EXPECT_EQ(commented.value("entityId", ""), "e-live");
    EXPECT_EQ(commented.value("actorId", ""), ana->id.toStdString());

    runTask(ana->api->deleteExpense("e-live"));
    EXPECT_TRUE(test::waitUntil([&] { return arrived("expense.deleted").has_value(); }));
}

// The service's group answer, with payments, notes, escaped and right-to-left titles and a
// placeholder member, is read straight from its text, and reads as the tree reader reads it.
TEST_F(LedgerThroughFacade, GroupAnswerReadsFromItsTextAsThroughTheTree) {
    const QString g = makeGroup(*ana, "g-direct", {bo.get(), cy.get()});
    runTask(ana->api->addGroupMember(g, api::AddGroupMemberInput({.name = QStringLiteral("Dara")})));
    // Holds quotes and a backslash, which JSON must escape, as well as a character beyond 16 bits,
    // which takes two units in a QString. A reader that works on the raw text has to restore all
    // of them exactly.
    const QString title = QStringLiteral("\"Tapas\" \\ \u0645\u0637\u0639\u0645 \U0001F355");
    // Spelled out instead of using groupExpense, which has a fixed description and sets no note.
    ana->create("/expenses",
                api::ExpenseCreate(
                    {.id = "e-quoted",
                     .groupId = g,
                     .description = title,
                     .amountCents = 1200,
                     .currency = "EUR",
                     .category = "food",
                     .paidById = bo->id,
                     .note = QStringLiteral("split three ways"),
                     .occurredAt = kWhen,
                     .splits = QList<api::SplitInput>{share(*ana, 400), share(*bo, 400), share(*cy, 400)}})
                    .toJson());
    ana->create("/expenses", groupExpense("e-usd", g, *cy, 999,
                                          {share(*ana, 333), share(*bo, 333), share(*cy, 333)}, "USD")
                                 .toJson());
    bo->create("/settlements", payment("s-direct", g, bo->id, ana->id, 400, "EUR", "thanks").toJson());

    // The answer is fetched once as bytes and given to both readers, so any difference comes from
    // the reading and not from a change on the server.
    const QByteArray body =
        runTask(cy->client->requestBody(QStringLiteral("GET"), QStringLiteral("/groups/") + g));
    const auto direct = api::detail::readGroupDetailDirect(body);
    // The direct reader returns nothing when it cannot read a body. The message then shows the
    // first 400 bytes of the answer.
    ASSERT_TRUE(direct.has_value()) << body.left(400).toStdString();
    // The slower way serves as the reference: parse the whole text, take the data out of the
    // answer's envelope, and build the record from the JSON tree.
    const auto tree = api::GroupDetail::fromJson(
        api::requireObject(api::answerData(core::parseJson(body).value_or(core::Json(nullptr)))));
    EXPECT_EQ(*direct, tree);
    ASSERT_EQ(direct->activity().size(), 3);
    EXPECT_EQ(direct->members().size(), 4);
    // Without this flag the loop would pass even if the entry were missing, since the checks
    // inside it would never run.
    bool sawTitle = false;
    for (const api::GroupActivity& row : direct->activity()) {
        if (row.id() == QStringLiteral("e-quoted")) {
            sawTitle = true;
            EXPECT_EQ(row.title(), title);
            EXPECT_EQ(row.note(), QStringLiteral("split three ways"));
        }
    }
    EXPECT_TRUE(sawTitle);
    // A second request through the facade has to give the same record, so whichever reader it uses
    // agrees with both of those above.
    EXPECT_EQ(runTask(cy->api->groupDetail(g)), tree);
}

}  // namespace
