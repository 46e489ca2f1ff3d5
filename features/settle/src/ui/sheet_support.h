#pragma once

// Small pieces shared by the settle-up sheets.

#include <QString>
#include <QtGlobal>

#include "ui/src/theme/tokens.h"

class QWidget;

namespace tobrix::ui {
class PickChip;
class TextLabel;
struct TextStyle;
}  // namespace tobrix::ui

namespace tobrix::settle {

// A wrapping label in a token colour.
ui::TextLabel* sheetText(const ui::TextStyle& style, QColor ui::TokenColors::*role, QWidget* parent);

}  // namespace tobrix::settle
