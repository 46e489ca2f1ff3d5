/*
 * Shows one wallet entry and lets those with edit rights change, archive or restore it. Two
 * watches feed it: the entry's detail comes first and names the wallet, then watchWallet() follows
 * that wallet, which supplies the archived state and what the edit sheet needs. Either can lead to
 * a render(), and shown_ pairs the detail with the archived state so that the body is rebuilt when
 * one of them changes. Archiving runs in a free coroutine that does not touch the screen, so its
 * toast and undo keep working after the screen has closed.
 */
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "features/entry/public/entry_model.h"
#include "features/entry/public/entry_providers.h"
#include "features/entry/public/entry_screens.h"
#include "features/entry/src/ui/entry_parts.h"
#include "features/people/public/people_writes.h"
#include "features/wallet/public/wallet_providers.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/provider.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::entry {

namespace {

constexpr int kBadgeIcon = 18;
constexpr int kHeaderArrow = 24;
constexpr qreal kBadgeSize = 14;
constexpr int kBadgeWeight = 700;
constexpr qreal kArchivedSize = 13;
constexpr int kArchivedWeight = 700;
constexpr int kCaptionGap = 6;

// Any direction other than exactly "income" is shown as an expense, with the outgoing arrow and
// the danger colour.
bool isIncome(const api::WalletTxDetail& detail) {
    return detail.direction() == QLatin1String("income");
}

// The trimmed note comes first, then the wallet's name, then the general word for a transaction. A
// note of only spaces in a wallet called "Home" gives "Home".
QString walletTxTitle(const l10n::Strings& s, const api::WalletTxDetail& detail) {
    const QString note = detail.note().value_or(QString()).trimmed();
    if (!note.isEmpty()) {
        return note;
    }
    return detail.walletName().isEmpty() ? s.txdetailTransaction() : detail.walletName();
}

// Made outside the coroutine below: g++ 12 mishandles capturing lambdas made inside one.
std::function<void()> undoStep(bool archived, const l10n::Strings& strings,
                               QPointer<ui::ToastController> toasts, QString txId, QString walletId,
                               std::shared_ptr<wallet::WalletWrites> writes) {
    // The step asks for the opposite state and passes false for offerUndo, so its own toast has no
    // undo. After archiving, it calls with archived false and shows the restored text. All
    // captures are copies, since the button may be pressed when the screen is gone.
    return [archived, strings, toasts, txId, walletId, writes] {
        core::spawn(setWalletTxArchived(!archived, strings, toasts, txId, walletId, writes, false),
                    QStringLiteral("undo wallet entry archive"));
    };
}

ui::ToastMessage archivedMessage(bool archived, const l10n::Strings& s, std::function<void()> undo) {
    ui::ToastMessage message;
    message.text = archived ? s.walletTxArchived() : s.walletTxRestored();
    message.kind = ui::ToastKind::success;
    // An empty undo leaves the toast without an action button.
    if (undo) {
        message.actionLabel = s.assistantUndo();
        message.onAction = std::move(undo);
    }
    return message;
}

}  // namespace

// The parameters are taken by value so that they live in the coroutine's own frame across the
// wait; references could dangle once the caller is gone. The result is true only when the write
// went through.
QCoro::Task<bool> setWalletTxArchived(bool archived, l10n::Strings strings,
                                      QPointer<ui::ToastController> toasts, QString txId, QString walletId,
                                      std::shared_ptr<wallet::WalletWrites> writes, bool offerUndo) {
    if (!writes) {
        co_return false;
    }
    // The exception is stored and dealt with after the try block, so a failure while making the
    // call and one while waiting for it take the same path.
    std::exception_ptr failure;
    try {
        auto call = writes->setTxArchived(walletId, txId, archived);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        toastOn(toasts, people::writeErrorText(strings.translator(), failure, strings.commonErrorTitle()),
                ui::ToastKind::error);
        co_return false;
    }
    // A controller that is gone costs only the message; the write has succeeded and the result is
    // still true.
    if (toasts) {
        std::function<void()> undo =
            offerUndo ? undoStep(archived, strings, toasts, txId, walletId, writes) : std::function<void()>();
        toasts->show(archivedMessage(archived, strings, std::move(undo)));
    }
    co_return true;
}

WalletTxDetailInputs WalletTxDetailInputs::from(platform::ProviderContainer& container) {
    WalletTxDetailInputs inputs;
    inputs.services = EntryScreenServices::from(container);
    inputs.wallet = wallet::WalletSheetServices::from(container);
    return inputs;
}

