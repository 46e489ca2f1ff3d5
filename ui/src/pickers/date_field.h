#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

#include "ui/src/forms/text_field.h"

namespace tobrix::ui {

class Clickable;

// The day's local year, month and day as ISO text: the year padded to at least four digits.
QString isoDate(const QDate& date);
// The day of an ISO date text at local noon (never midnight, so no time zone moves it to another
// day); today at noon for any other text or a day the month does not have.
QDateTime parseDateFieldValue(const QString& text, const QDate& today = QDate::currentDate());
// The weekday and the date in the language ("Do., 29.02.2024"); Central Kurdish shows no weekday.
QString dateFieldLabel(const QDateTime& date, const QString& languageCode);

// A calendar day held by a form as ISO text, shown as weekday and date in the user's language with
// a dot when it is today; a tap opens the date picker. It never takes part in form validation.
class DateField : public AppField {
    Q_OBJECT

  public:
    struct Options {
        QString value;
        std::function<void(const QString&)> onChanged;
        QString label;
        QString today;  // today as ISO text, supplied by the form
    };

    explicit DateField(const Options& options, QWidget* parent = nullptr);

    // The form's value and today; the field shows them at once.
    void setValue(const QString& value);
    void setToday(const QString& today);
    QString value() const { return options_.value; }

    // What the box shows now, and whether it marks today.
    QString shownText() const;
    bool marksToday() const;
    Clickable* box() const { return box_; }

    // Shows the date picker at the shown day; a picked day goes to onChanged.
    void open();

  protected:
    void retranslate() override;

  private:
    void apply();

    Options options_;
    Clickable* box_;
};

}  // namespace tobrix::ui
