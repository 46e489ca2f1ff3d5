/*
 * Loads a picture in up to two steps, thumbnail first and main image second, and publishes what
 * there is to show. PictureLoad runs the fetches and holds the watched state; the models build the
 * fetches from a target or a card and hand them over. Each load() or forget() advances a
 * generation, and a run compares its token after each wait, so a late answer from an earlier load
 * is dropped. When the connection returns after a failure, PictureLoad calls the model's start
 * again.
 */
#include "features/receipts/public/picture_loads.h"

#include "core/src/util/async.h"
#include "features/receipts/public/receipt_feed.h"
#include "features/receipts/public/thumb_cache.h"

namespace tobrix::receipts {
namespace {

// The coroutine holds its own pointer to the source, so the loader lives until the answer is in,
// even if the user changes meanwhile.
QCoro::Task<QByteArray> originalBytesOf(std::shared_ptr<ReceiptFileSource> source, QString id) {
    auto fetching = source->original(std::move(id));
    const api::ApiFile file = co_await std::move(fetching);
    QByteArray bytes = file.bytes;
    co_return bytes;
}

}  // namespace

// The best picture at hand wins, so a failure shows only when there are no bytes at all.
PictureState::Show PictureState::show() const {
    if (full) {
        return Show::full;
    }
    if (thumb) {
        return Show::thumb;
    }
    return failed ? Show::unavailable : Show::spinner;
}

// ---------------------------------------------------------------------------------------------

PictureLoad::PictureLoad(const platform::Watched<bool>& online, std::function<void()> onReconnect,
                         QObject* parent)
    : QObject(parent), online_(online.value()) {
    onlineWatch_ = online.changes(this, [this, onReconnect = std::move(onReconnect)](bool now) {
        // Only a step from offline to online counts, and it restarts only a load that ended in
        // failure.
        const bool cameBack = now && !online_;
        online_ = now;
        if (cameBack && state_.value().failed && onReconnect) {
            onReconnect();
        }
    });
}

void PictureLoad::load(Fetch thumb, Fetch main, bool reset) {
    generation_.advance();
    PictureState next = state_.value();
    next.failed = false;
    // With reset the old picture goes at once, as a new target or version needs. Without it the
    // picture stays on view, and run() then skips the thumbnail because there are bytes already.
    if (reset) {
        next.thumb.reset();
        next.full.reset();
    }
    state_.set(std::move(next));
    core::spawn(run(generation_.token(), std::move(thumb), std::move(main)));
}

void PictureLoad::forget() {
    generation_.advance();
    // The empty state has failed unset, so show() gives the spinner and not the failure.
    state_.set(PictureState{});
}

QCoro::Task<> PictureLoad::run(core::LifetimeGuard::Token token, Fetch thumb, Fetch main) {
    if (thumb && !state_.value().hasBytes()) {
        std::optional<QByteArray> bytes;
        try {
            auto fetching = thumb();
            bytes = co_await std::move(fetching);
        } catch (...) {
            // The full image follows; a missing thumbnail only makes the wait longer.
        }
        // Checked before the state is touched: after a newer load() or a forget() it no longer
        // belongs to this run.
        if (!token.isCurrent()) {
            co_return;
        }
        if (bytes) {
            PictureState next = state_.value();
            next.thumb = std::move(*bytes);
            state_.set(std::move(next));
        }
    }
    // With no main fetch the run ends without setting failed, so an empty view keeps its spinner.
    if (!main) {
        co_return;
    }
    std::optional<QByteArray> bytes;
    try {
        auto fetching = main();
        bytes = co_await std::move(fetching);
    } catch (...) {
    }
    if (!token.isCurrent()) {
        co_return;
    }
    // Read again after the wait, so a thumbnail set earlier in this run is kept. If the thumbnail
    // came and the main fetch threw, failed stays false and show() gives thumb.
    PictureState next = state_.value();
    if (bytes) {
        next.full = std::move(*bytes);
    } else {
        // A picture already shown stays; only an empty view shows the failure.
        next.failed = !next.hasBytes();
    }
    state_.set(std::move(next));
}

// ---------------------------------------------------------------------------------------------

AttachmentImageModel::AttachmentImageModel(AttachmentTarget target, bool preferThumb, Source source,
                                           const AttachmentVersions& versions,
                                           const platform::Watched<bool>& online, QObject* parent)
    : QObject(parent),
      target_(std::move(target)),
      preferThumb_(preferThumb),
      source_(std::move(source)),
      versions_(versions),
      version_(versions.of(target_)),
      load_(new PictureLoad(
          online, [this] { start(false); }, this)) {
    versionWatch_ = versions.state().changes(this, [this](const AttachmentVersions::Map& map) {
        // The map changes for a bump of any target; comparing with the last seen number lets
        // through only those of this one. A step from 0 to 1 loads with reset, since the picture
        // on view belongs to version 0.
        const qint64 now = map.value(target_.key(), 0);
        if (now != version_) {
            version_ = now;
            start(true);
        }
    });
    start(false);
}

void AttachmentImageModel::setTarget(AttachmentTarget target, bool preferThumb) {
    const bool other = target.key() != target_.key();
    target_ = std::move(target);
    preferThumb_ = preferThumb;
    // The remembered version must move along with the target, or the next change of the map could
    // pass for a bump of the new one. A change of preferThumb alone takes effect at the next
    // start.
    if (other) {
        version_ = versions_.of(target_);
        start(true);
    }
}

void AttachmentImageModel::start(bool reset) {
    const std::shared_ptr<AttachmentSource> source = source_();
    // The fetches carry copies of source, target and version, because they may run after the model
    // has moved to another target. Without a source both stay empty.
    const AttachmentTarget target = target_;
    const qint64 version = versions_.of(target_);
    PictureLoad::Fetch thumb;
    if (preferThumb_ && source) {
        thumb = [source, target, version] { return source->thumb(target, version); };
    }
    PictureLoad::Fetch main;
    if (source) {
        main = [source, target, version] { return source->original(target, version); };
    }
    load_->load(std::move(thumb), std::move(main), reset);
}

// ---------------------------------------------------------------------------------------------

ReceiptThumbModel::ReceiptThumbModel(api::ReceiptCard card, Source source,
                                     const platform::Watched<bool>& online, QObject* parent)
    : QObject(parent),
      card_(std::move(card)),
      source_(std::move(source)),
      load_(new PictureLoad(
          online, [this] { start(); }, this)) {
    if (loadsImage()) {
        start();
    }
}

// The kind alone is not enough: a card with only a legacy image address also counts as an image
// but has no file to load.
bool ReceiptThumbModel::loadsImage() const {
    return receiptFileKind(card_) == ReceiptFileKind::image && card_.hasFile();
}

void ReceiptThumbModel::setCard(api::ReceiptCard card) {
    const bool other = card.id() != card_.id();
    card_ = std::move(card);
    if (!other) {
        return;
    }
    // The same id keeps its picture. For another id it is cleared here, since start() loads
    // without reset and does nothing for a card that has no image.
    load_->forget();
    if (loadsImage()) {
        start();
    }
}

void ReceiptThumbModel::start() {
    if (!loadsImage()) {
        return;
    }
    const std::shared_ptr<ReceiptFileSource> source = source_();
    const QString id = card_.id();
    PictureLoad::Fetch main;
    if (source) {
        // The thumbnail is asked for whether or not the card has one: the server then sends the file.
        main = [source, id] { return source->thumb(id); };
    }
    // The thumbnail goes in as the main fetch because only a failed main fetch sets the failure
    // that the view shows and a reconnect retries.
    load_->load(nullptr, std::move(main), false);
}

// ---------------------------------------------------------------------------------------------

FullImageModel::FullImageModel(api::ReceiptCard card, Source source, const platform::Watched<bool>& online,
                               QObject* parent)
    : QObject(parent),
      card_(std::move(card)),
      source_(std::move(source)),
      load_(new PictureLoad(
          online, [this] { start(); }, this)) {
    start();
}

void FullImageModel::start() {
    const std::shared_ptr<ReceiptFileSource> source = source_();
    const QString id = card_.id();
    PictureLoad::Fetch thumb;
    PictureLoad::Fetch main;
    if (source) {
        // Asked for only when the card has one; otherwise the server would answer with the file
        // itself, which the main fetch brings anyway.
        if (card_.hasThumb()) {
            thumb = [source, id] { return source->thumb(id); };
        }
        main = [source, id] { return originalBytesOf(source, id); };
    }
    load_->load(std::move(thumb), std::move(main), false);
}

}  // namespace tobrix::receipts
