#pragma once
// One receipt on its own page or beside the receipts list: its picture or file card, open and save
// of the stored file, its details and its removal.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/receipts/public/receipt_feed.h"
#include "features/receipts/public/receipt_views.h"
#include "platform/providers/subscription.h"

class QVBoxLayout;

namespace tobrix::platform {
class ProviderContainer;
class ReceiptFiles;
}  // namespace tobrix::platform
namespace tobrix::ui {
class AppButton;
class CollapsingScaffold;
}  // namespace tobrix::ui

namespace tobrix::receipts {

// "receipt-<id>.<extension of its type>".
QString receiptFileName(const api::ReceiptCard& card);

// What the page reads and calls.
struct ReceiptDetailServices {
    ReceiptViewServices views;
    // The lookup of one receipt (list first, then alone).
    std::function<std::unique_ptr<ReceiptLookup>(const QString& id, QObject* parent)> lookup;
    std::function<QCoro::Task<>(QString id)> refresh;
    std::function<QCoro::Task<>(QString id)> remove;
    std::shared_ptr<platform::ReceiptFiles> files;

    static ReceiptDetailServices from(platform::ProviderContainer& container);
};

// The stored file, or none after telling the user ("errors.generic").
QCoro::Task<std::optional<QByteArray>> downloadReceipt(QWidget* context, ReceiptDetailServices services,
                                                       api::ReceiptCard card);
QCoro::Task<> openReceiptFile(QWidget* context, ReceiptDetailServices services, api::ReceiptCard card);
QCoro::Task<> saveReceiptFile(QWidget* context, ReceiptDetailServices services, api::ReceiptCard card);
// Asks first; true once the receipt is gone (toast "notes.deleted"), false when cancelled or failed.
QCoro::Task<bool> deleteReceipt(QWidget* context, ReceiptDetailServices services, api::ReceiptCard card,
                                std::function<void()> onConfirmed = {});

class ReceiptDetailScreen : public QWidget {
    Q_OBJECT

  public:
    enum class Body { skeleton, content, notFound, error };
    static constexpr int kMaxWidth = 760;

    // `onLeave` runs instead of navigating when embedded.
    ReceiptDetailScreen(QString id, bool embedded, std::function<void()> onLeave,
                        ReceiptDetailServices services, QWidget* parent = nullptr);
    ~ReceiptDetailScreen() override;

    Body body() const { return body_; }
    bool busy() const { return busy_; }
    bool deleting() const { return deleting_; }
    ui::CollapsingScaffold* scaffold() const { return scaffold_; }

    void leave();
    QCoro::Task<> openFile();
    QCoro::Task<> saveFile();
    QCoro::Task<> remove();

  private:
    void build();
    void render();
    void setBusy(bool busy);
    QCoro::Task<> handOver(bool save);
    QWidget* content(const api::ReceiptCard& card);

    QString id_;
    bool embedded_;
    std::function<void()> onLeave_;
    ReceiptDetailServices services_;
    std::unique_ptr<ReceiptLookup> lookup_;
    std::optional<api::ReceiptCard> shownCard_;
    Body body_ = Body::skeleton;
    bool busy_ = false;
    bool deleting_ = false;
    bool online_ = true;

    ui::CollapsingScaffold* scaffold_ = nullptr;
    QWidget* host_ = nullptr;
    QVBoxLayout* hostLayout_ = nullptr;
    QWidget* footer_ = nullptr;
    ui::AppButton* deleteButton_ = nullptr;
    ui::AppButton* openButton_ = nullptr;
    ui::AppButton* saveButton_ = nullptr;
    std::function<void()> deleteAction_;
    std::function<void()> openAction_;
    std::function<void()> saveAction_;
    platform::Subscription lookupWatch_;
    platform::Subscription onlineWatch_;
};

}  // namespace tobrix::receipts
