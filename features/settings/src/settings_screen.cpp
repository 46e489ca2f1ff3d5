/*
 * Builds the settings screen from the functions and watched values in its inputs, and sends the
 * user's changes back through them. A change of strings, window class, session, notification flag
 * or tab order ends in render(), which drops the old blocks and builds new ones from the current
 * values. The frame around the blocks is rebuilt only when the layout switches between wide and
 * narrow or the strings change. Several intents only write and leave the redraw to these watches.
 * Nothing is drawn before the first strings arrive, since all titles and labels come from them.
 */
#include "features/settings/public/settings_screen.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "features/auth/public/account_session.h"
#include "features/auth/public/session_source.h"
#include "features/offline/public/offline.h"
#include "features/settings/public/settings_widgets.h"
#include "features/update/public/update_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/l10n_controller.h"
#include "platform/desktop/link_opener.h"
#include "platform/desktop/service_origin.h"
#include "platform/providers/watched.h"
#include "platform/updater/updater_factory.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/nav_destinations.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/theme_preference.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/theme/window_class.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/ui_providers.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/overlay_scroll_bar.h"
#include "ui/src/widgets/settings_section.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::settings {

namespace {

// Used for the glyph at the start of a row and for the wallet glyph inside the identity tile,
// which centres itself from this size and kTileSize.
constexpr int kRowIcon = 22;
constexpr int kSmallIcon = 20;
constexpr int kPaneMargin = 24;
constexpr int kPaneBottom = 48;
constexpr int kNavRowPadding = 12;
constexpr int kNavRowGap = 8;
// Applied by moveControl to an arrow that can't be used, so the arrow keeps its place in the row
// and only fades.
constexpr qreal kDisabledOpacity = 0.4;
constexpr int kTileSize = 44;
constexpr qreal kTileRadius = 14;
constexpr qreal kTileTint = 0.12;
constexpr int kCardPadding = 16;
constexpr int kHeadingWeight = 700;
constexpr int kHeadingSize = 22;

// Gives a widget its vertical layout with no margins, where Qt would otherwise take them from the
// style. Passing the widget to the constructor installs the layout on it, and a widget takes only
// one, so call this once per widget. Callers that want margins set them afterwards on the returned
// layout.
QVBoxLayout* settingsColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The switch has no default label, so a compiler that checks enum switches can point out a new
// category left out here. `more` breaks out to the return at the end, which also gives any value
// outside the enum an icon.
QString categoryIcon(SettingsCategory category) {
    switch (category) {
        case SettingsCategory::account:
            return QStringLiteral("person");
        case SettingsCategory::appearance:
            return QStringLiteral("palette");
        case SettingsCategory::language:
            return QStringLiteral("translate");
        case SettingsCategory::navigation:
            return QStringLiteral("round/home");
        case SettingsCategory::alerts:
            return QStringLiteral("notifications");
        case SettingsCategory::pdf:
            return QStringLiteral("picture_as_pdf");
        case SettingsCategory::currencies:
            return QStringLiteral("payments");
        case SettingsCategory::more:
            break;
    }
    return QStringLiteral("more_horiz");
}

ui::IconGlyph* rowIcon(const QString& name) {
    return new ui::IconGlyph(name, kRowIcon, &ui::TokenColors::textSecondary);
}

// A plain settings row: icon, title, optional subtitle and chevron.
ui::ListRow* linkRow(const QString& key, const QString& icon, const QString& title,
                     std::function<void()> onTap, bool chevron = true, bool divider = false,
                     const QString& subtitle = QString()) {
    // The leading glyph and the row are created without a parent; the glyph is handed to the row
    // through its options, and callers hand the row to a section with addRow. The key becomes the
    // object name, so it should stay unique within the screen and is not shown to the user.
    ui::ListRow::Options options;
    options.title = title;
    options.subtitle = subtitle;
    options.leading = rowIcon(icon);
    options.onTap = std::move(onTap);
    options.showChevron = chevron;
    options.divider = divider;
    auto* row = new ui::ListRow(options);
    row->setObjectName(key);
    return row;
}

// The tinted square with the wallet glyph on the identity card.
class IdentityTile final : public QWidget {
  public:
    explicit IdentityTile(QWidget* parent) : QWidget(parent) {
        setFixedSize(kTileSize, kTileSize);
        auto* icon = new ui::IconGlyph(QStringLiteral("round/account_balance_wallet"), kRowIcon,
                                       &ui::TokenColors::accent, this);
        // Centres the glyph by hand, as the tile has no layout: (44 - 22) / 2 = 11 px on each
        // side. The tile's fixed size keeps this valid without a resize handler.
        icon->setGeometry((kTileSize - kRowIcon) / 2, (kTileSize - kRowIcon) / 2, kRowIcon, kRowIcon);
    }

  protected:
    // Reads the accent from the tokens at each paint and not in the constructor, so a repaint
    // after a theme change picks up the new colour. The glyph is a child widget and is drawn on
    // top of this tint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::withAlphaF(ui::TobrixTokens::of(this).accent, kTileTint));
        painter.drawRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
    }
};

// A hairline between the rows of a card.
class RowRule final : public QWidget {
  public:
    // The navigation rows are plain widgets and have no divider option as ListRow has, so navBlock
    // puts one of these between them. Only the height is fixed; the width comes from the card.
    explicit RowRule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::TobrixTokens::of(this).hairline);
    }
};

// Builds one arrow of a navigation row. A disabled arrow gets an empty handler as well as the
// disabled state, so no tap on it can lead to moveNav.
ui::TapTarget* moveControl(const QString& icon, const QString& label, bool enabled,
                           std::function<void()> onTap, QWidget* parent) {
    auto* glyph = new ui::IconGlyph(icon, kSmallIcon, &ui::TokenColors::textSecondary);
    auto* target =
        new ui::TapTarget(label, glyph, enabled ? std::move(onTap) : std::function<void()>(), parent);
    target->setTooltip(label);
    target->setEnabledState(enabled);
    if (!enabled) {
        // The target takes ownership of the effect. The effect is never switched off again: a
        // change of order or visibility renders new rows with new arrows.
        auto* dim = new QGraphicsOpacityEffect(target);
        dim->setOpacity(kDisabledOpacity);
        target->setGraphicsEffect(dim);
    }
    return target;
}

