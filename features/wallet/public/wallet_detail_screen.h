#pragma once

// One wallet: its balances, the chosen range with its flows and trend, and the transactions of
// the range with their actions. A page of its own on narrow windows, the list's pane on wide ones.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/src/dto/wallets_records.h"
#include "data/src/outbox/pending_rows.h"
#include "data/src/query/query_client.h"
#include "features/offline/public/offline.h"
#include "features/wallet/public/wallet_range.h"
#include "features/wallet/public/wallet_sheets.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/subscription.h"

class QVBoxLayout;

namespace tobrix::data {
class PagedList;
}
namespace tobrix::ui {
class CollapsingScaffold;
class ActionMenuButton;
class ScreenCommandRegistration;
}  // namespace tobrix::ui

namespace tobrix::invite {
struct InviteSheetCallbacks;
}
namespace tobrix::statement {
struct WalletStatementRequest;
}

namespace tobrix::wallet {

class WalletView;
class WalletRangeController;
enum class WalletFooterLayout;

struct WalletDetailInputs {
    WalletSheetServices services;
    WalletRangeController* range = nullptr;
    // The wallet's queued transactions.
    std::shared_ptr<offline::GhostRows> ghosts;
    std::vector<offline::OutboxEditor> editors;
    std::function<void(QWidget* context)> openOutbox;
    // Opens one transaction on top of the wallet.
    std::function<void(const QString& txId)> openTx;
    // The wallet statement of a range; none offers no export.
    std::function<QCoro::Task<>(QWidget* context, statement::WalletStatementRequest request)> exporter;
    // After the user left the wallet on its own page: back to the wallet list.
    std::function<void()> goToWallets;
    // The invite sheet for this wallet, titled `title`; completes when it has closed.
    std::function<QCoro::Task<>(QWidget* context, QString title, invite::InviteSheetCallbacks callbacks)>
        inviteSheet;

    static WalletDetailInputs from(platform::ProviderContainer& container, const QString& walletId);
};

class WalletDetailScreen : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 760;

    WalletDetailScreen(QString walletId, bool embedded, WalletDetailInputs inputs, QWidget* parent = nullptr);
    ~WalletDetailScreen() override;

    const QString& walletId() const { return id_; }
    bool embedded() const { return embedded_; }
    // None until the detail has arrived.
    const WalletView* view() const { return view_.get(); }
    ui::CollapsingScaffold* scaffold() const { return scaffold_; }
    int visibleRows() const;
    // How many of the wallet's transactions show.
    const data::PagedList& paging() const { return *page_; }

    // The user's intents.
    void addTx(std::optional<QString> direction);
    void editTx(const api::WalletTx& tx);
    void chooseRange(WalletRange range);
    // Asks for the days of a custom range; dismissing keeps the current choice.
    QCoro::Task<> editCustomRange();
    void showMore();
    void retry();
    QCoro::Task<> rename();
    QCoro::Task<> editTarget();
    QCoro::Task<> setArchived(bool archived, bool offerUndo = true);
    // The statement of the wallet over the chosen range.
    QCoro::Task<> exportStatement();
    // Which entries the user sees of a shared wallet: "all" or "mine"; needs a connection.
    QCoro::Task<> setViewScope(QString scope);
    QCoro::Task<> setTxArchived(api::WalletTx tx, bool archived, bool offerUndo = true);
    // Members and invitations; every change needs a connection and, but restoring, a confirmation.
    QCoro::Task<> addMember();
    QCoro::Task<> memberMenu(api::WalletMember member);
    QCoro::Task<> inviteMenu(api::PendingWalletInvite invite);
    QCoro::Task<> archiveMember(api::WalletMember member);
    QCoro::Task<> restoreMember(api::WalletMember member);
    QCoro::Task<> leave();
    QCoro::Task<> revokeInvite(api::PendingWalletInvite invite);
    void toggleArchivedMembers();
    void toggleArchivedTx();
    // Opens one of the range's entries, or the outbox for a queued one.
    void openTx(const QString& txId);
    void openOutbox();

    // The desktop commands the page carries out while it is shown.
    ui::ScreenCommandRegistration* exportCommand() const { return exportCommand_; }
    ui::ScreenCommandRegistration* newEntryCommand() const { return newEntryCommand_; }

  private:
    void build(const l10n::Strings& strings);
    void render();
    // The footer's shape at that width.
    WalletFooterLayout footerShape(int width);
    // Asks before a member change; false offline (after telling so) or when the user declines.
    QCoro::Task<bool> confirmMemberChange(QString confirmLabel, QString title);
    bool online() const;
    QString languageCode() const;
    // Runs a direct write and tells the user how it went; true when it went through.
    QCoro::Task<bool> write(std::function<QCoro::Task<>(WalletWrites&)> change, QString done,
                            QString undoLabel = {}, std::function<void()> onUndo = {});

    QString id_;
    bool embedded_;
    WalletDetailInputs inputs_;
    std::optional<l10n::Strings> strings_;
    std::optional<data::QueryState<api::WalletDetail>> query_;
    std::optional<WalletRangeChoice> choice_;
    QString me_;
    QList<data::GhostEntry> ghosts_;
    std::unique_ptr<WalletView> view_;
    std::unique_ptr<data::PagedList> page_;
    QString pageKey_;
    bool showArchivedTx_ = false;
    bool showArchivedMembers_ = false;
    int pairButtonWidth_ = 0;

    ui::CollapsingScaffold* scaffold_ = nullptr;
    ui::ActionMenuButton* more_ = nullptr;
    QWidget* pdf_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QPointer<QWidget> content_;
    QWidget* footerHost_ = nullptr;
    QWidget* footerBar_ = nullptr;  // under the page, holds the footer host
    QVBoxLayout* footerLayout_ = nullptr;
    QPointer<QWidget> footer_;
    ui::ScreenCommandRegistration* exportCommand_ = nullptr;
    ui::ScreenCommandRegistration* newEntryCommand_ = nullptr;
    platform::Subscription detailWatch_;
    platform::Subscription rangeWatch_;
    platform::Subscription ghostWatch_;
    platform::Subscription onlineWatch_;
    platform::Subscription sessionWatch_;
};

}  // namespace tobrix::wallet
