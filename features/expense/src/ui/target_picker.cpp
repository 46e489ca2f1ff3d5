/*
 * Asks whom a new expense is with and then opens the sheet for that group or friend. The picker
 * widget watches the friends and groups queries; a new state of either runs apply(), which chooses
 * between spinner, error, empty and list content and rebuilds only when its signature of the
 * content changes. Typing in the search field rebuilds just the results, through applyResults(). A
 * tap closes the surrounding sheet with the TargetChoice; showNewExpense() awaits that value and
 * passes it to openExpenseFor(), which gathers currency and cached amounts for the sheet that
 * follows.
 */
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <any>

#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "core/src/util/async.h"
#include "data/src/providers.h"
#include "features/dashboard/public/dashboard_query.h"
#include "features/expense/src/ui/expense_sections.h"
#include "features/expense/src/ui/expense_sheet.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/people_lists.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/engine/search_folding.h"
#include "platform/preferences/preferences_store.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::expense {

namespace {

constexpr int kPickerSpacing = 12;
constexpr int kPickerHintSize = 14;
constexpr int kPickerSpinner = 20;
constexpr int kPickerSpinnerInset = 24;
constexpr int kPickerChipAvatar = 20;
constexpr int kRowAvatar = 40;
// Equal to kRowAvatar, so the titles of group rows, led by a tile, line up with those of friend
// rows, led by an avatar.
constexpr int kTileSize = 40;
constexpr qreal kTileRadius = 12;
constexpr int kTileIcon = 22;
// Counts groups and friends together: 3 groups and 4 friends make 7 and bring up the search field,
// 3 and 3 do not.
constexpr int kSearchFrom = 7;
const QString kGroupsIcon = QStringLiteral("people");
const QString kNoTargetsIcon = QStringLiteral("create_new_folder");
const QString kNoResultsIcon = QStringLiteral("search_off");

// Installs the layout on the widget, which then owns it; the widget must not have a layout yet.
// Margins are zero, so nested columns do not add up indents and the gaps come from the spacing
// argument alone.
QVBoxLayout* pickerColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// An icon on a rounded tile, in place of an avatar.
class IconTile final : public QWidget {
  public:
    IconTile(const QString& icon, QWidget* parent) : QWidget(parent) {
        setFixedSize(kTileSize, kTileSize);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ui::IconGlyph(icon, kTileIcon, &ui::TokenColors::accentStrong, this), 0,
                          Qt::AlignCenter);
    }

  protected:
    // The colour is read from the tokens at paint time rather than stored, so a repaint picks up
    // the tokens then in force. Without the pen switched off an outline would be drawn around the
    // tile.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::TobrixTokens::of(this).accentSoft);
        painter.drawRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
    }
};

// Object name of a recent chip. The kind is part of it, so a group and a friend that share an id
// still get different names.
QString choiceKey(const TargetChoice& choice) {
    const ExpenseTarget target = targetOf(choice);
    return QStringLiteral("target-chip-") + toString(target.kind) + QLatin1Char('-') + target.id;
}

}  // namespace

TargetPicker::TargetPicker(ExpenseServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("target-picker"));
    layout_ = pickerColumn(this, 0);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        // The signature holds no trace of the language. Clearing it makes the next comparison in
        // apply() fail, since a fresh signature has at least the content number, and so the texts
        // are rebuilt in the new strings.
        shownSignature_.clear();
        apply();
    });
    // Both callbacks store their whole state before calling apply(), which looks at the two
    // together, so it does not matter which query reports first.
    if (services_.container) {
        friendsWatch_ = people::friendsProvider(*services_.container, this,
                                                [this](const data::QueryState<api::FriendsResponse>& state) {
                                                    friends_ = state;
                                                    apply();
                                                });
        groupsWatch_ = people::groupsProvider(
            *services_.container, this, [this](const data::QueryState<QList<api::GroupSummary>>& state) {
                groups_ = state;
                apply();
            });
    }
}

