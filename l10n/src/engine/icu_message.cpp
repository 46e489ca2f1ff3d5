/*
 * Turns ICU-style message texts into a node tree and renders that tree with named values.
 * IcuMessage::parse() and check() run the same one-pass recursive Parser, which reports trouble by
 * throwing SyntaxError; parse() then falls back to the raw text and check() hands the error back.
 * format() walks the nodes through render() and renderChoice(), which call each other for nested
 * choices, append to one output string and pass down the number that a number sign prints. The
 * remaining helpers pick the plural category, the separators and the text of a value.
 */
#include "l10n/src/engine/icu_message.h"

#include <array>
#include <charconv>
#include <cmath>

#include "l10n/src/engine/bidi.h"

namespace tobrix::l10n {

// Defined here rather than defaulted in the class, because comparing nodes needs IcuNode complete
// and IcuNode itself contains IcuBranch through IcuChoice.
bool IcuBranch::operator==(const IcuBranch& other) const {
    return selector == other.selector && nodes == other.nodes;
}

// Exact, case-sensitive match. The parser calls this to refuse duplicates and to insist on
// "other"; rendering calls it to pick a branch. The pointer goes into branches, so it lasts only
// until that vector changes.
const IcuBranch* IcuChoice::branch(const QString& selector) const {
    for (const IcuBranch& b : branches) {
        if (b.selector == selector) {
            return &b;
        }
    }
    return nullptr;
}

IcuArgs::IcuArgs(std::initializer_list<Entry> entries) {
    entries_.reserve(entries.size());
    for (const Entry& entry : entries) {
        insert(entry.first, entry.second);
    }
}

// Keeps at most one entry per name, which is why find() may stop at its first hit.
void IcuArgs::insert(const QString& name, IcuValue value) {
    for (Entry& entry : entries_) {
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(name, std::move(value));
}

const IcuValue* IcuArgs::find(QStringView name) const {
    for (const Entry& entry : entries_) {
        if (entry.first == name) {
            return entry.second.isMissing() ? nullptr : &entry.second;
        }
    }
    return nullptr;
}

QString IcuSyntaxError::toString() const {
    return message + QStringLiteral(" (at ") + QString::number(offset) + QLatin1Char(')');
}

namespace {

struct SyntaxError {
    QString message;
    qsizetype offset;
};

bool isWs(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r';
}

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Recursive descent over UTF-16 code units: parseNodes() reads a run of text and placeholders,
// parseArgument() one placeholder, parseBranches() the body of a choice, which calls parseNodes()
// again. All share pos_ and depth_, which are not reset, so one object parses one source once.
class Parser {
  public:
    explicit Parser(const QString& source) : src_(source), end_(source.size()) {}

    std::vector<IcuNode> parseAll() {
        if (end_ > kIcuMaxMessageLength) {
            throw SyntaxError{QStringLiteral("message too long"), kIcuMaxMessageLength};
        }
        auto nodes = parseNodes(false);
        if (pos_ < end_) {
            throw SyntaxError{QStringLiteral("unmatched }"), pos_};
        }
        return nodes;
    }

  private:
    QChar at(qsizetype i) const { return src_[i]; }

    void skipWs() {
        while (pos_ < end_ && isWs(at(pos_))) {
            ++pos_;
        }
    }

    // Reads until the end or an unconsumed closing brace, which the caller must judge: parseAll()
    // rejects it, parseBranches() takes it as the end of a branch. With plural set, a number sign
    // becomes a node instead of text.
    std::vector<IcuNode> parseNodes(bool plural) {
        std::vector<IcuNode> out;
        QString buf;
        // Closes the collected text before another kind of node. Skipping an empty buffer keeps
        // the rule that IcuText is never empty, also for neighbours such as {a}{b}.
        auto flush = [&] {
            if (!buf.isEmpty()) {
                out.emplace_back(IcuText{buf});
                buf.clear();
            }
        };
        while (pos_ < end_) {
            const QChar c = at(pos_);
            // A doubled apostrophe is one literal apostrophe, and one before a brace opens a
            // quote; before a number sign it does so only inside a plural. Any other stays as
            // typed, so "don't" needs no escape, while "it''s '{x}'" reads as "it's {x}".
            if (c == u'\'') {
                if (pos_ + 1 < end_) {
                    const QChar d = at(pos_ + 1);
                    if (d == u'\'') {
                        buf += u'\'';
                        pos_ += 2;
                        continue;
                    }
                    if (d == u'{' || d == u'}' || (plural && d == u'#')) {
                        readQuoted(buf);
                        continue;
                    }
                }
                buf += c;
                ++pos_;
                continue;
            }
            if (c == u'{') {
                flush();
                out.push_back(parseArgument(plural));
                continue;
            }
            if (c == u'}') {
                break;
            }
            if (c == u'#' && plural) {
                flush();
                out.emplace_back(IcuHash{});
                ++pos_;
                continue;
            }
            buf += c;
            ++pos_;
        }
        flush();
        return out;
    }

    // Starts at the opening apostrophe; an unclosed quote runs to the end of the text.
    void readQuoted(QString& buf) {
        ++pos_;
        while (pos_ < end_) {
            const QChar c = at(pos_);
            if (c == u'\'') {
                // A doubled apostrophe does not end the quote: '{a''b}' gives {a'b}.
                if (pos_ + 1 < end_ && at(pos_ + 1) == u'\'') {
                    buf += u'\'';
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return;
            }
            buf += c;
            ++pos_;
        }
    }

    // Starts on the opening brace and leaves pos_ just behind the matching closing one. Each
    // successful return lowers depth_ again; a throw need not, because the whole parse is
    // abandoned.
    IcuNode parseArgument(bool plural) {
        const qsizetype start = pos_;
        // Plain placeholders count too, so the 17th open level fails. The bound also limits how
        // deep render() recurses over the finished tree.
        if (++depth_ > kIcuMaxNestingDepth) {
            throw SyntaxError{QStringLiteral("nesting too deep"), start};
        }
        ++pos_;
        skipWs();
        const qsizetype nameStart = pos_;
        while (pos_ < end_) {
            const QChar c = at(pos_);
            if (isWs(c) || c == u',' || c == u'{' || c == u'}') {
                break;
            }
            ++pos_;
        }
        const QString name = src_.mid(nameStart, pos_ - nameStart);
        if (name.isEmpty()) {
            throw SyntaxError{QStringLiteral("empty placeholder name"), start};
        }
        skipWs();
        if (pos_ >= end_) {
            throw SyntaxError{QStringLiteral("unterminated placeholder"), start};
        }
        if (at(pos_) == u'}') {
            ++pos_;
            --depth_;
            return IcuArg{name, src_.mid(start, pos_ - start)};
        }
        if (at(pos_) != u',') {
            throw SyntaxError{QStringLiteral("unexpected character"), pos_};
        }
        ++pos_;
        skipWs();
        const qsizetype typeStart = pos_;
        while (pos_ < end_ && isAsciiLetter(at(pos_))) {
            ++pos_;
        }
        const QString type = src_.mid(typeStart, pos_ - typeStart);
        skipWs();
        // Case-sensitive. Any other type, selectordinal or an empty one included, goes to the
        // brace counting below and becomes a plain placeholder.
        if (type == u"plural" || type == u"select") {
            IcuNode choice = parseBranches(name, type, start, plural);
            --depth_;
            return choice;
        }
        // number, date and other formats: the style part is skipped and the value shown as is.
        int braces = 1;
        // braces starts at 1 for the placeholder's own opening brace: in {d, date, {x}} it goes 1,
        // 2, 1, 0 and the last brace ends the placeholder.
        while (pos_ < end_) {
            const QChar c = at(pos_++);
            if (c == u'{') {
                ++braces;
            } else if (c == u'}' && --braces == 0) {
                --depth_;
                return IcuArg{name, src_.mid(start, pos_ - start)};
            }
        }
        throw SyntaxError{QStringLiteral("unterminated placeholder"), start};
    }

    // plural tells whether the choice itself sits inside a plural branch; start is the
    // placeholder's opening brace, where raw begins.
    IcuNode parseBranches(const QString& name, const QString& type, qsizetype start, bool plural) {
        if (pos_ >= end_ || at(pos_) != u',') {
            throw SyntaxError{QStringLiteral("missing branches"), pos_};
        }
        ++pos_;
        IcuChoice choice;
        choice.name = name;
        choice.isPlural = type == u"plural";
        while (true) {
            skipWs();
            if (pos_ >= end_) {
                throw SyntaxError{QStringLiteral("unterminated ") + type, start};
            }
            if (at(pos_) == u'}') {
                ++pos_;
                // Rendering falls back to "other" without a null test, so no choice may leave the
                // parser without it.
                if (choice.branch(QStringLiteral("other")) == nullptr) {
                    throw SyntaxError{type + QStringLiteral(" without \"other\" branch"), start};
                }
                choice.raw = src_.mid(start, pos_ - start);
                return choice;
            }
            const qsizetype selectorStart = pos_;
            while (pos_ < end_) {
                const QChar c = at(pos_);
                if (isWs(c) || c == u'{' || c == u'}') {
                    break;
                }
                ++pos_;
            }
            const QString selector = src_.mid(selectorStart, pos_ - selectorStart);
            // Plural offsets are refused, as nothing in the rendering subtracts one.
            if (selector.isEmpty() || selector.startsWith(QStringLiteral("offset:"))) {
                throw SyntaxError{QStringLiteral("unsupported selector ") + quoted(selector), selectorStart};
            }
            skipWs();
            if (pos_ >= end_ || at(pos_) != u'{') {
                throw SyntaxError{QStringLiteral("branch needs {"), pos_};
            }
            ++pos_;
            // A select inside a plural branch inherits the flag, so its number signs still stand
            // for the outer plural's number.
            auto nodes = parseNodes(choice.isPlural || plural);
            if (pos_ >= end_ || at(pos_) != u'}') {
                throw SyntaxError{QStringLiteral("unterminated branch"), pos_};
            }
            ++pos_;
            // Compared as text: =1 and =01 may stand side by side, and the earlier one wins when
            // rendering.
            if (choice.branch(selector) != nullptr) {
                throw SyntaxError{QStringLiteral("duplicate branch ") + quoted(selector), selectorStart};
            }
            choice.branches.push_back(IcuBranch{selector, std::move(nodes)});
        }
    }

    const QString& src_;
    const qsizetype end_;
    qsizetype pos_ = 0;
    int depth_ = 0;
};

// ---- numbers ----

struct Separators {
    QString group;
    QString decimal;
    QString minus;
};

// The language part of a locale code without allocating; rendering asks for it per number.
bool languageIs(const QString& locale, QLatin1StringView language) {
    qsizetype cut = locale.size();
    for (qsizetype i = 0; i < locale.size(); ++i) {
        if (locale[i] == u'-' || locale[i] == u'_') {
            cut = i;
            break;
        }
    }
    // The whole part up to the first - or _ must match, ignoring case: ar-EG and AR are Arabic,
    // arz is not.
    return QStringView(locale).left(cut).compare(language, Qt::CaseInsensitive) == 0;
}

// The statics live until the program ends, so the returned reference stays valid. Languages
// without an entry get the comma and point. The Arabic minus carries a left-to-right mark so that
// it stays in front of the digits in right-to-left text.
const Separators& separatorsOf(const QString& locale) {
    static const Separators german{QStringLiteral("."), QStringLiteral(","), QStringLiteral("-")};
    static const Separators arabic{QStringLiteral(","), QStringLiteral("."),
                                   QString(QChar(kLeftToRightMark)) + u'-'};
    static const Separators standard{QStringLiteral(","), QStringLiteral("."), QStringLiteral("-")};
    if (languageIs(locale, QLatin1StringView("de"))) {
        return german;
    }
    if (languageIs(locale, QLatin1StringView("ar"))) {
        return arabic;
    }
    return standard;
}

// Subtracts modulo 2^64: -5 becomes 2^64 - 5 unsigned, and 0 minus that is 5.
quint64 magnitude(qint64 v) {
    // Safe for the most negative value.
    return v < 0 ? quint64(0) - static_cast<quint64>(v) : static_cast<quint64>(v);
}

// With precision 0 no decimal point is written, which icuHashText() relies on for whole numbers.
QString fixed(double v, int precision) {
    // Large enough for every finite double in fixed notation.
    std::array<char, 400> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, precision);
    return QString::fromLatin1(buf.data(), res.ptr - buf.data());
}

// Rounds half away from zero, as ECMAScript's toFixed does, on the exact binary value: a
// non-integral double has at most 52 fractional digits, so 60 are exact.
QString fixedHalfUp(double a, int precision) {
    // The first dropped digit alone decides: 0.0625 at precision 3 has a 5 there, which turns
    // 0.062 into 0.063.
    QString text = fixed(a, 60);
    const qsizetype point = text.indexOf(u'.');
    const bool up = text.at(point + 1 + precision) >= u'5';
    text.truncate(point + 1 + precision);
    if (!up) {
        return text;
    }
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i] == u'.') {
            continue;
        }
        // A nine turns to zero and the carry moves left: 9.9997 is cut to 9.999, becomes 0.000 and
        // gets a leading 1, giving 10.000.
        if (text[i] == u'9') {
            text[i] = u'0';
            continue;
        }
        text[i] = QChar(text[i].unicode() + 1);
        return text;
    }
    return QLatin1Char('1') + text;
}

