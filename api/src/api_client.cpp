/*
 * Sends requests to the service through Qt's network layer and renews the session when an answer
 * is 401. requestBody and download prepare a request for exchange, which sends it with sendAttempt
 * and, after a 401, may wait for sharedRefresh and send once more. The refresh itself calls
 * sendAttempt directly, so it cannot start another refresh. Callers holding the same refresh token
 * share one running refresh, and rotations_ records which token replaced which, so a late 401 can
 * be matched to the present session. Without a usable answer OfflineError is thrown; a refused
 * request is reported by recordFailure and then thrown as ApiError.
 */
#include "api/src/api_client.h"

#include "api/src/dto/requests_records.h"

#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "core/src/util/encoding.h"

namespace tobrix::api {
namespace {

// Limits both the pairs kept by rememberRotation and the steps walked by since, so a chain that is
// fully remembered can also be followed to its end.
constexpr int kRotationMemory = 8;

// deleteLater rather than delete: the waiting coroutine can be resumed from within a signal of the
// reply, and the object must outlive that call.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// HTTP header names ignore case, so "accept" given by a caller counts as "Accept" and keeps the
// default from being added.
bool hasHeader(const HeaderList& headers, const QString& name) {
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Takes out every entry of that name, duplicates and other spellings included.
void removeHeader(HeaderList& headers, const QString& name) {
    headers.removeIf([&](const auto& pair) { return pair.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// The characters HTTP allows in a header name. Explicit ASCII ranges are used because QChar's own
// letter test would also accept letters such as "é".
bool isHeaderNameChar(QChar c) {
    static const QString kExtra = QStringLiteral("!#$%&'*+-.^_`|~");
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || kExtra.contains(c);
}

// Tab passes, since HTTP allows it inside a header value. A line break must not, because it would
// end the header and start another.
bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

// Expects text that is already percent-encoded. The scheme is tested separately because QUrl also
// accepts relative addresses: "/files/1" is valid but has no scheme.
QUrl parseUrl(const QString& text) {
    QUrl url = QUrl::fromEncoded(text.toUtf8());
    if (!url.isValid() || url.scheme().isEmpty()) {
        throw std::invalid_argument("Invalid request address: " + text.toStdString());
    }
    return url;
}

// Strings are taken as they are, since dump would put quotes around them: "EUR" becomes EUR, while
// 5 and true are written as JSON writes them.
QString queryText(const core::Json& value) {
    if (value.is_string()) {
        return core::toQString(value.get<std::string>());
    }
    return core::toQString(value.dump());
}

// A reply that carries a status but whose transfer broke off is no answer either. Redirect
// refusals and statuses Qt names as errors (407 included) stay answers.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProtocolFailure:
            return true;
        // Errors Qt derives from a status, such as the one for 404, end up here and remain
        // answers. So do failures like a refused connection, but those carry no status, and
        // sendAttempt catches them by that.
        default:
            return false;
    }
}

// An exception_ptr can only be examined by throwing it again. Null, which outcomes other than
// failed carry, counts as no offline error.
bool isNoAnswer(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const OfflineError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A missing member, a null and a value of another type all give nullopt, so callers need no type
// checks of their own.
std::optional<QString> textMember(const core::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return core::toQString(it->get<std::string>());
}

}  // namespace

// Accepts any shape of answer: {"error":{"code":"notFound"}} gives that code and no message, while
// null, a list or an error that is plain text gives "generic".
ErrorEnvelope errorFromEnvelope(const core::Json& answer) {
    ErrorEnvelope envelope{QStringLiteral("generic"), std::nullopt};
    if (answer.is_object()) {
        const auto error = answer.find("error");
        if (error != answer.end() && error->is_object()) {
            envelope.code = textMember(*error, "code").value_or(envelope.code);
            envelope.message = textMember(*error, "message");
        }
    }
    return envelope;
}

ApiError ErrorEnvelope::toError(qint64 status) const {
    return ApiError(code, status, message);
}

void checkHeader(const QString& name, const QString& value) {
    // The empty name needs its own test, because all_of is true for an empty range.
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isHeaderNameChar)) {
        throw std::invalid_argument("Invalid header name: " + name.toStdString());
    }
    if (hasControlCharacter(value)) {
        throw std::invalid_argument("Header " + name.toStdString() + " holds control characters");
    }
}

bool isValidLanguageCode(const QString& code) {
    static const QRegularExpression kPattern(QStringLiteral("^[A-Za-z0-9_-]{1,35}$"));
    return kPattern.match(code).hasMatch();
}

// Takes the bare tag and adds the quotes: abc becomes "abc". Tab is tested separately because
// hasControlCharacter lets it pass.
QString quotedEntityTag(const QString& tag) {
    if (tag.contains(QLatin1Char('"')) || hasControlCharacter(tag) || tag.contains(QLatin1Char('\t'))) {
        throw std::invalid_argument("Entity tag holds '\"' or control characters");
    }
    return QLatin1Char('"') + tag + QLatin1Char('"');
}

ApiClient::ApiClient(ApiConfig config, TokenStore& tokens, const core::Clock& clock,
                     TransportSettings transport)
    : config(std::move(config)),
      tokens(tokens),
      clock_(clock),
      transport_(transport),
      network_(std::make_unique<QNetworkAccessManager>()) {
    // Redirects are checked per request; TLS errors are never ignored (no sslErrors handler).
    network_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

// Defined here, where QNetworkAccessManager is a complete type, as the unique_ptr needs in order
// to delete it.
ApiClient::~ApiClient() = default;

void ApiClient::applyTransportSettings(QNetworkRequest& request, bool withTransferTimeout) const {
    // Same origin only: the bearer token must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(transport_.maxRedirects);
    // Zero switches Qt's transfer time-out off.
    request.setTransferTimeout(withTransferTimeout ? transport_.transferTimeoutMs : 0);
    // Qt fills in the system's languages ("en,*") when a request names none, and cannot be told
    // to leave the header out; "*" says no preference and reveals nothing. A language the caller
    // sets later replaces it.
    if (!request.hasRawHeader("Accept-Language")) {
        request.setRawHeader("Accept-Language", "*");
    }
}

// Aborts a reply whose connection takes too long to stand. The returned flag is shared with the
// timer's handler, so the caller can still read it after the reply has finished and tell this
// abort from others.
std::shared_ptr<bool> ApiClient::guardConnect(QNetworkReply* reply) const {
    auto fired = std::make_shared<bool>(false);
    // A child of the reply, so the timer and its connections go when the reply is deleted.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(transport_.connectTimeoutMs);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, fired] {
        *fired = true;
        // abort can finish the reply at once and wake the waiting coroutine, so the flag has to be
        // set before it.
        reply->abort();
    });
    // Armed when a socket starts connecting for this request, not when it is queued: a request
    // waiting for a free connection to the host (six per host, one held by the event stream) is
    // not connecting yet. A request sent on a connection that stands already never arms it.
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, timer, qOverload<>(&QTimer::start));
    // Any sign of a standing connection ends the connect phase.
    QObject::connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::readyRead, timer, &QTimer::stop);
    // Progress may be reported with nothing sent yet; only bytes that have left prove a
    // connection.
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, [timer](qint64 sent, qint64) {
        if (sent > 0) {
            timer->stop();
        }
    });
    return fired;
}

