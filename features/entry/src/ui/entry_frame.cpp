/*
 * Builds the shared frame of an entry's detail screen: a collapsing scaffold over a column of
 * slots, with a footer bar below. A screen's render() is expected to pass through showPending()
 * while there is no entry and showContent() once there is one; both only refill or hide slots, so
 * the receipt section and the comment thread outlive a re-render. Changes of connection, location,
 * language and busy state all end in render(). Deleting and a refetch that finds the entry missing
 * share the gone_ flag, so the page announces its end and leaves only once.
 */
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "data/src/online/online_monitor.h"
#include "features/entry/public/entry_providers.h"
#include "features/entry/public/entry_screens.h"
#include "features/entry/src/ui/entry_parts.h"
#include "features/offline/public/offline.h"
#include "features/people/public/people_writes.h"
#include "features/receipts/public/receipt_section.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "ui/src/nav/footer_bar.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/accents.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/category_icon.h"
#include "ui/src/widgets/entry_details.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/states.h"

namespace tobrix::entry {

namespace {

constexpr int kFrameGap = 16;
constexpr int kReceiptPadding = 16;
constexpr int kHeaderCategorySize = 48;
constexpr int kHeaderTileSize = 48;
constexpr qreal kHeaderTileRadius = 12;

// A square in the tone's soft colour with the glyph in the tone, centred.
class HeaderTile final : public QWidget {
  public:
    HeaderTile(const QString& glyph, int glyphSize, bool positive) : positive_(positive) {
        setFixedSize(kHeaderTileSize, kHeaderTileSize);
        // The glyph is a child widget, so Qt paints it after the tile's own paintEvent and it lies
        // on top of the rounded square.
        auto* icon = new ui::IconGlyph(
            glyph, glyphSize, positive ? &ui::TokenColors::positive : &ui::TokenColors::danger, this);
        icon->setObjectName(QStringLiteral("entry-header-glyph"));
        // Equal margins on both sides centre the glyph: with a glyphSize of 24 the offset is (48 -
        // 24) / 2 = 12, so it covers 12 to 36 of the 48 pixels.
        icon->setGeometry((kHeaderTileSize - glyphSize) / 2, (kHeaderTileSize - glyphSize) / 2, glyphSize,
                          glyphSize);
    }

    bool positive() const { return positive_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), kHeaderTileRadius, kHeaderTileRadius);
        painter.fillPath(tile, positive_ ? tokens.positiveSoft : tokens.dangerSoft);
    }

  private:
    bool positive_;
};

// The service no longer has the entry: deleted by someone else, or in another window.
bool isGoneError(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so "no error" must be answered
    // before the try.
    if (!error) {
        return false;
    }
    // An exception_ptr can't be inspected directly; rethrowing it is the way to reach its type.
    // Only an ApiError with status 404 counts as gone: a 500, or an exception of another type,
    // gives false and is left to the caller's ordinary error handling.
    try {
        std::rethrow_exception(error);
    } catch (const api::ApiError& failure) {
        return failure.status() == 404;
    } catch (...) {
    }
    return false;
}

// Makes an empty, hidden place in the column. A box layout gives hidden widgets neither room nor
// spacing, so unused slots leave no gap between their neighbours. The slot's own layout is created
// here because fill() relies on slot->layout() being there.
QWidget* slotIn(QWidget* parent, QVBoxLayout* column) {
    auto* slot = new QWidget(parent);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    slot->hide();
    column->addWidget(slot);
    return slot;
}

}  // namespace

// The result keeps pointers into the container, both directly and inside the receiptSection
// closure, so the container must outlive every screen that holds these services. locationChanges
// and takeEditFlag are not assigned here; the frame tests each of them before use.
EntryScreenServices EntryScreenServices::from(platform::ProviderContainer& container) {
    EntryScreenServices services;
    services.container = &container;
    services.online = &container.read(offline::isOnlineProvider)->value();
    services.comments = CommentServices::from(container);
    platform::ProviderContainer* place = &container;
    // The receipt services are read when a section is made: by then start-up has made them all.
    services.receiptSection = [place](receipts::AttachmentTarget target, api::AttachmentInfo attachment,
                                      bool editable, QWidget* parent) {
        return new receipts::ReceiptSection(std::move(target), std::move(attachment), editable,
                                            receipts::ReceiptSectionServices::from(*place), parent);
    };
    return services;
}

