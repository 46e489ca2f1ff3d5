/*
 * Reads dates from ISO text or QDateTime and writes them in English, German, Arabic or Central
 * Kurdish. Input goes through instantOf to epoch milliseconds, the zone turns these into wall
 * clock fields, and the language picks the wording. An input that does not read gives an empty
 * optional, which the formatters turn into empty text. The relative formatters measure against the
 * given Clock and fall back to the plain date when the distance is too large.
 */
#include "core/src/time/dates.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>
#include <cmath>

#include "core/src/format/js_number.h"
#include "core/src/text/locale_tag.h"

namespace tobrix::core {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kDayMs = 86'400'000;

// The order matters: the enumerator's value is the row index into the word tables of relative and
// ckbRelative.
enum class Unit { Minute, Hour, Day };

const QStringList& englishMonths() {
    static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return months;
}

const QStringList& germanDateMonths() {
    static const QStringList months{"Jan.", "Feb.", u"März"_s, "Apr.", "Mai",  "Juni",
                                    "Juli", "Aug.", "Sept.",   "Okt.", "Nov.", "Dez."};
    return months;
}

const QStringList& germanShortMonths() {
    static const QStringList months{"Jan", "Feb", u"Mär"_s, "Apr", "Mai", "Jun",
                                    "Jul", "Aug", "Sep",    "Okt", "Nov", "Dez"};
    return months;
}

const QStringList& arabicMonths() {
    static const QStringList months{u"يناير"_s,  u"فبراير"_s, u"مارس"_s,   u"أبريل"_s,
                                    u"مايو"_s,   u"يونيو"_s,  u"يوليو"_s,  u"أغسطس"_s,
                                    u"سبتمبر"_s, u"أكتوبر"_s, u"نوفمبر"_s, u"ديسمبر"_s};
    return months;
}

// Pads 0 to 9 to two digits, so 7 gives 07; other numbers are written as they are.
QString two(qint64 n) {
    return n < 10 && n >= 0 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

qint64 nowOf(const Clock& clock) {
    return clock.nowMs();
}

// Expects ASCII digits only. The callers pass at most six of them, which keeps the sum well inside
// int.
int digitsValue(QStringView digits) {
    int value = 0;
    for (const QChar c : digits) {
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// Past (n < 0) or future (n > 0) phrase for en, de and ar.
QString relative(const QString& lang, qint64 n, Unit unit) {
    // The sign of n carries the direction and count the distance, so -3 days reads as 3 days ago.
    const qint64 count = n < 0 ? -n : n;
    const bool past = n < 0;
    if (unit == Unit::Day) {
        if (lang == "en" && count == 1) {
            return past ? QStringLiteral("yesterday") : QStringLiteral("tomorrow");
        }
        // German and Arabic also have single words for two days away, where English goes on to the
        // counted form.
        if (lang == "de" && count <= 2) {
            if (count == 1) {
                return past ? QStringLiteral("gestern") : QStringLiteral("morgen");
            }
            return past ? QStringLiteral("vorgestern") : u"übermorgen"_s;
        }
        if (lang == "ar" && count <= 2) {
            if (count == 1) {
                return past ? u"أمس"_s : u"غدًا"_s;
            }
            return past ? u"أول أمس"_s : u"بعد الغد"_s;
        }
    }
    const QString number = QString::number(count);
    if (lang == "de") {
        // The plural of Tag is Tagen here because vor and in take the dative.
        static const std::array<std::array<const char*, 2>, 3> words{
            {{"Minute", "Minuten"}, {"Stunde", "Stunden"}, {"Tag", "Tagen"}}};
        const QString word = QLatin1String(words[static_cast<size_t>(unit)][count == 1 ? 0 : 1]);
        return (past ? QStringLiteral("vor ") : QStringLiteral("in ")) + number + ' ' + word;
    }
    if (lang == "ar") {
        // Plural categories one, two, few, many, other.
        static const std::array<std::array<QString, 5>, 3> phrases{{
            {u"دقيقة واحدة"_s, u"دقيقتين"_s, u"{0} دقائق"_s, u"{0} دقيقة"_s, u"{0} دقيقة"_s},
            {u"ساعة واحدة"_s, u"ساعتين"_s, u"{0} ساعات"_s, u"{0} ساعة"_s, u"{0} ساعة"_s},
            {u"يوم واحد"_s, u"يومين"_s, u"{0} أيام"_s, u"{0} يومًا"_s, u"{0} يوم"_s},
        }};
        // Exactly one and two have their own phrases; larger counts are chosen by their last two
        // digits. So 103 has rest 3 and takes the few form, 111 has rest 11 and takes many, and
        // 100 has rest 0 and keeps the preset other.
        const qint64 rest = count % 100;
        size_t category = 4;
        if (count == 1) {
            category = 0;
        } else if (count == 2) {
            category = 1;
        } else if (rest >= 3 && rest <= 10) {
            category = 2;
        } else if (rest >= 11 && rest <= 99) {
            category = 3;
        }
        QString phrase = phrases[static_cast<size_t>(unit)][category];
        // The phrases for one and two hold no placeholder, so this leaves them unchanged.
        phrase.replace(QStringLiteral("{0}"), number);
        return (past ? u"قبل "_s : u"خلال "_s) + phrase;
    }
    static const std::array<std::array<const char*, 2>, 3> words{
        {{"minute", "minutes"}, {"hour", "hours"}, {"day", "days"}}};
    const QString word = QLatin1String(words[static_cast<size_t>(unit)][count == 1 ? 0 : 1]);
    return past ? number + ' ' + word + QStringLiteral(" ago") : QStringLiteral("in ") + number + ' ' + word;
}

// Unlike relative, this takes a count without a sign and gets the direction through past. The unit
// word is the same for every count.
QString ckbRelative(qint64 n, Unit unit, bool past) {
    if (unit == Unit::Day && n == 1) {
        return past ? u"دوێنێ"_s : u"سبەینێ"_s;
    }
    static const std::array<QString, 3> words{u"خولەک"_s, u"کاتژمێر"_s, u"ڕۆژ"_s};
    return (past ? u"پێش "_s : u"دوای "_s) + QString::number(n) + ' ' + words[static_cast<size_t>(unit)];
}

QString dateText(const CivilDateTime& c, const QString& lang) {
    const QString year = QString::number(c.year);
    const QString day = QString::number(c.day);
    // Months run from 1 to 12 but the name lists start at 0. The fifth of March 2024 becomes Mar
    // 5, 2024 in English, 5. März 2024 in German and 5/3/2024 in Central Kurdish.
    const auto month = static_cast<qsizetype>(c.month - 1);
    if (lang == "ckb") {
        return day + '/' + QString::number(c.month) + '/' + year;
    }
    if (lang == "de") {
        return day + QStringLiteral(". ") + germanDateMonths().at(month) + ' ' + year;
    }
    if (lang == "ar") {
        return day + ' ' + arabicMonths().at(month) + ' ' + year;
    }
    return englishMonths().at(month) + ' ' + day + QStringLiteral(", ") + year;
}

}  // namespace

// Its own results map to themselves, so a language that is already reduced can be passed on to
// relativeWords as if it were a tag.
QString dateLanguage(const QString& localeTag) {
    const QString lang = languageOf(localeTag);
    if (lang == "de" || lang == "ar" || lang == "ckb") {
        return lang;
    }
    return QStringLiteral("en");
}

// The reference points to a static object and stays valid for the rest of the run.
const RelativeWords& relativeWords(const QString& localeTag) {
    static const RelativeWords en{"just now", "never", "Today"};
    static const RelativeWords de{"gerade eben", "nie", "Heute"};
    static const RelativeWords ar{u"الآن"_s, u"أبداً"_s, u"اليوم"_s};
    static const RelativeWords ckb{u"ئێستا"_s, u"ھەرگیز"_s, u"ئەمڕۆ"_s};
    const QString lang = dateLanguage(localeTag);
    if (lang == "de") {
        return de;
    }
    if (lang == "ar") {
        return ar;
    }
    if (lang == "ckb") {
        return ckb;
    }
    return en;
}

namespace {

// Reads the service's own form "2024-03-05T09:07:03.045Z" without the pattern below: nearly
// every stored date has it, and lists read thousands. False for any other text.
bool readCanonicalUtc(const QString& text, std::optional<qint64>& result) {
    static constexpr char16_t kShape[] = u"dddd-dd-ddTdd:dd:dd.dddZ";
    // The length is checked first, so the loop below cannot read past the end of the text.
    if (text.size() != 24) {
        return false;
    }
    for (int i = 0; i < 24; ++i) {
        const char16_t c = text[i].unicode();
        if (kShape[i] == u'd' ? (c < u'0' || c > u'9') : c != kShape[i]) {
            return false;
        }
    }
    const auto number = [&](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            value = value * 10 + (text[i].unicode() - u'0');
        }
        return value;
    };
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    const int millisecond = number(20, 3);
    // From here the shape is right, so the answer is true even when a field is out of range. The
    // empty result then means an invalid date, and the caller does not try the pattern: month 13
    // ends here.
    result.reset();
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59 ||
        (hour == 24 && (minute != 0 || second != 0 || millisecond != 0))) {
        return true;
    }
    // Day 31 passes for every month and runs over into the next one, so 2024-02-30 becomes the
    // first of March.
    result = epochMsFromCivil(number(0, 4), month, day, hour, minute, second, millisecond);
    return true;
}

}  // namespace

// Tries the fixed shape first and the general pattern after it. The fields are first turned into
// milliseconds as if they were UTC, then corrected by the zone rules or by the offset in the text.
std::optional<qint64> parseJsDate(const QString& text, const ZoneRules& zone) {
    if (std::optional<qint64> canonical; readCanonicalUtc(text, canonical)) {
        return canonical;
    }
    // Anchored with \A…\z: a plain "$" would also accept a trailing newline.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "([+-][0-9]{6}|[0-9]{4})(?:-([0-9]{2})(?:-([0-9]{2}))?)?"
        "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]+))?)?(Z|[+-][0-9]{2}:[0-9]{2})?)?")));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const auto group = [&](int n) { return match.capturedView(n); };
    // An optional group that took no part in the match has start -1, which tells it apart from a
    // matched one.
    const auto present = [&](int n) { return match.capturedStart(n) >= 0; };

    const QStringView yearText = group(1);
    // ECMAScript allows year zero only as 0000 or +000000.
    if (yearText == u"-000000") {
        return std::nullopt;
    }
    qint64 year = 0;
    if (yearText.front() == '+' || yearText.front() == '-') {
        year = digitsValue(yearText.mid(1));
        if (yearText.front() == '-') {
            year = -year;
        }
    } else {
        year = digitsValue(yearText);
    }
    // Missing parts default to the start of the period, so 2024 alone means midnight UTC on the
    // first of January.
    const int month = present(2) ? digitsValue(group(2)) : 1;
    const int day = present(3) ? digitsValue(group(3)) : 1;
    const bool hasTime = present(4);
    const int hour = hasTime ? digitsValue(group(4)) : 0;
    const int minute = hasTime ? digitsValue(group(5)) : 0;
    const int second = present(6) ? digitsValue(group(6)) : 0;
    int millisecond = 0;
    if (present(7)) {
        // Pads on the right and cuts to three digits: 5 becomes 500 ms, 12 becomes 120 ms, and
        // 0459 becomes 045, so further digits are dropped without rounding.
        const QString fraction = (group(7).left(3).toString() + QStringLiteral("00")).left(3);
        millisecond = digitsValue(fraction);
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Hour 24 stands only for the midnight that ends the day; epochMsFromCivil carries it into the
    // next day.
    if (hour == 24 && (minute != 0 || second != 0 || millisecond != 0)) {
        return std::nullopt;
    }
    auto t = epochMsFromCivil(year, month, day, hour, minute, second, millisecond);
    if (!t) {
        return std::nullopt;
    }
    qint64 result = *t;
    // Text without a time skips this block and so stays UTC.
    if (hasTime) {
        if (!present(8)) {
            result = zone.localToEpochMs(result);
        } else if (group(8) != u"Z") {
            // The offset has the form +hh:mm, so the hours start at index 1 and the minutes at
            // index 4.
            const QStringView offset = group(8);
            const int hh = digitsValue(offset.mid(1, 2));
            const int mm = digitsValue(offset.mid(4, 2));
            if (hh > 23 || mm > 59) {
                return std::nullopt;
            }
            const qint64 sign = offset.front() == '-' ? -1 : 1;
            // An offset ahead of UTC is subtracted: 12:00+01:00 is 11:00 UTC.
            result -= sign * (hh * 60 + mm) * kMinuteMs;
        }
    }
    // Checked once more, because the zone or offset may have moved the instant past the limit.
    if (result < -kMaxInstantMs || result > kMaxInstantMs) {
        return std::nullopt;
    }
    return result;
}

