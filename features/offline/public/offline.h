#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/src/outbox/outbox.h"
#include "data/src/outbox/pending_rows.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"
#include "ui/src/widgets/outbox_views.h"

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::data {
class IsOnline;
}
namespace tobrix::l10n {
class Translator;
}
namespace tobrix::ui {
class FormDraftStore;
class NeedsInternet;
class OfflineBanner;
class OutboxPanel;
class ToastController;
}  // namespace tobrix::ui

namespace tobrix::offline {

// Opens the form that edits a queued creation of one kind.
struct OutboxEditor {
    data::OutboxOp op = data::OutboxOp::createExpense;
    std::function<QCoro::Task<>(QWidget* context, data::OutboxItem item)> open;
    std::function<bool(const data::OutboxItem&)> accepts;  // none: every item of the op
};

// The first editor of the item's op that accepts it.
std::optional<OutboxEditor> editorFor(const std::vector<OutboxEditor>& editors, const data::OutboxItem& item);

// What the outbox views show of one queued creation.
ui::PendingEntryView pendingEntryView(const l10n::Translator& translator, const data::OutboxItem& item,
                                      bool canEdit = false);

// Creations refused by the service, and all others.
struct OutboxSummary {
    int attention = 0;
    int waiting = 0;
    bool operator==(const OutboxSummary&) const = default;
};
OutboxSummary summarize(const QList<data::OutboxItem>& items);

// The signed-in user's queued creations in queue order, kept current; nothing while no one is
// signed in, whatever the table holds.
class OutboxItems : public QObject {
    Q_OBJECT

  public:
    OutboxItems(api::SessionSource& session, data::Outbox& outbox, QObject* parent = nullptr);

    const platform::Watched<QList<data::OutboxItem>>& items() const { return items_; }
    const platform::Watched<OutboxSummary>& summary() const { return summary_; }

  private:
    void apply();

    data::Outbox& outbox_;
    std::optional<QString> user_;
    bool signedIn_ = false;
    QList<data::OutboxItem> all_;
    platform::Watched<QList<data::OutboxItem>> items_;
    platform::Watched<OutboxSummary> summary_;
    platform::Subscription session_;
    platform::Subscription table_;
};

// The ghosts of one list (by its query key), kept current.
class GhostRows : public QObject {
    Q_OBJECT

  public:
    GhostRows(const OutboxItems& items, data::QueryKey key, QObject* parent = nullptr);
    const platform::Watched<QList<data::GhostEntry>>& rows() const { return rows_; }

  private:
    data::QueryKey key_;
    platform::Watched<QList<data::GhostEntry>> rows_;
    platform::Subscription items_;
};

// One draft store per signed-in user id: a new, empty one for each new id (also none).
class FormDraftStores : public QObject {
    Q_OBJECT

  public:
    explicit FormDraftStores(api::SessionSource& session, QObject* parent = nullptr);
    const platform::Watched<std::shared_ptr<ui::FormDraftStore>>& current() const { return current_; }

  private:
    std::optional<std::optional<QString>> user_;
    platform::Watched<std::shared_ptr<ui::FormDraftStore>> current_;
    platform::Subscription session_;
};

extern const platform::Provider<data::IsOnline> isOnlineProvider;
extern const platform::Provider<OutboxItems> outboxItemsProvider;
extern const platform::ProviderFamily<GhostRows, QStringList> ghostRowsProvider;  // by the key's parts
extern const platform::Provider<std::vector<OutboxEditor>> outboxEditorsProvider;
extern const platform::Provider<FormDraftStores> formDraftStoreProvider;
extern const platform::Provider<ui::ToastController> toastControllerProvider;

// What the offline views need of the services.
struct OfflineServices {
    data::Outbox& outbox;
    const OutboxItems& items;
    const platform::Watched<bool>& online;
    std::vector<OutboxEditor> editors;

    static OfflineServices from(platform::ProviderContainer& container);
};

// Builds its content for the online flag and, while offline, adds the needs-internet note.
class OnlineOnly : public QWidget {
    Q_OBJECT

  public:
    using Builder = std::function<QWidget*(QWidget* parent, bool online)>;
    OnlineOnly(const platform::Watched<bool>& online, Builder builder, QWidget* parent = nullptr);
    ui::NeedsInternet* wrapper() const { return wrapper_; }

  private:
    ui::NeedsInternet* wrapper_;
    platform::Subscription subscription_;
};

// The content of the outbox sheet: the user's queued creations with send now, edit and discard.
// Choosing edit closes the sheet with the item.
class OutboxSheet : public QWidget {
    Q_OBJECT

  public:
    OutboxSheet(OfflineServices services, QWidget* parent = nullptr);
    ~OutboxSheet() override;
    ui::OutboxPanel* panel() const { return panel_; }
    bool isSending() const { return sending_; }

  private:
    void rebuild();
    void sendNow();
    void discard(const QString& id);
    void edit(const QString& id);

    OfflineServices services_;
    ui::OutboxPanel* panel_;
    QList<data::OutboxItem> items_;
    bool online_ = true;
    bool sending_ = false;
    platform::Subscription itemsSubscription_;
    platform::Subscription onlineSubscription_;
};

// Opens the outbox sheet; when the user chose to edit an item, opens its editor afterwards.
QCoro::Task<> showOutboxSheet(QWidget* context, OfflineServices services);

// The application-wide banner over `overlayParent`: offline, the counts of waiting and refused
// creations, and the outbox sheet on a tap.
class AppOfflineBanner : public QObject {
    Q_OBJECT

  public:
    AppOfflineBanner(OfflineServices services, QWidget* overlayParent);
    ui::OfflineBanner* banner() const { return banner_; }

  private:
    void apply();

    OfflineServices services_;
    QPointer<QWidget> host_;
    ui::OfflineBanner* banner_;
    bool online_ = true;
    OutboxSummary summary_;
    platform::Subscription onlineSubscription_;
    platform::Subscription summarySubscription_;
};

}  // namespace tobrix::offline
