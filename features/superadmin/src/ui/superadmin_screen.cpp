/*
 * Runs the superadmin's user list as one scrollable page with a search field, sort and filter
 * chips, the rows and, on wide windows, a pane for one user. A change of search, sort or filter
 * becomes a new query value, which picks a feed controller; render() then redraws the header, list
 * and pane from that feed. The widgets are built once, when the texts first become reachable, so
 * render() and select() return early before that. Selection, the current query and the held scroll
 * place live in the screen and outlast the row widgets, which are thrown away on each render.
 * Opening as a user and deleting are coroutines that ask first and must not touch the screen after
 * it is destroyed.
 */
#include "features/superadmin/src/ui/superadmin_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/superadmin/src/state/superadmin_state.h"
#include "features/superadmin/src/ui/superadmin_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/l10n_providers.h"
#include "platform/desktop/link_opener.h"
#include "platform/desktop/service_origin.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::superadmin {

namespace {

using api::AdminUserRow;

constexpr int kSuperadminScreenChipsGap = 10;
constexpr int kSuperadminScreenCardGap = 10;

// The layout is installed on the owner widget, which then owns it. The empty margins replace the
// ones the style would otherwise add around the children.
QVBoxLayout* superadminScreenColumn(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(QMargins());
    layout->setSpacing(spacing);
    return layout;
}

// Compact and medium windows get cards alone, expanded ones get cards plus the pane, and large
// ones the table plus the pane. The large case leaves the switch, so the last return also answers
// for a value outside the enumerators.
AdminLayout layoutFor(ui::WindowClass windowClass) {
    switch (windowClass) {
        case ui::WindowClass::compact:
        case ui::WindowClass::medium:
            return AdminLayout::cards;
        case ui::WindowClass::expanded:
            return AdminLayout::cardsBesidePane;
        case ui::WindowClass::large:
            break;
    }
    return AdminLayout::tableBesidePane;
}

// Built outside the coroutines: lambdas with captures made inside one are miscompiled by g++ 12.
ui::ConfirmOptions openAsQuestion(const l10n::Strings& s, const QString& name) {
    return ui::ConfirmOptions{s.superadminOpenAs(), name, s.superadminOpen(), QString(), false};
}

ui::ConfirmOptions deleteQuestion(const l10n::Strings& s, const QString& name) {
    return ui::ConfirmOptions{s.superadminConfirmTitle(), s.superadminConfirmMessage(name),
                              s.superadminRemove(), QString(), true};
}

// The controller is held weakly because this runs after an await, when the window that owned it
// may already be destroyed; the message is then dropped.
void showError(const QPointer<ui::ToastController>& toasts, const QString& message) {
    if (toasts) {
        toasts->show(ui::ToastMessage{message, ui::ToastKind::error, QString(), nullptr});
    }
}

}  // namespace

// Leaves openStats, goDashboard, clock and timers unset. The screen puts in defaults for the last
// two, while the navigation callbacks stay empty until the caller fills them.
SuperadminInputs superadminInputs(platform::ProviderContainer& container) {
    // Each of these lives as long as the container, and so longer than the screen.
    platform::ProviderContainer* owner = &container;
    api::SessionSource* session = auth::sessionSourceOf(container).get();
    data::OnlineMonitor* monitor = container.read(data::onlineMonitorProvider).get();
    AdminActions* actions = container.read(adminActionsProvider).get();
    platform::LinkOpener* links = container.read(platform::linkOpenerProvider).get();
    l10n::L10nController* localisation = container.read(l10n::l10nProvider).get();
    const QString webOrigin = *container.read(platform::webOriginProvider);
    SuperadminInputs inputs;
    // The query is the provider's key, so asking with a different search, order or filter can lead
    // to a different controller.
    inputs.feedFor = [owner](const AdminListQuery& query) {
        return owner->read(adminUsersFeedProvider, query);
    };
    inputs.refresh = [owner](AdminListQuery query) { return refreshAdminUsers(*owner, query); };
    // Asks the session at the time of the call, so rows drawn after a switch of user compare
    // against the new id. With nobody signed in the id is empty.
    inputs.signedInUserId = [session] {
        const api::SessionState state = session->current();
        return state.user ? state.user->id() : QString();
    };
    inputs.onlineValue = [monitor](QObject* context, std::function<void(bool)> onOnline) {
        // The current state is reported before subscribing, so the caller need not wait for the
        // first change. This has to come before the move below, which empties onOnline.
        onOnline(monitor->isOnline());
        return monitor->onlineChanges(context, std::move(onOnline));
    };
    inputs.openAs = [actions](QString id) { return actions->openAs(std::move(id)); };
    inputs.deleteUser = [actions](QString id) { return actions->deleteUser(std::move(id)); };
    inputs.userStats = [owner](const QString& id) { return userStatsInputs(*owner, id); };
    // The origin is read once, when the inputs are made, but the language code is read at the
    // click, so the page opens in the language chosen by then.
    inputs.openWebAdmin = [links, localisation, webOrigin] {
        links->openInApp(platform::webPage(webOrigin, localisation->code(), QStringLiteral("superadmin")));
    };
    return inputs;
}