// Every instant returned lies within the range that ZoneRules::wallFields accepts. The formatters
// rely on this, as wallFields throws for anything beyond it.
std::optional<qint64> instantOf(const DateValue& value, const ZoneRules& zone) {
    if (const auto* text = std::get_if<QString>(&value)) {
        return parseJsDate(*text, zone);
    }
    const auto& dateTime = std::get<QDateTime>(value);
    if (!dateTime.isValid()) {
        return std::nullopt;
    }
    const qint64 ms = dateTime.toMSecsSinceEpoch();
    // A date-time beyond the range of instants has no wall clock to show.
    if (ms < -kMaxInstantMs || ms > kMaxInstantMs) {
        return std::nullopt;
    }
    return ms;
}

QString todayISO(const Clock& clock, const ZoneRules& zone) {
    // The wall fields of the zone make the date change at local midnight, not at midnight UTC.
    const CivilDateTime c = zone.wallFields(nowOf(clock));
    return QString::number(c.year) + '-' + two(c.month) + '-' + two(c.day);
}

QString formatDate(const DateValue& value, const QString& localeTag, const ZoneRules& zone) {
    const auto instant = instantOf(value, zone);
    if (!instant) {
        return {};
    }
    return dateText(zone.wallFields(*instant), dateLanguage(localeTag));
}

