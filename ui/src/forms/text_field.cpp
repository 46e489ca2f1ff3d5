/*
 * Builds the form inputs: a frame with label, error and help text, a painted box, and the editor
 * inside it. What is typed passes through the editor's formatting object, which drives the
 * textChanged signal and, for edits by the user, the caller's onChanged. Focus changes and Enter
 * reach the field through an event filter on the editor; focus, error and enabled state then go to
 * the box in one call. The frame looks up its form's controller whenever it is reparented, shown
 * or given a new focus target, and registers there so that the form can find invalid fields. The
 * password variant adds a toggle that switches the same editor between hidden and plain text.
 */
#include "ui/src/forms/text_field.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <cmath>

#include "ui/src/bidi/rtl.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/input/content_direction_text_field.h"
#include "ui/src/input/formatted_editor.h"
#include "ui/src/input/text_context_menu.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {

namespace {

constexpr int kBoxHeight = 44;
constexpr int kTallBoxHeight = 96;
constexpr int kFieldGap = 6;

// Obscured text shows one bullet per character, at once (no last-character echo).
class BulletStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_LineEdit_PasswordCharacter) {
            return kObscuringCharacter.unicode();
        }
        if (hint == SH_LineEdit_PasswordMaskDelay) {
            return 0;
        }
        // Other hints go on to the wrapped style, so an obscured editor differs from its
        // neighbours only in the two answers above.
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// One style shared by the obscured editors, made on first use. QWidget::setStyle takes no
// ownership, so the application object is made its parent. QProxyStyle does own the style it
// wraps, hence a fresh instance created by name instead of the application's own style object.
QStyle* bulletStyle() {
    static BulletStyle* style = [] {
        auto* s = new BulletStyle(QStyleFactory::create(QApplication::style()->name()));
        s->setParent(qApp);
        return s;
    }();
    return style;
}

// The editor paints no panel of its own: the box around it does.
void makeTransparent(QWidget* editor) {
    QPalette p = editor->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    editor->setPalette(p);
    editor->setAutoFillBackground(false);
}

// Walks the focus chain, which is a ring, from the widget after `from` until it comes round again;
// nullptr means that no other widget qualifies. Widgets with a focus proxy are passed over, such
// as an AppTextField, whose proxy is its own editor.
QWidget* nextFocusable(QWidget* from) {
    for (QWidget* w = from->nextInFocusChain(); w != nullptr && w != from; w = w->nextInFocusChain()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0 &&
            w->focusProxy() == nullptr) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

// The label, error and help widgets exist from the start and are only shown or hidden later, so
// the column keeps a fixed order. The closing applyTexts() hides all three, as their texts are
// still empty.
AppField::AppField(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kFieldGap);
    const TobrixTypeScale& scale = TobrixTypeScale::of(parent);
    labelText_ = new UserText(QString(), scale.footnote.withWeight(500), this);
    labelText_->setColorRole(&TokenColors::textSecondary);
    labelText_->setObjectName(QStringLiteral("fieldLabel"));
    errorText_ = new UserText(QString(), scale.caption.withWeight(500), this);
    errorText_->setColorRole(&TokenColors::danger);
    errorText_->setMaxLines(0);
    errorText_->setWordWrap(true);
    errorText_->setObjectName(QStringLiteral("fieldError"));
    helpText_ = new UserText(QString(), scale.caption.withWeight(400), this);
    helpText_->setColorRole(&TokenColors::textSecondary);
    helpText_->setMaxLines(0);
    helpText_->setWordWrap(true);
    helpText_->setObjectName(QStringLiteral("fieldHelp"));
    column_->addWidget(labelText_);
    column_->addWidget(errorText_);
    column_->addWidget(helpText_);
    applyTexts();
}

// The delegated constructor must run first: setChild() counts on the label already being at index
// 0 of the column.
AppField::AppField(QWidget* child, QWidget* focusTarget, QWidget* parent) : AppField(parent) {
    setChild(child);
    setFocusTarget(focusTarget);
}

// Withdraws the registration while the members it depends on still exist.
AppField::~AppField() {
    release();
}

// Swaps the input in the column. The previous child only leaves the layout; it is neither hidden
// nor deleted here.
void AppField::setChild(QWidget* child) {
    if (child_ != nullptr) {
        column_->removeWidget(child_);
    }
    child_ = child;
    if (child_ != nullptr) {
        // Index 1 is the place between the label and the error text.
        column_->insertWidget(1, child_);
    }
}

