/*
 * Builds the page of one group and keeps it current. GroupDetailScreen collects the query, the
 * online and user watches and the paging window into inputs, and apply() computes a fresh state
 * from them, rebuilds the frame if its shape changed and lets GroupContent draw the state.
 * GroupContent updates its cards in place while their shape stays the same and otherwise makes
 * them anew, keeping the activity list. Presses travel back through actions(), which makes a
 * GroupScreenActions from the state of that moment. The order in apply() matters: state first,
 * then the frame, which may replace the content, then the content.
 */
#include "features/people/public/group_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "features/offline/public/offline.h"
#include "features/people/public/balance_widgets.h"
#include "features/people/public/page_parts.h"
#include "features/people/public/people_writes.h"
#include "features/people/src/ui/group_views.h"
#include "features/people/src/ui/people_rows.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/provider.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/nav/footer_bar.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/outbox_views.h"
#include "ui/src/widgets/row_list.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::people {

namespace {

// Given to both the frame and the footer bar, so body and footer share one width. The title bar of
// the loading placeholder takes a third of it, about 253.
constexpr int kGroupBodyWidth = 760;
constexpr int kGroupGap = 16;
constexpr int kGroupRowGap = 12;
constexpr int kEntryTile = 38;
// Used for the members' amounts and for the activity rows, so the amount columns of both lists
// have the same limit.
constexpr int kMoneyMaxWidth = 132;
constexpr int kTitleAvatar = 28;
constexpr qreal kGroupSkeletonRadius = 8;
// QMargins takes left, top, right, bottom: lists get room above and below only, so their rows
// reach the sides of the card, while kGroupCardPadding insets all four sides.
const QMargins kGroupListPadding(0, 12, 0, 12);
const QMargins kGroupCardPadding(16, 16, 16, 16);

// A column of amounts, each at most 132 wide, at the end edge.
QWidget* amountColumn(const QList<BalanceAmount>& amounts, bool showPlus, bool signColours, QWidget* parent) {
    auto* box = new QWidget(parent);
    QVBoxLayout* column = pageColumn(box, 2);
    for (const BalanceAmount& amount : amounts) {
        ui::Money::Options money;
        money.showPlus = showPlus;
        money.fit = true;
        // With `signColours` the role stays as ui::Money sets it by default; without it the amount
        // gets the plain text colour.
        if (!signColours) {
            money.colorRole = &ui::TokenColors::text;
        }
        auto* made = new ui::Money(amount.cents, amount.currency, money, box);
        made->setMaximumWidth(kMoneyMaxWidth);
        column->addWidget(made, 0, Qt::AlignTrailing);
    }
    return box;
}

// The activity rows as the list paints them: the look of a list row with a category badge or
// the payment tile and the amount at the end.
std::vector<ui::RowItem> activityItems(const QList<ActivityRowState>& rows) {
    std::vector<ui::RowItem> items;
    items.reserve(static_cast<std::size_t>(rows.size()));
    for (const ActivityRowState& row : rows) {
        ui::RowItem item;
        // The key comes from the entry's id, not from its position, so an entry keeps its key when
        // others are added above it: id "42" is "entry-42" in any row.
        item.key = QStringLiteral("entry-") + row.id;
        item.title = row.title;
        item.subtitle = row.subtitle;
        item.leadingSize = kEntryTile;
        // A payment has no category: it gets a fixed icon and tint, and a quieter amount colour
        // than an expense.
        if (row.payment) {
            item.tintIcon = QStringLiteral("payments");
            item.tintRole = &ui::TokenColors::positive;
            item.amountRole = &ui::TokenColors::textSecondary;
        } else {
            item.category = ui::CategoryStyles::of(row.category).id;
            item.amountRole = &ui::TokenColors::text;
        }
        item.amount = ui::PendingAmount{row.amountCents, row.currency};
        item.amountMaxWidth = kMoneyMaxWidth;
        item.dividerAbove = row.divider;
        item.spoken = row.spoken;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Services

GroupServices GroupServices::from(platform::ProviderContainer& container) {
    GroupServices services;
    services.container = &container;
    services.settle = settle::SettleServices::from(container);
    services.writes = container.read(groupWritesProvider);
    platform::ProviderContainer* owner = &container;
    // The sheet's dependencies are gathered from the container at each call, when a sheet is
    // opened, not when the services are made.
    services.invite = [owner](QWidget* context, invite::InviteTarget target, QString title,
                              invite::InviteSheetCallbacks callbacks) {
        return invite::showInviteSheet(context, std::move(target), std::move(title),
                                       invite::inviteSheetDeps(*owner), std::move(callbacks));
    };
    return services;
}

// -------------------------------------------------------------------------------------------------
// Content

GroupContent::GroupContent(GroupDetailScreen* screen, QWidget* parent) : QWidget(parent), screen_(screen) {
    setObjectName(QStringLiteral("group-content"));
    layout_ = pageColumn(this, kGroupGap);
}

GroupContent::~GroupContent() = default;

// Asks the screen each time instead of keeping a copy, so a press on an older card still uses the
// current group, user and connection.
GroupScreenActions GroupContent::actions() const {
    return screen_->actions();
}

// The short way for showMore, which has made sure that the activity list exists. Only the rows and
// the "load more" row are touched.
void GroupContent::updateActivity(const GroupScreenState& state) {
    activityList_->rowModel()->updateRows(activityItems(state.rows));
    if (loadMore_ && !state.loadMore) {
        // Hidden at once because deleteLater waits for the event loop. The pointer is cleared so
        // that a second call doesn't touch the widget again.
        loadMore_->hide();
        loadMore_->deleteLater();
        loadMore_ = nullptr;
    }
}

// Tells whether updateInPlace is enough. The fields compared here are those it has no way to
// change on an existing page. The connection counts because the members' menus are made with their
// disabled reasons fixed. A new expense in a list that already has some can keep the shape; going
// offline changes it. Without an activity list the answer is false, so such a page is remade for
// each state.
bool GroupContent::sameShape(const GroupScreenState& state, bool online) const {
    if (!shown_ || !activityList_ || shown_->mode != GroupScreenMode::content ||
        state.mode != GroupScreenMode::content) {
        return false;
    }
    const GroupScreenState& was = *shown_;
    return online == shownOnline_ && was.onlyMe == state.onlyMe && was.showActivity == state.showActivity &&
           was.hasActivity == state.hasActivity && was.emptyCard == state.emptyCard &&
           was.pending == state.pending && was.loadMore == state.loadMore;
}

// Puts `made` in the place of `old` and points the caller's field at it. replaceWidget hands back
// the old layout item, which the caller must delete; the widget itself isn't deleted with it. It
// goes through deleteLater, as the change may have been started by one of its own handlers.
void GroupContent::swap(QWidget*& old, QWidget* made) {
    delete layout_->replaceWidget(old, made);
    old->hide();
    old->deleteLater();
    old = made;
}

// Relies on sameShape having returned true: the activity list then exists, and with it the hero,
// members and heading widgets that swap replaces.
void GroupContent::updateInPlace(const GroupScreenState& state) {
    // A reference into `shown_`, so showState may store the new state only after this method has
    // returned; otherwise each comparison would find the state equal to itself.
    const GroupScreenState& was = *shown_;
    if (was.hero != state.hero || was.totalSpent != state.totalSpent || was.yourShare != state.yourShare) {
        swap(hero_, heroCard(state));
    }
    // Both lists are compared. The row handlers hold copies of the api members, so a change that
    // doesn't show in the row state must still remake the card.
    if (was.members != state.members || was.view->members() != state.view->members()) {
        swap(members_, membersCard(state, actions()));
    }
    // The list's accessible name repeats the heading and has to change with it.
    if (was.activityHeading != state.activityHeading) {
        swap(heading_, activityHeading(state));
        activityList_->setAccessibleName(state.activityHeading);
    }
    activityList_->rowModel()->updateRows(activityItems(state.rows));
}

// Draws a state by one of two routes: update the existing cards, or clear the column and build it
// again. `shown_` and `shownOnline_` record what is on the page for the next comparison.
void GroupContent::showState(const GroupScreenState& state, const GroupScreenActions& actions) {
    if (sameShape(state, actions.online())) {
        updateInPlace(state);
        shown_ = state;
        return;
    }
    shown_ = state;
    shownOnline_ = actions.online();
    // clearColumn removes the widgets these fields point to, so they are reset and stay null in
    // the loading and error states.
    hero_ = nullptr;
    members_ = nullptr;
    heading_ = nullptr;
    // The activity list outlives the rebuild: its rows are updated in place, not made again.
    if (activityList_) {
        // Taken out of its card before clearColumn runs, since it would go with its parent.
        // `kept_` owns it meanwhile; a loading or error state leaves it there until activityCard
        // next needs a list.
        kept_.reset(activityList_);
        kept_->hide();
        kept_->setParent(nullptr);
    }
    clearColumn(layout_);
    activityList_ = nullptr;
    loadMore_ = nullptr;
    const l10n::Strings s = l10n::StringsScope::of(this);
    if (state.mode == GroupScreenMode::loading) {
        layout_->addWidget(placeholder());
        return;
    }
    if (state.mode == GroupScreenMode::error) {
        // The conditions are tested at the press, not when the error is drawn, so the button works
        // again once the connection is back. For a screen without an id it does nothing.
        GroupDetailScreen* screen = screen_;
        auto* error = new ui::ErrorState(s.commonErrorBody(), s.commonRetry(), [screen] {
            if (screen->services_.container && screen->watches_.online && !screen->id_.isEmpty()) {
                core::spawn(core::ignoringFailure(refreshGroup(*screen->services_.container, screen->id_),
                                                  "the screen shows the failure"),
                            QStringLiteral("group retry"));
            }
        });
        error->setObjectName(QStringLiteral("group-error"));
        layout_->addWidget(error);
        return;
    }
    hero_ = heroCard(state);
    layout_->addWidget(hero_);
    if (state.onlyMe) {
        layout_->addWidget(onlyMeCard(actions));
    }
    GroupContent* content = this;
    // updateInPlace doesn't remake this heading, so its chip asks for the actions at the press.
    // The fixed vertical policy keeps it from growing with the page.
    auto* balances = new ui::SectionHeader(
        s.groupsBalances(), s.friendsInviteChip(), [content] { content->actions().invitePeople(); }, this);
    balances->setObjectName(QStringLiteral("group-balances-heading"));
    balances->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout_->addWidget(balances);
    members_ = membersCard(state, actions);
    layout_->addWidget(members_);
    if (state.showActivity) {
        heading_ = activityHeading(state);
        layout_->addWidget(heading_);
        layout_->addWidget(activityCard(state, actions));
    }
    // Takes up the spare height, so the cards stay together at the top of a tall page.
    layout_->addStretch(1);
}

QWidget* GroupContent::activityHeading(const GroupScreenState& state) {
    auto* heading = new ui::SectionHeader(state.activityHeading, QString(), nullptr, this);
    heading->setObjectName(QStringLiteral("group-activity-heading"));
    heading->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return heading;
}

QWidget* GroupContent::placeholder() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("group-loading"));
    QVBoxLayout* column = pageColumn(box, kGroupGap);
    column->addWidget(new ui::Skeleton(kGroupBodyWidth / 3.0, 22, kGroupSkeletonRadius, box), 0,
                      Qt::AlignLeading);
    for (int card = 0; card < 2; ++card) {
        column->addWidget(skeletonListCard(3, 56, box));
    }
    return box;
}

// Shows the balance on top and, below a rule, what was spent in total beside the user's share. A
// total may hold several amounts, each with its own currency and line.
QWidget* GroupContent::heroCard(const GroupScreenState& state) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(this);
    auto* inner = new QWidget();
    QVBoxLayout* column = pageColumn(inner, kGroupGap);
    auto* summary = new BalanceSummary(state.hero, inner);
    summary->setObjectName(QStringLiteral("group-hero-balance"));
    column->addWidget(summary);
    column->addWidget(new HairlineRule(inner, 0));
    auto* totals = new QWidget(inner);
    auto* row = new QHBoxLayout(totals);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kGroupGap);
    // The pairs point to the lists in `state` instead of copying them, which is fine as they are
    // used only within this call.
    const std::pair<QString, const QList<BalanceAmount>*> columns[] = {
        {s.groupsTotalSpent(), &state.totalSpent}, {s.groupsYourShare(), &state.yourShare}};
    int index = 0;
    for (const auto& [title, amounts] : columns) {
        auto* box = new QWidget(totals);
        // The index only gives the two boxes different object names: the first pass names the
        // total, the second the share.
        box->setObjectName(index++ == 0 ? QStringLiteral("group-total-spent")
                                        : QStringLiteral("group-your-share"));
        QVBoxLayout* boxColumn = pageColumn(box, 4);
        boxColumn->addWidget(wrappedLabel(title, type.footnote, &ui::TokenColors::textSecondary, box), 0,
                             Qt::AlignHCenter);
        for (const BalanceAmount& amount : *amounts) {
            ui::Money::Options money;
            money.colorRole = &ui::TokenColors::text;
            money.fit = true;
            boxColumn->addWidget(new ui::Money(amount.cents, amount.currency, money, box), 0,
                                 Qt::AlignHCenter);
        }
        // Keeps the amounts at the top when the columns differ in length, for example two
        // currencies spent in total but only one in the share. The equal stretch on the next line
        // gives both columns the same weight.
        boxColumn->addStretch(1);
        row->addWidget(box, 1);
    }
    column->addWidget(totals);
    auto* card = new ui::AppCard(inner, {.padding = kGroupCardPadding}, this);
    card->setObjectName(QStringLiteral("group-hero"));
    return card;
}