// Gives an empty list for a missing or empty token, so a bare "Bearer " is never produced.
HeaderList ApiClient::authHeaders() const {
    const auto access = tokens.accessToken();
    if (!access || access->isEmpty()) {
        return {};
    }
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *access}};
}

// Performs one transfer and judges no status: a 401 or 500 is returned like a 200, and
// OfflineError is thrown when no complete answer arrived. prepared is held by reference and its
// body by pointer, so the caller must keep both alive until the task has finished.
QCoro::Task<ApiClient::Attempt> ApiClient::sendAttempt(const Prepared& prepared) {
    // The body is encoded afresh for every attempt; its errors escape before anything is sent.
    std::unique_ptr<QHttpMultiPart> form;
    QByteArray json;
    bool hasJson = false;
    HeaderList headers = prepared.headers;
    if (const auto* multipart = std::get_if<MultipartBody>(prepared.body)) {
        form = multipart->toFormData();
        // Qt writes this header itself for a form, with the boundary it generated; a caller's
        // value would not name that boundary.
        removeHeader(headers, QStringLiteral("Content-Type"));
    } else if (const auto* value = std::get_if<core::Json>(prepared.body); value && !value->is_null()) {
        // Reached only for a value other than null: a null body means that no JSON and no
        // Content-Type are sent.
        json = core::writeJson(*value);
        hasJson = true;
        removeHeader(headers, QStringLiteral("Content-Type"));
        headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
    }

    Sent sent;
    // Raw requests skip the defaults and the stored tokens and carry only the headers they were
    // given; refreshWith relies on this.
    if (!prepared.raw) {
        if (!hasHeader(headers, QStringLiteral("Accept"))) {
            headers.append({QStringLiteral("Accept"), QStringLiteral("application/json")});
        }
        // An ill-formed language code is left out instead of failing the request.
        if (language && isValidLanguageCode(*language) &&
            !hasHeader(headers, QStringLiteral("Accept-Language"))) {
            headers.append({QStringLiteral("Accept-Language"), *language});
        }
        // Removed even for anonymous requests, so a caller's own Authorization header never goes
        // out here; only the stored token can be sent.
        removeHeader(headers, QStringLiteral("Authorization"));
        if (!prepared.anonymous) {
            // Both tokens are noted before sending, because the store may change while the request
            // is under way. After a 401, since compares these copies with what is stored by then.
            sent.access = tokens.accessToken();
            sent.refresh = tokens.refreshToken();
            if (sent.access && !sent.access->isEmpty()) {
                headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *sent.access});
            }
        }
    }

    QNetworkRequest request(prepared.url);
    applyTransportSettings(request, true);
    for (const auto& [name, value] : headers) {
        // Throws before the request is handed to the network, so a bad header means that nothing
        // was sent.
        checkHeader(name, value);
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    }

    QNetworkReply* raw = nullptr;
    if (form) {
        raw = network_->sendCustomRequest(request, prepared.method, form.get());
        // The form must live as long as the upload reads from it, so the reply becomes its owner.
        // It is released only now, when there is a reply to take it.
        form.release()->setParent(raw);
    } else if (hasJson) {
        raw = network_->sendCustomRequest(request, prepared.method, json);
    } else if (prepared.method == "GET") {
        raw = network_->get(request);
    } else if (prepared.method == "HEAD") {
        raw = network_->head(request);
    } else if (prepared.method == "DELETE") {
        raw = network_->sendCustomRequest(request, prepared.method);
    } else {
        // An empty body with "Content-Length: 0": without a length a server may wait for the body
        // of a POST until the connection ends.
        raw = network_->sendCustomRequest(request, prepared.method, QByteArray());
    }
    // From here on each way out, exceptions included, schedules the reply for deletion.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);
    const auto connectTimedOut = guardConnect(raw);
    co_await raw;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Two ways to have no answer: no status ever came, or one came but the transfer broke off, in
    // which case the body may be cut short.
    if (!status.isValid() || isTransportFailure(reply->error())) {
        QString message = reply->errorString();
        // Tested first, because the abort by guardConnect also reports OperationCanceledError and
        // would otherwise be described as the transfer time-out.
        if (*connectTimedOut) {
            message = QStringLiteral("Connection timed out");
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            message = QStringLiteral("No data received in time");  // the transfer time-out
        }
        throw OfflineError(message);
    }
    co_return Attempt{status.toLongLong(), reply->readAll(), sent};
}

