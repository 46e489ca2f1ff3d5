#pragma once

// The currency, main-currency and language sheets. The settings screen and the first-run setup
// open them; they never talk to the server themselves.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/settings/public/settings_model.h"
#include "l10n/src/catalog/locale_meta.h"

class QVBoxLayout;

namespace tobrix::l10n {
class L10nController;
}
namespace tobrix::ui {
class SearchField;
class SubmitButton;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::settings {

// Takes the chosen codes; true closes the sheet, false keeps it open with the selection.
using CurrencyDone = std::function<QCoro::Task<bool>(QStringList codes)>;

// The languages offered and the way to switch.
struct LanguageChoices {
    std::function<QList<l10n::LocaleMeta>()> offered;
    std::function<QString()> current;
    // True when the language was switched.
    std::function<QCoro::Task<bool>(QString code)> setLocale;

    static LanguageChoices from(l10n::L10nController& controller);
};

// The user's currencies: a multiple choice with a done button. New codes go to the end; the first
// code is the main currency. Completes when the sheet closes.
QCoro::Task<> showCurrencySheet(QWidget* context, CurrencyDone done, QStringList start);
// One currency; the chosen code, or none when dismissed.
QCoro::Task<std::optional<QString>> showMainCurrencySheet(QWidget* context, QString main);
// The language, applied at once; completes when the sheet closes.
QCoro::Task<> showLanguageSheet(QWidget* context, LanguageChoices choices);

// What one open currency sheet holds: its form and search text.
class CurrencySheetState : public QObject {
    Q_OBJECT

  public:
    CurrencySheetState(QStringList start, CurrencyDone done)
        : form(std::move(start)), done_(std::move(done)) {}

    CurrencyForm form;
    QString query;

    void toggle(const QString& code);
    void setQuery(const QString& text);
    // The done button: ignored while a save runs; true when the caller's action said to close.
    QCoro::Task<bool> submit();

  Q_SIGNALS:
    void changed();

  private:
    CurrencyDone done_;
};

// The list area of the sheets: a search field over a 360 px list or the no-match view.
class SearchableList : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kListHeight = 360;

    using RowsBuilder = std::function<int(QWidget* list, QVBoxLayout* rows, const QString& query)>;

    SearchableList(const QString& placeholder, const QString& noMatch, RowsBuilder rows,
                   QWidget* parent = nullptr);
    ui::SearchField* search() const { return search_; }
    // Builds the rows again for the current query.
    void rebuild();
    void setQuery(const QString& query);
    QWidget* rowsArea() const { return rows_; }

  private:
    QString noMatch_;
    RowsBuilder builder_;
    ui::SearchField* search_;
    QWidget* rows_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> content_;
};

// The body of the currency sheet: the search, the live count and the rows.
class CurrencySheetBody : public QWidget {
    Q_OBJECT

  public:
    CurrencySheetBody(std::shared_ptr<CurrencySheetState> state, QWidget* parent = nullptr);
    SearchableList* list() const { return list_; }
    ui::TextLabel* countLine() const { return count_; }

  private:
    void apply();

    std::shared_ptr<CurrencySheetState> state_;
    SearchableList* list_;
    ui::TextLabel* count_;
};

}  // namespace tobrix::settings
