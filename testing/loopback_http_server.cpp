/*
 * Answers HTTP requests on a loopback port with replies programmed beforehand, and keeps each
 * complete request for later inspection. Bytes pass from onConnection to readFrom, which gathers
 * them per socket in buffers_, cuts out whole requests, records and signals each one, and hands it
 * to answer. There the route table picks the reply, which goes out at once or from a timer. Stream
 * replies leave their socket in streams_, where push and closeStreams find it by path. Sockets are
 * served from signals, so the event loop has to run.
 */
#include "testing/loopback_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

namespace tobrix::test {
namespace {

QByteArray routeKey(const QByteArray& method, const QByteArray& path) {
    // Upper-casing happens both when a route is set and when it is looked up, so "post" and "/x"
    // give the key "POST /x" either way. The path stays case-sensitive.
    return method.toUpper() + ' ' + path;
}

QByteArray reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            // An unlisted status still gets a phrase: 418 goes out as "HTTP/1.1 418 Status".
            return "Status";
    }
}

// Statuses whose answers carry no body by definition.
bool bodyless(int status) {
    return status == 204 || status == 304 || (status >= 100 && status < 200);
}

}  // namespace

QByteArray CapturedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// Tells a header sent with an empty value from one that is absent; header() returns an empty array
// for both.
bool CapturedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

ScriptedAnswer ScriptedAnswer::json(int status, const QByteArray& body) {
    ScriptedAnswer a;
    a.status = status;
    a.body = body;
    a.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return a;
}

ScriptedAnswer ScriptedAnswer::data(const QByteArray& dataJson) {
    // The argument is pasted in as it stands, so it must already be valid JSON: "1" gives
    // {"data":1}, while a string needs its own quotes.
    return json(200, "{\"data\":" + dataJson + "}");
}

ScriptedAnswer ScriptedAnswer::error(int status, const QByteArray& code, const QByteArray& message) {
    // Neither code nor message is escaped, so both must be free of quotes and backslashes. Without
    // a message the result is {"error":{"code":"unauthorized"}}, with no "message" key.
    QByteArray body = "{\"error\":{\"code\":\"" + code + "\"";
    if (!message.isEmpty()) {
        body += ",\"message\":\"" + message + "\"";
    }
    return json(status, body + "}}");
}

ScriptedAnswer ScriptedAnswer::redirect(int status, const QByteArray& location) {
    ScriptedAnswer a;
    a.status = status;
    a.headers.append(qMakePair(QByteArray("Location"), location));
    return a;
}

ScriptedAnswer ScriptedAnswer::dropped() {
    ScriptedAnswer a;
    a.dropConnection = true;
    return a;
}

ScriptedAnswer ScriptedAnswer::stalled() {
    ScriptedAnswer a;
    a.stall = true;
    return a;
}

ScriptedAnswer ScriptedAnswer::eventStream(int status) {
    ScriptedAnswer a;
    a.status = status;
    a.stream = true;
    a.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/event-stream")));
    a.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    return a;
}

ScriptedAnswer ScriptedAnswer::after(int ms) const {
    // Works on a copy, so one answer can be reused with different delays. The delay also holds
    // back a dropped connection, but has no effect on a stalled answer.
    ScriptedAnswer a = *this;
    a.delayMs = ms;
    return a;
}

LoopbackHttpServer::LoopbackHttpServer() : server_(std::make_unique<QTcpServer>()) {
    // Port 0 lets the system choose a free port, which port() reads back from the socket.
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("loopback server cannot listen: " + server_->errorString().toStdString());
    }
    connect(server_.get(), &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    server_->close();
}

quint16 LoopbackHttpServer::port() const {
    return server_->serverPort();
}

QString LoopbackHttpServer::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackHttpServer::on(const QByteArray& method, const QByteArray& path, ScriptedAnswer answer) {
    // Replaces whatever was programmed for this key, including a handler, and starts counting from
    // 0 again. A single answer is a sequence of one, which repeats for good.
    routes_[routeKey(method, path)] = Route{{std::move(answer)}, 0, {}};
}

void LoopbackHttpServer::onSequence(const QByteArray& method, const QByteArray& path,
                                    QList<ScriptedAnswer> answers) {
    if (answers.isEmpty()) {
        // With an empty list, answer() would look up index -1 and get a default ScriptedAnswer, a
        // plain 200 with no body.
        throw std::invalid_argument("a sequence needs at least one answer");
    }
    routes_[routeKey(method, path)] = Route{std::move(answers), 0, {}};
}

void LoopbackHttpServer::onHandler(const QByteArray& method, const QByteArray& path, Handler handler) {
    routes_[routeKey(method, path)] = Route{{}, 0, std::move(handler)};
}

