/*
 * Builds the application's locations and judges them. guardRedirect() reduces a location to its
 * path through pathOf() and then weighs the session's status, the setup, a pending invite and the
 * role; the first rule that applies decides. windowTitleFor() goes by the location's first segment
 * alone. Nothing here keeps state, so a decision rests on the arguments passed in, and the guard
 * has to be asked again when one of them changes.
 */
#include "app/src/routes/app_routes.h"

#include <QRegularExpression>
#include <QStringList>

#include "l10n/src/catalog/translator.h"
#include "platform/router/location.h"

namespace tobrix::app {
namespace {

// Base "/expense" with id "42" gives "/expense/42", or "/expense/42?edit=1" for editing. The id is
// encoded before it is joined, so that it stays one segment.
QString detail(const QString& base, const QString& id, bool edit) {
    return base + QLatin1Char('/') + platform::encodeComponent(id) +
           (edit ? QStringLiteral("?edit=1") : QString());
}

// The path the route table matches: "/super%61dmin" is judged as "/superadmin".
QString pathOf(const QString& location) {
    if (const std::optional<platform::Location> parsed = platform::Location::parse(location)) {
        return parsed->path;
    }
    // A location that does not parse is still judged: it is cut at the first "?" or "#", whichever
    // comes first, and normalised.
    QString path = location;
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) {
        path = path.left(cut);
    }
    return AppRoutes::normalise(path);
}

bool isSignIn(const QString& path) {
    return path == QLatin1String(AppRoutes::kLogin) || path == QLatin1String(AppRoutes::kRegister) ||
           path == QLatin1String(AppRoutes::kForgotPassword);
}

}  // namespace

QString AppRoutes::group(const QString& id) {
    return detail(QStringLiteral("/groups"), id, false);
}
QString AppRoutes::friendOf(const QString& id) {
    return detail(QStringLiteral("/friends"), id, false);
}
QString AppRoutes::walletOf(const QString& id) {
    return detail(QStringLiteral("/wallet"), id, false);
}
QString AppRoutes::receipt(const QString& id) {
    return detail(QStringLiteral("/receipts"), id, false);
}
QString AppRoutes::expense(const QString& id, bool edit) {
    return detail(QStringLiteral("/expense"), id, edit);
}
QString AppRoutes::settlement(const QString& id, bool edit) {
    return detail(QStringLiteral("/settlement"), id, edit);
}
QString AppRoutes::walletTx(const QString& id, bool edit) {
    return detail(QStringLiteral("/wallet-tx"), id, edit);
}
QString AppRoutes::inviteFor(const QString& token) {
    return detail(QStringLiteral("/invite"), token, false);
}
QString AppRoutes::resetPassword(const QString& token) {
    return detail(QStringLiteral("/reset-password"), token, false);
}
QString AppRoutes::normalise(const QString& path) {
    return platform::normalisePath(path);
}

bool isLinkPath(const QString& path) {
    // "/invite/abc" splits into "", "invite" and "abc". "/invite/" leaves the third part empty and
    // "/invite/a/b" has four parts, so neither counts.
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() == 3 && !parts[2].isEmpty() &&
           (parts[1] == QLatin1String("invite") || parts[1] == QLatin1String("reset-password"));
}

bool isPublicPath(const QString& path) {
    return isSignIn(path) || isLinkPath(path);
}

std::optional<QString> guardRedirect(bool needsSetup, const std::optional<QString>& pendingInvite,
                                     const std::optional<QString>& role, api::SessionStatus status,
                                     const QString& location) {
    const QString path = pathOf(location);
    const bool root = path.isEmpty() || path == QLatin1String("/");
    switch (status) {
        case api::SessionStatus::loading:
            // Undecided rather than allowed for good: the answer can differ once the session is
            // known.
            return std::nullopt;
        case api::SessionStatus::guest:
            if (!root && isPublicPath(path)) {
                return std::nullopt;
            }
            // The location asked for is not carried along to the sign-in screen.
            return QString::fromLatin1(AppRoutes::kLogin);
        case api::SessionStatus::authed:
            break;
    }
    if (root) {
        return QString::fromLatin1(needsSetup ? AppRoutes::kSetup : AppRoutes::kDashboard);
    }
    if (path == QLatin1String(AppRoutes::kSetup)) {
        return needsSetup ? std::nullopt : std::optional<QString>(QString::fromLatin1(AppRoutes::kDashboard));
    }
    if (needsSetup) {
        // This comes before the sign-in rule, so a user without a setup goes from "/login" to
        // "/setup" even with a pending invite. The invite and reset links stay open meanwhile.
        return isLinkPath(path) ? std::nullopt
                                : std::optional<QString>(QString::fromLatin1(AppRoutes::kSetup));
    }
    if (isSignIn(path)) {
        // Signing in while an invite waits leads to that invite instead of the dashboard.
        if (pendingInvite) {
            return AppRoutes::inviteFor(*pendingInvite);
        }
        return QString::fromLatin1(AppRoutes::kDashboard);
    }
    if (path == QLatin1String(AppRoutes::kSuperadmin) || path == QLatin1String(AppRoutes::kSuperadminStats)) {
        // An absent role compares unequal to the text, so it is turned away like any other role.
        if (role == QLatin1String("superadmin")) {
            return std::nullopt;
        }
        return QString::fromLatin1(AppRoutes::kDashboard);
    }
    return std::nullopt;
}

QString windowTitleFor(const QString& location, const l10n::Translator& translator) {
    const QString app = translator.tPlain(QStringLiteral("common.appName"));
    const std::optional<platform::Location> parsed = platform::Location::parse(location);
    // A location that does not parse has no segments and ends with the application's name alone,
    // as do sections without a key here, such as "/assistant" or "/expense/42".
    const QStringList segments = parsed ? parsed->segments() : QStringList();
    const QString first = segments.isEmpty() ? QString() : segments.first();
    QString key;
    if (first == QLatin1String("dashboard")) {
        key = QStringLiteral("nav.dashboard");
    } else if (first == QLatin1String("friends")) {
        key = QStringLiteral("nav.friends");
    } else if (first == QLatin1String("groups")) {
        key = QStringLiteral("nav.groups");
    } else if (first == QLatin1String("wallet")) {
        key = QStringLiteral("nav.wallet");
    } else if (first == QLatin1String("receipts")) {
        key = QStringLiteral("nav.notes");
    } else if (first == QLatin1String("settings") || first == QLatin1String("profile") ||
               first == QLatin1String("pdf-letterhead")) {
        key = QStringLiteral("nav.settings");
    } else if (first == QLatin1String("superadmin") || first == QLatin1String("superadmin-stats")) {
        key = QStringLiteral("nav.superadmin");
    }
    if (key.isEmpty()) {
        return app;
    }
    // For "/friends/42" this is the text of "nav.friends", a middle dot, then the application's
    // name.
    return translator.tPlain(key) + QStringLiteral(" \u00B7 ") + app;
}

}  // namespace tobrix::app
