/*
 * Lets the user divide a group expense among people: a row per member with a tick and a share
 * field, a line comparing the shares' sum with the amount, and a row that adds a person to the
 * group. The form holds the split. Ticks, typing and unlock taps call into it, and its changed
 * signal comes back through sync(), which refreshes the field texts, and then apply(), which
 * refreshes rows, labels and totals. The row for adding a person runs on its own flags for adding,
 * saving and being online, and applyAddRow() redraws it after each change to them. Until the
 * strings have arrived, apply() and applyAddRow() return without drawing.
 */
#include "features/expense/src/ui/split_editor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "core/src/format/currency.h"
#include "core/src/util/async.h"
#include "features/expense/src/state/expense_form.h"
#include "features/expense/src/state/expense_sheet_state.h"
#include "features/expense/src/ui/expense_sections.h"
#include "features/expense/src/ui/expense_sheet_controller.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/clickable.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::expense {

namespace {

constexpr int kTickSize = 22;
const QString kUnlockIcon = QStringLiteral("refresh");
const QString kAddPersonIcon = QStringLiteral("person_add");

// The box in front of a person's name: filled with a check when ticked, outlined otherwise.
class TickBox final : public QWidget {
  public:
    explicit TickBox(QWidget* parent) : QWidget(parent) {
        setFixedSize(kTickSize, kTickSize);
        // Mouse events pass through the box to the tappable area around it, so a tap on the box
        // toggles like a tap on the name.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setTicked(bool ticked) {
        // setState() runs for each listed member on every form change, so an unchanged tick skips
        // the repaint.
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
        // The inset of 1 leaves room for the outline, which is stroked half outside its path. A
        // widget of 22 gives a box of 20 by 20 starting at (1, 1).
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        constexpr qreal kRadius = 6;
        if (ticked_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(tokens.accent);
            painter.drawRoundedRect(box, kRadius, kRadius);
            QPainterPath check;
            // The check's points are fractions of the box, so they follow its size. For the 20 by
            // 20 box they fall at (6, 11), (9.6, 14.6) and (16.2, 7.4).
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

}  // namespace

// -------------------------------------------------------------------------------------------------
// Share row

ShareRow::ShareRow(const QString& ref, const QString& currency, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), currency_(currency) {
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
    // With its width hint ignored and the stretch of 1 below, the toggle takes whatever the
    // fixed-width field and unlock column leave, however long the name is.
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
    // Focus lands on the line edit inside the amount field, not on this row, so the filter that
    // selects the text has to sit there.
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
    // Stands in for the unlock button at the same width. setState() shows one of the two, so the
    // share fields of locked and unlocked rows stay in one column.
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
            // Selection waits until the current event is done: with a mouse click, focus arrives
            // before the press places the cursor, and that would clear a selection made here. The
            // editor is also the timer's context, so the call is dropped if the editor goes first.
            QTimer::singleShot(0, editor, [guarded] {
                if (guarded) {
                    guarded->selectAll();
                }
            });
        }
    }
    // The base filter returns false, so the focus event still reaches the editor.
    return QWidget::eventFilter(watched, event);
}

// Brings the row in line with the form, except for the share text. That comes from sync(), or from
// rebuildRows() when the row is new.
void ShareRow::setState(const QString& label, bool included, bool locked, const QString& currency) {
    included_ = included;
    label_->setText(label);
    label_->setColorRole(included ? &ui::TokenColors::text : &ui::TokenColors::textSecondary);
    // The cast holds because the constructor puts nothing but a TickBox into tick_.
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
    // A person who is not included shows neither field nor unlock button, even if the share is
    // locked. The gap then takes the button's place.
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
    slash_ = new ui::TextLabel(QStringLiteral("/"), ui::TobrixTypeScale::of(this).subhead, total_);
    slash_->setColorRole(&ui::TokenColors::textSecondary);
    layout->addWidget(total_);

    // The form's own changes reach the fields without counting as typing: a share locks only
    // when the user edits its field.
    connect(form, &ExpenseForm::changed, this, &SplitEditor::sync);
    // Qt calls directly connected slots in the order of connection, so this runs after sync(). A
    // member who has just joined has no row yet when sync() runs, which is why rebuildRows() fills
    // a new row's text itself.
    connect(form, &ExpenseForm::changed, this, &SplitEditor::apply);
    if (online_) {
        onlineWatch_ = online_->value(this, [this](const bool& on) {
            isOnline_ = on;
            applyAddRow();
        });
    }
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        // Both calls below read strings_, so it has to be set first. This also runs the redraw
        // again when the strings change.
        strings_.emplace(s);
        apply();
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
        // Hidden rows of people no longer listed are refreshed too. A ref without an entry in the
        // map yields an empty text, which empties its field.
        const QString text = texts.value(it.key());
        // Text that already matches is left alone, so the cursor stays where it is in the field
        // being typed in.
        if (it.value()->field()->text() != text) {
            it.value()->field()->setText(text);
        }
    }
}

