/*
 * Shows the accounts for a superadmin with search, sorting, filters and paging, and in wide
 * windows a pane for the picked account. The search field, chips and column headings change query_
 * through applyQuery(), which swaps the feed; the feed's changes call render(), which rebuilds the
 * rows but updates the chips in place and keeps the pane while its account stays the same. Widgets
 * are built once the texts can be reached, so methods that may run earlier check for that. Opening
 * and deleting an account are coroutines that ask first and check that the screen still exists
 * after the wait.
 */
#include "features/superadmin/screens/superadmin_screen.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "api/src/tobrix_api.h"
#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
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
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::superadmin {

namespace {

using api::AdminUserRow;

constexpr int kSuperadminScreenChipsGap = 10;
constexpr int kChipSpacing = 8;
constexpr int kSortIcon = 16;
constexpr int kArrowIcon = 14;
constexpr int kActionIcon = 20;
constexpr int kTapSize = 44;
constexpr int kPillIcon = 11;
constexpr int kPillHeight = 20;
constexpr int kPillPadding = 7;
constexpr int kPillGap = 4;
constexpr int kCardAvatar = 42;
constexpr int kRowAvatar = 34;
constexpr int kPaneAvatar = 52;
constexpr int kTableSides = 16;
constexpr int kActionsColumn = 112;
// Shares of the width left beside the fixed parts of a table row: 5, 3 and 3 of 11, so the name
// gets 5/11. The header uses the same factors.
constexpr int kNameFlex = 5;
constexpr int kDateFlex = 3;
constexpr int kCellGap = 12;
constexpr int kRowPadding = 10;
constexpr qreal kRowHairline = 0.5;
constexpr int kCardGap = 10;
// Serves both as the pen width and as the margin around the card, so the stroke does not cover the
// card.
constexpr int kOutline = 2;
constexpr qreal kOutlineRadius = 24;
constexpr int kPaneMargin = 20;
constexpr int kPaneGap = 16;
constexpr int kPlaceholderWidth = 320;
constexpr int kSkeletonBar = 16;
constexpr int kSuperadminScreenSkeletonGap = 12;
constexpr int kLineGap = 2;
constexpr int kBold = 700;
constexpr int kSemiBold = 600;

// The colour is passed as a pointer to a member of the colour set, so the label receives a role to
// look up and not a fixed colour.
ui::TextLabel* text(const QString& value, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                    QWidget* parent) {
    auto* label = new ui::TextLabel(value, style, parent);
    label->setColorRole(role);
    return label;
}

// Margins are set even when they are zero, because a new layout otherwise takes its margins from
// the style. The owner must not have a layout yet, since a widget holds one at most.
QHBoxLayout* row(QWidget* owner, int spacing, const QMargins& margins = {}) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* superadminScreenColumn(QWidget* owner, int spacing, const QMargins& margins = {}) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// Empties the layout but leaves the layout itself, with its margins, ready for the next rows.
// Nested layouts are emptied by recursion before they are deleted; spacers and stretches are
// simply deleted.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once (nothing finds it any more), deleted once its events end.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        // For a widget this frees just the wrapper item, while for a nested layout the item is the
        // layout itself.
        delete item;
    }
}

// A small rounded label: icon and bold text in a role colour on a role fill.
class Pill : public QWidget {
  public:
    Pill(const QString& label, const QString& icon, QColor ui::TokenColors::*foreground,
         QColor ui::TokenColors::*fill, QWidget* parent)
        : QWidget(parent), fill_(fill) {
        setFixedHeight(kPillHeight);
        auto* layout = row(this, kPillGap, QMargins(kPillPadding, 0, kPillPadding, 0));
        if (!icon.isEmpty()) {
            layout->addWidget(new ui::IconGlyph(icon, kPillIcon, foreground, this), 0, Qt::AlignVCenter);
        }
        const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(parent);
        layout->addWidget(text(label, scale.micro.withWeight(kBold), foreground, this), 0, Qt::AlignVCenter);
        // Keeps the pill at the width of its content, so a row with spare room does not stretch
        // it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The role is resolved at each paint, so the fill follows the tokens in force at that
        // moment.
        painter.setBrush(ui::TobrixTokens::of(this).*fill_);
        // A radius of half the height, 10 for a height of 20, makes both ends half circles.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }

  private:
    QColor ui::TokenColors::*fill_;
};

// The 2 px accent outline of a selected card.
class Outline : public QWidget {
  public:
    Outline(QWidget* child, bool selected, QWidget* parent) : QWidget(parent), selected_(selected) {
        // The margin is there whether or not the card is selected, so selecting it changes the
        // painting and not the size.
        auto* layout = superadminScreenColumn(this, 0, QMargins(kOutline, kOutline, kOutline, kOutline));
        layout->addWidget(child);
    }
    // Lets select() move the mark without building the cards again.
    void setSelected(bool selected) {
        if (selected != selected_) {
            selected_ = selected;
            update();
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!selected_) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ui::TobrixTokens::of(this).accent, kOutline));
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path. Moving the rectangle in by half the pen, 1 of 2 pixels,
        // keeps the whole line inside the widget.
        const qreal inset = kOutline / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kOutlineRadius,
                                kOutlineRadius);
    }

  private:
    bool selected_;
};

// One row of the users table: a top hairline, a soft accent fill while selected.
class TableRow : public ui::Clickable {
  public:
    TableRow(bool selected, QWidget* parent) : ui::Clickable(parent), selected_(selected) {}
    void setSelected(bool selected) {
        if (selected != selected_) {
            selected_ = selected;
            update();
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        // The fill is painted first, so the hairline stays visible on top of it.
        if (selected_) {
            painter.fillRect(rect(), tokens.accentSoft);
        }
        painter.setPen(QPen(tokens.hairline, kRowHairline));
        // With a pen of 0.5 the centre lies at 0.25, which puts the line just inside the top edge.
        painter.drawLine(QPointF(0, kRowHairline / 2), QPointF(width(), kRowHairline / 2));
    }

  private:
    bool selected_;
};

// A plain vertical line between the list and the pane.
class Hairline : public QWidget {
  public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::TobrixTokens::of(this).hairline);
    }
};

