/*
 * Shows the receipt of an expense or another target and takes a new one from a picker, a drop or a
 * paste. In ReceiptSection, changes of state lead to apply(), which chooses one body widget and
 * rebuilds it only when what it shows has changed; new images are prepared and then handed to
 * PendingReceipts as an upload job. ExpenseReceiptRow wraps that section for an expense being
 * edited, while for a new expense it keeps the prepared image in the form and uploads nothing.
 * Work that waits is tied to its widget by core::runFor, a subscription or a QPointer.
 */
#include "features/receipts/public/receipt_section.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <functional>

#include "api/src/dto/details_records.h"
#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "features/offline/public/offline.h"
#include "features/people/public/people_writes.h"
#include "features/receipts/public/attachment_writes.h"
#include "features/receipts/public/prepare_receipt_image.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/dropzone/receipt_drop_target.h"
#include "platform/files/file_pickers.h"
#include "platform/files/receipt_clipboard.h"
#include "platform/providers/provider.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::receipts {
namespace {

using platform::PickedImage;
using platform::ReceiptSource;
using ui::TobrixTokens;

constexpr int kColumnGap = 4;
constexpr int kNoReceiptMargin = 8;
constexpr int kActionGap = 12;
constexpr int kActionIcon = 18;
constexpr int kActionIconGap = 4;
constexpr int kSpinnerSide = 28;
constexpr int kAddGap = 8;
constexpr qreal kPreviewRadius = 8;
constexpr int kAddIcon = 22;
constexpr int kCardGap = 10;
constexpr int kCardPadding = 16;
constexpr qreal kCardRadius = 16;
constexpr qreal kBackdropOpacity = 0.35;
constexpr int kPreviewSide = 56;
// Twice kPreviewSide, so the small preview has enough pixels for a screen at double scale. The job
// card multiplies it by four and gets a backdrop 448 pixels wide.
constexpr int kPreviewDecodeWidth = 112;
constexpr int kRowGap = 12;
constexpr int kCloseIcon = 20;

// Takes a widget out now and deletes it once the event that led here is over.
void retire(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    // Hiding and leaving the layout happen at once, so the replacement added next does not share
    // the space with the old widget during the rest of this event.
    widget->hide();
    if (QWidget* parent = widget->parentWidget(); parent != nullptr && parent->layout() != nullptr) {
        parent->layout()->removeWidget(widget);
    }
    widget->deleteLater();
}

void toast(const QWidget* place, const QString& text, ui::ToastKind kind) {
    ui::Toast::show(place, text, kind);
}

void toastGenericError(const QWidget* place) {
    toast(place, l10n::StringsScope::of(place).errorsGeneric(), ui::ToastKind::error);
}

// Reads the first image of a drop and hands it on; offline, without an image or when it cannot be
// read, a toast tells instead (as the add button, which is disabled offline).
void takeDroppedImage(QWidget* owner, bool online, const QList<platform::DroppedFile>& files,
                      std::function<void(PickedImage)> take) {
    if (!online) {
        toast(owner, l10n::StringsScope::of(owner).commonNeedsInternet(), ui::ToastKind::info);
        return;
    }
    const std::optional<platform::DroppedFile> file = platform::firstDroppedImage(files);
    if (!file) {
        toastGenericError(owner);
        return;
    }
    // The callback runs after this function has returned and its local file is gone, so the name
    // is copied out for it.
    const QString name = file->name;
    core::runFor(
        owner, file->read(),
        [take = std::move(take), name](QByteArray bytes) {
            take(PickedImage{std::move(bytes), name});
        },
        [owner](std::exception_ptr) { toastGenericError(owner); });
}

// The icon and label of a header action.
QWidget* headerActionBody(const QString& icon, QColor ui::TokenColors::*role) {
    // The body starts without a parent and with an empty label; HeaderAction passes it to its
    // TapTarget base and fills in the label through setText().
    auto* body = new QWidget();
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kActionIconGap);
    auto* glyph = new ui::IconGlyph(icon, kActionIcon, role, body);
    glyph->setFixedSize(kActionIcon, kActionIcon);
    auto* label = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(body).footnoteStrong, body);
    row->addWidget(glyph);
    row->addWidget(label);
    return body;
}

// One action over the section's title: icon and label in its colour while enabled.
class HeaderAction : public ui::TapTarget {
  public:
    // The base class is built first, with the body as its content, so the two findChild calls can
    // then find the icon and label inside it. The body must keep exactly one of each for these
    // pointers to be the right ones.
    HeaderAction(const QString& icon, QColor ui::TokenColors::*role, std::function<void()> onTap,
                 QWidget* parent)
        : ui::TapTarget(QString(), headerActionBody(icon, role), std::move(onTap), parent),
          role_(role),
          icon_(findChild<ui::IconGlyph*>()),
          label_(findChild<ui::TextLabel*>()) {}

    void setText(const QString& text) {
        label_->setText(text);
        setAccessibleName(text);
    }

