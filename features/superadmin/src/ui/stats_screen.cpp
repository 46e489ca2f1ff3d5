/*
 * Builds the statistics page from the latest overview state and rebuilds its whole body whenever
 * that state, the strings or the chosen range changes. Inputs arrive as functions, bound to the
 * container by statsScreenInputs(). showState() stores the state and calls rebuild(), which clears
 * the body and then shows the data cards, an error with a retry, or skeleton bars. Range chips
 * call setRange(), which rebuilds from the stored state without a new request. Because a rebuild
 * can start inside a click on a widget it removes, old widgets are deleted later, not at once.
 */
#include "features/superadmin/src/ui/stats_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "data/src/providers.h"
#include "features/superadmin/src/state/admin_feed.h"
#include "features/superadmin/src/ui/growth_chart.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::superadmin {

namespace {

constexpr int kCardPadding = 16;
constexpr int kBlockGap = 12;
constexpr int kLabelGap = 2;
constexpr int kStatLineGap = 8;
constexpr int kSkeletonHeight = 18;
constexpr int kSkeletonRadius = 8;
constexpr int kSkeletonGap = 8;
constexpr int kKeySquare = 10;
constexpr qreal kKeyCorner = 3;
constexpr int kKeyGap = 6;
constexpr int kKeySpacing = 16;
constexpr int kKeyLineGap = 4;
constexpr int kChartGap = 8;
constexpr int kChipsGap = 12;
// Inclusive: a range of 10 months uses the few form of the label and 11 the other one.
constexpr int kFewMonthsUpTo = 10;
constexpr qreal kValueSize = 26;

ui::TextLabel* secondaryText(const QString& text, const ui::TextStyle& style, QWidget* parent) {
    auto* label = new ui::TextLabel(text, style, parent);
    label->setColorRole(&ui::TokenColors::textSecondary);
    label->setWordWrap(true);
    label->setMaxLines(0);
    return label;
}

// The legend's coloured square.
class KeySquare : public QWidget {
  public:
    explicit KeySquare(QColor colour, QWidget* parent) : QWidget(parent), colour_(std::move(colour)) {
        setFixedSize(kKeySquare, kKeySquare);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawRoundedRect(rect(), kKeyCorner, kKeyCorner);
    }

  private:
    QColor colour_;
};

// Makes a margin-free vertical container and hands its layout back through the out parameter. The
// parent may be null when the caller passes the widget on to a card or a scaffold.
QWidget* column(QWidget* parent, int spacing, QVBoxLayout** layout) {
    auto* widget = new QWidget(parent);
    *layout = new QVBoxLayout(widget);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return widget;
}

}  // namespace

StatsScreenInputs statsScreenInputs(platform::ProviderContainer& container) {
    // Both live as long as the container, and so longer than the screen.
    api::TobrixApi* api = container.read(data::apiProvider).get();
    data::QueryClient* cache = container.read(data::queryClientProvider).get();
    data::OnlineMonitor* monitor = container.read(data::onlineMonitorProvider).get();
    AdminGate gate = *container.read(administrationGateProvider);
    StatsScreenInputs inputs;
    // The client, cache and gate are captured by value, as pointers or a copy, because the
    // function outlives this call.
    inputs.watchOverview = [api, cache, gate](
                               QObject* context,
                               std::function<void(const StatsScreenInputs::OverviewState&)> onState) {
        return cache->queryValue(adminOverviewQuery(*api, gate), context, std::move(onState));
    };
    // Goes through the same cache that watchOverview reads, under the overview's query key.
    inputs.refresh = [cache] { return cache->refresh(data::QueryKeys::adminOverview()); };
    inputs.onlineValue = [monitor](QObject* context, std::function<void(bool)> onOnline) {
        // Reports the present value before subscribing, so the screen need not wait for a change.
        // The call must precede the move on the next line, which gives the callback away.
        onOnline(monitor->isOnline());
        return monitor->onlineChanges(context, std::move(onOnline));
    };
    return inputs;
}

SuperadminStatsScreen::SuperadminStatsScreen(StatsScreenInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("superadmin-stats"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ui::CollapsingScaffold::Options options;
    options.backTo = QStringLiteral("/superadmin");
    if (inputs_.refresh) {
        options.onRefresh = inputs_.refresh;
    }
    // Starts in the loading state; the first call to showState() decides whether it stays there.
    options.loading = true;
    scaffold_ = new ui::CollapsingScaffold(std::move(options), this);
    layout->addWidget(scaffold_);
    // Created before the strings binding and the subscriptions below, since their callbacks lead
    // to rebuild(), which writes into this layout.
    body_ = column(nullptr, 0, &bodyLayout_);
    body_->setObjectName(QStringLiteral("stats-body"));
    scaffold_->addChild(new ui::ContentWidth(body_, kMaxWidth));
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        scaffold_->setTitle(s.superadminStatsTitle());
        rebuild();
    });
    if (inputs_.onlineValue) {
        // The container's version calls back during this very call, so scaffold_ has to exist by
        // now.
        online_ = inputs_.onlineValue(this, [this](bool online) { scaffold_->setOnline(online); });
    }
    // Comes last because a delivered state uses both the scaffold and the body.
    if (inputs_.watchOverview) {
        overview_ = inputs_.watchOverview(
            this, [this](const StatsScreenInputs::OverviewState& state) { showState(state); });
    }
}

