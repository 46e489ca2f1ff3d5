/*
 * Runs each account change as a coroutine task over the functions in ProfileBackend, and turns
 * failures into error kinds and texts the forms can show. Most changes go through thenRefresh,
 * which awaits the service call and then reloads the user, so a failed call throws before the
 * reload. Confirming a deletion adds a sign-out after that, while requesting one only forwards the
 * call. The functions at the end take a caught exception to its code, the code to a ProfileError,
 * and that to a localised text.
 */
#include "features/profile/public/profile_actions.h"

#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "features/auth/public/account_session.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/l10n_controller.h"

namespace tobrix::profile {

namespace {

// Made outside the coroutine that runs it.
std::function<QCoro::Task<>()> confirmCall(std::function<QCoro::Task<>(QString)> send, QString code) {
    // Both values are captured by copy, so the call owns what it needs however long the task is
    // suspended.
    return [send, code] { return send(code); };
}

}  // namespace

ProfileBackend ProfileBackend::from(platform::ProviderContainer& container) {
    // These live as long as the container, which holds the actions.
    api::TobrixApi* api = container.read(data::apiProvider).get();
    platform::ProviderContainer* owner = &container;
    l10n::L10nController* localisation = container.read(l10n::l10nProvider).get();
    ProfileBackend backend;
    backend.updateName = [api](QString name) { return api->updateProfileName(name); };
    backend.updateEmail = [api](QString email, QString password) {
        return api->updateEmail(email, password);
    };
    backend.updatePassword = [api](QString current, QString next) {
        return api->updatePassword(current, next);
    };
    backend.requestDeletion = [api](QString locale) { return api->requestAccountDeletion(locale); };
    backend.confirmDeletion = [api](QString code) { return api->confirmAccountDeletion(code); };
    backend.cancelDeletion = [api] { return api->cancelAccountDeletion(); };
    backend.refreshUser = [owner] { return auth::refreshUserOf(*owner); };
    backend.logout = [owner] { return auth::logoutOf(*owner); };
    // Reads the language code at call time, so a language changed after the container was set up
    // still reaches the deletion request.
    backend.locale = [localisation] { return localisation->code(); };
    return backend;
}

// Takes the call by value: the coroutine frame then keeps the function and its captures alive
// across the suspension. The object itself must also outlive the task, because backend_ is read
// again after the first await.
QCoro::Task<> ProfileActions::thenRefresh(std::function<QCoro::Task<>()> call) {
    auto task = call();
    // A failure is rethrown here, which skips the refresh and reaches the caller.
    co_await std::move(task);
    if (backend_.refreshUser) {
        auto refresh = backend_.refreshUser();
        co_await std::move(refresh);
    }
}

QCoro::Task<> ProfileActions::updateName(QString name) {
    // A plain function, not a coroutine: it copies the sender and the trimmed name into the lambda
    // and hands back the task of thenRefresh.
    auto send = backend_.updateName;
    const QString trimmed = name.trimmed();
    return thenRefresh([send, trimmed] { return send(trimmed); });
}

QCoro::Task<> ProfileActions::updateEmail(QString email, QString password) {
    auto send = backend_.updateEmail;
    const QString trimmed = email.trimmed();
    return thenRefresh([send, trimmed, password] { return send(trimmed, password); });
}

QCoro::Task<> ProfileActions::updatePassword(QString current, QString next) {
    auto send = backend_.updatePassword;
    return thenRefresh([send, current, next] { return send(current, next); });
}

QCoro::Task<> ProfileActions::requestDeletion() {
    // Forwards the backend's task with no refresh after it. Without a locale function the request
    // is sent with "en".
    return backend_.requestDeletion(backend_.locale ? backend_.locale() : QStringLiteral("en"));
}

QCoro::Task<> ProfileActions::confirmDeletion(QString code) {
    // Order matters: confirm, refresh, sign out. If either of the first two throws, the await
    // below leaves the coroutine and the user stays signed in.
    auto task = thenRefresh(confirmCall(backend_.confirmDeletion, code));
    co_await std::move(task);
    if (backend_.logout) {
        auto out = backend_.logout();
        co_await std::move(out);
    }
}

QCoro::Task<> ProfileActions::cancelDeletion() {
    return thenRefresh(backend_.cancelDeletion);
}

const platform::Provider<ProfileActions> profileActionsProvider(QStringLiteral("profileActionsProvider"),
                                                                [](platform::ProviderContainer& container) {
                                                                    return std::make_shared<ProfileActions>(
                                                                        ProfileBackend::from(container));
                                                                });

bool canSaveName(const QString& text, const std::optional<QString>& current) {
    // Both sides are trimmed before comparing: with the current name "Ann", typing " Ann " is no
    // change and gives false. Exactly 80 units pass, 81 do not.
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && trimmed.size() <= kNameMaxLength &&
           trimmed != current.value_or(QString()).trimmed();
}

// Two codes mean a taken address. An unknown code, or the empty one errorCodeOf gives for other
// exceptions, ends as generic.
ProfileError emailError(const QString& code) {
    if (code == QLatin1String("emailTaken") || code == QLatin1String("emailInUse")) {
        return ProfileError::emailTaken;
    }
    if (code == QLatin1String("invalidEmail")) {
        return ProfileError::invalidEmail;
    }
    if (code == QLatin1String("currentPasswordWrong")) {
        return ProfileError::currentPasswordWrong;
    }
    return ProfileError::generic;
}

ProfileError passwordError(const QString& code) {
    return code == QLatin1String("currentPasswordWrong") ? ProfileError::currentPasswordWrong
                                                         : ProfileError::generic;
}

QString profileErrorText(ProfileError error, const l10n::Strings& s) {
    // There is no default branch, so a compiler can warn when a new ProfileError has no case here.
    switch (error) {
        case ProfileError::emailTaken:
            return s.profileEmailTaken();
        case ProfileError::invalidEmail:
            return s.errorsInvalidEmail();
        case ProfileError::currentPasswordWrong:
            return s.profileCurrentPasswordWrong();
        case ProfileError::generic:
            break;
    }
    return s.commonErrorTitle();
}

bool isConnectionFailure(const std::exception_ptr& error) {
    // An exception_ptr can only be inspected by rethrowing it, so the type is found by the catch
    // clauses. The pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const api::ApiError& failure) {
        return failure.status() == 0;
    } catch (...) {
        return false;
    }
}

QString errorCodeOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const api::ApiError& failure) {
        return failure.code();
    } catch (...) {
        // An empty code matches none of the known ones, so both error mappings turn it into
        // generic.
        return QString();
    }
}

}  // namespace tobrix::profile
