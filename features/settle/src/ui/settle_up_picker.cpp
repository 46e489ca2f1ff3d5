/*
 * Lists friends and groups with their balances in a sheet and opens the matching settle sheet for
 * the one picked. The body keeps the latest friends and groups query states and the current
 * strings, and when one of them arrives, apply() derives a PickerState and rebuilds the content
 * from scratch. A tapped row closes the sheet with a PickerChoice, which the waiting coroutine
 * receives and routes to the group or the friend flow. The friend flow can also be started
 * directly from a friend row, without the picker.
 */
#include <QPointer>
#include <QVBoxLayout>
#include <any>
#include <variant>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "features/people/public/people_lists.h"
#include "features/settle/src/ui/list_parts.h"
#include "features/settle/src/ui/settle_views.h"
#include "features/settle/src/ui/sheet_support.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/forms/form_sheet.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::settle {

namespace {

constexpr int kRowAvatar = 40;
constexpr int kPickerAmountWidth = 132;
constexpr int kAmountSize = 14;
constexpr int kPickerSemiBold = 600;
constexpr int kHintSide = 4;
constexpr int kHintSize = 14;
constexpr int kPickerHintBelow = 12;
constexpr int kCardSpacing = 16;
const QString kPickerSettledIcon = QStringLiteral("check_circle");

using PickerChoice = std::variant<api::FriendCurrencyBalance, api::GroupSummary>;

// The open balances of a row, one signed amount a line, aligned to the end.
QWidget* balanceColumn(const QList<api::CurrencyBalance>& balances, QWidget* parent) {
    // Currencies are not summed; each gets its own line, and those with a net of zero are skipped.
    // Nets of 500 EUR, 0 USD and -20 CHF give two lines, EUR and CHF. If all are zero, the result
    // is an empty column, not null.
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ui::Money::Options options;
    options.size = ui::MoneySize::inline_;
    options.fit = true;
    options.textStyle =
        ui::TobrixTypeScale::of(parent).subhead.withSize(kAmountSize).withWeight(kPickerSemiBold);
    for (const api::CurrencyBalance& balance : balances) {
        if (balance.net() == 0) {
            continue;
        }
        auto* money = new ui::SignedMoney(balance.net(), balance.currency(), options, column);
        money->setMaximumWidth(kPickerAmountWidth);
        layout->addWidget(money, 0, Qt::AlignTrailing);
    }
    return column;
}

// The two lists run in parallel: names[i] is the object name of rows[i], so names must be at least
// as long as rows.
QWidget* rowsCard(const QList<ui::ListRow::Options>& rows, const QStringList& names, QWidget* parent) {
    auto* list = new QWidget();
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        auto* row = new ui::ListRow(rows[i], list);
        row->setObjectName(names[i]);
        layout->addWidget(row);
    }
    ui::AppCard::Options options;
    // Default QMargins are zero, so the rows reach the card's edges.
    options.padding = QMargins();
    return new ui::AppCard(list, options, parent);
}

}  // namespace

SettlePickerBody::SettlePickerBody(platform::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("settle-picker"));
    layout_ = ui::sheetColumn(this, 0);
    // The strings, friends and groups arrive through separate callbacks. Each stores its own part
    // and then calls apply(), so the order in which they come does not matter.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
    friendsWatch_ =
        people::friendsProvider(container_, this, [this](const data::QueryState<api::FriendsResponse>& s) {
            friends_ = s;
            apply();
        });
    groupsWatch_ =
        people::groupsProvider(container_, this, [this](const data::QueryState<QList<api::GroupSummary>>& s) {
            groups_ = s;
            apply();
        });
    // Draws the first state even if neither query has reported yet; without strings this call does
    // nothing.
    apply();
}

// Starts the refresh without waiting for it and leaves the view alone. The content changes only
// when a callback set up in the constructor runs apply() again.
void SettlePickerBody::retry() {
    core::spawn(people::refreshPeople(container_), QStringLiteral("settle-up picker retry"));
}

