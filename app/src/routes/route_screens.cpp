// The screens of the routes, made over the container's services.

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "api/src/tobrix_api.h"
#include "app/src/app_providers.h"
#include "app/src/feature_links.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "core/src/util/async.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "features/assistant/src/ui/assistant_screen.h"
#include "features/auth/public/auth_layout.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "features/auth/src/state/social_sign_in.h"
#include "features/auth/src/ui/auth_screens.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/dashboard/public/get_started.h"
#include "features/deletion/public/account_deletion.h"
#include "features/entry/public/entry_screens.h"
#include "features/expense/public/expense_sheets.h"
#include "features/expense/public/expense_targets.h"
#include "features/friend/public/friend_screen.h"
#include "features/invite/public/invite.h"
#include "features/invite/public/invite_previews.h"
#include "features/invite/public/invite_sheet.h"
#include "features/invite/src/ui/invite_screens.h"
#include "features/people/public/group_screen.h"
#include "features/people/public/people_lists.h"
#include "features/people/public/people_screen.h"
#include "features/profile/public/profile_screen.h"
#include "features/receipts/public/receipt_detail_screen.h"
#include "features/receipts/public/receipts_screen.h"
#include "features/settings/public/settings_screen.h"
#include "features/settings/public/settings_sheets.h"
#include "features/setup/public/setup_screen.h"
#include "features/statement/src/ui/letterhead_screen.h"
#include "features/statement/src/ui/statement_preview.h"
#include "features/superadmin/src/ui/stats_screen.h"
#include "features/superadmin/src/ui/superadmin_screen.h"
#include "features/wallet/public/wallet_detail_screen.h"
#include "features/wallet/public/wallet_screen.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/l10n_providers.h"
#include "platform/desktop/service_origin.h"
#include "platform/desktop/system_locale.h"
#include "platform/router/location.h"
#include "platform/router/router.h"
#include "ui/src/widgets/buttons.h"