// A surface-coloured block (the side pane).
class Surface : public QWidget {
  public:
    explicit Surface(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::TobrixTokens::of(this).surface);
    }
};

QString sortLabel(AdminSort sort, const l10n::Strings& s) {
    switch (sort) {
        case AdminSort::lastLogin:
            return s.superadminSortLastLogin();
        case AdminSort::name:
            return s.superadminSortName();
        case AdminSort::created:
            return s.superadminSortCreated();
    }
    // Reached only with a value outside the enum. Without a default branch, compilers can warn
    // when a new order has no label.
    return {};
}

// An empty filter stands for the chip that shows all accounts.
QString filterLabel(std::optional<AdminFilter> filter, const l10n::Strings& s) {
    if (!filter) {
        return s.superadminFilterAll();
    }
    switch (*filter) {
        case AdminFilter::active:
            return s.superadminFilterActive();
        case AdminFilter::google:
            return s.superadminFilterGoogle();
        case AdminFilter::password:
            return s.superadminFilterPassword();
        case AdminFilter::deleting:
            return s.superadminFilterDeleting();
    }
    return {};
}

// Decides both whether the pane is shown and what a tap does: with the pane it selects, without it
// the tap acts on the account.
bool widePane(ui::WindowClass windowClass) {
    return windowClass == ui::WindowClass::expanded || windowClass == ui::WindowClass::large;
}

// Built outside the coroutines: lambdas with captures made inside one are miscompiled by g++ 12.
ui::ConfirmOptions openAsQuestion(const l10n::Strings& s, const QString& name) {
    return ui::ConfirmOptions{s.superadminOpenAs(), name, s.superadminOpen(), QString(), false};
}

ui::ConfirmOptions deleteQuestion(const l10n::Strings& s, const QString& name) {
    return ui::ConfirmOptions{s.superadminConfirmTitle(), s.superadminConfirmMessage(name),
                              s.superadminRemove(), QString(), true};
}

void showError(const QPointer<ui::ToastController>& toasts, const QString& message) {
    // Callers get here after a wait, when the controller may be gone; the message is then dropped.
    if (toasts) {
        toasts->show(ui::ToastMessage{message, ui::ToastKind::error, QString(), nullptr});
    }
}

}  // namespace

SuperadminInputs superadminInputs(platform::ProviderContainer& container) {
    // Each of these lives as long as the container, and so longer than the screen.
    platform::ProviderContainer* owner = &container;
    api::SessionSource* session = auth::sessionSourceOf(container).get();
    data::OnlineMonitor* monitor = container.read(data::onlineMonitorProvider).get();
    AdminActions* actions = container.read(adminActionsProvider).get();
    platform::LinkOpener* links = container.read(platform::linkOpenerProvider).get();
    l10n::L10nController* localisation = container.read(l10n::l10nProvider).get();
    // Copied once here, whereas the language code is read at the time of the tap, so the page
    // opens in the language then in use.
    const QString webOrigin = *container.read(platform::webOriginProvider);
    // openStats, goDashboard, clock and timers are not filled in here. The screen checks the two
    // callbacks before calling them and falls back to the system clock and the Qt timers.
    SuperadminInputs inputs;
    inputs.feedFor = [owner](const AdminListQuery& query) {
        return owner->read(adminUsersFeedProvider, query);
    };
    inputs.refresh = [owner](AdminListQuery query) { return refreshAdminUsers(*owner, query); };
    inputs.signedInUserId = [session] {
        // Read on every call, so a switch of account is noticed. An empty id means that no user is
        // signed in.
        const api::SessionState state = session->current();
        return state.user ? state.user->id() : QString();
    };
    inputs.onlineValue = [monitor](QObject* context, std::function<void(bool)> onOnline) {
        // Reports the present state before subscribing, so the caller need not wait for a change.
        // This also has to come first because the next line moves the callback away.
        onOnline(monitor->isOnline());
        return monitor->onlineChanges(context, std::move(onOnline));
    };
    inputs.openAs = [actions](QString id) { return actions->openAs(std::move(id)); };
    inputs.deleteUser = [actions](QString id) { return actions->deleteUser(std::move(id)); };
    inputs.userStats = [owner](const QString& id) { return userStatsInputs(*owner, id); };
    inputs.openWebAdmin = [links, localisation, webOrigin] {
        links->openInApp(platform::webPage(webOrigin, localisation->code(), QStringLiteral("superadmin")));
    };
    return inputs;
}

SuperadminScreen::SuperadminScreen(SuperadminInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("superadmin"));
    // Callers may pass their own clock and timers; these defaults let the rest of the code use
    // both without a check.
    if (!inputs_.clock) {
        inputs_.clock = &core::SystemClock::instance();
    }
    if (!inputs_.timers) {
        inputs_.timers = &core::QtTimerFactory::instance();
    }
    rootLayout_ = superadminScreenColumn(this, 0);
    // Built once the texts are reachable (a screen may be made before it is placed).
    l10n::StringsScope::bind(this, [this](const l10n::Strings& strings) {
        // The callback can run more than once. The widgets are built the first time, and the
        // titles and tooltips below are set again on each run.
        if (!scaffold_) {
            build(strings);
        }
        scaffold_->setTitle(strings.superadminTitle());
        webAdmin_->setAccessibleName(strings.superadminOpenWebAdmin());
        // Qt shows a tooltip that looks like markup as rich text, so the text is escaped to appear
        // literally.
        webAdmin_->setToolTip(strings.superadminOpenWebAdmin().toHtmlEscaped());
        stats_->setAccessibleName(strings.superadminStatsTitle());
        stats_->setToolTip(strings.superadminStatsTitle().toHtmlEscaped());
        render();
    });
}

