/*
 * Lets the user choose one day within a range, from a month grid, by way of a year list, or by
 * typing it. openDatePicker puts a DatePickerPanel and its Cancel and OK buttons on a sheet, and
 * showDatePicker waits for that sheet and returns the day. The panel and its CalendarGrid each
 * hold the chosen day; signals from the grid and calls from the panel keep the two equal, and the
 * setters stop the echo by returning when nothing changes. Chosen days are clamped to the range,
 * while a typed day outside it is refused with an error. Nothing is handed out until
 * confirmValue() succeeds.
 */
#include "ui/src/pickers/date_picker.h"

#include <QAccessible>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "l10n/src/catalog/catalog_sources.h"
#include "l10n/src/catalog/message_catalog.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/toolkit/toolkit_localizations.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {

namespace {

// Years in the year list per row.
constexpr int kYearColumns = 4;
// Both the minimum height of a year cell and the step buildYears uses to scroll to a row, so the
// two stay in agreement.
constexpr int kYearRowHeight = 44;

bool rtlOf(const QWidget* w) {
    return w->layoutDirection() == Qt::RightToLeft;
}

// One year of the year list: a capsule, filled in the accent colour for the selected year.
class YearCell : public Clickable {
  public:
    // The selected state is fixed for the life of the cell; buildYears makes new cells each time
    // the list opens.
    YearCell(int year, bool selected, QWidget* parent) : Clickable(parent), year_(year), selected_(selected) {
        setObjectName(QStringLiteral("year%1").arg(year));
        setMinimumSize(64, kYearRowHeight);
        setRingRadius(18);
        setAccessibleName(QString::number(year));
        setChecked(selected);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TobrixTokens& t = TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // At the minimum height of 44 the inset leaves a pill 32 high with a corner radius of 16.
        const QRectF pill = QRectF(rect()).adjusted(6, 6, -6, -6);
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        }
        QFont f = TobrixTypeScale::of(this).body.withSize(15).withWeight(selected_ ? 700 : 500).font();
        p.setFont(f);
        p.setPen(selected_ ? t.onAccent : t.text);
        p.drawText(pill, Qt::AlignCenter, QString::number(year_));
    }

  private:
    int year_;
    bool selected_;
};

// One shared object, so repeated calls give the same pointer and the cache in
// toolkitLocalizationsOf recognises it.
std::shared_ptr<const l10n::Translator> englishTranslator() {
    static const auto english = std::make_shared<const l10n::Translator>(
        l10n::MessageCatalog::empty(), std::nullopt, false, QStringLiteral("en"));
    return english;
}

}  // namespace

// Looks for texts in a fixed order: the toolkit of the nearest scope, then one built from that
// scope's translator, then English. A place without any scope therefore still gets usable texts.
std::shared_ptr<const l10n::ToolkitLocalizations> toolkitLocalizationsOf(const QObject* place) {
    std::shared_ptr<const l10n::Translator> translator;
    if (const l10n::StringsScope* scope = l10n::StringsScope::find(place)) {
        // The application's scope brings the texts made from the localisation's own catalogs.
        if (scope->toolkit() != nullptr) {
            return scope->toolkit();
        }
        translator = scope->translator();
    }
    if (!translator) {
        translator = englishTranslator();
    }
    // The last answer is kept: a picker asks many times for the same translator.
    static std::weak_ptr<const l10n::Translator> lastTranslator;
    static std::shared_ptr<const l10n::ToolkitLocalizations> last;
    // The translator is not null here, and an expired weak pointer locks to null. So a new
    // translator that happens to reuse a freed address is not mistaken for the old one.
    if (last && lastTranslator.lock() == translator) {
        return last;
    }
    last = l10n::toolkitLocalizationsFor(translator->code(), translator, l10n::CatalogSnapshot{});
    lastTranslator = translator;
    return last;
}

// Counts the empty cells before day 1. February 2024 begins on a Thursday, 4: with Monday first
// that is (4 - 1 + 7) % 7 = 3 blanks, with Saturday first (4 - 6 + 7) % 7 = 5. Adding 7 keeps the
// remainder from going negative.
int leadingBlanks(const QDate& month, Qt::DayOfWeek firstDay) {
    const QDate first(month.year(), month.month(), 1);
    return (first.dayOfWeek() - static_cast<int>(firstDay) + 7) % 7;
}

