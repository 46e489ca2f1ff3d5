/*
 * Shows one attachment's receipt and keeps its display in step with three inputs: the attachment,
 * the upload job for the same target, and the connection. Changes to any of them end in apply(),
 * which asks receiptSectionState() what to show and rebuilds the body only if its content differs.
 * User actions go the other way: they start or drop jobs or write the attachment, and the display
 * follows from the resulting change. The expense form's row wraps such a section for a saved
 * expense; for a new one it keeps the picked image in the form instead.
 */
#include "features/receipts/public/receipt_section.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "api/src/dto/details_records.h"
#include "features/receipts/public/receipt_section_state.h"
#include "features/receipts/src/ui/receipt_section_controller.h"
#include "features/receipts/src/ui/receipt_section_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/dropzone/receipt_drop_target.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::receipts {
namespace {

using platform::PickedImage;

constexpr int kColumnGap = 4;
constexpr int kNoReceiptMargin = 8;
constexpr int kActionGap = 12;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Section

ReceiptSection::ReceiptSection(AttachmentTarget target, api::AttachmentInfo attachment, bool editable,
                               ReceiptSectionServices services, QWidget* parent)
    : QWidget(parent),
      target_(std::move(target)),
      attachment_(std::move(attachment)),
      editable_(editable),
      services_(std::move(services)) {
    // The target's key is part of the object name, so sections for different targets can be told
    // apart in one widget tree.
    setObjectName(QStringLiteral("receipt-") + target_.key());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Created without a parent because it is handed to the drop target below, which is what goes
    // into the outer layout. The whole column, header included, is therefore the area that takes a
    // drop.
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
    // The stretch factor of 1 gives the title all spare width, which pushes the actions to the far
    // end of the row.
    headerRow->addWidget(title, 1);
    // Both actions share this parent so that apply() can show or hide them with one call.
    actions_ = new QWidget(header);
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(kActionGap);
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

    // Holds one body at a time. apply() swaps the widget inside it, so the header and the drop
    // target stay in place when the content changes.
    bodyHolder_ = new QWidget(column);
    auto* bodyLayout = new QVBoxLayout(bodyHolder_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bodyHolder_);

    drop_ = new platform::ReceiptDropTarget(
        [this](QList<platform::DroppedFile> files) { dropped(std::move(files)); }, column, QString(), this);
    outer->addWidget(drop_);

    // Bound after the header, body holder and drop target exist, because the callback writes to
    // them directly and again through apply().
    l10n::StringsScope::bind(this, [this, title](const l10n::Strings& s) {
        title->setText(s.txdetailReceipt());
        title->setAccessibleName(s.txdetailReceipt());
        // The member's declared type is wider than HeaderAction. The cast holds because this
        // constructor assigns a HeaderAction to both members; assigning another type there would
        // break this and the casts in apply().
        static_cast<HeaderAction*>(replace_)->setText(s.txdetailReplaceReceipt());
        static_cast<HeaderAction*>(remove_)->setText(s.txdetailRemoveReceipt());
        drop_->setHint(s.txdetailAddReceipt());
        offlineHint_ = s.commonNeedsInternet();
        // The offline hint reaches the action tooltips only through apply(), so without this call
        // they would keep the hint of the previous language.
        apply();
    });

    // The current value is read separately from the subscription, so the first layout does not
    // have to wait for a connection change.
    online_ = services_.views.online->value();
    onlineWatch_ = services_.views.online->changes(this, [this](bool online) {
        online_ = online;
        apply();
    });
    // This fires for changes to other targets' jobs too. apply() looks up its own target and
    // compares, so an unrelated upload leaves this body as it is.
    jobsWatch_ = services_.jobs->jobs().changes(this, [this](const PendingReceipts::Jobs&) { apply(); });
    apply();
}

ReceiptSection::~ReceiptSection() = default;

// Updates in place instead of needing a new section. The body widget survives if what it was built
// from is unchanged, for example when both the old and the new attachment are shown as an
// attachment image with the same hasThumb().
void ReceiptSection::setAttachment(api::AttachmentInfo attachment) {
    attachment_ = std::move(attachment);
    apply();
}

bool ReceiptSection::hasImage() const {
    return hasReceiptImage(attachment_);
}

// Reports what apply() last set from the section's state. The connection plays no part: an offline
// drop is still accepted here, and dropped() answers it with a toast.
bool ReceiptSection::acceptsDrops() const {
    return drop_->acceptDrops();
}

// Safe to call repeatedly: action states are simply set again, while the body and the paste
// command are replaced only on a real change. Keep new inputs on this path so that the header,
// body, drop target and paste command cannot disagree.
void ReceiptSection::apply() {
    const std::optional<ReceiptJob> job = services_.jobs->of(target_);
    const ReceiptSectionState state = receiptSectionState(attachment_, editable_, job.has_value());
    actions_->setVisible(state.showsActions);
    static_cast<HeaderAction*>(replace_)->setOnline(online_, offlineHint_);
    static_cast<HeaderAction*>(remove_)->setOnline(online_, offlineHint_);

    const Body next = state.body;
    const QString legacy = attachment_.legacyImageUrl().value_or(QString());
    // Compares only the input that the next body uses. A job going from uploading to failed makes
    // shownJob_ differ and builds a new card, while a connection change with the add button
    // showing counts as the same, since that button follows the connection itself.
    const bool same = bodyWidget_ != nullptr && next == body_ && (next != Body::job || shownJob_ == job) &&
                      (next != Body::legacy || shownLegacy_ == legacy) &&
                      (next != Body::attachment || shownPreferThumb_ == attachment_.hasThumb());
    if (!same) {
        // The old body may be running the handler that led here (cancel of the job card).
        retire(bodyWidget_);
        // On the first run there is no old body and retire() does nothing with null. Afterwards
        // the pointer must be let go here, as the retired widget is deleted later.
        bodyWidget_ = nullptr;
        switch (next) {
            case Body::job:
                // Dereferencing job relies on receiptSectionState() choosing this body only when
                // it was told that a job exists.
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
                // Receives the watched connection rather than online_, so the button can change
                // between its states without a rebuild from here.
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
        bodyWidget_->show();
        // Records what the new body was built from, for the comparison in the next call. These
        // fields change only together with the body; updating them on an unchanged pass would be
        // harmless but pointless.
        body_ = next;
        shownJob_ = job;
        shownLegacy_ = legacy;
        shownPreferThumb_ = attachment_.hasThumb();
    }

    // Runs on each call, also when the body was kept, because whether files are taken can change
    // while the body stays the same.
    drop_->setAcceptDrops(state.takesFiles);
    // The paste registration exists just while the section takes files, and within that time it is
    // enabled only online. A section that takes no files thus holds no registration at all.
    if (state.takesFiles && paste_ == nullptr) {
        paste_ = new ui::ScreenCommandRegistration(
            ui::ScreenCommand::pasteImage, [this] { paste(); }, online_, this);
    } else if (!state.takesFiles && paste_ != nullptr) {
        delete paste_;
        paste_ = nullptr;
    }
    if (paste_ != nullptr) {
        paste_->setEnabled(online_);
    }
}

// ---------------------------------------------------------------------------------------------
// Expense receipt row

namespace {

// Has two modes, fixed at construction. With an edited expense id it shows a ReceiptSection fed by
// the watched expense; without one it shows either an add button or the picked image, with the
// form as the owner of that image.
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
                    // No value means the expense has no data to show yet. Whatever is on screen
                    // stays, so a section that already exists is not cleared by a passing gap in
                    // the data.
                    if (!info) {
                        return;
                    }
                    // The section is built on the first value and then updated in place. Building
                    // a new one for each value would lose its subscriptions and any dialog or
                    // picking step it had started.
                    if (section_ == nullptr) {
                        section_ = new ReceiptSection(target, *info, true, services_, this);
                        this->layout()->addWidget(section_);
                    } else {
                        section_->setAttachment(*info);
                    }
                });
            // Edit mode ends here, leaving createHolder_ and drop_ null. syncCreate() and
            // dropped() need them or the form, so they belong to the other mode.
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
        if (form_.changes) {
            // setReceipt() callers in this class do not redraw anything themselves; the row
            // follows the form through this notice, which also covers changes made elsewhere in
            // the form.
            formWatch_ = form_.changes(this, [this] { syncCreate(); });
        }
        syncCreate();
    }

  private:
    // A dropped file still has to be prepared here, whereas pick() gets an image that
    // pickReceiptImage() has already prepared. If preparation yields nothing, the form keeps its
    // earlier receipt.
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

    void syncCreate() {
        const std::shared_ptr<const PickedImage> picked = form_.receipt ? form_.receipt() : nullptr;
        // Compares pointers, not image bytes, so each newly picked image counts as a change even
        // if its content is equal. The null check on content_ matters on the first run, when
        // picked and shown_ may both be null and the add button still has to be built.
        if (content_ != nullptr && picked == shown_) {
            return;
        }
        // The card's remove handler can lead back here through the form's notice, so the old
        // content must outlive this call.
        retire(content_);
        shown_ = picked;
        if (!picked) {
            content_ = addReceiptButtonFor(
                *services_.views.online, [this] { pick(); }, createHolder_);
        } else {
            content_ = new PickedReceiptCard(
                *picked, [this] { form_.setReceipt(nullptr); }, createHolder_);
        }
        createHolder_->layout()->addWidget(content_);
        content_->show();
    }

    void pick() {
        core::runFor(this, pickReceiptImage(this, services_), [this](std::optional<PickedImage> image) {
            if (image) {
                form_.setReceipt(std::make_shared<const PickedImage>(std::move(*image)));
                // The receipt text reader offers nothing to fill in on this platform.
            }
        });
    }

    ReceiptSectionServices services_;
    ReceiptRowForm form_;
    QWidget* content_ = nullptr;
    // Sharing ownership keeps the shown image alive, so a later image cannot get the same address
    // and be mistaken for it in syncCreate().
    std::shared_ptr<const PickedImage> shown_;
    QWidget* createHolder_ = nullptr;
    platform::ReceiptDropTarget* drop_ = nullptr;
    ReceiptSection* section_ = nullptr;
    // Set only for a new expense, and only if the form offers change notices; attachmentWatch_ is
    // set only for an edited one.
    platform::Subscription formWatch_;
    platform::Subscription attachmentWatch_;
};

}  // namespace

QWidget* buildExpenseReceiptRow(QWidget* parent, ReceiptSectionServices services, ReceiptRowForm form) {
    return new ExpenseReceiptRow(std::move(services), std::move(form), parent);
}

}  // namespace tobrix::receipts
