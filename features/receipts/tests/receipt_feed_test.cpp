// The receipt card rules, the cached readers, and the feed's joining of the first page with the
// pages loaded through a cursor.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/src/util/async.h"
#include "data/src/query/query_key.h"
#include "features/receipts/public/receipt_feed.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::receipts;
using api::ReceiptCard;
using api::ReceiptsPage;

namespace {

// Cards built from the same arguments are equal in every field. The feed tests depend on that when
// they rebuild a first page and expect it to count as unchanged.
ReceiptCard feedCard(const QString& id, std::optional<QString> mime = QStringLiteral("image/jpeg"),
                     bool hasFile = true, std::optional<QString> legacy = std::nullopt,
                     std::optional<QString> merchant = QStringLiteral("Shop")) {
    return ReceiptCard({.id = id,
                        .merchant = std::move(merchant),
                        .note = std::nullopt,
                        .amountCents = 1200,
                        .currency = "EUR",
                        .date = "2026-12-01T10:00:00.000Z",
                        .fileMime = std::move(mime),
                        .hasFile = hasFile,
                        .hasThumb = false,
                        .legacyImageUrl = std::move(legacy)});
}

QList<ReceiptCard> feedCards(std::initializer_list<const char*> ids) {
    QList<ReceiptCard> cards;
    for (const char* id : ids) {
        cards.append(feedCard(QString::fromLatin1(id)));
    }
    return cards;
}

// A nullopt cursor marks the last page; after it the feed has nothing more to ask for.
ReceiptsPage feedPage(std::initializer_list<const char*> ids, std::optional<QString> cursor) {
    return ReceiptsPage({.items = feedCards(ids), .nextCursor = std::move(cursor)});
}

// Sets status and hasData together, as a finished query with a value. Tests that need a failed
// refetch add an error on top of this state.
data::QueryState<ReceiptsPage> loaded(ReceiptsPage page) {
    data::QueryState<ReceiptsPage> state;
    state.status = data::QueryStatus::success;
    state.data = std::move(page);
    state.hasData = true;
    return state;
}

// An error with nothing cached: hasData keeps its default, and that separates this state from a
// failed refetch that still has an earlier page to show.
data::QueryState<ReceiptsPage> failedState() {
    data::QueryState<ReceiptsPage> state;
    state.status = data::QueryStatus::error;
    state.error = std::make_exception_ptr(std::runtime_error("offline"));
    return state;
}

// Keeps order and repeats, so comparing the result also checks the place of each card and that
// none appears twice.
QStringList idsOf(const QList<ReceiptCard>& cards) {
    QStringList ids;
    for (const ReceiptCard& card : cards) {
        ids.append(card.id());
    }
    return ids;
}

// Pages answered by the test, each request held until released.
struct ScriptedPages {
    struct Request {
        QString search;
        QString cursor;
    };
    QList<Request> requests;
    // Not used up by a request: the same page answers each fetch until the test sets another. Left
    // empty, it makes the fetch fail.
    std::optional<ReceiptsPage> answer;
    bool fail = false;
    bool hold = false;
    // One wake-up for the whole script, not one for each request, so the tests hold a single
    // request at a time.
    core::Wakeup release;

    // The request is noted before the wait, so a held one can already be counted. The answer and
    // the fail flag are read after the wait, so what counts is their value at the release, not at
    // the request.
    QCoro::Task<ReceiptsPage> fetch(QString search, QString cursor) {
        requests.append({search, cursor});
        if (hold) {
            co_await release.wait();
        }
        if (fail || !answer) {
            throw std::runtime_error("no page");
        }
        // Hands out a copy, so the stored answer can serve a later request too.
        co_return ReceiptsPage(*answer);
    }
};

class ReceiptsFeedTest : public ::testing::Test {
  protected:
    // The callback reaches pages_ through the fixture. pages_ is declared before feed_, so it
    // exists before the controller is built and is destroyed after it.
    ReceiptsFeedTest()
        : feed_(QStringLiteral("kiosk"), [this](QString search, QString cursor) {
              return pages_.fetch(std::move(search), std::move(cursor));
          }) {}

