#pragma once

// The detail screens of one expense ("/expense/:id"), one recorded payment ("/settlement/:id")
// and one wallet transaction ("/wallet-tx/:id"): the amount, the receipt, the details, the
// comments, and their edit, delete, archive and restore actions.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "api/src/dto/details_records.h"
#include "api/src/dto/wallets_records.h"
#include "data/src/query/cache_event.h"
#include "data/src/query/query_client.h"
#include "features/entry/public/comment_thread.h"
#include "features/entry/public/entry_widgets.h"
#include "features/receipts/public/attachment_target.h"
#include "features/settle/public/settle_sheets.h"
#include "features/wallet/public/wallet_sheets.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/subscription.h"

class QVBoxLayout;

namespace tobrix::people {
class FriendWrites;
}
namespace tobrix::receipts {
class ReceiptSection;
}
namespace tobrix::ui {
class CollapsingScaffold;
class FooterBar;
class ToastController;
}  // namespace tobrix::ui
namespace tobrix::wallet {
class WalletWrites;
}

namespace tobrix::entry {

// What every entry detail screen needs.
struct EntryScreenServices {
    platform::ProviderContainer* container = nullptr;
    const platform::Watched<bool>* online = nullptr;
    CommentServices comments;
    // The entry's receipt section; none shows no receipt card.
    std::function<receipts::ReceiptSection*(receipts::AttachmentTarget target, api::AttachmentInfo attachment,
                                            bool editable, QWidget* parent)>
        receiptSection;
    // True once when the location carries the "edit" flag, which it then removes; none ignores it.
    std::function<bool()> takeEditFlag;
    // Calls back after every change of the location while the handle lives.
    std::function<platform::Subscription(QObject* context, std::function<void()> onChange)> locationChanges;

    // Everything but the edit flag and the location, which the app binds.
    static EntryScreenServices from(platform::ProviderContainer& container);
};

// One delete of an entry: the question's confirm label, the write, the toast once it is done and
// where the screen leaves to then.
struct EntryDeletion {
    QString confirmLabel;
    std::function<QCoro::Task<>()> remove;
    QString doneText;
    QString leaveTo;
};

// What stands before an entry page's title: an expense's category badge, or a square tinted in the
// tone's soft colour holding a glyph in the tone; nothing without either.
struct EntryLeadingVisual {
    std::optional<QString> category;
    QString glyph;
    int glyphSize = 0;
    bool positive = true;

    friend bool operator==(const EntryLeadingVisual&, const EntryLeadingVisual&) = default;
};

// The frame the three screens share: the scaffold with its back link and refresh, one column at
// most 760 wide (the loading blocks, the error, or the content), and the footer bar.
class EntryDetailFrame : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 760;

    enum class Body { skeleton, error, content };

    ~EntryDetailFrame() override;

    const QString& entryId() const { return id_; }
    Body body() const { return body_; }
    bool busy() const { return busy_; }
    ui::CollapsingScaffold* scaffold() const { return scaffold_; }
    EntryFooter* footer() const { return footer_; }
    CommentThread* thread() const { return thread_; }
    receipts::ReceiptSection* receiptSection() const { return receipt_; }
    const QString& backHref() const { return backHref_; }
    // Refetches the detail and the comments (only online).
    QCoro::Task<> refresh();

  protected:
    EntryDetailFrame(QString id, QString objectName, QString accentLocation, data::QueryKey detailKey,
                     data::CommentTarget target, EntryScreenServices services, QWidget* parent);

    // Called on every change of what the screen shows.
    virtual void render() = 0;

    bool online() const;
    l10n::Strings strings() const;
    void setBusy(bool busy);
    using LeadingVisual = EntryLeadingVisual;