// The new target needs the label as its accessible name and buddy, and the form must learn the new
// node, so both are refreshed.
void AppField::setFocusTarget(QWidget* focusTarget) {
    focusTarget_ = focusTarget;
    applyTexts();
    syncRegistration();
}

void AppField::setLabel(const QString& label) {
    label_ = label;
    applyTexts();
}

void AppField::setHelp(const QString& help) {
    help_ = help;
    applyTexts();
}

void AppField::setError(std::optional<QString> error) {
    // Compared before error_ is overwritten. From no error to "Required" counts as appeared, and
    // so does a change to "Too short"; setting "Required" twice does not, nor does removing the
    // error.
    const bool appeared = error && error != error_;
    error_ = std::move(error);
    // The text must be in place and visible before the alert below is sent, so that assistive
    // technology finds the new message.
    applyTexts();
    errorChanged();
    // A live region: the new error is announced.
    if (appeared) {
        QAccessibleEvent shown(errorText_, QAccessible::Alert);
        QAccessible::updateAccessibility(&shown);
    }
}

// Derives the three texts and their visibility from the stored values, so it can be called after
// any change, in any order.
void AppField::applyTexts() {
    labelText_->setUserText(label_);
    // The visible label also names the control for assistive technology.
    labelText_->setBuddy(focusTarget_);
    // With an empty label the accessible name is left alone. A text field without a label relies
    // on this: its semanticLabel survives later calls, for example from setError().
    if (focusTarget_ != nullptr && !label_.isEmpty()) {
        focusTarget_->setAccessibleName(label_);
    }
    labelText_->setVisible(!label_.isEmpty());
    errorText_->setUserText(error_.value_or(QString()));
    errorText_->setVisible(error_.has_value());
    helpText_->setUserText(help_);
    // An error takes the place of the help text; the help returns once the error is removed.
    helpText_->setVisible(!error_ && !help_.isEmpty());
}

// ParentChange reaches a widget only when its own parent changes, not when an ancestor is moved,
// so Show repeats the lookup. The event still goes on to QWidget in each case.
bool AppField::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
            syncRegistration();
            retranslate();
            break;
        case QEvent::Show:
            // Shown in its window: the scopes (form, language) are reachable now.
            syncRegistration();
            retranslate();
            break;
        case QEvent::LanguageChange:
            retranslate();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

// Brings the registration in line with the nearest form controller and the current focus target.
// It may run often: if neither has changed, the existing registration stays.
void AppField::syncRegistration() {
    AppFormController* controller = AppFormScope::maybeOf(this);
    QWidget* node = focusTarget_;
    if (controller == controller_ && registration_ && registration_->focusNode == node) {
        return;
    }
    // The old entry has to go first, because release() finds its controller through controller_,
    // which is replaced below. Without a controller or a target the field simply stays
    // unregistered.
    release();
    if (controller != nullptr && node != nullptr) {
        controller_ = controller;
        registration_ = std::make_shared<AppFormController::Registration>();
        registration_->element = this;
        registration_->focusNode = node;
        // The registration is shared with the controller and may outlive the field. The guarded
        // pointer makes it report "not invalid" once the field is gone.
        registration_->isInvalid = [self = QPointer<AppField>(this)] { return self && self->isInvalid(); };
        controller_->registerField(registration_);
    }
}

// Can be called repeatedly. If the controller was destroyed first, its guarded pointer is null and
// only the local state is reset.
void AppField::release() {
    if (controller_ && registration_) {
        controller_->unregisterField(registration_);
    }
    controller_ = nullptr;
    registration_.reset();
}

FieldBox::FieldBox(QWidget* parent) : QWidget(parent) {
    // Only the rounded shape is painted, so what lies behind the box shows at its corners.
    setAttribute(Qt::WA_TranslucentBackground);
}

// An unchanged state causes no repaint, so callers can push the state without checking it first.
void FieldBox::setState(bool focused, bool error, bool enabled) {
    if (focused == focused_ && error == error_ && enabled == enabled_) {
        return;
    }
    focused_ = focused;
    error_ = error;
    enabled_ = enabled;
    update();
}

