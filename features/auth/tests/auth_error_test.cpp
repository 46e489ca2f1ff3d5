/*
 * Checks how a failure held in an exception_ptr becomes a message key and then a text. A table
 * pairs service failures, built from a code and a status, and one foreign exception with the
 * fallback key of the calling screen and the key expected back. The second test looks the keys up
 * in the bundled catalogs from a list of its own, so a key added to the mapping must be added
 * there too. The last one covers the two narrower questions: whether a failure means offline, and
 * which code it carries.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "api/src/errors.h"
#include "features/auth/public/auth_error.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"

using namespace tobrix;

namespace {

// The fallback is the caller's own key for a failure that says nothing more exact, so the same
// unknown code reads differently on the sign-in and reset screens.
struct Case {
    const char* name;
    std::exception_ptr error;
    QString fallback;
    QString key;
};

std::exception_ptr apiError(const char* code, qint64 status) {
    return std::make_exception_ptr(api::ApiError(QString::fromLatin1(code), status));
}

// The rows fix an order of precedence: status 0 beats the code, a known code beats the status, an
// unknown code at 5xx is generic, and the rest take the fallback. So "emailInUse" with 500 gives
// auth.emailInUse, but "busy" with 503 gives errors.generic.
TEST(AuthErrorTest, EveryFailureHasTheMessageOfItsKind) {
    const QString credentials = QStringLiteral("invalidCredentials");
    const QString reset = QStringLiteral("invalidReset");
    const std::vector<Case> cases = {
        {"no answer", std::make_exception_ptr(api::OfflineError()), credentials, "common.needsInternet"},
        {"status 0 whatever the code", apiError("invalidCredentials", 0), credentials,
         "common.needsInternet"},
        {"wrong password", apiError("invalidCredentials", 400), credentials, "auth.invalidCredentials"},
        {"taken address", apiError("emailInUse", 409), credentials, "auth.emailInUse"},
        {"short password", apiError("passwordTooShort", 400), credentials, "auth.passwordTooShort"},
        {"used reset link", apiError("invalidReset", 400), reset, "auth.invalidReset"},
        {"expired reset link", apiError("expiredReset", 400), reset, "auth.expiredReset"},
        {"throttled sign-in", apiError("tooManyAttempts", 429), credentials, "auth.tooManyAttempts"},
        {"an account code wins over the status", apiError("emailInUse", 500), credentials, "auth.emailInUse"},
        {"server down, unknown code", apiError("busy", 503), credentials, "errors.generic"},
        {"unknown code below 500", apiError("whatever", 400), credentials, "auth.invalidCredentials"},
        {"unknown code on the reset screen", apiError("whatever", 422), reset, "auth.invalidReset"},
        {"not a service failure", std::make_exception_ptr(std::runtime_error("x")), reset,
         "auth.invalidReset"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(auth::authErrorKey(c.error, c.fallback).toStdString(), c.key.toStdString()) << c.name;
    }
}

TEST(AuthErrorTest, EveryKeyItCanGiveHasATextInEveryLanguage) {
    const auto catalogs = l10n::BundledCatalogs::load();
    const QStringList keys = {"common.needsInternet", "errors.generic",        "auth.invalidCredentials",
                              "auth.emailInUse",      "auth.passwordTooShort", "auth.invalidReset",
                              "auth.expiredReset",    "auth.tooManyAttempts"};
    for (const QString& code : catalogs.keys()) {
        const l10n::Translator translator(catalogs.value(code), std::nullopt, false, code);
        for (const QString& key : keys) {
            EXPECT_TRUE(translator.has(key)) << code.toStdString() << " " << key.toStdString();
        }
    }
    const l10n::Translator english(catalogs.value("en"), std::nullopt, false, "en");
    EXPECT_EQ(auth::authErrorMessage(english, apiError("tooManyAttempts", 429)),
              "Too many attempts. Wait a moment, then try again.");
}

TEST(AuthErrorTest, OfflineAndCodeAreReadFromServiceFailuresOnly) {
    EXPECT_TRUE(auth::isOfflineFailure(std::make_exception_ptr(api::OfflineError())));
    EXPECT_TRUE(auth::isOfflineFailure(apiError("x", 0)));
    EXPECT_FALSE(auth::isOfflineFailure(apiError("x", 400)));
    EXPECT_FALSE(auth::isOfflineFailure(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_EQ(auth::apiErrorCode(apiError("emailInUse", 409)), QString("emailInUse"));
    // A foreign exception has no code at all, which is told apart from a code that is empty.
    EXPECT_EQ(auth::apiErrorCode(std::make_exception_ptr(std::runtime_error("x"))), std::nullopt);
}

}  // namespace