// The `actions` passed in only decide whether the button for adding an expense is there; the
// presses themselves go through `content`.
QWidget* GroupContent::onlyMeCard(const GroupScreenActions& actions) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(this);
    auto* inner = new QWidget();
    QVBoxLayout* column = pageColumn(inner, kGroupRowGap);
    column->addWidget(new ui::IconGlyph(QStringLiteral("people"), 32, &ui::TokenColors::textSecondary, inner),
                      0, Qt::AlignHCenter);
    auto* text = wrappedLabel(s.groupsOnlyYouText(), type.body, &ui::TokenColors::textSecondary, inner);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    // The card may outlive the state it was made from: each press asks for the actions of the moment.
    GroupContent* content = this;
    auto* invite = new ui::AppButton(
        s.groupsInvitePeople(), [content] { content->actions().invitePeople(); },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::primary,
                               .icon = QStringLiteral("person_add_alt"),
                               .expand = true},
        inner);
    invite->setObjectName(QStringLiteral("group-only-me-invite"));
    column->addWidget(invite);
    if (actions.canAddExpense()) {
        auto* add = new ui::AppButton(
            s.groupsAddExpense(), [content] { content->actions().addExpense(); },
            ui::AppButton::Options{
                .variant = ui::AppButtonVariant::secondary, .icon = QStringLiteral("add"), .expand = true},
            inner);
        add->setObjectName(QStringLiteral("group-only-me-add"));
        column->addWidget(add);
    }
    auto* card = new ui::AppCard(inner, {.padding = kGroupCardPadding}, this);
    card->setObjectName(QStringLiteral("group-only-me"));
    return card;
}

