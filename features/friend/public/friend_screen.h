#pragma once

// One friend: the open balances in every currency, who has to pay whom, the open cycle's numbers
// and the shared entries with the queued ones on top. Shown at "/friends/:id" and in the people
// screen's pane.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "api/src/dto/friends_records.h"
#include "data/src/outbox/pending_rows.h"
#include "data/src/query/paged_list.h"
#include "data/src/query/query_client.h"
#include "features/friend/public/friend_expense.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/page_parts.h"
#include "features/settle/public/settle_sheets.h"
#include "platform/providers/subscription.h"

namespace tobrix::ui {
class CollapsingScaffold;
}

namespace tobrix::friends {

// Builds and opens a friend statement; completes when its preview has closed.
using FriendExporter = std::function<QCoro::Task<>(QWidget* context, QString friendId, QString title,
                                                   people::StatementFilter filter)>;

// The services of the friend screen, all long-lived.
struct FriendServices {
    platform::ProviderContainer* container = nullptr;
    settle::SettleServices settle;
    FriendSheetServices sheet;
    // Navigation to an entry's detail screen.
    std::function<void(const QString& expenseId)> openExpense;
    std::function<void(const QString& settlementId)> openSettlement;
    FriendExporter exporter;
    // The invite sheet for a friend without an account, titled `title`.
    std::function<QCoro::Task<>(QWidget* context, QString placeholderUserId, QString title)> invite;

    // Everything but the navigation, the exporter and the invite sheet, which the app binds.
    static FriendServices from(platform::ProviderContainer& container);
};

struct FriendScreenState;
class FriendContent;
class FriendScreenActions;

class FriendDetailScreen final : public QWidget {
    Q_OBJECT

  public:
    FriendDetailScreen(QString id, bool embedded, FriendServices services, QWidget* parent = nullptr);
    ~FriendDetailScreen() override;

    const QString& friendId() const { return id_; }
    const FriendScreenState& state() const;
    // How many of the friend's entries show.
    const data::PagedList& paging() const { return paging_; }
    ui::CollapsingScaffold* scaffold() const;
    // Runs the export as the PDF pill and the export command do.
    void exportStatement();

  private:
    void apply();
    void rebuildFrame();
    // What the user's intents do, for the state shown now.
    FriendScreenActions actions();

    QString id_;
    bool embedded_;
    FriendServices services_;
    std::optional<data::QueryState<api::FriendDetail>> query_;
    QString windowFriend_;
    data::PagedList paging_;
    std::unique_ptr<FriendScreenState> state_;
    people::PageWatches watches_;
    people::PageFrame frame_;
    // (loaded, has activity, placeholder) of the frame shown.
    std::optional<std::tuple<bool, bool, bool>> shape_;
    FriendContent* content_ = nullptr;
    platform::Subscription queryWatch_;

    friend class FriendContent;
};

}  // namespace tobrix::friends
