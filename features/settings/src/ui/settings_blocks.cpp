/*
 * Builds the widgets of the settings screen from the screen's current session, inputs and lists,
 * and sends taps back to the screen. The screen asks for the category list or has fill add one
 * category's blocks to a column; each block reads its values while it is being built. Callbacks
 * hold a raw pointer to the screen and copies of the values they need, not the builder itself, so
 * the screen must outlive the widgets. Two blocks also listen to a controller: the theme choice
 * updates in place, while the transparency row calls the rerender callback. Optional inputs decide
 * whether some rows appear or react.
 */
#include "features/settings/src/ui/settings_blocks.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "features/settings/public/settings_screen.h"
#include "features/settings/public/settings_widgets.h"
#include "features/update/public/update_views.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/watched.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/nav/nav_destinations.h"
#include "ui/src/theme/theme_preference.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/settings_section.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::settings {

namespace {

constexpr int kRowIcon = 22;
constexpr int kSmallIcon = 20;
constexpr int kNavRowPadding = 12;
constexpr int kNavRowGap = 8;
constexpr qreal kDisabledOpacity = 0.4;
constexpr int kTileSize = 44;
constexpr qreal kTileRadius = 14;
constexpr qreal kTileTint = 0.12;
constexpr int kCardPadding = 16;

// The layout is installed on the widget at once, so the widget must not have a layout yet. Margins
// are cleared because the surrounding card or column supplies them; a caller that needs its own
// sets them afterwards, as navBlock does.
QVBoxLayout* blockColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The glyph has no parent here; the row or layout that receives it takes it over. The colour is
// passed as a pointer to a token member, which names a role instead of fixing one colour value.
ui::IconGlyph* rowIcon(const QString& name) {
    return new ui::IconGlyph(name, kRowIcon, &ui::TokenColors::textSecondary);
}

// A plain settings row: icon, title, optional subtitle and chevron.
ui::ListRow* linkRow(const QString& key, const QString& icon, const QString& title,
                     std::function<void()> onTap, bool chevron = true, bool divider = false,
                     const QString& subtitle = QString()) {
    ui::ListRow::Options options;
    options.title = title;
    options.subtitle = subtitle;
    options.leading = rowIcon(icon);
    options.onTap = std::move(onTap);
    options.showChevron = chevron;
    options.divider = divider;
    auto* row = new ui::ListRow(options);
    // The key becomes the object name, by which the row can be found in the widget tree, so it
    // should stay unique within the screen.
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
        // The glyph is centred by hand: (44 - 22) / 2 puts it 11 pixels from each edge. No layout
        // or resize handling is needed because the tile has a fixed size.
        icon->setGeometry((kTileSize - kRowIcon) / 2, (kTileSize - kRowIcon) / 2, kRowIcon, kRowIcon);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The accent is looked up during painting, not stored, so a repaint after a theme change
        // picks up the new colour. The tint keeps 12 percent of its opacity, which leaves the full
        // accent glyph readable on top.
        painter.setBrush(ui::withAlphaF(ui::TobrixTokens::of(this).accent, kTileTint));
        painter.drawRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
    }
};

// A hairline between the rows of a card.
class RowRule final : public QWidget {
  public:
    // The widget is as tall as the line itself, so paintEvent can fill its whole rect; the width
    // comes from the layout.
    explicit RowRule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::TobrixTokens::of(this).hairline);
    }
};

// Builds an arrow button for a navigation row. A move that is not possible still gets a button,
// dimmed and without an action, so the arrows line up from row to row.
ui::TapTarget* moveControl(const QString& icon, const QString& label, bool enabled,
                           std::function<void()> onTap, QWidget* parent) {
    auto* glyph = new ui::IconGlyph(icon, kSmallIcon, &ui::TokenColors::textSecondary);
    // A disabled button receives an empty function, so it has nothing to run besides being marked
    // as disabled.
    auto* target =
        new ui::TapTarget(label, glyph, enabled ? std::move(onTap) : std::function<void()>(), parent);
    target->setTooltip(label);
    target->setEnabledState(enabled);
    if (!enabled) {
        // The effect is created for disabled buttons alone, as a widget with an effect is painted
        // through an extra buffer. The target takes ownership of it.
        auto* dim = new QGraphicsOpacityEffect(target);
        dim->setOpacity(kDisabledOpacity);
        target->setGraphicsEffect(dim);
    }
    return target;
}

}  // namespace

