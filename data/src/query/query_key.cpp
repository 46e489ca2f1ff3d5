/*
 * Turns cache keys into the text stored beside persisted answers and back, and holds the rules for
 * matching, hashing and persisting them. storageKey and fromStorage are a pair: a key made of text
 * parts survives the round trip unchanged, so a restored row lands on the entry a screen asks for.
 */
#include "data/src/query/query_key.h"

#include <QHash>

#include "core/src/util/json.h"

namespace tobrix::data {

using core::Json;

QString QueryKey::storageKey() const {
    Json list = Json::array();
    for (const auto& part : parts_) {
        list.push_back(core::toStdString(part));
    }
    return QString::fromUtf8(core::writeJson(list));
}

// Whole parts are compared, not characters: ["friend"] covers ["friend","42"] but not ["friends"].
// A key without parts covers every key.
bool QueryKey::isPrefixOf(const QueryKey& other) const {
    if (other.parts_.size() < parts_.size()) {
        return false;
    }
    for (qsizetype i = 0; i < parts_.size(); ++i) {
        if (parts_[i] != other.parts_[i]) {
            return false;
        }
    }
    return true;
}

QueryKey QueryKey::fromStorage(const QString& text) {
    // Through the project's one reader: every fault of the text, a number out of range
    // included, is a format error, which a restore skips row by row.
    auto parsed = core::parseJson(text.toUtf8());
    if (!parsed) {
        throw FormatError(QStringLiteral("Not JSON"), text);
    }
    const Json json = std::move(*parsed);
    // Every key has a head; an empty list would leave later code indexing nothing.
    if (!json.is_array() || json.empty()) {
        throw FormatError(QStringLiteral("Not a query key"), text);
    }
    QStringList parts;
    parts.reserve(qsizetype(json.size()));
    for (const auto& element : json) {
        if (element.is_string()) {
            parts.append(core::toQString(element.get_ref<const std::string&>()));
        } else {
            // A stored ["friend",42] becomes the parts "friend" and "42", so it equals the key
            // built from texts, though storageKey then writes "42" in quotes.
            parts.append(QString::fromUtf8(core::writeJson(element)));
        }
    }
    return QueryKey(std::move(parts));
}

// Covers the same parts in the same order as operator==, so equal keys hash alike, as QHash
// requires.
size_t qHash(const QueryKey& key, size_t seed) {
    return qHashRange(key.parts().cbegin(), key.parts().cend(), seed);
}

QueryKey QueryKeys::comments(CommentEntity entity, const QString& targetId) {
    return {QStringLiteral("comments"), commentEntityKeyName(entity), targetId};
}

QString commentEntityKeyName(CommentEntity entity) {
    switch (entity) {
        case CommentEntity::expense:
            return QStringLiteral("expense");
        case CommentEntity::settlement:
            return QStringLiteral("settlement");
        case CommentEntity::walletTx:
            return QStringLiteral("wallet_tx");
    }
    return QString();
}

// Inverts commentEntityKeyName by trying each listed value; an entity absent from this list is
// never found. The match is case-sensitive.
std::optional<CommentEntity> commentEntityFromKeyName(const QString& name) {
    for (auto entity : {CommentEntity::expense, CommentEntity::settlement, CommentEntity::walletTx}) {
        if (commentEntityKeyName(entity) == name) {
            return entity;
        }
    }
    return std::nullopt;
}

bool shouldPersistQuery(const QueryKey& key) {
    const auto& parts = key.parts();
    if (key.head() == QLatin1String("admin-users")) {
        return false;
    }
    // receipts() without a filter yields ["receipts",""] and is persisted; a non-empty filter is
    // not. The size test keeps a one-part key from being indexed past its end.
    if (key.head() == QLatin1String("receipts") && parts.size() > 1 && !parts[1].isEmpty()) {
        return false;
    }
    return true;
}

}  // namespace tobrix::data