// Sends a request at most twice. A 401 that cannot be cured is returned, not thrown, so that the
// caller can record it.
QCoro::Task<ApiClient::Exchange> ApiClient::exchange(const Prepared& prepared) {
    // Results of co_await go into named locals first: GCC 12 mishandles temporaries of a
    // co_await inside a braced initialiser.
    Exchange result;
    result.response = co_await sendAttempt(prepared);
    // An anonymous request carried no token, so its 401 says nothing about the session and must
    // not start a refresh.
    if (result.response.status != 401 || prepared.anonymous) {
        co_return result;
    }
    bool resend = false;
    switch (since(result.response.sent)) {
        case Since::other:
            break;
        case Since::renewed:
            // Another request has renewed the tokens since this one left. With A and B sent on the
            // same old token, A's refresh may be done when B's 401 arrives; B is then sent again
            // without a second refresh.
            resend = true;
            break;
        case Since::same: {
            const auto refresh = tokens.refreshToken();
            // Nothing to renew with, so the 401 stands.
            if (!refresh || refresh->isEmpty()) {
                break;
            }
            const RefreshOutcome outcome = co_await sharedRefresh();
            if (outcome.kind == RefreshOutcome::failed) {
                // Not a sign-out: the session stays. Without any answer the request fails as
                // offline; otherwise with its own 401, never with the refresh's answer, which a
                // caller would read as the service refusing this request.
                if (isNoAnswer(outcome.error)) {
                    std::rethrow_exception(outcome.error);
                }
                result.refreshFailed = true;
            }
            // The outcomes noToken, superseded and rejected leave the first 401 in place as the
            // result.
            resend = outcome.kind == RefreshOutcome::renewed;
            break;
        }
    }
    if (resend) {
        // sendAttempt reads the store again, so this attempt carries the present tokens. A second
        // 401 is not tried again.
        Attempt second = co_await sendAttempt(prepared);
        result.response = std::move(second);
        result.retried = true;
    }
    co_return result;
}

