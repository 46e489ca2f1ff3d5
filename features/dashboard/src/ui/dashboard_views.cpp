/*
 * Builds the dashboard's cards, sections and loading placeholders as free functions that take
 * plain values, the strings and a parent, and return a finished widget tree. The group, friend and
 * recent lists follow one pattern: a column of ui::ListRow that listCard wraps in a named card.
 * Navigation leaves through ContentActions::push, which pushing binds to a location made by one of
 * the location functions or carried by a recent row. Amounts in wallet and recent rows go through
 * amountCell, so they share one size and width limit. There is no way to update a tree once it is
 * returned, so new data means calling the builder again.
 */
#include "features/dashboard/src/ui/dashboard_views.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "features/dashboard/public/trend_line.h"
#include "features/people/public/balance_widgets.h"
#include "platform/router/location.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/category_icon.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::dashboard {

namespace {

// Limits both the amounts and the side notes below them, so a trailing column of recent activity
// keeps to one width.
constexpr int kAmountMaxWidth = 132;
// Shared by the group square, the avatar, the category icon and the skeleton circle, so titles
// start at the same place in every list.
constexpr int kLeadingSize = 40;
constexpr int kLeadingIcon = 22;
constexpr int kTileRadius = 12;
constexpr int kCardPadding = 16;
constexpr int kHeaderGap = 10;
constexpr int kHeaderIcon = 22;
constexpr int kSectionGap = 8;
constexpr int kDayPadding = 16;
constexpr int kDayTop = 12;
constexpr int kDayBottom = 4;
constexpr int kHeroSkeleton = 186;
constexpr int kSkeletonBar = 14;
constexpr int kSkeletonShort = 64;
constexpr int kSkeletonRadius = 8;
constexpr int kSkeletonGap = 12;
constexpr qreal kTileTint = 0.14;
constexpr qreal kHeroRadius = 28;
// Rows paint their own fill: room above and below keeps the card's corners round.
const QMargins kListPadding(0, 8, 0, 8);

// Installs the layout on the widget, which must not have one yet. Margins and spacing are set even
// when they are zero, because Qt would otherwise fill in the style's own defaults and rows would
// not sit flush.
QVBoxLayout* column(QWidget* widget, int spacing = 0, QMargins margins = {}) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// A group glyph on a rounded square tinted with the accent; decoration only.
class TintSquare final : public QWidget {
  public:
    TintSquare(const QString& icon, QWidget* parent) : QWidget(parent) {
        setFixedSize(kLeadingSize, kLeadingSize);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ui::IconGlyph(icon, kLeadingIcon, &ui::TokenColors::accentStrong, this), 0,
                          Qt::AlignCenter);
        // Presses pass through to the widget beneath, so a tap on the square still counts as a tap
        // on the row that holds it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this the default pen would draw an outline around the tinted square.
        painter.setPen(Qt::NoPen);
        // The accent is looked up at each paint instead of being stored, so a repaint after a
        // theme change picks up the new colour.
        painter.setBrush(ui::withAlphaF(ui::TobrixTokens::of(this).accent, kTileTint));
        painter.drawRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
    }
};

// The returned callback holds its own copies of push and location, so it stays usable after the
// actions and the builder's loop variables are gone. With an empty push it does nothing; calling
// an empty std::function would throw.
std::function<void()> pushing(const ContentActions& actions, const QString& location) {
    const auto push = actions.push;
    return [push, location] {
        if (push) {
            push(location);
        }
    };
}

// The padding has no left or right part, so the rows reach the card's side edges. The name is set
// on the card, not on the rows widget inside it.
QWidget* listCard(QWidget* rows, QWidget* parent, const QString& name) {
    auto* card = new ui::AppCard(rows, {.padding = kListPadding}, parent);
    card->setObjectName(name);
    return card;
}

}  // namespace

// The id goes through encodeComponent and is not joined raw, so that a character with a meaning in
// a path, such as a slash, is not read as part of the route. The two functions below follow the
// same rule.
QString groupLocation(const QString& id) {
    return QStringLiteral("/groups/") + platform::encodeComponent(id);
}
QString friendLocation(const QString& id) {
    return QStringLiteral("/friends/") + platform::encodeComponent(id);
}
QString walletLocation(const QString& id) {
    return QStringLiteral("/wallet/") + platform::encodeComponent(id);
}

