#pragma once

// The sheets of the wallet screens that other screens open.

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace tobrix::wallet {

struct CustomRangeDays {
    QString from;
    QString to;

    friend bool operator==(const CustomRangeDays&, const CustomRangeDays&) = default;
};

// Asks for the first and last day of a custom range, starting from the given day texts; today
// marks today in both date fields. The confirmed days, or none when the sheet was dismissed.
QCoro::Task<std::optional<CustomRangeDays>> showCustomRangeSheet(QWidget* context, QString from, QString to,
                                                                 QString today);

}  // namespace tobrix::wallet
