/*
 * Holds the separators, signs, affixes and symbols for German, Arabic, Central Kurdish and a
 * default, and picks one set by locale tag. Each set is built on the first call of its function
 * and then shared by reference until the program ends. Its symbol table starts as a copy of the
 * common symbols, to which the language's own are added. The initializers are positional, so their
 * order must follow the fields of NumberLocale: decimal, group, prefix, suffix, negativePrefix,
 * minus, symbols.
 */
#include "core/src/format/number_locale.h"

#include "core/src/text/locale_tag.h"

namespace tobrix::core {

namespace {

// Functions, not globals: the locale constants may be built during another file's static setup.
QString noBreakSpace() {
    // Keeps number and symbol on the same line when text wraps. The escape makes the character
    // visible in the source, where it would look like a plain space.
    return QStringLiteral("\u00A0");
}
QString leftToRight() {
    // An invisible mark that takes no width but steers how neighbouring signs and punctuation are
    // ordered in mixed-direction text.
    return QStringLiteral("\u200E");
}
QString rightToLeft() {
    return QStringLiteral("\u200F");
}

using SymbolMap = QHash<QString, QString>;

// Symbols every language shows the same way.
SymbolMap commonSymbols() {
    // USD, GBP, JPY and AUD are left out because the languages differ on them, such as "$" against
    // "US$"; each set has to add its own. A code that is in neither table is shown as the code
    // itself.
    return {
        {QStringLiteral("EUR"), QStringLiteral("€")},   {QStringLiteral("CNY"), QStringLiteral("CN¥")},
        {QStringLiteral("HKD"), QStringLiteral("HK$")}, {QStringLiteral("CAD"), QStringLiteral("CA$")},
        {QStringLiteral("NZD"), QStringLiteral("NZ$")}, {QStringLiteral("ILS"), QStringLiteral("₪")},
        {QStringLiteral("INR"), QStringLiteral("₹")},   {QStringLiteral("KRW"), QStringLiteral("₩")},
        {QStringLiteral("TWD"), QStringLiteral("NT$")}, {QStringLiteral("VND"), QStringLiteral("₫")},
        {QStringLiteral("BRL"), QStringLiteral("R$")},  {QStringLiteral("MXN"), QStringLiteral("MX$")},
    };
}

SymbolMap with(SymbolMap map, std::initializer_list<std::pair<QString, QString>> extra) {
    // map is this function's own copy, and insert overwrites, so a language can also replace a
    // common symbol.
    for (const auto& [code, symbol] : extra) {
        map.insert(code, symbol);
    }
    return map;
}

}  // namespace

const NumberLocale& NumberLocale::german() {
    // The symbol follows the number and the minus leads it: -123456 euro cents come out as
    // "-1.234,56 €". PHP has no entry here and shows as its code.
    static const NumberLocale locale{
        QStringLiteral(","),
        QStringLiteral("."),
        QString(),
        noBreakSpace() + QStringLiteral("¤"),
        QStringLiteral("-"),
        QStringLiteral("-"),
        with(commonSymbols(), {{QStringLiteral("USD"), QStringLiteral("$")},
                               {QStringLiteral("GBP"), QStringLiteral("£")},
                               {QStringLiteral("JPY"), QStringLiteral("¥")},
                               {QStringLiteral("AUD"), QStringLiteral("AU$")},
                               {QStringLiteral("THB"), QStringLiteral("฿")}}),
    };
    return locale;
}

const NumberLocale& NumberLocale::arabic() {
    // The direction marks are part of the text. negativePrefix repeats the right-to-left mark
    // because it is used in place of prefix, not after it. The symbols in Arabic letters end with
    // the same mark, so that their closing dot stays with them.
    static const NumberLocale locale{
        QStringLiteral("."),
        QStringLiteral(","),
        rightToLeft(),
        noBreakSpace() + QStringLiteral("¤"),
        rightToLeft() + leftToRight() + QStringLiteral("-"),
        leftToRight() + QStringLiteral("-"),
        with(commonSymbols(), {{QStringLiteral("USD"), QStringLiteral("US$")},
                               {QStringLiteral("GBP"), QStringLiteral("UK£")},
                               {QStringLiteral("JPY"), QStringLiteral("JP¥")},
                               {QStringLiteral("AUD"), QStringLiteral("AU$")},
                               {QStringLiteral("THB"), QStringLiteral("฿")},
                               {QStringLiteral("IQD"), QStringLiteral("د.ع.") + rightToLeft()},
                               {QStringLiteral("AED"), QStringLiteral("د.إ.") + rightToLeft()},
                               {QStringLiteral("SAR"), QStringLiteral("ر.س.") + rightToLeft()},
                               {QStringLiteral("QAR"), QStringLiteral("ر.ق.") + rightToLeft()},
                               {QStringLiteral("KWD"), QStringLiteral("د.ك.") + rightToLeft()},
                               {QStringLiteral("BHD"), QStringLiteral("د.ب.") + rightToLeft()},
                               {QStringLiteral("OMR"), QStringLiteral("ر.ع.") + rightToLeft()},
                               {QStringLiteral("JOD"), QStringLiteral("د.أ.") + rightToLeft()},
                               {QStringLiteral("LBP"), QStringLiteral("ل.ل.") + rightToLeft()},
                               {QStringLiteral("EGP"), QStringLiteral("ج.م.") + rightToLeft()},
                               {QStringLiteral("MAD"), QStringLiteral("د.م.") + rightToLeft()},
                               {QStringLiteral("TND"), QStringLiteral("د.ت.") + rightToLeft()},
                               {QStringLiteral("DZD"), QStringLiteral("د.ج.") + rightToLeft()}}),
    };
    return locale;
}

const NumberLocale& NumberLocale::centralKurdish() {
    // The symbol comes first, followed by a no-break space that belongs to the pattern.
    // negativePrefix has to repeat that space, or negative amounts would be spaced differently
    // from positive ones.
    static const NumberLocale locale{
        QStringLiteral("."),
        QStringLiteral(","),
        QStringLiteral("¤") + noBreakSpace(),
        QString(),
        QStringLiteral("-¤") + noBreakSpace(),
        QStringLiteral("-"),
        with(commonSymbols(), {{QStringLiteral("USD"), QStringLiteral("US$")},
                               {QStringLiteral("GBP"), QStringLiteral("£")},
                               {QStringLiteral("JPY"), QStringLiteral("JP¥")},
                               {QStringLiteral("AUD"), QStringLiteral("A$")},
                               {QStringLiteral("PHP"), QStringLiteral("₱")},
                               {QStringLiteral("IQD"), QStringLiteral("د.ع.") + rightToLeft()}}),
    };
    return locale;
}

const NumberLocale& NumberLocale::standard() {
    // The pattern has no space of its own, so the spacing is left to formatCurrency: "$12.00"
    // stays tight, while a currency without a symbol becomes "CHF 12.00".
    static const NumberLocale locale{
        QStringLiteral("."),
        QStringLiteral(","),
        QStringLiteral("¤"),
        QString(),
        QStringLiteral("-¤"),
        QStringLiteral("-"),
        with(commonSymbols(), {{QStringLiteral("USD"), QStringLiteral("$")},
                               {QStringLiteral("GBP"), QStringLiteral("£")},
                               {QStringLiteral("JPY"), QStringLiteral("¥")},
                               {QStringLiteral("AUD"), QStringLiteral("A$")},
                               {QStringLiteral("PHP"), QStringLiteral("₱")}}),
    };
    return locale;
}

// Tags that match none of the three languages get the default set. The reference stays valid for
// the whole run, so callers may hold on to it.
const NumberLocale& NumberLocale::of(QStringView localeTag) {
    if (hasLanguage(localeTag, QLatin1StringView("de"))) {
        return german();
    }
    if (hasLanguage(localeTag, QLatin1StringView("ar"))) {
        return arabic();
    }
    if (hasLanguage(localeTag, QLatin1StringView("ckb"))) {
        return centralKurdish();
    }
    return standard();
}

QString NumberLocale::symbolOf(const QString& code) const {
    // The tables are keyed in upper case, so "usd" and "USD" find the same symbol, and an entry
    // added in lower case would never be found.
    const QString upper = code.toUpper();
    return symbols.value(upper, upper);
}

}  // namespace tobrix::core