// Both ends belong to the range. The caller has to pass first no later than last.
QDate clampDate(const QDate& day, const QDate& first, const QDate& last) {
    if (day < first) {
        return first;
    }
    if (day > last) {
        return last;
    }
    return day;
}

// --- CalendarGrid -------------------------------------------------------------------------------

CalendarGrid::CalendarGrid(const DatePickerOptions& options, QWidget* parent)
    : QWidget(parent), options_(options) {
    setObjectName(QStringLiteral("calendarGrid"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    selected_ = clampDate(options_.initial, options_.first, options_.last);
    // month_ is kept as the first day of its month throughout: setMonth compares whole dates to
    // detect a change, and dayAt adds a cell index to it.
    month_ = QDate(selected_.year(), selected_.month(), 1);
    syncAccessibleName();
}

// The early return ends the loop with the panel: monthChanged calls showMonth, which calls
// setMonth again with the month already stored. That is why month_ is assigned before the signal
// goes out.
void CalendarGrid::setMonth(const QDate& anyDayOfMonth) {
    const QDate month(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    if (month == month_) {
        return;
    }
    month_ = month;
    update();
    Q_EMIT monthChanged(month_);
}

// Clamps first, so selected_ stays in range whoever calls, and a day beyond the end is no change
// when the end is already selected. The shown month is left alone; moveSelection adds that step.
void CalendarGrid::setSelected(const QDate& day) {
    const QDate d = clampDate(day, options_.first, options_.last);
    if (d == selected_) {
        return;
    }
    selected_ = d;
    syncAccessibleName();
    update();
    Q_EMIT selectedChanged(selected_);
}

qreal CalendarGrid::cellWidth() const {
    // Kept fractional so that seven columns fill the width exactly, without a leftover strip at
    // one side.
    return width() / 7.0;
}

// Gives an empty rectangle for a day outside the shown month. For 29 February 2024 with Monday
// first, index is 3 + 29 - 1 = 31, which is column 3 of row 4. In a right-to-left layout column 0
// lies at the right edge.
QRectF CalendarGrid::cellRect(const QDate& day) const {
    if (day.year() != month_.year() || day.month() != month_.month()) {
        return {};
    }
    const auto texts = toolkitLocalizationsOf(this);
    const int index = leadingBlanks(month_, texts->firstDayOfWeek()) + day.day() - 1;
    const int column = index % 7;
    const int row = index / 7;
    const qreal w = cellWidth();
    const qreal x = rtlOf(this) ? width() - (column + 1) * w : column * w;
    return {x, static_cast<qreal>(kHeadHeight + row * kCellHeight), w, static_cast<qreal>(kCellHeight)};
}

// The reverse of cellRect, and it must use the same blanks and mirroring. A point on the weekday
// heads, on an empty cell or on a day out of range gives no day.
std::optional<QDate> CalendarGrid::dayAt(const QPoint& point) const {
    if (point.y() < kHeadHeight || width() <= 0) {
        return std::nullopt;
    }
    int column = static_cast<int>(point.x() / cellWidth());
    // A point on the right edge divides to 7, which belongs to the last column.
    column = std::clamp(column, 0, 6);
    if (rtlOf(this)) {
        column = 6 - column;
    }
    const int row = (point.y() - kHeadHeight) / kCellHeight;
    // Row 4, column 3 in February 2024 with Monday first gives 28 + 3 - 3 = 28, and 28 days after
    // the 1st is the 29th. Cells before day 1 come out negative.
    const int index =
        row * 7 + column - leadingBlanks(month_, toolkitLocalizationsOf(this)->firstDayOfWeek());
    if (index < 0 || index >= month_.daysInMonth() || row > 5) {
        return std::nullopt;
    }
    const QDate day = month_.addDays(index);
    if (day < options_.first || day > options_.last) {
        return std::nullopt;
    }
    return day;
}

QSize CalendarGrid::sizeHint() const {
    // Always room for six rows: 31 days after 6 blanks take 37 cells, more than five rows hold.
    // The height thus stays the same from month to month.
    return {7 * 44, kHeadHeight + 6 * kCellHeight};
}

QSize CalendarGrid::minimumSizeHint() const {
    return {7 * 36, kHeadHeight + 6 * kCellHeight};
}

void CalendarGrid::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    const TobrixTypeScale& scale = TobrixTypeScale::of(this);
    const auto texts = toolkitLocalizationsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = cellWidth();
    const bool rtl = rtlOf(this);

    // Weekday heads, from the language's first day of the week.
    const QStringList narrow = texts->narrowWeekdays();
    p.setFont(scale.caption.withWeight(600).font());
    p.setPen(t.textSecondary);
    for (int column = 0; column < 7; ++column) {
        // Steps from the first weekday and wraps after Sunday. With Saturday first, column 0 gives
        // 6 and column 2 gives (5 + 2) % 7 + 1 = 1, Monday.
        const int weekday = (static_cast<int>(texts->firstDayOfWeek()) - 1 + column) % 7 + 1;  // 1 Monday
        // The narrow names are read with Sunday at index 0, so weekday 7 wraps to 0 while Monday
        // stays 1.
        const QString head = narrow.value(weekday % 7);
        const qreal x = rtl ? width() - (column + 1) * w : column * w;
        p.drawText(QRectF(x, 0, w, kHeadHeight), Qt::AlignCenter, head);
    }

    const QFont dayFont = scale.body.withSize(14).withWeight(500).font();
    const QFont strongFont = scale.body.withSize(14).withWeight(700).font();
    // At most 36, and always 4 less than the shorter side of the cell, so neighbouring circles do
    // not touch. A column 36 wide allows no more than 32.
    const qreal diameter = std::min<qreal>(36, std::min(w, static_cast<qreal>(kCellHeight)) - 4);
    for (int d = 1; d <= month_.daysInMonth(); ++d) {
        const QDate day(month_.year(), month_.month(), d);
        const QRectF cell = cellRect(day);
        const QRectF circle(cell.center().x() - diameter / 2, cell.center().y() - diameter / 2, diameter,
                            diameter);
        const bool inRange = day >= options_.first && day <= options_.last;
        const bool isSelected = day == selected_;
        const bool isToday = day == options_.today;
        QColor ink = t.text;
        if (isSelected) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawEllipse(circle);
            ink = t.onAccent;
        } else if (isToday) {
            p.setPen(QPen(t.accent, 1.5));
            p.setBrush(Qt::NoBrush);
            // Moved in by half the pen width, so the outer edge of the ring lines up with the
            // filled circle of a selected day.
            p.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
            ink = t.accentStrong;
        }
        // Comes after the colours above so that it wins: a today outside the range keeps its ring
        // but gets the pale ink.
        if (!inRange) {
            ink = withAlphaF(t.textTertiary, 0.5);
        }
        if (isSelected && hasFocus()) {
            p.setPen(QPen(t.accentStrong, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle.adjusted(-3, -3, 3, 3));
        }
        p.setFont(isSelected || isToday ? strongFont : dayFont);
        p.setPen(ink);
        // Latin digits in every language.
        p.drawText(cell, Qt::AlignCenter, QString::number(d));
    }
}

void CalendarGrid::mousePressEvent(QMouseEvent* event) {
    // Taken, so the release comes here too.
    event->accept();
    setFocus(Qt::MouseFocusReason);
}

void CalendarGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The day under the release counts, whatever day was pressed. selectedChanged stays silent
    // when that day is already selected, while activated is sent each time.
    if (const auto day = dayAt(event->position().toPoint())) {
        HapticsScope::play(this);
        setSelected(*day);
        Q_EMIT activated(*day);
    }
}

void CalendarGrid::moveSelection(const QDate& day) {
    setSelected(day);
    // Uses the clamped selected_, not the requested day, so a step past the end of the range
    // cannot turn the grid to a month outside it.
    setMonth(selected_);
}

void CalendarGrid::keyPressEvent(QKeyEvent* event) {
    // Left and right follow the screen: in a right-to-left layout the next day lies to the left,
    // so the right arrow goes back one day.
    const int forward = rtlOf(this) ? -1 : 1;
    switch (event->key()) {
        case Qt::Key_Right:
            moveSelection(selected_.addDays(forward));
            return;
        case Qt::Key_Left:
            moveSelection(selected_.addDays(-forward));
            return;
        case Qt::Key_Down:
            moveSelection(selected_.addDays(7));
            return;
        case Qt::Key_Up:
            moveSelection(selected_.addDays(-7));
            return;
        case Qt::Key_PageDown:
            // addMonths() shortens the day where needed, so 31 January 2024 moves to 29 February.
            // Going back from there gives 29 January, not the 31st.
            moveSelection(selected_.addMonths(1));
            return;
        case Qt::Key_PageUp:
            moveSelection(selected_.addMonths(-1));
            return;
        case Qt::Key_Space:
            Q_EMIT activated(selected_);
            return;
        default:
            // Keys not handled here, Enter among them, go to QWidget, which ignores them so that
            // they reach the parent.
            QWidget::keyPressEvent(event);
    }
}

void CalendarGrid::changeEvent(QEvent* event) {
    // The grid fetches its texts and direction at each paint, so a repaint is enough; only the
    // accessible name is stored and has to be rebuilt.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) {
        syncAccessibleName();
        update();
    }
    QWidget::changeEvent(event);
}

