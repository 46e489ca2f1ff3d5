/*
 * Wraps a one-line or multi-line Qt editor and re-aligns it to its content. The constructor
 * creates exactly one of line_ and multi_, and the other stays null; the remaining methods branch
 * on that. Each text change, and each change of the interface direction, runs follow(), which
 * recomputes direction, font and alignment from the current text. Edit rules are attached through
 * InputFormatting, which setText() also goes through.
 */
#include "ui/src/input/content_direction_text_field.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cmath>

#include "ui/src/bidi/text_direction.h"
#include "ui/src/input/formatted_editor.h"

namespace tobrix::ui {

ContentDirectionTextField::ContentDirectionTextField(const Options& options, QWidget* parent)
    : QWidget(parent), options_(options) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Any value other than 1, including 0, gives the multi-line editor.
    if (options_.maxLines == 1) {
        line_ = new QLineEdit(this);
        line_->setFrame(false);
        line_->setPlaceholderText(options_.placeholder);
        connect(line_, &QLineEdit::textChanged, this, [this](const QString& t) {
            // Runs before the signal, so a listener that asks for contentDirection() gets the one
            // for the new text.
            follow();
            Q_EMIT textChanged(t);
        });
        connect(line_, &QLineEdit::returnPressed, this, [this] { Q_EMIT submitted(line_->text()); });
        layout->addWidget(line_);
    } else {
        multi_ = new QPlainTextEdit(this);
        multi_->setFrameShape(QFrame::NoFrame);
        multi_->setPlaceholderText(options_.placeholder);
        multi_->setTabChangesFocus(true);
        connect(multi_, &QPlainTextEdit::textChanged, this, [this] {
            follow();
            Q_EMIT textChanged(multi_->toPlainText());
        });
        layout->addWidget(multi_);
    }
    TextInputFormatters chain;
    if (options_.formatters) {
        // A given chain replaces both defaults, so maxLength has no effect beside it.
        chain = *options_.formatters;
    } else {
        chain.push_back(inputHygieneFormatter(options_.maxLines != 1));
        if (options_.maxLength > 0) {
            chain.push_back(Utf16LengthLimitFormatter(options_.maxLength));
        }
    }
    if (line_ != nullptr) {
        InputFormatting::install(line_, std::move(chain));
    } else {
        InputFormatting::install(multi_, std::move(chain));
    }
    QWidget* e = editor();
    e->setInputMethodHints(keyboardHints());
    setFocusProxy(e);
    // An empty field has sent no change signal yet, so its first direction and font are set here.
    follow();
}

QWidget* ContentDirectionTextField::editor() const {
    return line_ != nullptr ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(multi_);
}

Qt::InputMethodHints ContentDirectionTextField::keyboardHints() const {
    if (options_.keyboard) {
        return *options_.keyboard;
    }
    return options_.maxLines == 1 ? Qt::ImhNone : Qt::ImhMultiLine;
}

QString ContentDirectionTextField::text() const {
    return line_ != nullptr ? line_->text() : multi_->toPlainText();
}

void ContentDirectionTextField::setText(const QString& text) {
    // of() finds an object here because the constructor installed one on this editor.
    InputFormatting::of(editor())->setText(text);
}

void ContentDirectionTextField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        follow();
    }
    QWidget::changeEvent(event);
}

void ContentDirectionTextField::follow() {
    const QString current = text();
    // Text that yields no direction takes that of this widget, not of the editor, whose own
    // direction is overwritten below.
    direction_ = detectTextDirection(current).value_or(layoutDirection());
    const TextStyle style = scriptSafeStyle(current, options_.style);
    QWidget* e = editor();
    e->setFont(style.font());
    // The editor's own direction decides both its text direction and where "start" is.
    if (e->layoutDirection() != direction_) {
        e->setLayoutDirection(direction_);
    }
    if (line_ != nullptr) {
        line_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    } else {
        QTextOption option = multi_->document()->defaultTextOption();
        option.setTextDirection(direction_);
        // An absolute edge: the leading alignment is not mirrored by the plain-text layout.
        option.setAlignment(Qt::AlignAbsolute |
                            (direction_ == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        multi_->document()->setDefaultTextOption(option);
        const qreal line =
            style.lineHeight > 0 ? style.shownLineHeight() : QFontMetricsF(style.font()).lineSpacing();
        // With a line of 20 px, minLines 3 gives 60 + 8 = 68 px, and maxLines 5 caps the height at
        // 108. A maxLines of 0 or less sets no cap.
        multi_->setMinimumHeight(static_cast<int>(std::ceil(line * std::max(1, options_.minLines))) + 8);
        if (options_.maxLines > 1) {
            multi_->setMaximumHeight(static_cast<int>(std::ceil(line * options_.maxLines)) + 8);
        }
    }
}

}  // namespace tobrix::ui
