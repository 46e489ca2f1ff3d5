/*
 * Rewrites the value of a text edit before a field shows it. applyFormatters passes the edit
 * through a chain of callables, which share the old value but receive the new one as their
 * forerunners left it. The length limit and the hygiene rule are worked out here on UTF-16 code
 * units, while amounts and digits are handed on to formatters of other libraries. Where this code
 * cuts or cleans a text, the selection shrinks to a single caret.
 */
#include "ui/src/input/input_formatters.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "core/src/format/amount_input.h"

namespace tobrix::ui {

namespace {

TextEditingValue collapsedAt(QString text, qsizetype caret) {
    TextEditingValue value;
    // The size must be read before the text is moved out below. A negative caret becomes 0, one
    // past the end becomes the text's length.
    caret = std::clamp<qsizetype>(caret, 0, text.size());
    value.text = std::move(text);
    value.selectionBase = static_cast<int>(caret);
    value.selectionExtent = static_cast<int>(caret);
    return value;
}

bool isExplicitBidiControl(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Also true for tab, CR and LF, so cleanTypedText has to deal with those three before it asks.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

TextEditingValue applyFormatters(const TextInputFormatters& chain, const TextEditingValue& oldValue,
                                 const TextEditingValue& newValue) {
    TextEditingValue value = newValue;
    for (const TextInputFormatter& formatter : chain) {
        // Calling an empty std::function throws, so an empty element is passed over.
        if (formatter) {
            value = formatter(oldValue, value);
        }
    }
    return value;
}

TextEditingValue Utf16LengthLimitFormatter::format(const TextEditingValue& oldValue,
                                                   const TextEditingValue& newValue) const {
    if (newValue.text.size() <= maxLength_) {
        return newValue;
    }
    // An input method still composing: the limit applies once it commits.
    if (newValue.composingStart >= 0 && newValue.composingEnd >= 0) {
        return newValue;
    }
    // Typing at the limit is refused.
    if (oldValue.text.size() == maxLength_ && oldValue.selectionBase == oldValue.selectionExtent) {
        // With a limit of 5, typing "x" into "abcde" gives back "abcde" with its old caret;
        // cutting instead would push out the last letter.
        return oldValue;
    }
    // Reached by a paste below the limit, a replaced selection or an old text already over it.
    // With a limit of 5, "xyz" pasted before "abc" gives "xyzabc", cut to "xyzab" with the caret
    // still at 3.
    const QString cut = truncate(newValue.text, maxLength_);
    const qsizetype caret = newValue.selectionExtent < 0 ? cut.size() : newValue.selectionExtent;
    return collapsedAt(cut, caret);
}

QString Utf16LengthLimitFormatter::truncate(const QString& text, int maxLength) {
    if (maxLength <= 0) {
        return QString();
    }
    if (text.size() <= maxLength) {
        return text;
    }
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    while (true) {
        const qsizetype next = clusters.toNextBoundary();
        // For "ab" and an emoji of two units with a limit of 3, the boundaries are 1, 2 and 4; 4
        // is too far, so "ab" remains. A first cluster longer than the limit leaves an empty
        // string.
        if (next < 0 || next > maxLength) {
            break;
        }
        end = next;
    }
    return text.left(end);
}

Utf16LengthLimitFormatter::operator TextInputFormatter() const {
    return
        [limit = *this](const TextEditingValue& o, const TextEditingValue& n) { return limit.format(o, n); };
}

QString cleanTypedText(const QString& text, bool multiLine) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                // U+1FFFE and U+1FFFF both mask to 0xFFFE and are dropped, while U+1F600 masks to
                // 0xF600 and stays.
                const char32_t cp = QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
                // Non-characters at the end of every plane.
                if ((cp & 0xFFFE) != 0xFFFE) {
                    out.append(text.at(i));
                    out.append(text.at(i + 1));
                }
                ++i;
            }
            continue;
        }
        if (QChar::isLowSurrogate(c)) {
            continue;
        }
        if (c == u'\r') {
            // CR LF and a lone CR are one line break.
            if (i + 1 < n && text.at(i + 1) == u'\n') {
                ++i;
            }
            out.append(multiLine ? u'\n' : u' ');
            continue;
        }
        if (c == u'\n' || c == 0x2028 || c == 0x2029) {
            out.append(multiLine ? u'\n' : u' ');
            continue;
        }
        if (c == u'\t') {
            out.append(multiLine ? u'\t' : u' ');
            continue;
        }
        if (isControl(c) || isExplicitBidiControl(c) || c == 0xFFFE || c == 0xFFFF ||
            (c >= 0xFDD0 && c <= 0xFDEF)) {
            continue;
        }
        out.append(QChar(c));
    }
    return out;
}

TextInputFormatter inputHygieneFormatter(bool multiLine) {
    return [multiLine](const TextEditingValue&, const TextEditingValue& newValue) {
        const QString cleaned = cleanTypedText(newValue.text, multiLine);
        // Returning the value untouched keeps its selection and composing range, which collapsedAt
        // does not take over.
        if (cleaned == newValue.text) {
            return newValue;
        }
        qsizetype caret = cleaned.size();
        if (newValue.selectionExtent >= 0) {
            const qsizetype at = std::clamp<qsizetype>(newValue.selectionExtent, 0, newValue.text.size());
            // The cleaned length of the text before the caret is the caret's new place. In a
            // single-line field "a\r\nb" with the caret at 3 becomes "a b"; the prefix "a\r\n"
            // cleans to "a ", so the caret lands at 2.
            caret = cleanTypedText(newValue.text.left(at), multiLine).size();
        }
        return collapsedAt(cleaned, caret);
    };
}

TextInputFormatter amountInputFormatter() {
    return [](const TextEditingValue& oldValue, const TextEditingValue& newValue) {
        const auto toCore = [](const TextEditingValue& v) {
            return core::TextEditValue{v.text, v.selectionBase, v.selectionExtent, v.composingStart,
                                       v.composingEnd};
        };
        static const core::AmountInputFormatter formatter;
        const core::TextEditValue r = formatter.formatEditUpdate(toCore(oldValue), toCore(newValue));
        TextEditingValue result;
        result.text = r.text;
        result.selectionBase = r.selectionBase;
        result.selectionExtent = r.selectionExtent;
        result.composingStart = r.composingStart;
        result.composingEnd = r.composingEnd;
        return result;
    };
}

// The formatter is captured by value, so the caller's object need not live as long as the chain.
TextInputFormatter latinDigitsFormatter(const l10n::LatinDigitsInputFormatter& formatter) {
    return [formatter](const TextEditingValue& oldValue, const TextEditingValue& newValue) {
        return formatter.formatEditUpdate(oldValue, newValue);
    };
}

}  // namespace tobrix::ui