// Stores the user's choice first and only then asks for push to be switched, so the flag is
// already written while the toggle runs. Either part may be missing: without a flag only the
// toggle runs, and without a toggle the outcome counts as ok. Both arguments are taken by value,
// so the coroutine owns its copies while it is suspended, even if the screen goes away.
QCoro::Task<PushOutcome> switchNotifications(std::shared_ptr<NotificationsEnabled> flag, PushToggle toggle,
                                             bool on) {
    if (flag) {
        auto store = flag->set(on);
        co_await std::move(store);
    }
    if (!toggle) {
        co_return PushOutcome::ok;
    }
    auto task = toggle(on);
    co_return co_await std::move(task);
}

// Holds its own reference to the actions for the whole write. That matters for the undo in setNav,
// which can be tapped when the screen that started it no longer exists. `actions` must not be
// null; setNav checks it before calling.
QCoro::Task<WriteResult> hideAndReport(std::shared_ptr<SettingsActions> actions, QSet<QString> next) {
    auto task = actions->setHiddenNav(next);
    co_return co_await std::move(task);
}

// Waits until impersonation has ended before it navigates, so the admin page is not opened while
// the session is still being switched. If `stop` throws, the exception leaves the coroutine and
// the navigation is not reached. With no `stop` it goes to the page directly, and with no
// `replace` it only ends the impersonation.
QCoro::Task<> stopThenGo(std::function<QCoro::Task<>()> stop, std::function<void(const QString&)> replace) {
    if (stop) {
        auto task = stop();
        co_await std::move(task);
    }
    if (replace) {
        replace(QStringLiteral("/superadmin"));
    }
}

}  // namespace

const std::vector<SettingsCategory>& settingsCategories() {
    // This order is the order of the list on wide windows and of the blocks in the narrow column.
    // A category that is in the enum but not here appears in neither. The vector is a
    // function-local static, so the returned reference stays valid and the vector is built once.
    static const std::vector<SettingsCategory> all{SettingsCategory::account,    SettingsCategory::appearance,
                                                   SettingsCategory::language,   SettingsCategory::navigation,
                                                   SettingsCategory::alerts,     SettingsCategory::pdf,
                                                   SettingsCategory::currencies, SettingsCategory::more};
    return all;
}

// Stable, untranslated names that go into object names such as "settings-category-pdf" and
// "settings-pane-pdf". Use categoryLabel for text the user reads.
QString categoryName(SettingsCategory category) {
    switch (category) {
        case SettingsCategory::account:
            return QStringLiteral("account");
        case SettingsCategory::appearance:
            return QStringLiteral("appearance");
        case SettingsCategory::language:
            return QStringLiteral("language");
        case SettingsCategory::navigation:
            return QStringLiteral("navigation");
        case SettingsCategory::alerts:
            return QStringLiteral("alerts");
        case SettingsCategory::pdf:
            return QStringLiteral("pdf");
        case SettingsCategory::currencies:
            return QStringLiteral("currencies");
        case SettingsCategory::more:
            break;
    }
    return QStringLiteral("more");
}

QString categoryLabel(SettingsCategory category, const l10n::Strings& s) {
    switch (category) {
        case SettingsCategory::account:
            return s.settingsCategoryAccount();
        case SettingsCategory::appearance:
            return s.settingsTheme();
        case SettingsCategory::language:
            return s.settingsLanguage();
        case SettingsCategory::navigation:
            return s.settingsBottomNav();
        case SettingsCategory::alerts:
            return s.settingsCategoryAlerts();
        case SettingsCategory::pdf:
            return s.settingsPdf();
        case SettingsCategory::currencies:
            return s.settingsCurrencies();
        case SettingsCategory::more:
            break;
    }
    return s.settingsCategoryMore();
}

QSet<QString> hiddenNavOf(const QString& csv) {
    return ui::NavPrefs::fromCsv(csv).hidden;
}

// Turns the hidden set and the stored order into one list for display. The actual ordering is left
// to ui::resolveNavDestinations, so this list follows the same rule as other callers of that
// function; the destinations passed in carry only an id because only ids are read back.
NavRows navRows(const QSet<QString>& hidden, const QStringList& order) {
    QList<ui::NavDestination> all;
    for (const QString& id : navIds()) {
        ui::NavDestination destination;
        destination.id = id;
        all.append(destination);
    }
    ui::NavPrefs prefs;
    prefs.hidden = hidden;
    // Joins the order into comma-separated text and parses it again, so it passes through the same
    // parser as stored text. The hidden part is given as nullopt here because the set is already
    // known and was assigned directly.
    prefs.order = ui::NavPrefs::fromCsv(std::nullopt, order.join(QLatin1Char(','))).order;
    NavRows rows;
    for (const ui::NavDestination& destination : ui::resolveNavDestinations(all, prefs)) {
        rows.ids.append(destination.id);
    }
    // The count must be taken before the hidden tabs are appended, because it marks the border
    // between the two groups. For example, if the ids are a, b, c, d, and the resolved list is c,
    // a, d with b hidden, `visible` is 3 and `ids` ends as c, a, d, b.
    rows.visible = static_cast<int>(rows.ids.size());
    for (const QString& id : navIds()) {
        if (!rows.ids.contains(id)) {
            rows.ids.append(id);
        }
    }
    return rows;
}

