/*
 * Builds the page of friends and groups and rebuilds its changing part whenever an input changes.
 * Query states, pending entries, the user's first currency and the online state arrive through
 * watches that store a value and call render(). That picks skeleton, error or content; for
 * content, renderContent() hands everything to peopleContent() and turns the returned state into
 * widgets. The scaffold, search field and split view are made once, after the first strings
 * arrive, and survive each render, while the view switch and the sections are thrown away and made
 * anew. Opening a row either sets the selection for the side pane or calls a navigation callback,
 * depending on the window width.
 */
#include "features/people/public/people_screen.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "core/src/util/async.h"
#include "features/people/public/people_archive.h"
#include "features/people/src/ui/people_content.h"
#include "features/people/src/ui/people_rows.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/window_class.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::people {

namespace {

constexpr int kPeopleSpacing = 16;
constexpr int kSkeletonGap = 14;
constexpr int kSkeletonInner = 12;
constexpr int kSkeletonCircle = 40;
constexpr int kSkeletonLine = 14;
constexpr int kSkeletonBox = 56;
// Half of kSkeletonLine (14 / 2 = 7), just as the circle is given half its own size.
constexpr qreal kSkeletonCorner = 7;

// Margins are set to zero explicitly because a new Qt layout otherwise takes them from the style,
// which would indent every nested column a little more.
QVBoxLayout* peopleColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Wraps an action as a menu handler that only posts it to the event loop and returns a finished
// task, so the menu does not wait for the action. If the context dies before the pick, the guard
// is null and nothing is posted; if it dies after, Qt drops the queued call because the context is
// its receiver. Actions may therefore capture the context as a raw pointer.
std::function<QCoro::Task<>()> peopleLater(QObject* context, std::function<void()> action) {
    QPointer<QObject> guard = context;
    return [guard, action = std::move(action)]() -> QCoro::Task<> {
        // After the sheet or menu has closed.
        if (guard) {
            QMetaObject::invokeMethod(
                guard, [action] { action(); }, Qt::QueuedConnection);
        }
        return core::ready();
    };
}

// Hides the widget at once, since deleteLater() keeps it alive until the event loop runs again and
// a visible one would still take room in the layout. The delay also lets a widget be dropped from
// within its own callback. The caller's pointer is cleared by reference, so a second call does
// nothing.
void dropWidget(QPointer<QWidget>& widget) {
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
    widget = nullptr;
}

}  // namespace

// Fills in what the container can supply; the navigation, invite and pane callbacks are left
// unset, which is why the screen tests them before calling. The container is kept by address and
// must outlive the inputs and the screen made from them.
PeopleScreenInputs PeopleScreenInputs::from(platform::ProviderContainer& container) {
    PeopleScreenInputs inputs;
    inputs.container = &container;
    inputs.settle = settle::SettleServices::from(container);
    inputs.sheets = PeopleSheetServices::from(container);
    inputs.friendGhosts = container.read(offline::ghostRowsProvider, QStringList{QStringLiteral("friends")});
    inputs.groupGhosts = container.read(offline::ghostRowsProvider, QStringList{QStringLiteral("groups")});
    inputs.editors = *container.read(offline::outboxEditorsProvider);
    platform::ProviderContainer* services = &container;
    // Captures the pointer and looks the offline services up on each call, not once when the
    // inputs are made.
    inputs.openOutbox = [services](QWidget* context) {
        core::spawn(offline::showOutboxSheet(context, offline::OfflineServices::from(*services)),
                    QStringLiteral("outbox sheet"));
    };
    return inputs;
}

