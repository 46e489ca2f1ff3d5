/*
 * Answers lookups in a snapshot and turns the service's JSON into manifests and catalogs. Parsing
 * goes through member() and textOr(), which replace a missing or misshapen field with null or a
 * fallback text, so one bad field does not discard its neighbours.
 */
#include "l10n/src/catalog/catalog_sources.h"

namespace tobrix::l10n {
namespace {

// Returns a reference into the given object or to one shared null value, so the result must not
// outlive the object. Null fails the type tests of the callers, which therefore need no separate
// check for presence.
const core::Json& member(const core::Json& object, const char* name) {
    static const core::Json absent;
    if (!object.is_object()) {
        return absent;
    }
    const auto it = object.find(name);
    return it == object.end() ? absent : *it;
}

QString textOr(const core::Json& value, QString fallback = QString()) {
    return value.is_string() ? core::toQString(value.get_ref<const std::string&>()) : fallback;
}

}  // namespace

// The reference may point into this snapshot, so it is valid only while the snapshot lives and its
// map is unchanged.
const MessageCatalog& CatalogSnapshot::catalogOf(const QString& code) const {
    const auto it = catalogs.constFind(code);
    return it == catalogs.constEnd() ? MessageCatalog::empty() : *it;
}

LocaleMeta CatalogSnapshot::metaOf(const QString& code) const {
    for (const LocaleMeta& meta : locales) {
        if (meta.code == code) {
            return meta;
        }
    }
    return resolveLocaleMeta(code);
}

bool CatalogSnapshot::offers(const QString& code) const {
    for (const LocaleMeta& meta : locales) {
        if (meta.code == code) {
            return true;
        }
    }
    return false;
}

RemoteManifest RemoteManifest::fromJson(const core::Json& answer) {
    RemoteManifest manifest;
    manifest.version = textOr(member(answer, "version"));
    const core::Json& locales = member(answer, "locales");
    if (!locales.is_object()) {
        return manifest;
    }
    for (const auto& [code, entry] : locales.items()) {
        // An entry that is not an object gives null for both fields; the language is still listed,
        // with label and direction resolved from its code.
        const core::Json& label = member(entry, "label");
        const core::Json& rtl = member(entry, "rtl");
        manifest.locales.append(resolveLocaleMeta(
            core::toQString(code), label.is_string() ? std::optional<QString>(textOr(label)) : std::nullopt,
            rtl.is_boolean() ? std::optional<bool>(rtl.get<bool>()) : std::nullopt));
    }
    return manifest;
}

RemoteMessages RemoteMessages::fromJson(const core::Json& answer) {
    RemoteMessages messages;
    messages.version = textOr(member(answer, "version"));
    const core::Json& catalogs = member(answer, "messages");
    if (!catalogs.is_object()) {
        return messages;
    }
    // A code whose value is not an object gets an empty catalog instead of being skipped.
    for (const auto& [code, catalog] : catalogs.items()) {
        messages.catalogs.insert(core::toQString(code), MessageCatalog::fromJson(catalog));
    }
    return messages;
}

}  // namespace tobrix::l10n
