#pragma once

// The receipts feed: what a receipt card carries, the two cached queries (one page of the list for
// a search text, one receipt by id), the feed that joins the first page with the pages loaded
// later through a cursor, and the lookup of one receipt that avoids fetching it twice.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/receipts_records.h"
#include "core/src/util/async.h"
#include "core/src/util/json.h"
#include "data/src/query/query_client.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::receipts {

// What a receipt carries.
enum class ReceiptFileKind { none, image, pdf, other };

// Without a stored file: an image when the earlier generation's address is there, else none.
// With one: by its type (an unknown type counts as an image).
ReceiptFileKind receiptFileKind(const api::ReceiptCard& card);
// "pdf", "png", "webp", "gif", else "jpg".
QString receiptFileExtension(const std::optional<QString>& mime);
// The merchant without surrounding blanks, or the fallback when that is empty.
QString receiptTitle(const api::ReceiptCard& card, const QString& fallback);

// The cached first page: throws data::FormatError "Not a receipts answer" for anything but a
// map; list items that do not read as cards are skipped; an empty cursor means no next page.
api::ReceiptsPage decodeReceiptsPage(const core::Json& json);
// A cached card: throws data::FormatError "Not a receipt" unless it reads as one.
api::ReceiptCard decodeReceiptCard(const core::Json& json);

// ["receipts", search]: the first page of the list for the search text.
data::QueryDef<api::ReceiptsPage> receiptsQuery(api::TobrixApi& api, const QString& search);
// ["receipts", "id:" + id].
data::QueryDef<api::ReceiptCard> receiptQuery(api::TobrixApi& api, const QString& id);

// First's items, then later's, each receipt id once at its first place.
QList<api::ReceiptCard> mergeReceiptPages(const QList<api::ReceiptCard>& first,
                                          const QList<api::ReceiptCard>& later);

// What the receipts screen shows for one search text.
struct ReceiptsFeed {
    QList<api::ReceiptCard> items;
    bool hasData = false;
    bool failed = false;  // the first page failed and has no data
    std::optional<QString> nextCursor;
    bool loadingMore = false;
    bool loadMoreFailed = false;

    ReceiptsFeed withLoading(bool loadingMore, bool loadMoreFailed) const;
    bool operator==(const ReceiptsFeed&) const = default;
};

// The feed of one search text. build() takes each state of the first-page query: a page equal
// to the last one keeps the later pages, any other drops them. loadMore() fetches the page after
// the last cursor; its answer is dropped when the first page changed meanwhile.
class ReceiptsFeedController : public QObject {
    Q_OBJECT

  public:
    using FetchPage = std::function<QCoro::Task<api::ReceiptsPage>(QString search, QString cursor)>;

    ReceiptsFeedController(QString search, FetchPage fetch, QObject* parent = nullptr);
    ~ReceiptsFeedController() override;

    const QString& search() const { return search_; }
    const ReceiptsFeed& feed() const { return feed_.value(); }
    const platform::Watched<ReceiptsFeed>& feedWatch() const { return feed_; }
    qint64 generation() const { return generation_.generation(); }

    // None: the query has given no state yet.
    void build(const std::optional<data::QueryState<api::ReceiptsPage>>& state);
    QCoro::Task<> loadMore();

    // Keeps the first-page subscription alive with the controller.
    void keep(platform::Subscription subscription) { firstPageWatch_ = std::move(subscription); }

  private:
    QString search_;
    FetchPage fetch_;
    std::optional<api::ReceiptsPage> firstPage_;
    QList<api::ReceiptCard> laterItems_;
    std::optional<QString> laterCursor_;
    platform::Watched<ReceiptsFeed> feed_;
    core::LifetimeGuard generation_;
    platform::Subscription firstPageWatch_;
};

// The container's query of the first page for the search text, to context while it and the
// handle live.
[[nodiscard]] platform::Subscription receiptsFirstPageProvider(
    platform::ProviderContainer& container, const QString& search, QObject* context,
    std::function<void(const data::QueryState<api::ReceiptsPage>&)> onState);
// The container's query of one receipt, on the same terms.
[[nodiscard]] platform::Subscription receiptByIdProvider(
    platform::ProviderContainer& container, const QString& id, QObject* context,
    std::function<void(const data::QueryState<api::ReceiptCard>&)> onState);

// The one feed per search text while something holds it.
extern const platform::ProviderFamily<ReceiptsFeedController, QString> receiptsFeedProvider;

// Refetches the first page of the search text (nothing while offline); completes when done.
QCoro::Task<> refreshReceipts(platform::ProviderContainer& container, const QString& search);

// What the detail screen knows of one receipt.
struct ReceiptLookupResult {
    std::optional<api::ReceiptCard> card;
    // The by-id query's state; none while the card came from the list or the list still loads.
    std::optional<data::QueryState<api::ReceiptCard>> byId;
};

// The step the lookup takes for a state of the unfiltered first page.
enum class LookupStep { found, wait, fetchById };
struct LookupDecision {
    LookupStep step;
    std::optional<api::ReceiptCard> card;  // when found
};
LookupDecision decideLookup(const std::optional<data::QueryState<api::ReceiptsPage>>& firstPage,
                            const QString& id);

// Finds a receipt on the cached first page of the unfiltered list and fetches it alone only when
// that page is there without it (or failed). Watches while it lives.
class ReceiptLookup : public QObject {
    Q_OBJECT

  public:
    using WatchFirstPage = std::function<platform::Subscription(
        QObject* context, std::function<void(const data::QueryState<api::ReceiptsPage>&)>)>;
    using WatchById = std::function<platform::Subscription(
        QObject* context, std::function<void(const data::QueryState<api::ReceiptCard>&)>)>;

    ReceiptLookup(QString id, WatchFirstPage watchFirstPage, WatchById watchById, QObject* parent = nullptr);

    const QString& id() const { return id_; }
    const platform::Watched<std::optional<ReceiptLookupResult>>& result() const { return result_; }
    bool fetchesById() const { return byIdWatch_.isActive(); }

  private:
    void firstPageChanged(const data::QueryState<api::ReceiptsPage>& state);
    void publish();

    QString id_;
    WatchById watchById_;
    std::optional<data::QueryState<api::ReceiptsPage>> firstPage_;
    std::optional<data::QueryState<api::ReceiptCard>> byId_;
    platform::Watched<std::optional<ReceiptLookupResult>> result_;
    platform::Subscription firstPageWatch_;
    platform::Subscription byIdWatch_;
};

// A lookup over the container's query client.
std::unique_ptr<ReceiptLookup> lookupReceipt(platform::ProviderContainer& container, const QString& id,
                                             QObject* parent = nullptr);

}  // namespace tobrix::receipts
