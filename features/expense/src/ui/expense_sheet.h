#pragma once

// The thin views of the group expense sheet and of the new-expense picker; tests find them and
// their controls by object name.

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "data/src/query/query_client.h"
#include "features/expense/public/expense_sheets.h"
#include "features/expense/src/state/expense_sheet_state.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/subscription.h"

class QVBoxLayout;

namespace tobrix::ui {
class AppTextField;
class CategoryPicker;
class ContinueDraftOffer;
class CurrencyPicker;
class DateField;
class FormDraftStore;
class SearchField;
class SegmentedControl;
class SubmitButton;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::expense {

class AddressField;
class AmountCard;
class ExpenseRecap;
class PayerPicker;
class SplitSection;

struct ExpenseBodyInputs {
    std::optional<QList<core::AmountSample>> scope;  // none for an edit
    QMap<QString, QList<qint64>> global;
    bool offerDraft = false;
    std::shared_ptr<ui::FormDraftStore> store;
    ExpenseServices services;
};

// The sheet's body: the pricing blocks, description, date, category, note, address and receipt.
// Takes the form over: when it goes, it keeps or removes the draft of a new expense and hands the
// form to disposeAfterSheet.
class ExpenseBody final : public QWidget {
    Q_OBJECT

  public:
    ExpenseBody(ExpenseForm* form, ExpenseBodyInputs inputs, QWidget* parent = nullptr);
    ~ExpenseBody() override;

    ExpenseForm* form() const { return form_; }
    ui::ContinueDraftOffer* offer() const { return offer_; }
    ui::SegmentedControl* direction() const { return direction_; }
    AmountCard* amountCard() const { return amount_; }
    ui::CurrencyPicker* currencies() const { return currencies_; }
    QStringList currencyOptions() const { return currencyOptions_; }
    PayerPicker* payers() const { return payers_; }
    SplitSection* splitSection() const { return split_; }
    ExpenseRecap* recap() const { return recap_; }
    ui::AppTextField* descriptionField() const { return description_; }
    ui::DateField* dateField() const { return date_; }
    ui::CategoryPicker* categories() const { return categories_; }
    ui::AppTextField* noteField() const { return note_; }
    AddressField* addressField() const { return address_; }
    QWidget* receiptRow() const { return receiptRow_; }

  private:
    void apply();
    void hideOffer();
    void groupArrived(const std::optional<data::QueryState<api::GroupDetail>>& state);

    QPointer<ExpenseForm> form_;
    ExpenseBodyInputs inputs_;
    std::optional<l10n::Strings> strings_;
    QString userCurrencies_;
    QStringList currencyOptions_;
    std::optional<data::QueryState<api::GroupDetail>> group_;
    bool scopeSet_ = false;
    QVBoxLayout* layout_;
    ui::ContinueDraftOffer* offer_ = nullptr;
    ui::SegmentedControl* direction_ = nullptr;
    AmountCard* amount_ = nullptr;
    QWidget* currencySlot_ = nullptr;
    ui::CurrencyPicker* currencies_ = nullptr;
    PayerPicker* payers_ = nullptr;
    SplitSection* split_ = nullptr;
    ExpenseRecap* recap_ = nullptr;
    ui::AppTextField* description_;
    ui::DateField* date_;
    ui::TextLabel* categoryLabel_;
    ui::CategoryPicker* categories_;
    ui::AppTextField* note_;
    AddressField* address_ = nullptr;
    QWidget* receiptRow_ = nullptr;
    platform::Subscription session_;
    platform::Subscription groupWatch_;
};

// The sheet's footer: the error line and the save button with the reason that keeps it disabled.
class ExpenseFooter final : public QWidget {
    Q_OBJECT

  public:
    // `save` holds what a new or queued expense is saved with; an edit sends straight away.
    ExpenseFooter(ExpenseForm* form, GroupSaveContext save, ExpenseServices services,
                  QWidget* parent = nullptr);
    ui::SubmitButton* button() const { return button_; }
    ui::TextLabel* errorText() const { return error_; }
    // The reason shown now, or none when saving is possible.
    std::optional<QString> reason() const;
    void save();

  private:
    void apply();
    void saveEdit();

    QPointer<ExpenseForm> form_;
    GroupSaveContext save_;
    ExpenseServices services_;
    std::optional<l10n::Strings> strings_;
    bool online_ = true;
    ui::TextLabel* error_;
    ui::SubmitButton* button_;
    platform::Subscription onlineWatch_;
};

// The picker of the new-expense flow: recent targets, search from seven targets on, the groups
// and the friends; a pick closes the sheet with the TargetChoice.
class TargetPicker final : public QWidget {
    Q_OBJECT

  public:
    enum class Content { spinner, error, empty, list };

    TargetPicker(ExpenseServices services, QWidget* parent = nullptr);
    Content content() const { return content_; }
    const TargetChoices& choices() const { return choices_; }
    ui::SearchField* searchField() const { return search_; }
    QWidget* recents() const { return recents_; }
    void setSearch(const QString& text);
    void retry();

  private:
    void apply();
    void applyResults();
    void pick(const TargetChoice& choice);

    ExpenseServices services_;
    std::optional<l10n::Strings> strings_;
    std::optional<data::QueryState<api::FriendsResponse>> friends_;
    std::optional<data::QueryState<QList<api::GroupSummary>>> groups_;
    Content content_ = Content::spinner;
    TargetChoices choices_;
    QString search_text_;
    QVBoxLayout* layout_;
    QWidget* state_ = nullptr;
    QWidget* list_ = nullptr;
    QWidget* recents_ = nullptr;
    ui::SearchField* search_ = nullptr;
    QWidget* results_ = nullptr;
    QString shownSignature_;
    platform::Subscription friendsWatch_;
    platform::Subscription groupsWatch_;
};

}  // namespace tobrix::expense
