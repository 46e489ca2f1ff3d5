#pragma once

// The dashboard's cards and sections, built by its content: thin views over the values of
// dashboard_state.h.

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "api/src/dto/dashboard_records.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::dashboard {

struct ContentActions {
    std::function<void(const QString& location)> push;
    std::function<void()> quickAdd;
};

QString groupLocation(const QString& id);
QString friendLocation(const QString& id);
QString walletLocation(const QString& id);

// An amount on one line, scaled down to fit at most 132 wide; with an explicit sign the sign
// stands in front and positive amounts get a plus. `tone` overrides the colour of the sign.
QWidget* amountCell(qint64 cents, const QString& currency, bool explicitSign, QWidget* parent,
                    RecentTone tone = RecentTone::bySign);

// A section header above its body, both full width.
QWidget* dashboardSection(const QString& title, QWidget* body, const QString& actionLabel,
                          std::function<void()> action, QWidget* parent);

// The wallet totals, the trend line and one row per wallet; the card itself opens the wallet list.
QWidget* walletCard(const api::DashboardData& summary, const l10n::Strings& strings,
                    const ContentActions& actions, QWidget* parent);
QWidget* groupBalances(const QList<api::GroupBalanceRow>& rows, const l10n::Strings& strings,
                       const ContentActions& actions, QWidget* parent);
QWidget* friendBalances(const QList<api::FriendBalanceRow>& rows, const l10n::Strings& strings,
                        const ContentActions& actions, QWidget* parent);
QWidget* recentActivity(const QList<RecentLine>& lines, const l10n::Strings& strings,
                        const ContentActions& actions, QWidget* parent);
// The shimmering placeholders of the first load.
QWidget* dashboardSkeletons(QWidget* parent);

}  // namespace tobrix::dashboard
