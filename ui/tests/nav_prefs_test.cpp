/*
 * Checks the rules behind the navigation as plain values: which destinations exist, how stored
 * preferences hide and reorder them, when scrolling folds the tab bar, and how large the bar and
 * rail entries are. Preferences go through two steps, first parsed from comma-separated text into
 * a cleaned hidden set and order, then applied to the full list of primary destinations. The
 * scroll rule keeps state between calls, so its cases are sequences of offsets fed to a fresh
 * object, and the result depends on their order.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/nav/glass_tab_bar.h"
#include "ui/src/nav/nav_destinations.h"
#include "ui/src/nav/nav_rail.h"
#include "ui/src/nav/tab_bar_visibility.h"

namespace tobrix::ui {
namespace {

// The catalogs are loaded on the first call and kept for the rest of the run, while each call
// builds its own translator around the English one.
l10n::Strings englishStrings() {
    static const QMap<QString, l10n::MessageCatalog> catalogs = l10n::BundledCatalogs::load();
    return l10n::Strings(std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false,
                                                                  QStringLiteral("en")));
}

QStringList idsOf(const QList<NavDestination>& list) {
    QStringList ids;
    for (const NavDestination& d : list) {
        ids.append(d.id);
    }
    return ids;
}

// A QSet has no fixed iteration order, so the ids are sorted before they are compared with a
// written list.
QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

TEST(NavDestinations, PrimaryAndSecondaryInTheirOrderWithTexts) {
    const l10n::Strings s = englishStrings();
    const QList<NavDestination> primary = NavDestination::primary(s);
    EXPECT_EQ(idsOf(primary), QStringList({"dashboard", "friends", "wallet", "receipts"}));
    EXPECT_EQ(primary.at(1).label, s.navCircle());
    EXPECT_EQ(primary.at(3).shortLabel, s.navShortNotes());
    EXPECT_EQ(primary.at(1).accent, SectionAccent::indigo());
    EXPECT_EQ(primary.at(2).accent, SectionAccent::emerald());
    EXPECT_EQ(primary.at(3).accent, SectionAccent::orange());
    for (const NavDestination& d : primary) {
        EXPECT_FALSE(d.label.isEmpty()) << d.id.toStdString();
        // A label equal to its own key, such as nav.wallet, would mean the lookup found no text
        // and passed the key through.
        EXPECT_NE(d.label, QStringLiteral("nav.") + d.id) << "a key shown instead of its text";
    }
    EXPECT_EQ(idsOf(NavDestination::secondary(s, false)), QStringList({"settings"}));
    const QList<NavDestination> admin = NavDestination::secondary(s, true);
    EXPECT_EQ(idsOf(admin), QStringList({"settings", "superadmin"}));
    EXPECT_EQ(admin.at(1).accent, SectionAccent::violet());
}

TEST(NavPrefs, ReadsHiddenAndOrderDefensively) {
    struct Case {
        std::optional<QString> hidden;
        std::optional<QString> order;
        QStringList wantHidden;
        QStringList wantOrder;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {}, {}},
        {QString(), QString(), {}, {}},
        // Spaces, an empty piece, an old id, the dashboard and an unknown id.
        {QStringLiteral(" wallet ,,notes,dashboard,bogus"), std::nullopt, {"receipts", "wallet"}, {}},
        {QStringLiteral("circle"), std::nullopt, {"friends"}, {}},
        // Repeats keep the first, then unknown ids go; "circle" is the friends area.
        {std::nullopt, QStringLiteral("receipts,circle,receipts,bogus"), {}, {"receipts", "friends"}},
        {std::nullopt, QStringLiteral("notes, dashboard ,settings"), {}, {"receipts", "dashboard"}},
        // A repeat written with the old id is still a repeat.
        {std::nullopt, QStringLiteral("friends,circle,wallet"), {}, {"friends", "wallet"}},
    };
    for (const Case& c : cases) {
        // Traced for the third case: the pieces are trimmed, the empty one is dropped, notes
        // becomes receipts, and dashboard and bogus are left out, which gives receipts and wallet.
        // The dashboard is refused as a hidden id but accepted in the order.
        const NavPrefs prefs = NavPrefs::fromCsv(c.hidden, c.order);
        EXPECT_EQ(sorted(prefs.hidden), c.wantHidden) << c.hidden.value_or("-").toStdString();
        EXPECT_EQ(prefs.order, c.wantOrder) << c.order.value_or("-").toStdString();
    }
}

TEST(NavPrefs, ResolvesVisibleDestinationsInTheUsersOrder) {
    const QList<NavDestination> all = NavDestination::primary(englishStrings());
    struct Case {
        const char* hidden;
        const char* order;
        QStringList want;
    };
    // Ids named in the order come first and the rest follow in their default order:
    // "receipts,friends" gives receipts, friends, dashboard, wallet. Hiding wins over ordering, so
    // a hidden wallet stays out even when the order names it first.
    const Case cases[] = {
        {"", "", {"dashboard", "friends", "wallet", "receipts"}},
        {"", "receipts,friends", {"receipts", "friends", "dashboard", "wallet"}},
        {"dashboard", "", {"dashboard", "friends", "wallet", "receipts"}},
        {"friends,wallet,receipts", "", {"dashboard"}},
        {"wallet", "wallet,dashboard", {"dashboard", "friends", "receipts"}},
        {"", "wallet,receipts,friends,dashboard", {"wallet", "receipts", "friends", "dashboard"}},
        {"notes", "circle", {"friends", "dashboard", "wallet"}},
    };
    for (const Case& c : cases) {
        const NavPrefs prefs = NavPrefs::fromCsv(QString::fromLatin1(c.hidden), QString::fromLatin1(c.order));
        EXPECT_EQ(idsOf(resolveNavDestinations(all, prefs)), c.want) << c.hidden << " / " << c.order;
    }
    // The input list is left as it was.
    EXPECT_EQ(idsOf(all), QStringList({"dashboard", "friends", "wallet", "receipts"}));
}

TEST(TabBarVisibility, ScrollRule) {
    struct Step {
        qreal offset;
        qreal maxExtent = 3000;
        qreal viewport = 700;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool minimized;
        qreal travel;
    };
    // Travel adds up movement in one direction and starts again when the direction turns. It takes
    // 24 down to fold and 12 up to unfold: offsets 40 then 28 give travel -12 and unfold, while
    // 30, 20, 30 reach only -10 before turning, so the bar stays folded with travel 10. A page
    // whose scroll range is smaller than the viewport still counts travel but does not fold.
    const Case cases[] = {
        {"10 down then 20 more folds", {{10}, {30}}, true, 30},
        {"23 down stays", {{23}}, false, 23},
        {"exactly 24 down folds", {{24}}, true, 24},
        {"down 30 then up 5 stays folded", {{30}, {25}}, true, -5},
        {"then 10 more up unfolds", {{30}, {25}, {15}}, false, -15},
        {"up 12 exactly unfolds", {{40}, {28}}, false, -12},
        {"turning down again starts a new count", {{30}, {20}, {30}}, true, 10},
        {"short page never folds",
         {{10, 500, 700}, {60, 500, 700}, {200, 500, 700}, {500, 500, 700}},
         false,
         500},
        {"one viewport more is enough", {{30, 700, 700}}, true, 30},
        {"overscroll above the top unfolds and clears", {{40}, {-6}}, false, 0},
        {"the top unfolds", {{40}, {0}}, false, 0},
        {"no movement changes nothing", {{40}, {40}}, true, 40},
    };
    for (const Case& c : cases) {
        TabBarVisibility v;
        for (const Step& s : c.steps) {
            v.onScroll(s.offset, s.maxExtent, s.viewport);
        }
        EXPECT_EQ(v.minimized(), c.minimized) << c.name;
        EXPECT_DOUBLE_EQ(v.travel(), c.travel) << c.name;
        EXPECT_DOUBLE_EQ(v.lastPixels(), c.steps.back().offset) << c.name;
    }
}

TEST(TabBarVisibility, ExpandKeepsThePositionResetClearsIt) {
    TabBarVisibility v;
    int changes = 0;
    QObject::connect(&v, &TabBarVisibility::changed, [&] { ++changes; });
    v.onScroll(50, 3000, 700);
    v.onScroll(50 + 1, 3000, 700);  // already folded: no second notification
    EXPECT_TRUE(v.minimized());
    EXPECT_EQ(changes, 1);
    v.expand();
    EXPECT_FALSE(v.minimized());
    EXPECT_EQ(v.travel(), 0);
    // Had the position been cleared too, the next scroll event would count the whole offset as
    // fresh downward travel and could fold the bar again at once.
    EXPECT_EQ(v.lastPixels(), 51);
    EXPECT_EQ(changes, 2);
    // Scrolling on from there counts from the kept position.
    v.onScroll(51 + 24, 3000, 700);
    // 75 - 51 = 24, exactly the folding distance.
    EXPECT_TRUE(v.minimized());
    v.reset();
    EXPECT_FALSE(v.minimized());
    EXPECT_EQ(v.lastPixels(), 0);
    EXPECT_EQ(v.travel(), 0);
}

TEST(NavMetrics, LabelsAndEntrySizesFollowTheTextScale) {
    EXPECT_TRUE(barLabelsVisible(1.0));
    EXPECT_TRUE(barLabelsVisible(1.35));
    // 1.35 is the largest scale tested with labels; the boundary itself still shows them.
    EXPECT_FALSE(barLabelsVisible(1.4));
    const struct {
        bool extended;
        bool label;
        int entry;
        int slot;
    } cases[] = {{true, true, 36, 44}, {true, false, 36, 44}, {false, true, 52, 52}, {false, false, 40, 44}};
    // The two heights differ in most rows: a collapsed entry without a label is 40 high inside a
    // 44 slot. The label matters only when the rail is not extended.
    for (const auto& c : cases) {
        const RailEntryMetrics m = RailEntryMetrics::of(c.extended, c.label);
        EXPECT_EQ(m.entryHeight, c.entry) << c.extended << c.label;
        EXPECT_EQ(m.slotHeight, c.slot) << c.extended << c.label;
    }
}

TEST(TabBarGeometry, CapsuleSlotsAndMorph) {
    // A 320 px window leaves a 280 px bar between the shell's 20 px margins.
    const TabBarGeometry open = TabBarGeometry::at(280, 4, 0);
    // The 62 px quick-add button and a 10 px gap come off the bar: 280 - 62 - 10 = 208. With 4 px
    // of padding at both ends, four slots share 200, so slot 2 starts at 4 + 2 * 50 = 104.
    EXPECT_DOUBLE_EQ(open.capsuleWidth, 208);
    EXPECT_DOUBLE_EQ(open.slotWidth, 50);
    EXPECT_EQ(open.box, QRectF(0, 0, 208, 62));
    EXPECT_EQ(open.quickAdd, QRectF(218, 0, 62, 62));
    EXPECT_EQ(open.slot(2), QRectF(104, 4, 50, 54));
    const TabBarGeometry disc = TabBarGeometry::at(280, 4, 1);
    // Fully folded, the capsule is one 50 px slot, centred in the 62 px height: (62 - 50) / 2 = 6.
    // The quick-add button shrinks around its own centre, x = 218 + 31 = 249, so its left edge
    // moves to 224.
    EXPECT_EQ(disc.box, QRectF(0, 6, 50, 50));
    EXPECT_EQ(disc.quickAdd, QRectF(224, 6, 50, 50));
    const TabBarGeometry half = TabBarGeometry::at(280, 4, 0.5);
    // Halfway between open and folded: (208 + 50) / 2 = 129 wide and (62 + 50) / 2 = 56 high.
    EXPECT_DOUBLE_EQ(half.box.width(), 129);
    EXPECT_DOUBLE_EQ(half.box.height(), 56);
    // The pill widens by up to 8 % in the middle of a move and stays centred on its slot.
    EXPECT_EQ(open.pill(1, 0), QRectF(54, 4, 50, 54));
    const QRectF mid = open.pill(1.5, 0.5);
    // The full 8 % applies at the middle of the move: 50 * 1.08 = 54.
    EXPECT_DOUBLE_EQ(mid.width(), 54);
    EXPECT_DOUBLE_EQ(mid.center().x(), 4 + 1.5 * 50 + 25);
    // With no destinations the slot width must come out as 0, not as a division by zero.
    EXPECT_DOUBLE_EQ(TabBarGeometry::at(280, 0, 0).slotWidth, 0);
}

}  // namespace
}  // namespace tobrix::ui