SuperadminScreen::SuperadminScreen(SuperadminInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("superadmin"));
    // Both defaults must be in place before the first render and the first keystroke: rowContext()
    // hands the clock to the rows, and typed() uses the timers without checking them.
    if (!inputs_.clock) {
        inputs_.clock = &core::SystemClock::instance();
    }
    if (!inputs_.timers) {
        inputs_.timers = &core::QtTimerFactory::instance();
    }
    rootLayout_ = superadminScreenColumn(this, 0);
    // Built once the texts are reachable (a screen may be made before it is placed).
    l10n::StringsScope::bind(this, [this](const l10n::Strings& strings) {
        // The callback can run again with other texts. The widgets are made the first time only,
        // and later runs just replace the texts, so the query, selection and scroll place survive.
        if (!scaffold_) {
            build(strings);
        }
        scaffold_->setTitle(strings.superadminTitle());
        webAdmin_->setAccessibleName(strings.superadminOpenWebAdmin());
        // Qt shows a tooltip that looks like HTML as rich text, so the translated text is escaped
        // to appear literally. The accessible name is plain text and stays as it is.
        webAdmin_->setToolTip(strings.superadminOpenWebAdmin().toHtmlEscaped());
        stats_->setAccessibleName(strings.superadminStatsTitle());
        stats_->setToolTip(strings.superadminStatsTitle().toHtmlEscaped());
        render();
    });
}

