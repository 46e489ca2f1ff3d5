/*
 * Composes Central Kurdish dates from plain day, month and year numbers and weekday names of the
 * catalogs, and reads typed dates back. The weekday lists start on Sunday, so Qt's day number is
 * converted before it serves as an index. The parser is static and needs no catalog: it makes the
 * digits Latin, strips blanks and direction characters, matches a fixed pattern and finally asks
 * the calendar.
 */
#include "l10n/src/toolkit/ckb_formats.h"

#include <QRegularExpression>

#include "l10n/src/engine/latin_digits.h"

namespace tobrix::l10n {
namespace {

// Qt counts Monday 1 to Sunday 7; the weekday lists start on Sunday.
int sundayFirst(const QDate& date) {
    // Sunday's 7 becomes 0, and Monday's 1 to Saturday's 6 stay as they are. An invalid date has
    // day number 0 and so counts as Sunday here.
    return date.dayOfWeek() % 7;
}

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The parser drops these characters wherever they stand, so "5 / 3 / 2025" reads like "5/3/2025".
bool isDateNoise(char16_t c) {
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x2066 && c <= 0x2069) || c == 0x00A0 ||
           c == 0x202F || c == u' ';
}

}  // namespace

QString CkbFormats::year(const QDate& date) const {
    return QString::number(date.year());
}

QString CkbFormats::shortDate(const QDate& date) const {
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString CkbFormats::compactDate(const QDate& date) const {
    return twoDigits(date.day()) + u'/' + twoDigits(date.month()) + u'/' + QString::number(date.year());
}

QString CkbFormats::monthYear(const QDate& date) const {
    return QStringLiteral("%1/%2").arg(date.month()).arg(date.year());
}

QString CkbFormats::shortWeekday(int weekday) const {
    // The remainder of a negative number is negative in C++, hence the added 7: -1 % 7 is -1, and
    // (-1 + 7) % 7 is 6, the Saturday entry. A weekday of 7 wraps to 0, Sunday.
    return shortWeekdays().at(((weekday % 7) + 7) % 7);
}

QString CkbFormats::mediumDate(const QDate& date) const {
    return shortWeekday(sundayFirst(date)) + QStringLiteral("\u060C ") +
           QStringLiteral("%1/%2").arg(date.day()).arg(date.month());
}

QString CkbFormats::fullDate(const QDate& date) const {
    return longWeekdays().at(sundayFirst(date)) + QStringLiteral("\u060C ") + shortDate(date);
}

QStringList CkbFormats::shortWeekdays() const {
    return {strings_.l10nShortWeekdaySun(), strings_.l10nShortWeekdayMon(), strings_.l10nShortWeekdayTue(),
            strings_.l10nShortWeekdayWed(), strings_.l10nShortWeekdayThu(), strings_.l10nShortWeekdayFri(),
            strings_.l10nShortWeekdaySat()};
}

QStringList CkbFormats::narrowWeekdays() const {
    return {strings_.l10nNarrowWeekdaySun(), strings_.l10nNarrowWeekdayMon(), strings_.l10nNarrowWeekdayTue(),
            strings_.l10nNarrowWeekdayWed(), strings_.l10nNarrowWeekdayThu(), strings_.l10nNarrowWeekdayFri(),
            strings_.l10nNarrowWeekdaySat()};
}

QStringList CkbFormats::longWeekdays() const {
    return {strings_.l10nLongWeekdaySun(), strings_.l10nLongWeekdayMon(), strings_.l10nLongWeekdayTue(),
            strings_.l10nLongWeekdayWed(), strings_.l10nLongWeekdayThu(), strings_.l10nLongWeekdayFri(),
            strings_.l10nLongWeekdaySat()};
}

std::optional<QDate> CkbFormats::parseCompactDate(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QString cleaned;
    for (const QChar c : toLatinDigits(text)) {
        if (!isDateNoise(c.unicode())) {
            cleaned += c;
        }
    }
    // Anchored, so the whole cleaned text has to be the date. The year needs four digits, and the
    // two separators may differ.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,2})[/.\\-]([0-9]{1,2})[/.\\-]([0-9]{4})")));
    const QRegularExpressionMatch match = pattern.match(cleaned);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // The pattern admits only ASCII digits and at most four of them, so toInt() can neither fail
    // nor overflow.
    const int day = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int year = match.captured(3).toInt();
    // A calendar date, not a local midnight: a day whose midnight a clock change skips still exists.
    if (!QDate::isValid(year, month, day)) {
        // "31/2/2025" fits the pattern and ends here.
        return std::nullopt;
    }
    return QDate(year, month, day);
}

}  // namespace tobrix::l10n
