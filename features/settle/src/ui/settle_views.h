#pragma once

// The thin views of the settle-up sheets. Each applies a view state from src/state and forwards
// the user's intents; tests find them and their controls by object name.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "data/src/query/query_client.h"
#include "features/settle/public/settle_sheets.h"
#include "features/settle/src/state/settle_form.h"
#include "features/settle/src/state/settle_lists.h"
#include "features/settle/src/state/settlement_edit_form.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/subscription.h"
#include "ui/src/forms/form_sheet.h"
#include "ui/src/forms/save_footer.h"

class QVBoxLayout;

namespace tobrix::ui {
class AmountField;
class AppTextField;
class ChipFlow;
class CurrencyPicker;
class DateField;
class PickChip;
class SegmentedControl;
class SubmitButton;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::settle {

class PartyFlow;

// The settle sheet's body. Takes the form over and hands it to disposeAfterSheet when it goes.
class SettleBody final : public QWidget {
    Q_OBJECT

  public:
    SettleBody(SettleForm* form, SettleBodyInputs inputs, QWidget* parent = nullptr);
    ~SettleBody() override;

    SettleForm* form() const { return form_; }
    const SettleSheetState& state() const { return state_; }
    PartyFlow* flow() const { return flow_; }
    ui::SegmentedControl* segmented() const { return segmented_; }
    QList<ui::PickChip*> payerChips() const { return payerChips_; }
    QList<ui::PickChip*> payeeChips() const { return payeeChips_; }
    QList<ui::PickChip*> suggestionChips() const { return suggestionChips_; }
    ui::AmountField* amountField() const { return amount_; }
    ui::DateField* dateField() const { return date_; }

  private:
    void apply();
    void syncDirection();
    void syncSuggestions();

    QPointer<SettleForm> form_;
    SettleBodyInputs inputs_;
    std::optional<l10n::Strings> strings_;
    SettleSheetState state_;
    PartyFlow* flow_;
    QWidget* direction_;
    ui::SegmentedControl* segmented_ = nullptr;
    QWidget* partyRows_ = nullptr;
    ui::TextLabel* payerLabel_ = nullptr;
    ui::TextLabel* payeeLabel_ = nullptr;
    ui::ChipFlow* payerFlow_ = nullptr;
    ui::ChipFlow* payeeFlow_ = nullptr;
    QList<ui::PickChip*> payerChips_;
    QList<ui::PickChip*> payeeChips_;
    ui::ChipFlow* suggestions_;
    QList<ui::PickChip*> suggestionChips_;
    ui::AmountField* amount_;
    ui::DateField* date_;
};

// The settle sheet's footer: the record button. Reads the online flag at the press.
class SettleFooter final : public ui::SaveFooter {
    Q_OBJECT

  public:
    SettleFooter(SettleForm* form, RecordContext context, const platform::Watched<bool>* online,
                 QWidget* parent = nullptr);
    // The press, as the button gives it.
    void record();

  private:
    void apply() override;

    QPointer<SettleForm> form_;
    RecordContext context_;
    const platform::Watched<bool>* online_;
};

// The settle-up picker's content; a pick closes the sheet with the friend row or the group.
class SettlePickerBody final : public QWidget {
    Q_OBJECT

  public:
    SettlePickerBody(platform::ProviderContainer& container, QWidget* parent = nullptr);
    const PickerState& state() const { return state_; }

  private:
    void apply();
    void retry();

    platform::ProviderContainer& container_;
    std::optional<data::QueryState<api::FriendsResponse>> friends_;
    std::optional<data::QueryState<QList<api::GroupSummary>>> groups_;
    PickerState state_;
    std::optional<l10n::Strings> strings_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    platform::Subscription friendsWatch_;
    platform::Subscription groupsWatch_;
};

// What the group settle sheet returns: the picked transfer and the group's parties.
struct GroupSettleChoice {
    api::GroupTransfer transfer;
    QList<SettleParty> parties;
};

// A group's suggested transfers, following the group's detail query while open.
class GroupTransfersBody final : public QWidget {
    Q_OBJECT

  public:
    GroupTransfersBody(platform::ProviderContainer& container, QString groupId, QString myId,
                       QWidget* parent = nullptr);
    const GroupSettleState& state() const { return state_; }

  private:
    void apply();

    platform::ProviderContainer& container_;
    QString groupId_;
    QString myId_;
    std::optional<data::QueryState<api::GroupDetail>> detail_;
    GroupSettleState state_;
    std::optional<l10n::Strings> strings_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    platform::Subscription watch_;
};

// The payment edit sheet's body; the form goes with the sheet.
class SettlementEditBody final : public QWidget {
    Q_OBJECT

  public:
    SettlementEditBody(SettlementEditForm* form, const api::SessionSource* session,
                       QWidget* parent = nullptr);
    ~SettlementEditBody() override;

    SettlementEditForm* form() const { return form_; }
    PartyFlow* flow() const { return flow_; }
    ui::SegmentedControl* segmented() const { return segmented_; }
    ui::AmountField* amountField() const { return amount_; }
    ui::CurrencyPicker* currencies() const { return currencies_->picker(); }
    QStringList currencyOptions() const { return currencies_->codes(); }
    ui::DateField* dateField() const { return date_; }
    ui::AppTextField* noteField() const { return note_; }

  private:
    void apply();
    void rebuildDirection();
    void setUserCurrencies(const QString& currencies);

    QPointer<SettlementEditForm> form_;
    std::optional<l10n::Strings> strings_;
    bool shownSwapped_ = false;
    PartyFlow* flow_;
    QWidget* direction_;
    ui::SegmentedControl* segmented_ = nullptr;
    ui::AmountField* amount_;
    ui::CurrencyChoice* currencies_;
    ui::DateField* date_;
    ui::AppTextField* note_;
    platform::Subscription session_;
};

// The payment edit sheet's footer: save, online only.
class SettlementEditFooter final : public ui::SaveFooter {
    Q_OBJECT

  public:
    SettlementEditFooter(SettlementEditForm* form, EditSaveContext context, const core::Clock* clock,
                         const platform::Watched<bool>* online, QWidget* parent = nullptr);
    void save();

  private:
    void apply() override;

    QPointer<SettlementEditForm> form_;
    EditSaveContext context_;
    const core::Clock* clock_;
    const platform::Watched<bool>* online_;
    platform::Subscription onlineWatch_;
};

}  // namespace tobrix::settle
