/*
 * Reduces the outbox table to the signed-in user's creations and drives the ghost rows, the outbox
 * sheet and the banner from that one list. Session and table changes both end in
 * OutboxItems::apply, which publishes the items and then their counts; the views subscribe to
 * these and redraw in full on each change. Sending and discarding go from the sheet to the outbox
 * without touching the sheet's own list, which follows its subscription. Editing instead closes
 * the sheet with the item, and showOutboxSheet then opens the editor.
 */
#include "features/offline/public/offline.h"

#include <QVBoxLayout>
#include <algorithm>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "data/src/online/online_monitor.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/states.h"

namespace tobrix::offline {

std::optional<OutboxEditor> editorFor(const std::vector<OutboxEditor>& editors,
                                      const data::OutboxItem& item) {
    for (const OutboxEditor& editor : editors) {
        // The emptiness test has to come before the call, because calling an empty std::function
        // throws. Registration order decides when several editors would take the item, so a
        // narrower one belongs ahead of one without accepts.
        if (editor.op == item.request.op() && (!editor.accepts || editor.accepts(item))) {
            return editor;
        }
    }
    return std::nullopt;
}

ui::PendingEntryView pendingEntryView(const l10n::Translator& translator, const data::OutboxItem& item,
                                      bool canEdit) {
    const data::GhostEntry ghost = data::GhostEntry::of(item);
    // Strings takes a shared pointer but the caller only lends a reference, so the deleter does
    // nothing. The strings object must therefore not outlive this call.
    const l10n::Strings strings(
        std::shared_ptr<const l10n::Translator>(&translator, [](const l10n::Translator*) {}));
    ui::PendingEntryView view;
    view.id = item.request.id();
    view.title = ghost.title;
    view.kindLabel = data::pendingKindLabel(strings, item.request.op());
    // An amount needs its currency to be shown; with either one absent the entry carries no amount
    // at all.
    if (ghost.amountCents && ghost.currency) {
        view.amount = ui::PendingAmount{*ghost.amountCents, *ghost.currency};
    }
    view.attention = item.state == data::OutboxState::attention;
    // A failure on an item in another state is left out, so a reason appears only beside an entry
    // that is marked for attention.
    if (view.attention && item.failure) {
        view.reason = data::plainFailureReason(translator, *item.failure);
    }
    view.canEdit = canEdit;
    return view;
}

// Every state other than attention counts as waiting, so the two counts add up to the list's size:
// three items with one refused give attention 1 and waiting 2.
OutboxSummary summarize(const QList<data::OutboxItem>& items) {
    OutboxSummary summary;
    for (const data::OutboxItem& item : items) {
        if (item.state == data::OutboxState::attention) {
            ++summary.attention;
        } else {
            ++summary.waiting;
        }
    }
    return summary;
}

// ---------------------------------------------------------------------------------------------
// Watched values

OutboxItems::OutboxItems(api::SessionSource& session, data::Outbox& outbox, QObject* parent)
    : QObject(parent), outbox_(outbox) {
    // Session and table can report in either order. Each callback stores its own part and apply
    // combines what is there, with all_ empty until the first table report.
    session_ = session.sessionValue(this, [this](const api::SessionState& state) {
        signedIn_ = state.status == api::SessionStatus::authed;
        user_ = state.user ? std::optional<QString>(state.user->id()) : std::nullopt;
        apply();
    });
    table_ = outbox_.itemsValue(this, [this](const QList<data::OutboxItem>& items) {
        all_ = items;
        apply();
    });
}

void OutboxItems::apply() {
    QList<data::OutboxItem> mine;
    if (signedIn_) {
        for (const data::OutboxItem& item : all_) {
            if (item.owner == user_) {
                mine.append(item);
            }
        }
    }
    // OutboxItem has no equality of its own: compare rows.
    const QList<data::OutboxItem>& before = items_.value();
    // The size test comes first and keeps before[i] in range: with 2 old rows and 3 new ones the
    // loop never runs. Rows are compared by position, so a changed order counts as a difference
    // too.
    bool same = before.size() == mine.size();
    for (qsizetype i = 0; same && i < mine.size(); ++i) {
        same = before[i].sameRowAs(mine[i]);
    }
    // Skipping an equal list spares the ghost rows and an open sheet a needless update, for
    // example when only another user's row changed.
    if (!same) {
        items_.set(mine);
    }
    summary_.set(summarize(mine));
}

GhostRows::GhostRows(const OutboxItems& items, data::QueryKey key, QObject* parent)
    : QObject(parent), key_(std::move(key)) {
    items_ = items.items().value(
        this, [this](const QList<data::OutboxItem>& list) { rows_.set(data::ghostsFor(key_, list)); });
}

FormDraftStores::FormDraftStores(api::SessionSource& session, QObject* parent) : QObject(parent) {
    session_ = session.sessionValue(this, [this](const api::SessionState& state) {
        const std::optional<QString> id =
            state.user ? std::optional<QString>(state.user->id()) : std::nullopt;
        // The outer optional tells whether a session state was seen, the inner one whether it had
        // a user. A first state without a user finds the outer one empty and creates a store; a
        // second such state matches and keeps it. Repeated states for one user thus keep the
        // drafts, while going from a user to none and back ends with a new, empty store.
        if (user_ && *user_ == id) {
            return;
        }
        // Assigning an empty id still fills the outer optional, which is what makes "no user"
        // count as seen next time.
        user_ = id;
        current_.set(std::make_shared<ui::FormDraftStore>());
    });
}

// ---------------------------------------------------------------------------------------------
// Providers

const platform::Provider<data::IsOnline> isOnlineProvider(
    QStringLiteral("isOnlineProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<data::IsOnline>(*container.read(data::onlineMonitorProvider));
    });

const platform::Provider<OutboxItems> outboxItemsProvider(QStringLiteral("outboxItemsProvider"),
                                                          [](platform::ProviderContainer& container) {
                                                              return std::make_shared<OutboxItems>(
                                                                  *auth::sessionSourceOf(container),
                                                                  *container.read(data::outboxProvider));
                                                          });

const platform::ProviderFamily<GhostRows, QStringList> ghostRowsProvider(
    QStringLiteral("ghostRowsProvider"),
    [](platform::ProviderContainer& container, const QStringList& parts) {
        return std::make_shared<GhostRows>(*container.read(outboxItemsProvider), data::QueryKey(parts));
    });

// The list is empty here; with it editorFor finds nothing and the sheet marks no entry as
// editable.
const platform::Provider<std::vector<OutboxEditor>> outboxEditorsProvider(
    QStringLiteral("outboxEditorsProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<std::vector<OutboxEditor>>(); });

const platform::Provider<FormDraftStores> formDraftStoreProvider(QStringLiteral("formDraftStoreProvider"),
                                                                 [](platform::ProviderContainer& container) {
                                                                     return std::make_shared<FormDraftStores>(
                                                                         *auth::sessionSourceOf(container));
                                                                 });

const platform::Provider<ui::ToastController> toastControllerProvider(
    QStringLiteral("toastControllerProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<ui::ToastController>(); });

// Outbox, items and online flag are references to objects obtained from the container, so the
// result is valid only as long as they live. The editors are copied.
OfflineServices OfflineServices::from(platform::ProviderContainer& container) {
    return OfflineServices{*container.read(data::outboxProvider), *container.read(outboxItemsProvider),
                           container.read(isOnlineProvider)->value(), *container.read(outboxEditorsProvider)};
}

// ---------------------------------------------------------------------------------------------
// Views

OnlineOnly::OnlineOnly(const platform::Watched<bool>& online, Builder builder, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The wrapper gets the current flag on construction and must exist before the subscription,
    // whose callback dereferences it.
    wrapper_ = new ui::NeedsInternet(online.value(), std::move(builder), this);
    layout->addWidget(wrapper_);
    subscription_ = online.changes(this, [this](const bool& now) { wrapper_->setOnline(now); });
}

OutboxSheet::OutboxSheet(OfflineServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("outboxSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    panel_ = new ui::OutboxPanel({}, this);
    layout->addWidget(panel_);
    // Both current values are copied before the final rebuild, so the first drawing already shows
    // them; the subscriptions cover what changes later.
    online_ = services_.online.value();
    items_ = services_.items.items().value();
    itemsSubscription_ = services_.items.items().changes(this, [this](const QList<data::OutboxItem>& items) {
        items_ = items;
        rebuild();
    });
    onlineSubscription_ = services_.online.changes(this, [this](const bool& online) {
        online_ = online;
        rebuild();
    });
    rebuild();
}

OutboxSheet::~OutboxSheet() = default;

// Builds the whole panel state anew from items_, online_ and sending_, so any change to one of
// them must be followed by a call. The translator is dereferenced for each item, so the sheet has
// to be placed where StringsScope finds one, already during construction. The handlers pass on
// only the id, which is looked up in the list current at that moment.
void OutboxSheet::rebuild() {
    const std::shared_ptr<const l10n::Translator> translator = l10n::StringsScope::translatorOf(this);
    ui::OutboxPanel::State state;
    for (const data::OutboxItem& item : items_) {
        state.entries.push_back(
            pendingEntryView(*translator, item, editorFor(services_.editors, item).has_value()));
    }
    state.online = online_;
    state.sending = sending_;
    state.onSendNow = [this] { sendNow(); };
    state.onDiscard = [this](const ui::PendingEntryView& view) { discard(view.id); };
    state.onEdit = [this](const ui::PendingEntryView& view) { edit(view.id); };
    panel_->setState(std::move(state));
}

void OutboxSheet::sendNow() {
    if (sending_) {
        return;
    }
    // Set before the rebuild so that the panel shows the running send. Success and failure must
    // both clear it, or the guard above would turn down every later send.
    sending_ = true;
    rebuild();
    core::runFor(
        this, services_.outbox.retryNow(),
        [this] {
            sending_ = false;
            rebuild();
        },
        [this](std::exception_ptr error) {
            sending_ = false;
            rebuild();
            core::reportUnhandledError(QStringLiteral("send now"), error);
        },
        QStringLiteral("send now"));
}

void OutboxSheet::discard(const QString& id) {
    const bool known = std::any_of(items_.cbegin(), items_.cend(),
                                   [&id](const data::OutboxItem& item) { return item.request.id() == id; });
    // The entry may have left the list since it was drawn; an id no longer among the user's items
    // is ignored.
    if (!known) {
        return;
    }
    // Taken now: the undo outlives the sheet.
    data::Outbox* outbox = &services_.outbox;
    const l10n::Strings strings = l10n::StringsScope::of(this);
    core::runFor(
        this, outbox->discard(id),
        [this, outbox, strings](const data::DiscardResult& result) {
            // Undo is offered only if the discard went through and handed back the item, since
            // restoring needs it.
            if (result.change != data::OutboxChange::done || !result.item) {
                return;
            }
            // Copied because the undo runs long after this callback's result is gone. Its lambda
            // holds the outbox and the item but not the sheet.
            const data::OutboxItem removed = *result.item;
            ui::Toast::show(
                this, strings.pwaEntryDiscarded(), ui::ToastKind::info, strings.assistantUndo(),
                [outbox, removed] { core::spawn(outbox->restore(removed), QStringLiteral("undo discard")); });
        },
        QStringLiteral("discard"));
}

void OutboxSheet::edit(const QString& id) {
    for (const data::OutboxItem& item : items_) {
        if (item.request.id() == id) {
            // The std::any must hold exactly a data::OutboxItem, the type showOutboxSheet awaits.
            // An unknown id leaves the sheet open.
            ui::AdaptiveSheetScope::closeWith(this, std::any(item));
            return;
        }
    }
}

namespace {

ui::SheetBuilder outboxSheetBuilder(OfflineServices services) {
    return [services](QWidget* parent) -> QWidget* { return new OutboxSheet(services, parent); };
}

}  // namespace

QCoro::Task<> showOutboxSheet(QWidget* context, OfflineServices services) {
    // The context widget can be destroyed while the sheet is open, so it is tracked and tested
    // again after the wait.
    QPointer<QWidget> place(context);
    const std::vector<OutboxEditor> editors = services.editors;
    ui::SheetOptions options;
    options.title = l10n::StringsScope::of(context).pwaOutboxTitle();
    const std::optional<data::OutboxItem> chosen =
        co_await ui::showAdaptiveSheet<data::OutboxItem>(context, outboxSheetBuilder(services), options);
    // Without a chosen item, or with the context gone, there is nothing to edit or nowhere to open
    // the editor.
    if (!chosen || !place) {
        co_return;
    }
    const std::optional<OutboxEditor> editor = editorFor(editors, *chosen);
    if (editor && editor->open) {
        co_await editor->open(place.data(), *chosen);
    }
}

AppOfflineBanner::AppOfflineBanner(OfflineServices services, QWidget* overlayParent)
    : QObject(overlayParent), services_(std::move(services)), host_(overlayParent) {
    // Created before the subscriptions, because apply writes to the banner from their callbacks.
    banner_ = new ui::OfflineBanner(overlayParent);
    onlineSubscription_ = services_.online.value(this, [this](const bool& online) {
        online_ = online;
        apply();
    });
    summarySubscription_ = services_.items.summary().value(this, [this](const OutboxSummary& summary) {
        summary_ = summary;
        apply();
    });
    // The texts depend on the language as well, so apply also runs from here; it looks up the
    // translator itself through the host.
    l10n::StringsScope::bind(banner_, [this](const l10n::Strings&) { apply(); });
}

void AppOfflineBanner::apply() {
    const l10n::StringsScope* scope = l10n::StringsScope::find(host_.data());
    // With no translator to be found the banner keeps its previous state.
    if (!scope || !scope->translator()) {
        return;
    }
    const l10n::Strings strings(scope->translator());
    ui::OfflineBanner::State state;
    state.offline = !online_;
    state.offlineLabel = strings.pwaOffline();
    state.countsText = ui::outboxCountsText(strings, summary_.waiting, summary_.attention);
    state.attention = summary_.attention > 0;
    state.tapHint = strings.pwaOpenOutbox();
    // Only a non-empty queue makes the banner tappable: 2 waiting and 1 refused open the sheet,
    // while being offline with nothing queued leaves onTap unset.
    if (summary_.waiting + summary_.attention != 0) {
        state.onTap = [this] {
            if (host_) {
                core::spawn(showOutboxSheet(host_.data(), services_), QStringLiteral("outbox sheet"));
            }
        };
    }
    banner_->setState(std::move(state));
}

}  // namespace tobrix::offline