// Makes one row per member. `state.members` and the view's members are read by the same index, so
// they must have the same order, and the view needs at least as many. The state must have a view.
QWidget* GroupContent::membersCard(const GroupScreenState& state, const GroupScreenActions& actions) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(this);
    auto* rows = new QWidget();
    QVBoxLayout* column = pageColumn(rows);
    const QList<api::GroupMember>& members = state.view->members();
    // The rows may outlive the state they were made from: each press asks for the actions of the
    // moment.
    GroupContent* content = this;
    for (int i = 0; i < state.members.size(); ++i) {
        const MemberRowState& row = state.members[i];
        // Copied because the handlers below keep it after this call, when the state's list may
        // have been replaced.
        const api::GroupMember member = members[i];
        ui::ListRow::Options options;
        options.title = row.title;
        options.leading = new ui::Avatar(member.name(), 40);
        if (row.placeholder) {
            // Stays empty for a placeholder that can't be invited; the chip is then made without a
            // handler.
            std::function<void()> onInvite;
            if (row.canInvite) {
                onInvite = [content, member] { content->actions().inviteMember(member); };
            }
            options.inviteChip =
                new ui::InviteChip(s.friendsInviteChip(), s.friendsPlaceholderBadge(), onInvite);
        }
        // No open amounts means nothing is owed either way, shown as a dash instead of an empty
        // space.
        if (row.open.isEmpty()) {
            auto* dash = new ui::TextLabel(QStringLiteral("—"), type.body);
            dash->setColorRole(&ui::TokenColors::textSecondary);
            options.trailing = dash;
        } else {
            options.trailing = amountColumn(row.open, true, true, nullptr);
        }
        options.divider = i > 0;
        options.onTap = [content, member] { content->actions().memberMenu(member); };
        options.onMore = [content, member] { content->actions().memberMenu(member); };
        options.moreLabel = s.l10nMoreButtonTooltip();
        // Unlike the handlers, this list is made now and keeps the connection state it was made
        // with. That is why sameShape asks for a rebuild when the connection changes.
        options.menuActions = actions.memberActions(member);
        if (row.canInvite) {
            options.actions.push_back(
                ui::RowAction{QStringLiteral("person_add_alt"), s.friendsInviteToApp(),
                              [content, member] { content->actions().inviteMember(member); }, false});
        }
        if (row.removable) {
            options.destructiveActions.push_back(
                ui::RowAction{QStringLiteral("remove"), s.groupsRemoveMember(),
                              [content, member] { content->actions().removeMember(member); }, true});
        }
        auto* made = new ui::ListRow(options, rows);
        made->setObjectName(QStringLiteral("member-") + row.ref);
        column->addWidget(made);
    }
    auto* card = new ui::AppCard(rows, {.padding = kGroupListPadding}, this);
    card->setObjectName(QStringLiteral("group-members"));
    return card;
}

