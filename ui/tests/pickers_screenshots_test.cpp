/*
 * Renders sample pages of the pickers, amount chips, balance card and splash to image files, over
 * combinations of theme, size and, except for the splash, language. Each test builds a new widget
 * tree for every combination, hands it to shots::renderShot with a folder, a picture name and
 * options, then expects the returned path to exist; pixels are not compared. Plain pages come from
 * builder functions, while PickerStage opens an overlay once it is shown. Dates, amounts and
 * splash times are fixed, so the input does not change from run to run.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>

#include "testing/utf8.h"
#include "testing/virtual_time.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/pickers/date_field.h"
#include "ui/src/pickers/date_picker.h"
#include "ui/src/pickers/range_picker.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/hero_balance_card.h"
#include "ui/src/widgets/splash.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"

namespace tobrix::ui {
namespace {

using tobrix::test::u;

// Texts of a picture per language: English, Arabic, Central Kurdish.
QString say(const QString& language, const char* en, const char* ar, const char* ckb) {
    // A code other than "ar" or "ckb" falls through to the English text, so a new language needs
    // its own branch and parameter here.
    if (language == u"ar") {
        return u(ar);
    }
    if (language == u"ckb") {
        return u(ckb);
    }
    return u(en);
}

enum class Period { all, last30, today, thisMonth, custom };

// Gives each Period its translated text and a third string that is the same in all languages. A
// new Period value needs a row here before the pickers can offer it.
QList<RangeOption<Period>> periods(const QString& l) {
    return {{Period::all, say(l, "All time", "كل الوقت", "هەموو کات"), u("all_inclusive")},
            {Period::last30, say(l, "Last 30 days", "آخر 30 يومًا", "30 ڕۆژی ڕابردوو"), u("history")},
            {Period::today, say(l, "Today", "اليوم", "ئەمڕۆ"), u("today")},
            {Period::thisMonth, say(l, "This month", "هذا الشهر", "ئەم مانگە"), u("calendar_month")},
            {Period::custom, say(l, "Custom range", "نطاق مخصص", "ماوەی تایبەت"), u("date_range")}};
}

// A page that, once shown in its window, opens an overlay.
class PickerStage : public AmbientBackground {
  public:
    // The callback must not be empty, since calling an empty std::function throws. It receives the
    // stage itself as its argument.
    explicit PickerStage(std::function<void(QWidget*)> open) : open_(std::move(open)) {}

  protected:
    // The zero timer delays the callback until control is back in the event loop, after this show
    // event has been handled. Passing this as the timer's context drops the call if the stage is
    // destroyed first.
    void showEvent(QShowEvent* event) override {
        AmbientBackground::showEvent(event);
        // A widget gets another show event when it is hidden and shown again. Setting the flag
        // before the timer is queued keeps a second event from opening a second overlay.
        if (!opened_) {
            opened_ = true;
            QTimer::singleShot(0, this, [this] { open_(this); });
        }
    }

  private:
    std::function<void(QWidget*)> open_;
    bool opened_ = false;
};

QWidget* formControls(const QString& l) {
    auto* page = new AmbientBackground;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // Here the value equals today; the next field holds a leap day from the year before. Both get
    // an explicit today, so the picture does not depend on the day of the run.
    column->addWidget(new DateField(
        {.value = u("2025-03-07"), .label = say(l, "Date", "التاريخ", "بەروار"), .today = u("2025-03-07")},
        page));
    column->addWidget(new DateField(
        {.value = u("2024-02-29"), .label = say(l, "Date", "التاريخ", "بەروار"), .today = u("2025-03-07")},
        page));
    // With an alignment the picker keeps its hinted width instead of filling the column.
    // AlignLeading follows the layout direction: left for English, right in a right-to-left
    // layout.
    column->addWidget(new RangePicker<Period>(periods(l), Period::last30, nullptr,
                                              say(l, "Period", "الفترة", "ماوە"), page),
                      0, Qt::AlignLeading);
    // The field text 25000 times 100 is 2500000, the middle of the three amounts. The EUR row
    // below sets no field text.
    auto* amount = new QuickAmounts({.global = {{u("IQD"), {1000000, 2500000, 5000000}}},
                                     .currency = u("IQD"),
                                     .fieldText = u("25000"),
                                     .samplesKey = u("k")},
                                    page);
    column->addWidget(amount);
    column->addWidget(new QuickAmounts(
        {.global = {{u("EUR"), {1250, 2000}}}, .currency = u("EUR"), .samplesKey = u("k")}, page));
    column->addWidget(new CategoryPicker(u("food"), nullptr, CategoryPicker::expenseKeys(), true, page));
    column->addWidget(new CurrencyPicker({u("EUR"), u("USD"), u("IQD"), u("GBP")}, u("IQD"), nullptr, page));
    // One positive, one negative and one zero balance, each with the label that fits its sign. The
    // empty lambdas leave the tiles without an action.
    QList<QWidget*> tiles{
        new CurrencyTile(u("EUR"), 123456, say(l, "Owed to you", "مستحق لك", "قەرزت لایە"), true, [] {}),
        new CurrencyTile(u("IQD"), -2500000, say(l, "You owe", "عليك", "قەرزدارێت"), false, [] {}),
        new CurrencyTile(u("USD"), 0, say(l, "Settled", "مسدَّد", "یەکلاکراوە"), false, [] {})};
    column->addWidget(new CurrencyStrip(tiles, page));
    // Takes the spare height on tall sizes, so the controls stay together at the top.
    column->addStretch(1);
    return page;
}

TEST(PickerShots, FormControls) {
    for (const QString& language : {u("en"), u("ar"), u("ckb")}) {
        for (const shots::ShotSize& size : shots::standardSizes()) {
            for (shots::ShotTheme theme : {shots::ShotTheme::light, shots::ShotTheme::dark}) {
                // Built with motion reduced, so selected chips are pictured at rest.
                ScopedAppearance still({.reducedMotion = true});
                // The page is built while the arguments are evaluated, hence after the
                // reduced-motion scope has begun. Moving formControls above that scope would build
                // the chips outside it.
                const QString path =
                    shots::renderShot(formControls(language), u("pickers"), u("form-controls"),
                                      {.size = size, .theme = theme, .language = language});
                // EXPECT rather than ASSERT lets the remaining combinations render after one has
                // failed.
                EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
            }
        }
    }
}

TEST(PickerShots, CalendarTypingAndYears) {
    const std::pair<const char*, DatePickerPanel::Mode> modes[] = {
        {"calendar", DatePickerPanel::Mode::calendar},
        {"calendar-typed", DatePickerPanel::Mode::input},
        {"calendar-years", DatePickerPanel::Mode::years}};
    for (const auto& [name, mode] : modes) {
        for (const QString& language : {u("en"), u("ar"), u("ckb")}) {
            for (const shots::ShotSize& size : shots::standardSizes()) {
                for (shots::ShotTheme theme : {shots::ShotTheme::light, shots::ShotTheme::dark}) {
                    // A plain copy for the lambda to capture, because C++17 rules do not allow
                    // capturing a structured binding such as mode.
                    const DatePickerPanel::Mode m = mode;
                    auto* stage = new PickerStage([m](QWidget* page) {
                        // The initial day, 12 March, differs from today, 7 March, so the two can
                        // be told apart in the calendar.
                        AdaptiveSheet* sheet =
                            openDatePicker(page, {.initial = QDate(2025, 3, 12), .today = QDate(2025, 3, 7)});
                        // The panel exists only once the picker has been opened, so the mode is
                        // set here and not when the stage is built. Without a panel the mode is
                        // left alone.
                        if (auto* panel = sheet->findChild<DatePickerPanel*>()) {
                            panel->setMode(m);
                        }
                    });
                    const QString path = shots::renderShot(
                        stage, u("pickers"), u(name), {.size = size, .theme = theme, .language = language});
                    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
                }
            }
        }
    }
}

TEST(PickerShots, RangeSheet) {
    for (const QString& language : {u("en"), u("ar")}) {
        for (const shots::ShotSize& size : {shots::compact(), shots::medium()}) {
            for (shots::ShotTheme theme : {shots::ShotTheme::light, shots::ShotTheme::dark}) {
                // language is captured by value because the callback runs later, from the stage's
                // timer.
                auto* stage = new PickerStage([language](QWidget* page) {
                    // The picker is parented to the page but joins no layout. Qt does not show a
                    // child added to an already visible parent by itself, and no show() is called
                    // here.
                    auto* picker = new RangePicker<Period>(periods(language), Period::thisMonth, nullptr,
                                                           say(language, "Period", "الفترة", "ماوە"), page);
                    picker->activate();
                });
                const QString path = shots::renderShot(stage, u("pickers"), u("range-sheet"),
                                                       {.size = size, .theme = theme, .language = language});
                EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
            }
        }
    }
}

QWidget* heroPage(const QString& l) {
    auto* page = new AmbientBackground;
    auto* column = new QVBoxLayout(page);
    // The page's 16 px margin to the card's body, the shadow's room taken off.
    const QMargins room = HeroBalanceCard::shadowRoom();
    // For example, a shadow room of 10 px leaves a margin of 6, which puts the card's body at 16.
    column->setContentsMargins(16 - room.left(), 16 - room.top(), 16 - room.right(), 0);
    column->setSpacing(0);
    // Keeps owed minus owe equal to net for either sign, so the card's three amounts agree. A net
    // of 1234567 gives 1279567 owed and 45000 owing; -250000000 gives 12000 owed and 250012000
    // owing. Zero counts as positive and yields 45000 on both sides.
    const auto inputs = [&l](qint64 net, QStringList currencies, const QString& currency) {
        return HeroBalanceCard::Inputs{
            .title = say(l, "Total balance", "إجمالي الرصيد", "کۆی باڵانس"),
            .netCents = net,
            .currency = currency,
            .status = net >= 0
                          ? say(l, "You are owed more than you owe", "المستحق لك أكثر مما عليك",
                                "زیاتر قەرزت لایە لەوەی قەرزداریت")
                          : say(l, "You owe more than you are owed", "عليك أكثر مما لك", "زیاتر قەرزداریت"),
            .owedLabel = say(l, "You are owed", "مستحق لك", "قەرزت لایە"),
            .owedCents = net >= 0 ? net + 45000 : 12000,
            .oweLabel = say(l, "You owe", "عليك", "قەرزداریت"),
            .oweCents = net >= 0 ? 45000 : -net + 12000,
            .currencies = std::move(currencies),
        };
    };
    column->addWidget(new HeroBalanceCard(inputs(1234567, {u("EUR"), u("USD"), u("IQD")}, u("EUR")), page));
    // The negative case, with a single currency in the list where the first card has three.
    column->addWidget(new HeroBalanceCard(inputs(-250000000, {u("IQD")}, u("IQD")), page));
    column->addStretch(1);
    return page;
}

TEST(PickerShots, HeroCard) {
    for (const QString& language : {u("en"), u("ar"), u("ckb")}) {
        for (const shots::ShotSize& size : shots::standardSizes()) {
            for (shots::ShotTheme theme :
                 {shots::ShotTheme::light, shots::ShotTheme::dark, shots::ShotTheme::highContrastLight}) {
                ScopedAppearance still({.reducedMotion = true});
                const QString path = shots::renderShot(heroPage(language), u("pickers"), u("hero"),
                                                       {.size = size, .theme = theme, .language = language});
                EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
            }
        }
    }
}

// The splash at fixed times on a virtual clock: entrance, idle breathing and the exit.
TEST(PickerShots, SplashFrames) {
    // Each pair holds the name used in the file name and the milliseconds to advance; keep the two
    // in step.
    const std::pair<const char*, int> frames[] = {{"0", 0}, {"300", 300}, {"700", 700}, {"2100", 2100}};
    for (const shots::ShotSize& size : shots::standardSizes()) {
        for (shots::ShotTheme theme : {shots::ShotTheme::light, shots::ShotTheme::dark}) {
            for (const auto& [name, at] : frames) {
                for (bool exiting : {false, true}) {
                    // The exit is pictured from the last frame only, which makes five pictures per
                    // size and theme: four without exit and one with it.
                    if (exiting && at != 2100) {
                        continue;
                    }
                    // A new clock for every picture makes each one start from zero. Locals are
                    // destroyed in reverse order, so time outlives the AnimationClock built on it.
                    test::VirtualTime time;
                    AnimationClock clock(time, time);
                    auto* stage = new QWidget;
                    clock.attach(stage);
                    auto* column = new QVBoxLayout(stage);
                    column->setContentsMargins(0, 0, 0, 0);
                    auto* splash = new TobrixSplash(stage);
                    column->addWidget(splash);
                    // Time moves only after the splash exists, so the entrance has run for the
                    // given span. For the exit picture, setExiting comes at 2100 and half of
                    // kExitMs follows, catching the exit midway.
                    time.advance(at);
                    if (exiting) {
                        splash->setExiting(true);
                        time.advance(TobrixSplash::kExitMs / 2);
                    }
                    // The suffix keeps the two pictures at 2100 apart: splash-2100 and
                    // splash-2100-exit.
                    const QString shot = u("splash-") + u(name) + (exiting ? u("-exit") : QString());
                    const QString path = shots::renderShot(
                        stage, u("splash"), shot,
                        {.size = size, .theme = theme, .language = u("en"), .reducedMotion = false});
                    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
                }
            }
        }
    }
}

}  // namespace
}  // namespace tobrix::ui
