#pragma once

// The split editor of the group expense sheet: one row per member with the tick box and the share
// field, the add-person control and the total. The rows follow the form; typing reaches it through
// the row's callbacks.

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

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
class AppTextField;
class Clickable;
class Money;
class TapTarget;
}  // namespace tobrix::ui

namespace tobrix::expense {

class ExpenseForm;
class ExpenseWrites;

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

}  // namespace tobrix::expense