QString formatDateTime(const DateValue& value, const QString& localeTag, const ZoneRules& zone) {
    const auto instant = instantOf(value, zone);
    if (!instant) {
        return {};
    }
    const QString lang = dateLanguage(localeTag);
    const CivilDateTime c = zone.wallFields(*instant);
    const QString date = dateText(c, lang);
    const QString mm = two(c.minute);
    // Hours 0 and 12 both show as 12, and 15 shows as 03; pm tells the halves of the day apart.
    const QString h12 = two(c.hour % 12 == 0 ? 12 : c.hour % 12);
    const bool pm = c.hour >= 12;
    if (lang == "ckb") {
        return date + ' ' + two(c.hour) + ':' + mm;
    }
    if (lang == "de") {
        return date + QStringLiteral(", ") + two(c.hour) + ':' + mm;
    }
    if (lang == "ar") {
        return date + u"، "_s + h12 + ':' + mm + ' ' + (pm ? u"م"_s : u"ص"_s);
    }
    return date + QStringLiteral(", ") + h12 + ':' + mm + ' ' +
           (pm ? QStringLiteral("PM") : QStringLiteral("AM"));
}

QString formatRelativeTime(const std::optional<DateValue>& value, const QString& localeTag,
                           const Clock& clock, const ZoneRules& zone) {
    const QString lang = dateLanguage(localeTag);
    // No value at all gives the never word, while a value that does not read gives empty text
    // below.
    if (!value) {
        return relativeWords(lang).never;
    }
    const auto instant = instantOf(*value, zone);
    if (!instant) {
        return {};
    }
    // Each step rounds half up from the previous rounded value; integer floors keep it exact.
    const qint64 minutes = floorDiv(nowOf(clock) - *instant + kMinuteMs / 2, kMinuteMs);
    // Instants in the future also end here, since their minutes are zero or negative. Half a
    // minute ago already rounds up to 1 minute.
    if (minutes < 1) {
        return relativeWords(lang).justNow;
    }
    // Works on the rounded minutes, which can shift the result: 89 minutes 30 seconds becomes 90
    // minutes and then 2 hours.
    const qint64 hours = floorDiv(minutes + 30, 60);
    const qint64 days = floorDiv(hours + 12, 24);
    Unit unit = Unit::Day;
    qint64 n = days;
    if (minutes < 60) {
        unit = Unit::Minute;
        n = minutes;
    } else if (hours < 24) {
        unit = Unit::Hour;
        // Days are rounded too, so the plain date takes over from 156 hours, which is six and a
        // half days.
        n = hours;
    } else if (days >= 7) {
        return formatDate(*value, localeTag, zone);
    }
    // This function only words the past, so n is negated for relative, which reads the sign, and
    // stays positive for ckbRelative.
    return lang == "ckb" ? ckbRelative(n, unit, true) : relative(lang, -n, unit);
}