// The screen is held by reference and has to outlive this object. The strings and the callback are
// taken by value and moved in, so the object keeps its own copies.
SettingsBlocks::SettingsBlocks(SettingsScreen& screen, l10n::Strings strings, std::function<void()> rerender)
    : screen_(screen), strings_(std::move(strings)), rerender_(std::move(rerender)) {}

// Builds the rows in the order of settingsCategories. The highlight is fixed at build time, so a
// new selection shows once the list is built again.
QWidget* SettingsBlocks::categoryList(SettingsCategory selected, QWidget* parent) const {
    auto* section = new ui::SettingsSection(QString(), QString(), parent);
    section->setObjectName(QStringLiteral("settings-categories"));
    const std::vector<SettingsCategory>& all = settingsCategories();
    // The callbacks capture this pointer instead of `this`, so the rows keep working even when
    // this builder object is gone, as long as the screen exists.
    SettingsScreen* screen = &screen_;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const SettingsCategory category = all[i];
        ui::ListRow::Options options;
        options.title = categoryLabel(category, strings_);
        options.leading = rowIcon(categoryIcon(category));
        options.showChevron = true;
        // The last row gets no divider: with eight categories, index 7 fails 7 + 1 < 8.
        options.divider = i + 1 < all.size();
        options.selected = category == selected;
        options.onTap = [screen, category] { screen->select(category); };
        auto* row = new ui::ListRow(options);
        row->setObjectName(QStringLiteral("settings-category-") + categoryName(category));
        section->addRow(row);
    }
    return section;
}

// The widgets get the column's parent widget as their parent, so the column should already be
// installed on one. The title is passed on for the categories that can have one; it is empty in
// the pane, and each block then leaves its heading out or passes the empty text on. Each case
// returns, and a new category needs a case here or its page stays empty.
void SettingsBlocks::fill(QVBoxLayout* column, SettingsCategory category, bool inPane) const {
    QWidget* parent = column->parentWidget();
    const QString title = blockTitle(category, strings_, inPane);
    switch (category) {
        case SettingsCategory::account:
            column->addWidget(identityCard(parent));
            column->addWidget(accountBlock(parent));
            return;
        case SettingsCategory::appearance:
            column->addWidget(themeBlock(title, parent));
            column->addWidget(transparencyBlock(parent));
            return;
        case SettingsCategory::language:
            column->addWidget(languageBlock(title, parent));
            return;
        case SettingsCategory::navigation:
            column->addWidget(navBlock(title, parent));
            return;
        case SettingsCategory::alerts:
            column->addWidget(alertsBlock(parent));
            return;
        case SettingsCategory::pdf:
            column->addWidget(pdfBlock(title, parent));
            return;
        case SettingsCategory::currencies:
            column->addWidget(currenciesBlock(title, parent));
            return;
        case SettingsCategory::more:
            column->addWidget(moreBlocks(parent));
            return;
    }
}

// Lays out tile, texts and chevron in a row inside a tappable card that opens the profile. The
// identity is read once, so a changed name shows after the next build.
QWidget* SettingsBlocks::identityCard(QWidget* parent) const {
    const SettingsIdentity identity = settingsIdentity(screen_.session());
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(&screen_);
    // The content starts without a parent because the card receives it in its constructor further
    // down.
    auto* inner = new QWidget();
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCardPadding);
    row->addWidget(new IdentityTile(inner));
    auto* texts = new QWidget(inner);
    auto* textColumn = blockColumn(texts, 2);
    auto* titleText = new ui::TextLabel(identity.title, scale.headline, texts);
    titleText->setObjectName(QStringLiteral("settings-identity-title"));
    textColumn->addWidget(titleText);
    // The email is empty when there is no user or when the title already shows it; the label is
    // then left out instead of taking up an empty line.
    if (!identity.email.isEmpty()) {
        auto* email = new ui::TextLabel(identity.email, scale.footnote, texts);
        email->setColorRole(&ui::TokenColors::textSecondary);
        email->setObjectName(QStringLiteral("settings-identity-email"));
        textColumn->addWidget(email);
    }
    // The stretch of 1 gives the texts the spare width, which pushes the chevron to the far edge.
    row->addWidget(texts, 1);
    row->addWidget(new ui::IconGlyph(QStringLiteral("chevron_right"), kSmallIcon,
                                     &ui::TokenColors::textTertiary, inner));
    ui::AppCard::Options options;
    options.padding = QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    // The card is announced by the identity title.
    options.semanticsLabel = identity.title;
    SettingsScreen* screen = &screen_;
    options.onTap = [screen] { screen->open(QStringLiteral("/profile")); };
    auto* card = new ui::AppCard(inner, options, parent);
    card->setObjectName(QStringLiteral("settings-identity"));
    return card;
}

