/*
 * Exercises the range, category, currency and quick-amount pickers, with the chips and tile they
 * use, by driving real widgets in a window that stays off screen. The fixture gives that window a
 * light theme, English strings and reduced motion. A test adds a widget, lets pending events run,
 * then activates chips or sheet rows in code and compares what the callback received with what the
 * widget shows. Range choices travel through a popup sheet, so those tests must settle after
 * opening and after tapping before they look at the overlay host again.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "testing/utf8.h"
#include "testing/virtual_time.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/pickers/range_picker.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/money.h"

namespace tobrix::ui {
namespace {

using tobrix::test::u;

std::shared_ptr<const l10n::Translator> pickersEnglish() {
    // "unknownThing" has a text here but no style of its own, which lets the category test tell
    // the text lookup apart from the fallback for icon and colour.
    l10n::MessageCatalog messages({{"categories.general", "General"},
                                   {"categories.food", "Food"},
                                   {"categories.unknownThing", "Something else"},
                                   {"common.close", "Close"}});
    return std::make_shared<const l10n::Translator>(std::move(messages), std::nullopt, false,
                                                    QStringLiteral("en"));
}

class Pickers : public ::testing::Test {
  protected:
    // Reduced motion is the default for these tests, so colours and border widths can be read
    // straight after a change, without advancing a clock. The animation test overrides it locally.
    Pickers() : appearance({.reducedMotion = true}) {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(420, 700);
        // Theme and strings are attached to the window before the first widget is added below it;
        // the expected colours are later read from this same window through TobrixTokens::of.
        installTheme(&window, resolveTheme(ThemePreference::light, false, false, false));
        new l10n::StringsScope(pickersEnglish(), &window);
        column = new QVBoxLayout(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        settle();
    }

    // processEvents() called outside a running event loop leaves deleteLater() requests pending,
    // so they are sent explicitly. The second pass handles what those deletions posted. Without
    // this a closed sheet could still be found by the next check.
    static void settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Returns the widget with its own type, already laid out, so a test can create it and query it
    // in one statement. The column's window becomes its parent; a test that loops deletes its
    // widget itself to start the next round with an empty column.
    template <typename W>
    W* add(W* widget) {
        column->addWidget(widget);
        settle();
        return widget;
    }

    // Null when no popup is open, and also when the top popup is some other type. The tests use
    // null as the sign that the sheet has closed.
    AdaptiveSheet* topSheet() const {
        return dynamic_cast<AdaptiveSheet*>(OverlayHost::of(&window)->topPopup());
    }
    // Finds a row by its object name, counted from zero: index 2 looks for "rangeRow2". A sheet
    // must be open, because topSheet() is dereferenced here, and the result is null if no row has
    // that name.
    Clickable* row(int index) const {
        return topSheet()->findChild<Clickable*>(QStringLiteral("rangeRow%1").arg(index));
    }

    // Declared before the window so that it is constructed first and destroyed last: the scripted
    // appearance covers the window's whole life.
    ScopedAppearance appearance;
    QWidget window;
    QVBoxLayout* column;
};

enum class Range { all, last30, thisMonth, custom };

// The order matters: currentRow and tapped in the cases below are positions in this list, and also
// the numbers in the rows' object names.
QList<RangeOption<Range>> rangeOptions() {
    return {{Range::all, u("All"), u("all_inclusive")},
            {Range::last30, u("Last 30 days"), u("history")},
            {Range::thisMonth, u("This month"), u("calendar_month")},
            {Range::custom, u("Custom"), u("date_range")}};
}

// Opens the sheet, taps one row and counts the callbacks. Tapping row 1 while last30 is current
// closes the sheet silently. With a value that matches no option the box reads "All", yet tapping
// "All" still reports, since the comparison is with the actual value and not with the label shown.
TEST_F(Pickers, RangePickerReportsOnlyAChangedChoice) {
    struct Case {
        const char* name;
        std::optional<Range> value;  // none: a value outside the options
        int currentRow;              // -1: no row marked
        int tapped;
        bool reports;
    };
    const Case cases[] = {
        {"another option", Range::last30, 1, 2, true},
        {"the current option again", Range::last30, 1, 1, false},
        {"a value outside the options, then the first", std::nullopt, -1, 0, true},
    };
    for (const Case& c : cases) {
        // Filled through a reference held by the picker's callback, so the picker is deleted at
        // the end of the round, before this vector goes away.
        std::vector<Range> changes;
        // A value outside the list is represented by a fifth enumerator not offered.
        const Range value = c.value.value_or(static_cast<Range>(99));
        auto* picker = add(new RangePicker<Range>(
            rangeOptions(), value, [&](const Range& r) { changes.push_back(r); }, u("Period")));
        // The box shows the active option: the current one, else the first.
        EXPECT_EQ(picker->activeLabel(), c.value ? rangeOptions().at(c.currentRow).label : u("All"))
            << c.name;
        EXPECT_EQ(picker->accessibleName(), picker->activeLabel());
        EXPECT_EQ(picker->accessibleDescription(), u("Period"));
        picker->activate();
        settle();
        ASSERT_NE(topSheet(), nullptr) << c.name;
        for (int i = 0; i < 4; ++i) {
            // With currentRow at -1 the comparison is false for all four rows, so an unknown value
            // must leave the sheet without a mark even though the box shows the first label.
            EXPECT_EQ(row(i)->checked(), std::optional<bool>(i == c.currentRow)) << c.name << " row " << i;
        }
        row(c.tapped)->activate();
        settle();
        // The sheet has to close in each case, including the one that reports nothing.
        EXPECT_EQ(topSheet(), nullptr) << c.name;
        EXPECT_EQ(changes.size(), c.reports ? 1U : 0U) << c.name;
        if (c.reports) {
            EXPECT_EQ(changes.front(), rangeOptions().at(c.tapped).value) << c.name;
        }
        delete picker;
    }
    // Dismissing the sheet reports nothing.
    bool reported = false;
    auto* picker = add(new RangePicker<Range>(
        rangeOptions(), Range::all, [&](const Range&) { reported = true; }, u("Period")));
    picker->activate();
    settle();
    topSheet()->closeNow(std::nullopt);
    settle();
    EXPECT_FALSE(reported);
}

TEST_F(Pickers, RangeBoxChevronPointsToTheEnd) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        window.setLayoutDirection(direction);
        // No callback is needed because the box is only drawn here. It is then resized to its size
        // hint, and the chevron is located by its distance from the image's edge.
        auto* picker = add(new RangePicker<Range>(rangeOptions(), Range::custom, nullptr, u("Period")));
        picker->resize(picker->sizeHint());
        const QImage image = picker->grab().toImage();
        // The chevron's tip: the darker pixels of its glyph lie towards the end side of its box.
        const int w = image.width();
        // Both directions look at 18 columns that leave 10 free at the end edge: w - 28 to w - 11
        // from left to right, and 10 to 27 from right to left.
        const int chevronStart = direction == Qt::LeftToRight ? w - 28 : 10;
        int tipColumn = -1;
        // Starts just outside the image, so the first dark pixel found replaces it. From there the
        // search keeps the rightmost dark column for left-to-right and the leftmost for
        // right-to-left. If nothing is dark, tipColumn stays -1 and the assertion below stops the
        // test.
        int extreme = direction == Qt::LeftToRight ? -1 : w;
        for (int x = chevronStart; x < chevronStart + 18; ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (qAlpha(image.pixel(x, y)) > 0 && qGray(image.pixel(x, y)) < 170) {
                    if (direction == Qt::LeftToRight ? x > extreme : x < extreme) {
                        extreme = x;
                        tipColumn = x;
                    }
                }
            }
        }
        ASSERT_GE(tipColumn, 0);
        // The tip is on the end side of the chevron's 18 px box.
        const int within = tipColumn - chevronStart;
        // Offsets run from 0 to 17. The tip must lie beyond 9 in one direction and before 9 in the
        // other, so a glyph that is not mirrored, or one ending in the middle, fails.
        EXPECT_TRUE(direction == Qt::LeftToRight ? within > 9 : within < 9) << within;
        delete picker;
    }
}

// Strength shows only on a selected chip: the two unselected rows expect identical colours, while
// "selected strong" swaps the accent colours for the text colour with a background-coloured label.
TEST_F(Pickers, ChipColoursFollowSelectionAndStrength) {
    const TobrixTokens& t = TobrixTokens::of(&window);
    struct Case {
        const char* name;
        bool selected;
        bool strong;
        QColor fill;
        QColor border;
        QColor label;
        qreal width;
    };
    const Case cases[] = {
        {"unselected", false, false, t.surface, t.hairline, t.text, 1},
        {"unselected strong", false, true, t.surface, t.hairline, t.text, 1},
        {"selected", true, false, t.accentSoft, t.accent, t.accentStrong, 1.5},
        {"selected strong", true, true, t.text, t.text, t.background, 1.5},
    };
    for (const Case& c : cases) {
        auto* chip = add(new PickChip({.label = u("Food"), .selected = c.selected, .strong = c.strong}));
        // rgba() compares the 8-bit channels; QColor's own equality would also tell apart colours
        // held in different specs.
        EXPECT_EQ(chip->fillColor().rgba(), c.fill.rgba()) << c.name;
        EXPECT_EQ(chip->borderColor().rgba(), c.border.rgba()) << c.name;
        EXPECT_EQ(chip->labelColor().rgba(), c.label.rgba()) << c.name;
        EXPECT_DOUBLE_EQ(chip->borderWidth(), c.width) << c.name;
        EXPECT_GE(chip->height(), 44) << c.name;
        EXPECT_EQ(chip->checked(), std::optional<bool>(c.selected));
        delete chip;
    }
}

TEST_F(Pickers, ChipChangesAnimateOverAShortTimeUnlessMotionIsReduced) {
    test::VirtualTime time;
    // The clock takes its time from the virtual one, so the animation moves only when the test
    // advances it and the result does not depend on the machine's speed.
    AnimationClock clock(time, time);
    clock.attach(&window);
    const TobrixTokens& t = TobrixTokens::of(&window);
    {
        // Replaces the fixture's reduced motion until the end of this block. The chip after the
        // block relies on the fixture's setting being back in force.
        ScopedAppearance moving({});
        auto* chip = add(new PickChip({.label = u("Food"), .onTap = [] {}}));
        chip->setSelected(true);
        time.advance(75);
        // At 75 the change must be under way, with the border between 1 and 1.5; at 75 + 100 = 175
        // it must have reached the accent colour. Any duration between those two points passes.
        EXPECT_NE(chip->borderColor().rgba(), t.accent.rgba());
        EXPECT_GT(chip->borderWidth(), 1);
        EXPECT_LT(chip->borderWidth(), 1.5);
        time.advance(100);
        EXPECT_EQ(chip->borderColor().rgba(), t.accent.rgba());
        delete chip;
    }
    auto* chip = add(new PickChip({.label = u("Food"), .onTap = [] {}}));
    // Time is not advanced for this chip: with reduced motion the final colour and width must hold
    // immediately.
    chip->setSelected(true);
    EXPECT_EQ(chip->borderColor().rgba(), t.accent.rgba());
    EXPECT_DOUBLE_EQ(chip->borderWidth(), 1.5);
}

// Follows an amount through the whole round trip: suggestion, chip label, text handed to the form,
// and the chip marked again once that text comes back in.
TEST_F(Pickers, QuickAmountsLabelAndWriteTheAmountAsTyped) {
    struct Case {
        const char* name;
        const char* currency;
        // Amounts are in hundredths, for dinars too: 2500000 is labelled "IQD 25,000" and written
        // as "25000", while 1250 euro cents become "€12.50" and "12.50". The written text has
        // neither symbol nor grouping.
        QMap<QString, QList<qint64>> global;
        QStringList labels;  // all shown, in this order among the chips
        const char* tapped;
        const char* written;
    };
    const Case cases[] = {
        // Chips read like the amounts beside them ("€20", not "20 €").
        {"dinars: no decimals",
         "iqd",
         {{u("IQD"), {2500000, 1000000, 5000000}}},
         {u("IQD 10,000"), u("IQD 25,000"), u("IQD 50,000")},
         "IQD 25,000",
         "25000"},
        {"euros: decimals only when there are cents",
         "EUR",
         {{u("EUR"), {1250, 2000}}},
         {u("€12.50"), u("€20")},
         "€20",
         "20"},
        {"euros with cents write them as typed",
         "EUR",
         {{u("EUR"), {1250, 2000}}},
         {u("€12.50"), u("€20")},
         "€12.50",
         "12.50"},
    };
    for (const Case& c : cases) {
        QString field;
        QuickAmounts::Inputs inputs{.global = c.global,
                                    .currency = u(c.currency),
                                    .onPick = [&](const QString& v) { field = v; },
                                    .samplesKey = u("k")};
        auto* quick = add(new QuickAmounts(inputs));
        QStringList labels;
        for (PickChip* chip : quick->chips()) {
            labels.append(chip->label());
        }
        EXPECT_LE(labels.size(), 3) << c.name;
        // indexOf() gives -1 for a missing label, so the one comparison below catches both a label
        // that is absent and one that is out of order. Other chips may stand between the expected
        // ones.
        qsizetype at = -1;
        for (const QString& label : c.labels) {
            const qsizetype found = labels.indexOf(label);
            EXPECT_GT(found, at) << c.name << " " << label.toStdString();
            at = found;
        }
        const qsizetype tapped = labels.indexOf(u(c.tapped));
        ASSERT_GE(tapped, 0) << c.name;
        quick->chips().at(tapped)->activate();
        EXPECT_EQ(field, u(c.written)) << c.name;
        // The form writes the text into the field and passes it back: that chip is marked.
        inputs.fieldText = field;
        quick->setInputs(inputs);
        for (int i = 0; i < quick->chips().size(); ++i) {
            EXPECT_EQ(quick->chips().at(i)->isSelected(), i == tapped) << c.name << " chip " << i;
        }
        // Typing on: no chip matches.
        inputs.fieldText = u("9") + field;
        // A 9 in front turns "25000" into "925000" and "20" into "920". The mark must disappear,
        // so a chip matches the whole text and not just a part of it.
        quick->setInputs(inputs);
        for (PickChip* chip : quick->chips()) {
            EXPECT_FALSE(chip->isSelected()) << c.name;
        }
        delete quick;
    }
}

TEST_F(Pickers, QuickAmountsKeepTheirSamplesUntilTheKeyChanges) {
    const auto sample = [](qint64 cents) {
        return core::AmountSample{.amountCents = cents, .currency = u("EUR"), .atMs = 1000, .mine = true};
    };
    // Samples of 700 and 4200 come first; the later list holds just 9900. The two sets share no
    // amount, so the chips reveal which set they were built from.
    QuickAmounts::Inputs inputs{.scope = {sample(700), sample(700), sample(4200)},
                                .currency = u("EUR"),
                                .samplesKey = u("group-1#1")};
    auto* quick = add(new QuickAmounts(inputs));
    const QList<qint64> first = quick->amounts();
    ASSERT_TRUE(first.contains(700));
    // Fresh samples under the same key (the caller's lists reloaded): the chips stay.
    inputs.scope = {sample(9900), sample(9900)};
    quick->setInputs(inputs);
    // Compares the complete list, order included: new samples under an unchanged key must not even
    // reorder the chips.
    EXPECT_EQ(quick->amounts(), first);
    // A new key (an entry was saved): taken again.
    inputs.samplesKey = u("group-1#2");
    quick->setInputs(inputs);
    EXPECT_TRUE(quick->amounts().contains(9900));
    // The new samples replace the old ones instead of being merged with them.
    EXPECT_FALSE(quick->amounts().contains(700));
}

TEST_F(Pickers, CategoryPickerTogglesAndFallsBackToTheGeneralStyle) {
    std::vector<std::optional<QString>> picks;
    auto* picker =
        add(new CategoryPicker(u("food"), [&](std::optional<QString> key) { picks.push_back(key); },
                               {u("general"), u("food"), u("unknownThing")}));
    const QList<PickChip*> chips = picker->chips();
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips.at(1)->label(), u("Food"));
    EXPECT_TRUE(chips.at(1)->isSelected());
    // The callback receives nullopt for a cleared choice and the key for a new one, which gives
    // the two entries compared below, in this order.
    chips.at(1)->activate();  // the chosen one again clears the choice
    chips.at(0)->activate();
    EXPECT_EQ(picks, (std::vector<std::optional<QString>>{std::nullopt, u("general")}));
    // A key without a style of its own: the general icon and colour, its own text.
    EXPECT_EQ(chips.at(2)->label(), u("Something else"));
    auto* icon = chips.at(2)->findChild<IconGlyph*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->name(), CategoryStyles::of(u("general")).icon);
    EXPECT_EQ(icon->currentColor(), CategoryStyles::of(u("general")).color);
    EXPECT_EQ(CategoryPicker::expenseKeys().size(), 10);
    EXPECT_EQ(CategoryPicker::walletTransactionKeys().at(1), u("salary"));
}

TEST_F(Pickers, CurrencyPickerOffersAChoiceOnlyFromTwoCodes) {
    auto* single = add(new CurrencyPicker({u("EUR")}, u("EUR"), [](const QString&) {}));
    EXPECT_TRUE(single->chips().isEmpty());
    // With a single code there is nothing to choose, so the widget has no chips and must take up
    // no space either.
    EXPECT_EQ(single->size(), QSize(0, 0));

    QStringList picked;
    auto* picker = add(new CurrencyPicker({u("EUR"), u("IQD"), u("XYZ"), u("usd")}, u("EUR"),
                                          [&](const QString& code) { picked.append(code); }));
    QStringList spoken;
    for (PickChip* chip : picker->chips()) {
        // U+2066 opens a left-to-right isolate and U+2069 closes it. They belong to the drawn
        // label alone; the accessible name is expected without them.
        spoken.append(chip->accessibleName());
        // Code and symbol are one isolated left-to-right run: a right-to-left sheet keeps "EUR €".
        EXPECT_EQ(chip->label(), QChar(0x2066) + chip->accessibleName() + QChar(0x2069));
    }
    // Unknown codes, and codes not written in upper case, show bare.
    EXPECT_EQ(spoken, (QStringList{u("EUR €"), u("IQD ع.د"), u("XYZ"), u("usd")}));
    // Unlike the range picker, this one also reports a tap on the code that is already selected,
    // so "EUR" is expected in the list.
    picker->chips().at(0)->activate();  // the selected one too
    picker->chips().at(1)->activate();
    EXPECT_EQ(picked, (QStringList{u("EUR"), u("IQD")}));
}

TEST_F(Pickers, CurrencyTileReadsCodeAndStatusAndSignsItsBalance) {
    int taps = 0;
    auto* tile = add(new CurrencyTile(u("EUR"), 12345, u("Owed to you"), true, [&] { ++taps; }));
    EXPECT_EQ(tile->accessibleName(), u("EUR, Owed to you"));
    EXPECT_EQ(tile->checked(), std::optional<bool>(true));
    EXPECT_GE(tile->width(), 104);
    // A positive balance carries an explicit plus sign; 12345 is the positive case.
    EXPECT_TRUE(tile->money()->text().logical().startsWith(u("+")));
    EXPECT_DOUBLE_EQ(tile->borderWidth(), 1.5);
    tile->setSelected(false);
    // An unselected tile has a thinner border than an unselected chip: 0.5 against 1.
    EXPECT_DOUBLE_EQ(tile->borderWidth(), 0.5);
    tile->activate();
    EXPECT_EQ(taps, 1);
}

TEST_F(Pickers, ChipFlowWrapsWithEightPixelGapsFromTheLeadingEdge) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        auto* flow = new ChipFlow(true);
        flow->setLayoutDirection(direction);
        QList<QWidget*> boxes;
        for (int i = 0; i < 3; ++i) {
            auto* box = new QWidget;
            box->setFixedSize(100, 44);
            boxes.append(box);
        }
        flow->setChildren(boxes);
        flow->resize(230, flow->heightForWidth(230));
        // The flow is not shown, so resizing alone would not run its layout; the geometry is
        // applied by hand before the boxes are measured.
        flow->layout()->setGeometry(flow->rect());
        // Two fit on a line (100 + 8 + 100), the third wraps with no gap between lines.
        EXPECT_EQ(flow->heightForWidth(230), 88);
        const bool ltr = direction == Qt::LeftToRight;
        // Right to left mirrors the line within 230: the first box starts at 230 - 100 = 130 and
        // the second at 130 - 8 - 100 = 22. The third would need 316 on one line, so it opens a
        // second one at y = 44.
        EXPECT_EQ(boxes.at(0)->geometry(), ltr ? QRect(0, 0, 100, 44) : QRect(130, 0, 100, 44));
        EXPECT_EQ(boxes.at(1)->geometry(), ltr ? QRect(108, 0, 100, 44) : QRect(22, 0, 100, 44));
        EXPECT_EQ(boxes.at(2)->geometry(), ltr ? QRect(0, 44, 100, 44) : QRect(130, 44, 100, 44));
        delete flow;
    }
}

}  // namespace
}  // namespace tobrix::ui
