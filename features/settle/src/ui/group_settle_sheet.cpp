/*
 * Shows the transfers that would settle a group as rows and, once one is picked, opens the payment
 * sheet filled in for it. showGroupSettle() awaits a sheet whose body is a GroupTransfersBody. The
 * body rebuilds its content when the strings or the watched group detail change, and a tap on a
 * row closes the sheet with a GroupSettleChoice. That choice holds its own copies of the transfer
 * and the parties, so the second sheet needs nothing from the closed body.
 */
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <any>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "features/people/public/group_view.h"
#include "features/settle/src/ui/list_parts.h"
#include "features/settle/src/ui/settle_views.h"
#include "features/settle/src/ui/sheet_support.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/forms/form_sheet.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::settle {

namespace {

constexpr int kFlowAvatar = 28;
constexpr int kFlowArrow = 14;
constexpr int kFlowSpacing = 2;
constexpr int kAmountWidth = 132;
constexpr int kHintBelow = 8;
constexpr int kBold = 700;
const QString kSettledIcon = QStringLiteral("check_circle");

// Payer and receiver as two small initials avatars with an arrow between them; decoration only.
QWidget* flowAvatars(const QString& from, const QString& to) {
    auto* box = new QWidget();
    // Mouse events pass through to what lies beneath, so a tap on the avatars counts as a tap on
    // the row.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kFlowSpacing);
    row->addWidget(new ui::Avatar(from, kFlowAvatar, box));
    row->addWidget(
        new ui::IconGlyph(QStringLiteral("arrow_forward"), kFlowArrow, &ui::TokenColors::textTertiary, box),
        0, Qt::AlignVCenter);
    row->addWidget(new ui::Avatar(to, kFlowAvatar, box));
    return box;
}

QWidget* transferAmount(const api::GroupTransfer& transfer, QWidget* parent) {
    ui::Money::Options options;
    options.size = ui::MoneySize::inline_;
    options.fit = true;
    options.colorRole = &ui::TokenColors::text;
    options.textStyle = ui::TobrixTypeScale::of(parent).subhead.withWeight(kBold);
    auto* money = new ui::Money(transfer.amountCents(), transfer.currency(), options, parent);
    // A cap, not a fixed width: short amounts stay narrow, and a long one can't take the row from
    // the names.
    money->setMaximumWidth(kAmountWidth);
    return money;
}

}  // namespace

GroupTransfersBody::GroupTransfersBody(platform::ProviderContainer& container, QString groupId, QString myId,
                                       QWidget* parent)
    : QWidget(parent), container_(container), groupId_(std::move(groupId)), myId_(std::move(myId)) {
    setObjectName(QStringLiteral("group-settle"));
    // The layout has to exist before the first apply(), because replaceContent() adds to it
    // without a check.
    layout_ = ui::sheetColumn(this, 0);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
    watch_ = people::groupDetailProvider(container_, groupId_, this,
                                         [this](const data::QueryState<api::GroupDetail>& s) {
                                             detail_ = s;
                                             apply();
                                         });
    // Covers the case where neither callback has run yet; without strings it returns and changes
    // nothing.
    apply();
}