// Lays out pending entries and stored activity. With activity, both share one card, pending
// entries first. Without it, pending entries get a card of their own, followed by the empty card
// if the state asks for one.
QWidget* GroupContent::activityCard(const GroupScreenState& state, const GroupScreenActions& actions) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("group-activity"));
    QVBoxLayout* outer = pageColumn(box, kGroupGap);
    auto* rows = new QWidget();
    QVBoxLayout* column = pageColumn(rows);
    for (int i = 0; i < state.pending.size(); ++i) {
        column->addWidget(pendingEntryRow(screen_, screen_->services_.container, state.pending[i].view,
                                          state.pending[i].payment, i > 0, TileShape::rounded, rows));
    }
    if (!state.hasActivity) {
        if (!state.pending.isEmpty()) {
            outer->addWidget(new ui::AppCard(rows, {.padding = kGroupListPadding}, box));
        } else {
            // With no pending entries no card takes `rows`, and it has no parent, so it would leak
            // if it weren't deleted here.
            delete rows;
        }
        if (state.emptyCard) {
            // A copy is enough here: without an activity list sameShape is false, so each new
            // state remakes this card along with its actions.
            const GroupScreenActions copy = actions;
            auto* empty = actions.canAddExpense()
                              ? new ui::EmptyState(QStringLiteral("receipt_long"), s.groupsNoExpenses(),
                                                   s.groupsAddExpense(), [copy] { copy.addExpense(); })
                              : new ui::EmptyState(QStringLiteral("receipt_long"), s.groupsNoExpenses());
            empty->setObjectName(QStringLiteral("group-empty"));
            outer->addWidget(new ui::AppCard(empty, {}, box));
        }
        return box;
    }
    // The rows leave the card's rim free, as list rows clip to it inside a card.
    column->setContentsMargins(1, 0, 1, 0);
    // One painted list, as tall as its rows, in a card without the soft shadow and the press
    // effect of the design system's card, which draw the whole card off screen at every frame
    // however little of it shows: scrolling touches only the rows that show.
    ui::RowListView* list = kept_ ? kept_.release() : new ui::RowListView();
    list->setParent(rows);
    list->setObjectName(QStringLiteral("group-activity-list"));
    list->setAccessibleName(state.activityHeading);
    list->setFitToRows(true);
    list->setOnCard(true);
    GroupContent* content = this;
    // Finds the entry for a row in the screen's current state, as the list lives on while states
    // change. It relies on rows and activity sharing their order. With 20 rows shown out of 50
    // entries, row 20 fails the test against the rows and gives nothing, as does a row left over
    // from a longer list.
    const auto entryAt = [content](int row) -> std::optional<api::GroupActivity> {
        const GroupScreenState& now = content->screen_->state();
        if (!now.view || row < 0 || row >= now.rows.size() || row >= now.view->activity().size()) {
            return std::nullopt;
        }
        return now.view->activity()[row];
    };
    list->onActivated = [content, entryAt](int row) {
        if (const auto entry = entryAt(row)) {
            content->actions().open(*entry);
        }
    };
    list->setMore(s.l10nMoreButtonTooltip(), [content, entryAt](int row) {
        if (const auto entry = entryAt(row)) {
            content->actions().rowMenu(*entry);
        }
    });
    list->menuFor = [content, entryAt](int row) {
        const auto entry = entryAt(row);
        return entry ? content->actions().rowActions(*entry) : std::vector<ui::MenuAction>{};
    };
    list->actionsFor = [content, entryAt](int row) {
        std::vector<ui::RowAction> out;
        const auto entry = entryAt(row);
        // Indexing the rows directly is allowed only because entryAt has already checked `row`
        // against their size. The action then holds the entry itself, so it deletes that one even
        // if rows move before the press.
        if (entry && content->screen_->state().rows[row].deletable) {
            const l10n::Strings strings = l10n::StringsScope::of(content);
            out.push_back(ui::RowAction{QStringLiteral("delete"), strings.commonDelete(),
                                        [content, entry] { content->actions().deleteEntry(*entry); }, true});
        }
        return out;
    };
    list->rowModel()->updateRows(activityItems(state.rows));
    list->show();
    activityList_ = list;
    column->addWidget(list);
    if (state.loadMore) {
        GroupDetailScreen* screen = screen_;
        // Queued, because showMore may remove this very row or rebuild the page, which must not
        // happen inside the row's own handler. With the screen as the context object, Qt drops the
        // call if the screen is destroyed first.
        auto* more = new ui::LoadMoreRow(s.commonLoadMore(), [screen] {
            QMetaObject::invokeMethod(
                screen, [screen] { screen->showMore(); }, Qt::QueuedConnection);
        });
        more->setObjectName(QStringLiteral("group-load-more"));
        column->addWidget(more);
        loadMore_ = more;
    }
    outer->addWidget(new PeopleListCard(rows, box));
    return box;
}

