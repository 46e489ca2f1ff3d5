/*
 * Upper-cases text one code point at a time. jsToUpperCase joins surrogate pairs, then looks each
 * code point up in a table of ranges. Code points in the table take the slower full mapping, which
 * may give several characters and knows some mappings that ICU here lacks; the others take ICU's
 * one-to-one mapping. The table must stay sorted, because the lookup is a binary search.
 */
#include "core/src/text/upper_case.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <optional>

namespace tobrix::core {

namespace {

// A run of code points with both ends included; a single code point has first equal to last.
struct Range {
    char32_t first;
    char32_t last;
};

// Code points whose upper case is a full (multi-character) mapping or newer than older platforms know.
constexpr std::array<Range, 100> kTable{{
    {0xDF, 0xDF},       {0x149, 0x149},     {0x19B, 0x19B},     {0x1F0, 0x1F0},     {0x23F, 0x240},
    {0x252, 0x252},     {0x25C, 0x25C},     {0x261, 0x261},     {0x264, 0x266},     {0x26A, 0x26A},
    {0x26C, 0x26C},     {0x282, 0x282},     {0x287, 0x287},     {0x29D, 0x29E},     {0x390, 0x390},
    {0x3B0, 0x3B0},     {0x3F3, 0x3F3},     {0x525, 0x525},     {0x527, 0x527},     {0x529, 0x529},
    {0x52B, 0x52B},     {0x52D, 0x52D},     {0x52F, 0x52F},     {0x587, 0x587},     {0x10D0, 0x10FA},
    {0x10FD, 0x10FF},   {0x13F8, 0x13FD},   {0x1C80, 0x1C88},   {0x1C8A, 0x1C8A},   {0x1D8E, 0x1D8E},
    {0x1E96, 0x1E9A},   {0x1F50, 0x1F50},   {0x1F52, 0x1F52},   {0x1F54, 0x1F54},   {0x1F56, 0x1F56},
    {0x1F80, 0x1FAF},   {0x1FB2, 0x1FB4},   {0x1FB6, 0x1FB7},   {0x1FBC, 0x1FBC},   {0x1FC2, 0x1FC4},
    {0x1FC6, 0x1FC7},   {0x1FCC, 0x1FCC},   {0x1FD2, 0x1FD3},   {0x1FD6, 0x1FD7},   {0x1FE2, 0x1FE4},
    {0x1FE6, 0x1FE7},   {0x1FF2, 0x1FF4},   {0x1FF6, 0x1FF7},   {0x1FFC, 0x1FFC},   {0x2C5F, 0x2C5F},
    {0x2CEC, 0x2CEC},   {0x2CEE, 0x2CEE},   {0x2CF3, 0x2CF3},   {0x2D27, 0x2D27},   {0x2D2D, 0x2D2D},
    {0xA661, 0xA661},   {0xA699, 0xA699},   {0xA69B, 0xA69B},   {0xA791, 0xA791},   {0xA793, 0xA794},
    {0xA797, 0xA797},   {0xA799, 0xA799},   {0xA79B, 0xA79B},   {0xA79D, 0xA79D},   {0xA79F, 0xA79F},
    {0xA7A1, 0xA7A1},   {0xA7A3, 0xA7A3},   {0xA7A5, 0xA7A5},   {0xA7A7, 0xA7A7},   {0xA7A9, 0xA7A9},
    {0xA7B5, 0xA7B5},   {0xA7B7, 0xA7B7},   {0xA7B9, 0xA7B9},   {0xA7BB, 0xA7BB},   {0xA7BD, 0xA7BD},
    {0xA7BF, 0xA7BF},   {0xA7C1, 0xA7C1},   {0xA7C3, 0xA7C3},   {0xA7C8, 0xA7C8},   {0xA7CA, 0xA7CA},
    {0xA7CD, 0xA7CD},   {0xA7D1, 0xA7D1},   {0xA7D7, 0xA7D7},   {0xA7D9, 0xA7D9},   {0xA7DB, 0xA7DB},
    {0xA7F6, 0xA7F6},   {0xAB53, 0xAB53},   {0xAB70, 0xABBF},   {0xFB00, 0xFB06},   {0xFB13, 0xFB17},
    {0x104D8, 0x104FB}, {0x10597, 0x105A1}, {0x105A3, 0x105B1}, {0x105B3, 0x105B9}, {0x105BB, 0x105BC},
    {0x10CC0, 0x10CF2}, {0x10D70, 0x10D85}, {0x118C0, 0x118DF}, {0x16E60, 0x16E7F}, {0x1E922, 0x1E943},
}};

// upper_bound finds the first range that starts after cp, so only the range before it can hold cp.
// For 0x1F51 that is 0x1F50 to 0x1F50, whose last is smaller, so the answer is false. This relies
// on kTable being sorted by first without overlaps; the begin check covers a cp below the first
// range.
bool inTable(char32_t cp) {
    const auto it = std::upper_bound(kTable.begin(), kTable.end(), cp,
                                     [](char32_t value, const Range& r) { return value < r.first; });
    return it != kTable.begin() && cp <= std::prev(it)->last;
}

// Mappings of Unicode 15.1 and 16.0 that the ICU on this system predates.
std::optional<char32_t> newerMapping(char32_t cp) {
    switch (cp) {
        case 0x019B:
            return 0xA7DC;
        case 0x0264:
            return 0xA7CB;
        case 0x1C8A:
            return 0x1C89;
        case 0xA7CD:
            return 0xA7CC;
        case 0xA7DB:
            return 0xA7DA;
        default:
            break;
    }
    // This block has its capitals exactly 0x20 lower, so 0x10D70 becomes 0x10D50.
    if (cp >= 0x10D70 && cp <= 0x10D85) {
        return cp - 0x20;
    }
    return std::nullopt;
}

// Code points above 0xFFFF need two UTF-16 units, the high surrogate first.
void appendCodePoint(QString& out, char32_t cp) {
    if (QChar::requiresSurrogates(cp)) {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
    } else {
        out.append(QChar(static_cast<char16_t>(cp)));
    }
}

void appendFullUpper(QString& out, char32_t cp) {
    // Asked before ICU, since an ICU that predates these mappings would hand the code point back
    // unchanged.
    if (const auto newer = newerMapping(cp)) {
        appendCodePoint(out, *newer);
        return;
    }
    QString source;
    appendCodePoint(source, cp);
    // Eight units leave ample room, as a full upper-case mapping of one code point gives at most
    // three characters.
    std::array<UChar, 8> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToUpper(buffer.data(), static_cast<int32_t>(buffer.size()),
                                        reinterpret_cast<const UChar*>(source.utf16()),
                                        static_cast<int32_t>(source.size()), "", &status);
    // When ICU fails, the code point is kept as it was, so no text gets lost.
    if (U_FAILURE(status) || length > static_cast<int32_t>(buffer.size())) {
        out.append(source);
        return;
    }
    out.append(QStringView(reinterpret_cast<const char16_t*>(buffer.data()), length));
}

}  // namespace

QString jsToUpperCase(const QString& text) {
    QString out;
    // Only a starting size: the result can grow, as when U+00DF becomes SS.
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text.at(i).unicode();
        // A high surrogate counts as a pair only with a low one right behind it; the extra step of
        // i then skips that second unit.
        if (QChar::isHighSurrogate(cp) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // Still a surrogate here means it had no partner, so the unit is copied unchanged.
        if (QChar::isSurrogate(cp)) {
            out.append(QChar(static_cast<char16_t>(cp)));
        } else if (inTable(cp)) {
            appendFullUpper(out, cp);
        } else {
            appendCodePoint(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp))));
        }
    }
    return out;
}

int upperCaseTableSize() {
    int count = 0;
    for (const auto& r : kTable) {
        // Both ends count, hence the added one: 0x10D0 to 0x10FA gives 43.
        count += static_cast<int>(r.last - r.first + 1);
    }
    return count;
}

}  // namespace tobrix::core
