/*
 * Builds the expense sheet's sections as widgets around one shared ExpenseForm: amount, payer,
 * split and a read-only recap. User input goes to the form through its setters or its amount
 * controller, and the editing sections listen to the form's changed signal and copy its state back
 * in their apply(). Strings arrive through a StringsScope binding, and apply() returns early until
 * they are there. The split section creates and drops its editor as the split opens and closes, so
 * the shares live in the form and not in the widgets. The recap takes the stored expense once and
 * ignores later changes.
 */
#include "features/expense/screens/expense_sections.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

#include "core/src/format/currency.h"
#include "core/src/util/async.h"
#include "features/expense/screens/expense_save.h"
#include "features/expense/src/state/expense_form.h"
#include "features/expense/src/state/expense_writes.h"
#include "features/expense/src/state/text_controller.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/clickable.h"
#include "ui/src/overlays/toast.h"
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
constexpr int kTickSize = 22;
constexpr int kSectionGap = 8;
constexpr int kRowGap = 12;
constexpr int kIconSize = 22;
const QMargins kCardPadding(16, 14, 16, 14);
const QString kSplitIcon = QStringLiteral("tune");
const QString kUnlockIcon = QStringLiteral("refresh");
const QString kAddPersonIcon = QStringLiteral("person_add");

// Passing the widget to the layout's constructor installs the layout on it, so a widget goes
// through here once and then owns the result. Margins are zeroed because cards and callers add
// their own.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Money widgets refuse codes that are not three letters; a queued body may carry anything.
QString moneyCode(const QString& currency) {
    // The length alone decides: "EUR" passes as it is, while an empty text or "EURO" becomes
    // "XXX", the ISO 4217 code for no currency.
    return currency.size() == 3 ? currency : QStringLiteral("XXX");
}

// The box in front of a person's name: filled with a check when ticked, outlined otherwise.
class TickBox final : public QWidget {
  public:
    explicit TickBox(QWidget* parent) : QWidget(parent) {
        setFixedSize(kTickSize, kTickSize);
        // Mouse events pass through to the parent, so a tap on the box toggles the row like a tap
        // on the name beside it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setTicked(bool ticked) {
        if (ticked_ != ticked) {
            ticked_ = ticked;
            update();
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of one pixel leaves room for the outline, whose 1.5 pen is centred on the
        // edge. In the 22 pixel widget the box runs from 1 to 21, so the check goes from (6, 11)
        // through (9.6, 14.6) to (16.2, 7.4).
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        constexpr qreal kRadius = 6;
        if (ticked_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(tokens.accent);
            painter.drawRoundedRect(box, kRadius, kRadius);
            QPainterPath check;
            check.moveTo(box.left() + box.width() * 0.25, box.center().y());
            check.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.68);
            check.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
            QPen pen(tokens.onAccent, 2.2);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(check);
        } else {
            painter.setPen(QPen(tokens.borderStrong, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, kRadius, kRadius);
        }
    }

  private:
    bool ticked_ = false;
};

// A member without a userId can't be the current user and goes by the stored name, even if that
// name matches.
QString personLabel(const l10n::Strings& s, const ExpenseForm& form, const Participant& member) {
    return member.userId && *member.userId == form.myId() ? s.commonYou() : member.name;
}

}  // namespace

// The language comes from the strings scope found for the widget, so the answer depends on where
// the widget sits in the tree. Without a scope it is English.
QString uiLanguageOf(const QWidget* place) {
    if (const l10n::StringsScope* scope = l10n::StringsScope::find(place)) {
        return scope->translator()->code();
    }
    return QStringLiteral("en");
}

