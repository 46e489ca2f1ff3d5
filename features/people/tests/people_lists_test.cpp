/*
 * Exercises the people feature's decoders, query definition, list splitting, friend status and
 * name search on in-memory data, with no server or database. Small helpers turn JSON text into
 * rows, the rows pass through the decoders or the summary types, and the results are compared by
 * their ids so that order counts as well as content. The decoding tests separate two levels of
 * damage: an answer of the wrong shape throws, while a bad row inside a good answer is dropped and
 * its neighbours stay. Decoded values are also written out and decoded again, because stored data
 * has to come back equal.
 */
#include <gtest/gtest.h>

#include "api/src/api_client.h"
#include "api/src/token_store.h"
#include "api/src/tobrix_api.h"
#include "data/src/query/query_key.h"
#include "features/people/public/people_lists.h"
#include "l10n/src/engine/search_folding.h"

using namespace tobrix;
using namespace tobrix::people;

namespace {

core::Json json(const char* text) {
    return core::Json::parse(text);
}

// Passes when the decoder throws data::FormatError with the given message. A normal return reaches
// ADD_FAILURE, which records the failure without ending the test, so the remaining texts of the
// caller's loop still run.
template <typename Decode>
void expectFormatError(Decode decode, const char* text, const char* message) {
    try {
        decode(json(text));
        ADD_FAILURE() << text << " was read";
    } catch (const data::FormatError& error) {
        EXPECT_STREQ(error.what(), message) << text;
        // The source is compared with the parsed and dumped JSON, not with the text as typed, so
        // spacing in a test text makes no difference.
        EXPECT_EQ(error.source(), QString::fromUtf8(json(text).dump().c_str())) << text;
    }
}

QStringList idsOf(const QList<api::GroupSummary>& groups) {
    QStringList ids;
    for (const auto& group : groups) {
        ids.append(group.id());
    }
    return ids;
}

QStringList idsOf(const QList<api::FriendCurrencyBalance>& friends) {
    QStringList ids;
    for (const auto& row : friends) {
        ids.append(row.id());
    }
    return ids;
}

// A template for QString::arg: %1 sits inside quotes and becomes the id, %2 sits outside them and
// must be filled with the bare words true or false to give a JSON boolean.
const char* kGroup = R"({"id":"%1","name":"Trip","type":"trip","currency":"EUR","memberCount":3,)"
                     R"("balances":[{"currency":"EUR","net":-250}],"archived":%2})";

core::Json group(const QString& id, bool archived = false) {
    return json(QString::fromUtf8(kGroup).arg(id, archived ? "true" : "false").toUtf8().constData());
}

// The archived argument is JSON text, not a flag. A null pointer leaves the key out, while "null"
// stores the key with a JSON null, so both ways of saying nothing can be tested beside true and
// false.
core::Json friendRow(const QString& id, const char* archived) {
    core::Json row = json(R"({"id":"","name":"Fay","balances":[]})");
    row["id"] = id.toStdString();
    if (archived != nullptr) {
        row["archived"] = json(archived);
    }
    return row;
}

}  // namespace

TEST(PeopleDecode, OnlyTheRightShapesAreAnswers) {
    // An array is wrong for friends, and in the next loop an object is wrong for groups: each
    // decoder has to refuse the outer shape that the other one takes.
    for (const char* text : {"[]", "5", "null", "\"friends\""}) {
        expectFormatError(decodeFriends, text, "Not a friends answer");
    }
    for (const char* text : {"{}", "5", "null", "\"groups\""}) {
        expectFormatError(decodeGroups, text, "Not a groups answer");
    }
}

