/*
 * Percent-encodes text for URL paths and queries. Both component encoders hand their own set of
 * kept characters to one shared loop, which works on UTF-8 bytes after lone surrogates have been
 * replaced.
 */
#include "core/src/util/encoding.h"

#include <QByteArray>

namespace tobrix::core {
namespace {

bool isAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// UTF-8 with every lone surrogate written as U+FFFD. QString::toUtf8 writes "?" for one, which
// would give "a\ud800" the same address as "a?".
QByteArray utf8Of(const QString& text) {
    QString cleaned;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper pair is stepped over as a whole; otherwise its low half would be taken for a
        // lone surrogate on the next pass.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate()) {
            // The copy is made at the first lone surrogate. Each replacement is one code unit for
            // one, so i stays valid in both strings.
            if (cleaned.isNull()) {
                cleaned = text;
            }
            cleaned[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return (cleaned.isNull() ? text : cleaned).toUtf8();
}

template <typename Keep>
QString percentEncode(const QString& text, Keep keep, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = utf8Of(text);
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (keep(c)) {
            out.append(QLatin1Char(c));
        } else if (spaceAsPlus && c == ' ') {
            out.append(QLatin1Char('+'));
        } else {
            // Plain char may be signed, and a negative value would index outside kHex. Byte 0xC3
            // gives 12 and 3, hence "%C3".
            const auto byte = static_cast<unsigned char>(c);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(kHex[byte >> 4]));
            out.append(QLatin1Char(kHex[byte & 0x0F]));
        }
    }
    return out;
}

}  // namespace

QString encodePathSegment(const QString& segment) {
    return percentEncode(
        segment,
        [](char c) {
            return isAlnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
                   c == '\'' || c == '(' || c == ')';
        },
        false);
}

QString encodeQueryComponent(const QString& component) {
    return percentEncode(
        component, [](char c) { return isAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }, true);
}

QString encodeQuery(const QueryPairs& pairs) {
    QString out;
    for (const auto& [key, value] : pairs) {
        // Even an empty pair appends "=", so this test holds from the second pair on: ("", "")
        // then ("a", "b") gives "=&a=b".
        if (!out.isEmpty()) {
            out.append(QLatin1Char('&'));
        }
        out.append(encodeQueryComponent(key));
        out.append(QLatin1Char('='));
        out.append(encodeQueryComponent(value));
    }
    return out;
}

}  // namespace tobrix::core
