/*
 * Checks date parsing, the wording of dates in four languages and the arithmetic behind them, with
 * the zone passed in and "now" taken from a fixed clock. Instants are milliseconds since 1970 in
 * UTC, and utcMs builds the expected ones from civil fields. Berlin and New York lie on opposite
 * sides of UTC and change their clocks on different days, which exposes a mix-up between UTC and
 * local time. Each table row states its input and result, and the loops print the input when a
 * check fails.
 */
#include <gtest/gtest.h>

#include "core/src/time/dates.h"

using namespace tobrix::core;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// Time stands still here, so an age computed from nowMs() in a test matches exactly the one that
// the formatter computes.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(qint64 ms) : ms_(ms) {}
    qint64 nowMs() const override { return ms_; }

  private:
    qint64 ms_;
};

// The conversion result is dereferenced without a check, so pass only fields that form a valid
// date. Left-out time fields mean midnight: utcMs(2024, 3, 5, 9) is 09:00 UTC on March 5.
qint64 utcMs(qint64 y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return *epochMsFromCivil(y, mo, d, h, mi, s, ms);
}

// The value carries UTC, so any local day or hour in a result must come from the zone passed to
// the function under test.
QDateTime at(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// GoogleTest builds a new fixture for each test, and the zones are const, so no test can affect
// another through them.
class DatesTest : public ::testing::Test {
  protected:
    const NamedZone berlin{QByteArrayLiteral("Europe/Berlin")};
    const NamedZone newYork{QByteArrayLiteral("America/New_York")};
};

}  // namespace

