/*
 * Turns one WalletDetailPaint into the widgets of the wallet detail page. Each WalletDetailParts
 * method here reads paint_, builds a fresh widget tree under the given parent and holds no state
 * of its own, so a new view state means building the parts again. User input goes the other way:
 * the callbacks call the WalletDetailScreen, directly, through a queued call or as a spawned
 * coroutine. WalletFooterHost watches its own width and reports when the footer's shape changes,
 * and footer() then builds the widget for a given shape. The object names set along the way are
 * what tests search for, so renaming one breaks them.
 */
#include "features/wallet/src/ui/wallet_detail_views.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/src/format/money_format.h"
#include "core/src/util/async.h"
#include "features/dashboard/public/trend_line.h"
#include "features/dashboard/public/trend_painter.h"
#include "features/wallet/public/wallet_model.h"
#include "l10n/src/engine/bidi.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/pickers/range_picker.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::wallet {

using namespace detail_views;

namespace detail_views {

// Installs a new vertical layout on the widget and returns it for the caller to fill. The widget
// must not have a layout yet, because Qt refuses a second one. The widget owns the layout, so
// nobody deletes it by hand.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The colour is passed as a pointer to a TokenColors member and not as a QColor, so callers name a
// role and leave the actual value to the theme.
ui::TextLabel* text(const QString& text, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                    QWidget* parent) {
    auto* label = new ui::TextLabel(text, style, parent);
    label->setColorRole(role);
    return label;
}

}  // namespace detail_views

namespace {

constexpr int kHeroLineGap = 6;
constexpr int kTrendHeight = 64;
constexpr int kProgressHeight = 10;
// Half of kProgressHeight, which makes both ends of the bar full half circles. Change the two
// together.
constexpr qreal kProgressRadius = 5;
constexpr int kSkeletonRowGap = 14;
constexpr int kSkeletonShortLine = 56;
constexpr int kSquareButton = 44;
constexpr int kCustomChipHeight = 48;
constexpr int kCustomChipIcon = 18;

// The target progress: a rounded track filled from the start side.
class DetailProgress final : public QWidget {
  public:
    // The percentage is clamped once here, so painting can rely on 0 to 100: a wallet at 130
    // percent gets a full bar, and a negative value an empty one.
    DetailProgress(qint64 percent, QWidget* parent)
        : QWidget(parent), percent_(std::clamp<qint64>(percent, 0, 100)) {
        setFixedHeight(kProgressHeight);
        setObjectName(QStringLiteral("wallet-detail-progress"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), kProgressRadius, kProgressRadius);
        painter.fillPath(track, tokens.surfaceStrong);
        // At zero only the track is painted; the fill path is not built at all.
        if (percent_ <= 0) {
            return;
        }
        QPainterPath bar;
        // The layout direction is passed along because the painter does not mirror coordinates by
        // itself: in a right-to-left language the fill has to grow from the right edge.
        bar.addRoundedRect(walletProgressFill(QRectF(rect()), percent_, layoutDirection() == Qt::RightToLeft),
                           kProgressRadius, kProgressRadius);
        painter.fillPath(bar, ui::AccentScope::of(this).solid);
    }

  private:
    qint64 percent_;
};

// The compact footer's second action: a rounded square with an icon, named by its tooltip.
class SquareIconButton final : public ui::Clickable {
  public:
    // The button shows no text, so the label serves both as the accessible name and as the
    // tooltip. Without it a screen reader would have nothing to announce.
    SquareIconButton(const QString& icon, const QString& label, std::function<void()> onPressed,
                     QWidget* parent)
        : ui::Clickable(parent) {
        setFixedSize(kSquareButton, kSquareButton);
        // The same radius as the square in paintEvent, so the ring and the background share one
        // corner shape.
        setRingRadius(kTxLeadingRadius);
        auto* glyph = new ui::IconGlyph(icon, kLeadingIcon, &ui::TokenColors::text, this);
        // Centres the glyph by hand, as there is no layout: (44 - 22) / 2 leaves 11 pixels on each
        // side.
        glyph->setGeometry((kSquareButton - kLeadingIcon) / 2, (kSquareButton - kLeadingIcon) / 2,
                           kLeadingIcon, kLeadingIcon);
        // The glyph is a child lying over the middle of the button. Without this attribute it
        // would be the widget under the pointer there, and not the button.
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(label);
        setToolTip(label);
        onTap = std::move(onPressed);
        refresh();
    }

