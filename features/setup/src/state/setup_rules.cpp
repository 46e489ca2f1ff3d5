/*
 * Pure functions that turn the device's region, the user's choices and typed text into lists,
 * yes-or-no answers and paths, with no state between calls. The suggestions for a region feed both
 * the default main currency and the rows of the currency step, so those two agree on order.
 * Joining main and extras into one list and splitting main off again are separate helpers working
 * on plain codes.
 */
#include "features/setup/src/state/setup_rules.h"

#include "core/src/format/currency.h"
#include "core/src/rules/quick_amounts.h"

namespace tobrix::setup {

QString stepName(SetupStep step) {
    switch (step) {
        case SetupStep::language:
            return QStringLiteral("language");
        case SetupStep::currency:
            return QStringLiteral("currency");
        case SetupStep::profile:
            return QStringLiteral("profile");
        case SetupStep::start:
            break;
    }
    return QStringLiteral("start");
}

QStringList suggestedCurrencies(const std::optional<QString>& region) {
    const QString country = region.value_or(QString());
    // The order matters, as the first code that survives becomes the default main currency. If the
    // region's currency is EUR, the candidates EUR, EUR, USD shrink to EUR, USD.
    const QStringList candidates =
        country.toUpper() == QLatin1String("IQ")
            ? QStringList{QStringLiteral("IQD"), QStringLiteral("USD"), QStringLiteral("EUR")}
            : QStringList{core::currencyForCountry(country), QStringLiteral("EUR"), QStringLiteral("USD")};
    QStringList suggestions;
    for (const QString& code : candidates) {
        if (!suggestions.contains(code) && core::findCurrency(code)) {
            suggestions.append(code);
        }
    }
    return suggestions;
}

QString defaultMainCurrency(const std::optional<QString>& region) {
    // The fallback applies when no candidate is a known currency and the list is empty.
    return suggestedCurrencies(region).value(0, QStringLiteral("EUR"));
}

QStringList savedCurrencies(const QString& main, const QStringList& extras) {
    QStringList saved{main};
    for (const QString& code : extras) {
        if (!saved.contains(code)) {
            saved.append(code);
        }
    }
    return saved;
}

QStringList extrasOf(const QString& main, const QStringList& codes) {
    QStringList extras;
    for (const QString& code : codes) {
        if (code != main) {
            extras.append(code);
        }
    }
    return extras;
}

QStringList currencyRows(const QString& main, const std::optional<QString>& region) {
    const QStringList suggestions = suggestedCurrencies(region);
    // A main currency from outside the suggestions goes in front, so the step has a row to show as
    // selected.
    return suggestions.contains(main) ? suggestions : QStringList{main} + suggestions;
}

bool canSaveName(const QString& text, const std::optional<QString>& current) {
    const QString trimmed = text.trimmed();
    // A missing current name counts as empty, which the first test has already ruled out for the
    // new one.
    return !trimmed.isEmpty() && trimmed.size() <= 80 && trimmed != current.value_or(QString()).trimmed();
}

QString startLocation(SetupStart choice, const std::optional<QString>& inviteLocation) {
    switch (choice) {
        case SetupStart::friend_:
            return QStringLiteral("/friends?new=friend");
        case SetupStart::group:
            return QStringLiteral("/friends?new=group");
        case SetupStart::join:
            return QStringLiteral("/friends?new=join");
        case SetupStart::later:
            break;
    }
    return inviteLocation.value_or(QStringLiteral("/dashboard"));
}

}  // namespace tobrix::setup
