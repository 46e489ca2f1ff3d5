#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "ui/src/forms/field_rules.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/input/input_formatters.h"
#include "ui/src/typography/text_style.h"

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QHBoxLayout;

namespace tobrix::ui {

class ContentDirectionTextField;
class IconGlyph;
class InputFormatting;
class TapTarget;
class UserText;

// The frame of a form input: a label above, the input, and an error (announced when it appears)
// or a help text below. With a focus target it takes part in its form's validation focus.
class AppField : public QWidget {
    Q_OBJECT

  public:
    explicit AppField(QWidget* parent = nullptr);
    AppField(QWidget* child, QWidget* focusTarget, QWidget* parent = nullptr);
    ~AppField() override;

    void setChild(QWidget* child);
    void setFocusTarget(QWidget* focusTarget);
    QWidget* focusTarget() const { return focusTarget_; }

    void setLabel(const QString& label);
    QString label() const { return label_; }
    void setHelp(const QString& help);
    // Any text, the empty one included, marks the field invalid; nothing clears it.
    void setError(std::optional<QString> error);
    const std::optional<QString>& error() const { return error_; }
    bool isInvalid() const { return error_.has_value(); }

    UserText* labelWidget() const { return labelText_; }
    UserText* errorWidget() const { return errorText_; }
    UserText* helpWidget() const { return helpText_; }

  protected:
    bool event(QEvent* event) override;
    // Called when the error changes (the box of a text field repaints its border).
    virtual void errorChanged() {}
    // Called when the language may have changed: re-read the field's own texts.
    virtual void retranslate() {}

  private:
    void syncRegistration();
    void release();
    void applyTexts();

    QVBoxLayout* column_;
    QWidget* child_ = nullptr;
    QPointer<QWidget> focusTarget_;
    QString label_;
    QString help_;
    std::optional<QString> error_;
    UserText* labelText_;
    UserText* errorText_;
    UserText* helpText_;
    QPointer<AppFormController> controller_;
    std::shared_ptr<AppFormController::Registration> registration_;
};

// The box every text input sits in: raised fill, radius 12, a border that shows focus and errors.
class FieldBox : public QWidget {
    Q_OBJECT

  public:
    explicit FieldBox(QWidget* parent = nullptr);
    void setState(bool focused, bool error, bool enabled);
    // No hairline at rest (the search box); focus still shows.
    void setBorderless(bool borderless);
    bool focused() const { return focused_; }
    bool hasError() const { return error_; }
    // The border painted now: colour and width.
    QColor borderColor() const;
    qreal borderWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool focused_ = false;
    bool error_ = false;
    bool enabled_ = true;
    bool borderless_ = false;
};

// Every text input of every form. The kind decides the keyboard hints, capitalisation, direction
// and the rules that clean what is typed or pasted; a length limit counts UTF-16 code units and
// never splits a character. Inside a sheet, Enter (Ctrl/Cmd+Enter in a multi-line field) presses
// the sheet's submit button.
class AppTextField : public AppField {
    Q_OBJECT

  public:
    struct Options {
        FieldKind kind = FieldKind::text;
        QString label;
        QString help;
        std::optional<QString> error;
        QString hint;
        std::optional<int> minLines;
        int maxLines = 1;
        std::optional<int> maxLength;
        bool enabled = true;
        bool nextOnEnter = false;  // Enter moves to the next field (the keyboard action "next")
        std::optional<Qt::InputMethodHints> keyboardType;
        std::optional<TextCapitalization> textCapitalization;
        TextInputFormatters inputFormatters;
        std::optional<Qt::Alignment> textAlign;  // data kinds only
        std::optional<bool> obscureText;
        std::optional<TextStyle> style;
        bool compact = false;
        QString semanticLabel;
        std::function<void(const QString&)> onChanged;
        std::function<void(const QString&)> onSubmitted;
    };

    explicit AppTextField(const Options& options, QWidget* parent = nullptr);

    QString text() const;
    // The program's text: no edit rule runs on it; the caret goes to the end. Reports no change.
    void setText(const QString& text);
    TextEditingValue value() const;
    void setValue(const TextEditingValue& value);

    void setTrailing(QWidget* trailing);
    void setHint(const QString& hint);
    void setEnabledState(bool enabled);
    void setObscured(bool obscured);
    void setOnChanged(std::function<void(const QString&)> onChanged);
    void setOnSubmitted(std::function<void(const QString&)> onSubmitted);

    FieldKind kind() const { return options_.kind; }
    bool isMultiLine() const { return options_.maxLines > 1; }
    bool isObscured() const;
    QWidget* editor() const;
    QLineEdit* lineEdit() const { return line_; }
    QPlainTextEdit* textEdit() const { return multi_; }
    FieldBox* box() const { return box_; }
    Qt::InputMethodHints keyboardHints() const;
    const TextStyle& textStyle() const { return textStyle_; }

  Q_SIGNALS:
    // Every change of the text, the program's included (the amount preview listens to it).
    void textChanged(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void errorChanged() override;

  private:
    void buildEditor();
    void applyEditorLook();
    void refreshBox();
    bool submitOnEnter(QKeyEvent* event);

    Options options_;
    TextStyle textStyle_;
    FieldBox* box_;
    QHBoxLayout* row_;
    QWidget* trailing_ = nullptr;
    QWidget* trailingGap_ = nullptr;
    ContentDirectionTextField* directional_ = nullptr;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;
    InputFormatting* formatting_ = nullptr;
    bool focused_ = false;
};

// A password input with a show/hide toggle at its end.
class PasswordField : public AppTextField {
    Q_OBJECT

  public:
    struct Options {
        QString label;
        QString help;
        std::optional<QString> error;
        std::function<void(const QString&)> onChanged;
        std::function<void(const QString&)> onSubmitted;
    };

    explicit PasswordField(const Options& options, QWidget* parent = nullptr);
    bool textVisible() const { return visible_; }
    TapTarget* toggle() const { return toggle_; }
    IconGlyph* eye() const { return eye_; }

  protected:
    void retranslate() override;

  private:
    void applyToggle();

    bool visible_ = false;
    TapTarget* toggle_;
    IconGlyph* eye_;
};

}  // namespace tobrix::ui
