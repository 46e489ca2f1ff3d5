/*
 * Flattens nested JSON into an ordered list of keys and texts with a hash index beside it. walk()
 * collects the entries and build() removes duplicates while keeping each index value equal to the
 * key's position in the list. The finished data is shared between copies and never altered, so a
 * transformation works on a new copy.
 */
#include "l10n/src/catalog/message_catalog.h"

namespace tobrix::l10n {

namespace {

// Passes the dotted path down: {"a":{"b":"x","c":1}} yields a.b = x and drops c. A bare text at
// the top has no key and is dropped as well.
void walk(const core::Json& value, const QString& prefix, std::vector<MessageCatalog::Entry>& out) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            const QString name = core::toQString(key);
            walk(member, prefix.isEmpty() ? name : prefix + u'.' + name, out);
        }
    } else if (value.is_string() && !prefix.isEmpty()) {
        out.emplace_back(prefix, core::toQString(value.get_ref<const std::string&>()));
    }
}

}  // namespace

std::shared_ptr<const MessageCatalog::Data> MessageCatalog::build(const std::vector<Entry>& entries) {
    auto data = std::make_shared<Data>();
    data->entries.reserve(entries.size());
    data->index.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto& [key, text] : entries) {
        const auto it = data->index.constFind(key);
        if (it != data->index.constEnd()) {
            // Overwriting in place leaves the indexed positions valid: a=1, b=2, a=3 becomes a=3,
            // b=2.
            data->entries[static_cast<size_t>(*it)].second = text;
        } else {
            data->index.insert(key, static_cast<qsizetype>(data->entries.size()));
            data->entries.emplace_back(key, text);
        }
    }
    return data;
}

MessageCatalog::MessageCatalog() : data_(empty().data_) {}

MessageCatalog::MessageCatalog(const std::vector<Entry>& entries) : data_(build(entries)) {}

const MessageCatalog& MessageCatalog::empty() {
    // Uses the private constructor on purpose: the default constructor calls empty() and would
    // re-enter this initialization.
    static const MessageCatalog instance{std::make_shared<const Data>()};
    return instance;
}

MessageCatalog MessageCatalog::fromJson(const core::Json& json) {
    std::vector<Entry> entries;
    walk(json, QString(), entries);
    return MessageCatalog(entries);
}

const QString* MessageCatalog::find(const QString& key) const {
    const auto it = data_->index.constFind(key);
    if (it == data_->index.constEnd()) {
        return nullptr;
    }
    // Points into the shared data, so it stays valid while some catalog still holds that data.
    return &data_->entries[static_cast<size_t>(*it)].second;
}

core::Json MessageCatalog::toJson() const {
    core::Json json = core::Json::object();
    for (const auto& [key, text] : data_->entries) {
        json[core::toStdString(key)] = core::toStdString(text);
    }
    return json;
}

bool MessageCatalog::operator==(const MessageCatalog& other) const {
    // Copies share one data object, so equal pointers settle the question without comparing texts.
    return data_ == other.data_ || data_->entries == other.data_->entries;
}

MessageCatalog MessageCatalog::mapValues(const std::function<QString(const QString&)>& transform) const {
    // Copies the index too; it remains correct because keys and positions do not change, only
    // texts.
    auto data = std::make_shared<Data>(*data_);
    for (auto& entry : data->entries) {
        entry.second = transform(entry.second);
    }
    return MessageCatalog(std::shared_ptr<const Data>(std::move(data)));
}

}  // namespace tobrix::l10n