SuperadminStatsScreen::~SuperadminStatsScreen() = default;

void SuperadminStatsScreen::showState(const StatsScreenInputs::OverviewState& state) {
    // Kept as a copy so that a change of language or range can redraw without asking the query
    // again.
    state_ = state;
    // Loading ends with the first data or with an error. A state that still holds data is not
    // shown as loading, whatever its status.
    scaffold_->setLoading(!state.hasData && state.status != data::QueryStatus::error);
    rebuild();
}

void SuperadminStatsScreen::setRange(int months) {
    // Tapping the chip that is already selected does nothing; a rebuild would restart the chart's
    // growth for no change.
    if (months == range_) {
        return;
    }
    range_ = months;
    rebuild();
}

void SuperadminStatsScreen::rebuild() {
    // Without a strings scope there is no text to show, so the body is left as it is. The strings
    // binding in the constructor calls this method again.
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    const QString locale = s.translator().code();
    // Taking an item from the layout does not remove its widget, so both are handled here. Spacers
    // have no widget and just lose their item.
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hiding and detaching make the widget leave the page at once, while its deletion
            // waits for the event loop. The caller may be a chip inside this tree whose tap
            // handler is still running, so deleting it directly would destroy it under its own
            // call.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // Must be cleared by hand: the old chart still exists until its deferred deletion, so the
    // guarded pointer would keep returning it, even when the new body has no chart.
    chart_ = nullptr;
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    // Tested before the error, so a failed refresh that still carries data keeps the figures on
    // screen instead of replacing them with the error.
    if (state_ && state_->hasData) {
        const api::AdminUserOverview& overview = *state_->data;
        bodyLayout_->addWidget(secondaryText(s.superadminStatsSubtitle(), scale.subhead, body_));
        bodyLayout_->addSpacing(kBlockGap);
        bodyLayout_->addWidget(totals(overview, locale));
        // The user list also holds people added by name; say why its count is larger.
        bodyLayout_->addSpacing(kChartGap);
        bodyLayout_->addWidget(secondaryText(s.superadminStatsTotalHint(), scale.footnote, body_));
        bodyLayout_->addSpacing(kBlockGap);
        bodyLayout_->addWidget(growthCard(overview, locale));
        return;
    }
    // Reached with no data to show. The retry does not touch the body itself; the outcome comes
    // back through the watched query.
    if (state_ && state_->status == data::QueryStatus::error) {
        auto* error = new ui::ErrorState(s.commonErrorBody(), s.commonRetry(), [this] {
            if (inputs_.refresh) {
                core::spawn(inputs_.refresh(), QStringLiteral("overview retry"));
            }
        });
        error->setObjectName(QStringLiteral("stats-error"));
        bodyLayout_->addWidget(error);
        return;
    }
    // Covers both the time before any state has arrived and a state with neither data nor error.
    QVBoxLayout* bars = nullptr;
    QWidget* skeletons = column(nullptr, 0, &bars);
    for (int i = 0; i < 3; ++i) {
        bars->addSpacing(kSkeletonGap);
        bars->addWidget(new ui::Skeleton(std::nullopt, kSkeletonHeight, kSkeletonRadius, skeletons));
        bars->addSpacing(kSkeletonGap);
    }
    auto* card = new ui::AppCard(skeletons, {}, body_);
    card->setObjectName(QStringLiteral("stats-loading"));
    bodyLayout_->addWidget(card);
}

