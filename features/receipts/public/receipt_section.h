#pragma once

// The receipt block of an entry (its picture, the upload on its way, or an invitation to add one,
// with replace, remove, paste and drop), the expense sheet's receipt row, and the two picking
// steps they share.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/details_records.h"
#include "features/receipts/public/attachment_target.h"
#include "features/receipts/public/pending_receipts.h"
#include "features/receipts/public/receipt_section_state.h"
#include "features/receipts/public/receipt_views.h"
#include "platform/files/picked_file.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::data {
class QueryClient;
}

namespace tobrix::platform {
class ProviderContainer;
class ReceiptClipboard;
class ReceiptDropTarget;
class ReceiptPicker;
}  // namespace tobrix::platform

namespace tobrix::ui {
class AppButton;
class ScreenCommandRegistration;
class TapTarget;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::receipts {

// The expense's attachment as its detail query last gave it; none until the query has data.
using AttachmentWatch = std::function<platform::Subscription(
    QString expenseId, QObject* context,
    std::function<void(const std::optional<api::AttachmentInfo>&)> onValue)>;

// Over the expense detail query of the cache (key "expense-detail", id); both must outlive it.
AttachmentWatch expenseAttachmentWatch(api::TobrixApi& api, data::QueryClient& cache);

// What the section and the row need of the application.
struct ReceiptSectionServices {
    ReceiptViewServices views;
    PendingReceipts* jobs = nullptr;
    // Sets or (with none) removes the entry's attachment.
    std::function<QCoro::Task<>(AttachmentTarget, std::optional<api::TxAttachment>)> setAttachment;
    std::shared_ptr<platform::ReceiptPicker> picker;
    std::shared_ptr<platform::ReceiptClipboard> clipboard;
    // The image as it may be uploaded (HEIC turned into JPEG); none after telling the user why.
    std::function<QCoro::Task<std::optional<platform::PickedImage>>(QWidget* context, platform::PickedImage)>
        prepare;
    AttachmentWatch watchExpenseAttachment;

    static ReceiptSectionServices from(platform::ProviderContainer& container);
};

// Offers the sources and completes with the chosen one: a single source at once, several through
// an action sheet; none when the sheet closes without a choice.
QCoro::Task<std::optional<platform::ReceiptSource>> chooseReceiptSource(
    QWidget* context, QList<platform::ReceiptSource> sources);

// A receipt image the user picked, prepared for upload; none when cancelled or failed (the user
// has then been told by a toast).
QCoro::Task<std::optional<platform::PickedImage>> pickReceiptImage(QWidget* context,
                                                                   ReceiptSectionServices services);

// The dashed button that invites the user to add a receipt; disabled offline.
class AddReceiptButton : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMinHeight = 64;
    static constexpr qreal kRadius = 16;
    static constexpr qreal kStroke = 1.5;
    static constexpr qreal kInset = 0.75;
    static constexpr qreal kDash = 6;
    static constexpr qreal kDashPeriod = 10;

    AddReceiptButton(std::function<void()> onTap, bool online, QWidget* parent = nullptr);
    ui::TapTarget* tapTarget() const { return tap_; }
    bool isOnline() const { return online_; }
    // The outline's colour now.
    QColor outlineColor() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool online_;
    ui::TapTarget* tap_;
};

// The add button inside the online note: offline it is disabled and says why below.
QWidget* addReceiptButtonFor(const platform::Watched<bool>& online, std::function<void()> onTap,
                             QWidget* parent = nullptr);

// The card of a receipt upload: the image faint behind, a spinner while uploading, the failure
// with retry and cancel.
class ReceiptJobCard : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMinHeight = 176;

    ReceiptJobCard(const ReceiptJob& job, std::function<void()> onRetry, std::function<void()> onDismiss,
                   QWidget* parent = nullptr);
    ui::AppButton* retryButton() const { return retry_; }
    ui::AppButton* cancelButton() const { return cancel_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage backdrop_;
    ui::AppButton* retry_ = nullptr;
    ui::AppButton* cancel_ = nullptr;
};

// The receipt block of an entry screen.
class ReceiptSection : public QWidget {
    Q_OBJECT

  public:
    using Body = ReceiptBody;

    ReceiptSection(AttachmentTarget target, api::AttachmentInfo attachment, bool editable,
                   ReceiptSectionServices services, QWidget* parent = nullptr);
    ~ReceiptSection() override;

    // The entry's attachment as refetched.
    void setAttachment(api::AttachmentInfo attachment);

    const AttachmentTarget& target() const { return target_; }
    Body body() const { return body_; }
    QWidget* bodyWidget() const { return bodyWidget_; }
    bool hasImage() const;
    bool acceptsDrops() const;
    bool handlesPaste() const { return paste_ != nullptr; }
    ui::ScreenCommandRegistration* pasteRegistration() const { return paste_; }
    platform::ReceiptDropTarget* dropTarget() const { return drop_; }

    // The actions, as the controls run them.
    void addOrReplace();
    void paste();
    void dropped(QList<platform::DroppedFile> files);
    void remove();

  private:
    void apply();
    void start(platform::PickedImage image);
    void startPrepared(platform::PickedImage image);

    AttachmentTarget target_;
    api::AttachmentInfo attachment_;
    bool editable_;
    ReceiptSectionServices services_;
    bool online_ = true;
    QString offlineHint_;
    Body body_ = Body::none;
    std::optional<ReceiptJob> shownJob_;
    QString shownLegacy_;
    bool shownPreferThumb_ = false;
    platform::ReceiptDropTarget* drop_;
    QWidget* actions_;
    ui::TapTarget* replace_;
    ui::TapTarget* remove_;
    QWidget* bodyHolder_;
    QWidget* bodyWidget_ = nullptr;
    ui::ScreenCommandRegistration* paste_ = nullptr;
    platform::Subscription jobsWatch_;
    platform::Subscription onlineWatch_;
};

// What the receipt row needs of the expense sheet's form.
struct ReceiptRowForm {
    // The expense being edited; none for a new one.
    std::optional<QString> editedExpenseId;
    std::function<std::shared_ptr<const platform::PickedImage>()> receipt;
    std::function<void(std::shared_ptr<const platform::PickedImage>)> setReceipt;
    // Calls back after every change of the form, while the handle lives.
    std::function<platform::Subscription(QObject* context, std::function<void()> onChange)> changes;
};

// The receipt row of the expense sheet: for a new expense a row that picks a receipt into the
// form (nothing is uploaded before the expense is saved), for an edit the entry's receipt section.
// The row follows the form by itself.
QWidget* buildExpenseReceiptRow(QWidget* parent, ReceiptSectionServices services, ReceiptRowForm form);

}  // namespace tobrix::receipts