// An error outranks focus: a focused invalid field keeps the danger colour.
QColor FieldBox::borderColor() const {
    const TobrixTokens& t = TobrixTokens::of(this);
    if (error_) {
        return t.danger;
    }
    return focused_ ? t.accentStrong : t.hairline;
}

// Focus and error use the 1.5 border even on a borderless box; only the resting border goes from
// 0.5 to 0.
qreal FieldBox::borderWidth() const {
    if (focused_ || error_) {
        return 1.5;
    }
    return borderless_ ? 0 : 0.5;
}

void FieldBox::setBorderless(bool borderless) {
    borderless_ = borderless;
    update();
}

void FieldBox::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = borderWidth();
    // A pen is centred on the outline, so the rectangle is inset by half its width to keep the
    // stroke inside the widget. At width 1.5 the inset is 0.75 per side, and a box 44 high draws a
    // rectangle 42.5 high.
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setBrush(enabled_ ? t.surfaceRaised : t.surface);
    // Width 0 needs NoPen, since Qt draws a pen of width 0 as a one-pixel line.
    p.setPen(w > 0 ? QPen(borderColor(), w) : QPen(Qt::NoPen));
    p.drawRoundedRect(r, 12, 12);
}

AppTextField::AppTextField(const Options& options, QWidget* parent) : AppField(parent), options_(options) {
    // Must come before the first isMultiLine() call, which reads maxLines: data kinds have one
    // line whatever the caller asked for.
    if (isDataKind(options_.kind)) {
        options_.maxLines = 1;
    }
    const TobrixTypeScale& scale = TobrixTypeScale::of(parent);
    textStyle_ = options_.style.value_or(scale.body.withSize(15).withLineHeight(19.5));
    box_ = new FieldBox(this);
    box_->setObjectName(QStringLiteral("fieldBox"));
    const bool tall = isMultiLine() && !options_.compact;
    box_->setMinimumHeight(tall ? kTallBoxHeight : kBoxHeight);
    row_ = new QHBoxLayout(box_);
    rtl::setLogicalMargins(row_, 12, 0, 4, 0);
    row_->setSpacing(0);
    // Creates the editor and the formatting object. The calls below that use editor() depend on
    // it, and setError() needs box_ as well, since it ends in refreshBox().
    buildEditor();
    trailingGap_ = new QWidget(box_);
    // Fills the place of a missing trailing widget: 8 plus the row's end margin of 4 gives 12, the
    // same as at the start. setTrailing() hides it when a widget takes over.
    trailingGap_->setFixedSize(8, 1);
    row_->addWidget(trailingGap_);
    setChild(box_);
    setFocusTarget(editor());
    setLabel(options_.label);
    setHelp(options_.help);
    setError(options_.error);
    // Focus given to the field as a whole lands in its editor.
    setFocusProxy(editor());
    setEnabledState(options_.enabled);
    // One node for assistive technology: the editor, named by the label.
    editor()->setAccessibleName(options_.label.isEmpty() ? options_.semanticLabel : options_.label);
    refreshBox();
}

