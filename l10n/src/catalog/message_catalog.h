#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/src/util/json.h"

namespace tobrix::l10n {

// One language's flat map from dotted message key to message text, in the order the keys were
// first seen. Immutable; copies share the data.
class MessageCatalog {
  public:
    using Entry = std::pair<QString, QString>;

    MessageCatalog();
    // A key given twice keeps its first position and takes the later text.
    explicit MessageCatalog(const std::vector<Entry>& entries);

    static const MessageCatalog& empty();
    // Nested objects become dotted keys; only texts under a non-empty key count; numbers, booleans,
    // lists and null are left out; later duplicates win. Never fails.
    static MessageCatalog fromJson(const core::Json& json);

    // The text of a key, or nullptr.
    const QString* find(const QString& key) const;
    bool containsKey(const QString& key) const { return find(key) != nullptr; }
    qsizetype length() const { return static_cast<qsizetype>(data_->entries.size()); }
    bool isEmpty() const { return data_->entries.empty(); }
    const std::vector<Entry>& entries() const { return data_->entries; }

    MessageCatalog mapValues(const std::function<QString(const QString&)>& transform) const;
    // The flat map as one JSON object, keys in order.
    core::Json toJson() const;

    // Same keys in the same order with the same texts.
    bool operator==(const MessageCatalog& other) const;

  private:
    struct Data {
        std::vector<Entry> entries;
        QHash<QString, qsizetype> index;
    };
    explicit MessageCatalog(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
    static std::shared_ptr<const Data> build(const std::vector<Entry>& entries);

    std::shared_ptr<const Data> data_;
};

}  // namespace tobrix::l10n
