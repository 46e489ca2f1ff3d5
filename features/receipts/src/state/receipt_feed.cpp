/*
 * Decodes receipt answers, joins the pages of a feed and finds a single receipt by id. A query
 * definition pairs a fetch with the decoding and encoding of its value; the query client delivers
 * first-page states to ReceiptsFeedController::build(), while loadMore() fetches the following
 * pages by cursor. The controller keeps later pages apart from the first one, and a changed first
 * page discards them and makes a running loadMore() stale. ReceiptLookup searches the first page
 * and falls back to a query by id.
 */
#include "features/receipts/public/receipt_feed.h"

#include <QSet>

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"

namespace tobrix::receipts {

// Without a file, a non-empty legacy image address still makes an image. With one, a missing type
// counts as an image too, IMAGE/PNG matches after lower-casing, and text/plain gives other.
ReceiptFileKind receiptFileKind(const api::ReceiptCard& card) {
    if (!card.hasFile()) {
        const bool legacy = card.legacyImageUrl() && !card.legacyImageUrl()->isEmpty();
        return legacy ? ReceiptFileKind::image : ReceiptFileKind::none;
    }
    const QString mime = card.fileMime().value_or(QString()).toLower();
    if (mime == QLatin1String("application/pdf")) {
        return ReceiptFileKind::pdf;
    }
    if (mime.isEmpty() || mime.startsWith(QLatin1String("image/"))) {
        return ReceiptFileKind::image;
    }
    return ReceiptFileKind::other;
}

// The whole type must match, apart from case. A missing or unlisted type, such as image/heic,
// gives jpg.
QString receiptFileExtension(const std::optional<QString>& mime) {
    const QString type = mime.value_or(QString()).toLower();
    if (type == QLatin1String("application/pdf")) {
        return QStringLiteral("pdf");
    }
    if (type == QLatin1String("image/png")) {
        return QStringLiteral("png");
    }
    if (type == QLatin1String("image/webp")) {
        return QStringLiteral("webp");
    }
    if (type == QLatin1String("image/gif")) {
        return QStringLiteral("gif");
    }
    return QStringLiteral("jpg");
}

QString receiptTitle(const api::ReceiptCard& card, const QString& fallback) {
    // A merchant made only of spaces counts as missing, so the fallback is shown.
    const QString merchant = card.merchant().value_or(QString()).trimmed();
    return merchant.isEmpty() ? fallback : merchant;
}

// Only an answer that is not an object is refused. Missing items, or items that are not a list,
// give an empty page, and elements that are not objects are passed over.
api::ReceiptsPage decodeReceiptsPage(const core::Json& json) {
    if (!json.is_object()) {
        throw data::FormatError(QStringLiteral("Not a receipts answer"), core::toQString(json.dump()));
    }
    QList<api::ReceiptCard> items;
    if (const auto it = json.find("items"); it != json.end() && it->is_array()) {
        for (const core::Json& element : *it) {
            if (!element.is_object()) {
                continue;
            }
            try {
                items.append(api::ReceiptCard::fromJson(element));
            } catch (const std::exception&) {
                // One unreadable receipt does not hide the others.
            }
        }
    }
    // A missing, empty or non-text cursor becomes none, which marks the last page: loadMore() does
    // nothing without a cursor.
    std::optional<QString> cursor;
    if (const auto it = json.find("nextCursor"); it != json.end() && it->is_string()) {
        const QString text = core::toQString(it->get<std::string>());
        if (!text.isEmpty()) {
            cursor = text;
        }
    }
    return api::ReceiptsPage({.items = items, .nextCursor = cursor});
}

// Stricter than the page decoder, since there is no other card to show: a value that is not an
// object and a card that cannot be read both end in the same FormatError.
api::ReceiptCard decodeReceiptCard(const core::Json& json) {
    if (json.is_object()) {
        try {
            return api::ReceiptCard::fromJson(json);
        } catch (const std::exception&) {
        }
    }
    throw data::FormatError(QStringLiteral("Not a receipt"), core::toQString(json.dump()));
}

data::QueryDef<api::ReceiptsPage> receiptsQuery(api::TobrixApi& api, const QString& search) {
    // The fetch runs after this function has returned, so it copies the search text and keeps a
    // plain pointer to the API, which must outlive the query.
    return {data::QueryKeys::receipts(search), [api = &api, search] { return api->receipts(search); },
            [](const core::Json& value) { return decodeReceiptsPage(value); },
            [](const api::ReceiptsPage& page) { return page.toJson(); }};
}

data::QueryDef<api::ReceiptCard> receiptQuery(api::TobrixApi& api, const QString& id) {
    // The id 42 gives the key parts "receipts" and "id:42".
    return {data::QueryKey{QStringLiteral("receipts"), QStringLiteral("id:") + id},
            [api = &api, id] { return api->receipt(id); },
            [](const core::Json& value) { return decodeReceiptCard(value); },
            [](const api::ReceiptCard& card) { return card.toJson(); }};
}

// Keeps the first appearance of each id, in order: a, b joined with b, c gives a, b, c, with b
// taken from the first page. Repeats within one list go as well.
QList<api::ReceiptCard> mergeReceiptPages(const QList<api::ReceiptCard>& first,
                                          const QList<api::ReceiptCard>& later) {
    QList<api::ReceiptCard> merged;
    merged.reserve(first.size() + later.size());
    QSet<QString> seen;
    for (const QList<api::ReceiptCard>* part : {&first, &later}) {
        for (const api::ReceiptCard& card : *part) {
            if (!seen.contains(card.id())) {
                seen.insert(card.id());
                merged.append(card);
            }
        }
    }
    return merged;
}

ReceiptsFeed ReceiptsFeed::withLoading(bool loading, bool failedMore) const {
    ReceiptsFeed next = *this;
    next.loadingMore = loading;
    next.loadMoreFailed = failedMore;
    return next;
}

// ---------------------------------------------------------------------------------------------
// Feed

ReceiptsFeedController::ReceiptsFeedController(QString search, FetchPage fetch, QObject* parent)
    : QObject(parent), search_(std::move(search)), fetch_(std::move(fetch)) {}

ReceiptsFeedController::~ReceiptsFeedController() = default;

void ReceiptsFeedController::build(const std::optional<data::QueryState<api::ReceiptsPage>>& state) {
    const std::optional<api::ReceiptsPage> page = state ? state->data : std::nullopt;
    // Later pages hang on the cursor of the old first page, so a different page discards them, and
    // the advanced generation makes a running loadMore() drop its answer. A state with an equal
    // page, such as a refresh that found nothing new, keeps them.
    if (page != firstPage_) {
        firstPage_ = page;
        laterItems_.clear();
        laterCursor_.reset();
        generation_.advance();
    }
    ReceiptsFeed next;
    if (firstPage_) {
        next.items =
            laterItems_.isEmpty() ? firstPage_->items() : mergeReceiptPages(firstPage_->items(), laterItems_);
    }
    next.hasData = state && state->hasData;
    // An error counts as failure only while there is no data; a failed refresh leaves the items on
    // view without it.
    next.failed = state && !state->hasData && state->status == data::QueryStatus::error;
    // Once later items exist, the cursor of the last loaded page decides, even when it is none and
    // the feed has ended.
    next.nextCursor =
        !laterItems_.isEmpty() ? laterCursor_ : (firstPage_ ? firstPage_->nextCursor() : std::nullopt);
    feed_.set(std::move(next));
}

QCoro::Task<> ReceiptsFeedController::loadMore() {
    // A second call during a load returns at once, so the same page is not fetched and appended
    // twice.
    if (!feed().nextCursor || feed().loadingMore) {
        co_return;
    }
    const core::LifetimeGuard::Token token = generation_.token();
    // Copied out before the feed that holds it is replaced in the next step.
    const QString cursor = *feed().nextCursor;
    feed_.set(feed().withLoading(true, false));
    std::optional<api::ReceiptsPage> answer;
    try {
        auto call = fetch_(search_, cursor);
        answer = co_await std::move(call);
    } catch (...) {
    }
    // The first page changed during the wait and build() has already published a new feed, to
    // which this page does not belong.
    if (!token.isCurrent()) {
        co_return;
    }
    // The items and the cursor stay as they are after a failure, so the next call asks for the
    // same page again.
    if (!answer) {
        feed_.set(feed().withLoading(false, true));
        co_return;
    }
    laterItems_.append(answer->items());
    laterCursor_ = answer->nextCursor();
    ReceiptsFeed next = feed();
    // Merged anew from all pages, because a receipt may appear on two of them when the list shifts
    // between requests.
    next.items = mergeReceiptPages(firstPage_ ? firstPage_->items() : QList<api::ReceiptCard>(), laterItems_);
    next.failed = false;
    next.nextCursor = answer->nextCursor();
    next.loadingMore = false;
    next.loadMoreFailed = false;
    feed_.set(std::move(next));
}

platform::Subscription receiptsFirstPageProvider(
    platform::ProviderContainer& container, const QString& search, QObject* context,
    std::function<void(const data::QueryState<api::ReceiptsPage>&)> onState) {
    // The query holds only a plain pointer to the API. This shared pointer ends with the function;
    // it is the container that keeps the API alive.
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    return container.read(data::queryClientProvider)
        ->queryValue(receiptsQuery(*api, search), context, std::move(onState));
}

platform::Subscription receiptByIdProvider(
    platform::ProviderContainer& container, const QString& id, QObject* context,
    std::function<void(const data::QueryState<api::ReceiptCard>&)> onState) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    return container.read(data::queryClientProvider)
        ->queryValue(receiptQuery(*api, id), context, std::move(onState));
}