QString formatRelativeDate(const DateValue& value, const QString& localeTag, const Clock& clock,
                           const ZoneRules& zone) {
    const auto instant = instantOf(value, zone);
    if (!instant) {
        return {};
    }
    const QString lang = dateLanguage(localeTag);
    // Counts spans of 24 hours rounded half up, not calendar days: 12 hours ahead gives 1 and 12
    // hours back gives 0. The floor keeps this rounding the same on both sides of now.
    const qint64 days = floorDiv(*instant - nowOf(clock) + kDayMs / 2, kDayMs);
    if (days == 0) {
        return relativeWords(lang).today;
    }
    if (days > 29 || days < -29) {
        return formatDate(value, localeTag, zone);
    }
    if (lang == "ckb") {
        return ckbRelative(days < 0 ? -days : days, Unit::Day, days < 0);
    }
    return relative(lang, days, Unit::Day);
}

QString formatMonthShort(const QDateTime& dateTime, const QString& localeTag) {
    // The default zone has no effect here, because instantOf uses a zone only for text.
    const auto instant = instantOf(dateTime);
    if (!instant) {
        return {};
    }
    const int month = FixedOffsetZone::utc().wallFields(*instant).month;
    const QString lang = dateLanguage(localeTag);
    const auto index = static_cast<qsizetype>(month - 1);
    if (lang == "ckb") {
        return QString::number(month);
    }
    if (lang == "de") {
        return germanShortMonths().at(index);
    }
    if (lang == "ar") {
        return arabicMonths().at(index);
    }
    return englishMonths().at(index);
}

