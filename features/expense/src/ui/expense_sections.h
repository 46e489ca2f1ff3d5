#pragma once

// The pricing blocks of the group expense sheet: the amount card, the payer chips, the split
// section with its issue line (the editor it opens is in split_editor.h), and the recap of an
// expense whose money may not change. Each block follows the form by itself and paints what
// expense_sheet_state.h makes of it; tests find them and their controls by object name.

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/src/rules/quick_amounts.h"
#include "features/expense/src/ui/split_editor.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/subscription.h"
#include "ui/src/widgets/text_label.h"

class QHBoxLayout;
class QVBoxLayout;

namespace tobrix::platform {
template <typename T>
class Watched;
}
namespace tobrix::ui {
class AmountField;
class AppButton;
class AppCard;
class ChipFlow;
class IconGlyph;
class QuickAmounts;
}  // namespace tobrix::ui

namespace tobrix::expense {

class ExpenseForm;
class ExpenseWrites;

// The language the strings above `place` speak; "en" without any.
QString uiLanguageOf(const QWidget* place);

// The spacing the sheet's blocks share.
inline constexpr int kSectionGap = 8;
inline constexpr int kRowGap = 12;
inline constexpr int kIconSize = 22;

// A column without margins.
QVBoxLayout* column(QWidget* widget, int spacing);

// The small caption above fields: 13 px semibold, secondary colour.
class FormLabel : public ui::TextLabel {
    Q_OBJECT

  public:
    explicit FormLabel(const QString& text, QWidget* parent = nullptr);
};

// The amount field in a card, with the quick amounts of a new expense under it.
class AmountCard : public QWidget {
    Q_OBJECT

  public:
    // `scope` none: no chips (an edit).
    AmountCard(ExpenseForm* form, std::optional<QList<core::AmountSample>> scope,
               QMap<QString, QList<qint64>> global, QWidget* parent = nullptr);
    ui::AmountField* amountField() const { return amount_; }
    ui::QuickAmounts* quickAmounts() const { return quick_; }
    void setScope(QList<core::AmountSample> scope);

  private:
    void apply();

    QPointer<ExpenseForm> form_;
    std::optional<QList<core::AmountSample>> scope_;
    QMap<QString, QList<qint64>> global_;
    std::optional<l10n::Strings> strings_;
    ui::AmountField* amount_;
    ui::QuickAmounts* quick_ = nullptr;
    int scopeGeneration_ = 0;
};

// "Paid by" and one chip per member with an account; an unknown payer first.
class PayerPicker : public QWidget {
    Q_OBJECT

  public:
    explicit PayerPicker(ExpenseForm* form, QWidget* parent = nullptr);
    ui::ChipFlow* chips() const { return flow_; }

  private:
    void apply();

    QPointer<ExpenseForm> form_;
    std::optional<l10n::Strings> strings_;
    QVBoxLayout* layout_;
    ui::ChipFlow* flow_ = nullptr;
    QString shown_;  // what the chips were made for
};

// Why the split does not add up, with a button that shares the rest equally again.
class SplitIssueLine : public QWidget {
    Q_OBJECT

  public:
    explicit SplitIssueLine(ExpenseForm* form, QWidget* parent = nullptr);
    ui::TextLabel* text() const { return text_; }
    ui::AppButton* splitRest() const { return rest_; }

  private:
    void apply();

    QPointer<ExpenseForm> form_;
    std::optional<l10n::Strings> strings_;
    ui::TextLabel* text_;
    ui::AppButton* rest_;
};

// The split summary card, the issue line under it and, while open, the editor.
class SplitSection : public QWidget {
    Q_OBJECT

  public:
    SplitSection(ExpenseForm* form, const platform::Watched<bool>* online, ExpenseWrites* writes,
                 std::function<void()> onRetry, QWidget* parent = nullptr);
    void setFailed(bool failed);
    ui::AppCard* summary() const { return summary_; }
    QWidget* errorState() const { return error_; }
    SplitEditor* editor() const { return editor_; }
    SplitIssueLine* issueLine() const { return issue_; }
    QString subtitle() const;

  private:
    void apply();
    void rebuildSummary();

    QPointer<ExpenseForm> form_;
    const platform::Watched<bool>* online_;
    ExpenseWrites* writes_;
    std::function<void()> onRetry_;
    std::optional<l10n::Strings> strings_;
    bool failed_ = false;
    std::optional<bool> summaryLoaded_;
    QVBoxLayout* layout_;
    QWidget* error_ = nullptr;
    QWidget* open_;
    ui::AppCard* summary_ = nullptr;
    ui::TextLabel* title_ = nullptr;
    ui::TextLabel* subtitle_ = nullptr;
    ui::IconGlyph* chevron_ = nullptr;
    SplitIssueLine* issue_;
    SplitEditor* editor_ = nullptr;
};

// The stored amount and payer of an expense whose money the user may not change.
class ExpenseRecap : public QWidget {
    Q_OBJECT

  public:
    explicit ExpenseRecap(ExpenseForm* form, QWidget* parent = nullptr);
    ui::TextLabel* payerText() const { return payer_; }

  private:
    QPointer<ExpenseForm> form_;
    ui::TextLabel* payer_;
};

}  // namespace tobrix::expense