  protected:
    // Paints the background only. The glyph is a child widget, which Qt draws after its parent and
    // so on top of this square.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), kTxLeadingRadius, kTxLeadingRadius);
        painter.fillPath(square, ui::TobrixTokens::of(this).surfaceStrong);
    }
};

}  // namespace

// Both functions are called without a check from resizeEvent, so neither may be empty: calling an
// empty std::function throws.
WalletFooterHost::WalletFooterHost(std::function<WalletFooterLayout(int width)> shapeOf,
                                   std::function<void()> onShapeChange, QWidget* parent)
    : QWidget(parent), shapeOf_(std::move(shapeOf)), onShapeChange_(std::move(onShapeChange)) {}

// Asks for the shape at the new width and calls back only when it differs from the last one, so
// dragging a window edge does not rebuild the footer at each pixel. The remembered shape starts as
// none, so a first width that also gives none triggers no callback.
void WalletFooterHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const WalletFooterLayout shape = shapeOf_(width());
    if (shape != shape_) {
        // Stored before the callback runs. If rebuilding the footer resizes this host again, the
        // nested event compares against the new shape and does not start another rebuild for it.
        shape_ = shape;
        onShapeChange_();
    }
}

// Stacks the card from top to bottom: the main balance, the balances in other currencies, the net
// of the chosen range, the target progress and the trend. The last three appear only when the view
// has something to show for them.
QWidget* WalletDetailParts::hero(QWidget* parent) const {
    const l10n::Strings& s = paint_.strings;
    const WalletView& view = paint_.view;
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(&screen_);
    auto* inner = new QWidget();
    QVBoxLayout* lines = column(inner, kHeroLineGap);
    lines->addWidget(text(s.walletCurrentBalance(), scale.footnote, &ui::TokenColors::textSecondary, inner));
    auto* balance =
        new ui::Money(view.balanceCents(), view.currency(),
                      {.size = ui::MoneySize::hero, .colorRole = &ui::TokenColors::text, .fit = true}, inner);
    balance->setObjectName(QStringLiteral("wallet-balance"));
    lines->addWidget(balance);
    for (const api::CurrencyAmount& other : view.otherBalances()) {
        lines->addWidget(new ui::Money(
            other.cents(), other.currency(),
            {.size = ui::MoneySize::large, .colorRole = &ui::TokenColors::textSecondary}, inner));
    }
    // The net of a range is shown only when a narrower range than the whole history is chosen;
    // otherwise both the rule and this block are left out.
    if (view.choice().range != WalletRange::all) {
        lines->addWidget(new HeroRule(inner));
        lines->addWidget(text(s.walletRangeBalance() + QStringLiteral(" · ") +
                                  walletRangeLabel(s.translator(), view.choice(), paint_.languageCode),
                              scale.footnote, &ui::TokenColors::textSecondary, inner));
        auto* nets = new QWidget(inner);
        auto* flow = new ui::FlowLayout(nets, kTileGap, kHeroLineGap);
        const QList<api::CurrencyAmount> periodNet = view.periodNet();
        // A range without any net still shows a zero in the wallet's own currency, so the heading
        // above never stands over an empty line.
        if (periodNet.isEmpty()) {
            flow->addWidget(new ui::Money(0, view.currency(),
                                          {.size = ui::MoneySize::large, .colorRole = &ui::TokenColors::text},
                                          nets));
        }
        for (const api::CurrencyAmount& net : periodNet) {
            flow->addWidget(new ui::SignedMoney(
                net.cents(), net.currency(),
                {.size = ui::MoneySize::large, .colorRole = &ui::TokenColors::text}, nets));
        }
        nets->setObjectName(QStringLiteral("wallet-period-net"));
        lines->addWidget(nets);
    }
    const std::optional<qint64> percent = view.percent();
    const std::optional<qint64> target = view.detail().wallet().targetAmountCents();
    // Both values are needed: the percentage fills the bar, and the target amount goes into the
    // sentence below it.
    if (percent && target) {
        lines->addWidget(new DetailProgress(*percent, inner));
        // The amount is placed inside a translated sentence, so its own bidi control characters
        // are taken out first. The sentence gets the percentage as it is, while the bar clamps it:
        // 130 would read as 130 beside a full bar.
        const QString targetText =
            l10n::stripBidiControls(core::formatMoney(*target, paint_.languageCode, view.currency()));
        auto* progress = text(s.walletTargetProgress(*percent, targetText), scale.footnote,
                              &ui::TokenColors::textSecondary, inner);
        progress->setObjectName(QStringLiteral("wallet-target-progress"));
        lines->addWidget(progress);
    }
    // A line needs at least two points, so an empty or single-point trend adds no canvas.
    if (view.trend().size() >= 2) {
        // The range's balance line, drawn with the dashboard's painter in the text colour.
        auto* trend = new dashboard::TrendCanvas(view.trend(), &ui::TokenColors::accent, kTrendHeight, inner);
        trend->setObjectName(QStringLiteral("wallet-trend"));
        trend->setAccessibleName(s.dashboardWalletTrend());
        lines->addWidget(trend);
    }
    auto* card =
        new ui::AppCard(inner,
                        {.padding = QMargins(kDetailPadding, kDetailPadding, kDetailPadding, kDetailPadding),
                         .semanticsLabel = s.walletCurrentBalance()},
                        parent);
    card->setObjectName(QStringLiteral("wallet-detail-hero"));
    return card;
}

