/*
 * Turns a dashboard summary and a few flags into small decisions: which get-started steps are done
 * and which comes next, whether the starter card or the wallet card shows, and where a link leads
 * inside the app. The functions keep no state between calls, and doneSteps builds the set that
 * nextStep reads.
 */
#include "features/dashboard/public/dashboard_model.h"

#include <QRegularExpression>

namespace tobrix::dashboard {

StartSteps::StartSteps(std::initializer_list<StartStep> steps) {
    for (StartStep step : steps) {
        insert(step);
    }
}

QString toString(StartStep step) {
    switch (step) {
        case StartStep::friend_:
            return QStringLiteral("StartStep.friend");
        case StartStep::expense:
            return QStringLiteral("StartStep.expense");
        case StartStep::invite:
            break;
    }
    return QStringLiteral("StartStep.invite");
}

// Walks the steps in a fixed order, whatever order they were done in: with only expense done the
// answer is still friend_. When all three are done it falls back to invite, so the result alone
// does not tell that nothing is left.
StartStep nextStep(const StartSteps& done) {
    for (StartStep step : {StartStep::friend_, StartStep::expense, StartStep::invite}) {
        if (!done.contains(step)) {
            return step;
        }
    }
    return StartStep::invite;
}

StartSteps doneSteps(const api::DashboardData& summary, bool invited) {
    StartSteps done;
    if (!summary.friendBalances().isEmpty() || !summary.groupBalances().isEmpty()) {
        done.insert(StartStep::friend_);
    }
    if (!summary.recent().isEmpty()) {
        done.insert(StartStep::expense);
    }
    if (invited) {
        done.insert(StartStep::invite);
    }
    return done;
}

bool showGetStarted(const api::DashboardData& summary, bool dismissed) {
    return !dismissed && summary.byCurrency().isEmpty() && summary.recent().isEmpty();
}

// Two points are the fewest that make a line. With a shorter trend the card still shows if the
// summary lists at least one wallet item.
bool showWalletCard(const api::DashboardData& summary) {
    return summary.walletTrend().size() >= 2 || (summary.walletList() && !summary.walletList()->isEmpty());
}

// Reduces a link to its kind and id: "/de/groups/42?tab=x" loses "/de" and gives "/groups/42",
// since the id stops at a slash, question mark or hash. A link without such a pair gives no
// location.
std::optional<QString> entityLocation(const QString& href) {
    // Both compiled once for the run.
    static const QRegularExpression localePrefix(QStringLiteral("^/[a-z]{2}(?=/)"));
    static const QRegularExpression entityPath(QStringLiteral("/(groups|friends|wallet|receipts)/([^/?#]+)"));
    QString path = href;
    const QRegularExpressionMatch prefix = localePrefix.match(path);
    if (prefix.hasMatch()) {
        path.remove(prefix.capturedStart(), prefix.capturedLength());
    }
    const QRegularExpressionMatch entity = entityPath.match(path);
    if (!entity.hasMatch()) {
        return std::nullopt;
    }
    return QLatin1Char('/') + entity.captured(1) + QLatin1Char('/') + entity.captured(2);
}

}  // namespace tobrix::dashboard