// The type scale is looked up through the parent because the font is needed while the base is
// still being built, before the label itself can be asked.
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
    // The field and the form's amount controller are kept equal in both directions: onChanged
    // pushes typed text to the controller, and apply() pulls the controller's text back when it
    // differs.
    auto* content = new QWidget();
    QVBoxLayout* inner = column(content, kRowGap);
    ui::AmountField::Options options;
    options.currency = form->currency();
    options.nextOnEnter = true;
    // The selection is read from the field and stored together with the text, so the controller's
    // cursor matches the text it belongs to.
    options.onChanged = [this](const QString& text) {
        if (form_) {
            const ui::TextEditingValue value = amount_->field()->value();
            form_->amountController().setValue(text, value.selectionBase, value.selectionExtent);
        }
    };
    amount_ = new ui::AmountField(options, content);
    amount_->setObjectName(QStringLiteral("expense-amount"));
    amount_->setText(form->amountController().text());
    inner->addWidget(amount_);
    // Quick amounts exist only when a scope was given here, even an empty list. Without one quick_
    // stays null, and a later setScope() does nothing.
    if (scope_) {
        quick_ = new ui::QuickAmounts({}, content);
        quick_->setObjectName(QStringLiteral("expense-quick"));
        inner->addWidget(quick_);
    }
    QVBoxLayout* layout = column(this, 0);
    layout->addWidget(new ui::AppCard(content, {.padding = kCardPadding}, this));
    connect(form, &ExpenseForm::changed, this, &AmountCard::apply);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
}

// Replaces the samples behind the quick amounts, for a card that was built with a scope.
void AmountCard::setScope(QList<core::AmountSample> scope) {
    if (!quick_) {
        return;
    }
    scope_ = std::move(scope);
    // The counter is part of samplesKey, so new samples give a new key even when the form's
    // chipsKey stays the same: "4:0" becomes "4:1".
    ++scopeGeneration_;
    apply();
}

void AmountCard::apply() {
    if (!form_ || !strings_) {
        return;
    }
    amount_->field()->setLabel(strings_->commonAmount() + QStringLiteral(" (") +
                               core::currencySymbol(form_->currency()) + QLatin1Char(')'));
    amount_->setCurrency(form_->currency());
    // Text the user just typed comes back here already equal to the field. Writing only on a
    // difference leaves the field being edited alone.
    if (amount_->text() != form_->amountController().text()) {
        amount_->setText(form_->amountController().text());
    }
    if (quick_) {
        ui::QuickAmounts::Inputs inputs;
        inputs.scope = scope_.value_or(QList<core::AmountSample>());
        inputs.global = global_;
        inputs.currency = form_->currency();
        inputs.fieldText = form_->amountController().text();
        inputs.samplesKey =
            QString::number(form_->chipsKey()) + QLatin1Char(':') + QString::number(scopeGeneration_);
        // The handler is handed to the quick amounts, so it holds a guarded pointer to the form
        // instead of relying on this card. A pick goes to the controller, and the field takes it
        // over from the comparison above on the next apply().
        const QPointer<ExpenseForm> form = form_;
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
        // Clearing the signature forces a rebuild in the new language. The heading is not part of
        // the signature, so an unchanged set of chips would otherwise keep the old heading.
        shown_.clear();
        apply();
    });
}

// Plans the chips first, rebuilds the widgets only if the plan differs from what is shown, and
// then updates the selection on each call. A change of payer among the same people therefore keeps
// the existing chips.
void PayerPicker::apply() {
    if (!form_ || !strings_) {
        return;
    }
    const ExpenseForm& form = *form_;
    struct PayerChip {
        QString id;
        QString label;
        QString avatar;
        bool selectable;
    };
    QList<PayerChip> planned;
    const QList<Participant> payers = form.payers();
    bool known = false;
    for (const Participant& member : payers) {
        // An empty userId never equals the payer's id, so a member without an account can't count
        // as the payer.
        known = known || member.userId == form.payerId();
    }
    // A payer who is not in the list still gets a chip, placed first, so the current choice stays
    // visible. Its name is the "you" text for the current user, else the stored payer name when an
    // expense is being edited, else "?". Tapping it changes nothing.
    if (!known) {
        QString name;
        if (form.payerId() == form.myId()) {
            name = strings_->commonYou();
        } else if (form.editing() && !form.editing()->paidByName.isEmpty()) {
            name = form.editing()->paidByName;
        } else {
            name = QStringLiteral("?");
        }
        planned.append({form.payerId(), name, name, false});
    }
    for (const Participant& member : payers) {
        // The userId is read without a test, so payers() has to list only members who have one.
        planned.append({*member.userId, personLabel(*strings_, form, member), member.name, true});
    }
    // The signature joins id and label of each chip in order. The two control characters keep the
    // parts apart: without them id "a" with label "bc" would look the same as id "ab" with label
    // "c".
    QString signature;
    for (const PayerChip& chip : planned) {
        signature += chip.id + QChar(0x1F) + chip.label + QChar(0x1E);
    }
    if (signature != shown_ || !flow_) {
        shown_ = signature;
        // The chips are made anew; the old ones may be running the tap that led here.
        while (QLayoutItem* item = layout_->takeAt(0)) {
            // Taking an item out of a layout does not free its widget. The item can be deleted at
            // once, while the widget is hidden now and freed by the event loop.
            if (QWidget* old = item->widget()) {
                old->hide();
                old->deleteLater();
            }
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
                const QString id = chip.id;
                options.onTap = [target, id] {
                    if (target) {
                        target->setPayer(id);
                    }
                };
            } else {
                options.onTap = [] {};
            }
            auto* made = new ui::PickChip(options);
            made->setObjectName(QStringLiteral("payer-") + chip.id);
            chips.append(made);
        }
        flow_->setChildren(chips);
        layout_->addWidget(flow_);
    }
    // The cast relies on the flow holding nothing but the PickChips passed to setChildren() above.
    // The object name carries the payer's id, so a change to the naming must be made in both
    // places or no chip will be selected.
    for (QWidget* child : flow_->children()) {
        auto* chip = static_cast<ui::PickChip*>(child);
        chip->setSelected(chip->objectName() == QStringLiteral("payer-") + form.payerId());
    }
}

