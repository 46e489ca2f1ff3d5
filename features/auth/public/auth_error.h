#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace tobrix::l10n {
class Translator;
}

namespace tobrix::auth {

// No answer arrived: an OfflineError, or an ApiError with status 0.
bool isOfflineFailure(const std::exception_ptr& error);
// The service's code when the failure is an ApiError.
std::optional<QString> apiErrorCode(const std::exception_ptr& error);

// The message key of a failed account call: "common.needsInternet" without an answer; "auth."
// and the code for the account codes; "errors.generic" for other server failures (500 and up);
// else "auth." and the fallback code.
QString authErrorKey(const std::exception_ptr& error,
                     const QString& fallbackCode = QStringLiteral("invalidCredentials"));
QString authErrorMessage(const l10n::Translator& translator, const std::exception_ptr& error,
                         const QString& fallbackCode = QStringLiteral("invalidCredentials"));

}  // namespace tobrix::auth
