#include "platform/router/location.h"

#include <QByteArray>
#include <QUrl>

namespace tobrix::platform {
namespace {

bool isHex(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Every "%" starts an escape of two hex digits, and nothing is blank or a control character.
bool wellFormed(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            return false;
        }
        if (c == QLatin1Char('%')) {
            if (i + 2 >= text.size() || !isHex(text.at(i + 1)) || !isHex(text.at(i + 2))) {
                return false;
            }
        }
    }
    return true;
}

QString decode(const QString& text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// One form for every spelling of a path, so whoever judges a location sees what the table
// matches: each segment decoded and encoded again ("/super%61dmin" is "/superadmin"), empty
// segments dropped (repeated and trailing slashes), "." dropped and ".." taking back the segment
// before it, whether written plainly or escaped.
QString canonicalPath(const QString& path) {
    QStringList kept;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        const QString segment = decode(part);
        if (segment.isEmpty() || segment == QLatin1String(".")) {
            continue;
        }
        if (segment == QLatin1String("..")) {
            if (!kept.isEmpty()) {
                kept.removeLast();
            }
            continue;
        }
        kept.append(encodeComponent(segment));
    }
    return QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

}  // namespace

std::optional<Location> Location::parse(const QString& text) {
    if (!text.startsWith(QLatin1Char('/')) || text.startsWith(QStringLiteral("//")) || !wellFormed(text)) {
        return std::nullopt;
    }
    Location location;
    QString rest = text;
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        location.fragment = decode(rest.mid(hash + 1));
        rest = rest.left(hash);
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        const QStringList pairs = rest.mid(question + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts);
        for (const QString& pair : pairs) {
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            if (equals < 0) {
                location.query.append({decode(pair), QString()});
            } else {
                location.query.append({decode(pair.left(equals)), decode(pair.mid(equals + 1))});
            }
        }
        rest = rest.left(question);
    }
    location.path = canonicalPath(rest);
    return location;
}

QStringList Location::segments() const {
    QStringList result;
    const QStringList raw = path.split(QLatin1Char('/'));
    // The first part is the empty text before the leading "/"; an empty last part is a trailing "/".
    for (qsizetype i = 1; i < raw.size(); ++i) {
        if (i == raw.size() - 1 && raw.at(i).isEmpty()) {
            break;
        }
        result.append(decode(raw.at(i)));
    }
    return result;
}

std::optional<QString> Location::queryValue(const QString& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

Location Location::without(const QString& name) const {
    Location copy = *this;
    copy.query.removeIf([&](const QPair<QString, QString>& pair) { return pair.first == name; });
    return copy;
}

QString Location::toString() const {
    QString text = path;
    if (!query.isEmpty()) {
        QStringList pairs;
        for (const auto& [key, value] : query) {
            pairs.append(encodeComponent(key) + QLatin1Char('=') + encodeComponent(value));
        }
        text += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    }
    if (!fragment.isEmpty()) {
        text += QLatin1Char('#') + encodeComponent(fragment);
    }
    return text;
}

QString normalisePath(const QString& path) {
    if (path.size() <= 1 || !path.endsWith(QLatin1Char('/'))) {
        return path;
    }
    return path.left(path.size() - 1);
}

QString encodeComponent(const QString& text) {
    static const QByteArray kept = "-_.!~*'()";
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(kept));
}

}  // namespace tobrix::platform