// Watches may deliver in any order: each stores its value first, and render() returns early until
// the strings and the body exist, so the first full render picks up whatever has arrived by then.
PeopleScreen::PeopleScreen(PeopleScreenInputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      friendsLimit_(kPeoplePageSize),
      groupsLimit_(kPeoplePageSize),
      content_(std::make_unique<PeopleContentState>()) {
    setObjectName(QStringLiteral("screen.friends"));
    new ui::AccentScope(ui::SectionAccents::forLocation(QStringLiteral("/friends")), this);
    auto* layout = peopleColumn(this, 0);
    l10n::StringsScope::bind(this, [this, layout](const l10n::Strings& s) {
        // Must be read before emplace(), which makes strings_ set. The first strings build the
        // page; later ones only rename the widgets that outlive a render, and render() recreates
        // the rest in the new language.
        const bool first = !strings_;
        strings_.emplace(s);
        if (first) {
            build(s);
            layout->addWidget(split_);
        } else {
            scaffold_->setTitle(s.navCircle());
            addButton_->setAccessibleName(s.commonAdd());
            addButton_->setToolTip(s.commonAdd());
        }
        render();
    });
    // Without a container no query is watched here, and while both queries are unset render()
    // shows the skeleton.
    if (inputs_.container) {
        friendsWatch_ = friendsProvider(*inputs_.container, this,
                                        [this](const data::QueryState<api::FriendsResponse>& state) {
                                            friendsQuery_ = state;
                                            render();
                                        });
        groupsWatch_ = groupsProvider(*inputs_.container, this,
                                      [this](const data::QueryState<QList<api::GroupSummary>>& state) {
                                          groupsQuery_ = state;
                                          render();
                                      });
    }
    if (inputs_.friendGhosts) {
        friendGhostWatch_ =
            inputs_.friendGhosts->rows().value(this, [this](const QList<data::GhostEntry>& rows) {
                friendGhosts_ = rows;
                render();
            });
    }
    if (inputs_.groupGhosts) {
        groupGhostWatch_ =
            inputs_.groupGhosts->rows().value(this, [this](const QList<data::GhostEntry>& rows) {
                groupGhosts_ = rows;
                render();
            });
    }
    if (inputs_.settle.online) {
        onlineWatch_ = inputs_.settle.online->changes(this, [this](const bool& online) {
            // The scaffold is made in build(), so it is still null if the online state changes
            // before the first strings arrive.
            if (scaffold_) {
                scaffold_->setOnline(online);
            }
            render();
        });
    }
    if (inputs_.settle.session) {
        sessionWatch_ = inputs_.settle.session->sessionValue(this, [this](const api::SessionState& state) {
            // Relies on parseCurrencies() returning at least one entry even for the empty string
            // passed when there is no user, because first() needs a non-empty list.
            const QString first =
                core::parseCurrencies(state.user ? state.user->currencies() : QString()).first();
            // A session change that keeps the first currency is ignored, as a render would rebuild
            // both lists for nothing.
            if (first != userCurrency_) {
                userCurrency_ = first;
                render();
            }
        });
    }
    // Catches a flag raised while the page is already open; the queued call below covers one
    // raised before it was made.
    if (inputs_.locationChanges) {
        locationWatch_ = inputs_.locationChanges(this, [this] { checkNewFlag(); });
    }
    // After the page is in place, so the sheet opens over it.
    QMetaObject::invokeMethod(
        this, [this] { checkNewFlag(); }, Qt::QueuedConnection);
}

// Defined here because the unique_ptr in content_ needs the complete PeopleContentState to destroy
// it.
PeopleScreen::~PeopleScreen() = default;

// The reference stays valid for the life of the screen, but render() assigns new content into the
// same object, so rows taken from it do not outlast the next render.
const PeopleContentState& PeopleScreen::content() const {
    return *content_;
}

// With no online source the screen counts as online.
bool PeopleScreen::online() const {
    return !inputs_.settle.online || inputs_.settle.online->value();
}

// The width of the body, not of the window: this is the figure peopleContent() gets and
// resizeEvent() compares with the two-column limit. It is 0 until build() has run.
int PeopleScreen::contentWidth() const {
    return body_ ? body_->width() : 0;
}

// Runs once, on the first strings. The body's column is kept in a fixed order: the view switch is
// inserted at index 0, the search field follows, and the sections are appended last.
void PeopleScreen::build(const l10n::Strings& s) {
    addButton_ =
        new ui::HeaderIconButton(QStringLiteral("person_add_alt"), s.commonAdd(), [this] { openAddMenu(); });
    addButton_->setObjectName(QStringLiteral("people-add"));
    body_ = new QWidget();
    body_->setObjectName(QStringLiteral("people-body"));
    bodyLayout_ = peopleColumn(body_, kPeopleSpacing);
    ui::SearchField::Options search;
    search.onChanged = [this](const QString& text) { setQuery(text); };
    // The field lives outside the sections so that a render, which each keystroke causes through
    // setQuery(), does not replace it and lose the cursor and focus.
    search_ = new ui::SearchField(search, body_);
    search_->setObjectName(QStringLiteral("people-search"));
    // Hidden until renderContent() knows whether there is enough to search.
    search_->hide();
    bodyLayout_->addWidget(search_);
    auto* box = new ui::ContentWidth(body_, ui::ContentWidth::kMaxWidth);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    ui::CollapsingScaffold::Options options;
    options.title = s.navCircle();
    options.actions = {addButton_};
    options.children = {box};
    options.online = online();
    options.drivesTabBar = true;
    platform::ProviderContainer* container = inputs_.container;
    options.onRefresh = [this, container]() -> QCoro::Task<> {
        // Offline, or with no container, the refresh ends at once instead of starting a request.
        if (!container || !online()) {
            return core::ready();
        }
        return refreshPeople(*container);
    };
    scaffold_ = new ui::CollapsingScaffold(options);

    auto* placeholder = new ui::EmptyState(QStringLiteral("person_search"), s.friendsSelectAnyHint());
    placeholder->setObjectName(QStringLiteral("people-pane-placeholder"));
    split_ = new ui::ListDetail(scaffold_, nullptr, placeholder, this);
    // A change of window class only affects the side pane, so the sections are left alone; their
    // own column switch is handled in resizeEvent().
    auto* watcher = new ui::WindowClassWatcher(this);
    connect(watcher, &ui::WindowClassWatcher::changed, this, [this] { renderPane(); });
}

// Safe to call only on the screen's own thread and cheap to reason about because it starts over
// each time: it drops the old switch and sections, then shows exactly one of skeleton, error or
// content, and brings the pane in line in either case.
void PeopleScreen::render() {
    if (!strings_ || !body_) {
        return;
    }
    const bool hasData = (friendsQuery_ && friendsQuery_->data) || (groupsQuery_ && groupsQuery_->data);
    const bool friendsFailed = friendsQuery_ && friendsQuery_->status == data::QueryStatus::error;
    const bool groupsFailed = groupsQuery_ && groupsQuery_->status == data::QueryStatus::error;
    // One failure alone is not an error yet. Friends failed with groups still pending gives
    // loading, so the skeleton stays; both failed with no data gives the error; and as soon as
    // either has data the content is shown, even if the other failed.
    const bool loading = !hasData && !(friendsFailed && groupsFailed);
    scaffold_->setLoading(loading);
    dropWidget(top_);
    dropWidget(sections_);
    // Both lists are children of the dropped sections, so these pointers would dangle once the
    // deferred delete runs.
    friendsList_ = nullptr;
    groupsList_ = nullptr;
    if (!hasData) {
        *content_ = PeopleContentState();
        search_->hide();
        QWidget* shown = nullptr;
        if (loading) {
            shown = skeleton(body_);
        } else {
            auto* error = new ui::ErrorState(
                strings_->commonErrorBody(), strings_->commonRetry(), [this] { retry(); }, body_);
            error->setObjectName(QStringLiteral("people-error"));
            shown = error;
        }
        // The skeleton or the error takes the place of the sections, so the next render drops it
        // in the same way.
        sections_ = shown;
        bodyLayout_->addWidget(shown);
        renderPane();
        return;
    }
    renderContent();
    renderPane();
}

// Needs data from at least one query. A query without data leaves its part of the inputs empty, so
// groups can be shown while friends are still loading or have failed.
void PeopleScreen::renderContent() {
    const l10n::Strings& s = *strings_;
    PeopleContentInputs in;
    if (friendsQuery_ && friendsQuery_->data) {
        in.friends = friendsQuery_->data->byCurrency();
    }
    if (groupsQuery_ && groupsQuery_->data) {
        in.groups = *groupsQuery_->data;
    }
    in.view = view_;
    in.query = query_;
    in.friendsLimit = friendsLimit_;
    in.groupsLimit = groupsLimit_;
    for (const data::GhostEntry& ghost : friendGhosts_) {
        // The last argument tells whether one of the known editors can open this pending entry.
        in.friendGhosts.append(offline::pendingEntryView(
            s.translator(), ghost.item, offline::editorFor(inputs_.editors, ghost.item).has_value()));
    }
    for (const data::GhostEntry& ghost : groupGhosts_) {
        in.groupGhosts.append(offline::pendingEntryView(
            s.translator(), ghost.item, offline::editorFor(inputs_.editors, ghost.item).has_value()));
    }
    in.width = contentWidth();
    in.selection = selection_;
    in.userCurrency = userCurrency_;
    *content_ = peopleContent(in, s);
    const PeopleContentState& state = *content_;
    // Remembered so that resizeEvent() can tell whether the new width calls for another layout
    // than the one on screen.
    twoColumns_ = state.twoColumns;

    // render() has already dropped the view switch, so hiding the search leaves the card as the
    // only thing in the body.
    if (state.empty) {
        search_->hide();
        auto* empty = new ui::EmptyState(QStringLiteral("people"), s.friendsEmpty(), s.commonAdd(),
                                         [this] { openAddMenu(); });
        auto* card = new ui::AppCard(empty, {.padding = QMargins(16, 16, 16, 16)}, body_);
        card->setObjectName(QStringLiteral("people-empty"));
        sections_ = card;
        bodyLayout_->addWidget(card);
        return;
    }
    if (state.showSegmented) {
        std::vector<std::pair<PeopleView, QString>> segments{
            {PeopleView::active, s.commonActive()},
            {PeopleView::archived, s.groupsShowArchived(state.archivedCount)}};
        auto* segmented = new ui::Segmented<PeopleView>(
            segments, state.view,
            [this](const PeopleView& view) {
                // Queued so that the switch finishes its own handler before setView() renders and
                // drops it.
                QMetaObject::invokeMethod(
                    this, [this, view] { setView(view); }, Qt::QueuedConnection);
            },
            {}, body_);
        segmented->setObjectName(QStringLiteral("people-view"));
        top_ = segmented;
        bodyLayout_->insertWidget(0, segmented);
    }
    search_->setVisible(state.showSearch);

    auto* sections = new QWidget(body_);
    sections->setObjectName(QStringLiteral("people-sections"));
    if (state.noResults) {
        auto* column = peopleColumn(sections, 0);
        auto* none = new ui::TextLabel(s.commonNoResults(), ui::TobrixTypeScale::of(this).body, sections);
        none->setColorRole(&ui::TokenColors::textSecondary);
        none->setObjectName(QStringLiteral("people-no-results"));
        column->addWidget(none, 0, Qt::AlignHCenter);
    } else if (state.twoColumns) {
        // Both sections are added without a check, so two columns imply that both are present.
        // Equal stretch shares what the gap leaves: a body 1000 wide gives (1000 - 16) / 2 = 492
        // each. Top alignment keeps the shorter section from being centred beside the taller one.
        auto* row = new QHBoxLayout(sections);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kPeopleSpacing);
        row->addWidget(section(s.friendsTitle(), false, sections), 1, Qt::AlignTop);
        row->addWidget(section(s.groupsTitle(), true, sections), 1, Qt::AlignTop);
    } else {
        auto* column = peopleColumn(sections, kPeopleSpacing);
        if (state.friends.present) {
            column->addWidget(section(s.friendsTitle(), false, sections));
        }
        if (state.groups.present) {
            column->addWidget(section(s.groupsTitle(), true, sections));
        }
    }
    sections_ = sections;
    bodyLayout_->addWidget(sections);
}

