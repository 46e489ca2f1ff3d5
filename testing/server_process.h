#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

namespace tobrix::test {

// Starts the real stand-in server on a free loopback port with a temporary data folder, and
// stops it when destroyed.
class ServerProcess {
  public:
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server and waits until it listens; throws std::runtime_error on failure. The extra
    // arguments go on the command line after the port and the data folder. A server started again
    // after stop() listens on the same port over the same data, as a restarted service would.
    void start(const QStringList& extraArguments = {});
    // Asks the server to end and waits for it up to `grace`, then kills it: true when it ended
    // on its own within that time.
    bool stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

    int port() const { return port_; }
    QString origin() const;
    QString dataDir() const { return dir_.path(); }
    // The server's process id; 0 when it does not run.
    qint64 pid() const;
    // What the server printed before it listened (e.g. the demo sign-ins of --demo).
    const QString& startOutput() const { return startOutput_; }

  private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    QString startOutput_;
};

}  // namespace tobrix::test
