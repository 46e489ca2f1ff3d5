#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace tobrix::app {

class IncomingLinks;

// One running program per user: a later launch hands its links to the running one over a local
// socket readable by the user only, and ends. Each connection carries one line of at most 4 KiB;
// a line that is not a link is dropped, and an empty one only asks for the window.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxLineBytes = 4096;

    // In the user's runtime folder ($XDG_RUNTIME_DIR), else the temporary folder with the user's id.
    static QString defaultSocketPath();
    // Hands each link (or, without links, a request for the window) to the running program.
    // False when none answers.
    static bool handOff(const QString& socketPath, const QStringList& links, int timeoutMs = 2000);

    SingleInstance(QString socketPath, IncomingLinks& sink, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Starts answering later launches; false when the socket cannot be made.
    bool listen();
    const QString& socketPath() const { return path_; }

  private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString path_;
    QPointer<IncomingLinks> sink_;
    QLocalServer* server_;
};

}  // namespace tobrix::app