// Free text gets the direction-following editor, single-line or multi-line; other kinds get a
// plain QLineEdit. Afterwards line_ or multi_ is set, and the shared setup works through editor().
void AppTextField::buildEditor() {
    const bool multiLine = isMultiLine();
    const bool tall = multiLine && !options_.compact;
    const TextInputFormatters chain =
        fieldFormatters(options_.kind, options_.maxLength, options_.inputFormatters, multiLine);
    // A keyboardType from the caller replaces only the base hints; capitalisation and the ban on
    // prediction are still added to it.
    Qt::InputMethodHints hints =
        options_.keyboardType.value_or(fieldKeyboard(options_.kind, options_.maxLines));
    hints |= capitalizationHints(options_.textCapitalization.value_or(fieldCapitalization(options_.kind)));
    if (!fieldSuggestions(options_.kind)) {
        hints |= Qt::ImhNoPredictiveText;
    }
    QWidget* editorWidget = nullptr;
    if (options_.kind == FieldKind::text) {
        ContentDirectionTextField::Options o;
        o.maxLines = options_.maxLines;
        o.minLines = options_.minLines.value_or(1);
        o.maxLength = options_.maxLength.value_or(0);
        o.style = textStyle_;
        o.keyboard = hints;
        o.placeholder = options_.hint;
        o.formatters = chain;
        directional_ = new ContentDirectionTextField(o, box_);
        line_ = directional_->lineEdit();
        multi_ = directional_->textEdit();
        // The rules were already handed over in the options, so the existing formatting object is
        // picked up here, while the plain line edit below has one installed.
        formatting_ = InputFormatting::of(directional_->editor());
        editorWidget = directional_;
    } else {
        line_ = new QLineEdit(box_);
        line_->setFrame(false);
        line_->setPlaceholderText(options_.hint);
        // The fixed direction keeps Qt from mirroring the editor, and with it the left alignment,
        // in a right-to-left interface.
        line_->setLayoutDirection(Qt::LeftToRight);
        line_->setAlignment(options_.textAlign.value_or(Qt::AlignLeft) | Qt::AlignVCenter);
        line_->setFont(textStyle_.font());
        line_->setInputMethodHints(hints);
        formatting_ = InputFormatting::install(line_, chain);
        editorWidget = line_;
    }
    QWidget* e = editor();
    e->setObjectName(QStringLiteral("fieldEditor"));
    makeTransparent(e);
    e->installEventFilter(this);
    installTextContextMenu(e);
    if (multi_ != nullptr) {
        // Tab leaves the field as it does in a single-line one, instead of inserting a tab
        // character.
        multi_->setTabChangesFocus(true);
        multi_->document()->setDocumentMargin(0);
        multi_->setContentsMargins(0, 0, 0, 0);
        multi_->viewport()->setAutoFillBackground(false);
    }
    if (line_ != nullptr) {
        line_->setTextMargins(0, 0, 0, 0);
        // Runs only when the event filter has let Enter through. The callback comes first, then
        // the move to the next field; if no other widget can take the focus, it stays here.
        connect(line_, &QLineEdit::returnPressed, this, [this] {
            if (options_.onSubmitted) {
                options_.onSubmitted(line_->text());
            }
            if (options_.nextOnEnter) {
                if (QWidget* next = nextFocusable(line_)) {
                    next->setFocus(Qt::TabFocusReason);
                }
            }
        });
    }
    // The signal fires for changes by the program too, onChanged only for edits. The options are
    // read at call time, so a callback replaced later takes effect.
    connect(formatting_, &InputFormatting::textChanged, this, [this](const QString& text, bool edited) {
        Q_EMIT textChanged(text);
        if (edited && options_.onChanged) {
            options_.onChanged(text);
        }
    });
    // Vertical insets: 12 in a tall field, else centred in the 44 px box (12.25 around a 19.5 px line).
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(0, tall ? 12 : 0, 0, tall ? 12 : 0);
    holder->addWidget(editorWidget, 0, tall ? Qt::AlignTop : Qt::AlignVCenter);
    row_->addLayout(holder, 1);
    setObscured(fieldObscured(options_.kind, options_.obscureText));
}

QWidget* AppTextField::editor() const {
    return line_ != nullptr ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(multi_);
}

QString AppTextField::text() const {
    return formatting_->value().text;
}

void AppTextField::setText(const QString& text) {
    formatting_->setText(text);
}

TextEditingValue AppTextField::value() const {
    return formatting_->value();
}

void AppTextField::setValue(const TextEditingValue& value) {
    formatting_->setValue(value);
}

Qt::InputMethodHints AppTextField::keyboardHints() const {
    return editor()->inputMethodHints();
}

// Read from the editor itself, so it cannot drift from what is shown.
bool AppTextField::isObscured() const {
    return line_ != nullptr && line_->echoMode() == QLineEdit::Password;
}

void AppTextField::setObscured(bool obscured) {
    // Free text and multi-line fields ignore the request, so obscureText has no effect on them.
    if (line_ == nullptr || isMultiLine() || options_.kind == FieldKind::text) {
        return;
    }
    if (obscured) {
        line_->setStyle(bulletStyle());
        line_->setEchoMode(QLineEdit::Password);
    } else {
        // The bullet style stays installed; its two answers matter only while the echo mode hides
        // the text.
        line_->setEchoMode(QLineEdit::Normal);
    }
}