    // The header: title, subtitle, where the back link goes, the visual before the title and the
    // page's icon.
    void setHeader(const QString& title, const QString& subtitle, const QString& backHref, bool loading,
                   const LeadingVisual& leading = {}, const QString& icon = {});
    void showSkeleton();
    void showError();
    // Before the detail has loaded: the header with `title`, no footer, and the error or the
    // loading blocks.
    void showPending(const QString& title, const QString& backHref, bool failed,
                     const LeadingVisual& leading = {}, const QString& icon = {});
    // The content: the hero, the receipt of `target`, the details, an optional extra section and the
    // comment thread.
    void showContent(QWidget* hero, const receipts::AttachmentTarget& target,
                     const api::AttachmentInfo& attachment, bool receiptEditable, QWidget* details,
                     QWidget* extra);
    // None hides the footer bar.
    void setFooter(std::optional<EntryFooterOptions> options);
    // Runs `edit` once when enabled and the location carries the "edit" flag.
    void checkEditFlag(bool enabled, std::function<void()> edit);
    // The entry was deleted elsewhere (the service answers 404 for it): says so once and leaves the
    // screen; true then.
    bool leaveIfGone(const std::exception_ptr& error);
    // Asks (only online), then deletes; a refusal says why and keeps the screen, a delete leaves it.
    QCoro::Task<> deleteEntry(EntryDeletion deletion);

    template <typename T>
    using DetailProvider = platform::Subscription (*)(platform::ProviderContainer&, const QString&, QObject*,
                                                      std::function<void(const data::QueryState<T>&)>);

    // Follows the entry's detail from `provider` into `query` and renders each state, after `onState`
    // when given; without an id there is nothing to load and the state is the error.
    template <typename T>
    [[nodiscard]] platform::Subscription followDetail(DetailProvider<T> provider,
                                                      std::optional<data::QueryState<T>>& query,
                                                      std::function<void()> onState = {}) {
        if (id_.isEmpty()) {
            data::QueryState<T> failed;
            failed.status = data::QueryStatus::error;
            query = failed;
            return {};
        }
        if (!services_.container) {
            return {};
        }
        return provider(*services_.container, id_, this,
                        [this, &query, onState = std::move(onState)](const data::QueryState<T>& state) {
                            query = state;
                            if (leaveIfGone(state.error)) {
                                return;
                            }
                            if (onState) {
                                onState();
                            }
                            render();
                        });
    }

    // The loaded detail of `query`; without one, the header with `title` over the loading blocks or,
    // when loading failed, the error.
    template <typename T>
    std::optional<T> loadedOrPending(const std::optional<data::QueryState<T>>& query, const QString& title,
                                     const QString& backHref, const LeadingVisual& leading = {},
                                     const QString& icon = {}) {
        std::optional<T> detail = query && query->hasData ? query->data : std::nullopt;
        if (!detail) {
            showPending(title, backHref, query && query->status == data::QueryStatus::error, leading, icon);
        }
        return detail;
    }

    // Renders again on every change of language, after `forget` drops what is shown.
    void renderOnLanguage(std::function<void()> forget);

    QString id_;
    EntryScreenServices services_;
    data::QueryKey detailKey_;
    data::CommentTarget target_;

  private:
    void rebuildScaffold();
    QWidget* headerIcon() const;
    void fill(QWidget* slot, QWidget* content);

    Body body_ = Body::skeleton;
    bool busy_ = false;
    bool flagPending_ = false;
    bool gone_ = false;
    QString title_;
    QString subtitle_;
    LeadingVisual leading_;
    QString icon_;
    QString backHref_;
    bool loading_ = true;
    QVBoxLayout* layout_;
    ui::CollapsingScaffold* scaffold_ = nullptr;
    QWidget* contentBox_ = nullptr;
    QWidget* stateSlot_ = nullptr;
    QWidget* heroSlot_ = nullptr;
    QWidget* receiptSlot_ = nullptr;
    QWidget* detailsSlot_ = nullptr;
    QWidget* extraSlot_ = nullptr;
    QWidget* threadSlot_ = nullptr;
    receipts::ReceiptSection* receipt_ = nullptr;
    std::optional<bool> receiptEditable_;
    CommentThread* thread_ = nullptr;
    ui::FooterBar* footerBar_ = nullptr;
    EntryFooter* footer_ = nullptr;
    platform::Subscription onlineWatch_;
    platform::Subscription locationWatch_;
};

