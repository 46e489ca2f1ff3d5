/*
 * Reads the answer that describes a group, with a fast path for its activity rows. A Cursor walks
 * the raw text, an ActivityReader turns the rows straight into records, and the remaining text,
 * with an empty list in place of the rows, goes through the ordinary JSON tree. Anything the fast
 * path does not handle raises Declined, which ends as nullopt, and the whole body is then read
 * through the tree instead. The views handed out on the way point into the body or the cursor's
 * buffer, so both must outlive them.
 */
#include "api/src/group_detail_answer.h"

#include <QByteArrayView>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/json.h"
#include "core/src/util/json_object.h"
#include "core/src/util/text_codes.h"

namespace tobrix::api {

namespace {

// Thrown inside the direct reading when the text leaves the plain shape; never escapes it.
struct Declined {};

// Being noreturn, it lets functions such as string() and boolean() end in a call to it without a
// return value.
[[noreturn]] void decline() {
    throw Declined{};
}

// These four are the whitespace characters JSON allows between tokens.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Keyed like the JSON objects' own index, so that no choice of titles makes the table slow.
struct KeyedHash {
    std::size_t operator()(std::string_view text) const {
        return static_cast<std::size_t>(core::keyedNameHash(text));
    }
};

// A strict reader of the JSON text (already known to be valid UTF-8) that declines at the first
// surprise.
class Cursor {
  public:
    // Only a view is kept, so the text must outlive the cursor and the unescaped strings it
    // returns.
    explicit Cursor(std::string_view text) : text_(text) {}

    // The offset of the next unread byte. Whitespace before the next token may still lie ahead of
    // it.
    std::size_t at() const { return at_; }
    // Whether the last string held escapes (its text then lives in a buffer the next one reuses).
    bool lastEscaped() const { return escaped_; }

    // Moves past whitespace first, so at_ stands on the returned character afterwards. The end of
    // the text gives '\0', and so does a real NUL byte, which is why atEnd() compares offsets
    // instead.
    char peek() {
        skipSpace();
        return at_ < text_.size() ? text_[at_] : '\0';
    }

    void expect(char c) {
        if (peek() != c) {
            decline();
        }
        ++at_;
    }

    // Consumes the character only on a match, which makes it fit for optional commas and empty
    // lists; expect() is the form for characters that must be there.
    bool take(char c) {
        if (peek() != c) {
            return false;
        }
        ++at_;
        return true;
    }

    bool atEnd() {
        skipSpace();
        return at_ == text_.size();
    }

    // A member name without escapes.
    std::string_view key() {
        // Declining escapes keeps the view inside the text, so it stays valid while later strings
        // are read. It also means that a name spelled with escapes cannot slip past the plain
        // comparisons with "data" or "activity".
        std::string_view raw;
        if (!string(raw) || escaped_) {
            decline();
        }
        expect(':');
        return raw;
    }

    // A string's UTF-8; `raw` points into the text unless the string held escapes, then into a
    // buffer that the next string reuses. False for anything but a string.
    bool string(std::string_view& out) {
        if (peek() != '"') {
            return false;
        }
        // Steps over the opening quote, so begin marks the first byte of the content.
        const std::size_t begin = ++at_;
        escaped_ = false;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                out = text_.substr(begin, at_ - begin);
                ++at_;
                return true;
            }
            if (c == '\\') {
                escaped_ = true;
                // at_ still stands on the backslash here; escaped() copies what came before it and
                // reads on through the closing quote.
                out = escaped(begin);
                return true;
            }
            // JSON does not allow raw control characters inside a string.
            if (static_cast<unsigned char>(c) < 0x20) {
                decline();
            }
            ++at_;
        }
        decline();
    }

