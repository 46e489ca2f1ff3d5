#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "api/src/dto/admin_records.h"
#include "features/superadmin/src/state/admin_feed.h"
#include "features/superadmin/src/ui/superadmin_views.h"
#include "features/superadmin/src/ui/user_panel.h"
#include "platform/providers/subscription.h"
#include "ui/src/theme/window_class.h"

class QHBoxLayout;
class QVBoxLayout;

namespace tobrix::core {
class Clock;
class Timer;
class TimerFactory;
}  // namespace tobrix::core
namespace tobrix::platform {
class ProviderContainer;
}
namespace tobrix::l10n {
class Strings;
}
namespace tobrix::ui {
class ChipFlow;
class CollapsingScaffold;
class HeaderIconButton;
class IconGlyph;
class PickChip;
class TapTarget;
class SearchField;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::superadmin {

// What the user list reads and calls. Navigation is the app's.
struct SuperadminInputs {
    std::function<std::shared_ptr<AdminUsersFeedController>(const AdminListQuery&)> feedFor;
    std::function<QCoro::Task<>(AdminListQuery)> refresh;
    std::function<QString()> signedInUserId;
    std::function<platform::Subscription(QObject*, std::function<void(bool)>)> onlineValue;
    std::function<QCoro::Task<>(QString)> openAs;
    std::function<QCoro::Task<>(QString)> deleteUser;
    std::function<UserStatsInputs(const QString&)> userStats;
    std::function<void()> openStats;
    std::function<void()> openWebAdmin;
    // Replaces the location with the dashboard (after open as).
    std::function<void()> goDashboard;
    const core::Clock* clock = nullptr;    // default: the system clock
    core::TimerFactory* timers = nullptr;  // default: the event loop's timers
};

// Everything but the navigation, over the container's services.
SuperadminInputs superadminInputs(platform::ProviderContainer& container);

// The list of every user of the service for a superadmin: search, sort, filter and paging, one
// user's details (a side pane on wide windows, the user sheet otherwise), open as and delete.
class SuperadminScreen : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSearchDebounceMs = 250;
    static constexpr int kPaneWidth = 400;
    static constexpr int kListWidth = 380;
    static constexpr int kMaxWidth = 1100;
    static constexpr double kLoadMoreFraction = 0.4;

    explicit SuperadminScreen(SuperadminInputs inputs, QWidget* parent = nullptr);
    ~SuperadminScreen() override;

    const AdminListQuery& query() const { return query_; }
    AdminUsersFeedController* feedController() const { return feed_.get(); }
    const std::optional<QString>& selectedId() const { return selectedId_; }
    ui::CollapsingScaffold* scaffold() const { return scaffold_; }
    ui::SearchField* searchField() const { return search_; }

    // The user's intents.
    void applyQuery(const AdminListQuery& next);
    void sortBy(AdminSort order);
    void flipDirection();
    void filterBy(std::optional<AdminFilter> filter);
    void typed(const QString& text);
    void submitted(const QString& text);
    void clearSearch();
    // Shows that user in the side pane (expanded and large windows).
    void select(const QString& userId);
    void tap(const api::AdminUserRow& row);
    void info(const api::AdminUserRow& row);
    QCoro::Task<> openAs(api::AdminUserRow row);
    QCoro::Task<> deleteRow(api::AdminUserRow row);
    // Loads the next page when the list's end is near the bottom of the viewport.
    void checkLoadMore();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build(const l10n::Strings& strings);
    void watchFeed();
    void render();
    void openSortSheet();
    void renderList(const AdminUsersFeed& feed);
    void renderPane(const AdminUsersFeed& feed);
    // The pane beside a long list stays in view while the list scrolls.
    void keepPaneInView();
    // The user row at the top of the view (its name, where its top is and its height), while the
    // page is scrolled; and the page scrolled to show that row there again.
    struct ListPlace {
        QString row;
        int top = 0;
        int height = 0;
    };
    std::optional<ListPlace> placeInList() const;
    void returnToHeldPlace();
    void scheduleLoadMoreCheck();
    AdminLayout layout() const;
    AdminRowContext rowContext() const;
    // What the rows' controls call; safe to call after the screen is gone.
    AdminRowIntents rowIntents();
    QString userId() const;

    SuperadminInputs inputs_;
    AdminListQuery query_;
    std::shared_ptr<AdminUsersFeedController> feed_;
    std::optional<QString> selectedId_;
    std::optional<ListPlace> heldPlace_;
    std::unique_ptr<core::Timer> debounce_;

    QVBoxLayout* rootLayout_;
    ui::CollapsingScaffold* scaffold_ = nullptr;
    ui::HeaderIconButton* webAdmin_ = nullptr;
    ui::HeaderIconButton* stats_ = nullptr;
    ui::SearchField* search_ = nullptr;
    std::unique_ptr<AdminChips> chips_;
    ui::TextLabel* results_ = nullptr;
    QWidget* split_ = nullptr;
    QHBoxLayout* splitLayout_ = nullptr;
    QWidget* listColumn_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QWidget* hairline_ = nullptr;
    QWidget* paneHost_ = nullptr;
    QVBoxLayout* paneLayout_ = nullptr;
    QPointer<QWidget> pane_;
    std::optional<QString> paneUser_;
    ui::WindowClassWatcher* watcher_ = nullptr;
    platform::Subscription feedSubscription_;
    platform::Subscription online_;
    bool checkQueued_ = false;
};

}  // namespace tobrix::superadmin