const platform::ProviderFamily<ReceiptsFeedController, QString> receiptsFeedProvider(
    QStringLiteral("receiptsFeedProvider"),
    [](platform::ProviderContainer& container, const QString& search) {
        // The API lives as long as the container, and so longer than any feed.
        api::TobrixApi* api = container.read(data::apiProvider).get();
        auto controller = std::make_shared<ReceiptsFeedController>(
            search, [api](QString text, QString cursor) { return api->receipts(text, cursor); });
        // The controller keeps the subscription, so a callback holding the shared pointer would
        // make the controller own itself and never be freed.
        ReceiptsFeedController* raw = controller.get();
        // Published before subscribing, so that a state reported during the subscription is not
        // overwritten by the empty feed.
        raw->build(std::nullopt);
        controller->keep(receiptsFirstPageProvider(
            container, search, raw,
            [raw](const data::QueryState<api::ReceiptsPage>& state) { raw->build(state); }));
        return controller;
    });

// Asks again for the first page only; if the answer differs, build() drops the later pages.
QCoro::Task<> refreshReceipts(platform::ProviderContainer& container, const QString& search) {
    return container.read(data::queryClientProvider)->refresh(data::QueryKeys::receipts(search));
}

// ---------------------------------------------------------------------------------------------
// Lookup

