#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace tobrix::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the server read it.
struct CapturedRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QByteArray path;    // without the query
    QByteArray query;   // without the "?"
    HeaderList headers;
    QByteArray body;

    // The first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// What the server does with one request.
struct ScriptedAnswer {
    int status = 200;
    HeaderList headers;
    QByteArray body;
    int delayMs = 0;
    bool dropConnection = false;  // close the socket without answering
    bool stall = false;           // never answer
    bool stream = false;          // send status and headers, then keep the body open for push()

    static ScriptedAnswer json(int status, const QByteArray& body);
    static ScriptedAnswer data(const QByteArray& dataJson);  // 200 {"data": ...}
    static ScriptedAnswer error(int status, const QByteArray& code, const QByteArray& message = {});
    static ScriptedAnswer redirect(int status, const QByteArray& location);
    static ScriptedAnswer dropped();
    static ScriptedAnswer stalled();
    // A "text/event-stream" answer whose body the test writes with push() and ends with closeStreams().
    static ScriptedAnswer eventStream(int status = 200);
    ScriptedAnswer after(int ms) const;
};

// A scriptable HTTP/1.1 server on a free loopback port, running on the test's event loop.
// Answers are programmed per method and path (query ignored); unprogrammed requests get 404.
// Request bodies are read by Content-Length (chunked uploads are not understood).
class LoopbackHttpServer : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<ScriptedAnswer(const CapturedRequest&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    quint16 port() const;
    QString origin() const;  // "http://127.0.0.1:<port>"

    // The same answer for every matching request.
    void on(const QByteArray& method, const QByteArray& path, ScriptedAnswer answer);
    // Successive answers; the last one repeats.
    void onSequence(const QByteArray& method, const QByteArray& path, QList<ScriptedAnswer> answers);
    // An answer computed from the request.
    void onHandler(const QByteArray& method, const QByteArray& path, Handler handler);

    const QList<CapturedRequest>& requests() const { return requests_; }
    QList<CapturedRequest> requestsTo(const QByteArray& method, const QByteArray& path) const;
    int count(const QByteArray& method, const QByteArray& path) const;

    // Writes bytes to every open stream answer of that path; returns how many streams got them.
    int push(const QByteArray& path, const QByteArray& bytes);
    // Ends every open stream answer of that path by closing its connection.
    void closeStreams(const QByteArray& path);
    int openStreams(const QByteArray& path) const;
    void clearRequests() { requests_.clear(); }

  Q_SIGNALS:
    void requestReceived(const tobrix::test::CapturedRequest& request);

  private:
    struct Route {
        QList<ScriptedAnswer> sequence;
        int next = 0;
        Handler handler;
    };
    void onConnection();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const CapturedRequest& request);

    std::unique_ptr<QTcpServer> server_;
    QHash<QByteArray, Route> routes_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<CapturedRequest> requests_;
    QHash<QByteArray, QList<QPointer<QTcpSocket>>> streams_;
};

}  // namespace tobrix::test