// -------------------------------------------------------------------------------------------------
// Share row

ShareRow::ShareRow(const QString& ref, const QString& currency, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), currency_(currency) {
    // The row knows nothing of the form: it reports through the callbacks and is told what to show
    // through setState(). The amount text is set from outside on field(), so setState() leaves it
    // alone.
    setObjectName(QStringLiteral("share-") + ref);
    setMinimumHeight(kMinHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSectionGap);

    auto* tapContent = new QWidget();
    auto* tapRow = new QHBoxLayout(tapContent);
    tapRow->setContentsMargins(0, 0, 0, 0);
    tapRow->setSpacing(kRowGap);
    tick_ = new TickBox(tapContent);
    tapRow->addWidget(tick_, 0, Qt::AlignVCenter);
    label_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(parent).body, tapContent);
    label_->setWordWrap(true);
    label_->setMaxLines(2);
    // A long name wraps and is cut rather than widening the row.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label_->setMinimumWidth(0);
    tapRow->addWidget(label_, 1, Qt::AlignVCenter);
    // The whole width up to the share field toggles, the box and the name at its start.
    toggle_ = new ui::Clickable(this);
    toggle_->setContent(tapContent);
    toggle_->onTap = callbacks.onToggle;
    toggle_->setAccessibleRole(QAccessible::CheckBox);
    toggle_->setMinimumHeight(kMinHeight);
    toggle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    toggle_->refresh();
    toggle_->setObjectName(QStringLiteral("toggle-") + ref);
    row->addWidget(toggle_, 1);

    ui::AmountField::Options options;
    options.currency = currency;
    options.hint = QStringLiteral("0");
    options.alignRight = true;
    options.showPreview = false;
    options.onChanged = callbacks.onChanged;
    field_ = new ui::AmountField(options, this);
    field_->setObjectName(QStringLiteral("share-field"));
    field_->setFixedWidth(kShareWidth);
    // The filter goes on the inner line edit because that is the widget that receives the focus
    // event, not the field around it.
    if (QLineEdit* editor = field_->field()->lineEdit()) {
        editor->installEventFilter(this);
    }
    symbol_ = new ui::TextLabel(core::currencySymbol(currency), ui::TobrixTypeScale::of(parent).subhead);
    field_->setTrailing(symbol_);
    row->addWidget(field_, 0, Qt::AlignVCenter);

    unlock_ = new ui::TapTarget(QString(),
                                new ui::IconGlyph(kUnlockIcon, kIconSize, &ui::TokenColors::textSecondary),
                                callbacks.onUnlock, this);
    unlock_->setObjectName(QStringLiteral("unlock"));
    unlock_->setFixedWidth(kUnlockWidth);
    row->addWidget(unlock_, 0, Qt::AlignVCenter);
    // This blank widget has the width of the unlock button and is shown exactly when the button is
    // hidden, so the share fields of all rows stay in line whether a share is locked or not.
    unlockGap_ = new QWidget(this);
    unlockGap_->setFixedWidth(kUnlockWidth);
    row->addWidget(unlockGap_);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        unlock_->setAccessibleName(s.expensesUnlock());
        unlock_->setTooltip(s.expensesUnlock());
    });
}