// Runs once. scaffold_ is set early, and render() takes it as the sign that everything is built,
// so nothing may call render() until the chips, list and pane below exist. That is why the
// subscriptions come at the end.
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
    options.onRefresh = [this]() -> QCoro::Task<> {
        // query_ is read when the refresh is asked for, so it is the current query that gets
        // reloaded. Without a source, a finished task ends the refresh at once.
        return inputs_.refresh ? inputs_.refresh(query_) : core::ready();
    };
    // Holds until the first render() sets the state from the feed.
    options.loading = true;
    scaffold_ = new ui::CollapsingScaffold(std::move(options), this);
    rootLayout_->addWidget(scaffold_);

    // Above the list: the search, the chips and the number of results.
    auto* top = new QWidget;
    auto* topLayout = superadminScreenColumn(top, 0);
    // Typing goes through the delay in typed(), while submitting and clearing act at once.
    search_ = new ui::SearchField({.placeholder = s.superadminSearchPlaceholder(),
                                   .clearLabel = s.commonClearSearch(),
                                   .onChanged = [this](const QString& value) { typed(value); },
                                   .onSubmitted = [this](const QString& value) { submitted(value); },
                                   .onCleared = [this] { clearSearch(); }},
                                  top);
    search_->setObjectName(QStringLiteral("admin-search"));
    topLayout->addWidget(search_);
    topLayout->addSpacing(kSuperadminScreenChipsGap);
    chips_ = new ui::ChipFlow(false, top);
    chips_->setObjectName(QStringLiteral("admin-chips"));
    topLayout->addWidget(chips_);
    results_ = text(QString(), ui::TobrixTypeScale::of(this).footnote, &ui::TokenColors::textSecondary, top);
    results_->setObjectName(QStringLiteral("admin-results"));
    results_->hide();
    topLayout->addWidget(results_);
    scaffold_->addChild(new ui::ContentWidth(top, kMaxWidth));

    // The list and, on wide windows, the pane beside it.
    split_ = new QWidget;
    split_->setObjectName(QStringLiteral("admin-split"));
    // The order of the three widgets counts: renderPane() sets the stretch by index, 0 for the
    // list and 2 for the pane, with the hairline between them at 1.
    splitLayout_ = row(split_, 0);
    listColumn_ = new QWidget(split_);
    listColumn_->setObjectName(QStringLiteral("admin-list"));
    listLayout_ = superadminScreenColumn(listColumn_, kCardGap);
    // Aligned to the top, so a short list beside a tall pane keeps its own height.
    splitLayout_->addWidget(listColumn_, 1, Qt::AlignTop);
    hairline_ = new Hairline(split_);
    splitLayout_->addWidget(hairline_);
    paneHost_ = new Surface(split_);
    paneHost_->setObjectName(QStringLiteral("admin-pane-host"));
    paneLayout_ = superadminScreenColumn(paneHost_, 0);
    splitLayout_->addWidget(paneHost_, 0);
    scaffold_->addChild(new ui::ContentWidth(split_, kMaxWidth));

    watcher_ = new ui::WindowClassWatcher(this);
    // The window class decides between cards and table and whether the pane is shown, so a change
    // needs a full render.
    connect(watcher_, &ui::WindowClassWatcher::changed, this, [this] { render(); });
    QScrollBar* bar = scaffold_->scrollArea()->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        checkLoadMore();
        keepPaneInView();
    });
    // The range also changes without any scrolling, when rows come or go or the layout settles,
    // and that can bring the end of the list within reach.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { checkLoadMore(); });
    if (inputs_.onlineValue) {
        // The callback may run during this very call, as it does with the inputs from
        // superadminInputs(), so scaffold_ must exist by now.
        online_ = inputs_.onlineValue(this, [this](bool online) { scaffold_->setOnline(online); });
    }
    // Comes last, because the feed's callback renders into the widgets made above.
    watchFeed();
}

SuperadminScreen::~SuperadminScreen() {
    // The timer's callback reaches into the screen.
    debounce_.reset();
}

QString SuperadminScreen::userId() const {
    // Asked for each time and not stored, since the session can change while the screen is open.
    return inputs_.signedInUserId ? inputs_.signedInUserId() : QString();
}

// Ties the screen to the feed for query_. Without a source feed_ stays null, and render() then
// works with an empty feed.
void SuperadminScreen::watchFeed() {
    // The old subscription ends before its feed is replaced, so a late change there no longer
    // triggers a render.
    feedSubscription_.reset();
    feed_ = inputs_.feedFor ? inputs_.feedFor(query_) : nullptr;
    if (!feed_) {
        return;
    }
    // The value passed in is ignored, because render() reads the state from feed_ itself.
    feedSubscription_ = feed_->feedWatch().value(this, [this](const AdminUsersFeed&) { render(); });
}