// Reads its rows from content_, so that must be assigned first. The group flag selects the state,
// the object names, the paging action and the member that remembers the list.
QWidget* PeopleScreen::section(const QString& title, bool group, QWidget* parent) {
    const PeopleSection& state = group ? content_->groups : content_->friends;
    auto* box = new QWidget(parent);
    box->setObjectName(group ? QStringLiteral("people-groups") : QStringLiteral("people-friends"));
    QVBoxLayout* column = peopleColumn(box, 8);
    auto* header = new ui::SectionHeader(title, QString(), nullptr, box);
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(header);
    auto* rows = new QWidget();
    QVBoxLayout* rowColumn = peopleColumn(rows, 0);
    auto* list = new PeopleListView(rows);
    list->setObjectName(group ? QStringLiteral("groups-list") : QStringLiteral("friends-list"));
    // The list takes the focus for its arrow keys: it is named by its section.
    list->setAccessibleName(title);
    // On a wide window opening a row renders the page and so drops this very list while its
    // callback runs. That works because the id is copied into selection_ before the render and the
    // list is deleted only later.
    list->onOpen = [this](const PeopleRow& row) {
        if (row.kind == PeopleRowKind::ghost) {
            if (inputs_.openOutbox) {
                inputs_.openOutbox(this);
            }
        } else if (row.kind == PeopleRowKind::group) {
            openGroup(row.id);
        } else {
            openFriend(row.id);
        }
    };
    list->onInvite = [this](const PeopleRow& row) {
        if (inputs_.invite && strings_) {
            core::spawn(inputs_.invite(this, row.id, strings_->friendsInviteToApp()),
                        QStringLiteral("invite friend"));
        }
    };
    list->menuFor = [this](const PeopleRow& row) { return rowMenu(row); };
    list->setRows(state.rows);
    rowColumn->addWidget(list);
    if (state.loadMore) {
        // Queued because showing more renders the page, which drops this row while it is still
        // handling the click.
        auto* more = new ui::LoadMoreRow(strings_->commonLoadMore(), [this, group] {
            QMetaObject::invokeMethod(
                this, [this, group] { group ? showMoreGroups() : showMoreFriends(); }, Qt::QueuedConnection);
        });
        more->setObjectName(group ? QStringLiteral("groups-load-more") : QStringLiteral("friends-load-more"));
        rowColumn->addWidget(more);
    }
    column->addWidget(new PeopleListCard(rows, box));
    // Takes up spare height below the card, so the header and card keep to the top.
    column->addStretch(1);
    (group ? groupsList_ : friendsList_) = list;
    return box;
}