    // role_ keeps the action's own colour, so going offline greys the icon and label and coming
    // back restores it. The tooltip gives the reason only while the action is disabled.
    void setOnline(bool online, const QString& offlineHint) {
        setEnabledState(online);
        QColor ui::TokenColors::*role = online ? role_ : &ui::TokenColors::textSecondary;
        icon_->setColorRole(role);
        label_->setColorRole(role);
        setTooltip(online ? QString() : offlineHint);
    }

  private:
    QColor ui::TokenColors::*role_;
    ui::IconGlyph* icon_;
    ui::TextLabel* label_;
};

// The bytes as a small picture decoded at the given width; none when they are not an image.
QImage previewOf(const QByteArray& bytes, int width) {
    // Bytes that cannot be decoded become a null QImage rather than an error; the paint methods
    // test for that and leave the picture out.
    const std::optional<QImage> image = platform::decodeImageLimited(bytes);
    if (!image || image->isNull()) {
        return QImage();
    }
    // The height follows the width: 2000 by 3000 at width 448 becomes 448 by 672. A picture
    // narrower than the given width is enlarged.
    return image->scaledToWidth(width, Qt::SmoothTransformation);
}

// A picture filling a rectangle, cropped as needed.
void paintCover(QPainter& p, const QImage& image, const QRectF& area) {
    // A 400 by 200 picture in a 56 by 56 square becomes 112 by 56 and, centred, reaches 28 pixels
    // past the left and right sides. Nothing is clipped here, so callers set a clip path first.
    const QSizeF scaled = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(area.center().x() - scaled.width() / 2, area.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    p.drawImage(target, image);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Services and picking

AttachmentWatch expenseAttachmentWatch(api::TobrixApi& api, data::QueryClient& cache) {
    // The returned function keeps plain pointers to the api and the cache, so both must outlive
    // it. It watches the expense's detail under the expenseDetail key of the query cache and
    // passes on just the attachment part.
    return [api = &api, cache = &cache](
               QString id, QObject* context,
               std::function<void(const std::optional<api::AttachmentInfo>&)> onValue) {
        data::QueryDef<api::ExpenseDetail> def{
            data::QueryKeys::expenseDetail(id), [api, id] { return api->expenseDetail(id); },
            [](const core::Json& value) {
                // Anything but a JSON object is refused here, so that fromJson is not asked to
                // build a detail from a list or a bare value.
                if (!value.is_object()) {
                    throw data::FormatError(QStringLiteral("Not an object"), core::toQString(value.dump()));
                }
                return api::ExpenseDetail::fromJson(value);
            },
            [](const api::ExpenseDetail& detail) { return detail.toJson(); }};
        return cache->queryValue(
            std::move(def), context, [onValue](const data::QueryState<api::ExpenseDetail>& state) {
                // An empty optional means there is no detail data at the moment, not that the
                // expense has no receipt. ExpenseReceiptRow relies on this and ignores the empty
                // case.
                onValue(state.data ? std::optional(state.data->attachment()) : std::nullopt);
            });
    };
}

ReceiptSectionServices ReceiptSectionServices::from(platform::ProviderContainer& container) {
    ReceiptSectionServices services;
    services.views = ReceiptViewServices::from(container);
    // A bare pointer taken from the container's shared one: the jobs stay valid only as long as
    // something else, here the container, holds them. Sections keep and use this pointer without a
    // null test.
    services.jobs = container.read(pendingReceiptsProvider).get();
    const std::shared_ptr<AttachmentWrites> writes = container.read(attachmentWritesProvider);
    // An empty attachment means the receipt is to be taken off the target;
    // ReceiptSection::remove() calls it that way.
    services.setAttachment = [writes](AttachmentTarget target, std::optional<api::TxAttachment> attachment) {
        return writes->set(std::move(target), std::move(attachment));
    };
    services.picker = container.read(platform::receiptPickerProvider);
    services.clipboard = container.read(platform::receiptClipboardProvider);
    platform::ProviderContainer* place = &container;
    services.prepare = [place](QWidget* context, PickedImage image) {
        return prepareReceiptImage(context, *place, std::move(image));
    };
    // Both live as long as the container.
    services.watchExpenseAttachment = expenseAttachmentWatch(*container.read(data::apiProvider),
                                                             *container.read(data::queryClientProvider));
    return services;
}

namespace {

// Plain helpers: g++ 12 miscompiles braced lists and lambdas made inside coroutines.
ui::AdaptiveSheet* openSourceSheet(QWidget* context, const QList<ReceiptSource>& sources) {
    const l10n::Strings s = l10n::StringsScope::of(context);
    std::vector<ui::MenuAction> actions;
    // Entries are added in the order of the sources, with none left out, because chosenFrom() uses
    // the chosen index to look up the same list.
    for (const ReceiptSource source : sources) {
        ui::MenuAction action;
        switch (source) {
            case ReceiptSource::camera:
                action.label = s.txdetailTakePhoto();
                action.icon = QStringLiteral("photo_camera");
                break;
            case ReceiptSource::library:
                action.label = s.txdetailChoosePhoto();
                action.icon = QStringLiteral("photo_library");
                break;
            case ReceiptSource::file:
                action.label = s.txdetailChooseFile();
                action.icon = QStringLiteral("folder");
                break;
        }
        actions.push_back(std::move(action));
    }
    return ui::openActionSheet(context, actions);
}

// Takes the list by value, so it is still there when the sheet closes and the index is looked up.
QCoro::Task<std::optional<ReceiptSource>> chosenFrom(ui::AdaptiveSheet* sheet, QList<ReceiptSource> sources) {
    const ui::OverlayResult result = sheet->result();
    const std::optional<std::any> value = co_await result;
    const std::optional<int> index = ui::detail::overlayValue<int>(value);
    // A sheet closed without a choice gives no index. With two sources, 0 and 1 are accepted and
    // anything else counts as no choice.
    if (!index || *index < 0 || *index >= sources.size()) {
        co_return std::nullopt;
    }
    co_return sources.at(*index);
}

}  // namespace

QCoro::Task<std::optional<ReceiptSource>> chooseReceiptSource(QWidget* context,
                                                              QList<ReceiptSource> sources) {
    // A single source is returned without a sheet, even when there is no context. Only a real
    // choice needs a widget to open the sheet on, so the null test comes second.
    if (sources.size() == 1) {
        co_return sources.first();
    }
    if (sources.isEmpty() || context == nullptr) {
        co_return std::nullopt;
    }
    ui::AdaptiveSheet* sheet = openSourceSheet(context, sources);
    auto choosing = chosenFrom(sheet, sources);
    co_return co_await std::move(choosing);
}

// Chooses a source, picks a file and prepares the image. A cancelled step and a failed one both
// give an empty result; for a failed pick the toast is shown here, so callers need not add one.
// The services are a copy, which keeps the picker alive across the waits.
QCoro::Task<std::optional<PickedImage>> pickReceiptImage(QWidget* context, ReceiptSectionServices services) {
    const QPointer<QWidget> place(context);
    auto choosing = chooseReceiptSource(context, services.picker->sources());
    const std::optional<ReceiptSource> source = co_await std::move(choosing);
    if (!source || place.isNull()) {
        co_return std::nullopt;
    }
    std::optional<PickedImage> picked;
    // The catch blocks record the kind of failure, and the message is chosen after the test that
    // the widget still exists.
    enum class Failure { none, denied, other } failure = Failure::none;
    try {
        auto picking = services.picker->pick(*source);
        picked = co_await std::move(picking);
    } catch (const platform::PickDenied&) {
        failure = Failure::denied;
    } catch (...) {
        failure = Failure::other;
    }
    if (place.isNull()) {
        co_return std::nullopt;
    }
    if (failure != Failure::none) {
        const l10n::Strings s = l10n::StringsScope::of(place.data());
        toast(place.data(), failure == Failure::denied ? s.txdetailAccessDenied() : s.txdetailUploadFailed(),
              ui::ToastKind::error);
        co_return std::nullopt;
    }
    // No image and no exception means the user closed the picker, which needs no message.
    if (!picked) {
        co_return std::nullopt;
    }
    // This runs outside the try block, so an exception from preparing reaches the caller instead
    // of becoming an upload message.
    auto preparing = services.prepare(place.data(), std::move(*picked));
    co_return co_await std::move(preparing);
}

// ---------------------------------------------------------------------------------------------
// Add button

AddReceiptButton::AddReceiptButton(std::function<void()> onTap, bool online, QWidget* parent)
    : QWidget(parent), online_(online) {
    // The online state is fixed when the button is built and sets its colours, handler and
    // outline. A change of connection needs a new button, which addReceiptButtonFor() provides.
    setObjectName(QStringLiteral("receipt-add"));
    setMinimumHeight(kMinHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kAddGap);
    row->addStretch();
    QColor ui::TokenColors::*role = online ? &ui::TokenColors::accent : &ui::TokenColors::textSecondary;
    auto* icon = new ui::IconGlyph(QStringLiteral("add_a_photo"), kAddIcon, role, content);
    icon->setFixedSize(kAddIcon, kAddIcon);
    auto* label = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, content);
    label->setColorRole(role);
    row->addWidget(icon);
    row->addWidget(label);
    row->addStretch();
    // Offline, the button gets an empty handler as well as the disabled state, so onTap is not
    // held by a button that must not start an upload.
    tap_ = new ui::TapTarget(QString(), content, online ? std::move(onTap) : std::function<void()>(), this);
    tap_->setObjectName(QStringLiteral("receipt-add-tap"));
    tap_->setEnabledState(online);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tap_);
    l10n::StringsScope::bind(this, [this, label](const l10n::Strings& s) {
        label->setText(s.txdetailAddReceipt());
        tap_->setAccessibleName(s.txdetailAddReceipt());
    });
}

