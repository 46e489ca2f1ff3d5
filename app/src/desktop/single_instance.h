#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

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

    enum class Role { handedOver, running };
    // This launch's part, before any window: hands `links` to the program that runs already (which
    // may still be starting: it is asked again), or starts answering later launches itself. Only a
    // launch that answers for the program runs `onFirst` (emptying what a crashed run left in the
    // private folder): one that cannot reach the running program runs on beside it and leaves its
    // files alone.
    Role claim(const QStringList& links, const std::function<void()>& onFirst, int timeoutMs = 2000);
    const QString& socketPath() const { return path_; }

  private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString path_;
    QPointer<IncomingLinks> sink_;
    QLocalServer* server_;
};

}  // namespace tobrix::app
