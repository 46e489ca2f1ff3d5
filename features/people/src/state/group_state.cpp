/*
 * Turns the state of a group's query, the queued entries and the screen's settings into one plain
 * GroupScreenState. groupScreenState chooses between loading, error and content, fills the hero,
 * the totals and the members, and leaves the activity rows to widenActivity. That function can be
 * called again on the same state with a wider window and appends just the rows still lacking,
 * which is why the state keeps its own GroupView. The menus are worked out apart from this, from a
 * single entry or member and the online flag.
 */
#include "features/people/src/state/group_state.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/src/text/expense_titles.h"
#include "core/src/time/dates.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/people_rules.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/engine/bidi.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/widgets/money.h"

namespace tobrix::people {

namespace {

qint64 groupMagnitude(qint64 cents) {
    // The smallest qint64 has no positive counterpart, so std::abs would overflow on it; the
    // maximum, one cent less, stands in.
    return cents == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : std::abs(cents);
}

QString spokenMoney(qint64 cents, const QString& currency, const QString& languageCode) {
    return ui::moneySpokenText(ui::buildMoneyText(cents, currency, languageCode, false));
}

// The result has at least one amount: a group in EUR with nothing spent gets a single 0 EUR
// instead of an empty list.
QList<BalanceAmount> amountsOr(const QList<api::CurrencyAmount>& amounts, const QString& currency) {
    QList<BalanceAmount> out;
    for (const api::CurrencyAmount& amount : amounts) {
        out.append(BalanceAmount{amount.cents(), amount.currency()});
    }
    if (out.isEmpty()) {
        out.append(BalanceAmount{0, currency});
    }
    return out;
}

ActivityRowState activityRow(const api::GroupActivity& entry, const QString& myId, const QString& date,
                             const core::ExpenseTitles& titles, const l10n::Strings& s,
                             const QString& languageCode) {
    ActivityRowState row;
    row.id = entry.id();
    row.payment = isPayment(entry);
    // Without a known user id nothing counts as the user's own; the emptiness check keeps an empty
    // myId from matching an entry with an empty payer id.
    const bool paidByMe = entry.paidById() && *entry.paidById() == myId && !myId.isEmpty();
    const QString payer = paidByMe ? s.commonYou() : entry.payerName();
    if (row.payment) {
        row.title = s.settleSettledNote();
        // "You" inside a sentence takes its own wording ("Cy paid you", "Du hast Cy bezahlt").
        const bool paidToMe = entry.toUserId() && *entry.toUserId() == myId && !myId.isEmpty();
        const QString receiver = entry.toName().value_or(QString());
        // The order of the cases matters. A payment to the user needs no receiver name, so it is
        // tested before the empty receiver, which leaves just the payer. With the user as payer
        // and Cy as receiver the line is the "you paid" wording; between two others it names both.
        // Someone who is both payer and receiver falls through to the later cases.
        if (paidToMe && !paidByMe) {
            row.subtitle = s.groupsPaymentLinePaidYou(entry.payerName());
        } else if (receiver.isEmpty()) {
            row.subtitle = payer;
        } else if (paidByMe) {
            row.subtitle = s.groupsPaymentLineYouPaid(receiver);
        } else {
            row.subtitle = s.groupsPaymentLine(payer, receiver);
        }
    } else {
        row.title = titles.title(entry.title(), entry.category());
        row.category = entry.category();
        row.subtitle = payer;
    }
    if (!date.isEmpty()) {
        row.subtitle += QStringLiteral(" · ") + date;
    }
    row.amountCents = entry.amountCents();
    row.currency = entry.currency();
    // Built last, because it repeats the subtitle with the date already appended.
    row.spoken = row.title + QStringLiteral(", ") + row.subtitle + QStringLiteral(", ") +
                 spokenMoney(row.amountCents, row.currency, languageCode);
    row.deletable = entry.mine();
    return row;
}

}  // namespace

// Needs state.view, state.hasActivity and state.pending to be set; without a view or activity it
// leaves the state untouched.
void widenActivity(GroupScreenState& state, const GroupScreenInputs& inputs, const l10n::Strings& s) {
    if (!state.view || !state.hasActivity) {
        return;
    }
    const GroupView& view = *state.view;
    const QString& lang = inputs.languageCode;
    // A window that belongs to another group is replaced by a first page, so a paging position
    // isn't carried over from one group to the next.
    const ActivityWindow window = inputs.window.forGroup(view.detail().group().id());
    const QList<api::GroupActivity>& activity = view.activity();
    const qsizetype shown = window.paging.visible(activity).size();
    state.loadMore = window.paging.hasMore(activity.size());
    const l10n::Translator& translator = s.translator();
    const core::ExpenseTitles titles(
        [&translator](const QString& key) { return translator.t(QStringLiteral("categories.") + key); },
        s.txdetailExpense());
    // The number of rows already there is the index of the next entry, so the rows must stem from
    // the same activity list. With 20 rows and a window of 50 over a long list, entries 20 to 49
    // are added; a narrower window adds nothing and removes nothing.
    for (qsizetype i = state.rows.size(); i < shown; ++i) {
        const api::GroupActivity& entry = activity[i];
        const QString date =
            inputs.clock ? core::formatRelativeDate(core::DateValue(entry.occurredAt()), lang, *inputs.clock)
                         : QString();
        ActivityRowState row = activityRow(entry, inputs.myId, date, titles, s, lang);
        // The first row gets a divider just when queued entries stand above it.
        row.divider = i > 0 || !state.pending.isEmpty();
        state.rows.append(row);
    }
}

ActivityWindow ActivityWindow::forGroup(const QString& loadedId) const {
    if (loadedId == groupId) {
        return *this;
    }
    return ActivityWindow{loadedId, data::PagedList(kActivityPageSize)};
}

// Any kind other than "settlement" is handled as an expense by the rows and the menu.
bool isPayment(const api::GroupActivity& entry) {
    return entry.kind() == QLatin1String("settlement");
}

QString groupBalanceLabel(qint64 net, const l10n::Strings& s) {
    if (net < 0) {
        return s.dashboardYouOwe();
    }
    if (net > 0) {
        return s.friendsYouReceive();
    }
    // The settled text stands alone as a label here, so its first letter is raised.
    return startCase(s.friendsSettled());
}

QList<GroupEntryActionState> groupEntryActions(const api::GroupActivity& entry, bool online) {
    QList<GroupEntryActionState> actions{{GroupEntryAction::open, false}};
    // An expense can be edited offline too, so its flag is fixed at false. Editing a payment needs
    // the connection and both user ids; without the ids the action is left out. The user's own
    // expense while offline gives open, edit and copyAmount unflagged, then remove flagged.
    if (!isPayment(entry)) {
        actions.append({GroupEntryAction::edit, false});
    } else if (GroupView::canEditSettlement(entry)) {
        actions.append({GroupEntryAction::edit, !online});
    }
    actions.append({GroupEntryAction::copyAmount, false});
    if (entry.mine()) {
        actions.append({GroupEntryAction::remove, !online});
    }
    return actions;
}

// The conditions for invite and remove match canInvite and removable in groupScreenState; change
// them together, or row and menu disagree.
QList<MemberActionState> memberActions(const api::GroupMember& member, bool online) {
    QList<MemberActionState> actions{{MemberAction::edit, !online}};
    if (member.isPlaceholder() && member.userId()) {
        actions.append({MemberAction::invite, false});
    }
    if (!member.isYou()) {
        actions.append({MemberAction::remove, !online});
    }
    return actions;
}

GroupScreenState groupScreenState(const GroupScreenInputs& inputs, const l10n::Strings& s) {
    GroupScreenState state;
    // Data wins over the query's status: when a refresh fails but earlier data is there, the
    // content stays on screen. The error mode needs a failed query with no data, and no query yet
    // counts as loading.
    const bool hasData = inputs.query && inputs.query->hasData && inputs.query->data;
    if (!hasData) {
        const bool failed = inputs.query && inputs.query->status == data::QueryStatus::error;
        state.mode = failed ? GroupScreenMode::error : GroupScreenMode::loading;
        return state;
    }
    state.mode = GroupScreenMode::content;
    // The view lives inside the state, and this reference points into it, so state.view must not
    // be replaced further down.
    const GroupView& view = state.view.emplace(*inputs.query->data);
    const api::GroupInfo& group = view.detail().group();
    const QString& lang = inputs.languageCode;

    state.title = group.name();
    state.archived = group.archived();
    state.subtitle = groupTypeLabel(s, group.type());
    if (state.archived) {
        state.subtitle += QStringLiteral(" · ") + s.groupsArchived();
    }
    state.onlyMe = view.onlyMe();
    state.hasActivity = view.hasActivity();
    state.showPdf = state.hasActivity && inputs.canExport;
    state.exportEnabled = inputs.canExport;
    state.showFooter = !state.onlyMe;

    // The hero.
    state.hero.fallbackCurrency = group.currency();
    if (const std::optional<api::CurrencyBalance> primary = view.primaryBalance()) {
        state.hero.label = groupBalanceLabel(primary->net(), s);
        state.hero.line = BalanceAmount{primary->net(), primary->currency()};
        // The label already tells the direction, so the spoken amount drops the sign: a net of
        // -1250 keeps -1250 in the line but is spoken as 1250 cents after the "you owe" label.
        state.hero.spoken = spokenMoney(groupMagnitude(primary->net()), primary->currency(), lang);
    } else {
        // No open balance leaves the line unset and uses the settled label.
        state.hero.label = groupBalanceLabel(0, s);
    }
    for (const api::CurrencyBalance& other : view.otherBalances()) {
        state.hero.lines.append(
            BalanceLine{groupBalanceLabel(other.net(), s), BalanceAmount{other.net(), other.currency()},
                        spokenMoney(groupMagnitude(other.net()), other.currency(), lang)});
    }
    state.totalSpent = amountsOr(view.detail().totalSpentByCurrency(), group.currency());
    state.yourShare = amountsOr(view.detail().yourShareByCurrency(), group.currency());

    // The members.
    for (const api::GroupMember& member : view.members()) {
        MemberRowState row;
        row.ref = member.ref();
        // The name set apart, so "(you)" in the language's words decides the line's direction.
        row.title = member.isYou() ? l10n::isolate(member.name()) + QStringLiteral(" (") + s.commonYou() +
                                         QLatin1Char(')')
                                   : member.name();
        row.placeholder = member.isPlaceholder();
        row.canInvite = member.isPlaceholder() && member.userId().has_value();
        row.removable = !member.isYou();
        for (const api::CurrencyBalance& balance : GroupView::openOf(member)) {
            row.open.append(BalanceAmount{balance.net(), balance.currency()});
        }
        state.members.append(row);
    }

    // The activity.
    state.pending = inputs.pending;
    // Hidden in one case: the user is alone in the group, with neither activity nor queued
    // entries. A group with others and no activity shows the section with the empty card, even
    // while entries are queued.
    state.showActivity = !(state.onlyMe && !state.hasActivity && state.pending.isEmpty());
    state.activityHeading =
        s.groupsExpenses() + QStringLiteral(" · ") + QString::number(view.detail().expenseCount());
    state.emptyCard = !state.hasActivity && !state.onlyMe;
    if (!state.hasActivity) {
        return state;
    }
    widenActivity(state, inputs, s);
    return state;
}

}  // namespace tobrix::people
