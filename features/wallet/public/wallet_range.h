#pragma once

// The date range the wallet screens show: the presets, the chosen range, the window of local
// time a range covers at a moment, the one choice shared by every wallet and its storage.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "platform/providers/provider.h"
#include "platform/providers/watched.h"

namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::wallet {

inline const QString kRangeKey = QStringLiteral("tobrix.wallet.range");
inline const QString kRangeFromKey = QStringLiteral("tobrix.wallet.rangeFrom");
inline const QString kRangeToKey = QStringLiteral("tobrix.wallet.rangeTo");

// In declaration order; stored and sent by name.
enum class WalletRange { all, days30, days90, today, week, month, lastMonth, year, lastYear, custom };

// Every preset in declaration order.
const QList<WalletRange>& walletRanges();
// The name: "all", "days30", ..., "custom".
QString toString(WalletRange range);
// The preset whose name is exactly the text (case matters); all for any other text or none.
WalletRange parseWalletRange(const std::optional<QString>& text);
// "wallet.range." followed by the name.
QString walletRangeLabelKey(WalletRange range);

// A span of local time: from inclusive, to exclusive or open.
struct DateWindow {
    QDateTime from;
    std::optional<QDateTime> to;

    bool contains(const QDateTime& time) const;
    friend bool operator==(const DateWindow&, const DateWindow&) = default;
};

// The local midnight (the day's first moment where midnight does not exist) of a day text of
// exactly ten characters, year-month-day joined by hyphens, naming a day the calendar has.
std::optional<QDateTime> _day(const std::optional<QString>& text);

// Both days are valid and the first is not after the second.
bool canApplyCustomRange(const std::optional<QString>& from, const std::optional<QString>& to);

// The window of a preset at the moment now, from the local calendar fields of now; weeks start
// on Monday, "days30" and "days90" have no end, and a custom range ends with the day after its
// last day. None for all, and for a custom range whose days do not read.
std::optional<DateWindow> walletWindow(WalletRange range, const std::optional<QString>& from,
                                       const std::optional<QString>& to, const QDateTime& now);

// The chosen range; the days are set only for custom ones.
struct WalletRangeChoice {
    WalletRange range = WalletRange::all;
    std::optional<QString> from;
    std::optional<QString> to;

    std::optional<DateWindow> window(const QDateTime& now) const {
        return walletWindow(range, from, to, now);
    }
    friend bool operator==(const WalletRangeChoice&, const WalletRangeChoice&) = default;
};

// The stored choice; a custom range with a missing, malformed, impossible or reversed day, and
// any unknown name, restores as all.
WalletRangeChoice savedWalletRange(const platform::PreferencesStore& prefs);
// Stores the choice; a preset other than custom keeps the stored days for a later custom range.
QCoro::Task<> rememberWalletRange(platform::PreferencesStore& prefs, WalletRangeChoice choice);

// The one range choice of all wallets, restored from the preferences at first use.
class WalletRangeController {
  public:
    explicit WalletRangeController(std::shared_ptr<platform::PreferencesStore> prefs);

    const WalletRangeChoice& choice() const { return choice_.value(); }
    // The current choice at once, then every change.
    [[nodiscard]] platform::Subscription choiceValue(
        QObject* context, std::function<void(const WalletRangeChoice&)> onChoice) const {
        return choice_.value(context, std::move(onChoice));
    }

    // Makes the choice current at once, then stores it: a failed write keeps it for this run.
    QCoro::Task<> choose(WalletRangeChoice choice);

  private:
    std::shared_ptr<platform::PreferencesStore> prefs_;
    platform::Watched<WalletRangeChoice> choice_;
};

// Over the shared preferences store; lives as long as the container.
extern const platform::Provider<WalletRangeController> walletRangeProvider;

}  // namespace tobrix::wallet
