/*
 * Runs the server binary as a child process and learns its port from what it prints. start()
 * passes port_ and the temporary folder on the command line, then reads standard output until the
 * announcement appears. The port found there is kept and passed again on the next start, which is
 * how a restart keeps its address.
 */
#include "testing/server_process.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <stdexcept>

namespace tobrix::test {

ServerProcess::ServerProcess() = default;

ServerProcess::~ServerProcess() {
    stop();
}

void ServerProcess::start(const QStringList& extraArguments) {
    if (!dir_.isValid()) {
        throw std::runtime_error("cannot create a temporary folder for the server");
    }
    process_ = std::make_unique<QProcess>();
    // Keeps error output apart from the text searched for the port, so that a failure can quote
    // it.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(QStringLiteral(TOBRIX_SERVER_BIN),
                    QStringList{QStringLiteral("--port"), QString::number(port_),
                                QStringLiteral("--data-dir"), dir_.path()} +
                        extraArguments);
    if (!process_->waitForStarted(10000)) {
        throw std::runtime_error("tobrix-server did not start");
    }
    // The server announces "listening on 127.0.0.1:<port>" once the socket is bound.
    static const QRegularExpression kListening(QStringLiteral("listening on [^:]+:(\\d+)"));
    // Gathers output across reads, so that startOutput_ also holds what was printed before the
    // announcement.
    QByteArray seen;
    // Seeding the demo hashes passwords: on a busy machine that takes a while.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (!process_->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            // A false return means either a timeout or a child that has ended; in the second case
            // the error is raised at once instead of after the full minute.
            if (process_->state() != QProcess::Running) {
                break;
            }
            continue;
        }
        seen += process_->readAllStandardOutput();
        const auto match = kListening.match(QString::fromUtf8(seen));
        if (match.hasMatch()) {
            port_ = match.captured(1).toInt();
            startOutput_ = QString::fromUtf8(seen);
            return;
        }
    }
    throw std::runtime_error("tobrix-server did not report its port: " +
                             process_->readAllStandardError().toStdString());
}

void ServerProcess::stop() {
    if (!process_) {
        return;
    }
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }
    process_.reset();
}

qint64 ServerProcess::pid() const {
    return process_ ? process_->processId() : 0;
}

QString ServerProcess::origin() const {
    // Before the first successful start the port is still 0, so ask for the address only after
    // start().
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

}  // namespace tobrix::test