    // Runs the load to its end before returning. Tests that want to look at an unfinished load
    // call feed_.loadMore() directly and keep the task.
    void loadMore() { test::runTask(feed_.loadMore()); }

    ScriptedPages pages_;
    ReceiptsFeedController feed_;
};

}  // namespace

// The stored file is looked at first, then the old address. An address that is present but empty
// counts as none, a missing or empty type counts as an image, and the type is compared without
// regard to case.
TEST(ReceiptCardRules, FileKindByFileAndType) {
    struct Case {
        const char* name;
        ReceiptCard card;
        ReceiptFileKind kind;
    };
    const Case cases[] = {
        {"no file, no address", feedCard("a", std::nullopt, false), ReceiptFileKind::none},
        {"no file, empty address", feedCard("a", std::nullopt, false, QString()), ReceiptFileKind::none},
        {"no file, legacy address", feedCard("a", std::nullopt, false, "https://x/y.png"),
         ReceiptFileKind::image},
        {"file without a type", feedCard("a", std::nullopt), ReceiptFileKind::image},
        {"file with an empty type", feedCard("a", QString()), ReceiptFileKind::image},
        {"PDF in capitals", feedCard("a", "APPLICATION/PDF"), ReceiptFileKind::pdf},
        {"image type", feedCard("a", "image/webp"), ReceiptFileKind::image},
        {"other type", feedCard("a", "text/plain"), ReceiptFileKind::other},
        // A stored file wins over the earlier generation's address.
        {"file and legacy address", feedCard("a", "application/pdf", true, "https://x"),
         ReceiptFileKind::pdf},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receiptFileKind(c.card), c.kind) << c.name;
    }
}

// "jpg" is the answer for whatever has no extension of its own here: HEIC, a missing type and an
// empty one. Capitals make no difference, as IMAGE/PNG shows.
TEST(ReceiptCardRules, ExtensionByType) {
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {QStringLiteral("application/pdf"), "pdf"},
        {QStringLiteral("IMAGE/PNG"), "png"},
        {QStringLiteral("image/webp"), "webp"},
        {QStringLiteral("image/gif"), "gif"},
        {QStringLiteral("image/jpeg"), "jpg"},
        {QStringLiteral("image/heic"), "jpg"},
        {std::nullopt, "jpg"},
        {QString(), "jpg"},
    };
    for (const auto& [mime, extension] : cases) {
        EXPECT_EQ(receiptFileExtension(mime), QString::fromLatin1(extension))
            << mime.value_or("(none)").toStdString();
    }
}

// Spaces at both ends go and the accented letter stays. A merchant of spaces alone is empty after
// trimming and therefore treated like a missing one.
TEST(ReceiptCardRules, TitleIsTheTrimmedMerchantOrTheFallback) {
    EXPECT_EQ(receiptTitle(feedCard("a", std::nullopt, true, std::nullopt, QStringLiteral("  Café Luna ")),
                           "Receipt"),
              QStringLiteral("Café Luna"));
    EXPECT_EQ(receiptTitle(feedCard("a", std::nullopt, true, std::nullopt, QStringLiteral("   ")), "Receipt"),
              QStringLiteral("Receipt"));
    EXPECT_EQ(receiptTitle(feedCard("a", std::nullopt, true, std::nullopt, std::nullopt), "Receipt"),
              QStringLiteral("Receipt"));
}

