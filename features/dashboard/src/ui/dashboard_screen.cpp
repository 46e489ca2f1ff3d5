/*
 * Builds the dashboard page and keeps it in step with four sources: the summary query, the
 * session, the online flag and the get-started state. Their callbacks store the new value, and all
 * but the online one then run apply, which chooses between placeholders, an error and the content.
 * Content is a top part, either the starter card or the hero cards, with the lists below it;
 * showContent sets the top and placeLists rebuilds the lists. A change of width reaches placeLists
 * only when it changes the column layout. Widgets are replaced through drop and place, so the
 * member pointers must be cleared together with the widgets they name.
 */
#include "features/dashboard/public/dashboard_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "api/src/errors.h"
#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "data/src/online/online_monitor.h"
#include "data/src/providers.h"
#include "data/src/query/query_key.h"
#include "features/auth/public/session_source.h"
#include "features/dashboard/public/dashboard_query.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "features/dashboard/src/ui/dashboard_views.h"
#include "features/dashboard/src/ui/get_started_card.h"
#include "features/dashboard/src/ui/hero_cards.h"
#include "features/offline/public/offline.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/desktop/clock_provider.h"
#include "platform/providers/provider.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/accents.h"
#include "ui/src/widgets/states.h"

namespace tobrix::dashboard {

namespace {

// The service did not answer at all (the status of such a failure is 0).
bool noAnswerFrom(const std::exception_ptr& error) {
    // The pointer must not be null, as rethrowing a null one is undefined; refresh tests it before
    // calling.
    try {
        std::rethrow_exception(error);
    } catch (const api::ApiError& failure) {
        return failure.status() == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace

namespace {

constexpr int kContentGap = 16;
constexpr int kColumnGap = 16;

QVBoxLayout* stack(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Takes the widget out of its parent at once but deletes it later, because the call may come from
// a callback of that very widget, such as the retry button. The reference lets it clear the
// caller's pointer; a second pointer to the same widget, as hero_ is to top_, has to be cleared by
// the caller.
void drop(QWidget*& widget) {
    if (widget) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
        widget = nullptr;
    }
}

}  // namespace

// The column under the scaffold's header; says when its width changes.
class DashboardContent final : public QWidget {
  public:
    DashboardContent(std::function<void(int)> onWidth, QWidget* parent = nullptr)
        : QWidget(parent), onWidth_(std::move(onWidth)) {
        setObjectName(QStringLiteral("dashboard-content"));
        layout_ = stack(this, kContentGap);
    }
    QVBoxLayout* column() const { return layout_; }

    // Places a part that replaces one just dropped (index -1: at the end). It is shown now, not by
    // the layout's queued show: a layout pass in between would find the column short, and the
    // scroll area would clamp the page back towards the top.
    void place(QWidget* part, int index = -1) {
        layout_->insertWidget(index, part);
        // While the column itself is still hidden nothing needs doing: the part appears when its
        // parent is shown.
        if (isVisible()) {
            part->show();
        }
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Height changes are ignored. Replacing the lists changes the height, so reacting to it
        // could make the page rebuild itself over and over.
        if (event->size().width() != event->oldSize().width()) {
            // After the layout pass that resized it, not inside it.
            QPointer<DashboardContent> self = this;
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self) {
                        self->onWidth_(self->width());
                    }
                },
                Qt::QueuedConnection);
        }
    }

  private:
    std::function<void(int)> onWidth_;
    QVBoxLayout* layout_;
};

DashboardScreen::DashboardScreen(DashboardInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("screen.dashboard"));
    new ui::AccentScope(ui::SectionAccents::forLocation(QStringLiteral("/dashboard")), this);
    pageLayout_ = stack(this, 0);

    ui::CollapsingScaffold::Options options;
    options.loading = true;
    options.drivesTabBar = true;
    options.onRefresh = [this] { return refresh(); };
    scaffold_ = new ui::CollapsingScaffold(std::move(options), this);
    pageLayout_->addWidget(scaffold_, 1);
    content_ = new DashboardContent([this](int width) { widthChanged(width); });
    contentBox_ = new ui::ContentWidth(content_, kMaxWidth);
    // With a fixed vertical policy the box takes exactly the height of its size hint, which is why
    // apply and placeLists call updateGeometry after changing the content.
    contentBox_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    scaffold_->addChild(contentBox_);