QString shortest(double v, std::chars_format format) {
    std::array<char, 400> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, format);
    return QString::fromLatin1(buf.data(), res.ptr - buf.data());
}

bool isIntegral(double v) {
    return std::isfinite(v) && std::trunc(v) == v;
}

// Expects bare digits without a sign. A separator goes in where the count of remaining digits is a
// multiple of three: 1234567 has 6 left at index 1 and 3 left at index 4, giving 1,234,567.
QString groupInteger(const QString& digits, const QString& sep) {
    if (digits.size() < 4) {
        return digits;
    }
    QString out;
    out.reserve(digits.size() + digits.size() / 3 * sep.size());
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const qsizetype left = digits.size() - i;
        if (i > 0 && left % 3 == 0) {
            out += sep;
        }
        out += digits[i];
    }
    return out;
}

// ---- rendering ----

enum class Isolation { none, rtlValues, all };

struct RenderContext {
    const IcuArgs& args;
    const QString& locale;
    Isolation mode;
};

// Inserted values and number signs pass through here, literal and raw text does not. An empty
// value adds no invisible marks.
void appendValue(QString& out, const QString& text, Isolation mode) {
    if (text.isEmpty()) {
        return;
    }
    if (mode == Isolation::all || (mode == Isolation::rtlValues && hasRtlLetter(text))) {
        out += QChar(kFirstStrongIsolate);
        out += text;
        out += QChar(kPopDirectionalIsolate);
    } else {
        out += text;
    }
}

