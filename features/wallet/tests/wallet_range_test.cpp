/*
 * Checks how a range choice becomes a half-open window of local time, from the first moment
 * included to the end excluded, and how that choice is parsed, stored and shared. The window tests
 * set the time zone with ScopedZone before they build local times, because the borders of a day
 * depend on it. The later tests follow a choice through the preferences: savedWalletRange reads it
 * back, WalletRangeController holds it and writes it, and walletRangeProvider gives a container
 * one controller.
 */
#include <gtest/gtest.h>

#include "features/wallet/public/wallet_range.h"
#include "features/wallet/tests/wallet_test_support.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::wallet;
using namespace tobrix::wallet::testing_support;
using test::runTask;

namespace {

WalletRangeChoice rangePreset(WalletRange range) {
    return WalletRangeChoice{range, std::nullopt, std::nullopt};
}

WalletRangeChoice custom(const char* from, const char* to) {
    return WalletRangeChoice{WalletRange::custom, QString::fromLatin1(from), QString::fromLatin1(to)};
}

// Writes a window as interval text so that a table can hold the expected value: "none" for no
// window, "open" for a window without an end.
std::string text(const std::optional<DateWindow>& window) {
    if (!window) {
        return "none";
    }
    // The pattern stops at minutes, so a border that is off by seconds would not show in this
    // text. The test of the custom day checks borders to the millisecond.
    const auto at = [](const QDateTime& t) {
        return t.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    };
    return "[" + at(window->from) + ", " + (window->to ? at(*window->to) : std::string("open")) + ")";
}

}  // namespace

TEST(WalletRange, ParseIsExactAndNamesRoundTrip) {
    EXPECT_EQ(parseWalletRange(QStringLiteral("lastMonth")), WalletRange::lastMonth);
    EXPECT_EQ(parseWalletRange(QStringLiteral("LastMonth")), WalletRange::all);
    EXPECT_EQ(parseWalletRange(QString()), WalletRange::all);
    EXPECT_EQ(parseWalletRange(std::nullopt), WalletRange::all);
    // A range whose name did not parse back would fall to all and fail here; for all itself this
    // loop proves nothing.
    for (const WalletRange range : walletRanges()) {
        EXPECT_EQ(parseWalletRange(toString(range)), range);
    }
    // Guards the list the loop above depends on, as a range missing from it would simply not be
    // tried.
    EXPECT_EQ(walletRanges().size(), 10);
    EXPECT_EQ(walletRangeLabelKey(WalletRange::days30), "wallet.range.days30");
}

