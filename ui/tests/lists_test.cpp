/*
 * Checks how the list widgets react to pointer, keys, new state and theme by driving real widgets
 * and reading back accessors, callbacks, signals and, in one test, pixels. All tests but the draft
 * store's use the Lists fixture, whose window supplies the theme, English strings and a haptic
 * counter. The usual path is to build a widget, call settle() so that layout and deferred deletion
 * catch up, send an event and compare what was recorded. Tests that need another contrast or
 * motion setting open a nested ScopedAppearance, which ends with its block.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/outbox_views.h"
#include "ui/src/widgets/row_list.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::ui {
namespace {

// The catalogues are loaded once and kept for the whole run, while each call builds a new
// Translator from the English one. Callers can hold or drop their pointer independently.
std::shared_ptr<const l10n::Translator> englishTranslator() {
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value(QStringLiteral("en")), std::nullopt, false,
                                                    QStringLiteral("en"));
}

// The window that the widgets are put into. appearance is declared first, so reduced motion is in
// force before the window is built and until after its children are gone. The scopes and the
// layout are children of the window and go with it. GoogleTest builds a new fixture for each test,
// so haptics starts at 0 and no row is left from another test.
class Lists : public ::testing::Test {
  protected:
    Lists() : appearance({.reducedMotion = true}) {
        // Set before show(), so that the window counts as visible and is laid out without
        // appearing on a screen.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(420, 600);
        installTheme(&window, resolveTheme(ThemePreference::light, false, false, false));
        new l10n::StringsScope(englishTranslator(), &window);
        new HapticsScope([this] { ++haptics; }, &window);
        layout = new QVBoxLayout(&window);
        window.show();
        // Focus and QApplication::focusWidget() depend on an active window, so it is activated
        // here by hand.
        QApplication::setActiveWindow(&window);
    }

    // Brings the widgets up to date without waiting for time to pass. Outside an event loop
    // processEvents() leaves deleteLater() requests pending, so they are sent explicitly, and the
    // last pass handles the relayout that the deletions cause. A running animation is not waited
    // for.
    static void settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Sends enter or leave straight to the widget, so the position of the real pointer does not
    // matter. settle() runs at the end, so controls that come or go with hover can be read right
    // after the call.
    void hover(QWidget* w, bool in) {
        if (in) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
            QApplication::sendEvent(w, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(w, &leave);
        }
        settle();
    }

    // The window owns the row, so the pointer holds until the window goes or the test deletes the
    // row. Rows from earlier calls stay above it in the layout.
    ListRow* row(ListRow::Options options) {
        auto* r = new ListRow(std::move(options), &window);
        layout->addWidget(r);
        settle();
        return r;
    }

    ScopedAppearance appearance;
    QWidget window;
    QVBoxLayout* layout;
    int haptics = 0;
};

// Follows one row through rest, hover and leave. The accessors return null or an empty list for
// controls that are not there at the moment, so they are read again after each hover() instead of
// being kept.
TEST_F(Lists, HoverSwapsTheChevronForTheMoreButtonAndShowsInlineActions) {
    int more = 0;
    int edits = 0;
    ListRow* r =
        row({.title = QStringLiteral("Sara"),
             .onTap = [] {},
             .onMore = [&more] { ++more; },
             .moreLabel = QStringLiteral("More for Sara"),
             .showChevron = true,
             .actions = {{QStringLiteral("edit"), QStringLiteral("Edit"), [&edits] { ++edits; }}},
             .destructiveActions = {{QStringLiteral("delete"), QStringLiteral("Delete"), [] {}, true}}});
    EXPECT_NE(r->chevron(), nullptr);
    EXPECT_EQ(r->moreButton(), nullptr);
    EXPECT_TRUE(r->actionButtons().empty());

    hover(r, true);
    EXPECT_EQ(r->chevron(), nullptr);
    ASSERT_NE(r->moreButton(), nullptr);
    EXPECT_EQ(r->moreButton()->accessibleName(), "More for Sara");
    // ASSERT and not EXPECT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(r->actionButtons().size(), 2u);
    // Destructive actions come first.
    EXPECT_EQ(r->actionButtons()[0]->accessibleName(), "Delete");
    EXPECT_EQ(r->actionButtons()[1]->accessibleName(), "Edit");
    QTest::mouseClick(r->actionButtons()[1], Qt::LeftButton);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(haptics, 1);
    QTest::mouseClick(r->moreButton(), Qt::LeftButton);
    EXPECT_EQ(more, 1);

    hover(r, false);
    EXPECT_NE(r->chevron(), nullptr);
    EXPECT_TRUE(r->actionButtons().empty());
}

// A row that takes input opens its menu on a right click if it has entries, and calls onMore
// otherwise. Menu entries alone do not make a row or a card take input, so the last two widgets
// open nothing although their menus are not empty.
TEST_F(Lists, RightClickOpensTheMenuWhenThereIsOneElseCallsMore) {
    OverlayHost* host = OverlayHost::of(&window);
    int more = 0;
    const std::vector<MenuAction> menu{{.label = QStringLiteral("Archive"), .onSelected = nullptr}};
    // This row has both a menu and onMore, so the count of 0 below shows that the menu wins.
    ListRow* withMenu = row({.title = QStringLiteral("A"),
                             .onMore = [&more] { ++more; },
                             .moreLabel = QStringLiteral("More"),
                             .menuActions = menu});
    QTest::mouseClick(withMenu, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    settle();
    EXPECT_EQ(host->popupCount(), 1);
    EXPECT_EQ(more, 0);
    // The open menu holds the focus, so Escape is sent there and not to the row. The menu has to
    // be closed here, or the later popup counts would start from 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    ASSERT_EQ(host->popupCount(), 0);

    ListRow* onlyMore =
        row({.title = QStringLiteral("B"), .onMore = [&more] { ++more; }, .moreLabel = "More"});
    QTest::mouseClick(onlyMore, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    settle();
    EXPECT_EQ(host->popupCount(), 0);
    EXPECT_EQ(more, 1);
    // The right click calls more without the haptic; a long press plays it.
    EXPECT_EQ(haptics, 0);

    // Only a menu: the row takes no input at all.
    ListRow* inert = row({.title = QStringLiteral("C"), .menuActions = menu});
    EXPECT_FALSE(inert->isInteractive());
    EXPECT_FALSE(inert->isActive());
    QTest::mouseClick(inert, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    settle();
    EXPECT_EQ(host->popupCount(), 0);

    // A card without a tap ignores right clicks even with menu actions.
    auto* card = new AppCard(new QWidget, {.menuActions = menu}, &window);
    layout->addWidget(card);
    settle();
    EXPECT_FALSE(card->isActive());
    QTest::mouseClick(card, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    settle();
    EXPECT_EQ(host->popupCount(), 0);
}

// The keys take the first action of the destructive list, and without one the first flagged action
// of the plain list. In the second case Remove is flagged too, but Archive runs because its list
// comes first.
TEST_F(Lists, DeleteAndBackspaceRunTheFirstDestructiveActionOnly) {
    struct Case {
        const char* name;
        std::vector<RowAction> actions;
        std::vector<RowAction> destructive;
        QString expected;  // which action ran, empty for none
    };
    QString ran;
    // Each action has the id delete, even Edit, so picking by id would fail the last case: only
    // the list and the flag may decide. label is captured as a pointer, which holds because the
    // callers pass string literals.
    auto action = [&ran](const char* label, bool destructive) {
        return RowAction{QStringLiteral("delete"), QString::fromLatin1(label),
                         [&ran, label] { ran = QString::fromLatin1(label); }, destructive};
    };
    const Case cases[] = {
        {"one destructive", {}, {action("Delete", true)}, "Delete"},
        {"two destructive: the first of the destructive list",
         {action("Remove", true)},
         {action("Archive", true), action("Delete", true)},
         "Archive"},
        {"destructive flag in the plain list still counts",
         {action("Edit", false), action("Remove", true)},
         {},
         "Remove"},
        {"no destructive action: keys do nothing", {action("Edit", false)}, {}, ""},
    };
    for (const Case& c : cases) {
        // The record and the haptic count are reset for each key, so what Delete did cannot
        // satisfy the check for Backspace.
        for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
            ran.clear();
            haptics = 0;
            ListRow* r = row({.title = QStringLiteral("Row"),
                              .onTap = [] {},
                              .actions = c.actions,
                              .destructiveActions = c.destructive});
            r->setFocus(Qt::TabFocusReason);
            QTest::keyClick(r, key);
            EXPECT_EQ(ran, c.expected) << c.name;
            EXPECT_EQ(haptics, c.expected.isEmpty() ? 0 : 1) << c.name;
            // Deleted at once, so the eight rows of this loop, four cases with two keys, do not
            // pile up in the layout.
            delete r;
        }
    }
}

// The spoken name is the title, followed by a comma and the subtitle if there is one;
// semanticsLabel replaces both. The background is read through its colour role, so the checks do
// not depend on the colour values of a theme.
TEST_F(Lists, RowLabelsBackgroundsAndAssistiveActions) {
    ListRow* plain = row({.title = QStringLiteral("Rent")});
    EXPECT_EQ(plain->accessibleName(), "Rent");
    ListRow* sub = row({.title = QStringLiteral("Rent"), .subtitle = QStringLiteral("March")});
    EXPECT_EQ(sub->accessibleName(), "Rent, March");
    ListRow* labelled = row({.title = QStringLiteral("Rent"), .semanticsLabel = QStringLiteral("Rent paid")});
    EXPECT_EQ(labelled->accessibleName(), "Rent paid");

    // Selected wins over hover and press.
    ListRow* selected = row({.title = QStringLiteral("Sel"), .onTap = [] {}, .selected = true});
    hover(selected, true);
    // The button is still down while the background is read, so selected, hovered and pressed all
    // apply at once.
    QTest::mousePress(selected, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(selected->backgroundRole(), &TokenColors::accentSoft);
    QTest::mouseRelease(selected, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // Hovering a row that has only inline actions keeps the plain surface.
    ListRow* actionsOnly = row(
        {.title = QStringLiteral("X"), .actions = {{QStringLiteral("edit"), QStringLiteral("Edit"), [] {}}}});
    hover(actionsOnly, true);
    EXPECT_EQ(actionsOnly->backgroundRole(), &TokenColors::surface);
    ListRow* tappable = row({.title = QStringLiteral("Y"), .onTap = [] {}});
    hover(tappable, true);
    EXPECT_EQ(tappable->backgroundRole(), &TokenColors::surfaceStrong);

    int more = 0;
    int edit = 0;
    // The click above may have played a haptic, so the last check compares with this count and not
    // with 0.
    const int hapticsBefore = haptics;
    ListRow* full = row({.title = QStringLiteral("Z"),
                         .onMore = [&more] { ++more; },
                         .moreLabel = QStringLiteral("More"),
                         .actions = {{QStringLiteral("edit"), QStringLiteral("Edit"), [&edit] { ++edit; }}}});
    // Assistive actions go by their visible labels and not by their ids, with the more action in
    // front of the inline ones. Running one takes the same label.
    EXPECT_EQ(full->assistiveActionNames(), (QStringList{"More", "Edit"}));
    full->runAssistiveAction(QStringLiteral("More"));
    full->runAssistiveAction(QStringLiteral("Edit"));
    EXPECT_EQ(more, 1);
    EXPECT_EQ(edit, 1);
    EXPECT_EQ(haptics, hapticsBefore) << "assistive actions play no haptic";
}

// The selection is found by comparing values. A click reports the value of the segment that was
// hit, and a click on the selected segment reports nothing.
TEST_F(Lists, SegmentedControlSelectsByValue) {
    std::vector<QString> changes;
    auto* control = new Segmented<QString>(
        {{"give", "Give"}, {"get", "Get"}, {"split", "Split"}}, QStringLiteral("give"),
        [&changes](const QString& v) { changes.push_back(v); }, {}, &window);
    // The numbers below follow from this width. Three bodies of 96 make 288 of the 300 px, which
    // leaves 12 for edges and gaps, and the second body starts at 102, one body plus 6.
    control->setFixedWidth(300);
    layout->addWidget(control);
    settle();
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(control->segmentBody(i).width(), 96) << i;
        EXPECT_EQ(control->segments()[static_cast<std::size_t>(i)]->width(), 96) << i;
    }
    EXPECT_DOUBLE_EQ(control->segmentBody(1).left(), 102);
    // The selected segment: nothing, no haptic.
    QTest::mouseClick(control->segments()[0], Qt::LeftButton);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(haptics, 0);
    QTest::mouseClick(control->segments()[2], Qt::LeftButton);
    EXPECT_EQ(changes, std::vector<QString>{"split"});
    EXPECT_EQ(haptics, 1);

    // A value matching no segment: none is selected and any tap selects.
    changes.clear();
    // In this control true does match the first segment. What differs is the fourth argument, a
    // builder that draws an emoji in place of the label.
    auto* none = new Segmented<bool>(
        {{true, "Me"}, {false, "Them"}}, true, [](const bool&) {},
        [](QWidget* parent, const bool& value, bool) -> QWidget* {
            return new TextLabel(value ? QStringLiteral("🙂") : QStringLiteral("🙃"), TextStyle{},
                                 parent);
        },
        &window);
    layout->addWidget(none);
    settle();
    // The builder replaces the visible text, not what screen readers hear.
    EXPECT_EQ(none->segments()[0]->accessibleName(), "Me");
    EXPECT_EQ(none->segments()[1]->accessibleName(), "Them");
    // No segment has the value zzz, so the index is -1 and not 0, and a click on the first segment
    // counts as a change.
    auto* unknown = new Segmented<QString>(
        {{"a", "A"}, {"b", "B"}}, QStringLiteral("zzz"),
        [&changes](const QString& v) { changes.push_back(v); }, {}, &window);
    layout->addWidget(unknown);
    settle();
    EXPECT_EQ(unknown->selectedIndex(), -1);
    // checked() returns an optional, so both an unset state and false count as not selected.
    EXPECT_FALSE(unknown->segments()[0]->checked().value_or(false));
    QTest::mouseClick(unknown->segments()[0], Qt::LeftButton);
    EXPECT_EQ(changes, std::vector<QString>{"a"});
}

// EmptyState and ErrorState follow the same rule. A label without a handler would give a button
// that does nothing, and a handler without a label a button that says nothing, so neither gets
// one.
TEST_F(Lists, StatesShowTheirButtonOnlyWithLabelAndAction) {
    struct Case {
        const char* name;
        QString label;
        bool action;
        bool button;
    };
    const Case cases[] = {
        {"label and action", QStringLiteral("Add"), true, true},
        {"label without action", QStringLiteral("Add"), false, false},
        {"action without label", QString(), true, false},
    };
    for (const Case& c : cases) {
        // Both widgets live on the stack with the window as parent. They are destroyed at the end
        // of each round, before the window, and a destroyed child leaves its parent, so nothing is
        // deleted twice.
        EmptyState empty(QStringLiteral("search_off"), QStringLiteral("Nothing"), c.label,
                         c.action ? std::function<void()>([] {}) : nullptr, &window);
        EXPECT_EQ(empty.actionButton() != nullptr, c.button) << c.name;
        ErrorState error(QStringLiteral("Could not load"), c.label,
                         c.action ? std::function<void()>([] {}) : nullptr, &window);
        EXPECT_EQ(error.actionButton() != nullptr, c.button) << c.name;
    }
}

// At 900 px the window is wider than the block may be, so kMaxWidth sets the width. A title higher
// than one and a half line heights has taken at least two lines, and one that is not elided has
// lost no text.
TEST_F(Lists, ALongTitleWrapsWithin360AndStaysCentred) {
    auto* empty =
        new EmptyState(QStringLiteral("receipt_long"),
                       QStringLiteral("No receipts yet. Add one by dropping a photo or a PDF here, or by "
                                      "scanning a paper receipt with the camera."),
                       QString(), nullptr, &window);
    window.resize(900, 700);
    layout->addWidget(empty);
    settle();
    const QRect block = empty->blockGeometry();
    EXPECT_EQ(block.width(), CenteredMessage::kMaxWidth);
    EXPECT_NEAR(block.center().x(), empty->width() / 2, 1);
    EXPECT_GT(empty->titleLabel()->height(), empty->titleLabel()->style().lineHeight * 1.5)
        << "block " << block.width() << "x" << block.height() << " title " << empty->titleLabel()->width();
    EXPECT_FALSE(empty->titleLabel()->isElided());
    // 30 % of the free height above the block.
    const int free = empty->height() - (block.height() + 2 * CenteredMessage::kPadding);
    EXPECT_NEAR(block.top() - CenteredMessage::kPadding, free * 0.3, 1);
}

// setOnline() runs the builder again with the new value, once for each change, as the recorded
// true, false, true shows. content() and note() are therefore read again after each change and not
// kept.
TEST_F(Lists, NeedsInternetAddsTheNoteUnderTheSameControlWhileOffline) {
    std::vector<bool> built;
    auto* wrapper = new NeedsInternet(
        true,
        [&built](QWidget* parent, bool online) -> QWidget* {
            built.push_back(online);
            return new AppButton(QStringLiteral("Send"), online ? std::function<void()>([] {}) : nullptr, {},
                                 parent);
        },
        &window);
    layout->addWidget(wrapper);
    settle();
    EXPECT_EQ(wrapper->note(), nullptr);
    wrapper->setOnline(false);
    settle();
    ASSERT_NE(wrapper->note(), nullptr);
    // The cast holds because the builder above returns an AppButton. The null handler passed while
    // offline is what makes that button inactive.
    EXPECT_FALSE(static_cast<AppButton*>(wrapper->content())->isButtonActive());
    auto* noteText = wrapper->note()->findChild<TextLabel*>();
    ASSERT_NE(noteText, nullptr);
    EXPECT_EQ(noteText->text(), "Needs an internet connection");
    EXPECT_GT(wrapper->note()->y(), wrapper->content()->geometry().bottom());
    wrapper->setOnline(true);
    settle();
    EXPECT_EQ(wrapper->note(), nullptr);
    EXPECT_EQ(built, (std::vector<bool>{true, false, true}));
}

// One banner goes through all the cases, so each state has to replace the one before it
// completely, down to the last, which hides the banner again. The text is the offline label
// followed by the counts, joined by a middle dot when both are there.
TEST_F(Lists, BannerTextLookAndTapFollowTheCounts) {
    const l10n::Strings strings(englishTranslator());
    struct Case {
        const char* name;
        bool offline;
        int waiting;
        int refused;
        QString text;
        bool tappable;
    };
    const Case cases[] = {
        {"online, one waiting", false, 1, 0, "1 waiting", true},
        {"offline, nothing queued", true, 0, 0, "You’re offline.", false},
        {"offline, one refused and two waiting", true, 2, 1, "You’re offline. · 2 waiting · 1 not sent",
         true},
        {"online, nothing queued", false, 0, 0, "", false},
    };
    auto* banner = new OfflineBanner(&window);
    for (const Case& c : cases) {
        OfflineBanner::State state;
        state.offline = c.offline;
        // The label is filled in even for the online cases. With one entry waiting online the text
        // is still just the count, so the offline flag decides whether the label is used.
        state.offlineLabel = strings.pwaOffline();
        state.countsText = outboxCountsText(strings, c.waiting, c.refused);
        state.attention = c.refused > 0;
        // Without queued entries there is nothing to open, so onTap stays empty and no tap target
        // is expected. With two waiting and one refused the sum is 3 and the banner can be tapped.
        if (c.waiting + c.refused > 0) {
            state.onTap = [] {};
        }
        state.tapHint = strings.pwaOpenOutbox();
        banner->setState(state);
        settle();
        EXPECT_EQ(banner->text(), c.text) << c.name;
        EXPECT_EQ(banner->isShown(), !c.text.isEmpty()) << c.name;
        EXPECT_EQ(banner->isVisible(), !c.text.isEmpty()) << c.name;
        EXPECT_EQ(banner->tapTarget() != nullptr, c.tappable) << c.name;
        // Without a tap target the capsule itself carries the spoken name. pill() is tested first
        // because the case without text may have no capsule.
        if (banner->pill() && !c.tappable) {
            EXPECT_EQ(banner->pill()->accessibleName(), c.text) << c.name;
        }
    }
    // Placed at the top centre, 6 px below the top with its shadow margin around the capsule.
    banner->setState({.offline = true, .offlineLabel = strings.pwaOffline()});
    settle();
    EXPECT_NEAR(banner->geometry().center().x(), window.width() / 2, 1);
}

// The fixture turns motion off, so it is turned on here to see two capsules at once: the old one
// becomes leavingPill() and a new one takes its place. settle() does not wait for time to pass, so
// the old capsule is still leaving when it is read.
TEST_F(Lists, BannerSwitchesCapsulesWhenItsTextChanges) {
    ScopedAppearance motion({.reducedMotion = false});
    auto* banner = new OfflineBanner(&window);
    banner->setState({.countsText = QStringLiteral("1 waiting"), .onTap = [] {}});
    settle();
    QWidget* first = banner->pill();
    banner->setState({.countsText = QStringLiteral("2 waiting"), .onTap = [] {}});
    settle();
    EXPECT_EQ(banner->leavingPill(), first);
    EXPECT_NE(banner->pill(), first);
    EXPECT_EQ(banner->text(), "2 waiting");
    // Under reduced motion the old capsule goes at once.
    ScopedAppearance still({.reducedMotion = true});
    banner->setState({.countsText = QStringLiteral("3 waiting"), .onTap = [] {}});
    settle();
    EXPECT_EQ(banner->leavingPill(), nullptr);
}

// The id is built from the title, so a callback can be matched to its entry: Dinner gives
// id-Dinner, and an untitled entry gives id-. Kind and amount are fixed, and canEdit is off unless
// asked for.
PendingEntryView view(const QString& title, bool attention, std::optional<QString> reason = std::nullopt,
                      bool canEdit = false) {
    return {QStringLiteral("id-") + title,
            title,
            QStringLiteral("Expense"),
            PendingAmount{1250, "EUR"},
            attention,
            std::move(reason),
            canEdit};
}

// Takes one panel through its states by changing parts of the same State and passing it whole to
// setState(). What a step does not change carries over to the next, so the order of the steps
// matters.
TEST_F(Lists, PanelSummaryTilesAndSendNow) {
    int sends = 0;
    std::vector<QString> discarded;
    std::vector<QString> edited;
    OutboxPanel::State state;
    // Both entries need attention but differ in the rest. The first has a title and a reason and
    // cannot be edited; the second has neither and can be. The tile checks below read off these
    // differences.
    state.entries = {view("Dinner", true, QStringLiteral("This no longer exists.")),
                     view("", true, std::nullopt, true)};
    state.onSendNow = [&sends] { ++sends; };
    state.onDiscard = [&discarded](const PendingEntryView& v) { discarded.push_back(v.id); };
    state.onEdit = [&edited](const PendingEntryView& v) { edited.push_back(v.id); };
    auto* panel = new OutboxPanel(state, &window);
    layout->addWidget(panel);
    settle();
    // Only refused entries: the summary has only the not-sent count.
    EXPECT_EQ(panel->summary()->text(), "2 not sent");
    // The tiles are found by object name, in the order of the entries, so tiles[0] is Dinner. If
    // an object name changes in the panel, these lookups find nothing.
    const QList<QWidget*> tiles = panel->findChildren<QWidget*>(QStringLiteral("outboxEntry"));
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles[0]->findChild<TextLabel*>(QStringLiteral("outboxEntryStatus"))->text(),
              "Expense · Not sent");
    EXPECT_EQ(tiles[0]->findChild<TextLabel*>(QStringLiteral("outboxEntryReason"))->text(),
              "This no longer exists.");
    EXPECT_EQ(tiles[0]->findChild<AppButton*>(QStringLiteral("outboxEdit")), nullptr);
    // Untitled: the kind stands in the title and the status line is the status alone.
    EXPECT_EQ(tiles[1]->findChild<TextLabel*>(QStringLiteral("outboxEntryTitle"))->text(), "Expense");
    EXPECT_EQ(tiles[1]->findChild<TextLabel*>(QStringLiteral("outboxEntryStatus"))->text(), "Not sent");
    EXPECT_EQ(tiles[1]->findChild<QWidget*>(QStringLiteral("outboxEntryHead"))->accessibleName(),
              "Expense, Not sent");
    EXPECT_EQ(tiles[1]->findChild<TextLabel*>(QStringLiteral("outboxEntryReason")), nullptr);
    QTest::mouseClick(tiles[1]->findChild<AppButton*>(QStringLiteral("outboxEdit")), Qt::LeftButton);
    QTest::mouseClick(tiles[0]->findChild<AppButton*>(QStringLiteral("outboxDiscard")), Qt::LeftButton);
    EXPECT_EQ(edited, std::vector<QString>{"id-"});
    EXPECT_EQ(discarded, std::vector<QString>{"id-Dinner"});

    QTest::mouseClick(panel->sendNowButton(), Qt::LeftButton);
    EXPECT_EQ(sends, 1);
    // online has not been set so far, so the missing note also shows that a State starts out
    // online.
    EXPECT_EQ(panel->sendNowWrapper()->note(), nullptr);

    // Offline: disabled with the note; sending: busy and deaf.
    state.online = false;
    panel->setState(state);
    settle();
    EXPECT_FALSE(panel->sendNowButton()->isButtonActive());
    EXPECT_NE(panel->sendNowWrapper()->note(), nullptr);
    // Back online, so that the click below is ignored because of sending alone. The count stays at
    // 1 from the earlier click.
    state.online = true;
    state.sending = true;
    panel->setState(state);
    settle();
    EXPECT_TRUE(panel->sendNowButton()->isLoading());
    QTest::mouseClick(panel->sendNowButton(), Qt::LeftButton);
    EXPECT_EQ(sends, 1);

    // Mixed entries: waiting count first.
    state.entries = {view("A", false), view("B", true), view("C", false)};
    panel->setState(state);
    settle();
    EXPECT_EQ(panel->summary()->text(), "2 waiting · 1 not sent");
    // Without entries the panel drops the summary and shows an EmptyState instead.
    state.entries.clear();
    panel->setState(state);
    settle();
    EXPECT_EQ(panel->summary(), nullptr);
    EXPECT_NE(panel->findChild<EmptyState*>(), nullptr);
}

// In a row 300 wide the amount gives up 52 without a leading widget (300 - 248) and 104 with one
// (300 - 196). Taking 104 from 100 would leave -4, yet the result is 24, so the amount keeps some
// room even in a very narrow row.
TEST_F(Lists, PendingRowDimsItsContentAndKeepsTheAmountInItsRoom) {
    EXPECT_EQ(PendingRow::amountMaxWidth(100, true), 24);
    EXPECT_EQ(PendingRow::amountMaxWidth(300, true), 196);
    EXPECT_EQ(PendingRow::amountMaxWidth(300, false), 248);
    int taps = 0;
    PendingEntryView v = view("", false);
    // A long amount, so that its natural width does not fit the row in the 200 px window set
    // below.
    v.amount = PendingAmount{123456789, QStringLiteral("EUR")};
    // This local variable hides the fixture's row() method for the rest of the test, so the widget
    // is added to the layout by hand.
    auto* row = new PendingRow(
        v, [&taps] { ++taps; }, new Avatar(QStringLiteral("Sara"), 40), &window);
    window.resize(200, 400);
    layout->addWidget(row);
    settle();
    EXPECT_EQ(row->accessibleName(), "Expense, Waiting to send");
    EXPECT_GE(row->height(), PendingRow::kMinHeight);
    ASSERT_NE(row->amount(), nullptr);
    EXPECT_LE(row->amount()->width(), row->amount()->sizeHint().width());
    // A width strictly below the size hint is needed here: an amount that simply fitted would pass
    // the check above as well.
    EXPECT_LT(row->amount()->width(), row->amount()->sizeHint().width())
        << "the amount is scaled down to fit";
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(taps, 1);
}

// DraftA and DraftB are unrelated types saved under the same key below, so the store can tell them
// apart only by type.
struct DraftA {
    QString groupId;
    QString note;
};
struct DraftB {
    QString friendId;
};

// peek() returns a draft only when the stored type is the one asked for, and it neither removes
// the draft nor signals. The final count of 4 is made up of two DraftA saves, one DraftB save and
// the last clear, so a save over an existing draft signals again.
TEST(FormDrafts, PeekByTypeAndNotifyOnlyOnChange) {
    FormDraftStore store;
    QSignalSpy spy(&store, &FormDraftStore::changed);
    store.clear(QStringLiteral("expense"));
    EXPECT_EQ(spy.count(), 0) << "clearing nothing notifies nobody";
    store.save(QStringLiteral("expense"), DraftA{"g1", "first"});
    store.save(QStringLiteral("expense"), DraftA{"g1", "second"});
    EXPECT_EQ(spy.count(), 2);
    ASSERT_TRUE(store.peek<DraftA>(QStringLiteral("expense")));
    EXPECT_EQ(store.peek<DraftA>(QStringLiteral("expense"))->note, "second");
    // Another type under the same key: nothing, and the draft stays.
    EXPECT_FALSE(store.peek<DraftB>(QStringLiteral("expense")));
    EXPECT_TRUE(store.contains(QStringLiteral("expense")));
    EXPECT_EQ(spy.count(), 2);
    // The other sheet's draft replaces it.
    store.save(QStringLiteral("expense"), DraftB{"f1"});
    EXPECT_FALSE(store.peek<DraftA>(QStringLiteral("expense")));
    store.clear(QStringLiteral("expense"));
    EXPECT_EQ(spy.count(), 4);
    EXPECT_FALSE(store.contains(QStringLiteral("expense")));
}

// The two buttons differ in width as well as in action: continuing fills the whole offer and
// starting over stays narrower. Each click has to raise its own counter and leave the other alone.
TEST_F(Lists, ContinueDraftOfferCallsItsTwoActions) {
    int continued = 0;
    int restarted = 0;
    auto* offer =
        new ContinueDraftOffer([&continued] { ++continued; }, [&restarted] { ++restarted; }, &window);
    layout->addWidget(offer);
    settle();
    EXPECT_EQ(offer->continueButton()->accessibleName(), "Continue where you left off");
    EXPECT_EQ(offer->continueButton()->width(), offer->width());
    EXPECT_LT(offer->startOverButton()->width(), offer->width());
    QTest::mouseClick(offer->continueButton(), Qt::LeftButton);
    QTest::mouseClick(offer->startOverButton(), Qt::LeftButton);
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(restarted, 1);
}

// A row's actions are reached in two ways: keys work on the current row, the pointer on the
// highlighted one. The handlers capture the row number passed to actionsFor, so ran records which
// row an action was for as well as which action it was.
TEST_F(Lists, RowListRunsActionsFromKeysAndTheHoveredRow) {
    auto* list = new RowListView(&window);
    layout->addWidget(list);
    std::vector<RowItem> rows;
    for (int i = 0; i < 50; ++i) {
        rows.push_back({.title = QStringLiteral("Row %1").arg(i), .amount = PendingAmount{i * 100, "EUR"}});
    }
    rows[1].pending = view("Queued", false);
    list->setRows(rows);
    std::vector<std::pair<QString, int>> ran;
    // This returns actions for whatever row it is asked about, the queued row 1 included. It is
    // therefore the list itself that must keep Backspace from running one there.
    list->actionsFor = [&ran](int row) {
        return std::vector<RowAction>{{QStringLiteral("delete"), QStringLiteral("Delete"),
                                       [&ran, row] {
                                           ran.push_back({"delete", row});
                                       },
                                       true},
                                      {QStringLiteral("edit"), QStringLiteral("Edit"),
                                       [&ran, row] {
                                           ran.push_back({"edit", row});
                                       },
                                       false}};
    };
    std::vector<int> opened;
    list->onActivated = [&opened](int row) { opened.push_back(row); };
    settle();

    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->rowModel()->index(3));
    QTest::keyClick(list, Qt::Key_Delete);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(ran, (std::vector<std::pair<QString, int>>{{"delete", 3}}));
    EXPECT_EQ(opened, std::vector<int>{3});
    // A queued row has no actions: nothing to delete.
    list->setCurrentIndex(list->rowModel()->index(1));
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(ran.size(), 1u);

    // The hovered row shows its actions at its end; a click there runs the action, not the row.
    const QRect rect = list->visualRect(list->rowModel()->index(5));
    // A plain pointer move (QTest moves only the cursor, which the offscreen platform ignores).
    QMouseEvent move(QEvent::MouseMove, QPointF(rect.center()),
                     list->viewport()->mapToGlobal(QPointF(rect.center())), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    settle();
    EXPECT_EQ(list->highlightedRow(), 5);
    // The rectangles come in the order of the actions, so 0 is delete and 1 is edit. They are
    // computed from the row's rectangle because the buttons are not found as widgets, and the
    // click goes to the viewport.
    const std::vector<QRect> buttons = RowDelegate::actionRects(rect, 2, Qt::LeftToRight);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, buttons[1].center());
    EXPECT_EQ(ran.back(), (std::pair<QString, int>{"edit", 5}));
    EXPECT_EQ(opened.size(), 1u);
    // x = 30 lies near the start of the row, away from the buttons at its end, so this click opens
    // the row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, rect.center().y()));
    EXPECT_EQ(opened.back(), 5);
}

// Rows that come later join a list as tall as its rows in place: kept rows stay, changed ones
// repaint, the tail is inserted or removed, and never a reset; the more button runs before the
// actions, and the spoken label is what assistive technology reads.
TEST_F(Lists, RowListTakesRowsInPlace) {
    auto* list = new RowListView(&window);
    list->setFitToRows(true);
    layout->addWidget(list);
    // Makes rows with stable keys entry-0, entry-1 and so on. A changedTitle that is not empty
    // replaces the title of row 1 alone, so two lists of the same length differ in exactly one
    // row.
    const auto rows = [](int count, const QString& changedTitle = {}) {
        std::vector<RowItem> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(
                {.title = i == 1 && !changedTitle.isEmpty() ? changedTitle : QStringLiteral("Row %1").arg(i),
                 .category = QStringLiteral("food"),
                 .leadingSize = 38,
                 .key = QStringLiteral("entry-%1").arg(i),
                 .spoken = QStringLiteral("Row %1, 12 euros").arg(i)});
        }
        return out;
    };
    list->setRows(rows(3));
    settle();
    const int rowHeight = list->sizeHintForRow(0);
    EXPECT_EQ(list->height(), 3 * rowHeight);
    // The spies are set up after the first setRows(), so they count only what the updateRows()
    // calls below do.
    QSignalSpy resets(list->rowModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(list->rowModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(list->rowModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(list->rowModel(), &QAbstractItemModel::dataChanged);

    // From 3 to 5 rows, rows 0 to 2 stay equal, so one insert of rows 3 to 4 is expected and no
    // dataChanged. Arguments 1 and 2 of rowsInserted are the first and last new row.
    list->rowModel()->updateRows(rows(5));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 3);
    EXPECT_EQ(inserted[0][2].toInt(), 4);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(list->height(), 5 * rowHeight);
    EXPECT_EQ(list->rowModel()->rowOf(QStringLiteral("entry-4")), 4);

    // From 5 to 4 rows with a new title in row 1: one dataChanged that starts and ends at row 1,
    // and one removal at the tail. Unchanged rows must not be part of the signal.
    list->rowModel()->updateRows(rows(4, QStringLiteral("Renamed")));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(list->rowModel()->row(1).title, QStringLiteral("Renamed"));
    EXPECT_EQ(list->height(), 4 * rowHeight);
    EXPECT_EQ(list->rowModel()->index(2).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Row 2, 12 euros"));

    std::vector<int> more;
    std::vector<int> deleted;
    list->setMore(QStringLiteral("More"), [&more](int row) { more.push_back(row); });
    list->actionsFor = [&deleted](int row) {
        return std::vector<RowAction>{{QStringLiteral("delete"), QStringLiteral("Delete"),
                                       [&deleted, row] { deleted.push_back(row); }, true}};
    };
    settle();
    const QRect rect = list->visualRect(list->rowModel()->index(2));
    QMouseEvent move(QEvent::MouseMove, QPointF(rect.center()),
                     list->viewport()->mapToGlobal(QPointF(rect.center())), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    settle();
    // The count of 2 covers the more button and the single action together. The more button is
    // controls[0] and delete is controls[1].
    const std::vector<QRect> controls = list->controlRects(rect, 2);
    ASSERT_EQ(controls.size(), 2u);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, controls[0].center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, controls[1].center());
    EXPECT_EQ(more, std::vector<int>{2});
    EXPECT_EQ(deleted, std::vector<int>{2});
    // Without menu entries, the menu key runs the more action, as on a list row.
    list->setFocus(Qt::TabFocusReason);
    // The pointer event above left row 2 highlighted, but the menu key works on the current row,
    // so more records 0 next.
    list->setCurrentIndex(list->rowModel()->index(0));
    QTest::keyClick(list, Qt::Key_Menu);
    EXPECT_EQ(more, (std::vector<int>{2, 0}));
}

// Grabs a card with rows as an image and looks at single pixels. The rows use the surface colour,
// so finding that colour in a corner means that a row was painted over the card's rounding.
TEST_F(Lists, RowsInACardKeepItsRoundedCornersAndOutline) {
    struct Case {
        const char* name;
        QMargins padding;
        bool highContrast;
    };
    const Case cases[] = {{"rows at the edges", QMargins(), false},
                          {"rows a little inside", QMargins(0, 12, 0, 12), false},
                          {"high contrast", QMargins(), true}};
    // Each case gets its own host and theme, because contrast goes into both the appearance and
    // the resolved theme.
    for (const Case& c : cases) {
        ScopedAppearance contrast({.highContrast = c.highContrast, .reducedMotion = true});
        QWidget host;
        host.setAttribute(Qt::WA_DontShowOnScreen);
        installTheme(&host, resolveTheme(ThemePreference::light, false, c.highContrast, false));
        auto* hostLayout = new QVBoxLayout(&host);
        hostLayout->setContentsMargins(20, 20, 20, 20);
        auto* rows = new QWidget;
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ListRow({.title = QStringLiteral("First")}));
        column->addWidget(new ListRow({.title = QStringLiteral("Last"), .divider = true}));
        auto* card = new AppCard(rows, {.padding = c.padding}, &host);
        hostLayout->addWidget(card);
        host.resize(360, 200);
        host.show();
        settle();
        const QImage image = host.grab().toImage();
        const TobrixTokens& tokens = TobrixTokens::of(card);
        const QPoint origin = card->mapTo(&host, QPoint(0, 0));
        // Each point lies two pixels in from two edges of the area the rows fill. The far sides
        // use -3 because the last pixel is at width - 1: a host of 360 with margins of 20 leaves a
        // card of 320, so the points are at x = 2 and x = 317.
        const QPoint corners[] = {
            origin + QPoint(2, c.padding.top() + 2), origin + QPoint(card->width() - 3, c.padding.top() + 2),
            origin + QPoint(2, card->height() - c.padding.bottom() - 3),
            origin + QPoint(card->width() - 3, card->height() - c.padding.bottom() - 3)};
        for (const QPoint& corner : corners) {
            EXPECT_NE(image.pixelColor(corner), tokens.surface) << c.name << ": a row covers a corner";
        }
        // The rows still fill the card, and its side outline shows beside them.
        EXPECT_EQ(image.pixelColor(origin + QPoint(card->width() / 2, card->height() / 4)), tokens.surface)
            << c.name;
        if (c.highContrast) {
            EXPECT_NE(image.pixelColor(origin + QPoint(0, card->height() / 4)), tokens.surface) << c.name;
        }
    }
}

// castsShadow() is asked directly, so the host is neither shown nor laid out. The dark theme and
// high contrast each turn the shadow off on their own.
TEST_F(Lists, CardsCastShadowsOnlyInTheLightThemeWithoutHighContrast) {
    struct Case {
        const char* name;
        ThemePreference theme;
        bool highContrast;
        bool shadow;
    };
    const Case cases[] = {{"light", ThemePreference::light, false, true},
                          {"dark", ThemePreference::dark, false, false},
                          {"light, high contrast", ThemePreference::light, true, false}};
    for (const Case& c : cases) {
        ScopedAppearance contrast({.highContrast = c.highContrast, .reducedMotion = true});
        QWidget host;
        installTheme(&host, resolveTheme(c.theme, false, c.highContrast, false));
        auto* card = new AppCard(new QWidget, {}, &host);
        EXPECT_EQ(card->castsShadow(), c.shadow) << c.name;
    }
}

}  // namespace
}  // namespace tobrix::ui
