/*
 * Suggests up to three amounts for an amount field and turns them into input values and labels.
 * quickAmountChips asks its sources in falling priority: the user's own samples, then server
 * amounts, then the defaults per currency; the shared add step decides whether a candidate gets a
 * slot. Amounts are in cents, except in the table of quickAmountsFor, which holds main units. The
 * last function maps a country to its currency.
 */
#include "core/src/rules/quick_amounts.h"

#include <QHash>
#include <algorithm>

#include "core/src/format/amount_input.h"
#include "core/src/format/argument_error.h"
#include "core/src/format/currency.h"
#include "core/src/format/money_format.h"
#include "core/src/format/number_locale.h"
#include "core/src/rules/stable_sort.h"

namespace tobrix::core {

namespace {

constexpr qsizetype kMaxChips = 3;
// Counted from the front of the matching samples, so the caller's order decides which ones are
// tallied.
constexpr qsizetype kTalliedSamples = 200;

// One distinct amount with how often and how recently it was used.
struct Stat {
    qint64 amount = 0;
    int count = 0;
    qint64 lastAt = 0;
};

// Within 5 % of the larger amount.
bool isNear(qint64 a, qint64 b) {
    const qint64 m = std::max(a, b);
    // Also keeps the division below from dividing by zero.
    if (m <= 0) {
        return false;
    }
    const double difference = a > b ? static_cast<double>(a - b) : static_cast<double>(b - a);
    // The limit itself is outside: 9600 is near 10000 (0.04), 9500 is not (0.05).
    return difference / static_cast<double>(m) < 0.05;
}

}  // namespace

QList<qint64> quickAmountChips(const QString& currency, std::optional<AmountDirection> direction,
                               const std::optional<QList<qint64>>& serverAmounts,
                               const QList<AmountSample>& samples) {
    const QString code = currency.toUpper();
    const bool zeroDecimal = currencyFractionDigits(code) == 0;
    // Currencies without decimals are held in hundredths too, so 1250 would be twelve and a half
    // units and is refused.
    auto usable = [&](qint64 a) { return a > 0 && (!zeroDecimal || a % 100 == 0); };

    // Pointers into samples, which stays unchanged for the whole call.
    QList<const AmountSample*> own;
    for (const AmountSample& sample : samples) {
        if (sample.mine && sample.currency.toUpper() == code) {
            own.append(&sample);
        }
    }

    QList<Stat> stats;
    QHash<qint64, qsizetype> statIndex;
    for (qsizetype i = 0; i < std::min(own.size(), kTalliedSamples); ++i) {
        const AmountSample& sample = *own[i];
        if (!sample.mine || sample.amountCents <= 0) {
            continue;
        }
        // The index stores positions, not references, because a reference into stats could dangle
        // once append makes the list grow.
        const auto it = statIndex.constFind(sample.amountCents);
        if (it == statIndex.constEnd()) {
            statIndex.insert(sample.amountCents, stats.size());
            stats.append(Stat{sample.amountCents, 1, sample.atMs});
        } else {
            Stat& stat = stats[*it];
            ++stat.count;
            stat.lastAt = std::max(stat.lastAt, sample.atMs);
        }
    }
    // More uses win, then the more recent use, then the smaller amount. Amounts are distinct here,
    // so the last test settles every remaining tie.
    const QList<Stat> ranked = stableSorted(stats, [](const Stat& a, const Stat& b) {
        if (a.count != b.count) {
            return a.count > b.count ? -1 : 1;
        }
        if (a.lastAt != b.lastAt) {
            return a.lastAt > b.lastAt ? -1 : 1;
        }
        return a.amount < b.amount ? -1 : (a.amount > b.amount ? 1 : 0);
    });

    QList<qint64> chips;
    // The only way into chips, so the order of the calls below is the priority. Pinning skips just
    // the nearness test: next to 10000 an unpinned 9800 is dropped and a pinned one stays, but the
    // slot limit, usable and the duplicate check hold for both.
    auto add = [&](qint64 a, bool pinned) {
        if (chips.size() >= kMaxChips || !usable(a) || chips.contains(a)) {
            return;
        }
        if (!pinned && std::any_of(chips.cbegin(), chips.cend(), [&](qint64 c) { return isNear(a, c); })) {
            return;
        }
        chips.append(a);
    };

    // When the user is to get money, the first amount given in list order leads. The loop stops
    // there even if add refuses it. An unset direction skips this step.
    if (direction == AmountDirection::get) {
        for (const AmountSample* sample : own) {
            if (sample->direction == AmountDirection::give) {
                add(sample->amountCents, true);
                break;
            }
        }
    }
    // The top amount is pinned, so it may sit close to the one above, and it gets in even if it is
    // an odd amount seen once, which the loop below would skip.
    if (!ranked.isEmpty()) {
        add(ranked.front().amount, true);
    }
    for (const Stat& stat : ranked) {
        // An odd amount seen once is noise, not a habit.
        if (stat.count == 1 && stat.amount % 100 != 0) {
            continue;
        }
        add(stat.amount, false);
    }
    if (serverAmounts) {
        for (const qint64 a : *serverAmounts) {
            add(a, false);
        }
    }
    const QList<qint64> quick = quickAmountsFor(code);
    for (const qint64 a : quick) {
        // From main units to cents. Without samples or server amounts, a currency on the default
        // list ends up with 1000, 2000 and 5000.
        add(a * 100, false);
    }
    if (chips.size() < kMaxChips) {
        for (const qint64 a : quick) {
            add(a * 100, true);
        }
    }
    // Slots were given by priority; the chips are returned from small to large.
    std::sort(chips.begin(), chips.end());
    return chips;
}

int chipDigits(qint64 cents, const QString& currency) {
    // Whole amounts drop their decimals in every currency: 9000 gives "90", while 780 euro cents
    // give "7.80".
    return cents % 100 != 0 && currencyFractionDigits(currency) == 2 ? 2 : 0;
}

QString quickAmountInputValue(qint64 cents, const QString& currency, const QString& localeTag) {
    return detail::plainNumber(cents, chipDigits(cents, currency), NumberLocale::of(localeTag), false);
}

QString quickAmountLabel(qint64 cents, const QString& currency, const QString& localeTag) {
    try {
        // The money formatter every other amount goes through, so a chip reads like the rows
        // beside it ("€90", "€7.80", "90 €" in German).
        const MoneyParts parts = formatMoneyParts(cents, currency, localeTag);
        return parts.head + parts.fraction + parts.tail;
    } catch (const ArgumentError&) {
        // Reached when the code is not three ASCII letters; the raw code is then set behind the
        // number, so 9000 with "EURO" reads "90 EURO".
        return detail::plainNumber(cents, chipDigits(cents, currency), NumberLocale::of(localeTag), true) +
               QLatin1Char(' ') + currency;
    }
}

bool isQuickAmountActive(const QString& fieldText, qint64 cents) {
    // Compares cents after parsing, so the field need not hold the chip's exact text.
    return parseAmountToCents(fieldText) == cents;
}

QList<qint64> quickAmountsFor(const QString& currency) {
    // Built once, on the first call. Keep each list ascending: quickAmountChips tries the amounts
    // in this order, so the first ones take the free slots. Codes without an entry, the euro among
    // them, get the general list at the end.
    static const QHash<QString, QList<qint64>> table = [] {
        QHash<QString, QList<qint64>> map;
        auto put = [&](std::initializer_list<const char*> codes, QList<qint64> amounts) {
            for (const char* code : codes) {
                map.insert(QString::fromLatin1(code), amounts);
            }
        };
        put({"IQD"}, {5000, 10000, 25000, 50000, 100000});
        put({"LBP"}, {50000, 100000, 500000, 1000000, 5000000});
        put({"VND", "IDR"}, {50000, 100000, 200000, 500000, 1000000});
        put({"KRW"}, {5000, 10000, 20000, 50000, 100000});
        put({"JPY", "ISK"}, {500, 1000, 2000, 5000, 10000});
        put({"HUF", "CLP"}, {1000, 2000, 5000, 10000, 20000});
        put({"INR", "THB", "PHP"}, {100, 200, 500, 1000, 2000});
        put({"PKR", "BDT", "RUB"}, {100, 500, 1000, 2000, 5000});
        put({"NGN", "ARS"}, {500, 1000, 5000, 10000, 20000});
        put({"EGP", "TRY", "MXN"}, {50, 100, 200, 500, 1000});
        put({"COP"}, {10000, 20000, 50000, 100000, 200000});
        put({"SAR", "AED", "QAR"}, {20, 50, 100, 200, 500});
        put({"KWD", "BHD", "OMR", "JOD"}, {5, 10, 20, 50, 100});
        return map;
    }();
    return table.value(currency.toUpper(), QList<qint64>{10, 20, 50, 100, 200});
}

QString currencyForCountry(const QString& country) {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> map;
        for (const char* c : {"AT", "BE", "CY", "DE", "EE", "ES", "FI", "FR", "GR", "HR",
                              "IE", "IT", "LT", "LU", "LV", "MT", "NL", "PT", "SI", "SK"}) {
            map.insert(QString::fromLatin1(c), QStringLiteral("EUR"));
        }
        static const char* const pairs[][2] = {
            {"US", "USD"}, {"GB", "GBP"}, {"AU", "AUD"}, {"CA", "CAD"}, {"NZ", "NZD"}, {"IQ", "IQD"},
            {"SA", "SAR"}, {"AE", "AED"}, {"QA", "QAR"}, {"KW", "KWD"}, {"BH", "BHD"}, {"OM", "OMR"},
            {"JO", "JOD"}, {"LB", "LBP"}, {"EG", "EGP"}, {"MA", "MAD"}, {"TN", "TND"}, {"DZ", "DZD"},
            {"IL", "ILS"}, {"TR", "TRY"}, {"CH", "CHF"}, {"SE", "SEK"}, {"NO", "NOK"}, {"DK", "DKK"},
            {"PL", "PLN"}, {"CZ", "CZK"}, {"HU", "HUF"}, {"RO", "RON"}, {"BG", "BGN"}, {"RU", "RUB"},
            {"UA", "UAH"}, {"JP", "JPY"}, {"CN", "CNY"}, {"HK", "HKD"}, {"SG", "SGD"}, {"KR", "KRW"},
            {"TW", "TWD"}, {"TH", "THB"}, {"ID", "IDR"}, {"MY", "MYR"}, {"PH", "PHP"}, {"VN", "VND"},
            {"IN", "INR"}, {"PK", "PKR"}, {"BD", "BDT"}, {"LK", "LKR"}, {"NP", "NPR"}, {"BR", "BRL"},
            {"MX", "MXN"}, {"AR", "ARS"}, {"CL", "CLP"}, {"CO", "COP"}, {"PE", "PEN"}, {"UY", "UYU"},
            {"ZA", "ZAR"}, {"NG", "NGN"}, {"KE", "KES"}, {"GH", "GHS"},
        };
        for (const auto& pair : pairs) {
            map.insert(QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1]));
        }
        return map;
    }();
    // Empty and unlisted countries both give EUR. Other input is upper-cased first, since the
    // table's keys are in upper case.
    if (country.isEmpty()) {
        return QStringLiteral("EUR");
    }
    return table.value(country.toUpper(), QStringLiteral("EUR"));
}

}  // namespace tobrix::core
