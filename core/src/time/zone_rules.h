#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>
#include <optional>

namespace tobrix::core {

// Instants are epoch milliseconds, valid within this many ms either side of the epoch.
inline constexpr qint64 kMaxInstantMs = 8'640'000'000'000'000;

// Proleptic Gregorian fields with an astronomical year (year 0 exists, as in ECMAScript).
struct CivilDateTime {
    qint64 year = 1970;
    int month = 1;  // 1-12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

qint64 floorDiv(qint64 a, qint64 b);
CivilDateTime civilFromEpochMs(qint64 ms);
// The ms of these fields read as UTC; the day may run past the month's end and the hour may be
// 24, both rolling over. Nothing when the result leaves the valid instant range.
std::optional<qint64> epochMsFromCivil(qint64 year, int month, int day, int hour = 0, int minute = 0,
                                       int second = 0, int millisecond = 0);

// A time zone's offsets from UTC, and the conversions between instants and its wall clock.
class ZoneRules {
  public:
    virtual ~ZoneRules() = default;
    virtual qint64 offsetMsAt(qint64 epochMs) const = 0;

    // The wall-clock fields of the instant in this zone. Throws std::out_of_range outside the
    // valid instant range.
    CivilDateTime wallFields(qint64 epochMs) const;
    // The same wall clock as a date-time flagged as UTC.
    QDateTime wallClock(qint64 epochMs) const;
    // The instant whose wall clock shows these fields (given as ms read as if UTC). In an autumn
    // overlap the earlier instant; in a spring gap the time is read with the offset before the
    // change, landing after the gap.
    qint64 localToEpochMs(qint64 wallMs) const;

    // The device's zone.
    static const ZoneRules& system();
};

// The device's zone as the C library reports it for local time (honours TZ after tzset()).
class SystemZone final : public ZoneRules {
  public:
    qint64 offsetMsAt(qint64 epochMs) const override;
};

class FixedOffsetZone final : public ZoneRules {
  public:
    explicit FixedOffsetZone(qint64 offsetMs = 0) : offsetMs_(offsetMs) {}
    qint64 offsetMsAt(qint64) const override { return offsetMs_; }
    static const FixedOffsetZone& utc();

  private:
    qint64 offsetMs_;
};

// A named zone's rules from Qt's time-zone database, e.g. "Europe/Berlin".
class NamedZone final : public ZoneRules {
  public:
    explicit NamedZone(QTimeZone zone) : zone_(std::move(zone)) {}
    explicit NamedZone(const QByteArray& ianaId) : zone_(ianaId) {}
    bool isValid() const { return zone_.isValid(); }
    qint64 offsetMsAt(qint64 epochMs) const override;

  private:
    QTimeZone zone_;
};

}  // namespace tobrix::core
