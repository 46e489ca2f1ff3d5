/*
 * Reduces names and queries to one comparable spelling and looks for the query inside the text.
 * Both sides take the same path: marks are dropped first, then digits and letters are mapped code
 * point by code point, then the result is lower-cased and trimmed. A query that is not found this
 * way gets a second test with heh removed from both sides.
 */
#include "l10n/src/engine/search_folding.h"

#include "l10n/src/engine/bidi.h"

namespace tobrix::l10n {

namespace {

constexpr char16_t kHeh = 0x0647;

bool isMark(char16_t u) {
    return u == 0x0640 || (u >= 0x064B && u <= 0x065F) || u == 0x0670;
}

char32_t foldLetter(char32_t cp) {
    switch (cp) {
        case 0x064A:
        case 0x0649:
            return 0x06CC;
        case 0x0643:
            return 0x06A9;
        case 0x06D5:
        case 0x06BE:
        case 0x06C1:
            return kHeh;
        case 0x0623:
        case 0x0625:
        case 0x0622:
        case 0x0671:
            return 0x0627;
        default:
            return cp;
    }
}

// Meant for folded text: foldLetter() has by then turned the heh variants into kHeh, so removing
// that one letter catches them as well.
QString withoutHeh(const QString& text) {
    QString out = text;
    out.remove(QChar(kHeh));
    return out;
}

}  // namespace

QString normalizeForSearch(const QString& text) {
    QString unmarked;
    unmarked.reserve(text.size());
    for (QChar c : text) {
        if (!isMark(c.unicode())) {
            unmarked += c;
        }
    }
    QString folded;
    folded.reserve(unmarked.size());
    for (qsizetype i = 0; i < unmarked.size(); ++i) {
        char32_t cp = unmarked[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < unmarked.size() && unmarked[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(unmarked[i].unicode(), unmarked[i + 1].unicode());
            ++i;
        }
        if (cp >= 0x0660 && cp <= 0x0669) {
            // The offset in the digit block is the digit's value: 0x0663 - 0x0660 is 3, which
            // gives "3".
            folded += QChar(char16_t(u'0' + (cp - 0x0660)));
        } else if (cp >= 0x06F0 && cp <= 0x06F9) {
            folded += QChar(char16_t(u'0' + (cp - 0x06F0)));
        } else if (isBidiControl(cp)) {
            continue;
        } else {
            const char32_t mapped = foldLetter(cp);
            folded += QString::fromUcs4(&mapped, 1);
        }
    }
    return folded.toLower().trimmed();
}

bool matchesSearch(const QString& text, const QString& query) {
    const QString q = normalizeForSearch(query);
    // A query made only of marks, controls or blanks folds to nothing and so matches every text.
    if (q.isEmpty()) {
        return true;
    }
    const QString t = normalizeForSearch(text);
    if (t.contains(q)) {
        return true;
    }
    const QString reduced = withoutHeh(q);
    // A query of heh letters alone reduces to nothing, and every text contains the empty string;
    // without this test it would match everything.
    if (reduced.isEmpty()) {
        return false;
    }
    return withoutHeh(t).contains(reduced);
}

}  // namespace tobrix::l10n
