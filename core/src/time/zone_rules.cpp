/*
 * Converts between epoch milliseconds and calendar fields, and between instants and local wall
 * time. The civil functions are plain proleptic Gregorian arithmetic without a zone. ZoneRules
 * builds on them and needs only offsetMsAt from each kind of zone, the distance from UTC in
 * milliseconds, positive to the east.
 */
#include "core/src/time/zone_rules.h"

#include <ctime>
#include <stdexcept>

namespace tobrix::core {

namespace {

constexpr qint64 kMsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12, day 1-31 and beyond).
qint64 daysFromCivil(qint64 y, int m, int d) {
    // Years are counted from March, which puts the leap day at the end. Thus the first of January
    // 1970 belongs to year 1969 with day of year 306; its era 4 and day of era 135080 add up to
    // 719468, and the result is 0.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

// Rounds towards minus infinity where C++ division rounds towards zero, so floorDiv(-1, 1000) is
// -1. b must not be zero.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

CivilDateTime civilFromEpochMs(qint64 ms) {
    const qint64 days = floorDiv(ms, kMsPerDay);
    // Thanks to the floor, rest is never negative: -1 ms gives day -1 and 23:59:59.999.
    qint64 rest = ms - days * kMsPerDay;
    qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, so the last day of a leap year stays in its
    // year.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    CivilDateTime c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
    // calendar year.
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = static_cast<int>(rest / 3'600'000);
    rest %= 3'600'000;
    c.minute = static_cast<int>(rest / 60'000);
    rest %= 60'000;
    c.second = static_cast<int>(rest / 1000);
    c.millisecond = static_cast<int>(rest % 1000);
    return c;
}

std::optional<qint64> epochMsFromCivil(qint64 year, int month, int day, int hour, int minute, int second,
                                       int millisecond) {
    // Far beyond the valid range; checked first so the arithmetic cannot overflow.
    if (year < -400'000 || year > 400'000 || month < 1 || month > 12) {
        return std::nullopt;
    }
    // The day is simply added to the first of the month, so one past the month's end runs into the
    // next month.
    const qint64 days = daysFromCivil(year, month, 1) + day - 1;
    const qint64 ms = days * kMsPerDay + hour * qint64{3'600'000} + minute * qint64{60'000} +
                      second * qint64{1000} + millisecond;
    if (ms < -kMaxInstantMs || ms > kMaxInstantMs) {
        return std::nullopt;
    }
    return ms;
}

CivilDateTime ZoneRules::wallFields(qint64 epochMs) const {
    if (epochMs < -kMaxInstantMs || epochMs > kMaxInstantMs) {
        throw std::out_of_range("instant outside the valid range");
    }
    return civilFromEpochMs(epochMs + offsetMsAt(epochMs));
}

QDateTime ZoneRules::wallClock(qint64 epochMs) const {
    if (epochMs < -kMaxInstantMs || epochMs > kMaxInstantMs) {
        throw std::out_of_range("instant outside the valid range");
    }
    // The result is labelled UTC but carries local wall time; it is for reading fields, not for
    // use as an instant.
    return QDateTime::fromMSecsSinceEpoch(epochMs + offsetMsAt(epochMs), Qt::UTC);
}

qint64 ZoneRules::localToEpochMs(qint64 wallMs) const {
    // Offsets a day to either side give two candidates, each valid if its offset really applies at
    // that instant. When clocks go back both are valid and the earlier one wins. When they go
    // forward from +1 to +2 at 02:00, neither fits 02:30; the old offset is used and gives 03:30
    // local time.
    const qint64 before = offsetMsAt(wallMs - kMsPerDay);
    const qint64 after = offsetMsAt(wallMs + kMsPerDay);
    const qint64 t1 = wallMs - before;
    const qint64 t2 = wallMs - after;
    const bool t1Valid = offsetMsAt(t1) == before;
    const bool t2Valid = offsetMsAt(t2) == after;
    if (t1Valid && t2Valid) {
        return std::min(t1, t2);
    }
    if (t2Valid) {
        return t2;
    }
    return t1;
}

const ZoneRules& ZoneRules::system() {
    static const SystemZone zone;
    return zone;
}

qint64 SystemZone::offsetMsAt(qint64 epochMs) const {
    const std::time_t seconds = static_cast<std::time_t>(floorDiv(epochMs, 1000));
    std::tm local{};
    // A time the platform cannot convert is treated as UTC.
    if (localtime_r(&seconds, &local) == nullptr) {
        return 0;
    }
    return static_cast<qint64>(local.tm_gmtoff) * 1000;
}

const FixedOffsetZone& FixedOffsetZone::utc() {
    static const FixedOffsetZone zone(0);
    return zone;
}

qint64 NamedZone::offsetMsAt(qint64 epochMs) const {
    // Widened before multiplying, so the product is computed in 64 bits.
    return qint64{zone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC))} * 1000;
}

}  // namespace tobrix::core