void CalendarGrid::syncAccessibleName() {
    const auto texts = toolkitLocalizationsOf(this);
    setAccessibleName(texts->labels().l10nSelectedDateLabel() + QStringLiteral(", ") +
                      texts->formatFullDate(selected_));
}

// --- DatePickerPanel ----------------------------------------------------------------------------

DatePickerPanel::DatePickerPanel(const DatePickerOptions& options, QWidget* parent)
    : QWidget(parent), options_(options) {
    setObjectName(QStringLiteral("datePicker"));
    // Kept for the life of the panel and replaced only in event() on a language change. The
    // methods below all format and parse through it.
    texts_ = toolkitLocalizationsOf(this);
    // The same clamp as in the grid's constructor, so both begin with the same day without a
    // signal.
    selected_ = clampDate(options_.initial, options_.first, options_.last);
    const TobrixTypeScale& scale = TobrixTypeScale::of(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The chosen day and the switch between calendar and typing.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    heading_ = new UserText(QString(), scale.title2, this);
    heading_->setObjectName(QStringLiteral("datePickerHeading"));
    header->addWidget(heading_, 1);
    // Glyphs are made inside the panel so they take its direction from the start.
    auto* modeGlyph = new IconGlyph(QStringLiteral("edit"), 22, &TokenColors::textSecondary, this);
    modeButton_ = new TapTarget(
        QString(), modeGlyph,
        [this] {
            HapticsScope::play(this);
            setMode(mode_ == Mode::input ? Mode::calendar : Mode::input);
        },
        this);
    modeButton_->setObjectName(QStringLiteral("dateModeButton"));
    header->addWidget(modeButton_);
    column->addLayout(header);

    auto* pages = new QStackedLayout;
    // Must remain the second item of the column, after the header: setMode fetches it with
    // itemAt(1).
    column->addLayout(pages);

    // Calendar: month heading (opens the years), previous and next month, the grid or the years.
    calendarPage_ = new QWidget(this);
    auto* calendar = new QVBoxLayout(calendarPage_);
    calendar->setContentsMargins(0, 0, 0, 0);
    calendar->setSpacing(4);
    auto* nav = new QHBoxLayout;
    nav->setSpacing(0);
    monthButton_ = new Clickable(calendarPage_);
    monthButton_->setObjectName(QStringLiteral("monthButton"));
    monthButton_->setMinimumHeight(44);
    auto* monthRow = new QHBoxLayout(monthButton_);
    monthRow->setContentsMargins(8, 0, 8, 0);
    monthRow->setSpacing(2);
    monthLabel_ = new UserText(QString(), scale.headline, monthButton_);
    // A click on the month name goes through to the button around it.
    monthLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    monthRow->addWidget(monthLabel_);
    auto* drop =
        new IconGlyph(QStringLiteral("arrow_drop_down"), 22, &TokenColors::textSecondary, monthButton_);
    monthRow->addWidget(drop);
    monthButton_->onTap = [this] {
        HapticsScope::play(this);
        setMode(mode_ == Mode::years ? Mode::calendar : Mode::years);
    };
    monthButton_->refresh();
    nav->addWidget(monthButton_);
    nav->addStretch(1);
    // grid_ is made further down. The two lambdas read it only when tapped, by which time it
    // exists.
    previous_ = new TapTarget(
        QString(), new IconGlyph(QStringLiteral("chevron_left"), 24, &TokenColors::text, calendarPage_),
        [this] { showMonth(grid_->month().addMonths(-1)); }, calendarPage_);
    previous_->setObjectName(QStringLiteral("previousMonth"));
    next_ = new TapTarget(
        QString(), new IconGlyph(QStringLiteral("chevron_right"), 24, &TokenColors::text, calendarPage_),
        [this] { showMonth(grid_->month().addMonths(1)); }, calendarPage_);
    next_->setObjectName(QStringLiteral("nextMonth"));
    nav->addWidget(previous_);
    nav->addWidget(next_);
    calendar->addLayout(nav);
    grid_ = new CalendarGrid(options_, calendarPage_);
    calendar->addWidget(grid_);
    // Choosing a day only updates the panel. Neither selectedChanged nor activated closes the
    // sheet; that takes the OK button or Enter.
    connect(grid_, &CalendarGrid::selectedChanged, this, [this](const QDate& day) { select(day); });
    connect(grid_, &CalendarGrid::monthChanged, this, [this](const QDate& month) { showMonth(month); });
    connect(grid_, &CalendarGrid::activated, this, [this](const QDate& day) { select(day); });
    years_ = new QScrollArea(calendarPage_);
    // Not a tab stop of its own: the controls inside are.
    years_->setFocusPolicy(Qt::NoFocus);
    years_->setObjectName(QStringLiteral("yearList"));
    static_cast<QScrollArea*>(years_)->setFrameShape(QFrame::NoFrame);
    static_cast<QScrollArea*>(years_)->setWidgetResizable(true);
    static_cast<QScrollArea*>(years_)->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    static_cast<QScrollArea*>(years_)->viewport()->setAutoFillBackground(false);
    // As tall as the six rows of the grid it replaces, so switching to the years does not resize
    // the sheet for it.
    years_->setFixedHeight(CalendarGrid::kHeadHeight + 6 * CalendarGrid::kCellHeight);
    years_->hide();
    calendar->addWidget(years_);
    pages->addWidget(calendarPage_);

    // Typing: one field in the language's compact notation.
    inputPage_ = new QWidget(this);
    auto* inputColumn = new QVBoxLayout(inputPage_);
    inputColumn->setContentsMargins(0, 8, 0, 8);
    input_ = new AppTextField({.kind = FieldKind::text}, inputPage_);
    input_->setObjectName(QStringLiteral("dateInput"));
    inputColumn->addWidget(input_);
    inputColumn->addStretch(1);
    pages->addWidget(inputPage_);

    showMonth(selected_);
    // Has to come last, since it writes to the heading, the buttons, the input and the month label
    // made above.
    retranslate();
}

DatePickerPanel::~DatePickerPanel() = default;

// Builds the whole list anew so that the highlighted year matches the shown month. setWidget
// deletes the previous content with its cells, so this must not run from within a cell's tap; the
// tap only switches to the calendar.
void DatePickerPanel::buildYears() {
    auto* area = static_cast<QScrollArea*>(years_);
    auto* body = new QWidget;
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    int index = 0;
    for (int year = options_.first.year(); year <= options_.last.year(); ++year, ++index) {
        auto* cell = new YearCell(year, year == grid_->month().year(), body);
        cell->onTap = [this, year] {
            HapticsScope::play(this);
            // Only the shown month changes here; the chosen day stays until one is picked. If the
            // range starts in March 2000, picking 2000 while January is shown opens March.
            const QDate month = grid_->month();
            // The same month in the picked year, kept within the range.
            showMonth(clampDate(QDate(year, month.month(), 1),
                                QDate(options_.first.year(), options_.first.month(), 1), options_.last));
            setMode(Mode::calendar);
        };
        cell->refresh();
        grid->addWidget(cell, index / kYearColumns, index % kYearColumns);
    }
    area->setWidget(body);
    // setWidget fills the content with the palette; the years stand on the sheet.
    body->setAutoFillBackground(false);
    body->adjustSize();
    // The shown year two rows below the top.
    const int row = (grid_->month().year() - options_.first.year()) / kYearColumns;
    area->verticalScrollBar()->setValue(std::max(0, (row - 2) * kYearRowHeight));
}

// Leaving the typing page comes first, while mode_ still names it. mode_ changes next because
// retranslate reads it, and the focus moves last, once the right widgets are visible.
void DatePickerPanel::setMode(Mode mode) {
    if (mode == mode_) {
        return;
    }
    if (mode_ == Mode::input && mode != Mode::input) {
        // Back to the calendar with the typed day when it reads.
        if (const auto typed = texts_->parseCompactDate(input_->text());
            typed && *typed >= options_.first && *typed <= options_.last) {
            select(*typed);
            showMonth(*typed);
        }
        // A typed day that does not read or lies out of range is dropped and the earlier choice
        // stays, so its error must not wait on the hidden page.
        input_->setError(std::nullopt);
    }
    mode_ = mode;
    // Relies on the order in the constructor: item 0 is the header, item 1 the stacked pages. The
    // cast is unchecked, so an item put between them breaks this line.
    auto* pages = static_cast<QStackedLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(1)->layout());
    pages->setCurrentWidget(mode_ == Mode::input ? inputPage_ : calendarPage_);
    if (mode_ == Mode::input) {
        // Refilled from the chosen day on each visit, so earlier unread typing does not come back.
        input_->setText(texts_->formatCompactDate(selected_));
    }
    if (mode_ == Mode::years) {
        buildYears();
    }
    grid_->setVisible(mode_ == Mode::calendar);
    years_->setVisible(mode_ == Mode::years);
    previous_->setVisible(mode_ == Mode::calendar);
    next_->setVisible(mode_ == Mode::calendar);
    retranslate();
    if (mode_ == Mode::input) {
        input_->setFocus();
    } else if (mode_ == Mode::calendar) {
        grid_->setFocus();
    }
}

