/*
 * Turns each API call into one HTTP request and a typed reading of its answer. A method builds its
 * JSON body and hands it to send(), or calls get() when there is none to send; both fill the
 * request options and pass them to the client. The pending answer then goes through
 * shapes::object() to become a record or through shapes::none() to be dropped, while the message
 * catalog calls return it as raw JSON. Most methods are plain functions that return a task, so
 * their arguments are copied into the body before they return.
 */
#include "api/src/tobrix_api.h"

#include <exception>
#include <stdexcept>

#include "api/src/facade_shapes.h"
#include "core/src/util/encoding.h"

namespace tobrix::api {

namespace {

using core::Json;
using shapes::body;
using shapes::text;
using shapes::textOrNull;

using namespace shapes::methods;

// Gives a failed task for an error met before any request was started. The rethrow happens inside
// the coroutine, so the error is stored in the task and reaches the caller at co_await.
QCoro::Task<Json> failedWith(std::exception_ptr error) {
    std::rethrow_exception(error);
    // Never reached, but it makes this function a coroutine; without it the rethrow would leave
    // the call directly and no task would be returned.
    co_return Json();
}

}  // namespace

// For an answer that arrived with success but has the wrong shape, hence status 200. The object is
// built on first use and shared; throwing it throws a copy.
const ApiError& unexpectedAnswer() {
    static const ApiError error(QStringLiteral("generic"), 200, QStringLiteral("Unexpected answer"));
    return error;
}

PreferencesUpdate onboardedOnly() {
    return PreferencesUpdate({.onboarded = true});
}

// Arrays, null and plain values are refused. The result is the same reference that came in, so it
// must not outlive the answer passed.
const Json& requireObject(const Json& answer) {
    if (!answer.is_object()) {
        throw unexpectedAnswer();
    }
    return answer;
}

namespace shapes {

// Drops the answer without looking at its shape, but a failed request still throws out of the
// co_await. The task is taken by value so that it lives in this coroutine until it is done.
QCoro::Task<> none(QCoro::Task<Json> pending) {
    co_await std::move(pending);
}

// For values placed in a path: a raw "a/b" would read as two segments.
QString seg(const QString& id) {
    return core::encodePathSegment(id);
}

// Keeps null members, so their keys stay in the body. A key given twice holds its last value.
Json body(std::initializer_list<std::pair<const char*, Json>> members) {
    Json map = Json::object();
    for (const auto& [key, value] : members) {
        map[key] = value;
    }
    return map;
}

}  // namespace shapes

// ---- the frame ----

QCoro::Task<Json> TobrixApi::get(const QString& path, QueryParams query, bool anonymous) {
    RequestOptions options;
    options.query = std::move(query);
    options.anonymous = anonymous;
    return client_.request(kGet, path, std::move(options));
}

QCoro::Task<Json> TobrixApi::send(const QString& method, const QString& path, RequestBody body,
                                  bool anonymous) {
    // The parameter named body hides shapes::body() inside this method.
    RequestOptions options;
    options.body = std::move(body);
    options.anonymous = anonymous;
    return client_.request(method, path, std::move(options));
}

// ---- account ----

QCoro::Task<AuthResponse> TobrixApi::login(const QString& email, const QString& password) {
    // Sent as anonymous, like registration, the two provider sign-ins and both password reset
    // calls, since these are made without a session.
    return shapes::object<AuthResponse>(send(kPost, QStringLiteral("/auth/login"),
                                             LoginInput({.email = email, .password = password}).toJson(), kAnonymous));
}

QCoro::Task<AuthResponse> TobrixApi::registerAccount(const RegisterInput& input) {
    return shapes::object<AuthResponse>(
        send(kPost, QStringLiteral("/auth/register"), input.toJson(), kAnonymous));
}

QCoro::Task<AuthResponse> TobrixApi::google(const QString& idToken) {
    return shapes::object<AuthResponse>(
        send(kPost, QStringLiteral("/auth/google"), body({{"idToken", text(idToken)}}), kAnonymous));
}

QCoro::Task<AuthResponse> TobrixApi::apple(const QString& identityToken,
                                           const std::optional<QString>& fullName) {
    // The "fullName" key is in the body even when no name was given.
    return shapes::object<AuthResponse>(
        send(kPost, QStringLiteral("/auth/apple"),
             body({{"identityToken", text(identityToken)}, {"fullName", textOrNull(fullName)}}), kAnonymous));
}

QCoro::Task<> TobrixApi::requestPasswordReset(const QString& email, const QString& locale) {
    return shapes::none(send(kPost, QStringLiteral("/auth/password/reset-request"),
                             PasswordResetRequest({.email = email, .locale = locale}).toJson(), kAnonymous));
}

QCoro::Task<> TobrixApi::resetPassword(const QString& token, const QString& password) {
    return shapes::none(send(kPost, QStringLiteral("/auth/password/reset"),
                             PasswordReset({.token = token, .password = password}).toJson(), kAnonymous));
}

// Unlike the sign-in calls this one is not anonymous. A missing refresh token does not stop the
// request.
QCoro::Task<> TobrixApi::logout(const std::optional<QString>& refreshToken) {
    return shapes::none(
        send(kPost, QStringLiteral("/auth/logout"), LogoutInput({.refreshToken = refreshToken}).toJson()));
}

QCoro::Task<AuthUser> TobrixApi::me() {
    // AuthUser's reader derives whether the onboarding state is known from the "onboardedAt" key.
    return shapes::object<AuthUser>(get(QStringLiteral("/auth/me")));
}

// ---- profile ----

QCoro::Task<> TobrixApi::updateProfileName(const QString& name) {
    return shapes::none(send(kPatch, QStringLiteral("/profile"), ProfileUpdate({.name = name}).toJson()));
}

QCoro::Task<> TobrixApi::updatePassword(const QString& currentPassword, const QString& newPassword) {
    return shapes::none(
        send(kPatch, QStringLiteral("/profile/password"),
             PasswordChange({.currentPassword = currentPassword, .newPassword = newPassword}).toJson()));
}

QCoro::Task<> TobrixApi::updateEmail(const QString& email, const QString& password) {
    return shapes::none(send(kPatch, QStringLiteral("/profile/email"),
                             EmailChange({.email = email, .password = password}).toJson()));
}

QCoro::Task<> TobrixApi::requestAccountDeletion(const QString& locale) {
    return shapes::none(
        send(kPost, QStringLiteral("/profile/delete/request"), DeletionRequest({.locale = locale}).toJson()));
}

// The code is passed on as given. Nothing here checks that a deletion was requested first, so the
// order of the calls is the caller's concern.
QCoro::Task<> TobrixApi::confirmAccountDeletion(const QString& code) {
    return shapes::none(send(kPost, QStringLiteral("/profile/delete/confirm"), DeletionConfirm({.code = code}).toJson()));
}

QCoro::Task<> TobrixApi::cancelAccountDeletion() {
    return shapes::none(send(kPost, QStringLiteral("/profile/delete/cancel")));
}

// ---- settings ----

QCoro::Task<> TobrixApi::updatePreferences(const PreferencesUpdate& update) {
    // Holds just the fields that are set, so a change of theme alone sends one key.
    return shapes::none(send(kPatch, QStringLiteral("/settings/preferences"), update.toJson()));
}

QCoro::Task<> TobrixApi::updateCurrencies(const QList<QString>& codes) {
    return shapes::none(
        send(kPatch, QStringLiteral("/settings/currencies"), CurrenciesUpdate({.codes = codes}).toJson()));
}

QCoro::Task<> TobrixApi::updatePdfSettings(const PdfSettingsUpdate& update) {
    return shapes::none(send(kPatch, QStringLiteral("/settings/pdf"), update.toJson()));
}

QCoro::Task<PdfBackground> TobrixApi::pdfBackground() {
    return shapes::object<PdfBackground>(get(QStringLiteral("/settings/pdf/background")));
}

QCoro::Task<SavedPdfBackground> TobrixApi::setPdfBackground(const QString& dataUri) {
    // The background travels as a string inside the JSON body, not as a separate upload.
    return shapes::object<SavedPdfBackground>(
        send(kPut, QStringLiteral("/settings/pdf/background"), PdfBackgroundUpdate({.background = dataUri}).toJson()));
}

QCoro::Task<> TobrixApi::removePdfBackground() {
    return shapes::none(send(kDelete, QStringLiteral("/settings/pdf/background")));
}

// ---- push ----

QCoro::Task<> TobrixApi::unregisterPush(const QString& token) {
    return shapes::none(send(kPost, QStringLiteral("/push/unregister"), PushUnregistration({.token = token}).toJson()));
}

// ---- message catalogs ----

QCoro::Task<Json> TobrixApi::messages(const std::optional<QString>& entityTag) {
    // Fills the options itself because get() has no parameter for headers or for the not-modified
    // rule.
    RequestOptions options;
    options.anonymous = true;
    // A tag that still matches is answered with 304 and no body. This asks the client to report
    // that as null, so callers must expect null as well as a catalog.
    options.notModifiedAsNull = true;
    // Without a tag, or with an empty one, the request is unconditional.
    if (entityTag && !entityTag->isEmpty()) {
        // quotedEntityTag() runs before any task exists, so its exception would otherwise be
        // thrown at the call and not at the co_await.
        try {
            options.headers.append({QStringLiteral("If-None-Match"), quotedEntityTag(*entityTag)});
        } catch (const std::invalid_argument&) {
            // A tag that cannot go into a header fails the task, like every other failure.
            return failedWith(std::current_exception());
        }
    }
    return client_.request(kGet, QStringLiteral("/messages"), std::move(options));
}

QCoro::Task<Json> TobrixApi::messagesManifest() {
    // The empty braces stand for no query; they are needed to reach the anonymous argument.
    return get(QStringLiteral("/messages/manifest"), {}, kAnonymous);
}

// ---- invitations ----

QCoro::Task<CreatedInvite> TobrixApi::createInvite(const InviteCreate& input) {
    return shapes::object<CreatedInvite>(send(kPost, QStringLiteral("/invites"), input.toJson()));
}

QCoro::Task<InvitePreview> TobrixApi::invitePreview(const QString& token) {
    // The token is part of the path here and so goes through seg(). The preview is anonymous, so
    // an invitation can be looked at before signing in.
    return shapes::object<InvitePreview>(
        get(QStringLiteral("/invites/") + shapes::seg(token), {}, kAnonymous));
}

QCoro::Task<AcceptedInvite> TobrixApi::acceptInvite(const QString& token) {
    // The token goes in the body, so it needs no path encoding, and the call is not anonymous,
    // unlike the preview.
    return shapes::object<AcceptedInvite>(
        send(kPost, QStringLiteral("/invites/accept"), InviteAccept({.token = token}).toJson()));
}

}  // namespace tobrix::api