// The one way to change the query. An equal query returns early, so tapping the filter that is
// already chosen neither subscribes again nor rebuilds the list.
void SuperadminScreen::applyQuery(const AdminListQuery& next) {
    if (next == query_) {
        return;
    }
    // Must be set before watchFeed(), which asks for the feed by this query.
    query_ = next;
    watchFeed();
    // Draws the new feed as it stands, with skeletons if it has no data yet, without waiting for
    // its first change.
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

// Each keystroke drops the waiting timer and starts another, so the query changes once typing has
// paused for kSearchDebounceMs. Three quick letters lead to one query, not three.
void SuperadminScreen::typed(const QString& value) {
    debounce_.reset();
    debounce_ = inputs_.timers->start(kSearchDebounceMs, [this, value] {
        debounce_.reset();
        applyQuery(query_.searching(value));
    });
}

void SuperadminScreen::submitted(const QString& value) {
    // Drops the waiting timer, which would otherwise apply its own text after this one.
    debounce_.reset();
    applyQuery(query_.searching(value));
}

// Called by the field's clear button and by the button of the empty list. In the second case the
// field still shows the old text, so it is emptied here.
void SuperadminScreen::clearSearch() {
    // Without this a search still waiting would bring the old text back after the clearing.
    debounce_.reset();
    if (search_) {
        search_->setText(QString());
    }
    applyQuery(query_.searching(QString()));
}

// Remembers the pick and moves the marks over the existing rows. The id is kept even if the
// account is not in the feed.
void SuperadminScreen::select(const QString& id) {
    selectedId_ = id;
    if (!listColumn_) {
        return;  // not built yet: the first render shows the pick
    }
    // The list stays as it is (its place, its scroll): only the marks and the pane change.
    const QString prefix = QStringLiteral("admin-user-");
    // Searches all descendants, since table rows lie deeper than cards. Both kinds are named by
    // this prefix and the account id, and other widgets are passed over.
    for (QWidget* line : listColumn_->findChildren<QWidget*>()) {
        if (!line->objectName().startsWith(prefix)) {
            continue;
        }
        // Rows that do not match are set to false in the same pass, which clears the previous
        // mark.
        const bool selected = line->objectName().mid(prefix.size()) == id;
        // Outline and TableRow do not declare Q_OBJECT, so qobject_cast would not work for them.
        if (auto* outline = dynamic_cast<Outline*>(line)) {
            outline->setSelected(selected);
        } else if (auto* tableRow = dynamic_cast<TableRow*>(line)) {
            tableRow->setSelected(selected);
        }
    }
    // Without a feed an empty one is passed, which leads to the placeholder.
    renderPane(feed_ ? feed_->feed() : AdminUsersFeed{});
}

// In a wide window a tap only selects the account for the pane. Elsewhere it starts openAs(),
// which asks first, and does nothing for accounts that canActOn() rejects.
void SuperadminScreen::tap(const AdminUserRow& row) {
    if (widePane(ui::windowClassOf(this))) {
        select(row.id());
        return;
    }
    if (canActOn(row, userId())) {
        core::spawn(openAs(row), QStringLiteral("open as"));
    }
}

// Shows the details in the pane when there is one, otherwise in a sheet. Without a source for the
// figures no sheet opens.
void SuperadminScreen::info(const AdminUserRow& row) {
    if (widePane(ui::windowClassOf(this))) {
        select(row.id());
        return;
    }
    if (inputs_.userStats) {
        core::spawn(showAdminUserSheet(this, inputs_.userStats(row.id()), adminDisplayName(row)),
                    QStringLiteral("user sheet"));
    }
}

// The row is taken by value: a render can delete the list row that started this while the dialog
// is still open.
QCoro::Task<> SuperadminScreen::openAs(AdminUserRow row) {
    QPointer<SuperadminScreen> self(this);
    // A local copy, because the error text below may be needed after the screen has gone.
    const l10n::Strings strings = l10n::StringsScope::of(this);
    auto ask = ui::showConfirmDialog(this, openAsQuestion(strings, adminDisplayName(row)));
    const bool confirmed = co_await std::move(ask);
    // The order of checks matters after a wait: self turns null when the screen is destroyed, and
    // members may be used only once it is known to be alive.
    if (!confirmed || !self) {
        co_return;
    }
    // Taken now: the screen may be gone once the session has switched.
    const std::function<void()> goDashboard = inputs_.goDashboard;
    const QPointer<ui::ToastController> toasts(ui::Toast::of(this));
    std::exception_ptr failure;
    // From here on only locals are used once the wait has begun, so the switch may remove the
    // screen. An exception is kept and shown as a toast instead of leaving the coroutine.
    try {
        auto open = inputs_.openAs(row.id());
        co_await std::move(open);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        showError(toasts, openAsErrorText(failure, strings));
        co_return;
    }
    // Reached only after a successful switch; a refused or failed one has returned above.
    if (goDashboard) {
        goDashboard();
    }
}

// Follows the pattern of openAs(): row by value, question first, then a check that the screen is
// alive. Success draws nothing here, since the rows are drawn from the feed.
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

// Asks for the next page when the part below the view is small enough. It runs on every scroll
// step, so it first rules out a missing feed, a complete list and a page already on its way.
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
    // The pixels still hidden below the view: a maximum of 3000 and a value of 2400 leave 600.
    const int below = bar->maximum() - bar->value();
    // The limit grows with the viewport's height. A list shorter than the window has a maximum of
    // 0, so nothing is left below and the condition holds at once.
    if (below <= kLoadMoreFraction * scroll->viewport()->height()) {
        core::spawn(feed_->loadMore(), QStringLiteral("more users"));
    }
}

// Several calls before the event loop runs again are merged into one check by the flag. The timer
// has the screen as its context, so it does not fire once the screen is destroyed.
void SuperadminScreen::scheduleLoadMoreCheck() {
    if (checkQueued_) {
        return;
    }
    checkQueued_ = true;
    // Once the new rows are laid out: a list shorter than the window keeps loading.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so a render caused by the loading can queue the next one.
        checkQueued_ = false;
        // moreFailed is tested here and not in checkLoadMore(). render() queues this check, so
        // trying again after a failed page could repeat without pause, while scrolling may still
        // try again.
        if (feed_ && feed_->feed().hasMore && !feed_->feed().loadingMore && !feed_->feed().moreFailed) {
            checkLoadMore();
        }
    });
}

// A taller window can bring the end of the list into view without any scrolling.
void SuperadminScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleLoadMoreCheck();
}

