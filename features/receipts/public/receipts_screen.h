#pragma once
// The receipts screen: the user's receipts as a searchable grid of cards that grows page by page,
// one receipt beside the list on wide windows.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "features/receipts/public/new_receipt.h"
#include "features/receipts/public/receipt_detail_screen.h"
#include "features/receipts/public/receipt_views.h"
#include "features/receipts/public/receipts_screen_state.h"
#include "platform/files/picked_file.h"
#include "platform/providers/subscription.h"

class QVBoxLayout;

namespace tobrix::core {
class Timer;
class TimerFactory;
}  // namespace tobrix::core
namespace tobrix::platform {
class ProviderContainer;
class ReceiptClipboard;
class ReceiptDropTarget;
}  // namespace tobrix::platform
namespace tobrix::ui {
class AppCard;
class CollapsingScaffold;
class HeaderIconButton;
class ListDetail;
class ScreenCommandRegistration;
class SearchField;
class WindowClassWatcher;
struct MenuAction;
}  // namespace tobrix::ui

namespace tobrix::receipts {

class ReceiptsFeedController;
struct ReceiptsFeed;

// What the screen reads and calls. Navigation and the sheets are the app's.
struct ReceiptsScreenInputs {
    std::function<std::shared_ptr<ReceiptsFeedController>(const QString& search)> feedFor;
    std::function<QCoro::Task<>(QString search)> refresh;
    ReceiptViewServices views;
    // Opens the receipt's own page (compact and medium windows).
    std::function<void(const QString& id)> openRoute;
    // New receipts from the header button, the empty state, the "new" flag, a drop and a paste;
    // none leaves the button disabled and takes no files.
    std::optional<NewReceiptServices> creation;
    std::shared_ptr<platform::ReceiptClipboard> clipboard;
    // The one-shot "new" flag of the location: answers whether it was there and removes it.
    std::function<bool()> takeNewFlag;
    // Calls back after every change of the location.
    std::function<platform::Subscription(QObject* context, std::function<void()> onChange)> locationChanges;
    // The receipt's page embedded in the pane; `leave` clears the selection. None: the receipt
    // page over `actions`, or the placeholder without them.
    std::function<QWidget*(const QString& id, std::function<void()> leave)> detailFor;
    // Save and delete of the card menus, and the services of the embedded receipt page.
    std::optional<ReceiptDetailServices> actions;
    core::TimerFactory* timers = nullptr;  // default: the event loop's timers
};

// Everything but the navigation, over the container's services.
ReceiptsScreenInputs receiptsScreenInputs(platform::ProviderContainer& container);

// One dropped file becomes a new receipt: the first PDF or picture of the drop opens the receipt
// sheet with it; no usable or readable file tells "errors.generic".
QCoro::Task<> handleDroppedReceipt(QWidget* context, NewReceiptServices services,
                                   QList<platform::DroppedFile> files);

// One receipt: thumbnail, title, date and amount, as one card with a tap, a menu and a label.
class ReceiptCardTile : public QWidget {
    Q_OBJECT

  public:
    ReceiptCardTile(api::ReceiptCard card, const ReceiptViewServices& services, std::function<void()> onOpen,
                    bool selected, std::vector<ui::MenuAction> menu, QWidget* parent = nullptr);
    const api::ReceiptCard& card() const { return card_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    ui::AppCard* appCard() const { return appCard_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    api::ReceiptCard card_;
    bool selected_;
    ui::AppCard* appCard_;
    QWidget* outline_ = nullptr;
};

class ReceiptsScreen : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSearchDebounceMs = 250;
    static constexpr int kMaxTileWidth = 220;
    static constexpr int kTileGap = 12;

    explicit ReceiptsScreen(ReceiptsScreenInputs inputs, QWidget* parent = nullptr);
    ~ReceiptsScreen() override;

    const QString& search() const { return search_; }
    const std::optional<QString>& selectedId() const { return selectedId_; }
    ReceiptsFeedController* feedController() const { return feed_.get(); }
    ui::CollapsingScaffold* scaffold() const { return scaffold_; }
    ui::SearchField* searchField() const { return searchField_; }
    ui::ListDetail* listDetail() const { return split_; }

    // The user's intents.
    void typed(const QString& text);
    void submitted(const QString& text);
    void clearSearch();
    void open(const QString& id);
    void clearSelection();
    std::vector<ui::MenuAction> menuFor(const api::ReceiptCard& card);
    // Loads the next page while less than 0.4 of a viewport of scrolling remains.
    void checkLoadMore();
    void newReceipt();
    void dropped(QList<platform::DroppedFile> files);
    void paste();
    // Looks at the location's "new" flag once more.
    void checkNewFlag();
    platform::ReceiptDropTarget* dropTarget() const { return drop_; }

  private:
    void build();
    void setSearch(const QString& text);
    void watchFeed();
    void render();
    void renderList(const ReceiptsFeed& feed);
    void renderPane();
    void scheduleLoadMoreCheck();

    ReceiptsScreenInputs inputs_;
    QString search_;
    std::optional<QString> selectedId_;
    std::optional<QString> paneId_;
    std::shared_ptr<ReceiptsFeedController> feed_;
    std::unique_ptr<core::Timer> debounce_;
    bool online_ = true;

    ui::CollapsingScaffold* scaffold_ = nullptr;
    ui::HeaderIconButton* newButton_ = nullptr;
    ui::SearchField* searchField_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    ui::ListDetail* split_ = nullptr;
    platform::ReceiptDropTarget* drop_ = nullptr;
    ui::ScreenCommandRegistration* paste_ = nullptr;
    ui::WindowClassWatcher* watcher_ = nullptr;
    platform::Subscription feedWatch_;
    platform::Subscription onlineWatch_;
    platform::Subscription locationWatch_;
    bool checkQueued_ = false;
};

}  // namespace tobrix::receipts