// Shows the range picker and, for a custom range, a chip with the chosen days. The flow layout
// lets the chip move to a second line when the width is short.
QWidget* WalletDetailParts::rangeBar(QWidget* parent) const {
    const l10n::Strings& s = paint_.strings;
    const WalletView& view = paint_.view;
    QList<ui::RangeOption<WalletRange>> options;
    for (const WalletRangeOption& option : walletRangeOptions(s.translator())) {
        options.append({option.range, option.label, option.icon});
    }
    // The callbacks below outlive this call, so they capture the screen and not this: the parts
    // object and its paint_ reference serve a single render.
    WalletDetailScreen* screen = &screen_;
    auto* bar = new QWidget(parent);
    auto* flow = new ui::FlowLayout(bar, kTileGap, kTileGap);
    auto* picker = new ui::RangePicker<WalletRange>(
        options, view.choice().range,
        [screen](const WalletRange& range) {
            // Queued, so the picker's own handler returns before the screen changes its range. A
            // new render replaces these widgets, and a direct call could delete the picker while
            // its handler is still running. With the screen as context, Qt drops the call if the
            // screen is destroyed first.
            QMetaObject::invokeMethod(
                screen, [screen, range] { screen->chooseRange(range); }, Qt::QueuedConnection);
        },
        s.walletRangeBalance(), bar);
    picker->setObjectName(QStringLiteral("wallet-range"));
    flow->addWidget(picker);
    // The picker alone cannot show which days a custom range covers, so the chip carries them as
    // its label. Tapping it starts editCustomRange to change them.
    if (view.choice().range == WalletRange::custom) {
        const QString label = walletRangeLabel(s.translator(), view.choice(), paint_.languageCode);
        auto* chip = new ui::PickChip(
            {.label = label,
             .onTap =
                 [screen] { core::spawn(screen->editCustomRange(), QStringLiteral("wallet custom range")); },
             .leading = new ui::IconGlyph(QStringLiteral("outlined/edit_calendar"), kCustomChipIcon,
                                          &ui::TokenColors::text),
             .semanticLabel = s.walletRangeCustom() + QStringLiteral(": ") + label},
            bar);
        chip->setMinimumHeight(kCustomChipHeight);
        chip->setObjectName(QStringLiteral("custom-days"));
        flow->addWidget(chip);
    }
    return bar;
}

