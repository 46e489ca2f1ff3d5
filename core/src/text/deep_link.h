#pragma once

#include <QString>
#include <optional>

namespace tobrix::core {

// A parsed http(s) link. origin: scheme, "://", lower-cased host and a kept port; path starts
// with "/"; query is "" or "?…"; fragment is "" or "#…".
struct WebUrl {
    QString origin;
    QString path;
    QString query;
    QString fragment;

    QString location() const { return path + query + fragment; }
    QString toString() const { return origin + location(); }
    static std::optional<WebUrl> parse(const QString& text);
    friend bool operator==(const WebUrl&, const WebUrl&) = default;
};

// The in-app location (path, query, fragment) of an http or https link. The host is not checked;
// path segments are passed on as opaque ids.
std::optional<QString> webLinkLocation(const QString& link);

// The in-app location (path and query) of a link of any custom scheme, "scheme://rest".
std::optional<QString> customSchemeLocation(const QString& link);

}  // namespace tobrix::core