// -------------------------------------------------------------------------------------------------
// Screen

GroupDetailScreen::GroupDetailScreen(QString id, bool embedded, GroupServices services, QWidget* parent)
    : QWidget(parent),
      id_(std::move(id)),
      embedded_(embedded),
      services_(std::move(services)),
      paging_(kActivityPageSize),
      state_(std::make_unique<GroupScreenState>()),
      frame_(this, [this] {
          // The header also depends on frame_.compact(), which isn't part of the shape. Clearing
          // the shape makes apply() build the frame again even if the state is the same.
          shape_.reset();
          apply();
      }) {
    setObjectName(embedded_ ? QStringLiteral("pane-group-") + id_ : QStringLiteral("screen.group-detail"));
    new ui::AccentScope(ui::SectionAccents::forLocation(QStringLiteral("/friends")), this);
    // Starts with the screen's own id, so the first load of that group doesn't count as a switch
    // and leaves the paging alone.
    windowGroup_ = id_;
    if (id_.isEmpty()) {
        // Without an id there is nothing to load: the error state.
        data::QueryState<api::GroupDetail> failed;
        failed.status = data::QueryStatus::error;
        query_ = failed;
    } else if (services_.container) {
        // Each report replaces the stored query and redraws. The screen keeps no other copy of the
        // group than this query and the state made from it.
        queryWatch_ = groupDetailProvider(*services_.container, id_, this,
                                          [this](const data::QueryState<api::GroupDetail>& state) {
                                              query_ = state;
                                              apply();
                                          });
    }
    // Without an id the watches get no container, as there is no group to follow.
    watches_.follow(id_.isEmpty() ? nullptr : services_.container, data::QueryKeys::group(id_),
                    services_.settle, this, [this] { apply(); });
    // The frame and the content hold finished texts. Dropping the shape makes rebuildFrame create
    // both anew, so all of them are made from the new strings.
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) {
        shape_.reset();
        apply();
    });
}