// The refresh is spawned, not awaited. The picker changes when one of the watched queries reports
// a new state, not when this call returns.
void TargetPicker::retry() {
    if (services_.container) {
        core::spawn(people::refreshPeople(*services_.container), QStringLiteral("new expense picker retry"));
    }
}

// The field is written only when its text differs, so repeating the shown text leaves it alone.
// The filter is then set here as well, which also covers a list that has no search field.
void TargetPicker::setSearch(const QString& text) {
    if (search_ && search_->text() != text) {
        search_->setText(text);
    }
    search_text_ = text;
    applyResults();
}

// std::any gives back only the exact type put in. The value is therefore wrapped as TargetChoice,
// the type showNewExpense() asks the sheet for, and not as the group or friend inside it.
void TargetPicker::pick(const TargetChoice& choice) {
    ui::AdaptiveSheetScope::closeWith(this, std::any(choice));
}

// Decides what to show, describes it in a signature and returns early if that matches what is on
// screen. A refetch that brings the same names thus leaves the widgets, and a search being typed,
// untouched.
void TargetPicker::apply() {
    if (!strings_) {
        return;
    }
    const l10n::Strings& s = *strings_;
    // True before the first report and during a first fetch. A refetch over existing data does not
    // count, so the list stays up meanwhile; a fetch that ended without data does not count
    // either, so it can lead to the error.
    const auto waiting = [](const auto& state) { return !state || (!state->hasData && state->fetching); };
    Content next = Content::list;
    if (waiting(friends_) || waiting(groups_)) {
        next = Content::spinner;
    } else if (!friends_->hasData && !groups_->hasData) {
        // Needs both queries to be without data. If friends failed but groups brought two entries,
        // the list shows those two groups.
        next = Content::error;
    } else {
        const QList<ExpenseTarget> recent =
            services_.prefs ? recentTargets(*services_.prefs) : QList<ExpenseTarget>();
        // A query without data stands in as an empty list here, because the branch above lets one
        // of the two fail.
        choices_ =
            targetChoices(friends_->data ? friends_->data->byCurrency() : QList<api::FriendCurrencyBalance>(),
                          groups_->data.value_or(QList<api::GroupSummary>()), recent);
        if (choices_.groups.isEmpty() && choices_.friends.isEmpty()) {
            next = Content::empty;
        }
    }
    // Starts with the content number; a list adds the id and name of its groups and friends, then
    // the recent targets. A control character parts id from name, and the list order counts too.
    // Whatever else the rows come to show has to join in, or a change to it alone will not be
    // redrawn.
    QString signature = QString::number(static_cast<int>(next));
    if (next == Content::list) {
        for (const GroupChoice& c : choices_.groups) {
            signature += QLatin1Char('|') + c.group.id() + QChar(0x1F) + c.name();
        }
        for (const FriendChoice& c : choices_.friends) {
            signature += QLatin1Char('|') + c.row.id() + QChar(0x1F) + c.name();
        }
        for (const TargetChoice& c : choices_.recent) {
            signature += QLatin1Char('!') + targetOf(c).encode();
        }
    }
    if (signature == shownSignature_) {
        return;
    }
    shownSignature_ = signature;
    content_ = next;
    if (state_) {
        // A tap inside it may be what led here.
        state_->hide();
        // Deletion waits for the event loop, so it is the hide() before it that takes the old
        // content off the screen before the new one is added.
        state_->deleteLater();
        state_ = nullptr;
    }
    // These four point into the content just given up, so they must be cleared with it. They stay
    // null for spinner, error and empty, which is how applyResults() knows there is no list.
    list_ = nullptr;
    recents_ = nullptr;
    search_ = nullptr;
    results_ = nullptr;
    switch (content_) {
        case Content::spinner: {
            state_ = new QWidget(this);
            state_->setObjectName(QStringLiteral("target-spinner"));
            auto* row = new QHBoxLayout(state_);
            row->setContentsMargins(kPickerSpinnerInset, kPickerSpinnerInset, kPickerSpinnerInset,
                                    kPickerSpinnerInset);
            auto* spinner = new ui::AppSpinner(kPickerSpinner, state_);
            spinner->setFixedSize(kPickerSpinner, kPickerSpinner);
            row->addWidget(spinner, 0, Qt::AlignCenter);
            break;
        }
        case Content::error:
            state_ = new ui::ErrorState(
                s.commonErrorBody(), s.commonRetry(), [this] { retry(); }, this);
            state_->setObjectName(QStringLiteral("target-error"));
            break;
        case Content::empty:
            state_ = new ui::EmptyState(kNoTargetsIcon, s.expensesNoTargets(), QString(), nullptr, this);
            state_->setObjectName(QStringLiteral("target-empty"));
            break;
        case Content::list: {
            state_ = new QWidget(this);
            list_ = state_;
            QVBoxLayout* column = pickerColumn(list_, kPickerSpacing);
            auto* hint =
                new ui::TextLabel(s.expensesPickTarget(),
                                  ui::TobrixTypeScale::of(this).subhead.withSize(kPickerHintSize), list_);
            hint->setColorRole(&ui::TokenColors::textSecondary);
            hint->setWordWrap(true);
            hint->setMaxLines(0);
            column->addWidget(hint);
            if (!choices_.recent.isEmpty()) {
                recents_ = new QWidget(list_);
                recents_->setObjectName(QStringLiteral("target-recents"));
                QVBoxLayout* recentColumn = pickerColumn(recents_, 8);
                recentColumn->addWidget(new FormLabel(s.expensesRecentTargets(), recents_));
                auto* flow = new ui::ChipFlow(false, recents_);
                QList<QWidget*> chips;
                for (const TargetChoice& choice : choices_.recent) {
                    ui::PickChip::Options options;
                    options.label = nameOf(choice);
                    options.leading = new ui::Avatar(nameOf(choice), kPickerChipAvatar);
                    // The choice is captured by value: apply() reassigns choices_ even when it
                    // then keeps the existing chips, so a reference into it would dangle.
                    options.onTap = [this, choice] { pick(choice); };
                    auto* chip = new ui::PickChip(options);
                    chip->setObjectName(choiceKey(choice));
                    chips.append(chip);
                }
                flow->setChildren(chips);
                recentColumn->addWidget(flow);
                column->addWidget(recents_);
            }
            if (choices_.groups.size() + choices_.friends.size() >= kSearchFrom) {
                ui::SearchField::Options options;
                options.placeholder = s.commonSearch();
                options.clearLabel = s.commonClearSearch();
                // Rebuilds the results below and leaves the field itself in place, so typing is
                // not interrupted.
                options.onChanged = [this](const QString& text) {
                    search_text_ = text;
                    applyResults();
                };
                options.onCleared = [this] {
                    search_text_.clear();
                    applyResults();
                };
                search_ = new ui::SearchField(options, list_);
                search_->setObjectName(QStringLiteral("target-search"));
                // Puts the typed text back after a rebuild, so new data arriving in the middle of
                // a search keeps the filter.
                search_->setText(search_text_);
                column->addWidget(search_);
            } else {
                // With the field gone the user could not clear an old filter, and it would go on
                // hiding rows.
                search_text_.clear();
            }
            break;
        }
    }
    layout_->addWidget(state_);
    // A child made under a parent that is already visible starts hidden, so it has to be shown
    // explicitly.
    state_->show();
    applyResults();
}

