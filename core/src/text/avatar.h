#pragma once

#include <QString>

namespace tobrix::core {

struct HslColor {
    int hue = 0;  // 0-359
    double saturation = 0;
    double lightness = 0;
    friend bool operator==(const HslColor&, const HslColor&) = default;
};

// The avatar paints `start` at its top-left and `end` at its bottom-right, initials in white.
struct AvatarGradient {
    HslColor start;
    HslColor end;
    friend bool operator==(const AvatarGradient&, const AvatarGradient&) = default;
};

// Upper-cased initials of a name (first two UTF-16 units of one word, or the first unit of the
// first and the last word), or "?".
QString avatarInitials(const QString& name);
int avatarHue(const QString& text);
AvatarGradient avatarGradient(const QString& name);

}  // namespace tobrix::core