TEST_F(DatesTest, ParseJsDateReadsIsoTexts) {
    struct Case {
        QString text;
        qint64 expected;
    };
    // A date alone is read as UTC, but a date with a time and no offset is local: "2024-03-05" is
    // 00:00 UTC, while "2024-03-05T10:00" is 09:00 UTC in Berlin. A written offset is subtracted,
    // so 05:30-04:30 gives 10:00 UTC. Days up to 31 roll over into the next month: February 31 is
    // March 2 in the leap year 2024 and March 3 in 2023.
    const Case cases[] = {
        {"2024-03-05", utcMs(2024, 3, 5)},
        {"2024-03", utcMs(2024, 3, 1)},
        {"2024", utcMs(2024, 1, 1)},
        {"2024-03-05T10:00", utcMs(2024, 3, 5, 9)},  // local time, Berlin is +01:00 in March
        {"2024-03-05 10:00", utcMs(2024, 3, 5, 9)},
        {"2024-07-05T10:00:30", utcMs(2024, 7, 5, 8, 0, 30)},
        {"2024-03-05T10:00Z", utcMs(2024, 3, 5, 10)},
        {"2024-03-05T12:00+02:00", utcMs(2024, 3, 5, 10)},
        {"2024-03-05T05:30-04:30", utcMs(2024, 3, 5, 10)},
        {"2024-03-05T24:00", utcMs(2024, 3, 5, 23)},  // the next local midnight
        {"2024-03-05T24:00Z", utcMs(2024, 3, 6)},
        {"2024-03-05T10:00:00.5Z", utcMs(2024, 3, 5, 10, 0, 0, 500)},
        {"2024-03-05T10:00:00.123456Z", utcMs(2024, 3, 5, 10, 0, 0, 123)},
        {"2024-02-31", utcMs(2024, 3, 2)},
        {"2023-02-31", utcMs(2023, 3, 3)},
        {"+002024-03-05", utcMs(2024, 3, 5)},
        {"-000001-01-01", utcMs(-1, 1, 1)},
        {"2024-03-31T02:30", utcMs(2024, 3, 31, 1, 30)},   // spring gap: lands at 03:30
        {"2024-10-27T02:30", utcMs(2024, 10, 27, 0, 30)},  // autumn overlap: the earlier one
        {"+275760-09-13T00:00:00.000Z", 8'640'000'000'000'000},
        {"-271821-04-20T00:00:00Z", -8'640'000'000'000'000},
        // The service's own form, read on a shorter path.
        {"2024-03-05T09:07:03.045Z", utcMs(2024, 3, 5, 9, 7, 3, 45)},
        {"0000-01-01T00:00:00.000Z", utcMs(0, 1, 1)},
        {"2024-02-31T10:00:00.000Z", utcMs(2024, 3, 2, 10)},
        {"2024-03-05T24:00:00.000Z", utcMs(2024, 3, 6)},
        {"9999-12-31T23:59:59.999Z", utcMs(9999, 12, 31, 23, 59, 59, 999)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseJsDate(c.text, berlin), c.expected) << c.text.toStdString();
    }
    // 01:30 occurs twice on this day, and the first, at UTC-4, is 05:30 UTC. The skipped 02:30 in
    // March is read with the winter offset of UTC-5, giving 07:30 UTC, which shows as 03:30 local
    // time.
    EXPECT_EQ(parseJsDate("2024-11-03T01:30", newYork), utcMs(2024, 11, 3, 5, 30));
    EXPECT_EQ(parseJsDate("2024-03-10T02:30", newYork), utcMs(2024, 3, 10, 7, 30));
}

TEST_F(DatesTest, ParseJsDateRejects) {
    // Rollover has limits: day 31 passes in any month, but day 32 and day 0 fail. Hour 24 is
    // accepted only when everything after it is zero. No trimming takes place, the letters T and Z
    // must be upper case, and the last valid instant plus one millisecond is refused.
    const QString texts[] = {
        "",
        "2024-3-5",
        "2024-13-01",
        "2024-00-01",
        "2024-03-00",
        "2024-03-32",
        "2024-03-05T24:00:01",
        "2024-03-05T24:00:00.001",
        "2024-03-05T24:00:00.001Z",
        "2024-13-05T10:00:00.000Z",
        "2024-03-00T10:00:00.000Z",
        "2024-03-05T10:60:00.000Z",
        "2024-03-05T10:00:00.000z",
        "2024-03-05T10:00:0a.000Z",
        "2024-03-05T25:00",
        "2024-03-05T10:60",
        "2024-03-05T10:00:60",
        "2024-03-05T10:00+24:00",
        "2024-03-05T10:00+23:60",
        "2024-03-05t10:00",
        "2024-03-05T10:00z",
        "-000000-01-01",
        "2024-03-05T10",
        "2024-03-05x",
        "2024-03-05\n",
        " 2024-03-05",
        "2024-03-05T10:00:00.Z",
        "20240305",
        "+275760-09-13T00:00:00.001Z",
        "+999999-01-01",
        u"٢٠٢٤-٠٣-٠٥"_s,
    };
    for (const auto& text : texts) {
        // This tests whether a value is present, so a parsed instant of 0 would still count as
        // accepted.
        EXPECT_FALSE(parseJsDate(text, berlin)) << text.toStdString();
    }
}

TEST_F(DatesTest, InstantOfValues) {
    EXPECT_EQ(instantOf(at(1234), berlin), 1234);
    // The value's own zone decides here: 10:00 in Berlin in winter is 09:00 UTC.
    EXPECT_EQ(instantOf(QDateTime(QDate(2024, 3, 5), QTime(10, 0), QTimeZone("Europe/Berlin")), berlin),
              utcMs(2024, 3, 5, 9));
    EXPECT_FALSE(instantOf(QDateTime(), berlin));
    EXPECT_FALSE(instantOf(QStringLiteral("soon"), berlin));
    EXPECT_EQ(instantOf(QStringLiteral("1970-01-01T00:00:01Z"), berlin), 1000);
}

TEST_F(DatesTest, FormatDateAndTimePerLanguage) {
    struct Case {
        QString tag;
        qint64 instant;
        QString date;
        QString dateTime;
    };
    // 23:05 UTC on March 5 is 00:05 on March 6 in Berlin.
    const qint64 lateNight = utcMs(2024, 3, 5, 23, 5);
    const qint64 noon = utcMs(2024, 7, 1, 10);  // 12:00 summer time
    const qint64 afternoon = utcMs(2024, 9, 15, 11, 7);
    // The language is taken from the first part of the tag, whatever its case or separator, so
    // "DE_at" is German. "fr" falls back to the English form. English and Arabic use a padded
    // 12-hour clock, where 00:05 becomes 12:05; German and "ckb" use 24 hours.
    const Case cases[] = {
        {"en", lateNight, "Mar 6, 2024", "Mar 6, 2024, 12:05 AM"},
        {"en-US", noon, "Jul 1, 2024", "Jul 1, 2024, 12:00 PM"},
        {"fr", afternoon, "Sep 15, 2024", "Sep 15, 2024, 01:07 PM"},
        {"de", lateNight, u"6. März 2024"_s, u"6. März 2024, 00:05"_s},
        {"DE_at", afternoon, "15. Sept. 2024", "15. Sept. 2024, 13:07"},
        {"de", noon, "1. Juli 2024", "1. Juli 2024, 12:00"},
        {"ar", lateNight, u"6 مارس 2024"_s, u"6 مارس 2024، 12:05 ص"_s},
        {"ar-IQ", afternoon, u"15 سبتمبر 2024"_s, u"15 سبتمبر 2024، 01:07 م"_s},
        {"ckb", lateNight, "6/3/2024", "6/3/2024 00:05"},
        {"ckb-IQ", afternoon, "15/9/2024", "15/9/2024 13:07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDate(at(c.instant), c.tag, berlin), c.date) << c.tag.toStdString();
        EXPECT_EQ(formatDateTime(at(c.instant), c.tag, berlin), c.dateTime) << c.tag.toStdString();
    }
    // One instant shown in two zones falls on different days: 00:05 on March 6 in Berlin and 18:05
    // on March 5 in New York.
    EXPECT_EQ(formatDateTime(QStringLiteral("2024-03-05T23:05:00Z"), "en", berlin), "Mar 6, 2024, 12:05 AM");
    EXPECT_EQ(formatDateTime(QStringLiteral("2024-03-05T23:05:00Z"), "en", newYork), "Mar 5, 2024, 06:05 PM");
    // An unreadable or invalid date gives an empty text, so callers need no error handling but may
    // have to deal with a blank.
    EXPECT_EQ(formatDate(QStringLiteral("not a date"), "en", berlin), "");
    EXPECT_EQ(formatDateTime(QDateTime(), "de", berlin), "");
}

TEST_F(DatesTest, RelativeTimeThresholds) {
    const FixedClock clock(utcMs(2024, 6, 20, 12));
    struct Case {
        QString tag;
        qint64 ago;
        QString expected;
    };
    // Ages are rounded to the nearest unit before the wording is chosen: 31 seconds become 1
    // minute, 89 minutes become 1 hour and 90 minutes become 2. 23 hours 31 minutes round up to 24
    // hours and so read as "yesterday". Arabic needs separate forms for one, two, 3 to 10 and from
    // 11 up, hence its rows on both sides of 10.
    const Case cases[] = {
        {"en", 29 * kSecond, "just now"},
        {"en", 31 * kSecond, "1 minute ago"},
        {"en", 59 * kMinute, "59 minutes ago"},
        {"en", 89 * kMinute, "1 hour ago"},
        {"en", 90 * kMinute, "2 hours ago"},
        {"en", 23 * kHour + 31 * kMinute, "yesterday"},
        {"en", 6 * kDay, "6 days ago"},
        {"en", 6 * kDay + 12 * kHour, "Jun 14, 2024"},  // rounds to 7 days: the date
        {"en", -kHour, "just now"},
        {"de", 23 * kHour + 31 * kMinute, "gestern"},
        {"de", 1 * kMinute, "vor 1 Minute"},
        {"de", 5 * kMinute, "vor 5 Minuten"},
        {"de", 1 * kHour, "vor 1 Stunde"},
        {"de", 2 * kDay, "vorgestern"},
        {"de", 3 * kDay, "vor 3 Tagen"},
        {"de", 10 * kSecond, "gerade eben"},
        {"ar", 2 * kMinute, u"قبل دقيقتين"_s},
        {"ar", 11 * kHour, u"قبل 11 ساعة"_s},
        {"ar", 1 * kMinute, u"قبل دقيقة واحدة"_s},
        {"ar", 3 * kMinute, u"قبل 3 دقائق"_s},
        {"ar", 10 * kHour, u"قبل 10 ساعات"_s},
        {"ar", 1 * kDay, u"أمس"_s},
        {"ar", 2 * kDay, u"أول أمس"_s},
        {"ar", 5 * kDay, u"قبل 5 أيام"_s},
        {"ar", 0, u"الآن"_s},
        {"ckb", 5 * kMinute, u"پێش 5 خولەک"_s},
        {"ckb", 3 * kHour, u"پێش 3 کاتژمێر"_s},
        {"ckb", 1 * kDay, u"دوێنێ"_s},
        {"ckb", 4 * kDay, u"پێش 4 ڕۆژ"_s},
        {"ckb", 0, u"ئێستا"_s},
    };
    for (const auto& c : cases) {
        // The age is subtracted from the clock, so the row with -kHour lies in the future and
        // still reads "just now".
        EXPECT_EQ(formatRelativeTime(DateValue(at(clock.nowMs() - c.ago)), c.tag, clock, berlin), c.expected)
            << c.tag.toStdString() << " " << c.ago;
    }
    // A missing value means "never", whereas a value that can't be parsed gives an empty text. The
    // two cases must stay distinct.
    EXPECT_EQ(formatRelativeTime(std::nullopt, "en", clock, berlin), "never");
    EXPECT_EQ(formatRelativeTime(std::nullopt, "de-CH", clock, berlin), "nie");
    EXPECT_EQ(formatRelativeTime(std::nullopt, "ar", clock, berlin), u"أبداً"_s);
    EXPECT_EQ(formatRelativeTime(std::nullopt, "ckb", clock, berlin), u"ھەرگیز"_s);
    EXPECT_EQ(formatRelativeTime(DateValue(QStringLiteral("yesterday")), "en", clock, berlin), "");
    EXPECT_EQ(formatRelativeTime(DateValue(QStringLiteral("2024-06-20T11:00:00Z")), "en", clock, berlin),
              "1 hour ago");
}

TEST_F(DatesTest, RelativeDateWordsAndLimits) {
    const FixedClock clock(utcMs(2024, 6, 20, 12));
    struct Case {
        QString tag;
        qint64 ahead;
        QString expected;
    };
    // Days come from the rounded time difference, not from the local calendar: 11 hours ahead is
    // already 01:00 on June 21 in Berlin, yet it reads "Today", while 12 hours round up to one
    // day. Words are used up to 29 days in either direction, and from 30 the full date appears.
    const Case cases[] = {
        {"en", 0, "Today"},
        {"en", 11 * kHour, "Today"},
        {"en", 12 * kHour, "tomorrow"},
        {"en", -kDay, "yesterday"},
        {"en", 29 * kDay, "in 29 days"},
        {"en", -29 * kDay, "29 days ago"},
        {"en", 30 * kDay, "Jul 20, 2024"},
        {"en", -30 * kDay, "May 21, 2024"},
        {"de", 0, "Heute"},
        {"de", 2 * kDay, u"übermorgen"_s},
        {"de", kDay, "morgen"},
        {"de", 3 * kDay, "in 3 Tagen"},
        {"ar", 0, u"اليوم"_s},
        {"ar", kDay, u"غدًا"_s},
        {"ar", 2 * kDay, u"بعد الغد"_s},
        {"ar", 3 * kDay, u"خلال 3 أيام"_s},
        {"ar", -11 * kDay, u"قبل 11 يومًا"_s},
        {"ckb", 0, u"ئەمڕۆ"_s},
        {"ckb", -kDay, u"دوێنێ"_s},
        {"ckb", kDay, u"سبەینێ"_s},
        {"ckb", 3 * kDay, u"دوای 3 ڕۆژ"_s},
        {"ckb", -3 * kDay, u"پێش 3 ڕۆژ"_s},
    };
    for (const auto& c : cases) {
        // The offset is added here, unlike in the table of ages, so negative rows lie in the past.
        EXPECT_EQ(formatRelativeDate(at(clock.nowMs() + c.ahead), c.tag, clock, berlin), c.expected)
            << c.tag.toStdString() << " " << c.ahead;
    }
    EXPECT_EQ(formatRelativeDate(QStringLiteral("2024-13-01"), "en", clock, berlin), "");
}

TEST_F(DatesTest, MonthShortIsReadInUtc) {
    // 23:30 UTC on March 31 is already April in Berlin; the month stays March.
    const QDateTime endOfMarch(QDate(2024, 4, 1), QTime(1, 30), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(formatMonthShort(endOfMarch, "en"), "Mar");
    // Month names alone differ from those inside a full German date, which has "März" and "Sept."
    // where this gives "Mär" and "Sep".
    EXPECT_EQ(formatMonthShort(endOfMarch, "de"), u"Mär"_s);
    EXPECT_EQ(formatMonthShort(endOfMarch, "ar"), u"مارس"_s);
    EXPECT_EQ(formatMonthShort(endOfMarch, "ckb"), "3");
    const QDateTime september = at(utcMs(2024, 9, 1));
    EXPECT_EQ(formatMonthShort(september, "de"), "Sep");
    // An unknown language tag falls back to the English names.
    EXPECT_EQ(formatMonthShort(september, "xx"), "Sep");
    EXPECT_EQ(formatMonthShort(at(utcMs(2024, 6, 1)), "de"), "Jun");
}

TEST_F(DatesTest, TodayIsTheLocalDay) {
    const FixedClock lateNight(utcMs(2024, 3, 5, 23, 30));
    // 23:30 UTC is 00:30 the next day in Berlin but 18:30 the same day in New York.
    EXPECT_EQ(todayISO(lateNight, berlin), "2024-03-06");
    EXPECT_EQ(todayISO(lateNight, newYork), "2024-03-05");
    // Month and day are padded to two digits, but the year is not padded to four.
    EXPECT_EQ(todayISO(FixedClock(utcMs(999, 1, 5)), FixedOffsetZone::utc()), "999-01-05");
}

TEST_F(DatesTest, DateWithCurrentTimeKeepsTheTimeOfDay) {
    // 14:03:07.250 local in Berlin (winter time).
    const FixedClock clock(utcMs(2024, 1, 10, 13, 3, 7, 250));
    struct Case {
        QString text;
        CivilDateTime wall;
    };
    // The text is split at the dashes and each part is converted like a JavaScript number, then
    // cut to a whole one: "0x7E8" is 2024, and "2024.9-2.5-3" becomes 2024, 2, 3. A two-digit year
    // counts from 1900, so 24 becomes 1924. February 30 rolls over to March 1.
    const Case cases[] = {
        {"2024-02-30", {2024, 3, 1, 14, 3, 7, 250}},   {"24-05-01", {1924, 5, 1, 14, 3, 7, 250}},
        {"2024-7-4", {2024, 7, 4, 14, 3, 7, 250}},     {" 2024 - 06 -01 ", {2024, 6, 1, 14, 3, 7, 250}},
        {"2024.9-2.5-3", {2024, 2, 3, 14, 3, 7, 250}}, {"0x7E8-1-1", {2024, 1, 1, 14, 3, 7, 250}},
    };
    for (const auto& c : cases) {
        const QDateTime result = dateWithCurrentTime(c.text, clock, berlin);
        EXPECT_EQ(result.timeSpec(), Qt::UTC);
        // Wall-clock fields are compared because the UTC hour shifts with summer time: the July
        // row is 12:03 UTC, yet still 14:03 in Berlin.
        EXPECT_EQ(berlin.wallFields(result.toMSecsSinceEpoch()), c.wall) << c.text.toStdString();
    }
    // A part that is missing, not a finite number, or zero after cutting makes the text unusable,
    // as do a month or day out of range and a year too large for a date. "2024-0.5-1" fails
    // because 0.5 is cut to 0.
    const QString unusable[] = {"2024-00-10",   "",          "2024-05",   "abc-1-1",
                                "0-1-1",        "2024-13-1", "2024-1-32", "2024-0.5-1",
                                "Infinity-1-1", "1e400-1-1", "999999-1-1"};
    for (const auto& text : unusable) {
        // The fallback is the clock's current instant, so the result is a usable date even for bad
        // input.
        EXPECT_EQ(dateWithCurrentTime(text, clock, berlin).toMSecsSinceEpoch(), clock.nowMs())
            << text.toStdString();
    }
}

TEST_F(DatesTest, DateWithCurrentTimeOnDstChangeDays) {
    // 02:30 local does not exist on the spring change day: it lands at 03:30 in both zones.
    const FixedClock berlinNight(utcMs(2024, 1, 10, 1, 30));
    const QDateTime spring = dateWithCurrentTime("2024-03-31", berlinNight, berlin);
    // 02:30 is read with the winter offset of one hour, which gives 01:30 UTC. By then summer time
    // has begun, so the wall clock shows 03:30.
    EXPECT_EQ(spring.toMSecsSinceEpoch(), utcMs(2024, 3, 31, 1, 30));
    EXPECT_EQ(berlin.wallFields(spring.toMSecsSinceEpoch()).hour, 3);

    const FixedClock newYorkNight(utcMs(2024, 1, 10, 7, 30));  // 02:30 EST
    const QDateTime nySpring = dateWithCurrentTime("2024-03-10", newYorkNight, newYork);
    EXPECT_EQ(newYork.wallFields(nySpring.toMSecsSinceEpoch()).hour, 3);
    // 01:30 happens twice on the autumn day: the earlier one, still summer time.
    const FixedClock newYorkEarly(utcMs(2024, 1, 10, 6, 30));  // 01:30 EST
    // The first 01:30 is at UTC-4, so 05:30 UTC is expected. The second one, an hour later, would
    // be 06:30 UTC.
    EXPECT_EQ(dateWithCurrentTime("2024-11-03", newYorkEarly, newYork).toMSecsSinceEpoch(),
              utcMs(2024, 11, 3, 5, 30));
}