// Sets the day in the panel, the grid and the heading together. If the grid's day changes, its
// signal calls this once more; the second call finds the grid equal and goes no deeper. The shown
// month is not moved.
void DatePickerPanel::select(const QDate& day) {
    selected_ = clampDate(day, options_.first, options_.last);
    grid_->setSelected(selected_);
    heading_->setUserText(texts_->formatMediumDate(selected_));
}

// Takes any day of the month. The label and the buttons are refreshed even when the grid already
// shows that month, which retranslate depends on after a language change.
void DatePickerPanel::showMonth(const QDate& month) {
    const QDate first(month.year(), month.month(), 1);
    grid_->setMonth(first);
    monthLabel_->setUserText(texts_->formatMonthYear(first));
    monthButton_->setAccessibleName(texts_->labels().l10nSelectYearSemanticsLabel() + QStringLiteral(", ") +
                                    texts_->formatMonthYear(first));
    // Compares first days of months, so a range that starts on 15 March still counts March as its
    // earliest month and turns the previous button off there.
    previous_->setEnabledState(first > QDate(options_.first.year(), options_.first.month(), 1));
    next_->setEnabledState(first < QDate(options_.last.year(), options_.last.month(), 1));
}

// Outside the typing page the chosen day is already within range and is returned as it is. While
// typing, an empty result means the field now shows an error and the sheet should stay open.
std::optional<QDate> DatePickerPanel::confirmValue() {
    if (mode_ != Mode::input) {
        return selected_;
    }
    const auto typed = texts_->parseCompactDate(input_->text());
    if (!typed) {
        input_->setError(texts_->labels().l10nInvalidDateFormatLabel());
        return std::nullopt;
    }
    if (*typed < options_.first || *typed > options_.last) {
        input_->setError(texts_->labels().l10nDateOutOfRangeLabel());
        return std::nullopt;
    }
    input_->setError(std::nullopt);
    // Brings the heading and the grid into line with the typed day before it is returned.
    select(*typed);
    return *typed;
}

