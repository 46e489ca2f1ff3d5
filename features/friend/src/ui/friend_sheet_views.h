#pragma once

// The thin views of the one-to-one expense sheet; tests find them and their controls by object
// name.

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/src/rules/quick_amounts.h"
#include "features/friend/src/state/friend_expense_form.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/subscription.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/forms/form_sheet.h"
#include "ui/src/forms/save_footer.h"
#include "ui/src/pickers/chips.h"

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::settle {
class PartyFlow;
}
namespace tobrix::ui {
class AmountField;
class AppTextField;
class ContinueDraftOffer;
class CurrencyPicker;
class DateField;
class FormDraftStore;
class SegmentedControl;
class SubmitButton;
}  // namespace tobrix::ui

namespace tobrix::friends {

// The friend's name from what the cache holds: the friend's detail, else the friends list; never
// fetches.
QString _cachedName(platform::ProviderContainer& container, const QString& userId);

struct FriendBodyInputs {
    QString friendId;
    QString friendName;
    QList<core::AmountSample> scope;
    QMap<QString, QList<qint64>> global;
    bool editing = false;  // a queued entry: no drafts offered or kept
    std::shared_ptr<ui::FormDraftStore> store;
    const api::SessionSource* session = nullptr;
};

// The sheet's body. Keeps or removes the draft and hands the form to disposeAfterSheet when it
// goes.
class FriendExpenseBody final : public QWidget {
    Q_OBJECT

  public:
    FriendExpenseBody(FriendExpenseForm* form, FriendBodyInputs inputs, QWidget* parent = nullptr);
    ~FriendExpenseBody() override;

    FriendExpenseForm* form() const { return form_; }
    ui::ContinueDraftOffer* offer() const { return offer_; }
    ui::SegmentedControl* direction() const { return segmented_; }
    settle::PartyFlow* flow() const { return flow_; }
    ui::AmountField* amountField() const { return amount_; }
    ui::QuickAmounts* quickAmounts() const { return quick_; }
    ui::CurrencyPicker* currencies() const { return currencies_->picker(); }
    QStringList currencyOptions() const { return currencies_->codes(); }
    ui::AppTextField* descriptionField() const { return description_; }
    ui::DateField* dateField() const { return date_; }

  private:
    void apply();
    ui::QuickAmounts::Inputs quickInputs() const;

    QPointer<FriendExpenseForm> form_;
    FriendBodyInputs inputs_;
    std::optional<l10n::Strings> strings_;
    QString userCurrencies_;
    QPointer<ui::ContinueDraftOffer> offer_;
    QWidget* directionSlot_;
    ui::SegmentedControl* segmented_ = nullptr;
    settle::PartyFlow* flow_;
    ui::AmountField* amount_;
    ui::QuickAmounts* quick_;
    ui::CurrencyChoice* currencies_;
    ui::AppTextField* description_;
    ui::DateField* date_;
    platform::Subscription session_;
};

// The sheet's footer: the save button. Reads the online flag at the press.
class FriendExpenseFooter final : public ui::SaveFooter {
    Q_OBJECT

  public:
    FriendExpenseFooter(FriendExpenseForm* form, FriendSaveContext context,
                        const platform::Watched<bool>* online, QWidget* parent = nullptr);
    void save();

  private:
    void apply() override;

    QPointer<FriendExpenseForm> form_;
    FriendSaveContext context_;
    const platform::Watched<bool>* online_;
};

}  // namespace tobrix::friends
