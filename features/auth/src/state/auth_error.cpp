/*
 * Turns a caught exception into what the account screens need: offline or not, the service's error
 * code, and a message key or its translation. read() rethrows the exception once to sort it by
 * type, and the public functions work only on the Failure it returns.
 */
#include "features/auth/public/auth_error.h"

#include <QStringList>

#include "api/src/errors.h"
#include "l10n/src/catalog/translator.h"

namespace tobrix::auth {
namespace {

// What the account screens read of a failure.
struct Failure {
    bool api = false;
    bool offline = false;
    QString code;
    qint64 status = 0;
};

Failure read(const std::exception_ptr& error) {
    Failure f;
    // rethrow_exception needs a non-null pointer, so no error reads as an empty Failure.
    if (!error) {
        return f;
    }
    try {
        std::rethrow_exception(error);
    } catch (const api::ApiError& e) {
        f.api = true;
        // Status 0 counts as offline too, even when the exception is not an OfflineError.
        f.offline = dynamic_cast<const api::OfflineError*>(&e) != nullptr || e.status() == 0;
        f.code = e.code();
        f.status = e.status();
    } catch (...) {
    }
    return f;
}

}  // namespace

bool isOfflineFailure(const std::exception_ptr& error) {
    return read(error).offline;
}

std::optional<QString> apiErrorCode(const std::exception_ptr& error) {
    const Failure f = read(error);
    return f.api ? std::optional<QString>(f.code) : std::nullopt;
}

QString authErrorKey(const std::exception_ptr& error, const QString& fallbackCode) {
    // A throttled sign-in has its own text: "wrong password" would send the user guessing again.
    static const QStringList accountCodes = {
        QStringLiteral("invalidCredentials"), QStringLiteral("emailInUse"),
        QStringLiteral("passwordTooShort"),   QStringLiteral("invalidReset"),
        QStringLiteral("expiredReset"),       QStringLiteral("tooManyAttempts")};
    const Failure f = read(error);
    // The order of the checks decides. emailInUse with status 409 gives "auth.emailInUse"; an
    // unlisted code gives "errors.generic" at 503, but "auth." plus fallbackCode at 400, as does
    // an exception that is not an ApiError.
    if (f.offline) {
        return QStringLiteral("common.needsInternet");
    }
    if (f.api && accountCodes.contains(f.code)) {
        return QStringLiteral("auth.") + f.code;
    }
    if (f.api && f.status >= 500) {
        return QStringLiteral("errors.generic");
    }
    return QStringLiteral("auth.") + fallbackCode;
}

QString authErrorMessage(const l10n::Translator& translator, const std::exception_ptr& error,
                         const QString& fallbackCode) {
    return translator.t(authErrorKey(error, fallbackCode));
}

}  // namespace tobrix::auth