// The box becomes the parent of the new widget, and the previous one is deleted once control
// returns to the event loop. Passing nullptr brings the gap back.
void AppTextField::setTrailing(QWidget* trailing) {
    if (trailing_ != nullptr) {
        row_->removeWidget(trailing_);
        trailing_->deleteLater();
    }
    trailing_ = trailing;
    if (trailing_ != nullptr) {
        trailing_->setParent(box_);
        row_->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    trailingGap_->setVisible(trailing_ == nullptr);
}

void AppTextField::setHint(const QString& hint) {
    options_.hint = hint;
    if (line_ != nullptr) {
        line_->setPlaceholderText(hint);
    } else {
        multi_->setPlaceholderText(hint);
    }
}

void AppTextField::setEnabledState(bool enabled) {
    options_.enabled = enabled;
    // Only the editor is disabled; the label, help text and trailing widget stay enabled.
    editor()->setEnabled(enabled);
    refreshBox();
}

void AppTextField::setOnChanged(std::function<void(const QString&)> onChanged) {
    options_.onChanged = std::move(onChanged);
}

void AppTextField::setOnSubmitted(std::function<void(const QString&)> onSubmitted) {
    options_.onSubmitted = std::move(onSubmitted);
}

void AppTextField::refreshBox() {
    box_->setState(focused_, isInvalid(), options_.enabled);
}

void AppTextField::errorChanged() {
    refreshBox();
}

// Returns true only if the form accepted the submit; otherwise the editor gets the key as usual.
// Auto-repeat is ignored, so holding Enter does not submit again and again.
bool AppTextField::submitOnEnter(QKeyEvent* event) {
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || event->isAutoRepeat()) {
        return false;
    }
    FormSubmitController* controller = FormSubmitScope::maybeOf(this);
    const bool multiLine = isMultiLine();
    // A single-line field with its own submit action keeps Enter for it.
    if (controller == nullptr || (!multiLine && options_.onSubmitted)) {
        return false;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool controlOrCommand = (mods & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
    // The modifier must match the kind of field. Plain Enter in a multi-line field gives false !=
    // true, is refused here and adds a line; Ctrl+Enter there gives true on both sides and
    // submits. In a single-line field it is the other way round. Shift or Alt rules out a submit
    // in both.
    if (controlOrCommand != multiLine || (mods & (Qt::ShiftModifier | Qt::AltModifier)) != 0) {
        return false;
    }
    return controller->submit();
}

bool AppTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor()) {
        switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                // Focus events are only observed; they still reach the editor.
                focused_ = event->type() == QEvent::FocusIn;
                refreshBox();
                break;
            case QEvent::KeyPress:
                if (submitOnEnter(static_cast<QKeyEvent*>(event))) {
                    event->accept();
                    // Stops the key here, so the editor neither inserts a line nor emits
                    // returnPressed.
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return AppField::eventFilter(watched, event);
}

PasswordField::PasswordField(const Options& options, QWidget* parent)
    : AppTextField(AppTextField::Options{.kind = FieldKind::password,
                                         .label = options.label,
                                         .help = options.help,
                                         .error = options.error,
                                         .onChanged = options.onChanged,
                                         .onSubmitted = options.onSubmitted},
                   parent) {
    eye_ = new IconGlyph(QStringLiteral("visibility"), 20, &TokenColors::textSecondary, nullptr);
    toggle_ = new TapTarget(QString(), eye_, [this] {
        HapticsScope::play(this);
        visible_ = !visible_;
        applyToggle();
    });
    toggle_->setObjectName(QStringLiteral("passwordToggle"));
    setTrailing(toggle_);
    // Sets the initial hidden state, label and icon from visible_, the same way as a later press
    // does.
    applyToggle();
}

// Derives everything from visible_, so it serves a press as well as a language change. Label and
// icon name what the next press will do: while the text is visible they offer to hide it.
void PasswordField::applyToggle() {
    setObscured(!visible_);
    const QString label =
        uiText(this, visible_ ? QStringLiteral("auth.hidePassword") : QStringLiteral("auth.showPassword"));
    toggle_->setAccessibleName(label);
    toggle_->setTooltip(label);
    toggle_->setSelected(visible_);
    eye_->setName(visible_ ? QStringLiteral("visibility_off") : QStringLiteral("visibility"));
}

void PasswordField::retranslate() {
    applyToggle();
}

}  // namespace tobrix::ui
