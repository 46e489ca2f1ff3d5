#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "api/src/api_config.h"
#include "api/src/errors.h"
#include "api/src/multipart.h"
#include "api/src/token_store.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "core/src/util/json.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace tobrix::api {

class SseTransport;

// The result of a download: the raw body, possibly empty.
struct ApiFile {
    QByteArray bytes;
};

// Query values: null entries are dropped, others sent in their text form, in this order.
using QueryParams = std::vector<std::pair<QString, core::Json>>;
using HeaderList = QList<QPair<QString, QString>>;
// No body, a JSON value (JSON null also means no body) or a multipart form.
using RequestBody = std::variant<std::monostate, core::Json, MultipartBody>;

struct RequestOptions {
    QueryParams query;
    RequestBody body;
    HeaderList headers;
    bool anonymous = false;          // no Authorization, no refresh, no resend
    bool notModifiedAsNull = false;  // a 304 completes with null
};

struct TransportSettings {
    int connectTimeoutMs = 30'000;
    // Time without any bytes moving after which a JSON request or download gives up; 0 = never.
    int transferTimeoutMs = 60'000;
    int maxRedirects = 5;
};

// Throws std::invalid_argument for a header name that is no token or a value holding control
// characters: outside text must never add a header line or split the request.
void checkHeader(const QString& name, const QString& value);

// A language code safe to place in a header: [A-Za-z0-9_-]{1,35}.
bool isValidLanguageCode(const QString& code);

// The If-None-Match value for a stored version: the tag in double quotes. Throws
// std::invalid_argument for a tag holding '"' or control characters.
QString quotedEntityTag(const QString& tag);

// What a failed answer's envelope {"error": {"code", "message"}} says: code "generic" when the
// answer has none, no message when it gives none.
struct ErrorEnvelope {
    QString code;
    std::optional<QString> message;

    ApiError toError(qint64 status) const;
};
ErrorEnvelope errorFromEnvelope(const core::Json& answer);

// What a successful answer carries: its "data" member, moved out, or the whole answer when it
// has none (or null).
core::Json answerData(core::Json decoded);

// The application's one door to the service's JSON API. Everything runs on the thread that
// created it, which needs an event loop.
class ApiClient {
  public:
    using FailureHook = std::function<void(const ApiFailure&)>;

    ApiClient(ApiConfig config, TokenStore& tokens, const core::Clock& clock = core::SystemClock::instance(),
              TransportSettings transport = {});
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    const ApiConfig config;
    TokenStore& tokens;
    std::optional<QString> language;  // sent as Accept-Language when it is a valid code
    FailureHook onFailure;            // unexpected failures only; its exceptions are swallowed

    // path is relative to config.apiV1(). Completes with the unwrapped answer; fails with
    // ApiError/OfflineError, or with the encoding error of the body before anything is sent.
    QCoro::Task<core::Json> request(QString method, QString path, RequestOptions options = {});
    // The same request, completing with the answer's bytes as they came (empty for a 304 taken as
    // null), for a reader that goes from the text itself.
    QCoro::Task<QByteArray> requestBody(QString method, QString path, RequestOptions options = {});

    // GET of an absolute file or statement address with the bearer token.
    QCoro::Task<ApiFile> download(QString url);

    // True when new tokens were stored. Concurrent callers with the same refresh token share one
    // refresh.
    QCoro::Task<bool> refreshTokens();

    // {"Authorization": "Bearer <access>"} when an access token is stored, else empty.
    HeaderList authHeaders() const;

    // A new event-stream transport over this client's network access (defined with the
    // transport, which builds on the client).
    std::unique_ptr<SseTransport> eventStream();

    // For the event stream, which uses the same network access and transport rules.
    QNetworkAccessManager& network() { return *network_; }
    const TransportSettings& transport() const { return transport_; }
    void applyTransportSettings(QNetworkRequest& request, bool withTransferTimeout) const;
    // Aborts the reply when a connection it starts does not stand within the connect time-out;
    // the flag turns true.
    std::shared_ptr<bool> guardConnect(QNetworkReply* reply) const;

  private:
    enum class Since { same, renewed, other };
    struct Sent {
        std::optional<QString> access;
        std::optional<QString> refresh;
    };
    struct Attempt {
        qint64 status = 0;
        QByteArray body;
        Sent sent;
    };
    struct Exchange {
        Attempt response;
        bool retried = false;
        // The refresh failed without signing out: the request keeps its 401 and the tokens stay.
        bool refreshFailed = false;
    };
    struct Prepared {
        QByteArray method;
        QUrl url;
        const RequestBody* body = nullptr;
        HeaderList headers;
        bool anonymous = false;
        bool raw = false;  // the refresh: no interceptors
    };
    struct RefreshOutcome {
        enum Kind { renewed, rejected, noToken, superseded, failed } kind = failed;
        std::exception_ptr error;  // for failed: what the waiting request fails with
    };

    QCoro::Task<Attempt> sendAttempt(const Prepared& prepared);
    QCoro::Task<Exchange> exchange(const Prepared& prepared);
    QCoro::Task<> recordFailure(QString method, QString path, qint64 status, QString code,
                                std::optional<QString> message, Exchange exchange, bool anonymous);
    Since since(const Sent& sent) const;
    core::SharedTask<RefreshOutcome> sharedRefresh();
    QCoro::Task<RefreshOutcome> runRefresh(QString token, quint64 generation);
    QCoro::Task<RefreshOutcome> refreshWith(QString token);
    void rememberRotation(const QString& from, const QString& to);

    const core::Clock& clock_;
    TransportSettings transport_;
    std::unique_ptr<QNetworkAccessManager> network_;

    core::SharedTask<RefreshOutcome> refreshing_;
    std::optional<QString> refreshingFor_;
    quint64 refreshGeneration_ = 0;
    std::vector<std::pair<QString, QString>> rotations_;  // oldest first, at most 8
};

}  // namespace tobrix::api
