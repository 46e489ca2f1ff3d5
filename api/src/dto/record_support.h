#pragma once

// The building blocks of the generated records: field wrappers, the ordered map type, and the
// reader, writer, text form and hash helpers that every record's generated code calls field by field.

#include <QHash>
#include <QList>
#include <QString>
#include <concepts>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "api/src/dto/decoding_error.h"
#include "core/src/util/json.h"

namespace tobrix::api {

// A field that the caller of a record's constructor must give. Leaving it out of the designated
// initializer does not compile, because Required has no default constructor.
template <class T>
struct Required {
    template <class U>
    requires std::constructible_from<T, U&&> Required(U&& given) : value(std::forward<U>(given)) {}

    T value;
};

// An update field that can be left unchanged (absent) or set, where a set null clears the value
// on the service. Written only when set; read as set whenever the key is there, null included.
template <class T>
struct Patch {
    bool present = false;
    std::optional<T> value;

    static Patch absent() { return {}; }
    static Patch set(std::optional<T> given) { return {true, std::move(given)}; }

    bool operator==(const Patch&) const = default;
};

// How a reader treats a number with a fraction: dropped toward zero, or refused.
enum class NumberRule { truncate, whole };

// Text keys with values, kept in the order they were read or given. Two maps are equal when they
// hold the same entries, whatever their order.
template <class V>
class OrderedMap {
  public:
    using Entry = std::pair<QString, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) : entries_(entries) {}
    explicit OrderedMap(QList<Entry> entries) : entries_(std::move(entries)) {}

    const QList<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.cbegin(); }
    auto end() const { return entries_.cend(); }
    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }

    const V* find(QStringView key) const {
        for (const Entry& entry : entries_) {
            if (entry.first == key) {
                return &entry.second;
            }
        }
        return nullptr;
    }
    bool contains(QStringView key) const { return find(key) != nullptr; }

    bool operator==(const OrderedMap& other) const {
        if (size() != other.size()) {
            return false;
        }
        for (const Entry& entry : entries_) {
            const V* theirs = other.find(entry.first);
            if (theirs == nullptr || !(*theirs == entry.second)) {
                return false;
            }
        }
        return true;
    }

  private:
    QList<Entry> entries_;
};

namespace detail {

inline size_t combineHash(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Where a value is being read: enough to say what went wrong if it does not fit.
struct ReadPlace {
    const char* record;
    std::string_view key;
    const core::Json* object;
    qsizetype element = -1;
    NumberRule numbers = NumberRule::truncate;

    ReadPlace at(qsizetype index) const { return {record, key, object, index, numbers}; }
    [[noreturn]] void fail(const QString& message) const;
    [[noreturn]] void expected(const char* what, const core::Json& found) const;
};

QString readText(const core::Json& value, const ReadPlace& place);
qint64 readInteger(const core::Json& value, const ReadPlace& place);
bool readBoolean(const core::Json& value, const ReadPlace& place);

template <class T>
concept GeneratedRecord = requires(const T& record) {
    { record.toJson() } -> std::same_as<core::Json>;
    { record.toString() } -> std::same_as<QString>;
};

// How one field type is read, written, shown and hashed.
template <class T>
struct ValueIo;

template <GeneratedRecord T>
struct ValueIo<T> {
    static T read(const core::Json& value, const ReadPlace& place) {
        if (!value.is_object()) {
            place.expected("an object", value);
        }
        return T::fromJson(value);
    }
    static core::Json write(const T& value) { return value.toJson(); }
    static void text(QString& out, const T& value) { out += value.toString(); }
    static size_t hash(const T& value) { return ::qHash(value, 0); }
};

template <>
struct ValueIo<QString> {
    static QString read(const core::Json& value, const ReadPlace& place) { return readText(value, place); }
    static core::Json write(const QString& value) { return value.toStdString(); }
    static void text(QString& out, const QString& value) { out += value; }
    static size_t hash(const QString& value) { return ::qHash(value, 0); }
};

template <>
struct ValueIo<qint64> {
    static qint64 read(const core::Json& value, const ReadPlace& place) { return readInteger(value, place); }
    static core::Json write(qint64 value) { return value; }
    static void text(QString& out, qint64 value) { out += QString::number(value); }
    static size_t hash(qint64 value) { return ::qHash(value, 0); }
};

template <>
struct ValueIo<bool> {
    static bool read(const core::Json& value, const ReadPlace& place) { return readBoolean(value, place); }
    static core::Json write(bool value) { return value; }
    static void text(QString& out, bool value) { out += value ? u"true" : u"false"; }
    static size_t hash(bool value) { return value ? 0x51ed27u : 0x2f6b1u; }
};

template <class E>
struct ValueIo<QList<E>> {
    static QList<E> read(const core::Json& value, const ReadPlace& place) {
        if (!value.is_array()) {
            place.expected("an array", value);
        }
        QList<E> list;
        list.reserve(static_cast<qsizetype>(value.size()));
        qsizetype index = 0;
        for (const core::Json& element : value) {
            list.append(ValueIo<E>::read(element, place.at(index++)));
        }
        return list;
    }
    static core::Json write(const QList<E>& list) {
        core::Json array = core::Json::array();
        array.get_ref<core::Json::array_t&>().reserve(static_cast<size_t>(list.size()));
        for (const E& element : list) {
            array.push_back(ValueIo<E>::write(element));
        }
        return array;
    }
    static void text(QString& out, const QList<E>& list) {
        out += u'[';
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0) {
                out += u", ";
            }
            ValueIo<E>::text(out, list[i]);
        }
        out += u']';
    }
    static size_t hash(const QList<E>& list) {
        size_t result = static_cast<size_t>(list.size());
        for (const E& element : list) {
            result = combineHash(result, ValueIo<E>::hash(element));
        }
        return result;
    }
};