void SuperadminScreen::build(const l10n::Strings& s) {
    std::vector<QWidget*> headerActions;
    webAdmin_ = new ui::HeaderIconButton(QStringLiteral("open_in_new"), s.superadminOpenWebAdmin(), [this] {
        if (inputs_.openWebAdmin) {
            inputs_.openWebAdmin();
        }
    });
    webAdmin_->setObjectName(QStringLiteral("admin-web"));
    headerActions.push_back(webAdmin_);
    stats_ = new ui::HeaderIconButton(QStringLiteral("bar_chart"), s.superadminStatsTitle(), [this] {
        if (inputs_.openStats) {
            inputs_.openStats();
        }
    });
    stats_->setObjectName(QStringLiteral("admin-stats"));
    headerActions.push_back(stats_);

    ui::CollapsingScaffold::Options options;
    options.title = s.superadminTitle();
    options.backTo = QStringLiteral("/settings");
    options.actions = std::move(headerActions);
    // Reads query_ when the refresh starts, so it reloads the list shown at that moment and not
    // the one from build time.
    options.onRefresh = [this]() -> QCoro::Task<> {
        return inputs_.refresh ? inputs_.refresh(query_) : core::ready();
    };
    // The page starts in the loading state, and render() then sets it from the feed on each pass.
    options.loading = true;
    scaffold_ = new ui::CollapsingScaffold(std::move(options), this);
    rootLayout_->addWidget(scaffold_);

    // Above the list: the search, the chips and the number of results.
    auto* top = new QWidget;
    auto* topLayout = superadminScreenColumn(top, 0);
    search_ = new ui::SearchField({.placeholder = s.superadminSearchPlaceholder(),
                                   .clearLabel = s.commonClearSearch(),
                                   .onChanged = [this](const QString& value) { typed(value); },
                                   .onSubmitted = [this](const QString& value) { submitted(value); },
                                   .onCleared = [this] { clearSearch(); }},
                                  top);
    search_->setObjectName(QStringLiteral("admin-search"));
    topLayout->addWidget(search_);
    topLayout->addSpacing(kSuperadminScreenChipsGap);
    auto* chips = new ui::ChipFlow(true, top);
    chips->setObjectName(QStringLiteral("admin-chips"));
    topLayout->addWidget(chips);
    chips_ = std::make_unique<AdminChips>(
        chips,
        AdminChips::Intents{.sort = [this] { openSortSheet(); },
                            .flip = [this] { flipDirection(); },
                            .filter = [this](std::optional<AdminFilter> filter) { filterBy(filter); }});
    results_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote, top);
    results_->setColorRole(&ui::TokenColors::textSecondary);
    results_->setObjectName(QStringLiteral("admin-results"));
    results_->hide();
    topLayout->addWidget(results_);
    scaffold_->addChild(new ui::ContentWidth(top, kMaxWidth));

    // The list and, on wide windows, the pane beside it.
    split_ = new QWidget;
    split_->setObjectName(QStringLiteral("admin-split"));
    splitLayout_ = new QHBoxLayout(split_);
    splitLayout_->setContentsMargins(QMargins());
    splitLayout_->setSpacing(0);
    listColumn_ = new QWidget(split_);
    listColumn_->setObjectName(QStringLiteral("admin-list"));
    listLayout_ = superadminScreenColumn(listColumn_, kSuperadminScreenCardGap);
    // The order of adding matters: renderPane() sets stretches by index, with the list at 0, the
    // hairline at 1 and the pane at 2. Top alignment leaves the list at its own height, while the
    // pane host, added without alignment, fills the full height of the row and so gives
    // keepPaneInView() room to move the pane.
    splitLayout_->addWidget(listColumn_, 1, Qt::AlignTop);
    hairline_ = paneHairline(split_);
    splitLayout_->addWidget(hairline_);
    paneHost_ = paneSurface(split_);
    paneHost_->setObjectName(QStringLiteral("admin-pane-host"));
    paneLayout_ = superadminScreenColumn(paneHost_, 0);
    splitLayout_->addWidget(paneHost_, 0);
    scaffold_->addChild(new ui::ContentWidth(split_, kMaxWidth));

    watcher_ = new ui::WindowClassWatcher(this);
    connect(watcher_, &ui::WindowClassWatcher::changed, this, [this] {
        // The rows change shape (table, narrow cards, wide cards): the list keeps the user it showed
        // at the top, not the distance from its start. The place is held while the new rows
        // settle (each layout pass may move them) and until the user does anything.
        if (!heldPlace_) {
            heldPlace_ = placeInList();
            if (heldPlace_) {
                // Filtering the whole application lets input to any widget end the hold, not just
                // input to the list. eventFilter() takes the filter off again when that happens.
                qApp->installEventFilter(this);
            }
        }
        render();
        if (heldPlace_) {
            // Waits for the event loop because the new rows have no final geometry until their
            // layouts have run.
            QTimer::singleShot(0, this, [this] { returnToHeldPlace(); });
        }
    });
    // This filter stays for the life of the screen and watches the page content for resizes,
    // separately from the application-wide one that is present only during a hold.
    scaffold_->scrollArea()->widget()->installEventFilter(this);
    QScrollBar* bar = scaffold_->scrollArea()->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        checkLoadMore();
        keepPaneInView();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        // The place is restored first, so that the distance to the end is then measured from the
        // position the user will see.
        returnToHeldPlace();
        checkLoadMore();
    });
    if (inputs_.onlineValue) {
        // The callback uses scaffold_ and may run during this very call, so the scaffold has to
        // exist by now. The returned subscription is kept in a member so that it lives as long as
        // the screen.
        online_ = inputs_.onlineValue(this, [this](bool online) { scaffold_->setOnline(online); });
    }
    // Comes last, so that a feed value arriving from here on finds the widgets render() writes to.
    watchFeed();
}