QWidget* PeopleScreen::skeleton(QWidget* parent) {
    auto* rows = new QWidget();
    QVBoxLayout* column = peopleColumn(rows, kSkeletonGap);
    for (int i = 0; i < 4; ++i) {
        auto* row = new QWidget(rows);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kSkeletonInner);
        line->addWidget(new ui::Skeleton(kSkeletonCircle, kSkeletonCircle, kSkeletonCircle / 2.0, row));
        // No fixed width, and the only stretch in the line, so this bar fills the space between
        // the circle and the short box.
        line->addWidget(new ui::Skeleton(std::nullopt, kSkeletonLine, kSkeletonCorner, row), 1);
        line->addWidget(new ui::Skeleton(kSkeletonBox, kSkeletonLine, kSkeletonCorner, row));
        column->addWidget(row);
    }
    auto* card = new ui::AppCard(rows, {.padding = QMargins(16, 16, 16, 16)}, parent);
    card->setObjectName(QStringLiteral("people-loading"));
    return card;
}

// peopleRowActions() decides which actions a row gets and in what order; this only turns them into
// menu entries. Handlers copy the id, title or person they need, because a render may replace the
// row before the user picks.
std::vector<ui::MenuAction> PeopleScreen::rowMenu(const PeopleRow& row) {
    std::vector<ui::MenuAction> actions;
    if (!strings_) {
        return actions;
    }
    const l10n::Strings& s = *strings_;
    const bool group = row.kind == PeopleRowKind::group;
    const QString id = row.id;
    for (const PeopleRowActionState& action :
         peopleRowActions(row, online(), static_cast<bool>(inputs_.addExpenseFor))) {
        switch (action.kind) {
            case PeopleRowAction::open:
                actions.push_back(ui::MenuAction{.label = s.desktopOpen(),
                                                 .icon = QStringLiteral("open_in_new"),
                                                 .onSelected = peopleLater(this, [this, group, id] {
                                                     group ? openGroup(id) : openFriend(id);
                                                 })});
                break;
            case PeopleRowAction::addExpense: {
                // A group brings its fallback currency, a friend the last one used or an empty
                // string if there is none. A friend row must have its person set here and for
                // settling up.
                PeopleExpenseTarget target{
                    group, id, row.title,
                    group ? row.fallbackCurrency : row.person->lastCurrency().value_or(QString())};
                actions.push_back(ui::MenuAction{.label = s.friendsAddExpense(),
                                                 .icon = QStringLiteral("add"),
                                                 .onSelected = peopleLater(this, [this, target] {
                                                     if (inputs_.addExpenseFor) {
                                                         inputs_.addExpenseFor(this, target);
                                                     }
                                                 })});
                break;
            }
            case PeopleRowAction::settleUp: {
                std::function<void()> settleUp;
                if (group) {
                    settleUp = [this, id] {
                        core::spawn(settle::showGroupSettle(this, inputs_.settle, id),
                                    QStringLiteral("group settle"));
                    };
                } else {
                    // A full copy, since the handler runs after the row reference may be gone.
                    const api::FriendCurrencyBalance person = *row.person;
                    settleUp = [this, person] {
                        core::spawn(settle::showSettleWithFriend(this, inputs_.settle, person),
                                    QStringLiteral("friend settle"));
                    };
                }
                actions.push_back(ui::MenuAction{.label = s.friendsSettleUp(),
                                                 .icon = QStringLiteral("handshake"),
                                                 .onSelected = peopleLater(this, settleUp)});
                break;
            }
            case PeopleRowAction::archive:
            case PeopleRowAction::restore: {
                const bool archive = action.kind == PeopleRowAction::archive;
                const QString name = row.title;
                platform::ProviderContainer* container = inputs_.container;
                actions.push_back(ui::MenuAction{
                    .label = archive ? s.groupsArchive() : s.groupsRestore(),
                    .icon = archive ? QStringLiteral("archive") : QStringLiteral("unarchive"),
                    .disabledReason = action.needsInternet ? s.commonNeedsInternet() : QString(),
                    .onSelected = peopleLater(this, [this, container, group, archive, id, name] {
                        if (!container) {
                            return;
                        }
                        core::spawn(group ? setGroupArchived(this, *container, archive, id)
                                          : setFriendArchived(this, *container, archive, id, name),
                                    QStringLiteral("archive from list"));
                    })});
                break;
            }
        }
    }
    return actions;
}