// The profile row is always there; the web pages and the superadmin row depend on the inputs and
// on the user's role.
QWidget* SettingsBlocks::accountBlock(QWidget* parent) const {
    const l10n::Strings& s = strings_;
    const bool admin = isSuperadmin(screen_.session());
    SettingsScreen* screen = &screen_;
    auto* section = new ui::SettingsSection(QString(), QString(), parent);
    section->addRow(linkRow(
        QStringLiteral("settings-profile"), QStringLiteral("person"), s.settingsProfile(),
        [screen] { screen->open(QStringLiteral("/profile")); }, true, true));
    // Without a callback for web pages the help and privacy rows are left out, as their taps would
    // lead nowhere.
    if (screen_.inputs().openWebPage) {
        section->addRow(linkRow(
            QStringLiteral("settings-help"), QStringLiteral("help_outline"), s.settingsHelp(),
            [screen] { screen->openWebPage(QStringLiteral("contact")); }, true, true));
        // The last argument is the divider. Privacy ends the section for ordinary users, so it
        // gets a line below it just when the superadmin row follows.
        section->addRow(linkRow(
            QStringLiteral("settings-privacy"), QStringLiteral("shield"), s.privacyTitle(),
            [screen] { screen->openWebPage(QStringLiteral("privacy")); }, true, admin));
    }
    if (admin) {
        section->addRow(linkRow(QStringLiteral("settings-superadmin"), QStringLiteral("admin_panel_settings"),
                                s.navSuperadmin(),
                                [screen] { screen->open(QStringLiteral("/superadmin")); }));
    }
    return section;
}

// Shows the three theme choices. A choice goes to the screen, and the controller's signal then
// sets the selection, so a change made elsewhere shows here too.
QWidget* SettingsBlocks::themeBlock(const QString& title, QWidget* parent) const {
    const l10n::Strings& s = strings_;
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("settings-theme"));
    auto* column = blockColumn(block, 8);
    if (!title.isEmpty()) {
        column->addWidget(new ui::SectionHeader(title, QString(), {}, block));
    }
    ui::ThemePreferenceController* theme = screen_.inputs().theme;
    // Without a controller the control still appears, with the system choice selected.
    const ui::ThemePreference current = theme ? theme->preference() : ui::ThemePreference::system;
    std::vector<std::pair<ui::ThemePreference, QString>> segments{
        {ui::ThemePreference::light, s.settingsThemeLight()},
        {ui::ThemePreference::dark, s.settingsThemeDark()},
        {ui::ThemePreference::system, s.settingsThemeSystem()}};
    SettingsScreen* screen = &screen_;
    auto* control = new ui::Segmented<ui::ThemePreference>(
        segments, current, [screen](const ui::ThemePreference& choice) { screen->setTheme(choice); }, {},
        block);
    control->setObjectName(QStringLiteral("settings-theme-choice"));
    if (theme) {
        QPointer<ui::Segmented<ui::ThemePreference>> guard(control);
        // The control is the context object, so Qt drops the connection when the control is
        // destroyed, and the captured controller is the sender and therefore alive during the
        // call. The selection is updated in place, without building the screen again.
        QObject::connect(theme, &ui::ThemePreferenceController::changed, control, [guard, theme] {
            if (guard) {
                guard->setSelected(theme->preference());
            }
        });
    }
    column->addWidget(control);
    return block;
}

// Shows a switch for the user's own flag. Without a controller the row stays visible, but it is
// off and has no change handler.
QWidget* SettingsBlocks::transparencyBlock(QWidget* parent) const {
    const l10n::Strings& s = strings_;
    auto* section = new ui::SettingsSection(QString(), QString(), parent);
    ui::ReduceTransparencyController* controller = screen_.inputs().reduceTransparency;
    SwitchRow::Options options;
    options.title = s.settingsReduceTransparency();
    options.subtitle = s.settingsReduceTransparencyHint();
    options.icon = QStringLiteral("visibility");
    options.value = controller && controller->userFlag();
    if (controller) {
        SettingsScreen* screen = &screen_;
        options.onChanged = [screen](bool on) { screen->setReduceTransparency(on); };
    }
    auto* row = new SwitchRow(options);
    row->setObjectName(QStringLiteral("settings-reduce-transparency"));
    if (controller) {
        // A change from any source runs the rerender callback, which builds the row afresh with
        // the new value. The row is the context object, so the connection ends with it and rebuilt
        // rows do not pile up old connections.
        QObject::connect(controller, &ui::ReduceTransparencyController::changed, row, rerender_);
    }
    section->addRow(row);
    return section;
}

