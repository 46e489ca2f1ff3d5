#pragma once

// Sign-in with a Google or an Apple account: which providers this build offers, Apple's native
// service behind an interface, and Google's flow for installed applications (the browser, a
// loopback redirect and PKCE).

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/src/util/json.h"
#include "platform/providers/provider.h"

class QRandomGenerator;

namespace tobrix::core {
class TimerFactory;
}

namespace tobrix::auth {

enum class SocialProvider { apple, google };

// The two build switches; both off in this build.
struct SocialSwitches {
    bool apple = false;
    bool google = false;
};
SocialSwitches socialProvidersFor();

struct AppleCredential {
    QString identityToken;
    std::optional<QString> fullName;
    bool operator==(const AppleCredential&) const = default;
};

// Each part trimmed, empty parts dropped, the rest joined with one space; none when nothing is left.
std::optional<QString> appleFullName(const std::optional<QString>& given,
                                     const std::optional<QString>& family);

// The system's Sign in with Apple service (macOS only).
class NativeAppleSignIn {
  public:
    virtual ~NativeAppleSignIn() = default;
    // Whether the system offers the service; a failing query counts as not.
    virtual QCoro::Task<bool> isAvailable() = 0;
    // The credential; none when the user cancels or no identity token came back.
    virtual QCoro::Task<std::optional<AppleCredential>> signIn() = 0;
};

// A failure of the Google flow: "browser", "no code", "no id_token" or the OAuth error code the
// redirect carried.
class LoopbackSignInException : public std::runtime_error {
  public:
    explicit LoopbackSignInException(QString error)
        : std::runtime_error(("LoopbackSignInException(" + error + ")").toStdString()),
          error_(std::move(error)) {}
    const QString& error() const { return error_; }
    QString toString() const {
        return QStringLiteral("LoopbackSignInException(") + error_ + QLatin1Char(')');
    }

  private:
    QString error_;
};

// The S256 code challenge of a verifier: base64url of its SHA-256, without padding.
QString pkceChallenge(const QString& verifier);
// A text of `length` characters, each drawn uniformly from the 66 unreserved URI characters.
QString randomUrlSafe(QRandomGenerator& random, int length);

// Google's OAuth 2.0 flow for installed applications in the user's browser: a listener on
// 127.0.0.1 receives the redirect, the code is exchanged with PKCE for an id token.
class LoopbackGoogleSignIn : public QObject {
    Q_OBJECT

  public:
    static constexpr qint64 kWaitMs = 180'000;
    static constexpr int kTokenTimeoutMs = 20'000;
    static constexpr int kVerifierLength = 64;
    static constexpr int kStateLength = 32;

    // Opens the address in the external browser; false when it could not.
    using OpenInBrowser = std::function<bool(const QUrl&)>;
    // Posts the form to the token endpoint; gives the answer's JSON object.
    using PostForm = std::function<QCoro::Task<core::Json>(QUrl endpoint, QByteArray form)>;

    struct Settings {
        QString clientId;
        QUrl authorizationEndpoint;
        QUrl tokenEndpoint;
        qint64 waitMs = kWaitMs;
    };

    // Without a poster, the form goes out through a fresh HTTP client with 20-second time-outs.
    LoopbackGoogleSignIn(Settings settings, OpenInBrowser open, PostForm post, QRandomGenerator& random,
                         core::TimerFactory& timers, QObject* parent = nullptr);
    ~LoopbackGoogleSignIn() override;

    // The id token; none when the user declined, cancelled or let the wait time out. Fails with
    // LoopbackSignInException or a transport failure. A second call cancels the first.
    QCoro::Task<std::optional<QString>> signIn(QString doneText);
    // Closes the current listener at once; a running signIn then ends with none.
    void cancel();
    // True while a listener waits for the browser's redirect.
    bool isWaitingInBrowser() const;

    QUrl googleAuthorizationUri(const QString& challenge, const QString& redirectUri,
                                const QString& state) const;
    const Settings& settings() const { return settings_; }

    // The page the browser shows once the redirect arrived.
    static QByteArray browserPage(const QString& doneText);
    // The default poster.
    static QCoro::Task<core::Json> postToGoogle(QUrl endpoint, QByteArray form);

    // One run of the flow; internal.
    struct Flow;

  private:
    Settings settings_;
    OpenInBrowser open_;
    PostForm post_;
    QRandomGenerator& random_;
    core::TimerFactory& timers_;
    std::shared_ptr<Flow> current_;
};

// The available implementations; either may be missing.
struct SocialSignIn {
    std::shared_ptr<NativeAppleSignIn> apple;
    std::shared_ptr<LoopbackGoogleSignIn> google;

    // Apple first, when it exists and the system offers it; then Google when it exists.
    QCoro::Task<QList<SocialProvider>> available() const;

    // The implementations the build switches turn on, over the build's client id and endpoints.
    static SocialSignIn forPlatform();
    static SocialSignIn forSwitches(SocialSwitches switches, LoopbackGoogleSignIn::Settings google);
    // The client id and endpoints of this build.
    static LoopbackGoogleSignIn::Settings googleSettingsOfBuild();
};

// Neither implementation unless start-up provides them.
inline const platform::Provider<SocialSignIn> socialSignInProvider(
    QStringLiteral("socialSignInProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<SocialSignIn>(); });

}  // namespace tobrix::auth
