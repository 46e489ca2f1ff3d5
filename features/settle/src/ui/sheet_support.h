#pragma once

// Small pieces shared by the settle-up sheets.

#include <QString>
#include <QtGlobal>

#include "ui/src/theme/tokens.h"

class QVBoxLayout;
class QWidget;

namespace tobrix::ui {
class PickChip;
class TextLabel;
struct TextStyle;
}  // namespace tobrix::ui

namespace tobrix::settle {

// The sheets' vertical rhythm.
inline constexpr int kSheetSpacing = 16;

// The language of the strings above `place`; "en" without any.
QString languageCodeOf(const QWidget* place);

// A column without margins, `spacing` apart.
QVBoxLayout* sheetColumn(QWidget* widget, int spacing = kSheetSpacing);

// A wrapping label in a token colour.
ui::TextLabel* sheetText(const ui::TextStyle& style, QColor ui::TokenColors::*role, QWidget* parent);

}  // namespace tobrix::settle
