#pragma once

// One group: the user's balance in it, its spending, its members with their open balances and its
// activity with the queued entries on top. Shown at "/groups/:id" and in the people screen's pane.

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "api/src/dto/groups_records.h"
#include "data/src/outbox/pending_rows.h"
#include "data/src/query/paged_list.h"
#include "data/src/query/query_client.h"
#include "features/invite/public/invite.h"
#include "features/invite/public/invite_sheet.h"
#include "features/people/public/group_view.h"
#include "features/people/public/page_parts.h"
#include "features/settle/public/settle_sheets.h"
#include "platform/providers/subscription.h"

namespace tobrix::l10n {
class Strings;
}
namespace tobrix::ui {
class Avatar;
class CollapsingScaffold;
}  // namespace tobrix::ui

namespace tobrix::people {

class GroupWrites;

// Opens the invite sheet for a target, titled `title`, with the caller's additions.
using GroupInviteSheet = std::function<QCoro::Task<>(QWidget* context, invite::InviteTarget target,
                                                     QString title, invite::InviteSheetCallbacks callbacks)>;

// The services of the group screen, all long-lived.
struct GroupServices {
    platform::ProviderContainer* container = nullptr;
    settle::SettleServices settle;
    std::shared_ptr<GroupWrites> writes;
    GroupInviteSheet invite;
    // Navigation to an entry's detail screen; an expense's also with editing on.
    std::function<void(const QString& expenseId)> openExpense;
    std::function<void(const QString& expenseId)> editExpense;
    std::function<void(const QString& settlementId)> openSettlement;
    // Builds and opens the group's statement; completes when its preview has closed.
    std::function<QCoro::Task<>(QWidget* context, QString groupId, QString title)> exporter;
    // Opens the group expense sheet for the loaded group; its controls are hidden while unset.
    std::function<void(QWidget* context, const GroupView& view)> addExpense;

    // Everything but the navigation, the exporter and the expense sheet, which the app binds.
    static GroupServices from(platform::ProviderContainer& container);
};

struct GroupScreenState;
struct GroupScreenInputs;
class GroupContent;
class GroupScreenActions;

class GroupDetailScreen final : public QWidget {
    Q_OBJECT

  public:
    GroupDetailScreen(QString id, bool embedded, GroupServices services, QWidget* parent = nullptr);
    ~GroupDetailScreen() override;

    const QString& groupId() const { return id_; }
    const GroupScreenState& state() const;
    // How many of the group's entries show.
    const data::PagedList& paging() const { return paging_; }
    ui::CollapsingScaffold* scaffold() const;
    // Runs the export as the PDF pill and the export command do.
    void exportStatement();
    // Shows 15 more activity rows.
    void showMore();

  private:
    void apply();
    // What the state is built from now.
    GroupScreenInputs inputs(const l10n::Strings& strings);
    void rebuildFrame();
    QString myId() const;
    // What the user's intents do, for the state shown now.
    GroupScreenActions actions();

    QString id_;
    bool embedded_;
    GroupServices services_;
    std::optional<data::QueryState<api::GroupDetail>> query_;
    QString windowGroup_;
    data::PagedList paging_;
    std::unique_ptr<GroupScreenState> state_;
    PageWatches watches_;
    PageFrame frame_;
    // (loaded, has activity, only me) of the frame shown.
    std::optional<std::tuple<bool, bool, bool>> shape_;
    GroupContent* content_ = nullptr;
    ui::Avatar* titleAvatar_ = nullptr;  // beside the title once the group is loaded
    platform::Subscription queryWatch_;

    friend class GroupContent;
};

}  // namespace tobrix::people