QWidget* SettingsBlocks::languageBlock(const QString& title, QWidget* parent) const {
    const l10n::Strings& s = strings_;
    const LanguageChoices& languages = screen_.inputs().languages;
    auto* section = new ui::SettingsSection(title, QString(), parent);
    // The current code comes from the language input when it is set, otherwise from the translator
    // behind the strings in use.
    const QString code = languages.current ? languages.current() : s.translator().code();
    // If no list of languages is supplied, languageLabel gets an empty one and the row shows the
    // bare code.
    const QString label =
        languageLabel(code, languages.offered ? languages.offered() : QList<l10n::LocaleMeta>());
    SettingsScreen* screen = &screen_;
    section->addRow(linkRow(QStringLiteral("settings-language"), QStringLiteral("translate"), label,
                            [screen] { screen->openLanguageSheet(); }));
    return section;
}

// Builds one row per navigation id, visible ones first, with two arrows and below them either a
// switch or a note. The states come from navRows and navRowStates, so the limits for moving and
// hiding are not worked out again here.
QWidget* SettingsBlocks::navBlock(const QString& title, QWidget* parent) const {
    const l10n::Strings& s = strings_;
    auto* section = new ui::SettingsSection(title, s.settingsBottomNavHint(), parent);
    const std::shared_ptr<NavOrderController>& order = screen_.inputs().navOrder;
    // Without an order controller an empty order is passed, which leaves the sequence to the
    // navigation resolver.
    const std::vector<NavRowState> rows =
        navRowStates(navRows(screen_.hidden(), order ? order->state().value() : QStringList()));
    // Labels and icons are indexed by id because the rows follow the user's order, not that of the
    // primary destinations. An id missing from the hash would yield a default destination.
    QHash<QString, ui::NavDestination> destinations;
    for (const ui::NavDestination& destination : ui::NavDestination::primary(s)) {
        destinations.insert(destination.id, destination);
    }
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(&screen_);
    SettingsScreen* screen = &screen_;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const NavRowState& nav = rows[i];
        // The id is copied because the callbacks run long after the local rows vector is gone.
        const QString id = nav.id;
        const ui::NavDestination destination = destinations.value(id);
        auto* row = new QWidget();
        row->setObjectName(QStringLiteral("nav-") + id);
        auto* column = blockColumn(row, kNavRowGap);
        // Replaces the zero margins from blockColumn, since a section row of this kind has to
        // bring its own padding.
        column->setContentsMargins(kCardPadding, kNavRowPadding, kCardPadding, kNavRowPadding);
        auto* head = new QHBoxLayout();
        head->setSpacing(kNavRowPadding);
        head->addWidget(rowIcon(destination.icon));
        head->addWidget(new ui::TextLabel(destination.label, scale.body, row), 1);
        // Up and down ask for the same move with an offset of -1 or +1. The flags from
        // navRowStates switch off up on the first row, down on the last visible row, and both on
        // hidden rows.
        auto* up = moveControl(
            QStringLiteral("arrow_upward"), s.settingsMoveUp(), nav.canMoveUp,
            [screen, id] { screen->moveNav(id, -1); }, row);
        up->setObjectName(QStringLiteral("nav-up-") + id);
        auto* down = moveControl(
            QStringLiteral("arrow_downward"), s.settingsMoveDown(), nav.canMoveDown,
            [screen, id] { screen->moveNav(id, +1); }, row);
        down->setObjectName(QStringLiteral("nav-down-") + id);
        head->addWidget(up);
        head->addWidget(down);
        column->addLayout(head);
        // A locked row explains itself with a note in place of the switch, so this block offers no
        // way to hide it.
        if (nav.locked) {
            auto* locked = new ui::TextLabel(s.settingsNavItemLocked(), scale.footnote, row);
            locked->setColorRole(&ui::TokenColors::textSecondary);
            column->addWidget(locked);
        } else {
            std::vector<std::pair<bool, QString>> segments{{true, s.settingsNavItemOn()},
                                                           {false, s.settingsNavItemOff()}};
            auto* choice = new ui::Segmented<bool>(
                segments, nav.shown,
                [screen, id](const bool& on) {
                    // The change is queued and runs once control is back in the event loop. If it
                    // leads to the rows being rebuilt, the segmented control is no longer inside
                    // its own callback when it is deleted. With the screen as context, the call is
                    // dropped if the screen is destroyed first.
                    QMetaObject::invokeMethod(
                        screen, [screen, id, on] { screen->setNav(id, on); }, Qt::QueuedConnection);
                },
                {}, row);
            choice->setObjectName(QStringLiteral("nav-switch-") + id);
            column->addWidget(choice);
        }
        section->addRow(row);
        // Rules go between rows and not after the last one, so five rows get four rules.
        if (i + 1 < rows.size()) {
            section->addRow(new RowRule(nullptr));
        }
    }
    return section;
}