QColor AddReceiptButton::outlineColor() const {
    const TobrixTokens& t = TobrixTokens::of(this);
    return online_ ? t.accentSoft : t.borderStrong;
}

void AddReceiptButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Dashes 6 long starting every 10 along the outline; Qt counts dash lengths in pen widths.
    QPen pen(outlineColor(), kStroke);
    // The pattern is a dash and then a gap, each divided by the pen width. With a dash of 6, a
    // period of 10 and a pen 2 wide it would be 3 and 2.
    pen.setDashPattern({kDash / kStroke, (kDashPeriod - kDash) / kStroke});
    // Qt's default square cap adds half a pen width to both ends of a dash, which would shorten
    // the gaps.
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so an outline on the widget's very edge would lose its outer
    // half; the inset moves it inwards.
    const QRectF box = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    p.drawRoundedRect(box, kRadius, kRadius);
}

QWidget* addReceiptButtonFor(const platform::Watched<bool>& online, std::function<void()> onTap,
                             QWidget* parent) {
    return new offline::OnlineOnly(
        online,
        [onTap = std::move(onTap)](QWidget* holder, bool isOnline) -> QWidget* {
            // onTap is copied rather than moved, because the builder can be called again with
            // another online state and must still have its handler.
            return new AddReceiptButton(onTap, isOnline, holder);
        },
        parent);
}

