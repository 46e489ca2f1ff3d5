#pragma once

#include <QString>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tobrix::l10n {

// Catalog texts may come from the server, so the parser bounds what it accepts; a message beyond
// these limits is treated like any other malformed message and shows its raw text.
inline constexpr qsizetype kIcuMaxMessageLength = 16384;
inline constexpr int kIcuMaxNestingDepth = 16;

struct IcuNode;

// Literal text, apostrophe escapes already resolved; never empty.
struct IcuText {
    QString text;
    bool operator==(const IcuText&) const = default;
};

// A plain placeholder; `raw` is its source from "{" through "}", shown when the argument is missing.
struct IcuArg {
    QString name;
    QString raw;
    bool operator==(const IcuArg&) const = default;
};

struct IcuBranch {
    QString selector;
    std::vector<IcuNode> nodes;
    bool operator==(const IcuBranch&) const;
};

// A plural or select choice; `branches` keep source order and always hold "other".
struct IcuChoice {
    QString name;
    bool isPlural = false;
    std::vector<IcuBranch> branches;
    QString raw;

    const IcuBranch* branch(const QString& selector) const;
    bool operator==(const IcuChoice&) const = default;
};

// The number sign inside a plural branch.
struct IcuHash {
    bool operator==(const IcuHash&) const = default;
};

struct IcuNode : std::variant<IcuText, IcuArg, IcuChoice, IcuHash> {
    using variant::variant;
};

// A syntax error of a message text; `offset` counts UTF-16 code units.
struct IcuSyntaxError {
    QString message;
    qsizetype offset = 0;
    QString toString() const;
};

// One argument value. A default-constructed value is missing, like an absent key.
class IcuValue {
  public:
    using Storage = std::variant<std::monostate, qint64, double, QString>;

    IcuValue() = default;
    IcuValue(std::nullptr_t) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) IcuValue(T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (value > static_cast<T>(std::numeric_limits<qint64>::max())) {
                value_ = static_cast<double>(value);
                return;
            }
        }
        value_ = static_cast<qint64>(value);
    }
    IcuValue(double value) : value_(value) {}
    IcuValue(float value) : value_(static_cast<double>(value)) {}
    IcuValue(const QString& value) : value_(value) {}
    IcuValue(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
    IcuValue(bool) = delete;

    bool isMissing() const { return std::holds_alternative<std::monostate>(value_); }
    const Storage& storage() const { return value_; }

  private:
    Storage value_;
};

// The named values of one rendering. Messages take a handful of arguments, so a flat list with a
// linear search beats hashing.
class IcuArgs {
  public:
    using Entry = std::pair<QString, IcuValue>;

    IcuArgs() = default;
    // A name given twice takes the later value.
    IcuArgs(std::initializer_list<Entry> entries);

    void insert(const QString& name, IcuValue value);
    // The value of a name; nullptr when the name is absent or its value is missing.
    const IcuValue* find(QStringView name) const;
    bool isEmpty() const { return entries_.empty(); }
    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }

  private:
    std::vector<Entry> entries_;
};

// The number behind a plural argument.
using IcuNumber = std::variant<qint64, double>;

enum class PluralCategory { zero, one, two, few, many, other };

class IcuMessage {
  public:
    std::vector<IcuNode> nodes;

    // Never fails: a malformed message becomes one text node holding the whole source.
    static IcuMessage parse(const QString& source);
    // The error that parse() would swallow, or nothing for a well-formed message.
    static std::optional<IcuSyntaxError> check(const QString& source);

    // isolateAll wraps every inserted value; otherwise isolateRtl wraps values with right-to-left
    // letters; `locale` picks the plural rules and number separators.
    QString format(const IcuArgs& args, bool isolateAll, bool isolateRtl, const QString& locale) const;

    bool operator==(const IcuMessage&) const = default;
};

QString pluralCategoryName(PluralCategory category);
PluralCategory pluralCategory(const QString& locale, IcuNumber number);
// What a number sign prints: ASCII digits with the language's separators and minus.
QString icuHashText(const QString& locale, IcuNumber number);
// The text of an inserted value; integral doubles print without ".0".
QString icuValueText(const IcuValue& value);
// A plural argument's number; strings are read after trimming; NaN gives nothing.
std::optional<IcuNumber> icuAsNumber(const IcuValue& value);

}  // namespace tobrix::l10n
