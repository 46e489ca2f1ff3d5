#pragma once

#include <QString>
#include <QStringView>

namespace tobrix::l10n {

inline constexpr char16_t kLeftToRightMark = 0x200E;
inline constexpr char16_t kRightToLeftMark = 0x200F;
inline constexpr char16_t kArabicLetterMark = 0x061C;
inline constexpr char16_t kFirstStrongIsolate = 0x2068;
inline constexpr char16_t kPopDirectionalIsolate = 0x2069;

// Whole Hebrew/Arabic blocks count, digits and marks included, tested per UTF-16 code unit.
bool isRtlCodeUnit(char16_t unit);
bool hasRtlLetter(QStringView text);
bool isBidiControl(char32_t codePoint);

// The value between U+2068 and U+2069 so it takes its own direction; the empty text stays empty.
QString isolate(const QString& text);
// For texts that leave the application: removes LRM, RLM, ALM and U+2066..U+2069.
QString stripBidiControls(QStringView text);
// Prefixes U+200F to a right-to-left catalog text whose first letter or number is not right-to-left,
// including a text of values and symbols only; a text of Latin letters alone stays as it is.
QString rtlSafe(const QString& text);

}  // namespace tobrix::l10n