SuperadminScreen::~SuperadminScreen() {
    // The timer's callback reaches into the screen.
    debounce_.reset();
}

QString SuperadminScreen::userId() const {
    return inputs_.signedInUserId ? inputs_.signedInUserId() : QString();
}

// Drops the old subscription before switching controllers, so a late value from the previous query
// can't trigger a render. The shared pointer keeps the current controller alive while it is shown.
// Without a feed, render() works from an empty AdminUsersFeed.
void SuperadminScreen::watchFeed() {
    feedSubscription_.reset();
    feed_ = inputs_.feedFor ? inputs_.feedFor(query_) : nullptr;
    if (!feed_) {
        return;
    }
    feedSubscription_ = feed_->feedWatch().value(this, [this](const AdminUsersFeed&) { render(); });
}

// The common path for search, sort, direction, filter and table header taps. An equal query stops
// here, which spares a new subscription and a rebuild of the rows. Otherwise render() is called
// directly, so the new feed's state shows without waiting for its next value. The selection is
// left alone; renderPane() looks it up again in the new feed.
void SuperadminScreen::applyQuery(const AdminListQuery& next) {
    if (next == query_) {
        return;
    }
    query_ = next;
    watchFeed();
    render();
}

void SuperadminScreen::sortBy(AdminSort order) {
    applyQuery(query_.sortedBy(order));
}

void SuperadminScreen::flipDirection() {
    applyQuery(query_.flipped());
}

void SuperadminScreen::filterBy(std::optional<AdminFilter> filter) {
    applyQuery(query_.filteredBy(filter));
}

// Each change restarts the wait. With 250 ms, typing "a" and then "ab" 100 ms later runs one
// query, for "ab", 350 ms after the first key.
void SuperadminScreen::typed(const QString& value) {
    debounce_.reset();
    debounce_ = inputs_.timers->start(kSearchDebounceMs, [this, value] {
        debounce_.reset();
        applyQuery(query_.searching(value));
    });
}

void SuperadminScreen::submitted(const QString& value) {
    // Without this the timer still pending from the last keystroke would fire later and apply its
    // own text on top of the submitted one.
    debounce_.reset();
    applyQuery(query_.searching(value));
}

void SuperadminScreen::clearSearch() {
    debounce_.reset();
    if (search_) {
        search_->setText(QString());
    }
    applyQuery(query_.searching(QString()));
}

// In a layout without a pane the pick is still remembered, so the details appear if the window
// later grows wide enough.
void SuperadminScreen::select(const QString& id) {
    selectedId_ = id;
    if (!listColumn_) {
        return;  // not built yet: the first render shows the pick
    }
    // The list stays as it is (its place, its scroll): only the marks and the pane change.
    const QString prefix = QStringLiteral("admin-user-");
    // Rows are found by object name, where "admin-user-42" stands for id "42". Cards and table
    // rows share the prefix but no common setter here, hence the two casts; a match of another
    // type is passed over.
    for (QWidget* line : listColumn_->findChildren<QWidget*>()) {
        if (!line->objectName().startsWith(prefix)) {
            continue;
        }
        const bool selected = line->objectName().mid(prefix.size()) == id;
        if (auto* card = qobject_cast<UserCardRow*>(line)) {
            card->setSelected(selected);
        } else if (auto* tableRow = qobject_cast<UserTableRow*>(line)) {
            tableRow->setSelected(selected);
        }
    }
    renderPane(feed_ ? feed_->feed() : AdminUsersFeed{});
}

AdminLayout SuperadminScreen::layout() const {
    return layoutFor(ui::windowClassOf(this));
}

AdminRowContext SuperadminScreen::rowContext() const {
    return AdminRowContext{userId(), layout(), selectedId_, inputs_.clock};
}

