/*
 * Turns a day held as ISO text into a tappable form field and hands a newly picked day back in the
 * same form. The stored text is parsed anew for each display, with today as the fallback when it
 * does not read, and formatted for the current language. A change of value, today or language goes
 * through apply(), which rewrites the box. A tap runs open(), which waits for the date picker and
 * reports its day through onChanged.
 */
#include "ui/src/pickers/date_field.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>

#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/input/clickable.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/pickers/date_picker.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"

namespace tobrix::ui {

namespace {

// Compiled once and shared by later calls. parseDateFieldValue reads the three groups by number as
// year, month and day.
const QRegularExpression& isoShape() {
    static const QRegularExpression shape(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    return shape;
}

QDateTime atNoon(const QDate& day) {
    return QDateTime(day, QTime(12, 0));
}

// The box of the field: surface fill, hairline border, radius 12.
class DateBox : public Clickable {
  public:
    explicit DateBox(QWidget* parent) : Clickable(parent) {
        setObjectName(QStringLiteral("dateFieldBox"));
        setMinimumHeight(44);
        setRingRadius(12);
        setAttribute(Qt::WA_TranslucentBackground);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TobrixTokens& t = TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.hairline, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

}  // namespace

QString isoDate(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QDateTime parseDateFieldValue(const QString& text, const QDate& today) {
    const QDateTime fallback = atNoon(today);
    const QRegularExpressionMatch match = isoShape().match(text);
    // \d also takes other scripts' digits; the day must be written in ASCII.
    if (!match.hasMatch() ||
        std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7F; })) {
        return fallback;
    }
    const int y = match.captured(1).toInt();
    const int m = match.captured(2).toInt();
    const int d = match.captured(3).toInt();
    // The pattern lets 0000-13-45 through, so the ranges are checked here. Year 0 is refused
    // because QDate has no such year.
    if (y <= 0 || m < 1 || m > 12 || d < 1 || d > 31) {
        return fallback;
    }
    const QDate candidate(y, m, d);
    // QDate refuses a day the month does not have instead of rolling it over.
    if (!candidate.isValid()) {
        return fallback;
    }
    return atNoon(candidate);
}

QString dateFieldLabel(const QDateTime& date, const QString& languageCode) {
    const QString text = core::formatDate(core::DateValue(date), languageCode);
    // dayOfWeek() runs from 1 to 7, so Thursday, 4, becomes index 3 of the tables below. The date
    // must be valid: QDate answers 0 for an invalid one, which is no place in a table.
    const int weekday = date.date().dayOfWeek() - 1;  // Monday first
    const QString language = core::dateLanguage(languageCode);
    if (language == u"ckb") {
        return text;
    }
    if (language == u"de") {
        static const char* const de[] = {"Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa.", "So."};
        return QString::fromLatin1(de[weekday]) + QStringLiteral(", ") + text;
    }
    if (language == u"ar") {
        // These names lie outside Latin-1, hence fromUtf8 here where the German and English tables
        // use fromLatin1. The separator is the Arabic comma, U+060C.
        static const char* const ar[] = {"الاثنين", "الثلاثاء", "الأربعاء", "الخميس",
                                         "الجمعة",  "السبت",    "الأحد"};
        return QString::fromUtf8(ar[weekday]) + QString(QChar(0x060C)) + QLatin1Char(' ') + text;
    }
    static const char* const en[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return QString::fromLatin1(en[weekday]) + QStringLiteral(", ") + text;
}

DateField::DateField(const Options& options, QWidget* parent) : AppField(parent), options_(options) {
    setObjectName(QStringLiteral("dateField"));
    box_ = new DateBox(this);
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    auto* icon = new IconGlyph(QStringLiteral("calendar_today"), 18, &TokenColors::textSecondary, box_);
    row->addWidget(icon);
    auto* shown = new UserText(QString(), TobrixTypeScale::of(this).body.withSize(15), box_);
    shown->setObjectName(QStringLiteral("dateFieldText"));
    // Lets a click on the text reach the box, whose onTap opens the picker.
    shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(shown, 1);
    auto* dot =
        new TextLabel(QStringLiteral("•"),
                      TobrixTypeScale::of(this).body.withSize(20).withWeight(700).withLineHeight(20), box_);
    dot->setObjectName(QStringLiteral("dateFieldToday"));
    dot->setColorRole(&TokenColors::accent);
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(dot);
    box_->onTap = [this] { open(); };
    box_->refresh();
    setChild(box_);
    setLabel(options_.label);
    // Has to follow the making and naming of the text and the dot, as apply() looks both up by
    // object name.
    apply();
}

// Keeps the text as given, readable or not, so value() returns exactly that while the box may show
// today instead. onChanged is not called from here.
void DateField::setValue(const QString& value) {
    options_.value = value;
    apply();
}

void DateField::setToday(const QString& today) {
    options_.today = today;
    apply();
}

QString DateField::shownText() const {
    return dateFieldLabel(parseDateFieldValue(options_.value), uiLanguage(this));
}

bool DateField::marksToday() const {
    // Compares the parsed day, not the raw value: a value that does not read counts as the
    // system's current day and is marked when the form's today agrees.
    return isoDate(parseDateFieldValue(options_.value).date()) == options_.today;
}

void DateField::apply() {
    const QString shown = shownText();
    const bool today = marksToday();
    box_->findChild<UserText*>(QStringLiteral("dateFieldText"))->setUserText(shown);
    box_->findChild<TextLabel*>(QStringLiteral("dateFieldToday"))->setVisible(today);
    // A field without a label of its own is read by its date alone, not after an empty part.
    QStringList spoken{options_.label, shown};
    if (today) {
        spoken << uiText(this, QStringLiteral("common.today"));
    }
    spoken.removeAll(QString());
    box_->setAccessibleName(spoken.join(QStringLiteral(", ")));
}

void DateField::retranslate() {
    apply();
}

void DateField::open() {
    HapticsScope::play(this);
    const QDate current = parseDateFieldValue(options_.value).date();
    DatePickerOptions picker;
    // A day outside the picker's years opens at the nearest end of them.
    picker.initial = clampDate(current, picker.first, picker.last);
    // A today text that does not read falls back to the system date.
    picker.today = parseDateFieldValue(options_.today).date();
    // The result arrives later, and an empty one leaves the owner uninformed. The field does not
    // store the picked day itself: the owner has to call setValue() for the box to change.
    core::runFor(this, showDatePicker(this, picker), [this](const std::optional<QDate>& picked) {
        // Picking the same day again still reports it.
        if (picked && options_.onChanged) {
            options_.onChanged(isoDate(*picked));
        }
    });
}

}  // namespace tobrix::ui