TEST(PeopleDecode, BadFriendRowsAreSkippedAndMissingListsAreEmpty) {
    const api::FriendsResponse bare = decodeFriends(json(R"({"friends":[]})"));
    EXPECT_TRUE(bare.byCurrency().isEmpty());
    EXPECT_TRUE(decodeFriends(json(R"({"friends":{},"byCurrency":7})")).friends().isEmpty());

    core::Json stored = json(R"({"friends":[
        {"id":"f1","name":"Fay","email":"fay@example.org","image":null,"isPlaceholder":false,"net":500},
        {"id":"f2","name":"Gus","email":"gus@example.org","isPlaceholder":false,"net":1e30},
        {"id":"f3","name":"Hal","email":"","isPlaceholder":true,"net":-5}],
      "byCurrency":[
        {"id":"f1","name":"Fay","balances":[{"currency":"EUR","net":500}],"lastCurrency":"EUR"},
        3,
        {"id":"f2","name":"Gus","balances":[{"currency":"USD","net":"12"}]},
        {"id":"f3","name":"Hal","balances":[{"currency":"USD","net":99999999999999999999}]},
        {"id":"f4","name":"Ida","balances":[],"archived":true}]})");
    const api::FriendsResponse answer = decodeFriends(stored);
    ASSERT_EQ(answer.friends().size(), 2);  // a net beyond 64 bits makes its row unreadable
    EXPECT_EQ(answer.friends()[1].id(), "f3");
    // Of the five rows, f1 is sound, 3 is no object, f2 has its net as text and f3 has a net too
    // large for 64 bits. f4 stays, since an empty balance list is valid.
    EXPECT_EQ(idsOf(answer.byCurrency()), (QStringList{"f1", "f4"}));

    // What the cache writes reads back the same.
    EXPECT_EQ(decodeFriends(answer.toJson()), answer);
}

TEST(PeopleDecode, BadGroupRowsAreSkippedInOrder) {
    core::Json stored = core::Json::array({group("g1"), json("5"), group("g2")});
    core::Json textCount = group("g3");
    textCount["memberCount"] = "3";
    // The array holds g1, 5 and g2 at this point, so the insertion gives g1, 5, g3, g2, and g4
    // follows at the end. Bad rows of two kinds stand side by side between good ones, and g1, g2,
    // g4 must keep their order.
    stored.insert(stored.begin() + 2, textCount);
    stored.push_back(group("g4", true));
    const QList<api::GroupSummary> groups = decodeGroups(stored);
    EXPECT_EQ(idsOf(groups), (QStringList{"g1", "g2", "g4"}));
    EXPECT_EQ(groups[0].balances()[0].net(), -250);

    api::MemoryTokenStore tokens;
    // The client is here because groupsQuery needs an api object. The test reads the definition's
    // key and its encode function and does not run the query.
    api::ApiClient client(api::ApiConfig{QStringLiteral("http://127.0.0.1:9")}, tokens);
    api::TobrixApi api(client);
    const data::QueryDef<QList<api::GroupSummary>> def = groupsQuery(api);
    EXPECT_EQ(def.key, data::QueryKeys::groups());
    EXPECT_EQ(decodeGroups(def.encode(groups)), groups);
}

TEST(PeopleListsTest, SplitsActiveAndArchivedInTheServersOrder) {
    const QList<api::FriendCurrencyBalance> friends{
        api::FriendCurrencyBalance::fromJson(friendRow("f1", nullptr)),
        api::FriendCurrencyBalance::fromJson(friendRow("f2", "true")),
        api::FriendCurrencyBalance::fromJson(friendRow("f3", "false")),
        api::FriendCurrencyBalance::fromJson(friendRow("f4", "null")),
    };
    const QList<api::GroupSummary> groups{api::GroupSummary::fromJson(group("g1", true)),
                                          api::GroupSummary::fromJson(group("g2"))};
    const PeopleLists lists(friends, groups);
    // f1 has no archived key, f3 has false and f4 has null: all three count as active, and only a
    // true moves a row to the archived list.
    EXPECT_EQ(idsOf(lists.activeFriends()), (QStringList{"f1", "f3", "f4"}));
    EXPECT_EQ(idsOf(lists.archivedFriends()), QStringList{"f2"});
    EXPECT_EQ(idsOf(lists.activeGroups()), QStringList{"g2"});
    EXPECT_EQ(idsOf(lists.archivedGroups()), QStringList{"g1"});
    EXPECT_FALSE(lists.isEmpty());
    EXPECT_TRUE(lists.showSegmented());
    EXPECT_EQ(lists.effective(PeopleView::archived), PeopleView::archived);

    // Nothing archived: one view only, whatever was asked.
    const PeopleLists active(friends.mid(0, 1), groups.mid(1));
    // The slices keep f1 and g2, both active, so a request for the archived view has to fall back
    // to the active one.
    EXPECT_FALSE(active.showSegmented());
    EXPECT_EQ(active.effective(PeopleView::archived), PeopleView::active);
    EXPECT_TRUE(PeopleLists({}, {}).isEmpty());
}

