/*
 * Takes a release through the whole update path: the release tool makes a key and signs a
 * manifest, a server process publishes it, and UpdateService checks for it as a 1.4.0 Windows
 * build. The first fixture stops at the check and covers an offered, a tampered and a missing
 * manifest. The second adds an HTTPS listener and a recording installer, so that install() can
 * download, verify and hand over the file. Tests change the published files after SetUp and before
 * they call the service.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>

#include "platform/updater/update_http.h"
#include "platform/updater/update_service.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

namespace tobrix::updater {
namespace {

// Expects success, unlike a helper that returns the exit code. A failure is recorded without
// stopping the caller, which therefore checks the output it depends on.
QString runTool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(TOBRIX_RELEASE_TOOL), args);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

void writeReleaseFile(const QString& path, const QByteArray& bytes) {
    // Creates the parent folder first; mkpath also succeeds when the folder is already there.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The installed build: 1.4.0 with build number 57 is older than the published 1.5.0, so a valid
// manifest has something to offer.
QCoro::Task<UpdateTarget> windows140() {
    UpdateTarget target;
    target.platform = UpdatePlatform::windows;
    target.version = QStringLiteral("1.4.0");
    target.buildNumber = 57;
    co_return target;
}

// The release tool signs, the stand-in serves the published manifest, and a Windows build that
// trusts the tool's key finds the release over real HTTP.
class UpdateEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server must be running before its data folder is used. The release is put there
        // afterwards, so the server has to pick up files that appear while it runs.
        server.start();
        ASSERT_TRUE(keys.isValid());
        const QString secret = keys.filePath(QStringLiteral("release.key"));
        const QString made = runTool({QStringLiteral("keygen"), QStringLiteral("--secret"), secret});
        publicKey = QRegularExpression(QStringLiteral("public key: (\\S+)")).match(made).captured(1);
        ASSERT_FALSE(publicKey.isEmpty());

        releases = QDir(server.dataDir()).filePath(QStringLiteral("releases"));
        ASSERT_TRUE(QDir().mkpath(releases));
        const QString exe = QDir(releases).filePath(QStringLiteral("TobrixWallet-1.5.0-windows.exe"));
        // The content does not matter here, as tests on this fixture do not install. The file
        // exists so that the tool has something to sign.
        writeReleaseFile(exe, QByteArray(4096, 'w'));
        const QString templ = keys.filePath(QStringLiteral("template.json"));
        writeReleaseFile(templ, R"({"app_name":"tobrix-wallet","channel":"stable","latest_version":"1.5.0",
            "build_number":60,"release_notes":{"en":"Faster sync"},
            "download_urls":{"windows_exe":"https://releases.tobrix.example/TobrixWallet-1.5.0-windows.exe"}})");
        // Writes the signed manifest straight into the published folder under the name the later
        // tests change or delete.
        runTool({QStringLiteral("sign"), QStringLiteral("--secret"), secret, QStringLiteral("--manifest"),
                 templ, QStringLiteral("--file"), QStringLiteral("windows=") + exe, QStringLiteral("--out"),
                 QDir(releases).filePath(QStringLiteral("version.json"))});
    }

    // The callbacks capture the fixture, so the service must not outlive it; the tests hold it in
    // a local variable. No installer is set because these tests only check.
    std::unique_ptr<UpdateService> windowsService() {
        UpdateService::Deps deps;
        deps.origin = server.origin();
        deps.http = std::make_shared<NetworkUpdateHttp>();
        deps.keys = TrustedKeys::fromSpki({publicKey});
        deps.updatesDirectory = [this] { return updates.path(); };
        deps.loadTarget = &windows140;
        deps.log = [this](const QString& line) { logs.push_back(line); };
        return std::make_unique<UpdateService>(std::move(deps));
    }

    tobrix::test::ServerProcess server;
    // Key material and template stay in a folder of their own, outside the one the server
    // publishes.
    QTemporaryDir keys;
    QTemporaryDir updates;
    QString publicKey;
    QString releases;
    std::vector<QString> logs;
};

TEST_F(UpdateEndToEnd, ASignedReleaseIsOffered) {
    auto service = windowsService();
    tobrix::test::runTask(service->check(false));
    const UpdateState& s = service->state().value();
    // On a failure the last log line is printed, as it carries the reason the phase does not.
    EXPECT_EQ(s.phase, UpdatePhase::available) << (logs.empty() ? "" : logs.back().toStdString());
    EXPECT_EQ(s.latestVersion, QStringLiteral("1.5.0"));
    EXPECT_EQ(s.notesFor(QStringLiteral("en")), QStringLiteral("Faster sync"));
}

TEST_F(UpdateEndToEnd, ATamperedManifestIsRefused) {
    const QString path = QDir(releases).filePath(QStringLiteral("version.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Without this, a replace that finds nothing would leave the manifest valid and the test would
    // examine an untouched file.
    ASSERT_TRUE(text.contains("Faster sync"));
    // Both texts have 11 characters and the JSON stays well formed, so the refusal must come from
    // the signature and not from parsing.
    text.replace("Faster sync", "Faster sinc");
    writeReleaseFile(path, text);

    auto service = windowsService();
    tobrix::test::runTask(service->check(false));
    EXPECT_EQ(service->state().value().phase, UpdatePhase::failed);
    // A manifest that arrives but is not trusted gives checkInvalid; one that cannot be fetched
    // gives checkFailed in the next test.
    EXPECT_EQ(service->state().value().issue, UpdateIssue::checkInvalid);
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back(), QStringLiteral("check failed: manifest not trusted (invalid)"));
}

TEST_F(UpdateEndToEnd, NoPublishedReleaseIsAFailedCheck) {
    // With the file gone the server answers 404, and the text of the HTTP client's exception must
    // reach the log unchanged.
    QFile::remove(QDir(releases).filePath(QStringLiteral("version.json")));
    auto service = windowsService();
    tobrix::test::runTask(service->check(false));
    EXPECT_EQ(service->state().value().issue, UpdateIssue::checkFailed);
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back(), QStringLiteral("check failed: DownloadException: HTTP 404"));
}

// Records the file it is handed; the bytes are read at once, as an installer would start it.
class RecordingInstaller final : public UpdateInstaller {
  public:
    QCoro::Task<InstallOutcome> install(QString file, QString version) override {
        QFile in(file);
        // Keeps a copy of the content as it was at the handover, so the test can compare it
        // whatever happens to the file later. An unreadable file is recorded as empty.
        bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        installedVersion = version;
        ++installs;
        co_return InstallOutcome(InstallHandedOver{false});
    }
    QByteArray bytes;
    QString installedVersion;
    int installs = 0;
};

// 256 KiB that differ from one offset to the next, so a wrong slice shows.
QByteArray setupBytes() {
    QByteArray bytes(256 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        // The term i / 251 moves the pattern on, so it does not simply repeat every 253 bytes:
        // byte 0 is 0, while byte 253 is (7843 + 1) % 253 = 1.
        bytes[i] = static_cast<char>((i * 31 + i / 251) % 253);
    }
    return bytes;
}

// The stand-in serves the release file over HTTPS with a certificate made for this run; the app
// side trusts it through the default TLS configuration of this test process only.
class UpdateDownloadEndToEnd : public UpdateEndToEnd {
  protected:
    // Replaces the base SetUp without calling it, because the server has to be started with the
    // TLS arguments. The key, release and signing steps are therefore repeated here.
    void SetUp() override {
        const QString cert = keys.filePath(QStringLiteral("cert.pem"));
        const QString key = keys.filePath(QStringLiteral("tls-key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"});
        ASSERT_TRUE(openssl.waitForFinished(30000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
        // Adds to the default list of authorities rather than replacing it, and must happen before
        // the client opens its TLS connection.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(cert));
        QSslConfiguration::setDefaultConfiguration(tls);

        QTcpServer probe;  // a free port for the HTTPS listener
        // Port 0 lets the system choose a free port. The probe must be closed again before the
        // server starts, or the server could not bind to the same port.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        tlsPort = probe.serverPort();
        probe.close();
        ASSERT_TRUE(keys.isValid());
        server.start({"--tls-cert", cert, "--tls-key", key, "--tls-port", QString::number(tlsPort)});

        const QString secret = keys.filePath(QStringLiteral("release.key"));
        const QString made = runTool({QStringLiteral("keygen"), QStringLiteral("--secret"), secret});
        publicKey = QRegularExpression(QStringLiteral("public key: (\\S+)")).match(made).captured(1);
        ASSERT_FALSE(publicKey.isEmpty());
        releases = QDir(server.dataDir()).filePath(QStringLiteral("releases"));
        ASSERT_TRUE(QDir().mkpath(releases));
        exe = QDir(releases).filePath(QStringLiteral("TobrixWallet-1.5.0-windows.exe"));
        writeReleaseFile(exe, setupBytes());
        const QString templ = keys.filePath(QStringLiteral("template.json"));
        writeReleaseFile(
            templ, QStringLiteral(R"({"app_name":"tobrix-wallet","channel":"stable","latest_version":"1.5.0",
            "download_urls":{"windows_exe":"https://127.0.0.1:%1/releases/TobrixWallet-1.5.0-windows.exe"}})")
                       .arg(tlsPort)
                       .toUtf8());
        runTool({QStringLiteral("sign"), QStringLiteral("--secret"), secret, QStringLiteral("--manifest"),
                 templ, QStringLiteral("--file"), QStringLiteral("windows=") + exe, QStringLiteral("--out"),
                 QDir(releases).filePath(QStringLiteral("version.json"))});
    }

    // Differs from windowsService() in having an installer, shared with the test so that its
    // record can be read afterwards, and in recording state changes. The subscription is kept in
    // watch and made before the service is returned, so the changes of the first check are
    // recorded too.
    std::unique_ptr<UpdateService> service() {
        UpdateService::Deps deps;
        deps.origin = server.origin();
        deps.http = std::make_shared<NetworkUpdateHttp>();
        deps.keys = TrustedKeys::fromSpki({publicKey});
        deps.updatesDirectory = [this] { return updates.path(); };
        deps.loadTarget = &windows140;
        deps.installer = installer;
        deps.log = [this](const QString& line) { logs.push_back(line); };
        auto made = std::make_unique<UpdateService>(std::move(deps));
        watch = made->state().changes(&context, [this](const UpdateState& s) { states.push_back(s); });
        return made;
    }

    // Where the service looks for an unfinished download: the updates folder, with the file name
    // from the download URL plus ".part".
    QString part() const {
        return QDir(updates.path()).filePath(QStringLiteral("TobrixWallet-1.5.0-windows.exe.part"));
    }

    int tlsPort = 0;
    QString exe;
    std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
    QObject context;
    platform::Subscription watch;
    std::vector<UpdateState> states;
};

TEST_F(UpdateDownloadEndToEnd, ResumesAHalfDownloadedFileAndHandsItOver) {
    // 128 KiB of the 256 KiB file, and real content, because the finished file has to pass the
    // checksum.
    writeReleaseFile(part(), setupBytes().left(128 * 1024));
    auto updater = service();
    tobrix::test::runTask(updater->check(false));
    ASSERT_EQ(updater->state().value().phase, UpdatePhase::available)
        << (logs.empty() ? "" : logs.back().toStdString());
    // Drops the states of the check, so that states[0] below is the first one install() causes.
    states.clear();
    tobrix::test::runTask(updater->install(), std::chrono::seconds(30));

    std::vector<UpdatePhase> phases;
    for (const auto& s : states) {
        // Progress changes repeat the downloading phase many times over; collapsing neighbours
        // leaves just the order of phases.
        if (phases.empty() || phases.back() != s.phase) {
            phases.push_back(s.phase);
        }
    }
    EXPECT_EQ(phases, (std::vector<UpdatePhase>{UpdatePhase::downloading, UpdatePhase::verifying,
                                                UpdatePhase::installing, UpdatePhase::handedOver}))
        << (logs.empty() ? "" : logs.back().toStdString());
    // The first step after the start already counts the half that was there.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0].progress, 0.0);
    ASSERT_TRUE(states[1].progress);
    // 131072 of 262144 bytes were already there, which is a progress of 0.5 before new data
    // counts.
    EXPECT_GE(*states[1].progress, 0.5);
    EXPECT_EQ(installer->installs, 1);
    EXPECT_TRUE(installer->bytes == setupBytes());
    EXPECT_EQ(installer->installedVersion, QStringLiteral("1.5.0"));
    EXPECT_FALSE(QFile::exists(part()));
}

TEST_F(UpdateDownloadEndToEnd, AChangedByteIsDamagedAndNeverInstalled) {
    QByteArray tampered = setupBytes();
    tampered[1000] = static_cast<char>(tampered[1000] ^ 0x01);
    // SetUp has already signed the original bytes. The size stays the same, so the download
    // completes and just the checksum can tell the difference.
    writeReleaseFile(exe, tampered);
    auto updater = service();
    tobrix::test::runTask(updater->check(false));
    // The check still succeeds, since the manifest itself was not touched; the damage shows up in
    // install().
    ASSERT_EQ(updater->state().value().phase, UpdatePhase::available);
    tobrix::test::runTask(updater->install(), std::chrono::seconds(30));
    EXPECT_EQ(updater->state().value().phase, UpdatePhase::failed);
    EXPECT_EQ(updater->state().value().issue, UpdateIssue::damaged);
    EXPECT_EQ(installer->installs, 0);
    // The rejected download must not stay behind under its final name, where it would look like a
    // finished one.
    EXPECT_FALSE(
        QFile::exists(QDir(updates.path()).filePath(QStringLiteral("TobrixWallet-1.5.0-windows.exe"))));
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back(), QStringLiteral("update stopped (damaged): SHA-256 does not match"));
}

}  // namespace
}  // namespace tobrix::updater
