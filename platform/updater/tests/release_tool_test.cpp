/*
 * Runs the release command-line tool as a child process and checks its key files, signatures and
 * exit codes. The fixture first generates a key, then signs a manifest for a small program file,
 * and keeps the paths and the printed public key for the tests. These either run the tool again or
 * pass its output to the library's own trust functions, so both sides must agree on the format.
 * Everything is written to a temporary folder that belongs to one test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/updater/manifest_trust.h"
#include "platform/updater/release_manifest.h"

namespace tobrix::updater {
namespace {

struct ToolRun {
    // Stays -1 until a process result replaces it, so a default ToolRun does not look like
    // success.
    int code = -1;
    QString out;
    QString err;
};

ToolRun tool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(TOBRIX_RELEASE_TOOL), args);
    // A run over 30 seconds is recorded as a failure, but the helper still returns whatever exit
    // code and output there is.
    EXPECT_TRUE(process.waitForFinished(30000));
    return ToolRun{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError())};
}

// ASSERT_TRUE needs a void function and leaves this helper only, not the calling test. The file is
// flushed and closed when it goes out of scope, before a tool run can read it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

class ReleaseTool : public ::testing::Test {
  protected:
    // The order matters: signing needs the key file, the program and the template to exist. A
    // fatal failure here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        secret = dir.filePath(QStringLiteral("release.key"));
        const ToolRun made = tool({QStringLiteral("keygen"), QStringLiteral("--secret"), secret});
        ASSERT_EQ(made.code, 0) << made.err.toStdString();
        const auto pk = QRegularExpression(QStringLiteral("public key: (\\S+)")).match(made.out);
        const auto id = QRegularExpression(QStringLiteral("key id: ([0-9a-f]{16})")).match(made.out);
        // The captures are used further down, so both patterns must have matched the tool's output
        // first.
        ASSERT_TRUE(pk.hasMatch() && id.hasMatch()) << made.out.toStdString();
        publicKey = pk.captured(1);
        keyId = id.captured(1);

        exe = dir.filePath(QStringLiteral("TobrixWallet-1.5.0-windows.exe"));
        // The length is given in bytes: 25 ASCII characters plus the two bytes C3 A9 make 27.
        writeFile(exe, QByteArray("MZ pretend setup program \xC3\xA9", 27));
        // In a raw string the backslash escape in the notes reaches the tool unchanged, so signing
        // has to cope with a non-ASCII character written as a JSON escape.
        writeFile(dir.filePath(QStringLiteral("template.json")),
                  R"({"app_name":"tobrix-wallet","latest_version":"1.5.0","build_number":60,
                      "release_notes":{"en":"Faster sync \u00e9"},
                      "download_urls":{"windows_exe":"https://dl.example.com/TobrixWallet-1.5.0-windows.exe"}})");
        manifest = dir.filePath(QStringLiteral("version.json"));
        const ToolRun signedRun =
            tool({QStringLiteral("sign"), QStringLiteral("--secret"), secret, QStringLiteral("--manifest"),
                  dir.filePath(QStringLiteral("template.json")), QStringLiteral("--file"),
                  QStringLiteral("windows=") + exe, QStringLiteral("--out"), manifest});
        ASSERT_EQ(signedRun.code, 0) << signedRun.err.toStdString();
    }

    // Passes the manifest and the program file together, so a non-zero exit code can come from
    // either. It reads exe from disk on each call and therefore sees changes a test made to it.
    ToolRun verify(const QString& manifestPath) {
        return tool({QStringLiteral("verify"), QStringLiteral("--key"), publicKey,
                     QStringLiteral("--manifest"), manifestPath, QStringLiteral("--file"),
                     QStringLiteral("windows=") + exe});
    }

    QTemporaryDir dir;
    QString secret;
    QString publicKey;
    QString keyId;
    QString exe;
    QString manifest;
};

TEST_F(ReleaseTool, KeygenKeepsTheSecretToTheOwnerAndPrintsThePublicForm) {
    // Masks out the owner's bits; what is left for group and others must be empty.
    EXPECT_EQ(QFile::permissions(secret) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const auto raw = ed25519RawKey(publicKey);
    ASSERT_TRUE(raw.has_value());
    // The printed id must be the one the library derives from the printed key, since manifests
    // name their key by it.
    EXPECT_EQ(keyIdOf(*raw), keyId);
    const ToolRun again = tool({QStringLiteral("keygen"), QStringLiteral("--secret"), secret});
    EXPECT_NE(again.code, 0) << "an existing key is never overwritten";
}

TEST_F(ReleaseTool, KeygenRefusesAGitWorkingTree) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("repo/.git")));
    const QString inside = dir.filePath(QStringLiteral("repo/keys/release.key"));
    // The folder is created beforehand, so a missing directory cannot be the reason for the
    // refusal. The .git folder lies one level above it, so the tool has to look at parent folders
    // too.
    QDir(dir.path()).mkpath(QStringLiteral("repo/keys"));
    const ToolRun run = tool({QStringLiteral("keygen"), QStringLiteral("--secret"), inside});
    EXPECT_NE(run.code, 0);
    EXPECT_FALSE(QFile::exists(inside));
}

TEST_F(ReleaseTool, SignsWhatTheAppTrusts) {
    const auto m = ReleaseManifest::tryParseBody(readFile(manifest));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kid, keyId);
    const TrustedKeys keys = TrustedKeys::fromSpki({publicKey});
    EXPECT_EQ(verifyManifestNow(m->raw(), keys), ManifestTrust::verified);
    const auto file = m->fileFor(QStringLiteral("windows"));
    ASSERT_TRUE(file.has_value());
    // The file signature is checked against the checksum in the manifest; the program itself is
    // not read here.
    EXPECT_TRUE(verifyFileSignatureNow(keys, m->kid, file->sha256, file->signature));
    const ToolRun ok = verify(manifest);
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
}

TEST_F(ReleaseTool, VerifyRefusesEveryChangedByte) {
    // Every byte through the checks the tool and the application share (one program start per byte
    // took minutes), then a few positions through the tool itself.
    const QByteArray original = readFile(manifest);
    const TrustedKeys keys = TrustedKeys::fromSpki({publicKey});
    int accepted = 0;
    // Gives up after the fourth accepted change, which keeps a broken check from flooding the
    // output.
    for (qsizetype i = 0; i < original.size() && accepted <= 3; ++i) {
        QByteArray copy = original;
        // Flipping the lowest bit changes any byte, for example 0x61 to 0x60. A copy that no
        // longer parses counts as refused.
        copy[i] = static_cast<char>(copy[i] ^ 0x01);
        const auto m = ReleaseManifest::tryParseBody(copy);
        if (m.has_value() && verifyManifestNow(m->raw(), keys) == ManifestTrust::verified) {
            ++accepted;
            ADD_FAILURE() << "accepted a change at byte " << i;
        }
    }
    const QString changed = dir.filePath(QStringLiteral("changed.json"));
    for (const qsizetype i : {qsizetype(0), original.size() / 3, original.size() / 2, original.size() - 2}) {
        QByteArray copy = original;
        copy[i] = static_cast<char>(copy[i] ^ 0x01);
        writeFile(changed, copy);
        EXPECT_NE(verify(changed).code, 0) << "byte " << i;
    }
    // Now the manifest is intact and the program differs: byte 3 turns from 'p' to 'q'. This comes
    // last because exe stays damaged afterwards.
    QByteArray program = readFile(exe);
    program[3] = static_cast<char>(program[3] ^ 0x01);
    writeFile(exe, program);
    EXPECT_NE(verify(manifest).code, 0);
}

TEST_F(ReleaseTool, VerifyRefusesAnotherKey) {
    const QString otherSecret = dir.filePath(QStringLiteral("other.key"));
    const ToolRun made = tool({QStringLiteral("keygen"), QStringLiteral("--secret"), otherSecret});
    ASSERT_EQ(made.code, 0);
    const QString otherKey =
        QRegularExpression(QStringLiteral("public key: (\\S+)")).match(made.out).captured(1);
    // No --file is passed, so the refusal must come from the manifest signature.
    const ToolRun run = tool({QStringLiteral("verify"), QStringLiteral("--key"), otherKey,
                              QStringLiteral("--manifest"), manifest});
    EXPECT_NE(run.code, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("manifest not trusted (invalid)"))) << run.err.toStdString();
}

}  // namespace
}  // namespace tobrix::updater
