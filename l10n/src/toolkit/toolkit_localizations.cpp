/*
 * Supplies date formats, typed-date parsing, weekday names and number texts for a language.
 * toolkitLocalizationsFor() picks among three implementations: Central Kurdish composed by hand,
 * Arabic from Qt's data with day-first typed dates, and a general one driven by five date
 * patterns. A language Qt does not know borrows Arabic or English, according to its direction.
 * Dates, weekday names and numbers taken from QLocale pass through toLatinDigits(), because some
 * languages have digits of their own there.
 */
#include "l10n/src/toolkit/toolkit_localizations.h"

#include <QLocale>

#include "core/src/text/locale_tag.h"
#include "l10n/src/catalog/catalog_sources.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/engine/latin_digits.h"
#include "l10n/src/toolkit/ckb_formats.h"

namespace tobrix::l10n {
namespace {

QStringList weekdaysSundayFirst(const QLocale& locale, QLocale::FormatType format) {
    QStringList names;
    names.reserve(7);
    // Qt numbers Monday 1 to Sunday 7, so the 7 goes first. The list starts on Sunday even where
    // firstDayOfWeek() says Saturday.
    for (int day : {7, 1, 2, 3, 4, 5, 6}) {
        names.append(toLatinDigits(locale.dayName(day, format)));
    }
    return names;
}

// Takes nothing from QLocale: dates and weekday names come from CkbFormats, the typing hint from
// the catalog and numbers from groupDigits().
class CkbLocalizations final : public ToolkitLocalizations {
  public:
    // The base class is constructed before the members, so it copies the labels before formats_
    // moves them away.
    explicit CkbLocalizations(Strings labels)
        : ToolkitLocalizations(labels, Qt::RightToLeft, QStringLiteral("ckb")), formats_(std::move(labels)) {}

    QString formatYear(const QDate& date) const override { return formats_.year(date); }
    QString formatCompactDate(const QDate& date) const override { return formats_.compactDate(date); }
    QString formatShortDate(const QDate& date) const override { return formats_.shortDate(date); }
    QString formatMediumDate(const QDate& date) const override { return formats_.mediumDate(date); }
    QString formatFullDate(const QDate& date) const override { return formats_.fullDate(date); }
    QString formatMonthYear(const QDate& date) const override { return formats_.monthYear(date); }
    QStringList narrowWeekdays() const override { return formats_.narrowWeekdays(); }
    Qt::DayOfWeek firstDayOfWeek() const override { return Qt::Saturday; }
    std::optional<QDate> parseCompactDate(const QString& text) const override {
        return CkbFormats::parseCompactDate(text);
    }
    QString dateHelpText() const override { return labels().l10nDateHelpText(); }
    // 1234567 becomes "1,234,567".
    QString formatDecimal(qint64 value) const override { return groupDigits(value); }

  private:
    CkbFormats formats_;
};

// Qt's Arabic data with every digit made Latin; typed dates are day/month/year.
class ArabicLocalizations final : public ToolkitLocalizations {
  public:
    ArabicLocalizations(Strings labels, std::optional<QString> helpText)
        : ToolkitLocalizations(std::move(labels), Qt::RightToLeft, QStringLiteral("ar")),
          locale_(QLocale::Arabic),
          helpText_(std::move(helpText)) {}

    QString formatYear(const QDate& date) const override { return text(date, "yyyy"); }
    // Numbers only and zero-padded, 05/03/2025 for 5 March, so parseCompactDate() can read back a
    // date with a four-digit year.
    QString formatCompactDate(const QDate& date) const override {
        return QStringLiteral("%1/%2/%3")
            .arg(date.day(), 2, 10, QLatin1Char('0'))
            .arg(date.month(), 2, 10, QLatin1Char('0'))
            .arg(date.year());
    }
    QString formatShortDate(const QDate& date) const override { return text(date, "d MMM yyyy"); }
    QString formatMediumDate(const QDate& date) const override { return text(date, "ddd\u060C d MMM"); }
    QString formatFullDate(const QDate& date) const override { return text(date, "dddd\u060C d MMMM yyyy"); }
    QString formatMonthYear(const QDate& date) const override { return text(date, "MMMM yyyy"); }
    QStringList narrowWeekdays() const override {
        return weekdaysSundayFirst(locale_, QLocale::NarrowFormat);
    }
    Qt::DayOfWeek firstDayOfWeek() const override { return Qt::Saturday; }
    std::optional<QDate> parseCompactDate(const QString& text) const override {
        return CkbFormats::parseCompactDate(text);
    }
    QString dateHelpText() const override {
        // There is no hint when these formats stand in for another right-to-left language; a fixed
        // one is shown then.
        return helpText_ ? *helpText_ : QString::fromLatin1(kDayFirstDateHint);
    }
    QString formatDecimal(qint64 value) const override { return toLatinDigits(locale_.toString(value)); }

