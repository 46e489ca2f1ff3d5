#pragma once

// The pricing blocks of the group expense sheet: the amount card, the payer chips, the split
// section with its editor and issue line, and the recap of an expense whose money may not change.
// Each block follows the form by itself; tests find them and their controls by object name.

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/src/rules/quick_amounts.h"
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
class AppTextField;
class ChipFlow;
class Clickable;
class IconGlyph;
class Money;
class QuickAmounts;
class TapTarget;
}  // namespace tobrix::ui

namespace tobrix::expense {

class ExpenseForm;
class ExpenseWrites;

// The language the strings above `place` speak; "en" without any.
QString uiLanguageOf(const QWidget* place);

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

// One person of the split editor: the tick box with the name, and the share field while included.
class ShareRow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMinHeight = 56;
    static constexpr int kShareWidth = 112;
    static constexpr int kUnlockWidth = 44;

    struct Callbacks {
        std::function<void()> onToggle;
        std::function<void(const QString&)> onChanged;
        std::function<void()> onUnlock;
    };

    ShareRow(const QString& ref, const QString& currency, Callbacks callbacks, QWidget* parent = nullptr);
    void setState(const QString& label, bool included, bool locked, const QString& currency);

    ui::Clickable* toggle() const { return toggle_; }
    ui::AmountField* field() const { return field_; }
    ui::TapTarget* unlockButton() const { return unlock_; }
    bool included() const { return included_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    ui::Clickable* toggle_;
    QWidget* tick_;
    ui::TextLabel* label_;
    ui::AmountField* field_;
    ui::TextLabel* symbol_;
    ui::TapTarget* unlock_;
    QWidget* unlockGap_;
    bool included_ = false;
    QString currency_;
};

// Who shares the expense and how much: one row per person, the add-person control and the total.
class SplitEditor : public QWidget {
    Q_OBJECT

  public:
    SplitEditor(ExpenseForm* form, const platform::Watched<bool>* online, ExpenseWrites* writes,
                QWidget* parent = nullptr);
    ~SplitEditor() override;

    ShareRow* row(const QString& ref) const { return rows_.value(ref); }
    ui::AppButton* addPersonButton() const { return reveal_; }
    ui::AppTextField* nameField() const { return name_; }
    ui::AppButton* addButton() const { return add_; }
    bool adding() const { return adding_; }
    bool saving() const { return saving_; }
    void reveal();
    void addPerson();
    void cancelAdding();

  private:
    void sync();
    void apply();
    void rebuildRows();
    void applyAddRow();

    QPointer<ExpenseForm> form_;
    const platform::Watched<bool>* online_;
    ExpenseWrites* writes_;
    std::optional<l10n::Strings> strings_;
    bool isOnline_ = true;
    bool adding_ = false;
    bool saving_ = false;
    ui::TextLabel* hint_;
    QVBoxLayout* rowsLayout_;
    QMap<QString, ShareRow*> rows_;
    QStringList shownRefs_;
    QWidget* addRow_ = nullptr;
    ui::AppButton* reveal_ = nullptr;
    QWidget* nameRow_ = nullptr;
    ui::AppTextField* name_ = nullptr;
    ui::AppButton* add_ = nullptr;
    ui::TapTarget* close_ = nullptr;
    QWidget* total_;
    ui::TextLabel* totalLabel_;
    QHBoxLayout* totalLayout_;
    ui::Money* sum_ = nullptr;
    ui::TextLabel* slash_;
    ui::Money* amount_ = nullptr;
    platform::Subscription onlineWatch_;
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
