/*
 * Shows and edits the money part of a group expense, with the small layout helpers its blocks
 * share. The amount card, payer chips, issue line and split section follow one cycle: a control
 * writes to the shared ExpenseForm, the form's changed signal runs apply() in each block, and
 * apply() repaints from the form and the current strings. Each of these apply() methods returns
 * early until strings have arrived and once the form is gone. ExpenseRecap stands outside the
 * cycle: it reads the stored expense once and afterwards follows the language alone.
 */
#include "features/expense/src/ui/expense_sections.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <optional>

#include "features/expense/src/state/expense_form.h"
#include "features/expense/src/state/expense_sheet_state.h"
#include "features/expense/src/state/text_controller.h"
#include "features/expense/src/ui/expense_save.h"
#include "features/expense/src/ui/split_editor.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"

namespace tobrix::expense {

namespace {

constexpr int kLabelSize = 13;
constexpr int kSemiBold = 600;
constexpr int kChipAvatar = 20;
constexpr int kRecapAvatar = 40;
// Left, top, right, bottom; shared by the amount, summary and recap cards so that their contents
// line up.
const QMargins kCardPadding(16, 14, 16, 14);
const QString kSplitIcon = QStringLiteral("tune");

}  // namespace

// The layout installs itself on the widget, which must not have one yet: Qt refuses a second
// layout.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Looked up at each call and not cached, so a repaint after a language change formats amounts in
// the new language.
QString uiLanguageOf(const QWidget* place) {
    if (const l10n::StringsScope* scope = l10n::StringsScope::find(place)) {
        return scope->translator()->code();
    }
    return QStringLiteral("en");
}

FormLabel::FormLabel(const QString& text, QWidget* parent)
    : ui::TextLabel(text, ui::TobrixTypeScale::of(parent).footnote.withSize(kLabelSize).withWeight(kSemiBold),
                    parent) {
    setColorRole(&ui::TokenColors::textSecondary);
    setWordWrap(true);
    setMaxLines(0);
}

// -------------------------------------------------------------------------------------------------
// Amount card

AmountCard::AmountCard(ExpenseForm* form, std::optional<QList<core::AmountSample>> scope,
                       QMap<QString, QList<qint64>> global, QWidget* parent)
    : QWidget(parent), form_(form), scope_(std::move(scope)), global_(std::move(global)) {
    auto* content = new QWidget();
    QVBoxLayout* inner = column(content, kRowGap);
    ui::AmountField::Options options;
    options.currency = form->currency();
    options.nextOnEnter = true;
    // The callback reads amount_ when it runs, so the member has to be assigned before the text
    // can change; setText() therefore comes after the assignment. The raw this is enough because
    // the field lives inside this card.
    options.onChanged = [this](const QString& text) {
        if (form_) {
            // The selection travels with the text, so the form's controller knows the caret
            // position too.
            const ui::TextEditingValue value = amount_->field()->value();
            form_->amountController().setValue(text, value.selectionBase, value.selectionExtent);
        }
    };
    amount_ = new ui::AmountField(options, content);
    amount_->setObjectName(QStringLiteral("expense-amount"));
    amount_->setText(form->amountController().text());
    inner->addWidget(amount_);
    // Decided once: a card built without a scope has no chips for its whole life, and setScope()
    // then does nothing.
    if (scope_) {
        quick_ = new ui::QuickAmounts({}, content);
        quick_->setObjectName(QStringLiteral("expense-quick"));
        inner->addWidget(quick_);
    }
    QVBoxLayout* layout = column(this, 0);
    layout->addWidget(new ui::AppCard(content, {.padding = kCardPadding}, this));
    connect(form, &ExpenseForm::changed, this, &AmountCard::apply);
    // Bound after the widgets are made, because apply() uses amount_ and quick_.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
}

void AmountCard::setScope(QList<core::AmountSample> scope) {
    if (!quick_) {
        return;
    }
    scope_ = std::move(scope);
    // Changes the samples key even when the form's chipsKey stays the same: with chipsKey 3, "3:0"
    // becomes "3:1".
    ++scopeGeneration_;
    apply();
}

void AmountCard::apply() {
    if (!form_ || !strings_) {
        return;
    }
    amount_->field()->setLabel(amountLabel(*strings_, form_->currency()));
    amount_->setCurrency(form_->currency());
    // Typed text that comes back through the form already matches, so the field is not rewritten
    // under the user's caret. A differing text, such as a picked quick amount, is copied in.
    if (amount_->text() != form_->amountController().text()) {
        amount_->setText(form_->amountController().text());
    }
    if (quick_) {
        ui::QuickAmounts::Inputs inputs;
        inputs.scope = scope_.value_or(QList<core::AmountSample>());
        inputs.global = global_;
        inputs.currency = form_->currency();
        inputs.fieldText = form_->amountController().text();
        // The colon keeps the two counters apart: 1 and 12 give "1:12", 11 and 2 give "11:2",
        // where plain joining would give 112 for both.
        inputs.samplesKey =
            QString::number(form_->chipsKey()) + QLatin1Char(':') + QString::number(scopeGeneration_);
        const QPointer<ExpenseForm> form = form_;
        // A pick goes to the form and not to the field, so the form stays the one source of the
        // amount; apply() then brings the field into line.
        inputs.onPick = [form](const QString& text) {
            if (form) {
                form->amountController().setText(text);
            }
        };
        quick_->setInputs(std::move(inputs));
    }
}

// -------------------------------------------------------------------------------------------------
// Payer picker

PayerPicker::PayerPicker(ExpenseForm* form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName(QStringLiteral("expense-payers"));
    layout_ = column(this, kSectionGap);
    connect(form, &ExpenseForm::changed, this, &PayerPicker::apply);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        // The caption is not part of the signature. Forgetting the signature lets apply() build
        // caption and chips again in the new language.
        shown_.clear();
        apply();
    });
}

