/*
 * Derives what a wallet's detail data shows for a chosen date range: rows, balances, flows, trend
 * and permitted member actions. The WalletView constructor fixes the range's bounds, and the
 * costlier results are computed on first use and kept in the view, so references to them last no
 * longer than it does. Parsed times and visible row positions come first; filtered(), overall()
 * and trend() build on them, and flows() and periodNet() build on filtered(). Balances cover the
 * whole history, while flows keep to the range.
 */
#include "features/wallet/public/wallet_model.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

#include "core/src/format/js_number.h"
#include "core/src/rules/splits.h"
#include "core/src/time/dates.h"
#include "l10n/src/catalog/translator.h"

namespace tobrix::wallet {

namespace {

using core::detail::saturatingAdd;

qint64 magnitude(qint64 cents) {
    return cents == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max()
                                                       : (cents < 0 ? -cents : cents);
}

// Sums per currency in the order the currencies first appear.
class CurrencySums {
  public:
    // The first amount of a currency appends an entry and records its position; later ones add to
    // that entry in place.
    void add(const QString& currency, qint64 cents) {
        const auto it = index_.constFind(currency);
        if (it == index_.constEnd()) {
            index_.insert(currency, entries_.size());
            entries_.append({currency, cents});
        } else {
            qint64& sum = entries_[*it].second;
            sum = saturatingAdd(sum, cents);
        }
    }
    const QList<std::pair<QString, qint64>>& entries() const { return entries_; }
    // A currency never added reads as 0, which lets flows() ask both sums for every code.
    qint64 of(const QString& currency) const {
        const auto it = index_.constFind(currency);
        return it == index_.constEnd() ? 0 : entries_[*it].second;
    }

  private:
    // Maps a currency to its position in entries_. Entries are only appended, so a stored position
    // stays valid.
    QHash<QString, qsizetype> index_;
    QList<std::pair<QString, qint64>> entries_;
};

api::CurrencyAmount amountOf(const QString& currency, qint64 cents) {
    return api::CurrencyAmount({.currency = currency, .cents = cents});
}

// Largest first, ignoring the sign; the stable sort leaves equal sizes in their incoming order.
void byMagnitude(QList<api::CurrencyAmount>& amounts) {
    std::stable_sort(amounts.begin(), amounts.end(),
                     [](const api::CurrencyAmount& a, const api::CurrencyAmount& b) {
                         return magnitude(a.cents()) > magnitude(b.cents());
                     });
}

}  // namespace

QString toString(MemberAction action) {
    switch (action) {
        case MemberAction::none:
            return QStringLiteral("MemberAction.none");
        case MemberAction::leave:
            return QStringLiteral("MemberAction.leave");
        case MemberAction::ownerCantLeave:
            return QStringLiteral("MemberAction.ownerCantLeave");
        case MemberAction::archive:
            return QStringLiteral("MemberAction.archive");
    }
    // Reached only by a value outside the named actions.
    return {};
}

// Any direction other than exactly "income" counts as an expense, here and in everything that
// builds on it.
bool isIncome(const api::WalletTx& tx) {
    return tx.direction() == QLatin1String("income");
}

// An expense of 1250 cents counts as -1250, so plain addition gives a balance.
qint64 signedCents(const api::WalletTx& tx) {
    return isIncome(tx) ? tx.amountCents() : -tx.amountCents();
}

namespace {

// Text with a 'T' or a space is taken to carry a time and is parsed as it stands; "2024-03-05"
// becomes "2024-03-05T00:00" first.
std::optional<qint64> instantOf(const QString& text) {
    // A day alone is local midnight here, where the date rules of the service would take UTC.
    if (!text.contains(QLatin1Char('T')) && !text.contains(QLatin1Char(' '))) {
        return core::parseJsDate(text + QStringLiteral("T00:00"));
    }
    return core::parseJsDate(text);
}

}  // namespace

std::optional<QDateTime> localTimeOf(const QString& text) {
    const std::optional<qint64> ms = instantOf(text);
    if (!ms) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::LocalTime);
}

