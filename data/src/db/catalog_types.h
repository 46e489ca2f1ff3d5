#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/src/util/json.h"

namespace tobrix::data {

// An offered language. JSON form: {"code", "label", "rtl"} in that order.
struct LocaleMeta {
    QString code;
    QString label;
    bool rtl = false;

    core::Json toJson() const;
    bool operator==(const LocaleMeta&) const = default;
};

// One language's messages: an unmodifiable flat map from a dotted message key to its text, in the
// order the keys were first seen. Copies share the same entries.
class MessageCatalog {
  public:
    using Entry = std::pair<QString, QString>;

    MessageCatalog();
    explicit MessageCatalog(std::vector<Entry> entries);

    // Flattens nested objects into dotted keys; keeps only texts under a non-empty key; numbers,
    // booleans, lists and null are left out. Never fails.
    static MessageCatalog fromJson(const core::Json& value);

    std::optional<QString> value(const QString& key) const;
    bool contains(const QString& key) const { return data_->index.contains(key); }
    qsizetype size() const { return qsizetype(data_->entries.size()); }
    bool isEmpty() const { return data_->entries.empty(); }
    const std::vector<Entry>& entries() const { return data_->entries; }

    // The flat map as one JSON object.
    core::Json toJson() const;

    bool operator==(const MessageCatalog& other) const;

  private:
    struct Data {
        std::vector<Entry> entries;
        QHash<QString, qsizetype> index;
    };
    std::shared_ptr<const Data> data_;
};

}  // namespace tobrix::data