EntryDetailFrame::EntryDetailFrame(QString id, QString objectName, QString accentLocation,
                                   data::QueryKey detailKey, data::CommentTarget target,
                                   EntryScreenServices services, QWidget* parent)
    : QWidget(parent),
      id_(std::move(id)),
      services_(std::move(services)),
      detailKey_(std::move(detailKey)),
      target_(std::move(target)) {
    setObjectName(objectName);
    new ui::AccentScope(ui::SectionAccents::forLocation(accentLocation), this);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("entry-column"));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kFrameGap);
    // The order of these calls is the order on the page from top to bottom. The skeleton and the
    // error share stateSlot_, and the other five slots are hidden while either is shown.
    stateSlot_ = slotIn(column, stack);
    heroSlot_ = slotIn(column, stack);
    receiptSlot_ = slotIn(column, stack);
    detailsSlot_ = slotIn(column, stack);
    extraSlot_ = slotIn(column, stack);
    threadSlot_ = slotIn(column, stack);
    // As tall as its content: the scaffold scrolls it rather than squeezing it.
    contentBox_ = new ui::ContentWidth(column, kMaxWidth);
    contentBox_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    footer_ = new EntryFooter(services_.online, {});
    footerBar_ = new ui::FooterBar(footer_, kMaxWidth, this);
    footerBar_->setObjectName(QStringLiteral("entry-footer-bar"));
    footerBar_->hide();
    // The footer goes into the layout first, yet ends up at the bottom: rebuildScaffold() inserts
    // the scaffold at index 0, with the stretch that takes the remaining height.
    layout_->addWidget(footerBar_);
    // Needs a value before the first rebuildScaffold(), which reads it. A setHeader() call with
    // the same link keeps this scaffold; a different one replaces it.
    backHref_ = QStringLiteral("/friends");
    rebuildScaffold();

    if (services_.online) {
        onlineWatch_ = services_.online->changes(this, [this](const bool& online) {
            if (scaffold_) {
                scaffold_->setOnline(online);
            }
            render();
        });
    }
    if (services_.locationChanges) {
        locationWatch_ = services_.locationChanges(this, [this] { render(); });
    }
}

EntryDetailFrame::~EntryDetailFrame() = default;

// Without a connection source the frame counts as online, so refresh and delete are not held back.
bool EntryDetailFrame::online() const {
    return !services_.online || services_.online->value();
}

l10n::Strings EntryDetailFrame::strings() const {
    return l10n::StringsScope::of(this);
}

// With no container, an empty id or no connection, this finishes at once without an error, so the
// scaffold's refresh and the error state's retry simply do nothing then.
QCoro::Task<> EntryDetailFrame::refresh() {
    if (!services_.container || id_.isEmpty() || !online()) {
        return core::ready();
    }
    return refreshEntry(*services_.container, detailKey_, target_);
}

void EntryDetailFrame::setBusy(bool busy) {
    busy_ = busy;
    render();
}

// Replaces the scaffold while keeping the content column. Everything the new one shows comes from
// members, so title_, subtitle_, leading_, icon_, loading_ and backHref_ must be up to date before
// the call.
void EntryDetailFrame::rebuildScaffold() {
    if (scaffold_) {
        // The column has to be detached first: as a descendant of the old scaffold it would be
        // destroyed along with it, taking the slots, the receipt section and the comment thread.
        contentBox_->setParent(nullptr);
        layout_->removeWidget(scaffold_);
        scaffold_->hide();
        // Deferred, since the rebuild may have been set off from within an event of the old
        // scaffold or of one of its children.
        scaffold_->deleteLater();
    }
    ui::CollapsingScaffold::Options options;
    options.title = title_;
    options.subtitle = subtitle_;
    options.leading = headerIcon();
    options.icon = icon_;
    options.showBack = true;
    options.backTo = backHref_;
    options.showAssistant = true;
    options.loading = loading_;
    options.online = online();
    QPointer<EntryDetailFrame> self(this);
    options.onRefresh = [self]() -> QCoro::Task<> { return self ? self->refresh() : core::ready(); };
    scaffold_ = new ui::CollapsingScaffold(std::move(options), this);
    layout_->insertWidget(0, scaffold_, 1);
    scaffold_->addChild(contentBox_);
}

// Makes a new widget on each call, for the scaffold to take. A category wins over a glyph; with
// neither the result is null and the header has no leading visual.
QWidget* EntryDetailFrame::headerIcon() const {
    QWidget* visual = nullptr;
    if (leading_.category) {
        visual = new ui::CategoryIcon(*leading_.category, kHeaderCategorySize);
    } else if (!leading_.glyph.isEmpty()) {
        visual = new HeaderTile(leading_.glyph, leading_.glyphSize, leading_.positive);
    }
    if (visual) {
        visual->setObjectName(QStringLiteral("entry-header-icon"));
    }
    return visual;
}