void DatePickerPanel::retranslate() {
    const l10n::Strings& s = texts_->labels();
    heading_->setUserText(texts_->formatMediumDate(selected_));
    const bool typing = mode_ == Mode::input;
    // Finds the glyph handed to the button in the constructor, so one button serves both
    // directions and only its icon and name change.
    auto* glyph = modeButton_->findChild<IconGlyph*>();
    glyph->setName(typing ? QStringLiteral("calendar_today") : QStringLiteral("edit"));
    const QString modeLabel = typing ? s.l10nCalendarModeButtonLabel() : s.l10nInputDateModeButtonLabel();
    modeButton_->setAccessibleName(modeLabel);
    modeButton_->setTooltip(modeLabel);
    previous_->setAccessibleName(s.l10nPreviousMonthTooltip());
    previous_->setTooltip(s.l10nPreviousMonthTooltip());
    next_->setAccessibleName(s.l10nNextMonthTooltip());
    next_->setTooltip(s.l10nNextMonthTooltip());
    input_->setLabel(s.l10nDateInputLabel());
    input_->setHint(texts_->dateHelpText());
    // Writes the month name and its accessible name in the current language; the month itself
    // stays.
    showMonth(grid_->month());
}

bool DatePickerPanel::event(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The stored texts have to be replaced before retranslate() reads them. The event still
        // goes on to QWidget afterwards.
        texts_ = toolkitLocalizationsOf(this);
        retranslate();
    }
    return QWidget::event(event);
}