template <class V>
struct ValueIo<OrderedMap<V>> {
    static OrderedMap<V> read(const core::Json& value, const ReadPlace& place) {
        if (!value.is_object()) {
            place.expected("an object", value);
        }
        const auto& members = value.get_ref<const core::Json::object_t&>();
        QList<typename OrderedMap<V>::Entry> entries;
        entries.reserve(static_cast<qsizetype>(members.size()));
        qsizetype index = 0;
        for (const auto& [key, item] : members) {
            entries.append({core::toQString(key), ValueIo<V>::read(item, place.at(index++))});
        }
        return OrderedMap<V>(std::move(entries));
    }
    static core::Json write(const OrderedMap<V>& map) {
        core::Json object = core::Json::object();
        for (const auto& [key, item] : map) {
            object[key.toStdString()] = ValueIo<V>::write(item);
        }
        return object;
    }
    static void text(QString& out, const OrderedMap<V>& map) {
        out += u'{';
        bool first = true;
        for (const auto& [key, item] : map) {
            if (!first) {
                out += u", ";
            }
            first = false;
            out += key;
            out += u": ";
            ValueIo<V>::text(out, item);
        }
        out += u'}';
    }
    // A sum of the entries' hashes, so the order of the keys does not matter.
    static size_t hash(const OrderedMap<V>& map) {
        size_t result = static_cast<size_t>(map.size());
        for (const auto& [key, item] : map) {
            result += combineHash(qHash(key, 0), ValueIo<V>::hash(item));
        }
        return result;
    }
};

template <class T>
struct ValueIo<Patch<T>> {
    static void text(QString& out, const Patch<T>& patch) {
        if (patch.present) {
            ValueIo<std::optional<T>>::text(out, patch.value);
        } else {
            out += u"unchanged";
        }
    }
    static size_t hash(const Patch<T>& patch) {
        return patch.present ? combineHash(2, ValueIo<std::optional<T>>::hash(patch.value)) : 0xbb67ae85u;
    }
};

template <class T>
struct ValueIo<std::optional<T>> {
    static core::Json write(const std::optional<T>& value) {
        return value ? ValueIo<T>::write(*value) : core::Json(nullptr);
    }
    static void text(QString& out, const std::optional<T>& value) {
        if (value) {
            ValueIo<T>::text(out, *value);
        } else {
            out += u"null";
        }
    }
    static size_t hash(const std::optional<T>& value) {
        return value ? combineHash(1, ValueIo<T>::hash(*value)) : 0x6a09e667u;
    }
};

}  // namespace detail

