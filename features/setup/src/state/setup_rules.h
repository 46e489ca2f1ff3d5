#pragma once

// The rules of the first-run setup that need no widget: the currency suggestions for the
// device's region and where each way of starting leads.

#include <QString>
#include <QStringList>
#include <optional>

namespace tobrix::setup {

enum class SetupStep { language, currency, profile, start };
inline constexpr int kSetupStepCount = 4;
enum class SetupStart { friend_, group, join, later };

// "language", "currency", "profile", "start".
QString stepName(SetupStep step);

// The region's currency, "EUR" and "USD" ("IQD", "USD", "EUR" for Iraq), each once, only known codes.
QStringList suggestedCurrencies(const std::optional<QString>& region);
QString defaultMainCurrency(const std::optional<QString>& region);
// main, then each other code of extras once, in first-seen order.
QStringList savedCurrencies(const QString& main, const QStringList& extras);
// codes without main.
QStringList extrasOf(const QString& main, const QStringList& codes);
// The rows of the currency step: main first when it is not suggested, then the suggestions.
QStringList currencyRows(const QString& main, const std::optional<QString>& region);

// The profile's rule for a name: 1 to 80 UTF-16 units once trimmed, and not the current name.
bool canSaveName(const QString& text, const std::optional<QString>& current);

// Where a start choice leads; `later` goes to the parked invitation's location when there is one.
QString startLocation(SetupStart choice, const std::optional<QString>& inviteLocation);

}  // namespace tobrix::setup