    // A whole number without fraction or exponent within 64 bits.
    bool integer(qint64& out) {
        const char first = peek();
        // Returns false before consuming anything but whitespace, so the caller decides what a
        // value that is not a number means.
        if (first != '-' && (first < '0' || first > '9')) {
            return false;
        }
        const bool negative = first == '-';
        if (negative) {
            ++at_;
        }
        const std::size_t digits = at_;
        std::uint64_t value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
            // Tests for overflow before multiplying. With value 1844674407370955161, digit 5
            // passes and gives the largest 64-bit unsigned number, while digit 6 lowers the limit
            // to 1844674407370955160 and declines.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                decline();
            }
            value = value * 10 + digit;
            ++at_;
        }
        const std::size_t count = at_ - digits;
        // Refuses a lone minus sign and leading zeros such as 012, while a single 0 passes.
        if (count == 0 || (count > 1 && text_[digits] == '0')) {
            decline();
        }
        // Stopping at the digits would read 12.5 as 12, so a fraction or exponent declines, even
        // in 12.0.
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) {
            decline();
        }
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
        if (negative) {
            // The negative side reaches one further than the positive: 9223372036854775808 is
            // allowed only after a minus sign. It is mapped to the minimum directly, because it
            // does not fit in a qint64 to be negated.
            if (value > kMax + 1) {
                decline();
            }
            out = value == kMax + 1 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(value);
        } else {
            if (value > kMax) {
                decline();
            }
            out = static_cast<qint64>(value);
        }
        return true;
    }

    bool literal(std::string_view word) {
        // peek() must run first, since it moves at_ to the start of the word. What follows the
        // word is not checked here: in "nullx" the caller's next take() or expect() meets the x
        // and declines.
        if (peek() != word.front() || text_.compare(at_, word.size(), word) != 0) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    // Passes over one value of any kind, strings read as strings; the tree reader checks it later.
    void skipValue() {
        // Counts open brackets of both kinds together, so a mismatched pair like [} passes here
        // and is left to the tree reader. A scalar leaves the depth at 0 and ends the loop after
        // one round.
        int depth = 0;
        do {
            const char c = peek();
            if (c == '\0') {
                decline();
            }
            // Strings are read whole so that brackets and commas inside them do not count as
            // structure.
            if (c == '"') {
                std::string_view ignored;
                string(ignored);
            } else if (c == '{' || c == '[') {
                ++depth;
                ++at_;
            } else if (c == '}' || c == ']') {
                if (depth == 0) {
                    decline();
                }
                --depth;
                ++at_;
            } else if (c == ',' || c == ':') {
                if (depth == 0) {
                    decline();
                }
                ++at_;
            } else {
                // Takes a number or word up to the next delimiter. At least one byte is consumed,
                // because peek() has ruled out whitespace and the branches above the delimiters.
                while (at_ < text_.size() && !isSpace(text_[at_]) && text_[at_] != ',' && text_[at_] != '}' &&
                       text_[at_] != ']' && text_[at_] != ':' && text_[at_] != '"') {
                    ++at_;
                }
            }
        } while (depth > 0);
    }

  private:
    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_])) {
            ++at_;
        }
    }

    std::string_view escaped(std::size_t begin) {
        // Starts with the unescaped part already scanned. Assigning overwrites the buffer, so a
        // view of an earlier escaped string is no longer valid.
        scratch_.assign(text_.substr(begin, at_ - begin));
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return scratch_;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                decline();
            }
            if (c != '\\') {
                scratch_ += c;
                continue;
            }
            if (at_ >= text_.size()) {
                decline();
            }
            switch (text_[at_++]) {
                case '"':
                    scratch_ += '"';
                    break;
                case '\\':
                    scratch_ += '\\';
                    break;
                case '/':
                    scratch_ += '/';
                    break;
                case 'b':
                    scratch_ += '\b';
                    break;
                case 'f':
                    scratch_ += '\f';
                    break;
                case 'n':
                    scratch_ += '\n';
                    break;
                case 'r':
                    scratch_ += '\r';
                    break;
                case 't':
                    scratch_ += '\t';
                    break;
                case 'u': {
                    std::uint32_t code = hex4();
                    // A low surrogate is valid only as the second half of a pair, so one standing
                    // first declines.
                    if (code >= 0xDC00 && code <= 0xDFFF) {
                        decline();
                    }
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (text_.compare(at_, 2, "\\u") != 0) {
                            decline();
                        }
                        at_ += 2;
                        const std::uint32_t low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) {
                            decline();
                        }
                        // Joins the pair into one code point: D83D and DE00 give 0x10000 + 0xF400
                        // + 0x200 = 0x1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    core::appendUtf8(scratch_, code);
                    break;
                }
                default:
                    decline();
            }
        }
        decline();
    }

    std::uint32_t hex4() {
        // Checks the room for all four digits once, so the loop can index without further tests.
        if (at_ + 4 > text_.size()) {
            decline();
        }
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = core::hexDigitValue(text_[at_++]);
            if (digit < 0) {
                decline();
            }
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        return code;
    }

    std::string_view text_;
    // The next unread byte; it may equal the text's size but does not pass it.
    std::size_t at_ = 0;
    std::string scratch_;
    // Set afresh by each string that is read, so lastEscaped() must be asked before the next one.
    bool escaped_ = false;
};

// The activity rows; names, labels and ids that repeat across rows share one string.
class ActivityReader {
  public:
    explicit ActivityReader(Cursor& in) : in_(in) {}

    QList<GroupActivity> read() {
        QList<GroupActivity> rows;
        in_.expect('[');
        // The empty list is handled first because the loop expects a row each time round; for the
        // same reason a trailing comma declines.
        if (in_.take(']')) {
            return rows;
        }
        do {
            rows.append(row());
        } while (in_.take(','));
        in_.expect(']');
        return rows;
    }

