/*
 * Drives the assistant end to end through the app's client against a real server process. The
 * fixture starts the server, registers two people, gives Ana friends, groups and wallets with
 * distinct names and currencies, and finally grants consent. Messages sent as text come back as
 * pending drafts, saved entries, answers or notes; confirmed actions and undo requests go through
 * calls of their own. Results are checked in the response, in the ledger balance between Ana and
 * Bo, and on Bo's event stream. Consent must come before any message, and a stream must be open
 * before the change it should report.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <memory>

#include "api/src/tobrix_api.h"
#include "core/src/format/money_format.h"
#include "core/src/util/uuid.h"
#include "server/tests/api_person.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;
using server::testsupport::ApiPerson;
using server::testsupport::EventTap;
using server::testsupport::failureOf;
using test::runTask;

namespace {

// The calendar date in the given zone at this moment, which near midnight can differ from the UTC
// date.
QString today(const QByteArray& zone = "UTC") {
    return QDateTime::currentDateTime().toTimeZone(QTimeZone(zone)).date().toString(Qt::ISODate);
}

// Counts back from the UTC date, matching the zone say() sends by default.
QString daysAgo(qint64 days) {
    return QDateTime::currentDateTimeUtc().date().addDays(-days).toString(Qt::ISODate);
}

// The day of the latest past Monday ("last Monday" on a Monday is a week ago).
QString lastMonday() {
    const QDate d = QDateTime::currentDateTimeUtc().date();
    // dayOfWeek runs from 1 for Monday to 7 for Sunday. A Wednesday gives (3 - 1 + 7) % 7 = 2 days
    // back; a Monday gives 0, which the next line turns into 7.
    const int back = (d.dayOfWeek() - 1 + 7) % 7;
    return d.addDays(-(back == 0 ? 7 : back)).toString(Qt::ISODate);
}

// The reading of one message, flattened for a table.
struct Draft {
    QString kind;
    // In cents; unset when the message names no amount, which is different from zero.
    std::optional<qint64> amount;
    QString currency;
    QString target;  // "friend:<name>", "group:<name>", "wallet:<name>", "new group:<name>" …
    // "me" or "person", followed by ":member:<name>" when an expense names who paid. Empty for
    // settlements and wallet entries.
    QString payer;
    QString category;
    // An ISO date, or empty when the message held a date that does not exist.
    QString date;
    QString description;
    QStringList reasons;
    // One "field:label" for each choice offered, with "/hint" added if there is one, in sorted
    // order.
    QStringList optionLabels;
};

// Ana is the one who speaks to the assistant; Bo is the other real account, used to see the
// effects from the other side. The remaining friends are placeholders known by name only.
class AssistantThroughApi : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }

    // Kept apart from SetUp so that a derived fixture can pass other server arguments and still
    // get the same people and ledger. Both accounts must exist before the friendship, and Bo's
    // before the group that includes him.
    void start(const QStringList& arguments) {
        process.start(arguments);
        ana = std::make_unique<ApiPerson>(process, "Ana", "ana@example.org");
        bo = std::make_unique<ApiPerson>(process, "Bo", "bo@example.org");
        ana->befriend(*bo);
        // Stored with the accent, so a message saying "zoe" tests matching without it.
        zoe = ana->placeholder(QString::fromUtf8("Zoë"));
        // Two friends share a first name on purpose: "Dan" alone is ambiguous, while the full name
        // is clear.
        danBrown = ana->placeholder("Dan Brown");
        danGreen = ana->placeholder("Dan Green");
        // The currencies differ so that a test can tell where one came from: Flat supplies CHF and
        // Travel supplies USD when the message names none.
        trip = ana->group("Trip", "EUR", {bo.get()});
        flat = ana->group("Flat", "CHF", {});
        travel = ana->wallet("Travel", "USD");
        savings = ana->wallet("Savings", "EUR");
        // Comes last in the setup but is required: without consent the text and confirm calls are
        // refused with 403.
        runTask(ana->api->assistantConsent(true));
    }

    // The default request id is evaluated anew at each call, so saying the same text twice counts
    // as two messages. Pass an id to repeat a request.
    api::AssistantResult say(const QString& text, std::optional<QString> tz = QStringLiteral("UTC"),
                             std::optional<api::AssistantRequestScope> scope = std::nullopt,
                             const QString& requestId = core::uuidV4()) {
        return runTask(ana->api->assistantText(
            api::AssistantTextInput({.requestId = requestId, .text = text, .tz = tz, .scope = scope})));
    }

    // Turns ids, which are new on each run, into fixed names a table can hold. An unknown id is
    // kept as it is and shows up in the failure output.
    QString nameOf(const QString& kind, const QString& id) const {
        const std::map<QString, QString> names{
            {bo->id, "Bo"}, {zoe, "Zoe"},   {danBrown, "Dan Brown"}, {danGreen, "Dan Green"},
            {trip, "Trip"}, {flat, "Flat"}, {travel, "Travel"},      {savings, "Savings"}};
        const auto it = names.find(id);
        return kind + ":" + (it == names.end() ? id : it->second);
    }

    Draft flatten(const api::AssistantDraft& d) const {
        // Filled by position, so the values must follow the order of Draft's fields. Target, payer
        // and option labels start empty and are worked out below.
        Draft out{d.kind(),     d.amountCents(), d.currency(),    {},          {},
                  d.category(), d.dateISO(),     d.description(), d.reasons(), {}};
        // The first matching branch wins, so a target still to be created is reported ahead of an
        // existing one.
        if (d.createTarget()) {
            out.target = "new " + d.createTarget()->kind() + ":" + d.createTarget()->name();
        } else if (d.walletId()) {
            out.target = nameOf("wallet", *d.walletId());
        } else if (d.kind() == "settlement" && d.counterpartyId()) {
            // The direction is part of the text: "friend:Bo they_paid_me" and "friend:Bo
            // i_paid_them" are opposite payments.
            out.target = nameOf("friend", *d.counterpartyId()) + " " + d.settleDirection().value_or("");
        } else if (d.targetId()) {
            out.target = nameOf(d.targetKind().value_or(""), *d.targetId());
        }
        out.payer = d.payer().value_or("");
        // On an expense the counterparty is the member who paid, giving "person:member:Bo". On a
        // settlement it was already used for the target.
        if (d.counterpartyId() && d.kind() == "expense") {
            out.payer += ":" + nameOf("member", *d.counterpartyId());
        }
        for (const auto& option : d.options()) {
            for (const auto& choice : option.choices()) {
                out.optionLabels << option.field() + ":" + choice.label() +
                                        (choice.hint() ? "/" + *choice.hint() : "");
            }
        }
        // Makes the comparison independent of the order in which the server lists its choices; the
        // expected labels are sorted too.
        out.optionLabels.sort();
        return out;
    }

    // Declared first, so it is destroyed after both people and their clients.
    test::ServerProcess process;
    std::unique_ptr<ApiPerson> ana;
    std::unique_ptr<ApiPerson> bo;
    QString zoe;
    QString danBrown;
    QString danGreen;
    QString trip;
    QString flat;
    QString travel;
    QString savings;
};

// One message and the complete draft it should give. The zone comes last with a default, so most
// rows can leave it out.
struct TextCase {
    const char* name;
    QString text;
    Draft want;
    std::optional<QString> tz = QStringLiteral("UTC");
};

TEST_F(AssistantThroughApi, TextBecomesADraft) {
    const QString t = today();
    // Amounts are in cents, so "1,234.56" must read as 123456 and "zwölf Euro fünfzig" as 1250.
    // With no currency named, a friend gives EUR while a group or wallet gives its own. An unclear
    // part does not reject the message: the draft still comes back, with the reason and, for
    // people and targets, the choices.
    const std::vector<TextCase> cases{
        {"digits_and_friend",
         "Taxi 12.50 with Bo",
         {"expense", 1250, "EUR", "friend:Bo", "me", "transport", t, "Taxi", {}, {}}},
        {"comma_decimals_symbol_group_yesterday",
         QString::fromUtf8("dinner 60,00 € in Trip yesterday"),
         {"expense", 6000, "EUR", "group:Trip", "me", "food", daysAgo(1), "dinner", {}, {}}},
        {"english_number_words_and_currency_word",
         "twelve dollars taxi with Bo",
         {"expense", 1200, "USD", "friend:Bo", "me", "transport", t, "taxi", {}, {}}},
        {"german_number_words_with_cents",
         QString::fromUtf8("zwölf Euro fünfzig Kino mit Bo"),
         {"expense", 1250, "EUR", "friend:Bo", "me", "entertainment", t, "Kino", {}, {}}},
        {"german_compound_number_and_code",
         QString::fromUtf8("fünfundzwanzig CHF Pizza im Flat"),
         {"expense", 2500, "CHF", "group:Flat", "me", "food", t, "Pizza", {}, {}}},
        {"group_currency_when_none_named",
         "pizza 18 in Flat",
         {"expense", 1800, "CHF", "group:Flat", "me", "food", t, "pizza", {}, {}}},
        {"hundred_and_twenty",
         "one hundred and twenty for rent with Bo",
         {"expense", 12000, "EUR", "friend:Bo", "me", "accommodation", t, "rent", {}, {}}},
        {"thousands_and_decimals",
         "1,234.56 flights with Bo",
         {"expense", 123456, "EUR", "friend:Bo", "me", "transport", t, "flights", {}, {}}},
        {"pound_symbol",
         QString::fromUtf8("£3 coffee with Bo"),
         {"expense", 300, "GBP", "friend:Bo", "me", "food", t, "coffee", {}, {}}},
        {"cents",
         "50 cents gum with Bo",
         {"expense", 50, "EUR", "friend:Bo", "me", "general", t, "gum", {}, {}}},
        {"name_without_accent",
         "coffee 4 with zoe",
         {"expense", 400, "EUR", "friend:Zoe", "me", "food", t, "coffee", {}, {}}},
        {"ambiguous_first_name",
         "lunch 20 with Dan",
         {"expense",
          2000,
          "EUR",
          "",
          "me",
          "food",
          t,
          "lunch",
          {"personUnclear"},
          {"person:Dan Brown", "person:Dan Green"}}},
        {"full_name_is_clear",
         "lunch 20 with dan green",
         {"expense", 2000, "EUR", "friend:Dan Green", "me", "food", t, "lunch", {}, {}}},
        {"unknown_group_is_created",
         "groceries 30 in Beach House",
         {"expense", 3000, "EUR", "new group:Beach House", "me", "groceries", t, "groceries", {}, {}}},
        {"friend_paid",
         "Bo paid 30 for dinner",
         {"expense", 3000, "EUR", "friend:Bo", "person", "food", t, "dinner", {}, {}}},
        {"member_paid_in_group",
         "dinner 45 in Trip Bo paid",
         {"expense", 4500, "EUR", "group:Trip", "person:member:Bo", "food", t, "dinner", {}, {}}},
        {"no_target_asks",
         "dinner 20",
         {"expense",
          2000,
          "EUR",
          "",
          "me",
          "food",
          t,
          "dinner",
          {"targetUnclear"},
          {"target:Bo", "target:Zo\u00eb", "target:Dan Brown", "target:Dan Green", "target:Trip/group",
           "target:Flat/group"}}},
        {"no_amount",
         "taxi with Bo",
         {"expense", std::nullopt, "EUR", "friend:Bo", "me", "transport", t, "taxi", {"amountUnclear"}, {}}},
        {"paid_back_to_me",
         "Bo paid me back 20",
         {"settlement", 2000, "EUR", "friend:Bo they_paid_me", "", "general", t, "", {}, {}}},
        {"i_paid_back",
         "I paid Bo back 15",
         {"settlement", 1500, "EUR", "friend:Bo i_paid_them", "", "general", t, "", {}, {}}},
        {"income_to_wallet",
         "salary 2500 wallet Savings",
         {"walletTx", 250000, "EUR", "wallet:Savings", "", "salary", t, "salary", {}, {}}},
        {"wallet_currency",
         "hotel 80 wallet Travel",
         {"walletTx", 8000, "USD", "wallet:Travel", "", "accommodation", t, "hotel", {}, {}}},
        {"unknown_wallet_is_created",
         "books 12 wallet Studies",
         {"walletTx", 1200, "EUR", "new wallet:Studies", "", "general", t, "books", {}, {}}},
        {"iso_date",
         "taxi 10 with Bo on 2026-03-01",
         {"expense", 1000, "EUR", "friend:Bo", "me", "transport", "2026-03-01", "taxi", {}, {}}},
        {"impossible_date",
         "taxi 10 with Bo 31.2.",
         {"expense", 1000, "EUR", "friend:Bo", "me", "transport", "", "taxi", {"dateUnclear"}, {}}},
        {"weekday",
         "taxi 10 with Bo last monday",
         {"expense", 1000, "EUR", "friend:Bo", "me", "transport", lastMonday(), "taxi", {}, {}}},
        {"far_east_zone_today",
         "taxi 10 with Bo today",
         {"expense", 1000, "EUR", "friend:Bo", "me", "transport", today("Etc/GMT-14"), "taxi", {}, {}},
         QStringLiteral("Etc/GMT-14")},
        {"far_west_zone_today",
         "taxi 10 with Bo today",
         {"expense", 1000, "EUR", "friend:Bo", "me", "transport", today("Etc/GMT+12"), "taxi", {}, {}},
         QStringLiteral("Etc/GMT+12")},
    };
    // The messages share one server, but none of them asks to save, so the rows do not change the
    // ledger for each other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The names of the Etc zones have their sign reversed: Etc/GMT-14 is 14 hours ahead of UTC
        // and Etc/GMT+12 is 12 hours behind. The first has another date than UTC from 10:00 UTC on
        // and the second before 12:00, so at any hour at least one of the two rows would expose a
        // server that ignored the zone.
        const auto result = say(c.text, c.tz);
        // Must stop the test on failure, because front() is called on this list below.
        ASSERT_EQ(result.pending().size(), 1);
        EXPECT_TRUE(result.saved().isEmpty());
        const Draft got = flatten(result.pending().front());
        EXPECT_EQ(got.kind, c.want.kind);
        EXPECT_EQ(got.amount, c.want.amount);
        EXPECT_EQ(got.currency, c.want.currency);
        EXPECT_EQ(got.target, c.want.target);
        EXPECT_EQ(got.payer, c.want.payer);
        EXPECT_EQ(got.category, c.want.category);
        EXPECT_EQ(got.date, c.want.date);
        EXPECT_EQ(got.description, c.want.description);
        EXPECT_EQ(got.reasons, c.want.reasons);
        // The table is const and written in reading order, so a copy is sorted to match flatten().
        QStringList wantOptions = c.want.optionLabels;
        wantOptions.sort();
        EXPECT_EQ(got.optionLabels, wantOptions);
        // The draft keeps the message exactly as typed, including the words already used for
        // amount, date or target.
        EXPECT_EQ(result.pending().front().sourceText(), c.text);
    }
}

TEST_F(AssistantThroughApi, ReadsSeveralClausesAndNotesWhatItCouldNotUse) {
    // Here "and" joins two complete expenses, each with its own amount and target, so it separates
    // two drafts.
    const auto two = say("taxi 15 with Bo and dinner 30 in Trip");
    ASSERT_EQ(two.pending().size(), 2);
    EXPECT_EQ(two.pending()[0].amountCents(), 1500);
    EXPECT_EQ(two.pending()[0].targetId(), bo->id);
    EXPECT_EQ(two.pending()[1].amountCents(), 3000);
    EXPECT_EQ(two.pending()[1].targetId(), trip);
    // The key must tell apart drafts that came from the same message.
    EXPECT_NE(two.pending()[0].key(), two.pending()[1].key());
    EXPECT_TRUE(two.notes().isEmpty());

    // "and" between names keeps one clause.
    const auto shared = say("dinner 30 with Bo and Zoe");
    EXPECT_EQ(shared.pending().size(), 1);

    const auto partial = say("taxi 12 with Bo. Remember the milk");
    ASSERT_EQ(partial.pending().size(), 1);
    // The expense is still drafted; the note tells the app that the second sentence was not used.
    EXPECT_EQ(partial.notes(), QStringList{"partiallyUnderstood"});

    // Small talk is a normal response with nothing in it, not an error: runTask would let a failed
    // call throw.
    const auto nothing = say("hello there");
    EXPECT_TRUE(nothing.pending().isEmpty());
    EXPECT_TRUE(nothing.answers().isEmpty());
}

// The text names no target, and without a scope such a message asks for one, as the
// "no_target_asks" row shows.
TEST_F(AssistantThroughApi, TheScreenItCameFromIsTheTarget) {
    const auto inGroup =
        say("taxi 9", QStringLiteral("UTC"), api::AssistantRequestScope({.kind = "group", .id = trip}));
    ASSERT_EQ(inGroup.pending().size(), 1);
    EXPECT_EQ(inGroup.pending().front().targetKind(), "group");
    EXPECT_EQ(inGroup.pending().front().targetId(), trip);

    const auto inWallet =
        say("taxi 9", QStringLiteral("UTC"), api::AssistantRequestScope({.kind = "wallet", .id = travel}));
    ASSERT_EQ(inWallet.pending().size(), 1);
    // A wallet screen changes the kind of entry as well as its target: the same words become a
    // wallet transaction in that wallet's currency.
    EXPECT_EQ(inWallet.pending().front().kind(), "walletTx");
    EXPECT_EQ(inWallet.pending().front().walletId(), travel);
    EXPECT_EQ(inWallet.pending().front().currency(), "USD");
}

TEST_F(AssistantThroughApi, SaveSavesAtOnceWhenNothingIsUnclear) {
    // Opened before saving, because the tap collects only what arrives while it is connected.
    EventTap boStream(*bo->client);
    const auto saved = say("save taxi 12 with Bo");
    ASSERT_EQ(saved.saved().size(), 1);
    EXPECT_TRUE(saved.pending().isEmpty());
    const auto& entry = saved.saved().front();
    EXPECT_EQ(entry.kind(), "expense");
    EXPECT_EQ(entry.summary().amountCents(), 1200);
    ASSERT_TRUE(entry.summary().scope());
    EXPECT_EQ(entry.summary().scope()->name(), "Bo");
    // Equal shares: Bo owes Ana half.
    EXPECT_EQ(ana->netWith(*bo, "EUR"), 600);
    // The event is awaited rather than checked at once, since it travels on a separate connection
    // and may come after the reply.
    EXPECT_TRUE(boStream.waitFor("expense.created"));

    // "save" does not override doubt. Two friends are called Dan, so the entry stays a draft.
    const auto unclear = say("save lunch 20 with Dan");
    EXPECT_TRUE(unclear.saved().isEmpty());
    EXPECT_EQ(unclear.pending().size(), 1);
}

// Covers a client that sends a request again, for instance after losing the reply: the repeat must
// return the same entry and leave the balance alone.
TEST_F(AssistantThroughApi, ARepeatedRequestIdGetsTheFirstAnswerAndSavesOnce) {
    const QString id = core::uuidV4();
    const auto first = say("save dinner 40 with Bo", QStringLiteral("UTC"), std::nullopt, id);
    const auto again = say("save dinner 40 with Bo", QStringLiteral("UTC"), std::nullopt, id);
    ASSERT_EQ(first.saved().size(), 1);
    ASSERT_EQ(again.saved().size(), 1);
    EXPECT_EQ(again.saved().front().id(), first.saved().front().id());
    // Half of 40.00 is 2000 cents. A second save would have made it 4000, which the next message
    // reaches on purpose.
    EXPECT_EQ(ana->netWith(*bo, "EUR"), 2000);
    // Another request id is another message.
    say("save dinner 40 with Bo");
    EXPECT_EQ(ana->netWith(*bo, "EUR"), 4000);
}

// The two entries are placed so that a mix-up shows: one is between Ana and Bo directly, the other
// belongs to the group.
TEST_F(AssistantThroughApi, QuestionsAreAnsweredFromTheLedger) {
    say("save dinner 30 with Bo");
    say("save taxi 50 in Trip");

    const auto owed = say("How much does Bo owe me?");
    ASSERT_EQ(owed.answers().size(), 1);
    const auto& a = owed.answers().front();
    EXPECT_EQ(a.metric(), "balance");
    EXPECT_EQ(a.subject().kind(), "friend");
    EXPECT_EQ(a.subject().id(), bo->id);
    // 15.00 one to one; Bo's 25.00 of the group's taxi is owed within Trip, not to Ana again.
    ASSERT_EQ(a.rows().size(), 1);
    EXPECT_EQ(a.rows().front().currency(), "EUR");
    EXPECT_EQ(a.rows().front().cents(), 1500);
    EXPECT_NE(a.text().indexOf(QString::fromUtf8("€15")), -1) << a.text().toStdString();
    EXPECT_TRUE(owed.pending().isEmpty());

    const auto spent = say("how much did we spend in Trip?");
    ASSERT_EQ(spent.answers().size(), 1);
    EXPECT_EQ(spent.answers().front().metric(), "groupSpending");
    ASSERT_EQ(spent.answers().front().rows().size(), 1);
    // The group's whole spending, not Ana's half of it, which would be 2500.
    EXPECT_EQ(spent.answers().front().rows().front().cents(), 5000);

    const auto german = say("Wie viel schuldet mir Bo?");
    // The call is the same as for the English question and only the wording differs, so the
    // language has to follow the message.
    EXPECT_EQ(german.language(), "de");
    ASSERT_EQ(german.answers().size(), 1);
    EXPECT_NE(german.answers().front().text().indexOf("schuldet dir"), -1);
    // Amounts read as the app writes them, not as "15.00 EUR".
    EXPECT_NE(german.answers().front().text().indexOf(core::formatMoney(1500, "de", "EUR")), -1)
        << german.answers().front().text().toStdString();
}

TEST_F(AssistantThroughApi, ConsentGatesTheAssistant) {
    // Consent was given in the fixture, so the test begins from the granted state and then
    // withdraws it.
    EXPECT_FALSE(runTask(ana->api->me()).aiConsentAt().value_or("").isEmpty());
    const auto withdrawn = runTask(ana->api->assistantConsent(false));
    // Withdrawal must show in all three places: the reply itself, the profile and the assistant's
    // status.
    EXPECT_FALSE(withdrawn.aiConsentAt());
    EXPECT_FALSE(runTask(ana->api->me()).aiConsentAt());
    EXPECT_FALSE(runTask(ana->api->assistantStatus()).aiConsentAt());

    const auto refused = failureOf(ana->api->assistantText(api::AssistantTextInput(
        {.requestId = core::uuidV4(), .text = "taxi 5 with Bo", .tz = std::nullopt})));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->code, "aiConsentRequired");
    // The action is empty and could not be saved anyway. Getting the consent error shows that
    // consent is checked before the content.
    const auto confirm = failureOf(ana->api->assistantConfirm({core::Json::object()}));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->code, "aiConsentRequired");

    const auto given = runTask(ana->api->assistantConsent(true));
    ASSERT_TRUE(given.aiConsentAt());
    // Both must carry the same time, so the profile reports the consent just given and not an
    // earlier one.
    EXPECT_EQ(runTask(ana->api->me()).aiConsentAt(), given.aiConsentAt());
    EXPECT_EQ(say("taxi 5 with Bo").pending().size(), 1);
}

TEST_F(AssistantThroughApi, StatusSpeaksTheAsker_sLanguage) {
    struct Case {
        // Unset means the client names no language, and the examples are then in English.
        std::optional<QString> language;
        QString firstExample;  // empty: no examples
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, "Taxi 12.50 with Bo"},
                                           {QStringLiteral("de"), "Taxi 12,50 mit Bo"},
                                           {QStringLiteral("ar"), ""}}) {
        // The language is set on the existing client, so one person can ask in all three languages
        // in turn.
        ana->client->language = c.language;
        const auto status = runTask(ana->api->assistantStatus());
        EXPECT_TRUE(status.enabled());
        EXPECT_EQ(status.maxTextChars(), 1000);
        EXPECT_EQ(status.maxAudioBytes(), 2000000);
        ASSERT_TRUE(status.examples());
        // value(0) gives an empty string for an empty list, so the Arabic row needs no special
        // case.
        EXPECT_EQ(status.examples()->value(0), c.firstExample);
        EXPECT_EQ(status.examples()->size(), c.firstExample.isEmpty() ? 0 : 3);
    }
}

TEST_F(AssistantThroughApi, RefusesBadInput) {
    // Sends raw JSON, because the typed input could not be built with a missing id, a text in
    // place of the scope or a number as zone.
    auto post = [&](const core::Json& body) {
        api::RequestOptions options;
        options.body = body;
        return failureOf(ana->client->request(QStringLiteral("POST"), QStringLiteral("/assistant/interpret"),
                                              std::move(options)));
    };
    // One character over the limit of 1000 that the status call reports.
    const std::string longText(1001, 'a');
    struct Case {
        const char* name;
        core::Json body;
        QString code;
    };
    // Each body has a single defect. The "empty" text is three spaces, so blank text must be
    // refused just like missing text.
    const std::vector<Case> cases{
        {"no_request_id", {{"text", "taxi 5"}, {"scope", nullptr}}, "invalid"},
        {"empty_text", {{"requestId", "r1"}, {"text", "   "}, {"scope", nullptr}}, "invalid"},
        {"too_long", {{"requestId", "r2"}, {"text", longText}, {"scope", nullptr}}, "invalid"},
        {"scope_not_an_object", {{"requestId", "r3"}, {"text", "taxi 5"}, {"scope", "group"}}, "invalid"},
        {"tz_not_text", {{"requestId", "r4"}, {"text", "taxi 5"}, {"tz", 3}, {"scope", nullptr}}, "invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = post(c.body);
        ASSERT_TRUE(failure);
        // Status and code are both checked, as the app can tell errors with the same status apart
        // by the code.
        EXPECT_EQ(failure->status, 400);
        EXPECT_EQ(failure->code, c.code);
    }
}

// ---- confirm and undo ---------------------------------------------------------------------------

core::Json action(std::initializer_list<std::pair<const char*, core::Json>> members) {
    // Starts as an object so that an empty list gives {} rather than null. If a key is listed
    // twice, the last value stays.
    core::Json out = core::Json::object();
    for (const auto& [k, v] : members) {
        out[k] = v;
    }
    return out;
}

TEST_F(AssistantThroughApi, ConfirmSavesThroughTheLedger) {
    // Opened once, before the first confirmation, and used for both the expense and the settlement
    // event.
    EventTap boStream(*bo->client);
    // The odd amount is deliberate: 3001 cents cannot be halved, so one side must carry the extra
    // cent. The payer "person" without a counterparty means the friend who is the target.
    const auto expense =
        runTask(ana->api->assistantConfirm({action({{"kind", "expense"},
                                                    {"amountCents", 3001},
                                                    {"currency", "EUR"},
                                                    {"description", "Dinner"},
                                                    {"category", "food"},
                                                    {"dateISO", "2026-03-01"},
                                                    {"targetKind", "friend"},
                                                    {"targetId", bo->id.toStdString()},
                                                    {"payer", "person"},
                                                    {"shareMode", "equal"},
                                                    {"sourceText", "dinner 30.01 Bo paid"}})}));
    ASSERT_EQ(expense.saved().size(), 1);
    EXPECT_TRUE(expense.failed().isEmpty());
    EXPECT_EQ(expense.saved().front().summary().title(), "Dinner");
    // A plain date is stored as noon UTC, which keeps the same calendar day in most time zones.
    EXPECT_EQ(expense.saved().front().summary().occurredAt(), "2026-03-01T12:00:00.000Z");
    // Bo paid 30.01; Ana's share is the odd cent's owner.
    EXPECT_EQ(ana->netWith(*bo, "EUR"), -1501);
    EXPECT_TRUE(boStream.waitFor("expense.created"));

    // Pays back exactly what Ana owes, so any error in the earlier rounding or in the direction
    // would leave the balance off zero.
    const auto payment = runTask(ana->api->assistantConfirm({action({{"kind", "settlement"},
                                                                     {"amountCents", 1501},
                                                                     {"currency", "EUR"},
                                                                     {"counterpartyId", bo->id.toStdString()},
                                                                     {"settleDirection", "i_paid_them"},
                                                                     {"sourceText", "paid Bo back"}})}));
    ASSERT_EQ(payment.saved().size(), 1);
    EXPECT_EQ(ana->netWith(*bo, "EUR"), 0);
    EXPECT_TRUE(boStream.waitFor("settlement.created"));

    // Leaves out description, category, date and share mode, so the server has to supply defaults
    // for them.
    const auto group = runTask(ana->api->assistantConfirm({action({{"kind", "expense"},
                                                                   {"amountCents", 900},
                                                                   {"currency", "EUR"},
                                                                   {"targetKind", "group"},
                                                                   {"targetId", trip.toStdString()},
                                                                   {"payer", "me"},
                                                                   {"sourceText", "9 in Trip"}})}));
    ASSERT_EQ(group.saved().size(), 1);
    EXPECT_EQ(group.saved().front().summary().scope()->name(), "Trip");
    // The group's expense changes Ana's balance in Trip, not the one between her and Bo.
    EXPECT_EQ(ana->netWith(*bo, "EUR"), 0);
    const auto tripDetail = test::runTask(ana->api->groupDetail(trip));
    qint64 mine = 0;
    for (const auto& m : tripDetail.members()) {
        // The other members contribute an empty list, so the sum holds Ana's own EUR balance and
        // nothing else.
        for (const auto& b : m.isYou() ? m.balances() : QList<api::CurrencyBalance>{}) {
            mine += b.currency() == "EUR" ? b.net() : 0;
        }
    }
    // Ana paid 900 for two members, so half of it, 450, is owed to her. It is positive because
    // others owe her.
    EXPECT_EQ(mine, 450);
}

TEST_F(AssistantThroughApi, ConfirmCreatesTheNamedTargetFirst) {
    // No wallet called Studies exists in the fixture. The server has to create it and then book
    // the entry into it within the same call.
    const auto result = runTask(
        ana->api->assistantConfirm({action({{"kind", "walletTx"},
                                            {"amountCents", 1200},
                                            {"currency", "EUR"},
                                            {"category", "general"},
                                            {"txDirection", "expense"},
                                            {"createTarget", {{"kind", "wallet"}, {"name", "Studies"}}},
                                            {"sourceText", "books 12 wallet Studies"}})}));
    ASSERT_EQ(result.saved().size(), 1);
    const auto scope = result.saved().front().summary().scope();
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->name(), "Studies");
    // Looks the wallet up by the id from the summary, which shows that the id belongs to a real
    // wallet Ana can open.
    const auto wallet = runTask(ana->api->walletDetail(scope->id()));
    EXPECT_EQ(wallet.wallet().name(), "Studies");
    EXPECT_EQ(wallet.transactions().size(), 1);
}

TEST_F(AssistantThroughApi, ConfirmReportsWhatItCouldNotSave) {
    // The group id belongs to nothing, so this action fails on its target although the amount is
    // fine.
    const core::Json stranger = action({{"kind", "expense"},
                                        {"amountCents", 500},
                                        {"currency", "EUR"},
                                        {"targetKind", "group"},
                                        {"targetId", "no-such-group"},
                                        {"sourceText", "5 in nowhere"}});
    // Zero counts as a missing amount, not as a valid expense of nothing; the target is fine here,
    // so only the amount can be at fault.
    const core::Json noAmount = action({{"kind", "expense"},
                                        {"amountCents", 0},
                                        {"currency", "EUR"},
                                        {"targetKind", "friend"},
                                        {"targetId", bo->id.toStdString()},
                                        {"sourceText", "taxi with Bo"}});
    // Names neither an existing wallet nor one to create.
    const core::Json noTarget = action(
        {{"kind", "walletTx"}, {"amountCents", 500}, {"currency", "EUR"}, {"sourceText", "5 somewhere"}});
    // All three go in one call. One bad action does not make the call throw; each comes back in
    // the failed list, in the order sent, with its source text so the app can show which one it
    // was.
    const auto result = runTask(ana->api->assistantConfirm({stranger, noAmount, noTarget}));
    EXPECT_TRUE(result.saved().isEmpty());
    ASSERT_EQ(result.failed().size(), 3);
    EXPECT_EQ(result.failed()[0].error(), "targetNotFound");
    EXPECT_EQ(result.failed()[0].sourceText(), "5 in nowhere");
    EXPECT_EQ(result.failed()[1].error(), "amountMissing");
    EXPECT_EQ(result.failed()[2].error(), "targetNotFound");
    // Bo's wallet is not Ana's to write to.
    const QString bosWallet = bo->wallet("Bo's", "EUR");
    // The wallet exists but belongs to Bo. The error is the same as for an unknown target, so the
    // reply does not reveal that such a wallet exists.
    const auto foreign = runTask(ana->api->assistantConfirm({action({{"kind", "walletTx"},
                                                                     {"amountCents", 500},
                                                                     {"currency", "EUR"},
                                                                     {"walletId", bosWallet.toStdString()},
                                                                     {"sourceText", "5 in Bo's"}})}));
    ASSERT_EQ(foreign.failed().size(), 1);
    EXPECT_EQ(foreign.failed().front().error(), "targetNotFound");
}

TEST_F(AssistantThroughApi, TheSameConfirmationWithinTenSecondsSavesOnce) {
    // A confirmation carries no request id, so the repeat can be recognised only by its content
    // and sender.
    const core::Json same = action({{"kind", "expense"},
                                    {"amountCents", 1000},
                                    {"currency", "EUR"},
                                    {"targetKind", "friend"},
                                    {"targetId", bo->id.toStdString()},
                                    {"payer", "me"},
                                    {"sourceText", "10 with Bo"}});
    const auto first = runTask(ana->api->assistantConfirm({same}));
    const auto second = runTask(ana->api->assistantConfirm({same}));
    // The repeat is answered as a success with the first entry's id, not with an error, so an app
    // that sent it twice can carry on normally.
    ASSERT_EQ(second.saved().size(), 1);
    EXPECT_EQ(second.saved().front().id(), first.saved().front().id());
    // Half of 1000 cents; two saves would give 1000.
    EXPECT_EQ(ana->netWith(*bo, "EUR"), 500);
}

TEST_F(AssistantThroughApi, UndoRemovesOnlyWhatTheCallerSavedThroughTheAssistant) {
    // Three sentences, each with its own "save", give one entry of each kind, so the undo below
    // covers all of them.
    const auto saved = say("save taxi 20 with Bo. save salary 100 wallet Savings. save Bo paid me back 5");
    ASSERT_EQ(saved.saved().size(), 3);
    // Bo owes half of the taxi, 1000 cents, and has paid back 500, which leaves 500. The salary
    // goes to a wallet and does not touch this balance.
    EXPECT_EQ(ana->netWith(*bo, "EUR"), 500);
    // Opened after the saves, since the event of interest is the deletion that follows.
    EventTap boStream(*bo->client);

    QList<api::AssistantUndoOp> ops;
    for (const auto& s : saved.saved()) {
        ops << api::AssistantUndoOp({.kind = s.kind(), .id = s.id()});
    }
    const auto undone = runTask(ana->api->assistantUndo(ops));
    ASSERT_EQ(undone.results().size(), 3);
    for (const auto& r : undone.results()) {
        EXPECT_TRUE(r.ok()) << r.kind().toStdString() << " " << r.error().value_or("").toStdString();
    }
    // Results keep the order of the requests, and the salary was the second sentence.
    EXPECT_EQ(undone.results()[1].kind(), "walletTx");
    // Needs both removals: without the expense alone it would be -500, without the settlement
    // alone 1000.
    EXPECT_EQ(ana->netWith(*bo, "EUR"), 0);
    EXPECT_TRUE(runTask(ana->api->walletDetail(savings)).transactions().isEmpty());
    EXPECT_TRUE(boStream.waitFor("expense.deleted"));

    // Gone, someone else's, and not made through the assistant.
    const auto again = runTask(ana->api->assistantUndo({ops.front()}));
    // The undo call itself succeeds; failure is reported per entry, so the result has to be read.
    EXPECT_FALSE(again.results().front().ok());
    EXPECT_EQ(again.results().front().error(), "notFound");
    const auto mine = say("save lunch 8 with Bo");
    const auto byBo = runTask(
        bo->api->assistantUndo({api::AssistantUndoOp({.kind = "expense", .id = mine.saved().front().id()})}));
    // Bo shares this expense and sees it in his ledger, but Ana saved it, so he may not undo it.
    EXPECT_EQ(byBo.results().front().error(), "notOwn");
    // Ana's own expense, but posted straight to /expenses. Being its author is not enough: it must
    // also have been saved through the assistant.
    const QString direct = ana->expenseWith(*bo, 1000);
    const auto notAssistant =
        runTask(ana->api->assistantUndo({api::AssistantUndoOp({.kind = "expense", .id = direct})}));
    EXPECT_EQ(notAssistant.results().front().error(), "notOwn");
}

// The same people and ledger as the parent fixture, on a server started with the assistant turned
// off.
class AssistantSwitchedOff : public AssistantThroughApi {
  protected:
    // Replaces the parent's version without calling it, since that would start the server a first
    // time with default arguments. start() still gives consent, so the refusals in the test cannot
    // be due to missing consent.
    void SetUp() override { start({QStringLiteral("--assistant"), QStringLiteral("off")}); }
};

TEST_F(AssistantSwitchedOff, AnswersUnavailable) {
    // Status still answers when the assistant is off, so the app can find out without running into
    // an error.
    EXPECT_FALSE(runTask(ana->api->assistantStatus()).enabled());
    const auto text = failureOf(ana->api->assistantText(api::AssistantTextInput(
        {.requestId = core::uuidV4(), .text = "taxi 5 with Bo", .tz = std::nullopt})));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->status, 503);
    EXPECT_EQ(text->code, "aiUnavailable");
    // As with consent, the empty action shows that availability is checked before the content.
    const auto confirm = failureOf(ana->api->assistantConfirm({core::Json::object()}));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->code, "aiUnavailable");
}

}  // namespace