GroupDetailScreen::~GroupDetailScreen() = default;

const GroupScreenState& GroupDetailScreen::state() const {
    return *state_;
}

ui::CollapsingScaffold* GroupDetailScreen::scaffold() const {
    return frame_.scaffold();
}

// Empty until the user is known; comparisons with a member's id then simply don't match.
QString GroupDetailScreen::myId() const {
    return watches_.userId.value_or(QString());
}

// A new snapshot for each call. Callers should use it at once and ask again at the next press,
// because the view and the connection in it don't follow later changes.
GroupScreenActions GroupDetailScreen::actions() {
    return GroupScreenActions(this, services_, id_, myId(), state_->view, watches_.online);
}

void GroupDetailScreen::exportStatement() {
    actions().exportStatement();
}

// Widens the window by a step and, if the same group's list is on the page, adds the rows without
// redrawing the rest. In other cases it falls back to apply(), which uses the window already
// widened.
void GroupDetailScreen::showMore() {
    paging_.loadMore();
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    // Remembered before the call to inputs(), which can move the window to another group. The two
    // ids then differ and the whole page is drawn, since the new rows would belong to a different
    // list.
    const QString shownGroup = windowGroup_;
    const GroupScreenInputs next = inputs(s);
    // Only rows come: the list takes them in place and the rest of the page stays as it is.
    if (content_ && content_->activityList() && state_->mode == GroupScreenMode::content &&
        state_->showActivity && state_->hasActivity && windowGroup_ == shownGroup) {
        widenActivity(*state_, next, s);
        content_->updateActivity(*state_);
        return;
    }
    apply();
}