namespace tobrix::app {
namespace {

using platform::ProviderContainer;

// Takes the location's one-shot query flag `name`, removing it, while the page `key` is the one
// shown: its value, or none when it is absent or empty or another page is shown.
std::optional<QString> takeQueryFlag(platform::Router* router, quint64 key, const QString& name) {
    const platform::Page* top = router->state().top();
    // A copy, so that the flag can still be read and removed from it whatever the router does to
    // its own location.
    const platform::Location location = router->location();
    const std::optional<QString> flag = location.queryValue(name);
    // An empty value counts as no flag and is left in the location. So is a flag that belongs to
    // another page: the screens of hidden pages stay alive and may ask too.
    if (!top || top->key != key || !flag || flag->isEmpty()) {
        return std::nullopt;
    }
    // "/wallet?new=1" becomes "/wallet" and the caller gets "1". The flag goes before the value is
    // returned, so asking a second time finds none.
    router->replaceCurrent(location.without(name).toString());
    return flag;
}

// True once for each time the shown page's location carries the flag `name`.
std::function<bool()> oneShotFlag(platform::Router* router, quint64 key, QString name) {
    // Holds the page's key rather than the page, which belongs to the router's state and may be
    // gone when a screen asks. The router is held as a plain pointer and has to outlive the
    // callback.
    return [router, key, name] { return takeQueryFlag(router, key, name).has_value(); };
}

// Calls back after every change of the location while the handle lives.
std::function<platform::Subscription(QObject*, std::function<void()>)> locationChangesOf(
    platform::Router* router) {
    // The connection ends with the handle or with `context`, whichever goes first. The callback
    // gets no arguments, so a listener reads what it needs for itself, for instance through its
    // one-shot flag.
    return [router](QObject* context, std::function<void()> onChange) {
        return platform::Subscription(
            QObject::connect(router, &platform::Router::changed, context, onChange));
    };
}

// Gathers what the sign-in screens may do as plain callbacks, so the screens get no hold of the
// container. The pointers are fetched once here and captured by each callback that needs them.
auth::AuthServices authServices(ProviderContainer& container) {
    // Each of these lives as long as the container, and so longer than any screen.
    auth::SessionController* session = container.read(auth::sessionProvider).get();
    api::TobrixApi* api = container.read(data::apiProvider).get();
    l10n::L10nController* localisation = container.read(l10n::l10nProvider).get();
    const platform::DeviceRegion* region = container.read(platform::deviceRegionProvider).get();
    auth::AuthServices services;
    services.login = [session](QString email, QString password) { return session->login(email, password); };
    services.registerAccount = [session](api::RegisterInput input) {
        return session->registerAccount(std::move(input));
    };
    services.requestPasswordReset = [api](QString email, QString locale) {
        return api->requestPasswordReset(email, locale);
    };
    services.resetPassword = [api](QString token, QString password) {
        return api->resetPassword(token, password);
    };
    // Asked at each call, so a language changed while the screen is open is the one used.
    services.languageCode = [localisation] { return localisation->code(); };
    services.deviceRegion = [region] { return (*region)(); };
    services.sessionEndedElsewhere = [session] { return session->endedElsewhere(); };
    // Kept as the container hands it out, not unwrapped into a plain pointer like the services
    // above.
    services.social.social = container.read(auth::socialSignInProvider);
    services.social.signInWithGoogle = [session](QString idToken) {
        return session->signInWithGoogle(idToken);
    };
    services.social.signInWithApple = [session](QString identityToken, std::optional<QString> fullName) {
        return session->signInWithApple(identityToken, fullName);
    };
    return services;
}

auth::AuthNavigation authNavigation(ProviderContainer& container) {
    platform::Router* router = &container.read(routerProvider)->router();
    auth::AuthNavigation navigation;
    // Sign-in and registration replace each other through go(), while the forgotten password is
    // pushed, so that going back returns to the screen it was opened from.
    navigation.openLogin = [router] { router->go(QString::fromLatin1(AppRoutes::kLogin)); };
    navigation.openRegister = [router] { router->go(QString::fromLatin1(AppRoutes::kRegister)); };
    navigation.openForgotPassword = [router] {
        router->push(QString::fromLatin1(AppRoutes::kForgotPassword));
    };
    return navigation;
}

// The screen of an invite link, for guests and signed-in users alike; both get the same callbacks,
// and the screen chooses among them by the session it is given.
QWidget* inviteScreen(ProviderContainer& container, const QString& token, QWidget* parent) {
    platform::Router* router = &container.read(routerProvider)->router();
    api::TobrixApi* api = container.read(data::apiProvider).get();
    // Kept as a handle and captured by value below, so the accept callback holds it for as long as
    // the screen keeps that callback.
    auto sink = container.read(invite::cacheEventSinkProvider);
    auth::PendingInvite* pending = container.read(auth::pendingInviteProvider).get();
    l10n::L10nController* localisation = container.read(l10n::l10nProvider).get();
    // Copied into a string, which the link callback then carries with it.
    const QString webOrigin = *container.read(platform::webOriginProvider);
    invite::InviteScreenDeps deps;
    invite::usePreviews(deps, *container.read(invite::invitePreviewsProvider));
    deps.session = container.read(auth::sessionProvider).get();
    deps.accept = [api, sink](QString code) { return invite::acceptInvite(*api, *sink, code); };
    deps.enterCode = *container.read(enterCodeActionProvider);
    // The token has to outlast the trip to the sign-in screens: guardRedirect() leads from those
    // to the invite when one is pending.
    deps.parkToken = [pending](QString code) { return pending->set(code); };
    deps.openLogin = [router] { router->go(QString::fromLatin1(AppRoutes::kLogin)); };
    deps.openRegister = [router] { router->go(QString::fromLatin1(AppRoutes::kRegister)); };
    // The root has no screen to stay on for a known session: guardRedirect() turns it into
    // sign-in, setup or the dashboard as the session requires.
    deps.openRoot = [router] { router->go(QStringLiteral("/")); };
    deps.openDestination = [router](const invite::InviteDestination& to) { router->go(locationOf(to)); };
    deps.inviteLink = [webOrigin, localisation](const QString& code) {
        // With the language "de" and the code "abc" the link is the web origin followed by
        // "/de/invite/abc". The language is read when the link is made, so it follows a change of
        // language.
        return webOrigin + QLatin1Char('/') + localisation->code() + QStringLiteral("/invite/") +
               platform::encodeComponent(code);
    };
    return new invite::InviteScreen(token, std::move(deps), parent);
}

// Stand-ins for the screens still to come, so that every place the guard sends a user to exists:
// a heading and one way on.
class StandInScreen : public QWidget {
  public:
    StandInScreen(std::function<void(auth::AuthHeading*, ui::AppButton*, const l10n::Strings&)> texts,
                  std::function<void()> action, QWidget* parent)
        : QWidget(parent) {
        auto* page = new auth::AuthPage(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        heading_ = new auth::AuthHeading(page->column());
        page->addChild(heading_);
        button_ = new ui::AppButton(QString(), std::move(action),
                                    ui::AppButton::Options{.variant = ui::AppButtonVariant::secondary},
                                    page->column());
        page->addChild(button_);
        l10n::StringsScope::bind(this,
                                 [this, texts](const l10n::Strings& s) { texts(heading_, button_, s); });
    }
    ui::AppButton* button() const { return button_; }

  private:
    auth::AuthHeading* heading_;
    ui::AppButton* button_;
};

// The first-run setup. The settings' currency sheets are bound where they exist.
QWidget* setupScreen(ProviderContainer& container, QWidget* parent) {
    platform::Router* router = &container.read(routerProvider)->router();
    // from() fills in what the container can supply; the assignments after it add what needs the
    // router or another feature. Most of the functions below follow the same pattern, and the
    // inputs are moved into the screen last.
    setup::SetupScreenInputs inputs = setup::SetupScreenInputs::from(container);
    inputs.flow.inviteLocation = [](QString token) { return AppRoutes::inviteFor(token); };
    // Finishing lets the guard move the window from the wizard to the dashboard before the wizard
    // leaves; its choice still leads on from there, but never away from a page opened since.
    const QPointer<platform::Router> guarded(router);
    inputs.leave = [guarded](QString location) {
        if (!guarded) {
            return;
        }
        const QString path = guarded->location().path;
        // A choice of "/wallet" is followed from "/setup" or "/dashboard". If the user has
        // meanwhile opened "/friends", the choice is dropped and the window stays there.
        if (path == QLatin1String(AppRoutes::kSetup) || path == QLatin1String(AppRoutes::kDashboard)) {
            guarded->go(location);
        }
    };
    // The setup gets these sheets as callbacks, so the choice of which sheets to show is made
    // here.
    inputs.showMainCurrencySheet = [](QWidget* context, QString main) {
        return settings::showMainCurrencySheet(context, std::move(main));
    };
    inputs.showCurrencySheet = [](QWidget* context, settings::CurrencyDone done, QStringList start) {
        return settings::showCurrencySheet(context, std::move(done), std::move(start));
    };
    return new setup::SetupScreen(std::move(inputs), setup::SetupStep::language, parent);
}

// Used both for the dashboard screen and for the quick-add sheet, so an entry leads to the same
// place from either.
dashboard::DashboardNavigation dashboardNavigation(ProviderContainer& container) {
    platform::Router* router = &container.read(routerProvider)->router();
    // Copied out of the container, so the navigation keeps its own action.
    const EnterCodeAction joinWithCode = *container.read(enterCodeActionProvider);
    dashboard::DashboardNavigation navigation;
    navigation.push = [router](const QString& location) { router->push(location); };
    navigation.joinWithCode = joinWithCode;
    return navigation;
}

// One friend: a page of their own when `embedded` is false, or the people screen's pane when it is
// true. The callbacks are the same in both cases, so opening an entry from the pane also pushes a
// full page.
QWidget* friendScreen(ProviderContainer& container, const QString& id, bool embedded, QWidget* parent) {
    platform::Router* router = &container.read(routerProvider)->router();
    friends::FriendServices services = friends::FriendServices::from(container);
    services.sheet.sharedAction = sharedActionOf(container);
    services.openExpense = [router](const QString& expenseId) {
        router->push(AppRoutes::expense(expenseId));
    };
    services.openSettlement = [router](const QString& settlementId) {
        router->push(AppRoutes::settlement(settlementId));
    };
    // The callbacks below run long after this function has returned, so they hold the container's
    // address and look up what they need when the user acts. The container has to outlive the
    // screen.
    ProviderContainer* owner = &container;
    services.invite = [owner](QWidget* context, QString placeholderUserId, QString title) {
        // The invite is for an existing placeholder: its id goes into the target, so the sheet
        // knows whom the link stands for.
        invite::InviteTarget target;
        target.placeholderUserId = placeholderUserId;
        return invite::showInviteSheet(context, target, title, invite::inviteSheetDeps(*owner));
    };
    services.exporter = [owner](QWidget* context, QString friendId, QString title,
                                people::StatementFilter filter) {
        // Looked up at each export, so nothing is fetched for a statement until one is asked for.
        const auto exporter = owner->read(statement::friendStatementExporterProvider);
        return (*exporter)(context,
                           statement::FriendStatementRequest{std::move(friendId), std::move(title), filter});
    };
    return new friends::FriendDetailScreen(id, embedded, std::move(services), parent);
}

// The expense sheet for a row of the people lists, from the cached row (the list just showed it).
void openExpenseForRow(ProviderContainer& container, QWidget* context,
                       const people::PeopleExpenseTarget& target) {
    // Works from the cache alone: if the list is not cached or the row has left it, no choice is
    // made and no sheet opens.
    data::QueryClient& queries = *container.read(data::queryClientProvider);
    api::TobrixApi& api = *container.read(data::apiProvider);
    std::optional<expense::TargetChoice> choice;
    // Groups and friends come from separate queries with separate row types, so the target's flag
    // decides which list is searched and which kind of choice results.
    if (target.group) {
        const data::QueryState<QList<api::GroupSummary>> groups = queries.peek(people::groupsQuery(api));
        // A query without data counts as an empty list, and the loop then does nothing.
        for (const api::GroupSummary& row : groups.data.value_or(QList<api::GroupSummary>())) {
            if (row.id() == target.id) {
                choice = expense::GroupChoice{row};
            }
        }
    } else {
        const data::QueryState<api::FriendsResponse> friends = queries.peek(people::friendsQuery(api));
        if (friends.data) {
            // The rows are balances by currency. The search goes on after a match, so among rows
            // with the same id the last one is taken.
            for (const api::FriendCurrencyBalance& row : friends.data->byCurrency()) {
                if (row.id() == target.id) {
                    choice = expense::FriendChoice{row};
                }
            }
        }
    }
    if (choice) {
        // The sheet's task is handed over and this function returns at once; the caller learns
        // nothing of the outcome.
        core::spawn(expense::openExpenseFor(context, expenseServices(container), std::move(*choice)),
                    QStringLiteral("expense for row"));
    }
}

// One group: a page of its own, or the people screen's pane on wide windows.
QWidget* groupScreen(ProviderContainer& container, const QString& id, bool embedded, QWidget* parent) {
    platform::Router* router = &container.read(routerProvider)->router();
    people::GroupServices services = people::GroupServices::from(container);
    services.openExpense = [router](const QString& expenseId) {
        router->push(AppRoutes::expense(expenseId));
    };
    // Opens the same page as openExpense but with "?edit=1". The expense screen takes that flag
    // through bindLocation(), which also removes it, so returning to the page later does not start
    // editing again.
    services.editExpense = [router](const QString& expenseId) {
        router->push(AppRoutes::expense(expenseId, true));
    };
    services.openSettlement = [router](const QString& settlementId) {
        router->push(AppRoutes::settlement(settlementId));
    };
    ProviderContainer* owner = &container;
    services.exporter = [owner](QWidget* context, QString groupId, QString title) {
        const auto exporter = owner->read(statement::groupStatementExporterProvider);
        // The id and the title were passed by value for this call, so they can be moved on into
        // the request.
        return (*exporter)(context, statement::GroupStatementRequest{std::move(groupId), std::move(title)});
    };
    // Unlike openExpenseForRow(), this needs no search in the cache: the screen passes the group
    // it is showing, with its members.
    services.addExpense = [owner](QWidget* context, const people::GroupView& view) {
        const api::GroupDetail& detail = view.detail();
        // The options are filled before the sheet is started: the group's members become the
        // possible participants, and the scope for amounts comes from the same detail.
        expense::ExpenseSheetOptions options;
        options.members = expense::participantsOf(detail.members());
        options.scope = expense::groupAmountScope(detail);
        // The sheet starts with the group's own currency and id, so the new expense belongs to
        // this group from the start.
        core::spawn(expense::showExpenseSheet(context, expenseServices(*owner), detail.group().currency(),
                                              detail.group().id(), std::move(options)),
                    QStringLiteral("group expense"));
    };
    return new people::GroupDetailScreen(id, embedded, std::move(services), parent);
}

// The people tab. Its one-shot "new" flag counts only while its page is the one shown.
QWidget* peopleScreen(ProviderContainer& container, const platform::Page& page, QWidget* parent) {
    // The screen's rows lead on in two ways: openFriend and openGroup push a page, while
    // detailPane builds the same screen inside this one.
    platform::Router* router = &container.read(routerProvider)->router();
    people::PeopleScreenInputs inputs = people::PeopleScreenInputs::from(container);
    inputs.openFriend = [router](const QString& id) { router->push(AppRoutes::friendOf(id)); };
    inputs.openGroup = [router](const QString& id) { router->push(AppRoutes::group(id)); };
    ProviderContainer* services = &container;
    // The inner `parent` is the one the people screen passes for its pane and hides the outer one.
    // `true` marks the detail as embedded; screenFor() passes false for the same screens as pages.
    inputs.detailPane = [services](bool group, const QString& id, QWidget* parent) {
        return group ? groupScreen(*services, id, true, parent) : friendScreen(*services, id, true, parent);
    };
    inputs.addExpenseFor = [services](QWidget* context, const people::PeopleExpenseTarget& target) {
        openExpenseForRow(*services, context, target);
    };
    // Only the key is captured: `page` refers into the router's state and may be gone by the time
    // a callback runs.
    const quint64 key = page.key;
    // This screen gets the flag's value, not just whether it was there as with oneShotFlag(), so
    // "/friends?new=1" hands it "1" and later calls give none.
    inputs.takeNewFlag = [router, key] { return takeQueryFlag(router, key, QStringLiteral("new")); };
    inputs.locationChanges = locationChangesOf(router);
    // Both the handle and the function in it may be empty; the screen's own joinWithCode then
    // stays as from() left it.
    if (const auto enterCode = container.read(enterCodeActionProvider); enterCode && *enterCode) {
        inputs.joinWithCode = *enterCode;
    }
    // The same invite as on a friend's page, started from the list without opening that page
    // first.
    inputs.invite = [services](QWidget* context, QString placeholderUserId, QString title) {
        invite::InviteTarget target;
        target.placeholderUserId = placeholderUserId;
        return invite::showInviteSheet(context, target, title, invite::inviteSheetDeps(*services));
    };
    return new people::PeopleScreen(std::move(inputs), parent);
}

QWidget* superadminScreen(ProviderContainer& container, QWidget* parent) {
    platform::Router* router = &container.read(routerProvider)->router();
    // The role is not looked at here; guardRedirect() is the place that judges it, for this page
    // and for the statistics.
    superadmin::SuperadminInputs inputs = superadmin::superadminInputs(container);
    // The statistics are pushed, so going back returns here, while the dashboard takes this page's
    // place.
    inputs.openStats = [router] { router->push(QString::fromLatin1(AppRoutes::kSuperadminStats)); };
    inputs.goDashboard = [router] { router->go(QString::fromLatin1(AppRoutes::kDashboard)); };
    return new superadmin::SuperadminScreen(std::move(inputs), parent);
}

// One wallet: a page of its own, or the list's pane on wide windows.
QWidget* walletDetailScreen(ProviderContainer& container, const QString& id, bool embedded, QWidget* parent) {
    platform::Router* router = &container.read(routerProvider)->router();
    // The id is needed here as well as in the constructor, since these inputs are made for this
    // one wallet.
    wallet::WalletDetailInputs inputs = wallet::WalletDetailInputs::from(container, id);
    inputs.openTx = [router](const QString& txId) { router->push(AppRoutes::walletTx(txId)); };
    // Goes to the list instead of popping, so it also works when this page was opened directly and
    // has no list beneath it.
    inputs.goToWallets = [router] { router->go(QString::fromLatin1(AppRoutes::kWallet)); };
    // Read once when the screen is made and captured as a handle, which the callback then shares;
    // the friend and group screens look theirs up at each export.
    const auto exporter = container.read(statement::walletStatementExporterProvider);
    inputs.exporter = [exporter](QWidget* context, statement::WalletStatementRequest request) {
        return (*exporter)(context, std::move(request));
    };
    return new wallet::WalletDetailScreen(id, embedded, std::move(inputs), parent);
}

// The wallet tab. Its one-shot "new" flag counts only while its page is the one shown.
QWidget* walletScreen(ProviderContainer& container, const platform::Page& page, QWidget* parent) {
    platform::Router* router = &container.read(routerProvider)->router();
    wallet::WalletScreenInputs inputs = wallet::WalletScreenInputs::from(container);
    // Until a wallet has a page of its own, opening one stays on the list rather than taking the
    // unmatched road to the dashboard.
    const bool detailExists = routesWithScreens().contains(QStringLiteral("wallet-detail"));
    inputs.openWallet = [router, detailExists](const QString& id) {
        if (detailExists) {
            router->push(AppRoutes::walletOf(id));
        }
    };
    ProviderContainer* services = &container;
    // Builds the wallet as an embedded pane under the parent the list passes, with the same inputs
    // as the full page.
    inputs.detailPane = [services](const QString& id, QWidget* parent) {
        return walletDetailScreen(*services, id, true, parent);
    };
    // For "/wallet?new=1" the first call gives true and leaves "/wallet"; the next gives false
    // until a new navigation carries the flag again.
    inputs.takeNewFlag = oneShotFlag(router, page.key, QStringLiteral("new"));
    // A tab's widget is kept while its page stays in the state, so a flag can arrive after the
    // screen was built. This tells the screen when to ask for it again.
    inputs.locationChanges = locationChangesOf(router);
    return new wallet::WalletScreen(std::move(inputs), parent);
}

// The receipts tab; its one-shot "new" flag, like the wallet tab's, counts only while its page is shown.
QWidget* receiptsScreen(ProviderContainer& container, const platform::Page& page, QWidget* parent) {
    platform::Router* router = &container.read(routerProvider)->router();
    receipts::ReceiptsScreenInputs inputs = receipts::receiptsScreenInputs(container);
    // Pushed over the tab, so the list and its widget stay in place for the way back.
    inputs.openRoute = [router](const QString& id) { router->push(AppRoutes::receipt(id)); };
    inputs.takeNewFlag = oneShotFlag(router, page.key, QStringLiteral("new"));
    inputs.locationChanges = locationChangesOf(router);
    return new receipts::ReceiptsScreen(std::move(inputs), parent);
}

// The entry screens take the location's one-shot "edit" flag only while their page is the one
// shown, and hear of every change of the location.
void bindLocation(entry::EntryScreenServices& services, platform::Router* router,
                  const platform::Page& page) {
    // Changes the services in place, so it has to run before the inputs that contain them are
    // moved into a screen.
    services.takeEditFlag = oneShotFlag(router, page.key, QStringLiteral("edit"));
    services.locationChanges = locationChangesOf(router);
}

// Serves the three kinds of entry, which share the id parameter and the edit flag but have inputs
// and screens of their own.
QWidget* entryScreen(ProviderContainer& container, const platform::Page& page, QWidget* parent) {
    platform::Router* router = &container.read(routerProvider)->router();
    const QString id = page.params.value(QStringLiteral("id"));
    if (page.name == QLatin1String("expense-detail")) {
        entry::ExpenseDetailInputs inputs = entry::ExpenseDetailInputs::from(container);
        bindLocation(inputs.services, router, page);
        ProviderContainer* owner = &container;
        // Only the expense gets its edit sheet from here, because that sheet needs the expense
        // services, which are built from the container when editing starts.
        inputs.editExpense = [owner](QWidget* context, api::ExpenseDetail detail) {
            return expense::openExpenseEdit(context, expenseServices(*owner), std::move(detail));
        };
        return new entry::ExpenseDetailScreen(id, std::move(inputs), parent);
    }
    if (page.name == QLatin1String("settlement-detail")) {
        entry::SettlementDetailInputs inputs = entry::SettlementDetailInputs::from(container);
        bindLocation(inputs.services, router, page);
        return new entry::SettlementDetailScreen(id, std::move(inputs), parent);
    }
    // No third test of the name: screenFor() sends just three names here, so what is left is the
    // wallet transaction. A fourth name would need its own branch above.
    entry::WalletTxDetailInputs inputs = entry::WalletTxDetailInputs::from(container);
    bindLocation(inputs.services, router, page);
    return new entry::WalletTxDetailScreen(id, std::move(inputs), parent);
}

// An expense with id "7" and the edit flag gives "/expense/7?edit=1", which the entry screen opens
// and then goes into editing.
QString savedEntryLocation(const assistant::SavedEntryRoute& route) {
    switch (route.kind) {
        case assistant::SavedEntryKind::expense:
            return AppRoutes::expense(route.id, route.edit);
        case assistant::SavedEntryKind::settlement:
            return AppRoutes::settlement(route.id, route.edit);
        case assistant::SavedEntryKind::walletTx:
            // Leaves the switch for the return at the end, so the function has a result on every
            // path.
            break;
    }
    return AppRoutes::walletTx(route.id, route.edit);
}

// The assistant leaves through the router: its page closes, then the next one opens.
QWidget* assistantScreen(ProviderContainer& container, QWidget* parent) {
    platform::Router* router = &container.read(routerProvider)->router();
    assistant::AssistantScreenInputs inputs = assistant::assistantScreenInputs(container);
    inputs.close = [router] {
        // Pops only while the assistant is the current location. A second close, or one that comes
        // after the user has moved on, would otherwise take away a different page.
        if (router->location().path == QLatin1String(AppRoutes::kAssistant)) {
            router->pop();
        }
    };
    // Takes its own copy of close, since `inputs` is moved into the screen at the end and a
    // reference to it would dangle.
    inputs.leaveTo = [close = inputs.close](std::function<void()> action) {
        close();
        // Runs the action on the next turn of the event loop, after the pop has been dealt with.
        // The timer belongs to the application object and not to the screen, because closing may
        // destroy the screen, and a timer bound to it would then never fire.
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(action));
    };
    inputs.openSaved = [router](const assistant::SavedEntryRoute& route) {
        router->push(savedEntryLocation(route));
    };
    inputs.openWallet = [router](const QString& id) { router->push(AppRoutes::walletOf(id)); };
    inputs.openGroup = [router](const QString& id) { router->push(AppRoutes::group(id)); };
    inputs.openFriend = [router](const QString& id) { router->push(AppRoutes::friendOf(id)); };
    // The sheet opens over the router's view, which outlives the assistant's page.
    ProviderContainer* owner = &container;
    QPointer<QWidget> host(parent);
    inputs.openGroupExpense = [owner, host](const assistant::GroupExpenseDetails& fill) {
        // The assistant may ask for the sheet when the widget it was opened in is already gone;
        // there is then nothing to show the sheet over.
        if (!host) {
            return;
        }
        expense::ExpensePrefill prefill;
        prefill.amountCents = fill.amountCents;
        // An empty text leaves the description unset instead of prefilling it with nothing.
        if (!fill.description.isEmpty()) {
            prefill.description = fill.description;
        }
        prefill.category = fill.category;
        prefill.day = fill.day;
        // The currency is passed twice, here as part of the prefill and below as the sheet's own,
        // and both come from the same field.
        prefill.currency = fill.currency;
        prefill.paidById = fill.paidById;
        expense::ExpenseSheetOptions options;
        options.prefill = std::move(prefill);
        // The group is given by its id alone. Unlike the group screen, this sets neither members
        // nor a scope, as the assistant's details carry none here.
        core::spawn(expense::showExpenseSheet(host, expenseServices(*owner), fill.currency, fill.groupId,
                                              std::move(options)),
                    QStringLiteral("assistant group expense"));
    };
    return new assistant::AssistantScreen(std::move(inputs), parent);
}

// The settings screen; the letterhead, the profile and the administration are its pages.
QWidget* settingsScreen(ProviderContainer& container, QWidget* parent) {
    platform::Router* router = &container.read(routerProvider)->router();
    settings::SettingsScreenInputs inputs = settings::SettingsScreenInputs::from(container);
    inputs.push = [router](const QString& location) { router->push(location); };
    // What the screen calls replace is the router's go(), while push keeps the settings beneath
    // the new page.
    inputs.replace = [router](const QString& location) { router->go(location); };
    std::shared_ptr<dashboard::GetStartedController> getStarted =
        container.read(dashboard::getStartedProvider);
    // The callback shares ownership of the controller, so the controller lives at least as long as
    // the screen can call it.
    inputs.reopenGetStarted = [getStarted] {
        core::spawn(getStarted->reopen(), QStringLiteral("get started"));
    };
    return new settings::SettingsScreen(std::move(inputs), parent);
}

}  // namespace

QSet<QString> routesWithScreens() {
    // Holds the same names that screenFor() tests for, and the two have to change together: a name
    // listed only here would get no screen, and one handled only there would be missing for
    // callers such as walletScreen().
    return {QStringLiteral("login"),
            QStringLiteral("register"),
            QStringLiteral("forgot-password"),
            QStringLiteral("reset-password"),
            QStringLiteral("invite"),
            QStringLiteral("setup"),
            QStringLiteral("dashboard"),
            QStringLiteral("superadmin"),
            QStringLiteral("superadmin-stats"),
            QStringLiteral("friend-detail"),
            QStringLiteral("wallet"),
            QStringLiteral("pdf-letterhead"),
            QStringLiteral("receipts"),
            QStringLiteral("wallet-detail"),
            QStringLiteral("assistant"),
            QStringLiteral("receipt-detail"),
            QStringLiteral("settings"),
            QStringLiteral("profile"),
            QStringLiteral("friends"),
            QStringLiteral("group-detail"),
            QStringLiteral("expense-detail"),
            QStringLiteral("settlement-detail"),
            QStringLiteral("wallet-tx-detail")};
}

void showQuickAddOver(ProviderContainer& container, QWidget* context) {
    // Opens the sheet over whatever widget the caller names, without the dashboard having to be
    // the page shown. The task runs on after this returns.
    core::spawn(dashboard::showQuickAdd(context, container, dashboardNavigation(container)),
                QStringLiteral("quick add"));
}

// Chooses by the route's name, not by its path; ids and tokens come from the page's parameters.
// The result is a new widget at each call, so keeping one widget for a page is left to the caller,
// as RouterView does with shown_.
QWidget* screenFor(ProviderContainer& container, const platform::Page& page, QWidget* parent) {
    const QString& name = page.name;
    if (name == QLatin1String("login")) {
        return new auth::LoginScreen(authServices(container), authNavigation(container), parent);
    }
    if (name == QLatin1String("register")) {
        return new auth::RegisterScreen(authServices(container), authNavigation(container), parent);
    }
    if (name == QLatin1String("forgot-password")) {
        return new auth::ForgotPasswordScreen(authServices(container), authNavigation(container), parent);
    }
    if (name == QLatin1String("reset-password")) {
        // The token comes from the link's path, so this screen works without a session;
        // guardRedirect() lets guests through to it.
        return new auth::ResetPasswordScreen(authServices(container), authNavigation(container),
                                             page.params.value(QStringLiteral("token")), parent);
    }
    if (name == QLatin1String("invite")) {
        return inviteScreen(container, page.params.value(QStringLiteral("token")), parent);
    }
    if (name == QLatin1String("setup")) {
        return setupScreen(container, parent);
    }
    if (name == QLatin1String("dashboard")) {
        dashboard::DashboardInputs inputs = dashboard::DashboardInputs::from(container);
        // Set after from(), as the navigation needs the router, and shared in form with
        // showQuickAddOver().
        inputs.navigation = dashboardNavigation(container);
        return new dashboard::DashboardScreen(std::move(inputs), parent);
    }
    if (name == QLatin1String("friend-detail")) {
        // Not embedded: here the friend fills a page of their own. The same holds for the group
        // and the wallet further down.
        return friendScreen(container, page.params.value(QStringLiteral("id")), false, parent);
    }
    if (name == QLatin1String("friends")) {
        return peopleScreen(container, page, parent);
    }
    if (name == QLatin1String("group-detail")) {
        return groupScreen(container, page.params.value(QStringLiteral("id")), false, parent);
    }
    if (name == QLatin1String("superadmin")) {
        return superadminScreen(container, parent);
    }
    if (name == QLatin1String("wallet")) {
        return walletScreen(container, page, parent);
    }
    if (name == QLatin1String("pdf-letterhead")) {
        return new statement::LetterheadScreen(statement::LetterheadScreenInputs::from(container), parent);
    }
    if (name == QLatin1String("wallet-detail")) {
        return walletDetailScreen(container, page.params.value(QStringLiteral("id")), false, parent);
    }
    if (name == QLatin1String("superadmin-stats")) {
        return new superadmin::SuperadminStatsScreen(superadmin::statsScreenInputs(container), parent);
    }
    if (name == QLatin1String("receipts")) {
        return receiptsScreen(container, page, parent);
    }
    if (name == QLatin1String("assistant")) {
        return assistantScreen(container, parent);
    }
    if (name == QLatin1String("receipt-detail")) {
        return new receipts::ReceiptDetailScreen(page.params.value(QStringLiteral("id")), false, {},
                                                 receipts::ReceiptDetailServices::from(container), parent);
    }
    if (name == QLatin1String("settings")) {
        return settingsScreen(container, parent);
    }
    if (name == QLatin1String("profile")) {
        profile::ProfileScreenInputs inputs = profile::ProfileScreenInputs::from(container);
        ProviderContainer* owner = &container;
        // The deletion part is built when the profile asks for it, with the user it shows at that
        // time, and its services are made only then.
        inputs.deletionPart = [owner](const api::AuthUser& user, QWidget* host) {
            return deletion::accountDeletionPart(user, deletion::DeletionServices::from(*owner), host);
        };
        return new profile::ProfileScreen(std::move(inputs), parent);
    }
    // The three names share one function, which looks at the name again to choose the screen.
    if (name == QLatin1String("expense-detail") || name == QLatin1String("settlement-detail") ||
        name == QLatin1String("wallet-tx-detail")) {
        return entryScreen(container, page, parent);
    }
    // A name without a screen is not an error: RouterView::make() puts an empty widget in place of
    // the null.
    return nullptr;
}

}  // namespace tobrix::app
