#include "features/auth/src/state/social_sign_in.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopedPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <variant>

#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "tobrix/social_config.h"

namespace tobrix::auth {
namespace {

// 16384 bytes, tested only while the blank line that ends the head has not arrived.
constexpr qsizetype kMaxRequestHead = 16 * 1024;

// The query of a request line "GET /?a=b HTTP/1.1"; none when the head is not a request.
std::optional<QUrlQuery> queryOf(const QByteArray& head) {
    // The caller cuts the head before its blank line, so a request line without headers has no
    // CRLF left. The index is then -1, left gives an empty array, and the request counts as
    // unreadable.
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> parts = head.left(lineEnd).split(' ');
    // "GET /?a=b HTTP/1.1" splits into exactly three parts; a stray space in the target gives four
    // and is refused.
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const QUrl target(QString::fromLatin1(parts[1]), QUrl::StrictMode);
    if (!target.isValid()) {
        return std::nullopt;
    }
    // The query stays percent-encoded until it is split into items. Decoded earlier, a "%26"
    // inside a value would turn into "&" and start a new item.
    return QUrlQuery(target.query(QUrl::FullyEncoded));
}

// Decodes one value, so "4%2Fabc" comes back as "4/abc". A missing key gives an empty string, just
// like a key with an empty value, and of duplicate keys the first counts.
QString valueOf(const QUrlQuery& query, const char* key) {
    return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

QByteArray notFound() {
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The length is counted in bytes of the encoded page, as Content-Length requires, so text outside
// ASCII is not cut off. The address of this answer carries the code, hence no-store.
QByteArray okPage(const QByteArray& page) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
           "Content-Length: " +
           QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

}  // namespace

SocialSwitches socialProvidersFor() {
    return SocialSwitches{build::kSocialApple, build::kSocialGoogle};
}

std::optional<QString> appleFullName(const std::optional<QString>& given,
                                     const std::optional<QString>& family) {
    QStringList parts;
    for (const auto& part : {given, family}) {
        // An absent part becomes an empty string and is dropped like a blank one: " A " with no
        // family name gives "A", without a trailing space.
        const QString trimmed = part.value_or(QString()).trimmed();
        if (!trimmed.isEmpty()) {
            parts.append(trimmed);
        }
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QLatin1Char(' '));
}

// The 32-byte digest gives 43 characters once the padding is gone. Latin-1 loses nothing here,
// because the verifiers made by randomUrlSafe are plain ASCII.
QString pkceChallenge(const QString& verifier) {
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomUrlSafe(QRandomGenerator& random, int length) {
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    QString text;
    text.reserve(length);
    // bounded excludes its upper limit, so the index runs from 0 to 65 and stays inside the
    // alphabet. A length of zero gives an empty text.
    for (int i = 0; i < length; ++i) {
        text.append(
            alphabet.at(static_cast<qsizetype>(random.bounded(static_cast<quint32>(alphabet.size())))));
    }
    return text;
}

// ---- the loopback flow ----

// One run of the flow: its listener, what it waits for and how it ended.
struct LoopbackGoogleSignIn::Flow {
    // A code, the end without one (declined, cancelled, timed out), or a failure's error text.
    struct Failed {
        QString error;
    };
    using Outcome = std::variant<QString, std::monostate, Failed>;

    std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>();
    // Ties a redirect to this run: serve answers 404 to a request that does not carry the same
    // value.
    QString state;
    QByteArray page;
    // Empty while the flow runs, then set once by end and not replaced.
    std::optional<Outcome> outcome;
    core::Wakeup wakeup;
    std::unique_ptr<core::Timer> deadline;
    // Sockets delete themselves after disconnecting, so entries can turn null before close walks
    // the list.
    QList<QPointer<QTcpSocket>> open;

    // The redirect, the deadline and cancel all finish the flow here, and later calls change
    // nothing: a cancel that follows a received code leaves the code in place. The outcome is
    // stored before the notification because signIn reads it as soon as it wakes.
    void end(Outcome result) {
        if (outcome) {
            return;
        }
        outcome = std::move(result);
        deadline.reset();
        wakeup.notify();
    }
    // Closes the listener and drops the connections still open; an answered one finishes sending.
    void close() {
        server->close();
        for (const auto& socket : std::as_const(open)) {
            // Only serve sets this mark, and only for the matching redirect; idle or half-read
            // connections are aborted.
            if (socket && socket->property("answered").toBool()) {
                socket->disconnectFromHost();
            } else if (socket) {
                socket->abort();
                socket->deleteLater();
            }
        }
        // A cancelled flow is closed twice, by cancel and again at the end of signIn; with the
        // list empty the second pass has no socket left to touch.
        open.clear();
    }
    // Runs on each readyRead. TCP may deliver the head in pieces, so what has arrived is kept in
    // the socket's "head" property and joined with the next piece until the blank line shows up.
    void serve(QTcpSocket* socket) {
        QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        socket->setProperty("head", head);
        const qsizetype headEnd = head.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (head.size() > kMaxRequestHead) {
                socket->abort();
            }
            return;
        }
        // From here the request is answered once. Bytes that arrive later, such as a body, must
        // not start serve again.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        const std::optional<QUrlQuery> query = queryOf(head.left(headEnd));
        // Browsers also ask for things like "/favicon.ico". Such a request has no state, gets a
        // 404 and leaves the flow waiting, as does any request that comes after the outcome.
        if (outcome || !query || valueOf(*query, "state") != state) {
            socket->write(notFound());
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        // The mark and the page come before end. end wakes signIn, which closes the flow, and
        // close would abort a connection that is not yet marked.
        socket->setProperty("answered", true);
        socket->write(okPage(page));
        socket->flush();
        socket->disconnectFromHost();
        // An error takes precedence over a code. "access_denied" means the user declined and ends
        // without a token, other errors fail with their own text, and a redirect with neither
        // fails as "no code".
        const QString error = valueOf(*query, "error");
        if (error.isEmpty()) {
            const QString code = valueOf(*query, "code");
            end(code.isEmpty() ? Outcome(Failed{QStringLiteral("no code")}) : Outcome(code));
        } else if (error == QLatin1String("access_denied")) {
            end(std::monostate{});
        } else {
            end(Failed{error});
        }
    }
};

// The random generator and the timer factory are kept by reference and must outlive this object.
// An empty poster is replaced by postToGoogle, whereas an empty opener is kept and makes signIn
// fail with "browser".
LoopbackGoogleSignIn::LoopbackGoogleSignIn(Settings settings, OpenInBrowser open, PostForm post,
                                           QRandomGenerator& random, core::TimerFactory& timers,
                                           QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      open_(std::move(open)),
      post_(post ? std::move(post) : PostForm(&LoopbackGoogleSignIn::postToGoogle)),
      random_(random),
      timers_(timers) {}

// A suspended signIn can outlive this object; ending its flow lets it wake and finish on its own
// copies.
LoopbackGoogleSignIn::~LoopbackGoogleSignIn() {
    cancel();
}

void LoopbackGoogleSignIn::cancel() {
    // current_ is emptied before the flow is touched, so a repeated cancel finds nothing to do and
    // the ended signIn will not clear a successor's flow.
    if (const std::shared_ptr<Flow> flow = std::exchange(current_, nullptr)) {
        flow->close();
        flow->end(std::monostate{});
    }
}

bool LoopbackGoogleSignIn::isWaitingInBrowser() const {
    // False during the token exchange too: current_ is still set then, but the outcome already
    // exists.
    return current_ && !current_->outcome && current_->server->isListening();
}

// Carries only the challenge; the verifier stays in signIn until the token request. setQuery
// replaces any query the configured endpoint already had.
QUrl LoopbackGoogleSignIn::googleAuthorizationUri(const QString& challenge, const QString& redirectUri,
                                                  const QString& state) const {
    QUrlQuery query;
    query.setQueryItems({{QStringLiteral("client_id"), settings_.clientId},
                         {QStringLiteral("redirect_uri"), redirectUri},
                         {QStringLiteral("response_type"), QStringLiteral("code")},
                         {QStringLiteral("scope"), QStringLiteral("openid email profile")},
                         {QStringLiteral("code_challenge"), challenge},
                         {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                         {QStringLiteral("state"), state},
                         {QStringLiteral("prompt"), QStringLiteral("select_account")}});
    QUrl uri = settings_.authorizationEndpoint;
    uri.setQuery(query);
    return uri;
}

// The text is escaped, so "A & B" is written as "A &amp; B" and cannot be read as markup.
// dir="auto" lets the browser pick the direction from the text itself.
QByteArray LoopbackGoogleSignIn::browserPage(const QString& doneText) {
    return QByteArrayLiteral(
               "<!doctype html><html><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>Tobrix Wallet</title></head><body>"
               "<p dir=\"auto\" style=\"font-family:system-ui,-apple-system,sans-serif;"
               "text-align:center;margin-top:20vh\">") +
           doneText.toHtmlEscaped().toUtf8() + QByteArrayLiteral("</p></body></html>");
}

namespace {

// Built outside the coroutine: g++ 12 mishandles lambdas with captures made inside one.
void listenForRedirect(const std::shared_ptr<LoopbackGoogleSignIn::Flow>& flow);

// The verifier proves that this request comes from whoever sent the challenge, and redirectUri
// must be the very string used in the authorization address.
QByteArray tokenForm(const QString& code, const QString& verifier, const QString& clientId,
                     const QString& redirectUri) {
    QUrlQuery form;
    form.setQueryItems({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                        {QStringLiteral("code"), code},
                        {QStringLiteral("code_verifier"), verifier},
                        {QStringLiteral("client_id"), clientId},
                        {QStringLiteral("redirect_uri"), redirectUri}});
    // Form encoding: "+" and friends must not pass through as themselves.
    QString text = form.query(QUrl::FullyEncoded);
    // QUrlQuery leaves "+" as it is, but a form decoder reads it as a space: the code "a+b" has to
    // travel as "a%2Bb".
    text.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    return text.toLatin1();
}

std::unique_ptr<core::Timer> startDeadline(core::TimerFactory& timers, qint64 ms,
                                           const std::shared_ptr<LoopbackGoogleSignIn::Flow>& flow) {
    // The flow owns the timer and the timer holds this callback, so a shared pointer here would
    // keep both alive forever. Running out of time ends the flow the same way as cancelling.
    const std::weak_ptr<LoopbackGoogleSignIn::Flow> weak = flow;
    return timers.start(ms, [weak] {
        if (const auto f = weak.lock()) {
            f->end(std::monostate{});
        }
    });
}

}  // namespace

QCoro::Task<std::optional<QString>> LoopbackGoogleSignIn::signIn(QString doneText) {
    cancel();
    auto flow = std::make_shared<Flow>();
    flow->page = browserPage(doneText);
    // Port 0 lets the system pick a free port. A failure here leaves before current_ is set, so
    // there is nothing to undo.
    if (!flow->server->listen(QHostAddress::LocalHost, 0)) {
        throw LoopbackSignInException(QStringLiteral("browser"));
    }
    current_ = flow;
    // The object may be destroyed while the coroutine is suspended; the guard tells whether its
    // members may still be touched.
    const QPointer<LoopbackGoogleSignIn> self(this);
    const QString redirectUri =
        QStringLiteral("http://127.0.0.1:") + QString::number(flow->server->serverPort());
    const QString verifier = randomUrlSafe(random_, kVerifierLength);
    // Set before the listener is connected, because serve compares each request with it.
    flow->state = randomUrlSafe(random_, kStateLength);
    listenForRedirect(flow);
    // Copies for the part after the wait, when the members may be gone. The local post also keeps
    // the callable alive for as long as the task it returns.
    const QString clientId = settings_.clientId;
    const QUrl tokenEndpoint = settings_.tokenEndpoint;
    const PostForm post = post_;

    std::optional<QString> idToken;
    std::exception_ptr failure;
    try {
        if (!open_ || !open_(googleAuthorizationUri(pkceChallenge(verifier), redirectUri, flow->state))) {
            throw LoopbackSignInException(QStringLiteral("browser"));
        }
        flow->deadline = startDeadline(timers_, settings_.waitMs, flow);
        // The opener may already have ended the flow, for instance by calling cancel. Its outcome
        // is then used without waiting.
        if (!flow->outcome) {
            co_await flow->wakeup.wait();
        }
        // Neither branch matches a declined, cancelled or timed-out flow, so idToken stays empty
        // and signIn returns none.
        if (const auto* failed = std::get_if<Flow::Failed>(&*flow->outcome)) {
            throw LoopbackSignInException(failed->error);
        }
        if (const auto* code = std::get_if<QString>(&*flow->outcome)) {
            auto posting = post(tokenEndpoint, tokenForm(*code, verifier, clientId, redirectUri));
            const core::Json answer = co_await std::move(posting);
            // An injected poster may return something other than an object, so that is checked
            // before the lookup. A missing, non-string or empty id_token fails the sign-in.
            const auto token = answer.is_object() ? answer.find("id_token") : answer.end();
            if (!answer.is_object() || token == answer.end() || !token->is_string() ||
                token->get_ref<const std::string&>().empty()) {
                throw LoopbackSignInException(QStringLiteral("no id_token"));
            }
            idToken = core::toQString(token->get<std::string>());
        }
    } catch (...) {
        // Kept and rethrown at the end, so the clean-up below runs for failures as well.
        failure = std::current_exception();
    }
    // A later signIn may have put its own flow here, which must not be cleared.
    if (self && self->current_ == flow) {
        self->current_.reset();
    }
    // Still running if the outcome came before the timer was started, and absent if the browser
    // did not open. The listener stays up through the token exchange and closes only now.
    flow->deadline.reset();
    flow->close();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return idToken;
}

namespace {

void listenForRedirect(const std::shared_ptr<LoopbackGoogleSignIn::Flow>& flow) {
    QTcpServer* server = flow->server.get();
    // The server belongs to the flow and holds this handler, so a strong reference would be a
    // cycle.
    const std::weak_ptr<LoopbackGoogleSignIn::Flow> weak = flow;
    QObject::connect(server, &QTcpServer::newConnection, server, [weak, server] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            const auto f = weak.lock();
            if (!f) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            f->open.append(socket);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [weak, socket] {
                if (const auto g = weak.lock()) {
                    g->serve(socket);
                }
            });
        }
    });
}

}  // namespace

// The endpoint and the form are taken by value because the coroutine suspends and must not depend
// on the caller's arguments.
QCoro::Task<core::Json> LoopbackGoogleSignIn::postToGoogle(QUrl endpoint, QByteArray form) {
    QNetworkAccessManager network;
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(kTokenTimeoutMs);
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(network.post(request, form));
    QNetworkReply* raw = reply.get();
    co_await raw;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // With no HTTP answer at all the attribute is invalid and converts to 0, which also falls
    // outside 200 to 299.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        throw std::runtime_error("the token request failed");
    }
    const QByteArray body = reply->readAll();
    // An empty success answer becomes an empty object, which signIn then reports as "no id_token".
    if (body.trimmed().isEmpty()) {
        co_return core::Json::object();
    }
    std::optional<core::Json> json = core::parseJson(body);
    if (!json || !json->is_object()) {
        throw std::runtime_error("the token answer is not a JSON object");
    }
    co_return core::Json(*json);
}

// ---- the holder ----

QCoro::Task<QList<SocialProvider>> SocialSignIn::available() const {
    QList<SocialProvider> providers;
    // The members are copied before the await, so the holder is not read again after a suspension.
    const std::shared_ptr<NativeAppleSignIn> appleSignIn = apple;
    const bool hasGoogle = google != nullptr;
    if (appleSignIn) {
        bool offered = false;
        try {
            auto asking = appleSignIn->isAvailable();
            offered = co_await std::move(asking);
        } catch (...) {
            offered = false;
        }
        if (offered) {
            providers.append(SocialProvider::apple);
        }
    }
    if (hasGoogle) {
        providers.append(SocialProvider::google);
    }
    co_return providers;
}

LoopbackGoogleSignIn::Settings SocialSignIn::googleSettingsOfBuild() {
    // Filled by position: the two endpoints have the same type, so swapping them would still
    // compile.
    return LoopbackGoogleSignIn::Settings{QString::fromUtf8(build::kGoogleClientId),
                                          QUrl(QString::fromUtf8(build::kGoogleAuthorizationEndpoint)),
                                          QUrl(QString::fromUtf8(build::kGoogleTokenEndpoint)),
                                          LoopbackGoogleSignIn::kWaitMs};
}

SocialSignIn SocialSignIn::forSwitches(SocialSwitches switches, LoopbackGoogleSignIn::Settings google) {
    SocialSignIn social;
    // Sign in with Apple needs the macOS service; no other platform has an implementation.
    if (switches.google) {
        // The null poster selects postToGoogle. The system generator and the timer factory are
        // passed by reference, as the constructor expects.
        social.google = std::make_shared<LoopbackGoogleSignIn>(
            std::move(google), [](const QUrl& uri) { return QDesktopServices::openUrl(uri); }, nullptr,
            *QRandomGenerator::system(), core::QtTimerFactory::instance());
    }
    return social;
}

SocialSignIn SocialSignIn::forPlatform() {
    return forSwitches(socialProvidersFor(), googleSettingsOfBuild());
}

}  // namespace tobrix::auth
