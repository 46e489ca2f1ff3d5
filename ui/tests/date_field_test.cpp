/*
 * Covers the path of a date from stored text to the picker and back: parsing and labelling a
 * value, laying out a month, and choosing a day by typing, by keyboard or by pointer. Pickers are
 * coroutines, so a test starts one, lets events settle, works the open sheet and then reads a
 * shared result. The Picker fixture holds the window, theme and language for this. Pointers into a
 * sheet hold only while it is open, so its helpers look the widgets up anew on each call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "core/src/time/dates.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/toolkit/toolkit_localizations.h"
#include "testing/utf8.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/clickable.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/pickers/date_field.h"
#include "ui/src/pickers/date_picker.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {
namespace {

using tobrix::test::u;

// The shipped catalogs, so the picker shows the texts a user sees.
std::shared_ptr<const l10n::Translator> translatorFor(const QString& code) {
    // Loaded on the first call and kept for the whole run, since many tests ask for a translator.
    static const QMap<QString, l10n::MessageCatalog> catalogs = l10n::BundledCatalogs::load();
    const bool rtl = code == u"ar" || code == u"ckb";
    // English is the fallback for the other languages, while English itself gets none. A code
    // without a catalog yields an empty one from QMap::value(), which leaves it to the fallback.
    return std::make_shared<const l10n::Translator>(
        catalogs.value(code),
        code == u"en" ? std::nullopt : std::optional(catalogs.value(QStringLiteral("en"))), rtl, code);
}

TEST(DateFieldValue, IsoTextIsPaddedAndReadAtNoon) {
    EXPECT_EQ(isoDate(QDate(2025, 3, 7)), u("2025-03-07"));
    // The year is padded to four digits as well: 987 becomes 0987.
    EXPECT_EQ(isoDate(QDate(987, 12, 1)), u("0987-12-01"));

    // A fixed day is passed in as the fallback, so the rejected rows do not depend on the day the
    // test runs.
    const QDate today(2025, 6, 15);
    struct Case {
        const char* text;
        QDate expected;
    };
    // The rejected rows each depart from the stored form: a day the month lacks, month 13 or 00,
    // day 00, year 0000, a missing zero, a leading blank, a trailing time, or nothing at all. All
    // of them fall back to `today` instead of being repaired.
    const Case cases[] = {
        {"2024-02-29", QDate(2024, 2, 29)},
        {"2025-04-30", QDate(2025, 4, 30)},
        {"2100-12-31", QDate(2100, 12, 31)},
        {"2023-02-29", today},  // no such day: never rolled into March
        {"2025-04-31", today},
        {"2025-13-01", today},
        {"2025-00-10", today},
        {"2025-01-00", today},
        {"0000-01-01", today},
        {"2025-1-01", today},
        {" 2025-01-01", today},
        {"2025-01-01T10:00:00Z", today},
        {"", today},
        {"٢٠٢٥-٠١-٠١", today},  // Arabic-Indic digits are not the stored form
    };
    for (const Case& c : cases) {
        const QDateTime parsed = parseDateFieldValue(u(c.text), today);
        EXPECT_EQ(parsed.date(), c.expected) << c.text;
        // Noon, so no time zone moves the day.
        EXPECT_EQ(parsed.time(), QTime(12, 0)) << c.text;
    }
}

TEST(DateFieldValue, WeekdayPrefixPerLanguage) {
    // 2024-02-26 is a Monday: one row per weekday.
    const char* const de[] = {"Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa.", "So."};
    const char* const ar[] = {"الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت", "الأحد"};
    const char* const en[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // The index counts days after Monday. For i = 3 the day is Thursday, 29 February, with "Do."
    // in German; i = 4 is 1 March, so the loop also crosses a month's end.
    for (int i = 0; i < 7; ++i) {
        const QDateTime day(QDate(2024, 2, 26).addDays(i), QTime(12, 0));
        const core::DateValue value(day);
        // The date part is taken from core::formatDate, so this test pins down the weekday and the
        // separator and leaves the date notation to core.
        EXPECT_EQ(dateFieldLabel(day, u("de")), u(de[i]) + u(", ") + core::formatDate(value, u("de"))) << i;
        // Arabic joins the two parts with its own comma, not the Latin one.
        EXPECT_EQ(dateFieldLabel(day, u("ar")), u(ar[i]) + u("، ") + core::formatDate(value, u("ar"))) << i;
        EXPECT_EQ(dateFieldLabel(day, u("en")), u(en[i]) + u(", ") + core::formatDate(value, u("en"))) << i;
        // British English shares the weekday names, while its date part follows its own notation.
        EXPECT_EQ(dateFieldLabel(day, u("en-GB")), u(en[i]) + u(", ") + core::formatDate(value, u("en-GB")))
            << i;
        // Central Kurdish: the date alone.
        EXPECT_EQ(dateFieldLabel(day, u("ckb")), core::formatDate(value, u("ckb"))) << i;
    }
    // A language without its own table takes the English weekdays.
    const QDateTime thursday(QDate(2024, 2, 29), QTime(12, 0));
    EXPECT_TRUE(dateFieldLabel(thursday, u("fr")).startsWith(u("Thu, ")));
}

TEST(Calendar, LeadingBlanksFollowTheFirstDayOfTheWeek) {
    struct Case {
        QDate month;
        Qt::DayOfWeek first;
        int blanks;
    };
    // The blanks are the cells before the 1st. With 1 March on a Saturday, a week from Sunday
    // leaves six cells (Sunday to Friday), one from Monday five, and one from Saturday none. The
    // first row passes the 20th to show that the day within the month plays no part.
    const Case cases[] = {
        {QDate(2025, 3, 20), Qt::Sunday, 6},  // 1 March 2025 is a Saturday
        {QDate(2025, 3, 1), Qt::Monday, 5},  {QDate(2025, 3, 1), Qt::Saturday, 0},
        {QDate(2025, 6, 1), Qt::Sunday, 0},  // a Sunday
        {QDate(2025, 6, 1), Qt::Monday, 6},  {QDate(2025, 6, 1), Qt::Saturday, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leadingBlanks(c.month, c.first), c.blanks)
            << c.month.toString(Qt::ISODate).toStdString() << " " << c.first;
    }
    // The arguments are the day, the first and the last allowed day. A day outside moves to the
    // nearer bound, and both bounds are allowed themselves.
    EXPECT_EQ(clampDate(QDate(1850, 1, 1), QDate(1900, 1, 1), QDate(2100, 12, 31)), QDate(1900, 1, 1));
    EXPECT_EQ(clampDate(QDate(2200, 1, 1), QDate(1900, 1, 1), QDate(2100, 12, 31)), QDate(2100, 12, 31));
}

// `done` is needed because the value alone cannot tell the cases apart: an optional date is empty
// both before the picker finishes and after it was dismissed.
template <typename T>
struct PendingPick {
    bool done = false;
    T value{};
};

// Both parameters are taken by value so that they live in the coroutine's own frame. References
// would dangle once startPicker returns while the picker is still open. The value is stored before
// `done`, so a finished pick always has its result.
template <typename T>
QCoro::Task<> collectPick(QCoro::Task<T> task, std::shared_ptr<PendingPick<T>> out) {
    out->value = co_await std::move(task);
    out->done = true;
}

// QCoro starts a task at once, so the picker is already on its way when this returns. The task
// from collectPick is dropped, but the coroutine runs on without it and keeps `out` alive with its
// own shared pointer.
template <typename T>
std::shared_ptr<PendingPick<T>> startPicker(QCoro::Task<T> task) {
    auto out = std::make_shared<PendingPick<T>>();
    collectPick(std::move(task), out);
    return out;
}

// A window with a theme and the strings of one language; motion reduced so sheets open at once.
class Picker : public ::testing::Test {
  protected:
    Picker() : appearance({.reducedMotion = true}) {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(420, 760);
        installTheme(&window, resolveTheme(ThemePreference::light, false, false, false));
        scope = new l10n::StringsScope(translatorFor(u("en")), &window);
        // Gives the window a layout so that tests can add a DateField through window.layout().
        new QVBoxLayout(&window);
        window.show();
        // Key input in the tests needs focus, and Qt grants that only in the active window.
        QApplication::setActiveWindow(&window);
        settle();
    }

    // Text and direction are set separately, so a right-to-left language has to be named here as
    // well as in translatorFor(). Changing one place alone would leave the texts and the layout at
    // odds.
    void useLanguage(const QString& code) {
        scope->setTranslator(translatorFor(code));
        window.setLayoutDirection(code == u"ar" || code == u"ckb" ? Qt::RightToLeft : Qt::LeftToRight);
        settle();
    }

    static void settle() {
        QApplication::processEvents();
        // processEvents() does not carry out deleteLater() requests made at this level, so closed
        // sheets would linger and could still be found. They are flushed explicitly, and the
        // second round handles the events that the deletions cause.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Yields null when the topmost popup is not an AdaptiveSheet, and panel() passes that null on.
    AdaptiveSheet* topSheet() const {
        return dynamic_cast<AdaptiveSheet*>(OverlayHost::of(&window)->topPopup());
    }
    DatePickerPanel* panel() const {
        AdaptiveSheet* sheet = topSheet();
        return sheet ? sheet->findChild<DatePickerPanel*>() : nullptr;
    }
    // Needs an open sheet, because the result of topSheet() is used unchecked. Buttons are found
    // by object name, so the lookup does not depend on the language.
    AppButton* button(const char* name) const {
        return topSheet()->findChild<AppButton*>(QString::fromLatin1(name));
    }

    // Declared before the window, so reduced motion is in force when the window is built and lasts
    // until it is gone.
    ScopedAppearance appearance;
    QWidget window;
    l10n::StringsScope* scope;
};

TEST_F(Picker, TypedDatesReadInEachLanguagesNotation) {
    struct Case {
        const char* language;
        const char* typed;
        // Empty when the text must be refused; `errorKey` then names the message expected under
        // the input.
        std::optional<QDate> picked;
        const char* errorKey;  // shown instead when nothing is picked
    };
    const QDate march5(2025, 3, 5);
    // The same day is written in each order: month first in English, day first in the others.
    // Arabic and Central Kurdish digits and several separators are accepted, but a year-first text
    // or a two-digit year is not. 1899 and 2101 are readable but lie outside the picker's years,
    // so they get a different message.
    const Case cases[] = {
        {"en", "3/5/2025", march5, nullptr},
        {"en", "03/05/2025", march5, nullptr},
        {"en", "2/30/2025", std::nullopt, "l10n.invalidDateFormatLabel"},
        {"de", "5.3.2025", march5, nullptr},
        {"de", "05.03.2025", march5, nullptr},
        {"de", "3/5/2025x", std::nullopt, "l10n.invalidDateFormatLabel"},
        {"ar", "05/03/2025", march5, nullptr},
        {"ar", "٠٥/٠٣/٢٠٢٥", march5, nullptr},
        {"ar", "5-3-2025", march5, nullptr},
        {"ar", "2025/03/05", std::nullopt, "l10n.invalidDateFormatLabel"},
        {"ckb", "05 / 03 / 2025", march5, nullptr},
        {"ckb", "۵.۳.۲۰۲۵", march5, nullptr},
        {"ckb", "31/02/2025", std::nullopt, "l10n.invalidDateFormatLabel"},
        {"ckb", "5/3/25", std::nullopt, "l10n.invalidDateFormatLabel"},
        {"ckb", "01/01/1899", std::nullopt, "l10n.dateOutOfRangeLabel"},
        {"en", "1/1/2101", std::nullopt, "l10n.dateOutOfRangeLabel"},
    };
    for (const Case& c : cases) {
        const QString language = u(c.language);
        useLanguage(language);
        // The picker opens on 10 January, so a result of 5 March can only have come from the typed
        // text.
        auto result = startPicker(
            showDatePicker(&window, {.initial = QDate(2024, 1, 10), .today = QDate(2024, 1, 10)}));
        settle();
        ASSERT_NE(panel(), nullptr) << c.typed;
        // The picker starts on the calendar, and this button switches it to text input.
        QTest::mouseClick(panel()->modeButton(), Qt::LeftButton);
        settle();
        ASSERT_EQ(panel()->mode(), DatePickerPanel::Mode::input);
        // The field starts with the day in the language's notation.
        const auto texts = toolkitLocalizationsOf(&window);
        EXPECT_EQ(panel()->input()->text(), texts->formatCompactDate(QDate(2024, 1, 10))) << c.language;
        panel()->input()->setText(u(c.typed));
        QTest::mouseClick(button("datePickerOk"), Qt::LeftButton);
        settle();
        const QString what = language + u(" ") + u(c.typed);
        if (c.picked) {
            EXPECT_TRUE(result->done) << what.toStdString();
            EXPECT_EQ(result->value, c.picked) << what.toStdString();
        } else {
            // A refused text keeps the sheet open and the task pending, so OK is not a way out
            // until the text is valid.
            EXPECT_FALSE(result->done) << what.toStdString();
            EXPECT_EQ(panel()->input()->error(), translatorFor(language)->plain().t(u(c.errorKey)))
                << what.toStdString();
            // The sheet is still open after a refusal. Closing it by hand completes the task
            // without a date and leaves no popup behind for the next case.
            topSheet()->closeNow(std::nullopt);
            settle();
            EXPECT_TRUE(result->done);
            EXPECT_EQ(result->value, std::nullopt);
        }
    }
}

TEST_F(Picker, CalendarPicksWithPointerAndKeysMirroredRightToLeft) {
    // One left-to-right and one right-to-left language run through the same steps, and `rtl` flips
    // the expectations that depend on direction.
    for (const char* language : {"en", "ckb"}) {
        useLanguage(u(language));
        auto result =
            startPicker(showDatePicker(&window, {.initial = QDate(2025, 3, 5), .today = QDate(2025, 3, 7)}));
        settle();
        CalendarGrid* grid = panel()->grid();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->month(), QDate(2025, 3, 1));
        const bool rtl = u(language) == u"ckb";
        // The month arrows point outwards in both directions: previous towards the start.
        auto* previousGlyph = panel()->previousButton()->findChild<IconGlyph*>();
        ASSERT_NE(previousGlyph, nullptr);
        EXPECT_EQ(previousGlyph->layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight) << language;
        // Mirroring also swaps the places of the two arrows: previous lies to the right of next
        // when reading runs right to left.
        EXPECT_EQ(panel()->previousButton()->geometry().center().x() >
                      panel()->nextButton()->geometry().center().x(),
                  rtl)
            << language;
        // The 6th sits after the 5th in reading order: right of it left to right, left of it right to left.
        const QRectF fifth = grid->cellRect(QDate(2025, 3, 5));
        const QRectF sixth = grid->cellRect(QDate(2025, 3, 6));
        EXPECT_EQ(sixth.center().x() > fifth.center().x(), !rtl) << language;
        grid->setFocus();
        // The key follows the reading direction, not the calendar: Left moves one day forward in
        // Central Kurdish.
        QTest::keyClick(grid, rtl ? Qt::Key_Left : Qt::Key_Right);
        EXPECT_EQ(grid->selected(), QDate(2025, 3, 6)) << language;
        // Down moves one row, which is a week: from the 6th to the 13th.
        QTest::keyClick(grid, Qt::Key_Down);
        EXPECT_EQ(grid->selected(), QDate(2025, 3, 13));
        // Page Down moves one month and keeps the day number, from 13 March to 13 April; the grid
        // turns to the new month with it.
        QTest::keyClick(grid, Qt::Key_PageDown);
        EXPECT_EQ(grid->selected(), QDate(2025, 4, 13));
        EXPECT_EQ(grid->month(), QDate(2025, 4, 1));
        // The heading follows; Central Kurdish writes the month as a number.
        if (rtl) {
            EXPECT_TRUE(panel()->heading()->text().endsWith(u("13/4")))
                << panel()->heading()->text().toStdString();
        }
        // A click on the 20th picks it; OK returns it.
        const QRectF twentieth = grid->cellRect(QDate(2025, 4, 20));
        QTest::mouseClick(grid, Qt::LeftButton, {}, twentieth.center().toPoint());
        EXPECT_EQ(grid->selected(), QDate(2025, 4, 20));
        QTest::mouseClick(button("datePickerOk"), Qt::LeftButton);
        settle();
        EXPECT_TRUE(result->done);
        EXPECT_EQ(result->value, QDate(2025, 4, 20)) << language;
    }
}

TEST_F(Picker, TheRangeBoundsTheCalendarAndTheYearList) {
    // No bounds are passed, so the limits met below, 1900 and 2100, are the picker's own.
    auto result =
        startPicker(showDatePicker(&window, {.initial = QDate(1900, 1, 3), .today = QDate(2025, 1, 1)}));
    settle();
    CalendarGrid* grid = panel()->grid();
    // The arrow works by whole months: it is off in January 1900 although two earlier days of that
    // month can still be chosen.
    EXPECT_FALSE(panel()->previousButton()->effectiveEnabled());
    EXPECT_TRUE(panel()->nextButton()->effectiveEnabled());
    grid->setFocus();
    // One month before 3 January 1900 would be 3 December 1899, which is out of range.
    QTest::keyClick(grid, Qt::Key_PageUp);
    EXPECT_EQ(grid->selected(), QDate(1900, 1, 1));  // held at the first day
    // A year from the list keeps the month.
    QTest::mouseClick(panel()->monthButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(panel()->mode(), DatePickerPanel::Mode::years);
    // Each year is a Clickable named after it. Finding 2100 but not 2101 shows where the list
    // ends.
    auto* year = panel()->yearList()->findChild<Clickable*>(u("year2100"));
    ASSERT_NE(year, nullptr);
    ASSERT_EQ(panel()->yearList()->findChild<Clickable*>(u("year2101")), nullptr);
    // Activated directly, so the row need not be scrolled into view first.
    year->activate();
    settle();
    EXPECT_EQ(panel()->mode(), DatePickerPanel::Mode::calendar);
    EXPECT_EQ(grid->month(), QDate(2100, 1, 1));
    EXPECT_TRUE(panel()->previousButton()->effectiveEnabled());
    // Eleven steps lead from January to December 2100, the last month of the range, where the next
    // arrow must switch off.
    for (int i = 0; i < 11; ++i) {
        panel()->nextButton()->activate();
    }
    EXPECT_EQ(grid->month(), QDate(2100, 12, 1));
    EXPECT_FALSE(panel()->nextButton()->effectiveEnabled());
    // Dismissing picks nothing.
    QTest::mouseClick(button("datePickerCancel"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(result->done);
    EXPECT_EQ(result->value, std::nullopt);
}

TEST_F(Picker, TheFieldShowsItsDayAndReportsEveryPick) {
    QStringList changes;
    // `today` is handed in equal to the value, so the field counts as showing today whatever the
    // real date is.
    auto* field = new DateField({.value = u("2025-03-07"),
                                 .onChanged = [&](const QString& v) { changes.append(v); },
                                 .label = u("Date"),
                                 .today = u("2025-03-07")},
                                &window);
    window.layout()->addWidget(field);
    settle();
    EXPECT_EQ(
        field->shownText(),
        u("Fri, ") + core::formatDate(core::DateValue(QDateTime(QDate(2025, 3, 7), QTime(12, 0))), u("en")));
    EXPECT_TRUE(field->marksToday());
    // A screen reader gets the label, the shown day and the word for today in one name.
    EXPECT_EQ(field->box()->accessibleName(), u("Date, ") + field->shownText() + u(", Today"));

    // Picking the same day again still reports it.
    field->box()->activate();
    settle();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->selected(), QDate(2025, 3, 7));
    QTest::mouseClick(button("datePickerOk"), Qt::LeftButton);
    settle();
    // The report carries the stored ISO form, not the text shown to the user.
    EXPECT_EQ(changes, QStringList{u("2025-03-07")});
    // Dismissing reports nothing.
    field->box()->activate();
    settle();
    QTest::mouseClick(button("datePickerCancel"), Qt::LeftButton);
    settle();
    EXPECT_EQ(changes.size(), 1);

    // Not today: no dot, no "Today"; the form's value is what the field shows.
    field->setValue(u("2024-02-29"));
    EXPECT_FALSE(field->marksToday());
    EXPECT_FALSE(field->box()->accessibleName().contains(u("Today")));
    // A stored text that is no day shows today, and the value stays as it was until a pick.
    field->setValue(u("garbage"));
    EXPECT_EQ(field->value(), u("garbage"));
    // The fallback shown here is the real current date, not the `today` the field was built with.
    EXPECT_EQ(field->shownText(), dateFieldLabel(QDateTime(QDate::currentDate(), QTime(12, 0)), u("en")));

    // A language switch rewrites the shown day.
    field->setValue(u("2024-02-29"));
    // The value is not touched by the switch; its text is built again for the new language. 29
    // February 2024 is a Thursday, hence "Do.".
    useLanguage(u("de"));
    EXPECT_TRUE(field->shownText().startsWith(u("Do., "))) << field->shownText().toStdString();
    useLanguage(u("ckb"));
    // Central Kurdish shows the date without a weekday, as in the label test above.
    EXPECT_EQ(field->shownText(),
              core::formatDate(core::DateValue(QDateTime(QDate(2024, 2, 29), QTime(12, 0))), u("ckb")));
}

TEST_F(Picker, ADayBeyondThePickersYearsOpensAtTheNearestEnd) {
    // An optional tells "never called" from a call with an empty string.
    std::optional<QString> changed;
    auto* field = new DateField({.value = u("2150-06-01"),
                                 .onChanged = [&](const QString& v) { changed = v; },
                                 .label = u("Date"),
                                 .today = u("2025-01-01")},
                                &window);
    window.layout()->addWidget(field);
    settle();
    field->open();
    settle();
    ASSERT_NE(panel(), nullptr);
    // The stored day in 2150 is past the last year, so the picker opens on the last day it allows.
    EXPECT_EQ(panel()->selected(), QDate(2100, 12, 31));
    topSheet()->closeNow(std::nullopt);
    settle();
    // Moving the day into range is a matter of the open picker alone: closing it without a choice
    // reports no change.
    EXPECT_EQ(changed, std::nullopt);
}

}  // namespace
}  // namespace tobrix::ui
