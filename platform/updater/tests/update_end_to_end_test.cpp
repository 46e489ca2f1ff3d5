#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/updater/update_http.h"
#include "platform/updater/update_service.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

namespace tobrix::updater {
namespace {

QString runTool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(TOBRIX_RELEASE_TOOL), args);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

void writeReleaseFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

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
        server.start();
        ASSERT_TRUE(keys.isValid());
        const QString secret = keys.filePath(QStringLiteral("release.key"));
        const QString made = runTool({QStringLiteral("keygen"), QStringLiteral("--secret"), secret});
        publicKey = QRegularExpression(QStringLiteral("public key: (\\S+)")).match(made).captured(1);
        ASSERT_FALSE(publicKey.isEmpty());

        releases = QDir(server.dataDir()).filePath(QStringLiteral("releases"));
        ASSERT_TRUE(QDir().mkpath(releases));
        const QString exe = QDir(releases).filePath(QStringLiteral("TobrixWallet-1.5.0-windows.exe"));
        writeReleaseFile(exe, QByteArray(4096, 'w'));
        const QString templ = keys.filePath(QStringLiteral("template.json"));
        writeReleaseFile(templ, R"({"app_name":"tobrix-wallet","channel":"stable","latest_version":"1.5.0",
            "build_number":60,"release_notes":{"en":"Faster sync"},
            "download_urls":{"windows_exe":"https://releases.tobrix.example/TobrixWallet-1.5.0-windows.exe"}})");
        runTool({QStringLiteral("sign"), QStringLiteral("--secret"), secret, QStringLiteral("--manifest"),
                 templ, QStringLiteral("--file"), QStringLiteral("windows=") + exe, QStringLiteral("--out"),
                 QDir(releases).filePath(QStringLiteral("version.json"))});
    }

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
    ASSERT_TRUE(text.contains("Faster sync"));
    text.replace("Faster sync", "Faster sinc");
    writeReleaseFile(path, text);

    auto service = windowsService();
    tobrix::test::runTask(service->check(false));
    EXPECT_EQ(service->state().value().phase, UpdatePhase::failed);
    EXPECT_EQ(service->state().value().issue, UpdateIssue::checkInvalid);
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back(), QStringLiteral("check failed: manifest not trusted (invalid)"));
}

TEST_F(UpdateEndToEnd, NoPublishedReleaseIsAFailedCheck) {
    QFile::remove(QDir(releases).filePath(QStringLiteral("version.json")));
    auto service = windowsService();
    tobrix::test::runTask(service->check(false));
    EXPECT_EQ(service->state().value().issue, UpdateIssue::checkFailed);
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back(), QStringLiteral("check failed: DownloadException: HTTP 404"));
}

}  // namespace
}  // namespace tobrix::updater