// The returned callbacks hold the screen weakly and do nothing once it is destroyed. The two that
// start coroutines take the row by value, since a render may delete the row widget and its data
// while a dialog is open.
AdminRowIntents SuperadminScreen::rowIntents() {
    QPointer<SuperadminScreen> self(this);
    AdminRowIntents intents;
    intents.tap = [self](const AdminUserRow& row) {
        if (self) {
            self->tap(row);
        }
    };
    intents.info = [self](const AdminUserRow& row) {
        if (self) {
            self->info(row);
        }
    };
    intents.openAs = [self](AdminUserRow row) -> QCoro::Task<> {
        return self ? self->openAs(std::move(row)) : core::ready();
    };
    intents.remove = [self](AdminUserRow row) -> QCoro::Task<> {
        return self ? self->deleteRow(std::move(row)) : core::ready();
    };
    return intents;
}

// With a pane, a tap only selects. Without one it goes straight to the open-as question, and a row
// that canActOn() refuses for the signed-in user ignores the tap.
void SuperadminScreen::tap(const AdminUserRow& row) {
    if (hasPane(layout())) {
        select(row.id());
        return;
    }
    if (canActOn(row, userId())) {
        core::spawn(openAs(row), QStringLiteral("open as"));
    }
}

// Unlike tap(), this does not ask canActOn(), so details can also be shown for a user who can't be
// acted on.
void SuperadminScreen::info(const AdminUserRow& row) {
    if (hasPane(layout())) {
        select(row.id());
        return;
    }
    if (inputs_.userStats) {
        core::spawn(showAdminUserSheet(this, inputs_.userStats(row.id()), adminDisplayName(row)),
                    QStringLiteral("user sheet"));
    }
}

QCoro::Task<> SuperadminScreen::openAs(AdminUserRow row) {
    QPointer<SuperadminScreen> self(this);
    // Copied before the first suspension, because the scope can't be looked up through the screen
    // once it may be destroyed.
    const l10n::Strings strings = l10n::StringsScope::of(this);
    auto ask = ui::showConfirmDialog(this, openAsQuestion(strings, adminDisplayName(row)));
    const bool confirmed = co_await std::move(ask);
    // The screen can be destroyed while the dialog waits. Checking self here is what allows
    // inputs_ and this to be used below, up to the next await.
    if (!confirmed || !self) {
        co_return;
    }
    // Taken now: the screen may be gone once the session has switched.
    const std::function<void()> goDashboard = inputs_.goDashboard;
    const QPointer<ui::ToastController> toasts(ui::Toast::of(this));
    std::exception_ptr failure;
    try {
        auto open = inputs_.openAs(row.id());
        co_await std::move(open);
    } catch (...) {
        // The exception is carried out of the handler so its text can be chosen by
        // openAsErrorText(). From here on just locals are used, since a switched session may have
        // taken the screen with it.
        failure = std::current_exception();
    }
    if (failure) {
        showError(toasts, openAsErrorText(failure, strings));
        co_return;
    }
    if (goDashboard) {
        goDashboard();
    }
}

// Follows the same pattern as openAs(): confirm, check that the screen is still there, then keep
// to locals after the call. Nothing is removed from the list here on success; rows change when the
// feed delivers a new value. A failure of whatever kind gets the same general message.
QCoro::Task<> SuperadminScreen::deleteRow(AdminUserRow row) {
    QPointer<SuperadminScreen> self(this);
    const l10n::Strings strings = l10n::StringsScope::of(this);
    auto ask = ui::showConfirmDialog(this, deleteQuestion(strings, adminDisplayName(row)));
    const bool confirmed = co_await std::move(ask);
    if (!confirmed || !self) {
        co_return;
    }
    const QPointer<ui::ToastController> toasts(ui::Toast::of(this));
    bool failed = false;
    try {
        auto remove = inputs_.deleteUser(row.id());
        co_await std::move(remove);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        showError(toasts, strings.commonDeleteFailed());
    }
}

// Does nothing while a page is loading, which keeps the many scroll signals from starting
// overlapping loads. A previous failure is not checked here, so scrolling near the end tries
// again.
void SuperadminScreen::checkLoadMore() {
    if (!feed_ || !scaffold_) {
        return;
    }
    const AdminUsersFeed& feed = feed_->feed();
    if (!feed.hasMore || feed.loadingMore) {
        return;
    }
    const QScrollArea* scroll = scaffold_->scrollArea();
    const QScrollBar* bar = scroll->verticalScrollBar();
    // The pixels still hidden below the viewport. With a viewport 800 high the limit is 0.4 * 800
    // = 320, so a maximum of 2000 and a value of 1700 leave 300 and load the next page. A list
    // that fits has a maximum of 0 and passes too.
    const int below = bar->maximum() - bar->value();
    if (below <= kLoadMoreFraction * scroll->viewport()->height()) {
        core::spawn(feed_->loadMore(), QStringLiteral("more users"));
    }
}

