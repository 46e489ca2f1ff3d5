#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/src/input/input_formatters.h"
#include "ui/src/typography/text_style.h"

namespace tobrix::ui {

// A text field whose direction follows what is typed: the first letter decides (an Arabic title
// typed in an English interface sits at the right edge); an empty field follows the interface.
// One line uses a QLineEdit, more lines a QPlainTextEdit.
class ContentDirectionTextField : public QWidget {
    Q_OBJECT

  public:
    struct Options {
        int maxLines = 1;
        int minLines = 1;
        int maxLength = 0;  // 0: no limit; in UTF-16 code units, whole grapheme clusters only
        TextStyle style;
        // Input method hints; when none are given, single-line or multi-line text by maxLines.
        std::optional<Qt::InputMethodHints> keyboard;
        QString placeholder;
        // The edit rules; by default the typed-text hygiene and the length limit.
        std::optional<TextInputFormatters> formatters;
    };

    explicit ContentDirectionTextField(const Options& options, QWidget* parent = nullptr);

    QString text() const;
    // The program's text: the edit rules do not run on it.
    void setText(const QString& text);
    QWidget* editor() const;
    QLineEdit* lineEdit() const { return line_; }
    QPlainTextEdit* textEdit() const { return multi_; }
    Qt::LayoutDirection contentDirection() const { return direction_; }
    Qt::InputMethodHints keyboardHints() const;

  Q_SIGNALS:
    void textChanged(const QString& text);
    void submitted(const QString& text);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void follow();

    Options options_;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;
    Qt::LayoutDirection direction_ = Qt::LeftToRight;
};

}  // namespace tobrix::ui