QList<CapturedRequest> LoopbackHttpServer::requestsTo(const QByteArray& method,
                                                      const QByteArray& path) const {
    QList<CapturedRequest> out;
    for (const auto& r : requests_) {
        // The method is compared exactly as received, unlike in routeKey: asking for "get" does
        // not find a request sent as "GET".
        if (r.method == method && r.path == path) {
            out.append(r);
        }
    }
    return out;
}

int LoopbackHttpServer::count(const QByteArray& method, const QByteArray& path) const {
    return static_cast<int>(requestsTo(method, path).size());
}

int LoopbackHttpServer::push(const QByteArray& path, const QByteArray& bytes) {
    int reached = 0;
    for (const auto& socket : streams_.value(path)) {
        // Entries of streams the client has left stay in the list until closeStreams, either null
        // or no longer connected, so they must be skipped here.
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(bytes);
            ++reached;
        }
    }
    return reached;
}

void LoopbackHttpServer::closeStreams(const QByteArray& path) {
    // take() removes the path's list before any socket is closed, so a later push() to this path
    // reaches only streams opened afterwards.
    for (const auto& socket : streams_.take(path)) {
        if (socket) {
            socket->disconnectFromHost();
        }
    }
}

int LoopbackHttpServer::openStreams(const QByteArray& path) const {
    int open = 0;
    for (const auto& socket : streams_.value(path)) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            ++open;
        }
    }
    return open;
}

void LoopbackHttpServer::onConnection() {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        buffers_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Dropping the entry also tells a readFrom loop still running for this socket to stop.
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::readFrom(QTcpSocket* socket) {
    // This reference is valid only while the socket has its entry in buffers_; the check at the
    // end of the loop guards that.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // Several requests may wait in the buffer on a kept-alive connection.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        // Splitting at "\n" leaves a "\r" on the lines, which trimmed() takes off.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        CapturedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        // For "/x?a=1" the mark is at index 2, giving path "/x" and query "a=1"; without a mark
        // the path is the whole target.
        const qsizetype q = request.target.indexOf('?');
        request.path = q < 0 ? request.target : request.target.left(q);
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append(qMakePair(name, value));
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                length = value.toLongLong();
            }
        }
        // With headerEnd at 100 and a length of 5, 109 bytes are needed. Nothing is taken from the
        // buffer before that, so the next readyRead parses the headers afresh.
        if (buffer.size() < headerEnd + 4 + length) {
            return;  // wait for the rest of the body
        }
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        // Recorded before answering, so stalled, dropped and unrouted requests are captured too. A
        // directly connected slot runs before the route lookup and can still program the answer.
        requests_.append(request);
        Q_EMIT requestReceived(request);
        answer(socket, request);
        // An immediate dropped answer has removed the entry, and with it the buffer this loop
        // refers to.
        if (!buffers_.contains(socket)) {
            return;
        }
    }
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const CapturedRequest& request) {
    ScriptedAnswer reply = ScriptedAnswer::error(404, "notFound", "Not found");
    auto it = routes_.find(routeKey(request.method, request.path));
    if (it != routes_.end()) {
        Route& route = it.value();
        if (route.handler) {
            reply = route.handler(request);
        } else {
            // With two answers, successive requests use indexes 0, 1, 1, 1: next goes on counting
            // while the index stops at the last answer.
            reply = route.sequence.value(qMin<qsizetype>(route.next, route.sequence.size() - 1));
            ++route.next;
        }
    }
    if (reply.stall) {
        return;
    }
    // A delayed reply may come due after the client has gone and the socket is deleted; the
    // pointer is then null and nothing is sent. For the same reason the lambda copies the path and
    // the reply.
    QPointer<QTcpSocket> target(socket);
    auto send = [this, target, reply, path = request.path, head = request.method == "HEAD"] {
        if (!target) {
            return;
        }
        if (reply.dropConnection) {
            buffers_.remove(target);
            target->abort();
            target->deleteLater();
            return;
        }
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) {
            out += name + ": " + value + "\r\n";
        }
        if (reply.stream) {
            // The body runs until the connection closes.
            target->write(out + "Connection: close\r\n\r\n" + reply.body);
            streams_[path].append(target);
            return;
        }
        // On a kept-alive connection the length tells the client where the body ends, so an empty
        // body still sends "Content-Length: 0". A HEAD answer states the length of the body it
        // leaves out.
        if (!bodyless(reply.status)) {
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        }
        out += "Connection: keep-alive\r\n\r\n";
        if (!bodyless(reply.status) && !head) {
            out += reply.body;
        }
        target->write(out);
    };
    if (reply.delayMs > 0) {
        // Having this object as context cancels the pending reply when the server is destroyed.
        QTimer::singleShot(reply.delayMs, this, send);
    } else {
        send();
    }
}

}  // namespace tobrix::test