// Drops the leading equals sign, which the caller has checked. Whole numbers are tried first, so
// large selectors are not rounded to a double; =1 also matches the double 1.0, and =one matches
// nothing.
bool exactMatch(const QString& selector, const IcuNumber& number) {
    const QString rest = selector.mid(1).trimmed();
    bool ok = false;
    long double wanted = 0;
    const qint64 asInt = rest.toLongLong(&ok, 10);
    if (ok) {
        wanted = static_cast<long double>(asInt);
    } else {
        const double asDouble = rest.toDouble(&ok);
        if (!ok || std::isnan(asDouble)) {
            return false;
        }
        wanted = asDouble;
    }
    // long double holds every qint64 and every double exactly.
    const long double value = std::visit([](auto v) { return static_cast<long double>(v); }, number);
    return value == wanted;
}

void render(const std::vector<IcuNode>& nodes, const RenderContext& ctx, const QString* hashText,
            QString& out);

// A missing argument, or a plural value that is not a number, prints the source of the whole
// choice.
void renderChoice(const IcuChoice& choice, const RenderContext& ctx, const QString* hashText, QString& out) {
    const IcuValue* value = ctx.args.find(choice.name);
    if (value == nullptr) {
        out += choice.raw;
        return;
    }
    if (!choice.isPlural) {
        const IcuBranch* b = choice.branch(icuValueText(*value));
        if (b == nullptr) {
            b = choice.branch(QStringLiteral("other"));
        }
        // A select keeps the number of the plural around it, matching the flag that the parser
        // hands down.
        render(b->nodes, ctx, hashText, out);
        return;
    }
    const std::optional<IcuNumber> number = icuAsNumber(*value);
    if (!number) {
        out += choice.raw;
        return;
    }
    const IcuBranch* chosen = nullptr;
    // Exact selectors go first, in source order, so =1 beats one even if it is written later.
    // After them come the category of the language and then other.
    for (const IcuBranch& b : choice.branches) {
        if (b.selector.startsWith(u'=') && exactMatch(b.selector, *number)) {
            chosen = &b;
            break;
        }
    }
    if (chosen == nullptr) {
        chosen = choice.branch(pluralCategoryName(pluralCategory(ctx.locale, *number)));
    }
    if (chosen == nullptr) {
        chosen = choice.branch(QStringLiteral("other"));
    }
    const QString numberText = icuHashText(ctx.locale, *number);
    render(chosen->nodes, ctx, &numberText, out);
}