// Not a plain getter: it may reset the paging window as a side effect, and does so before the
// window is copied into the inputs.
GroupScreenInputs GroupDetailScreen::inputs(const l10n::Strings& s) {
    GroupScreenInputs inputs;
    inputs.query = query_;
    inputs.myId = myId();
    inputs.pending = pendingPageEntries(services_.container, s.translator(), watches_.ghosts);
    // The window belongs to one group: a pane that switched groups starts again at one page.
    if (query_ && query_->data) {
        const QString loaded = query_->data->group().id();
        // With three pages open for group "a", data for group "b" sets the window to "b" with one
        // page. Later data for "b" leaves the paging as it is.
        if (loaded != windowGroup_) {
            windowGroup_ = loaded;
            paging_ = data::PagedList(kActivityPageSize);
        }
    }
    inputs.window = ActivityWindow{windowGroup_, paging_};
    inputs.canExport = static_cast<bool>(services_.exporter);
    inputs.languageCode = s.translator().code();
    inputs.clock = services_.settle.clock;
    return inputs;
}

// The one way from inputs to the page, run for each change of data, watches or language.
void GroupDetailScreen::apply() {
    // Without a strings scope no text can be made, so nothing is drawn; the language binding calls
    // apply() again.
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    *state_ = groupScreenState(inputs(s), s);
    // Must come before showState: it may replace `content_`, and on the first run it creates it.
    rebuildFrame();
    content_->showState(*state_, actions());
    // The name can change while the shape stays the same, so the avatar in the existing header is
    // updated here, and title and subtitle through the frame below.
    if (titleAvatar_) {
        titleAvatar_->setName(state_->title);
    }
    frame_.show(state_->title, state_->subtitle, state_->mode == GroupScreenMode::loading, watches_.online,
                state_->mode == GroupScreenMode::content && state_->exportEnabled);
}