// Builds the card with the three headline figures. It reads the strings again from the scope, so
// it may run only where rebuild() has found one.
QWidget* SuperadminStatsScreen::totals(const api::AdminUserOverview& overview, const QString& locale) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    // Relies on the list running from oldest to newest, with the current month last. An empty list
    // counts as 0.
    const qint64 thisMonth = overview.months().isEmpty() ? 0 : overview.months().last().joined();
    const std::vector<std::pair<QString, QString>> stats = {
        {s.superadminStatsTotal(), formatCount(overview.total(), locale)},
        {s.superadminStatsThisMonth(), plusCount(formatCount(thisMonth, locale))},
        {s.superadminStatsActive(), formatCount(overview.active30d(), locale)},
    };
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(kStatLineGap);
    // Equal stretch gives both columns the same width whatever the length of their labels.
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    for (std::size_t i = 0; i < stats.size(); ++i) {
        auto* stat = new QWidget(grid);
        stat->setObjectName(QStringLiteral("stats-total-%1").arg(i));
        auto* inner = new QVBoxLayout(stat);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(kLabelGap);
        inner->addWidget(new ui::SectionLabel(stats[i].first, tokens.textSecondary, stat));
        auto* value =
            new ui::TextLabel(stats[i].second, scale.title1.withSize(kValueSize).withWeight(700), stat);
        value->setObjectName(QStringLiteral("stats-value"));
        // Fixed so that the sign and digits of a value keep their order in a right-to-left
        // interface.
        value->setTextDirection(Qt::LeftToRight);
        inner->addWidget(value);
        // One container for screen readers: the label and the value.
        stat->setAccessibleName(stats[i].first + QStringLiteral(": ") + stats[i].second);
        // Fills the grid row by row, two to a row: index 0 goes to (0, 0), 1 to (0, 1) and 2 to
        // (1, 0).
        layout->addWidget(stat, int(i / 2), int(i % 2));
    }
    auto* card = new ui::AppCard(
        grid, {.padding = QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding)}, body_);
    card->setObjectName(QStringLiteral("stats-totals"));
    return card;
}

// Builds the card with the range chips and either the chart with its legend or a note that nobody
// has joined. It sets chart_ only in the chart case and relies on rebuild() having cleared it
// before.
QWidget* SuperadminStatsScreen::growthCard(const api::AdminUserOverview& overview, const QString& locale) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QVBoxLayout* layout = nullptr;
    QWidget* content = column(nullptr, 0, &layout);
    layout->addWidget(new ui::SectionLabel(s.superadminStatsChartTitle(), tokens.textSecondary, content));
    layout->addSpacing(kLabelGap);
    layout->addWidget(secondaryText(s.superadminStatsChartHint(), scale.footnote, content));

    // The choices depend on how many months the overview holds, not on the range now selected.
    const QList<int> options = chartRangeOptions(int(overview.months().size()));
    // A single option is no choice, so the chips give way to a plain gap.
    if (options.size() < 2) {
        layout->addSpacing(kChipsGap);
    } else {
        QList<QWidget*> chips;
        for (const int n : options) {
            const QString label =
                n > kFewMonthsUpTo ? s.superadminStatsRangeMonths(n) : s.superadminStatsRangeMonthsFew(n);
            // Captures the number by value, as the handler runs long after the loop. A tap
            // replaces this whole card, and the new chips take their selection from range_.
            auto* chip = new ui::PickChip(
                {.label = label, .selected = n == range_, .onTap = [this, n] { setRange(n); }});
            chip->setObjectName(QStringLiteral("range-%1").arg(n));
            chips.append(chip);
        }
        auto* flow = new ui::ChipFlow(false, content);
        flow->setChildren(chips);
        layout->addWidget(flow);
    }

    bool anyJoined = false;
    // Looks at the whole overview, not just the chosen range. If people joined in older months
    // alone, the chart is still drawn, with empty slots for the months shown.
    for (const api::AdminOverviewMonth& month : overview.months()) {
        anyJoined = anyJoined || month.joined() != 0;
    }
    if (!anyJoined) {
        auto* empty = secondaryText(s.superadminStatsEmpty(), scale.subhead, content);
        empty->setObjectName(QStringLiteral("stats-empty"));
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty);
    } else {
        auto* legend = new QWidget(content);
        auto* keys = new ui::FlowLayout(legend, kKeySpacing, kKeyLineGap);
        auto* key = new QWidget(legend);
        auto* keyRow = new QHBoxLayout(key);
        keyRow->setContentsMargins(0, 0, 0, 0);
        keyRow->setSpacing(kKeyGap);
        // The same accent that GrowthChart paints its bars with; the two must be changed together
        // or the legend no longer matches.
        keyRow->addWidget(new KeySquare(ui::SectionAccent::teal().deep, key), 0, Qt::AlignVCenter);
        auto* keyLabel = new ui::TextLabel(s.superadminStatsNew(), scale.caption, key);
        keyLabel->setColorRole(&ui::TokenColors::textSecondary);
        keyRow->addWidget(keyLabel);
        keys->addWidget(key);
        layout->addWidget(legend);
        layout->addSpacing(kBlockGap);
        // The full list is converted before the range is applied. A new chart is made on each
        // rebuild, so its bars grow from zero again after a range change, a language change or
        // fresh data.
        chart_ =
            new GrowthChart(lastMonths(growthMonths(overview.months(), locale), range_), locale, content);
        layout->addWidget(chart_);
        layout->addSpacing(kChartGap);
        layout->addWidget(secondaryText(s.superadminStatsRunningHint(), scale.caption, content));
    }
    // The content was made without a parent and is handed to the card here, which in turn belongs
    // to the body.
    auto* card = new ui::AppCard(
        content, {.padding = QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding)}, body_);
    card->setObjectName(QStringLiteral("stats-growth"));
    return card;
}

}  // namespace tobrix::superadmin