// Draws the whole screen from query_ and the feed's state. It does nothing before build() has run
// or while no texts can be reached from here.
void SuperadminScreen::render() {
    if (!scaffold_ || !l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    // A copy, so the header, list and pane all show the same state.
    const AdminUsersFeed feed = feed_ ? feed_->feed() : AdminUsersFeed{};
    const ui::WindowClass windowClass = ui::windowClassOf(this);
    webAdmin_->setVisible(windowClass != ui::WindowClass::compact);
    scaffold_->setSubtitle(feed.hasData ? s.superadminUserCount(feed.count) : QString());
    // True only before the first answer. A failure also ends the loading state, and renderList()
    // then shows the error.
    scaffold_->setLoading(!feed.hasData && !feed.failed);
    const bool searching = !query_.q.isEmpty();
    results_->setText(s.superadminResults(feed.count));
    results_->setVisible(searching && feed.hasData);
    renderChips();
    renderList(feed);
    renderPane(feed);
    // The heights of the new rows are not known until they are laid out, so the check is queued
    // and not made here.
    scheduleLoadMoreCheck();
}

void SuperadminScreen::renderChips() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    if (!sortChip_) {
        // Made once and updated in place: a chip must outlive its own tap.
        QList<QWidget*> chips;
        sortChip_ = new ui::PickChip(
            {.onTap = [this] { openSortSheet(); },
             .leading = new ui::IconGlyph(QStringLiteral("sort"), kSortIcon, &ui::TokenColors::text)});
        sortChip_->setObjectName(QStringLiteral("admin-sort"));
        chips.append(sortChip_);
        dirArrow_ =
            new ui::IconGlyph(QStringLiteral("arrow_downward"), kActionIcon, &ui::TokenColors::accentStrong);
        dirButton_ = new ui::TapTarget(QString(), dirArrow_, [this] { flipDirection(); });
        dirButton_->setObjectName(QStringLiteral("admin-dir"));
        chips.append(dirButton_);
        // The empty entry comes first and becomes the chip that removes the filter.
        std::vector<std::optional<AdminFilter>> filters{std::nullopt};
        for (const AdminFilter filter : kFilterChipOrder) {
            filters.emplace_back(filter);
        }
        for (const std::optional<AdminFilter>& filter : filters) {
            auto* chip = new ui::PickChip({.onTap = [this, filter] { filterBy(filter); }});
            chip->setObjectName(QStringLiteral("admin-filter-") +
                                (filter ? api::wireString(*filter) : QStringLiteral("all")));
            // Each chip is kept with its filter, so the loop below can update its label and mark
            // on later renders.
            filterChips_.emplace_back(filter, chip);
            chips.append(chip);
        }
        chips_->setChildren(chips);
    }
    const QString order = sortLabel(query_.sort, s);
    sortChip_->setLabel(order);
    sortChip_->setAccessibleName(s.superadminSortBy() + QStringLiteral(": ") + order);
    const QString direction = query_.ascending ? s.superadminSortAscending() : s.superadminSortDescending();
    dirArrow_->setName(query_.ascending ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"));
    dirButton_->setAccessibleName(direction);
    dirButton_->setTooltip(direction);
    for (const auto& [filter, chip] : filterChips_) {
        chip->setLabel(filterLabel(filter, s));
        // Two empty optionals compare equal, so the chip for all accounts is marked exactly when
        // no filter is set.
        chip->setSelected(filter == query_.filter);
    }
}

void SuperadminScreen::openSortSheet() {
    const l10n::Strings strings = l10n::StringsScope::of(this);
    std::vector<ui::MenuAction> orders;
    // The sheet runs on its own and can still be open when the screen is gone, so its actions hold
    // a guarded pointer.
    QPointer<SuperadminScreen> self(this);
    for (const AdminSort option : {AdminSort::lastLogin, AdminSort::name, AdminSort::created}) {
        // The tick marks the order in use when the sheet is opened.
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

// Rebuilds the list from nothing and ends in one of four states, tested in this order: rows,
// skeletons, error, empty. Rows come first, so a failure while the feed still holds users leaves
// them on show.
void SuperadminScreen::renderList(const AdminUsersFeed& feed) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const ui::WindowClass windowClass = ui::windowClassOf(this);
    clearLayout(listLayout_);
    if (!feed.users.isEmpty()) {
        if (windowClass == ui::WindowClass::large) {
            listLayout_->addWidget(table(feed));
        } else {
            for (const AdminUserRow& user : feed.users) {
                listLayout_->addWidget(card(user, windowClass));
            }
        }
        // The row offers loading by hand next to the automatic check, and after a failed page its
        // label turns into a retry.
        if (feed.hasMore) {
            auto* more = new ui::LoadMoreRow(feed.moreFailed ? s.commonRetry() : s.commonLoadMore(), [this] {
                if (feed_) {
                    core::spawn(feed_->loadMore(), QStringLiteral("more users"));
                }
            });
            more->setObjectName(QStringLiteral("admin-load-more"));
            more->setLoading(feed.loadingMore);
            listLayout_->addWidget(more);
        }
        return;
    }
    // Neither data nor failure means the first answer is still awaited, so three placeholder lines
    // are shown.
    if (!feed.hasData && !feed.failed) {
        auto* rows = new QWidget;
        auto* rowsLayout = superadminScreenColumn(rows, kSuperadminScreenSkeletonGap);
        for (int i = 0; i < 3; ++i) {
            auto* line = new QWidget(rows);
            auto* lineLayout = row(line, kCellGap);
            lineLayout->addWidget(new ui::Skeleton(kCardAvatar, kCardAvatar, kCardAvatar / 2.0, line));
            lineLayout->addWidget(new ui::Skeleton(std::nullopt, kSkeletonBar, kSkeletonBar / 2.0, line), 1);
            rowsLayout->addWidget(line);
        }
        auto* skeletons = new ui::AppCard(rows);
        skeletons->setObjectName(QStringLiteral("admin-skeletons"));
        listLayout_->addWidget(skeletons);
        return;
    }
    if (feed.failed) {
        auto* error = new ui::ErrorState(s.commonErrorBody(), s.commonRetry(), [this] {
            if (inputs_.refresh) {
                // Reloads the query in force at the time of the tap.
                core::spawn(inputs_.refresh(query_), QStringLiteral("users retry"));
            }
        });
        error->setObjectName(QStringLiteral("admin-error"));
        listLayout_->addWidget(error);
        return;
    }
    ui::EmptyState* empty = nullptr;
    // With a search the empty state offers to clear it. A filter that matches nobody, with no
    // search, gets the plain message.
    if (!query_.q.isEmpty()) {
        empty = new ui::EmptyState(QStringLiteral("search_off"), s.commonNoResults(), s.commonClearSearch(),
                                   [this] { clearSearch(); });
    } else {
        empty = new ui::EmptyState(QStringLiteral("people"), s.commonNone());
    }
    empty->setObjectName(QStringLiteral("admin-empty"));
    listLayout_->addWidget(empty);
}

// Makes the pane follow the scrolling by raising the top margin in its host. With the host at 200
// and 2000 high and a pane of 600, a scroll value of 500 gives a margin of 300; at 1900 the
// difference of 1700 is cut to the free room of 1400, so the pane stops at the host's end.
void SuperadminScreen::keepPaneInView() {
    if (!pane_ || !paneHost_->isVisible()) {
        return;
    }
    QScrollArea* area = scaffold_->scrollArea();
    // mapTo() needs a target that is an ancestor of the widget, so a host outside the scrolled
    // content is left alone.
    if (!area->widget() || !area->widget()->isAncestorOf(paneHost_)) {
        return;
    }
    const int hostTop = paneHost_->mapTo(area->widget(), QPoint(0, 0)).y();
    // Not below zero, even if the pane is taller than its host, because std::clamp requires the
    // lower bound not to exceed the upper one.
    const int room = std::max(0, paneHost_->height() - pane_->sizeHint().height());
    const int offset = std::clamp(area->verticalScrollBar()->value() - hostTop, 0, room);
    const QMargins margins = paneLayout_->contentsMargins();
    // Setting margins starts a new layout pass, so an unchanged offset is skipped during
    // scrolling.
    if (margins.top() != offset) {
        paneLayout_->setContentsMargins(margins.left(), offset, margins.right(), margins.bottom());
    }
}

// Sets the widths of list and pane for the window class on every call, then fills the pane again
// only if the account to show has changed.
void SuperadminScreen::renderPane(const AdminUsersFeed& feed) {
    const ui::WindowClass windowClass = ui::windowClassOf(this);
    const bool wide = widePane(windowClass);
    hairline_->setVisible(wide);
    paneHost_->setVisible(wide);
    // In the large class the pane has a fixed width and the list takes the rest. In the other wide
    // class it is the reverse, and in narrow windows the list has everything.
    if (windowClass == ui::WindowClass::large) {
        // setFixedWidth() sets both the minimum and the maximum, so both are lifted when the list
        // had a fixed width before.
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
    // The hidden pane keeps its content, which shows again if the window widens and the account is
    // the same.
    if (!wide) {
        return;
    }
    // Looks among the loaded users only. An account that has left the feed gives the placeholder,
    // but selectedId_ stays, so it shows again if the account returns.
    std::optional<AdminUserRow> selected;
    for (const AdminUserRow& user : feed.users) {
        if (selectedId_ && user.id() == *selectedId_) {
            selected = user;
            break;
        }
    }
    const std::optional<QString> shown = selected ? std::optional<QString>(selected->id()) : std::nullopt;
    // Feed changes pass through here often; leaving the pane alone keeps its statistics panel
    // instead of making another. pane_ is tested too, because at first both ids are empty and the
    // placeholder still has to be built.
    if (pane_ && shown == paneUser_) {
        return;
    }
    clearLayout(paneLayout_);
    paneUser_ = shown;
    const l10n::Strings s = l10n::StringsScope::of(this);
    if (!selected) {
        auto* placeholder = new QWidget;
        placeholder->setObjectName(QStringLiteral("admin-select-placeholder"));
        auto* inner = superadminScreenColumn(
            placeholder, 0, QMargins(kPaneMargin, kPaneMargin * 3, kPaneMargin, kPaneMargin));
        auto* hint = new ui::EmptyState(QStringLiteral("person_search"), s.superadminSelectHint());
        hint->setMaximumWidth(kPlaceholderWidth);
        inner->addWidget(hint, 0, Qt::AlignHCenter);
        pane_ = placeholder;
        paneLayout_->addWidget(placeholder);
        // Takes up the spare height, so the content stays at the offset set by keepPaneInView().
        paneLayout_->addStretch(1);
        keepPaneInView();
        return;
    }
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("admin-pane-") + selected->id());
    auto* layout =
        superadminScreenColumn(pane, kPaneGap, QMargins(kPaneMargin, kPaneMargin, kPaneMargin, kPaneMargin));
    const QString name = adminDisplayName(*selected);
    auto* head = new QWidget(pane);
    auto* headLayout = row(head, kCellGap);
    headLayout->addWidget(new ui::Avatar(name, kPaneAvatar, head), 0, Qt::AlignTop);
    auto* names = new QWidget(head);
    auto* namesLayout = superadminScreenColumn(names, kLineGap);
    auto* title = text(name, scale.title3, &ui::TokenColors::text, names);
    title->setWordWrap(true);
    title->setMaxLines(2);
    // Gives the full name to screen readers, even if the two lines cut it short.
    title->setAccessibleName(name);
    namesLayout->addWidget(title);
    auto* email = text(selected->email(), scale.footnote, &ui::TokenColors::textSecondary, names);
    // An address reads from left to right in right-to-left languages as well.
    email->setTextDirection(Qt::LeftToRight);
    namesLayout->addWidget(email);
    headLayout->addWidget(names, 1);
    layout->addWidget(head);
    if (QWidget* marks = pills(*selected, pane)) {
        layout->addWidget(marks);
    }
    if (canActOn(*selected, userId())) {
        auto* buttons = new QWidget(pane);
        auto* buttonsLayout = row(buttons, kCellGap);
        // The buttons outlive this call, so their callbacks hold a copy and not the local
        // optional.
        const AdminUserRow target = *selected;
        auto* open = new ui::AppButton(
            s.superadminOpenAs(), [this, target] { core::spawn(openAs(target), QStringLiteral("open as")); },
            {.variant = ui::AppButtonVariant::primary, .icon = QStringLiteral("login"), .expand = true},
            buttons);
        open->setObjectName(QStringLiteral("admin-pane-open-as"));
        buttonsLayout->addWidget(open, 1);
        auto* remove = new ui::AppButton(
            s.commonDelete(),
            [this, target] { core::spawn(deleteRow(target), QStringLiteral("delete user")); },
            {.variant = ui::AppButtonVariant::dangerSoft, .icon = QStringLiteral("delete")}, buttons);
        remove->setObjectName(QStringLiteral("admin-pane-delete"));
        buttonsLayout->addWidget(remove);
        layout->addWidget(buttons);
    }
    if (inputs_.userStats) {
        layout->addWidget(new AdminUserPanel(inputs_.userStats(selected->id()), pane));
    }
    layout->addStretch(1);
    // Set before keepPaneInView(), which reads the height of the new pane from it.
    pane_ = pane;
    paneLayout_->addWidget(pane);
    paneLayout_->addStretch(1);
    keepPaneInView();
}

// Builds up to three marks, for the role, the signed-in account and a planned deletion, which can
// appear together. Returns null when none applies, so callers can put a stretch there instead of
// an empty widget.
QWidget* SuperadminScreen::pills(const AdminUserRow& user, QWidget* parent) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    std::vector<QWidget*> marks;
    if (user.role() == QLatin1String("superadmin")) {
        marks.push_back(new Pill(s.superadminRoleSuperadminShort(), QStringLiteral("shield"),
                                 &ui::TokenColors::accentStrong, &ui::TokenColors::accentSoft, nullptr));
    }
    if (user.id() == userId()) {
        marks.push_back(new Pill(s.superadminYou(), QString(), &ui::TokenColors::textSecondary,
                                 &ui::TokenColors::neutralSoft, nullptr));
    }
    if (user.deletionScheduledAt()) {
        marks.push_back(new Pill(s.superadminPillDeleting(), QString(), &ui::TokenColors::danger,
                                 &ui::TokenColors::dangerSoft, nullptr));
    }
    if (marks.empty()) {
        return nullptr;
    }
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("admin-pills"));
    auto* layout = row(holder, kPillGap);
    for (QWidget* mark : marks) {
        mark->setParent(holder);
        layout->addWidget(mark);
    }
    // Keeps the pills together at the start of the line when the holder is wider than they are.
    layout->addStretch(1);
    return holder;
}