// Collects the inputs from the container. `push`, `replace` and `reopenGetStarted` stay empty
// here: until the caller sets them, links inside the app do nothing when tapped and the
// get-started row is left out. Some members are raw pointers and two lambdas keep the container's
// address, so the container and those objects must outlive the returned inputs.
SettingsScreenInputs SettingsScreenInputs::from(platform::ProviderContainer& container) {
    SettingsScreenInputs inputs;
    inputs.session = auth::sessionSourceOf(container).get();
    platform::ProviderContainer* owner = &container;
    auto online = container.read(offline::isOnlineProvider);
    // The aliasing constructor of shared_ptr: the result points at the watched value inside the
    // provider's object but shares ownership of the whole object. A separate owner for the inner
    // value would delete something that was never allocated on its own.
    inputs.online = std::shared_ptr<const platform::Watched<bool>>(online, &online->value());
    inputs.actions = container.read(settingsActionsProvider);
    inputs.navOrder = container.read(navOrderProvider);
    inputs.notifications = container.read(notificationsEnabledProvider);
    inputs.pushToggle = *container.read(pushToggleProvider);
    inputs.pushDenied = *container.read(pushDeniedProvider);
    inputs.openOsSettings = *container.read(openOsSettingsProvider);
    inputs.theme = container.read(ui::themePreferenceProvider).get();
    inputs.reduceTransparency = container.read(ui::reduceTransparencyProvider).get();
    l10n::L10nController* localisation = container.read(l10n::l10nProvider).get();
    inputs.languages = LanguageChoices::from(*localisation);
    inputs.updater = container.read(updater::updaterProvider);
    const QString origin = *container.read(platform::webOriginProvider);
    platform::LinkOpener* links = container.read(platform::linkOpenerProvider).get();
    // The origin is copied once, but the language code is read at each call, so a page opened
    // after a language switch uses the new language.
    inputs.openWebPage = [origin, localisation, links](const QString& page) {
        links->openInApp(platform::webPage(origin, localisation->code(), page));
    };
    inputs.logout = [owner] { return auth::logoutOf(*owner); };
    inputs.stopImpersonating = [owner] { return auth::stopImpersonatingOf(*owner); };
    auto items = container.read(offline::outboxItemsProvider);
    // Counts at the moment of the call and not when the inputs are made, so logout() sees
    // creations added while the screen is open. The capture holds its own copy of the handle to
    // the items.
    inputs.unsentCount = [items] { return static_cast<int>(items->items().value().size()); };
    return inputs;
}

SettingsScreen::SettingsScreen(SettingsScreenInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("screen.settings"));
    // Must come before anything that can render, because buildFrame adds the frame through
    // layout(), which is null until this line has run.
    settingsColumn(this, 0);
    watcher_ = new ui::WindowClassWatcher(this);
    connect(watcher_, &ui::WindowClassWatcher::changed, this, [this] { render(); });
    // The strings are copied into strings_, which render() needs before it draws anything.
    // Clearing wide_ makes the next render build the frame again; otherwise the title in the
    // scaffold, which only buildFrame sets, would stay in the old language.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        wide_.reset();  // titles and labels anew
        render();
    });
    if (inputs_.session) {
        sessionWatch_ = inputs_.session->sessionChanges(this, [this](const api::SessionState&) { render(); });
    }
    if (inputs_.online) {
        // Updates the scaffold in place, as no block depends on the connection. buildFrame reads
        // online() itself, so a scaffold made later starts with the right state.
        onlineWatch_ = inputs_.online->changes(this, [this](const bool& online) {
            if (scaffold_) {
                scaffold_->setOnline(online);
            }
        });
    }
    if (inputs_.notifications) {
        notificationsWatch_ = inputs_.notifications->state().changes(this, [this](const bool&) { render(); });
    }
    if (inputs_.navOrder) {
        orderWatch_ = inputs_.navOrder->state().changes(this, [this](const QStringList&) { render(); });
    }
    if (inputs_.pushDenied) {
        // The answer comes later than the first render, so the notifications row is first drawn as
        // not denied. A second render follows only when the answer differs from that.
        core::runFor(this, inputs_.pushDenied(), [this](bool denied) {
            if (denied != denied_) {
                denied_ = denied;
                render();
            }
        });
    }
}

SettingsScreen::~SettingsScreen() = default;

// With no watched value the screen counts as online, so a caller without connection tracking
// doesn't get an offline display.
bool SettingsScreen::online() const {
    return !inputs_.online || inputs_.online->value();
}

// Reads the session anew at each call and keeps no copy, so the blocks and the currency sheet
// start from the latest user. Without a session or user the parser gets an empty text, and its
// result for that is what the screen lists.
QStringList SettingsScreen::currencies() const {
    const api::SessionState state = inputs_.session ? inputs_.session->current() : api::SessionState();
    return core::parseCurrencies(state.user ? state.user->currencies() : QString());
}

QSet<QString> SettingsScreen::hidden() const {
    const api::SessionState state = inputs_.session ? inputs_.session->current() : api::SessionState();
    return hiddenNavOf(state.user ? state.user->hiddenNavItems() : QString());
}

