/*
 * Sends an entry's attachment, or its absence, to the server and then brings the local side up to
 * date. A write runs in a fixed order: the API call picked by the target's owner, the after-write
 * step, then one change event for the sink. In the provider's wiring the middle step drops the
 * target's cached thumbnails and raises its version. An exception ends the chain where it occurs,
 * so a refused write leaves caches and version alone and reports nothing.
 */
#include "features/receipts/public/attachment_writes.h"

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "features/invite/public/invite.h"
#include "features/receipts/public/thumb_cache.h"

namespace tobrix::receipts {
namespace {

QCoro::Task<> sendWrite(api::TobrixApi& api, const AttachmentTarget& target,
                        const std::optional<api::TxAttachment>& attachment) {
    switch (target.owner) {
        case api::AttachmentOwner::expense:
            return api.setExpenseAttachment(target.id, attachment);
        case api::AttachmentOwner::settlement:
            return api.setSettlementAttachment(target.id, attachment);
        case api::AttachmentOwner::walletTx:
            break;
    }
    return api.setWalletTxAttachment(target.id, attachment);
}

// The cached thumbnails go before the version rises, because watchers of the version map load
// again as soon as it changes. Both pointers are taken by value, so they stay alive over the wait
// even if the signed-in user changes. Without a loader only the version rises.
QCoro::Task<> forgetThenBump(std::shared_ptr<AttachmentSource> loader,
                             std::shared_ptr<AttachmentVersions> versions, AttachmentTarget target) {
    if (loader) {
        auto forgetting = loader->forget(target);
        co_await std::move(forgetting);
    }
    versions->bump(target);
}

}  // namespace

// The event starts out as an expense, so that case has nothing to add. Only a wallet transaction
// fills in the wallet id.
data::EntityChanged changedEventOf(const AttachmentTarget& target) {
    data::EntityChanged event{data::ChangedKind::expense, target.id, std::nullopt, std::nullopt};
    switch (target.owner) {
        case api::AttachmentOwner::expense:
            break;
        case api::AttachmentOwner::settlement:
            event.kind = data::ChangedKind::settlement;
            break;
        case api::AttachmentOwner::walletTx:
            event.kind = data::ChangedKind::walletTx;
            event.walletId = target.walletId;
            break;
    }
    return event;
}

AttachmentWrites::AttachmentWrites(api::TobrixApi& api, CacheEventSink sink, AfterWrite afterWrite)
    : api_(api), sink_(std::move(sink)), afterWrite_(std::move(afterWrite)) {}

QCoro::Task<> AttachmentWrites::set(AttachmentTarget target, std::optional<api::TxAttachment> attachment) {
    auto writing = sendWrite(api_, target, attachment);
    co_await std::move(writing);
    auto after = afterWrite_(target);
    co_await std::move(after);
    auto reporting = sink_(data::CacheEvent(changedEventOf(target)));
    co_await std::move(reporting);
}

const platform::Provider<AttachmentWrites> attachmentWritesProvider(
    QStringLiteral("attachmentWritesProvider"), [](platform::ProviderContainer& container) {
        // The loader and the versions are read when a write ends, not now: the loader changes
        // with the signed-in user.
        platform::ProviderContainer* place = &container;
        return std::make_shared<AttachmentWrites>(
            *container.read(data::apiProvider), *container.read(invite::cacheEventSinkProvider),
            [place](AttachmentTarget target) {
                return forgetThenBump(place->read(attachmentLoaderProvider)->value(),
                                      place->read(attachmentVersionsProvider), std::move(target));
            });
    });

}  // namespace tobrix::receipts