// Compares the wanted pane with the one shown and acts only on a difference, so frequent renders
// do not rebuild an open detail. With group "g1" selected, narrowing the window makes wanted empty
// and clears the detail; widening makes it (true, "g1") again and builds a new one.
void PeopleScreen::renderPane() {
    if (!split_) {
        return;
    }
    // Only wide windows show the pane; the selection stays for when the window widens again.
    const bool wide = ui::windowClassOf(this) >= ui::WindowClass::expanded;
    std::optional<std::pair<bool, QString>> wanted;
    if (wide && selection_) {
        wanted = std::make_pair(selection_->group, selection_->id);
    }
    if (wanted == paneShown_) {
        return;
    }
    // Set before the pane is built, so a nested call made while building finds nothing left to do.
    paneShown_ = wanted;
    QWidget* detail =
        wanted && inputs_.detailPane ? inputs_.detailPane(wanted->first, wanted->second, split_) : nullptr;
    split_->setDetail(detail);
}

// The check is queued because the body gets its new width from the layouts after this event, and a
// render should not replace widgets in the middle of a resize.
void PeopleScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Crossing the two-column width lays the sections out again.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!content_ || content_->empty || !strings_) {
                return;
            }
            const bool both = content_->friends.present && content_->groups.present;
            // Compares sides of the limit, not widths: going from one wide size to another gives
            // true != true, so nothing is rebuilt. With only one section present there is nothing
            // to set side by side.
            if (both && (contentWidth() >= kTwoColumnWidth) != twoColumns_) {
                render();
            }
        },
        Qt::QueuedConnection);
}

