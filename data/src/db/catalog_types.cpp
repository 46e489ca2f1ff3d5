/*
 * Builds flat message catalogs from nested JSON or from a list of entries, and converts them back.
 * Both ways go through Builder, so repeated keys are settled alike, and the result is then frozen
 * in a shared constant Data that copies point to. Lookups go through the hash index to a position
 * in the ordered entries.
 */
#include "data/src/db/catalog_types.h"

namespace tobrix::data {
namespace {

using core::Json;

// The index holds each key's position in entries, so the two must change together. Putting a=1,
// b=2, a=3 leaves a=3, b=2.
struct Builder {
    std::vector<MessageCatalog::Entry> entries;
    QHash<QString, qsizetype> index;

    // A later value for a key replaces the earlier one in its first position.
    void put(const QString& key, const QString& text) {
        const auto found = index.constFind(key);
        if (found != index.constEnd()) {
            entries[size_t(*found)].second = text;
            return;
        }
        index.insert(key, qsizetype(entries.size()));
        entries.emplace_back(key, text);
    }

    // The path grows by one part per nested object: {"home": {"title": "Hi"}} stores "Hi" under
    // "home.title". A bare string at the root has an empty path and is dropped.
    void walk(const Json& value, const QString& path) {
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                const QString key = core::toQString(it.key());
                walk(it.value(), path.isEmpty() ? key : path + QLatin1Char('.') + key);
            }
        } else if (value.is_string() && !path.isEmpty()) {
            put(path, core::toQString(value.get_ref<const std::string&>()));
        }
    }
};

}  // namespace

Json LocaleMeta::toJson() const {
    Json json = Json::object();
    json["code"] = core::toStdString(code);
    json["label"] = core::toStdString(label);
    json["rtl"] = rtl;
    return json;
}

// An empty catalog still gets a Data object, because the accessors dereference data_ without a
// check.
MessageCatalog::MessageCatalog() : data_(std::make_shared<const Data>()) {}

MessageCatalog::MessageCatalog(std::vector<Entry> entries) {
    Builder builder;
    for (auto& [key, text] : entries) {
        builder.put(key, text);
    }
    data_ = std::make_shared<const Data>(Data{std::move(builder.entries), std::move(builder.index)});
}

MessageCatalog MessageCatalog::fromJson(const Json& value) {
    Builder builder;
    builder.walk(value, QString());
    MessageCatalog catalog;
    catalog.data_ = std::make_shared<const Data>(Data{std::move(builder.entries), std::move(builder.index)});
    return catalog;
}

std::optional<QString> MessageCatalog::value(const QString& key) const {
    const auto found = data_->index.constFind(key);
    if (found == data_->index.constEnd()) {
        return std::nullopt;
    }
    return data_->entries[size_t(*found)].second;
}

Json MessageCatalog::toJson() const {
    Json json = Json::object();
    for (const auto& [key, text] : data_->entries) {
        json[core::toStdString(key)] = core::toStdString(text);
    }
    return json;
}

// Order does not count: keys are unique within a catalog, so equal sizes and a matching text for
// each key are enough. Copies sharing one Data return at once.
bool MessageCatalog::operator==(const MessageCatalog& other) const {
    if (data_ == other.data_) {
        return true;
    }
    if (size() != other.size()) {
        return false;
    }
    for (const auto& [key, text] : data_->entries) {
        if (other.value(key) != text) {
            return false;
        }
    }
    return true;
}

}  // namespace tobrix::data
