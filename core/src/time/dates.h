#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

#include "core/src/time/zone_rules.h"
#include "core/src/util/clock.h"

namespace tobrix::core {

// A date as screens hold it: the service's ISO text, or a date-time value.
using DateValue = std::variant<QString, QDateTime>;

struct RelativeWords {
    QString justNow;
    QString never;
    QString today;
};

// "en", "de", "ar" or "ckb": the tag's language when it is one of these, else "en".
QString dateLanguage(const QString& localeTag);
const RelativeWords& relativeWords(const QString& localeTag);

// Date.parse of ECMAScript for ISO texts: epoch ms, or nothing. Date-only text is UTC; a time
// without a zone is local time in `zone`.
std::optional<qint64> parseJsDate(const QString& text, const ZoneRules& zone = ZoneRules::system());

// Epoch ms of a date-time value (floored to ms) or of a text read with parseJsDate.
std::optional<qint64> instantOf(const DateValue& value, const ZoneRules& zone = ZoneRules::system());

// Today's local date as yyyy-mm-dd.
QString todayISO(const Clock& clock, const ZoneRules& zone = ZoneRules::system());

// The local date, or date and time, in the language of the tag; "" when nothing reads.
QString formatDate(const DateValue& value, const QString& localeTag,
                   const ZoneRules& zone = ZoneRules::system());
QString formatDateTime(const DateValue& value, const QString& localeTag,
                       const ZoneRules& zone = ZoneRules::system());

// "just now", "5 minutes ago", … or the date after a week; the `never` word for no value.
QString formatRelativeTime(const std::optional<DateValue>& value, const QString& localeTag,
                           const Clock& clock, const ZoneRules& zone = ZoneRules::system());

// "Today", "yesterday", "in 3 days", … or the date beyond 29 days.
QString formatRelativeDate(const DateValue& value, const QString& localeTag, const Clock& clock,
                           const ZoneRules& zone = ZoneRules::system());

// The short name (ckb: the number) of the instant's month in UTC.
QString formatMonthShort(const QDateTime& dateTime, const QString& localeTag);

// The instant of that calendar day at the current local time of day, as a UTC date-time; now
// itself when the text is not a usable date.
QDateTime dateWithCurrentTime(const QString& dateText, const Clock& clock,
                              const ZoneRules& zone = ZoneRules::system());

}  // namespace tobrix::core
