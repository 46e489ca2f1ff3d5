#pragma once

// The colours of other companies' sign-in buttons and marks, as their brand rules give them. They
// follow the light or dark look but never the accent, so they are fixed values rather than roles.

#include <QColor>

namespace tobrix::ui::brand {

struct ButtonBrand {
    QRgb background;
    QRgb text;
    bool hasBorder;
    QRgb border;
};

inline constexpr ButtonBrand kGoogleLight{0xFFFFFFFF, 0xFF1F1F1F, true, 0xFF747775};
inline constexpr ButtonBrand kGoogleDark{0xFF131314, 0xFFE3E3E3, true, 0xFF8E918F};
inline constexpr ButtonBrand kAppleLight{0xFF000000, 0xFFFFFFFF, false, 0};
inline constexpr ButtonBrand kAppleDark{0xFFFFFFFF, 0xFF000000, false, 0};

// The four colours of Google's "G", in the order its parts are drawn.
inline constexpr QRgb kGoogleRed = 0xFFEA4335;
inline constexpr QRgb kGoogleBlue = 0xFF4285F4;
inline constexpr QRgb kGoogleYellow = 0xFFFBBC05;
inline constexpr QRgb kGoogleGreen = 0xFF34A853;

}  // namespace tobrix::ui::brand