// Shows the consent and notification switches, and adds a button to the system settings when
// notifications are denied. The result is the bare section in the normal case and a wrapper around
// it in the denied case, so callers should rely on QWidget alone.
QWidget* SettingsBlocks::alertsBlock(QWidget* parent) const {
    const l10n::Strings& s = strings_;
    const api::SessionState state = screen_.session();
    const SettingsScreenInputs& inputs = screen_.inputs();
    SettingsScreen* screen = &screen_;
    auto* section = new ui::SettingsSection(QString(), QString(), parent);
    SwitchRow::Options consent;
    consent.title = s.assistantConsentSettingsLabel();
    consent.subtitle = s.assistantConsentSettingsHint();
    consent.icon = QStringLiteral("auto_awesome");
    // Consent counts as given when the user has a consent time; the time itself does not matter.
    // Without a user the switch is off and, as set below, has no handler.
    consent.value = state.user && state.user->aiConsentAt().has_value();
    consent.separator = true;
    if (state.user) {
        consent.onChanged = [screen](bool on) { screen->setConsent(on); };
    }
    auto* consentRow = new SwitchRow(consent);
    consentRow->setObjectName(QStringLiteral("settings-consent"));
    section->addRow(consentRow);
    // Read once for the whole block, so the subtitle and the button cannot disagree. A later
    // change shows after the next build.
    const bool denied = screen_.deniedFlag();
    SwitchRow::Options notifications;
    notifications.title = s.settingsNotifications();
    notifications.subtitle = denied ? s.settingsNotificationsDenied() : s.settingsNotificationsHint();
    notifications.icon = QStringLiteral("notifications");
    // Without a notification controller the switch shows as on.
    notifications.value = inputs.notifications ? inputs.notifications->state().value() : true;
    notifications.onChanged = [screen](bool on) { screen->setNotifications(on); };
    auto* notificationsRow = new SwitchRow(notifications);
    notificationsRow->setObjectName(QStringLiteral("settings-notifications"));
    section->addRow(notificationsRow);
    if (!denied) {
        return section;
    }
    auto* block = new QWidget(parent);
    auto* column = blockColumn(block, 8);
    // The section was created under the outer parent, so it has to move into the wrapper before
    // both are shown as one block.
    section->setParent(block);
    column->addWidget(section);
    // The function is copied into the button's callback, so the tap does not depend on the inputs
    // reference. It is tested at tap time, and without it the button does nothing.
    OpenOsSettings open = inputs.openOsSettings;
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

// A single row that leads to the letterhead page; the hint belongs to the section and shows in
// both layouts.
QWidget* SettingsBlocks::pdfBlock(const QString& title, QWidget* parent) const {
    const l10n::Strings& s = strings_;
    auto* section = new ui::SettingsSection(title, s.settingsPdfHint(), parent);
    SettingsScreen* screen = &screen_;
    section->addRow(linkRow(QStringLiteral("settings-pdf"), QStringLiteral("description"),
                            s.settingsPdfBackground(),
                            [screen] { screen->open(QStringLiteral("/pdf-letterhead")); }));
    return section;
}

// Builds one row per currency, with the default one starred, and an add button below. Tapping
// another row makes it the default, and the cross removes a code; both compute a new list and have
// the screen save it.
QWidget* SettingsBlocks::currenciesBlock(const QString& title, QWidget* parent) const {
    const l10n::Strings& s = strings_;
    auto* block = new QWidget(parent);
    auto* column = blockColumn(block, 12);
    auto* section = new ui::SettingsSection(title, s.settingsCurrencyHint(), block);
    // The callbacks below each capture a copy of this list, so a tap acts on the currencies and
    // the order that the user sees in these rows.
    const QStringList list = screen_.currencies();
    const std::vector<CurrencyRowState> rows = currencyRowStates(list);
    SettingsScreen* screen = &screen_;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString code = rows[i].code;
        const bool isDefault = rows[i].isDefault;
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
        // The filled and the outlined star carry different names, so the default row can be told
        // apart in the widget tree.
        star->setObjectName(isDefault ? QStringLiteral("currency-star-filled")
                                      : QStringLiteral("currency-star"));
        endRow->addWidget(star);
        // A lone currency gets no cross, so the list cannot be emptied from here.
        if (rows[i].removable) {
            // The spoken label includes the code, such as the remove word followed by EUR, because
            // several of these buttons can sit in one list. The tooltip needs just the word, as
            // the row shows the code.
            auto* remove = new ui::TapTarget(
                s.commonRemove() + QLatin1Char(' ') + code,
                new ui::IconGlyph(QStringLiteral("close"), kSmallIcon, &ui::TokenColors::textSecondary),
                [screen, list, code] {
                    core::spawn(screen->saveCurrencies(withoutCurrency(list, code)),
                                QStringLiteral("remove currency"));
                },
                end);
            remove->setTooltip(s.commonRemove());
            remove->setObjectName(QStringLiteral("settings-currency-remove-") + code);
            endRow->addWidget(remove);
        }
        options.trailing = end;
        options.selected = isDefault;
        options.divider = i + 1 < rows.size();
        // The default row has nothing to change, so it gets no tap action; its spoken label adds
        // the hint text to the code instead. The other rows get the action and keep their plain
        // title.
        if (isDefault) {
            options.semanticsLabel = code + QStringLiteral(", ") + s.settingsCurrencyHint();
        } else {
            options.onTap = [screen, list, code] {
                core::spawn(screen->saveCurrencies(withDefaultCurrency(list, code)),
                            QStringLiteral("default currency"));
            };
        }
        auto* row = new ui::ListRow(options);
        row->setObjectName(QStringLiteral("settings-currency-") + code);
        section->addRow(row);
    }
    column->addWidget(section);
    auto* add = new ui::AppButton(
        s.settingsAddCurrency(), [screen] { screen->openCurrencySheet(); },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::outline, .icon = QStringLiteral("add")},
        block);
    add->setObjectName(QStringLiteral("settings-add-currency"));
    column->addWidget(add, 0, Qt::AlignLeading);
    return block;
}