// Replaces the whole frame for one of the two layouts and sets the hosts that render() fills. On a
// wide window the scaffold holds the category list and a separate scroll area holds the blocks; on
// a narrow one the scaffold holds the blocks directly and there is no list host. strings_ must be
// set before the call.
void SettingsScreen::buildFrame(bool wide) {
    if (frame_) {
        // Hiding takes the old frame out of the layout's space at once, while deleteLater keeps it
        // alive until control returns to the event loop. An immediate delete could destroy a
        // widget whose own signal or tap handler led to this call.
        frame_->hide();
        frame_->deleteLater();
    }
    // Both pointers refer to the old frame. They must be null for the narrow layout, because
    // render() takes a set listHost_ as the sign that a list is needed, and splitLayout() reports
    // from split_.
    split_ = nullptr;
    listHost_ = nullptr;
    const l10n::Strings& s = *strings_;
    ui::CollapsingScaffold::Options options;
    options.title = s.settingsTitle();
    options.showBack = true;
    options.backTo = QStringLiteral("/dashboard");
    options.online = online();
    auto* host = new QWidget();
    settingsColumn(host, 0);
    options.children = {new ui::ContentWidth(host, kMaxWidth)};
    scaffold_ = new ui::CollapsingScaffold(options);
    if (wide) {
        listHost_ = host;
        auto* pane = new QScrollArea();
        // Lets the body follow the width of the pane. With the horizontal bar switched off,
        // content wider than the pane could not be reached otherwise.
        pane->setWidgetResizable(true);
        pane->setFrameShape(QFrame::NoFrame);
        pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ui::OverlayScrollBar::attach(pane);
        auto* paneBody = new QWidget();
        auto* paneLayout = settingsColumn(paneBody, 0);
        paneLayout->setContentsMargins(kPaneMargin, kPaneMargin, kPaneMargin, kPaneBottom);
        blocksHost_ = new QWidget(paneBody);
        settingsColumn(blocksHost_, 0);
        paneLayout->addWidget(new ui::ContentWidth(blocksHost_, kMaxWidth));
        // Takes up the spare height, so a short category stays at the top of the pane and isn't
        // spread over it.
        paneLayout->addStretch(1);
        pane->setWidget(paneBody);
        split_ = new ui::ListDetail(scaffold_, pane, nullptr, this);
        frame_ = split_;
    } else {
        blocksHost_ = host;
        frame_ = scaffold_;
        scaffold_->setParent(this);
    }
    layout()->addWidget(frame_);
}

// Draws the current state from the start; no block is patched here. It may be called at any time:
// before the strings are there it returns, and a category chosen by then is kept in selected_ and
// used by the first real render.
void SettingsScreen::render() {
    if (!strings_) {
        return;
    }
    const bool wide = ui::windowClassOf(this) >= ui::WindowClass::expanded;
    // An empty optional is unequal to both true and false, so the first render, and the first one
    // after wide_ was cleared, builds the frame. In other renders the frame stays, and with it the
    // scroll area that holds the pane.
    if (wide_ != wide) {
        wide_ = wide;
        buildFrame(wide);
    }
    // The list and the blocks are kept in QPointers because they may belong to a frame that was
    // just replaced. When that frame is deleted, the pointers become null by themselves and are
    // not left dangling. Deletion is put off here too, since a tap on a category row reaches this
    // line through select().
    if (list_) {
        list_->hide();
        list_->deleteLater();
    }
    if (listHost_) {
        list_ = categoryList(listHost_);
        listHost_->layout()->addWidget(list_);
    }
    if (blocks_) {
        blocks_->hide();
        blocks_->deleteLater();
    }
    auto* blocks = new QWidget(blocksHost_);
    QVBoxLayout* column = settingsColumn(blocks, kBlockGap);
    if (wide) {
        // The object name carries the selected category, so the pane of each category can be told
        // apart from outside. The narrow layout uses one fixed name, because it shows all
        // categories together.
        blocks->setObjectName(QStringLiteral("settings-pane-") + categoryName(selected_));
        auto* heading = new ui::TextLabel(
            categoryLabel(selected_, *strings_),
            ui::TobrixTypeScale::of(this).title2.withSize(kHeadingSize).withWeight(kHeadingWeight), blocks);
        heading->setAccessibleName(categoryLabel(selected_, *strings_));
        column->addWidget(heading);
        fillBlocks(column, selected_);
    } else {
        blocks->setObjectName(QStringLiteral("settings-column"));
        for (SettingsCategory category : settingsCategories()) {
            fillBlocks(column, category);
        }
    }
    blocksHost_->layout()->addWidget(blocks);
    blocks_ = blocks;
}

QWidget* SettingsScreen::categoryList(QWidget* parent) {
    auto* section = new ui::SettingsSection(QString(), QString(), parent);
    section->setObjectName(QStringLiteral("settings-categories"));
    const std::vector<SettingsCategory>& all = settingsCategories();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const SettingsCategory category = all[i];
        ui::ListRow::Options options;
        options.title = categoryLabel(category, *strings_);
        options.leading = rowIcon(categoryIcon(category));
        options.showChevron = true;
        // True for a row that has another after it: with eight categories, indexes 0 to 6 get a
        // divider and index 7 doesn't. The index is compared as i + 1 so that the unsigned size is
        // never reduced below zero.
        options.divider = i + 1 < all.size();
        options.selected = category == selected_;
        options.onTap = [this, category] { select(category); };
        auto* row = new ui::ListRow(options);
        row->setObjectName(QStringLiteral("settings-category-") + categoryName(category));
        section->addRow(row);
    }
    return section;
}