bool ShareRow::eventFilter(QObject* watched, QEvent* event) {
    // Entering a share selects it, so that what is typed replaces the computed amount.
    if (event->type() == QEvent::FocusIn) {
        if (auto* editor = qobject_cast<QLineEdit*>(watched)) {
            const QPointer<QLineEdit> guarded = editor;
            // Selecting is put off to the next pass of the event loop. When a click gives the
            // focus, the mouse press is handled after the focus event and would place the cursor,
            // which drops a selection made here.
            QTimer::singleShot(0, editor, [guarded] {
                if (guarded) {
                    guarded->selectAll();
                }
            });
        }
    }
    // The event is only observed: the base result is returned, so the editor still handles its
    // focus as usual.
    return QWidget::eventFilter(watched, event);
}

// Can be called on each form change: the currency parts are touched only when the code differs,
// and the tick box repaints only when its state flips.
void ShareRow::setState(const QString& label, bool included, bool locked, const QString& currency) {
    included_ = included;
    label_->setText(label);
    label_->setColorRole(included ? &ui::TokenColors::text : &ui::TokenColors::textSecondary);
    // tick_ is held as a plain widget because TickBox is private to this source file. The
    // constructor puts nothing else in it, which makes the cast valid.
    static_cast<TickBox*>(tick_)->setTicked(included);
    toggle_->setAccessibleName(label);
    toggle_->setChecked(included);
    if (currency != currency_) {
        currency_ = currency;
        field_->setCurrency(currency);
        symbol_->setText(core::currencySymbol(currency));
    }
    field_->field()->setAccessibleName(label);
    // The editor is the node a screen reader lands on: it carries the person's name too.
    if (QLineEdit* editor = field_->field()->lineEdit()) {
        editor->setAccessibleName(label);
    }
    symbol_->setColorRole(locked ? &ui::TokenColors::accent : &ui::TokenColors::textSecondary);
    field_->setVisible(included);
    unlock_->setVisible(included && locked);
    unlockGap_->setVisible(!(included && locked));
}

// -------------------------------------------------------------------------------------------------
// Split editor

SplitEditor::SplitEditor(ExpenseForm* form, const platform::Watched<bool>* online, ExpenseWrites* writes,
                         QWidget* parent)
    : QWidget(parent), form_(form), online_(online), writes_(writes) {
    setObjectName(QStringLiteral("split-editor"));
    QVBoxLayout* layout = column(this, kRowGap);
    hint_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, this);
    hint_->setColorRole(&ui::TokenColors::textSecondary);
    hint_->setWordWrap(true);
    hint_->setMaxLines(0);
    layout->addWidget(hint_);

    auto* rows = new QWidget();
    rowsLayout_ = column(rows, 0);
    ui::AppCard::Options cardOptions;
    cardOptions.padding = QMargins(16, 4, 8, 4);
    layout->addWidget(new ui::AppCard(rows, cardOptions, this));

    // Starts as an empty holder. applyAddRow() puts either the "add person" button or the name row
    // in it, depending on adding_.
    addRow_ = new QWidget(this);
    column(addRow_, 0);
    layout->addWidget(addRow_);

    total_ = new QWidget(this);
    total_->setObjectName(QStringLiteral("split-total"));
    totalLayout_ = new QHBoxLayout(total_);
    totalLayout_->setContentsMargins(4, 0, 4, 0);
    totalLayout_->setSpacing(6);
    totalLabel_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, total_);
    totalLabel_->setColorRole(&ui::TokenColors::textSecondary);
    totalLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    totalLayout_->addWidget(totalLabel_, 1);
    // Made once but not placed yet: apply() adds it between the two sums each time it renews them.
    slash_ = new ui::TextLabel(QStringLiteral("/"), ui::TobrixTypeScale::of(this).subhead, total_);
    slash_->setColorRole(&ui::TokenColors::textSecondary);
    layout->addWidget(total_);

    // The form's own changes reach the fields without counting as typing: a share locks only
    // when the user edits its field.
    connect(form, &ExpenseForm::changed, this, &SplitEditor::sync);
    // Slots run in the order they were connected. The existing rows get their texts from sync()
    // first, then apply() adds rows for new people, which fetch their own text when they are made.
    connect(form, &ExpenseForm::changed, this, &SplitEditor::apply);
    if (online_) {
        onlineWatch_ = online_->value(this, [this](const bool& on) {
            isOnline_ = on;
            applyAddRow();
        });
    }
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
        // The add row is refreshed apart from apply(), so a change of the form does not touch a
        // name that is being typed.
        applyAddRow();
    });
}