// Stacks the optional entries, each tied to its own input or session flag. With none of them
// present the block is an empty widget, which fill still adds to the column.
QWidget* SettingsBlocks::moreBlocks(QWidget* parent) const {
    const l10n::Strings& s = strings_;
    const api::SessionState state = screen_.session();
    const SettingsScreenInputs& inputs = screen_.inputs();
    SettingsScreen* screen = &screen_;
    auto* block = new QWidget(parent);
    auto* column = blockColumn(block, SettingsScreen::kBlockGap);
    if (inputs.reopenGetStarted) {
        auto* section = new ui::SettingsSection(QString(), QString(), block);
        // The false turns off the chevron, since this row starts an action and does not lead to a
        // settings page.
        section->addRow(linkRow(
            QStringLiteral("settings-get-started"), QStringLiteral("flag"), s.settingsGetStartedShow(),
            [screen] { screen->reopenGetStarted(); }, false));
        column->addWidget(section);
    }
    if (inputs.updater) {
        column->addWidget(new update::UpdateSettingsSection(inputs.updater, block));
    }
    // The way back appears while the session is impersonating. Its subtitle names the viewed user
    // through viewedName, which falls back to the email when there is no name.
    if (state.impersonating) {
        auto* section = new ui::SettingsSection(QString(), QString(), block);
        section->addRow(linkRow(
            QStringLiteral("settings-back-to-admin"), QStringLiteral("undo"), s.superadminBackToAdmin(),
            [screen] { screen->backToAdmin(); }, true, false, s.superadminViewingAs(viewedName(state))));
        column->addWidget(section);
    }
    // Without a logout input there is no button, so a tap cannot reach the screen's logout with
    // nothing to run.
    if (inputs.logout) {
        auto* logoutButton = new ui::AppButton(
            s.authLogout(), [screen] { screen->logout(); },
            ui::AppButton::Options{.variant = ui::AppButtonVariant::secondary,
                                   .icon = QStringLiteral("logout")},
            block);
        logoutButton->setObjectName(QStringLiteral("settings-logout"));
        column->addWidget(logoutButton);
    }
    return block;
}

}  // namespace tobrix::settings