// Works on twice the percentage so that halves can be rounded in whole numbers. A balance of 1
// against a target of 8 is 12.5%: 200 / 8 = 25, then (25 + 1) / 2 = 13; a balance of -1 gives -13.
// Without a target above zero there is no percentage, which also rules out dividing by zero.
std::optional<qint64> targetPercent(qint64 balanceCents, std::optional<qint64> targetCents) {
    if (!targetCents || *targetCents <= 0) {
        return std::nullopt;
    }
    // In 128 bits, so neither the scaling nor the rounding can overflow.
    const __int128 scaled = static_cast<__int128>(balanceCents) * 200;
    const __int128 target = *targetCents;
    const __int128 twice = scaled < 0 ? -scaled : scaled;
    __int128 rounded = (twice / target + 1) / 2;  // halves away from zero
    if (scaled < 0) {
        rounded = -rounded;
    }
    // An overfilled target reads as 100, while a negative balance keeps its negative percentage.
    if (rounded > 100) {
        return 100;
    }
    // A hugely negative balance against a tiny target can leave the qint64 range, so it is clamped
    // before the cast.
    if (rounded < std::numeric_limits<qint64>::min()) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(rounded);
}

// The trimmed note wins, then the category's translated name, then a generic income or expense
// label. A note of blanks only counts as none, and "general" counts as no category.
QString walletTxTitle(const l10n::Translator& translator, const api::WalletTx& tx) {
    const QString note = core::jsTrim(tx.note().value_or(QString()));
    if (!note.isEmpty()) {
        return note;
    }
    if (!tx.category().isEmpty() && tx.category() != QLatin1String("general")) {
        return translator.t(QStringLiteral("categories.") + tx.category());
    }
    return translator.t(isIncome(tx) ? QStringLiteral("wallet.addIncome")
                                     : QStringLiteral("wallet.addExpense"));
}

// The window is computed from the member choice_, because the parameter has already been moved
// from. This relies on choice_ being declared before window_ in the class.
WalletView::WalletView(api::WalletDetail detail, WalletRangeChoice choice, QString myUserId,
                       const QDateTime& now)
    : detail_(std::move(detail)),
      choice_(std::move(choice)),
      myUserId_(std::move(myUserId)),
      window_(choice_.window(now)) {
    // Without a window the range is unlimited; a window without an end leaves toMs_ empty and is
    // open towards the future.
    if (window_) {
        fromMs_ = window_->from.toMSecsSinceEpoch();
        if (window_->to) {
            toMs_ = window_->to->toMSecsSinceEpoch();
        }
    }
}

// Holds one slot per transaction, at the same index. An unreadable date stays as an empty slot,
// because skipping it would shift the times of all later rows.
const std::vector<std::optional<qint64>>& WalletView::times() const {
    if (!times_) {
        std::vector<std::optional<qint64>> times;
        times.reserve(detail_.transactions().size());
        for (const api::WalletTx& tx : detail_.transactions()) {
            times.push_back(instantOf(tx.occurredAt()));
        }
        times_ = std::move(times);
    }
    return *times_;
}

// Keeps positions rather than rows, so callers can look up both the transaction and its parsed
// time. In the "mine" scope a row without a user id is left out; any other scope lets every row
// through.
const std::vector<qsizetype>& WalletView::visibleIndexes() const {
    if (!visibleIndexes_) {
        std::vector<qsizetype> indexes;
        const bool mineOnly = detail_.viewScope() == QLatin1String("mine");
        const QList<api::WalletTx>& all = detail_.transactions();
        indexes.reserve(all.size());
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (!mineOnly || (all[i].userId() && *all[i].userId() == myUserId_)) {
                indexes.push_back(i);
            }
        }
        visibleIndexes_ = std::move(indexes);
    }
    return *visibleIndexes_;
}