SplitEditor::~SplitEditor() = default;

void SplitEditor::sync() {
    if (!form_) {
        return;
    }
    // One split for all rows: computing it per row made each keystroke quadratic in the members.
    const QHash<QString, QString> texts = form_->shareTexts();
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
        // rows_ also holds hidden rows of people no longer listed. A ref without a text gives an
        // empty string, which clears its field.
        const QString text = texts.value(it.key());
        if (it.value()->field()->text() != text) {
            it.value()->field()->setText(text);
        }
    }
}

// Matches the rows to the form's members and their order. Going from members a, b to b, c reuses
// the row of b, makes one for c and hides the row of a.
void SplitEditor::rebuildRows() {
    const QPointer<ExpenseForm> form = form_;
    QStringList refs;
    for (const Participant& member : form_->members()) {
        refs.append(member.ref);
    }
    // Most form changes leave the members alone, and then the layout is not touched.
    if (refs == shownRefs_) {
        return;
    }
    shownRefs_ = refs;
    // Rows of people still listed stay (with their typed text); the order follows the form.
    for (int i = rowsLayout_->count() - 1; i >= 0; --i) {
        delete rowsLayout_->takeAt(i);
    }
    // The texts are computed at most once per rebuild, and not at all when each listed person
    // already has a row.
    std::optional<QHash<QString, QString>> texts;
    for (const QString& ref : refs) {
        ShareRow* row = rows_.value(ref);
        if (!row) {
            ShareRow::Callbacks callbacks;
            // The callbacks hold the ref and a guarded form pointer, so they stay correct when the
            // row moves to another position and do nothing once the form is gone.
            callbacks.onToggle = [form, ref] {
                if (form) {
                    form->toggle(ref);
                }
            };
            callbacks.onChanged = [form, ref](const QString& text) {
                if (form) {
                    form->setShare(ref, text);
                }
            };
            callbacks.onUnlock = [form, ref] {
                if (form) {
                    form->unlock(ref);
                }
            };
            row = new ShareRow(ref, form_->currency(), callbacks, this);
            if (!texts) {
                texts = form_->shareTexts();
            }
            row->field()->setText(texts->value(ref));
            rows_.insert(ref, row);
        }
        rowsLayout_->addWidget(row);
        // A row hidden when its person left the list stays hidden after being added to the layout
        // again, so it has to be shown explicitly.
        row->show();
    }
    // Rows of people who left are hidden and stay in rows_. If the person is listed again the same
    // row returns, with its text kept current by sync() in the meantime.
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if (!refs.contains(it.key())) {
            it.value()->hide();
        }
    }
}

void SplitEditor::apply() {
    if (!form_ || !strings_) {
        return;
    }
    const ExpenseForm& form = *form_;
    hint_->setText(strings_->expensesSplitHint());
    // Has to come before the loop below, which looks up each member's row and skips those without
    // one.
    rebuildRows();
    const QStringList included = form.included();
    const QStringList locked = form.locked();
    for (const Participant& member : form.members()) {
        if (ShareRow* row = rows_.value(member.ref)) {
            row->setState(personLabel(*strings_, form, member), included.contains(member.ref),
                          locked.contains(member.ref), form.currency());
        }
    }
    const qint64 sum = form.splitSum();
    const qint64 amount = form.amountCents();
    // An amount of zero never counts as balanced. With an amount of 1000 cents, shares of 600 and
    // 400 show the sum in the positive colour and 600 and 300 in the danger colour, and so does 0
    // against 0.
    const bool balanced = sum == amount && amount > 0;
    totalLabel_->setText(strings_->expensesSplitBetween());
    // Both figures are made anew on each call, as their value, currency and colour are given at
    // construction. Deleting a widget also takes it out of its layout, and deleting a null pointer
    // on the first call is harmless.
    delete sum_;
    delete amount_;
    ui::Money::Options sumOptions;
    sumOptions.size = ui::MoneySize::inline_;
    sumOptions.colorRole = balanced ? &ui::TokenColors::positive : &ui::TokenColors::danger;
    sum_ = new ui::Money(sum, moneyCode(form.currency()), sumOptions, total_);
    sum_->setObjectName(QStringLiteral("split-sum"));
    ui::Money::Options amountOptions;
    amountOptions.size = ui::MoneySize::inline_;
    amountOptions.colorRole = &ui::TokenColors::text;
    amount_ = new ui::Money(amount, moneyCode(form.currency()), amountOptions, total_);
    totalLayout_->addWidget(sum_);
    // Adding a widget that is already in the layout moves it, so the order stays label, sum,
    // slash, amount.
    totalLayout_->addWidget(slash_);
    totalLayout_->addWidget(amount_);
    // A child created inside a parent that is already visible stays hidden until it is shown.
    sum_->show();
    amount_->show();
}