// Matches the rows to the form's members while reusing those that exist. If the members go from A,
// B to A, C, the row of A stays, C gets a new one and B's is hidden but kept in rows_, ready
// should B return.
void SplitEditor::rebuildRows() {
    const QPointer<ExpenseForm> form = form_;
    QStringList refs;
    for (const Participant& member : form_->members()) {
        refs.append(member.ref);
    }
    // The comparison includes the order, so a mere reordering also lays the rows out again.
    // Changed names, ticks or locks do not matter here, as apply() sets them afterwards.
    if (refs == shownRefs_) {
        return;
    }
    shownRefs_ = refs;
    // Rows of people still listed stay (with their typed text); the order follows the form.
    for (int i = rowsLayout_->count() - 1; i >= 0; --i) {
        // takeAt() hands over the layout item, which must be deleted here. The row widget inside
        // survives that. Going from the last index down keeps the remaining indexes valid.
        delete rowsLayout_->takeAt(i);
    }
    // Stays empty until a new row needs its text, so the split is computed at most once per
    // rebuild and not at all when rows are merely reordered or removed.
    std::optional<QHash<QString, QString>> texts;
    for (const QString& ref : refs) {
        ShareRow* row = rows_.value(ref);
        if (!row) {
            ShareRow::Callbacks callbacks;
            // The callbacks hold a guarded pointer to the form and do nothing once it is gone,
            // since a row can outlive it.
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
        // Needed for a returning person's row, which was hidden below, and for a new row whose
        // parent is already on screen.
        row->show();
    }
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
    // Has to come before the loop, which looks rows up by ref and would skip a member whose row
    // does not exist yet.
    rebuildRows();
    const QStringList included = form.included();
    const QStringList locked = form.locked();
    for (const Participant& member : form.members()) {
        if (ShareRow* row = rows_.value(member.ref)) {
            row->setState(personLabel(*strings_, form, member), included.contains(member.ref),
                          locked.contains(member.ref), form.currency());
        }
    }
    const SplitTotal total = splitTotal(form);
    totalLabel_->setText(strings_->expensesSplitBetween());
    // Both amounts are built anew on each call, since the code and colour are given at
    // construction. Deleting the old widgets also takes them out of the layout.
    delete sum_;
    delete amount_;
    ui::Money::Options sumOptions;
    sumOptions.size = ui::MoneySize::inline_;
    sumOptions.colorRole = total.balanced ? &ui::TokenColors::positive : &ui::TokenColors::danger;
    sum_ = new ui::Money(total.sum, moneyCode(form.currency()), sumOptions, total_);
    sum_->setObjectName(QStringLiteral("split-sum"));
    ui::Money::Options amountOptions;
    amountOptions.size = ui::MoneySize::inline_;
    amountOptions.colorRole = &ui::TokenColors::text;
    amount_ = new ui::Money(total.amount, moneyCode(form.currency()), amountOptions, total_);
    totalLayout_->addWidget(sum_);
    // Adding the slash again moves it from its old place to the end, between the new widgets. The
    // line thus keeps the order label, sum, slash, amount.
    totalLayout_->addWidget(slash_);
    totalLayout_->addWidget(amount_);
    sum_->show();
    amount_->show();
}

// Draws one of three states: hidden for a form without a group, the button that starts adding, or
// the name field with its add and cancel buttons. Switching between the last two removes the
// widgets of the state being left.
void SplitEditor::applyAddRow() {
    if (!strings_ || !form_) {
        return;
    }
    if (!form_->groupId()) {
        addRow_->hide();
        return;
    }
    if (!adding_) {
        if (nameRow_) {
            nameRow_->hide();
            // Cancelling runs from a tap on the close button inside this row, so deleting at once
            // would destroy a widget whose handler is still running. The row is hidden meanwhile,
            // and the pointers to it and its children are cleared so that nothing uses them.
            nameRow_->deleteLater();
            nameRow_ = nullptr;
            name_ = nullptr;
            add_ = nullptr;
            close_ = nullptr;
        }
        const QString label = addPersonLabel(*strings_, isOnline_);
        if (!reveal_) {
            ui::AppButton::Options options;
            options.variant = ui::AppButtonVariant::outline;
            options.icon = kAddPersonIcon;
            reveal_ = new ui::AppButton(label, nullptr, options, addRow_);
            reveal_->setObjectName(QStringLiteral("add-person"));
            addRow_->layout()->addWidget(reveal_);
        }
        reveal_->setLabel(label);
        // Set on each call because the connection may have changed since the button was built.
        // Offline it has no action.
        reveal_->setOnPressed(isOnline_ ? std::function<void()>([this] { reveal(); }) : nullptr);
        reveal_->show();
        return;
    }
    if (reveal_) {
        reveal_->hide();
        // Deferred for the same reason as the name row: reveal() gets here from this button's own
        // press.
        reveal_->deleteLater();
        reveal_ = nullptr;
    }
    // An existing row is reused, so a change of connection or a failed save updates its button
    // without losing the typed name.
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
    // Focus is set once the press that opened the row has been handled. The row may be gone again
    // by then, hence the check on name_.
    QTimer::singleShot(0, this, [this] {
        if (name_ && name_->editor()) {
            name_->editor()->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Does not stop a request already under way. saving_ stays set until its result arrives, and
// addPerson() sends nothing until then.
void SplitEditor::cancelAdding() {
    adding_ = false;
    if (name_) {
        name_->setText(QString());
    }
    applyAddRow();
}

void SplitEditor::addPerson() {
    if (!name_ || !form_) {
        return;
    }
    const QString name = name_->text().trimmed();
    // A name of spaces alone is empty after trimming and sends nothing. The saving_ check keeps a
    // second Enter from sending the same person twice while the first request runs.
    if (name.isEmpty() || !form_->groupId() || saving_ || !writes_) {
        return;
    }
    saving_ = true;
    applyAddRow();
    // The request can outlast the editor, so the callbacks reach it through a guarded pointer and
    // give up when it is null.
    const QPointer<SplitEditor> self = this;
    auto done = [self](QList<Participant> members) {
        if (!self) {
            return;
        }
        if (self->form_) {
            self->form_->addedMembers(members);
        }
        // The name field is gone if the user cancelled while the request was running.
        if (self->name_) {
            self->name_->setText(QString());
        }
        // Both flags are reset before the redraw, which then goes back to the button that starts
        // adding.
        self->adding_ = false;
        self->saving_ = false;
        self->applyAddRow();
    };
    auto failed = [self](std::exception_ptr error) {
        if (!self) {
            return;
        }
        // adding_ is left as it is, so a name row still open keeps its text for another try.
        self->saving_ = false;
        self->applyAddRow();
        const l10n::Strings s = l10n::StringsScope::of(self);
        ui::Toast::show(self, people::writeErrorText(s.translator(), error, s.errorsGeneric()),
                        ui::ToastKind::error);
    };
    // The group id is present here, as the check above returned without one.
    core::spawn(addPersonRequest(QPointer<QObject>(this), writes_, *form_->groupId(), name, std::move(done),
                                 std::move(failed)),
                QStringLiteral("add a person to the group"));
}

}  // namespace tobrix::expense
