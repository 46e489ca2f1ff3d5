/*
 * Maps Arabic-Indic and Persian digits and their separators to ASCII, groups integers with commas,
 * and cleans text as it is edited. clean() builds on toLatinDigits(), and formatEditUpdate() runs
 * clean() on the whole text and, if that changed it, on the part before the caret to find where
 * the caret belongs.
 */
#include "l10n/src/engine/latin_digits.h"

#include <algorithm>

namespace tobrix::l10n {

QString toLatinDigits(const QString& text) {
    // Every mapped character lies in the BMP and no surrogate is mapped, so walking code units
    // leaves pairs and lone surrogates untouched, as a code-point walk would.
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669) {
            // The offset takes the block's zero to ASCII 0x30: U+0665 becomes 0x35, the digit 5.
            c = QChar(char16_t(u - 0x0630));
        } else if (u >= 0x06F0 && u <= 0x06F9) {
            c = QChar(char16_t(u - 0x06C0));
        } else if (u == 0x066B) {
            c = QLatin1Char('.');
        } else if (u == 0x066C) {
            c = QLatin1Char(',');
        }
    }
    return out;
}

QString groupDigits(qint64 value) {
    // The magnitude as unsigned, so the most negative value does not overflow.
    const quint64 mag = value < 0 ? quint64(0) - static_cast<quint64>(value) : static_cast<quint64>(value);
    const QString digits = QString::number(mag);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0) {
        out += u'-';
    }
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // The test for i > 0 keeps a separator from leading: 123456 gives 123,456.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += u',';
        }
        out += digits[i];
    }
    return out;
}

QString LatinDigitsInputFormatter::clean(const QString& text) const {
    QString out = toLatinDigits(text);
    if (digitsOnly_) {
        bool negative = false;
        // Only the first character that is not a space can be the sign, so a-5 gives 5; U+2212
        // comes out as an ASCII hyphen.
        if (allowNegative_) {
            qsizetype i = 0;
            while (i < out.size() && out[i].isSpace()) {
                ++i;
            }
            negative = i < out.size() && (out[i] == u'-' || out[i] == QChar(0x2212));
        }
        QString digits;
        digits.reserve(out.size() + 1);
        if (negative) {
            digits += u'-';
        }
        for (QChar c : out) {
            if (c >= u'0' && c <= u'9') {
                digits += c;
            }
        }
        out = digits;
    }
    // The limit counts UTF-16 code units and includes the sign.
    if (maxLength_ && out.size() > *maxLength_) {
        out.truncate(std::max(0, *maxLength_));
    }
    return out;
}

TextEditingValue LatinDigitsInputFormatter::formatEditUpdate(const TextEditingValue& /*oldValue*/,
                                                             const TextEditingValue& newValue) const {
    const QString cleaned = clean(newValue.text);
    // Unchanged text keeps its selection as it is; changed text collapses it to a caret.
    if (cleaned == newValue.text) {
        return newValue;
    }
    qsizetype caret = cleaned.size();
    if (newValue.selectionBase >= 0) {
        const qsizetype base = std::clamp<qsizetype>(newValue.selectionBase, 0, newValue.text.size());
        // With digits only, 1a2b and the caret at 3 clean to 12 with the caret at 2.
        caret = clean(newValue.text.left(base)).size();
    }
    caret = std::clamp<qsizetype>(caret, 0, cleaned.size());
    TextEditingValue result;
    result.text = cleaned;
    result.selectionBase = static_cast<int>(caret);
    result.selectionExtent = static_cast<int>(caret);
    return result;
}

}  // namespace tobrix::l10n