// ---------------------------------------------------------------------------------------------
// Job card

ReceiptJobCard::ReceiptJobCard(const ReceiptJob& job, std::function<void()> onRetry,
                               std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), backdrop_(previewOf(job.image.bytes, kPreviewDecodeWidth * 4)) {
    // The state is read once and the card does not follow the job. When the job changes,
    // ReceiptSection::apply() compares it with the one shown and builds a new card.
    const bool failed = job.state == ReceiptJobState::failed;
    setObjectName(failed ? QStringLiteral("receipt-failed") : QStringLiteral("receipt-uploading"));
    setMinimumHeight(kMinHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(kCardGap);
    column->addStretch();
    auto* text = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setMaxLines(0);
    // Stays null for a failed job, while retry_ and cancel_ are made only for a failed one. The
    // strings binding below therefore tests failed before it touches any of the three.
    ui::AppSpinner* spinner = nullptr;
    if (!failed) {
        spinner = new ui::AppSpinner(kSpinnerSide, this);
        spinner->setFixedSize(kSpinnerSide, kSpinnerSide);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addWidget(text);
    } else {
        text->setObjectName(QStringLiteral("receipt-failed-text"));
        text->setColorRole(&ui::TokenColors::danger);
        column->addWidget(text);
        ui::AppButton::Options primary;
        primary.size = ui::AppButtonSize::sm;
        primary.expand = true;
        retry_ = new ui::AppButton(QString(), std::move(onRetry), primary, this);
        retry_->setObjectName(QStringLiteral("receipt-job-retry"));
        column->addWidget(retry_);
        ui::AppButton::Options secondary = primary;
        secondary.variant = ui::AppButtonVariant::secondary;
        cancel_ = new ui::AppButton(QString(), std::move(onDismiss), secondary, this);
        cancel_->setObjectName(QStringLiteral("receipt-job-cancel"));
        column->addWidget(cancel_);
    }
    column->addStretch();
    l10n::StringsScope::bind(this, [this, text, spinner, failed](const l10n::Strings& s) {
        if (!failed) {
            spinner->setSemanticLabel(s.commonUploading());
            text->setText(s.commonUploading());
            return;
        }
        text->setText(s.txdetailUploadFailed());
        // The name must be set before the alert below is sent, so that a screen reader handling
        // the alert finds the new text.
        text->setAccessibleName(s.txdetailUploadFailed());
        retry_->setLabel(s.commonRetry());
        cancel_->setLabel(s.commonCancel());
        // Said at once, as the card appears.
        QAccessibleEvent alert(text, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    });
}

// Painted from back to front: the surface, the faint picture, then the hairline, so the border
// stays sharp over the picture.
void ReceiptJobCard::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving in by half a pixel puts a line one pixel wide on whole pixels: a card 300 wide is
    // outlined from 0.5 to 299.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, kCardRadius, kCardRadius);
    p.fillPath(outline, t.surface);
    if (!backdrop_.isNull()) {
        // The clip cuts off what paintCover() draws past the box. Without save and restore, the
        // clip and the low opacity would also apply to the border.
        p.save();
        p.setClipPath(outline);
        p.setOpacity(kBackdropOpacity);
        paintCover(p, backdrop_, box);
        p.restore();
    }
    p.setPen(QPen(t.hairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

// ---------------------------------------------------------------------------------------------
// Section

ReceiptSection::ReceiptSection(AttachmentTarget target, api::AttachmentInfo attachment, bool editable,
                               ReceiptSectionServices services, QWidget* parent)
    : QWidget(parent),
      target_(std::move(target)),
      attachment_(std::move(attachment)),
      editable_(editable),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("receipt-") + target_.key());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kColumnGap);

    auto* header = new QWidget(column);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(kActionGap);
    auto* title = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).headline, header);
    title->setObjectName(QStringLiteral("receipt-title"));
    title->setAccessibleDescription(QStringLiteral("header"));
    headerRow->addWidget(title, 1);
    actions_ = new QWidget(header);
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(kActionGap);
    // Kept in a plain QWidget pointer, as is remove_, and cast back to HeaderAction wherever its
    // text or online state is set. Both must therefore stay HeaderAction objects.
    replace_ = new HeaderAction(
        QStringLiteral("swap_horiz"), &ui::TokenColors::accent, [this] { addOrReplace(); }, actions_);
    replace_->setObjectName(QStringLiteral("receipt-replace"));
    remove_ = new HeaderAction(
        QStringLiteral("delete"), &ui::TokenColors::danger, [this] { remove(); }, actions_);
    remove_->setObjectName(QStringLiteral("receipt-remove"));
    actionRow->addWidget(replace_);
    actionRow->addWidget(remove_);
    headerRow->addWidget(actions_);
    layout->addWidget(header);

    bodyHolder_ = new QWidget(column);
    auto* bodyLayout = new QVBoxLayout(bodyHolder_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bodyHolder_);

    // The target wraps the header and the body together, so a file may be dropped anywhere on the
    // section. Whether it takes one is decided in apply().
    drop_ = new platform::ReceiptDropTarget(
        [this](QList<platform::DroppedFile> files) { dropped(std::move(files)); }, column, QString(), this);
    outer->addWidget(drop_);

    // This comes after the header actions, bodyHolder_ and drop_ are made, because the binding
    // calls apply(), which uses all of them. The offline text is stored here for apply() to hand
    // to the header actions.
    l10n::StringsScope::bind(this, [this, title](const l10n::Strings& s) {
        title->setText(s.txdetailReceipt());
        title->setAccessibleName(s.txdetailReceipt());
        static_cast<HeaderAction*>(replace_)->setText(s.txdetailReplaceReceipt());
        static_cast<HeaderAction*>(remove_)->setText(s.txdetailRemoveReceipt());
        drop_->setHint(s.txdetailAddReceipt());
        offlineHint_ = s.commonNeedsInternet();
        apply();
    });

    online_ = services_.views.online->value();
    onlineWatch_ = services_.views.online->changes(this, [this](bool online) {
        online_ = online;
        apply();
    });
    // A change to any target's job leads here; apply() then looks up this target's own job and
    // leaves the body alone if that one is unchanged.
    jobsWatch_ = services_.jobs->jobs().changes(this, [this](const PendingReceipts::Jobs&) { apply(); });
    // Brings the widgets in line with the online value read above, since the subscriptions report
    // later changes.
    apply();
}