// Lets the user switch between the two view scopes. The strings "all" and "mine" are the values
// handed to setViewScope, not display text, so they must not be translated.
QWidget* WalletDetailParts::viewScope(QWidget* parent) const {
    const l10n::Strings& s = paint_.strings;
    WalletDetailScreen* screen = &screen_;
    auto* control = new ui::Segmented<QString>(
        {{QStringLiteral("all"), s.walletViewAll()}, {QStringLiteral("mine"), s.walletViewMine()}},
        paint_.view.detail().viewScope(), [screen](const QString& scope) {
            // Queued for the same reason as in rangeBar; the spawn inside then starts the
            // coroutine that setViewScope returns.
            QMetaObject::invokeMethod(
                screen,
                [screen, scope] {
                    core::spawn(screen->setViewScope(scope), QStringLiteral("wallet view scope"));
                },
                Qt::QueuedConnection);
        });
    control->setObjectName(QStringLiteral("wallet-view-scope"));
    auto* field = new ui::AppField(control, nullptr, parent);
    field->setLabel(s.walletViewScope());
    field->setHelp(s.walletViewScopeHint());
    field->setObjectName(QStringLiteral("wallet-view-scope-field"));
    return field;
}

// Adds one line for each currency row of the view, with income beside expense. Amounts in
// different currencies are never summed, and a view without rows gives an empty box, not a null
// pointer.
QWidget* WalletDetailParts::flows(QWidget* parent) const {
    const l10n::Strings& s = paint_.strings;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("wallet-flows"));
    QVBoxLayout* lines = column(box, kTileGap);
    for (const CurrencyFlow& flow : walletFlowRows(paint_.view)) {
        auto* line = new QWidget(box);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kTileGap);
        auto* income = new ui::Money(
            flow.income, flow.currency,
            {.size = ui::MoneySize::large, .colorRole = &ui::TokenColors::positive, .fit = true});
        auto* expense =
            new ui::Money(flow.expense, flow.currency,
                          {.size = ui::MoneySize::large, .colorRole = &ui::TokenColors::danger, .fit = true});
        // Both tiles have a stretch of 1, so they share the line evenly and stay aligned from
        // currency to currency.
        row->addWidget(
            new ui::StatTile(s.walletIncome() + QStringLiteral(" · ") + flow.currency, income, line), 1);
        row->addWidget(
            new ui::StatTile(s.walletExpense() + QStringLiteral(" · ") + flow.currency, expense, line), 1);
        lines->addWidget(line);
    }
    return box;
}