void PayerPicker::apply() {
    if (!form_ || !strings_) {
        return;
    }
    const ExpenseForm& form = *form_;
    const QList<PayerChip> planned = payerChips(*strings_, form);
    const QString signature = payerChipsSignature(planned);
    // While the signature holds, the chips stay and the loop at the end just moves the selection.
    // The flow_ test covers the first run, when there are no chips yet.
    if (signature != shown_ || !flow_) {
        shown_ = signature;
        // The chips are made anew; the old ones may be running the tap that led here.
        while (QLayoutItem* item = layout_->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                // Deletion waits for the event loop, so the old widget is hidden now; otherwise it
                // would stay visible beside its replacement.
                old->hide();
                old->deleteLater();
            }
            // takeAt() passes ownership of the layout item to the caller. Deleting the item does
            // not delete its widget, which deleteLater() handles.
            delete item;
        }
        layout_->addWidget(new FormLabel(strings_->expensesPaidBy(), this));
        flow_ = new ui::ChipFlow(true, this);
        QList<QWidget*> chips;
        const QPointer<ExpenseForm> target = form_;
        for (const PayerChip& chip : planned) {
            ui::PickChip::Options options;
            options.label = chip.label;
            options.leading = new ui::Avatar(chip.avatar, kChipAvatar);
            if (chip.selectable) {
                // Copied because planned, and the chip in it, are gone by the time of a tap.
                const QString id = chip.id;
                options.onTap = [target, id] {
                    if (target) {
                        target->setPayer(id);
                    }
                };
            } else {
                // A payer who cannot be chosen still gets a chip, but its tap leaves the form
                // alone.
                options.onTap = [] {};
            }
            auto* made = new ui::PickChip(options);
            // The name is also the key for the selection below: payer id "u7" makes "payer-u7".
            // Changing the pattern here means changing it there.
            made->setObjectName(QStringLiteral("payer-") + chip.id);
            chips.append(made);
        }
        flow_->setChildren(chips);
        layout_->addWidget(flow_);
    }
    for (QWidget* child : flow_->children()) {
        // The cast is unchecked and relies on flow_ holding nothing but the PickChips made above;
        // another kind of widget in the flow would break it.
        auto* chip = static_cast<ui::PickChip*>(child);
        chip->setSelected(chip->objectName() == QStringLiteral("payer-") + form.payerId());
    }
}

// -------------------------------------------------------------------------------------------------
// Split issue line