void render(const std::vector<IcuNode>& nodes, const RenderContext& ctx, const QString* hashText,
            QString& out) {
    for (const IcuNode& node : nodes) {
        if (const auto* text = std::get_if<IcuText>(&node)) {
            out += text->text;
        } else if (const auto* arg = std::get_if<IcuArg>(&node)) {
            const IcuValue* value = ctx.args.find(arg->name);
            if (value == nullptr) {
                out += arg->raw;
            } else {
                appendValue(out, icuValueText(*value), ctx.mode);
            }
        } else if (const auto* choice = std::get_if<IcuChoice>(&node)) {
            renderChoice(*choice, ctx, hashText, out);
        } else if (hashText != nullptr) {
            appendValue(out, *hashText, ctx.mode);
        }
        // A number sign outside any plural branch cannot come from the parser; it prints nothing.
    }
}

}  // namespace

IcuMessage IcuMessage::parse(const QString& source) {
    try {
        return IcuMessage{Parser(source).parseAll()};
    } catch (const SyntaxError&) {
        IcuMessage raw;
        if (!source.isEmpty()) {
            raw.nodes.emplace_back(IcuText{source});
        }
        return raw;
    }
}

std::optional<IcuSyntaxError> IcuMessage::check(const QString& source) {
    try {
        Parser(source).parseAll();
        return std::nullopt;
    } catch (const SyntaxError& e) {
        return IcuSyntaxError{e.message, e.offset};
    }
}

