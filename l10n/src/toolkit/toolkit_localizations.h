#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <Qt>
#include <memory>
#include <optional>

#include "l10n/src/generated/strings.h"

namespace tobrix::l10n {

struct CatalogSnapshot;
class Translator;

// What the toolkit side of the interface needs in the current language: control labels and tooltips,
// the texts of the date picker and the typed date field, integer texts. Qt's own locale data would
// write Arabic-Indic digits in Arabic and has no Central Kurdish dates worth showing, so these come
// from here: every number in Latin digits, Central Kurdish dates with month numbers.
class ToolkitLocalizations {
  public:
    virtual ~ToolkitLocalizations() = default;

    // Label texts ("l10n.okButtonLabel", …) of the plain translator: no isolation, no marks.
    const Strings& labels() const { return labels_; }
    Qt::LayoutDirection textDirection() const { return direction_; }
    // The language whose conventions these follow ("ckb", "ar", "en", …).
    const QString& language() const { return language_; }

    virtual QString formatYear(const QDate& date) const = 0;
    virtual QString formatCompactDate(const QDate& date) const = 0;  // what the typed date field shows
    virtual QString formatShortDate(const QDate& date) const = 0;
    virtual QString formatMediumDate(const QDate& date) const = 0;  // weekday, day and month
    virtual QString formatFullDate(const QDate& date) const = 0;
    virtual QString formatMonthYear(const QDate& date) const = 0;  // the month heading of a calendar
    virtual QStringList narrowWeekdays() const = 0;  // the calendar's column heads, Sunday first
    virtual Qt::DayOfWeek firstDayOfWeek() const = 0;
    virtual std::optional<QDate> parseCompactDate(const QString& text) const = 0;
    virtual QString dateHelpText() const = 0;  // the format hint of the typed date field
    virtual QString formatDecimal(qint64 value) const = 0;
    QString remainingTextFieldCharacterCount(qint64 count) const;

  protected:
    ToolkitLocalizations(Strings labels, Qt::LayoutDirection direction, QString language)
        : labels_(std::move(labels)), direction_(direction), language_(std::move(language)) {}

  private:
    Strings labels_;
    Qt::LayoutDirection direction_;
    QString language_;
};

// The localisations of a locale code:
// - Central Kurdish: catalog labels and hand-made dates;
// - Arabic: Qt's Arabic date data in Latin digits, day/month/year typed dates, catalog labels;
// - a language Qt knows: its date data (Latin digits) and the labels of that language's catalog;
// - a language Qt does not know: the Arabic ones (with the neutral date hint) when it is written
//   right to left, else the English ones.
// `translator` is the current one; the snapshot supplies the Arabic and English catalogs.
std::shared_ptr<const ToolkitLocalizations> toolkitLocalizationsFor(
    const QString& code, const std::shared_ptr<const Translator>& translator,
    const CatalogSnapshot& snapshot);

// The hint shown for typed Arabic-style dates when no catalog text applies.
inline constexpr const char* kDayFirstDateHint = "dd/mm/yyyy";

}  // namespace tobrix::l10n