void SuperadminScreen::scheduleLoadMoreCheck() {
    // Several renders or resizes in one turn of the event loop share a single check.
    if (checkQueued_) {
        return;
    }
    checkQueued_ = true;
    // Once the new rows are laid out: a list shorter than the window keeps loading.
    QTimer::singleShot(0, this, [this] {
        checkQueued_ = false;
        // moreFailed matters here: a failed page changes the feed, which renders, which schedules
        // this check. Without the test a failing service would be asked again and again with no
        // action by the user.
        if (feed_ && feed_->feed().hasMore && !feed_->feed().loadingMore && !feed_->feed().moreFailed) {
            checkLoadMore();
        }
    });
}

void SuperadminScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A taller viewport can bring the end of the list within reach without any scrolling.
    scheduleLoadMoreCheck();
}

// Redraws from the current feed and query, whatever caused the call. It does nothing until the
// widgets are built and the texts can be found, so early calls are harmless.
void SuperadminScreen::render() {
    if (!scaffold_ || !l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    const AdminUsersFeed feed = feed_ ? feed_->feed() : AdminUsersFeed{};
    webAdmin_->setVisible(ui::windowClassOf(this) != ui::WindowClass::compact);
    const AdminHeaderState header = adminHeaderState(feed, query_, s);
    scaffold_->setSubtitle(header.subtitle);
    scaffold_->setLoading(header.loading);
    results_->setText(header.results);
    results_->setVisible(header.resultsShown);
    chips_->show(query_, s);
    renderList(feed);
    renderPane(feed);
    scheduleLoadMoreCheck();
}

void SuperadminScreen::openSortSheet() {
    const l10n::Strings strings = l10n::StringsScope::of(this);
    std::vector<ui::MenuAction> orders;
    QPointer<SuperadminScreen> self(this);
    for (const AdminSort option : sortOrders()) {
        // Only the current order carries the check mark. The action holds the screen weakly
        // because the sheet may still be open when the screen goes.
        orders.push_back(ui::MenuAction{sortLabel(option, strings),
                                        option == query_.sort ? QStringLiteral("check") : QString(),
                                        QString(), QString(), false, [self, option]() -> QCoro::Task<> {
                                            if (self) {
                                                self->sortBy(option);
                                            }
                                            return core::ready();
                                        }});
    }
    core::spawn(ui::showActionSheet(this, std::move(orders), strings.superadminSortBy()),
                QStringLiteral("sort sheet"));
}

// Deletes the previous rows and builds the list anew for the current mode. The selection mark
// isn't lost, because rowContext() passes selectedId_ into each row's state.
void SuperadminScreen::renderList(const AdminUsersFeed& feed) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    clearLayout(listLayout_);
    // Shown now, not by the layout's queued show: a layout pass in between would find the list
    // empty, and the scroll area would clamp the page back towards the top.
    const auto add = [this](QWidget* part) {
        listLayout_->addWidget(part);
        if (listColumn_->isVisible()) {
            part->show();
        }
    };
    switch (adminListMode(feed, query_)) {
        case AdminListMode::rows: {
            const AdminRowContext context = rowContext();
            const AdminRowIntents intents = rowIntents();
            if (context.layout == AdminLayout::tableBesidePane) {
                AdminTableRows table{adminColumns(query_, s),
                                     query_.ascending,
                                     [this](AdminSort order) { applyQuery(columnTapped(query_, order)); },
                                     {}};
                for (const AdminUserRow& user : feed.users) {
                    table.rows.emplace_back(user, adminRowState(user, context, s));
                }
                add(usersTable(table, intents, s, this));
            } else {
                for (const AdminUserRow& user : feed.users) {
                    add(userCard(user, adminRowState(user, context, s), intents, s, this));
                }
            }
            // A row at the end for loading by hand, also after a failed page, when its label turns
            // into a retry. It is replaced on the next render, so its loading state comes from the
            // feed.
            if (feed.hasMore) {
                auto* more =
                    new ui::LoadMoreRow(feed.moreFailed ? s.commonRetry() : s.commonLoadMore(), [this] {
                        if (feed_) {
                            core::spawn(feed_->loadMore(), QStringLiteral("more users"));
                        }
                    });
                more->setObjectName(QStringLiteral("admin-load-more"));
                more->setLoading(feed.loadingMore);
                add(more);
            }
            return;
        }
        case AdminListMode::loading:
            add(listSkeletons());
            return;
        case AdminListMode::failed: {
            auto* error = new ui::ErrorState(s.commonErrorBody(), s.commonRetry(), [this] {
                if (inputs_.refresh) {
                    core::spawn(inputs_.refresh(query_), QStringLiteral("users retry"));
                }
            });
            error->setObjectName(QStringLiteral("admin-error"));
            add(error);
            return;
        }
        case AdminListMode::noResults:
        case AdminListMode::empty:
            break;
    }
    ui::EmptyState* empty = nullptr;
    // The choice goes by the search text, not the mode. A filter that matches nobody while the
    // search is empty gets the plain state, without a button to clear the search.
    if (!query_.q.isEmpty()) {
        empty = new ui::EmptyState(QStringLiteral("search_off"), s.commonNoResults(), s.commonClearSearch(),
                                   [this] { clearSearch(); });
    } else {
        empty = new ui::EmptyState(QStringLiteral("people"), s.commonNone());
    }
    empty->setObjectName(QStringLiteral("admin-empty"));
    add(empty);
}

