// Drives the shipped program end to end: the stand-in server on a free loopback port, one or more
// copies of the application's window and start-up, each with stores of its own, and a picture of
// every window whenever a step fails.
#pragma once

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QFileDialog;

#include "testing/run_task.h"
#include "testing/server_process.h"

namespace tobrix::app {
class AppRun;
}
namespace tobrix::platform {
class HostChannels;
class MemorySecureStorage;
class ProviderContainer;
}  // namespace tobrix::platform

namespace tobrix::test::journey {

using namespace std::chrono_literals;

// How long a journey waits for something a person would see happen: generous, because CI machines
// run many programs at once.
inline constexpr std::chrono::milliseconds kSeen = 60s;

// One copy of the program as the host starts it: the host's channels, the application's main window
// and start-up, with its preferences, database and keychain in a folder of its own. Its network link stays
// up; whether the service answers is found out as the program does it, so stopping the server takes it
// offline.
class AppInstance {
  public:
    AppInstance(QString name, const QString& origin, QSize size);
    ~AppInstance();
    AppInstance(const AppInstance&) = delete;
    AppInstance& operator=(const AppInstance&) = delete;

    const QString& name() const { return name_; }
    QString folder() const { return folder_.path(); }
    QMainWindow& window() { return *window_; }
    // The copy's credential store; it can be made to refuse, as a locked keyring does.
    platform::MemorySecureStorage& keychain() { return *keychain_; }
    app::AppRun& run() { return *run_; }
    // The services of the running program; start() must have returned true.
    platform::ProviderContainer& container();

    // Runs the program's start-up; false when it failed or did not finish in time.
    bool start();
    // Quits the program and starts it again over the same folder and keychain, as a person who
    // closes the window and opens it again; `whileClosed` runs in between (e.g. to damage a file).
    // False when the new start failed.
    bool restart(const std::function<void()>& whileClosed = {});
    // Every notice (toast) text the program showed since it last started, in order.
    const QStringList& toasts() const { return toasts_; }

    // Signs in on the login screen as a person would: types both fields and presses Return; true
    // once the login screen has gone.
    bool signIn(const QString& email, const QString& password);

    // The routed screen named `screen.<name>` when it is shown.
    QWidget* screen(const QString& name) const;
    bool waitForScreen(const QString& name, std::chrono::milliseconds limit = kSeen) const;

    // The first visible widget of that object name (and type) anywhere in the program's windows,
    // sheets and menus included.
    template <class T = QWidget>
    T* find(const QString& objectName) const {
        for (QWidget* widget : visibleNamed(objectName)) {
            if (auto* typed = qobject_cast<T*>(widget)) {
                return typed;
            }
        }
        return nullptr;
    }
    template <class T = QWidget>
    T* waitFor(const QString& objectName, std::chrono::milliseconds limit = kSeen) const {
        T* found = nullptr;
        waitUntil([&] { return (found = find<T>(objectName)) != nullptr; }, limit);
        return found;
    }

    // A left click in the middle of the widget, as the mouse would make it.
    static void click(QWidget* widget);
    // Clicks the visible widget of that name once it shows; false when it never did.
    bool click(const QString& objectName, std::chrono::milliseconds limit = kSeen);
    // Types into the widget that has (or contains) the text editor, key by key.
    static void type(QWidget* field, const QString& text);
    static void key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Every top-level window of this program that is shown, the main window first.
    QList<QWidget*> windows() const;
    // The main window as painted, with the sheets and popups it shows laid over it.
    QImage picture() const;

  private:
    QList<QWidget*> visibleNamed(const QString& objectName) const;

    void make();
    // Follows the program's notices from the moment its services exist.
    void followToasts();

    QString name_;
    QString origin_;
    QSize size_;
    QTemporaryDir folder_;
    std::shared_ptr<platform::MemorySecureStorage> keychain_;
    std::unique_ptr<platform::HostChannels> host_;
    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<app::AppRun> run_;
    QStringList toasts_;
    bool followingToasts_ = false;
    int toastShows_ = 0;
};

// One journey: its server, its program copies and its steps. A step that fails leaves a picture of
// every copy's window in <screenshots>/journeys/<journey>/, named after the step; with
// TOBRIX_JOURNEY_SHOTS=1 every step leaves one.
class JourneyRunner {
  public:
    explicit JourneyRunner(QString journey);
    ~JourneyRunner();
    JourneyRunner(const JourneyRunner&) = delete;
    JourneyRunner& operator=(const JourneyRunner&) = delete;

    // Starts the server; `arguments` go on its command line (e.g. "--demo").
    ServerProcess& startServer(const QStringList& arguments = {});
    ServerProcess& server() { return server_; }
    // The demo account's password that a server started with "--demo" printed.
    QString demoPassword() const;

    // Opens one more copy of the program against the server and starts it.
    AppInstance& open(const QString& name, QSize size = QSize(1280, 800));
    const std::vector<std::unique_ptr<AppInstance>>& instances() const { return instances_; }

    // Runs `body` as the step `name`; the test's failures inside it are traced to the step.
    // Returns false when the step failed (the journey usually stops there).
    bool step(const QString& name, const std::function<void()>& body);

    // Saves a picture of every open copy's window as <folder>/<nn>-<label>-<copy>.png; returns the files.
    QStringList keepPictures(const QString& label);
    QString pictureFolder() const;

  private:
    QString journey_;
    ServerProcess server_;
    std::vector<std::unique_ptr<AppInstance>> instances_;
    int steps_ = 0;
};

// The open or save dialog this program shows, once it is up; null when none comes.
QFileDialog* waitForFileDialog();

// Goes to the file's folder by typing it into the dialog's file name field, then types the file's
// name, pressing Return after each, as a person who knows where the file is does.
void answerFileDialog(QFileDialog* dialog, const QString& path);

}  // namespace tobrix::test::journey
