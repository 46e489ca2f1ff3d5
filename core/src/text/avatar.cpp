/*
 * Derives a name's initials and a repeatable pair of colours; avatarGradient builds both from the
 * single hue that avatarHue hashes out of the text.
 */
#include "core/src/text/avatar.h"

#include "core/src/format/js_number.h"
#include "core/src/text/upper_case.h"

namespace tobrix::core {

QString avatarInitials(const QString& name) {
    const QStringList words = jsWords(jsTrim(name));
    if (words.isEmpty()) {
        return QStringLiteral("?");
    }
    const QString initials =
        words.size() == 1 ? words.front().left(2) : words.front().left(1) + words.back().left(1);
    return jsToUpperCase(initials);
}

int avatarHue(const QString& text) {
    int h = 0;
    for (const QChar c : text) {
        // The modulo at each step keeps h below 360, so the product cannot overflow. "Al" (65,
        // 108): 65, then 2123 % 360 = 323.
        h = (h * 31 + c.unicode()) % 360;
    }
    return h;
}

AvatarGradient avatarGradient(const QString& name) {
    const int h = avatarHue(name.isEmpty() ? QStringLiteral("?") : name);
    return AvatarGradient{HslColor{h, 0.70, 0.58}, HslColor{(h + 40) % 360, 0.72, 0.48}};
}

}  // namespace tobrix::core