// Returns a pointer to a member of TokenColors, not a colour, so the widget that receives it can
// read the value from its current theme. Null stands for no override, which leaves the colour to
// the sign of the amount.
static QColor ui::TokenColors::*toneColor(RecentTone tone) {
    switch (tone) {
        case RecentTone::owedToYou:
            return &ui::TokenColors::positive;
        case RecentTone::youOwe:
            return &ui::TokenColors::danger;
        case RecentTone::plain:
            return &ui::TokenColors::text;
        // Leaves the switch for the null return below. With no default label, compilers that check
        // enum switches can point out a newly added tone that has no case.
        case RecentTone::bySign:
            break;
    }
    return nullptr;
}

QWidget* amountCell(qint64 cents, const QString& currency, bool explicitSign, QWidget* parent,
                    RecentTone tone) {
    ui::Money::Options options;
    options.size = ui::MoneySize::row;
    options.fit = true;
    // Both sign options follow the one flag, so the plus and the leading sign come together: 1250
    // cents with explicitSign set asks for a plus in front, while the same amount in a wallet row
    // does not.
    options.showPlus = explicitSign;
    options.signStyle = explicitSign ? ui::MoneySignStyle::prefix : ui::MoneySignStyle::signed_;
    options.colorRole = toneColor(tone);
    auto* money = new ui::Money(cents, currency, options, parent);
    // This cap is what the fit option scales against: a long amount shrinks instead of taking
    // width from the row's title.
    money->setMaximumWidth(kAmountMaxWidth);
    // Every cell has this same name, so a lookup has to start from a particular row to find the
    // right one.
    money->setObjectName(QStringLiteral("amount"));
    return money;
}

QWidget* dashboardSection(const QString& title, QWidget* body, const QString& actionLabel,
                          std::function<void()> action, QWidget* parent) {
    auto* box = new QWidget(parent);
    QVBoxLayout* layout = column(box, kSectionGap);
    layout->addWidget(new ui::SectionHeader(title, actionLabel, std::move(action), box));
    // Takes over the body, which must not be null: from here on it is deleted together with the
    // box.
    body->setParent(box);
    layout->addWidget(body);
    return box;
}

QWidget* walletCard(const api::DashboardData& summary, const l10n::Strings& s, const ContentActions& actions,
                    QWidget* parent) {
    auto* inner = new QWidget();
    QVBoxLayout* layout = column(inner, kSectionGap);
    // Read from the parent because inner is not attached to anything yet.
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(parent);

    auto* header = new QWidget(inner);
    auto* headerRow = new QHBoxLayout(header);
    // The bottom margin is zero because the column's own spacing already separates the header from
    // the trend line.
    headerRow->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, 0);
    headerRow->setSpacing(kHeaderGap);
    headerRow->addWidget(
        new ui::IconGlyph(QStringLiteral("trending_up"), kHeaderIcon, &ui::TokenColors::accent, header), 0,
        Qt::AlignTop);
    auto* title = new ui::TextLabel(s.dashboardWalletTrend(), type.headline, header);
    // Longer languages take a second line beside the totals instead of losing the end of the title.
    title->setWordWrap(true);
    // The stretch factor gives the title all the spare width, while the totals column keeps the
    // width its amounts need.
    headerRow->addWidget(title, 1, Qt::AlignTop);
    auto* totals = new QWidget(header);
    totals->setObjectName(QStringLiteral("wallet-totals"));
    QVBoxLayout* totalsColumn = column(totals, 2);
    QList<api::CurrencyAmount> amounts = summary.walletTotals();
    // With no totals the header still shows one amount, zero in the fallback currency, so the
    // column beside the title is not blank.
    if (amounts.isEmpty()) {
        amounts.append(api::CurrencyAmount({.currency = walletFallbackCurrency(summary), .cents = 0}));
    }
    for (const api::CurrencyAmount& amount : amounts) {
        ui::Money::Options options;
        options.size = ui::MoneySize::inline_;
        options.textStyle = type.headline;
        // A fixed text colour keeps these totals neutral, where a row amount without a tone is
        // coloured by its sign.
        options.colorRole = &ui::TokenColors::text;
        auto* money = new ui::Money(amount.cents(), amount.currency(), options, totals);
        totalsColumn->addWidget(money, 0, Qt::AlignTrailing);
    }
    headerRow->addWidget(totals, 0, Qt::AlignTop);
    layout->addWidget(header);

    auto* trend = new TrendLine(summary.walletTrend(), s.dashboardWalletTrend(), inner);
    layout->addWidget(trend);

    // A missing list and an empty one both leave out the rows block. The presence test must come
    // first, since the second test dereferences the list.
    if (summary.walletList() && !summary.walletList()->isEmpty()) {
        auto* rows = new QWidget(inner);
        QVBoxLayout* rowColumn = column(rows);
        const QList<api::WalletListItem>& wallets = *summary.walletList();
        for (qsizetype i = 0; i < wallets.size(); ++i) {
            const api::WalletListItem& wallet = wallets[i];
            ui::ListRow::Options options;
            options.title = wallet.name();
            options.titleIsName = true;
            // Made without a parent, because the cell is handed to the row through its options.
            options.trailing = amountCell(wallet.balanceCents(), wallet.currency(), false, nullptr);
            options.showChevron = true;
            // Only rows after the first ask for a divider: three wallets give two dividers, at
            // indexes 1 and 2.
            options.divider = i > 0;
            options.onTap = pushing(actions, walletLocation(wallet.id()));
            auto* row = new ui::ListRow(options, rows);
            row->setObjectName(QStringLiteral("wallet-row-") + wallet.id());
            rowColumn->addWidget(row);
        }
        layout->addWidget(rows);
    }
    // The card below is given zero padding, so this supplies the room under the last row or the
    // trend line.
    layout->addSpacing(kSectionGap);
    // Two tap levels meet here: the card opens the wallet list, while each row inside has its own
    // callback for a single wallet. The padding is zero so that rows can span the full width; the
    // header brings its own margins.
    auto* card = new ui::AppCard(inner,
                                 {.onTap = pushing(actions, QStringLiteral("/wallet")),
                                  .padding = QMargins(),
                                  .semanticsLabel = s.dashboardWalletTrend()},
                                 parent);
    card->setObjectName(QStringLiteral("wallet-card"));
    return card;
}