// Switches the add row between two states: the button while adding_ is false, the name field with
// its buttons while it is true. The widgets of the other state are discarded.
void SplitEditor::applyAddRow() {
    if (!strings_ || !form_) {
        return;
    }
    // A person is added to a group through its id, so without a group there is nothing to offer.
    if (!form_->groupId()) {
        addRow_->hide();
        return;
    }
    if (!adding_) {
        // The name row may be closing from a tap on its own cancel button, so it is freed later.
        // Its children go with it, which is why all four pointers are cleared together.
        if (nameRow_) {
            nameRow_->hide();
            nameRow_->deleteLater();
            nameRow_ = nullptr;
            name_ = nullptr;
            add_ = nullptr;
            close_ = nullptr;
        }
        // Offline the button stays visible but gets no handler, and its label gives the reason
        // after a middle dot.
        const QString label = isOnline_ ? strings_->expensesAddPerson()
                                        : strings_->expensesAddPerson() + QStringLiteral(" \u00B7 ") +
                                              strings_->commonNeedsInternet();
        if (!reveal_) {
            ui::AppButton::Options options;
            options.variant = ui::AppButtonVariant::outline;
            options.icon = kAddPersonIcon;
            reveal_ = new ui::AppButton(label, nullptr, options, addRow_);
            reveal_->setObjectName(QStringLiteral("add-person"));
            addRow_->layout()->addWidget(reveal_);
        }
        reveal_->setLabel(label);
        reveal_->setOnPressed(isOnline_ ? std::function<void()>([this] { reveal(); }) : nullptr);
        reveal_->show();
        return;
    }
    // The button's own press leads here through reveal(), so it must not be deleted while that
    // press is still being handled.
    if (reveal_) {
        reveal_->hide();
        reveal_->deleteLater();
        reveal_ = nullptr;
    }
    // The row is kept on further calls, so a typed name survives a change of connection or of the
    // saving state. Only the add button is updated below.
    if (!nameRow_) {
        nameRow_ = new QWidget(addRow_);
        auto* row = new QHBoxLayout(nameRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kSectionGap);
        ui::AppTextField::Options options;
        options.hint = strings_->commonName();
        options.semanticLabel = strings_->expensesAddPerson();
        options.onSubmitted = [this](const QString&) { addPerson(); };
        name_ = new ui::AppTextField(options, nameRow_);
        name_->setObjectName(QStringLiteral("add-person-name"));
        row->addWidget(name_, 1);
        add_ = new ui::AppButton(strings_->commonAdd(), nullptr, {}, nameRow_);
        add_->setObjectName(QStringLiteral("add-person-add"));
        row->addWidget(add_, 0, Qt::AlignVCenter);
        close_ = new ui::TapTarget(
            strings_->commonCancel(),
            new ui::IconGlyph(QStringLiteral("close"), kIconSize, &ui::TokenColors::textSecondary),
            [this] { cancelAdding(); }, nameRow_);
        close_->setObjectName(QStringLiteral("add-person-cancel"));
        close_->setTooltip(strings_->commonCancel());
        row->addWidget(close_, 0, Qt::AlignVCenter);
        addRow_->layout()->addWidget(nameRow_);
    }
    add_->setLoading(saving_);
    add_->setOnPressed(isOnline_ ? std::function<void()>([this] { addPerson(); }) : nullptr);
    nameRow_->show();
}