// One bad entry must not cost the user the whole cached page. Of the four items, the number and
// the object with nothing but an id are skipped, and the two readable cards keep their order. The
// empty cursor reads as no cursor, so the feed will not ask for a page behind it.
TEST(ReceiptCachedReaders, PagesSkipUnreadableItemsAndEmptyCursors) {
    const core::Json good = feedCard("r1").toJson();
    const core::Json page = {
        {"items", core::Json::array({good, 7, {{"id", "broken"}}, feedCard("r2").toJson()})},
        {"nextCursor", ""}};
    const ReceiptsPage read = decodeReceiptsPage(page);
    EXPECT_EQ(idsOf(read.items()), (QStringList{"r1", "r2"}));
    EXPECT_FALSE(read.nextCursor().has_value());

    // Items that are not a list give an empty page, not an error. The reader is strict only about
    // the outer value, which must be an object.
    EXPECT_TRUE(decodeReceiptsPage({{"items", "nope"}, {"nextCursor", "c2"}}).items().isEmpty());
    EXPECT_EQ(decodeReceiptsPage({{"items", core::Json::array()}, {"nextCursor", "c2"}}).nextCursor(),
              std::optional<QString>("c2"));
}

TEST(ReceiptCachedReaders, ValuesOfAnotherShapeAreFormatErrors) {
    const std::pair<core::Json, const char*> pages[] = {{core::Json::array(), "Not a receipts answer"},
                                                        {core::Json("text"), "Not a receipts answer"}};
    for (const auto& [value, message] : pages) {
        try {
            decodeReceiptsPage(value);
            // Reached only when the reader accepted the value; the dump tells which one.
            ADD_FAILURE() << value.dump();
        } catch (const data::FormatError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
    // An object with only an id is refused here, while the page reader above skips the same kind
    // of entry: a single card has nothing else to fall back on.
    for (const core::Json& value : {core::Json::array(), core::Json{{"id", "x"}}}) {
        try {
            decodeReceiptCard(value);
            ADD_FAILURE() << value.dump();
        } catch (const data::FormatError& error) {
            EXPECT_STREQ(error.what(), "Not a receipt");
        }
    }
    // A card written with toJson() has to come back equal in each compared field, or cached cards
    // would differ from fresh ones.
    EXPECT_EQ(decodeReceiptCard(feedCard("r9").toJson()), feedCard("r9"));
}

// The search text is kept as a part even when empty, so the unfiltered list has a key of the same
// length as a search and does not share an entry with one.
TEST(ReceiptCachedReaders, KeysOfTheTwoQueries) {
    EXPECT_EQ(data::QueryKeys::receipts(QString()).parts(), (QStringList{"receipts", ""}));
    EXPECT_EQ(data::QueryKeys::receipts("kiosk").parts(), (QStringList{"receipts", "kiosk"}));
}

// Traced: a, b and c are taken from the first list; from the second c is skipped, d added, a
// skipped, e added, and the last d skipped. The second check shows that repeats inside one page
// are dropped as well.
TEST(ReceiptMerge, RepeatedIdsStayAtTheirFirstPlace) {
    EXPECT_EQ(idsOf(mergeReceiptPages(feedCards({"a", "b", "c"}), feedCards({"c", "d", "a", "e", "d"}))),
              (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(idsOf(mergeReceiptPages({}, feedCards({"x", "x"}))), (QStringList{"x"}));
}

TEST_F(ReceiptsFeedTest, FirstPageStatesBecomeTheFeed) {
    // No state yet gives the default feed, which is neither failed nor filled.
    feed_.build(std::nullopt);
    EXPECT_EQ(feed_.feed(), ReceiptsFeed{});
    feed_.build(failedState());
    EXPECT_TRUE(feed_.feed().failed);
    EXPECT_FALSE(feed_.feed().hasData);
    // A success after the failure must clear the failed flag along with bringing the items.
    feed_.build(loaded(feedPage({"a", "b"}, "c1")));
    EXPECT_EQ(idsOf(feed_.feed().items), (QStringList{"a", "b"}));
    EXPECT_EQ(feed_.feed().nextCursor, std::optional<QString>("c1"));
    EXPECT_FALSE(feed_.feed().failed);
    // A failed refetch with cached data keeps showing it.
    data::QueryState<ReceiptsPage> stale = loaded(feedPage({"a", "b"}, "c1"));
    // Status stays success and hasData stays true; only the error is set. So an error alone must
    // not turn the feed into a failed one.
    stale.error = std::make_exception_ptr(std::runtime_error("offline"));
    feed_.build(stale);
    EXPECT_TRUE(feed_.feed().hasData);
    EXPECT_FALSE(feed_.feed().failed);
}

TEST_F(ReceiptsFeedTest, LaterPagesJoinAndEqualRefetchesKeepThem) {
    feed_.build(loaded(feedPage({"a", "b"}, "c1")));
    // "b" is on both pages, as happens when the list shifts between two requests. It must appear
    // once, and the cursor moves on to that of the newest page.
    pages_.answer = feedPage({"b", "c"}, "c2");
    loadMore();
    ASSERT_EQ(pages_.requests.size(), 1);
    EXPECT_EQ(pages_.requests[0].search, QStringLiteral("kiosk"));
    EXPECT_EQ(pages_.requests[0].cursor, QStringLiteral("c1"));
    EXPECT_EQ(idsOf(feed_.feed().items), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(feed_.feed().nextCursor, std::optional<QString>("c2"));

    // A refetch that brought the same page keeps the later pages and the last cursor.
    feed_.build(loaded(feedPage({"a", "b"}, "c1")));
    EXPECT_EQ(idsOf(feed_.feed().items), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(feed_.feed().nextCursor, std::optional<QString>("c2"));

    pages_.answer = feedPage({"d"}, std::nullopt);
    loadMore();
    // The request continues from the last loaded page, although the rebuild in between brought the
    // first page's c1 again.
    EXPECT_EQ(pages_.requests.last().cursor, QStringLiteral("c2"));
    EXPECT_EQ(idsOf(feed_.feed().items), (QStringList{"a", "b", "c", "d"}));
    EXPECT_FALSE(feed_.feed().nextCursor.has_value());
}

TEST_F(ReceiptsFeedTest, AFirstPageThatDiffersDropsTheLaterPages) {
    struct Case {
        const char* name;
        ReceiptsPage changed;
    };
    // Same ids, same order and same cursor as the original page; only the file type of "b"
    // differs. A comparison by ids alone would miss this change.
    ReceiptsPage renamed({.items = QList<ReceiptCard>{feedCard("a"), feedCard("b", "image/png")},
                          .nextCursor = QStringLiteral("c1")});
    const Case cases[] = {
        {"one field of one item", renamed},
        {"the cursor", feedPage({"a", "b"}, "c9")},
        {"the order", feedPage({"b", "a"}, "c1")},
    };
    for (const Case& c : cases) {
        // A controller of its own for each case, so no later page from the case before can
        // influence the result.
        ReceiptsFeedController feed(QString(), [this](QString s, QString cursor) {
            return pages_.fetch(std::move(s), std::move(cursor));
        });
        feed.build(loaded(feedPage({"a", "b"}, "c1")));
        pages_.answer = feedPage({"z"}, "c2");
        test::runTask(feed.loadMore());
        // a, b and the loaded z. Without this check the test could pass with no later page there
        // to be dropped.
        ASSERT_EQ(feed.feed().items.size(), 3) << c.name;
        feed.build(loaded(c.changed));
        EXPECT_EQ(feed.feed().items, c.changed.items()) << c.name;
        EXPECT_EQ(feed.feed().nextCursor, c.changed.nextCursor()) << c.name;
    }
}

TEST_F(ReceiptsFeedTest, ALateAnswerAfterTheFirstPageChangedIsDropped) {
    feed_.build(loaded(feedPage({"a"}, "c1")));
    pages_.answer = feedPage({"late"}, "c2");
    pages_.hold = true;
    // The task is kept in a variable because it cannot finish yet: its request waits at the
    // script. The coroutine has run up to that wait, so loadingMore is already set on the next
    // line.
    const QCoro::Task<> loading = feed_.loadMore();
    EXPECT_TRUE(feed_.feed().loadingMore);
    feed_.build(loaded(feedPage({"new"}, "n1")));
    // The answer now arriving belongs to cursor c1 of the replaced page. Neither its item nor its
    // cursor c2 may enter the feed, and the loading mark must be gone as well.
    pages_.release.notify();
    EXPECT_EQ(idsOf(feed_.feed().items), (QStringList{"new"}));
    EXPECT_EQ(feed_.feed().nextCursor, std::optional<QString>("n1"));
    EXPECT_FALSE(feed_.feed().loadingMore);
}

TEST_F(ReceiptsFeedTest, LoadMoreSendsNothingWhileLoadingOrWithoutCursor) {
    feed_.build(loaded(feedPage({"a"}, std::nullopt)));
    loadMore();
    EXPECT_TRUE(pages_.requests.isEmpty());

    feed_.build(loaded(feedPage({"a"}, "c1")));
    pages_.answer = feedPage({"b"}, "c2");
    pages_.hold = true;
    const QCoro::Task<> first = feed_.loadMore();
    // This call has to return by itself. If it sent a request, that one would be held too and the
    // count below would be two.
    loadMore();
    EXPECT_EQ(pages_.requests.size(), 1);
    // The first load was not disturbed by the refused second one and still joins its page.
    pages_.release.notify();
    EXPECT_EQ(idsOf(feed_.feed().items), (QStringList{"a", "b"}));
}

TEST_F(ReceiptsFeedTest, AFailedLaterPageKeepsTheItemsAndSaysSo) {
    feed_.build(loaded(feedPage({"a"}, "c1")));
    pages_.fail = true;
    loadMore();
    EXPECT_TRUE(feed_.feed().loadMoreFailed);
    EXPECT_FALSE(feed_.feed().loadingMore);
    EXPECT_EQ(idsOf(feed_.feed().items), (QStringList{"a"}));
    // The cursor stays at c1, so another try asks for the very page that failed and leaves no gap.
    EXPECT_EQ(feed_.feed().nextCursor, std::optional<QString>("c1"));
    // Trying again clears the failure.
    pages_.fail = false;
    pages_.answer = feedPage({"b"}, std::nullopt);
    loadMore();
    EXPECT_FALSE(feed_.feed().loadMoreFailed);
    EXPECT_EQ(idsOf(feed_.feed().items), (QStringList{"a", "b"}));
}

TEST(ReceiptLookupRules, TheCachedFirstPageDecides) {
    // A default state stands for a query that has neither a value nor an error yet; looking the
    // receipt up by id would be too early.
    data::QueryState<ReceiptsPage> loading;
    data::QueryState<ReceiptsPage> withoutIt = loaded(feedPage({"a", "b"}, std::nullopt));
    struct Case {
        const char* name;
        std::optional<data::QueryState<ReceiptsPage>> firstPage;
        LookupStep step;
    };
    const Case cases[] = {
        {"no state yet", std::nullopt, LookupStep::wait},
        {"still loading", loading, LookupStep::wait},
        {"failed", failedState(), LookupStep::fetchById},
        {"on the page", loaded(feedPage({"x", "r7", "r7"}, std::nullopt)), LookupStep::found},
        {"not on the page", withoutIt, LookupStep::fetchById},
    };
    for (const Case& c : cases) {
        // A failed first page does not end the lookup but leads to a fetch by id, the same step as
        // a page without the receipt. The id "r7" is on its page twice and one match is enough.
        const LookupDecision decision = decideLookup(c.firstPage, QStringLiteral("r7"));
        EXPECT_EQ(decision.step, c.step) << c.name;
        // The card is filled in just for the found step; for the other steps the caller has to get
        // it elsewhere.
        EXPECT_EQ(decision.card.has_value(), c.step == LookupStep::found) << c.name;
    }
}
