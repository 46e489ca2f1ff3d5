/*
 * Shows one payment between two people and lets the user edit or delete it. Data arrives through
 * query_; render() copies it to detail_, refreshes the header and footer, and rebuilds the cards
 * when the detail differs from shown_. Editing opens the settlement sheet, while deleting hands a
 * filled EntryDeletion to deleteEntry(). Both take their services from inputs_.settle and do
 * nothing while detail_ is empty.
 */
#include <QPainter>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "features/entry/public/entry_model.h"
#include "features/entry/public/entry_providers.h"
#include "features/entry/public/entry_screens.h"
#include "features/entry/src/ui/entry_parts.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/provider.h"

namespace tobrix::entry {

namespace {
constexpr int kPaymentGlyph = 26;
}  // namespace

SettlementDetailInputs SettlementDetailInputs::from(platform::ProviderContainer& container) {
    SettlementDetailInputs inputs;
    inputs.services = EntryScreenServices::from(container);
    inputs.settle = settle::SettleServices::from(container);
    return inputs;
}

SettlementDetailScreen::SettlementDetailScreen(QString settlementId, SettlementDetailInputs inputs,
                                               QWidget* parent)
    : EntryDetailFrame(settlementId, QStringLiteral("screen.settlement-detail"), QStringLiteral("/friends"),
                       data::QueryKeys::settlementDetail(settlementId),
                       data::CommentTarget{api::CommentEntity::settlement, settlementId}, inputs.services,
                       parent),
      inputs_(std::move(inputs)) {
    detailWatch_ = followDetail<api::SettlementDetail>(settlementDetailProvider, query_);
    // The cards hold translated text, so shown_ is cleared to make the next render() build them
    // again even if the payment is the same.
    renderOnLanguage([this] { shown_.reset(); });
}

SettlementDetailScreen::~SettlementDetailScreen() = default;

void SettlementDetailScreen::render() {
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = strings();
    // A payment always shows its square, also while it loads.
    const QString icon = QStringLiteral("payments");
    const LeadingVisual leading{.glyph = icon, .glyphSize = kPaymentGlyph, .positive = true};
    // The pending header gets the same title, square and icon as the loaded one, so these do not
    // change when the data arrives; the subtitle and back link can.
    detail_ = loadedOrPending(query_, s.settleTitle(), settlementBackHref(std::nullopt), leading, icon);
    if (!detail_) {
        return;
    }
    const api::SettlementDetail& detail = *detail_;
    // A payment outside a group has an empty subtitle; inside one it is the group's name, or empty
    // if the name is missing.
    setHeader(s.settleTitle(), detail.groupId() ? detail.groupName().value_or(QString()) : QString(),
              settlementBackHref(detail), false, leading, icon);
    // When only busy() changed, this is false and the cards stay as they are, while the footer
    // below is still set again.
    if (detail_ != shown_ || body() != Body::content) {
        shown_ = detail_;
        // Either side may be you. If you paid, from is the word for "you" and to is the other
        // person's name, and the translated line puts both in the order its language needs.
        const QString from = detail.from().isYou() ? s.commonYou() : detail.from().name();
        const QString to = detail.to().isYou() ? s.commonYou() : detail.to().name();
        auto* hero = new EntryHero(detail.amountCents(), detail.currency(),
                                   heroCaption(s.groupsTransferLine(from, to)));
        hero->setObjectName(QStringLiteral("settlement-hero"));
        std::vector<ui::DetailRow*> rows;
        addDateAndNote(rows, s, detail.occurredAt(), detail.note());
        auto* details = new ui::DetailsCard(s.txdetailDetails(), std::move(rows));
        details->setObjectName(QStringLiteral("settlement-details"));
        receipts::AttachmentTarget target;
        target.owner = api::AttachmentOwner::settlement;
        target.id = detail.id();
        // The last argument is null because a payment has no split section.
        showContent(hero, target, detail.attachment(), true, details, nullptr);
    }
    EntryFooterOptions footer;
    footer.primaryLabel = s.commonEdit();
    // The action captures this and calls edit() on press, so it uses the detail_ of that moment
    // rather than the one rendered here.
    footer.primaryAction = [this] { core::spawn(edit(), QStringLiteral("edit payment")); };
    if (detail.createdByYou()) {
        offerDelete(footer, s, [this] { core::spawn(deleteSettlement(), QStringLiteral("delete payment")); });
    }
    footer.busy = busy();
    setFooter(footer);
    // The sheet is opened from this screen directly, so editing is possible as soon as a detail is
    // loaded and the flag is simply true.
    checkEditFlag(true, [this] { core::spawn(edit(), QStringLiteral("edit payment")); });
}

// Returns the sheet's own task, or a finished one when there is no detail. The word for "you" is
// passed along because the editable form is built outside this class, without its strings.
QCoro::Task<> SettlementDetailScreen::edit() {
    if (!detail_) {
        return core::ready();
    }
    const l10n::Strings s = strings();
    return settle::showSettlementEditSheet(this, inputs_.settle, editableSettlement(*detail_, s.commonYou()));
}

QCoro::Task<> SettlementDetailScreen::deleteSettlement() {
    // friendWrites may be null, and the callback below calls it without a further test, so it is
    // checked here.
    if (!detail_ || !inputs_.settle.friendWrites) {
        return core::ready();
    }
    const l10n::Strings s = strings();
    EntryDeletion deletion;
    deletion.confirmLabel = s.settleDeletePayment();
    // Copies of the writer and id keep the callback independent of this screen and of later
    // changes to detail_.
    deletion.remove = [writes = inputs_.settle.friendWrites, id = detail_->id()] {
        return writes->deleteSettlement(id);
    };
    deletion.doneText = s.commonDeleted();
    // Taken from the detail now, before the payment is removed.
    deletion.leaveTo = settlementBackHref(*detail_);
    return deleteEntry(std::move(deletion));
}

}  // namespace tobrix::entry
