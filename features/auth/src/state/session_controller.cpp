/*
 * Holds the signed-in state and carries it through start, sign-in, refresh, logout and
 * impersonation. Each path stores or clears tokens and the saved user first and then calls
 * emitState(), which informs listeners and starts the background reports. Session changes raise
 * generation_, and work that awaited a reply compares it to notice that its session has been
 * replaced. boot() must finish before lost tokens are treated as a rejection; from then on the
 * vault's change callback can drop the session to guest.
 */
#include "features/auth/src/state/session_controller.h"

#include <QPointer>
#include <exception>

#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/sync/session_hooks.h"
#include "features/auth/src/state/pending_invite.h"
#include "features/auth/src/state/session_prefs.h"
#include "features/auth/src/state/setup_marks.h"

namespace tobrix::auth {

using api::SessionState;
using api::SessionStatus;

namespace {

QString statusName(SessionStatus status) {
    switch (status) {
        case SessionStatus::loading:
            return QStringLiteral("loading");
        case SessionStatus::guest:
            return QStringLiteral("guest");
        case SessionStatus::authed:
            return QStringLiteral("authed");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

SessionState guestState() {
    return SessionState{SessionStatus::guest, nullptr, false};
}

// Plain functions: g++ 12 mishandles braced lists in coroutines.
api::PreferencesUpdate countryUpdate(const QString& region) {
    // Only the country is filled in; the two builders below likewise set one field each.
    api::PreferencesUpdate::Fields fields;
    fields.country = region;
    return api::PreferencesUpdate(std::move(fields));
}

api::PreferencesUpdate localeUpdate(const QString& code) {
    api::PreferencesUpdate::Fields fields;
    fields.locale = code;
    return api::PreferencesUpdate(std::move(fields));
}

api::PreferencesUpdate setupDoneUpdate() {
    api::PreferencesUpdate::Fields fields;
    fields.onboarded = true;
    return api::PreferencesUpdate(std::move(fields));
}

}  // namespace

QString describeSession(const SessionState& state) {
    // Gives for example "SessionState(authed, 42, impersonating)" or "SessionState(guest, null)".
    return QStringLiteral("SessionState(") + statusName(state.status) + QStringLiteral(", ") +
           (state.user ? state.user->id() : QStringLiteral("null")) +
           (state.impersonating ? QStringLiteral(", impersonating") : QString()) + QLatin1Char(')');
}

SessionController::SessionController(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
    // Active from construction on, but onTokensChanged() ignores calls until boot has set ready_.
    tokenSubscription_ = deps_.tokens.tokenChanges(this, [this] { onTokensChanged(); });
}

SessionController::~SessionController() {
    // Stops emitState() from announcing anything more while the object goes away.
    disposed_ = true;
    tokenSubscription_.reset();
}

qint64 SessionController::now() const {
    return deps_.clock.nowMs();
}

QCoro::Task<> SessionController::resumeSync() {
    auto resuming = deps_.hooks.resumeSync();
    // Sync is an extra here: its failure must not undo a sign-in or a logout.
    co_await core::ignoringFailure(std::move(resuming), "a session change goes on without sync");
}

// Without a user the state still counts as signed in, with the user unknown.
SessionState SessionController::authed(std::optional<api::AuthUser> user) const {
    SessionState state;
    state.status = SessionStatus::authed;
    if (user) {
        state.user = std::make_shared<const api::AuthUser>(std::move(*user));
    }
    // Derived from adminTokens_, so callers must set or reset that before they build a state.
    state.impersonating = adminTokens_.has_value();
    return state;
}

void SessionController::emitState(SessionState state) {
    if (disposed_) {
        return;
    }
    // Stored first so that listeners read the new state. afterChange() comes last, because it can
    // start work that emits again.
    state_ = std::move(state);
    notifySession(state_);
    afterChange(state_);
}

// ---- boot ----

QCoro::Task<> SessionController::boot() {
    if (booted_) {
        co_return;
    }
    // Set before the first await, so a second call returns even while the first is still loading.
    booted_ = true;
    // QPointer turns null when the controller is destroyed; it is checked after awaits, before
    // members are used again.
    QPointer<SessionController> self(this);
    // Must come first: hasSession() and the token getters below depend on the loaded values.
    co_await deps_.tokens.load();
    if (!self) {
        co_return;
    }
    // Without a session, leftover superadmin tokens and cached query data belong to nobody and are
    // cleared.
    if (!deps_.tokens.hasSession()) {
        adminTokens_.reset();
        co_await deps_.tokens.clearAdminTokens();
        co_await core::ignoringFailure(deps_.hooks.clearQueryCache(),
                                       "a session change goes on without the cache");
        if (!self) {
            co_return;
        }
        ready_ = true;
        emitState(guestState());
        co_return;
    }
    const std::optional<AdminTokens> admin = co_await deps_.tokens.loadAdminTokens();
    if (!self) {
        co_return;
    }
    if (admin) {
        // Equal tokens mean the superadmin's own session is the active one. That happens when the
        // program stopped between the two writes: impersonate() saves the admin tokens before it
        // replaces the session, and stopImpersonating() restores the session before it clears
        // them.
        if (admin->accessToken != deps_.tokens.accessToken()) {
            // The stored session is another user's account opened by this superadmin.
            adminTokens_ = admin;
        } else {
            co_await deps_.tokens.clearAdminTokens();
        }
    }
    const std::optional<api::AuthUser> cached = deps_.prefs.loadUser();
    // Shows the saved user at once, without waiting for the network. It follows the admin check
    // because authed() reads adminTokens_.
    if (cached) {
        emitState(authed(cached));
    }
    // Remembered before the request: if a sign-in or logout happens meanwhile, the reply belongs
    // to a replaced session and is ignored.
    const qint64 generation = generation_;
    std::optional<api::AuthUser> fetched;
    // A failure leaves fetched empty; the branches below tell a rejected session from a missing
    // connection by whether the tokens survived.
    try {
        auto fetching = deps_.api.me();
        fetched = co_await std::move(fetching);
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    if (generation == generation_) {
        if (fetched) {
            lastRefreshMs_ = now();
            co_await deps_.prefs.saveUser(*fetched);
            // The cached queries were made for another user, say 7 where the service now answers
            // 8, and must not be shown to this one.
            if (cached && cached->id() != fetched->id()) {
                co_await core::ignoringFailure(deps_.hooks.clearQueryCache(),
                                               "a session change goes on without the cache");
            }
            if (!self) {
                co_return;
            }
            emitState(authed(fetched));
        } else if (!deps_.tokens.hasSession()) {
            // The service rejected the session: the client dropped the tokens.
            co_await dropToGuest();
        } else if (state_.status == SessionStatus::loading) {
            // Offline without a cached user: signed in, the user follows later.
            emitState(authed(std::nullopt));
        }
    }
    if (self) {
        // From here on a loss of tokens is handled by onTokensChanged(). Set even when the reply
        // above was ignored.
        ready_ = true;
    }
}

// ---- sign-in ----

QCoro::Task<> SessionController::adopt(api::AuthResponse response) {
    // Raised before anything is stored, so replies still under way for the former session are
    // dropped.
    ++generation_;
    endedElsewhere_ = false;
    // Tokens, user and an emptied cache come before emitState(), because that call starts requests
    // for the new user at once.
    co_await deps_.tokens.setTokens(response.accessToken(), response.refreshToken());
    co_await deps_.prefs.saveUser(response.user());
    co_await core::ignoringFailure(deps_.hooks.clearQueryCache(),
                                   "a session change goes on without the cache");
    // The response already carries a fresh user, so a resume shortly afterwards need not fetch it
    // again.
    lastRefreshMs_ = now();
    emitState(authed(response.user()));
}

QCoro::Task<> SessionController::login(QString email, QString password) {
    auto call = deps_.api.login(email, password);
    // A refused sign-in throws here, before adopt(), and leaves the current session as it was. The
    // other sign-in methods work the same way.
    api::AuthResponse response = co_await std::move(call);
    co_await adopt(std::move(response));
}

QCoro::Task<> SessionController::signInWithGoogle(QString idToken) {
    auto call = deps_.api.google(idToken);
    api::AuthResponse response = co_await std::move(call);
    co_await adopt(std::move(response));
}

QCoro::Task<> SessionController::signInWithApple(QString identityToken, std::optional<QString> fullName) {
    auto call = deps_.api.apple(identityToken, fullName);
    api::AuthResponse response = co_await std::move(call);
    co_await adopt(std::move(response));
}

QCoro::Task<> SessionController::registerAccount(api::RegisterInput input) {
    auto call = deps_.api.registerAccount(input);
    api::AuthResponse response = co_await std::move(call);
    // Without a parked invitation the first-run setup follows; with one, the invitation leads.
    if (deps_.pendingInvite.peek()) {
        co_await deps_.marks.markDone(response.user().id());
    } else {
        co_await deps_.marks.markRegistered(response.user().id());
    }
    co_await adopt(std::move(response));
}

// ---- refresh ----

void SessionController::onResumed() {
    if (state_.status != SessionStatus::authed || !deps_.tokens.hasSession()) {
        return;
    }
    // A resume within kResumeRefreshMs of the last refresh is skipped; at exactly that distance it
    // refreshes. Without an earlier refresh it always goes on.
    if (lastRefreshMs_ && now() - *lastRefreshMs_ < kResumeRefreshMs) {
        return;
    }
    // Stamped before the reply, so a second resume during the request starts no other one, and a
    // failed request also waits out the interval.
    lastRefreshMs_ = now();
    core::spawn(refreshUser(), QStringLiteral("session refresh"));
}

// Fetches the user again and announces it. Returns nothing when not signed in, when the request
// fails, or when the session changed during it.
QCoro::Task<std::optional<api::AuthUser>> SessionController::refreshUser() {
    if (state_.status != SessionStatus::authed) {
        co_return std::nullopt;
    }
    QPointer<SessionController> self(this);
    const qint64 generation = generation_;
    std::optional<api::AuthUser> user;
    try {
        auto fetching = deps_.api.me();
        user = co_await std::move(fetching);
    } catch (...) {
        // An authentication failure still ends the session, through the vault's listener.
        co_return std::nullopt;
    }
    // The user fetched for a former session must not overwrite the present one.
    if (!self || generation != generation_ || state_.status != SessionStatus::authed) {
        co_return std::nullopt;
    }
    lastRefreshMs_ = now();
    co_await deps_.prefs.saveUser(*user);
    if (!self) {
        co_return std::nullopt;
    }
    emitState(authed(user));
    co_return user;
}

// ---- logout ----

QCoro::Task<> SessionController::logout() {
    // A second call returns at once and does not wait for the first to finish.
    if (loggingOut_) {
        co_return;
    }
    loggingOut_ = true;
    ++generation_;
    QPointer<SessionController> self(this);
    std::exception_ptr failure;
    try {
        // Sync is paused before tokens and outbox are cleared, so that it does not work on data
        // that is being removed.
        co_await core::ignoringFailure(deps_.hooks.pauseSync(), "a session change goes on without sync");
        // Done while the session's tokens are still stored.
        co_await core::ignoringFailure(deps_.hooks.unregisterPush(), "signing out goes on without push");
        const std::optional<QString> first = deps_.tokens.refreshToken();
        co_await core::ignoringFailure(deps_.api.logout(first), "signing out goes on offline");
        // A token refresh during the call may have rotated the refresh token: revoke that one too.
        const std::optional<QString> second = deps_.tokens.refreshToken();
        // If the token was r1 before the call and r2 after it, both are revoked. If it is
        // unchanged or gone, one call is enough.
        if (second && second != first) {
            co_await core::ignoringFailure(deps_.api.logout(second), "signing out goes on offline");
        }
        // The vault may report this change, but loggingOut_ is still set, so it is not taken for a
        // rejection.
        co_await deps_.tokens.clearTokens();
        co_await deps_.prefs.clearUser();
        adminTokens_.reset();
        adminUser_.reset();
        co_await deps_.tokens.clearAdminTokens();
        co_await core::ignoringFailure(deps_.hooks.clearPdfCache(), "signing out goes on");
        co_await core::ignoringFailure(deps_.hooks.clearQueryCache(),
                                       "a session change goes on without the cache");
        // Pending writes of the former user are removed while sync is still paused.
        co_await core::ignoringFailure(deps_.hooks.clearOutbox(), "signing out goes on");
        co_await resumeSync();
        emitState(guestState());
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed when the block above threw before its own resume. After a success it runs a second
    // time, so the hook has to accept repeated calls.
    co_await resumeSync();
    if (self) {
        // Reset before the failure is passed on, so the user can try to log out again.
        loggingOut_ = false;
    }
    if (failure) {
        // Rethrown here and not in the handler, because a catch block may not contain co_await and
        // sync has to resume first.
        std::rethrow_exception(failure);
    }
}

// ---- impersonation ----

QCoro::Task<> SessionController::impersonate(QString userId) {
    // Tokens and user are copied before the request, while they still describe the caller's own
    // session.
    const std::optional<QString> access = deps_.tokens.accessToken();
    const std::optional<QString> refresh = deps_.tokens.refreshToken();
    const std::optional<api::AuthUser> user =
        state_.user ? std::optional<api::AuthUser>(*state_.user) : std::nullopt;
    const qint64 generation = generation_;
    QPointer<SessionController> self(this);
    auto call = deps_.api.impersonate(userId);
    api::AuthResponse response = co_await std::move(call);
    // If a logout, another sign-in or a rejection came in between, the answer is dropped without
    // an error and the session stays as it is.
    if (!self || generation != generation_ || loggingOut_ || state_.status != SessionStatus::authed) {
        co_return;
    }
    // Raised only once the answer is accepted; a refused impersonation throws above and leaves the
    // session's pending work valid.
    ++generation_;
    co_await core::ignoringFailure(deps_.hooks.pauseSync(), "a session change goes on without sync");
    std::exception_ptr failure;
    try {
        // When A opens B and then C from there, the saved session remains A's, so stopping leads
        // straight back to A.
        if (!adminTokens_ && access && refresh) {
            // The first superadmin's own session; a nested impersonation keeps it.
            adminTokens_ = AdminTokens{*access, *refresh};
            adminUser_ = user;
            // Saved before the session is replaced: a stop in between leaves two equal access
            // tokens, which boot() recognises and clears.
            co_await deps_.tokens.saveAdminTokens(*adminTokens_);
        }
        co_await deps_.tokens.setTokens(response.accessToken(), response.refreshToken());
        co_await deps_.prefs.saveUser(response.user());
        co_await core::ignoringFailure(deps_.hooks.clearQueryCache(),
                                       "a session change goes on without the cache");
        lastRefreshMs_ = now();
        co_await resumeSync();
        emitState(authed(response.user()));
    } catch (...) {
        failure = std::current_exception();
    }
    // Covers the failure path, where sync would otherwise stay paused.
    co_await resumeSync();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> SessionController::stopImpersonating() {
    if (!adminTokens_) {
        co_return;
    }
    // The raised value is kept, so the fetch at the end can tell whether yet another change
    // followed this one.
    const qint64 generation = ++generation_;
    // Copied because the members are reset below and may also change during the awaits.
    const AdminTokens admin = *adminTokens_;
    const std::optional<api::AuthUser> adminUser = adminUser_;
    QPointer<SessionController> self(this);
    co_await core::ignoringFailure(deps_.hooks.pauseSync(), "a session change goes on without sync");
    // The acting session ends on the server as well, on its own tokens; left alone it would stay
    // usable until it expires. Offline it does expire by itself.
    leavingActing_ = true;
    co_await core::ignoringFailure(deps_.api.logout(deps_.tokens.refreshToken()),
                                   "the acting session expires by itself");
    if (!self) {
        co_return;
    }
    // Lifted once the acting session's logout is over, so a later loss of tokens counts as a
    // rejection again.
    leavingActing_ = false;
    std::exception_ptr failure;
    try {
        // Comes before the reset of adminTokens_: if storing fails, the controller still counts as
        // impersonating and the call can be repeated.
        co_await deps_.tokens.setTokens(admin.accessToken, admin.refreshToken);
        adminTokens_.reset();
        adminUser_.reset();
        co_await deps_.tokens.clearAdminTokens();
        co_await core::ignoringFailure(deps_.hooks.clearQueryCache(),
                                       "a session change goes on without the cache");
        if (adminUser) {
            co_await deps_.prefs.saveUser(*adminUser);
        }
        co_await resumeSync();
        // Without a saved user (a restart during the impersonation) the fetch below fills it in.
        emitState(authed(adminUser));
    } catch (...) {
        failure = std::current_exception();
    }
    // The successful path has already resumed sync, so only a failure does it here.
    if (failure) {
        co_await resumeSync();
        std::rethrow_exception(failure);
    }
    std::optional<api::AuthUser> fetched;
    // The switch back is already visible; this only brings the user up to date, and a failure such
    // as being offline is ignored.
    try {
        auto fetching = deps_.api.me();
        fetched = co_await std::move(fetching);
    } catch (...) {
    }
    // Also ends here when the token callback has already dropped the session, since dropToGuest()
    // raises generation_.
    if (!self || generation != generation_) {
        co_return;
    }
    if (fetched) {
        lastRefreshMs_ = now();
        co_await deps_.prefs.saveUser(*fetched);
        if (self) {
            emitState(authed(fetched));
        }
    } else if (!deps_.tokens.hasSession() && state_.status != SessionStatus::guest) {
        // The superadmin's own session was refused as well, so there is nothing left to return to.
        co_await dropToGuest();
    }
}

// ---- falling back to guest ----

QCoro::Task<> SessionController::dropToGuest() {
    // Invalidates requests of the refused session that are still waiting for a reply.
    ++generation_;
    // Only a refused session comes here: the sign-in screen says why the user is there.
    endedElsewhere_ = true;
    adminTokens_.reset();
    adminUser_.reset();
    QPointer<SessionController> self(this);
    co_await deps_.tokens.clearAdminTokens();
    // Without this the next sign-in screen state would still have a saved user of the ended
    // session behind it.
    co_await deps_.prefs.clearUser();
    co_await core::ignoringFailure(deps_.hooks.clearQueryCache(),
                                   "a session change goes on without the cache");
    // Tokens and user are cleared even if the controller is gone by now; only the announcement
    // needs it.
    if (self) {
        emitState(guestState());
    }
}

void SessionController::onTokensChanged() {
    // Boot decides by itself, and a logout's own clearing is not a rejection.
    if (!ready_ || loggingOut_ || leavingActing_) {
        return;
    }
    // A renewed token pair also lands here but still counts as a session, so only a loss while
    // signed in leads to guest.
    if (state_.status == SessionStatus::authed && !deps_.tokens.hasSession()) {
        core::spawn(dropToGuest(), QStringLiteral("session rejected"));
    }
}

// ---- after every change ----

void SessionController::afterChange(const SessionState& state) {
    // Signed in without a known user, there is nothing to compare or send, and the keys stay. Only
    // guest resets them, so the next sign-in syncs again.
    if (state.status != SessionStatus::authed || !state.user) {
        if (state.status == SessionStatus::guest) {
            pdfSyncKey_.reset();
            localeSyncKey_.reset();
        }
        return;
    }
    const api::AuthUser& user = *state.user;
    // User 42 without a background and with pads 10 and 20 gives "42|null|10|20"; a change in any
    // part starts a new sync.
    const QString pdfKey = user.id() + QLatin1Char('|') + user.pdfBgKey().value_or(QStringLiteral("null")) +
                           QLatin1Char('|') + QString::number(user.pdfPadTop()) + QLatin1Char('|') +
                           QString::number(user.pdfPadBottom());
    if (pdfKey != pdfSyncKey_) {
        // Set before the sync runs, so repeated state changes do not start it twice. A failed one
        // is not repeated until a value changes or the session ends.
        pdfSyncKey_ = pdfKey;
        core::spawn(core::ignoringFailure(deps_.hooks.syncPdfSettings(user), "runs in the background"),
                    QStringLiteral("PDF settings sync"));
    }
    syncLocale();
    // Started after every change; the checks inside reportCountry() and reportSetupDone() keep
    // this from sending the same thing over and over.
    core::spawn(reportCountry(), QStringLiteral("country report"));
    sendSetupDone();
}

// Called after state changes and whenever the application's language changes; sendLocale() decides
// whether there is anything to send.
void SessionController::syncLocale() {
    core::spawn(sendLocale(), QStringLiteral("language sync"));
}

QCoro::Task<> SessionController::sendLocale() {
    // During an impersonation the update would write the superadmin's language into the other
    // user's account.
    if (!deps_.languageCode || state_.status != SessionStatus::authed || !state_.user ||
        state_.impersonating) {
        co_return;
    }
    const QString code = deps_.languageCode();
    // An empty code means no language is known; an equal one means the service already has it.
    if (code.isEmpty() || code == state_.user->locale()) {
        co_return;
    }
    const QString id = state_.user->id();
    // User 42 with German gives "42:de". Only the latest pair is remembered, so after a switch to
    // "en" the pair with "de" counts as new.
    const QString key = id + QLatin1Char(':') + code;
    // Tried once per user and language until the next guest state, success or not.
    if (localeSyncKey_ == key) {
        co_return;
    }
    localeSyncKey_ = key;
    const qint64 generation = generation_;
    QPointer<SessionController> self(this);
    try {
        const api::PreferencesUpdate update = localeUpdate(code);
        auto sending = deps_.api.updatePreferences(update);
        co_await std::move(sending);
    } catch (...) {
        co_return;
    }
    // The answer may arrive after a sign-out or for a user who is no longer current; then the
    // saved user must stay untouched.
    if (!self || generation != generation_ || !state_.user || state_.user->id() != id) {
        co_return;
    }
    // Built from the current user, so a refresh that arrived during the request is not lost.
    const api::AuthUser updated = state_.user->withLocale(code);
    co_await deps_.prefs.saveUser(updated);
    if (self && generation == generation_) {
        // This runs afterChange() and sendLocale() again, which then stop because the user's
        // locale now equals the code.
        emitState(authed(updated));
    }
}

QCoro::Task<> SessionController::reportCountry() {
    if (state_.status != SessionStatus::authed || !state_.user || state_.impersonating) {
        co_return;
    }
    const std::optional<QString> region = deps_.deviceRegion ? deps_.deviceRegion() : std::nullopt;
    if (!region || region->isEmpty()) {
        co_return;
    }
    const QString id = state_.user->id();
    // The preferences remember a successful report across runs, countryTried_ an attempt within
    // this one.
    if (deps_.prefs.countryReported(id) || countryTried_.contains(id)) {
        co_return;
    }
    // Inserted before the request, so another state change during it does not send the report
    // twice.
    countryTried_.insert(id);
    const api::PreferencesUpdate update = countryUpdate(*region);
    QPointer<SessionController> self(this);
    try {
        auto sending = deps_.api.updatePreferences(update);
        co_await std::move(sending);
    } catch (...) {
        // Tried again at the next run of the program.
        co_return;
    }
    // The id was fixed before the request, so the mark goes to the reported user even if the
    // session has changed.
    if (self) {
        co_await deps_.prefs.markCountryReported(id);
    }
}

void SessionController::sendSetupDone() {
    core::spawn(reportSetupDone(), QStringLiteral("setup-done report"));
}

QCoro::Task<> SessionController::reportSetupDone() {
    if (state_.status != SessionStatus::authed || !state_.user || state_.impersonating) {
        co_return;
    }
    const QString id = state_.user->id();
    // Only users whose finished setup has not been reported are in unsent; for the others this
    // ends without a request.
    if (!deps_.marks.marks().value().unsent.contains(id)) {
        co_return;
    }
    const qint64 generation = generation_;
    QPointer<SessionController> self(this);
    try {
        const api::PreferencesUpdate update = setupDoneUpdate();
        auto sending = deps_.api.updatePreferences(update);
        co_await std::move(sending);
    } catch (...) {
        // The mark stays unsent and is tried again after the next change.
        co_return;
    }
    // If the session changed during the request, the mark stays unsent and the report is sent
    // again later.
    if (self && generation == generation_) {
        co_await deps_.marks.markSent(id);
    }
}

}  // namespace tobrix::auth
