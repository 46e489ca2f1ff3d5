/*
 * Turns web links and custom-scheme links into locations inside the app. Both entry points go
 * through rewrite, which parses the text with WebUrl::parse and then maps the path onto a fixed
 * set of sections, with the dashboard as the fallback. A custom-scheme link is first recast as an
 * https link so that it follows the same path. Text that does not parse gives nullopt, while a
 * link that parses but has an unknown path still gives a location.
 */
#include "core/src/text/deep_link.h"

#include <QRegularExpression>
#include <QStringList>

namespace tobrix::core {

namespace {

// Lets ".*" run across line breaks, so a fragment or the rest of a custom link is matched whole.
constexpr auto kInsensitiveDotAll =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;

const QRegularExpression& webLinkPattern() {
    static const QRegularExpression pattern(QStringLiteral("^https?://"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool isLanguageSegment(const QString& segment) {
    return segment == QLatin1String("en") || segment == QLatin1String("de") ||
           segment == QLatin1String("ar") || segment == QLatin1String("ckb");
}

bool isKnownSection(const QString& segment) {
    static const QStringList sections{"invite",         "groups",     "friends",       "wallet",
                                      "receipts",       "dashboard",  "settings",      "profile",
                                      "expense",        "settlement", "wallet-tx",     "assistant",
                                      "pdf-letterhead", "superadmin", "reset-password"};
    return sections.contains(segment);
}

// Normalizes the path and leaves origin and fragment as parsed. "/de/groups/42/" becomes
// "/groups/42": empty segments vanish, and one leading language segment is dropped. Comparisons
// are case-sensitive, so "/Groups/42" ends at the dashboard.
std::optional<WebUrl> rewrite(const QString& text) {
    if (!webLinkPattern().match(text).hasMatch()) {
        return std::nullopt;
    }
    auto url = WebUrl::parse(text);
    if (!url) {
        return std::nullopt;
    }
    QStringList segments = url->path.split('/', Qt::SkipEmptyParts);
    if (!segments.isEmpty() && isLanguageSegment(segments.front())) {
        segments.removeFirst();
    }
    // Only the bare list moves to "/friends", keeping its query; with an id after it, "groups" is
    // handled as a known section below.
    if (segments.size() == 1 && segments.front() == QLatin1String("groups")) {
        url->path = QStringLiteral("/friends");
    } else if (!segments.isEmpty() && isKnownSection(segments.front())) {
        url->path = '/' + segments.join('/');
    } else {
        url->path = QStringLiteral("/dashboard");
        // The query belonged to a path that is being discarded, so it goes too.
        url->query.clear();
    }
    return url;
}

}  // namespace

// Splits by pattern, then reduces the authority to host and port. An empty host, a non-digit in
// the port or a port above 65535 gives nullopt.
std::optional<WebUrl> WebUrl::parse(const QString& text) {
    // \A…\z: "$" alone would also match before a final line end.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
                                                "(https?)://([^/?#\\\\]*)([^?#]*)(\\?[^#]*)?(#.*)?")),
                                            kInsensitiveDotAll);
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString scheme = match.captured(1).toLower();
    QString authority = match.captured(2);
    // User info ends at the last "@", so "user:pw@host" leaves "host". It must go before the colon
    // search, which could otherwise take "pw@host" for a port.
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0) {
        authority = authority.mid(at + 1);
    }
    QString host = authority;
    QString port;
    const qsizetype colon = authority.lastIndexOf(':');
    // An authority ending in "]" is a bare IPv6 literal whose colons are part of the address;
    // "[::1]:8080" still splits at its last colon.
    if (colon >= 0 && !authority.endsWith(']')) {
        host = authority.left(colon);
        const QString digits = authority.mid(colon + 1);
        for (const QChar c : digits) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
        }
        if (!digits.isEmpty()) {
            // Leading zeros go first, so a long run of digits cannot overflow the conversion.
            qsizetype first = 0;
            // Stops before the last digit, so "000" becomes "0" and not an empty port.
            while (first < digits.size() - 1 && digits.at(first) == '0') {
                ++first;
            }
            const QString plain = digits.mid(first);
            if (plain.size() > 5 || plain.toInt() > 65535) {
                return std::nullopt;
            }
            port = plain;
        }
    }
    if ((scheme == QLatin1String("https") && port == QLatin1String("443")) ||
        (scheme == QLatin1String("http") && port == QLatin1String("80"))) {
        port.clear();
    }
    if (host.isEmpty()) {
        return std::nullopt;
    }
    WebUrl url;
    url.origin = scheme + QStringLiteral("://") + host.toLower() + (port.isEmpty() ? QString() : ':' + port);
    url.path = match.captured(3).isEmpty() ? QStringLiteral("/") : match.captured(3);
    const QString query = match.captured(4);
    url.query = query == QLatin1String("?") ? QString() : query;
    const QString fragment = match.captured(5);
    url.fragment = fragment == QLatin1String("#") ? QString() : fragment;
    return url;
}

std::optional<QString> webLinkLocation(const QString& link) {
    if (!webLinkPattern().match(link).hasMatch()) {
        return std::nullopt;
    }
    const auto url = rewrite(link);
    if (!url) {
        return std::nullopt;
    }
    return url->location();
}

std::optional<QString> customSchemeLocation(const QString& link) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([a-z][a-z0-9+.-]*)://(.*)")),
        kInsensitiveDotAll);
    const auto match = pattern.match(link);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString rest = match.captured(2);
    qsizetype slashes = 0;
    while (slashes < rest.size() && rest.at(slashes) == '/') {
        ++slashes;
    }
    rest = rest.mid(slashes);
    // A fixed host that never reaches the result: only path, query and fragment are read.
    const auto url = rewrite(QStringLiteral("https://app.invalid/") + rest);
    if (!url) {
        return std::nullopt;
    }
    return url->path + url->query;
}

}  // namespace tobrix::core
