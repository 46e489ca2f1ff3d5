// A stand-in application for the exit test: it offers itself a signed release, installs it with
// an installer that hands over restarting, and lets the update service end it. Its database
// close hangs, fails or succeeds as the first argument says ("hangs", "fails", "closes").
#include <sodium.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "core/src/util/async.h"
#include "core/src/util/json.h"
#include "platform/updater/manifest_trust.h"
#include "platform/updater/update_http.h"
#include "platform/updater/update_service.h"

using namespace tobrix;
using namespace tobrix::updater;

namespace {

// Both the download and the checksum in the manifest come from these bytes, so they agree.
const QByteArray kRelease(1000, 'r');

// Answers without a network: the URLs are ignored, the manifest is the text given at construction,
// and progress is not reported.
class LocalHttp final : public UpdateHttp {
  public:
    explicit LocalHttp(QString manifest) : manifest_(std::move(manifest)) {}
    QCoro::Task<QString> getText(QUrl) override { co_return QString(manifest_); }
    QCoro::Task<QString> download(QUrl, QString file, Progress) override {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(kRelease);
        }
        co_return file;
    }

  private:
    QString manifest_;
};

// Leaves the downloaded file alone and only reports the hand-over, so nothing is really installed.
class RestartingInstaller final : public UpdateInstaller {
  public:
    QCoro::Task<InstallOutcome> install(QString, QString) override {
        co_return InstallOutcome(InstallHandedOver{true});
    }
};

// The length pointer may be null because a detached signature has a fixed size, crypto_sign_BYTES.
QByteArray sign(const QByteArray& sk, const QByteArray& message) {
    QByteArray sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char*>(sk.constData()));
    return sig;
}

// Nothing in this program wakes it, so a wait on it does not end.
core::Wakeup never;

// The flush matters: output to a pipe is buffered, and the line could be lost if the process ended
// abruptly while the close hangs. A mode other than "hangs" or "fails" closes normally.
QCoro::Task<> closeDatabase(QString mode) {
    std::fputs("closing\n", stdout);
    std::fflush(stdout);
    if (mode == QStringLiteral("hangs")) {
        co_await never.wait();
    }
    if (mode == QStringLiteral("fails")) {
        throw std::runtime_error("database is locked");
    }
}

// The check is awaited to its end before the install starts. The service is a local of main and
// outlives the event loop that runs this.
QCoro::Task<> run(UpdateService* service) {
    co_await service->check(false);
    co_await service->install();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("closes");
    if (sodium_init() < 0) {
        return 3;
    }
    // A new key pair for each run, so no secret key has to be stored.
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray sk(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                        reinterpret_cast<unsigned char*>(sk.data()));
    const QString sum =
        QString::fromLatin1(QCryptographicHash::hash(kRelease, QCryptographicHash::Sha256).toHex());

    // The file entry is "windows_exe" while checksum and signature use "windows", as
    // ReleaseManifest::fileFor looks them up.
    core::Json raw = *core::parseJson(R"({"app_name":"tobrix-wallet","latest_version":"1.5.0",
        "download_urls":{"windows_exe":"https://dl.example.com/TobrixWallet-1.5.0-windows.exe"}})");
    raw["sha256_checksum"] = {{"windows", sum.toStdString()}};
    // Signs the hex text of the checksum, not the digest bytes, because verifyFileSignatureNow
    // checks that text.
    raw["signatures"] = {{"windows", signatureText(sign(sk, sum.toUtf8())).toStdString()}};
    raw["kid"] = keyIdOf(pk).toStdString();
    // Must come after the checksum, signatures and kid are set: the message covers them, and a
    // later change would make the manifest invalid. Only manifest_sig may be added afterwards.
    const std::string message = manifestMessage(raw);
    raw["manifest_sig"] =
        (QLatin1String(kManifestSigPrefix) +
         signatureText(sign(sk, QByteArray(message.data(), static_cast<qsizetype>(message.size())))))
            .toStdString();

    // Declared before the service, so it is destroyed after it, and the reference captured below
    // stays valid for the service's whole life.
    QTemporaryDir updates;
    UpdateService::Deps deps;
    deps.origin = QStringLiteral("https://tobrix.example");
    deps.http = std::make_shared<LocalHttp>(QString::fromStdString(raw.dump()));
    deps.keys = TrustedKeys::fromSpki({spkiKeyText(pk)});
    deps.updatesDirectory = [&updates] { return updates.path(); };
    // The target is fixed to Windows whatever the host, matching the manifest's keys, and 1.4.0 is
    // older than the offered 1.5.0.
    deps.loadTarget = []() -> QCoro::Task<UpdateTarget> {
        UpdateTarget target;
        target.platform = UpdatePlatform::windows;
        target.version = QStringLiteral("1.4.0");
        co_return target;
    };
    deps.installer = std::make_shared<RestartingInstaller>();
    deps.beforeExit = [mode] { return closeDatabase(mode); };
    UpdateService service(std::move(deps));
    core::spawn(run(&service), QStringLiteral("install"));

    // Only the time inside exec() is measured. Nothing in this program quits the loop itself, so
    // the line below appears only if the service's exit lets exec() return.
    QElapsedTimer clock;
    clock.start();
    const int code = QCoreApplication::exec();
    std::printf("exited after %lld ms\n", static_cast<long long>(clock.elapsed()));
    return code;
}
