/*
 * Shows typed text with a style fitted to its script, and a tooltip with the whole text when it is
 * cut short. The one-line variant also works out direction and alignment again whenever its text
 * or the interface direction changes.
 */
#include "ui/src/bidi/user_text.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>

#include "ui/src/bidi/text_direction.h"

namespace tobrix::ui {

UserText::UserText(const QString& text, const TextStyle& style, QWidget* parent)
    : TextLabel(text, scriptSafeStyle(text, style), parent), requested_(style) {}

void UserText::setUserText(const QString& text) {
    // Starts from the requested style each time, so an adjustment for one text doesn't carry over
    // to the next.
    setTextStyle(scriptSafeStyle(text, requested_));
    setText(text);
}

bool UserText::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        } else {
            QToolTip::hideText();
            // Ignoring the event tells Qt that no tooltip was shown here.
            event->ignore();
        }
        return true;
    }
    return TextLabel::event(event);
}

BidiText::BidiText(const QString& text, const TextStyle& style, QWidget* parent)
    : UserText(text, style, parent) {
    setMaxLines(1);
    setWordWrap(false);
    // With the width hint ignored, a long title can't force its container wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    applyDirection();
}

// Not virtual: a call through a UserText pointer would skip the direction update.
void BidiText::setUserText(const QString& text) {
    UserText::setUserText(text);
    applyDirection();
}

void BidiText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        applyDirection();
    }
    UserText::changeEvent(event);
}

void BidiText::applyDirection() {
    // Start of the interface, whatever the text's own direction.
    setTextDirection(detectTextDirection(text()).value_or(layoutDirection()));
    // AlignAbsolute stops Qt from swapping left and right a second time in right-to-left layouts.
    setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute |
                 Qt::AlignVCenter);
}

}  // namespace tobrix::ui