// The information button is there for every account, the other two parts only where canActOn()
// allows it. Callbacks keep a copy of the user, since the feed may change before the tap.
QWidget* SuperadminScreen::actions(const AdminUserRow& user, QWidget* parent) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const QString name = adminDisplayName(user);
    auto* holder = new QWidget(parent);
    auto* layout = row(holder, 0);
    // The label includes the name, so a screen reader can tell the buttons of different rows
    // apart. This local hides the method info(), which is why the callback calls it through this.
    auto* info = new ui::TapTarget(
        s.superadminInfo() + QLatin1Char(' ') + name,
        new ui::IconGlyph(QStringLiteral("info"), kActionIcon, &ui::TokenColors::textSecondary),
        [this, user] { this->info(user); }, holder);
    info->setObjectName(QStringLiteral("admin-info-") + user.id());
    info->setTooltip(s.superadminInfo());
    layout->addWidget(info);
    if (canActOn(user, userId())) {
        // Only a mark that the row opens the account; the tap does it.
        // The glyph paints to its whole size, so it sits centred in a slot as wide as the tap targets.
        auto* slot = new QWidget(holder);
        slot->setFixedSize(kTapSize, kTapSize);
        auto* slotLayout = row(slot, 0);
        slotLayout->addWidget(
            new ui::IconGlyph(QStringLiteral("login"), kActionIcon, &ui::TokenColors::accentStrong, slot), 0,
            Qt::AlignCenter);
        layout->addWidget(slot);
        auto* remove = new ui::TapTarget(
            s.commonDelete() + QLatin1Char(' ') + name,
            new ui::IconGlyph(QStringLiteral("delete"), kActionIcon, &ui::TokenColors::danger),
            [this, user] { core::spawn(deleteRow(user), QStringLiteral("delete user")); }, holder);
        remove->setObjectName(QStringLiteral("admin-delete-") + user.id());
        remove->setTooltip(s.commonDelete());
        layout->addWidget(remove);
    }
    return holder;
}