  private:
    // One bit for each member, so a single number can record which ones a row has shown.
    enum Field : unsigned {
        kKind = 1u << 0,
        kId = 1u << 1,
        kTitle = 1u << 2,
        kCategory = 1u << 3,
        kAmount = 1u << 4,
        kCurrency = 1u << 5,
        kPayerName = 1u << 6,
        kPaidById = 1u << 7,
        kToUserId = 1u << 8,
        kToName = 1u << 9,
        kMine = 1u << 10,
        kEnteredByMe = 1u << 11,
        kOccurredAt = 1u << 12,
        kNote = 1u << 13,
    };
    // Members outside this mask may be absent: paidById, toUserId, toName, enteredByMe and note.
    static constexpr unsigned kRequired =
        kKind | kId | kTitle | kCategory | kAmount | kCurrency | kPayerName | kMine | kOccurredAt;

    static Field field(std::string_view key) {
        static const std::pair<std::string_view, Field> kFields[] = {{"kind", kKind},
                                                                     {"id", kId},
                                                                     {"title", kTitle},
                                                                     {"category", kCategory},
                                                                     {"amountCents", kAmount},
                                                                     {"currency", kCurrency},
                                                                     {"payerName", kPayerName},
                                                                     {"paidById", kPaidById},
                                                                     {"toUserId", kToUserId},
                                                                     {"toName", kToName},
                                                                     {"mine", kMine},
                                                                     {"enteredByMe", kEnteredByMe},
                                                                     {"occurredAt", kOccurredAt},
                                                                     {"note", kNote}};
        for (const auto& [name, value] : kFields) {
            if (name == key) {
                return value;
            }
        }
        // An unknown member declines rather than being skipped, so a name added to the rows sends
        // the whole answer to the tree reader until it is handled here.
        decline();
    }

    QString text(bool shared) {
        std::string_view raw;
        if (!in_.string(raw)) {
            decline();
        }
        if (!shared) {
            return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
        }
        // Looks up the raw bytes before converting, so a repeated text costs no new QString.
        // Copies of a QString share their data. An escaped string can still match an entry stored
        // from a plain one.
        const auto found = shared_.find(raw);
        if (found != shared_.end()) {
            return found->second;
        }
        QString made = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
        // Escaped text lives in the cursor's buffer, which the next string reuses: not shared.
        if (!in_.lastEscaped()) {
            shared_.emplace(raw, made);
        }
        return made;
    }

    std::optional<QString> optionalText(bool shared) {
        // A null gives nullopt, the same result as a member that is absent from the row.
        if (in_.literal("null")) {
            return std::nullopt;
        }
        return text(shared);
    }

    bool boolean() {
        if (in_.literal("true")) {
            return true;
        }
        if (in_.literal("false")) {
            return false;
        }
        decline();
    }

    GroupActivity row() {
        QString kind, id, title, category, currency, payerName, occurredAt;
        std::optional<QString> paidById, toUserId, toName, note;
        qint64 amountCents = 0;
        bool mine = false;
        // Kept as two flags: g++ takes an optional<bool> filled in a switch for maybe unset.
        bool hasEnteredByMe = false;
        bool enteredByMe = false;
        unsigned seen = 0;
        in_.expect('{');
        if (!in_.take('}')) {
            do {
                const Field which = field(in_.key());
                // A repeated member declines, so no value silently replaces an earlier one.
                if (seen & which) {
                    decline();
                }
                seen |= which;
                switch (which) {
                    case kKind:
                        kind = text(true);
                        break;
                    case kId:
                        id = text(false);
                        break;
                    case kTitle:
                        title = text(true);
                        break;
                    case kCategory:
                        category = text(true);
                        break;
                    case kAmount:
                        if (!in_.integer(amountCents)) {
                            decline();
                        }
                        break;
                    case kCurrency:
                        currency = text(true);
                        break;
                    case kPayerName:
                        payerName = text(true);
                        break;
                    case kPaidById:
                        paidById = optionalText(true);
                        break;
                    case kToUserId:
                        toUserId = optionalText(true);
                        break;
                    case kToName:
                        toName = optionalText(true);
                        break;
                    case kMine:
                        mine = boolean();
                        break;
                    case kEnteredByMe:
                        // literal() consumes the null, and the && then keeps boolean() from
                        // reading on. For any other value nothing has been consumed, and boolean()
                        // reads it or declines.
                        hasEnteredByMe = !in_.literal("null");
                        enteredByMe = hasEnteredByMe && boolean();
                        break;
                    case kOccurredAt:
                        occurredAt = text(true);
                        break;
                    case kNote:
                        note = optionalText(false);
                        break;
                }
            } while (in_.take(','));
            in_.expect('}');
        }
        // Catches missing members in whatever order the others came, and also the empty object,
        // where no bit is set.
        if ((seen & kRequired) != kRequired) {
            decline();
        }
        return GroupActivity({.kind = std::move(kind),
                              .id = std::move(id),
                              .title = std::move(title),
                              .category = std::move(category),
                              .amountCents = amountCents,
                              .currency = std::move(currency),
                              .payerName = std::move(payerName),
                              .paidById = std::move(paidById),
                              .toUserId = std::move(toUserId),
                              .toName = std::move(toName),
                              .mine = mine,
                              .enteredByMe = hasEnteredByMe ? std::optional<bool>(enteredByMe) : std::nullopt,
                              .occurredAt = std::move(occurredAt),
                              .note = std::move(note)});
    }