// Reads the fields of one JSON object for a record's reader. Keys are usually found in the order the
// record declares them, so each lookup first tries the member after the previous hit.
class ObjectReader {
  public:
    // Fails unless json is an object.
    ObjectReader(const core::Json& json, const char* record);

    // A required field: a missing key or JSON null fails the reading.
    template <class T>
    T required(std::string_view key, NumberRule numbers = NumberRule::truncate) {
        const core::Json* value = find(key);
        if (value == nullptr) {
            place(key).fail(QStringLiteral("required key is missing or null"));
        }
        return detail::ValueIo<T>::read(*value, place(key, numbers));
    }

    // An optional field: a missing key and JSON null both give nothing.
    template <class T>
    std::optional<T> optional(std::string_view key, NumberRule numbers = NumberRule::truncate) {
        const core::Json* value = find(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        return detail::ValueIo<T>::read(*value, place(key, numbers));
    }

    // A patch field: absent when the key is missing, set (to nothing for JSON null) when it is there.
    template <class T>
    Patch<T> patch(std::string_view key, NumberRule numbers = NumberRule::truncate) {
        const core::Json* value = lookup(key);
        if (value == nullptr) {
            return Patch<T>::absent();
        }
        if (value->is_null()) {
            return Patch<T>::set(std::nullopt);
        }
        return Patch<T>::set(detail::ValueIo<T>::read(*value, place(key, numbers)));
    }

    // The value under key as it is; JSON null when the key is missing.
    const core::Json& any(std::string_view key);

    // Whether the object has the key at all, even with a null value.
    bool hasKey(std::string_view key);

    // Fails for a union whose discriminator names no known kind.
    [[noreturn]] void failUnionKind(std::string_view key, const core::Json& kind) const;

  private:
    const core::Json* lookup(std::string_view key);
    const core::Json* find(std::string_view key) {
        const core::Json* value = lookup(key);
        return value != nullptr && !value->is_null() ? value : nullptr;
    }
    detail::ReadPlace place(std::string_view key, NumberRule numbers = NumberRule::truncate) const {
        return {record_, key, &json_, -1, numbers};
    }

    const core::Json& json_;
    const core::Json::object_t* members_ = nullptr;
    const char* record_;
    size_t next_ = 0;
};

// Builds a record's JSON object, one key per call, in call order.
class ObjectWriter {
  public:
    explicit ObjectWriter(size_t keys);

    template <class T>
    void write(std::string_view key, const T& value) {
        put(key, detail::ValueIo<T>::write(value));
    }

    // Leaves the key out when the value is absent.
    template <class T>
    void writeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) {
            write(key, *value);
        }
    }

    // Writes the key, null included, only when the patch is set.
    template <class T>
    void writePatch(std::string_view key, const Patch<T>& patch) {
        if (patch.present) {
            write(key, patch.value);
        }
    }

    core::Json finish() { return std::move(json_); }

  private:
    // Out of line: g++ 12 reports a false array bound overflow for some inlined key copies.
    void put(std::string_view key, core::Json value);

    core::Json json_;
    core::Json::object_t* members_;
};

// Builds the diagnostic text form "Name(field: value, other: value)".
class TextForm {
  public:
    explicit TextForm(const char* name);

    template <class T>
    void field(const char* name, const T& value) {
        if (!first_) {
            text_ += u", ";
        }
        first_ = false;
        text_ += QLatin1String(name);
        text_ += u": ";
        detail::ValueIo<T>::text(text_, value);
    }

    QString finish();

  private:
    QString text_;
    bool first_ = true;
};

// Combines the identity of a record type with the hashes of its fields in declared order.
class RecordHash {
  public:
    RecordHash(size_t seed, const char* type);

    template <class T>
    void add(const T& value) {
        value_ = detail::combineHash(value_, detail::ValueIo<T>::hash(value));
    }

    size_t value() const { return value_; }

  private:
    size_t value_;
};

}  // namespace tobrix::api
