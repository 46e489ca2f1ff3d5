/*
 * Holds a text with its selection and emits changed when either differs. setText and setSelection
 * both go through setValue, which does the clamping and comparing.
 */
#include "features/expense/src/state/text_controller.h"

#include <algorithm>

namespace tobrix::expense {

TextController::TextController(QString text, QObject* parent) : QObject(parent), text_(std::move(text)) {}

void TextController::setText(const QString& text) {
    const int end = static_cast<int>(text.size());
    setValue(text, end, end);
}

void TextController::setSelection(int base, int extent) {
    setValue(text_, base, extent);
}

void TextController::setValue(const QString& text, int base, int extent) {
    const int size = static_cast<int>(text.size());
    // For a text of 5 characters, 9 becomes 5 and -4 becomes -1, the value for no selection.
    base = std::clamp(base, -1, size);
    extent = std::clamp(extent, -1, size);
    // Setting the same value again stays silent, which keeps bound parties from notifying each
    // other endlessly.
    if (text == text_ && base == base_ && extent == extent_) {
        return;
    }
    text_ = text;
    base_ = base;
    extent_ = extent;
    Q_EMIT changed();
}

}  // namespace tobrix::expense
