#pragma once

// Where the user last recorded expenses, and the currency of the last saved group expense.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::expense {

inline const QString kLastTargetKey = QStringLiteral("tobrix.expense.lastTarget");
inline const QString kRecentTargetsKey = QStringLiteral("tobrix.expense.recentTargets");
inline const QString kLastCurrencyKey = QStringLiteral("tobrix.expense.lastCurrency");

// At most this many recent targets are read or stored.
inline constexpr int kMaxRecentTargets = 6;

enum class TargetKind { group, friend_ };

// "group" or "friend".
QString toString(TargetKind kind);

// A group or one friend that expenses are recorded for; "group:42" as text.
struct ExpenseTarget {
    TargetKind kind = TargetKind::group;
    QString id;

    QString encode() const;
    // None without a ":", with nothing before or after the first one, or with another kind; the
    // id is everything after the first ":".
    static std::optional<ExpenseTarget> decode(const QString& text);

    friend bool operator==(const ExpenseTarget&, const ExpenseTarget&) = default;
};

size_t qHash(const ExpenseTarget& target, size_t seed = 0);

std::optional<ExpenseTarget> lastTarget(const platform::PreferencesStore& prefs);
// The last target, then the stored list, unreadable texts and repeats skipped, at most six.
QList<ExpenseTarget> recentTargets(const platform::PreferencesStore& prefs);
// Puts the target in front of the recent ones; completes after both writes.
QCoro::Task<> rememberTarget(platform::PreferencesStore& prefs, ExpenseTarget target);

std::optional<QString> lastExpenseCurrency(const platform::PreferencesStore& prefs);
QCoro::Task<> rememberExpenseCurrency(platform::PreferencesStore& prefs, QString code);

}  // namespace tobrix::expense
