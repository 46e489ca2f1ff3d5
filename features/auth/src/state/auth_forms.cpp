/*
 * Runs the login, registration, forgotten-password and new-password forms, each holding one State
 * that the screen redraws from. Setters and submit() change a copy and pass it to update(), which
 * stores it and emits changed(). A submit marks the form busy, runs its service call through
 * attempt(), checks that the form still exists, and then turns the outcome into field errors,
 * signals or a finished state. The input rules at the top are shared by these steps.
 */
#include "features/auth/src/state/auth_forms.h"

#include "api/src/dto/requests_records.h"
#include "features/auth/public/auth_error.h"

namespace tobrix::auth {

bool isPasswordLongEnough(const QString& password) {
    // With the minimum of 8, "abcdefg" fails and "abcdefgh" passes.
    return password.size() >= kMinPasswordLength;
}

bool isPasswordTooShort(const QString& password) {
    return !password.isEmpty() && password.size() < kMinPasswordLength;
}

bool isGiven(const QString& text) {
    return !text.trimmed().isEmpty();
}

namespace {

// How one service call ended (a task cannot carry an exception_ptr as its value).
struct Outcome {
    // Null when the call succeeded.
    std::exception_ptr failure;
};

// Runs one service call and hands back its failure, if any; the call's awaiter is a named
// variable (a throwing temporary awaiter is destroyed twice by g++ 12).
QCoro::Task<Outcome> attempt(QCoro::Task<> call) {
    Outcome outcome;
    try {
        co_await std::move(call);
    } catch (...) {
        // Storing the failure lets the caller handle it with plain code after the await, since a
        // catch block may not contain co_await.
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// Name and e-mail are sent trimmed, the password exactly as typed.
api::RegisterInput registerInputOf(const RegisterForm::State& state, const QString& locale,
                                   const std::optional<QString>& region) {
    return api::RegisterInput(api::RegisterInput::Fields{.name = state.name.trimmed(),
                                                         .email = state.email.trimmed(),
                                                         .password = state.password,
                                                         .locale = locale,
                                                         .region = region});
}

}  // namespace

// ---- login ----

LoginForm::LoginForm(AuthServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // An unset function is skipped, because calling an empty std::function throws. The state is
    // written directly: nobody can be connected to changed() during construction.
    if (services_.sessionEndedElsewhere && services_.sessionEndedElsewhere()) {
        state_.error = QStringLiteral("auth.sessionEnded");
    }
}

void LoginForm::update(State next) {
    // Setting the same value again emits nothing, so listeners are not woken without a change.
    if (next == state_) {
        return;
    }
    // Stored before the signal, so a slot that calls state() reads the new values.
    state_ = std::move(next);
    Q_EMIT changed();
}

void LoginForm::setEmail(const QString& email) {
    State next = state_;
    next.email = email;
    next.error.reset();
    update(std::move(next));
}

void LoginForm::setPassword(const QString& password) {
    State next = state_;
    next.password = password;
    next.error.reset();
    update(std::move(next));
}

QCoro::Task<> LoginForm::submit() {
    // busy is set before the first await, so a second click during the call ends here.
    if (state_.busy) {
        co_return;
    }
    const QString email = state_.email.trimmed();
    const QString password = state_.password;
    if (email.isEmpty() || password.isEmpty()) {
        State next = state_;
        next.error = QStringLiteral("auth.fillAllFields");
        update(std::move(next));
        // With both fields empty, the e-mail gets the focus.
        Q_EMIT focusRequested(email.isEmpty() ? AuthField::email : AuthField::password);
        co_return;
    }
    State busy = state_;
    busy.busy = true;
    busy.error.reset();
    update(std::move(busy));
    // Taken before the await: the form may be destroyed while the call runs, and then no member
    // may be touched.
    const core::LifetimeGuard::Token alive = guard_.token();
    auto call = attempt(services_.login(email, password));
    const std::exception_ptr failure = (co_await std::move(call)).failure;
    if (!alive.isAlive()) {
        co_return;
    }
    // Starts from the current state, not from the copy made before the call, so text typed
    // meanwhile is kept.
    State next = state_;
    next.busy = false;
    if (failure) {
        // A failure without an account code of its own reads as wrong credentials, unless it is
        // offline or a server error.
        next.error = authErrorKey(failure, QStringLiteral("invalidCredentials"));
    }
    update(std::move(next));
}

// ---- registration ----

bool RegisterForm::State::complete() const {
    // Spaces alone do not count as a name or e-mail, but they do count towards the password's
    // length.
    return isGiven(name) && isGiven(email) && isPasswordLongEnough(password);
}

std::optional<QString> RegisterForm::State::shownPasswordError() const {
    if (passwordError) {
        return passwordError;
    }
    // Five units typed give the key; an empty field gives none, so an untouched form shows no
    // error.
    if (isPasswordTooShort(password)) {
        return QStringLiteral("auth.passwordTooShort");
    }
    return std::nullopt;
}

RegisterForm::RegisterForm(AuthServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

void RegisterForm::update(State next) {
    if (next == state_) {
        return;
    }
    state_ = std::move(next);
    Q_EMIT changed();
}

void RegisterForm::setName(const QString& name) {
    State next = state_;
    next.name = name;
    update(std::move(next));
}

void RegisterForm::setEmail(const QString& email) {
    State next = state_;
    next.email = email;
    // Only this field's error goes; a password error from the same form stays until that field is
    // edited.
    next.emailError.reset();
    update(std::move(next));
}

void RegisterForm::setPassword(const QString& password) {
    State next = state_;
    next.password = password;
    next.passwordError.reset();
    update(std::move(next));
}

QCoro::Task<> RegisterForm::submit() {
    // An incomplete form is ignored without a message.
    if (state_.busy || !state_.complete()) {
        co_return;
    }
    // The callbacks are optional: without them the locale is "en" and no region is sent.
    const QString locale = services_.languageCode ? services_.languageCode() : QStringLiteral("en");
    const std::optional<QString> region = services_.deviceRegion ? services_.deviceRegion() : std::nullopt;
    State busy = state_;
    busy.busy = true;
    busy.emailError.reset();
    busy.passwordError.reset();
    update(std::move(busy));
    // Built before the await, so later typing does not alter what is sent.
    api::RegisterInput input = registerInputOf(state_, locale, region);
    const core::LifetimeGuard::Token alive = guard_.token();
    auto call = attempt(services_.registerAccount(std::move(input)));
    const std::exception_ptr failure = (co_await std::move(call)).failure;
    if (!alive.isAlive()) {
        co_return;
    }
    State next = state_;
    next.busy = false;
    // Success only ends the busy state; no signal other than changed() follows.
    if (!failure) {
        update(std::move(next));
        co_return;
    }
    const QString message = authErrorKey(failure, QStringLiteral("invalidCredentials"));
    const std::optional<QString> code = apiErrorCode(failure);
    // A failure that did not come from the API has no code, and an empty optional equals neither
    // text.
    if (code == QLatin1String("emailInUse")) {
        next.emailError = message;
    } else if (code == QLatin1String("passwordTooShort")) {
        next.passwordError = message;
    }
    // Read before next is moved away. Both errors were cleared at the start and only this reply
    // sets them, so a value here belongs to this attempt.
    const bool underField = next.emailError || next.passwordError;
    update(std::move(next));
    if (underField) {
        Q_EMIT focusFirstInvalid();
    } else {
        // Failures that belong to no field end in a toast: "common.needsInternet" when offline,
        // "errors.generic" otherwise.
        Q_EMIT toast(AuthToast{isOfflineFailure(failure) ? message : QStringLiteral("errors.generic"), true});
    }
}

// ---- forgotten password ----

ForgotPasswordForm::ForgotPasswordForm(AuthServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

void ForgotPasswordForm::update(State next) {
    if (next == state_) {
        return;
    }
    state_ = std::move(next);
    Q_EMIT changed();
}

void ForgotPasswordForm::setEmail(const QString& email) {
    State next = state_;
    next.email = email;
    update(std::move(next));
}

QCoro::Task<> ForgotPasswordForm::submit() {
    // Refuses while busy and when the e-mail is blank.
    if (!state_.canSubmit()) {
        co_return;
    }
    const QString email = state_.email.trimmed();
    const QString locale = services_.languageCode ? services_.languageCode() : QStringLiteral("en");
    State busy = state_;
    busy.busy = true;
    update(std::move(busy));
    const core::LifetimeGuard::Token alive = guard_.token();
    auto call = attempt(services_.requestPasswordReset(email, locale));
    const std::exception_ptr failure = (co_await std::move(call)).failure;
    if (!alive.isAlive()) {
        co_return;
    }
    State next = state_;
    next.busy = false;
    // Every other failure, such as a 404 or a 500, falls through to the confirmation like a
    // success.
    if (failure && isOfflineFailure(failure)) {
        update(std::move(next));
        Q_EMIT toast(AuthToast{QStringLiteral("pwa.offline"), true});
        co_return;
    }
    next.sent = true;
    update(std::move(next));
}

// ---- new password ----

ResetPasswordForm::ResetPasswordForm(AuthServices services, QString token, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // Fixed for the form's lifetime; no setter changes it.
    state_.token = std::move(token);
}

void ResetPasswordForm::update(State next) {
    if (next == state_) {
        return;
    }
    state_ = std::move(next);
    Q_EMIT changed();
}

void ResetPasswordForm::setPassword(const QString& password) {
    State next = state_;
    next.password = password;
    next.error.reset();
    update(std::move(next));
}

QCoro::Task<> ResetPasswordForm::submit() {
    // Refuses while busy and with fewer than 8 units.
    if (!state_.canSubmit()) {
        co_return;
    }
    State busy = state_;
    busy.busy = true;
    busy.error.reset();
    update(std::move(busy));
    const core::LifetimeGuard::Token alive = guard_.token();
    auto call = attempt(services_.resetPassword(state_.token, state_.password));
    const std::exception_ptr failure = (co_await std::move(call)).failure;
    if (!alive.isAlive()) {
        co_return;
    }
    State next = state_;
    next.busy = false;
    if (failure) {
        // An unlisted code at status 400 reads as "auth.invalidReset"; expiredReset keeps its own
        // text.
        next.error = authErrorKey(failure, QStringLiteral("invalidReset"));
        update(std::move(next));
        co_return;
    }
    update(std::move(next));
    Q_EMIT toast(AuthToast{QStringLiteral("auth.resetDone"), false});
    // Emitted last, after busy has ended: a slot may leave the screen, and nothing here uses the
    // form afterwards.
    Q_EMIT done();
}

}  // namespace tobrix::auth