// Builds the context menu for cards and table rows. The actions hold a guarded pointer and do
// nothing if the screen is gone by the time one is picked.
std::vector<ui::MenuAction> SuperadminScreen::menuFor(const AdminUserRow& user) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    QPointer<SuperadminScreen> self(this);
    std::vector<ui::MenuAction> menu;
    menu.push_back({s.superadminInfo(), QStringLiteral("info"), QString(), QString(), false,
                    [self, user]() -> QCoro::Task<> {
                        if (self) {
                            self->info(user);
                        }
                        return core::ready();
                    }});
    if (canActOn(user, userId())) {
        // The same condition as for the row's buttons, so the menu offers nothing that the row
        // withholds.
        menu.push_back(
            {s.superadminOpenAs(), QStringLiteral("login"), QString(), QString(), false,
             [self, user]() -> QCoro::Task<> { return self ? self->openAs(user) : core::ready(); }});
        menu.push_back(
            {s.commonDelete(), QStringLiteral("delete"), QString(), QString(), true,
             [self, user]() -> QCoro::Task<> { return self ? self->deleteRow(user) : core::ready(); }});
    }
    return menu;
}

// An empty function means the card does not react to taps. In narrow windows a tap opens the
// account, so it needs canActOn(); with a pane it merely selects, which works for every account.
std::function<void()> SuperadminScreen::tapActionFor(const AdminUserRow& user, ui::WindowClass windowClass) {
    if (!widePane(windowClass) && !canActOn(user, userId())) {
        return nullptr;
    }
    return [this, user] { tap(user); };
}

QWidget* SuperadminScreen::card(const AdminUserRow& user, ui::WindowClass windowClass) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    const QString locale = s.translator().code();
    const QString name = adminDisplayName(user);
    auto* content = new QWidget;
    auto* layout = row(content, kCellGap);
    layout->addWidget(new ui::Avatar(name, kCardAvatar, content), 0, Qt::AlignVCenter);
    auto* lines = new QWidget(content);
    auto* linesLayout = superadminScreenColumn(lines, kLineGap);
    auto* nameLine = new QWidget(lines);
    auto* nameLayout = row(nameLine, kPillGap * 2);
    nameLayout->addWidget(text(name, scale.headline, &ui::TokenColors::text, nameLine), 0);
    // Either the pills or a stretch takes the remaining width, so the name stays at the start of
    // the line in both cases.
    if (QWidget* marks = pills(user, nameLine)) {
        nameLayout->addWidget(marks, 1);
    } else {
        nameLayout->addStretch(1);
    }
    linesLayout->addWidget(nameLine);
    auto* email = text(user.email(), scale.footnote, &ui::TokenColors::textSecondary, lines);
    email->setTextDirection(Qt::LeftToRight);
    linesLayout->addWidget(email);
    // An account that has never logged in passes an empty value on, and formatRelativeTime()
    // chooses the text for it.
    const std::optional<core::DateValue> last =
        user.lastLoginAt() ? std::optional<core::DateValue>(*user.lastLoginAt()) : std::nullopt;
    linesLayout->addWidget(text(s.superadminLastLogin() + QStringLiteral(": ") +
                                    core::formatRelativeTime(last, locale, *inputs_.clock),
                                scale.footnote, &ui::TokenColors::textTertiary, lines));
    layout->addWidget(lines, 1);
    layout->addWidget(actions(user, content), 0, Qt::AlignVCenter);

    const std::function<void()> onTap = tapActionFor(user, windowClass);
    QString label;
    // Without a tap action the label stays empty.
    if (onTap) {
        label = canActOn(user, userId()) ? s.superadminOpenAs() + QStringLiteral(": ") + name : name;
    }
    auto* appCard =
        new ui::AppCard(content, {.onTap = onTap, .semanticsLabel = label, .menuActions = menuFor(user)});
    // No mark is drawn while there is no pane, even if an earlier pick is remembered. An empty
    // selectedId_ equals no id.
    const bool selected = widePane(windowClass) && selectedId_ == user.id();
    auto* outlined = new Outline(appCard, selected, nullptr);
    // The name belongs on the outline and not on the card inside, because select() looks for the
    // prefix and casts the widget it finds to Outline.
    outlined->setObjectName(QStringLiteral("admin-user-") + user.id());
    return outlined;
}

