#pragma once

#include <QString>
#include <optional>

namespace tobrix::ui {

inline constexpr char16_t kLeftToRightIsolate = 0x2066;
inline constexpr char16_t kPopIsolate = 0x2069;

// The direction of a text from its first letter: right to left for Hebrew, Arabic and the other
// right-to-left blocks, left to right for any other letter; nothing when the text has no letter.
// Digits, punctuation and symbols never decide; a direction mark (U+200E, U+200F, U+061C) does, and
// text inside isolates (U+2066..U+2069), a value set into a message, is passed over.
std::optional<Qt::LayoutDirection> detectTextDirection(QStringView text);

// The text between U+2066 and U+2069, so a run of figures or Latin text keeps its order inside a
// line of the other direction; the empty text stays empty.
QString isolateWithDirection(const QString& text);

}  // namespace tobrix::ui
