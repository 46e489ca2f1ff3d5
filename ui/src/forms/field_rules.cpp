/*
 * Turns a field's kind into its input behaviour: keyboard hints, capitalization, suggestions,
 * obscuring and the chain of formatters that typed text goes through. The functions keep no state,
 * so the same arguments give the same rules. Explicit caller choices are respected where they are
 * accepted, as with obscuring and extra formatters.
 */
#include "ui/src/forms/field_rules.h"

#include "l10n/src/engine/latin_digits.h"

namespace tobrix::ui {

// The switch has no default, so compilers that check enum switches can point out a new kind; the
// return after it also covers password.
QString fieldKindText(FieldKind kind) {
    switch (kind) {
        case FieldKind::text:
            return QStringLiteral("FieldKind.text");
        case FieldKind::email:
            return QStringLiteral("FieldKind.email");
        case FieldKind::url:
            return QStringLiteral("FieldKind.url");
        case FieldKind::digits:
            return QStringLiteral("FieldKind.digits");
        case FieldKind::signedNumber:
            return QStringLiteral("FieldKind.signedNumber");
        case FieldKind::amount:
            return QStringLiteral("FieldKind.amount");
        case FieldKind::code:
            return QStringLiteral("FieldKind.code");
        case FieldKind::password:
            break;
    }
    return QStringLiteral("FieldKind.password");
}

// Hints only steer an on-screen keyboard; what may be entered is decided by fieldFormatters().
Qt::InputMethodHints fieldKeyboard(FieldKind kind, int maxLines) {
    switch (kind) {
        case FieldKind::email:
            return Qt::ImhEmailCharactersOnly;
        case FieldKind::url:
            return Qt::ImhUrlCharactersOnly;
        case FieldKind::digits:
            return Qt::ImhDigitsOnly;
        case FieldKind::signedNumber:
        case FieldKind::amount:
            return Qt::ImhFormattedNumbersOnly;
        case FieldKind::text:
            // Anything but exactly one line counts as multi-line, including 0.
            return maxLines != 1 ? Qt::ImhMultiLine : Qt::ImhNone;
        case FieldKind::code:
        case FieldKind::password:
            break;
    }
    return Qt::ImhNone;
}

TextCapitalization fieldCapitalization(FieldKind kind) {
    switch (kind) {
        case FieldKind::code:
            return TextCapitalization::characters;
        case FieldKind::text:
            return TextCapitalization::sentences;
        default:
            return TextCapitalization::none;
    }
}

// Sentences and words both add no hint, so the input method's own automatic capitals stay on.
Qt::InputMethodHints capitalizationHints(TextCapitalization capitalization) {
    switch (capitalization) {
        case TextCapitalization::characters:
            return Qt::ImhPreferUppercase;
        case TextCapitalization::none:
            return Qt::ImhNoAutoUppercase;
        case TextCapitalization::sentences:
        case TextCapitalization::words:
            break;
    }
    return Qt::ImhNone;
}

bool fieldSuggestions(FieldKind kind) {
    // Code fields keep suggestions whatever isDataKind() says of them.
    return !isDataKind(kind) || kind == FieldKind::code;
}

bool fieldObscured(FieldKind kind, std::optional<bool> obscureText) {
    // An explicit value wins, so false shows a password in the clear, and true hides any other
    // kind.
    return obscureText.value_or(kind == FieldKind::password);
}

// Order matters, as each formatter sees the result of the one before: hygiene first, then the
// kind's own rule, the caller's formatters and last the length limit. A code field with a maximum
// of 8 gets all four stages.
TextInputFormatters fieldFormatters(FieldKind kind, std::optional<int> maxLength,
                                    const TextInputFormatters& caller, bool multiLine) {
    TextInputFormatters chain;
    // Multi-line input is passed on for plain text only; other kinds are cleaned as a single line
    // even if multiLine is set.
    chain.push_back(inputHygieneFormatter(multiLine && kind == FieldKind::text));
    switch (kind) {
        case FieldKind::digits:
            // This formatter takes the length limit itself, which is why the last step leaves out
            // both number kinds.
            chain.push_back(latinDigitsFormatter(l10n::LatinDigitsInputFormatter(true, false, maxLength)));
            break;
        case FieldKind::signedNumber:
            chain.push_back(latinDigitsFormatter(l10n::LatinDigitsInputFormatter(true, true, maxLength)));
            break;
        case FieldKind::amount:
            chain.push_back(amountInputFormatter());
            break;
        case FieldKind::code:
            chain.push_back(latinDigitsFormatter(l10n::LatinDigitsInputFormatter()));
            break;
        default:
            break;
    }
    chain.insert(chain.end(), caller.begin(), caller.end());
    // Placed last so that it measures the text after all other changes, in UTF-16 units; without a
    // maximum there is no limit.
    if (maxLength && kind != FieldKind::digits && kind != FieldKind::signedNumber) {
        chain.push_back(Utf16LengthLimitFormatter(*maxLength));
    }
    return chain;
}

}  // namespace tobrix::ui