  private:
    QString text(const QDate& date, const char* pattern) const {
        // Read as UTF-8 because the medium and full patterns contain the Arabic comma, which
        // Latin-1 cannot hold.
        return toLatinDigits(locale_.toString(date, QString::fromUtf8(pattern)));
    }

    QLocale locale_;
    std::optional<QString> helpText_;
};

// Any language Qt has data for. English and German follow their usual date styles; others take
// Qt's short and long formats.
class StandardLocalizations final : public ToolkitLocalizations {
  public:
    StandardLocalizations(Strings labels, const QString& language, Qt::LayoutDirection direction)
        : ToolkitLocalizations(std::move(labels), direction, language),
          locale_(language),
          language_(language) {
        if (language == u"de") {
            patterns_ = {"d.M.yyyy", "d. MMM yyyy", "ddd, d. MMM", "dddd, d. MMMM yyyy", "MMMM yyyy"};
        } else if (language == u"en") {
            patterns_ = {"M/d/yyyy", "MMM d, yyyy", "ddd, MMM d", "dddd, MMMM d, yyyy", "MMMM yyyy"};
        } else {
            // Typed dates are parsed with the compact pattern too, so a two-digit year is widened
            // to keep the century: "dd/MM/yy" becomes "dd/MM/yyyy".
            QString compact = locale_.dateFormat(QLocale::ShortFormat);
            // Without this test the replacement would turn an existing "yyyy" into eight letters.
            if (!compact.contains(QStringLiteral("yyyy"))) {
                compact.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
            }
            // The short date keeps Qt's own pattern, with a two-digit year where Qt uses one.
            patterns_ = {compact, locale_.dateFormat(QLocale::ShortFormat), QStringLiteral("ddd, d MMM"),
                         locale_.dateFormat(QLocale::LongFormat), QStringLiteral("MMMM yyyy")};
        }
    }

    QString formatYear(const QDate& date) const override { return text(date, QStringLiteral("yyyy")); }
    QString formatCompactDate(const QDate& date) const override { return text(date, patterns_.compact); }
    QString formatShortDate(const QDate& date) const override { return text(date, patterns_.shortDate); }
    QString formatMediumDate(const QDate& date) const override { return text(date, patterns_.medium); }
    QString formatFullDate(const QDate& date) const override { return text(date, patterns_.full); }
    QString formatMonthYear(const QDate& date) const override { return text(date, patterns_.monthYear); }
    QStringList narrowWeekdays() const override {
        return weekdaysSundayFirst(locale_, QLocale::NarrowFormat);
    }
    Qt::DayOfWeek firstDayOfWeek() const override { return locale_.firstDayOfWeek(); }
    std::optional<QDate> parseCompactDate(const QString& text) const override {
        const QString latin = toLatinDigits(text).trimmed();
        if (latin.isEmpty()) {
            return std::nullopt;
        }
        // The same pattern that formatCompactDate() writes with, so the order follows the
        // language: "3/5/2025" is 5 March in English, "3.5.2025" is 3 May in German.
        const QDate date = locale_.toDate(latin, patterns_.compact);
        if (!date.isValid()) {
            return std::nullopt;
        }
        return date;
    }
    QString dateHelpText() const override {
        if (language_ == u"en" || language_ == u"de") {
            return labels().l10nDateHelpText();
        }
        // The catalog's hint may be another language's (a served language falls back to English):
        // say the order the field reads.
        return hintOf(patterns_.compact);
    }
    QString formatDecimal(qint64 value) const override { return toLatinDigits(locale_.toString(value)); }

