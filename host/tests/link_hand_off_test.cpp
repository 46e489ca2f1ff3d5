/*
 * Checks how a later launch passes its link over a local socket to the program already running.
 * The fixture owns a temporary folder with the socket path and an IncomingLinks whose links and
 * activation requests it records. The tests reach the running side in three ways: through the real
 * wallet program, with raw bytes written to the socket, and by calling handOff directly. The
 * running side lives in the test's own process, so its events must be processed before results can
 * be checked.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "app/src/desktop/deep_links.h"
#include "app/src/desktop/single_instance.h"
#include "testing/run_task.h"

using namespace tobrix;

namespace {

class LinkHandOffTest : public ::testing::Test {
  protected:
    // Subscribes before a test creates its SingleInstance, so no link or activation goes
    // uncounted.
    LinkHandOffTest() {
        path = dir.filePath("tobrix-wallet.link");
        subscription = links.links(&context, [this](const QString& link) { received << link; });
        QObject::connect(&links, &app::IncomingLinks::activationRequested, [this] { ++activations; });
    }

    // Writes raw bytes as a later launch would, and lets the running side read them.
    void sendRaw(const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        // Gives the running side up to half a second to hang up by itself. Running out of time is
        // no failure here, as an unfinished line may leave the connection open; abort() then ends
        // it.
        test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; },
                        std::chrono::milliseconds(500));
        socket.abort();
        // Several rounds, because handling one event can queue another, such as the disconnect.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    QTemporaryDir dir;
    QString path;
    QObject context;
    app::IncomingLinks links;
    platform::Subscription subscription;
    QStringList received;
    int activations = 0;
};

TEST_F(LinkHandOffTest, ASecondProgramHandsItsLinkToTheFirstAndEnds) {
    app::SingleInstance running(path, links);
    ASSERT_TRUE(running.listen());
    // Only this user may talk to the running program.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // None of the group and other bits may be set; the owner's bits are not examined.
    EXPECT_EQ(QFileInfo(path).permissions() & others, QFile::Permissions());

    const auto launch = [this](const QStringList& arguments) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both folders point into the temporary one, so the second program's default socket path
        // leads to this test's socket and not to that of a wallet in real use.
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("HOME", dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(TOBRIX_WALLET_BIN), arguments);
        // Waits while handling events, because the second program can only finish its hand-over if
        // the running side in this process gets to respond.
        EXPECT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        return second.exitCode();
    };

    // The unrelated argument is dropped, the upper-case scheme still counts as a link, and the
    // text arrives unchanged, with %20 not decoded.
    EXPECT_EQ(launch({"--unrelated", "TOBRIX://expense/abc%20d"}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{"TOBRIX://expense/abc%20d"});
    EXPECT_EQ(app::deepLinkLocation(received.first()), QString("/expense/abc%20d"));
    EXPECT_EQ(activations, 1);

    // Without a link the later launch only brings the running program to the front.
    EXPECT_EQ(launch({}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return activations == 2; }));
    EXPECT_EQ(received.size(), 1);
}

TEST_F(LinkHandOffTest, TheRunningProgramTakesOneShortLineThatIsALink) {
    app::SingleInstance running(path, links);
    ASSERT_TRUE(running.listen());
    sendRaw("hello world\n");
    // Has a colon like a link but is 5002 bytes long before its line end.
    sendRaw(QByteArray(5000, 'a') + ":b\n");
    sendRaw("tobrix://expense/1");                                // no line end: never finished
    sendRaw("tobrix://expense/" + QByteArray(4080, 'x') + "\n");  // 4097 bytes before the line end
    sendRaw("tobrix://expense/2\ntobrix://expense/3\n");          // one line per connection
    EXPECT_EQ(received, QStringList{"tobrix://expense/2"});
    sendRaw("tobrix://expense/" + QByteArray(4079, 'x') + "\n");  // exactly 4096
    EXPECT_EQ(received.size(), 2);
    sendRaw("\n");
    // Three lines counted: expense/2, the 4096-byte link and the empty line, which activates
    // without a link. The refused inputs raised nothing.
    EXPECT_EQ(activations, 3);
}

TEST_F(LinkHandOffTest, NobodyAnswersOrAStaleSocketIsTakenOver) {
    EXPECT_FALSE(app::SingleInstance::handOff(path, {"tobrix://expense/1"}, 300));
    {
        // A run that ended without closing its socket leaves the file behind.
        app::SingleInstance crashed(path, links);
        ASSERT_TRUE(crashed.listen());
    }
    QFile stale(path);
    // If the socket file went away with the closed instance, a plain file takes its place, so that
    // listen() meets an existing path either way.
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
    }
    app::SingleInstance running(path, links);
    EXPECT_TRUE(running.listen());
    // A second one in the same place sees that someone answers and stays out.
    app::IncomingLinks other;
    app::SingleInstance late(path, other);
    // The late instance must leave the socket alone: the hand-off below still has to reach the
    // first one's links.
    EXPECT_FALSE(late.listen());
    EXPECT_TRUE(app::SingleInstance::handOff(path, {"tobrix://expense/1"}, 2000));
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
}

}  // namespace
