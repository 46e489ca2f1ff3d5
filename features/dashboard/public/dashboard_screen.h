#pragma once

// The first screen after sign-in: the greeting, where the user stands (the get-started card for a
// new account, otherwise the hero cards), the wallet card, balances by group and by friend, and the
// recent activity.

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "api/src/dto/dashboard_records.h"
#include "data/src/query/query_client.h"
#include "features/dashboard/public/dashboard_model.h"
#include "features/dashboard/public/get_started.h"
#include "features/dashboard/public/quick_actions.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"

class QVBoxLayout;

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::core {
class Clock;
}
namespace tobrix::ui {
class CollapsingScaffold;
class ContentWidth;
}  // namespace tobrix::ui

namespace tobrix::dashboard {

class DashboardContent;
class GetStartedCard;
class HeroCards;
enum class DashboardBody;
enum class DashboardLayout;

// What the screen reads and calls; all long-lived.
struct DashboardInputs {
    // The query client and the service (the summary) and the quick actions.
    platform::ProviderContainer* container = nullptr;
    const api::SessionSource* session = nullptr;
    const platform::Watched<bool>* online = nullptr;
    GetStartedController* getStarted = nullptr;
    const core::Clock* clock = nullptr;
    DashboardNavigation navigation;

    // Everything but the navigation, which the app binds.
    static DashboardInputs from(platform::ProviderContainer& container);
};

class DashboardScreen final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 1100;

    explicit DashboardScreen(DashboardInputs inputs, QWidget* parent = nullptr);
    ~DashboardScreen() override;

    DashboardBody body() const;
    // How the lists stand now.
    DashboardLayout listLayout() const;
    ui::CollapsingScaffold* scaffold() const { return scaffold_; }
    // The line under the title; empty for a user without a name.
    const QString& greeting() const { return greeting_; }
    HeroCards* heroCards() const { return hero_; }
    GetStartedCard* getStartedCard() const { return getStarted_; }
    const std::optional<data::QueryState<api::DashboardData>>& query() const { return query_; }

    // The user's intents.
    QCoro::Task<> refresh();
    void openQuickAdd();
    void startStep(StartStep step);

  private:
    void apply();
    void showContent(const api::DashboardData& summary);
    void placeLists();
    void clearBody();
    void widthChanged(int width);

    DashboardInputs inputs_;
    std::optional<data::QueryState<api::DashboardData>> query_;
    GetStartedState startState_;
    QString name_;
    QString greeting_;
    bool online_ = true;
    std::optional<DashboardLayout> layout_;
    int width_ = 0;

    QVBoxLayout* pageLayout_;
    ui::CollapsingScaffold* scaffold_ = nullptr;
    ui::ContentWidth* contentBox_ = nullptr;
    DashboardContent* content_ = nullptr;
    QWidget* state_ = nullptr;  // the skeletons or the error
    QWidget* top_ = nullptr;
    HeroCards* hero_ = nullptr;
    GetStartedCard* getStarted_ = nullptr;
    QWidget* lists_ = nullptr;

    platform::Subscription queryWatch_;
    platform::Subscription sessionWatch_;
    platform::Subscription onlineWatch_;
    platform::Subscription getStartedWatch_;
};

}  // namespace tobrix::dashboard