    // The caller's own cursor, not a copy: after read() it stands just past the closing bracket.
    Cursor& in_;
    // The keys are views into the answer's text, so the table must not outlive the body.
    std::unordered_map<std::string_view, QString, KeyedHash> shared_;
};

// The answer read as every other: parsed to a tree, its data member read by the record's reader.
GroupDetail readThroughTree(const QByteArray& body) {
    // Text that does not parse continues as a JSON null, leaving it to answerData() and
    // requireObject() to deal with it.
    core::Json decoded = core::parseJson(body).value_or(core::Json(nullptr));
    return GroupDetail::fromJson(requireObject(answerData(std::move(decoded))));
}

}  // namespace

namespace detail {

std::optional<GroupDetail> readGroupDetailDirect(const QByteArray& body) {
    // Checked up front because the cursor works on bytes and QString::fromUtf8() would replace bad
    // sequences without reporting them.
    if (!QByteArrayView(body).isValidUtf8()) {
        return std::nullopt;
    }
    const std::string_view text(body.constData(), static_cast<std::size_t>(body.size()));
    try {
        Cursor in(text);
        bool sawData = false;
        std::size_t from = 0;
        std::size_t to = 0;
        QList<GroupActivity> activity;
        in.expect('{');
        do {
            const std::string_view key = in.key();
            if (key != "data") {
                in.skipValue();
                // In a do loop, continue jumps to the condition, so the comma after the skipped
                // value is still taken.
                continue;
            }
            // Only one data member is accepted, since the offsets below describe a single list.
            if (sawData) {
                decline();
            }
            sawData = true;
            in.expect('{');
            do {
                const std::string_view member = in.key();
                if (member != "activity") {
                    in.skipValue();
                    continue;
                }
                // A nonzero end offset doubles as the sign that the rows were already read; a list
                // cannot end at offset 0.
                if (to != 0) {
                    decline();
                }
                // The offset just after the colon, so whitespace before the list is cut out along
                // with it.
                from = in.at();
                activity = ActivityReader(in).read();
                to = in.at();
            } while (in.take(','));
            in.expect('}');
        } while (in.take(','));
        in.expect('}');
        // All three must hold: data was present, it held the rows, and nothing but whitespace
        // follows the outer object.
        if (!sawData || to == 0 || !in.atEnd()) {
            decline();
        }
        // Everything but the rows goes through the tree reader, which checks the rest of the text.
        QByteArray rest;
        // The 2 is for the empty brackets. In a body of 200 bytes whose list spans offsets 20 to
        // 120, the result has 20 + 2 + 80 = 102 bytes.
        rest.reserve(static_cast<qsizetype>(from + 2 + (text.size() - to)));
        rest.append(body.constData(), static_cast<qsizetype>(from));
        // An empty list keeps the member present and the text well formed, while the tree is
        // spared the rows.
        rest.append("[]");
        rest.append(body.constData() + to, static_cast<qsizetype>(text.size() - to));
        const GroupDetail others = readThroughTree(rest);
        // Takes every field but the activity from the tree's record, whose own list is empty.
        return GroupDetail({.group = others.group(),
                            .members = others.members(),
                            .transfers = others.transfers(),
                            .activity = std::move(activity),
                            .totalSpentByCurrency = others.totalSpentByCurrency(),
                            .yourShareByCurrency = others.yourShareByCurrency(),
                            .expenseCount = others.expenseCount()});
    } catch (const Declined&) {
        // Declined does not derive from std::exception, so it needs this handler of its own.
        return std::nullopt;
    } catch (const std::exception&) {
        // The rest of the answer does not read: the tree reader says how, from the whole text.
        return std::nullopt;
    }
}

}  // namespace detail

// A nullopt from the direct reader says only that it did not finish, not that the answer is bad.
// The second reading starts from the untouched body, so errors that reach the caller for a
// declined answer come from the tree reader.
GroupDetail readGroupDetailAnswer(const QByteArray& body) {
    if (auto direct = detail::readGroupDetailDirect(body)) {
        return std::move(*direct);
    }
    return readThroughTree(body);
}

}  // namespace tobrix::api