// Opens the expense edit sheet for a loaded expense; completes when the sheet has closed.
using ExpenseEditor = std::function<QCoro::Task<>(QWidget* context, api::ExpenseDetail detail)>;

struct ExpenseDetailInputs {
    EntryScreenServices services;
    std::shared_ptr<people::FriendWrites> writes;
    // None hides the edit button and leaves the "edit" flag alone.
    ExpenseEditor editExpense;

    // Everything but the editor and the location, which the app binds.
    static ExpenseDetailInputs from(platform::ProviderContainer& container);
};

class ExpenseDetailScreen final : public EntryDetailFrame {
    Q_OBJECT

  public:
    ExpenseDetailScreen(QString expenseId, ExpenseDetailInputs inputs, QWidget* parent = nullptr);
    ~ExpenseDetailScreen() override;

    const std::optional<api::ExpenseDetail>& detail() const { return detail_; }
    void edit();
    QCoro::Task<> deleteExpense();

  protected:
    void render() override;

  private:
    QWidget* hero(const api::ExpenseDetail& detail);
    QWidget* details(const api::ExpenseDetail& detail);
    QWidget* split(const api::ExpenseDetail& detail);

    ExpenseDetailInputs inputs_;
    std::optional<data::QueryState<api::ExpenseDetail>> query_;
    std::optional<api::ExpenseDetail> detail_;
    std::optional<api::ExpenseDetail> shown_;
    platform::Subscription detailWatch_;
};

struct SettlementDetailInputs {
    EntryScreenServices services;
    // The payment edit sheet's services; its friend writes also delete the payment.
    settle::SettleServices settle;

    static SettlementDetailInputs from(platform::ProviderContainer& container);
};

class SettlementDetailScreen final : public EntryDetailFrame {
    Q_OBJECT

  public:
    SettlementDetailScreen(QString settlementId, SettlementDetailInputs inputs, QWidget* parent = nullptr);
    ~SettlementDetailScreen() override;

    const std::optional<api::SettlementDetail>& detail() const { return detail_; }
    QCoro::Task<> edit();
    QCoro::Task<> deleteSettlement();

  protected:
    void render() override;

  private:
    SettlementDetailInputs inputs_;
    std::optional<data::QueryState<api::SettlementDetail>> query_;
    std::optional<api::SettlementDetail> detail_;
    std::optional<api::SettlementDetail> shown_;
    platform::Subscription detailWatch_;
};

struct WalletTxDetailInputs {
    EntryScreenServices services;
    // The transaction sheet's services; its writes also archive and restore.
    wallet::WalletSheetServices wallet;

    static WalletTxDetailInputs from(platform::ProviderContainer& container);
};

class WalletTxDetailScreen final : public EntryDetailFrame {
    Q_OBJECT

  public:
    WalletTxDetailScreen(QString txId, WalletTxDetailInputs inputs, QWidget* parent = nullptr);
    ~WalletTxDetailScreen() override;

    const std::optional<api::WalletTxDetail>& detail() const { return detail_; }
    const std::optional<api::WalletDetail>& walletDetail() const { return wallet_; }
    bool archived() const;
    void edit();
    QCoro::Task<> setArchived(bool archived);

  protected:
    void render() override;

  private:
    void watchWallet(const QString& walletId);

    WalletTxDetailInputs inputs_;
    std::optional<data::QueryState<api::WalletTxDetail>> query_;
    std::optional<api::WalletTxDetail> detail_;
    std::optional<api::WalletDetail> wallet_;
    QString watchedWallet_;
    std::optional<std::tuple<api::WalletTxDetail, bool>> shown_;
    platform::Subscription detailWatch_;
    platform::Subscription walletWatch_;
};

// Archives or restores one transaction and says so in a toast; with undo the toast offers the
// opposite step once, which works after the screen is gone. True when the change was made.
QCoro::Task<bool> setWalletTxArchived(bool archived, l10n::Strings strings,
                                      QPointer<ui::ToastController> toasts, QString txId, QString walletId,
                                      std::shared_ptr<wallet::WalletWrites> writes, bool offerUndo = true);

}  // namespace tobrix::entry