ReceiptSection::~ReceiptSection() = default;

void ReceiptSection::setAttachment(api::AttachmentInfo attachment) {
    attachment_ = std::move(attachment);
    apply();
}

// A missing legacy address and an empty one both count as no image.
bool ReceiptSection::hasImage() const {
    return attachment_.hasFile() || !attachment_.legacyImageUrl().value_or(QString()).isEmpty();
}

bool ReceiptSection::acceptsDrops() const {
    return drop_->acceptDrops();
}

// The order is the priority. A running or failed job hides the file already attached, so replacing
// a receipt shows the upload card until the job is gone. An attached file wins over a legacy
// address, and only with neither does editable_ choose between the add button and the plain text.
ReceiptSection::Body ReceiptSection::bodyFor(const std::optional<ReceiptJob>& job) const {
    if (job) {
        return Body::job;
    }
    if (attachment_.hasFile()) {
        return Body::attachment;
    }
    if (!attachment_.legacyImageUrl().value_or(QString()).isEmpty()) {
        return Body::legacy;
    }
    return editable_ ? Body::add : Body::none;
}

// Brings the whole section in line with the attachment, the job and the connection. It can be
// called at any time and as often as needed: the body is rebuilt only when necessary, and the
// other settings are simply set again.
void ReceiptSection::apply() {
    const std::optional<ReceiptJob> job = services_.jobs->of(target_);
    // The header actions need a receipt to act on, and they disappear while a job exists so that
    // no second change starts beside it.
    actions_->setVisible(editable_ && hasImage() && !job);
    static_cast<HeaderAction*>(replace_)->setOnline(online_, offlineHint_);
    static_cast<HeaderAction*>(remove_)->setOnline(online_, offlineHint_);

    const Body next = bodyFor(job);
    const QString legacy = attachment_.legacyImageUrl().value_or(QString());
    // Compares only what the kind of body depends on. Going offline with an attached file shown
    // changes none of it, so the picture stays and just the header actions and the paste command
    // are updated. A job that goes from uploading to failed differs from shownJob_ and gets a new
    // card.
    const bool same = bodyWidget_ != nullptr && next == body_ && (next != Body::job || shownJob_ == job) &&
                      (next != Body::legacy || shownLegacy_ == legacy) &&
                      (next != Body::attachment || shownPreferThumb_ == attachment_.hasThumb());
    if (!same) {
        // The old body may be running the handler that led here (cancel of the job card).
        retire(bodyWidget_);
        bodyWidget_ = nullptr;
        switch (next) {
            case Body::job:
                // Dereferencing job is fine here because bodyFor() returns Body::job only when
                // there is one. The callbacks look the job up by target_ instead of keeping this
                // copy.
                bodyWidget_ = new ReceiptJobCard(
                    *job, [this] { core::spawn(services_.jobs->retry(target_)); },
                    [this] { services_.jobs->drop(target_); }, bodyHolder_);
                break;
            case Body::attachment:
                bodyWidget_ = new AttachmentImage(target_, attachment_.hasThumb(), services_.views,
                                                  kAttachmentImageHeight, bodyHolder_);
                break;
            case Body::legacy:
                bodyWidget_ = new LegacyReceiptImage(legacy, kAttachmentImageHeight, services_.views.fetchWeb,
                                                     bodyHolder_);
                break;
            case Body::add:
                // This button follows the connection by itself through OnlineOnly, so the
                // comparison above leaves the online state out for this body.
                bodyWidget_ = addReceiptButtonFor(
                    *services_.views.online, [this] { addOrReplace(); }, bodyHolder_);
                break;
            case Body::none: {
                auto* text = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead);
                text->setObjectName(QStringLiteral("receipt-none"));
                l10n::StringsScope::bind(
                    text, [text](const l10n::Strings& s) { text->setText(s.txdetailNoReceipt()); });
                text->setColorRole(&ui::TokenColors::textSecondary);
                auto* holder = new QWidget(bodyHolder_);
                auto* margin = new QVBoxLayout(holder);
                margin->setContentsMargins(0, kNoReceiptMargin, 0, kNoReceiptMargin);
                margin->addWidget(text);
                bodyWidget_ = holder;
                break;
            }
        }
        bodyHolder_->layout()->addWidget(bodyWidget_);
        // Qt does not show a child added to a parent that is already visible, so a body swapped in
        // later needs this call.
        bodyWidget_->show();
        body_ = next;
        // Remember what the new body was built from; the next call compares against these values.
        shownJob_ = job;
        shownLegacy_ = legacy;
        shownPreferThumb_ = attachment_.hasThumb();
    }

    // Drop and paste only where an upload may start.
    const bool takesFiles = editable_ && !job;
    drop_->setAcceptDrops(takesFiles);
    // The registration exists only while the section may take a file. Deleting it at once, and not
    // through deleteLater, means the command no longer points to this section when apply()
    // returns.
    if (takesFiles && paste_ == nullptr) {
        paste_ = new ui::ScreenCommandRegistration(
            ui::ScreenCommand::pasteImage, [this] { paste(); }, online_, this);
    } else if (!takesFiles && paste_ != nullptr) {
        delete paste_;
        paste_ = nullptr;
    }
    // Offline, paste is switched off, whereas a drop is still accepted and answered with a toast
    // by takeDroppedImage().
    if (paste_ != nullptr) {
        paste_->setEnabled(online_);
    }
}