// Builds the group and friend sections for the current search text. Filtering starts from choices_
// and not from the rows on screen, so deleting a letter brings rows back.
void TargetPicker::applyResults() {
    if (!list_ || !strings_) {
        return;
    }
    const l10n::Strings& s = *strings_;
    if (recents_) {
        // The filter does not cover the recent chips, so they step aside while there is a search
        // text.
        recents_->setVisible(search_text_.isEmpty());
    }
    if (results_) {
        results_->hide();
        // The clear button of the no-results state sits inside this widget and its tap leads here
        // through setSearch(), so the widget has to outlive the call.
        results_->deleteLater();
    }
    results_ = new QWidget(list_);
    results_->setObjectName(QStringLiteral("target-results"));
    QVBoxLayout* column = pickerColumn(results_, kPickerSpacing);
    QList<GroupChoice> groups;
    for (const GroupChoice& c : choices_.groups) {
        if (l10n::matchesSearch(c.name(), search_text_)) {
            groups.append(c);
        }
    }
    QList<FriendChoice> friends;
    for (const FriendChoice& c : choices_.friends) {
        if (l10n::matchesSearch(c.name(), search_text_)) {
            friends.append(c);
        }
    }
    // A list is built only with at least one group or friend, so finding none here means the
    // search text filtered them all out.
    if (groups.isEmpty() && friends.isEmpty()) {
        auto* none = new ui::EmptyState(
            kNoResultsIcon, s.commonNoResults(), s.commonClearSearch(), [this] { setSearch(QString()); },
            results_);
        none->setObjectName(QStringLiteral("target-no-results"));
        column->addWidget(none);
    }
    // Adds one titled card of rows, or nothing for an empty list, so that no heading stands alone
    // above a gap.
    const auto section = [&](const QString& title, const QList<TargetChoice>& items, const QString& keyPrefix,
                             bool icon) {
        if (items.isEmpty()) {
            return;
        }
        auto* box = new QWidget(results_);
        QVBoxLayout* boxColumn = pickerColumn(box, 8);
        boxColumn->addWidget(new FormLabel(title, box));
        auto* rows = new QWidget();
        QVBoxLayout* rowColumn = pickerColumn(rows, 0);
        for (int i = 0; i < items.size(); ++i) {
            const TargetChoice choice = items[i];
            ui::ListRow::Options options;
            options.title = nameOf(choice);
            options.titleIsName = true;
            options.leading = icon ? static_cast<QWidget*>(new IconTile(kGroupsIcon, nullptr))
                                   : static_cast<QWidget*>(new ui::Avatar(nameOf(choice), kRowAvatar));
            options.showChevron = true;
            // Lines go between rows: three rows get two dividers and the first has none above it.
            options.divider = i > 0;
            options.onTap = [this, choice] { pick(choice); };
            auto* row = new ui::ListRow(options, rows);
            row->setObjectName(keyPrefix + targetOf(choice).id);
            rowColumn->addWidget(row);
        }
        ui::AppCard::Options card;
        card.padding = QMargins();
        boxColumn->addWidget(new ui::AppCard(rows, card, box));
        column->addWidget(box);
    };
    // A list of GroupChoice does not convert to a list of TargetChoice, so the items are wrapped
    // one by one to let both sections share the lambda.
    QList<TargetChoice> groupItems;
    for (const GroupChoice& c : groups) {
        groupItems.append(c);
    }
    QList<TargetChoice> friendItems;
    for (const FriendChoice& c : friends) {
        friendItems.append(c);
    }
    section(s.groupsTitle(), groupItems, QStringLiteral("target-group-"), true);
    section(s.friendsTitle(), friendItems, QStringLiteral("target-friend-"), false);
    list_->layout()->addWidget(results_);
    results_->show();
}