// Makes header, footer and content anew, but only if the shape differs or no frame stands yet.
// Loading to content changes the first flag, for instance, and a first expense the second; a new
// title alone changes none, and the frame stays.
void GroupDetailScreen::rebuildFrame() {
    const bool loaded = state_->mode == GroupScreenMode::content;
    const std::tuple<bool, bool, bool> shape{loaded, state_->hasActivity, state_->onlyMe};
    if (shape_ && *shape_ == shape && frame_.built()) {
        return;
    }
    shape_ = shape;
    const l10n::Strings s = l10n::StringsScope::of(this);
    frame_.clear();

    PageHeader header;
    header.kind = QStringLiteral("group");
    header.id = id_;
    header.title = state_->title;
    header.subtitle = state_->subtitle;
    header.embedded = embedded_;
    header.loaded = loaded;
    header.online = watches_.online;
    if (services_.container && !id_.isEmpty()) {
        platform::ProviderContainer* container = services_.container;
        // The refresh function holds the container and the id, not the screen, so a refresh still
        // running doesn't depend on the page. Without an id there is none.
        const QString id = id_;
        header.refresh = [container, id] { return refreshGroup(*container, id); };
    }
    if (loaded) {
        titleAvatar_ = new ui::Avatar(state_->title, kTitleAvatar);
        titleAvatar_->setObjectName(QStringLiteral("group-avatar"));
        header.titleLeading = titleAvatar_;
        // A compact header keeps the name whole: exporting moves into the menu.
        const bool pdfInMenu = state_->showPdf && frame_.compact();
        // With the export allowed, exactly one place offers it: a wide header shows the pill and
        // the menu leaves it out, a compact one has no pill and groupMenu(true) adds the entry.
        if (state_->showPdf && !pdfInMenu) {
            header.actions.push_back(
                pagePdfPill(QStringLiteral("group-pdf"), s.groupsExportPdf(), [this] { exportStatement(); }));
        }
        header.actions.push_back(
            pageMenuButton(QStringLiteral("group-more"), s.l10nMoreButtonTooltip(),
                           [this, pdfInMenu] { return actions().groupMenu(pdfInMenu); }));
    } else {
        // Otherwise apply() would set the name on an avatar that belonged to the cleared frame.
        titleAvatar_ = nullptr;
    }
    if (loaded && state_->showFooter) {
        // Stays empty when no service can add expenses, and the footer bar gets the empty
        // function.
        std::function<void()> addExpense;
        if (services_.addExpense) {
            addExpense = [this] { actions().addExpense(); };
        }
        frame_.setFooter(pageFooterBar(
            QStringLiteral("group"), s.groupsAddExpense(), std::move(addExpense), s.groupsSettleUp(),
            [this] { actions().settleUp(); }, kGroupBodyWidth, this));
    }
    // A new content has no `shown_` state, so the showState call that follows in apply() takes the
    // full route and fills it.
    content_ = new GroupContent(this);
    frame_.build(
        std::move(header), content_, kGroupBodyWidth, [this] { exportStatement(); },
        loaded && state_->exportEnabled);
}

}  // namespace tobrix::people