SplitIssueLine::SplitIssueLine(ExpenseForm* form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName(QStringLiteral("split-issue"));
    QVBoxLayout* layout = column(this, kSectionGap);
    text_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote, this);
    text_->setColorRole(&ui::TokenColors::danger);
    text_->setWordWrap(true);
    text_->setMaxLines(0);
    text_->setAccessibleDescription(QStringLiteral("live"));
    layout->addWidget(text_);
    ui::AppButton::Options options;
    options.variant = ui::AppButtonVariant::soft;
    options.size = ui::AppButtonSize::sm;
    rest_ = new ui::AppButton(
        QString(),
        [this] {
            // There is no repaint here: the form's changed signal leads back to apply(), which
            // updates or hides the line.
            if (form_) {
                form_->resetLocks();
            }
        },
        options, this);
    rest_->setObjectName(QStringLiteral("split-rest"));
    // An alignment keeps the button at its own width instead of stretching it over the column;
    // leading means the right side in right-to-left layouts.
    layout->addWidget(rest_, 0, Qt::AlignLeading);
    connect(form, &ExpenseForm::changed, this, &SplitIssueLine::apply);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
}

void SplitIssueLine::apply() {
    if (!form_ || !strings_) {
        return;
    }
    // Read once and used for both the text and the button, so the two speak of the same issue.
    const std::optional<ExpenseIssue> issue = form_->issue();
    const std::optional<QString> text = splitIssueText(*strings_, *form_, issue, uiLanguageOf(this));
    setVisible(text.has_value());
    // The old text stays in the hidden label; it is compared again when the next issue appears.
    if (!text) {
        return;
    }
    // apply() runs on each form change, so an unchanged sentence is not set again.
    if (text_->text() != *text) {
        text_->setText(*text);
        // Heard by assistive technology as soon as it changes.
        text_->setAccessibleName(*text);
    }
    rest_->setLabel(strings_->expensesSplitRest());
    // Not every split issue can be solved by sharing the rest, so the button has its own condition
    // and may be hidden while the text shows.
    rest_->setVisible(offersSplitRest(issue));
}

// -------------------------------------------------------------------------------------------------
// Split section

SplitSection::SplitSection(ExpenseForm* form, const platform::Watched<bool>* online, ExpenseWrites* writes,
                           std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), form_(form), online_(online), writes_(writes), onRetry_(std::move(onRetry)) {
    setObjectName(QStringLiteral("split-section"));
    layout_ = column(this, kSectionGap);
    // Groups the issue line and the editor so that a failure hides both at once. It stays visible
    // while the split is folded, so an issue can be seen without opening the editor.
    open_ = new QWidget(this);
    QVBoxLayout* openLayout = column(open_, kSectionGap);
    issue_ = new SplitIssueLine(form, open_);
    openLayout->addWidget(issue_);
    layout_->addWidget(open_);
    connect(form, &ExpenseForm::changed, this, &SplitSection::apply);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        // The title is written when the summary card is built, so a language change has to force a
        // new card.
        summaryLoaded_.reset();
        apply();
    });
}

void SplitSection::setFailed(bool failed) {
    // Repeating the same state does nothing; a real change repaints at once without waiting for
    // the form.
    if (failed_ != failed) {
        failed_ = failed;
        apply();
    }
}

QString SplitSection::subtitle() const {
    if (!form_ || !strings_) {
        return QString();
    }
    return splitSubtitle(*strings_, *form_);
}

// Expects form_ and strings_ to be set, which apply() checks before calling it.
void SplitSection::rebuildSummary() {
    const bool loaded = form_->membersLoaded();
    // An empty summaryLoaded_ equals neither true nor false, so a reset leads to a rebuild even
    // when the loaded state is unchanged.
    if (summaryLoaded_ == loaded && summary_) {
        return;
    }
    summaryLoaded_ = loaded;
    if (summary_) {
        // title_, subtitle_ and chevron_ still point into the old card here; all three are
        // replaced below before apply() uses them.
        summary_->hide();
        summary_->deleteLater();
    }
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kRowGap);
    row->addWidget(new ui::IconGlyph(kSplitIcon, kIconSize, &ui::TokenColors::accent, content), 0,
                   Qt::AlignVCenter);
    auto* texts = new QWidget(content);
    QVBoxLayout* textColumn = column(texts, 2);
    title_ = new ui::TextLabel(strings_->expensesSplitTitle(), ui::TobrixTypeScale::of(this).headline, texts);
    subtitle_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote, texts);
    subtitle_->setColorRole(&ui::TokenColors::textSecondary);
    textColumn->addWidget(title_);
    textColumn->addWidget(subtitle_);
    // The stretch gives the texts all spare width, which pushes the chevron to the trailing edge.
    row->addWidget(texts, 1);
    chevron_ =
        new ui::IconGlyph(QStringLiteral("expand_more"), kIconSize, &ui::TokenColors::textSecondary, content);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    ui::AppCard::Options options;
    options.padding = kCardPadding;
    // The tap is fixed when the card is built, so the card is made anew once the members arrive.
    // Until then it cannot be opened.
    if (loaded) {
        const QPointer<ExpenseForm> form = form_;
        options.onTap = [form] {
            if (form) {
                form->setSplitOpen(!form->splitOpen());
            }
        };
    }
    summary_ = new ui::AppCard(content, options, this);
    summary_->setObjectName(QStringLiteral("split-summary"));
    // Position 0 keeps a rebuilt card above open_, which the constructor has already added.
    layout_->insertWidget(0, summary_);
}