void SettingsScreen::fillBlocks(QVBoxLayout* column, SettingsCategory category) {
    // The layout was created on the new blocks widget, so its parent is that widget. Blocks made
    // with this parent are deleted together with it at the next render.
    QWidget* parent = column->parentWidget();
    const l10n::Strings& s = *strings_;
    switch (category) {
        case SettingsCategory::account:
            column->addWidget(identityCard(parent));
            column->addWidget(accountBlock(parent));
            return;
        case SettingsCategory::appearance: {
            column->addWidget(themeBlock(parent));
            auto* section = new ui::SettingsSection(QString(), QString(), parent);
            ui::ReduceTransparencyController* controller = inputs_.reduceTransparency;
            SwitchRow::Options options;
            options.title = s.settingsReduceTransparency();
            options.subtitle = s.settingsReduceTransparencyHint();
            options.icon = QStringLiteral("visibility");
            // Shows the user's own choice as the controller holds it. Without a controller the
            // switch is off and gets no handler, which leaves the row disabled.
            options.value = controller && controller->userFlag();
            if (controller) {
                options.onChanged = [controller](bool on) {
                    core::spawn(controller->setUser(on), QStringLiteral("reduce transparency"));
                };
            }
            auto* row = new SwitchRow(options);
            row->setObjectName(QStringLiteral("settings-reduce-transparency"));
            if (controller) {
                // The row is the context of the connection, so the connection ends when the row is
                // deleted. With the screen as context, each render would add one more connection
                // and one change would then render many times.
                connect(controller, &ui::ReduceTransparencyController::changed, row, [this] { render(); });
            }
            section->addRow(row);
            column->addWidget(section);
            return;
        }
        case SettingsCategory::language: {
            auto* section = new ui::SettingsSection(s.settingsLanguage(), QString(), parent);
            const QString code =
                inputs_.languages.current ? inputs_.languages.current() : s.translator().code();
            // Starts from the code, so a current language that is not among those offered still
            // gets a readable row. For example, with "de" current and only "en" offered, the row
            // shows "de".
            QString label = code;
            const QList<l10n::LocaleMeta> offered =
                inputs_.languages.offered ? inputs_.languages.offered() : QList<l10n::LocaleMeta>();
            for (const l10n::LocaleMeta& locale : offered) {
                if (locale.code == code) {
                    label = locale.label;
                    break;
                }
            }
            section->addRow(linkRow(QStringLiteral("settings-language"), QStringLiteral("translate"), label,
                                    [this] { openLanguageSheet(); }));
            column->addWidget(section);
            return;
        }
        case SettingsCategory::navigation:
            column->addWidget(navBlock(parent));
            return;
        case SettingsCategory::alerts:
            column->addWidget(alertsBlock(parent));
            return;
        case SettingsCategory::pdf: {
            auto* section = new ui::SettingsSection(s.settingsPdf(), s.settingsPdfHint(), parent);
            section->addRow(linkRow(QStringLiteral("settings-pdf"), QStringLiteral("description"),
                                    s.settingsPdfBackground(), [this] {
                                        if (inputs_.push) {
                                            inputs_.push(QStringLiteral("/pdf-letterhead"));
                                        }
                                    }));
            column->addWidget(section);
            return;
        }
        case SettingsCategory::currencies:
            column->addWidget(currenciesBlock(parent));
            return;
        case SettingsCategory::more:
            column->addWidget(moreBlocks(parent));
            return;
    }
}

QWidget* SettingsScreen::identityCard(QWidget* parent) {
    const api::SessionState state = inputs_.session ? inputs_.session->current() : api::SessionState();
    QString title = QStringLiteral("Tobrix Wallet");
    QString second;
    if (state.user) {
        // A name of spaces alone is trimmed to nothing and treated like a missing one, so the
        // e-mail becomes the title. The second line is then left out, because it would repeat the
        // title.
        const QString name = state.user->name().value_or(QString()).trimmed();
        title = name.isEmpty() ? state.user->email() : name;
        if (state.user->email() != title) {
            second = state.user->email();
        }
    }
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* inner = new QWidget();
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCardPadding);
    row->addWidget(new IdentityTile(inner));
    auto* texts = new QWidget(inner);
    auto* textColumn = settingsColumn(texts, 2);
    auto* titleText = new ui::TextLabel(title, scale.headline, texts);
    titleText->setObjectName(QStringLiteral("settings-identity-title"));
    textColumn->addWidget(titleText);
    if (!second.isEmpty()) {
        auto* email = new ui::TextLabel(second, scale.footnote, texts);
        email->setColorRole(&ui::TokenColors::textSecondary);
        email->setObjectName(QStringLiteral("settings-identity-email"));
        textColumn->addWidget(email);
    }
    row->addWidget(texts, 1);
    row->addWidget(new ui::IconGlyph(QStringLiteral("chevron_right"), kSmallIcon,
                                     &ui::TokenColors::textTertiary, inner));
    ui::AppCard::Options options;
    options.padding = QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    options.semanticsLabel = title;
    options.onTap = [this] {
        if (inputs_.push) {
            inputs_.push(QStringLiteral("/profile"));
        }
    };
    auto* card = new ui::AppCard(inner, options, parent);
    card->setObjectName(QStringLiteral("settings-identity"));
    return card;
}

QWidget* SettingsScreen::accountBlock(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const api::SessionState state = inputs_.session ? inputs_.session->current() : api::SessionState();
    const bool admin = state.user && state.user->role() == QLatin1String("superadmin");
    auto* section = new ui::SettingsSection(QString(), QString(), parent);
    section->addRow(linkRow(
        QStringLiteral("settings-profile"), QStringLiteral("person"), s.settingsProfile(),
        [this] {
            if (inputs_.push) {
                inputs_.push(QStringLiteral("/profile"));
            }
        },
        true, true));
    if (inputs_.openWebPage) {
        section->addRow(linkRow(
            QStringLiteral("settings-help"), QStringLiteral("help_outline"), s.settingsHelp(),
            [this] { inputs_.openWebPage(QStringLiteral("contact")); }, true, true));
        // The last argument draws a divider only for a superadmin, since only then does another
        // row follow. The web page rows exist only when openWebPage is set, so their handlers can
        // call it without a check.
        section->addRow(linkRow(
            QStringLiteral("settings-privacy"), QStringLiteral("shield"), s.privacyTitle(),
            [this] { inputs_.openWebPage(QStringLiteral("privacy")); }, true, admin));
    }
    if (admin) {
        section->addRow(linkRow(QStringLiteral("settings-superadmin"), QStringLiteral("admin_panel_settings"),
                                s.navSuperadmin(), [this] {
                                    if (inputs_.push) {
                                        inputs_.push(QStringLiteral("/superadmin"));
                                    }
                                }));
    }
    return section;
}