std::optional<SuperadminScreen::ListPlace> SuperadminScreen::placeInList() const {
    QScrollArea* area = scaffold_->scrollArea();
    if (area->verticalScrollBar()->value() == 0) {
        return std::nullopt;  // at the start, the page stays there
    }
    std::optional<ListPlace> first;
    const QString prefix = QStringLiteral("admin-user-");
    for (QWidget* row : listColumn_->findChildren<QWidget*>()) {
        if (!row->isVisible() || !row->objectName().startsWith(prefix)) {
            continue;
        }
        const int top = row->mapTo(area->viewport(), QPoint(0, 0)).y();
        // Takes the highest row whose bottom edge is still below the viewport's top, without
        // relying on the order of findChildren. With rows 80 high at -100, -20 and 60, the first
        // ends at -20 and is skipped, and the second ends at 60 and is taken with top -20.
        if (top + row->height() > 0 && (!first || top < first->top)) {
            first = ListPlace{row->objectName(), top, row->height()};
        }
    }
    return first;
}

void SuperadminScreen::returnToHeldPlace() {
    if (!heldPlace_) {
        return;
    }
    // The lookup is by name because the widget that was measured has been deleted; its replacement
    // in the new shape carries the same name. If it is missing, hidden or has no height yet, the
    // hold remains and a later layout pass tries again.
    QWidget* row = listColumn_->findChild<QWidget*>(heldPlace_->row);
    if (!row || !row->isVisible() || row->height() <= 0) {
        return;
    }
    QScrollArea* area = scaffold_->scrollArea();
    // A row cut at the top stays cut by the same share of its new height.
    const int wanted =
        heldPlace_->height > 0 ? heldPlace_->top * row->height() / heldPlace_->height : heldPlace_->top;
    const int now = row->mapTo(area->viewport(), QPoint(0, 0)).y();
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->value() + now - wanted);
}

bool SuperadminScreen::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
            if (heldPlace_) {
                // The user moves on from here, whichever way.
                heldPlace_.reset();
                qApp->removeEventFilter(this);
            }
            break;
        case QEvent::Resize:
            if (heldPlace_ && scaffold_ && watched == scaffold_->scrollArea()->widget()) {
                // An event filter runs before the widget handles its own event, so the rows have
                // not been laid out for the new size yet; the correction waits for the next turn
                // of the loop.
                QTimer::singleShot(0, this, [this] { returnToHeldPlace(); });
            }
            break;
        default:
            break;
    }
    // The event is passed on in each case: the input that ends a hold still scrolls, clicks or
    // types as usual.
    return QWidget::eventFilter(watched, event);
}

