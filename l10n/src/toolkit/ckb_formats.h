#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

#include "l10n/src/generated/strings.h"

namespace tobrix::l10n {

// Central Kurdish date texts, composed by hand with month numbers (Qt has no Central Kurdish date
// data worth showing, and the application writes Latin digits): day/month/year, weekday names from
// the catalogs.
class CkbFormats {
  public:
    explicit CkbFormats(Strings strings) : strings_(std::move(strings)) {}

    QString year(const QDate& date) const;
    QString shortDate(const QDate& date) const;    // 5/3/2025
    QString compactDate(const QDate& date) const;  // 05/03/2025
    QString monthYear(const QDate& date) const;    // 3/2025
    // Entry (weekday modulo 7) of the short names, Sunday being 0.
    QString shortWeekday(int weekday) const;
    QString mediumDate(const QDate& date) const;  // <short weekday>، 5/3
    QString fullDate(const QDate& date) const;    // <long weekday>، 5/3/2025
    // Sunday first.
    QStringList shortWeekdays() const;
    QStringList narrowWeekdays() const;
    QStringList longWeekdays() const;

    // A typed day/month/year (separators "/", "." or "-", Arabic-Indic digits and spaces allowed);
    // nothing for any other text or a day the calendar does not have.
    static std::optional<QDate> parseCompactDate(const QString& text);

  private:
    Strings strings_;
};

}  // namespace tobrix::l10n