// Renders even if the selection is unchanged; the rows get the new selection and renderPane()
// updates the detail.
void PeopleScreen::setSelection(std::optional<PeopleSelection> selection) {
    selection_ = std::move(selection);
    render();
}

// Uses the same window class limit as renderPane(), so a selection made here has a pane to appear
// in. Narrower windows leave selection_ as it is and navigate instead.
void PeopleScreen::openFriend(const QString& id) {
    if (ui::windowClassOf(this) >= ui::WindowClass::expanded) {
        selection_ = PeopleSelection{false, id};
        render();
        return;
    }
    if (inputs_.openFriend) {
        inputs_.openFriend(id);
    }
}

void PeopleScreen::openGroup(const QString& id) {
    if (ui::windowClassOf(this) >= ui::WindowClass::expanded) {
        selection_ = PeopleSelection{true, id};
        render();
        return;
    }
    if (inputs_.openGroup) {
        inputs_.openGroup(id);
    }
}

void PeopleScreen::setView(PeopleView view) {
    if (view_ != view) {
        view_ = view;
        render();
    }
}

// Paging starts over for each new text: a list that had grown to three pages goes back to one, so
// a new search does not lay out more rows than needed.
void PeopleScreen::setQuery(const QString& query) {
    query_ = query;
    friendsLimit_ = kPeoplePageSize;
    groupsLimit_ = kPeoplePageSize;
    render();
}

