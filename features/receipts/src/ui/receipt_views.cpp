/*
 * Shows receipt pictures from three sources: attachments, receipt files and web or inline
 * addresses of earlier receipts. For attachments and receipt files a model publishes a picture
 * state, and the view's apply method turns it into a visible picture, spinner or failure
 * placeholder. The address view has no model: it decodes or fetches the bytes itself and settles
 * on the result. All of them hand raw bytes to one canvas, which decodes small ones at once and
 * larger ones on a worker, drops results that are out of date and cross-fades when the kind of
 * picture changes.
 */
#include "features/receipts/public/receipt_views.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "data/src/providers.h"
#include "features/offline/public/offline.h"
#include "features/receipts/public/receipt_feed.h"
#include "features/receipts/public/thumb_cache.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/picked_file.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::receipts {
namespace {

using ui::TobrixTokens;

constexpr qreal kFrameRadius = 16;
constexpr int kFrameInset = 1;
// 65,536 bytes: a payload of exactly this size is still decoded on the calling thread, one byte
// more goes to a worker.
constexpr qsizetype kInlineDecodeBytes = 64 * 1024;
constexpr int kSpinnerSize = 28;
constexpr int kPlaceholderGap = 10;
constexpr int kPlaceholderPadding = 16;
constexpr int kPlaceholderIcon = 40;
constexpr int kTileIcon = 36;
constexpr int kBadgeGap = 8;
constexpr qreal kTileStartAlpha = 0.16;
constexpr qreal kTileEndAlpha = 0.10;
constexpr qreal kBadgeAlpha = 0.18;
const QString kUnavailableIcon = QStringLiteral("contact_page");

// A plain function: g++ 12 miscompiles lambdas made inside coroutines.
QFuture<std::optional<QImage>> decodeInBackground(const QByteArray& bytes) {
    return QtConcurrent::run(platform::decodeImageLimited, bytes);
}

QNetworkAccessManager& webImages() {
    // No cookies, no credentials: the address is the earlier generation's, not the service's.
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager();
        // Redirects may not step down from https to http, so the scheme check in fetchWebImage
        // also holds for the addresses that follow the first one.
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *manager;
}

// A plain function: g++ 12 miscompiles lambdas made inside coroutines.
void limitDownload(QNetworkReply* reply) {
    // The size is checked as data arrives, so an oversized body is cut off before it has been read
    // in full. The abort finishes the reply with an error, which fetchWebImage turns into an
    // exception.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > platform::kMaxPickedFileBytes) {
            reply->abort();
        }
    });
}

ui::AppSpinner* centredSpinner(QWidget* parent) {
    auto* spinner = new ui::AppSpinner(kSpinnerSize, parent);
    spinner->setFixedSize(kSpinnerSize, kSpinnerSize);
    return spinner;
}

// A holder that centres one child.
QWidget* centred(QWidget* child, QWidget* parent) {
    // Adding the child to this layout makes the holder its parent. The frames rely on that: they
    // reach the holder again through the spinner's parentWidget().
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(child, 0, Qt::AlignCenter);
    layout->addStretch();
    return holder;
}

// The frame is one element for assistive technology, an image while it shows one.
void labelAsReceipt(QWidget* frame) {
    l10n::StringsScope::bind(
        frame, [frame](const l10n::Strings& s) { frame->setAccessibleName(s.txdetailReceipt()); });
}