QWidget* SettingsScreen::themeBlock(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("settings-theme"));
    auto* column = settingsColumn(block, 8);
    column->addWidget(new ui::SectionHeader(s.settingsTheme(), QString(), {}, block));
    ui::ThemePreferenceController* theme = inputs_.theme;
    const ui::ThemePreference current = theme ? theme->preference() : ui::ThemePreference::system;
    std::vector<std::pair<ui::ThemePreference, QString>> segments{
        {ui::ThemePreference::light, s.settingsThemeLight()},
        {ui::ThemePreference::dark, s.settingsThemeDark()},
        {ui::ThemePreference::system, s.settingsThemeSystem()}};
    // Captured as a shared pointer, so the handler doesn't depend on the screen. The choice is
    // written through the actions and not to the controller; the control then follows the
    // controller through the connection below.
    std::shared_ptr<SettingsActions> actions = inputs_.actions;
    auto* control = new ui::Segmented<ui::ThemePreference>(
        segments, current,
        [actions](const ui::ThemePreference& choice) {
            if (actions) {
                core::spawn(actions->setTheme(choice), QStringLiteral("theme"));
            }
        },
        {}, block);
    control->setObjectName(QStringLiteral("settings-theme-choice"));
    if (theme) {
        QPointer<ui::Segmented<ui::ThemePreference>> guard(control);
        // Moves the selection in place, without a render, so the control the user is touching is
        // not replaced. It also shows a theme changed from elsewhere. The control is the context,
        // which ends the connection with it.
        connect(theme, &ui::ThemePreferenceController::changed, control, [guard, theme] {
            if (guard) {
                guard->setSelected(theme->preference());
            }
        });
    }
    column->addWidget(control);
    return block;
}

QWidget* SettingsScreen::navBlock(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    auto* section = new ui::SettingsSection(s.settingsBottomNav(), s.settingsBottomNavHint(), parent);
    const QSet<QString> hiddenSet = hidden();
    const NavRows rows =
        navRows(hiddenSet, inputs_.navOrder ? inputs_.navOrder->state().value() : QStringList());
    QHash<QString, ui::NavDestination> destinations;
    for (const ui::NavDestination& destination : ui::NavDestination::primary(s)) {
        destinations.insert(destination.id, destination);
    }
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    for (int i = 0; i < rows.ids.size(); ++i) {
        const QString id = rows.ids[i];
        // An id with no known destination gives a default-constructed one, so the row still
        // appears with whatever icon and label that has. The order comes from navRows; this table
        // only supplies what to show.
        const ui::NavDestination destination = destinations.value(id);
        auto* row = new QWidget();
        row->setObjectName(QStringLiteral("nav-") + id);
        auto* column = settingsColumn(row, kNavRowGap);
        column->setContentsMargins(kCardPadding, kNavRowPadding, kCardPadding, kNavRowPadding);
        auto* head = new QHBoxLayout();
        head->setSpacing(kNavRowPadding);
        head->addWidget(rowIcon(destination.icon));
        head->addWidget(new ui::TextLabel(destination.label, scale.body, row), 1);
        // Tabs move only within the visible group. With five tabs of which three are visible, "up"
        // works on rows 1 and 2, "down" on rows 0 and 1, and rows 3 and 4 have both arrows
        // disabled. The row holds the id and not the index, so a tap stays correct for the tab
        // even if the order has changed since drawing.
        auto* up = moveControl(
            QStringLiteral("arrow_upward"), s.settingsMoveUp(), i >= 1 && i < rows.visible,
            [this, id] { moveNav(id, -1); }, row);
        up->setObjectName(QStringLiteral("nav-up-") + id);
        auto* down = moveControl(
            QStringLiteral("arrow_downward"), s.settingsMoveDown(), i < rows.visible - 1,
            [this, id] { moveNav(id, +1); }, row);
        down->setObjectName(QStringLiteral("nav-down-") + id);
        head->addWidget(up);
        head->addWidget(down);
        column->addLayout(head);
        // The dashboard gets a note in place of the on/off choice, so this screen offers no way to
        // hide it. It can still be moved with the arrows.
        if (id == QLatin1String("dashboard")) {
            auto* locked = new ui::TextLabel(s.settingsNavItemLocked(), scale.footnote, row);
            locked->setColorRole(&ui::TokenColors::textSecondary);
            column->addWidget(locked);
        } else {
            std::vector<std::pair<bool, QString>> segments{{true, s.settingsNavItemOn()},
                                                           {false, s.settingsNavItemOff()}};
            auto* choice = new ui::Segmented<bool>(
                segments, i < rows.visible,
                [this, id](const bool& on) {
                    // Queued, so the control's own handler has returned before setNav starts work
                    // that can render this row away. Because the screen is the context object, Qt
                    // drops the call if the screen is destroyed first.
                    QMetaObject::invokeMethod(
                        this, [this, id, on] { setNav(id, on); }, Qt::QueuedConnection);
                },
                {}, row);
            choice->setObjectName(QStringLiteral("nav-switch-") + id);
            column->addWidget(choice);
        }
        section->addRow(row);
        if (i + 1 < rows.ids.size()) {
            section->addRow(new RowRule(nullptr));
        }
    }
    return section;
}

QWidget* SettingsScreen::alertsBlock(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const api::SessionState state = inputs_.session ? inputs_.session->current() : api::SessionState();
    auto* section = new ui::SettingsSection(QString(), QString(), parent);
    SwitchRow::Options consent;
    consent.title = s.assistantConsentSettingsLabel();
    consent.subtitle = s.assistantConsentSettingsHint();
    consent.icon = QStringLiteral("auto_awesome");
    // Consent is stored as a time, so having any value means it was given. The switch has a
    // handler only when there is a user to store it for, and is disabled otherwise.
    consent.value = state.user && state.user->aiConsentAt().has_value();
    consent.separator = true;
    if (state.user) {
        consent.onChanged = [this](bool on) { setConsent(on); };
    }
    auto* consentRow = new SwitchRow(consent);
    consentRow->setObjectName(QStringLiteral("settings-consent"));
    section->addRow(consentRow);
    SwitchRow::Options notifications;
    notifications.title = s.settingsNotifications();
    notifications.subtitle = denied_ ? s.settingsNotificationsDenied() : s.settingsNotificationsHint();
    notifications.icon = QStringLiteral("notifications");
    // Without a stored flag the switch shows as on. The subtitle depends on denied_, which is kept
    // apart from the flag: it tells whether push was refused, not what the user chose.
    notifications.value = inputs_.notifications ? inputs_.notifications->state().value() : true;
    notifications.onChanged = [this](bool on) { setNotifications(on); };
    auto* notificationsRow = new SwitchRow(notifications);
    notificationsRow->setObjectName(QStringLiteral("settings-notifications"));
    section->addRow(notificationsRow);
    if (!denied_) {
        return section;
    }
    // When push is denied, the section moves into a wrapper with a button for the system settings
    // below it. The function is copied into the handler, so the button doesn't reach back into the
    // screen.
    auto* block = new QWidget(parent);
    auto* column = settingsColumn(block, 8);
    section->setParent(block);
    column->addWidget(section);
    OpenOsSettings open = inputs_.openOsSettings;
    auto* button = new ui::AppButton(
        s.assistantOpenSettings(),
        [open] {
            if (open) {
                core::spawn(open(), QStringLiteral("notification settings"));
            }
        },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::outline, .size = ui::AppButtonSize::sm},
        block);
    button->setObjectName(QStringLiteral("settings-open-os"));
    column->addWidget(button, 0, Qt::AlignLeading);
    return block;
}

