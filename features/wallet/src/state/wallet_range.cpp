/*
 * Turns a named time range into a window of local date-times and keeps the user's choice in the
 * preferences. The controller loads the saved choice when it is built; choosing another updates
 * the held value first and then writes it. Ranges are stored by name and custom dates as text, and
 * that text is checked again on every read, so unusable stored dates do not reach a window. All
 * windows include their start and exclude their end, with day arithmetic done on calendar dates
 * and only the resulting dates turned into moments.
 */
#include "features/wallet/public/wallet_range.h"

#include <QDate>
#include <QStringList>

#include "platform/preferences/preferences_store.h"

namespace tobrix::wallet {

namespace {

// Indexed by the numeric value of WalletRange, so the order must follow the enum's declaration.
// The names are also what the preferences hold and what the label keys end in; renaming one makes
// a stored choice fall back to all.
const char* const kNames[] = {"all",   "days30",    "days90", "today",    "week",
                              "month", "lastMonth", "year",   "lastYear", "custom"};

// The date of year, month and day where the month and the day may leave their usual span and roll
// over as the calendar does (day 0 is the last day of the month before).
QDate rolled(int year, int month, int day) {
    const int zeroBased = month - 1;
    // Division that rounds down for negative months too, where plain integer division would round
    // toward zero. Month 0 of 2025 gives zeroBased -1 and yearShift -1, hence month -1 + 12 + 1 =
    // 12 of 2024; month 13 gives 12 / 12 = 1, hence January 2026.
    const int yearShift = zeroBased >= 0 ? zeroBased / 12 : -((-zeroBased + 11) / 12);
    const QDate first(year + yearShift, zeroBased - yearShift * 12 + 1, 1);
    // Days are added to the first of the month, so any day number works: day -3 of March is four
    // days before 1 March.
    return first.addDays(day - 1);
}

// A date's first moment in local time: midnight, or the first moment after a jump over it.
QDateTime startOf(const QDate& date) {
    return date.startOfDay();
}

// Accepts an optional sign followed by ASCII digits only. The explicit check keeps out spaces and
// other forms; a lone sign or an empty part gives none.
std::optional<int> integerPart(QStringView part) {
    if (part.isEmpty()) {
        return std::nullopt;
    }
    qsizetype i = (part.front() == u'+' || part.front() == u'-') ? 1 : 0;
    if (i == part.size()) {
        return std::nullopt;
    }
    for (qsizetype j = i; j < part.size(); ++j) {
        if (part[j] < u'0' || part[j] > u'9') {
            return std::nullopt;
        }
    }
    return part.toInt();
}

}  // namespace

const QList<WalletRange>& walletRanges() {
    static const QList<WalletRange> all{WalletRange::all,       WalletRange::days30, WalletRange::days90,
                                        WalletRange::today,     WalletRange::week,   WalletRange::month,
                                        WalletRange::lastMonth, WalletRange::year,   WalletRange::lastYear,
                                        WalletRange::custom};
    return all;
}

QString toString(WalletRange range) {
    return QString::fromLatin1(kNames[static_cast<int>(range)]);
}

// Matches the exact, case-sensitive name. No text and an unknown text both mean all, so a damaged
// preference still gives a usable range.
WalletRange parseWalletRange(const std::optional<QString>& text) {
    if (text) {
        for (const WalletRange range : walletRanges()) {
            if (*text == QLatin1String(kNames[static_cast<int>(range)])) {
                return range;
            }
        }
    }
    return WalletRange::all;
}

QString walletRangeLabelKey(WalletRange range) {
    return QStringLiteral("wallet.range.") + toString(range);
}

bool DateWindow::contains(const QDateTime& time) const {
    // The start belongs to the window and the end does not, so a moment at midnight between two
    // days falls into the later one only. Without an end the window is open toward the future.
    return !(time < from) && (!to || time < *to);
}

std::optional<QDateTime> _day(const std::optional<QString>& text) {
    // The length test together with the three parts below demands ten characters with two hyphens,
    // as in 2025-03-09; a short form such as 2025-3-9 is refused.
    if (!text || text->size() != 10) {
        return std::nullopt;
    }
    const QStringList parts = text->split(QLatin1Char('-'));
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto year = integerPart(parts[0]);
    const auto month = integerPart(parts[1]);
    const auto day = integerPart(parts[2]);
    if (!year || !month || !day) {
        return std::nullopt;
    }
    const QDate date = rolled(*year, *month, *day);
    // rolled() accepts days that do not exist, so the result is compared with what was typed:
    // 2025-02-30 rolls to 2 March, the month differs and the text is refused.
    if (!date.isValid() || date.month() != *month || date.day() != *day) {
        return std::nullopt;
    }
    return startOf(date);
}

bool canApplyCustomRange(const std::optional<QString>& from, const std::optional<QString>& to) {
    const auto first = _day(from);
    const auto last = _day(to);
    // Equal dates are allowed and give a window of one day.
    return first && last && !(*last < *first);
}

std::optional<DateWindow> walletWindow(WalletRange range, const std::optional<QString>& from,
                                       const std::optional<QString>& to, const QDateTime& now) {
    // The day is taken in local time, because near midnight the UTC date can be a different one.
    const QDate today = now.toLocalTime().date();
    const int y = today.year();
    const int m = today.month();
    const int d = today.day();
    const int w = today.dayOfWeek();  // Monday 1 to Sunday 7
    const auto window = [](const QDate& first, std::optional<QDate> end) {
        return DateWindow{startOf(first), end ? std::optional<QDateTime>(startOf(*end)) : std::nullopt};
    };
    switch (range) {
        case WalletRange::all:
            return std::nullopt;
        case WalletRange::days30:
            // Today counts as one of the days, hence 29 back for 30 days: on 30 June the window
            // starts on 1 June. It has no end, so entries dated after today are included.
            return window(rolled(y, m, d - 29), std::nullopt);
        case WalletRange::days90:
            return window(rolled(y, m, d - 89), std::nullopt);
        case WalletRange::today:
            return window(rolled(y, m, d), rolled(y, m, d + 1));
        case WalletRange::week:
            // On Wednesday the 5th, w is 3: the start is 5 - 3 + 1 = 3, the Monday, and the end 5
            // - 3 + 8 = 10, the next Monday. Either may fall outside the month, which rolled()
            // handles.
            return window(rolled(y, m, d - w + 1), rolled(y, m, d - w + 8));
        case WalletRange::month:
            return window(rolled(y, m, 1), rolled(y, m + 1, 1));
        case WalletRange::lastMonth:
            // In January m - 1 is 0, which rolls to December of the year before.
            return window(rolled(y, m - 1, 1), rolled(y, m, 1));
        case WalletRange::year:
            return window(rolled(y, 1, 1), rolled(y + 1, 1, 1));
        case WalletRange::lastYear:
            return window(rolled(y - 1, 1, 1), rolled(y, 1, 1));
        case WalletRange::custom: {
            const auto first = _day(from);
            const auto last = _day(to);
            if (!first || !last) {
                return std::nullopt;
            }
            // The last chosen day is included in full, so the window ends where the day after it
            // starts. Adding a calendar day rather than 24 hours keeps this right when the clocks
            // change.
            return DateWindow{*first, startOf(last->date().addDays(1))};
        }
    }
    return std::nullopt;
}

WalletRangeChoice savedWalletRange(const platform::PreferencesStore& prefs) {
    const WalletRange range = parseWalletRange(prefs.getString(kRangeKey));
    if (range != WalletRange::custom) {
        return WalletRangeChoice{range, std::nullopt, std::nullopt};
    }
    const auto from = prefs.getString(kRangeFromKey);
    const auto to = prefs.getString(kRangeToKey);
    // A custom range is restored only as a whole: if a date is missing or unreadable, or the two
    // are out of order, the default choice is used instead.
    if (!canApplyCustomRange(from, to)) {
        return WalletRangeChoice{};
    }
    return WalletRangeChoice{range, from, to};
}

QCoro::Task<> rememberWalletRange(platform::PreferencesStore& prefs, WalletRangeChoice choice) {
    auto name = prefs.setString(kRangeKey, toString(choice.range));
    co_await std::move(name);
    // The dates are written only for a complete custom choice; other ranges leave the stored ones
    // alone, and savedWalletRange ignores them unless the name is custom. The writes are awaited
    // one after another, name first.
    if (choice.range == WalletRange::custom && choice.from && choice.to) {
        auto from = prefs.setString(kRangeFromKey, *choice.from);
        co_await std::move(from);
        auto to = prefs.setString(kRangeToKey, *choice.to);
        co_await std::move(to);
    }
}

// choice_ is read through prefs_, so prefs_ must be declared before it in the class, and the store
// must not be null.
WalletRangeController::WalletRangeController(std::shared_ptr<platform::PreferencesStore> prefs)
    : prefs_(std::move(prefs)), choice_(savedWalletRange(*prefs_)) {}

QCoro::Task<> WalletRangeController::choose(WalletRangeChoice choice) {
    // Set before the write is awaited, so the new range applies at once and does not depend on how
    // long the store takes.
    choice_.set(choice);
    auto write = rememberWalletRange(*prefs_, std::move(choice));
    co_await std::move(write);
}

namespace {

std::shared_ptr<WalletRangeController> makeRangeController(platform::ProviderContainer& container) {
    return std::make_shared<WalletRangeController>(container.read(platform::sharedPreferencesProvider));
}

}  // namespace

const platform::Provider<WalletRangeController> walletRangeProvider(QStringLiteral("walletRangeProvider"),
                                                                    makeRangeController);

}  // namespace tobrix::wallet
