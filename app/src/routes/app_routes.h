#pragma once

#include <QString>
#include <optional>

#include "api/src/session_source.h"

namespace tobrix::l10n {
class Translator;
}

namespace tobrix::app {

// The locations of the application. Screens never write a path by hand: they call these.
struct AppRoutes {
    static constexpr auto kLogin = "/login";
    static constexpr auto kRegister = "/register";
    static constexpr auto kForgotPassword = "/forgot-password";
    static constexpr auto kSetup = "/setup";
    static constexpr auto kDashboard = "/dashboard";
    static constexpr auto kFriends = "/friends";
    static constexpr auto kWallet = "/wallet";
    static constexpr auto kReceipts = "/receipts";
    static constexpr auto kSettings = "/settings";
    static constexpr auto kProfile = "/profile";
    static constexpr auto kPdfLetterhead = "/pdf-letterhead";
    static constexpr auto kSuperadmin = "/superadmin";
    static constexpr auto kSuperadminStats = "/superadmin-stats";
    static constexpr auto kAssistant = "/assistant";

    static QString group(const QString& id);
    static QString friendOf(const QString& id);
    static QString walletOf(const QString& id);
    static QString receipt(const QString& id);
    static QString expense(const QString& id, bool edit = false);
    static QString settlement(const QString& id, bool edit = false);
    static QString walletTx(const QString& id, bool edit = false);
    static QString inviteFor(const QString& token);
    static QString resetPassword(const QString& token);
    // The path without one trailing "/".
    static QString normalise(const QString& path);
};

// "/invite/<token>" and "/reset-password/<token>" with a non-empty token.
bool isLinkPath(const QString& path);
// The three sign-in screens and the links.
bool isPublicPath(const QString& path);

// Where a navigation to `location` goes instead for this session, or none to allow it.
std::optional<QString> guardRedirect(bool needsSetup, const std::optional<QString>& pendingInvite,
                                     const std::optional<QString>& role, api::SessionStatus status,
                                     const QString& location);

// "Friends · Tobrix Wallet": the section of the location, then the application's name; the name
// alone for screens without a section. Plain texts, for the window manager.
QString windowTitleFor(const QString& location, const l10n::Translator& translator);

}  // namespace tobrix::app