// Builds the buttons for one shape. Callers must be ready for a null result, which is what the
// shape none gives.
QWidget* WalletDetailParts::footer(WalletFooterLayout layout, QWidget* parent) const {
    if (layout == WalletFooterLayout::none) {
        return nullptr;
    }
    const l10n::Strings& s = paint_.strings;
    WalletDetailScreen* screen = &screen_;
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("wallet-footer"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    if (layout == WalletFooterLayout::savings) {
        // A savings wallet gets a single button, and std::nullopt opens the entry without a preset
        // kind. The other shapes pass "income" or "expense".
        auto* add = new ui::AppButton(
            s.walletAddTransaction(), [screen] { screen->addTx(std::nullopt); },
            {.size = ui::AppButtonSize::lg, .icon = QStringLiteral("add"), .expand = true}, bar);
        add->setObjectName(QStringLiteral("wallet-add"));
        row->addWidget(add);
        return bar;
    }
    // From here on the shape is either the pair of large buttons or the compact form; a shape not
    // handled above falls into the compact one.
    const bool pair = layout == WalletFooterLayout::personalPair;
    row->setSpacing(pair ? kWalletFooterPairGap : kCompactGap);
    auto* add = new ui::AppButton(
        s.walletAddMoney(), [screen] { screen->addTx(QStringLiteral("income")); },
        {.size = pair ? ui::AppButtonSize::lg : ui::AppButtonSize::md,
         .icon = QStringLiteral("add"),
         .expand = true},
        bar);
    add->setObjectName(QStringLiteral("wallet-add-money"));
    row->addWidget(add, 1);
    if (pair) {
        auto* take = new ui::AppButton(
            s.walletTakeMoney(), [screen] { screen->addTx(QStringLiteral("expense")); },
            {.variant = ui::AppButtonVariant::secondary,
             .size = ui::AppButtonSize::lg,
             .icon = QStringLiteral("remove"),
             .expand = true},
            bar);
        take->setObjectName(QStringLiteral("wallet-take-money"));
        row->addWidget(take, 1);
    } else {
        // The compact action keeps its fixed 44 pixels, and the add button takes the rest: in a
        // bar 300 wide that is 300 - 44 - 8 = 248.
        auto* take = new SquareIconButton(
            QStringLiteral("remove"), s.walletTakeMoney(),
            [screen] { screen->addTx(QStringLiteral("expense")); }, bar);
        // The same object name as in the pair, so a lookup by name finds the action in either
        // shape.
        take->setObjectName(QStringLiteral("wallet-take-money"));
        row->addWidget(take, 0, Qt::AlignVCenter);
    }
    return bar;
}

// Measures two temporary buttons that are never shown and are destroyed on return. Their size,
// variant and icon must match the pair built in footer(), or the measured width no longer fits the
// real buttons. The wider one counts because the pair shares its row evenly: hints of 150 and 170
// give 170, so both fit from 340 plus kWalletFooterPairGap.
int walletFooterPairButtonWidth(const l10n::Strings& strings) {
    const ui::AppButton add(strings.walletAddMoney(), {},
                            {.size = ui::AppButtonSize::lg, .icon = QStringLiteral("add")});
    const ui::AppButton take(strings.walletTakeMoney(), {},
                             {.variant = ui::AppButtonVariant::secondary,
                              .size = ui::AppButtonSize::lg,
                              .icon = QStringLiteral("remove")});
    return std::max(add.sizeHint().width(), take.sizeHint().width());
}

// Imitates the outline of the loaded page with grey blocks, ending in a card of three rows that
// resemble transactions.
QWidget* walletDetailSkeletons(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("wallet-detail-skeletons"));
    QVBoxLayout* lines = column(box, kDetailGap);
    lines->addWidget(new ui::Skeleton(std::nullopt, 170, 24, box));
    lines->addWidget(new ui::Skeleton(std::nullopt, 44, 16, box));
    lines->addWidget(new ui::Skeleton(std::nullopt, 92, 24, box));
    auto* rows = new QWidget();
    QVBoxLayout* rowColumn = column(rows, kSkeletonRowGap);
    for (int i = 0; i < 3; ++i) {
        auto* line = new QWidget(rows);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kTxGap);
        // The radius is half the side, 20 for a block of 40 by 40, which makes it a circle.
        row->addWidget(new ui::Skeleton(kLeadingSize, kLeadingSize, kLeadingSize / 2.0, line));
        // No fixed width is given; the stretch lets this block take what the circle and the short
        // block leave.
        row->addWidget(new ui::Skeleton(std::nullopt, 14, 7, line), 1);
        row->addWidget(new ui::Skeleton(kSkeletonShortLine, 14, 7, line));
        rowColumn->addWidget(line);
    }
    lines->addWidget(new ui::AppCard(
        rows, {.padding = QMargins(kDetailPadding, kDetailPadding, kDetailPadding, kDetailPadding)}, box));
    return box;
}

// Fills the whole widget, so the thickness of the line is the fixed height of 1 set in the
// constructor.
void HeroRule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::TobrixTokens::of(this).hairline);
}

}  // namespace tobrix::wallet