// One row per entry, each with a single amount. An empty list still returns a card, just without
// rows.
QWidget* groupBalances(const QList<api::GroupBalanceRow>& groups, const l10n::Strings& s,
                       const ContentActions& actions, QWidget* parent) {
    auto* rows = new QWidget();
    QVBoxLayout* layout = column(rows);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const api::GroupBalanceRow& group = groups[i];
        ui::ListRow::Options options;
        options.leading = new TintSquare(QStringLiteral("groups"), nullptr);
        options.title = group.name();
        options.titleIsName = true;
        options.subtitle = groupSubtitle(group.net(), s);
        options.trailing = new people::BalancePills({people::BalanceAmount{group.net(), group.currency()}},
                                                    s.friendsSettled(), QStringLiteral("EUR"));
        options.showChevron = true;
        options.divider = i > 0;
        options.onTap = pushing(actions, groupLocation(group.id()));
        auto* row = new ui::ListRow(options, rows);
        // The name joins id and currency, so entries for one group in two currencies stay
        // distinct. The tap uses the id alone, so both open the same group.
        row->setObjectName(group.id() + QLatin1Char('-') + group.currency());
        layout->addWidget(row);
    }
    return listCard(rows, parent, QStringLiteral("group-balances"));
}

// One row per friend, whatever the number of currencies: a friend with balances in two currencies
// gets one row whose pills receive two amounts.
QWidget* friendBalances(const QList<api::FriendBalanceRow>& friends, const l10n::Strings& s,
                        const ContentActions& actions, QWidget* parent) {
    auto* rows = new QWidget();
    QVBoxLayout* layout = column(rows);
    for (qsizetype i = 0; i < friends.size(); ++i) {
        const api::FriendBalanceRow& person = friends[i];
        QList<people::BalanceAmount> amounts;
        for (const api::CurrencyBalance& balance : person.balances()) {
            amounts.append(people::BalanceAmount{balance.net(), balance.currency()});
        }
        ui::ListRow::Options options;
        options.leading = new ui::Avatar(person.name(), kLeadingSize);
        options.title = person.name();
        options.titleIsName = true;
        options.subtitle = friendSubtitle(person, s);
        options.trailing = new people::BalancePills(amounts, s.friendsSettled(), QStringLiteral("EUR"));
        options.showChevron = true;
        options.divider = i > 0;
        // No balances at all means nothing is open with this friend, so the row is muted. The
        // pills get an empty list in that case, along with the settled text.
        options.muted = person.balances().isEmpty();
        options.onTap = pushing(actions, friendLocation(person.id()));
        auto* row = new ui::ListRow(options, rows);
        row->setObjectName(QStringLiteral("friend-") + person.id());
        layout->addWidget(row);
    }
    return listCard(rows, parent, QStringLiteral("friend-balances"));
}