TEST(WalletRange, WindowsOfThePresets) {
    // Has to stand before the table, whose local times are read in this zone.
    ScopedZone zone("Europe/Berlin");
    struct Case {
        QDateTime now;
        WalletRangeChoice choice;
        std::string window;
    };
    const QDateTime wednesday = local(2025, 3, 5, 10);
    // Today counts as one of the 30 or 90 days, so the window starts 29 or 89 days back: from 5
    // March 2025 that is 4 February and 6 December. Calendar ranges end at the start of the next
    // period. A custom range ends at midnight after its last day, so 27 February to 2 March ends
    // on 3 March. An impossible or missing day gives no window, not a half-open one.
    const Case cases[] = {
        {wednesday, rangePreset(WalletRange::all), "none"},
        {wednesday, rangePreset(WalletRange::today), "[2025-03-05 00:00, 2025-03-06 00:00)"},
        {wednesday, rangePreset(WalletRange::week), "[2025-03-03 00:00, 2025-03-10 00:00)"},
        {wednesday, rangePreset(WalletRange::days30), "[2025-02-04 00:00, open)"},
        {wednesday, rangePreset(WalletRange::days90), "[2024-12-06 00:00, open)"},
        {wednesday, rangePreset(WalletRange::month), "[2025-03-01 00:00, 2025-04-01 00:00)"},
        {wednesday, rangePreset(WalletRange::lastMonth), "[2025-02-01 00:00, 2025-03-01 00:00)"},
        {wednesday, rangePreset(WalletRange::year), "[2025-01-01 00:00, 2026-01-01 00:00)"},
        {wednesday, rangePreset(WalletRange::lastYear), "[2024-01-01 00:00, 2025-01-01 00:00)"},
        {wednesday, custom("2025-03-01", "2025-03-01"), "[2025-03-01 00:00, 2025-03-02 00:00)"},
        {wednesday, custom("2025-02-27", "2025-03-02"), "[2025-02-27 00:00, 2025-03-03 00:00)"},
        {wednesday, custom("2025-02-30", "2025-03-02"), "none"},
        {wednesday, WalletRangeChoice{WalletRange::custom, std::nullopt, QStringLiteral("2025-03-02")},
         "none"},
        // A Sunday belongs to the week that began on the Monday before.
        {local(2025, 3, 9, 23, 59), rangePreset(WalletRange::week), "[2025-03-03 00:00, 2025-03-10 00:00)"},
        {local(2025, 3, 10, 0, 0), rangePreset(WalletRange::week), "[2025-03-10 00:00, 2025-03-17 00:00)"},
        // January looks back into December; 31 December runs into the next year.
        {local(2025, 1, 15, 12), rangePreset(WalletRange::lastMonth), "[2024-12-01 00:00, 2025-01-01 00:00)"},
        {local(2025, 1, 2, 12), rangePreset(WalletRange::days30), "[2024-12-04 00:00, open)"},
        {local(2025, 12, 31, 18), rangePreset(WalletRange::month), "[2025-12-01 00:00, 2026-01-01 00:00)"},
        {local(2025, 12, 31, 18), rangePreset(WalletRange::today), "[2025-12-31 00:00, 2026-01-01 00:00)"},
        {local(2024, 3, 1, 8), rangePreset(WalletRange::days30), "[2024-02-01 00:00, open)"},
        // The moment is read in local time: 23:30 UTC on the 4th is already the 5th in Berlin.
        {QDateTime(QDate(2025, 3, 4), QTime(23, 30), Qt::UTC), rangePreset(WalletRange::today),
         "[2025-03-05 00:00, 2025-03-06 00:00)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.choice.window(c.now)), c.window)
            << toString(c.choice.range).toStdString() << " at " << c.now.toString(Qt::ISODate).toStdString();
    }
}

TEST(WalletRange, CustomDayCoversTheWholeDayAndNothingAfter) {
    ScopedZone zone("Europe/Berlin");
    const auto window = custom("2025-03-01", "2025-03-01").window(local(2025, 3, 5, 10));
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(window->contains(local(2025, 3, 1, 0, 0)));
    // The last millisecond of the day is still inside and the next one, checked below, is not.
    EXPECT_TRUE(window->contains(QDateTime(QDate(2025, 3, 1), QTime(23, 59, 59, 999), Qt::LocalTime)));
    EXPECT_FALSE(window->contains(local(2025, 3, 2, 0, 0)));
    EXPECT_FALSE(window->contains(QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59, 999), Qt::LocalTime)));
    // A reversed custom range is built as it is and contains nothing.
    const auto reversed = custom("2025-03-05", "2025-03-01").window(local(2025, 3, 5, 10));
    // A reversed range has a window and is not "none". It starts on 5 March and ends on 2 March,
    // so no moment can be after its start and before its end, not even one on the start day.
    ASSERT_TRUE(reversed.has_value());
    EXPECT_FALSE(reversed->contains(local(2025, 3, 3, 12)));
    EXPECT_FALSE(reversed->contains(local(2025, 3, 5, 12)));
}