// Tells whether the session still has the tokens a request was sent with, has renewed them since,
// or is a different one. The answer decides between refreshing, resending and giving up.
ApiClient::Since ApiClient::since(const Sent& sent) const {
    const auto storedRefresh = tokens.refreshToken();
    // Two absent tokens compare equal as well, so a request sent without tokens counts as the same
    // while the store is still empty.
    if (tokens.accessToken() == sent.access && storedRefresh == sent.refresh) {
        return Since::same;
    }
    if (!sent.refresh || !storedRefresh) {
        return Since::other;
    }
    QString token = *sent.refresh;
    // Follows the recorded replacements from the sent token. With r1 to r2 and r2 to r3 recorded,
    // a request sent with r1 reaches the stored r3 in the second step and is renewed. If the
    // service kept the refresh token, the pair r1 to r1 matches in the first step. The limit also
    // ends the walk when the pairs form a circle.
    for (int step = 0; step < kRotationMemory; ++step) {
        const auto it = std::find_if(rotations_.begin(), rotations_.end(),
                                     [&](const auto& entry) { return entry.first == token; });
        if (it == rotations_.end()) {
            break;
        }
        token = it->second;
        if (token == *storedRefresh) {
            return Since::renewed;
        }
    }
    return Since::other;
}

// The arguments are taken by value because the coroutine may be suspended while the tokens are
// cleared, and it must not depend on the caller's variables.
QCoro::Task<> ApiClient::recordFailure(QString method, QString path, qint64 status, QString code,
                                       std::optional<QString> message, Exchange exchange, bool anonymous) {
    ApiFailure failure{method, redactFailurePath(path), status, code, message, isoMillis(clock_.now())};
    if (!isExpectedFailure(status, code) && onFailure) {
        try {
            onFailure(failure);
        } catch (...) {
            // The diagnostic hook never changes the outcome of a request.
        }
    }
    // Drops the session only when the 401 was for the tokens still stored and neither a resend nor
    // a failed refresh took place. An access token stored without a refresh token is cleared this
    // way. Asking since again protects tokens from a sign-in that happened meanwhile.
    if (status == 401 && !anonymous && !exchange.retried && !exchange.refreshFailed &&
        since(exchange.response.sent) == Since::same) {
        try {
            co_await tokens.clearTokens();
        } catch (...) {
            // The store has already dropped the tokens from memory; a failed delete changes nothing here.
        }
    }
}

QCoro::Task<core::Json> ApiClient::request(QString method, QString path, RequestOptions options) {
    const QByteArray body = co_await requestBody(std::move(method), std::move(path), std::move(options));
    // A body that is not JSON, such as the empty one returned for a 304, becomes a null value and
    // not an error.
    co_return answerData(core::parseJson(body).value_or(core::Json(nullptr)));
}