// Serves both the add button and the replace action. The image has already been prepared inside
// pickReceiptImage(), so it goes straight to start().
void ReceiptSection::addOrReplace() {
    core::runFor(this, pickReceiptImage(this, services_), [this](std::optional<PickedImage> image) {
        if (image) {
            start(std::move(*image));
        }
    });
}

// The clipboard gives a raw image, so unlike a picked one it still has to pass through
// startPrepared().
void ReceiptSection::paste() {
    core::runFor(this, services_.clipboard->readImage(), [this](std::optional<PickedImage> image) {
        if (image) {
            startPrepared(std::move(*image));
        }
    });
}

void ReceiptSection::dropped(QList<platform::DroppedFile> files) {
    takeDroppedImage(this, online_, files, [this](PickedImage image) { startPrepared(std::move(image)); });
}

// Despite its name, it takes an unprepared image: it runs prepare and then calls start() with the
// result. An empty result stops quietly here, since prepareReceiptImage has already shown its own
// toast; other exceptions get the generic one.
void ReceiptSection::startPrepared(PickedImage image) {
    core::runFor(
        this, services_.prepare(this, std::move(image)),
        [this](std::optional<PickedImage> ready) {
            if (ready) {
                start(std::move(*ready));
            }
        },
        [this](std::exception_ptr) {
            toast(this, l10n::StringsScope::of(this).errorsGeneric(), ui::ToastKind::error);
        });
}

