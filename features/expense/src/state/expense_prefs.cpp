/*
 * Keeps the last expense target, a short list of recent ones and the last currency in the
 * preferences store. Targets are stored as "kind:id" text, and whatever doesn't decode is treated
 * as absent. Reading puts the last target ahead of the list, and remembering a new one rebuilds
 * the list from that same reading.
 */
#include "features/expense/public/expense_prefs.h"

#include <QHash>
#include <QStringList>

#include "platform/preferences/preferences_store.h"

namespace tobrix::expense {

QString toString(TargetKind kind) {
    return kind == TargetKind::group ? QStringLiteral("group") : QStringLiteral("friend");
}

QString ExpenseTarget::encode() const {
    return toString(kind) + QLatin1Char(':') + id;
}

std::optional<ExpenseTarget> ExpenseTarget::decode(const QString& text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // The first colon separates the parts, so "group:a:b" gives the id "a:b". A missing colon, an
    // empty kind or an empty id is refused.
    if (colon <= 0 || colon == text.size() - 1) {
        return std::nullopt;
    }
    const QStringView kind = QStringView(text).left(colon);
    ExpenseTarget target;
    if (kind == QLatin1String("group")) {
        target.kind = TargetKind::group;
    } else if (kind == QLatin1String("friend")) {
        target.kind = TargetKind::friend_;
    } else {
        return std::nullopt;
    }
    target.id = text.mid(colon + 1);
    return target;
}

size_t qHash(const ExpenseTarget& target, size_t seed) {
    return ::qHash(target.id, ::qHash(static_cast<int>(target.kind), seed));
}

std::optional<ExpenseTarget> lastTarget(const platform::PreferencesStore& prefs) {
    const std::optional<QString> stored = prefs.getString(kLastTargetKey);
    return stored ? ExpenseTarget::decode(*stored) : std::nullopt;
}

QList<ExpenseTarget> recentTargets(const platform::PreferencesStore& prefs) {
    QList<ExpenseTarget> targets;
    if (const auto last = lastTarget(prefs)) {
        targets.append(*last);
    }
    for (const QString& text : prefs.getStringList(kRecentTargetsKey).value_or(QStringList())) {
        const auto target = ExpenseTarget::decode(text);
        // Undecodable and repeated entries are dropped before the cut below, so they don't use up
        // places.
        if (target && !targets.contains(*target)) {
            targets.append(*target);
        }
    }
    return targets.mid(0, kMaxRecentTargets);
}

namespace {

// The target, then the other recent ones, encoded and cut to the limit.
QStringList rememberedList(const platform::PreferencesStore& prefs, const ExpenseTarget& target) {
    QStringList encoded;
    encoded.append(target.encode());
    for (const ExpenseTarget& recent : recentTargets(prefs)) {
        // Skipping the target itself moves it to the front: with a limit of 3, choosing C from A,
        // B, C stores C, A, B.
        if (!(recent == target) && encoded.size() < kMaxRecentTargets) {
            encoded.append(recent.encode());
        }
    }
    return encoded;
}

}  // namespace

QCoro::Task<> rememberTarget(platform::PreferencesStore& prefs, ExpenseTarget target) {
    // Built before the writes because recentTargets reads kLastTargetKey too; afterwards, a
    // previous target held only there could be lost. The store must outlive the task, which keeps
    // a reference to it across both waits.
    const QStringList encoded = rememberedList(prefs, target);
    auto last = prefs.setString(kLastTargetKey, target.encode());
    co_await std::move(last);
    auto list = prefs.setStringList(kRecentTargetsKey, encoded);
    co_await std::move(list);
}

std::optional<QString> lastExpenseCurrency(const platform::PreferencesStore& prefs) {
    return prefs.getString(kLastCurrencyKey);
}

QCoro::Task<> rememberExpenseCurrency(platform::PreferencesStore& prefs, QString code) {
    return prefs.setString(kLastCurrencyKey, std::move(code));
}

}  // namespace tobrix::expense
