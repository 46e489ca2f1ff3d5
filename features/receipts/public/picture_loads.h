#pragma once

// How the receipt image views load their pictures, apart from the widgets that show them: a
// thumbnail first where one exists, then the full image; every load counts, and a result that a
// newer load overtook, or that arrives after the view is gone, is dropped.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/receipts_records.h"
#include "core/src/util/async.h"
#include "features/receipts/public/attachment_target.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"

namespace tobrix::receipts {

class AttachmentSource;
class ReceiptFileSource;

// The pictures a view holds and whether its last load failed.
struct PictureState {
    enum class Show { spinner, thumb, full, unavailable };

    std::optional<QByteArray> thumb;
    std::optional<QByteArray> full;
    bool failed = false;

    bool hasBytes() const { return thumb.has_value() || full.has_value(); }
    // The full image once loaded, else the thumbnail, else nothing.
    std::optional<QByteArray> picture() const { return full ? full : thumb; }
    Show show() const;
    bool operator==(const PictureState&) const = default;
};

// The load rule the views share. A load may fetch a thumbnail (only while nothing is held; its
// failure is ignored) and then the main picture (its failure marks the state failed only while
// nothing is held). When the online flag turns true while failed, onReconnect runs.
class PictureLoad : public QObject {
    Q_OBJECT

  public:
    using Fetch = std::function<QCoro::Task<QByteArray>()>;

    PictureLoad(const platform::Watched<bool>& online, std::function<void()> onReconnect,
                QObject* parent = nullptr);

    const platform::Watched<PictureState>& state() const { return state_; }
    // How many loads were started (the generation).
    qint64 loads() const { return generation_.generation(); }

    // With reset both pictures are forgotten first. Either fetch may be empty.
    void load(Fetch thumb, Fetch main, bool reset);
    // Forgets the pictures and drops every load in flight.
    void forget();

  private:
    QCoro::Task<> run(core::LifetimeGuard::Token token, Fetch thumb, Fetch main);

    platform::Watched<PictureState> state_;
    core::LifetimeGuard generation_;
    bool online_;
    platform::Subscription onlineWatch_;
};

// The attachment of an entry: the thumbnail first when the entry has one, then the full image,
// at the target's current version. Any change of that version reloads from nothing.
class AttachmentImageModel : public QObject {
    Q_OBJECT

  public:
    using Source = std::function<std::shared_ptr<AttachmentSource>()>;

    AttachmentImageModel(AttachmentTarget target, bool preferThumb, Source source,
                         const AttachmentVersions& versions, const platform::Watched<bool>& online,
                         QObject* parent = nullptr);

    const platform::Watched<PictureState>& state() const { return load_->state(); }
    const AttachmentTarget& target() const { return target_; }
    qint64 loads() const { return load_->loads(); }

    // Another target (by key) reloads from nothing.
    void setTarget(AttachmentTarget target, bool preferThumb);
    void retry() { start(true); }

  private:
    void start(bool reset);

    AttachmentTarget target_;
    bool preferThumb_;
    Source source_;
    const AttachmentVersions& versions_;
    qint64 version_;
    PictureLoad* load_;
    platform::Subscription versionWatch_;
};

// The thumbnail tile of a receipt card: loads only for an image with a stored file.
class ReceiptThumbModel : public QObject {
    Q_OBJECT

  public:
    using Source = std::function<std::shared_ptr<ReceiptFileSource>()>;

    ReceiptThumbModel(api::ReceiptCard card, Source source, const platform::Watched<bool>& online,
                      QObject* parent = nullptr);

    const platform::Watched<PictureState>& state() const { return load_->state(); }
    const api::ReceiptCard& card() const { return card_; }
    bool loadsImage() const;
    qint64 loads() const { return load_->loads(); }

    // Another card (by id) forgets the picture and loads anew.
    void setCard(api::ReceiptCard card);
    void retry() { start(); }

  private:
    void start();

    api::ReceiptCard card_;
    Source source_;
    PictureLoad* load_;
};

// The file of a receipt on its detail screen: its thumbnail first when it has one, then the file.
class FullImageModel : public QObject {
    Q_OBJECT

  public:
    using Source = std::function<std::shared_ptr<ReceiptFileSource>()>;

    FullImageModel(api::ReceiptCard card, Source source, const platform::Watched<bool>& online,
                   QObject* parent = nullptr);

    const platform::Watched<PictureState>& state() const { return load_->state(); }
    qint64 loads() const { return load_->loads(); }
    void retry() { start(); }

  private:
    void start();

    api::ReceiptCard card_;
    Source source_;
    PictureLoad* load_;
};

}  // namespace tobrix::receipts