// Hands the image to the jobs object, whose change signal makes apply() show the card. The target
// is copied for the callback, so it looks up the same job that was started.
void ReceiptSection::start(PickedImage image) {
    PendingReceipts* jobs = services_.jobs;
    const AttachmentTarget target = target_;
    core::runFor(this, jobs->start(target, std::move(image)), [this, jobs, target](bool attached) {
        const std::optional<ReceiptJob> job = jobs->of(target);
        // Not attached does not always mean failed. After a cancel the job is gone, so there is
        // nothing to report and no toast is shown.
        if (!attached && job && job->state == ReceiptJobState::failed) {
            toast(this, l10n::StringsScope::of(this).txdetailUploadFailed(), ui::ToastKind::error);
        }
    });
}

// Two steps, each tied to this widget: ask for confirmation, then write an empty attachment for
// the target.
void ReceiptSection::remove() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    ui::ConfirmOptions options;
    options.title = s.txdetailRemoveReceiptConfirm();
    options.confirmLabel = s.txdetailRemoveReceipt();
    options.cancelLabel = s.commonCancel();
    options.destructive = true;
    core::runFor(this, ui::showConfirmDialog(this, options), [this](bool confirmed) {
        if (!confirmed) {
            return;
        }
        // Nothing is changed here on success. The picture goes when the new state comes back
        // through setAttachment(); until then the section shows what it had.
        core::runFor(
            this, services_.setAttachment(target_, std::nullopt), [] {},
            [this](std::exception_ptr error) {
                const l10n::Strings strings = l10n::StringsScope::of(this);
                toast(this, people::writeErrorText(strings.translator(), error, strings.commonDeleteFailed()),
                      ui::ToastKind::error);
            });
    });
}

// ---------------------------------------------------------------------------------------------
// Expense receipt row

namespace {

// The picked receipt of a new expense, kept in the form until the expense is saved.
class PickedReceiptCard : public QWidget {
  public:
    // The image is needed only while this runs: the card keeps a scaled preview and not the
    // original bytes.
    PickedReceiptCard(const PickedImage& image, std::function<void()> onRemove, QWidget* parent)
        : QWidget(parent), preview_(previewOf(image.bytes, kPreviewDecodeWidth)) {
        setObjectName(QStringLiteral("receipt-picked"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kRowGap, kRowGap, kRowGap, kRowGap);
        row->setSpacing(kRowGap);
        // The preview is painted in this room; a spacer gets no layout spacing of its own.
        row->addSpacing(kPreviewSide + kRowGap);
        // With the margin of 12 and the 68 reserved for the preview and its gap, the text starts
        // 80 pixels from the leading edge.
        auto* text = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, this);
        row->addWidget(text, 1);
        auto* close = new ui::IconGlyph(QStringLiteral("close"), kCloseIcon, &ui::TokenColors::textSecondary);
        close->setFixedSize(kCloseIcon, kCloseIcon);
        auto* tap = new ui::TapTarget(QString(), close, std::move(onRemove), this);
        tap->setObjectName(QStringLiteral("receipt-picked-remove"));
        row->addWidget(tap);
        l10n::StringsScope::bind(this, [text, tap](const l10n::Strings& s) {
            text->setText(s.txdetailReceiptReady());
            tap->setAccessibleName(s.txdetailRemoveReceipt());
            tap->setTooltip(s.txdetailRemoveReceipt());
        });
    }

    bool hasPreview() const { return !preview_.isNull(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TobrixTokens& t = TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(t.hairline, 1));
        p.setBrush(t.surfaceRaised);
        p.drawRoundedRect(box, kCardRadius, kCardRadius);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The layout mirrors itself for right-to-left languages, but painting does not, so the
        // side is worked out by hand. In a card 300 wide the square then starts at 300 - 12 - 56 =
        // 232.
        const qreal x = rtl ? width() - kRowGap - kPreviewSide : kRowGap;
        const QRectF square(x, (height() - kPreviewSide) / 2.0, kPreviewSide, kPreviewSide);
        QPainterPath clip;
        clip.addRoundedRect(square, kPreviewRadius, kPreviewRadius);
        p.setClipPath(clip);
        // Filled first, so a file without a usable preview still shows an empty square in the
        // reserved room.
        p.fillRect(square, t.surface);
        if (!preview_.isNull()) {
            paintCover(p, preview_, square);
        }
    }