void EntryDetailFrame::setHeader(const QString& title, const QString& subtitle, const QString& backHref,
                                 bool loading, const LeadingVisual& leading, const QString& icon) {
    title_ = title;
    subtitle_ = subtitle;
    loading_ = loading;
    // Compared before leading_ is overwritten. The icon widget is only remade on a real change,
    // while the texts and flags are cheap enough to set on every render.
    const bool iconChanged = !(leading == leading_);
    leading_ = leading;
    icon_ = icon;
    if (backHref != backHref_) {
        // The back link is made with its place.
        backHref_ = backHref;
        rebuildScaffold();
        return;
    }
    scaffold_->setTitle(title);
    scaffold_->setSubtitle(subtitle);
    scaffold_->setIcon(icon);
    if (iconChanged) {
        scaffold_->setLeading(headerIcon());
    }
    scaffold_->setLoading(loading);
    scaffold_->setOnline(online());
}

void EntryDetailFrame::renderOnLanguage(std::function<void()> forget) {
    l10n::StringsScope::bind(this, [this, forget = std::move(forget)](const l10n::Strings&) {
        // The order matters: forget() lets the screen drop what it remembers of its last build, so
        // that the render() after it makes the texts again in the new language.
        forget();
        render();
    });
}

// Empties the slot and puts the content in, or leaves the slot empty and hidden when content is
// null. Content must be a new widget: one already in this slot would be scheduled for deletion by
// the loop and then added back.
void EntryDetailFrame::fill(QWidget* slot, QWidget* content) {
    QLayout* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Gone from lookups at once; deleted when the loop comes round.
            widget->setObjectName(QString());
            widget->hide();
            widget->setParent(nullptr);
            // Not deleted on the spot, because the widget may be the one whose signal led here,
            // such as the error state with its retry button.
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it does not delete the widget it
        // wrapped.
        delete item;
    }
    if (content) {
        content->setParent(slot);
        layout->addWidget(content);
        // setParent() hides a widget, so it must be shown explicitly.
        content->show();
    }
    slot->setVisible(content != nullptr);
}

void EntryDetailFrame::showSkeleton() {
    // Repeated renders while loading keep the same skeleton. body_ alone doesn't prove that one
    // was built, so the slot's visibility is checked too; isVisibleTo(this) also works before the
    // frame itself is on screen.
    if (body_ == Body::skeleton && stateSlot_->isVisibleTo(this)) {
        return;
    }
    body_ = Body::skeleton;
    auto* skeleton = new ui::EntrySkeleton;
    skeleton->setObjectName(QStringLiteral("entry-skeleton"));
    fill(stateSlot_, skeleton);
    // Hidden, not emptied: receipt_ and thread_ still point at widgets in these slots, and
    // showContent() shows them again.
    for (QWidget* slot : {heroSlot_, receiptSlot_, detailsSlot_, extraSlot_, threadSlot_}) {
        slot->hide();
    }
}

void EntryDetailFrame::showError() {
    if (body_ == Body::error) {
        return;
    }
    body_ = Body::error;
    const l10n::Strings s = strings();
    QPointer<EntryDetailFrame> self(this);
    auto* error = new ui::ErrorState(s.commonErrorBody(), s.commonRetry(), [self] {
        if (self) {
            core::spawn(core::ignoringFailure(self->refresh(), "the screen shows it"),
                        QStringLiteral("entry retry"));
        }
    });
    error->setObjectName(QStringLiteral("entry-error"));
    fill(stateSlot_, error);
    for (QWidget* slot : {heroSlot_, receiptSlot_, detailsSlot_, extraSlot_, threadSlot_}) {
        slot->hide();
    }
}

// For a page that has no entry to show. The header shows loading until the fetch has failed, and
// the footer is withdrawn, as its actions need an entry.
void EntryDetailFrame::showPending(const QString& title, const QString& backHref, bool failed,
                                   const LeadingVisual& leading, const QString& icon) {
    setHeader(title, QString(), backHref, !failed, leading, icon);
    setFooter(std::nullopt);
    if (failed) {
        showError();
    } else {
        showSkeleton();
    }
}

// Null means different things here: a null hero or details keeps what the slot already holds,
// while a null extra clears its slot. This lets a screen pass only the parts that it has rebuilt.
void EntryDetailFrame::showContent(QWidget* hero, const receipts::AttachmentTarget& target,
                                   const api::AttachmentInfo& attachment, bool receiptEditable,
                                   QWidget* details, QWidget* extra) {
    body_ = Body::content;
    fill(stateSlot_, nullptr);
    if (hero) {
        fill(heroSlot_, hero);
    }
    if (details) {
        fill(detailsSlot_, details);
    }
    fill(extraSlot_, extra);
    if (services_.receiptSection) {
        // An existing section just gets the new attachment and so survives refetches. A change of
        // editability, say from false to true, needs a new section, because that is fixed when it
        // is made; fill() then disposes of the old card with the old section in it. The target is
        // only read when a section is made.
        if (receipt_ && receiptEditable_ == receiptEditable) {
            receipt_->setAttachment(attachment);
        } else {
            receipt_ = services_.receiptSection(target, attachment, receiptEditable, nullptr);
            receiptEditable_ = receiptEditable;
            auto* card = new ui::AppCard(receipt_, {.padding = QMargins(kReceiptPadding, kReceiptPadding,
                                                                        kReceiptPadding, kReceiptPadding)});
            card->setObjectName(QStringLiteral("entry-receipt"));
            fill(receiptSlot_, card);
        }
        receiptSlot_->show();
    }
    // Made once and kept for the life of the frame, so re-renders don't disturb it.
    if (!thread_) {
        thread_ = new CommentThread(target_, services_.comments);
        fill(threadSlot_, thread_);
    }
    // Undoes the hiding done by showSkeleton() or showError(), which fill() does not do for slots
    // whose content was kept.
    heroSlot_->show();
    detailsSlot_->show();
    threadSlot_->show();
}

