#pragma once

// The people tab: the user's friends and groups with their open balances, active and archived,
// searchable, with queued creations on top, and the friend's or group's detail beside the list on
// wide windows.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "data/src/outbox/pending_rows.h"
#include "data/src/query/query_client.h"
#include "features/offline/public/offline.h"
#include "features/people/public/people_lists.h"
#include "features/people/public/people_sheets.h"
#include "features/settle/public/settle_sheets.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/subscription.h"
#include "ui/src/overlays/menu_actions.h"

class QVBoxLayout;

namespace tobrix::ui {
class CollapsingScaffold;
class HeaderIconButton;
class ListDetail;
class SearchField;
}  // namespace tobrix::ui

namespace tobrix::people {

struct PeopleContentState;
struct PeopleRow;
class PeopleListView;

// A friend or group an expense is added for from a row's menu.
struct PeopleExpenseTarget {
    bool group = false;
    QString id;
    QString name;
    QString currency;  // the group's currency, or the friend's last one (may be empty)
};

// What the screen reads and calls besides the navigation, and the navigation the app adds.
struct PeopleScreenInputs {
    platform::ProviderContainer* container = nullptr;
    settle::SettleServices settle;
    PeopleSheetServices sheets;
    // The queued friend and group creations.
    std::shared_ptr<offline::GhostRows> friendGhosts;
    std::shared_ptr<offline::GhostRows> groupGhosts;
    std::vector<offline::OutboxEditor> editors;
    std::function<void(QWidget* context)> openOutbox;
    // Opens a friend or a group as a page of its own (compact and medium windows).
    std::function<void(const QString& friendId)> openFriend;
    std::function<void(const QString& groupId)> openGroup;
    // The embedded detail of the selection for the side pane; null shows the placeholder.
    std::function<QWidget*(bool group, const QString& id, QWidget* parent)> detailPane;
    // The location's one-shot "new" flag: its value, removed from the location; none when absent.
    std::function<std::optional<QString>()> takeNewFlag;
    // Calls back after every change of the location.
    std::function<platform::Subscription(QObject* context, std::function<void()> onChange)> locationChanges;
    // Joins by code (the add menu lists it only when set).
    std::function<void(QWidget* context)> joinWithCode;
    // The invite sheet for a friend without an account, titled `title`.
    std::function<QCoro::Task<>(QWidget* context, QString placeholderUserId, QString title)> invite;
    // Opens the expense sheet for a friend or group (the row menus offer it only when set).
    std::function<void(QWidget* context, const PeopleExpenseTarget& target)> addExpenseFor;

    // Everything but the navigation, the pane, the join action, the invite sheet and the expense
    // sheet, over the container's services.
    static PeopleScreenInputs from(platform::ProviderContainer& container);
};

class PeopleScreen : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kPlaceholderWidth = 360;

    explicit PeopleScreen(PeopleScreenInputs inputs, QWidget* parent = nullptr);
    ~PeopleScreen() override;

    const PeopleContentState& content() const;
    const std::optional<PeopleSelection>& selection() const { return selection_; }
    ui::CollapsingScaffold* scaffold() const { return scaffold_; }
    ui::ListDetail* listDetail() const { return split_; }
    ui::SearchField* searchField() const { return search_; }
    PeopleListView* friendsList() const { return friendsList_; }
    PeopleListView* groupsList() const { return groupsList_; }
    PeopleView view() const { return view_; }

    // The selection the pane shows on wide windows (a tap there sets it).
    void setSelection(std::optional<PeopleSelection> selection);

    // The user's intents.
    void openFriend(const QString& id);
    void openGroup(const QString& id);
    void setView(PeopleView view);
    void setQuery(const QString& query);
    void showMoreFriends();
    void showMoreGroups();
    void openAddMenu();
    void openAddFriend();
    void openNewGroup();
    void retry();
    // Looks at the location's "new" flag once more.
    void checkNewFlag();

  private:
    void build(const l10n::Strings& strings);
    void render();
    void renderContent();
    void renderPane();
    QWidget* section(const QString& title, bool group, QWidget* parent);
    QWidget* skeleton(QWidget* parent);
    std::vector<ui::MenuAction> rowMenu(const PeopleRow& row);
    bool online() const;
    int contentWidth() const;

    PeopleScreenInputs inputs_;
    std::optional<l10n::Strings> strings_;
    std::optional<data::QueryState<api::FriendsResponse>> friendsQuery_;
    std::optional<data::QueryState<QList<api::GroupSummary>>> groupsQuery_;
    QList<data::GhostEntry> friendGhosts_;
    QList<data::GhostEntry> groupGhosts_;
    QString userCurrency_ = QStringLiteral("EUR");
    std::optional<PeopleSelection> selection_;
    std::optional<std::pair<bool, QString>> paneShown_;
    PeopleView view_ = PeopleView::active;
    QString query_;
    int friendsLimit_;
    int groupsLimit_;
    std::unique_ptr<PeopleContentState> content_;
    bool twoColumns_ = false;

    ui::ListDetail* split_ = nullptr;
    ui::CollapsingScaffold* scaffold_ = nullptr;
    ui::HeaderIconButton* addButton_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    ui::SearchField* search_ = nullptr;
    QPointer<QWidget> top_;
    QPointer<QWidget> sections_;
    PeopleListView* friendsList_ = nullptr;
    PeopleListView* groupsList_ = nullptr;
    platform::Subscription friendsWatch_;
    platform::Subscription groupsWatch_;
    platform::Subscription friendGhostWatch_;
    platform::Subscription groupGhostWatch_;
    platform::Subscription onlineWatch_;
    platform::Subscription sessionWatch_;
    platform::Subscription locationWatch_;

  protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace tobrix::people
