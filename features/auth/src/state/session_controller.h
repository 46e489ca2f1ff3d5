#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "api/src/session_source.h"
#include "features/auth/src/state/token_vault.h"

namespace tobrix::core {
class Clock;
}
namespace tobrix::api {
class AuthResponse;
class TobrixApi;
class RegisterInput;
}  // namespace tobrix::api
namespace tobrix::data {
class SessionHooks;
}

namespace tobrix::auth {

class PendingInvite;
class SessionPrefs;
class SetupMarksController;

// "SessionState(authed, u1, impersonating)": status, user id (null without one), and the mark
// while impersonating. For diagnostics.
QString describeSession(const api::SessionState& state);

// The one owner of the signed-in identity: it starts the session at start-up, adopts every
// sign-in, refreshes the user when the application returns to the foreground, signs out, lets a
// superadmin open another user's account and return, and after each change brings the PDF
// settings, the country and the setup-done report in line. Every change of identity bumps a
// generation; an answer started under another generation is dropped. The session hooks' steps
// never stop an operation: each swallows its own failure.
class SessionController final : public QObject, public api::SessionSource {
    Q_OBJECT

  public:
    static constexpr qint64 kResumeRefreshMs = 60'000;

    using DeviceRegion = std::function<std::optional<QString>()>;
    // The application's current language code ("en", "ar", ...).
    using LanguageCode = std::function<QString()>;

    struct Dependencies {
        api::TobrixApi& api;
        TokenVault& tokens;
        SessionPrefs& prefs;
        data::SessionHooks& hooks;
        const core::Clock& clock;
        DeviceRegion deviceRegion;
        SetupMarksController& marks;
        PendingInvite& pendingInvite;
        // Without one (tests, a start-up without the localisation runtime) no language is sent.
        LanguageCode languageCode = {};
    };

    // Starts in the loading state and listens to the vault.
    explicit SessionController(Dependencies deps, QObject* parent = nullptr);
    ~SessionController() override;

    api::SessionState current() const override { return state_; }
    // True after the service refused the session (its tokens were revoked, the password changed
    // elsewhere) until the next sign-in; a sign-out of this user's own is no such end.
    bool endedElsewhere() const { return endedElsewhere_; }

    // Once per run: the stored tokens, the cached user, then the user from the service.
    QCoro::Task<> boot();
    // The sign-in paths: one service call, then adopt. A failure reaches the caller and changes
    // nothing.
    QCoro::Task<> login(QString email, QString password);
    QCoro::Task<> registerAccount(api::RegisterInput input);
    QCoro::Task<> signInWithGoogle(QString idToken);
    QCoro::Task<> signInWithApple(QString identityToken, std::optional<QString> fullName);
    // The end of every sign-in: tokens and user stored, the query cache cleared.
    QCoro::Task<> adopt(api::AuthResponse response);

    // Back in the foreground: refreshes the user, at most once a minute. Returns at once.
    void onResumed();
    // The user fetched again after a change on the service; none when not signed in or on any
    // failure.
    QCoro::Task<std::optional<api::AuthUser>> refreshUser();
    // Never fails in practice; a second call while one runs returns at once.
    QCoro::Task<> logout();
    // Opens another user's account; a failure of the service call changes nothing.
    QCoro::Task<> impersonate(QString userId);
    QCoro::Task<> stopImpersonating();
    // Tells the service that the signed-in user's setup is done, when still unsent. Returns at
    // once; the report runs in the background.
    void sendSetupDone();
    // Tells the service the application's language when it differs from the user's; also
    // called whenever the language changes. Returns at once.
    void syncLocale();

  private:
    QCoro::Task<> resumeSync();
    api::SessionState authed(std::optional<api::AuthUser> user) const;
    void emitState(api::SessionState state);
    void afterChange(const api::SessionState& state);
    QCoro::Task<> dropToGuest();
    void onTokensChanged();
    QCoro::Task<> reportCountry();
    QCoro::Task<> sendLocale();
    QCoro::Task<> reportSetupDone();
    qint64 now() const;

    Dependencies deps_;
    api::SessionState state_;
    platform::Subscription tokenSubscription_;

    std::optional<AdminTokens> adminTokens_;
    std::optional<api::AuthUser> adminUser_;
    bool booted_ = false;
    bool ready_ = false;
    bool loggingOut_ = false;
    // While the acting session signs out on the server: its tokens going is no rejection.
    bool leavingActing_ = false;
    bool disposed_ = false;
    bool endedElsewhere_ = false;
    std::optional<qint64> lastRefreshMs_;
    qint64 generation_ = 0;
    std::optional<QString> pdfSyncKey_;
    std::optional<QString> localeSyncKey_;
    QSet<QString> countryTried_;
};

}  // namespace tobrix::auth