// Expects a position in the full transaction list, not one in visibleIndexes(). The start belongs
// to the range and the end does not, so adjoining ranges never share an entry. A row with an
// unreadable date passes only when there is no window.
bool WalletView::inWindow(qsizetype index) const {
    if (!window_) {
        return true;
    }
    const std::optional<qint64>& ms = times()[index];
    return ms && *ms >= fromMs_ && (!toMs_ || *ms < *toMs_);
}

// Applies the view scope alone: archived rows and rows outside the range are included.
const QList<api::WalletTx>& WalletView::visible() const {
    if (!visible_) {
        QList<api::WalletTx> list;
        list.reserve(static_cast<qsizetype>(visibleIndexes().size()));
        for (const qsizetype i : visibleIndexes()) {
            list.append(detail_.transactions()[i]);
        }
        visible_ = std::move(list);
    }
    return *visible_;
}

// The unarchived rows of the scope and range; archivedInPeriod() is its counterpart, and together
// they hold every visible row inside the window.
const QList<api::WalletTx>& WalletView::filtered() const {
    if (!filtered_) {
        QList<api::WalletTx> list;
        for (const qsizetype i : visibleIndexes()) {
            const api::WalletTx& tx = detail_.transactions()[i];
            if (!tx.archived().value_or(false) && inWindow(i)) {
                list.append(tx);
            }
        }
        filtered_ = std::move(list);
    }
    return *filtered_;
}

const QList<api::WalletTx>& WalletView::archivedInPeriod() const {
    if (!archivedInPeriod_) {
        QList<api::WalletTx> list;
        for (const qsizetype i : visibleIndexes()) {
            const api::WalletTx& tx = detail_.transactions()[i];
            if (tx.archived().value_or(false) && inWindow(i)) {
                list.append(tx);
            }
        }
        archivedInPeriod_ = std::move(list);
    }
    return *archivedInPeriod_;
}

// Counts archived rows as well, and rows whose date cannot be read, since those fail any window.
int WalletView::hiddenCount() const {
    if (!window_) {
        return 0;
    }
    int hidden = 0;
    for (const qsizetype i : visibleIndexes()) {
        hidden += inWindow(i) ? 0 : 1;
    }
    return hidden;
}

// Balances per currency over all dates, so changing the range does not alter them. They do follow
// the view scope and leave archived rows out.
const QList<api::CurrencyAmount>& WalletView::overall() const {
    if (!overall_) {
        CurrencySums sums;
        // Seeding with zero guarantees an entry for the wallet's own currency even without
        // transactions; the filter below keeps it at zero too.
        sums.add(currency(), 0);
        for (const qsizetype i : visibleIndexes()) {
            const api::WalletTx& tx = detail_.transactions()[i];
            if (!tx.archived().value_or(false)) {
                sums.add(tx.currency(), signedCents(tx));
            }
        }
        QList<api::CurrencyAmount> kept;
        for (const auto& [code, cents] : sums.entries()) {
            if (cents != 0 || code == currency()) {
                kept.append(amountOf(code, cents));
            }
        }
        // Size alone decides the order here: an own balance of 0 EUR comes after 500 USD, so
        // callers must look the own currency up by its code.
        byMagnitude(kept);
        overall_ = std::move(kept);
    }
    return *overall_;
}

// overall() always holds the own currency, so the final zero is only a fallback.
qint64 WalletView::balanceCents() const {
    for (const api::CurrencyAmount& entry : overall()) {
        if (entry.currency() == currency()) {
            return entry.cents();
        }
    }
    return 0;
}

QList<api::CurrencyAmount> WalletView::otherBalances() const {
    QList<api::CurrencyAmount> others;
    for (const api::CurrencyAmount& entry : overall()) {
        if (entry.currency() != currency()) {
            others.append(entry);
        }
    }
    return others;
}

