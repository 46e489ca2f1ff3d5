#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace tobrix::platform {

// A location inside the application: a path with an optional query and fragment, as in
// "/expense/e1?edit=1". The path is kept encoded in one form: every segment as encodeComponent
// writes it, no empty, "." or ".." segment and no trailing "/" ("/a//b/./c/../" reads "/a/b");
// segments() and the query are decoded, and toString() encodes the query again.
struct Location {
    QString path = QStringLiteral("/");
    QList<QPair<QString, QString>> query;
    QString fragment;

    // None for text that is not a location of this application: empty, not starting with "/",
    // starting with "//" (an address of another host), holding spaces or control characters, or
    // with a broken percent-escape.
    static std::optional<Location> parse(const QString& text);

    // The decoded path segments; "/" has none.
    QStringList segments() const;
    // The value of the first query parameter of that name, none when absent.
    std::optional<QString> queryValue(const QString& name) const;
    // The same location without that query parameter.
    Location without(const QString& name) const;
    QString toString() const;

    bool operator==(const Location& other) const = default;
};

// The path without one trailing "/": "/friends/" gives "/friends", "//" gives "/"; paths of
// length 0 or 1 stay as they are.
QString normalisePath(const QString& path);

// Encodes text as one URI component: letters, digits and - _ . ! ~ * ' ( ) stay, every other
// character becomes the upper-case percent-escapes of its UTF-8 bytes.
QString encodeComponent(const QString& text);

}  // namespace tobrix::platform
