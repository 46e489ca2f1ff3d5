#pragma once

#include <QString>
#include <Qt>
#include <optional>

#include "ui/src/input/input_formatters.h"

namespace tobrix::ui {

// What a text field holds. `text` is free text in any script; every other kind is a data kind:
// Latin characters, one line, edited left to right.
enum class FieldKind { text, email, url, digits, signedNumber, amount, code, password };
QString fieldKindText(FieldKind kind);  // "FieldKind.text", …
inline bool isDataKind(FieldKind kind) {
    return kind != FieldKind::text;
}

enum class TextCapitalization { none, sentences, words, characters };

// The input method hints of a kind's keyboard (what an on-screen keyboard would offer); for `text`
// plain or multi-line text by maxLines.
Qt::InputMethodHints fieldKeyboard(FieldKind kind, int maxLines);
TextCapitalization fieldCapitalization(FieldKind kind);
Qt::InputMethodHints capitalizationHints(TextCapitalization capitalization);
// Data kinds switch predictive text off, except `code`.
bool fieldSuggestions(FieldKind kind);
// Obscured when asked, else for passwords.
bool fieldObscured(FieldKind kind, std::optional<bool> obscureText);

// The edit rules of a field, in order: the typed-text hygiene, the kind's own formatter, the
// caller's formatters, then the UTF-16 length limit (not for `digits` and `signedNumber`, whose
// kind formatter cuts at maxLength itself).
TextInputFormatters fieldFormatters(FieldKind kind, std::optional<int> maxLength,
                                    const TextInputFormatters& caller, bool multiLine);

// The bullet that stands for each obscured character.
inline constexpr QChar kObscuringCharacter(0x2022);

}  // namespace tobrix::ui