WalletTxDetailScreen::WalletTxDetailScreen(QString txId, WalletTxDetailInputs inputs, QWidget* parent)
    : EntryDetailFrame(txId, QStringLiteral("screen.wallet-tx-detail"), QStringLiteral("/wallet"),
                       data::QueryKeys::walletTxDetail(txId),
                       data::CommentTarget{api::CommentEntity::walletTx, txId}, inputs.services, parent),
      inputs_(std::move(inputs)) {
    // The wallet's id is known only from the loaded detail, so the second watch has to start from
    // here.
    detailWatch_ = followDetail<api::WalletTxDetail>(walletTxDetailProvider, query_, [this] {
        if (query_->hasData && query_->data) {
            watchWallet(query_->data->walletId());
        }
    });
    renderOnLanguage([this] { shown_.reset(); });
}

WalletTxDetailScreen::~WalletTxDetailScreen() = default;

void WalletTxDetailScreen::watchWallet(const QString& walletId) {
    // This runs on every detail update, so the same id must return early; otherwise each refresh
    // would drop the loaded wallet and subscribe again. Without a container there is nothing to
    // watch and wallet_ stays empty.
    if (walletId == watchedWallet_ || !services_.container) {
        return;
    }
    watchedWallet_ = walletId;
    // The old wallet is dropped before the new watch starts, so its archived state and currency
    // are not applied to this entry, and a value delivered during the setup is not wiped out.
    wallet_.reset();
    walletWatch_ = wallet::walletDetailProvider(*services_.container, walletId, this,
                                                [this](const data::QueryState<api::WalletDetail>& state) {
                                                    // A state without data empties wallet_, which takes
                                                    // the action off the Edit button until data is back.
                                                    wallet_ = state.hasData ? state.data : std::nullopt;
                                                    render();
                                                });
}

bool WalletTxDetailScreen::archived() const {
    return detail_ && walletTxArchived(wallet_, detail_->id());
}

void WalletTxDetailScreen::render() {
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = strings();
    // The outgoing arrow stands in while the direction is still unknown.
    detail_ =
        loadedOrPending(query_, QString(), walletTxBackHref(std::nullopt), {}, QStringLiteral("north_east"));
    if (!detail_) {
        return;
    }
    const api::WalletTxDetail& detail = *detail_;
    const bool income = isIncome(detail);
    const bool isArchived = archived();
    const QString headerArrow = income ? QStringLiteral("south_west") : QStringLiteral("north_east");
    setHeader(walletTxTitle(s, detail), detail.walletName(), walletTxBackHref(detail), false,
              LeadingVisual{.glyph = headerArrow, .glyphSize = kHeaderArrow, .positive = income},
              headerArrow);
    // The archived state comes from the wallet and can change while the detail stays equal. Going
    // from {detail, false} to {detail, true} makes the pair differ, and the body is rebuilt with
    // the archived label.
    const std::tuple<api::WalletTxDetail, bool> shown{detail, isArchived};
    if (shown_ != shown || body() != Body::content) {
        shown_ = shown;
        const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(this);
        // One role colours the arrow, the direction label and the amount, so the three agree.
        QColor ui::TokenColors::*tone = income ? &ui::TokenColors::positive : &ui::TokenColors::danger;
        const QString arrow = income ? QStringLiteral("south_west") : QStringLiteral("north_east");

        auto* badge = new QWidget;
        badge->setObjectName(QStringLiteral("wallet-tx-badge"));
        auto* badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(0, 0, 0, 0);
        badgeRow->setSpacing(4);
        badgeRow->addWidget(new ui::IconGlyph(arrow, kBadgeIcon, tone, badge));
        auto* direction =
            new ui::TextLabel(income ? s.walletAddIncome() : s.walletAddExpense(),
                              type.subhead.withSize(kBadgeSize).withWeight(kBadgeWeight), badge);
        direction->setColorRole(tone);
        badgeRow->addWidget(direction);

        auto* caption = new QWidget;
        auto* captionColumn = new QVBoxLayout(caption);
        captionColumn->setContentsMargins(0, 0, 0, 0);
        captionColumn->setSpacing(kCaptionGap);
        auto* paidBy = new QWidget(caption);
        auto* paidRow = new QHBoxLayout(paidBy);
        paidRow->setContentsMargins(0, 0, 0, 0);
        paidRow->setSpacing(kCaptionGap);
        // With the same stretch on the other side, the text stays centred as a group.
        paidRow->addStretch(1);
        if (detail.author().isYou()) {
            // One sentence, so "you" reads as part of it in every language.
            paidRow->addWidget(heroCaption(s.expensesPaidByYou(), paidBy));
        } else {
            // The label, then the name as it is written.
            paidRow->addWidget(heroCaption(s.txdetailPaidBy(), paidBy));
            auto* name = heroCaption(detail.author().name(), paidBy);
            name->setObjectName(QStringLiteral("wallet-tx-author"));
            paidRow->addWidget(name);
        }
        paidRow->addStretch(1);
        captionColumn->addWidget(paidBy);
        if (isArchived) {
            auto* label =
                new ui::TextLabel(s.walletArchivedLabel(),
                                  type.subhead.withSize(kArchivedSize).withWeight(kArchivedWeight), caption);
            label->setColorRole(&ui::TokenColors::warning);
            label->setAlignment(Qt::AlignCenter);
            label->setObjectName(QStringLiteral("wallet-tx-archived"));
            captionColumn->addWidget(label);
        }
        auto* hero = new EntryHero(detail.amountCents(), detail.currency(), caption, badge, tone);
        hero->setObjectName(QStringLiteral("wallet-tx-hero"));

        std::vector<ui::DetailRow*> rows;
        rows.push_back(categoryRow(s, detail.category()));
        addDateAndNote(rows, s, detail.occurredAt(), detail.note());
        auto* details = new ui::DetailsCard(s.txdetailDetails(), std::move(rows));
        details->setObjectName(QStringLiteral("wallet-tx-details"));
        receipts::AttachmentTarget target;
        target.owner = api::AttachmentOwner::walletTx;
        target.id = detail.id();
        // A wallet entry's target carries the wallet id as well as its own, unlike those of
        // expenses and settlements.
        target.walletId = detail.walletId();
        showContent(hero, target, detail.attachment(), detail.canEdit(), details, nullptr);
    }
    // Without edit rights the footer is taken away, and the early return also skips checkEditFlag,
    // so the edit sheet is not opened that way.
    if (!detail.canEdit()) {
        setFooter(std::nullopt);
        return;
    }
    EntryFooterOptions footer;
    footer.busy = busy();
    // An archived entry offers restoring as its one button; an active one offers editing, with
    // archiving beside it.
    if (isArchived) {
        footer.primaryLabel = s.walletRestore();
        footer.primaryIcon = QStringLiteral("unarchive");
        footer.primaryAction = [this] {
            core::spawn(setArchived(false), QStringLiteral("restore wallet entry"));
        };
    } else {
        footer.primaryLabel = s.commonEdit();
        // Until the wallet has loaded, Edit is visible but has no action, because the sheet needs
        // the wallet's kind and currency. The render() from watchWallet() adds it.
        if (wallet_) {
            footer.primaryAction = [this] { edit(); };
        }
        footer.secondaryLabel = s.walletArchive();
        footer.secondaryIcon = QStringLiteral("archive");
        footer.secondaryAction = [this] {
            core::spawn(setArchived(true), QStringLiteral("archive wallet entry"));
        };
    }
    setFooter(footer);
    // While the wallet is missing this passes false; the render after it loads passes true.
    checkEditFlag(wallet_.has_value(), [this] { edit(); });
}