// --- The sheet ----------------------------------------------------------------------------------

AdaptiveSheet* openDatePicker(QWidget* context, const DatePickerOptions& options) {
    // The closures below are made before the panel exists, so they share a holder that the content
    // builder fills. The QPointer in it turns null when the panel is destroyed, and a late tap
    // then does nothing.
    auto panel = std::make_shared<QPointer<DatePickerPanel>>();
    const auto texts = toolkitLocalizationsOf(context);
    const auto confirm = [panel] {
        if (!*panel) {
            return;
        }
        // Without a valid day the sheet stays open, with the error shown at the field.
        if (const auto day = (*panel)->confirmValue()) {
            AdaptiveSheetScope::closeWith(panel->data(), *day);
        }
    };
    SheetOptions sheet;
    sheet.title = texts->labels().l10nDatePickerHelpText();
    sheet.footer = [panel, confirm, texts](QWidget* parent) -> QWidget* {
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("datePickerActions"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addStretch(1);
        auto* cancel = new AppButton(
            texts->labels().l10nCancelButtonLabel(),
            [panel] {
                if (*panel) {
                    // Closes the sheet without a day, which the waiting caller tells apart from a
                    // picked one.
                    AdaptiveSheetScope::closeWith(panel->data(), std::nullopt);
                }
            },
            {.variant = AppButtonVariant::ghost}, row);
        cancel->setObjectName(QStringLiteral("datePickerCancel"));
        auto* ok = new AppButton(texts->labels().l10nOkButtonLabel(), confirm,
                                 {.variant = AppButtonVariant::primary}, row);
        ok->setObjectName(QStringLiteral("datePickerOk"));
        layout->addWidget(cancel);
        layout->addWidget(ok);
        return row;
    };
    AdaptiveSheet* opened = openAdaptiveSheet(
        context,
        [panel, options](QWidget* parent) -> QWidget* {
            *panel = new DatePickerPanel(options, parent);
            return panel->data();
        },
        std::move(sheet));
    // Enter in the typed date presses OK.
    if (FormSubmitController* submit = opened->submitController()) {
        submit->onSubmit = confirm;
    }
    // Puts the arrow keys on the calendar at once, without a click first.
    if (*panel) {
        (*panel)->grid()->setFocus();
    }
    return opened;
}

// The options are taken by value because a coroutine may outlive its caller's variables.
QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, DatePickerOptions options) {
    const OverlayResult result = openDatePicker(context, options)->result();
    const std::optional<std::any> value = co_await result;
    // OK closes the sheet with a plain QDate, so the type asked for here has to match what confirm
    // passes.
    co_return detail::overlayValue<QDate>(value);
}

}  // namespace tobrix::ui
