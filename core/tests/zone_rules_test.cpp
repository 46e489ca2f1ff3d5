/*
 * Checks conversion between epoch milliseconds, calendar fields and local time in named, fixed and
 * system zones. Wall times are passed as if they were UTC: a local 10:00 is the epoch value of
 * 10:00 UTC, and the zone's offset is taken off to get the instant. Many expected values come from
 * the calendar function that the first test checks against literal numbers. The last test changes
 * TZ for the whole process and puts it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "core/src/time/zone_rules.h"

using namespace tobrix::core;

namespace {

constexpr qint64 kZoneHour = 3'600'000;

// Dereferences the optional without a check, so pass only dates that epochMsFromCivil accepts.
qint64 zoneUtcMs(qint64 y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return *epochMsFromCivil(y, mo, d, h, mi, s, ms);
}

}  // namespace

TEST(CivilTest, RoundTripsAcrossTheWholeRange) {
    struct Case {
        qint64 ms;
        CivilDateTime civil;
    };
    // -1 must round down into 1969, not towards zero. The last two rows are the ends of the range,
    // 100 million days either side of 1970.
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59, 999}},
        {951'782'400'000, {2000, 2, 29, 0, 0, 0, 0}},
        {1'709'208'245'123, {2024, 2, 29, 12, 4, 5, 123}},
        {-62'167'219'200'000, {0, 1, 1, 0, 0, 0, 0}},  // year 0 exists
        {8'640'000'000'000'000, {275760, 9, 13, 0, 0, 0, 0}},
        {-8'640'000'000'000'000, {-271821, 4, 20, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(civilFromEpochMs(c.ms), c.civil) << c.ms;
        const auto& f = c.civil;
        EXPECT_EQ(epochMsFromCivil(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond), c.ms)
            << c.ms;
    }
}

TEST(CivilTest, RollsOverAndRejectsOutOfRange) {
    // February 2024 has 29 days, so day 31 runs two days into March. Days and hours roll over like
    // this, but month 13 is rejected.
    EXPECT_EQ(epochMsFromCivil(2024, 2, 31), zoneUtcMs(2024, 3, 2));
    EXPECT_EQ(epochMsFromCivil(2023, 2, 31), zoneUtcMs(2023, 3, 3));
    EXPECT_EQ(epochMsFromCivil(2024, 12, 31, 24), zoneUtcMs(2025, 1, 1));
    EXPECT_FALSE(epochMsFromCivil(275760, 9, 13, 0, 0, 0, 1));
    EXPECT_FALSE(epochMsFromCivil(-271821, 4, 19, 23, 59, 59, 999));
    EXPECT_FALSE(epochMsFromCivil(999999, 1, 1));
    EXPECT_FALSE(epochMsFromCivil(2024, 13, 1));
}

TEST(ZoneRulesTest, LocalToEpochAcrossDstChangesInTwoZones) {
    const NamedZone berlin(QByteArrayLiteral("Europe/Berlin"));
    const NamedZone newYork(QByteArrayLiteral("America/New_York"));
    ASSERT_TRUE(berlin.isValid());
    ASSERT_TRUE(newYork.isValid());
    struct Case {
        const ZoneRules* zone;
        qint64 wall;
        qint64 expected;
        const char* what;
    };
    // In New York the gap reading 02:30 uses -5 hours and gives 07:30 UTC; the overlap reading
    // 01:30 uses the earlier offset, -4 hours, and gives 05:30.
    const Case cases[] = {
        {&berlin, zoneUtcMs(2024, 1, 15, 10), zoneUtcMs(2024, 1, 15, 9), "winter"},
        {&berlin, zoneUtcMs(2024, 7, 15, 10), zoneUtcMs(2024, 7, 15, 8), "summer"},
        // Spring gap: 02:30 does not exist; read with the offset before, landing at 03:30.
        {&berlin, zoneUtcMs(2024, 3, 31, 2, 30), zoneUtcMs(2024, 3, 31, 1, 30), "berlin gap"},
        {&berlin, zoneUtcMs(2024, 3, 31, 3, 0), zoneUtcMs(2024, 3, 31, 1, 0), "berlin after gap"},
        // Autumn overlap: 02:30 happens twice; the earlier one (still summer time).
        {&berlin, zoneUtcMs(2024, 10, 27, 2, 30), zoneUtcMs(2024, 10, 27, 0, 30), "berlin overlap"},
        {&berlin, zoneUtcMs(2024, 10, 27, 3, 0), zoneUtcMs(2024, 10, 27, 2, 0), "berlin after overlap"},
        {&newYork, zoneUtcMs(2024, 3, 10, 2, 30), zoneUtcMs(2024, 3, 10, 7, 30), "new york gap"},
        {&newYork, zoneUtcMs(2024, 3, 10, 1, 59), zoneUtcMs(2024, 3, 10, 6, 59), "new york before gap"},
        {&newYork, zoneUtcMs(2024, 11, 3, 1, 30), zoneUtcMs(2024, 11, 3, 5, 30), "new york overlap"},
        {&newYork, zoneUtcMs(2024, 11, 3, 2, 0), zoneUtcMs(2024, 11, 3, 7, 0), "new york after overlap"},
        {&FixedOffsetZone::utc(), zoneUtcMs(2024, 3, 31, 2, 30), zoneUtcMs(2024, 3, 31, 2, 30), "utc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.zone->localToEpochMs(c.wall), c.expected) << c.what;
    }
}

TEST(ZoneRulesTest, WallClockFollowsTheOffsetInEffect) {
    const NamedZone berlin(QByteArrayLiteral("Europe/Berlin"));
    const qint64 change = zoneUtcMs(2024, 3, 31, 1);
    EXPECT_EQ(berlin.wallFields(change - 1), (CivilDateTime{2024, 3, 31, 1, 59, 59, 999}));
    EXPECT_EQ(berlin.wallFields(change), (CivilDateTime{2024, 3, 31, 3, 0, 0, 0}));
    // The result carries local fields under a UTC label, so Qt does not shift them again; its own
    // epoch value is therefore not the instant passed in.
    const QDateTime wall = berlin.wallClock(change);
    EXPECT_EQ(wall.timeSpec(), Qt::UTC);
    EXPECT_EQ(wall.time(), QTime(3, 0));
    EXPECT_EQ(FixedOffsetZone(2 * kZoneHour).wallFields(0).hour, 2);
    EXPECT_THROW(berlin.wallFields(kMaxInstantMs + 1), std::out_of_range);
}

TEST(ZoneRulesTest, SystemZoneReadsTheProcessZone) {
    const char* previous = std::getenv("TZ");
    // Copied, because setenv may invalidate the memory that getenv returned.
    const std::string saved = previous ? previous : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    const auto& zone = ZoneRules::system();
    // These checks are non-fatal on purpose of order: an ASSERT would return before TZ is restored
    // and leave later tests in New York time.
    EXPECT_EQ(zone.offsetMsAt(zoneUtcMs(2024, 1, 15)), -5 * kZoneHour);
    EXPECT_EQ(zone.offsetMsAt(zoneUtcMs(2024, 7, 15)), -4 * kZoneHour);
    EXPECT_EQ(zone.localToEpochMs(zoneUtcMs(2024, 3, 10, 2, 30)), zoneUtcMs(2024, 3, 10, 7, 30));
    // An unset TZ and an empty one can mean different zones, so they are restored separately.
    if (previous) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
