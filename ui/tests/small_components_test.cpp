/*
 * Checks the small widgets for what a person can see, tap or hear read out. Widgets are made under
 * a themed window that is never put on screen, then clicked or asked for their sizes, names and
 * states. A recurring rule is that a widget given no action offers no working control. The last
 * test walks all the clickable parts under one window to check that the active ones have names.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <QWidget>

#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {
namespace {

class Components : public ::testing::Test {
  protected:
    // The theme is installed before a test creates a widget under the window.
    Components() {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(400, 300);
        installTheme(&window, resolveTheme(ThemePreference::light, false, false, false));
    }
    // Owns the widgets the tests create with new, and deletes them after each test.
    QWidget window;
};

TEST(AvatarInitials, FirstAndLastWord) {
    // The first letters of the first and last word count, so "blue sea harbour" skips "sea" and
    // gives BH. A single word gives its first two letters, extra spaces are ignored, and a name of
    // spaces alone gives "?".
    const std::pair<const char*, const char*> cases[] = {
        {"blue harbour", "BH"}, {"blue sea harbour", "BH"}, {"sky", "SK"}, {"  blue   harbour  ", "BH"},
        {"   ", "?"},
    };
    for (const auto& [name, initials] : cases) {
        EXPECT_EQ(Avatar(QString::fromLatin1(name), 40).initials(), QString::fromLatin1(initials)) << name;
    }
}

TEST_F(Components, TapTargetIsAtLeast44AndDisabledWithoutAction) {
    auto* small = new QWidget;
    small->setFixedSize(20, 20);
    // The child is 20 by 20, so the 44 has to come from the target itself. The null action is what
    // disables it.
    auto* target = new TapTarget(QStringLiteral("Close"), small, nullptr, &window);
    window.show();
    EXPECT_GE(target->minimumSize().width(), 44);
    EXPECT_GE(target->minimumSize().height(), 44);
    EXPECT_FALSE(target->effectiveEnabled());
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(target);
    EXPECT_TRUE(a11y->state().disabled);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Close"));
    // Assistive technology hears a selected target as checked.
    target->setSelected(true);
    EXPECT_TRUE(a11y->state().checked);
}

TEST_F(Components, InviteChipTakesATapAreaOnlyWithAnAction) {
    auto* still =
        new InviteChip(QStringLiteral("Invited"), QStringLiteral("Invitation pending"), nullptr, &window);
    EXPECT_EQ(still->tapTarget(), nullptr);
    EXPECT_EQ(still->accessibleName(), QStringLiteral("Invitation pending"));
    int taps = 0;
    auto* chip = new InviteChip(
        QStringLiteral("Invite"), QStringLiteral("Invite Sara"), [&taps] { ++taps; }, &window);
    // Showing the window lays the chip out; the tap area's height and the click below depend on
    // it.
    window.show();
    ASSERT_NE(chip->tapTarget(), nullptr);
    EXPECT_GE(chip->tapTarget()->height(), 44);
    QTest::mouseClick(chip->tapTarget(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST_F(Components, SectionHeaderShowsTheLinkOnlyWithBoth) {
    // The link has a label but no action here, so it is left out. The temporary header leaves the
    // window at the end of the statement.
    EXPECT_EQ(SectionHeader(QStringLiteral("Groups"), QStringLiteral("See all"), nullptr, &window).action(),
              nullptr);
    SectionHeader full(
        QStringLiteral("Groups"), QStringLiteral("See all"), [] {}, &window);
    ASSERT_NE(full.action(), nullptr);
    EXPECT_EQ(full.action()->accessibleName(), QStringLiteral("See all"));
    EXPECT_GE(full.action()->minimumHeight(), 48);
}

TEST_F(Components, SectionLabelUsesTheFullCaseMapping) {
    // ß has no single capital in the full mapping and becomes SS, so six letters turn into seven;
    // mapping letter by letter would miss this.
    EXPECT_EQ(SectionLabel(QString::fromUtf8("straße"), Qt::black, &window).shownText(),
              QStringLiteral("STRASSE"));
}

TEST_F(Components, LoadMoreRowHasNoActionWhileLoading) {
    int taps = 0;
    auto* row = new LoadMoreRow(
        QStringLiteral("Load more"), [&taps] { ++taps; }, &window);
    window.show();
    EXPECT_GE(row->minimumHeight(), 56);
    // The click goes to the link inside the row, not to the row.
    QTest::mouseClick(row->link(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    row->setLoading(true);
    // A hidden link cannot be tapped, so a second load cannot be started this way.
    EXPECT_FALSE(row->link()->isVisible());
}

// Every control a person can reach has a name for assistive technology.
TEST_F(Components, EveryReachableControlHasAnAccessibleName) {
    new InviteChip(
        QStringLiteral("Invite"), QStringLiteral("Invite Sara"), [] {}, &window);
    new SectionHeader(
        QStringLiteral("Groups"), QStringLiteral("See all"), [] {}, &window);
    new LoadMoreRow(
        QStringLiteral("Load more"), [] {}, &window);
    window.show();
    int controls = 0;
    // The search goes through all levels, so links and tap areas nested inside the widgets are
    // found too.
    for (Clickable* c : window.findChildren<Clickable*>()) {
        if (c->isActive()) {
            ++controls;
            EXPECT_FALSE(c->accessibleName().isEmpty()) << c->metaObject()->className();
        }
    }
    // One control from each of the three widgets. Without this count the test would pass if the
    // loop found nothing.
    EXPECT_EQ(controls, 3);
}

}  // namespace
}  // namespace tobrix::ui
