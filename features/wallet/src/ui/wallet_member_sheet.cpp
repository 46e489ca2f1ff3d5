/*
 * Asks for a new member's name and view scope in a sheet and hands the answer back as a
 * WalletMemberChoice. showWalletMemberSheet gives the sheet a builder that creates MemberStep. The
 * add button and submitting the name field both end in add(), which collects the input and closes
 * the sheet with it. The choice travels inside a std::any, so the type packed there has to stay
 * the type that showAdaptiveSheet is called with.
 */
#include <QVBoxLayout>

#include "features/wallet/public/wallet_sheets.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/forms/field_rules.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::wallet {

namespace {

constexpr int kMemberStepGap = 14;
constexpr int kMemberLabelGap = 6;
constexpr int kMemberNameLength = 60;

// The member sheet's body: the name in the wallet, what the member may see, and the add button.
class MemberStep final : public QWidget {
  public:
    MemberStep(const QString& name, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("wallet-member-step"));
        const l10n::Strings& s = l10n::StringsScope::of(this);
        const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(kMemberStepGap);

        ui::AppTextField::Options options;
        options.label = s.walletInviteeNameLabel();
        options.hint = s.walletInviteeNamePlaceholder();
        options.maxLength = kMemberNameLength;
        options.textCapitalization = ui::TextCapitalization::words;
        // Submitting from the keyboard takes the same path as the button, so both give the same
        // result.
        options.onSubmitted = [this](const QString&) { add(); };
        name_ = new ui::AppTextField(options, this);
        name_->setObjectName(QStringLiteral("wallet-member-name"));
        // The name passed by the caller is only a starting value; add() reads whatever the field
        // holds at the end.
        name_->setText(name);
        column->addWidget(name_);

        auto* scopeBox = new QWidget(this);
        auto* scopeColumn = new QVBoxLayout(scopeBox);
        scopeColumn->setContentsMargins(0, 0, 0, 0);
        scopeColumn->setSpacing(kMemberLabelGap);
        auto* label = new ui::TextLabel(s.walletInviteeScopeLabel(), scale.footnote, scopeBox);
        label->setColorRole(&ui::TokenColors::textSecondary);
        scopeColumn->addWidget(label);
        // The starting segment must equal the initial value of chosen_. add() reads chosen_ and
        // not the control, so with different defaults the sheet would show one scope and return
        // the other until the user picks a segment.
        scope_ = new ui::Segmented<QString>(
            {{QStringLiteral("all"), s.walletInviteeScopeAll()},
             {QStringLiteral("mine"), s.walletInviteeScopeMine()}},
            QStringLiteral("all"), [this](const QString& value) { chosen_ = value; }, {}, scopeBox);
        scope_->setObjectName(QStringLiteral("wallet-member-scope"));
        scopeColumn->addWidget(scope_);
        auto* hint = new ui::TextLabel(s.walletInviteeScopeHint(), scale.caption, scopeBox);
        hint->setColorRole(&ui::TokenColors::textSecondary);
        hint->setWordWrap(true);
        scopeColumn->addWidget(hint);
        column->addWidget(scopeBox);

        auto* button = new ui::AppButton(
            s.walletAddMember(), [this] { add(); }, {.size = ui::AppButtonSize::lg, .expand = true}, this);
        button->setObjectName(QStringLiteral("wallet-member-add"));
        column->addWidget(button);
    }

  private:
    // The name is optional. It is trimmed first, so " Ann " becomes "Ann", while an input of
    // spaces only leaves displayName unset instead of storing a blank name. Nothing is rejected
    // here: the sheet closes in either case.
    void add() {
        WalletMemberChoice choice;
        const QString name = name_->text().trimmed();
        if (!name.isEmpty()) {
            choice.displayName = name;
        }
        choice.viewScope = chosen_;
        ui::AdaptiveSheetScope::closeWith(this, std::any(choice));
    }

    ui::AppTextField* name_ = nullptr;
    ui::Segmented<QString>* scope_ = nullptr;
    QString chosen_ = QStringLiteral("all");
};

}  // namespace

// Not a coroutine itself: the title is read from the context at once, and the task of the sheet is
// passed straight on. The builder captures the name by value, so it does not depend on this
// function's parameter still being alive.
QCoro::Task<std::optional<WalletMemberChoice>> showWalletMemberSheet(QWidget* context, QString name) {
    ui::SheetOptions options;
    options.title = l10n::StringsScope::of(context).walletAddMember();
    return ui::showAdaptiveSheet<WalletMemberChoice>(
        context, [name](QWidget* parent) -> QWidget* { return new MemberStep(name, parent); },
        std::move(options));
}

}  // namespace tobrix::wallet