void markImage(QWidget* frame, bool image) {
    frame->setAccessibleDescription(image ? QStringLiteral("image") : QString());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

QCoro::Task<QByteArray> fetchWebImage(QUrl url) {
    // An earlier generation's address may name anything: plain http would leak and allow tampering.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        throw platform::FileUnreadable("only https addresses are loaded");
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // The pointer lives in the coroutine's frame, so the reply is kept through the wait and freed
    // on both the throwing and the returning path.
    std::unique_ptr<QNetworkReply> reply(webImages().get(request));
    limitDownload(reply.get());
    co_await qCoro(reply.get()).waitForFinished();
    // Network failures and the size limit's abort both end here, so a caller has one kind of
    // exception to handle for them.
    if (reply->error() != QNetworkReply::NoError) {
        throw platform::FileUnreadable(reply->errorString().toStdString());
    }
    co_return reply->readAll();
}

// Returns nothing when the text is not a data address, has no comma or carries broken base64. For
// "data:image/png;base64,AAEC" the comma is at index 21, the header is the 16 characters
// "image/png;base64" and the result is the three bytes 0, 1 and 2. An empty payload gives an empty
// array, which callers must tell apart from no value.
std::optional<QByteArray> decodeDataUri(const QString& uri) {
    if (!uri.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (comma < 0) {
        return std::nullopt;
    }
    const QString header = uri.mid(5, comma - 5);
    const QByteArray payload = uri.mid(comma + 1).toLatin1();
    // Unescaping comes before base64, because the padding and plus signs may be escaped
    // themselves: "AA%3D%3D" has to become "AA==" first.
    const QByteArray unescaped = QByteArray::fromPercentEncoding(payload);
    if (!header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        return unescaped;
    }
    // By default Qt skips characters that are not base64 and returns whatever is left. Aborting
    // instead makes a damaged payload count as no picture.
    const auto decoded = QByteArray::fromBase64Encoding(unescaped, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

QCoro::Task<std::optional<QImage>> decodePictureAsync(QByteArray bytes) {
    // The bytes are taken by value, so the coroutine keeps its own copy instead of a reference to
    // a caller that may be gone by the time it resumes.
    auto decoding = decodeInBackground(bytes);
    co_return co_await std::move(decoding);
}

ReceiptViewServices ReceiptViewServices::from(platform::ProviderContainer& container) {
    ReceiptViewServices services;
    // These two are plain pointers into what the container holds, so the services must not be used
    // after it is gone.
    services.online = &container.read(offline::isOnlineProvider)->value();
    services.versions = container.read(attachmentVersionsProvider).get();
    const std::shared_ptr<PerUser<AttachmentSource>> attachments = container.read(attachmentLoaderProvider);
    const std::shared_ptr<PerUser<ReceiptFileSource>> files = container.read(receiptFileLoaderProvider);
    // The loader is read on each call and not once here, so a view gets the current user's source
    // even if that changed after the services were made. The captured shared pointer keeps the
    // holder alive.
    services.attachments = [attachments] { return attachments->value(); };
    services.receiptFiles = [files] { return files->value(); };
    return services;
}

// ---------------------------------------------------------------------------------------------
// Canvas

PictureCanvas::PictureCanvas(Fit fit, int fadeMs, QWidget* parent)
    : QWidget(parent), fit_(fit), fadeMs_(fadeMs), fade_(std::make_unique<ui::AnimatedValue>(this, 1.0)) {
    // The canvas only paints; clicks go on to the widget that contains it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

PictureCanvas::~PictureCanvas() = default;

double PictureCanvas::fadeProgress() const {
    return fade_->value();
}

void PictureCanvas::setBytes(const QByteArray& bytes, const QString& kind) {
    // Repeated states with the same picture end here, so they neither decode again nor restart a
    // fade. Without a decoded image the call goes on, which lets a cleared canvas take the same
    // bytes again.
    if (bytes == bytes_ && kind == kind_ && !image_.isNull()) {
        return;
    }
    bytes_ = bytes;
    // Makes the token of an earlier decode stale. It has to come before the new token is taken
    // below, and it also covers the inline path, where an older worker result could otherwise
    // replace the newer picture.
    decodes_.advance();
    // On this path the decoded listener runs before setBytes returns, so a listener has to be set
    // before the bytes are.
    if (bytes.size() <= kInlineDecodeBytes) {
        // A small thumbnail decodes faster than a trip to a worker and back.
        decoded(platform::decodeImageLimited(bytes), kind);
        return;
    }
    const core::LifetimeGuard::Token token = decodes_.token();
    core::runFor(
        this, decodePictureAsync(bytes),
        [this, token, kind](std::optional<QImage> image) {
            // The worker may finish after newer bytes were set or the canvas was cleared; such a
            // result is dropped without telling the listener.
            if (token.isCurrent()) {
                decoded(std::move(image), kind);
            }
        },
        [](std::exception_ptr) {});
}

void PictureCanvas::clear() {
    // A decode still running must not bring a picture back onto a canvas that has just been
    // emptied.
    decodes_.advance();
    bytes_.clear();
    image_ = QImage();
    previous_ = QImage();
    kind_.clear();
    update();
}

void PictureCanvas::decoded(std::optional<QImage> image, const QString& kind) {
    // A failed decode leaves image_ and kind_ untouched and only reports false; the listener
    // decides what to show instead.
    if (!image) {
        if (onDecoded_) {
            onDecoded_(false);
        }
        return;
    }
    // A fade needs an old picture and a change of kind, such as thumb to full. The first picture,
    // or new bytes of the same kind, replaces what is there at once.
    const bool otherKind = kind != kind_ && !image_.isNull();
    previous_ = otherKind ? image_ : QImage();
    image_ = std::move(*image);
    kind_ = kind;
    if (otherKind) {
        // The jump to 0 starts the blend with the old picture fully visible, even if an earlier
        // fade was still on its way.
        fade_->jumpTo(0);
        fade_->animateTo(1, ui::TobrixMotion::duration(fadeMs_));
    } else {
        fade_->jumpTo(1);
    }
    update();
    if (onDecoded_) {
        onDecoded_(true);
    }
}

void PictureCanvas::paintImage(QPainter& painter, const QImage& image, qreal opacity) const {
    if (image.isNull() || opacity <= 0) {
        return;
    }
    const QSizeF area = size();
    // For a 400 by 400 image in an area of 300 by 220, contain gives 220 by 220 at x = 40. Cover
    // gives 300 by 300 at y = -40, so 40 is cut off at the top and at the bottom.
    QSizeF scaled =
        QSizeF(image.size())
            .scaled(area, fit_ == Fit::contain ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    const QRectF target((area.width() - scaled.width()) / 2, (area.height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    painter.setOpacity(opacity);
    painter.drawImage(target, image);
}

void PictureCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A picture in cover mode is larger than the canvas in one direction, and the clip cuts the
    // overhang.
    p.setClipRect(rect());
    const double t = fade_->value();
    // The two opacities add up to 1: at t = 0.25 the old picture has 0.75 and the new one 0.25. At
    // t = 1 the old one has 0 and paintImage skips it.
    paintImage(p, previous_, 1.0 - t);
    paintImage(p, image_, previous_.isNull() ? 1.0 : t);
}

// ---------------------------------------------------------------------------------------------
// Placeholder and frame

Unavailable::Unavailable(std::function<void()> onRetry, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("receipt-unavailable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPlaceholderPadding, kPlaceholderPadding, kPlaceholderPadding,
                               kPlaceholderPadding);
    layout->setSpacing(kPlaceholderGap);
    layout->addStretch();
    auto* icon = new ui::IconGlyph(kUnavailableIcon, kPlaceholderIcon, &ui::TokenColors::textTertiary, this);
    icon->setFixedSize(kPlaceholderIcon, kPlaceholderIcon);
    layout->addWidget(icon, 0, Qt::AlignCenter);
    message_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote, this);
    message_->setColorRole(&ui::TokenColors::textSecondary);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setMaxLines(0);
    layout->addWidget(message_);
    // Without a callback there is no button and retry_ stays null, which is why the text binding
    // below checks it.
    if (onRetry) {
        ui::AppButton::Options options;
        options.variant = ui::AppButtonVariant::soft;
        options.size = ui::AppButtonSize::sm;
        options.icon = QStringLiteral("refresh");
        retry_ = new ui::AppButton(QString(), std::move(onRetry), options, this);
        retry_->setObjectName(QStringLiteral("receipt-retry"));
        layout->addWidget(retry_, 0, Qt::AlignCenter);
    }
    layout->addStretch();
    // Bound after the label and the button exist, because the callback writes to both. They are
    // created with empty texts and get their words here.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        message_->setText(s.commonErrorBody());
        if (retry_ != nullptr) {
            retry_->setLabel(s.commonRetry());
        }
    });
}

PictureFrame::PictureFrame(int height, QWidget* parent) : QWidget(parent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    // The picture stays inside the hairline.
    layout->setContentsMargins(kFrameInset, kFrameInset, kFrameInset, kFrameInset);
    layout->setSpacing(0);
}

// Shows one direct child and hides its siblings. The content has to be a direct child: given the
// spinner instead of its holder, this would hide the holder and with it the spinner. Children that
// are windows of their own are left alone.
void PictureFrame::showOnly(QWidget* content) {
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget != nullptr && !widget->isWindow()) {
            widget->setVisible(widget == content);
        }
    }
}

void PictureFrame::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1-wide line on pixel centres, so it stays sharp and inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(t.hairline, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(box, kFrameRadius, kFrameRadius);
}

void PictureFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The content is clipped to the rounded frame.
    QPainterPath path;
    // A mask belongs to one size, so it is built again on each resize. It cuts the children as
    // well, which the rounded background alone would not do.
    path.addRoundedRect(QRectF(rect()), kFrameRadius, kFrameRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// ---------------------------------------------------------------------------------------------
// Attachment

AttachmentImage::AttachmentImage(AttachmentTarget target, bool preferThumb,
                                 const ReceiptViewServices& services, int height, QWidget* parent)
    : PictureFrame(height, parent) {
    setObjectName(QStringLiteral("attachment-image"));
    canvas_ = new PictureCanvas(PictureCanvas::Fit::contain, kPictureFadeMs, this);
    spinner_ = centredSpinner(this);
    QWidget* spinnerHolder = centred(spinner_, this);
    // model_ is created further down. The callback reads it when the button is pressed, not here.
    unavailable_ = new Unavailable([this] { model_->retry(); }, this);
    layout()->addWidget(canvas_);
    layout()->addWidget(spinnerHolder);
    layout()->addWidget(unavailable_);
    showOnly(spinnerHolder);
    labelAsReceipt(this);
    model_ = new AttachmentImageModel(std::move(target), preferThumb, services.attachments,
                                      *services.versions, *services.online, this);
    // Watched last, because apply uses the canvas, the spinner's holder and the placeholder made
    // above.
    stateWatch_ = model_->state().value(this, [this](const PictureState& state) { apply(state); });
}

void AttachmentImage::apply(const PictureState& state) {
    shown_ = state.show();
    switch (shown_) {
        case PictureState::Show::thumb:
        case PictureState::Show::full:
            // The kind tells the canvas when to fade: moving from thumb to full blends the two
            // over kPictureFadeMs, while a new picture of the same kind is swapped in at once.
            canvas_->setBytes(*state.picture(), shown_ == PictureState::Show::full ? QStringLiteral("full")
                                                                                   : QStringLiteral("thumb"));
            showOnly(canvas_);
            break;
        case PictureState::Show::unavailable:
            canvas_->clear();
            showOnly(unavailable_);
            break;
        case PictureState::Show::spinner:
            // Clearing also drops the old image, so the next picture appears without fading over
            // one that belongs to an earlier state.
            canvas_->clear();
            showOnly(spinner_->parentWidget());
            break;
    }
    // The description goes back to empty with the spinner or the placeholder, so assistive
    // technology is told of an image only while the state has bytes.
    markImage(this, state.hasBytes());
}

// ---------------------------------------------------------------------------------------------
// Earlier generation's image

LegacyReceiptImage::LegacyReceiptImage(QString url, int height, WebImageFetch fetchWeb, QWidget* parent)
    : PictureFrame(height, parent), url_(std::move(url)) {
    setObjectName(QStringLiteral("legacy-receipt-image"));
    canvas_ = new PictureCanvas(PictureCanvas::Fit::contain, 0, this);
    spinner_ = centredSpinner(this);
    QWidget* spinnerHolder = centred(spinner_, this);
    unavailable_ = new Unavailable(nullptr, this);
    layout()->addWidget(canvas_);
    layout()->addWidget(spinnerHolder);
    layout()->addWidget(unavailable_);
    showOnly(spinnerHolder);
    labelAsReceipt(this);
    markImage(this, true);
    // Set before any bytes are handed over, since a small inline picture is decoded, and the
    // listener called, while this constructor is still running.
    canvas_->setDecodedListener([this](bool ok) {
        if (ok) {
            settled_ = true;
            showOnly(canvas_);
        } else {
            fail();
        }
    });

    // A non-empty inline payload needs no request and ends the constructor here. Other addresses,
    // and inline ones that give no bytes, go on to the fetch.
    if (const std::optional<QByteArray> inline_ = decodeDataUri(url_); inline_ && !inline_->isEmpty()) {
        showBytes(*inline_);
        return;
    }
    // A broken inline payload goes the network road, which refuses it.
    const core::LifetimeGuard::Token token = guard_.token();
    core::runFor(
        this, fetchWeb(QUrl(url_)),
        [this, token](QByteArray bytes) {
            // The fetch can end after the guard has moved on, so both outcomes check the token
            // before they touch the view.
            if (token.isCurrent()) {
                showBytes(bytes);
            }
        },
        [this, token](std::exception_ptr) {
            if (token.isCurrent()) {
                fail();
            }
        });
}

void LegacyReceiptImage::showBytes(const QByteArray& bytes) {
    canvas_->setBytes(bytes, QStringLiteral("legacy"));
}

void LegacyReceiptImage::fail() {
    // Reached both from a failed fetch and from bytes that are no readable image. This view has no
    // retry, so either one is its final state.
    settled_ = true;
    canvas_->clear();
    showOnly(unavailable_);
}

// ---------------------------------------------------------------------------------------------
// Tile

ReceiptThumb::ReceiptThumb(api::ReceiptCard card, const ReceiptViewServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("receipt-thumb"));
    setFixedHeight(kReceiptTileHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    canvas_ = new PictureCanvas(PictureCanvas::Fit::cover, 0, this);
    spinner_ = centredSpinner(this);
    auto* icon = new ui::IconGlyph(kUnavailableIcon, kPlaceholderIcon, &ui::TokenColors::textTertiary);
    icon->setFixedSize(kPlaceholderIcon, kPlaceholderIcon);
    retry_ = new ui::TapTarget(
        QString(), icon, [this] { model_->retry(); }, this);
    retry_->setObjectName(QStringLiteral("receipt-thumb-retry"));
    model_ = new ReceiptThumbModel(std::move(card), services.receiptFiles, *services.online, this);
    stateWatch_ = model_->state().value(this, [this](const PictureState& state) { apply(state); });
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        retry_->setAccessibleName(s.commonRetry());
        retry_->setTooltip(s.commonRetry());
    });
    // The first pass creates the view for an earlier receipt if the card needs one and applies the
    // model's current state.
    rebuild();
}

void ReceiptThumb::setCard(api::ReceiptCard card) {
    // The model takes the card first, because rebuild reads it back from there.
    model_->setCard(std::move(card));
    rebuild();
}

void ReceiptThumb::rebuild() {
    const api::ReceiptCard& card = model_->card();
    // Only an image receipt without a stored file is drawn from its earlier address. When a new
    // card no longer fits that, the extra view is deleted, so it does not cover the canvas.
    const bool legacy = receiptFileKind(card) == ReceiptFileKind::image && !card.hasFile();
    if (legacy_ != nullptr && !legacy) {
        delete legacy_;
        legacy_ = nullptr;
    }
    if (legacy && legacy_ == nullptr) {
        legacy_ = new LegacyReceiptImage(card.legacyImageUrl().value_or(QString()), kReceiptTileHeight,
                                         services_.fetchWeb, this);
        // There is no layout here, and a child added to a visible parent stays hidden until shown,
        // so both steps are done by hand.
        legacy_->setGeometry(rect());
        legacy_->show();
    }
    apply(model_->state().value());
}

void ReceiptThumb::apply(const PictureState& state) {
    shown_ = state.show();
    // When the model loads no image, canvas, spinner and retry are all hidden whatever the state
    // says, and what remains is the tile painted below or the earlier receipt's view.
    const bool image = model_->loadsImage();
    canvas_->setVisible(image && state.hasBytes());
    spinner_->setVisible(image && shown_ == PictureState::Show::spinner);
    retry_->setVisible(image && shown_ == PictureState::Show::unavailable);
    if (image && state.hasBytes()) {
        canvas_->setBytes(*state.picture(), QStringLiteral("thumb"));
    } else {
        canvas_->clear();
    }
    update();
}

void ReceiptThumb::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    canvas_->setGeometry(rect());
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    // The retry target is at least 40 by 40, even if its own hint is smaller.
    const QSize tap = retry_->sizeHint().expandedTo(QSize(kPlaceholderIcon, kPlaceholderIcon));
    retry_->setGeometry((width() - tap.width()) / 2, (height() - tap.height()) / 2, tap.width(),
                        tap.height());
    if (legacy_ != nullptr) {
        legacy_->setGeometry(rect());
    }
}

