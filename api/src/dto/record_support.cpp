/*
 * Supplies the non-template parts that record code relies on: strict scalar readers, keyed access
 * to one JSON object, and the basis of the writer, text form and hash. A ReadPlace accompanies a
 * value into its reader, and a misfit ends in ReadPlace::fail, which throws DecodingError instead
 * of returning a substitute. ObjectReader only refers to the JSON it was given, so that JSON must
 * outlive it.
 */
#include "api/src/dto/record_support.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tobrix::api {

namespace detail {

namespace {

const char* typeName(const core::Json& value) {
    switch (value.type()) {
        case core::Json::value_t::null:
            return "null";
        case core::Json::value_t::object:
            return "an object";
        case core::Json::value_t::array:
            return "an array";
        case core::Json::value_t::string:
            return "text";
        case core::Json::value_t::boolean:
            return "a boolean";
        case core::Json::value_t::number_integer:
        case core::Json::value_t::number_unsigned:
        case core::Json::value_t::number_float:
            return "a number";
        default:
            return "an unknown value";
    }
}

// The object's own members, each nested array or object as null: enough to tell which object
// failed, and never a deep copy of outside input (copying recurses once per level).
core::Json shallowCopy(const core::Json* object) {
    if (object == nullptr || !object->is_object()) {
        return nullptr;
    }
    core::Json copy = core::Json::object();
    for (const auto& [key, value] : object->items()) {
        // For example, {"a": 1, "b": [2]} is copied as {"a": 1, "b": null}.
        copy[key] = value.is_structured() ? core::Json(nullptr) : value;
    }
    return copy;
}

}  // namespace

// The exception gets its own copies of the record, key and object, because a ReadPlace only
// borrows them and the JSON may be gone when the error is caught. Element indexes count from 0,
// and -1 means the value is not an element.
void ReadPlace::fail(const QString& message) const {
    QString text = message;
    if (element >= 0) {
        text += QStringLiteral(" (element %1)").arg(element);
    }
    throw DecodingError(QLatin1String(record), core::toQString(std::string(key)), text, shallowCopy(object));
}

void ReadPlace::expected(const char* what, const core::Json& found) const {
    fail(QStringLiteral("expected %1, found %2").arg(QLatin1String(what), QLatin1String(typeName(found))));
}

QString readText(const core::Json& value, const ReadPlace& place) {
    const auto* text = value.get_ptr<const core::Json::string_t*>();
    if (text == nullptr) {
        place.expected("text", value);
    }
    return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
}

qint64 readInteger(const core::Json& value, const ReadPlace& place) {
    // Unsigned first: the signed accessor also answers for unsigned values, reinterpreting their bits.
    if (const auto* large = value.get_ptr<const core::Json::number_unsigned_t*>()) {
        // 9223372036854775808 is one above the largest qint64 and fails here; the cast below would
        // otherwise make it negative.
        if (*large > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            place.fail(QStringLiteral("number out of the 64-bit range"));
        }
        return static_cast<qint64>(*large);
    }
    if (const auto* whole = value.get_ptr<const core::Json::number_integer_t*>()) {
        return *whole;
    }
    if (const auto* real = value.get_ptr<const core::Json::number_float_t*>()) {
        // The rule goes by how the number is stored: a floating-point 5.0 is refused like 5.5,
        // while an integer 5 has already returned above.
        if (place.numbers == NumberRule::whole) {
            place.fail(QStringLiteral("expected a whole number, found a fraction"));
        }
        // The fraction is dropped; a value outside the range would make the conversion undefined.
        const double truncated = std::trunc(*real);
        // The upper bound is exclusive because 2^63 is a double but no qint64, while -2^63 is
        // both. NaN fails both comparisons, so the negated test refuses it too.
        if (!(truncated >= -0x1p63 && truncated < 0x1p63)) {
            place.fail(QStringLiteral("number out of the 64-bit range"));
        }
        // Truncation goes toward zero: 2.7 gives 2 and -2.7 gives -2.
        return static_cast<qint64>(truncated);
    }
    place.expected("a number", value);
}

bool readBoolean(const core::Json& value, const ReadPlace& place) {
    const auto* flag = value.get_ptr<const core::Json::boolean_t*>();
    if (flag == nullptr) {
        place.expected("a boolean", value);
    }
    return *flag;
}

}  // namespace detail

// The constructor throws for anything but an object, so the other methods can use members_ without
// a null check.
ObjectReader::ObjectReader(const core::Json& json, const char* record) : json_(json), record_(record) {
    members_ = json.get_ptr<const core::Json::object_t*>();
    if (members_ == nullptr) {
        detail::ReadPlace{record, {}, &json}.expected("an object", json);
    }
}

// Reading "a" and then "c" from members a, b, c: "a" hits at position 0 and moves next_ to 1, "c"
// misses there, is found by the scan at 2 and moves next_ to 3.
const core::Json* ObjectReader::lookup(std::string_view key) {
    // The object's members as the vector they are stored in (the map hides indexing by position).
    const core::Json::object_t::Container& members = *members_;
    const size_t count = members.size();
    if (next_ < count && members[next_].first == key) {
        return &members[next_++].second;
    }
    // Starts at the front because the key may lie before the cursor. A key that is not found
    // leaves next_ alone, so an absent optional field does not spoil the quick hit for the field
    // after it.
    for (size_t i = 0; i < count; ++i) {
        if (members[i].first == key) {
            next_ = i + 1;
            return &members[i].second;
        }
    }
    return nullptr;
}

const core::Json& ObjectReader::any(std::string_view key) {
    // Static, so the reference returned for a missing key stays valid after the reader is gone.
    static const core::Json null;
    const core::Json* value = lookup(key);
    return value != nullptr ? *value : null;
}

bool ObjectReader::hasKey(std::string_view key) {
    // A hit moves the cursor past the key, so reading the same key next goes through the scan.
    return lookup(key) != nullptr;
}

void ObjectReader::failUnionKind(std::string_view key, const core::Json& kind) const {
    // Text is shown bare and other kinds as JSON, so a kind of 7 gives: Invalid union type "7"!
    const QString shown =
        kind.is_string() ? core::toQString(kind.get<std::string>()) : core::toQString(kind.dump());
    place(key).fail(QStringLiteral("Invalid union type \"%1\"!").arg(shown));
}

// json_ must be declared before members_, since members_ points to the object that json_ holds.
ObjectWriter::ObjectWriter(size_t keys)
    : json_(core::Json::object()), members_(json_.get_ptr<core::Json::object_t*>()) {
    members_->reserve(keys);
}

// Appends without looking for an existing key, so a key put twice would be stored twice. Must not
// be called after finish, which moves the object out.
void ObjectWriter::put(std::string_view key, core::Json value) {
    members_->emplace_back(std::string(key), std::move(value));
}

TextForm::TextForm(const char* name) {
    text_ += QLatin1String(name);
    text_ += u'(';
}

QString TextForm::finish() {
    text_ += u')';
    // A member is not moved implicitly on return; without std::move the text would be copied.
    return std::move(text_);
}

// Mixing in the type name first gives records of different types with equal fields different
// starting points.
RecordHash::RecordHash(size_t seed, const char* type)
    : value_(detail::combineHash(seed, qHash(QLatin1String(type), 0))) {}

}  // namespace tobrix::api