void WalletTxDetailScreen::edit() {
    // The rights are tested again because this can be reached from an action set by an earlier
    // render.
    if (!detail_ || !wallet_ || !detail_->canEdit()) {
        return;
    }
    const api::WalletInfo& info = wallet_->wallet();
    wallet::WalletTxSheetOptions options;
    options.editing = walletTxOf(*detail_);
    // The kind and currency come from the wallet, the wallet id from the entry being edited.
    core::spawn(wallet::showWalletTxSheet(this, inputs_.wallet, info.kind() == QLatin1String("savings_group"),
                                          info.currency(), detail_->walletId(), options),
                QStringLiteral("edit wallet entry"));
}

QCoro::Task<> WalletTxDetailScreen::setArchived(bool archived) {
    if (!detail_) {
        co_return;
    }
    const l10n::Strings s = strings();
    // This comes before setBusy(true), so the early return has no busy state to clear.
    if (!online()) {
        ui::Toast::show(this, s.commonNeedsInternet(), ui::ToastKind::info);
        co_return;
    }
    // The screen may be closed during the wait below. The weak pointer tells afterwards, and the
    // copy of the detail keeps the ids and the way back even if detail_ has been replaced.
    QPointer<WalletTxDetailScreen> self(this);
    const api::WalletTxDetail detail = *detail_;
    // A footer rendered while busy has no actions, so a second press does not start a second
    // write.
    setBusy(true);
    // The last argument offers undo, for restoring as well as for archiving.
    auto step = setWalletTxArchived(archived, s, ui::Toast::of(this), detail.id(), detail.walletId(),
                                    inputs_.wallet.writes, true);
    const bool done = co_await std::move(step);
    // From here to the end, members may be reached only after this test; s and detail are locals
    // and stay valid either way.
    if (!self) {
        co_return;
    }
    self->setBusy(false);
    // Only a successful archive leaves the screen. A restore stays on the entry, and so does a
    // failure, where the user has already seen the error toast.
    if (done && archived) {
        leaveDetail(self, walletTxBackHref(detail));
    }
}

}  // namespace tobrix::entry
