#pragma once

#include <QObject>
#include <QPointer>

#include "ui/src/input/input_formatters.h"

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace tobrix::ui {

// Runs a formatter chain on every edit of a Qt editor (typing, paste, drop, undo, input method
// commits), so what the field holds is always what its rules allow. Qt's own length limit is lifted:
// it would cut before the rules run and could split a surrogate pair.
//
// Text set through setText()/setValue() is the program's and does not pass the chain.
class InputFormatting : public QObject {
    Q_OBJECT

  public:
    static InputFormatting* install(QLineEdit* editor, TextInputFormatters chain);
    static InputFormatting* install(QPlainTextEdit* editor, TextInputFormatters chain);
    // The formatting installed on `editor`, or nullptr.
    static InputFormatting* of(const QWidget* editor);

    void setFormatters(TextInputFormatters chain);
    const TextInputFormatters& formatters() const { return chain_; }

    TextEditingValue value() const;
    void setValue(const TextEditingValue& value);
    // The text with the caret at its end.
    void setText(const QString& text);

  Q_SIGNALS:
    // After every change of the text, the program's included; `edited` is true for the user's.
    void textChanged(const QString& text, bool edited);

  private:
    class Validator;
    InputFormatting(QWidget* editor, QLineEdit* line, QPlainTextEdit* multi, TextInputFormatters chain);
    void snapshot();
    void multiLineEdited();
    TextEditingValue format(const TextEditingValue& newValue) const;

    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;
    TextInputFormatters chain_;
    TextEditingValue last_;
    bool programmatic_ = false;
    bool applying_ = false;
};

}  // namespace tobrix::ui
