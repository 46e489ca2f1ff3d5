#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "api/src/dto/admin_records.h"
#include "data/src/query/query_client.h"
#include "platform/providers/subscription.h"

class QVBoxLayout;

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::superadmin {

// One user's statistics query and its retry.
struct UserStatsInputs {
    using StatsState = data::QueryState<api::AdminUserStats>;
    std::function<platform::Subscription(QObject*, std::function<void(const StatsState&)>)> watch;
    std::function<QCoro::Task<>()> retry;
};

UserStatsInputs userStatsInputs(platform::ProviderContainer& container, const QString& userId);

// One user's statistics for the superadmin: the tab switcher over the info tab, which shows a
// skeleton, an error with retry, or the rows. The same body serves the user sheet and the side
// pane of the user list.
class AdminUserPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kTabGap = 12;

    explicit AdminUserPanel(UserStatsInputs inputs, QWidget* parent = nullptr);
    ~AdminUserPanel() override;

    void showState(const UserStatsInputs::StatsState& state);
    QWidget* rows() const;

  private:
    void rebuild();

    UserStatsInputs inputs_;
    QWidget* tabs_ = nullptr;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
    std::optional<UserStatsInputs::StatsState> state_;
    platform::Subscription watch_;
};

// Opens the user sheet titled with the display name ("superadmin.userInfoTitle" when empty);
// completes when it closes.
QCoro::Task<> showAdminUserSheet(QWidget* context, UserStatsInputs inputs, QString displayName);

}  // namespace tobrix::superadmin
