/*
 * Runs a chain of edit rules over what the user types in a QLineEdit or QPlainTextEdit. The rules
 * compare the edit with last_, the text and selection before it, so last_ has to follow caret
 * moves as well as text changes. A QLineEdit is corrected inside its validator, before it reports
 * the change; a QPlainTextEdit is corrected afterwards, by replacing the document's text. Two
 * flags steer this: programmatic_ lets the program's own text bypass the rules, and applying_
 * silences the signals caused by a correction.
 */
#include "ui/src/input/formatted_editor.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>
#include <algorithm>
#include <limits>

namespace tobrix::ui {

namespace {

const char* const kProperty = "tobrix_inputFormatting";

// QLineEdit gives the selection in text order, so the caret's side tells which end is the moving
// one. Dragging from 5 back to 2 gives start 2, end 5 and caret 2, hence base 5 and extent 2.
TextEditingValue lineValue(const QLineEdit* line) {
    TextEditingValue v;
    v.text = line->text();
    if (line->hasSelectedText()) {
        const int start = line->selectionStart();
        const int end = line->selectionEnd();
        const bool caretAtStart = line->cursorPosition() == start;
        v.selectionBase = caretAtStart ? end : start;
        v.selectionExtent = caretAtStart ? start : end;
    } else {
        v.selectionBase = v.selectionExtent = line->cursorPosition();
    }
    return v;
}

TextEditingValue multiValue(const QPlainTextEdit* multi) {
    TextEditingValue v;
    v.text = multi->toPlainText();
    const QTextCursor c = multi->textCursor();
    v.selectionBase = c.anchor();
    v.selectionExtent = c.position();
    return v;
}

// A negative offset means the end of the text: for length 4, both -1 and 9 give 4.
int clampedCaret(int offset, qsizetype length) {
    return offset < 0 ? static_cast<int>(length) : static_cast<int>(std::clamp<qsizetype>(offset, 0, length));
}

}  // namespace

// Qt asks the validator after every edit of a QLineEdit, with the edited text; whatever it writes
// back is what the line edit keeps.
class InputFormatting::Validator : public QValidator {
  public:
    explicit Validator(InputFormatting* owner) : QValidator(owner), owner_(owner) {}

    State validate(QString& input, int& pos) const override {
        if (owner_->programmatic_) {
            return Acceptable;
        }
        TextEditingValue edited;
        edited.text = input;
        edited.selectionBase = edited.selectionExtent = pos;
        const TextEditingValue result = owner_->format(edited);
        input = result.text;
        pos = clampedCaret(result.selectionExtent, input.size());
        // The edit is never refused, only rewritten; this also lets returnPressed through, which
        // Qt holds back for unacceptable input.
        return Acceptable;
    }

