#pragma once

// The thin views of the wallet sheets. Each applies what src/state says and forwards the user's
// intents; tests find them and their controls by object name.

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "features/wallet/public/wallet_sheets.h"
#include "features/wallet/src/state/wallet_sheet_state.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/subscription.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/forms/form_sheet.h"
#include "ui/src/input/clickable.h"
#include "ui/src/theme/animation.h"

namespace tobrix::ui {
class AmountField;
class AppField;
class AppTextField;
class CategoryPicker;
class ContinueDraftOffer;
class CurrencyPicker;
class DateField;
class IconGlyph;
class QuickAmounts;
class SegmentedControl;
class SubmitButton;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::wallet {

// The fixed inputs of a transaction sheet's body.
struct WalletTxBodyInputs {
    WalletTxOpening opening;
    QMap<QString, QList<qint64>> learned;
    const api::SessionSource* session = nullptr;
    std::shared_ptr<ui::FormDraftStore> drafts;
};

// The card around the amount, tinted by the direction.
class AmountCard final : public QWidget {
    Q_OBJECT

  public:
    explicit AmountCard(QWidget* parent = nullptr);
    void setIncome(bool income);
    bool isIncome() const { return income_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool income_ = true;
};

// The transaction sheet's body. Takes the form over and hands it to disposeAfterSheet when it
// goes; a fresh sheet settles its draft first.
class WalletTxBody final : public QWidget {
    Q_OBJECT

  public:
    WalletTxBody(WalletTxForm* form, WalletTxBodyInputs inputs, QWidget* parent = nullptr);
    ~WalletTxBody() override;

    WalletTxForm* form() const { return form_; }
    const std::optional<WalletTxFormDraft>& offered() const { return offered_; }
    ui::ContinueDraftOffer* offer() const { return offer_; }
    ui::SegmentedControl* direction() const { return direction_; }
    AmountCard* amountCard() const { return card_; }
    ui::AmountField* amountField() const { return amount_; }
    ui::QuickAmounts* quickAmounts() const { return quick_; }
    ui::CurrencyPicker* currencies() const { return currencies_->picker(); }
    const QStringList& currencyChoices() const { return currencies_->codes(); }
    ui::CategoryPicker* categories() const { return categories_; }
    ui::DateField* dateField() const { return date_; }
    ui::AppTextField* noteField() const { return note_; }

    // The draft offer's two buttons.
    void continueDraft();
    void startOver();

  private:
    void apply();
    void setUserCurrencies(const QString& currencies);
    void syncCurrencies();

    QPointer<WalletTxForm> form_;
    WalletTxBodyInputs inputs_;
    std::optional<l10n::Strings> strings_;
    std::optional<WalletTxFormDraft> offered_;
    QStringList userCurrencies_;
    QPointer<ui::ContinueDraftOffer> offer_;
    ui::SegmentedControl* direction_ = nullptr;
    AmountCard* card_;
    ui::AmountField* amount_;
    ui::QuickAmounts* quick_ = nullptr;
    ui::CurrencyChoice* currencies_;
    ui::AppField* categoryField_ = nullptr;
    ui::CategoryPicker* categories_ = nullptr;
    ui::DateField* date_;
    ui::AppTextField* note_;
    platform::Subscription session_;
};

// The transaction sheet's footer: add (or correct), or save an edit online.
class WalletTxFooter final : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        bool savings = false;
        QString walletId;
        std::optional<api::WalletTx> editing;
        std::optional<QString> queuedId;
        WalletSheetServices services;
        QPointer<ui::ToastController> toasts;
    };

    WalletTxFooter(WalletTxForm* form, Inputs inputs, QWidget* parent = nullptr);
    ui::SubmitButton* button() const { return button_; }
    const WalletTxFooterState& state() const { return state_; }
    // The press, as the button gives it.
    void press();

  private:
    void apply();
    bool online() const;
    void add();
    void edit();

    QPointer<WalletTxForm> form_;
    Inputs inputs_;
    std::optional<l10n::Strings> strings_;
    WalletTxFooterState state_;
    ui::SubmitButton* button_;
    platform::Subscription onlineWatch_;
};

// One of the two kinds of wallet: one tappable card with an icon, a title and a hint, announced
// as a button of a mutually exclusive group.
class KindOption final : public ui::Clickable {
    Q_OBJECT

  public:
    static constexpr int kSelectionMs = 150;

    KindOption(const QString& icon, std::function<void()> onSelect, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& hint);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // 0 unselected, 1 selected; moves over 150 ms (at once with reduced motion).
    double selection() const { return selection_.value(); }
    ui::TextLabel* title() const { return title_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool selected_ = false;
    ui::IconGlyph* icon_;
    ui::TextLabel* title_;
    ui::TextLabel* hint_;
    ui::AnimatedValue selection_;
};

// The new-wallet sheet's body.
class NewWalletBody final : public QWidget {
    Q_OBJECT

  public:
    NewWalletBody(NewWalletForm* form, const api::SessionSource* session, QWidget* parent = nullptr);
    ~NewWalletBody() override;

    NewWalletForm* form() const { return form_; }
    ui::AppTextField* nameField() const { return name_; }
    ui::CurrencyPicker* currencies() const { return currencies_; }
    KindOption* personal() const { return personal_; }
    KindOption* savings() const { return savings_; }
    ui::AmountField* amountField() const { return amount_; }
    const QStringList& userCurrencies() const { return userCurrencies_; }

  private:
    void apply();
    void setUserCurrencies(const QString& currencies);
    void rebuildAmount();

    QPointer<NewWalletForm> form_;
    std::optional<l10n::Strings> strings_;
    QStringList userCurrencies_;
    ui::AppTextField* name_;
    QWidget* currencySlot_;
    ui::CurrencyPicker* currencies_ = nullptr;
    ui::AppField* kindField_;
    KindOption* personal_;
    KindOption* savings_;
    QWidget* amountSlot_;
    ui::AmountField* amount_ = nullptr;
    std::optional<bool> amountKind_;
    platform::Subscription session_;
};

class NewWalletFooter final : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        WalletSheetServices services;
        QPointer<ui::ToastController> toasts;
        std::function<void(const QString&)> openWallet;
    };

    NewWalletFooter(NewWalletForm* form, Inputs inputs, QWidget* parent = nullptr);
    ui::SubmitButton* button() const { return button_; }
    void press();

  private:
    void apply();

    QPointer<NewWalletForm> form_;
    Inputs inputs_;
    std::optional<l10n::Strings> strings_;
    ui::SubmitButton* button_;
};

// The custom range sheet's body: two date fields and the confirm button, which explains itself
// while the days cannot make a range.
class CustomRangeBody final : public QWidget {
    Q_OBJECT

  public:
    CustomRangeBody(QString from, QString to, const QString& today, QWidget* parent);

    const QString& from() const { return from_; }
    const QString& to() const { return to_; }
    // As picked in the two fields.
    void setDays(const QString& from, const QString& to);
    ui::SubmitButton* submitButton() const { return submit_; }

  private:
    void apply();

    QString from_;
    QString to_;
    ui::DateField* fromField_ = nullptr;
    ui::DateField* toField_ = nullptr;
    ui::SubmitButton* submit_ = nullptr;
};

}  // namespace tobrix::wallet