// Rebuilds the whole content from detail_ and strings_ instead of patching it. Each case makes one
// widget under this body, and the end swaps it for the one before. While there are no strings it
// returns early and leaves things as they are.
void GroupTransfersBody::apply() {
    if (!strings_) {
        return;
    }
    state_ = groupSettleState(detail_);
    QWidget* content = nullptr;
    switch (state_.content) {
        case ListContent::spinner:
            content = sheetSpinner(this);
            break;
        case ListContent::allSettled:
            content =
                new ui::EmptyState(kSettledIcon, strings_->groupsAllSettled(), QString(), nullptr, this);
            content->setObjectName(QStringLiteral("settle-all-settled"));
            break;
        case ListContent::error: {
            // The retry captures the container and a copy of the id, not `this`, so the refresh it
            // starts doesn't depend on the body still being there.
            platform::ProviderContainer* container = &container_;
            const QString groupId = groupId_;
            content = new ui::ErrorState(
                strings_->commonErrorBody(), strings_->commonRetry(),
                [container, groupId] {
                    core::spawn(people::refreshGroup(*container, groupId),
                                QStringLiteral("group settle retry"));
                },
                this);
            content->setObjectName(QStringLiteral("settle-error"));
            break;
        }
        // This case dereferences detail_->data, so groupSettleState() may answer `list` only when
        // the detail holds data.
        case ListContent::list: {
            content = new QWidget(this);
            QVBoxLayout* column = ui::sheetColumn(content, 0);
            auto* hint =
                sheetText(ui::TobrixTypeScale::of(this).footnote, &ui::TokenColors::textTertiary, content);
            hint->setText(strings_->groupsSettlePickHint());
            column->addWidget(hint);
            column->addSpacing(kHintBelow);
            // The parties as the detail shows them now.
            const QList<SettleParty> parties =
                people::GroupView(*detail_->data).settleParties(strings_->commonYou());
            const QString language = ui::sheetLanguage(this);
            auto* list = new QWidget();
            auto* rows = new QVBoxLayout(list);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(0);
            for (int i = 0; i < state_.transfers.size(); ++i) {
                const api::GroupTransfer& transfer = state_.transfers[i];
                const TransferRowState row = transferRowState(transfer, myId_, *strings_, language);
                ui::ListRow::Options options;
                options.title = row.title;
                options.titleIsName = true;
                options.subtitle = row.subtitle;
                options.leading = flowAvatars(row.payerLabel, row.payeeLabel);
                options.trailing = transferAmount(transfer, list);
                // No line above the first row: of three transfers, those at index 1 and 2 get a
                // divider.
                options.divider = i > 0;
                options.muted = !row.recordable;
                options.showChevron = row.recordable;
                options.semanticsLabel = row.spokenLabel;
                // A row that can't be recorded gets no tap handler, in step with its muted look
                // and missing chevron above.
                if (row.recordable) {
                    // A copy, since `transfer` refers into state_, which the next apply()
                    // overwrites, and the choice has to outlast this sheet.
                    const GroupSettleChoice choice{transfer, parties};
                    options.onTap = [this, choice] {
                        // The type inside the std::any has to match the one showGroupSettle()
                        // opens the sheet with, GroupSettleChoice.
                        ui::AdaptiveSheetScope::closeWith(this, std::any(choice));
                    };
                }
                auto* widget = new ui::ListRow(options, list);
                widget->setObjectName(QStringLiteral("transfer-") + QString::number(i));
                rows->addWidget(widget);
            }
            ui::AppCard::Options card;
            // Zero padding lets the rows reach the card's edges.
            card.padding = QMargins();
            column->addWidget(new ui::AppCard(list, card, content));
            break;
        }
    }
    // replaceContent() uses the new widget unchecked, so a ListContent value added later needs a
    // case that sets `content`. content_ is updated after the swap because it is the old widget of
    // the next one.
    replaceContent(this, content_, content);
    content_ = content;
}

// -------------------------------------------------------------------------------------------------

namespace {

// The signed-in user's id at this moment, or an empty string without a session or a user.
QString sessionUserId(const SettleServices& services) {
    if (!services.session) {
        return QString();
    }
    const api::SessionState state = services.session->current();
    return state.user ? state.user->id() : QString();
}

ui::SheetBuilder transfersBuilder(platform::ProviderContainer* container, const QString& groupId,
                                  const QString& myId) {
    // The ids are copied into the builder, so it may run after the caller's variables are gone.
    // The container stays a pointer and must outlive the sheet.
    return [container, groupId, myId](QWidget* parent) -> QWidget* {
        return new GroupTransfersBody(*container, groupId, myId, parent);
    };
}

ui::SheetOptions transfersOptions(QWidget* context) {
    ui::SheetOptions options;
    options.title = l10n::StringsScope::of(context).groupsSettleUp();
    return options;
}

// A plain function that passes on the task of showSettleSheet(). That function takes the currency,
// id and parties by value, so the references here are needed only during the call.
QCoro::Task<> recordChoice(QWidget* context, SettleServices services, const QString& groupId,
                           const QString& myId, const GroupSettleChoice& choice) {
    SettleSheetOptions options;
    options.groupId = groupId;
    // The prefill also makes showSettleSheet() skip its canSettle() test.
    options.prefill = people::GroupView::prefillOf(choice.transfer);
    options.lockDirection = true;
    return showSettleSheet(context, std::move(services), choice.transfer.currency(), myId, choice.parties,
                           options);
}

}  // namespace

QCoro::Task<> showGroupSettle(QWidget* context, SettleServices services, QString groupId) {
    // The context widget may be destroyed while the sheet is open; the QPointer then reads null.
    const QPointer<QWidget> alive(context);
    const QString myId = sessionUserId(services);
    auto sheet = ui::showAdaptiveSheet<GroupSettleChoice>(
        context, transfersBuilder(services.container, groupId, myId), transfersOptions(context));
    const std::optional<GroupSettleChoice> choice = co_await std::move(sheet);
    // Ends here when the sheet closed without a choice, or when there is no widget left to open
    // the next one from.
    if (!choice || !alive) {
        co_return;
    }
    co_await recordChoice(alive, services, groupId, myId, *choice);
}

}  // namespace tobrix::settle