// Income and expense are summed separately, both as amounts without a direction sign, from the
// rows filtered() kept.
const QList<CurrencyFlow>& WalletView::flows() const {
    if (!flows_) {
        CurrencySums income;
        CurrencySums expense;
        for (const api::WalletTx& tx : filtered()) {
            (isIncome(tx) ? income : expense).add(tx.currency(), tx.amountCents());
        }
        QList<CurrencyFlow> list;
        QSet<QString> seen;
        const auto append = [&](const QString& code) {
            if (!seen.contains(code)) {
                seen.insert(code);
                list.append(CurrencyFlow{code, income.of(code), expense.of(code)});
            }
        };
        // Currencies with income come first, then those with expenses only; `seen` stops a
        // currency found in both from being listed twice.
        for (const auto& entry : income.entries()) {
            append(entry.first);
        }
        for (const auto& entry : expense.entries()) {
            append(entry.first);
        }
        const QString& own = currency();
        std::stable_sort(list.begin(), list.end(), [&own](const CurrencyFlow& a, const CurrencyFlow& b) {
            // The own currency leads, and the rest follow by turnover: income 300 with expense 200
            // makes 500 and precedes income 450 alone.
            if ((a.currency == own) != (b.currency == own)) {
                return a.currency == own;
            }
            return saturatingAdd(a.income, a.expense) > saturatingAdd(b.income, b.expense);
        });
        flows_ = std::move(list);
    }
    return *flows_;
}

// Income 5000 against expense 3000 gives 2000. A currency whose two sides are equal is dropped,
// even the wallet's own, so the list can be empty while flows() is not.
QList<api::CurrencyAmount> WalletView::periodNet() const {
    QList<api::CurrencyAmount> nets;
    for (const CurrencyFlow& flow : flows()) {
        if (flow.income != flow.expense) {
            nets.append(amountOf(flow.currency, saturatingAdd(flow.income, -flow.expense)));
        }
    }
    byMagnitude(nets);
    return nets;
}