TEST(PeopleListsTest, FriendStatusByTheSignsOfItsBalances) {
    struct Case {
        QList<qint64> nets;
        FriendStatus status;
    };
    // Settled means no balances at all. One sign throughout gives owesYou or youOwe; mixed signs,
    // or a zero anywhere, give open, so {500, 0} is not owesYou.
    const Case cases[] = {
        {{}, FriendStatus::settled},
        {{500, 100}, FriendStatus::owesYou},
        {{-1}, FriendStatus::youOwe},
        {{-1, -2}, FriendStatus::youOwe},
        {{500, -300}, FriendStatus::open},
        {{0}, FriendStatus::open},  // a zero balance alone stays open
        {{500, 0}, FriendStatus::open},
    };
    for (const Case& c : cases) {
        QList<api::CurrencyBalance> balances;
        for (qint64 net : c.nets) {
            balances.append(api::CurrencyBalance({.currency = QStringLiteral("EUR"), .net = net}));
        }
        EXPECT_EQ(friendStatus(balances), c.status) << toString(c.status).toStdString() << " " << c.nets.size();
    }
}

TEST(PeopleListsTest, FilterByNameKeepsOrderAndGivesTheSameListForABlankQuery) {
    const QStringList names{"Ana María", "Bo", "Şule", "Anders", "بهار"};
    const auto name = [](const QString& item) { return item; };
    for (const char* blank : {"", "   ", "\t"}) {
        const QStringList same = filterByName(names, QString::fromUtf8(blank), name);
        // Compares the addresses of the list data, not the contents: a QStringList copy shares its
        // data until it is changed, so a list built anew would fail here even with equal names.
        EXPECT_EQ(same.constData(), names.constData()) << "a blank query copies nothing";
    }
    struct Case {
        const char* query;
        QStringList expected;
    };
    const Case cases[] = {
        {"an", {"Ana María", "Anders"}},
        {"MARÍA", {"Ana María"}},
        {" bo ", {"Bo"}},  // the match folds the blanks away itself
        {"ŞU", {"Şule"}},
        {"هار", {"بهار"}},
        {"zz", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filterByName(names, QString::fromUtf8(c.query), name), c.expected) << c.query;
    }
}

// The search folds the query once; it must agree with the shared match everywhere.
TEST(PeopleListsTest, NameSearchAgreesWithTheSharedMatch) {
    // The names mix letter case, outer blanks, a tab, Arabic and Persian forms of the same
    // letters, a lengthening stroke, Arabic digits, an invisible direction mark and an empty name.
    // With 12 names and 16 queries, 192 pairs are compared.
    const QStringList names{"Ana", "ANDERS\t", "x-Ray 2", "بهار", "بار", "كريم", "کریم", "", "  Bo  ", "ـمحمد", "١٢٣ Flat", "Ann\u200e"};
    const QStringList queries{"a", "an", "ers", "RAY 2", "-", "به", "بار", "كر", "کری", " ", "BO", "محمد", "123", "n", "ه", "هار"};
    for (const QString& query : queries) {
        const NameSearch search(query);
        for (const QString& name : names) {
            EXPECT_EQ(search.matches(name), l10n::matchesSearch(name, query))
                << query.toStdString() << " / " << name.toStdString();
        }
    }
}