  private:
    // "dd/MM/yyyy" reads "dd/mm/yyyy": each run of day, month or year letters as one field.
    static QString hintOf(const QString& pattern) {
        QString hint;
        // The loop head has no step because i moves on by a whole run at the end. "d.M.yyyy" has
        // the runs "d", ".", "M", "." and "yyyy" and gives "dd.mm.yyyy".
        for (qsizetype i = 0; i < pattern.size();) {
            const QChar c = pattern.at(i);
            qsizetype run = 1;
            while (i + run < pattern.size() && pattern.at(i + run) == c) {
                ++run;
            }
            if (c == u'd') {
                hint += QStringLiteral("dd");
            } else if (c == u'M') {
                hint += QStringLiteral("mm");
            } else if (c == u'y') {
                hint += QStringLiteral("yyyy");
            } else if (c != u'\'') {
                hint += QString(run, c);
            }
            i += run;
        }
        return hint;
    }

    // The constructor fills these by position in three places. All fields are strings, so a
    // changed order would still compile and swap the formats without notice.
    struct Patterns {
        QString compact;
        QString shortDate;
        QString medium;
        QString full;
        QString monthYear;
    };

    QString text(const QDate& date, const QString& pattern) const {
        return toLatinDigits(locale_.toString(date, pattern));
    }

    QLocale locale_;
    QString language_;
    Patterns patterns_;
};

// Builds a translator for a language other than the active one in the same way as
// L10nController::apply(): English backs up every other language but not itself.
std::shared_ptr<const Translator> translatorFor(const CatalogSnapshot& snapshot, const QString& code,
                                                bool rtl) {
    std::optional<MessageCatalog> english;
    if (code != u"en") {
        english = snapshot.catalogOf(QStringLiteral("en"));
    }
    return std::make_shared<const Translator>(snapshot.catalogOf(code), english, rtl, code);
}

}  // namespace

// Converts the finished label, so digits in its wording become Latin along with those of the
// count.
QString ToolkitLocalizations::remainingTextFieldCharacterCount(qint64 count) const {
    return toLatinDigits(labels_.l10nRemainingTextFieldCharacterCount(count));
}

// The tests run from the special case to the general one. Arabic must come before the QLocale
// check: Qt knows it as well, and StandardLocalizations would use Qt's own compact pattern instead
// of day/month/year.
std::shared_ptr<const ToolkitLocalizations> toolkitLocalizationsFor(
    const QString& code, const std::shared_ptr<const Translator>& translator,
    const CatalogSnapshot& snapshot) {
    const QString language = core::languageOf(code);
    const Strings labels = Strings(translator).plain();
    if (language == u"ckb") {
        return std::make_shared<CkbLocalizations>(labels);
    }
    if (language == u"ar") {
        return std::make_shared<ArabicLocalizations>(labels, labels.l10nDateHelpText());
    }
    // The direction comes from the snapshot, not from QLocale, and so agrees with the one
    // L10nController reports for this code.
    const bool rtl = snapshot.metaOf(code).rtl;
    const QLocale known(language);
    // QLocale falls back to the C locale for a name it does not recognise, so C here means that Qt
    // has no data for the language.
    if (known.language() != QLocale::C && known.language() != QLocale::AnyLanguage && !language.isEmpty()) {
        return std::make_shared<StandardLocalizations>(labels, language,
                                                       rtl ? Qt::RightToLeft : Qt::LeftToRight);
    }
    if (rtl) {
        // The labels change to Arabic together with the formats, so the toolkit does not mix two
        // languages. The application's own texts still come from the translator of the chosen
        // language.
        const Strings arabic = Strings(translatorFor(snapshot, QStringLiteral("ar"), true)).plain();
        return std::make_shared<ArabicLocalizations>(arabic, std::nullopt);
    }
    // The left-to-right counterpart: English labels go with English date patterns, and the object
    // reports "en" as its language.
    const Strings english = Strings(translatorFor(snapshot, QStringLiteral("en"), false)).plain();
    return std::make_shared<StandardLocalizations>(english, QStringLiteral("en"), Qt::LeftToRight);
}

}  // namespace tobrix::l10n
