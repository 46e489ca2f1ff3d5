#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "api/src/dto/admin_records.h"
#include "data/src/query/query_client.h"
#include "features/superadmin/src/ui/growth_chart.h"
#include "platform/providers/subscription.h"

class QVBoxLayout;

namespace tobrix::platform {
class ProviderContainer;
}
namespace tobrix::ui {
class CollapsingScaffold;
}

namespace tobrix::superadmin {

class GrowthChart;

// What the statistics screen reads and calls.
struct StatsScreenInputs {
    using OverviewState = data::QueryState<api::AdminUserOverview>;
    std::function<platform::Subscription(QObject*, std::function<void(const OverviewState&)>)> watchOverview;
    std::function<QCoro::Task<>()> refresh;
    std::function<platform::Subscription(QObject*, std::function<void(bool)>)> onlineValue;
};

// The overview query, its refresh and the online flag of the container.
StatsScreenInputs statsScreenInputs(platform::ProviderContainer& container);

// The user totals and the monthly growth chart, with a choice of how many months it shows.
class SuperadminStatsScreen : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kDefaultRange = 6;
    static constexpr int kMaxWidth = 760;

    explicit SuperadminStatsScreen(StatsScreenInputs inputs, QWidget* parent = nullptr);
    ~SuperadminStatsScreen() override;

    ui::CollapsingScaffold* scaffold() const { return scaffold_; }
    int range() const { return range_; }
    void setRange(int months);
    GrowthChart* chart() const { return chart_; }
    // Shows a state as if the query had delivered it.
    void showState(const StatsScreenInputs::OverviewState& state);

  private:
    void rebuild();
    QWidget* totals(const api::AdminUserOverview& overview, const QString& locale);
    QWidget* growthCard(const api::AdminUserOverview& overview, const QString& locale);

    StatsScreenInputs inputs_;
    ui::CollapsingScaffold* scaffold_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QPointer<GrowthChart> chart_;
    std::optional<StatsScreenInputs::OverviewState> state_;
    int range_ = kDefaultRange;
    platform::Subscription overview_;
    platform::Subscription online_;
};

}  // namespace tobrix::superadmin