// The running balance in the wallet's own currency, as one point per local day with entries,
// divided by 100. With 10.00 from before the window, then +5.00 and -2.00 on one day inside it,
// the values are 10 and 13.
const QList<double>& WalletView::trend() const {
    if (!trend_) {
        struct Sample {
            qint64 ms;
            qint64 cents;
        };
        std::vector<Sample> samples;
        // An entry without a readable date has no place on a time line and is skipped here,
        // although overall() counts it.
        for (const qsizetype i : visibleIndexes()) {
            const api::WalletTx& tx = detail_.transactions()[i];
            if (!tx.archived().value_or(false) && tx.currency() == currency() && times()[i]) {
                samples.push_back(Sample{*times()[i], signedCents(tx)});
            }
        }
        // The running sum is only right in time order, and the window checks below rely on it as
        // well.
        std::stable_sort(samples.begin(), samples.end(),
                         [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
        qint64 running = 0;
        std::optional<qint64> opening;
        QList<double> days;
        QDate lastDay;
        for (const Sample& sample : samples) {
            running = saturatingAdd(running, sample.cents);
            // Each earlier entry overwrites the opening value, so what remains is the balance just
            // before the window starts. Entries after the window's end still add to the sum, but
            // no point is drawn from them.
            if (window_ && sample.ms < fromMs_) {
                opening = running;
            } else if (!window_ || !toMs_ || sample.ms < *toMs_) {
                const QDate day = QDateTime::fromMSecsSinceEpoch(sample.ms, Qt::LocalTime).date();
                // A later entry on the same day replaces that day's point, which leaves the
                // closing balance. Comparing with the last day is enough because the samples are
                // sorted.
                if (!days.isEmpty() && day == lastDay) {
                    days.last() = static_cast<double>(running) / 100.0;
                } else {
                    days.append(static_cast<double>(running) / 100.0);
                    lastDay = day;
                }
            }
        }
        QList<double> values;
        // The opening balance is added only in front of at least one day; a range without entries
        // gives an empty trend, not a lone point.
        if (opening && !days.isEmpty()) {
            values.append(static_cast<double>(*opening) / 100.0);
        }
        values.append(days);
        trend_ = std::move(values);
    }
    return *trend_;
}

// Measures the whole balance, not the range's net, and exists for savings wallets only.
std::optional<qint64> WalletView::percent() const {
    return isSavings() ? targetPercent(balanceCents(), detail_.wallet().targetAmountCents()) : std::nullopt;
}

// Covers every member's unarchived entries whatever the view scope or range, marking the user's
// own. An unreadable date becomes 0, the epoch, so the sample still counts but ranks as very old.
QList<core::AmountSample> WalletView::amountScope() const {
    QList<core::AmountSample> samples;
    const QList<api::WalletTx>& all = detail_.transactions();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const api::WalletTx& tx = all[i];
        if (tx.archived().value_or(false)) {
            continue;
        }
        core::AmountSample sample;
        sample.amountCents = tx.amountCents();
        sample.currency = tx.currency();
        sample.atMs = times()[i].value_or(0);
        sample.mine = tx.userId() && *tx.userId() == myUserId_;
        samples.append(sample);
    }
    return samples;
}

// Offers the next range to try while the current one hides rows: today leads to week, then 30
// days, 90 days, year and finally all. The calendar months join that chain at 90 days or year.
std::optional<WalletRange> WalletView::wider() const {
    if (hiddenCount() == 0) {
        return std::nullopt;
    }
    switch (choice_.range) {
        case WalletRange::all:
            return std::nullopt;
        case WalletRange::days30:
            return WalletRange::days90;
        case WalletRange::days90:
            return WalletRange::year;
        case WalletRange::today:
            return WalletRange::week;
        case WalletRange::week:
            return WalletRange::days30;
        case WalletRange::month:
            return WalletRange::days90;
        case WalletRange::lastMonth:
            return WalletRange::year;
        case WalletRange::year:
        case WalletRange::lastYear:
        case WalletRange::custom:
            return WalletRange::all;
    }
    return std::nullopt;
}

// False when the user is archived or not among the members at all.
bool WalletView::meActive() const {
    return std::any_of(detail_.members().begin(), detail_.members().end(),
                       [](const api::WalletMember& member) { return member.isYou() && !member.archived(); });
}

QList<api::WalletMember> WalletView::activeMembers() const {
    QList<api::WalletMember> members;
    for (const api::WalletMember& member : detail_.members()) {
        if (!member.archived()) {
            members.append(member);
        }
    }
    return members;
}

QList<api::WalletMember> WalletView::archivedMembers() const {
    QList<api::WalletMember> members;
    for (const api::WalletMember& member : detail_.members()) {
        if (member.archived()) {
            members.append(member);
        }
    }
    return members;
}

// Choosing between one's own and all entries is offered only from two active members up; archived
// members do not count.
bool WalletView::showViewScope() const {
    return std::count_if(detail_.members().begin(), detail_.members().end(),
                         [](const api::WalletMember& member) { return !member.archived(); }) > 1;
}

bool WalletView::canEdit(const api::WalletTx& tx) const {
    return tx.userId() && *tx.userId() == myUserId_;
}

// A user who is not an active member gets no actions, and neither does an archived row. On their
// own row an owner gets the blocked form of leaving. Any active member may archive another, except
// an owner.
MemberAction WalletView::memberAction(const api::WalletMember& member) const {
    if (member.archived() || !meActive()) {
        return MemberAction::none;
    }
    if (member.isYou()) {
        return member.isOwner() ? MemberAction::ownerCantLeave : MemberAction::leave;
    }
    return member.isOwner() ? MemberAction::none : MemberAction::archive;
}

// Only active members are excluded, so an archived member can be suggested again. Placeholders are
// dropped, and the order of `known` is kept.
QList<api::KnownPerson> walletMemberSuggestions(const QList<api::KnownPerson>& known,
                                                const QList<api::WalletMember>& members) {
    QSet<QString> active;
    for (const api::WalletMember& member : members) {
        if (!member.archived()) {
            active.insert(member.userId());
        }
    }
    QList<api::KnownPerson> out;
    for (const api::KnownPerson& person : known) {
        if (!person.isPlaceholder() && !active.contains(person.userId())) {
            out.append(person);
        }
    }
    return out;
}

}  // namespace tobrix::wallet