// Draws the users as rows under three sortable headings. renderList() uses it in the large window
// class alone, so the pane is always beside it.
QWidget* SuperadminScreen::table(const AdminUsersFeed& feed) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    const QString locale = s.translator().code();
    auto* content = new QWidget;
    auto* layout = superadminScreenColumn(content, 0);

    auto* header = new QWidget(content);
    auto* headerLayout = row(header, kCellGap);
    // Makes one heading with its arrow if the list is sorted by it. The captures by reference are
    // fine because it is called only within this method; the tap callback, which lives on,
    // captures by value.
    const auto headerColumn = [&](AdminSort order, const QString& title, int flex) {
        auto* cell = new QWidget(header);
        auto* cellLayout = row(cell, kLineGap);
        const bool current = query_.sort == order;
        auto* label = text(title, scale.footnoteStrong,
                           current ? &ui::TokenColors::accentStrong : &ui::TokenColors::textSecondary, cell);
        cellLayout->addWidget(label);
        if (current) {
            cellLayout->addWidget(new ui::IconGlyph(
                query_.ascending ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"),
                kArrowIcon, &ui::TokenColors::accentStrong, cell));
        }
        cellLayout->addStretch(1);
        auto* target =
            new ui::TapTarget(s.superadminSortBy() + QStringLiteral(": ") + title, cell, [this, order] {
                // Compared at the time of the tap: the heading in use flips the direction, another
                // one becomes the new order.
                if (query_.sort == order) {
                    flipDirection();
                } else {
                    sortBy(order);
                }
            });
        target->setObjectName(QStringLiteral("admin-col-") + api::wireString(order));
        headerLayout->addWidget(target, flex);
    };
    headerColumn(AdminSort::name, s.superadminSortName(), kNameFlex);
    headerColumn(AdminSort::lastLogin, s.superadminLastLogin(), kDateFlex);
    headerColumn(AdminSort::created, s.superadminStatsCreated(), kDateFlex);
    // Leaves room at the end for the buttons, which have no heading.
    headerLayout->addSpacing(kActionsColumn);
    layout->addWidget(header);

    for (const AdminUserRow& user : feed.users) {
        const QString name = adminDisplayName(user);
        auto* line = new TableRow(selectedId_ == user.id(), content);
        line->setObjectName(QStringLiteral("admin-user-") + user.id());
        auto* lineLayout = row(line, kCellGap, QMargins(0, kRowPadding, 0, kRowPadding));
        auto* nameCell = new QWidget(line);
        // The avatar and name keep their left-to-right order in right-to-left languages too.
        nameCell->setLayoutDirection(Qt::LeftToRight);
        auto* nameLayout = row(nameCell, kCellGap);
        nameLayout->addWidget(new ui::Avatar(name, kRowAvatar, nameCell), 0, Qt::AlignVCenter);
        auto* names = new QWidget(nameCell);
        auto* namesLayout = superadminScreenColumn(names, kLineGap);
        auto* nameLine = new QWidget(names);
        auto* nameLineLayout = row(nameLine, kPillGap * 2);
        nameLineLayout->addWidget(
            text(name, scale.subhead.withWeight(kSemiBold), &ui::TokenColors::text, nameLine));
        if (QWidget* marks = pills(user, nameLine)) {
            nameLineLayout->addWidget(marks, 1);
        } else {
            nameLineLayout->addStretch(1);
        }
        namesLayout->addWidget(nameLine);
        auto* email = text(user.email(), scale.footnote, &ui::TokenColors::textSecondary, names);
        email->setTextDirection(Qt::LeftToRight);
        namesLayout->addWidget(email);
        nameLayout->addWidget(names, 1);
        lineLayout->addWidget(nameCell, kNameFlex);
        const std::optional<core::DateValue> last =
            user.lastLoginAt() ? std::optional<core::DateValue>(*user.lastLoginAt()) : std::nullopt;
        lineLayout->addWidget(text(core::formatRelativeTime(last, locale, *inputs_.clock), scale.footnote,
                                   &ui::TokenColors::textSecondary, line),
                              kDateFlex);
        lineLayout->addWidget(text(core::formatDate(user.createdAt(), locale), scale.footnote,
                                   &ui::TokenColors::textSecondary, line),
                              kDateFlex);
        auto* buttons = actions(user, line);
        // A fixed width for rows with one button as well as for those with more, so the date
        // columns stay in line from row to row.
        buttons->setFixedWidth(kActionsColumn);
        lineLayout->addWidget(buttons, 0, Qt::AlignTrailing | Qt::AlignVCenter);
        line->setAccessibleRole(QAccessible::ListItem);
        line->setAccessibleName(name);
        // Set for every row without asking tapActionFor(), because beside the pane a tap just
        // selects.
        line->onTap = [this, user] { tap(user); };
        // The handler is stored in the row itself, so the captured pointer is valid whenever the
        // handler is called. The menu is anchored to that row.
        line->onContextMenu = [this, line, user](QPoint global) {
            core::spawn(ui::showAnchoredMenu(line, menuFor(user), global), QStringLiteral("user menu"));
        };
        line->refresh();
        layout->addWidget(line);
    }
    // No padding above or below, as each row brings its own 10 pixels on both sides.
    auto* card = new ui::AppCard(content, {.padding = QMargins(kTableSides, 0, kTableSides, 0)});
    card->setObjectName(QStringLiteral("admin-table"));
    return card;
}

}  // namespace tobrix::superadmin