void SplitEditor::reveal() {
    adding_ = true;
    applyAddRow();
    // The focus waits for the next pass of the event loop, after the press that opened the row has
    // been handled. The field is tested again because the row may have been closed by then.
    QTimer::singleShot(0, this, [this] {
        if (name_ && name_->editor()) {
            name_->editor()->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Closes the name row without stopping a request that is already running. Its result still adds
// the members to the form, and saving_ stays set until it ends, so a row opened again shows the
// button as loading.
void SplitEditor::cancelAdding() {
    adding_ = false;
    if (name_) {
        name_->setText(QString());
    }
    applyAddRow();
}

namespace {

// The request runs on; its result reaches the editor only while the editor lives.
QCoro::Task<> addPersonRequest(QPointer<SplitEditor> editor, ExpenseWrites* writes, QString groupId,
                               QString name, std::function<void(QList<Participant>)> done,
                               std::function<void(std::exception_ptr)> failed) {
    // The parameters are taken by value because a coroutine keeps them in its own frame, while
    // references could outlive what they point to once it suspends. The writes pointer is not
    // guarded and must outlive the request.
    std::exception_ptr failure;
    QList<Participant> members;
    try {
        QCoro::Task<QList<Participant>> adding = writes->addPerson(groupId, name);
        members = co_await std::move(adding);
    } catch (...) {
        // The exception is kept so that success and failure pass through the same test of the
        // editor below. Once the editor is gone neither callback runs.
        failure = std::current_exception();
    }
    if (!editor) {
        co_return;
    }
    if (failure) {
        failed(failure);
    } else {
        done(members);
    }
}

}  // namespace

// Sends the trimmed name to the group. Nothing happens for a blank name, without a group or
// writes, or while an earlier request is still running.
void SplitEditor::addPerson() {
    if (!name_ || !form_) {
        return;
    }
    const QString name = name_->text().trimmed();
    if (name.isEmpty() || !form_->groupId() || saving_ || !writes_) {
        return;
    }
    // Set before the request starts, so a second Enter or tap is turned away by the test above
    // until done or failed clears it.
    saving_ = true;
    applyAddRow();
    const QPointer<SplitEditor> self = this;
    // On success the form gets the new members first, then the name is cleared and the row goes
    // back to the button.
    auto done = [self](QList<Participant> members) {
        if (!self) {
            return;
        }
        if (self->form_) {
            self->form_->addedMembers(members);
        }
        if (self->name_) {
            self->name_->setText(QString());
        }
        self->adding_ = false;
        self->saving_ = false;
        self->applyAddRow();
    };
    // On failure adding_ and the typed name are left as they are, so an open row stays open and
    // the user can try again without typing the name anew.
    auto failed = [self](std::exception_ptr error) {
        if (!self) {
            return;
        }
        self->saving_ = false;
        self->applyAddRow();
        const l10n::Strings s = l10n::StringsScope::of(self);
        ui::Toast::show(self, people::writeErrorText(s.translator(), error, s.errorsGeneric()),
                        ui::ToastKind::error);
    };
    core::spawn(addPersonRequest(self, writes_, *form_->groupId(), name, std::move(done), std::move(failed)),
                QStringLiteral("add a person to the group"));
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
            // Clears the locks in the form. The line then updates through the form's changed
            // signal, as for other edits.
            if (form_) {
                form_->resetLocks();
            }
        },
        options, this);
    rest_->setObjectName(QStringLiteral("split-rest"));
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
    const std::optional<ExpenseIssue> issue = form_->issue();
    const std::optional<QString> text = splitIssueText(*strings_, *form_, issue, uiLanguageOf(this));
    // Hides the text and the button together when there is nothing to report, so the line takes up
    // no room in the section.
    setVisible(text.has_value());
    if (!text) {
        return;
    }
    // apply() runs on each form change, so the text and accessible name are written only when the
    // message really differs.
    if (text_->text() != *text) {
        text_->setText(*text);
        // Heard by assistive technology as soon as it changes.
        text_->setAccessibleName(*text);
    }
    rest_->setLabel(strings_->expensesSplitRest());
    // The button appears only for the three issues where the shares don't add up to the amount.
    // Other issues show their text alone.
    rest_->setVisible(issue == ExpenseIssue::lockedOver || issue == ExpenseIssue::sharesShort ||
                      issue == ExpenseIssue::sharesOver);
}

// -------------------------------------------------------------------------------------------------
// Split section

SplitSection::SplitSection(ExpenseForm* form, const platform::Watched<bool>* online, ExpenseWrites* writes,
                           std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), form_(form), online_(online), writes_(writes), onRetry_(std::move(onRetry)) {
    setObjectName(QStringLiteral("split-section"));
    layout_ = column(this, kSectionGap);
    // Holds the issue line and, while the split is open, the editor below it. The issue line is
    // therefore visible with the editor closed too.
    open_ = new QWidget(this);
    QVBoxLayout* openLayout = column(open_, kSectionGap);
    issue_ = new SplitIssueLine(form, open_);
    openLayout->addWidget(issue_);
    layout_->addWidget(open_);
    connect(form, &ExpenseForm::changed, this, &SplitSection::apply);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        // The summary's title is set only when the card is built, so forgetting the loaded state
        // makes apply() build the card again in the new language.
        summaryLoaded_.reset();
        apply();
    });
}

