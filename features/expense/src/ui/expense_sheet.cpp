/*
 * Builds the body and the footer of the expense sheet over one shared ExpenseForm. Both work the
 * same way: the constructor creates the widgets, user input goes straight into the form, and the
 * form's changed signal leads to apply(), which copies form values and localized texts back into
 * the widgets. apply() does nothing until the strings have arrived through StringsScope::bind. The
 * body ends the form's life by handing it to disposeAfterSheet, so both widgets hold it through a
 * QPointer and check it before use.
 */
#include "features/expense/src/ui/expense_sheet.h"

#include <QTimer>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "features/expense/src/state/expense_form.h"
#include "features/expense/src/state/expense_sheet_state.h"
#include "features/expense/src/state/text_controller.h"
#include "features/expense/src/ui/address_field.h"
#include "features/expense/src/ui/expense_sections.h"
#include "features/expense/src/ui/expense_sheet_controller.h"
#include "features/offline/public/offline.h"
#include "features/people/public/group_view.h"
#include "features/settle/public/party_flow.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/pickers/date_field.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::expense {

namespace {

constexpr int kBodySpacing = 16;
constexpr int kDescriptionMax = 120;
constexpr int kNoteMax = 500;
constexpr int kErrorSize = 13;
constexpr int kMediumWeight = 500;
// Used twice: between the category label and its picker, and between the footer's error line and
// button.
constexpr int kCaptionGap = 8;

// Ties a field and a controller together in both directions, starting from the controller's text.
// The field's callback holds `text` by reference, so the controller must live as long as the field
// can report edits.
void bindText(ui::AppTextField* field, TextController& text, QObject* context) {
    field->setText(text.text());
    field->setOnChanged([field, &text](const QString& edited) {
        // The selection is read along with the text so the controller knows the caret position as
        // well.
        const ui::TextEditingValue value = field->value();
        text.setValue(edited, value.selectionBase, value.selectionExtent);
    });
    QObject::connect(&text, &TextController::changed, context, [field, &text] {
        // After a keystroke both sides already hold the same text and the field is left alone.
        // Only a text changed elsewhere is written back.
        if (field->text() != text.text()) {
            field->setText(text.text());
        }
    });
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Body

ExpenseBody::ExpenseBody(ExpenseForm* form, ExpenseBodyInputs inputs, QWidget* parent)
    : QWidget(parent), form_(form), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("expense-body"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kBodySpacing);
    // Read from the member, since the parameter `inputs` was moved from in the initializer list.
    const ExpenseServices& services = inputs_.services;

    // Comes before the other blocks so that the offer stands at the top of the column. It needs
    // the flag, a store, and a draft that belongs to this form's group.
    if (inputs_.offerDraft && inputs_.store) {
        if (const std::optional<GroupExpenseDraft> draft = draftToOffer(*inputs_.store, *form)) {
            // Copied because the button callbacks run long after `draft` has gone out of scope.
            const GroupExpenseDraft found = *draft;
            offer_ = new ui::ContinueDraftOffer(
                [this, found] {
                    continueDraft(form_, inputs_.store.get(), found);
                    hideOffer();
                },
                [this] {
                    dropDraft(inputs_.store.get());
                    hideOffer();
                },
                this);
            offer_->setObjectName(QStringLiteral("expense-offer"));
            layout_->addWidget(offer_);
        }
    }

    // With fixed pricing only the recap is built. amount_, currencySlot_, direction_ and split_
    // then stay null, which apply() and groupArrived() check for.
    if (form->pricingEditable()) {
        // An edit outside a group has just two sides, so a two-way switch takes the place of the
        // payer picker: true means the payer is me.
        if (form->editing() && !form->groupId()) {
            const QString me = form->myId();
            const l10n::Strings s = l10n::StringsScope::of(parent);
            std::vector<std::pair<bool, QString>> segments{{true, s.expensesYouGive()},
                                                           {false, s.expensesYouGet()}};
            // Child widgets are destroyed after ~ExpenseBody has given the form away, so their
            // callbacks hold it weakly and check it first.
            const QPointer<ExpenseForm> target = form_;
            direction_ = new ui::Segmented<bool>(
                segments, form->payerId() == me,
                [target](const bool& give) {
                    if (target) {
                        target->setYouGive(give);
                    }
                },
                {}, this);
            direction_->setObjectName(QStringLiteral("expense-direction"));
            layout_->addWidget(direction_);
        }
        // Only a new expense shows quick amounts; the group's own arrive with its detail.
        const std::optional<QList<core::AmountSample>> chips =
            form->editing() ? std::nullopt
                            : std::optional<QList<core::AmountSample>>(
                                  inputs_.scope.value_or(QList<core::AmountSample>()));
        // An edit passes no list at all. A new expense without a given scope starts with an empty
        // one, which groupArrived() later replaces with the group's samples.
        amount_ = new AmountCard(form, chips, inputs_.global, this);
        layout_->addWidget(amount_);
        // Keeps the currency picker's place in the column. apply() replaces the picker when its
        // options change, and adding the new one to layout_ directly would put it at the bottom.
        currencySlot_ = new QWidget(this);
        auto* slotLayout = new QVBoxLayout(currencySlot_);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        layout_->addWidget(currencySlot_);
        if (form->groupId()) {
            payers_ = new PayerPicker(form, this);
            layout_->addWidget(payers_);
            // Container and group id are copied into the retry callback, so it needs neither the
            // form nor this widget.
            platform::ProviderContainer* container = services.container;
            const QString groupId = *form->groupId();
            split_ = new SplitSection(
                form, services.online, services.writes.get(),
                [container, groupId] {
                    if (container) {
                        core::spawn(people::refreshGroup(*container, groupId), QStringLiteral("retry group"));
                    }
                },
                this);
            layout_->addWidget(split_);
        }
    } else {
        recap_ = new ExpenseRecap(form, this);
        layout_->addWidget(recap_);
    }

    // No label or hint is set here, as both depend on the language. apply() sets them once the
    // strings are there.
    ui::AppTextField::Options description;
    description.maxLength = kDescriptionMax;
    description.textCapitalization = ui::TextCapitalization::sentences;
    description_ = new ui::AppTextField(description, this);
    description_->setObjectName(QStringLiteral("expense-description"));
    bindText(description_, form->descriptionController(), this);
    layout_->addWidget(description_);

    ui::DateField::Options date;
    date.value = form->day();
    // The form's own idea of today is used, so the field and the form cannot disagree around
    // midnight.
    date.today = form->today();
    const QPointer<ExpenseForm> target = form_;
    date.onChanged = [target](const QString& day) {
        if (target) {
            target->setDay(day);
        }
    };
    date_ = new ui::DateField(date, this);
    date_->setObjectName(QStringLiteral("expense-date"));
    layout_->addWidget(date_);

    // Label and picker share a column of their own, which keeps them 8 apart while the blocks of
    // the body are 16 apart.
    auto* category = new QWidget(this);
    auto* categoryColumn = new QVBoxLayout(category);
    categoryColumn->setContentsMargins(0, 0, 0, 0);
    categoryColumn->setSpacing(kCaptionGap);
    categoryLabel_ = new FormLabel(QString(), category);
    categoryColumn->addWidget(categoryLabel_);
    categories_ = new ui::CategoryPicker(
        form->category(),
        [target](std::optional<QString> key) {
            if (target) {
                target->setCategory(key);
            }
        },
        ui::CategoryPicker::expenseKeys(), true, category);
    categories_->setObjectName(QStringLiteral("expense-category"));
    categoryColumn->addWidget(categories_);
    layout_->addWidget(category);

    ui::AppTextField::Options note;
    note.maxLength = kNoteMax;
    note.maxLines = 4;
    note.minLines = 1;
    note.textCapitalization = ui::TextCapitalization::sentences;
    note_ = new ui::AppTextField(note, this);
    note_->setObjectName(QStringLiteral("expense-note"));
    bindText(note_, form->noteController(), this);
    layout_->addWidget(note_);

    // Only an edit has the address field. For a new expense address_ stays null and apply() passes
    // over it.
    if (form->editing()) {
        address_ = new AddressField(form->addressController(), QString(), services.address,
                                    services.addressLookupEnabled, this);
        address_->textField()->setObjectName(QStringLiteral("expense-address"));
        layout_->addWidget(address_);
    }

    // Both the optional and the callable inside it may be empty, and the builder may still return
    // null, so each is checked before the row joins the layout.
    if (services.receiptRow && *services.receiptRow) {
        receiptRow_ = (*services.receiptRow)(this, *form);
        if (receiptRow_) {
            receiptRow_->setObjectName(QStringLiteral("expense-receipt"));
            layout_->addWidget(receiptRow_);
        }
    }

    // The connections come last because apply() uses the description, date, category and note
    // widgets without null checks. They must exist before the first signal or callback.
    connect(form, &ExpenseForm::changed, this, &ExpenseBody::apply);
    if (services.session) {
        // Signing out empties userCurrencies_, which leaves the form's own currency as the main
        // input for the options. A call that comes before the strings ends at the guard in
        // apply().
        session_ = services.session->sessionValue(this, [this](const api::SessionState& state) {
            userCurrencies_ = state.user ? state.user->currencies() : QString();
            apply();
        });
    }
    // strings_ is set only here, so this callback brings the first apply() that has any effect.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
    if (form->groupId() && services.container) {
        // The group's state feeds three things: the member list, the failure shown by the split
        // section, and the quick amounts.
        groupWatch_ = people::groupDetailProvider(*services.container, *form->groupId(), this,
                                                  [this](const data::QueryState<api::GroupDetail>& state) {
                                                      // Handled once the current frame is over, and only
                                                      // while the body is there.
                                                      QTimer::singleShot(
                                                          0, this, [this, state] { groupArrived(state); });
                                                  });
    }
}

// The order matters: the group watch ends first so no state arrives during teardown, then the
// draft is settled while the form can still be read, and only then is the form handed on. An edit
// has no store and skips the draft step.
ExpenseBody::~ExpenseBody() {
    groupWatch_.reset();
    ExpenseForm* form = form_.data();
    if (form && inputs_.store) {
        keepDraftOnClose(*form, *inputs_.store);
    }
    settle::disposeAfterSheet(form);
}

// Called from the offer's own button callbacks, so the widget is hidden at once but deleted later.
// Clearing the pointer makes a second call do nothing.
void ExpenseBody::hideOffer() {
    if (offer_) {
        offer_->hide();
        offer_->deleteLater();
        offer_ = nullptr;
    }
}

// Stores the state before anything else, because apply() reads group_ to decide whether the split
// section shows a failure.
void ExpenseBody::groupArrived(const std::optional<data::QueryState<api::GroupDetail>>& state) {
    group_ = state;
    if (!form_) {
        return;
    }
    if (state && state->data) {
        // The quick amounts are set once, from the first state with data, so a later refresh does
        // not swap them under the user's finger. A scope given by the caller takes precedence.
        if (!inputs_.scope && !scopeSet_ && amount_ && !form_->editing()) {
            scopeSet_ = true;
            amount_->setScope(groupAmountScope(*state->data));
        }
        // Unlike the quick amounts, the members are passed on with each state that has data, so
        // the form follows changes in the group.
        form_->setGroupMembers(participantsOf(state->data->members()));
    }
    // Runs without data too, since a failed load has to reach the split section.
    apply();
}

// Brings the widgets in line with the form and the strings. It runs on each form change, so it
// updates in place and rebuilds only the currency picker, and that only when needed.
void ExpenseBody::apply() {
    if (!form_ || !strings_) {
        return;
    }
    const ExpenseForm& form = *form_;
    const l10n::Strings& s = *strings_;
    if (currencySlot_) {
        const QStringList options = expenseCurrencyOptions(form.currency(), userCurrencies_);
        // The picker is rebuilt on the first run or when the list differs. With an unchanged list,
        // choosing another currency only moves the selection.
        if (options != currencyOptions_ || !currencies_) {
            currencyOptions_ = options;
            if (currencies_) {
                // It may be running the tap that led here.
                currencies_->hide();
                currencies_->deleteLater();
            }
            const QPointer<ExpenseForm> target = form_;
            currencies_ = new ui::CurrencyPicker(
                options, form.currency(),
                [target](const QString& code) {
                    if (target) {
                        target->setCurrency(code);
                    }
                },
                currencySlot_);
            currencies_->setObjectName(QStringLiteral("expense-currencies"));
            currencySlot_->layout()->addWidget(currencies_);
        } else {
            currencies_->setSelected(form.currency());
        }
        // A single option leaves nothing to choose, so the slot is hidden with one currency and
        // shown from two on.
        currencySlot_->setVisible(currencyOptions_.size() >= 2);
    }
    if (direction_) {
        // direction_ is declared as the base type, but the constructor assigns it nothing except a
        // Segmented<bool>, which makes this cast valid.
        static_cast<ui::Segmented<bool>*>(direction_)->setSelected(form.payerId() == form.myId());
    }
    if (split_) {
        // A failure counts only while the form has no members. If a later refresh fails, the split
        // stays usable with those already loaded.
        split_->setFailed(!form.membersLoaded() && group_ && groupFailed(*group_));
    }
    // Only label and hint are set. The texts of the description and the note travel through
    // bindText().
    description_->setLabel(optionalLabel(s, s.commonDescription()));
    description_->setHint(s.expensesDescriptionPlaceholder());
    date_->setLabel(s.commonDate());
    date_->setValue(form.day());
    categoryLabel_->setText(s.commonCategory());
    categories_->setSelected(form.category());
    note_->setLabel(optionalLabel(s, s.commonNote()));
    if (address_) {
        address_->textField()->setLabel(optionalLabel(s, s.expensesAddress()));
    }
}

// -------------------------------------------------------------------------------------------------
// Footer

ExpenseFooter::ExpenseFooter(ExpenseForm* form, GroupSaveContext save, ExpenseServices services,
                             QWidget* parent)
    : QWidget(parent), form_(form), save_(std::move(save)), services_(std::move(services)) {
    setObjectName(QStringLiteral("expense-footer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kCaptionGap);
    error_ = new ui::TextLabel(
        QString(), ui::TobrixTypeScale::of(parent).footnote.withSize(kErrorSize).withWeight(kMediumWeight),
        this);
    error_->setObjectName(QStringLiteral("expense-error"));
    error_->setColorRole(&ui::TokenColors::danger);
    error_->setAlignment(Qt::AlignHCenter);
    error_->setWordWrap(true);
    error_->setMaxLines(0);
    // Hidden until apply() finds an error that is not empty.
    error_->hide();
    layout->addWidget(error_);
    button_ = new ui::SubmitButton(QString(), nullptr, {}, this);
    button_->setObjectName(QStringLiteral("expense-save"));
    layout->addWidget(button_);
    connect(form, &ExpenseForm::changed, this, &ExpenseFooter::apply);
    if (services_.online) {
        // online_ starts as true, so without a connection service, or before its first report,
        // edits are not held back.
        onlineWatch_ = services_.online->value(this, [this](const bool& online) {
            online_ = online;
            apply();
        });
    }
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
}

std::optional<QString> ExpenseFooter::reason() const {
    if (!form_ || !strings_) {
        return std::nullopt;
    }
    // The connection is checked first and only for an edit, which is sent directly. A new expense
    // can wait in the outbox, so being offline does not block it.
    if (form_->editing() && !online_) {
        return strings_->commonNeedsInternet();
    }
    return saveReason(*strings_, *form_, uiLanguageOf(this));
}

void ExpenseFooter::apply() {
    if (!form_ || !strings_) {
        return;
    }
    const std::optional<QString> why = reason();
    const std::optional<QString>& error = form_->error();
    error_->setVisible(error.has_value() && !error->isEmpty());
    // When the error goes away, the label is only hidden and keeps its old text. The accessible
    // name is set together with the text so that both say the same.
    if (error && error_->text() != *error) {
        error_->setText(*error);
        error_->setAccessibleName(*error);
    }
    button_->setLabel(strings_->expensesSaveExpense());
    button_->setLoading(form_->busy());
    // With no reason of its own, the button can only be disabled because the form is busy, so the
    // loading text stands in.
    button_->setDisabledReason(why.value_or(strings_->commonLoading()));
    const bool enabled = !why && !form_->busy();
    // Replaced on each run: the button has a handler only while nothing blocks saving and no save
    // is under way.
    button_->setOnPressed(enabled ? std::function<void()>([this] { save(); }) : nullptr);
}

// Public, so it can be called without the button and checks form and strings itself. An edit and a
// new expense part ways here.
void ExpenseFooter::save() {
    if (!form_ || !strings_) {
        return;
    }
    if (form_->editing()) {
        saveEdit();
        return;
    }
    // Works on a copy, because the connection state and the closing callback belong to this one
    // press.
    GroupSaveContext context = save_;
    // Read at the moment of the press. Without a connection service the device counts as online.
    context.online = !services_.online || services_.online->value();
    // Saving may finish after the sheet has gone, so the callback closes it only if this footer
    // still exists.
    QPointer<ExpenseFooter> self(this);
    context.kept = [self] {
        if (self) {
            ui::AdaptiveSheetScope::closeWith(self);
        }
    };
    createGroupExpense(*form_, context);
}

// Repeats the button's conditions, as save() can be reached without it, and also refuses a form
// that was already submitted. save() has checked form_ and strings_ before this point.
void ExpenseFooter::saveEdit() {
    if (!online_ || form_->issue() || form_->busy() || form_->submitted) {
        return;
    }
    sendExpenseEdit(this, form_, services_, save_.toasts, strings_->expensesUpdated());
}

}  // namespace tobrix::expense