QString IcuMessage::format(const IcuArgs& args, bool isolateAll, bool isolateRtl,
                           const QString& locale) const {
    const Isolation mode =
        isolateAll ? Isolation::all : (isolateRtl ? Isolation::rtlValues : Isolation::none);
    QString out;
    out.reserve(64);
    render(nodes, RenderContext{args, locale, mode}, nullptr, out);
    return out;
}

// Gives the lower-case part before the first - or _: de_AT and DE both become de. Without a
// separator the whole code is kept.
QString languageOf(const QString& locale) {
    qsizetype cut = locale.size();
    for (qsizetype i = 0; i < locale.size(); ++i) {
        if (locale[i] == u'-' || locale[i] == u'_') {
            cut = i;
            break;
        }
    }
    return locale.left(cut).toLower();
}

QString pluralCategoryName(PluralCategory category) {
    switch (category) {
        case PluralCategory::zero:
            return QStringLiteral("zero");
        case PluralCategory::one:
            return QStringLiteral("one");
        case PluralCategory::two:
            return QStringLiteral("two");
        case PluralCategory::few:
            return QStringLiteral("few");
        case PluralCategory::many:
            return QStringLiteral("many");
        case PluralCategory::other:
            break;
    }
    return QStringLiteral("other");
}

// Arabic has its own rules; other languages get one for 1 and -1, whole doubles included, and
// other for the rest. The sign is ignored throughout, and fractions and infinities are other.
PluralCategory pluralCategory(const QString& locale, IcuNumber number) {
    if (!languageIs(locale, QLatin1StringView("ar"))) {
        const bool isOne = std::visit(
            [](auto v) {
                if constexpr (std::is_same_v<decltype(v), double>) {
                    return std::fabs(v) == 1.0;
                } else {
                    return v == 1 || v == -1;
                }
            },
            number);
        return isOne ? PluralCategory::one : PluralCategory::other;
    }
    quint64 n = 0;
    unsigned hundreds = 0;
    if (const auto* d = std::get_if<double>(&number)) {
        if (!isIntegral(*d)) {
            return PluralCategory::other;
        }
        const double a = std::fabs(*d);
        // fmod() is exact and its result fits an unsigned, whereas casting a huge double straight
        // to quint64 would be undefined. So n becomes 3 for anything above 2.
        hundreds = static_cast<unsigned>(std::fmod(a, 100.0));
        n = a <= 2.0 ? static_cast<quint64>(a) : 3;  // only 0, 1 and 2 are looked at exactly
    } else {
        n = magnitude(std::get<qint64>(number));
        hundreds = static_cast<unsigned>(n % 100);
    }
    if (n == 0) {
        return PluralCategory::zero;
    }
    if (n == 1) {
        return PluralCategory::one;
    }
    if (n == 2) {
        return PluralCategory::two;
    }
    // The last two digits decide from here: 103 gives 3 and few, 111 gives 11 and many, while 100
    // and 102 give 0 and 2 and fall to other.
    if (hundreds >= 3 && hundreds <= 10) {
        return PluralCategory::few;
    }
    if (hundreds >= 11) {
        return PluralCategory::many;
    }
    return PluralCategory::other;
}