TEST(WalletRange, DaysStartWhereMidnightDoesNotExist) {
    // In São Paulo the clocks went from 00:00 straight to 01:00 on 4 November 2018.
    ScopedZone zone("America/Sao_Paulo");
    // 03:00 UTC is 00:00 at three hours behind UTC, the very moment of the jump, so the first
    // local reading of this day is 01:00.
    const qint64 firstMoment = QDateTime(QDate(2018, 11, 4), QTime(3, 0), Qt::UTC).toMSecsSinceEpoch();
    const QDateTime now(QDate(2018, 11, 4), QTime(10, 0), Qt::LocalTime);
    for (const WalletRangeChoice& choice :
         {rangePreset(WalletRange::today), custom("2018-11-04", "2018-11-04")}) {
        const auto window = choice.window(now);
        ASSERT_TRUE(window.has_value());
        // Qt can give an invalid QDateTime for a local time the clocks skip, and a start built
        // from plain midnight could be one.
        ASSERT_TRUE(window->from.isValid());
        EXPECT_EQ(window->from.toMSecsSinceEpoch(), firstMoment);
        // The two moments are given in UTC, one millisecond apart, so the check of the border does
        // not itself depend on the skipped hour.
        EXPECT_TRUE(window->contains(QDateTime::fromMSecsSinceEpoch(firstMoment, Qt::UTC)));
        EXPECT_FALSE(window->contains(QDateTime::fromMSecsSinceEpoch(firstMoment - 1, Qt::UTC)));
    }
    // The day before ends where this one begins.
    const auto before =
        rangePreset(WalletRange::today).window(QDateTime(QDate(2018, 11, 3), QTime(12, 0), Qt::LocalTime));
    // Neighbouring days have to share this border, or a moment would be lost between them or
    // counted in both.
    ASSERT_TRUE(before && before->to && before->to->isValid());
    EXPECT_EQ(before->to->toMSecsSinceEpoch(), firstMoment);
    ASSERT_TRUE(_day(QStringLiteral("2018-11-04")).has_value());
    EXPECT_EQ(_day(QStringLiteral("2018-11-04"))->toMSecsSinceEpoch(), firstMoment);
}

TEST(WalletRange, DayTextsAndCustomGuard) {
    ScopedZone zone("Europe/Berlin");
    // The format is exact, and the day has to exist. Texts such as "2025--3-01" and "----------"
    // have the full ten characters, so a check of the length alone would let them through.
    for (const char* bad : {"2025-3-01", "2025-02-29", "2025/03/01", "2025-03-01 ", "2025-13-01",
                            "2025-00-10", "2025-01-00", "2025-0a-01", "----------", "2025--3-01", ""}) {
        EXPECT_FALSE(_day(QString::fromLatin1(bad)).has_value()) << bad;
    }
    EXPECT_FALSE(_day(std::nullopt).has_value());
    EXPECT_EQ(_day(QStringLiteral("2024-02-29")), local(2024, 2, 29));
    EXPECT_EQ(_day(QStringLiteral("2025-12-31")), local(2025, 12, 31));

    struct Case {
        std::optional<QString> from, to;
        bool ok;
    };
    // One day for both ends is allowed. Reversed, impossible or missing days are refused here,
    // although window() still builds a reversed range.
    const Case cases[] = {
        {"2025-03-01", "2025-03-31", true},  {"2025-03-01", "2025-03-01", true},
        {"2025-03-02", "2025-03-01", false}, {"2025-02-29", "2025-03-01", false},
        {std::nullopt, "2025-03-01", false}, {"2025-03-01", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canApplyCustomRange(c.from, c.to), c.ok)
            << c.from.value_or("-").toStdString() << ".." << c.to.value_or("-").toStdString();
    }
}

TEST(WalletRange, ChoicesCompareByRangeAndDays) {
    EXPECT_EQ(custom("2025-03-01", "2025-03-31"), custom("2025-03-01", "2025-03-31"));
    EXPECT_EQ(rangePreset(WalletRange::month), rangePreset(WalletRange::month));
    EXPECT_NE(custom("2025-03-01", "2025-03-31"), rangePreset(WalletRange::all));
    EXPECT_NE(custom("2025-03-01", "2025-03-31"), custom("2025-03-01", "2025-03-30"));
    EXPECT_NE(rangePreset(WalletRange::month), rangePreset(WalletRange::lastMonth));
}