// The larger limit lasts through later renders and view changes until the search text changes.
void PeopleScreen::showMoreFriends() {
    friendsLimit_ += kPeoplePageSize;
    render();
}

void PeopleScreen::showMoreGroups() {
    groupsLimit_ += kPeoplePageSize;
    render();
}

void PeopleScreen::openAddMenu() {
    if (!strings_) {
        return;
    }
    const l10n::Strings& s = *strings_;
    std::vector<ui::MenuAction> actions{
        ui::MenuAction{.label = s.friendsAddFriend(),
                       .icon = QStringLiteral("person_add_alt"),
                       .onSelected = peopleLater(this, [this] { openAddFriend(); })},
        ui::MenuAction{.label = s.groupsNewGroup(),
                       .icon = QStringLiteral("people"),
                       .onSelected = peopleLater(this, [this] { openNewGroup(); })}};
    // Offered only when the host supplied a handler for it.
    if (inputs_.joinWithCode) {
        actions.push_back(ui::MenuAction{.label = s.inviteJoinWithCode(),
                                         .icon = QStringLiteral("confirmation_number"),
                                         .onSelected = peopleLater(this, [this] {
                                             if (inputs_.joinWithCode) {
                                                 inputs_.joinWithCode(this);
                                             }
                                         })});
    }
    core::spawn(ui::showActionSheet(this, std::move(actions), s.commonAdd()),
                QStringLiteral("people add menu"));
}

void PeopleScreen::openAddFriend() {
    core::spawn(showAddFriendSheet(this, inputs_.sheets), QStringLiteral("add friend"));
}

void PeopleScreen::openNewGroup() {
    core::spawn(showNewGroupSheet(this, inputs_.sheets, inputs_.openGroup), QStringLiteral("new group"));
}

// The failure is swallowed here because it also reaches the page through the query states, where
// render() turns it into the error view.
void PeopleScreen::retry() {
    if (inputs_.container) {
        core::spawn(core::ignoringFailure(refreshPeople(*inputs_.container), "the screen shows the failure"),
                    QStringLiteral("retry people"));
    }
}

// Runs both after construction and on each location change, so it relies on takeNewFlag() not
// handing out the same flag twice. Unknown values are ignored, and so is "join" without a handler,
// though the flag has been taken by then.
void PeopleScreen::checkNewFlag() {
    if (!inputs_.takeNewFlag) {
        return;
    }
    const std::optional<QString> flag = inputs_.takeNewFlag();
    if (!flag) {
        return;
    }
    if (*flag == QLatin1String("friend")) {
        openAddFriend();
    } else if (*flag == QLatin1String("group")) {
        openNewGroup();
    } else if (*flag == QLatin1String("join") && inputs_.joinWithCode) {
        inputs_.joinWithCode(this);
    }
}

}  // namespace tobrix::people