// -------------------------------------------------------------------------------------------------

namespace {

// Captures a copy of the services, because the builder can run after the reference passed in has
// gone. The copy also lets showNewExpense() move its own services later.
ui::SheetBuilder pickerBuilder(const ExpenseServices& services) {
    return [services](QWidget* parent) -> QWidget* { return new TargetPicker(services, parent); };
}

ui::SheetOptions pickerOptions(QWidget* context) {
    ui::SheetOptions options;
    options.title = l10n::StringsScope::of(context).expensesNewTitle();
    options.size = ui::SheetSize::content;
    return options;
}

// Empty when there is no session or nobody is signed in.
QString myIdOf(const ExpenseServices& services) {
    if (!services.session) {
        return QString();
    }
    const api::SessionState state = services.session->current();
    return state.user ? state.user->id() : QString();
}

// Order matters to the caller: openExpenseFor() takes the first entry as the currency for the
// friend view.
QStringList userCurrenciesOf(const ExpenseServices& services) {
    QString text;
    if (services.session) {
        const api::SessionState state = services.session->current();
        text = state.user ? state.user->currencies() : QString();
    }
    return core::parseCurrencies(text);
}

}  // namespace

// Not a coroutine itself: the work up to the return happens during the call, and the task handed
// back is that of the sheet.
QCoro::Task<> openExpenseFor(QWidget* context, ExpenseServices services, TargetChoice choice,
                             NewExpenseOptions options) {
    const ExpenseTarget target = targetOf(choice);
    if (services.prefs) {
        // Runs on its own, so the sheet does not wait for the target to be stored.
        core::spawn(rememberTarget(*services.prefs, target), QStringLiteral("remember target"));
    }
    const QStringList mine = userCurrenciesOf(services);
    const std::optional<QString> last = services.prefs ? lastExpenseCurrency(*services.prefs) : std::nullopt;
    if (const auto* group = std::get_if<GroupChoice>(&choice)) {
        ExpenseSheetOptions sheet;
        sheet.prefill = options.prefill;
        sheet.receipt = options.receipt;
        const QString currency = defaultExpenseCurrency(mine, last, group->group.currency());
        return showExpenseSheet(context, std::move(services), currency, group->group.id(), std::move(sheet));
    }
    // Whatever is not a group has to be a friend here; a further alternative in TargetChoice would
    // make std::get throw.
    const api::FriendCurrencyBalance row = std::get<FriendChoice>(choice).row;
    friends::FriendSheetOptions sheet;
    sheet.prefill = options.prefill;
    // An unset placeholder flag counts as registered.
    sheet.counterpartRegistered = !row.isPlaceholder().value_or(false);
    std::optional<api::FriendDetail> detail;
    if (services.container) {
        data::QueryClient& queries = *services.container->read(data::queryClientProvider);
        api::TobrixApi& api = *services.container->read(data::apiProvider);
        // Nothing is awaited, so the sheet opens with what the query client holds at this moment.
        // Without a detail, the amounts come from the dashboard's cached ones below and the scope
        // keeps its default.
        detail = queries.peek(people::friendQuery(api, row.id())).data;
    }
    if (detail) {
        const people::FriendView view(*detail, mine.isEmpty() ? QStringLiteral("EUR") : mine.first());
        sheet.scope = view.amountScope();
        for (const auto& [currency, amounts] : view.globalAmounts()) {
            sheet.global.insert(currency, amounts);
        }
    } else if (services.container) {
        for (const auto& [currency, amounts] : dashboard::cachedGlobalAmounts(*services.container)) {
            sheet.global.insert(currency, amounts);
        }
    }
    // The one-to-one sheet takes no receipt.
    return friends::showFriendExpenseSheet(context, services.friendSheet,
                                           friendExpenseCurrency(row, mine, last), row.id(), row.name(),
                                           myIdOf(services), std::move(sheet));
}

QCoro::Task<> showNewExpense(QWidget* context, ExpenseServices services, NewExpenseOptions options) {
    // The context can be destroyed while the picker is open; the QPointer then turns null, where a
    // plain pointer would dangle after the co_await.
    const QPointer<QWidget> alive(context);
    auto sheet =
        ui::showAdaptiveSheet<TargetChoice>(context, pickerBuilder(services), pickerOptions(context));
    const std::optional<TargetChoice> choice = co_await std::move(sheet);
    // Ends quietly if the picker closed without a choice or its context is gone. Nothing suspends
    // between this check and the call below, so the pointer is still good there.
    if (!choice || !alive) {
        co_return;
    }
    QCoro::Task<> next = openExpenseFor(alive, std::move(services), *choice, std::move(options));
    co_await std::move(next);
}

}  // namespace tobrix::expense
