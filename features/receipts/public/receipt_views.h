#pragma once

// The views that show receipt pictures: the attachment of an entry, an earlier generation's image
// address, the tile of a receipt card and the file of a receipt, with their shared placeholder.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/receipts_records.h"
#include "core/src/util/async.h"
#include "features/receipts/public/attachment_target.h"
#include "features/receipts/public/picture_loads.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::ui {
class AnimatedValue;
class AppButton;
class AppSpinner;
class TapTarget;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::receipts {

// Frame heights of the views.
inline constexpr int kAttachmentImageHeight = 240;
inline constexpr int kReceiptTileHeight = 150;
inline constexpr int kFullImageHeight = 420;
inline constexpr int kPictureFadeMs = 150;

// A picture from a web address, fetched without the service's bearer token.
using WebImageFetch = std::function<QCoro::Task<QByteArray>(QUrl url)>;
// Over the network, https only (anything else fails without a request), within the picked-file
// size limit.
QCoro::Task<QByteArray> fetchWebImage(QUrl url);

// The bytes of a "data:" address (base64 or percent-encoded); none when it cannot be decoded.
std::optional<QByteArray> decodeDataUri(const QString& uri);
// Decodes picture bytes off the UI thread within the picked-file limits; none when unreadable.
QCoro::Task<std::optional<QImage>> decodePictureAsync(QByteArray bytes);

// What the views need of the application.
struct ReceiptViewServices {
    const platform::Watched<bool>* online = nullptr;
    const AttachmentVersions* versions = nullptr;
    AttachmentImageModel::Source attachments;
    ReceiptThumbModel::Source receiptFiles;
    WebImageFetch fetchWeb = fetchWebImage;

    static ReceiptViewServices from(platform::ProviderContainer& container);
};

// Shows one picture, scaled to fit inside or to fill (cropped); bytes are decoded off the UI
// thread (a small thumbnail at once) and the previous picture stays until the next one is ready.
// With a fade, a new kind of
// content cross-fades in.
class PictureCanvas : public QWidget {
    Q_OBJECT

  public:
    enum class Fit { contain, cover };

    PictureCanvas(Fit fit, int fadeMs, QWidget* parent = nullptr);
    ~PictureCanvas() override;

    // `kind` tells content apart for the fade ("thumb", "full"). onDecoded runs with whether the
    // bytes made a picture.
    void setBytes(const QByteArray& bytes, const QString& kind);
    void setDecodedListener(std::function<void(bool)> onDecoded) { onDecoded_ = std::move(onDecoded); }
    void clear();
    bool hasPicture() const { return !image_.isNull(); }
    const QImage& picture() const { return image_; }
    double fadeProgress() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void decoded(std::optional<QImage> image, const QString& kind);
    void paintImage(QPainter& painter, const QImage& image, qreal opacity) const;

    Fit fit_;
    int fadeMs_;
    QImage image_;
    QImage previous_;
    QString kind_;
    QByteArray bytes_;
    std::function<void(bool)> onDecoded_;
    core::LifetimeGuard decodes_;
    std::unique_ptr<ui::AnimatedValue> fade_;
};

// The placeholder of a picture that could not be shown: an icon, "common.errorBody" and, only
// with an action, a small "common.retry" button.
class Unavailable : public QWidget {
    Q_OBJECT

  public:
    explicit Unavailable(std::function<void()> onRetry, QWidget* parent = nullptr);
    ui::TextLabel* messageLabel() const { return message_; }
    ui::AppButton* retryButton() const { return retry_; }

  private:
    ui::TextLabel* message_;
    ui::AppButton* retry_ = nullptr;
};

// The framed surface every view draws on: its colour, a hairline border, clipped corners.
class PictureFrame : public QWidget {
    Q_OBJECT

  public:
    PictureFrame(int height, QWidget* parent = nullptr);
    // Shows exactly one of the frame's contents.
    void showOnly(QWidget* content);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The attachment of an entry, 240 high.
class AttachmentImage : public PictureFrame {
    Q_OBJECT

  public:
    AttachmentImage(AttachmentTarget target, bool preferThumb, const ReceiptViewServices& services,
                    int height = kAttachmentImageHeight, QWidget* parent = nullptr);

    AttachmentImageModel& model() const { return *model_; }
    PictureCanvas* canvas() const { return canvas_; }
    // What the frame shows now.
    PictureState::Show showing() const { return shown_; }
    void setTarget(AttachmentTarget target, bool preferThumb) {
        model_->setTarget(std::move(target), preferThumb);
    }

  private:
    void apply(const PictureState& state);

    AttachmentImageModel* model_;
    PictureCanvas* canvas_;
    ui::AppSpinner* spinner_;
    Unavailable* unavailable_;
    PictureState::Show shown_ = PictureState::Show::spinner;
    platform::Subscription stateWatch_;
};

// An image given by an earlier generation's address: a "data:" address decoded here, else a web
// address loaded without the bearer token. What cannot be shown shows "common.errorBody".
class LegacyReceiptImage : public PictureFrame {
    Q_OBJECT

  public:
    LegacyReceiptImage(QString url, int height, WebImageFetch fetchWeb, QWidget* parent = nullptr);
    bool isUnavailable() const { return unavailable_->isVisibleTo(this); }
    PictureCanvas* canvas() const { return canvas_; }
    // Waits until a picture is shown or the placeholder is (for tests).
    bool isSettled() const { return settled_; }

  private:
    void showBytes(const QByteArray& bytes);
    void fail();

    QString url_;
    PictureCanvas* canvas_;
    ui::AppSpinner* spinner_;
    Unavailable* unavailable_;
    bool settled_ = false;
    core::LifetimeGuard guard_;
};

// The tile of a receipt card, 150 high: the thumbnail for an image with a file, the earlier
// generation's image without one, and a gradient with an icon for PDF and file-less receipts.
class ReceiptThumb : public QWidget {
    Q_OBJECT

  public:
    ReceiptThumb(api::ReceiptCard card, const ReceiptViewServices& services, QWidget* parent = nullptr);

    ReceiptThumbModel& model() const { return *model_; }
    void setCard(api::ReceiptCard card);
    PictureState::Show showing() const { return shown_; }
    ui::TapTarget* retryTarget() const { return retry_; }
    LegacyReceiptImage* legacy() const { return legacy_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();
    void apply(const PictureState& state);

    ReceiptViewServices services_;
    ReceiptThumbModel* model_;
    PictureCanvas* canvas_;
    ui::AppSpinner* spinner_;
    ui::TapTarget* retry_;
    LegacyReceiptImage* legacy_ = nullptr;
    PictureState::Show shown_ = PictureState::Show::spinner;
    platform::Subscription stateWatch_;
};

// The file of a receipt on its detail screen, 420 high, without fade.
class FullImage : public PictureFrame {
    Q_OBJECT

  public:
    FullImage(api::ReceiptCard card, const ReceiptViewServices& services, QWidget* parent = nullptr);
    FullImageModel& model() const { return *model_; }
    PictureState::Show showing() const { return shown_; }

  private:
    void apply(const PictureState& state);

    FullImageModel* model_;
    PictureCanvas* canvas_;
    ui::AppSpinner* spinner_;
    QWidget* failed_;
    PictureState::Show shown_ = PictureState::Show::spinner;
    platform::Subscription stateWatch_;
};

}  // namespace tobrix::receipts