// The lines are a flat sequence in display order that mixes day headings with activity rows, and
// they are laid out in exactly that order.
QWidget* recentActivity(const QList<RecentLine>& lines, const l10n::Strings& s, const ContentActions& actions,
                        QWidget* parent) {
    if (lines.isEmpty()) {
        auto* empty = new ui::EmptyState(QStringLiteral("receipt_long"), s.dashboardNoActivity(),
                                         s.dashboardQuickAdd(), actions.quickAdd);
        empty->setObjectName(QStringLiteral("recent-empty"));
        auto* card = new ui::AppCard(empty, {}, parent);
        // Same name as the filled card below, so the section is found under one name in both
        // states; the inner widget's name tells them apart.
        card->setObjectName(QStringLiteral("recent-activity"));
        return card;
    }
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(parent);
    auto* rows = new QWidget();
    QVBoxLayout* layout = column(rows);
    for (const RecentLine& line : lines) {
        // A line with a day label is a heading only: its row is not read, and the loop moves on to
        // the next line.
        if (line.dayLabel) {
            auto* day = new QWidget(rows);
            day->setObjectName(QStringLiteral("recent-day"));
            auto* dayLine = new QHBoxLayout(day);
            dayLine->setContentsMargins(kDayPadding, kDayTop, kDayPadding, kDayBottom);
            auto* text = new ui::TextLabel(*line.dayLabel, type.footnoteStrong, day);
            text->setColorRole(&ui::TokenColors::textSecondary);
            dayLine->addWidget(text, 1);
            layout->addWidget(day);
            continue;
        }
        const RecentRow& row = line.row;
        // Stacks the amount over an optional side note, both aligned to the trailing edge. Without
        // a note the column holds just the amount.
        auto* trailing = new QWidget();
        QVBoxLayout* trailingColumn = column(trailing, 2);
        trailingColumn->addWidget(amountCell(row.cents, row.currency, row.explicitSign, trailing, row.tone),
                                  0, Qt::AlignTrailing);
        if (!row.sideNote.isEmpty()) {
            auto* note = new ui::TextLabel(row.sideNote, type.caption, trailing);
            note->setColorRole(&ui::TokenColors::textSecondary);
            note->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
            note->setMaximumWidth(kAmountMaxWidth);
            note->setObjectName(QStringLiteral("recent-note"));
            trailingColumn->addWidget(note, 0, Qt::AlignTrailing);
        }
        ui::ListRow::Options options;
        options.leading = new ui::CategoryIcon(row.category, kLeadingSize);
        options.title = row.title;
        options.titleIsName = true;
        options.subtitle = row.subtitle;
        options.trailing = trailing;
        // The divider comes with the row's data and not from its index as in the other lists,
        // because day headings interrupt the sequence.
        options.divider = row.divider;
        // A row without a location gets no tap callback, since there is nowhere to go.
        if (row.location) {
            options.onTap = pushing(actions, *row.location);
        }
        auto* made = new ui::ListRow(options, rows);
        made->setObjectName(QStringLiteral("recent-") + row.id);
        layout->addWidget(made);
    }
    return listCard(rows, parent, QStringLiteral("recent-activity"));
}

QWidget* dashboardSkeletons(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("dashboard-loading"));
    QVBoxLayout* layout = column(box, kSectionGap * 2);
    // No fixed width is given, so the placeholder takes the width of the box; only its height and
    // corner radius are set.
    layout->addWidget(new ui::Skeleton(std::nullopt, kHeroSkeleton, kHeroRadius, box));
    auto* rows = new QWidget();
    QVBoxLayout* rowColumn =
        column(rows, kSkeletonGap, QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding));
    // Three rows stand in for the list whatever the real number will be, since nothing is known
    // about it yet.
    for (int i = 0; i < 3; ++i) {
        auto* row = new QWidget(rows);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kSkeletonGap);
        // A radius of half the side turns the square into a circle: 40 wide and high with a radius
        // of 20.
        line->addWidget(new ui::Skeleton(kLeadingSize, kLeadingSize, kLeadingSize / 2.0, row));
        line->addWidget(new ui::Skeleton(std::nullopt, kSkeletonBar, kSkeletonRadius, row), 1);
        line->addWidget(new ui::Skeleton(kSkeletonShort, kSkeletonBar, kSkeletonRadius, row));
        rowColumn->addWidget(row);
    }
    // The rows column already has a margin of 16 on each side, so the card must not add padding of
    // its own.
    layout->addWidget(new ui::AppCard(rows, {.padding = QMargins()}, box));
    return box;
}

}  // namespace tobrix::dashboard
