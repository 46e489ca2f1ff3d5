#pragma once

#include <QString>
#include <QUrl>

namespace tobrix::api {

// The service web origin and the roots derived from it on every use.
struct ApiConfig {
    QString baseUrl;  // scheme and host, optionally with one trailing "/"

    // baseUrl without one trailing "/" (only one is removed).
    QString base() const;
    QString apiV1() const { return base() + QStringLiteral("/api/v1"); }
    QString apiRoot() const { return base() + QStringLiteral("/api"); }
    QString files() const { return base() + QStringLiteral("/api/files"); }
    QUrl stream() const { return QUrl(apiV1() + QStringLiteral("/stream")); }
};

}  // namespace tobrix::api