void SettlePickerBody::apply() {
    if (!strings_) {
        return;
    }
    const PickerState next = pickerState(friends_, groups_);
    // Stored before any row is built, because the section lambda below reads showHeaders from
    // state_, and state() exposes the same value to callers.
    state_ = next;
    const QString language = ui::sheetLanguage(this);
    QWidget* content = nullptr;
    switch (state_.content) {
        case ListContent::spinner:
            content = sheetSpinner(this);
            break;
        case ListContent::allSettled:
            content = new ui::EmptyState(kPickerSettledIcon, strings_->groupsAllSettled(), QString(), nullptr,
                                         this);
            content->setObjectName(QStringLiteral("settle-all-settled"));
            break;
        case ListContent::error:
            content = new ui::ErrorState(
                strings_->commonErrorBody(), strings_->commonRetry(), [this] { retry(); }, this);
            content->setObjectName(QStringLiteral("settle-error"));
            break;
        case ListContent::list: {
            content = new QWidget(this);
            QVBoxLayout* column = ui::sheetColumn(content, 0);
            auto* hint = sheetText(ui::TobrixTypeScale::of(this).subhead.withSize(kHintSize),
                                   &ui::TokenColors::textSecondary, content);
            hint->setText(strings_->settlePickFriend());
            hint->setContentsMargins(kHintSide, 0, kHintSide, 0);
            column->addWidget(hint);
            column->addSpacing(kPickerHintBelow);
            // Generic because friends and groups are different row types that share name(),
            // balances() and id(). The group flag only selects the object name prefix: id f1
            // becomes settle-pick-f1 for a friend, and g1 becomes settle-pick-group-g1 for a
            // group.
            const auto section = [&](const QString& title, auto rows, bool group) {
                // An empty section leaves no trace: no header, no card and no spacing.
                if (rows.isEmpty()) {
                    return;
                }
                if (state_.showHeaders) {
                    column->addWidget(new ui::SectionHeader(title, QString(), nullptr, content));
                }
                QList<ui::ListRow::Options> options;
                QStringList names;
                for (int i = 0; i < rows.size(); ++i) {
                    const auto& row = rows[i];
                    ui::ListRow::Options o;
                    o.title = row.name();
                    o.titleIsName = true;
                    o.leading = new ui::Avatar(row.name(), kRowAvatar);
                    o.trailing = balanceColumn(row.balances(), content);
                    o.showChevron = true;
                    // Dividers go above each row but the first, so three rows get two.
                    o.divider = i > 0;
                    o.semanticsLabel = pickerRowLabel(row.name(), row.balances(), language);
                    // The tap comes long after this lambda has returned and its rows parameter is
                    // gone, so the handler needs its own copy. Declaring it as PickerChoice also
                    // makes the std::any hold the variant, the type showAdaptiveSheet is
                    // instantiated with, and not the bare row.
                    const PickerChoice choice(row);
                    o.onTap = [this, choice] { ui::AdaptiveSheetScope::closeWith(this, std::any(choice)); };
                    options.append(o);
                    names.append(
                        (group ? QStringLiteral("settle-pick-group-") : QStringLiteral("settle-pick-")) +
                        row.id());
                }
                column->addWidget(rowsCard(options, names, content));
                column->addSpacing(kCardSpacing);
            };
            section(strings_->friendsTitle(), state_.friends, false);
            section(strings_->groupsTitle(), state_.groups, true);
            break;
        }
    }
    // The swap happens once the new content is complete. content_ must then point to it, since the
    // next apply() passes content_ as the widget to replace.
    replaceContent(this, content_, content);
    content_ = content;
}

// -------------------------------------------------------------------------------------------------

namespace {

// Gives an empty id when there is no session or nobody is signed in; callers get no other signal.
QString myIdOf(const SettleServices& services) {
    if (!services.session) {
        return QString();
    }
    const api::SessionState state = services.session->current();
    return state.user ? state.user->id() : QString();
}

// The builder captures only the pointer and the body keeps a reference, so the container must be
// non-null and outlive the sheet.
ui::SheetBuilder pickerBuilder(platform::ProviderContainer* container) {
    return [container](QWidget* parent) -> QWidget* { return new SettlePickerBody(*container, parent); };
}

ui::SheetOptions pickerOptions(QWidget* context) {
    ui::SheetOptions options;
    options.title = l10n::StringsScope::of(context).friendsSettleUp();
    return options;
}

// A group is passed on by id alone, while a friend's whole row goes along because the suggestions
// and the fallback currency are derived from it.
QCoro::Task<> openPicked(QWidget* context, SettleServices services, PickerChoice choice) {
    if (const auto* group = std::get_if<api::GroupSummary>(&choice)) {
        return showGroupSettle(context, std::move(services), group->id());
    }
    return showSettleWithFriend(context, std::move(services), std::get<api::FriendCurrencyBalance>(choice));
}

}  // namespace

QCoro::Task<> showSettleWithFriend(QWidget* context, SettleServices services,
                                   api::FriendCurrencyBalance friendRow) {
    const QString me = myIdOf(services);
    // The user comes first, under the same id that is passed to the sheet as me, so the two can be
    // matched.
    const QList<SettleParty> parties{{me, l10n::StringsScope::of(context).commonYou()},
                                     {friendRow.id(), friendRow.name()}};
    SettleSheetOptions options;
    options.suggestions = friendSuggestions(friendRow);
    options.lockDirection = true;
    return showSettleSheet(context, std::move(services), friendFallbackCurrency(friendRow), me, parties,
                           options);
}

QCoro::Task<> showSettleUpPicker(QWidget* context, SettleServices services) {
    // The context may be destroyed while the sheet is open. The QPointer then turns null, and the
    // coroutine ends instead of opening a sheet on a dead widget.
    const QPointer<QWidget> alive(context);
    auto sheet = ui::showAdaptiveSheet<PickerChoice>(context, pickerBuilder(services.container),
                                                     pickerOptions(context));
    const std::optional<PickerChoice> choice = co_await std::move(sheet);
    // An empty choice means the sheet closed without a pick.
    if (!choice || !alive) {
        co_return;
    }
    co_await openPicked(alive, services, *choice);
}

}  // namespace tobrix::settle