// Splits the sign off, formats the magnitude, then groups the whole part. For de, 1234.5 becomes
// 1234.500, is trimmed to 1234.5 and prints as 1.234,5. Infinities and NaN skip all this and print
// as words.
QString icuHashText(const QString& locale, IcuNumber number) {
    const auto* d = std::get_if<double>(&number);
    if (d != nullptr && !std::isfinite(*d)) {
        return icuValueText(IcuValue(*d));
    }
    const Separators& sep = separatorsOf(locale);
    QString text;
    bool negative = false;
    if (d != nullptr) {
        negative = *d < 0;
        const double a = std::fabs(*d);
        if (isIntegral(a)) {
            text = fixed(a, 0);
        } else {
            text = fixedHalfUp(a, 3);
            while (text.endsWith(u'0')) {
                text.chop(1);
            }
            // Trimming may reach the point, as when 0.0001 is cut to 0.000 and leaves "0.".
            if (text.endsWith(u'.')) {
                text.chop(1);
            }
        }
    } else {
        const qint64 v = std::get<qint64>(number);
        negative = v < 0;
        text = QString::number(magnitude(v));
    }
    const qsizetype point = text.indexOf(u'.');
    const QString intDigits = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point + 1);
    QString out;
    // A tiny negative such as -0.0001 has been rounded to 0 by now and must not print as -0.
    if (negative && text != u"0") {
        out += sep.minus;
    }
    out += groupInteger(intDigits, sep.group);
    if (!fraction.isEmpty()) {
        out += sep.decimal;
        out += fraction;
    }
    return out;
}

// Takes no locale: 1234567 prints without separators here, while icuHashText() would group it.
// Select matching also compares this text, so changing a format here can change which branch is
// picked.
QString icuValueText(const IcuValue& value) {
    const auto& s = value.storage();
    if (const auto* i = std::get_if<qint64>(&s)) {
        return QString::number(*i);
    }
    if (const auto* str = std::get_if<QString>(&s)) {
        return *str;
    }
    if (const auto* d = std::get_if<double>(&s)) {
        if (std::isnan(*d)) {
            return QStringLiteral("NaN");
        }
        if (std::isinf(*d)) {
            return *d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        }
        if (isIntegral(*d)) {
            // Comparing with 0 also catches negative zero, which would otherwise print as -0.
            return *d == 0 ? QStringLiteral("0") : shortest(*d, std::chars_format::fixed);
        }
        // The shortest text that reads back, in plain decimals as ECMAScript writes them from
        // 1e-6 on (the general form switches to an exponent from 1e6: 1.2345675e+6).
        if (std::fabs(*d) >= 1e-6) {
            return shortest(*d, std::chars_format::fixed);
        }
        QString text = shortest(*d, std::chars_format::general);
        // Only tiny fractions take an exponent here; 1e-07 reads better as 1e-7.
        const qsizetype e = text.indexOf(u'e');
        if (e >= 0 && e + 2 < text.size()) {
            const qsizetype digits = e + 2;
            while (digits < text.size() - 1 && text[digits] == u'0') {
                text.remove(digits, 1);
            }
        }
        return text;
    }
    return QString();
}

std::optional<IcuNumber> icuAsNumber(const IcuValue& value) {
    const auto& s = value.storage();
    if (const auto* i = std::get_if<qint64>(&s)) {
        return IcuNumber{*i};
    }
    if (const auto* d = std::get_if<double>(&s)) {
        if (std::isnan(*d)) {
            return std::nullopt;
        }
        return IcuNumber{*d};
    }
    if (const auto* str = std::get_if<QString>(&s)) {
        const QString t = str->trimmed();
        bool ok = false;
        // Integers first, so that values beyond 2^53 stay exact. Text such as 2.0, or an integer
        // too large for qint64, falls through to the double.
        const qint64 i = t.toLongLong(&ok, 10);
        if (ok) {
            return IcuNumber{i};
        }
        const double d = t.toDouble(&ok);
        if (ok && !std::isnan(d)) {
            return IcuNumber{d};
        }
    }
    return std::nullopt;
}

}  // namespace tobrix::l10n