    // Each input may be null, and its part of the page then simply stays at its default. A
    // callback that comes before the page has its texts does no harm, since apply returns early
    // until then.
    if (inputs_.container) {
        queryWatch_ = dashboardProvider(*inputs_.container, this,
                                        [this](const data::QueryState<api::DashboardData>& state) {
                                            query_ = state;
                                            apply();
                                        });
    }
    if (inputs_.session) {
        sessionWatch_ = inputs_.session->sessionValue(this, [this](const api::SessionState& state) {
            const QString name = state.user ? state.user->name().value_or(QString()).trimmed() : QString();
            // Other session changes leave the page alone; only a new name changes the greeting and
            // is worth a rebuild.
            if (name != name_) {
                name_ = name;
                apply();
            }
        });
    }
    if (inputs_.online) {
        onlineWatch_ = inputs_.online->value(this, [this](const bool& value) {
            online_ = value;
            scaffold_->setOnline(value);
        });
    }
    if (inputs_.getStarted) {
        getStartedWatch_ = inputs_.getStarted->stateValue(this, [this](const GetStartedState& state) {
            startState_ = state;
            apply();
        });
    }
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) {
        // Texts are built into the views: build them again.
        drop(top_);
        hero_ = nullptr;
        getStarted_ = nullptr;
        apply();
    });
}

DashboardScreen::~DashboardScreen() = default;

// The inputs are plain pointers to objects obtained from the container, so the container and those
// objects must outlive the screen.
DashboardInputs DashboardInputs::from(platform::ProviderContainer& container) {
    DashboardInputs inputs;
    inputs.container = &container;
    inputs.session = auth::sessionSourceOf(container).get();
    inputs.online = &container.read(offline::isOnlineProvider)->value();
    inputs.getStarted = container.read(getStartedProvider).get();
    inputs.clock = container.read(platform::clockProvider).get();
    return inputs;
}

DashboardBody DashboardScreen::body() const {
    return dashboardBody(query_);
}

DashboardLayout DashboardScreen::listLayout() const {
    // Reads as one column until the lists have been placed.
    return layout_.value_or(DashboardLayout::oneColumn);
}

QCoro::Task<> DashboardScreen::refresh() {
    if (!inputs_.container) {
        co_return;
    }
    // The screen may be closed while the refresh is awaited, so it is held by a guarded pointer.
    // The toast controller is looked up beforehand, while the screen is certain to exist, and is
    // guarded in the same way.
    QPointer<DashboardScreen> self(this);
    const QPointer<ui::ToastController> toasts = ui::Toast::of(this);
    auto refreshing =
        inputs_.container->read(data::queryClientProvider)->refreshAsked(data::QueryKeys::dashboard());
    const std::exception_ptr failure = (co_await std::move(refreshing)).error;
    // A refresh the user asked for that failed says so, also when the old figures stay.
    if (!self || !failure || !toasts) {
        // Nothing below may touch the screen unless self is still set. The new figures need no
        // handling here, as they arrive through the query callback.
        co_return;
    }
    const l10n::Strings s = l10n::StringsScope::of(self);
    const QString text = noAnswerFrom(failure) ? s.pwaOffline() : s.commonRefreshFailed();
    ui::ToastMessage message;
    message.text = text;
    message.kind = ui::ToastKind::error;
    toasts->show(std::move(message));
}

void DashboardScreen::openQuickAdd() {
    if (inputs_.container) {
        core::spawn(showQuickAdd(this, *inputs_.container, inputs_.navigation), QStringLiteral("quick add"));
    }
}

void DashboardScreen::startStep(StartStep step) {
    const auto push = [this](const QString& location) {
        if (inputs_.navigation.push) {
            inputs_.navigation.push(location);
        }
    };
    const QString addFriend = QStringLiteral("/friends?new=friend");
    switch (step) {
        case StartStep::friend_:
            push(addFriend);
            return;
        case StartStep::expense:
            if (inputs_.container) {
                // The action is copied out of the provider and may be empty. In that case, or
                // without a container, the step leads to adding a friend, like the other two.
                const QuickAction action = *inputs_.container->read(newExpenseActionProvider);
                if (action) {
                    action(this);
                    return;
                }
            }
            push(addFriend);
            return;
        case StartStep::invite:
            if (inputs_.getStarted) {
                // The write is started but not awaited, so the page opens without waiting for
                // storage.
                core::spawn(inputs_.getStarted->markInvited(), QStringLiteral("get started invite"));
            }
            push(addFriend);
            return;
    }
}

