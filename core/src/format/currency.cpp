/*
 * Holds the fixed table of currencies and answers the questions asked of it: the row for a code,
 * its symbol, its number of decimals, and which codes in a stored list are known. The table is
 * built on first use and never changes, and findCurrency indexes it once for fast lookup. Lookups
 * by code are case-sensitive, while parseCurrencies and currencyFractionDigits upper-case their
 * input first.
 */
#include "core/src/format/currency.h"

#include <QHash>

#include "core/src/format/js_number.h"

namespace tobrix::core {

// A local static is initialized on the first call, exactly once even with several threads, so the
// table is ready no matter who asks first. The reference stays valid for the rest of the program,
// which findCurrency relies on when it hands out pointers to rows.
const QList<Currency>& currencies() {
    // Keep codes in upper case, since parseCurrencies upper-cases before it looks them up. Symbols
    // are not unique: "kr" stands for four currencies, "$" for four and "¥" for two, so a symbol
    // cannot be turned back into a code. A new row shown without decimals must also be added to
    // the list in currencyFractionDigits, and the count in the header has to follow.
    static const QList<Currency> table{
        {QStringLiteral("EUR"), QStringLiteral("€"), QStringLiteral("Euro")},
        {QStringLiteral("USD"), QStringLiteral("$"), QStringLiteral("US Dollar")},
        {QStringLiteral("GBP"), QStringLiteral("£"), QStringLiteral("British Pound")},
        {QStringLiteral("JPY"), QStringLiteral("¥"), QStringLiteral("Japanese Yen")},
        {QStringLiteral("CHF"), QStringLiteral("Fr."), QStringLiteral("Swiss Franc")},
        {QStringLiteral("CNY"), QStringLiteral("¥"), QStringLiteral("Chinese Yuan")},
        {QStringLiteral("HKD"), QStringLiteral("HK$"), QStringLiteral("Hong Kong Dollar")},
        {QStringLiteral("SGD"), QStringLiteral("S$"), QStringLiteral("Singapore Dollar")},
        {QStringLiteral("CAD"), QStringLiteral("C$"), QStringLiteral("Canadian Dollar")},
        {QStringLiteral("AUD"), QStringLiteral("A$"), QStringLiteral("Australian Dollar")},
        {QStringLiteral("NZD"), QStringLiteral("NZ$"), QStringLiteral("New Zealand Dollar")},
        {QStringLiteral("SEK"), QStringLiteral("kr"), QStringLiteral("Swedish Krona")},
        {QStringLiteral("NOK"), QStringLiteral("kr"), QStringLiteral("Norwegian Krone")},
        {QStringLiteral("DKK"), QStringLiteral("kr"), QStringLiteral("Danish Krone")},
        {QStringLiteral("ISK"), QStringLiteral("kr"), QStringLiteral("Icelandic Króna")},
        {QStringLiteral("PLN"), QStringLiteral("zł"), QStringLiteral("Polish Złoty")},
        {QStringLiteral("CZK"), QStringLiteral("Kč"), QStringLiteral("Czech Koruna")},
        {QStringLiteral("HUF"), QStringLiteral("Ft"), QStringLiteral("Hungarian Forint")},
        {QStringLiteral("RON"), QStringLiteral("lei"), QStringLiteral("Romanian Leu")},
        {QStringLiteral("BGN"), QStringLiteral("лв"), QStringLiteral("Bulgarian Lev")},
        {QStringLiteral("HRK"), QStringLiteral("kn"), QStringLiteral("Croatian Kuna")},
        {QStringLiteral("RUB"), QStringLiteral("₽"), QStringLiteral("Russian Ruble")},
        {QStringLiteral("UAH"), QStringLiteral("₴"), QStringLiteral("Ukrainian Hryvnia")},
        {QStringLiteral("TRY"), QStringLiteral("₺"), QStringLiteral("Turkish Lira")},
        {QStringLiteral("ILS"), QStringLiteral("₪"), QStringLiteral("Israeli New Shekel")},
        {QStringLiteral("AED"), QStringLiteral("د.إ"), QStringLiteral("UAE Dirham")},
        {QStringLiteral("SAR"), QStringLiteral("﷼"), QStringLiteral("Saudi Riyal")},
        {QStringLiteral("QAR"), QStringLiteral("﷼"), QStringLiteral("Qatari Riyal")},
        {QStringLiteral("KWD"), QStringLiteral("د.ك"), QStringLiteral("Kuwaiti Dinar")},
        {QStringLiteral("BHD"), QStringLiteral(".د.ب"), QStringLiteral("Bahraini Dinar")},
        {QStringLiteral("OMR"), QStringLiteral("﷼"), QStringLiteral("Omani Rial")},
        {QStringLiteral("JOD"), QStringLiteral("د.أ"), QStringLiteral("Jordanian Dinar")},
        {QStringLiteral("IQD"), QStringLiteral("ع.د"), QStringLiteral("Iraqi Dinar")},
        {QStringLiteral("LBP"), QStringLiteral("ل.ل"), QStringLiteral("Lebanese Pound")},
        {QStringLiteral("EGP"), QStringLiteral("ج.م"), QStringLiteral("Egyptian Pound")},
        {QStringLiteral("MAD"), QStringLiteral("د.م."), QStringLiteral("Moroccan Dirham")},
        {QStringLiteral("TND"), QStringLiteral("د.ت"), QStringLiteral("Tunisian Dinar")},
        {QStringLiteral("DZD"), QStringLiteral("د.ج"), QStringLiteral("Algerian Dinar")},
        {QStringLiteral("ZAR"), QStringLiteral("R"), QStringLiteral("South African Rand")},
        {QStringLiteral("NGN"), QStringLiteral("₦"), QStringLiteral("Nigerian Naira")},
        {QStringLiteral("KES"), QStringLiteral("KSh"), QStringLiteral("Kenyan Shilling")},
        {QStringLiteral("GHS"), QStringLiteral("₵"), QStringLiteral("Ghanaian Cedi")},
        {QStringLiteral("INR"), QStringLiteral("₹"), QStringLiteral("Indian Rupee")},
        {QStringLiteral("PKR"), QStringLiteral("₨"), QStringLiteral("Pakistani Rupee")},
        {QStringLiteral("BDT"), QStringLiteral("৳"), QStringLiteral("Bangladeshi Taka")},
        {QStringLiteral("LKR"), QStringLiteral("Rs"), QStringLiteral("Sri Lankan Rupee")},
        {QStringLiteral("NPR"), QStringLiteral("Rs"), QStringLiteral("Nepalese Rupee")},
        {QStringLiteral("KRW"), QStringLiteral("₩"), QStringLiteral("South Korean Won")},
        {QStringLiteral("TWD"), QStringLiteral("NT$"), QStringLiteral("Taiwan Dollar")},
        {QStringLiteral("THB"), QStringLiteral("฿"), QStringLiteral("Thai Baht")},
        {QStringLiteral("IDR"), QStringLiteral("Rp"), QStringLiteral("Indonesian Rupiah")},
        {QStringLiteral("MYR"), QStringLiteral("RM"), QStringLiteral("Malaysian Ringgit")},
        {QStringLiteral("PHP"), QStringLiteral("₱"), QStringLiteral("Philippine Peso")},
        {QStringLiteral("VND"), QStringLiteral("₫"), QStringLiteral("Vietnamese Đồng")},
        {QStringLiteral("BRL"), QStringLiteral("R$"), QStringLiteral("Brazilian Real")},
        {QStringLiteral("MXN"), QStringLiteral("Mex$"), QStringLiteral("Mexican Peso")},
        {QStringLiteral("ARS"), QStringLiteral("$"), QStringLiteral("Argentine Peso")},
        {QStringLiteral("CLP"), QStringLiteral("$"), QStringLiteral("Chilean Peso")},
        {QStringLiteral("COP"), QStringLiteral("$"), QStringLiteral("Colombian Peso")},
        {QStringLiteral("PEN"), QStringLiteral("S/."), QStringLiteral("Peruvian Sol")},
        {QStringLiteral("UYU"), QStringLiteral("$U"), QStringLiteral("Uruguayan Peso")},
    };
    return table;
}

// An unknown code, or a known one in another case such as "eur", gives nullptr, so callers must
// check the result. The row belongs to the table and must not be deleted.
const Currency* findCurrency(const QString& code) {
    // Built once from the list; first row wins should a code ever repeat.
    static const QHash<QString, qsizetype> byCode = [] {
        QHash<QString, qsizetype> map;
        const auto& table = currencies();
        for (qsizetype i = 0; i < table.size(); ++i) {
            // QHash::insert would replace an existing entry, so without this test the last row
            // would win instead of the first.
            if (!map.contains(table[i].code)) {
                map.insert(table[i].code, i);
            }
        }
        return map;
    }();
    // Looks the code up without inserting anything, so the shared map stays as it was built.
    const auto it = byCode.constFind(code);
    // The map holds row numbers, not copies, so the pointer leads into the table itself and stays
    // valid.
    return it == byCode.constEnd() ? nullptr : &currencies()[*it];
}

// Does not consult the currency table, so a code that is unknown there still gets an answer: "jpy"
// gives 0, and "XXX" gives 2 like any code outside the list.
int currencyFractionDigits(const QString& code) {
    static const QStringList zeroDecimal{
        QStringLiteral("IQD"), QStringLiteral("JPY"), QStringLiteral("KRW"), QStringLiteral("VND"),
        QStringLiteral("HUF"), QStringLiteral("ISK"), QStringLiteral("CLP"), QStringLiteral("BHD"),
        QStringLiteral("JOD"), QStringLiteral("KWD"), QStringLiteral("OMR"), QStringLiteral("TND"),
        QStringLiteral("LBP"), QStringLiteral("IDR"),
    };
    return zeroDecimal.contains(code.toUpper()) ? 0 : 2;
}

// For example "usd, EUR,,usd,xyz" gives ["USD", "EUR"]: the empty part and "xyz" match no row, and
// the second "usd" is already in the list.
QStringList parseCurrencies(const QString& text) {
    QStringList out;
    // Splitting empty text still yields one empty part; it matches no row, so the fallback below
    // applies.
    for (const QString& part : text.split(QLatin1Char(','))) {
        // Both steps have to come before the lookup, which compares exactly: " eur" would
        // otherwise not be found.
        const QString code = jsTrim(part).toUpper();
        // Searching the result list keeps the first-seen order; it cannot grow beyond the number
        // of known currencies, so the linear search stays cheap.
        if (findCurrency(code) != nullptr && !out.contains(code)) {
            out.append(code);
        }
    }
    // Guarantees at least one entry, so callers may take the first without checking.
    if (out.isEmpty()) {
        out.append(QStringLiteral("EUR"));
    }
    return out;
}

QString currencySymbol(const QString& code) {
    // No upper-casing here: "EUR" gives "€", but "eur" comes back as "eur". Callers with codes in
    // mixed case have to upper-case them first.
    const Currency* row = findCurrency(code);
    return row != nullptr ? row->symbol : code;
}

}  // namespace tobrix::core
