#pragma once

// The wallet tab: the user's wallets with their balances, the total of the active ones, active and
// archived wallets, queued creations, and the wallet's detail beside the list on wide windows.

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
#include "features/wallet/public/wallet_sheets.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/subscription.h"

class QVBoxLayout;

namespace tobrix::ui {
class AppCard;
class CollapsingScaffold;
class HeaderIconButton;
class ListDetail;
class SegmentedControl;
class WindowClassWatcher;
}  // namespace tobrix::ui

namespace tobrix::wallet {

struct WalletListState;

// What the screen reads and calls besides the navigation, and the navigation the app adds.
struct WalletScreenInputs {
    WalletSheetServices services;
    // The queued wallet creations (the ghosts of the list).
    std::shared_ptr<offline::GhostRows> ghosts;
    std::vector<offline::OutboxEditor> editors;
    std::function<void(QWidget* context)> openOutbox;
    // Opens a wallet as its own page (compact and medium windows).
    std::function<void(const QString& walletId)> openWallet;
    // The wallet's embedded detail for the side pane; none (or a null answer) shows the placeholder.
    std::function<QWidget*(const QString& walletId, QWidget* parent)> detailPane;
    // The one-shot "new" flag of the location: answers whether it was there and removes it.
    std::function<bool()> takeNewFlag;
    // Calls back after every change of the location.
    std::function<platform::Subscription(QObject* context, std::function<void()> onChange)> locationChanges;

    // Everything but the navigation, over the container's services.
    static WalletScreenInputs from(platform::ProviderContainer& container);
};

class WalletScreen : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 760;
    static constexpr int kPlaceholderWidth = 360;

    explicit WalletScreen(WalletScreenInputs inputs, QWidget* parent = nullptr);
    ~WalletScreen() override;

    const WalletListState& state() const;
    const std::optional<QString>& selectedWalletId() const { return selected_; }
    bool showArchived() const { return showArchived_; }
    ui::CollapsingScaffold* scaffold() const { return scaffold_; }
    ui::ListDetail* listDetail() const { return split_; }
    ui::HeaderIconButton* newWalletButton() const { return newButton_; }
    ui::SegmentedControl* archivedSwitch() const { return switch_; }
    // The card of a wallet ("wallet-<id>"), or null.
    ui::AppCard* cardOf(const QString& walletId) const;

    // The user's intents.
    void open(const QString& walletId);
    void setShowArchived(bool archived);
    void openNewWallet();
    void retry();
    QCoro::Task<> archive(QString walletId, bool archived);
    // Looks at the location's "new" flag once more.
    void checkNewFlag();

  private:
    void build(const l10n::Strings& strings);
    void render();
    void renderPane();
    QWidget* card(const api::WalletSummary& row, QWidget* parent);
    QWidget* hero(QWidget* parent);
    QWidget* ghostCard(QWidget* parent);
    QWidget* emptyCard(QWidget* parent);
    QWidget* skeletons(QWidget* parent);
    bool online() const;

    WalletScreenInputs inputs_;
    std::optional<l10n::Strings> strings_;
    std::optional<data::QueryState<QList<api::WalletSummary>>> query_;
    QList<data::GhostEntry> ghosts_;
    QString homeCurrency_ = QStringLiteral("EUR");
    std::optional<QString> selected_;
    std::optional<QString> paneWallet_;
    bool showArchived_ = false;
    std::unique_ptr<WalletListState> state_;

    ui::ListDetail* split_ = nullptr;
    ui::CollapsingScaffold* scaffold_ = nullptr;
    ui::HeaderIconButton* newButton_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QPointer<QWidget> content_;
    ui::SegmentedControl* switch_ = nullptr;
    ui::WindowClassWatcher* watcher_ = nullptr;
    platform::Subscription listWatch_;
    platform::Subscription ghostWatch_;
    platform::Subscription onlineWatch_;
    platform::Subscription sessionWatch_;
    platform::Subscription locationWatch_;
};

}  // namespace tobrix::wallet