QWidget* SettingsScreen::currenciesBlock(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    auto* block = new QWidget(parent);
    auto* column = settingsColumn(block, 12);
    auto* section = new ui::SettingsSection(s.settingsCurrencies(), s.settingsCurrencyHint(), block);
    // The first code is the default currency, so the position alone decides the filled star, the
    // highlight and whether a tap does anything. With USD, EUR, GBP, the USD row is marked and has
    // no tap handler, while EUR and GBP can each be tapped to become the default.
    const QStringList list = currencies();
    for (int i = 0; i < list.size(); ++i) {
        const QString code = list[i];
        const bool isDefault = i == 0;
        ui::ListRow::Options options;
        options.title = code;
        options.leading = new CurrencyDisc(core::currencySymbol(code), isDefault);
        auto* end = new QWidget();
        auto* endRow = new QHBoxLayout(end);
        endRow->setContentsMargins(0, 0, 0, 0);
        endRow->setSpacing(4);
        auto* star =
            new ui::IconGlyph(isDefault ? QStringLiteral("star") : QStringLiteral("star_border"), kSmallIcon,
                              isDefault ? &ui::TokenColors::accent : &ui::TokenColors::textTertiary, end);
        star->setObjectName(isDefault ? QStringLiteral("currency-star-filled")
                                      : QStringLiteral("currency-star"));
        endRow->addWidget(star);
        // The remove control is left out when one code remains, so the list can't be emptied from
        // here. The handler captures the list as drawn, and the new list is worked out from that
        // and not from the session at the time of the tap.
        if (list.size() > 1) {
            auto* remove = new ui::TapTarget(
                s.commonRemove() + QLatin1Char(' ') + code,
                new ui::IconGlyph(QStringLiteral("close"), kSmallIcon, &ui::TokenColors::textSecondary),
                [this, list, code] {
                    core::spawn(saveCurrencies(withoutCurrency(list, code)),
                                QStringLiteral("remove currency"));
                },
                end);
            remove->setTooltip(s.commonRemove());
            remove->setObjectName(QStringLiteral("settings-currency-remove-") + code);
            endRow->addWidget(remove);
        }
        options.trailing = end;
        options.selected = isDefault;
        options.divider = i + 1 < list.size();
        if (isDefault) {
            options.semanticsLabel = code + QStringLiteral(", ") + s.settingsCurrencyHint();
        } else {
            options.onTap = [this, list, code] {
                core::spawn(saveCurrencies(withDefaultCurrency(list, code)),
                            QStringLiteral("default currency"));
            };
        }
        auto* row = new ui::ListRow(options);
        row->setObjectName(QStringLiteral("settings-currency-") + code);
        section->addRow(row);
    }
    column->addWidget(section);
    auto* add = new ui::AppButton(
        s.settingsAddCurrency(), [this] { openCurrencySheet(); },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::outline, .icon = QStringLiteral("add")},
        block);
    add->setObjectName(QStringLiteral("settings-add-currency"));
    column->addWidget(add, 0, Qt::AlignLeading);
    return block;
}

// Each part appears only when its input or state is there, so the result can be an empty widget.
// The inputs are not changed after construction, which lets a handler call the function whose
// presence was tested when its row was built.
QWidget* SettingsScreen::moreBlocks(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const api::SessionState state = inputs_.session ? inputs_.session->current() : api::SessionState();
    auto* block = new QWidget(parent);
    auto* column = settingsColumn(block, kBlockGap);
    if (inputs_.reopenGetStarted) {
        auto* section = new ui::SettingsSection(QString(), QString(), block);
        section->addRow(linkRow(
            QStringLiteral("settings-get-started"), QStringLiteral("flag"), s.settingsGetStartedShow(),
            [this] {
                inputs_.reopenGetStarted();
                ui::Toast::show(this, strings_->settingsSaved(), ui::ToastKind::success);
            },
            false));
        column->addWidget(section);
    }
    if (inputs_.updater) {
        column->addWidget(new update::UpdateSettingsSection(inputs_.updater, block));
    }
    if (state.impersonating) {
        auto* section = new ui::SettingsSection(QString(), QString(), block);
        QString name;
        // The subtitle says whose account is open: the user in the session is the viewed one while
        // impersonating. An empty name falls back to the e-mail.
        if (state.user) {
            const QString own = state.user->name().value_or(QString());
            name = own.isEmpty() ? state.user->email() : own;
        }
        section->addRow(linkRow(
            QStringLiteral("settings-back-to-admin"), QStringLiteral("undo"), s.superadminBackToAdmin(),
            [this] { backToAdmin(); }, true, false, s.superadminViewingAs(name)));
        column->addWidget(section);
    }
    if (inputs_.logout) {
        auto* logoutButton = new ui::AppButton(
            s.authLogout(), [this] { logout(); },
            ui::AppButton::Options{.variant = ui::AppButtonVariant::secondary,
                                   .icon = QStringLiteral("logout")},
            block);
        logoutButton->setObjectName(QStringLiteral("settings-logout"));
        column->addWidget(logoutButton);
    }
    return block;
}