void EntryDetailFrame::setFooter(std::optional<EntryFooterOptions> options) {
    if (!options) {
        footerBar_->hide();
        return;
    }
    footer_->setOptions(std::move(*options));
    footerBar_->show();
}

void EntryDetailFrame::checkEditFlag(bool enabled, std::function<void()> edit) {
    // flagPending_ folds several renders in a row into one queued check: three calls before the
    // event loop turns still take the flag once.
    if (!enabled || flagPending_ || !services_.takeEditFlag) {
        return;
    }
    flagPending_ = true;
    // After this build, as a listener on the location would: the flag is taken then, and only then.
    QPointer<EntryDetailFrame> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, edit = std::move(edit)] {
            if (!self) {
                return;
            }
            // Cleared before edit() runs, so a render caused by it can queue a new check.
            self->flagPending_ = false;
            if (self->services_.takeEditFlag && self->services_.takeEditFlag()) {
                edit();
            }
        },
        Qt::QueuedConnection);
}

// Returns true when the page is leaving, so the caller should do nothing more with the error. Once
// gone_ is set the answer is true for whatever error comes, even a null one, and the toast and the
// navigation are not repeated.
bool EntryDetailFrame::leaveIfGone(const std::exception_ptr& error) {
    if (gone_) {
        return true;
    }
    if (!isGoneError(error)) {
        return false;
    }
    gone_ = true;
    // Nothing on the page can be acted on any more: no Edit, no Delete while it goes.
    setFooter(std::nullopt);
    ui::Toast::show(this, strings().errorsEntryDeleted(), ui::ToastKind::info);
    leaveDetail(this, backHref_);
    return true;
}

QCoro::Task<> EntryDetailFrame::deleteEntry(EntryDeletion deletion) {
    const l10n::Strings s = strings();
    if (!online()) {
        ui::Toast::show(this, s.commonNeedsInternet(), ui::ToastKind::info);
        co_return;
    }
    // Values and long-lived services only: the screen may be gone after any wait.
    QPointer<EntryDetailFrame> self(this);
    // Fetched before the first wait, because the toast may have to be shown after this frame, from
    // which the controller is looked up, has been destroyed.
    const QPointer<ui::ToastController> toasts = ui::Toast::of(this);
    auto ask = ui::showConfirmDialog(this, deleteQuestion(s, deletion.confirmLabel));
    const bool confirmed = co_await std::move(ask);
    // A cancelled dialog ends here with neither busy_ nor gone_ touched.
    if (!confirmed || !self) {
        co_return;
    }
    self->setBusy(true);
    // The service's own answer to this delete makes the page's refetch miss the entry: that is
    // this delete, not one made elsewhere, so it says "Deleted" and nothing else.
    self->gone_ = true;
    std::exception_ptr failure;
    try {
        // The call is made inside the try as well, so an exception thrown before the first wait is
        // handled like a failed request.
        auto call = deletion.remove();
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            // Has to be reset before leaveIfGone(), which would otherwise return true at once
            // without toast or navigation. With a 404 it then sets gone_ again and leaves for
            // backHref_; with a 500 it returns false, the page becomes usable again and the error
            // toast follows.
            self->gone_ = false;
            // Deleted elsewhere meanwhile: say so and leave, as a refetch would.
            if (self->leaveIfGone(failure)) {
                co_return;
            }
            self->setBusy(false);
        }
        // Outside the check on self: the failure is reported even when the user has already left
        // the screen.
        toastOn(toasts, people::writeErrorText(s.translator(), failure, s.commonDeleteFailed()),
                ui::ToastKind::error);
        co_return;
    }
    toastOn(toasts, deletion.doneText, ui::ToastKind::success);
    // Busy stays set: the screen is left.
    if (self) {
        leaveDetail(self, deletion.leaveTo);
    }
}

}  // namespace tobrix::entry