QCoro::Task<QByteArray> ApiClient::requestBody(QString method, QString path, RequestOptions options) {
    core::QueryPairs pairs;
    for (const auto& [key, value] : options.query) {
        // A null value leaves its parameter out altogether, so callers can pass optional filters
        // without testing them.
        if (!value.is_null()) {
            pairs.append({key, queryText(value)});
        }
    }
    const QString query = core::encodeQuery(pairs);
    const QString suffix = query.isEmpty() ? QString() : QLatin1Char('?') + query;

    Prepared prepared;
    prepared.method = method.toUtf8();
    prepared.url = parseUrl(config.apiV1() + path + suffix);
    // Points into options, which lives in this coroutine's frame, so a second attempt can encode
    // the same body again.
    prepared.body = &options.body;
    prepared.headers = options.headers;
    prepared.anonymous = options.anonymous;

    Exchange result = co_await exchange(prepared);
    const qint64 status = result.response.status;
    // Must come before the range check, which would treat 304 as a failure.
    if (options.notModifiedAsNull && status == 304) {
        co_return QByteArray();
    }
    if (status < 200 || status > 299) {
        const core::Json decoded = core::parseJson(result.response.body).value_or(core::Json(nullptr));
        const ErrorEnvelope envelope = errorFromEnvelope(decoded);
        // Awaited before the throw, so any clearing of the tokens is done when the caller sees the
        // error.
        co_await recordFailure(method, path + suffix, status, envelope.code, envelope.message, result,
                               options.anonymous);
        throw envelope.toError(status);
    }
    // The move is spelled out because returning a member of a local object would copy it.
    co_return std::move(result.response.body);
}

// Unwraps the envelope: {"data":{"id":1}} gives {"id":1}. An answer without data, or with a null
// in it, comes back whole, so {"data":null} keeps its wrapper.
core::Json answerData(core::Json decoded) {
    if (decoded.is_object()) {
        const auto data = decoded.find("data");
        if (data != decoded.end() && !data->is_null()) {
            // Moved out: a large answer's tree is not copied.
            return std::move(*data);
        }
    }
    return decoded;
}

QCoro::Task<ApiFile> ApiClient::download(QString url) {
    // Static, so the pointer in prepared stays valid however long the transfer takes.
    static const RequestBody kNoBody;
    Prepared prepared;
    prepared.method = "GET";
    prepared.url = parseUrl(url);
    prepared.body = &kNoBody;

    Exchange result = co_await exchange(prepared);
    const qint64 status = result.response.status;
    if (status >= 200 && status <= 299) {
        co_return ApiFile{result.response.body};
    }
    // The code is chosen from the status alone and the body is not read, since a file address need
    // not answer with the service's error envelope. A 500 stays "generic".
    QString code = QStringLiteral("generic");
    if (status == 401) {
        code = QStringLiteral("unauthorized");
    } else if (status == 403) {
        code = QStringLiteral("forbidden");
    } else if (status == 404) {
        code = QStringLiteral("notFound");
    }
    // Only the path is handed over, without host or query.
    co_await recordFailure(QStringLiteral("GET"), prepared.url.path(QUrl::FullyEncoded), status, code,
                           std::nullopt, result, false);
    throw ApiError(code, status, code);
}

// True only when new tokens were stored. A refresh overtaken by a change in the store gives false,
// even if a newer session exists.
QCoro::Task<bool> ApiClient::refreshTokens() {
    const RefreshOutcome outcome = co_await sharedRefresh();
    co_return outcome.kind == RefreshOutcome::renewed;
}

core::SharedTask<ApiClient::RefreshOutcome> ApiClient::sharedRefresh() {
    const auto token = tokens.refreshToken();
    if (!token || token->isEmpty()) {
        // The lambda captures nothing, so its coroutine does not depend on the temporary lambda,
        // which is gone after this statement.
        return core::SharedTask<RefreshOutcome>([]() -> QCoro::Task<RefreshOutcome> {
            co_return RefreshOutcome{RefreshOutcome::noToken, {}};
        }());
    }
    // Joins a running refresh only if it is for the token stored now; after a new sign-in a
    // separate one is started.
    if (refreshing_.isValid() && refreshingFor_ == token) {
        return refreshing_;
    }
    const quint64 generation = ++refreshGeneration_;
    core::SharedTask<RefreshOutcome> task(runRefresh(*token, generation));
    // The task may finish during construction, before it could be stored, and runRefresh has then
    // done its clearing already. Storing it now would hand its old outcome to later callers with
    // the same token.
    if (!task.isDone()) {
        refreshing_ = task;
        refreshingFor_ = token;
    }
    return task;
}