QDateTime dateWithCurrentTime(const QString& dateText, const Clock& clock, const ZoneRules& zone) {
    const qint64 now = nowOf(clock);
    const QDateTime unchanged = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
    const QStringList parts = dateText.split('-');
    const auto part = [&](qsizetype i) {
        // A missing part becomes NaN, so a text with fewer than three parts is refused by the
        // check below; parts after the third are ignored.
        return i < parts.size() ? jsNumber(parts.at(i)) : std::numeric_limits<double>::quiet_NaN();
    };
    double year = part(0);
    double month = part(1);
    double day = part(2);
    // NaN needs its own tests, since every range comparison with it is false and would let it
    // through.
    if (std::isnan(year) || year == 0 || std::isnan(month) || month == 0 || std::isnan(day) || day == 0 ||
        month < 1 || month > 12 || day < 1 || day > 31 || std::isinf(year)) {
        return unchanged;
    }
    year = std::trunc(year);
    // Far outside the range of instants: building the date fails, as for any invalid date.
    if (std::fabs(year) > 400'000) {
        return unchanged;
    }
    auto wholeYear = static_cast<qint64>(year);
    // Years 0 to 99 mean the 1900s, as in ECMAScript's Date constructor, so 24 becomes 1924.
    if (wholeYear >= 0 && wholeYear <= 99) {
        wholeYear += 1900;
    }
    const CivilDateTime w = zone.wallFields(now);
    // The casts drop any fraction of month and day. A day past the month's end runs on, so the
    // 31st of February 2024 becomes the second of March.
    const auto wall = epochMsFromCivil(wholeYear, static_cast<int>(month), static_cast<int>(day), w.hour,
                                       w.minute, w.second, w.millisecond);
    if (!wall) {
        return unchanged;
    }
    // The offset is looked up for the target day, not for now, so 14:30 stays 14:30 local time
    // across a clock change.
    return QDateTime::fromMSecsSinceEpoch(zone.localToEpochMs(*wall), Qt::UTC);
}

}  // namespace tobrix::core