// Moves the pane by changing the top margin inside its host, so the split row keeps its size.
void SuperadminScreen::keepPaneInView() {
    if (!pane_ || !paneHost_->isVisible()) {
        return;
    }
    QScrollArea* area = scaffold_->scrollArea();
    if (!area->widget() || !area->widget()->isAncestorOf(paneHost_)) {
        return;
    }
    const int hostTop = paneHost_->mapTo(area->widget(), QPoint(0, 0)).y();
    // The free height below the pane, at least 0 because std::clamp needs its upper bound not to
    // be under its lower one. With the host at 200, 2000 high, and a pane of 600, there is room
    // for 1400: a scroll value of 500 gives an offset of 300, and 1900 gives 1400 instead of 1700,
    // so the pane stops at the list's end.
    const int room = std::max(0, paneHost_->height() - pane_->sizeHint().height());
    const int offset = std::clamp(area->verticalScrollBar()->value() - hostTop, 0, room);
    const QMargins margins = paneLayout_->contentsMargins();
    // Setting margins triggers a new layout, so an unchanged offset is left alone.
    if (margins.top() != offset) {
        paneLayout_->setContentsMargins(margins.left(), offset, margins.right(), margins.bottom());
    }
}

void SuperadminScreen::renderPane(const AdminUsersFeed& feed) {
    const AdminLayout shape = layout();
    const bool wide = hasPane(shape);
    hairline_->setVisible(wide);
    paneHost_->setVisible(wide);
    // Beside the table the pane is fixed at 400 and the table takes the rest; beside cards the
    // list is fixed at 380 and the pane takes the rest. setFixedWidth() sets both limits, so each
    // branch must also lift the limits left by the other shape.
    if (shape == AdminLayout::tableBesidePane) {
        listColumn_->setMinimumWidth(0);
        listColumn_->setMaximumWidth(QWIDGETSIZE_MAX);
        paneHost_->setFixedWidth(kPaneWidth);
        splitLayout_->setStretch(0, 1);
        splitLayout_->setStretch(2, 0);
    } else if (wide) {
        listColumn_->setFixedWidth(kListWidth);
        paneHost_->setMinimumWidth(0);
        paneHost_->setMaximumWidth(QWIDGETSIZE_MAX);
        splitLayout_->setStretch(0, 0);
        splitLayout_->setStretch(2, 1);
    } else {
        listColumn_->setMinimumWidth(0);
        listColumn_->setMaximumWidth(QWIDGETSIZE_MAX);
        splitLayout_->setStretch(0, 1);
    }
    if (!wide) {
        return;
    }
    const std::optional<AdminUserRow> selected = selectedUser(feed, selectedId_);
    const std::optional<QString> shown = selected ? std::optional<QString>(selected->id()) : std::nullopt;
    // Two empty values compare equal, so the hint is kept in the same way as a user's pane.
    // Keeping the pane avoids starting its statistics afresh on each feed value. pane_ becomes
    // null if its widget is deleted elsewhere, and then the pane is rebuilt.
    if (pane_ && shown == paneUser_) {
        return;
    }
    clearLayout(paneLayout_);
    paneUser_ = shown;
    const l10n::Strings s = l10n::StringsScope::of(this);
    QWidget* pane = nullptr;
    if (selected) {
        std::optional<UserStatsInputs> stats;
        if (inputs_.userStats) {
            stats = inputs_.userStats(selected->id());
        }
        pane = userPane(*selected, adminRowState(*selected, rowContext(), s), rowIntents(), std::move(stats),
                        s, this);
    } else {
        pane = paneHint(s);
    }
    pane_ = pane;
    paneLayout_->addWidget(pane);
    // The stretch takes up the spare height, so the pane stays at the top margin that
    // keepPaneInView() sets.
    paneLayout_->addStretch(1);
    // The new pane may be taller or shorter than the last, which changes how far it can move, and
    // the page may already be scrolled.
    keepPaneInView();
}

}  // namespace tobrix::superadmin