  private:
    InputFormatting* owner_;
};

InputFormatting::InputFormatting(QWidget* editor, QLineEdit* line, QPlainTextEdit* multi,
                                 TextInputFormatters chain)
    : QObject(editor), line_(line), multi_(multi), chain_(std::move(chain)) {
    // The property lets of() find this object from the editor alone. The editor is also its
    // parent, so both go away together.
    editor->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    if (line_ != nullptr) {
        // Lifts the built-in limit, which would cut text before the rules see it.
        line_->setMaxLength(std::numeric_limits<int>::max());
        line_->setValidator(new Validator(this));
        connect(line_, &QLineEdit::textChanged, this, [this](const QString& text) {
            snapshot();
            Q_EMIT textChanged(text, !programmatic_);
        });
        connect(line_, &QLineEdit::cursorPositionChanged, this, &InputFormatting::snapshot);
        connect(line_, &QLineEdit::selectionChanged, this, &InputFormatting::snapshot);
    } else {
        connect(multi_, &QPlainTextEdit::textChanged, this, &InputFormatting::multiLineEdited);
        connect(multi_, &QPlainTextEdit::cursorPositionChanged, this, &InputFormatting::snapshot);
        connect(multi_, &QPlainTextEdit::selectionChanged, this, &InputFormatting::snapshot);
    }
    last_ = value();
}

InputFormatting* InputFormatting::install(QLineEdit* editor, TextInputFormatters chain) {
    // A second install swaps the chain in place, so signals are not connected twice.
    if (InputFormatting* existing = of(editor)) {
        existing->setFormatters(std::move(chain));
        return existing;
    }
    return new InputFormatting(editor, editor, nullptr, std::move(chain));
}

InputFormatting* InputFormatting::install(QPlainTextEdit* editor, TextInputFormatters chain) {
    if (InputFormatting* existing = of(editor)) {
        existing->setFormatters(std::move(chain));
        return existing;
    }
    return new InputFormatting(editor, nullptr, editor, std::move(chain));
}

InputFormatting* InputFormatting::of(const QWidget* editor) {
    // An editor without the property yields a null QObject, and the cast passes that on as null.
    return editor != nullptr ? qobject_cast<InputFormatting*>(editor->property(kProperty).value<QObject*>())
                             : nullptr;
}

void InputFormatting::setFormatters(TextInputFormatters chain) {
    chain_ = std::move(chain);
}

TextEditingValue InputFormatting::value() const {
    return line_ != nullptr ? lineValue(line_) : multiValue(multi_);
}

TextEditingValue InputFormatting::format(const TextEditingValue& newValue) const {
    return applyFormatters(chain_, last_, newValue);
}

void InputFormatting::snapshot() {
    // A multi-line edit reports the caret before the text; the text's handler takes the snapshot.
    if (applying_ || (multi_ != nullptr && multi_->toPlainText() != last_.text)) {
        return;
    }
    last_ = value();
}

void InputFormatting::setValue(const TextEditingValue& value) {
    programmatic_ = true;
    if (line_ != nullptr) {
        // Equal text is not set again, so moving only the selection sends no text change.
        if (line_->text() != value.text) {
            line_->setText(value.text);
        }
        const int extent = clampedCaret(value.selectionExtent, value.text.size());
        const int base =
            value.selectionBase < 0 ? extent : clampedCaret(value.selectionBase, value.text.size());
        if (base == extent) {
            line_->setCursorPosition(extent);
        } else {
            // A negative length selects backwards: base 5 and extent 2 give length -3 and leave
            // the caret at 2.
            line_->setSelection(base, extent - base);
        }
    } else {
        if (multi_->toPlainText() != value.text) {
            multi_->setPlainText(value.text);
        }
        QTextCursor c = multi_->textCursor();
        const int extent = clampedCaret(value.selectionExtent, value.text.size());
        const int base =
            value.selectionBase < 0 ? extent : clampedCaret(value.selectionBase, value.text.size());
        // The first call places anchor and caret together; the second moves the caret and leaves
        // the anchor.
        c.setPosition(base);
        c.setPosition(extent, QTextCursor::KeepAnchor);
        multi_->setTextCursor(c);
    }
    programmatic_ = false;
    last_ = this->value();
}

void InputFormatting::setText(const QString& text) {
    TextEditingValue v;
    v.text = text;
    v.selectionBase = v.selectionExtent = static_cast<int>(text.size());
    setValue(v);
}

void InputFormatting::multiLineEdited() {
    // Replacing the text below raises textChanged again; that nested call stops here, and the
    // outer one reports the final text once.
    if (applying_) {
        return;
    }
    const TextEditingValue edited = multiValue(multi_);
    if (programmatic_) {
        last_ = edited;
        Q_EMIT textChanged(edited.text, false);
        return;
    }
    // Qt also sends textChanged when only formatting changes; such a call refreshes the selection
    // and goes no further.
    if (edited.text == last_.text) {
        last_ = edited;
        return;
    }
    const TextEditingValue result = format(edited);
    if (result.text != edited.text) {
        applying_ = true;
        // One undo step with the user's edit, so undo returns to the text before it.
        QTextCursor c(multi_->document());
        c.joinPreviousEditBlock();
        c.select(QTextCursor::Document);
        c.insertText(result.text);
        c.endEditBlock();
        QTextCursor caret = multi_->textCursor();
        caret.setPosition(clampedCaret(result.selectionExtent, result.text.size()));
        multi_->setTextCursor(caret);
        // The caret is in place before the flag drops, so snapshot() never stores a half-corrected
        // state.
        applying_ = false;
    } else if (result.selectionExtent != edited.selectionExtent && result.selectionExtent >= 0) {
        // The rules kept the text and moved only the caret; a negative extent leaves it where it
        // is.
        QTextCursor caret = multi_->textCursor();
        caret.setPosition(clampedCaret(result.selectionExtent, result.text.size()));
        multi_->setTextCursor(caret);
    }
    // Read back from the editor before the signal, so a listener that sets new text starts from a
    // current last_.
    last_ = multiValue(multi_);
    Q_EMIT textChanged(last_.text, true);
}

}  // namespace tobrix::ui