  private:
    QImage preview_;
};

// Works in one of two modes, fixed in the constructor. With an edited expense it hosts a
// ReceiptSection, which writes changes directly; otherwise it shows the add button or the picked
// image, with the form as the only keeper of the choice.
class ExpenseReceiptRow : public QWidget {
  public:
    ExpenseReceiptRow(ReceiptSectionServices services, ReceiptRowForm form, QWidget* parent)
        : QWidget(parent), services_(std::move(services)), form_(std::move(form)) {
        setObjectName(QStringLiteral("expense-receipt-row"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (form_.editedExpenseId) {
            const AttachmentTarget target{api::AttachmentOwner::expense, *form_.editedExpenseId,
                                          std::nullopt};
            attachmentWatch_ = services_.watchExpenseAttachment(
                *form_.editedExpenseId, this, [this, target](const std::optional<api::AttachmentInfo>& info) {
                    // No data is not the same as no receipt: a section already shown keeps its
                    // last state until a value arrives.
                    if (!info) {
                        return;
                    }
                    // The section is built when the first value arrives and then only updated, so
                    // a repeated value does not throw away a running body.
                    if (section_ == nullptr) {
                        section_ = new ReceiptSection(target, *info, true, services_, this);
                        // Written with this-> because the local variable named layout hides the
                        // method of that name inside the constructor and this lambda.
                        this->layout()->addWidget(section_);
                    } else {
                        section_->setAttachment(*info);
                    }
                });
            // Everything below belongs to a new expense. For an edited one createHolder_, drop_
            // and content_ stay null, and the section brings its own drop target.
            return;
        }
        // A file dragged from the desktop onto the row is picked as the add button picks one.
        auto* holder = new QWidget(this);
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        createHolder_ = holder;
        drop_ = new platform::ReceiptDropTarget(
            [this](QList<platform::DroppedFile> files) { dropped(std::move(files)); }, holder, QString(),
            this);
        layout->addWidget(drop_);
        l10n::StringsScope::bind(this,
                                 [this](const l10n::Strings& s) { drop_->setHint(s.txdetailAddReceipt()); });
        // Storing a receipt does not redraw the row by itself. The form must report the change
        // here, which then reaches syncCreate().
        if (form_.changes) {
            formWatch_ = form_.changes(this, [this] { syncCreate(); });
        }
        // The first call builds the content, since the subscription reports only later changes.
        syncCreate();
    }

  private:
    // A dropped image takes the same path as a picked one, prepared and then stored in the form,
    // with no upload. The connection is read at the moment of the drop, because this class keeps
    // no copy of it.
    void dropped(QList<platform::DroppedFile> files) {
        takeDroppedImage(this, services_.views.online->value(), files, [this](PickedImage image) {
            core::runFor(
                this, services_.prepare(this, std::move(image)),
                [this](std::optional<PickedImage> ready) {
                    if (ready) {
                        form_.setReceipt(std::make_shared<const PickedImage>(std::move(*ready)));
                    }
                },
                [this](std::exception_ptr) { toastGenericError(this); });
        });
    }

    // Rebuilds the content when the form holds a different image object. Pointers are compared,
    // not pixels, so picking the same photo twice makes a new card.
    void syncCreate() {
        const std::shared_ptr<const PickedImage> picked = form_.receipt ? form_.receipt() : nullptr;
        // The test of content_ matters on the first call: with no receipt, picked and shown_ are
        // both null and look equal, yet the add button has still to be built.
        if (content_ != nullptr && picked == shown_) {
            return;
        }
        // The old content may be the card whose remove button led here, so it must survive until
        // that click is finished.
        retire(content_);
        shown_ = picked;
        if (!picked) {
            content_ = addReceiptButtonFor(
                *services_.views.online, [this] { pick(); }, createHolder_);
        } else {
            // Removing only clears the form's receipt; the change it reports then swaps this card
            // for the add button.
            content_ = new PickedReceiptCard(
                *picked, [this] { form_.setReceipt(nullptr); }, createHolder_);
        }
        createHolder_->layout()->addWidget(content_);
        content_->show();
    }

    void pick() {
        core::runFor(this, pickReceiptImage(this, services_), [this](std::optional<PickedImage> image) {
            if (image) {
                // Each pick makes a new shared object, which is what syncCreate() recognises as a
                // change. It is const because the form and this row share it.
                form_.setReceipt(std::make_shared<const PickedImage>(std::move(*image)));
                // The receipt text reader offers nothing to fill in on this platform.
            }
        });
    }

    ReceiptSectionServices services_;
    ReceiptRowForm form_;
    QWidget* content_ = nullptr;
    // Holding the shown image also keeps its address in use, so a newly picked one cannot have the
    // same pointer and be mistaken for it.
    std::shared_ptr<const PickedImage> shown_;
    QWidget* createHolder_ = nullptr;
    platform::ReceiptDropTarget* drop_ = nullptr;
    ReceiptSection* section_ = nullptr;
    // One subscription per mode: this one for a new expense, the next for an edited one. The other
    // stays unset.
    platform::Subscription formWatch_;
    platform::Subscription attachmentWatch_;
};

}  // namespace

// The row belongs to parent in the usual Qt way. For a new expense, form.setReceipt must be set,
// as the row calls it without a test, while receipt and changes may be left out.
QWidget* buildExpenseReceiptRow(QWidget* parent, ReceiptSectionServices services, ReceiptRowForm form) {
    return new ExpenseReceiptRow(std::move(services), std::move(form), parent);
}

}  // namespace tobrix::receipts
