#pragma once

#include <QCoroTask>
#include <QDate>
#include <QWidget>
#include <memory>
#include <optional>

namespace tobrix::l10n {
class ToolkitLocalizations;
}

namespace tobrix::ui {

class AdaptiveSheet;
class AppTextField;
class Clickable;
class TapTarget;
class UserText;

// The date texts and labels of the language of the strings scope above `place` (English where none
// is reachable): month numbers in Central Kurdish, Latin digits everywhere.
std::shared_ptr<const l10n::ToolkitLocalizations> toolkitLocalizationsOf(const QObject* place);

// The blank cells before the first day of `month` in a calendar whose weeks start on `firstDay`.
int leadingBlanks(const QDate& month, Qt::DayOfWeek firstDay);
// `day` moved into [first, last].
QDate clampDate(const QDate& day, const QDate& first, const QDate& last);

struct DatePickerOptions {
    QDate initial;
    QDate first = QDate(1900, 1, 1);
    QDate last = QDate(2100, 12, 31);
    QDate today = QDate::currentDate();
};

// The days of one month: weekday heads and six rows of day cells, painted. A click or Enter picks a
// day; the arrow keys move the selection by a day or a week (mirrored right to left), Page Up and
// Page Down by a month. Days outside the range are shown faint and cannot be picked.
class CalendarGrid : public QWidget {
    Q_OBJECT

  public:
    CalendarGrid(const DatePickerOptions& options, QWidget* parent = nullptr);

    QDate month() const { return month_; }
    void setMonth(const QDate& anyDayOfMonth);
    QDate selected() const { return selected_; }
    void setSelected(const QDate& day);
    // The day under a point of the widget, if any (and within the range).
    std::optional<QDate> dayAt(const QPoint& point) const;
    QRectF cellRect(const QDate& day) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kHeadHeight = 32;
    static constexpr int kCellHeight = 40;

  Q_SIGNALS:
    void selectedChanged(const QDate& day);
    void monthChanged(const QDate& month);
    void activated(const QDate& day);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void moveSelection(const QDate& day);
    void syncAccessibleName();
    qreal cellWidth() const;

    DatePickerOptions options_;
    QDate month_;
    QDate selected_;
};

// The content of the date picker: the chosen day as a heading, a switch between the calendar and
// typing the date, the month with its neighbours and a list of years, or the typed date field.
class DatePickerPanel : public QWidget {
    Q_OBJECT

  public:
    enum class Mode { calendar, years, input };

    DatePickerPanel(const DatePickerOptions& options, QWidget* parent = nullptr);
    ~DatePickerPanel() override;

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    QDate selected() const { return selected_; }

    // The day OK confirms: the selected one, or the typed one when it reads and lies in the range.
    // A typed text that does not read, or a day outside the range, shows its error and gives none.
    std::optional<QDate> confirmValue();

    CalendarGrid* grid() const { return grid_; }
    AppTextField* input() const { return input_; }
    TapTarget* modeButton() const { return modeButton_; }
    Clickable* monthButton() const { return monthButton_; }
    TapTarget* previousButton() const { return previous_; }
    TapTarget* nextButton() const { return next_; }
    UserText* heading() const { return heading_; }
    QWidget* yearList() const { return years_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void select(const QDate& day);
    void showMonth(const QDate& month);
    void retranslate();
    void buildYears();

    DatePickerOptions options_;
    std::shared_ptr<const l10n::ToolkitLocalizations> texts_;
    Mode mode_ = Mode::calendar;
    QDate selected_;
    UserText* heading_ = nullptr;
    TapTarget* modeButton_ = nullptr;
    QWidget* calendarPage_ = nullptr;
    Clickable* monthButton_ = nullptr;
    UserText* monthLabel_ = nullptr;
    TapTarget* previous_ = nullptr;
    TapTarget* next_ = nullptr;
    CalendarGrid* grid_ = nullptr;
    QWidget* years_ = nullptr;
    QWidget* inputPage_ = nullptr;
    AppTextField* input_ = nullptr;
};

// Opens the date picker in a sheet with Cancel and OK; its result is the picked QDate.
AdaptiveSheet* openDatePicker(QWidget* context, const DatePickerOptions& options);
// The picked day, or none when the picker was dismissed.
QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, DatePickerOptions options);

}  // namespace tobrix::ui