// Removes every part of the body and clears the pointers that share a widget with top_. The layout
// is reset as well, so that no column layout is reported for lists that are gone.
void DashboardScreen::clearBody() {
    drop(state_);
    drop(top_);
    hero_ = nullptr;
    getStarted_ = nullptr;
    drop(lists_);
    layout_.reset();
}

void DashboardScreen::apply() {
    // Every view is built from texts, so nothing can be made before a text scope is found. The
    // callback bound in the constructor calls apply again when texts arrive, and the values stored
    // meanwhile are used then.
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    const DashboardBody mode = body();
    scaffold_->setTitle(s.dashboardTitle());
    greeting_ = dashboardGreeting(name_, s).value_or(QString());
    scaffold_->setSubtitle(greeting_);
    scaffold_->setLoading(mode == DashboardBody::loading);
    scaffold_->setOnline(online_);
    if (mode == DashboardBody::content) {
        drop(state_);
        // Reading the data without a check is sound here, because dashboardBody answers content
        // only when the state holds data.
        showContent(*query_->data);
    } else {
        // Placeholders and the error replace the whole body. The error only appears without data,
        // so no figures are lost by this.
        clearBody();
        if (mode == DashboardBody::error) {
            auto* error = new ui::ErrorState(s.commonErrorBody(), s.commonRetry(), [this] {
                core::spawn(refresh(), QStringLiteral("dashboard retry"));
            });
            error->setObjectName(QStringLiteral("dashboard-error"));
            state_ = error;
        } else {
            state_ = dashboardSkeletons(nullptr);
        }
        // The part is made without a parent; inserting it into the column's layout gives it one
        // and thereby an owner.
        content_->place(state_);
    }
    contentBox_->updateGeometry();
    // The size is announced once more after the events already queued, since the height can still
    // change when the new parts are laid out. The guarded pointer covers the box being deleted
    // before then.
    QPointer<QWidget> box = contentBox_;
    QMetaObject::invokeMethod(
        this,
        [box] {
            if (box) {
                box->updateGeometry();
            }
        },
        Qt::QueuedConnection);
}

// Chooses the top part and then rebuilds the lists. Needs query_ to hold data, because placeLists
// reads the summary from there and not from the argument.
void DashboardScreen::showContent(const api::DashboardData& summary) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    if (showGetStarted(summary, startState_.dismissed)) {
        // The hero cards leave, and with them the chosen currency.
        drop(top_);
        hero_ = nullptr;
        QPointer<DashboardScreen> self = this;
        // The controller is captured as a plain pointer, so it must outlive the card, while the
        // screen is captured guarded. The card is made anew on each pass because it takes its
        // finished steps when constructed.
        GetStartedController* controller = inputs_.getStarted;
        getStarted_ = new GetStartedCard(
            doneSteps(summary, startState_.invited),
            [self](StartStep step) {
                if (self) {
                    self->startStep(step);
                }
            },
            [controller] {
                if (controller) {
                    core::spawn(controller->dismiss(), QStringLiteral("hide get started"));
                }
            },
            s);
        top_ = getStarted_;
        content_->place(top_, 0);
    } else if (hero_) {
        // The existing hero cards are updated in place, which keeps the currency the user chose
        // across a refetch.
        hero_->setModel(HeroModel::of(summary), s);
    } else {
        // Here top_ is either empty or the starter card, which has to leave before the hero takes
        // its place at index 0, above the lists.
        drop(top_);
        getStarted_ = nullptr;
        hero_ = new HeroCards(HeroModel::of(summary), s);
        top_ = hero_;
        content_->place(top_, 0);
    }
    layout_.reset();
    placeLists();
}