LookupDecision decideLookup(const std::optional<data::QueryState<api::ReceiptsPage>>& firstPage,
                            const QString& id) {
    // Data is searched whatever the status, so a receipt on a page from before a failed refresh is
    // still found.
    if (firstPage && firstPage->data) {
        for (const api::ReceiptCard& card : firstPage->data->items()) {
            if (card.id() == id) {
                return {LookupStep::found, card};
            }
        }
    }
    // Waits only while the first page has neither data nor an error. A page without the receipt,
    // or a first page that failed, leads to the query by id.
    if (!firstPage || (!firstPage->hasData && firstPage->status != data::QueryStatus::error)) {
        return {LookupStep::wait, std::nullopt};
    }
    return {LookupStep::fetchById, std::nullopt};
}

ReceiptLookup::ReceiptLookup(QString id, WatchFirstPage watchFirstPage, WatchById watchById, QObject* parent)
    : QObject(parent), id_(std::move(id)), watchById_(std::move(watchById)) {
    firstPageWatch_ = watchFirstPage(
        this, [this](const data::QueryState<api::ReceiptsPage>& state) { firstPageChanged(state); });
    // Gives a result even if the watch has reported nothing yet: with no first page that is the
    // empty one for waiting.
    publish();
}

void ReceiptLookup::firstPageChanged(const data::QueryState<api::ReceiptsPage>& state) {
    firstPage_ = state;
    const bool byId = decideLookup(firstPage_, id_).step == LookupStep::fetchById;
    // The by-id query is watched only while it is needed, and the check keeps each further
    // first-page state from subscribing again. When the receipt turns up on the first page, the
    // watch goes together with its last answer, so no old card remains if the query is needed
    // again.
    if (byId && !byIdWatch_.isActive()) {
        byIdWatch_ = watchById_(this, [this](const data::QueryState<api::ReceiptCard>& card) {
            byId_ = card;
            publish();
        });
    } else if (!byId && byIdWatch_.isActive()) {
        byIdWatch_.reset();
        byId_.reset();
    }
    publish();
}

void ReceiptLookup::publish() {
    const LookupDecision decision = decideLookup(firstPage_, id_);
    switch (decision.step) {
        case LookupStep::found:
            result_.set(ReceiptLookupResult{decision.card, std::nullopt});
            return;
        case LookupStep::wait:
            result_.set(ReceiptLookupResult{});
            return;
        case LookupStep::fetchById:
            // Until the by-id query reports, both parts are none, the same as while waiting. After
            // that its state goes along with the card, so a failure can be told from loading.
            result_.set(ReceiptLookupResult{byId_ ? byId_->data : std::nullopt, byId_});
            return;
    }
}

std::unique_ptr<ReceiptLookup> lookupReceipt(platform::ProviderContainer& container, const QString& id,
                                             QObject* parent) {
    // Both watch functions use this plain pointer, the by-id one possibly long after this call, so
    // the container must outlive the lookup. The first page is that of the empty search, whatever
    // search a feed is showing.
    platform::ProviderContainer* place = &container;
    return std::make_unique<ReceiptLookup>(
        id,
        [place](QObject* context, std::function<void(const data::QueryState<api::ReceiptsPage>&)> onState) {
            return receiptsFirstPageProvider(*place, QString(), context, std::move(onState));
        },
        [place, id](QObject* context,
                    std::function<void(const data::QueryState<api::ReceiptCard>&)> onState) {
            return receiptByIdProvider(*place, id, context, std::move(onState));
        },
        parent);
}

}  // namespace tobrix::receipts
