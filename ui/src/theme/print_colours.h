#pragma once

// The colours of printed documents (offline statements). A printed page keeps one look whatever
// the screen's theme, so these are fixed values rather than roles.

#include <QColor>

namespace tobrix::ui::print {

inline constexpr QRgb page = 0xFFFFFFFF;
inline constexpr QRgb text = 0xFF1B1B20;
inline constexpr QRgb textSecondary = 0xFF6B6B73;
inline constexpr QRgb positive = 0xFF047857;
inline constexpr QRgb negative = 0xFFDC2626;
inline constexpr QRgb accent = 0xFF0D9488;
inline constexpr QRgb fill = 0xFFF1F5F5;
inline constexpr QRgb rule = 0xFFE2E2E8;
// The head rule runs from accent to this, left to right.
inline constexpr QRgb accentEnd = 0xFF03BEFF;

}  // namespace tobrix::ui::print