QCoro::Task<ApiClient::RefreshOutcome> ApiClient::runRefresh(QString token, quint64 generation) {
    RefreshOutcome outcome = co_await refreshWith(std::move(token));
    // Only the newest refresh clears the shared slot. If refresh 1 ends while refresh 2 is
    // running, the slot belongs to 2 and is left alone.
    if (refreshGeneration_ == generation) {
        refreshing_ = {};
        refreshingFor_.reset();
    }
    co_return outcome;
}

// Turns each failure inside the try block into an outcome, since several callers may await the
// same result. Errors from the token store are included.
QCoro::Task<ApiClient::RefreshOutcome> ApiClient::refreshWith(QString token) {
    using Kind = RefreshOutcome::Kind;
    std::exception_ptr failure;
    try {
        const RequestBody body{RefreshInput({.refreshToken = token}).toJson()};
        Prepared prepared;
        prepared.method = "POST";
        prepared.url = parseUrl(config.base() + QStringLiteral("/api/v1/auth/refresh"));
        prepared.body = &body;
        // Keeps the expired access token off this request and leaves the headers bare.
        prepared.raw = true;
        const Attempt answer = co_await sendAttempt(prepared);

        // A late answer never overwrites what a sign-out or a newer refresh left behind.
        if (tokens.refreshToken() != token) {
            co_return RefreshOutcome{Kind::superseded, {}};
        }
        const core::Json decoded = core::parseJson(answer.body).value_or(core::Json(nullptr));
        if (answer.status < 200 || answer.status > 299) {
            // These two statuses refuse the refresh token itself, so the session is over. Others,
            // such as 500, leave the tokens for a later try.
            if (answer.status == 401 || answer.status == 403) {
                co_await tokens.clearTokens();
                co_return RefreshOutcome{Kind::rejected, {}};
            }
            co_return RefreshOutcome{
                Kind::failed, std::make_exception_ptr(errorFromEnvelope(decoded).toError(answer.status))};
        }
        // For an answer that is not an object, end() stands for "no data", so the test below
        // covers both cases.
        const auto data = decoded.is_object() ? decoded.find("data") : decoded.end();
        std::optional<QString> access;
        std::optional<QString> refresh;
        if (data != decoded.end() && data->is_object()) {
            access = textMember(*data, "accessToken");
            refresh = textMember(*data, "refreshToken");
        }
        // Both tokens are required: an access token alone could not be renewed later. The store is
        // left unchanged.
        if (!access || !refresh) {
            co_return RefreshOutcome{
                Kind::failed, std::make_exception_ptr(ApiError(QStringLiteral("generic"), answer.status,
                                                               QStringLiteral("Unexpected answer")))};
        }
        // Recorded before the store changes. While setTokens is suspended another request may call
        // since, and without this pair it would take the new tokens for a different session.
        rememberRotation(token, *refresh);
        co_await tokens.setTokens(*access, *refresh);
        co_return RefreshOutcome{Kind::renewed, {}};
    } catch (const ApiError&) {
        // Kept as thrown, so that isNoAnswer can recognise an OfflineError; that type has to
        // derive from ApiError to arrive here.
        failure = std::current_exception();
    } catch (const std::exception& e) {
        // Status 0 marks an error without an HTTP status. It does not count as offline, so
        // exchange keeps the request's own 401.
        failure =
            std::make_exception_ptr(ApiError(QStringLiteral("generic"), 0, QString::fromUtf8(e.what())));
    } catch (...) {
        failure = std::make_exception_ptr(ApiError(QStringLiteral("generic"), 0));
    }
    co_return RefreshOutcome{Kind::failed, failure};
}

// Keeps one replacement per old token in the order first seen, which is the order in which they
// are dropped.
void ApiClient::rememberRotation(const QString& from, const QString& to) {
    const auto it = std::find_if(rotations_.begin(), rotations_.end(),
                                 [&](const auto& entry) { return entry.first == from; });
    if (it != rotations_.end()) {
        it->second = to;  // an existing key keeps its place
    } else {
        rotations_.emplace_back(from, to);
    }
    // The oldest pair stands in front, so a ninth pair pushes out the first. A request sent before
    // that replacement then counts as belonging to another session.
    while (rotations_.size() > static_cast<size_t>(kRotationMemory)) {
        rotations_.erase(rotations_.begin());
    }
}

}  // namespace tobrix::api