TEST(WalletRange, StoredChoicesRestoreOrFallBackToAll) {
    using Values = platform::PreferencesStore::Values;
    struct Case {
        const char* name;
        Values stored;
        WalletRangeChoice choice;
    };
    // A stored custom range comes back only with two real days in order; otherwise all applies,
    // without the leftover days. A preset ignores a stored day, and a name in other capitals
    // counts as unknown.
    const Case cases[] = {
        {"nothing stored", {}, rangePreset(WalletRange::all)},
        {"a preset", {{kRangeKey, QStringLiteral("week")}}, rangePreset(WalletRange::week)},
        {"a preset keeps no days",
         {{kRangeKey, QStringLiteral("year")}, {kRangeFromKey, QStringLiteral("2025-01-01")}},
         rangePreset(WalletRange::year)},
        {"unknown name", {{kRangeKey, QStringLiteral("Week")}}, rangePreset(WalletRange::all)},
        {"not a text", {{kRangeKey, qint64(3)}}, rangePreset(WalletRange::all)},
        {"custom",
         {{kRangeKey, QStringLiteral("custom")},
          {kRangeFromKey, QStringLiteral("2025-03-01")},
          {kRangeToKey, QStringLiteral("2025-03-31")}},
         custom("2025-03-01", "2025-03-31")},
        {"custom reversed",
         {{kRangeKey, QStringLiteral("custom")},
          {kRangeFromKey, QStringLiteral("2025-03-31")},
          {kRangeToKey, QStringLiteral("2025-03-01")}},
         rangePreset(WalletRange::all)},
        {"custom impossible",
         {{kRangeKey, QStringLiteral("custom")},
          {kRangeFromKey, QStringLiteral("2025-02-30")},
          {kRangeToKey, QStringLiteral("2025-03-01")}},
         rangePreset(WalletRange::all)},
        {"custom without an end",
         {{kRangeKey, QStringLiteral("custom")}, {kRangeFromKey, QStringLiteral("2025-03-01")}},
         rangePreset(WalletRange::all)},
    };
    for (const Case& c : cases) {
        const platform::MemoryPreferencesStore prefs(c.stored);
        EXPECT_EQ(savedWalletRange(prefs), c.choice) << c.name;
    }
}

TEST(WalletRange, ControllerChoosesFirstThenStores) {
    auto prefs = std::make_shared<platform::MemoryPreferencesStore>();
    WalletRangeController controller(prefs);
    EXPECT_EQ(controller.choice(), rangePreset(WalletRange::all));

    QObject context;
    QList<WalletRangeChoice> seen;
    // The watcher is told the current choice when it subscribes, which is why the list expected
    // below begins with all, ahead of the two choices made.
    const platform::Subscription watch =
        controller.choiceValue(&context, [&seen](const WalletRangeChoice& choice) { seen.append(choice); });
    runTask(controller.choose(custom("2025-03-01", "2025-03-31")));
    runTask(controller.choose(rangePreset(WalletRange::week)));
    EXPECT_EQ(controller.choice(), rangePreset(WalletRange::week));
    EXPECT_EQ(seen,
              (QList<WalletRangeChoice>{rangePreset(WalletRange::all), custom("2025-03-01", "2025-03-31"),
                                        rangePreset(WalletRange::week)}));
    // The week leaves the custom days stored for a later custom choice.
    EXPECT_EQ(prefs->getString(kRangeKey), "week");
    EXPECT_EQ(prefs->getString(kRangeFromKey), "2025-03-01");
    EXPECT_EQ(prefs->getString(kRangeToKey), "2025-03-31");
    // A second controller over the same preferences stands for the next start of the app.
    EXPECT_EQ(WalletRangeController(prefs).choice(), rangePreset(WalletRange::week));

    // A write that fails leaves the new choice in force for this run.
    prefs->setFailWrites(true);
    // The choice changes before the write is tried, so the error reaches the caller while the new
    // range already applies.
    EXPECT_THROW(runTask(controller.choose(rangePreset(WalletRange::lastYear))),
                 platform::PreferencesWriteError);
    EXPECT_EQ(controller.choice(), rangePreset(WalletRange::lastYear));
}

TEST(WalletRange, OneControllerForTheWholeContainer) {
    auto prefs = std::make_shared<platform::MemoryPreferencesStore>(
        platform::PreferencesStore::Values{{kRangeKey, QStringLiteral("month")}});
    platform::ProviderContainer container(
        {platform::ProviderContainer::overrideWith<platform::PreferencesStore>(
            platform::sharedPreferencesProvider, prefs)});
    const auto first = container.read(walletRangeProvider);
    EXPECT_EQ(first->choice(), rangePreset(WalletRange::month));
    runTask(first->choose(rangePreset(WalletRange::today)));
    EXPECT_EQ(container.read(walletRangeProvider)->choice(), rangePreset(WalletRange::today));
    // A second controller would also read "today" from the preferences, so equal choices do not
    // prove that it is shared; the pointers do.
    EXPECT_EQ(container.read(walletRangeProvider).get(), first.get());
}