void SplitSection::apply() {
    if (!form_ || !strings_) {
        return;
    }
    // This branch comes before rebuildSummary(), so summary_ may still be null. An open editor is
    // hidden with open_ but not destroyed, so it is there again if the split is still open after
    // recovery.
    if (failed_) {
        if (!error_) {
            error_ = new ui::ErrorState(strings_->commonErrorBody(), strings_->commonRetry(), onRetry_, this);
            error_->setObjectName(QStringLiteral("split-error"));
            layout_->addWidget(error_);
        }
        error_->show();
        if (summary_) {
            summary_->hide();
        }
        open_->hide();
        return;
    }
    if (error_) {
        error_->hide();
        // Deferred because the retry button inside this widget may be what led here. Clearing the
        // pointer makes the next failure build a fresh widget and lets errorState() report none.
        error_->deleteLater();
        error_ = nullptr;
    }
    // Has to come before the lines below: the card and its labels are null until the first build.
    rebuildSummary();
    summary_->show();
    open_->show();
    const QString sub = subtitle();
    subtitle_->setText(sub);
    chevron_->setName(form_->splitOpen() ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    // Gives the whole card one spoken name: the title, the current split and what a tap is for.
    summary_->setAccessibleName(strings_->expensesSplitTitle() + QStringLiteral(", ") + sub +
                                QStringLiteral(", ") + strings_->expensesEditSplit());
    // The editor exists just while the split is open and the members are loaded. Folding destroys
    // it, so anything that must survive belongs in the form.
    const bool showEditor = form_->splitOpen() && form_->membersLoaded();
    if (showEditor && !editor_) {
        editor_ = new SplitEditor(form_, online_, writes_, open_);
        open_->layout()->addWidget(editor_);
    } else if (!showEditor && editor_) {
        editor_->hide();
        editor_->deleteLater();
        editor_ = nullptr;
    }
}

// -------------------------------------------------------------------------------------------------
// Recap

ExpenseRecap::ExpenseRecap(ExpenseForm* form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName(QStringLiteral("expense-recap"));
    // A copy for the constructor's use; a form that edits nothing gives default values instead of
    // an error. The avatar and amount are set from it once, with no link to the form's changed
    // signal.
    const EditingExpense stored = form->editing().value_or(EditingExpense{});
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kRowGap);
    row->addWidget(new ui::Avatar(stored.paidByName, kRecapAvatar, content), 0, Qt::AlignVCenter);
    auto* texts = new QWidget(content);
    QVBoxLayout* textColumn = column(texts, 2);
    payer_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, texts);
    payer_->setColorRole(&ui::TokenColors::textSecondary);
    textColumn->addWidget(payer_);
    ui::Money::Options options;
    options.size = ui::MoneySize::large;
    options.colorRole = &ui::TokenColors::text;
    auto* money = new ui::Money(stored.amountCents, moneyCode(stored.currency), options, texts);
    money->setObjectName(QStringLiteral("recap-amount"));
    textColumn->addWidget(money, 0, Qt::AlignLeading);
    row->addWidget(texts, 1);
    QVBoxLayout* layout = column(this, 0);
    layout->addWidget(new ui::AppCard(content, {.padding = kCardPadding}, this));
    const bool mine = stored.paidById == form->myId();
    const QString payerName = stored.paidByName;
    // Runs again on a language change, long after stored is gone, so the callback carries its own
    // copies of the two values it needs.
    l10n::StringsScope::bind(this, [this, mine, payerName](const l10n::Strings& s) {
        payer_->setText(mine ? s.expensesPaidByYou() : s.expensesPaidByLabel(payerName));
    });
}

}  // namespace tobrix::expense
