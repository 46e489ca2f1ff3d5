/*
 * Lets a later launch pass its links to the program already running on the same socket path. claim
 * tries handOff first and listens itself only if that fails. Each link travels as one UTF-8 line
 * over its own connection, and an empty line just asks for the window. On the receiving side
 * accept and readFrom collect bytes up to the newline and pass the result to sink_.
 */
#include "app/src/desktop/single_instance.h"

#include <unistd.h>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "app/src/desktop/deep_links.h"

namespace tobrix::app {

QString SingleInstance::defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return QDir(runtime).filePath(QStringLiteral("tobrix-wallet.link"));
    }
    // The temporary directory can be shared between users, so the user id goes into the name: user
    // 1000 gets "tobrix-wallet-1000.link".
    return QDir(QDir::tempPath()).filePath(QStringLiteral("tobrix-wallet-%1.link").arg(::getuid()));
}

namespace {

bool sendLine(const QString& socketPath, const QByteArray& line, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(line + '\n');
    // Each wait has its own limit, so one line can take about three times timeoutMs. True means
    // the bytes were written, not that the other side has read them.
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(timeoutMs);
    }
    return written;
}

}  // namespace

bool SingleInstance::handOff(const QString& socketPath, const QStringList& links, int timeoutMs) {
    if (links.isEmpty()) {
        return sendLine(socketPath, QByteArray(), timeoutMs);
    }
    bool anyone = false;
    for (const QString& link : links) {
        const QByteArray line = link.trimmed().toUtf8();
        // The newline ends a message, so a link containing one would arrive cut short. The limit
        // counts UTF-8 bytes, not characters.
        if (line.size() > kMaxLineBytes || line.contains('\n')) {
            continue;
        }
        if (!sendLine(socketPath, line, timeoutMs)) {
            // False if nothing was sent yet, which lets claim try to listen; true once a running
            // program has taken a link.
            return anyone;
        }
        anyone = true;
    }
    // Links that were all too long still found a running program: it shows itself.
    return anyone || sendLine(socketPath, QByteArray(), timeoutMs);
}

SingleInstance::SingleInstance(QString socketPath, IncomingLinks& sink, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)), sink_(&sink), server_(new QLocalServer(this)) {
    // Must be set before listen, as it decides the access rights the socket is created with.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(8);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
    server_->close();
}

bool SingleInstance::listen() {
    // Someone answers there: not ours to take (Qt would replace a live socket). Nobody answers: a
    // run that crashed left it behind.
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(300)) {
        // The other side sees a connection that closes without a line, which causes no activation
        // and no link.
        probe.abort();
        return false;
    }
    QLocalServer::removeServer(path_);
    return server_->listen(path_);
}

SingleInstance::Role SingleInstance::claim(const QStringList& links, const std::function<void()>& onFirst,
                                           int timeoutMs) {
    // The pauses are 100, 200 and 300 ms, on top of the waits inside handOff and listen.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (handOff(path_, links, timeoutMs)) {
            return Role::handedOver;
        }
        if (listen()) {
            if (onFirst) {
                onFirst();
            }
            return Role::running;
        }
        // Another launch answers the socket but did not take the links: it is starting.
        QThread::msleep(static_cast<unsigned long>(100 * (attempt + 1)));
    }
    // Reached without a listening socket and without a call of onFirst, so that callback, not the
    // role, marks ownership of the socket.
    return Role::running;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes may have arrived before readyRead was connected, and no signal would report them
        // again.
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    // One connection yields at most one line; whatever follows is read and dropped.
    if (socket->property("tobrixDone").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("tobrixLine").toByteArray();
    // The extra byte leaves room for the newline after a line of exactly kMaxLineBytes. A buffer
    // kept for the next call holds at most kMaxLineBytes, so at least one byte can still be read.
    buffer += socket->read(kMaxLineBytes + 1 - buffer.size());
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > kMaxLineBytes) {
            // Too long to be a link of ours.
            socket->setProperty("tobrixDone", true);
            socket->abort();
            return;
        }
        socket->setProperty("tobrixLine", buffer);
        return;
    }
    socket->setProperty("tobrixDone", true);
    const QString line = QString::fromUtf8(buffer.left(end)).trimmed();
    socket->disconnectFromServer();
    if (!sink_) {
        return;
    }
    if (line.isEmpty()) {
        Q_EMIT sink_->activationRequested();
        return;
    }
    // A line that is neither empty nor a link has no effect, not even on the window. For a link,
    // activation is signalled before delivery.
    if (isLinkText(line)) {
        Q_EMIT sink_->activationRequested();
        sink_->deliver(line);
    }
}

}  // namespace tobrix::app
