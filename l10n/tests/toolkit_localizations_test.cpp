/*
 * Checks the dates, numbers, labels and typed-date parsing that toolkit controls show in each
 * language. Most tests go through localizationsOf, which builds a small catalog snapshot, makes a
 * translator from it and asks toolkitLocalizationsFor for the result. Central Kurdish is also
 * tested directly through CkbFormats, with weekday names from the catalog. The last test covers
 * the translator that answers Qt's own text lookups from the same labels.
 */
#include <gtest/gtest.h>

#include "l10n/src/catalog/catalog_sources.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/toolkit/ckb_formats.h"
#include "l10n/src/toolkit/qt_texts_translator.h"
#include "l10n/src/toolkit/toolkit_localizations.h"
#include "testing/utf8.h"

namespace tobrix::l10n {
namespace {

using tobrix::test::u;

// QChar::isDigit accepts decimal digits of every script, so "٣" passes it but lies outside '0' to
// '9' and is reported. Text without digits gives false.
bool hasNonLatinDigit(const QString& text) {
    for (const QChar c : text) {
        if (c.isDigit() && (c < u'0' || c > u'9')) {
            return true;
        }
    }
    return false;
}

// Each weekday text is built from its width and day, such as "sWed", "nWed" and "longWed", so a
// wrong result shows which entry was read by mistake.
MessageCatalog ckbWeekdays() {
    std::vector<MessageCatalog::Entry> entries;
    const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (const char* day : days) {
        const QString d = QString::fromLatin1(day);
        entries.emplace_back("l10n.shortWeekday" + d, "s" + d);
        entries.emplace_back("l10n.narrowWeekday" + d, "n" + d);
        entries.emplace_back("l10n.longWeekday" + d, "long" + d);
    }
    entries.emplace_back("l10n.dateHelpText", u("ڕ/م/س"));
    entries.emplace_back("l10n.okButtonLabel", u("باشە"));
    entries.emplace_back("l10n.remainingTextFieldCharacterCount", u("{count} پیت ماوە"));
    return MessageCatalog(entries);
}

// Only en, ar and ckb have catalogs here. The three added locales have none: "he" is a language Qt
// knows, while "xx" and "yy" are unknown and differ only in direction, which decides the language
// that stands in for them.
CatalogSnapshot snapshot() {
    CatalogSnapshot s;
    s.catalogs = {
        {"en", MessageCatalog({{"l10n.okButtonLabel", "OK"}, {"l10n.dateHelpText", "mm/dd/yyyy"}})},
        {"ar", MessageCatalog({{"l10n.okButtonLabel", u("حسنًا")}, {"l10n.dateHelpText", u("يوم/شهر/سنة")}})},
        {"ckb", ckbWeekdays()}};
    s.locales = QList<LocaleMeta>(assetLocales().begin(), assetLocales().end());
    s.locales.append({"he", "he", true});
    s.locales.append({"xx", "xx", false});
    s.locales.append({"yy", "yy", true});
    return s;
}

std::shared_ptr<const ToolkitLocalizations> localizationsOf(const QString& code) {
    const CatalogSnapshot s = snapshot();
    const LocaleMeta meta = s.metaOf(code);
    // English gets no fallback because it is the fallback: every other code gets the English
    // catalog for keys its own catalog lacks.
    auto translator = std::make_shared<const Translator>(
        s.catalogOf(code), code == u"en" ? std::nullopt : std::optional(s.catalogOf("en")), meta.rtl, code);
    return toolkitLocalizationsFor(code, translator, s);
}

TEST(CkbFormats, DatesWithMonthNumbersAndCatalogWeekdays) {
    const auto translator = std::make_shared<const Translator>(ckbWeekdays(), std::nullopt, true, "ckb");
    const CkbFormats formats{Strings(translator).plain()};
    const QDate wednesday(2025, 3, 5);
    EXPECT_EQ(formats.year(wednesday), u("2025"));
    EXPECT_EQ(formats.shortDate(wednesday), u("5/3/2025"));
    EXPECT_EQ(formats.compactDate(wednesday), u("05/03/2025"));
    // Day and month are padded to two digits, but the year is written as it is, so 987 stays three
    // digits long.
    EXPECT_EQ(formats.compactDate(QDate(987, 11, 20)), u("20/11/987"));
    EXPECT_EQ(formats.monthYear(wednesday), u("3/2025"));
    EXPECT_EQ(formats.mediumDate(wednesday), u("sWed\u060C 5/3"));
    EXPECT_EQ(formats.fullDate(wednesday), u("longWed\u060C 5/3/2025"));
    // QDate numbers Sunday as 7, while the weekday list starts with Sunday. Sunday is therefore
    // the day that an index taken straight from QDate would miss.
    EXPECT_EQ(formats.fullDate(QDate(2025, 3, 9)), u("longSun\u060C 9/3/2025"));
    EXPECT_EQ(formats.mediumDate(QDate(2025, 3, 8)), u("sSat\u060C 8/3"));
    EXPECT_EQ(formats.shortWeekday(7), u("sSun"));
    EXPECT_EQ(formats.narrowWeekdays(),
              (QStringList{"nSun", "nMon", "nTue", "nWed", "nThu", "nFri", "nSat"}));
}

TEST(CkbFormats, TypedDatesParseOnlyWhenTheCalendarHasThem) {
    struct Case {
        QString text;
        std::optional<QDate> expected;
    };
    const QDate fifthOfMarch(2025, 3, 5);
    // The order is day, month, year. Arabic and Persian digits, mixed separators, spaces around
    // them and invisible direction marks are accepted. The calendar decides the rest: 29/2/2024
    // exists and 29/2/2025 does not. A two-digit year, a year in front and extra text at the end,
    // even one newline, give no date.
    const QList<Case> cases{
        {u("٠٥/٠٣/٢٠٢٥"), fifthOfMarch},
        {u("۰۵/۰۳/۲۰۲۵"), fifthOfMarch},
        {u("5-3-2025"), fifthOfMarch},
        {u("5.3/2025"), fifthOfMarch},
        {u("05 / 03 / 2025"), fifthOfMarch},
        {u("\u200F05/03/2025\u2069"), fifthOfMarch},
        {u("29/2/2024"), QDate(2024, 2, 29)},
        {u("31/03/2024"), QDate(2024, 3, 31)},  // a day a clock change starts at midnight in some zones
        {u("31/02/2025"), std::nullopt},
        {u("29/2/2025"), std::nullopt},
        {u("5/3/25"), std::nullopt},
        {u("5/13/2025"), std::nullopt},
        {u("0/3/2025"), std::nullopt},
        {u("2025/03/05"), std::nullopt},
        {u("05/03/2025\n"), std::nullopt},
        {u("5/3/2025x"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CkbFormats::parseCompactDate(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(ToolkitLocalizations, CentralKurdishUsesTheCatalogAndLatinDigits) {
    const auto ckb = localizationsOf("ckb");
    EXPECT_EQ(ckb->language(), u("ckb"));
    EXPECT_EQ(ckb->textDirection(), Qt::RightToLeft);
    EXPECT_EQ(ckb->labels().l10nOkButtonLabel(), u("باشە"));  // plain: no right-to-left mark
    EXPECT_EQ(ckb->dateHelpText(), u("ڕ/م/س"));
    EXPECT_EQ(ckb->formatDecimal(1234567), u("1,234,567"));
    // The minus sign stays in front with no direction mark before it.
    EXPECT_EQ(ckb->formatDecimal(-1000), u("-1,000"));
    EXPECT_EQ(ckb->formatDecimal(0), u("0"));
    EXPECT_EQ(ckb->formatMediumDate(QDate(2025, 3, 5)), u("sWed\u060C 5/3"));
    EXPECT_EQ(ckb->remainingTextFieldCharacterCount(12), u("12 پیت ماوە"));
    EXPECT_EQ(ckb->parseCompactDate(u("5/3/2025")), QDate(2025, 3, 5));
}

TEST(ToolkitLocalizations, ArabicWritesLatinDigitsAndTypesDayFirst) {
    const auto ar = localizationsOf("ar");
    const QDate date(2025, 3, 5);
    EXPECT_EQ(ar->textDirection(), Qt::RightToLeft);
    EXPECT_EQ(ar->formatCompactDate(date), u("05/03/2025"));
    EXPECT_EQ(ar->formatYear(date), u("2025"));
    // These texts are checked for their digits and not for exact wording, so the test does not
    // depend on the month and weekday names in the locale data.
    for (const QString& text :
         {ar->formatShortDate(date), ar->formatMediumDate(date), ar->formatFullDate(date),
          ar->formatMonthYear(date), ar->formatDecimal(-1234567)}) {
        EXPECT_FALSE(hasNonLatinDigit(text)) << text.toStdString();
    }
    EXPECT_TRUE(ar->formatFullDate(date).contains(u("2025")));
    // A contains check leaves room for marks around the number.
    EXPECT_TRUE(ar->formatDecimal(1234567).contains(u("1,234,567")));
    EXPECT_EQ(ar->narrowWeekdays().size(), 7);
    EXPECT_EQ(ar->dateHelpText(), u("يوم/شهر/سنة"));
    // Arabic digits can be typed, although the formatted texts use Latin ones.
    EXPECT_EQ(ar->parseCompactDate(u("٠٥/٠٣/٢٠٢٥")), date);
    EXPECT_EQ(ar->labels().l10nOkButtonLabel(), u("حسنًا"));
}

TEST(ToolkitLocalizations, EnglishAndGermanFollowTheirOwnDateStyles) {
    const QDate date(2025, 3, 5);
    const auto en = localizationsOf("en");
    EXPECT_EQ(en->textDirection(), Qt::LeftToRight);
    // The same day reads 3/5/2025 in English and 5.3.2025 in German, so parsing has to follow the
    // order of the language.
    EXPECT_EQ(en->formatCompactDate(date), u("3/5/2025"));
    EXPECT_EQ(en->formatShortDate(date), u("Mar 5, 2025"));
    EXPECT_EQ(en->formatFullDate(date), u("Wednesday, March 5, 2025"));
    EXPECT_EQ(en->formatMonthYear(date), u("March 2025"));
    EXPECT_EQ(en->parseCompactDate(u("3/5/2025")), date);
    EXPECT_EQ(en->parseCompactDate(u("03/05/2025")), date);
    // Read month first, this is 30 February, which does not exist.
    EXPECT_EQ(en->parseCompactDate(u("2/30/2025")), std::nullopt);
    EXPECT_EQ(en->formatDecimal(1234567), u("1,234,567"));
    EXPECT_EQ(en->narrowWeekdays().first(), u("S"));
    EXPECT_EQ(en->dateHelpText(), u("mm/dd/yyyy"));

    const auto de = localizationsOf("de");
    EXPECT_EQ(de->formatCompactDate(date), u("5.3.2025"));
    EXPECT_EQ(de->formatFullDate(date), u("Mittwoch, 5. März 2025"));
    EXPECT_EQ(de->parseCompactDate(u("05.03.2025")), date);
    EXPECT_EQ(de->formatDecimal(1234567), u("1.234.567"));
    EXPECT_EQ(de->firstDayOfWeek(), Qt::Monday);
    EXPECT_EQ(de->labels().l10nOkButtonLabel(), u("OK"));  // German catalog lacks it: English
}

TEST(ToolkitLocalizations, UnknownLanguagesTakeArabicOrEnglishByDirection) {
    const auto rtl = localizationsOf("yy");
    EXPECT_EQ(rtl->language(), u("ar"));
    EXPECT_EQ(rtl->textDirection(), Qt::RightToLeft);
    // The label comes from the Arabic catalog in the snapshot, not from the English fallback held
    // by the translator passed in.
    EXPECT_EQ(rtl->labels().l10nOkButtonLabel(), u("حسنًا"));
    // The hint matches what the typed field accepts: day, month, year.
    EXPECT_EQ(rtl->dateHelpText(), u("dd/mm/yyyy"));
    // Day first gives 5 March; the English order would read 3 May.
    EXPECT_EQ(rtl->parseCompactDate(u("05/03/2025")), QDate(2025, 3, 5));

    const auto ltr = localizationsOf("xx");
    EXPECT_EQ(ltr->language(), u("en"));
    EXPECT_EQ(ltr->textDirection(), Qt::LeftToRight);
    EXPECT_EQ(ltr->formatCompactDate(QDate(2025, 3, 5)), u("3/5/2025"));

    // A language Qt knows keeps its own data and the direction the snapshot gives it.
    const auto he = localizationsOf("he");
    EXPECT_EQ(he->language(), u("he"));
    EXPECT_EQ(he->textDirection(), Qt::RightToLeft);
    EXPECT_FALSE(hasNonLatinDigit(he->formatFullDate(QDate(2025, 3, 5))));
}

TEST(QtTextsTranslator, AnswersQtsOwnTextsFromTheLabels) {
    const auto translator = std::make_shared<const Translator>(ckbWeekdays(), std::nullopt, true, "ckb");
    const QtTextsTranslator qt(Strings(translator).plain(), true);
    EXPECT_EQ(qt.translate("QPlatformTheme", "OK"), u("باشە"));
    // Qt looks up this key in this context to choose the application's layout direction, so the
    // answer is a direction and not a text to show.
    EXPECT_EQ(qt.translate("QGuiApplication", "QT_LAYOUT_DIRECTION"), u("RTL"));
    // In Qt a null string means that this translator has no text, and the lookup moves on to the
    // next translator or the source text.
    EXPECT_EQ(qt.translate("QPlatformTheme", "Save"), QString());
    // The context is a plain pointer, so null must be handled before any comparison.
    EXPECT_EQ(qt.translate(nullptr, "OK"), QString());
    // QCoreApplication::installTranslator returns false for a translator that calls itself empty,
    // so one without a loaded file has to answer false here.
    EXPECT_FALSE(qt.isEmpty());
}

}  // namespace
}  // namespace tobrix::l10n