void SplitSection::setFailed(bool failed) {
    if (failed_ != failed) {
        failed_ = failed;
        apply();
    }
}

// Gives the loading text until the members are there, since a count would mean nothing before.
// After that it is the number of checked people, worded for an equal or a custom split.
QString SplitSection::subtitle() const {
    if (!form_ || !strings_) {
        return QString();
    }
    if (!form_->membersLoaded()) {
        return strings_->commonLoading();
    }
    const int count = static_cast<int>(form_->checkedList().size());
    return form_->equalSplit() ? strings_->expensesSplitEqualCount(count)
                               : strings_->expensesSplitCustomCount(count);
}

void SplitSection::rebuildSummary() {
    const bool loaded = form_->membersLoaded();
    // An empty summaryLoaded_ equals neither true nor false, so the card is built on the first
    // call, after a language change and when the members finish loading. The last case matters
    // because the tap handler is fixed at construction.
    if (summaryLoaded_ == loaded && summary_) {
        return;
    }
    summaryLoaded_ = loaded;
    if (summary_) {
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
    row->addWidget(texts, 1);
    chevron_ =
        new ui::IconGlyph(QStringLiteral("expand_more"), kIconSize, &ui::TokenColors::textSecondary, content);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    ui::AppCard::Options options;
    options.padding = kCardPadding;
    // Until the members are loaded the card gets no tap handler, so the split can't be opened from
    // it.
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
    // The card goes in at the top because open_ is already in the layout.
    layout_->insertWidget(0, summary_);
}

// Shows one of two faces: the error with its retry action, or the summary with the issue line and
// the editor. A failure hides the second face but keeps its widgets.
void SplitSection::apply() {
    if (!form_ || !strings_) {
        return;
    }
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
    // The error may be going away as a result of a tap on its own retry button, so it is hidden
    // now and freed later.
    if (error_) {
        error_->hide();
        error_->deleteLater();
        error_ = nullptr;
    }
    // Must run before the lines below: it can replace subtitle_ and chevron_, and writing to them
    // first would update the card being thrown away.
    rebuildSummary();
    summary_->show();
    open_->show();
    const QString sub = subtitle();
    subtitle_->setText(sub);
    chevron_->setName(form_->splitOpen() ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    // The card is announced as one phrase: title, current split and the edit action, separated by
    // commas.
    summary_->setAccessibleName(strings_->expensesSplitTitle() + QStringLiteral(", ") + sub +
                                QStringLiteral(", ") + strings_->expensesEditSplit());
    // The editor exists only while the split is open and the members are loaded. Closing discards
    // it, and opening again builds one from the form, which holds the shares, so no entry is lost.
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
    // The stored expense is copied once and the form's changed signal is not connected, so the
    // recap keeps showing the saved payer and amount. A form that edits nothing gives default
    // values.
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
    // Both values are copied into the binding, so a language change can word the payer line again
    // without asking the form.
    const bool mine = stored.paidById == form->myId();
    const QString payerName = stored.paidByName;
    l10n::StringsScope::bind(this, [this, mine, payerName](const l10n::Strings& s) {
        payer_->setText(mine ? s.expensesPaidByYou() : s.expensesPaidByLabel(payerName));
    });
}

}  // namespace tobrix::expense