void DashboardScreen::widthChanged(int width) {
    width_ = width;
    // The width message is queued, so the content may have given way to placeholders or an error
    // by the time it arrives. The width is stored in any case.
    if (body() != DashboardBody::content || !query_ || !query_->data) {
        return;
    }
    const DashboardSections sections = dashboardSections(*query_->data);
    // Rebuilds only when the layout differs: with a first list to show, going from 800 to 900
    // keeps two columns and does nothing, while going from 800 to 700 changes to one column and
    // places the lists again.
    if (layout_ && *layout_ == dashboardLayout(width_, sections.firstListEmpty())) {
        return;
    }
    placeLists();
}

void DashboardScreen::placeLists() {
    const api::DashboardData& summary = *query_->data;
    const l10n::Strings s = l10n::StringsScope::of(this);
    const DashboardSections sections = dashboardSections(summary);
    // Read afresh, because a queued width message may not have arrived yet when apply leads here.
    width_ = content_->width();
    const DashboardLayout layout = dashboardLayout(width_, sections.firstListEmpty());
    layout_ = layout;
    drop(lists_);

    QPointer<DashboardScreen> self = this;
    ContentActions actions;
    actions.push = inputs_.navigation.push;
    actions.quickAdd = [self] {
        if (self) {
            self->openQuickAdd();
        }
    };
    // Built without a parent and filled completely before place puts it on the page, so no
    // half-built list is laid out there.
    lists_ = new QWidget();
    lists_->setObjectName(QStringLiteral("dashboard-lists"));

    auto* first = new QWidget(lists_);
    first->setObjectName(QStringLiteral("dashboard-first"));
    QVBoxLayout* firstColumn = stack(first, kContentGap);
    if (sections.walletCard) {
        firstColumn->addWidget(walletCard(summary, s, actions, first));
    }
    if (!sections.groups.isEmpty()) {
        firstColumn->addWidget(dashboardSection(s.dashboardBalanceByGroup(),
                                                groupBalances(sections.groups, s, actions, nullptr),
                                                QString(), nullptr, first));
    }
    auto* second = new QWidget(lists_);
    second->setObjectName(QStringLiteral("dashboard-second"));
    QVBoxLayout* secondColumn = stack(second, kContentGap);
    if (!sections.friends.isEmpty()) {
        const auto push = inputs_.navigation.push;
        std::function<void()> seeAll;
        if (sections.seeAllFriends) {
            seeAll = [push] {
                if (push) {
                    push(QStringLiteral("/friends"));
                }
            };
        }
        secondColumn->addWidget(dashboardSection(
            s.dashboardBalanceByFriend(), friendBalances(sections.friends, s, actions, nullptr),
            sections.seeAllFriends ? s.dashboardSeeAll() : QString(), std::move(seeAll), second));
    }
    // Without a clock of its own the screen uses the system clock, which decides what counts as
    // today. Recent activity is added even when it has no lines, unlike the sections above, so the
    // second column is never empty.
    const QList<RecentLine> lines =
        recentLines(summary.recent(), s, inputs_.clock ? *inputs_.clock : core::SystemClock::instance());
    secondColumn->addWidget(dashboardSection(
        s.dashboardRecentActivity(), recentActivity(lines, s, actions, nullptr), QString(), nullptr, second));

    if (layout == DashboardLayout::oneColumn) {
        QVBoxLayout* rows = stack(lists_, kContentGap);
        if (sections.firstListEmpty()) {
            // The empty first column stays a hidden child of lists_ and is deleted with it. Left
            // out of the layout, it adds no gap above the second.
            first->hide();
        } else {
            rows->addWidget(first);
        }
        rows->addWidget(second);
    } else {
        auto* row = new QHBoxLayout(lists_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kColumnGap);
        // The stretch at the end of each column takes up spare height, so the cards stay together
        // at the top.
        firstColumn->addStretch(1);
        secondColumn->addStretch(1);
        if (layout == DashboardLayout::twoColumns) {
            // Equal stretch factors share the width evenly, and top alignment keeps the shorter
            // column from being pulled to the height of the longer one.
            row->addWidget(first, 1, Qt::AlignTop);
        } else {
            first->hide();
        }
        row->addWidget(second, 1, Qt::AlignTop);
    }
    // Appended at the end, which puts the lists below the top part that showContent has placed at
    // index 0.
    content_->place(lists_);
    contentBox_->updateGeometry();
}

}  // namespace tobrix::dashboard
