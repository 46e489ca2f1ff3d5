#pragma once
// The two ways a receipt starts from nothing: the new-receipt menu (an image, a PDF or no file,
// then the receipt sheet) and the scan flow (a picture read as text, then the receipt sheet or a
// new expense).

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "features/expense/public/expense_model.h"
#include "features/receipts/public/receipt_sheet.h"
#include "features/receipts/public/receipt_writes.h"
#include "platform/files/picked_file.h"
#include "platform/providers/provider.h"

class QWidget;

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::l10n {
class Strings;
}
namespace tobrix::platform {
class PreferencesStore;
class ProviderContainer;
class ReceiptPicker;
}  // namespace tobrix::platform

namespace tobrix::receipts {

// Opens the new-expense sheet with the receipt attached and starting values; completes when it
// has closed.
using ShowNewExpense = std::function<QCoro::Task<>(QWidget* context, platform::PickedImage receipt,
                                                   expense::ExpensePrefill prefill)>;
// Empty until the app sets it; while empty the scan flow offers no expense.
extern const platform::Provider<ShowNewExpense> showNewExpenseProvider;

// The preference that remembers the camera explainer was shown.
inline const QString kScanExplainedKey = QStringLiteral("tobrix.scan.explained");

// Where a new receipt comes from.
enum class NewReceiptSource { camera, library, file, pdf, none };

struct NewReceiptChoice {
    NewReceiptSource source;
    QString label;
    QString icon;
};

// The menu's entries in order: the picker's image sources, then a PDF, then no file.
std::vector<NewReceiptChoice> newReceiptChoices(const QList<platform::ReceiptSource>& sources,
                                                const l10n::Strings& strings);

struct NewReceiptServices {
    std::shared_ptr<platform::ReceiptPicker> picker;
    // HEIC pictures become JPEG; none after telling the user.
    std::function<QCoro::Task<std::optional<platform::PickedImage>>(QWidget* context,
                                                                    platform::PickedImage image)>
        prepare;
    std::function<QCoro::Task<>(QWidget* context, ReceiptSheetOpening opening)> showSheet;
    std::function<QCoro::Task<std::optional<ScanResult>>(QByteArray image)> scan;
    std::shared_ptr<platform::PreferencesStore> prefs;
    const api::SessionSource* session = nullptr;
    ShowNewExpense showNewExpense;

    static NewReceiptServices from(platform::ProviderContainer& container);
};

// Asks where the receipt comes from and opens the receipt sheet with it; completes once the
// sheet has closed (or at once when the menu was dismissed or nothing was picked).
QCoro::Task<> startNewReceipt(QWidget* context, NewReceiptServices services);
QCoro::Task<> startNewReceipt(QWidget* context, platform::ProviderContainer& container);

// One prepared image from the source; none when cancelled or refused (after an error toast).
QCoro::Task<std::optional<platform::PickedImage>> pickReceiptImageFrom(QWidget* context,
                                                                       NewReceiptServices services,
                                                                       platform::ReceiptSource source);

// Picks a picture to read, then saves it as a receipt or turns it into a new expense; completes
// when that has finished.
QCoro::Task<> startScanFlow(QWidget* context, NewReceiptServices services);
QCoro::Task<> startScanFlow(QWidget* context, platform::ProviderContainer& container);

}  // namespace tobrix::receipts
