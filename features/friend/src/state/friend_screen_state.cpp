/*
 * Turns the friend query, the queued entries and the paging window into the plain values that the
 * friend screen draws. friendScreenState first picks the mode and returns early without data;
 * otherwise it builds a FriendView and derives the header, balances, tiles and entry rows from it.
 * Amounts whose wording already gives the direction are passed as magnitudes, while entry rows
 * keep their sign. The functions keep no state between calls, so the same inputs, clock reading
 * and strings give the same result.
 */
#include "features/friend/src/state/friend_screen_state.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/src/text/expense_titles.h"
#include "core/src/time/dates.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/widgets/money.h"

namespace tobrix::friends {

namespace {

// The lowest qint64 has no positive counterpart and std::abs on it would overflow, so it becomes
// the largest value, one cent short of the true magnitude.
qint64 magnitudeOf(qint64 cents) {
    return cents == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : std::abs(cents);
}

// The money text the screen speaks and copies: no direction marks.
QString plainMoney(qint64 cents, const QString& currency, const QString& languageCode, bool showPlus) {
    return ui::moneySpokenText(ui::buildMoneyText(cents, currency, languageCode, showPlus));
}

// The subtitle names the payer, while the amount is the user's signed share, so the two can differ
// in whose money they describe. The spoken text repeats title, subtitle and amount, with the plus
// sign included.
EntryRowState expenseRow(const api::FriendExpenseActivity& expense, const QString& friendName,
                         const QString& date, const core::ExpenseTitles& titles, const l10n::Strings& s,
                         const QString& languageCode) {
    EntryRowState row;
    row.id = expense.id();
    row.kind = EntryKind::expense;
    row.title = titles.title(expense.description(), expense.category());
    row.subtitle = (expense.paidByYou() ? s.commonYou() : friendName) + QStringLiteral(" · ") + date;
    row.category = expense.category();
    row.amountCents = expense.youOwe();
    row.currency = expense.currency();
    row.showPlus = true;
    row.spoken = row.title + QStringLiteral(", ") + row.subtitle + QStringLiteral(", ") +
                 plainMoney(row.amountCents, row.currency, languageCode, true);
    return row;
}

EntryRowState paymentRow(const api::FriendSettlementActivity& payment, const QString& date,
                         const l10n::Strings& s, const QString& languageCode) {
    EntryRowState row;
    row.id = payment.id();
    row.kind = EntryKind::payment;
    // Named as everywhere else: by its note when it has one.
    const QString note = payment.note().value_or(QString()).trimmed();
    // The note is trimmed first, so one made only of spaces gets the standard title too.
    row.title = note.isEmpty() ? s.settleSettledNote() : note;
    row.subtitle = date;
    // Signed like the expense shares above and below it, so the rows add up to the balance.
    const qint64 magnitude = magnitudeOf(payment.amountCents());
    // A payment of 2000 cents from the user becomes +2000 and one to the user -2000, whatever sign
    // the stored amount has.
    row.amountCents = payment.fromYou() ? magnitude : -magnitude;
    row.currency = payment.currency();
    row.showPlus = true;
    row.spoken = row.title + QStringLiteral(", ") + row.subtitle + QStringLiteral(", ") +
                 plainMoney(row.amountCents, row.currency, languageCode, true);
    return row;
}

}  // namespace

// Entries revealed for one friend do not carry over: another id starts again at one page, while
// the same id keeps the pages already loaded.
EntryWindow EntryWindow::forFriend(const QString& loadedId) const {
    if (loadedId == friendId) {
        return *this;
    }
    return EntryWindow{loadedId, data::PagedList(kEntryPageSize)};
}

// A negative net means the user owes: -500 gives the "you owe" text, 500 the "owes you" text and 0
// the settled one. The amount itself is not part of the headline.
QString balanceHeadline(qint64 net, const QString& name, const l10n::Strings& strings) {
    if (net < 0) {
        return strings.friendsYouOweName(name);
    }
    if (net > 0) {
        return strings.friendsNameOwesYou(name);
    }
    return people::startCase(strings.friendsSettled());
}

// A createdByYou value settles the question even when it is false; who paid is looked at only when
// the value is absent. An entry that is not an expense is dereferenced as a settlement, so each
// entry must be one or the other.
bool mayDelete(const api::FriendActivity& entry) {
    if (const std::optional<bool> created = entry.createdByYou()) {
        return *created;
    }
    if (const api::FriendExpenseActivity* expense = entry.asExpense()) {
        return expense->paidByYou();
    }
    return entry.asSettlement()->fromYou();
}

// An entry the user may not delete has no remove action at all, while being offline only sets the
// flag on it. Offline also sets the flag on editing a payment, but not on editing an expense.
QList<RowActionState> rowActionStates(const api::FriendActivity& entry, bool online) {
    QList<RowActionState> actions{{RowActionKind::open, false},
                                  {RowActionKind::edit, entry.asSettlement() != nullptr && !online},
                                  {RowActionKind::copyAmount, false}};
    if (mayDelete(entry)) {
        actions.append({RowActionKind::remove, !online});
    }
    return actions;
}

// Asking makes sense only when there is settled history to include or leave out; without it
// everything is exported at once.
ExportChoice exportChoice(const std::optional<people::FriendView>& view) {
    if (!view) {
        return ExportChoice::nothing;
    }
    return view->hasSettledHistory() ? ExportChoice::ask : ExportChoice::allAtOnce;
}

FriendScreenState friendScreenState(const FriendScreenInputs& inputs, const l10n::Strings& s) {
    FriendScreenState state;
    // Data wins over a failed status: a refresh that fails while data is held still shows the
    // content. The error mode needs a failure with no data.
    const bool hasData = inputs.query && inputs.query->hasData && inputs.query->data;
    const bool failed = inputs.query && inputs.query->status == data::QueryStatus::error;
    // During the first load there is neither data nor a failure, so refreshing stays disabled even
    // when online.
    state.refreshEnabled = inputs.online && (hasData || failed);
    if (!hasData) {
        state.mode = failed ? FriendScreenMode::error : FriendScreenMode::loading;
        // Everything not set so far keeps its default, so the header commands, tiles and rows stay
        // off while loading or after an error.
        return state;
    }
    state.mode = FriendScreenMode::content;
    const people::FriendView& view = state.view.emplace(*inputs.query->data, inputs.fallbackCurrency);
    const api::FriendInfo& info = view.detail().friendInfo();
    const QString& name = info.name();
    const QString& lang = inputs.languageCode;

    state.title = name;
    state.isPlaceholder = info.isPlaceholder();
    state.archived = info.archived();
    state.subtitle = state.isPlaceholder ? s.friendsPlaceholderBadge() : QString();
    state.hasActivity = !view.isEmpty();
    state.showPdf = state.hasActivity && inputs.canExport;
    state.showInvite = state.isPlaceholder;
    state.showMore = true;
    state.showFooter = state.hasActivity;
    state.exportEnabled = state.showPdf;

    // The hero.
    state.hero.avatarName = name;
    state.hero.fallbackCurrency = view.primaryCurrency();
    if (const std::optional<core::FriendBalance> primary = view.primaryBalance()) {
        state.hero.label = balanceHeadline(primary->net, name, s);
        state.hero.line = people::BalanceAmount{primary->net, primary->currency};
        // Spoken without a sign because the headline already says who owes.
        state.hero.spoken = plainMoney(magnitudeOf(primary->net), primary->currency, lang, false);
    } else {
        // With no primary balance the hero reads as settled and has no amount line.
        state.hero.label = balanceHeadline(0, name, s);
    }
    for (const core::FriendBalance& other : view.otherBalances()) {
        state.hero.lines.append(people::BalanceLine{
            balanceHeadline(other.net, name, s), people::BalanceAmount{other.net, other.currency},
            plainMoney(magnitudeOf(other.net), other.currency, lang, false)});
    }

    // Who pays whom.
    for (const core::FriendCurrencyStat& open : view.openCurrencies()) {
        // A net of -500 gives a row where the friend receives 500; the sign survives only in
        // youReceive and the text.
        WhoPaysRow row;
        row.youReceive = open.net > 0;
        row.text = row.youReceive ? s.friendsYouReceive() : s.friendsTheyReceive(name);
        row.cents = magnitudeOf(open.net);
        row.currency = open.currency;
        row.breakdown = s.friendsYouGave() + QLatin1Char(' ') +
                        plainMoney(open.youPaid, open.currency, lang, false) + QStringLiteral(" · ") +
                        s.friendsYouGot() + QLatin1Char(' ') +
                        plainMoney(open.theyPaid, open.currency, lang, false);
        row.spoken = row.text + QLatin1Char(' ') + plainMoney(row.cents, row.currency, lang, false) +
                     QStringLiteral(", ") + row.breakdown;
        state.whoPays.append(row);
    }

    // The stats row.
    const people::FriendStatRow stats = view.statRow();
    state.openCount = stats.openCount;
    if (state.hasActivity) {
        // A side with nothing open shows a zero in the stats currency instead of an empty tile.
        const QList<people::AmountPair> zero{people::AmountPair{0, stats.currency}};
        // The tiles hold the open balances, not what either side paid.
        state.stats.append({s.friendsOwesYou(), stats.gave.isEmpty() ? zero : stats.gave, true});
        state.stats.append({s.friendsYouOwe(), stats.got.isEmpty() ? zero : stats.got, false});
    }

    // The entries card.
    state.pending = inputs.pending;
    state.emptyCard = !state.hasActivity;
    state.emptyTitle = s.friendsDetailEmpty(name);
    // The window is matched against the loaded friend's id, so a window left from another friend
    // does not decide how many rows show here.
    const EntryWindow window = inputs.window.forFriend(info.id());
    const QList<api::FriendActivity>& activity = view.activity();
    const qsizetype shown = window.paging.visible(activity).size();
    state.loadMore = window.paging.hasMore(activity.size());
    const l10n::Translator& translator = s.translator();
    // The category key is completed before translation: "general" is looked up as
    // "categories.general". The lambda holds the translator by reference, which is enough because
    // `titles` is used only within this call.
    const core::ExpenseTitles titles(
        [&translator](const QString& key) { return translator.t(QStringLiteral("categories.") + key); },
        s.txdetailExpense());
    const auto& closedAt = view.stats().closedAt;
    for (qsizetype i = 0; i < shown; ++i) {
        const api::FriendActivity& entry = activity[i];
        // Without a clock the relative date cannot be worked out, so the date part of the row
        // stays empty.
        const QString date =
            inputs.clock ? core::formatRelativeDate(core::DateValue(entry.occurredAt()), lang, *inputs.clock)
                         : QString();
        EntryRowState row = entry.asExpense() ? expenseRow(*entry.asExpense(), name, date, titles, s, lang)
                                              : paymentRow(*entry.asSettlement(), date, s, lang);
        // Queued entries sit on top of the card, so with one of them present even row 0 needs a
        // line above it.
        const bool firstInCard = state.pending.isEmpty() && i == 0;
        const auto closed = closedAt.constFind(entry.id());
        // closedAt maps an entry's id to the currencies whose cycle closed there. Such a row gets
        // a marker before it, and the separating line moves from the row to the marker so that
        // only one is drawn; the first item in the card gets none.
        if (closed != closedAt.constEnd()) {
            row.marker = s.friendsCycleSettled() + QStringLiteral(" · ") + closed->join(QStringLiteral(", "));
            row.markerHairline = !firstInCard;
            row.hairline = false;
        } else {
            row.hairline = !firstInCard;
        }
        row.deletable = mayDelete(entry);
        state.rows.append(row);
    }
    return state;
}

}  // namespace tobrix::friends