void SettingsScreen::select(SettingsCategory category) {
    // Choosing the open category again does nothing, so its blocks are not rebuilt.
    if (category == selected_) {
        return;
    }
    selected_ = category;
    render();
}

// Turns the result of a write into a toast. An empty `saved` makes a success silent, which setNav
// uses because the switch itself already shows the change; offline and failed results are reported
// in either case.
void SettingsScreen::report(WriteResult result, const QString& saved) {
    switch (result) {
        case WriteResult::ok:
            if (!saved.isEmpty()) {
                ui::Toast::show(this, saved, ui::ToastKind::success);
            }
            return;
        case WriteResult::offline:
            ui::Toast::show(this, strings_->pwaOffline(), ui::ToastKind::error);
            return;
        case WriteResult::failed:
            break;
    }
    ui::Toast::show(this, strings_->errorsGeneric(), ui::ToastKind::error);
}

void SettingsScreen::setNotifications(bool on) {
    core::runFor(this, switchNotifications(inputs_.notifications, inputs_.pushToggle, on),
                 [this, on](PushOutcome outcome) {
                     // A refusal counts only when switching on. The flag was stored as on before
                     // push was asked for, so it is set back to off here; otherwise the switch
                     // would show on while no notification can arrive. Setting denied_ brings up
                     // the button for the system settings.
                     if (on && outcome == PushOutcome::denied) {
                         if (inputs_.notifications) {
                             core::spawn(inputs_.notifications->set(false), QStringLiteral("notifications"));
                         }
                         denied_ = true;
                     } else if (outcome == PushOutcome::failed) {
                         ui::Toast::show(this, strings_->errorsGeneric(), ui::ToastKind::error);
                     } else if (on) {
                         denied_ = false;
                     }
                     render();
                 });
}

void SettingsScreen::setConsent(bool on) {
    if (!inputs_.actions) {
        return;
    }
    core::runFor(this, inputs_.actions->setConsent(on), [this, on](WriteResult result) {
        report(result, on ? strings_->settingsSaved() : strings_->assistantConsentRevoked());
    });
}

void SettingsScreen::setNav(const QString& id, bool on) {
    if (!inputs_.actions) {
        return;
    }
    // The set from before the change is kept for the undo. It is read from the session before the
    // write starts, because afterwards the session may already hold the new one.
    const QSet<QString> before = hidden();
    const QSet<QString> next = withNavItem(before, id, on);
    std::shared_ptr<SettingsActions> actions = inputs_.actions;
    core::runFor(this, hideAndReport(actions, next), [this, id, on, before, actions](WriteResult result) {
        // Showing a tab, or any result but ok, ends here without an undo. The render draws the
        // switch again from the session, so after a failed write it doesn't stay where the user
        // put it.
        if (result != WriteResult::ok || on) {
            report(result, QString());
            render();
            return;
        }
        QString item;
        for (const ui::NavDestination& destination : ui::NavDestination::primary(*strings_)) {
            if (destination.id == id) {
                item = destination.label;
            }
        }
        ui::Toast::show(this, strings_->settingsNavHiddenToast(item), ui::ToastKind::info,
                        strings_->commonUndo(), [actions, before] {
                            core::spawn(hideAndReport(actions, before), QStringLiteral("undo hidden tab"));
                        });
    });
}

void SettingsScreen::moveNav(const QString& id, int delta) {
    if (!inputs_.navOrder) {
        return;
    }
    const std::optional<QStringList> moved =
        movedNavOrder(inputs_.navOrder->state().value(), hidden(), id, delta);
    // No value means there is no move to make, and nothing is saved. There is no render here: a
    // saved order comes back through the watch on the order's state, which renders.
    if (moved) {
        core::spawn(inputs_.navOrder->save(*moved), QStringLiteral("tab order"));
    }
}

// Shared by the row actions and the currency sheet. The returned value is what the sheet goes by:
// true closes it, and false, which also stands for missing actions, keeps it open with the
// selection.
QCoro::Task<bool> SettingsScreen::saveCurrencies(QStringList codes) {
    if (!inputs_.actions) {
        co_return false;
    }
    // The token must be taken before the wait. The screen can be destroyed while the write is
    // running, and after that even reading strings_ for the toast would touch freed memory, so the
    // token, which lives in the coroutine, is checked first.
    const core::LifetimeGuard::Token token = guard_.token();
    auto task = inputs_.actions->setCurrencies(codes);
    const WriteResult result = co_await std::move(task);
    if (!token.isAlive()) {
        co_return false;
    }
    report(result, strings_->settingsSaved());
    co_return result == WriteResult::ok;
}

void SettingsScreen::openCurrencySheet() {
    // The sheet can call this after the screen is gone, so the token is checked before `this` is
    // used. The lambda only returns a task and is not a coroutine itself, so its captures are not
    // needed once it has returned; saveCurrencies takes a token of its own for the time of the
    // write.
    CurrencyDone done = [this, token = guard_.token()](QStringList codes) -> QCoro::Task<bool> {
        if (!token.isAlive()) {
            return core::ready(false);
        }
        return saveCurrencies(std::move(codes));
    };
    core::spawn(showCurrencySheet(this, std::move(done), currencies()), QStringLiteral("currency sheet"));
}

void SettingsScreen::openLanguageSheet() {
    core::spawn(showLanguageSheet(this, inputs_.languages), QStringLiteral("language sheet"));
}

void SettingsScreen::logout() {
    // Without a counter the number is 0, and the sign-out then goes ahead without asking. The
    // count is taken here, right before the check, so the question names the current number.
    const int unsent = inputs_.unsentCount ? inputs_.unsentCount() : 0;
    core::spawn(logoutAfterCheck(this, unsent, inputs_.logout), QStringLiteral("sign-out"));
}

void SettingsScreen::backToAdmin() {
    core::spawn(stopThenGo(inputs_.stopImpersonating, inputs_.replace), QStringLiteral("back to admin"));
}

}  // namespace tobrix::settings