void ReceiptThumb::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), t.surface);
    const ReceiptFileKind kind = receiptFileKind(model_->card());
    // For images the plain surface is enough, as the picture, the spinner or the retry icon sits
    // on top of it.
    if (kind == ReceiptFileKind::image) {
        return;
    }
    // From the top start corner to the bottom end corner.
    const ui::SectionAccent accent = ui::AccentScope::of(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QLinearGradient gradient(rtl ? QPointF(width(), 0) : QPointF(0, 0),
                             rtl ? QPointF(0, height()) : QPointF(width(), height()));
    gradient.setColorAt(0, ui::withAlphaF(accent.solid, kTileStartAlpha));
    gradient.setColorAt(1, ui::withAlphaF(accent.bright, kTileEndAlpha));
    p.fillRect(rect(), gradient);

    const bool pdf = kind == ReceiptFileKind::pdf;
    const QFont badgeFont = ui::TobrixTypeScale::of(this).caption.font();
    const QFontMetrics metrics(badgeFont);
    const int badgeHeight = pdf ? metrics.height() + 4 : 0;
    // Icon and badge are centred as one block. With a badge height of 20 the block is 36 + 8 + 20
    // = 64, so in a tile 120 high the icon starts at 28; without a badge the block is the icon's
    // 36 and it starts at 42.
    const int block = kTileIcon + (pdf ? kBadgeGap + badgeHeight : 0);
    const QRectF iconRect((width() - kTileIcon) / 2.0, (height() - block) / 2.0, kTileIcon, kTileIcon);
    ui::paintIcon(p, pdf ? QStringLiteral("picture_as_pdf") : QStringLiteral("receipt"), iconRect,
                  accent.solid);
    if (pdf) {
        const QString text = QStringLiteral("PDF");
        // Leaves 6 on either side of the text. The corner radius below is half the badge's height,
        // which gives it round ends.
        const int w = metrics.horizontalAdvance(text) + 12;
        const QRectF badge((width() - w) / 2.0, iconRect.bottom() + kBadgeGap, w, badgeHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::withAlphaF(accent.solid, kBadgeAlpha));
        p.drawRoundedRect(badge, badgeHeight / 2.0, badgeHeight / 2.0);
        p.setPen(accent.solid);
        p.setFont(badgeFont);
        p.drawText(badge, Qt::AlignCenter, text);
    }
}

// ---------------------------------------------------------------------------------------------
// Receipt file

FullImage::FullImage(api::ReceiptCard card, const ReceiptViewServices& services, QWidget* parent)
    : PictureFrame(kFullImageHeight, parent) {
    setObjectName(QStringLiteral("receipt-full-image"));
    canvas_ = new PictureCanvas(PictureCanvas::Fit::contain, 0, this);
    spinner_ = centredSpinner(this);
    QWidget* spinnerHolder = centred(spinner_, this);
    failed_ = new QWidget(this);
    auto* column = new QVBoxLayout(failed_);
    column->setSpacing(kPlaceholderGap);
    column->addStretch();
    auto* icon =
        new ui::IconGlyph(kUnavailableIcon, kPlaceholderIcon, &ui::TokenColors::textTertiary, failed_);
    icon->setFixedSize(kPlaceholderIcon, kPlaceholderIcon);
    column->addWidget(icon, 0, Qt::AlignCenter);
    ui::AppButton::Options options;
    options.variant = ui::AppButtonVariant::soft;
    options.size = ui::AppButtonSize::sm;
    auto* retry = new ui::AppButton(
        QString(), [this] { model_->retry(); }, options, failed_);
    l10n::StringsScope::bind(retry, [retry](const l10n::Strings& s) { retry->setLabel(s.commonRetry()); });
    retry->setObjectName(QStringLiteral("receipt-retry"));
    column->addWidget(retry, 0, Qt::AlignCenter);
    column->addStretch();
    layout()->addWidget(canvas_);
    layout()->addWidget(spinnerHolder);
    layout()->addWidget(failed_);
    showOnly(spinnerHolder);
    labelAsReceipt(this);
    // Created after the views, and its state is watched after that, since apply switches between
    // the three children added above.
    model_ = new FullImageModel(std::move(card), services.receiptFiles, *services.online, this);
    stateWatch_ = model_->state().value(this, [this](const PictureState& state) { apply(state); });
}

void FullImage::apply(const PictureState& state) {
    shown_ = state.show();
    // Bytes are checked before the failure flag, so a picture that is already there stays visible
    // even if the state also reports a failure.
    if (state.hasBytes()) {
        canvas_->setBytes(*state.picture(), QStringLiteral("picture"));
        showOnly(canvas_);
    } else if (state.failed) {
        canvas_->clear();
        showOnly(failed_);
    } else {
        canvas_->clear();
        showOnly(spinner_->parentWidget());
    }
    markImage(this, state.hasBytes());
}

}  // namespace tobrix::receipts
